// The transparent triangle fill: edges, then one span per row, each pixel blended into the
// visible picture.

#include <algorithm>
#include <bit>

#include "base/Numeric.h"
#include "render/FillKernel.h"
#include "render/Graph3d.h"
#include "render/LineWalk.h"

namespace tsurf {

namespace {

using detail::ColorByte;
using detail::ColorStep;
using detail::TLineWalk;

// A blended value as a byte, clamped to 0..255 so that a transparency outside 0..1 does not
// wrap it.
std::uint8_t BlendByte(Extended value) {
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  const Extended rounded = (value + 0x1.8p63L) - 0x1.8p63L;
  // Through double: an integer up to 255 converts exactly, without the x87's control word
  // change for a direct conversion.
  return static_cast<std::uint8_t>(static_cast<double>(rounded));
}

bool IsInside(const TPicture& picture, TPixelPoint point) {
  return point.X >= 0 && point.X < picture.Width() && point.Y >= 0 && point.Y < picture.Height();
}

}  // namespace

void TDraw3D::ShadeLine(TPixelPoint s1, TPixelPoint s2, std::uint8_t r1, std::uint8_t g1,
                        std::uint8_t b1, std::uint8_t r2, std::uint8_t g2, std::uint8_t b2) {
  // The fill never uses the scratch picture, so it is made only here, the first time a
  // walk needs it: at 8192 x 8192 pixels it would take 200 MB of every render target.
  if (MemoryImage.Width() == 0 && MemoryImage.Height() == 0) {
    InitMemoryImage(Image.Width(), Image.Height());
  }
  if (!IsInside(MemoryImage, s1) || !IsInside(MemoryImage, s2)) return;
  std::uint8_t color1[3] = {b1, g1, r1};
  std::uint8_t color2[3] = {b2, g2, r2};
  const std::uint8_t* fromColor = color1;
  const std::uint8_t* toColor = color2;
  if (s2.X < s1.X) {
    std::swap(s1, s2);
    std::swap(fromColor, toColor);
  }
  TLineWalk walk(s1.X, s1.Y, s2.X, s2.Y);
  std::uint8_t* pixel = MemoryImage.Row(walk.Y) + 3 * static_cast<std::size_t>(walk.X);
  std::copy_n(fromColor, 3, pixel);  // the first end's colour exactly
  if (walk.Count == 0) return;
  float color[3];
  std::copy_n(fromColor, 3, color);
  float step[3];
  for (int c = 0; c < 3; ++c) step[c] = ColorStep(toColor[c] - fromColor[c], walk.Count);
  for (std::int32_t k = 0; k < walk.Count; ++k) {
    walk.Step();
    pixel = MemoryImage.Row(walk.Y) + 3 * static_cast<std::size_t>(walk.X);
    for (int c = 0; c < 3; ++c) {
      color[c] += step[c];
      pixel[c] = ColorByte(color[c]);
    }
  }
}

detail::TBlend TDraw3D::PrepareBlend(double transparency) {
  // (1 - 0) x m + 0 x i is m, and 0.5 x m + 0.5 x i is exact: both need no table.
  if (transparency == 0) return {detail::TBlendKind::Opaque, nullptr};
  if (transparency == 0.5) return {detail::TBlendKind::Half, nullptr};
  const std::uint64_t key = std::bit_cast<std::uint64_t>(transparency);
  if (!blendTable_.empty() && key == blendKey_) {
    return {detail::TBlendKind::Table, blendTable_.data()};
  }
  blendTable_.resize(256 * 256);
  blendKey_ = key;
  const Extended keep = 1 - static_cast<Extended>(transparency);
  for (int m = 0; m < 256; ++m) {
    const Extended fromTriangle = keep * m;
    std::uint8_t* entry = blendTable_.data() + 256 * m;
    for (int i = 0; i < 256; ++i) {
      entry[i] = BlendByte(fromTriangle + static_cast<Extended>(transparency) * i);
    }
  }
  return {detail::TBlendKind::Table, blendTable_.data()};
}

detail::TFillScratch TDraw3D::FillScratch(int core) {
  std::vector<detail::TRowExtent>& rows = rowExtents_[core];
  if (rows.size() < static_cast<std::size_t>(Image.Height())) {
    rows.resize(static_cast<std::size_t>(Image.Height()));
  }
  // Each edge walks at most one pixel per column or row of the picture.
  const std::size_t edgePixels =
      3 * (static_cast<std::size_t>(std::max(Image.Width(), Image.Height())) + 1);
  std::vector<detail::TEdgeColor>& colors = edgeColors_[core];
  if (colors.size() < edgePixels) colors.resize(edgePixels);
  std::vector<std::uint8_t>& bytes = spanBytes_[core];
  // A row and a word: the fill writes each pixel's colours as a word of four bytes.
  const std::size_t rowBytes = Image.BytesPerLine() + sizeof(std::uint32_t);
  if (bytes.size() < rowBytes) bytes.resize(rowBytes);
  return {rows.data(), colors.data(), bytes.data()};
}

void TDraw3D::FillTriangle(TPixelPoint s1, TPixelPoint s2, TPixelPoint s3, std::uint8_t r1,
                           std::uint8_t g1, std::uint8_t b1, std::uint8_t r2, std::uint8_t g2,
                           std::uint8_t b2, std::uint8_t r3, std::uint8_t g3, std::uint8_t b3,
                           double transparency) {
  const std::int32_t minX = std::min({s1.X, s2.X, s3.X});
  const std::int32_t maxX = std::max({s1.X, s2.X, s3.X});
  const std::int32_t minY = std::min({s1.Y, s2.Y, s3.Y});
  const std::int32_t maxY = std::max({s1.Y, s2.Y, s3.Y});
  const TPixelPoint corners[3] = {s1, s2, s3};
  const TColor colors[3] = {{r1, g1, b1}, {r2, g2, b2}, {r3, g3, b3}};
  if (minX < 0 || maxX >= Image.Width() || minY < 0 || maxY >= Image.Height()) {
    // Reaching outside the picture by one pixel, it is dropped whole or clipped.
    if (Border == TBorder::Drop || maxX < 0 || minX >= Image.Width() || maxY < 0 ||
        minY >= Image.Height()) {
      return;
    }
    detail::FillClippedRows(Image, PrepareBlend(transparency), corners, colors, 0,
                            Image.Height() - 1);
    return;
  }
  detail::FillTriangleRows(Image, FillScratch(0), PrepareBlend(transparency), corners, colors, minY,
                           maxY);
}

void TDraw3D::DrawTriangle(const TVector3& p1, const TVector3& p2, const TVector3& p3,
                           std::uint8_t r1, std::uint8_t g1, std::uint8_t b1, std::uint8_t r2,
                           std::uint8_t g2, std::uint8_t b2, std::uint8_t r3, std::uint8_t g3,
                           std::uint8_t b3, double transparency) {
  // A corner not strictly in front of the eye, or too far out for a pixel coordinate,
  // leaves the whole triangle out, as a corner outside the picture does.
  const std::optional<TVector3> q1 = Project(p1);
  if (!q1) return;
  const std::optional<TVector3> q2 = Project(p2);
  if (!q2) return;
  const std::optional<TVector3> q3 = Project(p3);
  if (!q3) return;
  double u1, v1, u2, v2, u3, v3;
  ScreenCoords(*q1, u1, v1);
  ScreenCoords(*q2, u2, v2);
  ScreenCoords(*q3, u3, v3);
  const auto x1 = PixelX(u1), y1 = PixelY(v1);
  const auto x2 = PixelX(u2), y2 = PixelY(v2);
  const auto x3 = PixelX(u3), y3 = PixelY(v3);
  if (!x1 || !y1 || !x2 || !y2 || !x3 || !y3) return;
  FillTriangle({*x1, *y1}, {*x2, *y2}, {*x3, *y3}, r1, g1, b1, r2, g2, b2, r3, g3, b3,
               transparency);
}

}  // namespace tsurf
