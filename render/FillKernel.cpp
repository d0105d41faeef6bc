// The rows of one triangle's fill: its three edges walked with their colours, then one span
// per row blended into the picture. Triangles of a fine mesh cover a few pixels, so the
// work per triangle is kept free of branches that depend on its shape.

#include "render/FillKernel.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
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

// The colours are handled as four lanes (blue, green, red, unused).
constexpr int Lanes = 4;

// The key of an edge pixel as the start of a row (TRowExtent::Left) and as its end (Right).
constexpr std::uint64_t ColumnUnit = std::uint64_t{1} << 32;
inline std::uint64_t LeftKey(std::int32_t x, std::uint32_t place) {
  return static_cast<std::uint64_t>(x) * ColumnUnit + ~place;
}
inline std::uint64_t RightKey(std::int32_t x, std::uint32_t place) {
  return static_cast<std::uint64_t>(x) * ColumnUnit + place;
}

// A corner's colour as the lanes of the walks: blue, green, red, and an unused 0.
inline __m128 ColorLanes(const TColor& color) {
  return _mm_cvtepi32_ps(_mm_setr_epi32(color.Blue, color.Green, color.Red, 0));
}

// Walks one edge (ends inside the picture): each pixel's colour goes to the entries of colors
// from next on, and each row keeps the keys of its outermost pixels. Returns the entry after
// the edge's last. The walk is TLineWalk's; a shallow edge moves one column per pixel and
// now and then a row, a steep one the other way round. Inlined into each fill: an edge of a
// fine mesh is a few pixels, and the call cost 3 % of a view-only run. Bounded: the walk
// has fewer than 2^24 steps, so that one division in single precision makes its step.
template <bool Bounded>
[[gnu::always_inline]] inline std::uint32_t TraceEdge(TRowExtent* rows, TEdgeColor* colors,
                                                      std::uint32_t next, TPixelPoint from,
                                                      TPixelPoint to, __m128 fromColor,
                                                      __m128 toColor) {
  // Like every walk, the edge runs toward increasing column, its colours exchanged with its
  // ends; which end starts decides the rounding of the accumulated colours.
  const bool reversed = to.X < from.X;
  const TPixelPoint start = reversed ? to : from;
  const TPixelPoint end = reversed ? from : to;
  const __m128 startColor = reversed ? toColor : fromColor;
  const __m128 endColor = reversed ? fromColor : toColor;

  const std::int64_t dx = static_cast<std::int64_t>(end.X) - start.X;
  const std::int64_t dy = static_cast<std::int64_t>(end.Y) - start.Y;
  const std::int64_t absDy = dy < 0 ? -dy : dy;
  const std::ptrdiff_t rowStep = dy < 0 ? -1 : 1;
  const bool shallow = dx >= absDy;
  const std::int32_t count = static_cast<std::int32_t>(shallow ? dx : absDy);

  // A walk of one pixel takes no step; its quotient is never used. Byte differences and a
  // count below 2^24 are exact in single precision: ColorStep's quotient, four at a time.
  const std::int32_t steps = std::max(count, 1);
  __m128 step =
      _mm_div_ps(_mm_sub_ps(endColor, startColor), _mm_set1_ps(static_cast<float>(steps)));
  if constexpr (!Bounded) {
    if (steps >= ExactInSingle) {
      alignas(16) float lanes[Lanes];
      alignas(16) float startLanes[Lanes];
      alignas(16) float endLanes[Lanes];
      _mm_store_ps(startLanes, startColor);
      _mm_store_ps(endLanes, endColor);
      for (int c = 0; c < Lanes; ++c) {
        lanes[c] = ColorStep(static_cast<std::int32_t>(endLanes[c] - startLanes[c]), steps);
      }
      step = _mm_load_ps(lanes);
    }
  }

  TRowExtent* row = rows + start.Y;
  TEdgeColor* color = colors + next;
  std::uint64_t left = LeftKey(start.X, next);
  std::uint64_t right = RightKey(start.X, next);
  __m128 value = startColor;
  // A diagonal walk taken as shallow starts with d = dx > 0 and keeps it, so it moves the
  // row at every step; a vertical or horizontal one adds 0 to a d <= 0, so its minor
  // coordinate never moves. The test is strictly d > 0.
  if (shallow) {
    std::int64_t d = 2 * absDy - dx;
    const std::int64_t afterMinor = 2 * (absDy - dx);
    const std::int64_t afterMajor = 2 * absDy;
    for (std::int32_t k = 0;; ++k) {
      _mm_store_ps(color[k].Lane, value);
      // A pixel written again keeps the later colour, within an edge and across edges.
      row->Left = std::min(row->Left, left);
      row->Right = std::max(row->Right, right);
      if (k == count) break;
      const bool moveRow = d > 0;
      d += moveRow ? afterMinor : afterMajor;
      row += moveRow ? rowStep : 0;
      left += ColumnUnit - 1;
      right += ColumnUnit + 1;
      value = _mm_add_ps(value, step);
    }
  } else {
    std::int64_t d = 2 * dx - absDy;
    const std::int64_t afterMinor = 2 * (dx - absDy);
    const std::int64_t afterMajor = 2 * dx;
    for (std::int32_t k = 0;; ++k) {
      _mm_store_ps(color[k].Lane, value);
      row->Left = std::min(row->Left, left);
      row->Right = std::max(row->Right, right);
      if (k == count) break;
      const bool moveColumn = d > 0;
      d += moveColumn ? afterMinor : afterMajor;
      const std::uint64_t column = moveColumn ? ColumnUnit : 0;
      left += column - 1;
      right += column + 1;
      row += rowStep;
      value = _mm_add_ps(value, step);
    }
  }
  return next + static_cast<std::uint32_t>(count) + 1;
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

// Blended over the picture's word under, as BlendedWord, with the pixel's bytes in the low
// word of a register: the mean of Half rounded up, less 1 where the sum is odd and that
// mean is odd (then exactly where the rounded-up mean of an odd sum is odd), one
// instruction per step for the three bytes.
template <TBlendKind Kind>
inline std::uint32_t BlendedLanes(__m128i bytes, std::uint32_t under, const std::uint8_t* table) {
  if constexpr (Kind == TBlendKind::Half) {
    const __m128i picture = _mm_cvtsi32_si128(static_cast<std::int32_t>(under));
    const __m128i oddSum = _mm_and_si128(_mm_xor_si128(bytes, picture), _mm_set1_epi8(1));
    return static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(_mm_andnot_si128(oddSum, _mm_avg_epu8(bytes, picture))));
  } else {
    return BlendedWord<Kind>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes)), under, table);
  }
}

