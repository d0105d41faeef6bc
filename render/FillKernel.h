#pragma once
// The rows of one triangle's fill and the roundings of its colour walks, shared by
// ShadeLine, FillTriangle and the batch fill (internal to render/).

#include <cstdint>

#include "base/Numeric.h"
#include "render/Graph3d.h"

namespace tsurf::detail {

// The two roundings of the fill, halves to even, without the library's nearbyint: that
// saves and restores the floating-point environment at every call, and took 6.6 ms to set
// up one blend table and most of the fill's time per pixel. Adding 1.5 x 2^23 to a float
// (1.5 x 2^63 to an extended) of magnitude below 2^22 (2^62) leaves no fraction bits, so the
// adder rounds to an integer, ties to even, and the subtraction is exact.
inline constexpr float SingleRounder = 0x1.8p23f;

// A colour walk's single-precision value as a byte; the walk stays within -1..256.
inline std::uint8_t ColorByte(float value) {
  const float rounded = (value + SingleRounder) - SingleRounder;
  if (!(rounded > 0)) return 0;
  if (rounded > 255) return 255;
  return static_cast<std::uint8_t>(rounded);
}

// Below 2^24 pixels both operands of a colour step are exact in single precision and one
// division rounds once; it costs a third of the extended division (fill of small triangles
// 4.3 -> 3.6 ms).
inline constexpr std::int32_t ExactInSingle = 1 << 24;

// A colour channel's change per pixel: the quotient rounded once to single precision, as
// the walk accumulates in single precision.
inline float ColorStep(std::int32_t difference, std::int32_t count) {
  if (count < ExactInSingle) return static_cast<float>(difference) / static_cast<float>(count);
  // Beyond, the extended quotient of a byte difference is never within its rounding of a
  // single-precision tie, so rounding it again gives the same step.
  return static_cast<float>(static_cast<Extended>(difference) / count);
}

// How a triangle's byte m goes over a picture byte i: (1 - T) x m + T x i in extended,
// rounded half to even and clamped to 0..255. Opaque (T = 0) leaves m, Half (T = 0.5)
// the rounded mean of two integers, which integer steps give exactly; any other T looks
// the result up in Table, at m x 256 + i.
enum class TBlendKind : std::uint8_t { Opaque, Half, Table };

struct TBlend {
  TBlendKind Kind;
  const std::uint8_t* Table;  // for TBlendKind::Table
};

// Fills the rows of the triangle with the given corners (all inside image) and corner
// colours that lie within top..bottom. The edges are walked whole, so that every row gets
// the colours of the whole triangle's fill.
void FillTriangleRows(TPicture& image, const TFillScratch& scratch, const TBlend& blend,
                      const TPixelPoint* corner, const TColor* color, std::int32_t top,
                      std::int32_t bottom);

// The value of a colour walk after steps additions of step to value, each rounded to single
// precision, as the walk accumulates; long runs are taken in a few strides.
float AdvanceSingle(float value, float step, std::uint64_t steps);

// Fills the rows of the triangle with the given corners, which may lie anywhere within 32
// bits, that lie within top..bottom (rows of image): exactly the pixels, colours and blends
// that FillTriangleRows gives on a picture large enough for the whole triangle, where they
// fall inside image.
void FillClippedRows(TPicture& image, const TBlend& blend, const TPixelPoint* corner,
                     const TColor* color, std::int32_t top, std::int32_t bottom);

}  // namespace tsurf::detail
