// The rows of one triangle's fill: its three edges walked with their colours, then one span
// per row blended into the picture. Triangles of a fine mesh cover a few pixels, so the
// work per triangle is kept free of branches that depend on its shape.

#include "render/FillKernel.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace tsurf::detail {

namespace {

// Within a triangle whose bounding box is at most BoundedReach pixels wide and high, every
// walk takes at most that many steps, and its single-precision colour stays within 0.13 of
// the exact value between its two end bytes: each addition is off by at most 2^-17, the
// step by at most 255 x 2^-24 over the whole walk. So the value lies within -0.5..255.5 and
// rounds to a byte without clamping, and adding 1.5 x 2^23 leaves that byte in the low bits
// of the sum (its unit in the last place is 1, and 1.5 x 2^23 ends in 22 zero bits).
constexpr std::int32_t BoundedReach = 16384;

std::int32_t BoundedColorByte(float value) {
  return static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(value + SingleRounder) & 0xFF);
}

// The colours are handled as four lanes (blue, green, red, unused) in loops of four, which
// the compiler turns into single vector instructions.
constexpr int Lanes = 4;

// Walks one edge (ends inside the picture): each pixel's colour goes to the entries of colors
// from next on, and each row keeps its outermost pixels and the entries of the colours they
// got last. Returns the entry after the edge's last. The walk is TLineWalk's, with its two
// cases folded into one loop by the steps along the major and the minor axis. Inlined into
// each fill: an edge of a fine mesh is a few pixels, and the call cost 3 % of a view-only run.
[[gnu::always_inline]] inline std::int32_t TraceEdge(TRowExtent* rows, TEdgeColor* colors,
                                                     std::int32_t next, TPixelPoint from,
                                                     TPixelPoint to, const float* fromColor,
                                                     const float* toColor) {
  // Like every walk, the edge runs toward increasing column, its colours exchanged with its
  // ends; which end starts decides the rounding of the accumulated colours.
  const bool reversed = to.X < from.X;
  const TPixelPoint start = reversed ? to : from;
  const TPixelPoint end = reversed ? from : to;
  const float* startColor = reversed ? toColor : fromColor;
  const float* endColor = reversed ? fromColor : toColor;

  const std::int64_t dx = static_cast<std::int64_t>(end.X) - start.X;
  const std::int64_t dy = static_cast<std::int64_t>(end.Y) - start.Y;
  const std::int64_t absDy = dy < 0 ? -dy : dy;
  const std::int32_t rowStep = dy < 0 ? -1 : 1;
  const bool shallow = dx >= absDy;
  const std::int32_t count = static_cast<std::int32_t>(shallow ? dx : absDy);
  // A diagonal walk taken as shallow starts with d = dx > 0 and keeps it, so it moves the
  // row at every step; a vertical or horizontal one adds 0 to a d <= 0, so its minor
  // coordinate never moves. The test is strictly d > 0.
  std::int64_t d = shallow ? 2 * absDy - dx : 2 * dx - absDy;
  const std::int64_t afterMinor = shallow ? 2 * (absDy - dx) : 2 * (dx - absDy);
  const std::int64_t afterMajor = shallow ? 2 * absDy : 2 * dx;
  const std::int32_t majorX = shallow ? 1 : 0;
  const std::int32_t majorY = shallow ? 0 : rowStep;
  const std::int32_t minorX = 1 - majorX;
  const std::int32_t minorY = rowStep - majorY;

  float color[Lanes];
  std::copy_n(startColor, Lanes, color);
  float step[Lanes];
  // A walk of one pixel takes no step; its quotient is never used.
  const std::int32_t steps = std::max(count, 1);
  if (steps < ExactInSingle) {
    // Byte differences and the count are exact in single precision: ColorStep's quotient.
    const float divisor = static_cast<float>(steps);
    for (int c = 0; c < Lanes; ++c) step[c] = (endColor[c] - startColor[c]) / divisor;
  } else {
    for (int c = 0; c < Lanes; ++c) {
      step[c] = ColorStep(static_cast<std::int32_t>(endColor[c] - startColor[c]), steps);
    }
  }
  std::int32_t x = start.X;
  std::int32_t y = start.Y;
  for (std::int32_t k = 0;; ++k) {
    std::copy_n(color, Lanes, colors[next].Lane);
    TRowExtent& row = rows[y];
    // A pixel written again keeps the later colour, within an edge and across edges.
    const bool leftmost = x <= row.Left;
    const bool rightmost = x >= row.Right;
    row.Left = leftmost ? x : row.Left;
    row.LeftPixel = leftmost ? next : row.LeftPixel;
    row.Right = rightmost ? x : row.Right;
    row.RightPixel = rightmost ? next : row.RightPixel;
    ++next;
    if (k == count) return next;
    const bool moveMinor = d > 0;
    d += moveMinor ? afterMinor : afterMajor;
    x += majorX + (moveMinor ? minorX : 0);
    y += majorY + (moveMinor ? minorY : 0);
    for (int c = 0; c < Lanes; ++c) color[c] += step[c];
  }
}

