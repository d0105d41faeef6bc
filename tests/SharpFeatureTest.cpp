#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "surface/SharpFeature.h"

namespace tsurf::detail {
namespace {

TVector3 Unit(double x, double y, double z) {
  const double length = std::sqrt(x * x + y * y + z * z);
  return {x / length, y / length, z / length};
}

double Distance(const TVector3& a, const TVector3& b) {
  return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// Loops cut from known solids in the cell [0, 1]^3, their points on the faces with the
// faces' normals: the fit finds the corner or the crease point, and says which.
TEST(SharpFeature, FitFindsTheCornerOrTheCreaseTheTangentPlanesPin) {
  struct TCase {
    const char* Name;
    std::vector<TVector3> Point;
    std::vector<TVector3> Normal;
    int Rank;
    TVector3 Expected;  // the fitted point
    bool Inside;
  };
  const TVector3 x = Unit(1, 0, 0), y = Unit(0, 1, 0), z = Unit(0, 0, 1);
  const TCase cases[] = {
      // The corner (0.6, 0.7, 0.4) of the block x, y, z below it.
      {"corner",
       {{0.6, 0.2, 0}, {0.6, 0, 0.3}, {0.1, 0.7, 0}, {0, 0.7, 0.2}, {0.2, 0, 0.4}, {0, 0.3, 0.4}},
       {x, x, y, y, z, z},
       3,
       {0.6, 0.7, 0.4},
       true},
      // The crease x = 0.6, y = 0.7 along z: the point of it nearest the centroid.
      {"crease",
       {{0.6, 0, 0.2}, {0.6, 0.3, 1}, {0, 0.7, 0.8}, {0.4, 0.7, 0}},
       {x, x, y, y},
       2,
       {0.6, 0.7, 0.5},
       true},
      // The crease x = y = 1 lies on the cell's edge, outside the cell kept off its faces:
      // its nearest point is clamped.
      {"crease beyond",
       {{1, 0.8, 0.2}, {1, 0.9, 1}, {0.8, 1, 0.8}, {0.9, 1, 0}},
       {x, x, y, y},
       2,
       {0.999, 0.999, 0.5},
       false},
      // A plane pins one direction only: no feature.
      {"plane",
       {{0.5, 0, 0}, {0.5, 1, 0}, {0.5, 1, 1}, {0.5, 0, 1}},
       {x, x, x, x},
       1,
       {0.5, 0.5, 0.5},
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int n = static_cast<int>(c.Point.size());
    const TFeaturePoint feature =
        FitFeaturePoint(c.Point.data(), c.Normal.data(), n, {0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(feature.Rank, c.Rank);
    EXPECT_EQ(feature.Inside, c.Inside);
    EXPECT_LT(Distance(feature.Position, c.Expected), 1e-12);
    if (c.Rank == 2) {
      EXPECT_NEAR(std::fabs(feature.Crease.z), 1, 1e-12);
    }
  }
}

// The corner (0.6, 0.7, 1.3) of the block x, y, z below it lies beyond the cell, but the
// crease x = 0.6, y = 0.7 passes through it: that crease's point is the feature, nearest the
// centroid of its two faces' points; with the corner in the cell there is no such crease.
TEST(SharpFeature, ACornerBeyondTheCellLeavesTheCreaseThatPassesThrough) {
  const TVector3 x = Unit(1, 0, 0), y = Unit(0, 1, 0), z = Unit(0, 0, 1);
  const TVector3 point[] = {{0.6, 0.2, 0.3}, {0.6, 0.1, 0.9}, {0.1, 0.7, 0.2},
                            {0.3, 0.7, 0.8}, {0.2, 0.3, 1.3}, {0.1, 0.5, 1.3}};
  const TVector3 normal[] = {x, x, y, y, z, z};
  const TFeaturePoint corner = FitFeaturePoint(point, normal, 6, {0, 0, 0}, {1, 1, 1});
  EXPECT_EQ(corner.Rank, 3);
  EXPECT_FALSE(corner.Inside);
  TFeaturePoint crease;
  ASSERT_TRUE(FitCreaseOfTwoFaces(point, normal, 6, {0, 0, 0}, {1, 1, 1}, crease));
  EXPECT_EQ(crease.Rank, 2);
  EXPECT_TRUE(crease.Inside);
  EXPECT_LT(Distance(crease.Position, {0.6, 0.7, 0.55}), 1e-12);
  EXPECT_NEAR(std::fabs(crease.Crease.z), 1, 1e-12);
  // A cell below the corner's creases holds none of them.
  EXPECT_FALSE(FitCreaseOfTwoFaces(point, normal, 6, {0, 0, 0}, {0.5, 0.5, 0.5}, crease));
}

TEST(SharpFeature, LoopsTurnSharplyBeyondTheAngle) {
  const TVector3 flat[] = {Unit(0, 0, 1), Unit(0.1, 0, 1), Unit(0, 0.1, 1)};
  const TVector3 bent[] = {Unit(0, 0, 1), Unit(1, 0, 1), Unit(0, 0.1, 1)};
  EXPECT_FALSE(TurnsSharply(flat, 3));
  EXPECT_TRUE(TurnsSharply(bent, 3));
  // The sampled normals' looser test lets the bent loop through, and a loop of no known
  // normal.
  EXPECT_TRUE(TurnsSharply(bent, 3, RoughSharpCosine));
  const TVector3 unknown[] = {{}, Unit(0, 0, 1)};
  EXPECT_TRUE(TurnsSharply(unknown, 2, RoughSharpCosine));
}

// The roof z = 1 - |y| seen as two fans across the face x = 0.5 between two cells: their
// feature points on the ridge, the shared edge below it.
TEST(SharpFeature, FlipsOnlyAlongTheCreaseAndWithoutFolding) {
  // The ridge runs along x at y = 0, z = 1; faces z = 1 - |y| with normals (0, +-1, 1).
  const TVector3 ridge = Unit(1, 0, 0);
  const TVector3 a{0.5, -0.3, 0.7}, b{0.5, 0.3, 0.7};
  const TVector3 normalA = Unit(0, -1, 1), normalB = Unit(0, 1, 1);
  // Triangle c1 a b (c1 behind the face x = 0.5) and c2 b a (before it), counter-clockwise
  // seen from above.
  const TFlipSide one{{0.2, 0, 1}, ridge}, other{{0.8, 0, 1}, ridge};
  EXPECT_TRUE(FlipsAlongCrease(one, other, a, normalA, b, normalB));
  // A corner on one side still flips along the other's crease.
  EXPECT_TRUE(FlipsAlongCrease({{0.2, 0, 1}, {}}, other, a, normalA, b, normalB));
  // Two corners: no crease to follow.
  EXPECT_FALSE(FlipsAlongCrease({{0.2, 0, 1}, {}}, {{0.8, 0, 1}, {}}, a, normalA, b, normalB));
  // Across the crease rather than along it.
  EXPECT_FALSE(FlipsAlongCrease({{0.5, 0, 1}, Unit(0, 1, 0)}, {{0.5, 0.01, 1}, Unit(0, 1, 0)}, a,
                                normalA, b, normalB));
  // Wound the other way, the new triangles would face against the normals.
  EXPECT_FALSE(FlipsAlongCrease(other, one, a, normalA, b, normalB));
}

}  // namespace
}  // namespace tsurf::detail
