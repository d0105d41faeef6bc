#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/CoreShare.h"
#include "base/Numeric.h"
#include "formula/Calcul.h"
#include "surface/CubeCaseTable.h"
#include "surface/Polygonise.h"
#include "surface/SampleGrid.h"
#include "surface/Surface.h"

namespace tsurf {
namespace {

using TNodeFunction = std::function<double(int i, int j, int k)>;

// Writes a sampled grid by hand, as a sampling of nx x ny x nz nodes would leave it.
void FillGrid(TSurface& surface, int nx, int ny, int nz, const TNodeFunction& f) {
  for (int k = 0; k < nz; ++k)
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) surface.SampleGrid[GridIndex(i, j, k)] = f(i, j, k);
  surface.SetNodeCounts(nx, ny, nz);
}

// The default definition set: -3..3 on every axis with step 0.25.
double DefaultCoordinate(int index) { return -3 + 0.25 * index; }

// Every triangle of the last polygonisation, in list order.
std::vector<TSurfaceTriangle> AllTriangles(const TSurface& surface) {
  std::vector<TSurfaceTriangle> triangles;
  for (std::size_t t = 0; t < surface.TriangleList.size(); ++t)
    triangles.push_back(surface.Triangle(t));
  return triangles;
}

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool SameBits(const TVector3& a, const TVector3& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

void ExpectVector(const TVector3& actual, double x, double y, double z) {
  EXPECT_EQ(actual.x, x);
  EXPECT_EQ(actual.y, y);
  EXPECT_EQ(actual.z, z);
}

class PolygoniseCellsTest : public ::testing::Test {
 protected:
  std::unique_ptr<TSurface> surface_ = std::make_unique<TSurface>();
  TCoreShare cores_;
};

TEST_F(PolygoniseCellsTest, TopLayerOfCellsIsPolygonised) {
  // x^2 + y^2 - 1 over the default set: 72 triangles in each of the 24 layers of cells.
  FillGrid(*surface_, 25, 25, 25, [](int i, int j, int) {
    const double x = DefaultCoordinate(i), y = DefaultCoordinate(j);
    return x * x + y * y - 1;
  });
  PolygoniseCells(*surface_, &cores_);
  EXPECT_EQ(surface_->TriangleCount, 1728);
  ASSERT_EQ(surface_->TriangleList.size(), 1728u);
  double highest = 0;
  for (const TSurfaceTriangle& triangle : AllTriangles(*surface_))
    for (const TVector3& vertex : triangle.Vertex) highest = std::max(highest, vertex.z);
  EXPECT_EQ(highest, 24.0);
}

TEST_F(PolygoniseCellsTest, PlaneGivesTwoTrianglesPerCellAndOneNormalEverywhere) {
  // x - 0.125: the sign changes between nodes 12 and 13 along x, in every cell with i = 12.
  FillGrid(*surface_, 25, 25, 25, [](int i, int, int) { return DefaultCoordinate(i) - 0.125; });
  PolygoniseCells(*surface_, &cores_);
  ASSERT_EQ(surface_->TriangleCount, 1152);
  const TSurfaceTriangle first = surface_->Triangle(0);
  ExpectVector(first.Vertex[0], 12.5, 1, 1);
  ExpectVector(first.Vertex[1], 12.5, 1, 0);
  ExpectVector(first.Vertex[2], 12.5, 0, 1);
  const TSurfaceTriangle second = surface_->Triangle(1);
  ExpectVector(second.Vertex[0], 12.5, 0, 0);
  ExpectVector(second.Vertex[1], 12.5, 1, 0);
  ExpectVector(second.Vertex[2], 12.5, 0, 1);
  // Cells are visited k outermost, then j, then i: the second cell is (12, 1, 0).
  EXPECT_EQ(surface_->Triangle(2).Vertex[1].y, 2.0);
  for (const TSurfaceTriangle& triangle : AllTriangles(*surface_))
    for (int s = 0; s < 3; ++s) {
      EXPECT_EQ(triangle.Vertex[s].x, 12.5);
      ExpectVector(triangle.Normal[s], -0.25, 0, 0);
    }
}

TEST_F(PolygoniseCellsTest, SmallerRunAfterALargerOneReadsNoStaleNode) {
  // A full grid first, whose values beyond the second run's nodes would bend the normals of
  // its last cells if they were read.
  FillGrid(*surface_, 101, 101, 101,
           [](int i, int j, int k) { return 1000.0 * (i - j + 3 * k) - 7; });
  PolygoniseCells(*surface_, &cores_);
  EXPECT_GT(surface_->TriangleCount, 0);
  FillGrid(*surface_, 25, 25, 25, [](int i, int, int) { return DefaultCoordinate(i) - 0.125; });
  PolygoniseCells(*surface_, &cores_);
  ASSERT_EQ(surface_->TriangleCount, 1152);
  ASSERT_EQ(surface_->TriangleList.size(), 1152u);
  for (const TSurfaceTriangle& triangle : AllTriangles(*surface_))
    for (const TVector3& normal : triangle.Normal) ExpectVector(normal, -0.25, 0, 0);
}

// One surface through grids that shrink and grow again, each after a wider or fuller one
// whose face codes, edge cache entries, triangle list and vertices are still in its
// buffers: every polygonising gives what a fresh surface gives for the same grid.
TEST_F(PolygoniseCellsTest, EveryGridAfterAWiderOneGivesWhatAFreshSurfaceGives) {
  struct TRow {
    const char* Name;
    int Nx, Ny, Nz;
    bool SkipUndefined;
    TNodeFunction F;
  };
  const auto wavy = [](int i, int j, int k) {
    const double x = 0.18 * i, y = 0.18 * j, z = 0.18 * k;
    return std::sin(x) * std::cos(y) + std::sin(y) * std::cos(z) + std::sin(z) * std::cos(x);
  };
  const auto alternating = [](int i, int j, int k) { return (i + j + k) % 2 == 0 ? 1.0 : -1.0; };
  const TRow rows[] = {
      {"full, on both cores", 101, 101, 101, false, wavy},
      {"narrow in x, tall", 13, 101, 101, false, wavy},
      {"wide in x, flat", 101, 9, 5, false, alternating},
      {"narrower, a cell short of a word", 8, 9, 9, false, alternating},
      {"undefined nodes skipped", 101, 40, 30, true,
       [&](int i, int j, int k) { return (i * 7 + j * 3 + k) % 11 == 0 ? 1e20 : wavy(i, j, k); }},
      {"undefined nodes skipped, narrower", 17, 40, 30, true,
       [&](int i, int j, int k) { return (i + 2 * j + k) % 13 == 0 ? 1e20 : wavy(i, j, k); }},
      {"no triangles", 60, 60, 60, false, [](int, int, int) { return 1.0; }},
      {"full again", 101, 101, 101, false, [&](int i, int j, int k) { return -wavy(i, j, k); }},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const auto fill = [&](TSurface& surface) {
      FillGrid(surface, row.Nx, row.Ny, row.Nz, row.F);
      for (int k = 0; k < row.Nz; ++k)
        for (int i = 0; i < row.Nx; ++i)
          for (int j = 0; j < row.Ny; ++j)
            surface.NodeErrors[GridIndex(i, j, k)] = row.F(i, j, k) == 1e20 ? 1 : 0;
      surface.SkipUndefinedCells = row.SkipUndefined;
    };
    fill(*surface_);
    PolygoniseCells(*surface_, &cores_);
    TSurface fresh;
    fill(fresh);
    PolygoniseCells(fresh, &cores_);
    ASSERT_EQ(surface_->TriangleCount, fresh.TriangleCount);
    ASSERT_EQ(surface_->TriangleList.size(), fresh.TriangleList.size());
    for (std::size_t n = 0; n < fresh.TriangleList.size(); ++n) {
      const TSurfaceTriangle triangle = surface_->Triangle(n), expected = fresh.Triangle(n);
      for (int s = 0; s < 3; ++s) {
        ASSERT_TRUE(SameBits(triangle.Vertex[s], expected.Vertex[s])) << n;
        ASSERT_TRUE(SameBits(triangle.Normal[s], expected.Normal[s])) << n;
      }
    }
  }
}

TEST_F(PolygoniseCellsTest, FullGridUsesBackwardDifferencesAtItsFarFaces) {
  // The plane x + y + z = 148.5 in grid units crosses the cells at the far corner, whose
  // forward differences would lie outside the grid.
  FillGrid(*surface_, 101, 101, 101, [](int i, int j, int k) { return i + j + k - 298.5; });
  PolygoniseCells(*surface_, &cores_);
  ASSERT_GT(surface_->TriangleCount, 0);
  for (const TSurfaceTriangle& triangle : AllTriangles(*surface_))
    for (const TVector3& normal : triangle.Normal) ExpectVector(normal, -1, -1, -1);
}

TEST_F(PolygoniseCellsTest, ListGrowsPastFiftyThousandTriangles) {
  // Signs alternating node by node put four triangles into every cell.
  FillGrid(*surface_, 40, 40, 40,
           [](int i, int j, int k) { return (i + j + k) % 2 == 0 ? 1.0 : -1.0; });
  PolygoniseCells(*surface_, &cores_);
  EXPECT_EQ(surface_->TriangleCount, 4 * 39 * 39 * 39);
  EXPECT_EQ(surface_->TriangleList.size(), 4u * 39 * 39 * 39);
  // The last cell's last triangle, 47 37 67, begins halfway along edge 47 of the top face.
  ExpectVector(surface_->Triangle(surface_->TriangleList.size() - 1).Vertex[0], 38, 38.5, 39);
}

TEST_F(PolygoniseCellsTest, SingleCells) {
  struct TRow {
    const char* Name;
    std::array<double, 8> Values;  // by corner number
    int Triangles;
  };
  const TRow rows[] = {
      {"all positive", {1, 1, 1, 1, 1, 1, 1, 1}, 0},
      {"all zero", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"all negative", {-1, -1, -1, -1, -1, -1, -1, -1}, 0},
      {"only corner 0 positive", {1, -1, -1, -1, -1, -1, -1, -1}, 1},
      {"only corner 0 not positive", {0, 1, 1, 1, 1, 1, 1, 1}, 1},
      {"alternating corners", {-1, 1, -1, 1, 1, -1, 1, -1}, 4},
      {"smallest subnormal is positive", {5e-324, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0}, 1},
      {"negative zero is not positive", {-0.0, 1, 1, 1, 1, 1, 1, 1}, 1},
      {"NaN is not positive",
       {std::numeric_limits<double>::quiet_NaN(), -1, -1, -1, -1, -1, -1, -1},
       0},
      {"largest double is positive", {1.7976931348623157e308, -1, -1, -1, -1, -1, -1, -1}, 1},
  };
  constexpr int Offsets[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                 {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    FillGrid(*surface_, 2, 2, 2, [&](int i, int j, int k) {
      for (int corner = 0; corner < 8; ++corner)
        if (Offsets[corner][0] == i && Offsets[corner][1] == j && Offsets[corner][2] == k)
          return row.Values[static_cast<std::size_t>(corner)];
      return 0.0;
    });
    PolygoniseCells(*surface_, &cores_);
    EXPECT_EQ(surface_->TriangleCount, row.Triangles);
  }
}

TEST_F(PolygoniseCellsTest, CornerZeroAndItsComplementGiveTheSameTriangle) {
  // Values 0.5 at corner 0 and -1.5 elsewhere cut every edge from corner 0 at a quarter.
  for (const double sign : {1.0, -1.0}) {
    FillGrid(*surface_, 2, 2, 2,
             [&](int i, int j, int k) { return sign * (i == 0 && j == 0 && k == 0 ? 0.5 : -1.5); });
    PolygoniseCells(*surface_, &cores_);
    ASSERT_EQ(surface_->TriangleCount, 1);
    const TSurfaceTriangle triangle = surface_->Triangle(0);
    ExpectVector(triangle.Vertex[0], 0.25, 0, 0);  // edge 01
    ExpectVector(triangle.Vertex[1], 0, 0.25, 0);  // edge 03
    ExpectVector(triangle.Vertex[2], 0, 0, 0.25);  // edge 04
    // Along each axis the only difference there is, 2 toward decreasing f.
    ExpectVector(triangle.Normal[0], sign * 2, sign * 1.5, sign * 1.5);
  }
}

TEST_F(PolygoniseCellsTest, DifferencesBeyondTheDoubleRangeFault) {
  struct TRow {
    const char* Name;
    double Magnitude;  // +m at the first x layer, -m elsewhere
    bool Faults;
  };
  const TRow rows[] = {
      {"difference 2e308", 1e308, true},
      {"difference 1.2e308", 6e307, false},
      {"difference 8e307", 4e307, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    FillGrid(*surface_, 3, 3, 3,
             [&](int i, int, int) { return i == 0 ? row.Magnitude : -row.Magnitude; });
    if (!row.Faults) {
      PolygoniseCells(*surface_, &cores_);
      ASSERT_EQ(surface_->TriangleCount, 8);
      EXPECT_EQ(surface_->Triangle(0).Normal[0].x, row.Magnitude);  // half of 2m and 0
      continue;
    }
    try {
      PolygoniseCells(*surface_, &cores_);
      ADD_FAILURE() << "no fault";
    } catch (const TFloatFault& fault) {
      EXPECT_EQ(fault.Kind(), TFaultKind::Overflow);
    }
    EXPECT_EQ(surface_->TriangleCount, 0);
    EXPECT_TRUE(surface_->TriangleList.empty());
  }
}

// The cell loop written out plainly from the public pieces; the fast polygoniser must give
// the same triangles bit for bit and in the same order.
std::vector<TSurfaceTriangle> PlainPolygonise(const TSurface& surface) {
  constexpr int Offsets[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                 {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  std::vector<TSurfaceTriangle> triangles;
  for (int k = 0; k <= surface.LastCellZ; ++k)
    for (int j = 0; j <= surface.LastCellY; ++j)
      for (int i = 0; i <= surface.LastCellX; ++i) {
        TGridCorner corners[8];
        std::array<double, 8> values;
        for (int n = 0; n < 8; ++n) {
          const int p = i + Offsets[n][0], q = j + Offsets[n][1], r = k + Offsets[n][2];
          corners[n] = {double(p), double(q), double(r), surface.Node(p, q, r)};
          values[static_cast<std::size_t>(n)] = corners[n].Value;
        }
        const TCaseRow& row = CubeCaseTable[CaseIndex(values)];
        for (int n = 0; n < row.TriangleCount; ++n) {
          TSurfaceTriangle& triangle = triangles.emplace_back();
          for (int s = 0; s < 3; ++s) {
            const TCornerPair pair = row.Triangles[n].Slot[s];
            InterpolateEdge(surface, corners[pair.A], corners[pair.B], triangle.Vertex[s],
                            triangle.Normal[s]);
          }
        }
      }
  return triangles;
}

TEST_F(PolygoniseCellsTest, SameTrianglesAsThePlainCellLoop) {
  struct TRow {
    const char* Name;
    int Nx, Ny, Nz;
    TNodeFunction F;
  };
  const TRow rows[] = {
      {"wavy, odd sizes", 13, 7, 9,
       [](int i, int j, int k) {
         return std::sin(0.9 * i) * std::cos(1.3 * j) + std::sin(0.7 * k) * std::cos(0.5 * i);
       }},
      {"zeros and error values", 17, 11, 6,
       [](int i, int j, int k) {
         return (i * 7 + j * 3 + k) % 5 == 0 ? 0.0 : (i + j) % 4 == 0 ? 1e20 : j - 5.5;
       }},
      // Enough triangles to be shared out between both cores in chunks of layers.
      {"wavy surface on the full grid", 101, 101, 101,
       [](int i, int j, int k) {
         const double x = 0.18 * i, y = 0.18 * j, z = 0.18 * k;
         return std::sin(x) * std::cos(y) + std::sin(y) * std::cos(z) + std::sin(z) * std::cos(x);
       }},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    FillGrid(*surface_, row.Nx, row.Ny, row.Nz, row.F);
    PolygoniseCells(*surface_, &cores_);
    const std::vector<TSurfaceTriangle> expected = PlainPolygonise(*surface_);
    ASSERT_GT(expected.size(), 0u);
    if (row.Nx == GridNodesMax) {
      ASSERT_GT(expected.size(), 100000u);
    }
    ASSERT_EQ(surface_->TriangleList.size(), expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n)
      for (int s = 0; s < 3; ++s) {
        const TSurfaceTriangle triangle = surface_->Triangle(n);
        ASSERT_TRUE(SameBits(triangle.Vertex[s], expected[n].Vertex[s])) << n;
        ASSERT_TRUE(SameBits(triangle.Normal[s], expected[n].Normal[s])) << n;
      }
  }
}

TEST(CaseIndex, SetsABitForEachPositiveCorner) {
  struct TRow {
    const char* Name;
    std::array<double, 8> Values;
    int Expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TRow rows[] = {
      {"zeros", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"negative zero and NaN", {-0.0, nan, 0, 0, 0, 0, 0, 0}, 0},
      {"corner 0", {1e-300, 0, 0, 0, 0, 0, 0, 0}, 1},
      {"corners 1, 2, 5, 6", {-1, 2, 2, -1, -1, 2, 2, -1}, 102},
      {"all but corner 0", {-1, 1, 1, 1, 1, 1, 1, 1e20}, 254},
  };
  for (const TRow& row : rows) EXPECT_EQ(CaseIndex(row.Values), row.Expected) << row.Name;
}

class InterpolateEdgeTest : public ::testing::Test {
 protected:
  std::unique_ptr<TSurface> surface_ = std::make_unique<TSurface>();
};

TEST_F(InterpolateEdgeTest, Examples) {
  struct TRow {
    const char* Name;
    TGridCorner A, B;
    double Slope;  // the grid rises by this much per node along the edge's axis
    TVector3 Vertex;
    TVector3 Normal;
  };
  const TRow rows[] = {
      {"a third, rounded to single",
       {3, 5, 7, -1},
       {4, 5, 7, 2},
       3,
       {3.333333343267441, 5, 7},
       {-3, 0, 0}},
      {"along z", {3, 5, 7, -1}, {3, 5, 8, 2}, 3, {3, 5, 7.333333343267441}, {0, 0, -3}},
      {"a quarter", {3, 5, 7, -0.5}, {4, 5, 7, 1.5}, 2, {3.25, 5, 7}, {-2, 0, 0}},
      {"zero at A", {3, 5, 7, 0}, {4, 5, 7, 1}, 1, {3, 5, 7}, {-1, 0, 0}},
      {"zero at B", {4, 5, 7, 1}, {3, 5, 7, 0}, 1, {3, 5, 7}, {-1, 0, 0}},
      {"nearly equal", {3, 5, 7, 1e-9}, {4, 5, 7, -1e-9}, -2e-9, {3, 5, 7}, {2e-9, 0, 0}},
      {"last node along x", {8, 5, 7, -1}, {9, 5, 7, 3}, 4, {8.25, 5, 7}, {-4, 0, 0}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    // A 10-node grid linear along the edge's axis, through A's value at A; the node past the
    // last one holds a value that no difference may read.
    const bool alongZ = row.A.Z != row.B.Z;
    const TGridCorner& low = row.A.X + row.A.Z < row.B.X + row.B.Z ? row.A : row.B;
    FillGrid(*surface_, 10, 10, 10, [&](int i, int, int k) {
      return low.Value + row.Slope * ((alongZ ? k - low.Z : i - low.X));
    });
    surface_->SampleGrid[GridIndex(10, 5, 7)] = 1e6;
    TVector3 vertex, normal;
    InterpolateEdge(*surface_, row.A, row.B, vertex, normal);
    ExpectVector(vertex, row.Vertex.x, row.Vertex.y, row.Vertex.z);
    ExpectVector(normal, row.Normal.x, row.Normal.y, row.Normal.z);
  }
}

TEST(GridNodes, NodesPerAxis) {
  struct TRow {
    const char* Name;
    double Lower, Upper;
    int N;           // nodes on the longest axis, which gives the step
    double Longest;  // range of the longest axis
    std::int64_t Expected;
  };
  const TRow rows[] = {
      {"default set", -3, 3, 25, 6, 25},
      {"N = 11 reaches the upper bound", -3, 3, 11, 6, 11},
      {"N = 101 reaches the upper bound", -3, 3, 101, 6, 101},
      {"short axis beside the default", -1, 1, 25, 6, 9},
      {"-1..1 beside -2..2 with N = 21", -1, 1, 21, 4, 11},
      {"one step", 0, 0.25, 25, 6, 2},
      {"less than one step", 0, 0.2, 25, 6, 1},
      {"inverted", 3, -3, 25, 6, -23},
      {"huge", -1e300, 1e300, 2, 1e-300, std::numeric_limits<std::int64_t>::max()},
  };
  for (const TRow& row : rows) {
    const double step = StoreDouble(Extended(row.Longest) / (row.N - 1));
    EXPECT_EQ(AxisNodeCount(row.Lower, row.Upper, step), row.Expected) << row.Name;
  }
  EXPECT_EQ(AxisNodeCount(-3, 3, 0), 0);
  EXPECT_EQ(AxisNodeCount(-3, 3, -0.25), 0);
  EXPECT_EQ(AxisNodeCount(-3, 3, std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(GridNodes, NodesLieAtLowerPlusIndexTimesStep) {
  const double step = StoreDouble(Extended(6) / 10);  // N = 11 over -3..3
  EXPECT_EQ(GridCoordinate(-3, 0, step), -3.0);
  EXPECT_EQ(GridCoordinate(-3, 10, step), 3.0);
  EXPECT_EQ(GridCoordinate(-3, 5, step), StoreDouble(Extended(-3) + Extended(5) * step));
  EXPECT_EQ(GridCoordinate(-3, 24, 0.25), 3.0);
}

TEST(GridNodes, Refusals) {
  struct TRow {
    const char* Name;
    std::int32_t N;
    TDefinitionSet Set;
    const char* Message;
  };
  const TDefinitionSet cube{-3, 3, -3, 3, -3, 3};
  const char* const nodalPoints = "No of Nodal Points must lie in 2..101.";
  const TRow rows[] = {
      {"default", 25, cube, ""},
      {"two nodes", 2, cube, ""},
      {"full grid", 101, cube, ""},
      {"N = 0 (empty field)", 0, cube, nodalPoints},
      {"N negative", -4, cube, nodalPoints},
      {"N = 102", 102, cube, nodalPoints},
      {"x inverted",
       25,
       {3, -3, -3, 3, -3, 3},
       "Definition Set x: the lower bound must lie at least one grid step below the upper bound."},
      {"y empty",
       25,
       {-3, 3, -1, -1, -3, 3},
       "Definition Set y: the lower bound must lie at least one grid step below the upper bound."},
      {"z shorter than a step",
       25,
       {-3, 3, -3, 3, 0, 0.2},
       "Definition Set z: the lower bound must lie at least one grid step below the upper bound."},
      {"every range zero",
       25,
       {1, 1, 2, 2, 3, 3},
       "Definition Set x: the lower bound must lie at least one grid step below the upper bound."},
  };
  for (const TRow& row : rows) {
    const Extended ranges[3] = {Extended(row.Set.X2) - row.Set.X1,
                                Extended(row.Set.Y2) - row.Set.Y1,
                                Extended(row.Set.Z2) - row.Set.Z1};
    const Extended longest = std::max({ranges[0], ranges[1], ranges[2]});
    const double step = StoreDouble(longest / (row.N - 1));
    EXPECT_EQ(CheckGridNodes(row.N, row.Set, step), row.Message) << row.Name;
  }
  EXPECT_EQ(CheckGridNodes(25, cube, 0.01),
            "Definition Set x: the grid would need more than 101 nodes along this axis.");
}

// Samples a formula over a definition set the way a run does: the common step from N,
// the node counts from the step.
class SampleFormulaTest : public ::testing::Test {
 protected:
  std::array<std::int64_t, 3> Sample(const char* formula, const TDefinitionSet& set, int n) {
    const Extended longest =
        std::max({Extended(set.X2) - set.X1, Extended(set.Y2) - set.Y1, Extended(set.Z2) - set.Z1});
    step_ = StoreDouble(longest / (n - 1));
    const auto nodes = GridNodeCounts(set, step_);
    SampleFormula(*surface_, TCompiledFormula(formula), TCalculForm{}, set.X1, set.Y1, set.Z1,
                  step_, static_cast<int>(nodes[0]), static_cast<int>(nodes[1]),
                  static_cast<int>(nodes[2]), {}, &cores_);
    return nodes;
  }

  static constexpr TDefinitionSet Cube{-3, 3, -3, 3, -3, 3};
  std::unique_ptr<TSurface> surface_ = std::make_unique<TSurface>();
  TCoreShare cores_;
  double step_ = 0;
};

TEST_F(SampleFormulaTest, DefaultCylinder) {
  const auto nodes = Sample("x^2+y^2-1", Cube, 25);
  EXPECT_EQ(nodes, (std::array<std::int64_t, 3>{25, 25, 25}));
  EXPECT_EQ(surface_->NodesX, 25);
  EXPECT_EQ(surface_->LastCellX, 23);
  EXPECT_EQ(surface_->LastCellY, 23);
  EXPECT_EQ(surface_->LastCellZ, 23);
  EXPECT_EQ(surface_->Node(0, 0, 0), 17.0);
  EXPECT_EQ(surface_->Node(24, 24, 24), 17.0);
  EXPECT_EQ(surface_->Node(12, 16, 3), 0.0);  // (0, 1, -2.25)
  PolygoniseCells(*surface_, &cores_);
  EXPECT_EQ(surface_->TriangleCount, 1728);
}

// Polygonising asks before each level's codes and each layer's triangles whether to go on
// (the run's stop check): a throw there ends it with the list empty, on one core or two, in
// either pass, and the next polygonising gives the whole list again.
TEST_F(SampleFormulaTest, ACheckBeforeALayerEndsPolygonisingWithAnEmptyList) {
  struct TCase {
    const char* Name;
    int N;
    int ThrowAtCall;  // the first N - 1 calls come from the codes, the rest from the triangles
  };
  const TCase cases[] = {
      {"codes, one core", 25, 10},
      {"triangles, one core", 25, 30},
      {"codes, both cores", 101, 50},
      {"triangles, both cores", 101, 150},
  };
  for (const TCase& row : cases) {
    Sample("sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)", Cube, row.N);
    PolygoniseCells(*surface_, &cores_);
    // Where a vertex is kept depends on which core took its layers; the triangles do not.
    const std::vector<TSurfaceTriangle> whole = AllTriangles(*surface_);
    const std::int32_t count = surface_->TriangleCount;
    ASSERT_GT(count, 0) << row.Name;
    std::atomic<int> calls{0};
    EXPECT_THROW(PolygoniseCells(*surface_, &cores_,
                                 [&](int) {
                                   if (++calls == row.ThrowAtCall) throw std::runtime_error("stop");
                                 }),
                 std::runtime_error)
        << row.Name;
    EXPECT_EQ(surface_->TriangleCount, 0) << row.Name;
    EXPECT_TRUE(surface_->TriangleList.empty()) << row.Name;
    std::atomic<int> seen{0};
    PolygoniseCells(*surface_, &cores_, [&](int) { ++seen; });
    EXPECT_EQ(seen, 2 * (row.N - 1)) << row.Name;
    ASSERT_EQ(surface_->TriangleCount, count) << row.Name;
    const std::vector<TSurfaceTriangle> again = AllTriangles(*surface_);
    EXPECT_EQ(0, std::memcmp(again.data(), whole.data(), whole.size() * sizeof(TSurfaceTriangle)))
        << row.Name;
  }
}

TEST_F(SampleFormulaTest, PlaneHasOneNormalEverywhere) {
  Sample("x-0.125", Cube, 25);
  PolygoniseCells(*surface_, &cores_);
  ASSERT_EQ(surface_->TriangleCount, 1152);
  for (const TSurfaceTriangle& triangle : AllTriangles(*surface_))
    for (const TVector3& normal : triangle.Normal) ExpectVector(normal, -0.25, 0, 0);
}

TEST_F(SampleFormulaTest, LongestAxisGetsNNodesUpToItsUpperBound) {
  for (const int n : {11, 101}) {
    SCOPED_TRACE(n);
    const auto nodes = Sample("x+10*y+100*z", Cube, n);
    EXPECT_EQ(nodes, (std::array<std::int64_t, 3>{n, n, n}));
    EXPECT_EQ(surface_->LastCellZ, n - 2);
    const double last = GridCoordinate(-3, n - 1, step_);
    EXPECT_EQ(last, 3.0);
    EXPECT_EQ(surface_->Node(n - 1, 0, 0), StoreDouble(Extended(last) + 10 * -3.0 + 100 * -3.0));
    // Node i lies at -3 + i step, not at a sum of steps.
    const double middle = GridCoordinate(-3, n / 2, step_);
    EXPECT_EQ(surface_->Node(n / 2, 0, 0), StoreDouble(Extended(middle) + 10 * -3.0 + 100 * -3.0));
  }
}

TEST_F(SampleFormulaTest, ShortAxisBesideLongOnes) {
  const auto nodes = Sample("y", {-3, 3, -1, 1, -3, 3}, 25);
  EXPECT_EQ(nodes, (std::array<std::int64_t, 3>{25, 9, 25}));
  EXPECT_EQ(surface_->LastCellY, 7);
  EXPECT_EQ(surface_->Node(0, 8, 0), 1.0);
}

TEST_F(SampleFormulaTest, DomainErrorsLeaveTheErrorValue) {
  Sample("sqrt(x)", Cube, 25);
  EXPECT_EQ(surface_->Node(11, 3, 4), ErrorValue);  // x = -0.25
  EXPECT_EQ(surface_->Node(12, 3, 4), 0.0);
  EXPECT_EQ(surface_->Node(16, 3, 4), 1.0);
}

TEST_F(SampleFormulaTest, SmallerRunKeepsOlderNodesAndNeverReadsThem) {
  Sample("x*y*z+1000", Cube, 101);
  const double beyond = surface_->Node(30, 30, 30);
  Sample("x-0.125", Cube, 25);
  EXPECT_EQ(surface_->Node(30, 30, 30), beyond);
  PolygoniseCells(*surface_, &cores_);
  ASSERT_EQ(surface_->TriangleCount, 1152);
  for (const TSurfaceTriangle& triangle : AllTriangles(*surface_))
    for (const TVector3& normal : triangle.Normal) ExpectVector(normal, -0.25, 0, 0);
}

TEST_F(SampleFormulaTest, BothCoresGiveTheNodeByNodeValues) {
  const char* formula = "sqrt(x*y)+ln(z+1)/(x-0.3)";
  const auto nodes = Sample(formula, Cube, 51);
  const TCompiledFormula compiled(formula);
  TCalculForm point;
  std::string message;
  for (int k = 0; k < nodes[2]; ++k)
    for (int i = 0; i < nodes[0]; ++i)
      for (int j = 0; j < nodes[1]; ++j) {
        point.X = GridCoordinate(-3, i, step_);
        point.Y = GridCoordinate(-3, j, step_);
        point.Z = GridCoordinate(-3, k, step_);
        double expected = 0;
        compiled.Evaluate(point, expected, message);
        ASSERT_TRUE(SameBits(surface_->Node(i, j, k), expected)) << i << " " << j << " " << k;
      }
}

TEST_F(SampleFormulaTest, FaultIsTheOneTheNodeOrderMeetsFirst) {
  // The first layer overflows at its very last node only; every later layer raises 0 to
  // the power -1 (a division by zero) at its first node. The second core reaches such a layer long
  // before the first layer is done, yet the first layer's fault is the one reported.
  const char* formula = "exp(10000*(x+y-z-8.9))+(z+2.9-abs(z+2.9))^(-1)";
  try {
    Sample(formula, Cube, 51);
    FAIL() << "no fault";
  } catch (const TFloatFault& fault) {
    EXPECT_EQ(fault.Kind(), TFaultKind::Overflow);
  }
  // Without the first layer's fault the division comes first.
  try {
    Sample("(z+2.9-abs(z+2.9))^(-1)", Cube, 51);
    FAIL() << "no fault";
  } catch (const TFloatFault& fault) {
    EXPECT_EQ(fault.Kind(), TFaultKind::DivisionByZero);
  }
}

}  // namespace
}  // namespace tsurf