// The blend of one byte; the mean of two bytes rounds half to even: s / 2, plus 1 when s is
// odd and s / 2 is odd.
template <TBlendKind Kind>
inline std::uint8_t Blended(std::int32_t m, std::uint8_t i, const std::uint8_t* table) {
  if constexpr (Kind == TBlendKind::Opaque) {
    return static_cast<std::uint8_t>(m);
  } else if constexpr (Kind == TBlendKind::Half) {
    const std::int32_t sum = m + i;
    return static_cast<std::uint8_t>((sum >> 1) + (sum & (sum >> 1) & 1));
  } else {
    return table[256 * m + i];
  }
}

// Blends count bytes of a span over the picture. The mean of two bytes a and b rounded
// half to even: the mean rounded down, (a & b) + ((a ^ b) >> 1), plus 1 where a + b is odd
// ((a ^ b) & 1) and that mean is odd; all steps stay within a byte.
template <TBlendKind Kind>
void BlendSpan(std::uint8_t* pixel, const std::uint8_t* bytes, std::int32_t count,
               const std::uint8_t* table) {
  if constexpr (Kind == TBlendKind::Half) {
    for (std::int32_t k = 0; k < count; ++k) {
      const std::uint8_t a = bytes[k];
      const std::uint8_t b = pixel[k];
      const std::uint8_t mean = static_cast<std::uint8_t>((a & b) + ((a ^ b) >> 1));
      pixel[k] = static_cast<std::uint8_t>(mean + ((a ^ b) & mean & 1));
    }
  } else {
    for (std::int32_t k = 0; k < count; ++k) pixel[k] = table[256 * bytes[k] + pixel[k]];
  }
}

// A bounded walk's colour lanes as bytes, each in its 32-bit lane, as BoundedColorByte.
inline __m128i BoundedBytes(__m128 value) {
  return _mm_and_si128(_mm_castps_si128(_mm_add_ps(value, _mm_set1_ps(SingleRounder))),
                       _mm_set1_epi32(0xFF));
}

// Byte lanes blue, green, red (and the unused 0) as the bytes of a word, lowest first.
inline std::uint32_t PixelWord(__m128i lanes) {
  const __m128i words = _mm_packs_epi32(lanes, lanes);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// A pixel's three bytes as the low bytes of a word. Four bytes are read where a fourth
// follows in the picture (not at its last pixel), which takes one load instead of three.
inline std::uint32_t LoadPixel3(const std::uint8_t* pixel) {
  return pixel[0] | static_cast<std::uint32_t>(pixel[1]) << 8 |
         static_cast<std::uint32_t>(pixel[2]) << 16;
}
inline std::uint32_t LoadPixel4(const std::uint8_t* pixel) {
  std::uint32_t word;
  std::memcpy(&word, pixel, sizeof word);
  return word;
}
// Writes only the pixel's three bytes: the next pixel's load then meets no store of this
// one, which the processor would otherwise have to wait for.
inline void StorePixel(std::uint8_t* pixel, std::uint32_t word) {
  const auto low = static_cast<std::uint16_t>(word);
  std::memcpy(pixel, &low, sizeof low);
  pixel[2] = static_cast<std::uint8_t>(word >> 16);
}

// Blended over the picture's bytes i, byte for byte as Blended, the three colours of a pixel
// at once. The mean rounded half to even: per byte the mean rounded down, (m & i) +
// ((m ^ i) >> 1), which stays within its byte, plus 1 where m + i is odd and that mean is
// odd (the mean of an odd sum is at most 254, so no carry reaches the next byte).
template <TBlendKind Kind>
inline std::uint32_t BlendedWord(std::uint32_t m, std::uint32_t i, const std::uint8_t* table) {
  if constexpr (Kind == TBlendKind::Opaque) {
    return m;
  } else if constexpr (Kind == TBlendKind::Half) {
    const std::uint32_t differ = m ^ i;
    const std::uint32_t down = (m & i) + ((differ >> 1) & 0x7F7F7F7Fu);
    return down + (differ & down & 0x01010101u);
  } else {
    std::uint32_t word = 0;
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t byte = table[256 * ((m >> 8 * c) & 0xFF) + ((i >> 8 * c) & 0xFF)];
      word |= byte << 8 * c;
    }
    return word;
  }
}

