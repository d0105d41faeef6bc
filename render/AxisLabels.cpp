// The names of the axes, written in a bitmap font of our own so that the picture's bytes
// depend on nothing outside the program: no font file, no font engine, no hinting.
//
// Layout of the font: each glyph is GlyphHeight rows of GlyphWidth characters, '#' for a
// pixel in the letter's colour and '.' for one left as it is. Rows 2 to 6 hold the body of
// a small letter; row 7 takes the tail of the y. The text is read while compiling: a row of
// another width or another character stops the build.

#include "render/AxisLabels.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "base/Numeric.h"

namespace tsurf {
namespace detail {
namespace {

struct TGlyphText {
  char Letter;
  std::string_view Rows[GlyphHeight];
};

constexpr TGlyphText FontText[] = {
    {'x', {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "....."}},
    {'y', {".....", ".....", "#...#", "#...#", ".#.#.", "..#..", ".#...", "#...."}},
    {'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####", "....."}},
};

// Bit GlyphWidth - 1 - c of a row is its column c.
consteval TGlyph ReadGlyph(const TGlyphText& text) {
  TGlyph glyph{text.Letter, {}};
  for (int row = 0; row < GlyphHeight; ++row) {
    const std::string_view line = text.Rows[row];
    if (line.size() != GlyphWidth) throw "a glyph's row has the wrong width";
    for (const char c : line) {
      if (c != '#' && c != '.') throw "a glyph's row holds a character other than # and .";
      glyph.Rows[row] = static_cast<std::uint8_t>(glyph.Rows[row] << 1 | (c == '#' ? 1 : 0));
    }
  }
  return glyph;
}

constexpr TGlyph Font[] = {ReadGlyph(FontText[0]), ReadGlyph(FontText[1]), ReadGlyph(FontText[2])};
static_assert(std::size(Font) == std::size(FontText));

// Pixels between the axis end and the nearest edge of its name's body.
constexpr double LabelGap = 2;

}  // namespace
}  // namespace detail

namespace {

// The pixel of a point of an axis, by the steps DrawLine takes its ends through.
std::optional<TPixelPoint> AxisPixel(const TDraw3D& draw, const TVector3& point) {
  const std::optional<TVector3> projected = draw.Project(point);
  if (!projected) return std::nullopt;
  double u, v;
  draw.ScreenCoords(*projected, u, v);
  const auto x = draw.PixelX(u), y = draw.PixelY(v);
  if (!x || !y) return std::nullopt;
  return TPixelPoint{*x, *y};
}

}  // namespace

namespace detail {

const TGlyph* FindGlyph(char letter) {
  for (const TGlyph& glyph : Font) {
    if (glyph.Letter == letter) return &glyph;
  }
  return nullptr;
}

std::optional<TPixelPoint> AxisLabelCorner(TPixelPoint origin, TPixelPoint end) {
  double dx = static_cast<double>(end.X) - origin.X;
  double dy = static_cast<double>(end.Y) - origin.Y;
  const double length = std::hypot(dx, dy);
  if (length < 1) {
    // Seen along its length, an axis has no direction on the picture: its name goes to the
    // upper right of the end.
    dx = std::sqrt(0.5);
    dy = -std::sqrt(0.5);
  } else {
    dx /= length;
    dy /= length;
  }
  // From the body's centre to the edge of the square body along the axis.
  constexpr double HalfBody = GlyphBodyRows / 2.0;
  const double toEdge = HalfBody / std::max(std::fabs(dx), std::fabs(dy));
  const double reach = LabelGap + toEdge;
  const std::optional<std::int32_t> centerX = RoundHalfEven(end.X + reach * dx);
  const std::optional<std::int32_t> centerY = RoundHalfEven(end.Y + reach * dy);
  if (!centerX || !centerY) return std::nullopt;
  // The body's centre pixel is column 2 and row 4 of the glyph; a corner this far out
  // leaves the whole name outside the picture.
  if (std::abs(static_cast<double>(*centerX)) > 0x1p30 ||
      std::abs(static_cast<double>(*centerY)) > 0x1p30) {
    return std::nullopt;
  }
  return TPixelPoint{*centerX - GlyphWidth / 2, *centerY - (GlyphBodyTop + GlyphBodyRows / 2)};
}

}  // namespace detail

void TDraw3D::PlotGlyph(char letter, TPixelPoint corner, TColor color) {
  const detail::TGlyph* glyph = detail::FindGlyph(letter);
  if (glyph == nullptr) return;
  for (int row = 0; row < detail::GlyphHeight; ++row) {
    const std::int32_t y = corner.Y + row;
    if (y < 0 || y >= Image.Height()) continue;  // clipped at the picture's edge
    for (int column = 0; column < detail::GlyphWidth; ++column) {
      const std::int32_t x = corner.X + column;
      if (x < 0 || x >= Image.Width()) continue;
      if ((glyph->Rows[row] >> (detail::GlyphWidth - 1 - column) & 1) == 0) continue;
      std::uint8_t* pixel = Image.Row(y) + 3 * static_cast<std::size_t>(x);
      pixel[0] = color.Blue;
      pixel[1] = color.Green;
      pixel[2] = color.Red;
    }
  }
}

void TDraw3D::DrawAxisLabels() {
  const TVector3 ends[3] = {AxisEndX, AxisEndY, AxisEndZ};
  const char letters[3] = {'x', 'y', 'z'};
  const std::optional<TPixelPoint> origin = AxisPixel(*this, AxisOrigin);
  for (int axis = 0; axis < 3; ++axis) {
    const std::optional<TPixelPoint> end = AxisPixel(*this, ends[axis]);
    // An end the axis line could not reach has no name either.
    if (!origin || !end) continue;
    if (const auto corner = detail::AxisLabelCorner(*origin, *end)) {
      PlotGlyph(letters[axis], *corner, AxisColors[axis]);
    }
  }
}

}  // namespace tsurf
