#pragma once
// The pixel walk shared by the colour-interpolating ShadeLine, the triangle edges and the
// one-colour PlotLine: integer steps only, always toward increasing column.

#include <cassert>
#include <cstdint>
#include <cstdlib>

namespace tsurf::detail {

// Walks from (x1, y1) to (x2, y2), x1 <= x2, one pixel per Step(); after Count steps it
// stands on (x2, y2), so a walk writes Count + 1 pixels.
//
// The five cases of the walk (vertical, horizontal, diagonal, shallow, steep) fold into two:
// a diagonal walk taken as shallow starts with d = dx > 0 and keeps it, so it moves the row
// at every step; a vertical or horizontal one starts with d <= 0 and adds 0, so its minor
// coordinate never moves. The test is strictly d > 0: at d = 0 only the major coordinate
// moves.
class TLineWalk {
 public:
  TLineWalk(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) : X(x1), Y(y1) {
    assert(x1 <= x2);
    const std::int64_t dx = static_cast<std::int64_t>(x2) - x1;
    const std::int64_t dy = static_cast<std::int64_t>(y2) - y1;
    const std::int64_t absDy = std::llabs(dy);
    rowStep_ = dy < 0 ? -1 : 1;
    shallow_ = dx >= absDy;
    if (shallow_) {
      Count = static_cast<std::int32_t>(dx);
      d_ = 2 * absDy - dx;
      stepAfterMinor_ = 2 * (absDy - dx);
      stepAfterMajor_ = 2 * absDy;
    } else {
      Count = static_cast<std::int32_t>(absDy);
      d_ = 2 * dx - absDy;
      stepAfterMinor_ = 2 * (dx - absDy);
      stepAfterMajor_ = 2 * dx;
    }
  }

  void Step() {
    const bool moveMinor = d_ > 0;
    d_ += moveMinor ? stepAfterMinor_ : stepAfterMajor_;
    if (shallow_) {
      ++X;
      if (moveMinor) Y += rowStep_;
    } else {
      Y += rowStep_;
      if (moveMinor) ++X;
    }
  }

  std::int32_t X;
  std::int32_t Y;
  std::int32_t Count = 0;

 private:
  std::int64_t d_ = 0;
  std::int64_t stepAfterMinor_ = 0;
  std::int64_t stepAfterMajor_ = 0;
  std::int32_t rowStep_ = 1;
  bool shallow_ = true;
};

// TLineWalk's walk in closed form, for a walk whose ends may lie far outside the picture:
// where it stands after k steps without taking them, so that a clipped line or fill starts
// at its first visible step and a walk of 2^32 steps costs no more than one of ten.
// With M the major extent and N the minor one (N <= M), the minor coordinate moves at step
// j exactly when 2N j - M > 2M (moves before j), which sums to floor((2N k + M - 1) / 2M)
// moves in k steps. Products reach 2^66, hence 128 bits.
class TLineSteps {
 public:
  TLineSteps(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2)
      : StartX(x1), StartY(y1) {
    assert(x1 <= x2);
    const std::int64_t dx = x2 - x1;
    const std::int64_t dy = y2 - y1;
    const std::int64_t absDy = dy < 0 ? -dy : dy;
    RowStep = dy < 0 ? -1 : 1;
    Shallow = dx >= absDy;
    Count = Shallow ? dx : absDy;
    minor_ = Shallow ? absDy : dx;
  }

  // Moves of the minor coordinate in the first k steps, 0 <= k <= Count.
  std::int64_t MinorMoves(std::int64_t k) const {
    if (Count == 0) return 0;
    return static_cast<std::int64_t>((2 * static_cast<__int128>(minor_) * k + Count - 1) /
                                     (2 * static_cast<__int128>(Count)));
  }

  // The first step after which the minor coordinate has moved m times, 0 <= m <= its
  // extent: the least k with 2N k >= 2M m - M + 1.
  std::int64_t FirstStepOfMinor(std::int64_t m) const {
    if (m == 0) return 0;
    const __int128 needed = 2 * static_cast<__int128>(Count) * m - Count + 1;
    const __int128 per = 2 * static_cast<__int128>(minor_);
    return static_cast<std::int64_t>((needed + per - 1) / per);
  }

  // The column and row after k steps.
  std::int64_t X(std::int64_t k) const { return StartX + (Shallow ? k : MinorMoves(k)); }
  std::int64_t Y(std::int64_t k) const { return StartY + RowStep * (Shallow ? MinorMoves(k) : k); }

  std::int64_t StartX;
  std::int64_t StartY;
  std::int64_t Count = 0;
  std::int64_t RowStep = 1;
  bool Shallow = true;

 private:
  std::int64_t minor_ = 0;
};

}  // namespace tsurf::detail