// From this many steps on, a span's colours are made first and then blended in one pass
// over their bytes, which the compiler does many bytes at a time; a shorter one is blended
// pixel by pixel as its colours are made.
constexpr std::int32_t LongSpan = 16;

// The span of one row of a triangle whose bounding box spans at most BoundedReach pixels:
// the first pixel in the left colour, then count steps toward the right colour accumulated
// in single precision, blue, green and red in the lanes of one register (the same
// operations as one lane at a time, in the same order). The walk ends within 0.13 of the
// right colour's bytes (see BoundedReach), so its last pixel is the right colour itself,
// and a span of two pixels takes no step at all. spanBytes has room for a row and one word.
template <TBlendKind Kind>
inline void BoundedSpan(std::uint8_t* pixel, std::int32_t count, const float* leftColor,
                        const float* rightColor, const std::uint8_t* table,
                        std::uint8_t* spanBytes) {
  const __m128i left = BoundedBytes(_mm_load_ps(leftColor));
  if (count == 0) {
    StorePixel(pixel, BlendedWord<Kind>(PixelWord(left), LoadPixel3(pixel), table));
    return;
  }
  const __m128i right = BoundedBytes(_mm_load_ps(rightColor));
  std::uint8_t* const last = pixel + 3 * static_cast<std::size_t>(count);
  StorePixel(pixel, BlendedWord<Kind>(PixelWord(left), LoadPixel4(pixel), table));
  if (count > 1) {
    const __m128 step = _mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(right, left)),
                                   _mm_set1_ps(static_cast<float>(count)));
    __m128 accumulated = _mm_cvtepi32_ps(left);
    if (Kind != TBlendKind::Opaque && count >= LongSpan) {
      // Each word's fourth byte is overwritten by the next pixel, the last one's by the
      // right colour's word.
      std::uint8_t* bytes = spanBytes;
      for (std::int32_t k = 1; k < count; ++k, bytes += 3) {
        accumulated = _mm_add_ps(accumulated, step);
        const std::uint32_t word = PixelWord(BoundedBytes(accumulated));
        std::memcpy(bytes, &word, sizeof word);
      }
      BlendSpan<Kind>(pixel + 3, spanBytes, 3 * (count - 1), table);
    } else {
      for (pixel += 3; pixel != last; pixel += 3) {
        accumulated = _mm_add_ps(accumulated, step);
        StorePixel(pixel, BlendedWord<Kind>(PixelWord(BoundedBytes(accumulated)),
                                            LoadPixel4(pixel), table));
      }
    }
  }
  // The span's last pixel may be the picture's last.
  StorePixel(last, BlendedWord<Kind>(PixelWord(right), LoadPixel3(last), table));
}

