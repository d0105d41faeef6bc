// Opaque one-colour segments straight into the visible picture, and the coordinate axes.

#include <algorithm>
#include <utility>

#include "render/Graph3d.h"
#include "render/LineWalk.h"

namespace tsurf {

namespace {
constexpr double AxisLength = 3;
}  // namespace

void TDraw3D::PlotClippedLine(TPixelPoint s1, TPixelPoint s2, std::uint8_t red, std::uint8_t green,
                              std::uint8_t blue) {
  // Only the steps whose major coordinate lies within the picture are walked, from the
  // first of them on, in closed form: a line of 2^32 steps costs what its visible part does.
  const detail::TLineSteps steps(s1.X, s1.Y, s2.X, s2.Y);
  const std::int64_t width = Image.Width(), height = Image.Height();
  std::int64_t first, last;
  if (steps.Shallow) {
    first = -steps.StartX;
    last = width - 1 - steps.StartX;
  } else if (steps.RowStep > 0) {
    first = -steps.StartY;
    last = height - 1 - steps.StartY;
  } else {
    first = steps.StartY - (height - 1);
    last = steps.StartY;
  }
  first = std::max<std::int64_t>(first, 0);
  last = std::min(last, steps.Count);
  if (first > last) return;
  for (std::int64_t k = first; k <= last; ++k) {
    const std::int64_t x = steps.X(k);
    const std::int64_t y = steps.Y(k);
    if (x < 0 || x >= width || y < 0 || y >= height) continue;
    std::uint8_t* pixel = Image.Row(static_cast<std::int32_t>(y)) + 3 * x;
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
  }
}

void TDraw3D::PlotLine(TPixelPoint s1, TPixelPoint s2, std::uint8_t red, std::uint8_t green,
                       std::uint8_t blue) {
  const auto isInside = [this](TPixelPoint point) {
    return point.X >= 0 && point.X < Image.Width() && point.Y >= 0 && point.Y < Image.Height();
  };
  if (s2.X < s1.X) std::swap(s1, s2);
  if (!isInside(s1) || !isInside(s2)) {
    if (Border == TBorder::Clip) PlotClippedLine(s1, s2, red, green, blue);
    return;
  }
  detail::TLineWalk walk(s1.X, s1.Y, s2.X, s2.Y);
  for (std::int32_t k = 0;; ++k) {
    std::uint8_t* pixel = Image.Row(walk.Y) + 3 * static_cast<std::size_t>(walk.X);
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
    if (k == walk.Count) break;
    walk.Step();
  }
}

void TDraw3D::DrawLine(const TVector3& p1, const TVector3& p2, std::uint8_t red, std::uint8_t green,
                       std::uint8_t blue) {
  // An end not strictly in front of the eye leaves the line out, like an end outside the
  // picture.
  const std::optional<TVector3> q1 = Project(p1);
  if (!q1) return;
  const std::optional<TVector3> q2 = Project(p2);
  if (!q2) return;
  double u1, v1, u2, v2;
  ScreenCoords(*q1, u1, v1);
  ScreenCoords(*q2, u2, v2);
  const auto x1 = PixelX(u1), y1 = PixelY(v1);
  const auto x2 = PixelX(u2), y2 = PixelY(v2);
  if (!x1 || !y1 || !x2 || !y2) return;
  PlotLine({*x1, *y1}, {*x2, *y2}, red, green, blue);
}

void TDraw3D::DrawAxes() {
  AxisOrigin = {0, 0, 0};
  AxisEndX = {AxisLength, 0, 0};
  AxisEndY = {0, AxisLength, 0};
  AxisEndZ = {0, 0, AxisLength};
  // The later axis wins where they cross, at the origin.
  const TVector3 ends[3] = {AxisEndX, AxisEndY, AxisEndZ};
  for (int axis = 0; axis < 3; ++axis) {
    DrawLine(AxisOrigin, ends[axis], AxisColors[axis].Red, AxisColors[axis].Green,
             AxisColors[axis].Blue);
  }
}

}  // namespace tsurf
