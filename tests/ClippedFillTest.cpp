// Triangles and lines that reach past the picture's border, clipped: checked against the
// plain drawing of the same triangles on a larger picture, shifted by whole pixels.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/CoreShare.h"
#include "render/CornerPixel.h"
#include "render/FillKernel.h"
#include "render/Graph3d.h"
#include "render/LineWalk.h"

namespace tsurf {
namespace {

constexpr std::int32_t Width = 16;
constexpr std::int32_t Height = 12;

// A background that differs from pixel to pixel, so that a blend over the wrong pixel shows.
void PaintBackground(TPicture& picture, std::int32_t shiftX, std::int32_t shiftY) {
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    for (std::int32_t x = 0; x < picture.Width(); ++x) {
      std::uint8_t* pixel = picture.Row(y) + 3 * x;
      const std::int32_t u = x - shiftX, v = y - shiftY;
      pixel[0] = static_cast<std::uint8_t>(u * 7 + v * 3);
      pixel[1] = static_cast<std::uint8_t>(u * 5 - v * 11);
      pixel[2] = static_cast<std::uint8_t>(200 + u - v);
    }
  }
}

struct TTriangleRow {
  const char* Name;
  TPixelPoint Corner[3];
};

// Corners around a 16 x 12 picture: each side, each corner, wholly outside, and larger than
// the picture, in both directions of the walks.
const TTriangleRow TriangleRows[] = {
    {"left side", {{-5, 2}, {6, 4}, {3, 10}}},
    {"right side", {{10, 1}, {21, 6}, {12, 11}}},
    {"top side", {{4, -6}, {12, 5}, {2, 7}}},
    {"bottom side", {{5, 3}, {14, 17}, {1, 15}}},
    {"top left corner", {{-4, -3}, {8, 2}, {1, 9}}},
    {"bottom right corner", {{9, 6}, {19, 14}, {12, 20}}},
    {"two corners outside", {{-7, 8}, {22, 3}, {7, 10}}},
    {"larger than the picture", {{-30, -20}, {45, -5}, {3, 40}}},
    {"steep and thin", {{7, -40}, {9, 50}, {8, 6}}},
    {"flat and long", {{-60, 5}, {80, 7}, {10, 6}}},
    {"wholly outside", {{-9, -9}, {-2, -4}, {-5, -1}}},
    {"one row across", {{-20, 4}, {30, 4}, {5, 4}}},
};

struct TColorRow {
  TColor Color[3];
  double Transparency;
};

const TColorRow ColorRows[] = {
    {{{0, 0, 0}, {255, 0, 0}, {0, 0, 255}}, 0},
    {{{10, 150, 255}, {200, 30, 70}, {255, 255, 255}}, 0.5},
    {{{3, 250, 17}, {90, 91, 92}, {240, 1, 128}}, 0.35},
};

// The part of the larger picture that the smaller one shows.
std::vector<std::uint8_t> Window(const TPicture& picture, std::int32_t left, std::int32_t top,
                                 std::int32_t width, std::int32_t height) {
  std::vector<std::uint8_t> bytes;
  for (std::int32_t y = top; y < top + height; ++y) {
    const std::uint8_t* row = picture.Row(y) + 3 * left;
    bytes.insert(bytes.end(), row, row + 3 * width);
  }
  return bytes;
}

std::vector<std::uint8_t> Whole(const TPicture& picture) {
  return Window(picture, 0, 0, picture.Width(), picture.Height());
}

// The triangle filled plainly on a picture that holds it whole, shifted by (margin, margin).
std::vector<std::uint8_t> OnLargerPicture(const TTriangleRow& row, const TColorRow& colors) {
  constexpr std::int32_t Margin = 100;
  TDraw3D large;
  large.Border = TBorder::Drop;
  large.InitImage(Width + 2 * Margin, Height + 2 * Margin);
  PaintBackground(large.Image, Margin, Margin);
  const TColor* c = colors.Color;
  large.FillTriangle({row.Corner[0].X + Margin, row.Corner[0].Y + Margin},
                     {row.Corner[1].X + Margin, row.Corner[1].Y + Margin},
                     {row.Corner[2].X + Margin, row.Corner[2].Y + Margin}, c[0].Red, c[0].Green,
                     c[0].Blue, c[1].Red, c[1].Green, c[1].Blue, c[2].Red, c[2].Green, c[2].Blue,
                     colors.Transparency);
  return Window(large.Image, Margin, Margin, Width, Height);
}

TEST(ClippedFill, DrawsThePixelsOfTheUnboundedPictureInsideTheBorder) {
  for (const TTriangleRow& row : TriangleRows) {
    for (const TColorRow& colors : ColorRows) {
      const std::string name = std::string(row.Name) + " at " + std::to_string(colors.Transparency);
      const std::vector<std::uint8_t> expected = OnLargerPicture(row, colors);
      const TColor* c = colors.Color;

      // One triangle at a time.
      TDraw3D draw;
      draw.InitImage(Width, Height);
      PaintBackground(draw.Image, 0, 0);
      draw.FillTriangle(row.Corner[0], row.Corner[1], row.Corner[2], c[0].Red, c[0].Green,
                        c[0].Blue, c[1].Red, c[1].Green, c[1].Blue, c[2].Red, c[2].Green, c[2].Blue,
                        colors.Transparency);
      EXPECT_EQ(Whole(draw.Image), expected) << name;

      // In a batch, prepared as the run prepares it, on both cores' bands.
      TCoreShare cores;
      TDraw3D batch;
      batch.InitImage(Width, Height);
      PaintBackground(batch.Image, 0, 0);
      const TCornerProjector projector(batch);
      std::vector<TPreparedTriangle> triangles(2048);
      for (TPreparedTriangle& triangle : triangles) {
        triangle =
            projector.Triangle({row.Corner[0]}, {row.Corner[1]}, {row.Corner[2]}, c[0], c[1], c[2]);
      }
      // Only the first is drawn; the others are left out, so that the bands are shared.
      for (std::size_t t = 1; t < triangles.size(); ++t) {
        triangles[t].End = TTriangleEnd::LeaveOut;
      }
      batch.DrawTriangleBatch(
          triangles.size(),
          [&](int, std::size_t first, std::size_t count, TPreparedTriangle* out) {
            std::copy_n(triangles.begin() + static_cast<std::ptrdiff_t>(first), count, out);
          },
          colors.Transparency, &cores);
      EXPECT_EQ(Whole(batch.Image), expected) << name << " (batch)";
    }
  }
}

TEST(ClippedFill, DroppedBorderTrianglesLeaveThePictureAsItWas) {
  for (const TTriangleRow& row : TriangleRows) {
    TDraw3D draw;
    draw.Border = TBorder::Drop;
    draw.InitImage(Width, Height);
    PaintBackground(draw.Image, 0, 0);
    const std::vector<std::uint8_t> before = Whole(draw.Image);
    draw.FillTriangle(row.Corner[0], row.Corner[1], row.Corner[2], 0, 0, 0, 9, 9, 9, 99, 99, 99, 0);
    EXPECT_EQ(Whole(draw.Image), before) << row.Name;
    const TCornerProjector projector(draw);
    EXPECT_EQ(projector.Triangle({row.Corner[0]}, {row.Corner[1]}, {row.Corner[2]}, {}, {}, {}).End,
              TTriangleEnd::LeaveOut)
        << row.Name;
  }
}

TEST(ClippedFill, TriangleFarBeyondTheBorderMatchesTheLargerPicture) {
  // Corners some thousand pixels out: the edges' colour walks are taken in strides.
  const TTriangleRow row{"far", {{-1400, -300}, {1500, 40}, {-90, 1300}}};
  const TColorRow colors{{{1, 2, 3}, {250, 128, 77}, {33, 255, 190}}, 0.35};
  constexpr std::int32_t Margin = 1500;
  TDraw3D large;
  large.Border = TBorder::Drop;
  large.InitImage(Width + 2 * Margin, Height + 2 * Margin);
  PaintBackground(large.Image, Margin, Margin);
  const TColor* c = colors.Color;
  const auto shifted = [&](TPixelPoint p) { return TPixelPoint{p.X + Margin, p.Y + Margin}; };
  large.FillTriangle(shifted(row.Corner[0]), shifted(row.Corner[1]), shifted(row.Corner[2]),
                     c[0].Red, c[0].Green, c[0].Blue, c[1].Red, c[1].Green, c[1].Blue, c[2].Red,
                     c[2].Green, c[2].Blue, colors.Transparency);
  TDraw3D draw;
  draw.InitImage(Width, Height);
  PaintBackground(draw.Image, 0, 0);
  draw.FillTriangle(row.Corner[0], row.Corner[1], row.Corner[2], c[0].Red, c[0].Green, c[0].Blue,
                    c[1].Red, c[1].Green, c[1].Blue, c[2].Red, c[2].Green, c[2].Blue,
                    colors.Transparency);
  EXPECT_EQ(Whole(draw.Image), Window(large.Image, Margin, Margin, Width, Height));
}

TEST(ClippedFill, LinesAreClippedToTheirVisiblePixels) {
  const std::pair<TPixelPoint, TPixelPoint> lines[] = {
      {{-10, 3}, {25, 8}},  {{5, -20}, {9, 30}},  {{30, -4}, {-6, 11}}, {{3, 3}, {3, -50}},
      {{-40, 6}, {50, 6}},  {{-5, -5}, {20, 20}}, {{2, 2}, {40, 3}},    {{-3, 20}, {20, -9}},
      {{-9, -1}, {-1, -9}}, {{8, 5}, {8, 5}},
  };
  constexpr std::int32_t Margin = 60;
  for (const auto& [from, to] : lines) {
    TDraw3D large;
    large.Border = TBorder::Drop;
    large.InitImage(Width + 2 * Margin, Height + 2 * Margin);
    PaintBackground(large.Image, Margin, Margin);
    large.PlotLine({from.X + Margin, from.Y + Margin}, {to.X + Margin, to.Y + Margin}, 200, 10, 7);
    TDraw3D draw;
    draw.InitImage(Width, Height);
    PaintBackground(draw.Image, 0, 0);
    draw.PlotLine(from, to, 200, 10, 7);
    EXPECT_EQ(Whole(draw.Image), Window(large.Image, Margin, Margin, Width, Height))
        << from.X << "," << from.Y << " to " << to.X << "," << to.Y;
  }
}

TEST(ClippedFill, ClosedFormWalkStandsWhereTheWalkStands) {
  for (std::int32_t dx = 0; dx <= 24; ++dx) {
    for (std::int32_t dy = -24; dy <= 24; ++dy) {
      detail::TLineWalk walk(3, 5, 3 + dx, 5 + dy);
      const detail::TLineSteps steps(3, 5, 3 + dx, 5 + dy);
      ASSERT_EQ(steps.Count, walk.Count);
      std::int64_t moves = 0;
      for (std::int32_t k = 0;; ++k) {
        ASSERT_EQ(steps.X(k), walk.X) << dx << "," << dy << " step " << k;
        ASSERT_EQ(steps.Y(k), walk.Y) << dx << "," << dy << " step " << k;
        const std::int64_t now = steps.Shallow ? std::llabs(walk.Y - 5) : walk.X - 3;
        // The first step at which the minor coordinate has moved this often.
        if (k == 0 || now > moves) {
          EXPECT_EQ(steps.FirstStepOfMinor(now), k);
        }
        moves = now;
        if (k == walk.Count) break;
        walk.Step();
      }
    }
  }
}

TEST(ClippedFill, StridesOfTheColourWalkAddUpAsSingleSteps) {
  // From a power of two down by a fraction of its unit the first step lands on the finer
  // units below it; from near 0 the steps are as large as the value.
  const struct {
    float From;
    float Step;
    std::uint64_t Count;
  } rows[] = {
      {128, -1.0f / 218000, 300000}, {64, -0.3f * 0x1p-17f, 5000},  {1, -1.0f / 3, 400},
      {0x1p-120f, 1.0f / 7, 500},    {0, 255.0f / 16777216, 70000}, {255, -255.0f / 65, 65},
  };
  for (const auto& row : rows) {
    float value = row.From;
    for (std::uint64_t k = 0; k < row.Count; ++k) value += row.Step;
    EXPECT_EQ(detail::AdvanceSingle(row.From, row.Step, row.Count), value)
        << row.From << " by " << row.Step;
  }
  std::mt19937 random(22);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::int32_t> length(1, 200000);
  for (int trial = 0; trial < 400; ++trial) {
    const int from = byte(random), to = byte(random);
    const std::int32_t count = trial < 8 ? (1 << 20) + trial : length(random);
    const float step = static_cast<float>(to - from) / static_cast<float>(count);
    float value = static_cast<float>(from);
    std::uint64_t taken = 0;
    // Checked at a few points along the walk, each against the walk taken step by step.
    for (const std::int64_t at : {std::int64_t{1}, std::int64_t{count} / 3,
                                  std::int64_t{count} / 2 + 1, std::int64_t{count}}) {
      for (; taken < static_cast<std::uint64_t>(at); ++taken) value += step;
      ASSERT_EQ(detail::AdvanceSingle(static_cast<float>(from), step, taken), value)
          << from << " to " << to << " in " << count << ", at " << at;
    }
  }
}

}  // namespace
}  // namespace tsurf
