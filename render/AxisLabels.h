#pragma once
// The axes' names: the built-in bitmap font and where a name goes beside its axis's end.
// TDraw3D::DrawAxisLabels writes them; tests check the placement and the glyphs.

#include <cstdint>
#include <optional>

#include "render/Graph3d.h"  // TPixelPoint

namespace tsurf::detail {

inline constexpr int GlyphWidth = 5;
inline constexpr int GlyphHeight = 8;
// The rows that hold the body of a small letter (the tail of a y hangs below them).
inline constexpr int GlyphBodyTop = 2;
inline constexpr int GlyphBodyRows = 5;

// One letter: per row, the pixels of its columns as bits, column 0 the highest of the
// GlyphWidth bits.
struct TGlyph {
  char Letter = 0;
  std::uint8_t Rows[GlyphHeight] = {};
};

// The glyph of letter ('x', 'y' or 'z'), or null for a letter the font lacks.
const TGlyph* FindGlyph(char letter);

// The top left pixel of the glyph of an axis's name for an axis drawn from pixel origin to
// pixel end: the body's centre lies on the line beyond end, its nearest edge a gap of two
// pixels away from end. Empty when the name would lie out of every picture's reach.
std::optional<TPixelPoint> AxisLabelCorner(TPixelPoint origin, TPixelPoint end);

}  // namespace tsurf::detail