// Byte lanes blue, green, red (and the unused 0) as the low word's bytes of a register.
inline __m128i PixelLanes(__m128i lanes) {
  const __m128i words = _mm_packs_epi32(lanes, lanes);
  return _mm_packus_epi16(words, words);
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
    StorePixel(pixel, BlendedLanes<Kind>(PixelLanes(left), LoadPixel3(pixel), table));
    return;
  }
  const __m128i right = BoundedBytes(_mm_load_ps(rightColor));
  // The span's last pixel may be the picture's last: three bytes read and written.
  std::uint8_t* const last = pixel + 3 * static_cast<std::size_t>(count);
  const std::uint32_t lastBefore = LoadPixel3(last);
  const __m128 step = _mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(right, left)),
                                 _mm_set1_ps(static_cast<float>(count)));
  __m128 accumulated = _mm_cvtepi32_ps(left);
  if (Kind != TBlendKind::Opaque && count >= LongSpan) {
    StorePixel(pixel, BlendedWord<Kind>(PixelWord(left), LoadPixel4(pixel), table));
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
    // The pixels before the last are written as words, whose fourth byte lands on the next
    // pixel: that one is read before and written whole after. Against three bytes written
    // per pixel and a blend in a general register, this takes a third fewer instructions.
    __m128i bytes = PixelLanes(left);
    std::uint32_t under = LoadPixel4(pixel);
    for (pixel += 3; pixel != last; pixel += 3) {
      const std::uint32_t nextUnder = LoadPixel4(pixel);
      const std::uint32_t word = BlendedLanes<Kind>(bytes, under, table);
      std::memcpy(pixel - 3, &word, sizeof word);
      accumulated = _mm_add_ps(accumulated, step);
      bytes = PixelLanes(BoundedBytes(accumulated));
      under = nextUnder;
    }
    const std::uint32_t word = BlendedLanes<Kind>(bytes, under, table);
    std::memcpy(pixel - 3, &word, sizeof word);
  }
  StorePixel(last, BlendedLanes<Kind>(PixelLanes(right), lastBefore, table));
}

