// The transparent triangle fill: edges, then one span per row, each pixel blended into the
// visible picture.

#include <algorithm>
#include <bit>
#include <limits>

#include "formula/Numeric.h"
#include "render/Graph3d.h"
#include "render/LineWalk.h"

namespace tsurf {

namespace {

using detail::TLineWalk;
using detail::TRowExtent;

// The two roundings of the fill, halves to even, without the library's nearbyint: that
// saves and restores the floating-point environment at every call, and took 6.6 ms to set
// up one blend table and most of the fill's time per pixel. Adding 1.5 x 2^23 to a float
// (1.5 x 2^63 to an extended) of magnitude below 2^22 (2^62) leaves no fraction bits, so the
// adder rounds to an integer, ties to even, and the subtraction is exact.

// A colour walk's single-precision value as a byte; the walk stays within -1..256.
std::uint8_t ColorByte(float value) {
  const float rounded = (value + 0x1.8p23f) - 0x1.8p23f;
  if (!(rounded > 0)) return 0;
  if (rounded > 255) return 255;
  return static_cast<std::uint8_t>(rounded);
}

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

// A colour channel's change per pixel: the quotient rounded once to single precision, as
// the walk accumulates in single precision.
float ColorStep(std::int32_t difference, std::int32_t count) {
  // Below 2^24 both operands are exact in single precision and one division rounds once;
  // it costs a third of the extended division (fill of small triangles 4.3 -> 3.6 ms).
  constexpr std::int32_t ExactInSingle = 1 << 24;
  if (count < ExactInSingle) return static_cast<float>(difference) / static_cast<float>(count);
  // Beyond, the extended quotient of a byte difference is never within its rounding of a
  // single-precision tie, so rounding it again gives the same step.
  return static_cast<float>(static_cast<Extended>(difference) / count);
}

bool IsInside(const TPicture& picture, TPixelPoint point) {
  return point.X >= 0 && point.X < picture.Width() && point.Y >= 0 && point.Y < picture.Height();
}

// Walks one edge (ends inside the picture), noting for each row its outermost pixels and the
// colours they got last. Colours are blue, green, red.
void TraceEdge(TRowExtent* rows, TPixelPoint from, TPixelPoint to, const std::uint8_t* fromColor,
               const std::uint8_t* toColor) {
  // Like every walk, the edge runs toward increasing column, its colours exchanged with its
  // ends; which end starts decides the rounding of the accumulated colours.
  if (to.X < from.X) {
    std::swap(from, to);
    std::swap(fromColor, toColor);
  }
  TLineWalk walk(from.X, from.Y, to.X, to.Y);
  float color[3];
  std::copy_n(fromColor, 3, color);
  float step[3] = {};
  if (walk.Count > 0) {
    for (int c = 0; c < 3; ++c) step[c] = ColorStep(toColor[c] - fromColor[c], walk.Count);
  }
  for (std::int32_t k = 0;; ++k) {
    TRowExtent& row = rows[walk.Y];
    // A pixel written again keeps the later colour, within an edge and across edges.
    if (walk.X <= row.Left) {
      row.Left = walk.X;
      std::copy_n(color, 3, row.LeftColor);
    }
    if (walk.X >= row.Right) {
      row.Right = walk.X;
      std::copy_n(color, 3, row.RightColor);
    }
    if (k == walk.Count) break;
    walk.Step();
    for (int c = 0; c < 3; ++c) color[c] += step[c];
  }
}

}  // namespace

void TDraw3D::ShadeLine(TPixelPoint s1, TPixelPoint s2, std::uint8_t r1, std::uint8_t g1,
                        std::uint8_t b1, std::uint8_t r2, std::uint8_t g2, std::uint8_t b2) {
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

void TDraw3D::PrepareBlend(double transparency) {
  const std::uint64_t key = std::bit_cast<std::uint64_t>(transparency);
  if (!blendTable_.empty() && key == blendKey_) return;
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
}

void TDraw3D::FillTriangle(TPixelPoint s1, TPixelPoint s2, TPixelPoint s3, std::uint8_t r1,
                           std::uint8_t g1, std::uint8_t b1, std::uint8_t r2, std::uint8_t g2,
                           std::uint8_t b2, std::uint8_t r3, std::uint8_t g3, std::uint8_t b3,
                           double transparency) {
  const std::int32_t minX = std::min({s1.X, s2.X, s3.X});
  const std::int32_t maxX = std::max({s1.X, s2.X, s3.X});
  const std::int32_t minY = std::min({s1.Y, s2.Y, s3.Y});
  const std::int32_t maxY = std::max({s1.Y, s2.Y, s3.Y});
  // No clipping: a triangle reaching outside the picture by one pixel is dropped whole.
  if (minX < 0 || maxX >= Image.Width() || minY < 0 || maxY >= Image.Height()) return;

  // The scratch picture of the fill is only ever asked two things per row: where its
  // outermost edge pixels are and which colours they hold. Keeping just that per row finds
  // the spans without scanning the bounding box, and MemoryImage stays blank throughout.
  if (rowExtents_.size() < static_cast<std::size_t>(Image.Height())) {
    rowExtents_.resize(static_cast<std::size_t>(Image.Height()));
  }
  TRowExtent* rows = rowExtents_.data();
  for (std::int32_t y = minY; y <= maxY; ++y) {
    rows[y].Left = std::numeric_limits<std::int32_t>::max();
    rows[y].Right = std::numeric_limits<std::int32_t>::min();
  }
  const std::uint8_t color1[3] = {b1, g1, r1};
  const std::uint8_t color2[3] = {b2, g2, r2};
  const std::uint8_t color3[3] = {b3, g3, r3};
  TraceEdge(rows, s1, s2, color1, color2);
  TraceEdge(rows, s2, s3, color2, color3);
  TraceEdge(rows, s1, s3, color1, color3);

  PrepareBlend(transparency);
  const std::uint8_t* blend = blendTable_.data();
  for (std::int32_t y = minY; y <= maxY; ++y) {
    const TRowExtent& row = rows[y];
    if (row.Left > row.Right) continue;  // the edges cover every row; kept for safety
    // The span runs from the colour left on its leftmost edge pixel to the one on its
    // rightmost, overwriting whatever the edges put between them.
    std::uint8_t left[3];
    std::uint8_t right[3];
    for (int c = 0; c < 3; ++c) {
      left[c] = ColorByte(row.LeftColor[c]);
      right[c] = ColorByte(row.RightColor[c]);
    }
    std::uint8_t* pixel = Image.Row(y) + 3 * static_cast<std::size_t>(row.Left);
    for (int c = 0; c < 3; ++c) pixel[c] = blend[256 * left[c] + pixel[c]];
    const std::int32_t count = row.Right - row.Left;
    if (count == 0) continue;
    float color[3];
    std::copy_n(left, 3, color);
    float step[3];
    for (int c = 0; c < 3; ++c) step[c] = ColorStep(right[c] - left[c], count);
    for (std::int32_t k = 0; k < count; ++k) {
      pixel += 3;
      for (int c = 0; c < 3; ++c) {
        color[c] += step[c];
        pixel[c] = blend[256 * ColorByte(color[c]) + pixel[c]];
      }
    }
  }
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
