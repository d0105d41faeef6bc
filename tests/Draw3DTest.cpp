/*
 * Checks TDraw3D's two pictures and its mapping from picture-plane coordinates to pixels. Both
 * pictures start white and ClearImage fills only the visible one. SetWindow sets each axis's scale
 * and offset, and PixelX and PixelY round halves to even. A pixel past the 32-bit range comes back
 * empty, and a window of zero width or height raises a division fault.
 */
#include <gtest/gtest.h>

#include <optional>

#include "base/Numeric.h"
#include "render/Graph3d.h"

namespace tsurf {
namespace {

TEST(Draw3D, NewPicturesAreWhiteAndClearImageWritesOnlyTheVisibleOne) {
  TDraw3D draw;
  draw.InitImage(4, 3);
  draw.InitMemoryImage(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int b = 0; b < 12; ++b) {
      EXPECT_EQ(draw.Image.Row(y)[b], 255);
      EXPECT_EQ(draw.MemoryImage.Row(y)[b], 255);
    }
  // ClearImage takes red, green and blue, but the bytes are stored blue, green, red, so 230 lands
  // in each pixel's first byte.
  draw.ClearImage(255, 255, 230);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const std::uint8_t* pixel = draw.Image.Row(y) + 3 * x;
      EXPECT_EQ(pixel[0], 230);  // blue first
      EXPECT_EQ(pixel[1], 255);
      EXPECT_EQ(pixel[2], 255);
      EXPECT_EQ(draw.MemoryImage.Row(y)[3 * x], 255);
    }
}

TEST(Draw3D, SetWindowMapsThePicturePlaneToPixels) {
  TDraw3D draw;
  draw.InitImage(500, 500);
  draw.SetWindow(-4, 4, -4, 4);
  // The scale is 500 pixels over a width of 8, and the offset puts u = 0 at column 250.
  EXPECT_EQ(draw.ScaleX, 62.5);
  EXPECT_EQ(draw.ScaleY, 62.5);
  EXPECT_EQ(draw.OffsetX, 250);
  EXPECT_EQ(draw.OffsetY, 250);
  const struct {
    double U;
    std::int32_t Column;
  } columns[] = {{0, 250}, {-4, 0}, {4, 500}, {-5, -62}};
  for (const auto& row : columns) EXPECT_EQ(draw.PixelX(row.U), row.Column) << row.U;
  // Rows run downward, so the window's top, v = 4, is row 0.
  EXPECT_EQ(draw.PixelY(4), 0);
  EXPECT_EQ(draw.PixelY(-4), 500);
  EXPECT_EQ(draw.PixelY(0), 250);
}

TEST(Draw3D, PixelsRoundHalvesToEven) {
  TDraw3D draw;
  draw.InitImage(500, 500);
  draw.SetWindow(-250, 250, -250, 250);
  const struct {
    double Value;
    std::int32_t Column, Row;
  } rows[] = {{2.5, 252, 248}, {3.5, 254, 246}, {-0.5, 250, 250},
              {0.5, 250, 250}, {1.5, 252, 248}, {2.4999999999999996, 252, 248}};
  for (const auto& row : rows) {
    EXPECT_EQ(draw.PixelX(row.Value), row.Column) << row.Value;
    EXPECT_EQ(draw.PixelY(row.Value), row.Row) << row.Value;
  }
}

TEST(Draw3D, APixelBeyondTheIntegerRangeIsReportedNotFaulted) {
  TDraw3D draw;
  draw.InitImage(500, 500);
  draw.SetWindow(-4, 4, -4, 4);
  EXPECT_EQ(draw.PixelX(1e10), std::nullopt);
  EXPECT_EQ(draw.PixelY(-1e10), std::nullopt);
  // 34359734 × 62.5 + 250 = 2147483625 stays under 2147483647; one unit more gives 2147483687.5,
  // beyond the int32 range.
  EXPECT_EQ(draw.PixelX(34359734.0), 2147483625);
  EXPECT_EQ(draw.PixelX(34359735.0), std::nullopt);
}

TEST(Draw3D, MirroredWindowAndZeroWidthWindow) {
  TDraw3D draw;
  draw.InitImage(500, 500);
  draw.SetWindow(4, -4, -4, 4);
  // A reversed window gives a negative scale, so x1 = 4 still maps to column 0.
  EXPECT_EQ(draw.ScaleX, -62.5);
  EXPECT_EQ(draw.PixelX(4), 0);
  for (const auto& [x1, x2, y1, y2] :
       {std::tuple{1.0, 1.0, -4.0, 4.0}, std::tuple{-4.0, 4.0, 2.0, 2.0}}) {
    try {
      draw.SetWindow(x1, x2, y1, y2);
      ADD_FAILURE() << "no fault";
    } catch (const TFloatFault& fault) {
      EXPECT_EQ(fault.Kind(), TFaultKind::DivisionByZero);
      EXPECT_STREQ(fault.what(), "Floating point division by zero.");
    }
  }
}

}  // namespace
}  // namespace tsurf