// A tiny triangle, whose bounding box is at most TinyReach + 1 pixels wide and high (every
// triangle of F3 at N = 101), is filled without walking its edges pixel by pixel: which
// pixels of an edge lie on which row depends only on its extent, so a table gives, per row,
// its outermost pixels as keys of one byte, and the three edges meet in two byte-wise
// minima and maxima of eight rows at once. Only the colours are walked, eight steps of
// each edge without a branch. The walk of a mesh's small edges was half the fill's time,
// much of it mispredicted branches on their lengths and shapes.
constexpr int TinyReach = 7;
constexpr int TinyRows = TinyReach + 1;
// Edge extents of a tiny triangle: 0 to TinyReach columns by 0 to TinyReach rows.
constexpr std::size_t TinyExtents = TinyRows * TinyRows;

// The keys of a tiny triangle's rows, one byte per row: column x 32 plus 31 - place for
// the leftmost pixel, column x 32 + place for the rightmost, the column counted from the
// bounding box and the place of an edge pixel being 8 x edge + step. As for TRowExtent,
// the least and the greatest key are the outermost pixels, of two in a column the later.
// What an edge of dx columns and ady rows gives them, walked from its left end down (index
// 0) or up (1): per row, 32 x column - step and 32 x column + step with the column counted
// from the edge's start, laid out so that the eight bytes from index 8 - r down (7 - r
// up) are the rows of a bounding box whose top row lies r rows above the start (below it
// when going up). Per edge, 32 x its first column and its place are added (bytes wrap
// around; the sums are the keys), and the rows it does not reach are left out.
struct TTinyEdgeRows {
  std::uint8_t Left[2][2 * TinyRows];
  std::uint8_t Right[2][2 * TinyRows];
  std::uint8_t Reached[2][2 * TinyRows];  // 0xFF where the edge has a pixel on the row
};

constexpr std::array<TTinyEdgeRows, TinyExtents> MakeTinyEdgeTable() {
  std::array<TTinyEdgeRows, TinyExtents> table{};
  for (int dx = 0; dx < TinyRows; ++dx) {
    for (int ady = 0; ady < TinyRows; ++ady) {
      // The walk of TraceEdge, rows counted from the start away from it.
      int left[TinyRows];
      int right[TinyRows];
      bool reached[TinyRows] = {};
      const bool shallow = dx >= ady;
      const int count = shallow ? dx : ady;
      int d = shallow ? 2 * ady - dx : 2 * dx - ady;
      int x = 0;
      int row = 0;
      for (int k = 0;; ++k) {
        const int leftPart = 32 * x - k;
        const int rightPart = 32 * x + k;
        left[row] = reached[row] ? std::min(left[row], leftPart) : leftPart;
        right[row] = reached[row] ? std::max(right[row], rightPart) : rightPart;
        reached[row] = true;
        if (k == count) break;
        const bool minor = d > 0;
        d += minor ? (shallow ? 2 * (ady - dx) : 2 * (dx - ady)) : (shallow ? 2 * ady : 2 * dx);
        x += shallow || minor ? 1 : 0;
        row += !shallow || minor ? 1 : 0;
      }
      TTinyEdgeRows& entry = table[static_cast<std::size_t>(dx * TinyRows + ady)];
      for (int i = 0; i < 2 * TinyRows; ++i) {
        // Down: byte i is row i - 8 after the start; up: row 7 - i before it.
        const int rows[2] = {i - TinyRows, TinyRows - 1 - i};
        for (int up = 0; up < 2; ++up) {
          const int r = rows[up];
          if (r < 0 || r >= TinyRows || !reached[r]) continue;
          entry.Left[up][i] = static_cast<std::uint8_t>(left[r] & 0xFF);
          entry.Right[up][i] = static_cast<std::uint8_t>(right[r] & 0xFF);
          entry.Reached[up][i] = 0xFF;
        }
      }
    }
  }
  return table;
}

constexpr std::array<TTinyEdgeRows, TinyExtents> TinyEdgeTable = MakeTinyEdgeTable();

inline __m128i LoadEight(const std::uint8_t* bytes) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
}

