// The transparent triangle fill and its colour walk, on tiny pictures.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "render/Graph3d.h"

namespace tsurf {
namespace {

constexpr TColor Background{255, 255, 230};
constexpr TColor White{255, 255, 255};

class FillTest : public testing::Test {
 protected:
  static constexpr std::int32_t Size = 16;

  void SetUp() override {
    draw.InitImage(Size, Size);
    draw.InitMemoryImage(Size, Size);
    draw.ClearImage(Background.Red, Background.Green, Background.Blue);
  }

  static TColor PixelOf(const TPicture& picture, std::int32_t x, std::int32_t y) {
    const std::uint8_t* pixel = picture.Row(y) + 3 * x;
    return {pixel[2], pixel[1], pixel[0]};
  }
  TColor At(std::int32_t x, std::int32_t y) const { return PixelOf(draw.Image, x, y); }

  // Every pixel of Image that is not the background, by (column, row).
  std::map<std::pair<int, int>, TColor> Painted() const {
    std::map<std::pair<int, int>, TColor> painted;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x)
        if (!(At(x, y) == Background)) painted[{x, y}] = At(x, y);
    return painted;
  }

  bool MemoryImageIsWhite() const {
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x)
        if (!(PixelOf(draw.MemoryImage, x, y) == White)) return false;
    return true;
  }

  void Fill(TPixelPoint s1, TPixelPoint s2, TPixelPoint s3, TColor c1, TColor c2, TColor c3,
            double transparency) {
    draw.FillTriangle(s1, s2, s3, c1.Red, c1.Green, c1.Blue, c2.Red, c2.Green, c2.Blue, c3.Red,
                      c3.Green, c3.Blue, transparency);
  }

  TDraw3D draw;
};

TEST_F(FillTest, FifteenPixelTriangleWithItsExactColours) {
  Fill({10, 10}, {14, 10}, {10, 14}, {0, 0, 0}, {100, 0, 0}, {0, 0, 200}, 0);
  const std::map<std::pair<int, int>, TColor> expected = {
      {{10, 10}, {0, 0, 0}},   {{11, 10}, {25, 0, 0}},   {{12, 10}, {50, 0, 0}},
      {{13, 10}, {75, 0, 0}},  {{14, 10}, {100, 0, 0}},  {{10, 11}, {0, 0, 50}},
      {{11, 11}, {25, 0, 50}}, {{12, 11}, {50, 0, 50}},  {{13, 11}, {75, 0, 50}},
      {{10, 12}, {0, 0, 100}}, {{11, 12}, {25, 0, 100}}, {{12, 12}, {50, 0, 100}},
      {{10, 13}, {0, 0, 150}}, {{11, 13}, {25, 0, 150}}, {{10, 14}, {0, 0, 200}},
  };
  EXPECT_EQ(Painted(), expected);
  EXPECT_TRUE(MemoryImageIsWhite());
}

std::vector<int> RedAlongRow(const TPicture& picture, int y, int from, int to) {
  std::vector<int> reds;
  for (int x = from; x <= to; ++x) reds.push_back(picture.Row(y)[3 * x + 2]);
  return reds;
}

std::vector<int> RedAlongColumn(const TPicture& picture, int x, int from, int to) {
  std::vector<int> reds;
  for (int y = from; y <= to; ++y) reds.push_back(picture.Row(y)[3 * x + 2]);
  return reds;
}

TEST_F(FillTest, ShadeLineAccumulatesInSinglePrecision) {
  draw.ShadeLine({0, 0}, {7, 0}, 0, 0, 0, 255, 0, 0);
  EXPECT_EQ(RedAlongRow(draw.MemoryImage, 0, 0, 7),
            (std::vector<int>{0, 36, 73, 109, 146, 182, 219, 255}));
  // Reversed ends are exchanged with their colours: the same walk from the left.
  draw.ShadeLine({7, 1}, {0, 1}, 255, 0, 0, 0, 0, 0);
  EXPECT_EQ(RedAlongRow(draw.MemoryImage, 1, 0, 7), RedAlongRow(draw.MemoryImage, 0, 0, 7));
  // Halves of the accumulated colour go to the even byte.
  draw.ShadeLine({0, 2}, {2, 2}, 0, 0, 0, 1, 0, 0);
  draw.ShadeLine({0, 3}, {2, 3}, 1, 0, 0, 2, 0, 0);
  EXPECT_EQ(RedAlongRow(draw.MemoryImage, 2, 0, 2), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(RedAlongRow(draw.MemoryImage, 3, 0, 2), (std::vector<int>{1, 2, 2}));
}

TEST_F(FillTest, VerticalShadeLineKeepsItsDirection) {
  // 1/7 per step reaches 0.57 after four steps, so the first four pixels from the start
  // keep red 0 whichever end the walk starts from.
  draw.ShadeLine({5, 9}, {5, 2}, 0, 0, 0, 1, 0, 0);
  EXPECT_EQ(RedAlongColumn(draw.MemoryImage, 5, 2, 9), (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0}));
  draw.ShadeLine({6, 2}, {6, 9}, 0, 0, 0, 1, 0, 0);
  EXPECT_EQ(RedAlongColumn(draw.MemoryImage, 6, 2, 9), (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}));
}

