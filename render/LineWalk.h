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

}  // namespace tsurf::detail
