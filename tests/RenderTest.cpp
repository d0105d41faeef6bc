// The view, the light, lines and axes.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Numeric.h"
#include "render/Graph3d.h"
#include "render/LightIntensity.h"

namespace tsurf {
namespace {

// An absolute tolerance, used for values of about unit size.
constexpr double Tolerance = 1e-15;

void ExpectNear(const TVector3& actual, const TVector3& expected, const std::string& what,
                double tolerance = Tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// The picture plane's u axis, read as the first column of ScreenMatrix.
TVector3 AxisU(const TDraw3D& draw) {
  return {draw.ScreenMatrix[0][0], draw.ScreenMatrix[1][0], draw.ScreenMatrix[2][0]};
}

// The v axis, read as the second column.
TVector3 AxisV(const TDraw3D& draw) {
  return {draw.ScreenMatrix[0][1], draw.ScreenMatrix[1][1], draw.ScreenMatrix[2][1]};
}

struct TEyeRow {
  const char* Name;
  double Alfa;
  double Beta;
  TVector3 ViewNormal;
  TVector3 AxisU;
  TVector3 AxisV;
};

TEST(SetEye, PicturePlaneAxesForTheQuarterTurns) {
  const double half = 0.5;
  const double root3Half = std::sqrt(3.0) / 2;
  // Alfa turns the eye about z and Beta raises it. At alfa 90 the eye sits on +y, so +x runs left
  // and u is (-1,0,0). The last row gives 390 degrees the same result as 30.
  const TEyeRow rows[] = {
      {"front", 0, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"from +y the +x axis runs left", 90, 0, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
      {"from -x, raised 30", 180, 30, {-root3Half, 0, half}, {0, -1, 0}, {half, 0, root3Half}},
      {"from -y, raised 30", 270, 30, {0, -root3Half, half}, {1, 0, 0}, {0, half, root3Half}},
      {"straight above", 30, 90, {0, 0, 1}, {-half, root3Half, 0}, {-root3Half, -half, 0}},
      {"a full turn more", 390, 90, {0, 0, 1}, {-half, root3Half, 0}, {-root3Half, -half, 0}},
  };
  for (const auto& row : rows) {
    TDraw3D draw;
    draw.SetEye(draw.Eye, row.Alfa, row.Beta, 15);
    ExpectNear(draw.ViewNormal, row.ViewNormal, row.Name);
    // The eye is Dist times the view normal; scaling by 15 scales the rounding error too, hence
    // the looser 1e-14.
    ExpectNear(draw.Eye, {15 * row.ViewNormal.x, 15 * row.ViewNormal.y, 15 * row.ViewNormal.z},
               row.Name, 1e-14);
    ExpectNear(AxisU(draw), row.AxisU, row.Name);
    ExpectNear(AxisV(draw), row.AxisV, row.Name);
  }
}

TEST(SetEye, ComponentsAreRoundedOnceFromExtended) {
  TDraw3D draw;
  draw.SetEye(draw.Eye, 30, 30, 15);
  // These are exact comparisons, so any second rounding of a component would make them fail.
  EXPECT_EQ(draw.ScreenMatrix[1][0], 0.8660254037844386);  // cos 30
  EXPECT_EQ(draw.ScreenMatrix[1][1], -0.25);               // -sin 30 sin 30, exactly
  EXPECT_EQ(draw.ScreenMatrix[0][0], -0.5);
  EXPECT_EQ(draw.ViewNormal.z, 0.5);
  // cos 90 with the extended pi is about -2.5e-20, not 0: the x87 constant's last bit shows.
  draw.SetEye(draw.Eye, 90, 0, 15);
  EXPECT_LT(draw.ScreenMatrix[1][0], 0);
  EXPECT_GT(draw.ScreenMatrix[1][0], -3e-20);
}

TEST(SetEye, WritesTheEyeItIsGiven) {
  TDraw3D draw;
  TVector3 other;
  // SetEye fills the vector it is handed, here a local one.
  draw.SetEye(other, 0, 0, 15);
  EXPECT_EQ(other.x, 15);
  EXPECT_EQ(draw.Eye.x, 0);  // the field is written only when it is the one passed
}

struct TProjectRow {
  const char* Name;
  double Alfa;
  double Dist;
  TVector3 Point;
  std::optional<std::pair<double, double>> Expected;  // (u, v), or left out
};

TEST(Project, PerspectiveAndPointsNotInFrontOfTheEye) {
  using UV = std::pair<double, double>;
  // With the eye at x = 15, a point at x = -15 is 30 from the eye, twice the 15 to the origin's
  // plane, so it is drawn at half size. At x = 14.5 it is 0.5 away, a scale of 15/0.5 = 30, so
  // 0.25 becomes 7.5.
  const TProjectRow rows[] = {
      {"at the origin's depth keeps its size", 0, 15, {0, 1, 0}, UV{1, 0}},
      {"twice as far from the eye, half the size", 0, 15, {-15, 1, 0}, UV{0.5, 0}},
      {"halfway to the eye, twice the size", 0, 15, {7.5, 0, 1}, UV{0, 2}},
      {"just in front of the eye", 0, 15, {14.5, 0.25, 0}, UV{7.5, 0}},
      {"in the eye's plane", 0, 15, {15, 1, 2}, std::nullopt},
      {"the eye itself", 0, 15, {15, 0, 0}, std::nullopt},
      {"behind the eye, not mirrored", 0, 15, {30, 1, 0}, std::nullopt},
      {"eye at the origin sees nothing", 0, 0, {-3, 1, 0}, std::nullopt},
      {"eye at the origin, point beside it", 0, 0, {0, 1, 0}, std::nullopt},
      {"t underflowing to 0 when stored", 0, 1e-300, {-1e300, 1, 0}, std::nullopt},
      {"a negative distance looks from the other side", 0, -15, {0, 1, 0}, UV{1, 0}},
      {"behind that eye", 0, -15, {-16, 1, 0}, std::nullopt},
  };
  for (const auto& row : rows) {
    TDraw3D draw;
    draw.SetEye(draw.Eye, row.Alfa, 0, row.Dist);
    const std::optional<TVector3> q = draw.Project(row.Point);
    ASSERT_EQ(q.has_value(), row.Expected.has_value()) << row.Name;
    if (!q) continue;
    // A projected point lies in the picture plane through the origin, normal to the view.
    EXPECT_NEAR(TDraw3D::DotProduct(*q, draw.ViewNormal), 0, Tolerance) << row.Name;
    double u = 0, v = 0;
    draw.ScreenCoords(*q, u, v);
    EXPECT_NEAR(u, row.Expected->first, Tolerance) << row.Name;
    EXPECT_NEAR(v, row.Expected->second, Tolerance) << row.Name;
  }
}

// Only TFloatFault is caught here, so any other exception leaves this function and fails the test
// there.
void ExpectFault(const std::function<void()>& action, TFaultKind kind, const char* what) {
  try {
    action();
    ADD_FAILURE() << what << " did not fault";
  } catch (const TFloatFault& fault) {
    EXPECT_EQ(fault.Kind(), kind) << what;
  }
}

TEST(VectorOperations, StoringBeyondTheDoubleRangeIsTheOverflowFault) {
  // Each square, about 2.25e616, is beyond the double range once the result is stored.
  const TVector3 big{1.5e308, 1.5e308, 0};
  ExpectFault([&] { TDraw3D::DotProduct(big, big); }, TFaultKind::Overflow, "dot product");
  ExpectFault([&] { TDraw3D::VectorLength(big); }, TFaultKind::Overflow, "length");
  // The sum of squares stays extended, so a length within the range is fine.
  EXPECT_NEAR(TDraw3D::VectorLength({1e308, 1e308, 0}), std::sqrt(2.0) * 1e308, 1e293);
  TDraw3D draw;
  draw.SetEye(draw.Eye, 45, 0, 15);
  double u = 0, v = 0;
  ExpectFault(
      [&] {
        // These components are near the top of the double range, so combining them along the
        // 45-degree axes goes past it.
        draw.ScreenCoords({-1.7e308, 1.7e308, 0}, u, v);
      },
      TFaultKind::Overflow, "screen coordinates");
}

TEST(SetLight, DefaultAnglesGiveTheExactUnitVector) {
  TDraw3D draw;
  draw.SetLight(draw.Light, 30, 30);
  // With the angles at 30 degrees each component should come out exactly, so no tolerance is used.
  EXPECT_EQ(draw.Light.x, 0.75);
  EXPECT_EQ(draw.Light.y, 0.4330127018922193);  // sqrt(3)/4
  EXPECT_EQ(draw.Light.z, 0.5);
}

TEST(SetLight, AnglesBeyondTwoToTheSixtyThreeRadiansHaveSineAndCosineZero) {
  TDraw3D draw;
  // 1e21 degrees is about 1.7e19 radians, beyond 2^63.
  draw.SetLight(draw.Light, 1e21, 1e21);
  EXPECT_EQ(draw.Light.x, 0);
  EXPECT_EQ(draw.Light.y, 0);
  EXPECT_EQ(draw.Light.z, 0);
  // 5e20 degrees is just below 2^63 radians and is reduced as usual.
  draw.SetLight(draw.Light, 5e20, 5e20);
  EXPECT_NEAR(TDraw3D::VectorLength(draw.Light), 1, 1e-15);
}

struct TIntensityRow {
  const char* Name;
  TVector3 Normal;
  TVector3 Direction;
  double Expected;
};

TEST(Intensity, CosineWithItsSign) {
  // 1e-25 is the shortest length still lit; shorter is the next double below it.
  const double shortest = 1e-25;
  const double shorter = std::nextafter(shortest, 0.0);
  const TVector3 light{0.75, 0.4330127018922193, 0.5};
  // The "half way" direction (1, √3, 0) is 60 degrees from x, so its cosine is 0.5. A zero normal
  // counts as perpendicular and gives 0.
  const TIntensityRow rows[] = {
      {"parallel", light, light, 1},
      {"opposite", {-0.75, -0.4330127018922193, -0.5}, light, -1},
      {"perpendicular", {0, 0, 0}, light, 0},
      {"perpendicular, not zero", {-0.5, 0, 0.75}, light, 0},
      {"length does not matter", {0, 0, 2}, {0, 0, 1}, 1},
      {"a normal of length exactly 1e-25 is used", {shortest, 0, 0}, {1, 0, 0}, 1},
      {"a shorter normal gives no light", {shorter, 0, 0}, {1, 0, 0}, 0},
      {"a shorter direction gives no light", {1, 0, 0}, {shorter, 0, 0}, 0},
      {"half way", {1, 0, 0}, {1, std::sqrt(3.0), 0}, 0.5},
  };
  for (const auto& row : rows) {
    EXPECT_NEAR(TDraw3D::Intensity(row.Normal, row.Direction), row.Expected, 1e-16) << row.Name;
  }
}

// The light on a normal worked out without a branch (for two normals side by side) is
// the checked one's value, bit for bit, whenever it says it took the plain way (where the
// checked one gives no light for a normal or a direction too short, the plain value would
// not be 0), and it never says so where the checked one faults.
TEST(Intensity, ThePlainWayGivesTheCheckedValueOrStandsAside) {
  const double shortest = 1e-25;
  const std::vector<TVector3> normals = {{0.75, 0.4330127018922193, 0.5},
                                         {-3, 1e-7, 2},
                                         {1e-300, 0, 0},
                                         {shortest, 0, 0},
                                         {std::nextafter(shortest, 0.0), 0, 0},
                                         {0, 0, 0},
                                         {1e200, 1e200, 0},
                                         {1e308, -1e308, 1},
                                         {-0.1, 0.2, -0.3},
                                         {5e-324, 5e-324, 5e-324}};
  const std::vector<TVector3> directions = {{0.75, 0.4330127018922193, 0.5},
                                            {0, 0, 1},
                                            {1, std::sqrt(3.0), 0},
                                            {1e-26, 0, 0},
                                            {1e200, 1e200, 0},
                                            {0, 0, 0},
                                            {3, -4, 12}};
  // Both counts must pass 10, so the grid of cases exercises the plain way and the stand-aside
  // case alike.
  int plain = 0, aside = 0;
  for (const TVector3& direction : directions) {
    const TLightIntensity intensity(direction);
    for (const TVector3& normal : normals) {
      // Left empty when the checked light throws a fault.
      std::optional<double> checked;
      try {
        checked = intensity(normal);
      } catch (const TFloatFault&) {
      }
      const TLightIntensity::TPlain way = intensity.PlainValue(normal);
      if (!way.Plain) {
        ++aside;
        continue;
      }
      ++plain;
      ASSERT_TRUE(checked.has_value());
      // Comparing bit patterns also tells +0 from -0 and one NaN from another.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(way.Value), std::bit_cast<std::uint64_t>(*checked));
    }
  }
  EXPECT_GT(plain, 10);
  EXPECT_GT(aside, 10);
}

// A small picture with the run's pale yellow background and the default view scaled so that
// one picture-plane unit is one pixel.
class LineTest : public testing::Test {
 protected:
  static constexpr std::int32_t Size = 16;

  void SetUp() override {
    // Both the picture and the memory image are set to the same size before it is cleared.
    draw.InitImage(Size, Size);
    draw.InitMemoryImage(Size, Size);
    draw.ClearImage(255, 255, 230);
  }

  TColor At(std::int32_t x, std::int32_t y) const {
    // Pixels are stored blue, green, red; At hands them back in TColor's order.
    const std::uint8_t* pixel = draw.Image.Row(y) + 3 * x;
    return {pixel[2], pixel[1], pixel[0]};
  }

  // The scan goes row by row, so the list comes out sorted by row, then column.
  std::vector<std::pair<int, int>> PixelsOf(TColor color) const {
    std::vector<std::pair<int, int>> pixels;
    for (int y = 0; y < Size; ++y)
      for (int x = 0; x < Size; ++x)
        if (At(x, y) == color) pixels.emplace_back(x, y);
    return pixels;
  }

  TDraw3D draw;
};

struct TWalkRow {
  const char* Name;
  TPixelPoint From;
  TPixelPoint To;
  std::vector<std::pair<int, int>> Pixels;  // sorted by row, then column
};

TEST_F(LineTest, PlotLineWalksWithTheStrictTest) {
  // For the shallow 4 by 2 line the ideal row at x = 1 is exactly 0.5. The strict test does not
  // move on a tie, so the pixel stays in row 0. Likewise x = 3 (row 1.5) stays in row 1.
  const TWalkRow rows[] = {
      {"shallow, ties move only the column",
       {0, 0},
       {4, 2},
       {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {"shallow 7 by 3",
       {0, 0},
       {7, 3},
       {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}}},
      {"reversed ends walk the same pixels",
       {4, 2},
       {0, 0},
       {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {"steep", {0, 0}, {2, 4}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
      {"rising", {0, 4}, {4, 2}, {{0, 4}, {1, 4}, {2, 3}, {3, 3}, {4, 2}}},
      {"diagonal", {1, 1}, {3, 3}, {{1, 1}, {2, 2}, {3, 3}}},
      {"vertical", {5, 4}, {5, 2}, {{5, 2}, {5, 3}, {5, 4}}},
      {"horizontal", {2, 6}, {5, 6}, {{2, 6}, {3, 6}, {4, 6}, {5, 6}}},
      {"one pixel", {9, 9}, {9, 9}, {{9, 9}}},
      {"corner to corner", {0, 15}, {15, 15}, {}},  // filled below
  };
  for (const auto& row : rows) {
    // SetUp is called again to clear the picture between rows.
    SetUp();
    draw.PlotLine(row.From, row.To, 1, 2, 3);
    auto expected = row.Pixels;
    // An empty list stands for the whole bottom row, 16 pixels, which is too long to write out.
    if (expected.empty())
      for (int x = 0; x < Size; ++x) expected.emplace_back(x, 15);
    auto actual = PixelsOf({1, 2, 3});
    // Sorted by row, then column, to match the order of PixelsOf.
    std::sort(expected.begin(), expected.end(), [](auto a, auto b) {
      return std::pair(a.second, a.first) < std::pair(b.second, b.first);
    });
    EXPECT_EQ(actual, expected) << row.Name;
  }
}

TEST_F(LineTest, PlotLineWithAnEndOutsideIsNotDrawnAtAllWhenBorderLinesAreDropped) {
  draw.Border = TBorder::Drop;
  // Each pair has exactly one end just one pixel outside, past each of the four edges in turn.
  for (const auto& [from, to] : {std::pair<TPixelPoint, TPixelPoint>{{-1, 0}, {5, 5}},
                                 {{0, 0}, {Size, 5}},
                                 {{3, -1}, {5, 5}},
                                 {{3, 3}, {5, Size}}}) {
    draw.PlotLine(from, to, 1, 2, 3);
    EXPECT_TRUE(PixelsOf({1, 2, 3}).empty())
        << from.X << ',' << from.Y << " " << to.X << ',' << to.Y;
  }
}

TEST_F(LineTest, DrawLineLeavesOutAnEndNotInFrontOfTheEye) {
  // A window 16 units wide on a 16-pixel picture maps one unit to one pixel.
  draw.SetWindow(-8, 8, -8, 8);
  draw.SetEye(draw.Eye, 0, 0, 15);
  // Both ends lie in the origin's depth plane, so the line is drawn unscaled: the three pixels of
  // a short diagonal.
  draw.DrawLine({0, -1, -1}, {0, 1, 1}, 1, 2, 3);
  const auto drawn = PixelsOf({1, 2, 3});
  EXPECT_EQ(drawn.size(), 3u);
  SetUp();
  draw.DrawLine({15, -1, -1}, {0, 1, 1}, 1, 2, 3);  // in the eye's plane
  draw.DrawLine({0, -1, -1}, {20, 1, 1}, 1, 2, 3);  // behind the eye
  EXPECT_TRUE(PixelsOf({1, 2, 3}).empty());
}

TEST_F(LineTest, DrawLineLeavesOutAPixelCoordinateBeyondThirtyTwoBits) {
  // A window 2e-300 wide scales u by about 8e300 pixels per unit, so a point one unit along y
  // lands far beyond 32-bit pixel range.
  draw.SetWindow(-1e-300, 1e-300, -8, 8);
  draw.SetEye(draw.Eye, 0, 0, 15);
  draw.DrawLine({0, 0, 0}, {0, 1, 0}, 1, 2, 3);
  EXPECT_TRUE(PixelsOf({1, 2, 3}).empty());
}

class AxesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The axes tests draw on a 500 by 500 picture with a window from -4 to 4 and the default eye
    // at 30, 30, 15.
    draw.InitImage(500, 500);
    draw.InitMemoryImage(500, 500);
    draw.ClearImage(255, 255, 230);
    draw.SetWindow(-4, 4, -4, 4);
    draw.SetEye(draw.Eye, 30, 30, 15);
  }

  TColor At(std::int32_t x, std::int32_t y) const {
    const std::uint8_t* pixel = draw.Image.Row(y) + 3 * x;
    return {pixel[2], pixel[1], pixel[0]};
  }

  int Count(TColor color) const {
    int count = 0;
    for (int y = 0; y < 500; ++y)
      for (int x = 0; x < 500; ++x) count += At(x, y) == color;
    return count;
  }

  TDraw3D draw;
};

// In these tests the x axis is drawn red, y green and z blue.
constexpr TColor Red{200, 0, 0};
constexpr TColor Green{0, 200, 0};
constexpr TColor Blue{0, 0, 200};

TEST_F(AxesTest, DefaultViewEndsAndOrder) {
  draw.DrawAxes();
  EXPECT_EQ(At(140, 346), Red);
  EXPECT_EQ(At(428, 301), Green);
  EXPECT_EQ(At(250, 70), Blue);
  EXPECT_EQ(At(250, 250), Blue);  // the last axis wins at the origin
  // One pixel per step of the longer side, less the origin for the first two.
  EXPECT_EQ(Count(Red), 110);
  EXPECT_EQ(Count(Green), 178);
  EXPECT_EQ(Count(Blue), 181);
  // Each axis ends at 3 along its own direction.
  EXPECT_EQ(draw.AxisEndX.x, 3);
  EXPECT_EQ(draw.AxisEndY.y, 3);
  EXPECT_EQ(draw.AxisEndZ.z, 3);
}

TEST_F(AxesTest, SmallWindowPutsEveryEndOutsideAndDrawsNoAxisWhenBorderLinesAreDropped) {
  draw.Border = TBorder::Drop;
  draw.SetWindow(-1, 1, -1, 1);
  draw.DrawAxes();
  // Every pixel is still the background colour.
  EXPECT_EQ(Count({255, 255, 230}), 500 * 500);
}

TEST_F(AxesTest, SmallWindowClipsEveryAxisAtTheBorder) {
  // Each axis leaves the picture; its part from the origin to the border is drawn.
  draw.SetWindow(-1, 1, -1, 1);
  draw.DrawAxes();
  EXPECT_EQ(At(250, 250), Blue);
  EXPECT_EQ(At(250, 0), Blue);
  EXPECT_GT(Count(Red), 200);
  EXPECT_GT(Count(Green), 200);
}

TEST_F(AxesTest, AxisOverATransparentSurfaceIsNotBlended) {
  // A black triangle at alpha 0.5 over the background (255, 255, 230) gives (128, 128, 115), with
  // 127.5 rounded up to 128. The axes then draw their pure colours over it, with the same pixel
  // counts as on the bare background.
  draw.FillTriangle({100, 50}, {480, 300}, {100, 400}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5);
  ASSERT_EQ(At(250, 200), (TColor{128, 128, 115}));
  draw.DrawAxes();
  EXPECT_EQ(At(140, 346), Red);
  EXPECT_EQ(At(428, 301), Green);
  EXPECT_EQ(At(250, 70), Blue);
  EXPECT_EQ(At(250, 200), Blue);
  EXPECT_EQ(Count(Red), 110);
  EXPECT_EQ(Count(Green), 178);
  EXPECT_EQ(Count(Blue), 181);
}

}  // namespace
}  // namespace tsurf
