// The fill of a triangle that reaches past the picture's border: per visible row, its
// outermost edge pixels and their colours found in closed form, then the visible part of
// the row's span. What it draws is what FillTriangleRows draws on a picture large enough for
// the whole triangle, cut to this one.

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "render/FillKernel.h"
#include "render/LineWalk.h"

namespace tsurf::detail {

namespace {

// Walks shorter than this are taken step by step: a stride costs about as much as a few
// dozen additions.
constexpr std::uint64_t StrideFrom = 64;

// The colour step of a walk of count steps, as ColorStep and the fill's single-precision
// division make it, for counts beyond 32 bits too.
float WalkStep(std::int32_t difference, std::int64_t count) {
  if (count < ExactInSingle) return static_cast<float>(difference) / static_cast<float>(count);
  return static_cast<float>(static_cast<Extended>(difference) / count);
}

std::uint8_t BlendedByte(const TBlend& blend, std::uint8_t m, std::uint8_t i) {
  switch (blend.Kind) {
    case TBlendKind::Opaque:
      return m;
    case TBlendKind::Half: {
      const int sum = m + i;
      return static_cast<std::uint8_t>((sum >> 1) + (sum & (sum >> 1) & 1));
    }
    case TBlendKind::Table:
      break;
  }
  return blend.Table[256 * m + i];
}

// One edge of the triangle, walked as TraceEdge walks it: toward increasing column, its
// colours exchanged with its ends.
struct TClippedEdge {
  TClippedEdge(TPixelPoint from, TPixelPoint to, const TColor& fromColor, const TColor& toColor)
      : Steps(std::min(from.X, to.X), to.X < from.X ? to.Y : from.Y, std::max(from.X, to.X),
              to.X < from.X ? from.Y : to.Y) {
    const bool reversed = to.X < from.X;
    const TColor& first = reversed ? toColor : fromColor;
    const TColor& last = reversed ? fromColor : toColor;
    const std::int32_t firstLanes[3] = {first.Blue, first.Green, first.Red};
    const std::int32_t lastLanes[3] = {last.Blue, last.Green, last.Red};
    for (int c = 0; c < 3; ++c) {
      Start[c] = static_cast<float>(firstLanes[c]);
      // A walk of one pixel takes no step.
      Step[c] = WalkStep(lastLanes[c] - firstLanes[c], std::max<std::int64_t>(Steps.Count, 1));
    }
    const std::int64_t endY = Steps.Y(Steps.Count);
    TopRow = std::min(Steps.StartY, endY);
    BottomRow = std::max(Steps.StartY, endY);
  }

  // The first and the last step of the edge on row y, which it reaches.
  void StepsOnRow(std::int64_t y, std::int64_t& first, std::int64_t& last) const {
    const std::int64_t moved = (y - Steps.StartY) * Steps.RowStep;
    if (!Steps.Shallow) {
      // A steep edge has one pixel per row.
      first = last = moved;
      return;
    }
    const std::int64_t rows = BottomRow - TopRow;
    first = Steps.FirstStepOfMinor(moved);
    last = moved == rows ? Steps.Count : Steps.FirstStepOfMinor(moved + 1) - 1;
  }

  void ColorAt(std::int64_t k, float* lanes) const {
    for (int c = 0; c < 3; ++c) {
      lanes[c] = AdvanceSingle(Start[c], Step[c], static_cast<std::uint64_t>(k));
    }
  }