// One edge of a tiny triangle: its eight colour steps from place 8 x edge on (those beyond
// its end are never read), and its pixels into the rows' keys.
[[gnu::always_inline]] inline void TinyEdge(TEdgeColor* colors, int edge, TPixelPoint from,
                                            TPixelPoint to, __m128 fromColor, __m128 toColor,
                                            TPixelPoint boxCorner, __m128i& leftKeys,
                                            __m128i& rightKeys) {
  const bool reversed = to.X < from.X;
  const TPixelPoint start = reversed ? to : from;
  const TPixelPoint end = reversed ? from : to;
  const __m128 startColor = reversed ? toColor : fromColor;
  const __m128 endColor = reversed ? fromColor : toColor;
  const std::int32_t dx = end.X - start.X;
  const std::int32_t dy = end.Y - start.Y;
  const std::int32_t absDy = dy < 0 ? -dy : dy;
  const std::int32_t count = std::max(dx, absDy);

  const __m128 step = _mm_div_ps(_mm_sub_ps(endColor, startColor),
                                 _mm_set1_ps(static_cast<float>(std::max(count, 1))));
  TEdgeColor* color = colors + TinyRows * edge;
  __m128 value = startColor;
  for (int k = 0; k < TinyRows; ++k) {
    _mm_store_ps(color[k].Lane, value);
    value = _mm_add_ps(value, step);
  }

  const TTinyEdgeRows& rows = TinyEdgeTable[static_cast<std::size_t>(dx * TinyRows + absDy)];
  const int up = dy < 0 ? 1 : 0;
  const std::int32_t fromTop = start.Y - boxCorner.Y;
  const std::size_t first =
      static_cast<std::size_t>(up ? TinyRows - 1 - fromTop : TinyRows - fromTop);
  const std::int32_t column = 32 * (start.X - boxCorner.X);
  const std::int32_t place = TinyRows * edge;
  const __m128i reached = LoadEight(rows.Reached[up] + first);
  const __m128i left = _mm_add_epi8(LoadEight(rows.Left[up] + first),
                                    _mm_set1_epi8(static_cast<char>(column + 31 - place)));
  const __m128i right = _mm_add_epi8(LoadEight(rows.Right[up] + first),
                                     _mm_set1_epi8(static_cast<char>(column + place)));
  leftKeys =
      _mm_min_epu8(leftKeys, _mm_or_si128(left, _mm_andnot_si128(reached, _mm_set1_epi8(-1))));
  rightKeys = _mm_max_epu8(rightKeys, _mm_and_si128(right, reached));
}

template <TBlendKind Kind>
void FillTinyRows(TPicture& image, const TFillScratch& scratch, const std::uint8_t* blend,
                  const TPixelPoint* corner, const TColor* color, TPixelPoint boxCorner,
                  std::int32_t top, std::int32_t bottom) {
  // No row asked for: the rows' keys would be shifted beyond their 64 bits.
  if (top > bottom) return;
  alignas(16) TEdgeColor colors[3 * TinyRows];
  const __m128 lanes[3] = {ColorLanes(color[0]), ColorLanes(color[1]), ColorLanes(color[2])};
  __m128i leftKeys = _mm_set1_epi8(-1);
  __m128i rightKeys = _mm_setzero_si128();
  TinyEdge(colors, 0, corner[0], corner[1], lanes[0], lanes[1], boxCorner, leftKeys, rightKeys);
  TinyEdge(colors, 1, corner[1], corner[2], lanes[1], lanes[2], boxCorner, leftKeys, rightKeys);
  TinyEdge(colors, 2, corner[0], corner[2], lanes[0], lanes[2], boxCorner, leftKeys, rightKeys);
  const int shift = 8 * (top - boxCorner.Y);
  std::uint64_t lefts = static_cast<std::uint64_t>(_mm_cvtsi128_si64(leftKeys)) >> shift;
  std::uint64_t rights = static_cast<std::uint64_t>(_mm_cvtsi128_si64(rightKeys)) >> shift;
  for (std::int32_t y = top; y <= bottom; ++y, lefts >>= 8, rights >>= 8) {
    const auto leftKey = static_cast<std::uint32_t>(lefts & 0xFF);
    const auto rightKey = static_cast<std::uint32_t>(rights & 0xFF);
    const std::int32_t left = boxCorner.X + static_cast<std::int32_t>(leftKey >> 5);
    const std::int32_t right = boxCorner.X + static_cast<std::int32_t>(rightKey >> 5);
    BoundedSpan<Kind>(image.Row(y) + 3 * static_cast<std::size_t>(left), right - left,
                      colors[31 - (leftKey & 31)].Lane, colors[rightKey & 31].Lane, blend,
                      scratch.SpanBytes);
  }
}