TEST_F(FillTest, ShadeLineWithAnEndOutsideDrawsNothing) {
  draw.ShadeLine({-1, 0}, {7, 0}, 0, 0, 0, 0, 0, 0);
  draw.ShadeLine({0, 3}, {0, Size}, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(MemoryImageIsWhite());
}

TEST_F(FillTest, OnePixelTriangleIsPaintedOnceWithColourOne) {
  Fill({4, 4}, {4, 4}, {4, 4}, {0, 0, 200}, {10, 20, 30}, {40, 50, 60}, 0.5);
  const std::map<std::pair<int, int>, TColor> expected = {{{4, 4}, {128, 128, 215}}};
  EXPECT_EQ(Painted(), expected);
  EXPECT_TRUE(MemoryImageIsWhite());
}

TEST_F(FillTest, TriangleReachingOutsideIsDroppedWholeWhenBorderTrianglesAreDropped) {
  draw.Border = TBorder::Drop;
  const std::pair<const char*, TPixelPoint> rows[] = {
      {"column -1", {-1, 5}}, {"column W", {Size, 5}}, {"row -1", {5, -1}}, {"row H", {5, Size}}};
  for (const auto& [name, corner] : rows) {
    Fill({3, 3}, {10, 4}, corner, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0);
    EXPECT_TRUE(Painted().empty()) << name;
    EXPECT_TRUE(MemoryImageIsWhite()) << name;
  }
  // The same triangle with the corner just inside is drawn.
  Fill({3, 3}, {10, 4}, {Size - 1, 5}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0);
  EXPECT_FALSE(Painted().empty());
}

struct TBlendRow {
  const char* Name;
  double Transparency;
  TColor Expected;  // (0, 0, 200) over the background (255, 255, 230)
};

TEST_F(FillTest, BlendRoundsHalvesToEvenAndClamps) {
  const TBlendRow rows[] = {
      {"opaque", 0, {0, 0, 200}},
      {"half: 127.5 goes to 128", 0.5, {128, 128, 215}},
      {"fully transparent", 1, Background},
      {"35 percent", 35 * 0.01, {89, 89, 211}},
      {"below 0 clamps at 0", -1, {0, 0, 170}},
      {"above 1 clamps at 255", 2, {255, 255, 255}},
      {"far above", 1e300, {255, 255, 255}},
      {"far below", -1e300, {0, 0, 0}},
  };
  for (const auto& row : rows) {
    SetUp();
    Fill({2, 2}, {6, 2}, {2, 6}, {0, 0, 200}, {0, 0, 200}, {0, 0, 200}, row.Transparency);
    EXPECT_EQ(At(3, 3), row.Expected) << row.Name;
    EXPECT_EQ(At(8, 8), Background) << row.Name;
    EXPECT_TRUE(MemoryImageIsWhite()) << row.Name;
  }
}

TEST_F(FillTest, SharedEdgeIsBlendedTwice) {
  Fill({2, 2}, {10, 2}, {2, 10}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.5);
  Fill({10, 2}, {10, 10}, {2, 10}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.5);
  for (int k = 2; k <= 10; ++k) EXPECT_EQ(At(k, 12 - k), (TColor{64, 64, 58})) << k;
  EXPECT_EQ(At(3, 3), (TColor{128, 128, 115}));
  EXPECT_EQ(At(9, 9), (TColor{128, 128, 115}));
}

TEST_F(FillTest, WhiteIsDrawnLikeAnyOtherColour) {
  // A white surface in full light once left holes: white was also the scratch picture's
  // mark for an empty pixel, so a white edge pixel at a row's end fell out of the span.
  Fill({2, 2}, {13, 5}, {4, 13}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0);
  std::vector<std::pair<int, int>> blackPixels;
  for (const auto& [point, color] : Painted()) blackPixels.push_back(point);
  SetUp();
  Fill({2, 2}, {13, 5}, {4, 13}, White, White, White, 0);
  std::vector<std::pair<int, int>> whitePixels;
  for (const auto& [point, color] : Painted()) {
    EXPECT_EQ(color, White);
    whitePixels.push_back(point);
  }
  EXPECT_EQ(whitePixels, blackPixels);
  EXPECT_TRUE(MemoryImageIsWhite());
  // A white corner keeps its row end: the span still reaches it.
  SetUp();
  Fill({2, 2}, {13, 5}, {4, 13}, {0, 0, 0}, White, {0, 0, 0}, 0);
  std::vector<std::pair<int, int>> mixedPixels;
  for (const auto& [point, color] : Painted()) mixedPixels.push_back(point);
  // (13, 5) is white over the background, which leaves only its blue byte changed.
  EXPECT_EQ(At(13, 5), White);
  EXPECT_EQ(mixedPixels, blackPixels);
}

class DrawTriangleTest : public FillTest {
 protected:
  void SetUp() override {
    FillTest::SetUp();
    // Looking along -x: a point (x, y, z) at depth 0 lands on pixel (8 + y, 8 - z).
    draw.SetWindow(-8, 8, -8, 8);
    draw.SetEye(draw.Eye, 0, 0, 15);
  }

  void Draw(TVector3 p1, TVector3 p2, TVector3 p3) {
    draw.DrawTriangle(p1, p2, p3, 0, 0, 0, 100, 0, 0, 0, 0, 200, 0.25);
  }
};

TEST_F(DrawTriangleTest, ProjectsTheCornersToPixels) {
  Draw({0, -3, 3}, {0, 3, 3}, {0, -3, -3});
  const auto drawn = Painted();
  SetUp();
  Fill({5, 5}, {11, 5}, {5, 11}, {0, 0, 0}, {100, 0, 0}, {0, 0, 200}, 0.25);
  EXPECT_FALSE(drawn.empty());
  EXPECT_EQ(drawn, Painted());
}

TEST_F(DrawTriangleTest, CornerNotStrictlyInFrontOfTheEyeLeavesTheTriangleOut) {
  const std::pair<const char*, TVector3> rows[] = {
      {"in the eye's plane", {15, 1, 1}},
      {"at the eye", {15, 0, 0}},
      {"behind the eye", {16, 1, 1}},
      {"far behind the eye", {1e300, 1, 1}},
  };
  for (const auto& [name, corner] : rows) {
    for (int which = 0; which < 3; ++which) {
      TVector3 corners[3] = {{0, -3, 3}, {0, 3, 3}, {0, -3, -3}};
      corners[which] = corner;
      EXPECT_NO_THROW(Draw(corners[0], corners[1], corners[2])) << name;
      EXPECT_TRUE(Painted().empty()) << name << ", corner " << which + 1;
      EXPECT_TRUE(MemoryImageIsWhite()) << name;
    }
  }
}

TEST_F(DrawTriangleTest, PixelCoordinateBeyondThirtyTwoBitsLeavesTheTriangleOut) {
  // A corner just in front of the eye lands about 1.5e15 pixels out.
  Draw({0, -3, 3}, {0, 3, 3}, {15 - 1e-14, 1, 1});
  EXPECT_TRUE(Painted().empty());
  EXPECT_TRUE(MemoryImageIsWhite());
}

// A plain reading of the fill, pixel by pixel through a scratch picture, with a separate mark
// for the pixels of the current triangle: the fast fill must give the same bytes.
class TReferenceFill {
 public:
  TReferenceFill(int width, int height, TColor background)
      : width_(width),
        height_(height),
        image_(3 * width * height),
        scratch_(3 * width * height, 255),
        mark_(width * height, 0) {
    for (int k = 0; k < width * height; ++k) {
      image_[3 * k] = background.Blue;
      image_[3 * k + 1] = background.Green;
      image_[3 * k + 2] = background.Red;
    }
  }

  const std::vector<std::uint8_t>& Image() const { return image_; }

  void Fill(TPixelPoint s1, TPixelPoint s2, TPixelPoint s3, TColor c1, TColor c2, TColor c3,
            double t) {
    const int minX = std::min({s1.X, s2.X, s3.X}), maxX = std::max({s1.X, s2.X, s3.X});
    const int minY = std::min({s1.Y, s2.Y, s3.Y}), maxY = std::max({s1.Y, s2.Y, s3.Y});
    if (minX < 0 || maxX >= width_ || minY < 0 || maxY >= height_) return;
    Shade(s1, s2, c1, c2);
    Shade(s2, s3, c2, c3);
    Shade(s1, s3, c1, c3);
    for (int y = minY; y <= maxY; ++y) {
      int left = minX;
      while (left <= maxX && !mark_[y * width_ + left]) ++left;
      if (left > maxX) continue;
      int right = maxX;
      while (!mark_[y * width_ + right]) --right;
      Shade({left, y}, {right, y}, ScratchAt(left, y), ScratchAt(right, y));
      for (int x = left; x <= right; ++x) {
        const int k = y * width_ + x;
        for (int c = 0; c < 3; ++c) {
          const long double blended = (1 - static_cast<long double>(t)) * scratch_[3 * k + c] +
                                      static_cast<long double>(t) * image_[3 * k + c];
          const long double rounded = std::nearbyint(blended);
          image_[3 * k + c] = rounded < 0     ? 0
                              : rounded > 255 ? 255
                                              : static_cast<std::uint8_t>(rounded);
          scratch_[3 * k + c] = 255;
        }
        mark_[k] = 0;
      }
    }
  }

 private:
  TColor ScratchAt(int x, int y) const {
    const int k = y * width_ + x;
    return {scratch_[3 * k + 2], scratch_[3 * k + 1], scratch_[3 * k]};
  }

  void Put(int x, int y, float red, float green, float blue) {
    const int k = y * width_ + x;
    scratch_[3 * k] = static_cast<std::uint8_t>(std::nearbyint(blue));
    scratch_[3 * k + 1] = static_cast<std::uint8_t>(std::nearbyint(green));
    scratch_[3 * k + 2] = static_cast<std::uint8_t>(std::nearbyint(red));
    mark_[k] = 1;
  }

  // The five cases of the walk, each written out.
  void Shade(TPixelPoint a, TPixelPoint b, TColor ca, TColor cb) {
    if (b.X < a.X) {
      std::swap(a, b);
      std::swap(ca, cb);
    }
    int x = a.X, y = a.Y;
    const int dx = b.X - a.X, dy = b.Y - a.Y, ady = std::abs(dy), s = dy > 0 ? 1 : -1;
    float red = ca.Red, green = ca.Green, blue = ca.Blue;
    Put(x, y, red, green, blue);
    if (dx == 0 && dy == 0) return;
    const int n = std::max(dx, ady);
    const float stepRed = static_cast<float>(cb.Red - ca.Red) / static_cast<float>(n);
    const float stepGreen = static_cast<float>(cb.Green - ca.Green) / static_cast<float>(n);
    const float stepBlue = static_cast<float>(cb.Blue - ca.Blue) / static_cast<float>(n);
    int d = dx > ady ? 2 * ady - dx : 2 * dx - ady;
    for (int k = 0; k < n; ++k) {
      if (dx == 0) {
        y += s;
      } else if (dy == 0) {
        ++x;
      } else if (dx == ady) {
        ++x;
        y += s;
      } else if (dx > ady) {
        ++x;
        if (d > 0) {
          y += s;
          d += 2 * (ady - dx);
        } else {
          d += 2 * ady;
        }
      } else {
        y += s;
        if (d > 0) {
          ++x;
          d += 2 * (dx - ady);
        } else {
          d += 2 * dx;
        }
      }
      red += stepRed;
      green += stepGreen;
      blue += stepBlue;
      Put(x, y, red, green, blue);
    }
  }

  int width_;
  int height_;
  std::vector<std::uint8_t> image_;
  std::vector<std::uint8_t> scratch_;
  std::vector<std::uint8_t> mark_;
};

// FillTriangle on a blank picture beside the plain reading of the same triangles, which
// drops a triangle reaching past the border (clipping is checked against a larger picture).
struct TFillBeside {
  TDraw3D Draw;
  TReferenceFill Reference;

  TFillBeside(int width, int height) : Reference(width, height, Background) {
    Draw.Border = TBorder::Drop;
    Draw.InitImage(width, height);
    Draw.InitMemoryImage(width, height);
    Draw.ClearImage(Background.Red, Background.Green, Background.Blue);
  }
  // Fills the triangle in both; returns FillTriangle's picture.
  std::vector<std::uint8_t> Fill(TPixelPoint s1, TPixelPoint s2, TPixelPoint s3, TColor c1,
                                 TColor c2, TColor c3, double t) {
    Draw.FillTriangle(s1, s2, s3, c1.Red, c1.Green, c1.Blue, c2.Red, c2.Green, c2.Blue, c3.Red,
                      c3.Green, c3.Blue, t);
    Reference.Fill(s1, s2, s3, c1, c2, c3, t);
    return {Draw.Image.Bytes(),
            Draw.Image.Bytes() + Draw.Image.BytesPerLine() * Draw.Image.Height()};
  }
};

TEST(TriangleFill, AgreesWithAPlainReadingOverRandomTriangles) {
  constexpr int Width = 17, Height = 13;
  TFillBeside fill(Width, Height);

  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> column(-1, Width), row(-1, Height), byte(0, 255),
      extreme(0, 3);
  const double transparencies[] = {0, 0.5, 0.35000000000000003, 0.9, 1, -0.25, 1.75};
  const auto randomColor = [&] {
    // Every fourth channel is 0 or 255, so white corners and edges come up often.
    const auto channel = [&] {
      return static_cast<std::uint8_t>(extreme(random) == 0 ? 255 * (byte(random) & 1)
                                                            : byte(random));
    };
    return TColor{channel(), channel(), channel()};
  };
  for (int k = 0; k < 3000; ++k) {
    const TPixelPoint s1{column(random), row(random)};
    // Small triangles as often as large ones.
    const int reach = k % 2 == 0 ? 3 : Width;
    std::uniform_int_distribution<int> offset(-reach, reach);
    const TPixelPoint s2{s1.X + offset(random), s1.Y + offset(random)};
    const TPixelPoint s3{s1.X + offset(random), s1.Y + offset(random)};
    const TColor c1 = randomColor(), c2 = randomColor(), c3 = randomColor();
    const double t = transparencies[k % 7];
    ASSERT_EQ(fill.Fill(s1, s2, s3, c1, c2, c3, t), fill.Reference.Image()) << "triangle " << k;
  }
  for (int k = 0; k < 3 * Width * Height; ++k) ASSERT_EQ(fill.Draw.MemoryImage.Bytes()[k], 255);
}

TEST(TriangleFill, TrianglesAroundEightPixelsAcrossAgreeWithAPlainReading) {
  // Triangles of at most 8 x 8 pixels take a way of their own: bounding boxes of 6 to 9
  // pixels each way, every corner order, touching the picture's edges and its last pixel.
  constexpr int Width = 12, Height = 10;
  TFillBeside fill(Width, Height);

  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 2);
  const double transparencies[] = {0, 0.5, 0.35000000000000003, 1.75};
  for (int k = 0; k < 4000; ++k) {
    const int extentX = 5 + k % 4, extentY = 5 + k / 4 % 4;
    const int left = std::uniform_int_distribution<int>(0, Width - 1 - extentX)(random);
    const int top = std::uniform_int_distribution<int>(0, Height - 1 - extentY)(random);
    std::uniform_int_distribution<int> column(left, left + extentX), row(top, top + extentY);
    TPixelPoint s[3] = {{column(random), row(random)},
                        {column(random), row(random)},
                        {column(random), row(random)}};
    // The box is reached on every side.
    s[pick(random)].X = left;
    s[pick(random)].X = left + extentX;
    s[pick(random)].Y = top;
    s[pick(random)].Y = top + extentY;
    const auto randomColor = [&] {
      return TColor{static_cast<std::uint8_t>(byte(random)),
                    static_cast<std::uint8_t>(byte(random)),
                    static_cast<std::uint8_t>(byte(random))};
    };
    const TColor c1 = randomColor(), c2 = randomColor(), c3 = randomColor();
    const double t = transparencies[k / 16 % 4];
    ASSERT_EQ(fill.Fill(s[0], s[1], s[2], c1, c2, c3, t), fill.Reference.Image())
        << "triangle " << k;
  }
}

TEST(TriangleFill, WalksBeyondSixteenThousandPixelsAgreeWithAPlainReading) {
  // Colour walks this long may stray further from their exact values; the fill then rounds
  // them with clamping, as the plain reading does.
  constexpr int Width = 20000, Height = 5;
  TFillBeside fill(Width, Height);
  const struct {
    TPixelPoint S1, S2, S3;
    TColor C1, C2, C3;
    double T;
  } rows[] = {
      {{0, 0}, {19999, 4}, {3, 2}, {0, 0, 0}, {255, 255, 255}, {1, 128, 254}, 0},
      {{19999, 1}, {5, 4}, {17000, 0}, {255, 7, 0}, {0, 255, 9}, {3, 3, 3}, 0.5},
      {{2, 3},
       {18500, 3},
       {9000, 1},
       {13, 200, 77},
       {250, 1, 128},
       {0, 255, 0},
       0.35000000000000003},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(fill.Fill(row.S1, row.S2, row.S3, row.C1, row.C2, row.C3, row.T),
              fill.Reference.Image());
  }
}

}  // namespace
}  // namespace tsurf