  TLineSteps Steps;
  float Start[3];
  float Step[3];
  std::int64_t TopRow;
  std::int64_t BottomRow;
};

}  // namespace

float AdvanceSingle(float value, float step, std::uint64_t steps) {
  while (steps >= StrideFrom) {
    // One step as the walk takes it; a value that no longer moves stays.
    const float next = value + step;
    --steps;
    if (next == value) return next;
    value = next;
    const float magnitude = std::fabs(value);
    // Near 0 the binades are narrow and the step crosses them in one.
    if (magnitude < FLT_MIN) continue;
    // Within a binade [2^e, 2^(e+1)) of unit u = 2^(e-23), value + step rounds to value +
    // d with d the step rounded to a multiple of u, the same d at each step; only a step
    // halfway between two multiples rounds by the parity of value, which then may alternate
    // once: two steps that give the same d rule that out. Strides stay at least one unit
    // inside the binade, so that the sum stays within it before rounding.
    const float after = value + step;
    const double d = static_cast<double>(after) - static_cast<double>(value);
    const double d2 = static_cast<double>(after + step) - static_cast<double>(after);
    if (d != d2) continue;
    if (d == 0) return value;
    // A step as large as the value crosses binades; it is taken one by one.
    if (!(std::fabs(d) < magnitude)) continue;
    int exponent;
    std::frexp(magnitude, &exponent);
    const double unit = std::ldexp(1.0, exponent - 24);
    // In units: the magnitude within [2^23, 2^24), and d as seen from the magnitude.
    const auto units = static_cast<std::int64_t>(magnitude / unit);
    const double deltaUnits = (value < 0 ? -d : d) / unit;
    const auto delta = static_cast<std::int64_t>(deltaUnits);
    // A step that landed in the finer binade below, off this one's units.
    if (static_cast<double>(delta) != deltaUnits) continue;
    const std::int64_t room = delta > 0 ? ((std::int64_t{1} << 24) - 1 - units) / delta
                                        : (units - (std::int64_t{1} << 23) - 1) / -delta;
    if (room <= 0) continue;
    const std::uint64_t stride = std::min(static_cast<std::uint64_t>(room), steps);
    value = static_cast<float>(static_cast<double>(value) + d * static_cast<double>(stride));
    steps -= stride;
  }
  for (; steps > 0; --steps) value += step;
  return value;
}

void FillClippedRows(TPicture& image, const TBlend& blend, const TPixelPoint* corner,
                     const TColor* color, std::int32_t top, std::int32_t bottom) {
  const TClippedEdge edges[3] = {{corner[0], corner[1], color[0], color[1]},
                                 {corner[1], corner[2], color[1], color[2]},
                                 {corner[0], corner[2], color[0], color[2]}};
  const std::int64_t minY = std::min({corner[0].Y, corner[1].Y, corner[2].Y});
  const std::int64_t maxY = std::max({corner[0].Y, corner[1].Y, corner[2].Y});
  const std::int64_t firstRow = std::max<std::int64_t>({top, minY, 0});
  const std::int64_t lastRow = std::min<std::int64_t>({bottom, maxY, image.Height() - 1});
  const std::int64_t width = image.Width();
  for (std::int64_t y = firstRow; y <= lastRow; ++y) {
    // The row's outermost edge pixels; of two edges on one pixel the later one's colour
    // stays, as it does on the scratch picture. Every row of the bounding box has one.
    const TClippedEdge* leftEdge = nullptr;
    const TClippedEdge* rightEdge = nullptr;
    std::int64_t left = 0, right = 0, leftStep = 0, rightStep = 0;
    for (const TClippedEdge& edge : edges) {
      if (y < edge.TopRow || y > edge.BottomRow) continue;
      std::int64_t first, last;
      edge.StepsOnRow(y, first, last);
      const std::int64_t firstX = edge.Steps.X(first);
      const std::int64_t lastX = edge.Steps.X(last);
      if (!leftEdge || firstX <= left) {
        leftEdge = &edge;
        left = firstX;
        leftStep = first;
      }
      if (!rightEdge || lastX >= right) {
        rightEdge = &edge;
        right = lastX;
        rightStep = last;
      }
    }
    assert(leftEdge && rightEdge);
    if (right < 0 || left >= width) continue;

    // The span from the left pixel's colour to the right one's, as bytes, as on the
    // scratch picture; only its visible part is walked.
    float leftLanes[3], rightLanes[3];
    leftEdge->ColorAt(leftStep, leftLanes);
    rightEdge->ColorAt(rightStep, rightLanes);
    std::int32_t leftBytes[3], rightBytes[3];
    for (int c = 0; c < 3; ++c) {
      leftBytes[c] = ColorByte(leftLanes[c]);
      rightBytes[c] = ColorByte(rightLanes[c]);
    }
    const std::int64_t count = right - left;
    const std::int64_t from = std::max<std::int64_t>(left, 0);
    const std::int64_t to = std::min(right, width - 1);
    float step[3] = {0, 0, 0};
    float accumulated[3];
    for (int c = 0; c < 3; ++c) {
      if (count > 0) step[c] = WalkStep(rightBytes[c] - leftBytes[c], count);
      accumulated[c] = AdvanceSingle(static_cast<float>(leftBytes[c]), step[c],
                                     static_cast<std::uint64_t>(from - left));
    }
    std::uint8_t* pixel = image.Row(static_cast<std::int32_t>(y)) + 3 * from;
    for (std::int64_t x = from; x <= to; ++x, pixel += 3) {
      for (int c = 0; c < 3; ++c) {
        // The first pixel of the span takes the left colour exactly.
        const std::uint8_t byte =
            x == left ? static_cast<std::uint8_t>(leftBytes[c]) : ColorByte(accumulated[c]);
        pixel[c] = BlendedByte(blend, byte, pixel[c]);
        accumulated[c] += step[c];
      }
    }
  }
}

}  // namespace tsurf::detail
