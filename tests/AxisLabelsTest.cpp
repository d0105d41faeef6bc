// The axes' names: where each goes beside its axis, how the picture's edge cuts it, and that
// a run writes them only when asked, in the axes' colours.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "RunFixture.h"
#include "render/AxisLabels.h"
#include "render/Graph3d.h"

namespace tsurf {
namespace {

using testing::TFakePanel;
using testing::TRunFixture;

// The body of a name (5 x 5 pixels, centred on column 2 and row 4 of its glyph) lies on the
// axis's line beyond its end, its nearest edge two pixels from the end.
TEST(AxisLabels, ANameStandsJustBeyondItsAxissEnd) {
  const struct {
    const char* Name;
    TPixelPoint Origin, End;
    std::optional<TPixelPoint> Corner;
  } rows[] = {
      // Centre (34.5, 10), the half rounded to even: body columns 32..36, rows 8..12.
      {"to the right", {10, 10}, {30, 10}, TPixelPoint{32, 6}},
      {"to the left", {30, 10}, {10, 10}, TPixelPoint{4, 6}},
      {"upward", {10, 30}, {10, 10}, TPixelPoint{8, 2}},
      {"downward", {10, 10}, {10, 30}, TPixelPoint{8, 30}},
      // Along (0.6, 0.8): the body's lower edge is 2 + 2.5 / 0.8 from the end.
      {"slanting", {0, 0}, {30, 40}, TPixelPoint{31, 40}},
      // An axis seen end on: the name goes to the upper right.
      {"seen along the axis", {20, 20}, {20, 20}, TPixelPoint{22, 12}},
      {"beyond any picture", {0, 0}, {2147483600, 0}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::optional<TPixelPoint> corner = detail::AxisLabelCorner(row.Origin, row.End);
    ASSERT_EQ(corner.has_value(), row.Corner.has_value());
    if (!corner) continue;
    EXPECT_EQ(corner->X, row.Corner->X);
    EXPECT_EQ(corner->Y, row.Corner->Y);
  }
}

std::vector<std::uint8_t> Bytes(const TPicture& picture) {
  return {picture.Bytes(),
          picture.Bytes() + picture.BytesPerLine() * static_cast<std::size_t>(picture.Height())};
}

// A "z" hanging over the lower left corner keeps only what lies inside: of its top bar, the
// last three pixels; of its diagonal, two.
TEST(AxisLabels, TheEdgeOfThePictureCutsAName) {
  TDraw3D draw;
  draw.InitImage(40, 30);
  draw.PlotGlyph('z', {-2, 25}, AxisColors[2]);
  TPicture expected;
  expected.SetSize(40, 30);
  for (const auto [x, y] : {std::array{0, 27}, {1, 27}, {2, 27}, {1, 28}, {0, 29}}) {
    expected.Row(y)[3 * x + 0] = 200;
    expected.Row(y)[3 * x + 1] = 0;
    expected.Row(y)[3 * x + 2] = 0;
  }
  EXPECT_EQ(Bytes(draw.Image), Bytes(expected));

  // Wholly outside on every side: nothing is written, and nothing beyond the rows either.
  for (const TPixelPoint corner : {TPixelPoint{-5, 0}, TPixelPoint{40, 0}, TPixelPoint{0, -8},
                                   TPixelPoint{0, 30}, TPixelPoint{-2147483000, 2147483000}}) {
    draw.PlotGlyph('x', corner, AxisColors[0]);
  }
  EXPECT_EQ(Bytes(draw.Image), Bytes(expected));
}

// The pixel an axis's point lands on, by the public steps of the drawing.
TPixelPoint PixelOf(const TDraw3D& draw, const TVector3& point) {
  const std::optional<TVector3> projected = draw.Project(point);
  EXPECT_TRUE(projected);
  double u = 0, v = 0;
  draw.ScreenCoords(*projected, u, v);
  return {*draw.PixelX(u), *draw.PixelY(v)};
}

TEST(AxisLabels, ARunWritesTheNamesOnlyWithTheAxesAndWhenAsked) {
  TRunFixture axes, labelled, labelsAlone, plain;
  ASSERT_EQ(axes.Start(TFakePanel().SetShowAxes(true)).End, TRunEnd::Finished);
  ASSERT_EQ(labelled.Start(TFakePanel().SetShowAxes(true).SetAxisLabels(true)).End,
            TRunEnd::Finished);
  ASSERT_EQ(labelsAlone.Start(TFakePanel().SetAxisLabels(true)).End, TRunEnd::Finished);
  ASSERT_EQ(plain.Start(TFakePanel()).End, TRunEnd::Finished);
  EXPECT_EQ(labelsAlone.Picture(), plain.Picture());

  // Each glyph pixel of each name, in its axis's colour; the rest as the axes left it.
  std::vector<std::uint8_t> expected = axes.Picture();
  const TDraw3D& draw = labelled.Draw;
  const TPixelPoint origin = PixelOf(draw, draw.AxisOrigin);
  const TVector3 ends[3] = {draw.AxisEndX, draw.AxisEndY, draw.AxisEndZ};
  int written = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const std::optional<TPixelPoint> corner =
        detail::AxisLabelCorner(origin, PixelOf(draw, ends[axis]));
    ASSERT_TRUE(corner);
    const detail::TGlyph* glyph = detail::FindGlyph("xyz"[axis]);
    ASSERT_NE(glyph, nullptr);
    for (int row = 0; row < detail::GlyphHeight; ++row) {
      for (int column = 0; column < detail::GlyphWidth; ++column) {
        if ((glyph->Rows[row] >> (detail::GlyphWidth - 1 - column) & 1) == 0) continue;
        const int x = corner->X + column, y = corner->Y + row;
        // The design view leaves room around the axes' ends.
        ASSERT_TRUE(x >= 0 && x < labelled.Size && y >= 0 && y < labelled.Size);
        const std::size_t at = (static_cast<std::size_t>(y) * labelled.Size + x) * 3;
        expected[at] = AxisColors[axis].Blue;
        expected[at + 1] = AxisColors[axis].Green;
        expected[at + 2] = AxisColors[axis].Red;
        ++written;
      }
    }
  }
  EXPECT_GT(written, 3 * 5);
  EXPECT_EQ(labelled.Picture(), expected);
  EXPECT_NE(labelled.Picture(), axes.Picture());
}

}  // namespace
}  // namespace tsurf