// The rows of one triangle; Bounded when its bounding box spans at most BoundedReach pixels
// each way.
template <bool Bounded, TBlendKind Kind>
void FillRows(TPicture& image, const TFillScratch& scratch, const std::uint8_t* blend,
              const TPixelPoint* corner, const TColor* color, std::int32_t top,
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
    rows[y].Left = std::numeric_limits<std::uint64_t>::max();
    rows[y].Right = 0;
  }
  const __m128 lanes[3] = {ColorLanes(color[0]), ColorLanes(color[1]), ColorLanes(color[2])};
  std::uint32_t next =
      TraceEdge<Bounded>(rows, scratch.EdgeColors, 0, corner[0], corner[1], lanes[0], lanes[1]);
  next =
      TraceEdge<Bounded>(rows, scratch.EdgeColors, next, corner[1], corner[2], lanes[1], lanes[2]);
  TraceEdge<Bounded>(rows, scratch.EdgeColors, next, corner[0], corner[2], lanes[0], lanes[2]);

  for (std::int32_t y = top; y <= bottom; ++y) {
    const TRowExtent& row = rows[y];
    const auto rowLeft = static_cast<std::int32_t>(row.Left / ColumnUnit);
    const auto rowRight = static_cast<std::int32_t>(row.Right / ColumnUnit);
    // The span runs from the colour left on its leftmost edge pixel to the one on its
    // rightmost, overwriting whatever the edges put between them.
    const float* leftColor = scratch.EdgeColors[~static_cast<std::uint32_t>(row.Left)].Lane;
    const float* rightColor = scratch.EdgeColors[static_cast<std::uint32_t>(row.Right)].Lane;
    if constexpr (Bounded) {
      BoundedSpan<Kind>(image.Row(y) + 3 * static_cast<std::size_t>(rowLeft), rowRight - rowLeft,
                        leftColor, rightColor, blend, scratch.SpanBytes);
      continue;
    }
    std::int32_t left[Lanes];
    std::int32_t right[Lanes];
    for (int c = 0; c < Lanes; ++c) {
      left[c] = colorByte(leftColor[c]);
      right[c] = colorByte(rightColor[c]);
    }
    std::uint8_t* pixel = image.Row(y) + 3 * static_cast<std::size_t>(rowLeft);
    for (int c = 0; c < 3; ++c) pixel[c] = Blended<Kind>(left[c], pixel[c], blend);
    const std::int32_t count = rowRight - rowLeft;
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
                     const TPixelPoint* corner, const TColor* color, std::int32_t top,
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
                      const TPixelPoint* corner, const TColor* color, std::int32_t top,
                      std::int32_t bottom) {
  const std::int32_t minX = std::min({corner[0].X, corner[1].X, corner[2].X});
  const std::int32_t maxX = std::max({corner[0].X, corner[1].X, corner[2].X});
  const std::int32_t minY = std::min({corner[0].Y, corner[1].Y, corner[2].Y});
  const std::int32_t maxY = std::max({corner[0].Y, corner[1].Y, corner[2].Y});
  top = std::max(top, minY);
  bottom = std::min(bottom, maxY);
  if (maxX - minX <= TinyReach && maxY - minY <= TinyReach) {
    const TPixelPoint boxCorner{minX, minY};
    switch (blend.Kind) {
      case TBlendKind::Opaque:
        return FillTinyRows<TBlendKind::Opaque>(image, scratch, blend.Table, corner, color,
                                                boxCorner, top, bottom);
      case TBlendKind::Half:
        return FillTinyRows<TBlendKind::Half>(image, scratch, blend.Table, corner, color, boxCorner,
                                              top, bottom);
      case TBlendKind::Table:
        return FillTinyRows<TBlendKind::Table>(image, scratch, blend.Table, corner, color,
                                               boxCorner, top, bottom);
    }
  }
  if (maxX - minX <= BoundedReach && maxY - minY <= BoundedReach) {
    FillRowsBlended<true>(image, scratch, blend, corner, color, top, bottom);
  } else {
    FillRowsBlended<false>(image, scratch, blend, corner, color, top, bottom);
  }
}

}  // namespace tsurf::detail
