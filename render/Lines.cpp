// Opaque one-colour segments straight into the visible picture, and the coordinate axes.

#include <utility>

#include "render/Graph3d.h"
#include "render/LineWalk.h"

namespace tsurf {

namespace {
constexpr double AxisLength = 3;
}  // namespace

void TDraw3D::PlotLine(TPixelPoint s1, TPixelPoint s2, std::uint8_t red, std::uint8_t green,
                       std::uint8_t blue) {
  const auto isInside = [this](TPixelPoint point) {
    return point.X >= 0 && point.X < Image.Width() && point.Y >= 0 && point.Y < Image.Height();
  };
  // Never clipped: a line with an end outside the picture is not drawn at all.
  if (!isInside(s1) || !isInside(s2)) return;
  if (s2.X < s1.X) std::swap(s1, s2);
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
  DrawLine(AxisOrigin, AxisEndX, 200, 0, 0);
  DrawLine(AxisOrigin, AxisEndY, 0, 200, 0);
  DrawLine(AxisOrigin, AxisEndZ, 0, 0, 200);
}

}  // namespace tsurf