// The rows of one triangle; Bounded when its bounding box spans at most BoundedReach pixels
// each way.
template <bool Bounded, TBlendKind Kind>
void FillRows(TPicture& image, const TFillScratch& scratch, const std::uint8_t* blend,
              const TPixelPoint* corner, const float (*color)[4], std::int32_t top,
              std::int32_t bottom) {
  const auto colorByte = [](float value) -> std::int32_t {
    if constexpr (Bounded) {
      return BoundedColorByte(value);
    } else {
      return ColorByte(value);
    }
  };
  // The scratch picture of the fill is only ever asked two things per row: where its
  // outermost edge pixels are and which colours they hold. Keeping just that per row finds
  // the spans without scanning the bounding box, and MemoryImage stays blank throughout.
  // The edges note every row they cross; only the rows asked for are read.
  TRowExtent* rows = scratch.Rows;
  for (std::int32_t y = top; y <= bottom; ++y) {
    rows[y].Left = std::numeric_limits<std::int32_t>::max();
    rows[y].Right = std::numeric_limits<std::int32_t>::min();
  }
  std::int32_t next =
      TraceEdge(rows, scratch.EdgeColors, 0, corner[0], corner[1], color[0], color[1]);
  next = TraceEdge(rows, scratch.EdgeColors, next, corner[1], corner[2], color[1], color[2]);
  TraceEdge(rows, scratch.EdgeColors, next, corner[0], corner[2], color[0], color[2]);

  for (std::int32_t y = top; y <= bottom; ++y) {
    const TRowExtent& row = rows[y];
    // The span runs from the colour left on its leftmost edge pixel to the one on its
    // rightmost, overwriting whatever the edges put between them.
    const float* leftColor = scratch.EdgeColors[row.LeftPixel].Lane;
    const float* rightColor = scratch.EdgeColors[row.RightPixel].Lane;
    if constexpr (Bounded) {
      BoundedSpan<Kind>(image.Row(y) + 3 * static_cast<std::size_t>(row.Left),
                        row.Right - row.Left, leftColor, rightColor, blend, scratch.SpanBytes);
      continue;
    }
    std::int32_t left[Lanes];
    std::int32_t right[Lanes];
    for (int c = 0; c < Lanes; ++c) {
      left[c] = colorByte(leftColor[c]);
      right[c] = colorByte(rightColor[c]);
    }
    std::uint8_t* pixel = image.Row(y) + 3 * static_cast<std::size_t>(row.Left);
    for (int c = 0; c < 3; ++c) pixel[c] = Blended<Kind>(left[c], pixel[c], blend);
    const std::int32_t count = row.Right - row.Left;
    if (count == 0) continue;
    float accumulated[Lanes];
    float step[Lanes];
    const float divisor = static_cast<float>(count);
    for (int c = 0; c < Lanes; ++c) {
      accumulated[c] = static_cast<float>(left[c]);
      step[c] = static_cast<float>(right[c] - left[c]) / divisor;
    }
    if (count >= ExactInSingle) {
      for (int c = 0; c < Lanes; ++c) step[c] = ColorStep(right[c] - left[c], count);
    }
    // The rest of the span: its colours first, then the blend in one pass over the bytes,
    // which the compiler does many bytes at a time.
    std::uint8_t* bytes = Kind == TBlendKind::Opaque ? pixel + 3 : scratch.SpanBytes;
    for (std::int32_t k = 0; k < count; ++k) {
      for (int c = 0; c < 3; ++c) {
        accumulated[c] += step[c];
        bytes[3 * k + c] = static_cast<std::uint8_t>(colorByte(accumulated[c]));
      }
    }
    if constexpr (Kind != TBlendKind::Opaque) BlendSpan<Kind>(pixel + 3, bytes, 3 * count, blend);
  }
}

template <bool Bounded>
void FillRowsBlended(TPicture& image, const TFillScratch& scratch, const TBlend& blend,
                     const TPixelPoint* corner, const float (*color)[4], std::int32_t top,
                     std::int32_t bottom) {
  switch (blend.Kind) {
    case TBlendKind::Opaque:
      return FillRows<Bounded, TBlendKind::Opaque>(image, scratch, blend.Table, corner, color, top,
                                                   bottom);
    case TBlendKind::Half:
      return FillRows<Bounded, TBlendKind::Half>(image, scratch, blend.Table, corner, color, top,
                                                 bottom);
    case TBlendKind::Table:
      return FillRows<Bounded, TBlendKind::Table>(image, scratch, blend.Table, corner, color, top,
                                                  bottom);
  }
}

}  // namespace

void FillTriangleRows(TPicture& image, const TFillScratch& scratch, const TBlend& blend,
                      const TPixelPoint* corner, const float (*color)[4], std::int32_t top,
                      std::int32_t bottom) {
  const std::int32_t minX = std::min({corner[0].X, corner[1].X, corner[2].X});
  const std::int32_t maxX = std::max({corner[0].X, corner[1].X, corner[2].X});
  const std::int32_t minY = std::min({corner[0].Y, corner[1].Y, corner[2].Y});
  const std::int32_t maxY = std::max({corner[0].Y, corner[1].Y, corner[2].Y});
  top = std::max(top, minY);
  bottom = std::min(bottom, maxY);
  if (maxX - minX <= BoundedReach && maxY - minY <= BoundedReach) {
    FillRowsBlended<true>(image, scratch, blend, corner, color, top, bottom);
  } else {
    FillRowsBlended<false>(image, scratch, blend, corner, color, top, bottom);
  }
}

}  // namespace tsurf::detail
