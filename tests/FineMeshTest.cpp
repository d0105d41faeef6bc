#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MeshChecks.h"
#include "base/CoreShare.h"
#include "formula/Calcul.h"
#include "surface/ExportMesh.h"
#include "surface/FineMesh.h"

namespace tsurf {
namespace {

using TTriangle = std::array<std::uint32_t, 3>;

using mesh_checks::CrossingPairs;
using mesh_checks::IsManifold;
using mesh_checks::Sub;
using mesh_checks::TCollectedMesh;

// The checker itself: two triangles through each other, two side by side on one plane,
// and two that touch at a corner.
TEST(FineMeshChecks, CrossingPairsFindsTrianglesThroughEachOther) {
  TExportMesh mesh;
  mesh.Positions = {{0, 0, 0},       {1, 0, 0}, {0, 1, 0}, {0.2, 0.2, -0.5}, {0.3, 0.2, 0.5},
                    {0.2, 0.3, 0.5}, {1, 1, 0}, {2, 1, 0}, {1, 2, 0}};
  mesh.Triangles = {{0, 1, 2}, {3, 4, 5}};
  EXPECT_EQ(CrossingPairs(mesh, 0.5), 1);
  mesh.Triangles = {{0, 1, 2}, {6, 7, 8}};
  EXPECT_EQ(CrossingPairs(mesh, 0.5), 0);
  mesh.Positions[6] = {0.5, 0.5, 0};
  mesh.Positions[7] = {0.5, 0.5, 1};
  EXPECT_EQ(CrossingPairs(mesh, 0.5), 0);
}

struct TSurfaceCase {
  const char* Name;
  const char* Formula;
  double Lower;
  double Upper;
  TMeshClosure Closure;
};

const TSurfaceCase Cases[] = {
    {"sphere", "x^2+y^2+z^2-4", -3, 3.1, TMeshClosure::ClosedAtBox},
    {"sphere open", "x^2+y^2+z^2-4", -3, 3.1, TMeshClosure::Open},
    {"gyroid", "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)", -3, 3,
     TMeshClosure::ClosedAtBox},
    {"gyroid open", "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)", -3, 3,
     TMeshClosure::Open},
    {"cone", "x^2+y^2-z^2", -2, 2.3, TMeshClosure::ClosedAtBox},
    {"whitney umbrella", "x^2-y^2*z", -2, 2, TMeshClosure::ClosedAtBox},
    {"three planes", "x*y*z", -2, 2, TMeshClosure::ClosedAtBox},
    {"three planes open", "x*y*z", -2, 2, TMeshClosure::Open},
    {"octahedron", "abs(x)+abs(y)+abs(z)-2", -3, 3.2, TMeshClosure::ClosedAtBox},
    {"logarithm", "ln(x)+y", -2, 2, TMeshClosure::Open},
    {"logarithm closed", "ln(x)+y", -2, 2, TMeshClosure::ClosedAtBox},
    {"root", "sqrt(4-x^2-y^2)-z-1", -3, 3, TMeshClosure::Open},
    {"root closed", "sqrt(4-x^2-y^2)-z-1", -3, 3, TMeshClosure::ClosedAtBox},
    {"cylinder touching the box", "x^2+y^2-9", -3, 3, TMeshClosure::ClosedAtBox},
};

struct TCut {
  TCollectedMesh Stream;
  TFineMeshFigures Figures;
  double Cell = 0;
  // The streaming tally over the pieces as they came.
  bool Watertight = false;
};

TCut Cut(const TSurfaceCase& c, int resolution, TCoreShare* cores = nullptr, bool prune = true) {
  const TCompiledFormula formula(c.Formula, TParameterValues{1, 1, 1, 1});
  TFineMeshRequest request;
  // A box a little longer along z, so that its sides get different counts of cells.
  request.Lower = {c.Lower, c.Lower, c.Lower};
  request.Upper = {c.Upper, c.Upper, c.Upper + 0.25 * (c.Upper - c.Lower)};
  request.Resolution = resolution;
  request.Closure = c.Closure;
  request.Prune = prune;
  TCut cut;
  TWatertightCheck check(cut.Stream);
  EXPECT_TRUE(CutFineMesh(formula, TCalculForm{}, request, check, cut.Figures, cores));
  cut.Watertight = check.Watertight();
  cut.Cell = (request.Upper[2] - request.Lower[2]) / resolution;
  return cut;
}

// f and its gradient's length (central differences) at p.
bool Residual(const TCompiledFormula& formula, const TVector3& p, double step, double& value,
              double& slope) {
  TCalculForm variables;
  std::string message;
  const auto f = [&](double x, double y, double z, double& out) {
    variables.X = x;
    variables.Y = y;
    variables.Z = z;
    formula.Evaluate(variables, out, message);
    return message.empty();
  };
  if (!f(p.x, p.y, p.z, value)) return false;
  double g[3];
  for (int axis = 0; axis < 3; ++axis) {
    double high = 0, low = 0;
    const double dx = axis == 0 ? step : 0, dy = axis == 1 ? step : 0, dz = axis == 2 ? step : 0;
    if (!f(p.x + dx, p.y + dy, p.z + dz, high) || !f(p.x - dx, p.y - dy, p.z - dz, low))
      return false;
    g[axis] = (high - low) / (2 * step);
  }
  slope = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
  return true;
}

class FineMesh : public ::testing::TestWithParam<int> {};

TEST_P(FineMesh, EverySurfaceIsManifoldWatertightWhenClosedAndFreeOfCrossings) {
  for (const TSurfaceCase& c : Cases) {
    const TCut cut = Cut(c, GetParam());
    const TExportMesh& mesh = cut.Stream.Mesh;
    SCOPED_TRACE(std::string(c.Name) + " at R = " + std::to_string(GetParam()));
    EXPECT_TRUE(cut.Stream.InOrder);
    EXPECT_EQ(cut.Figures.Vertices, static_cast<std::int64_t>(mesh.Positions.size()));
    EXPECT_EQ(cut.Figures.Triangles, static_cast<std::int64_t>(mesh.Triangles.size()));
    EXPECT_FALSE(mesh.Triangles.empty());
    // The slabs share the vertices of the planes between them: no point twice.
    std::set<std::array<double, 3>> points;
    for (const TVector3& p : mesh.Positions) points.insert({p.x, p.y, p.z});
    EXPECT_EQ(points.size(), mesh.Positions.size());
    EXPECT_TRUE(IsManifold(mesh));
    // The streaming tally agrees with the whole mesh's check, over the cut's own pieces
    // and over pieces of one triangle.
    EXPECT_EQ(cut.Watertight, IsWatertight(mesh));
    TCollectedMesh again;
    TWatertightCheck check(again);
    for (const TTriangle& t : mesh.Triangles) check.Add({{}, {}, std::span(&t, 1)});
    EXPECT_EQ(check.Watertight(), IsWatertight(mesh));
    if (c.Closure == TMeshClosure::ClosedAtBox) {
      EXPECT_TRUE(IsWatertight(mesh));
      EXPECT_GT(cut.Figures.Volume, 0);
    }
    EXPECT_EQ(CrossingPairs(mesh, 2 * cut.Cell), 0);
  }
}

// Open, every vertex but those held off a node, set in a loop's middle or at its solution, or
// on a feature lies on f = 0 along its edge to the tolerance: |f| over the gradient's length,
// in cells.
TEST_P(FineMesh, VerticesLieOnTheSurface) {
  for (const TSurfaceCase& c : Cases) {
    if (c.Closure != TMeshClosure::Open) continue;
    const TCut cut = Cut(c, GetParam());
    SCOPED_TRACE(std::string(c.Name) + " at R = " + std::to_string(GetParam()));
    const TCompiledFormula formula(c.Formula, TParameterValues{1, 1, 1, 1});
    std::int64_t off = 0, defined = 0;
    for (const TVector3& p : cut.Stream.Mesh.Positions) {
      double value = 0, slope = 0;
      if (!Residual(formula, p, 1e-7, value, slope)) continue;
      ++defined;
      // Where the gradient vanishes (a crossing of sheets) the distance is not |f| / slope.
      if (slope < 1e-3) continue;
      off += std::fabs(value) / slope > 1e-8 * cut.Cell;
    }
    EXPECT_GT(defined, 0);
    EXPECT_LE(off, cut.Figures.HeldVertices + cut.Figures.CentreVertices +
                       cut.Figures.SolutionVertices + cut.Figures.FeatureVertices);
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, FineMesh, ::testing::Values(8, 19, 32));

// The tally in any order: a closed mesh's triangles shuffled, so that most of its edges are
// open at once and closed far from where they were opened, and the same with one fault.
TEST(FineMeshWatertight, TallyInAnyOrderFindsEachFault) {
  const TCut cut = Cut(Cases[2], 24);
  std::vector<TTriangle> shuffled = cut.Stream.Mesh.Triangles;
  ASSERT_GT(shuffled.size(), 10000u);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(25));
  const std::size_t middle = shuffled.size() / 2;
  const auto tally = [](const std::vector<TTriangle>& triangles) {
    TCollectedMesh sink;
    TWatertightCheck check(sink);
    for (const TTriangle& t : triangles) check.Add({{}, {}, std::span(&t, 1)});
    return check.Watertight();
  };
  EXPECT_TRUE(tally(shuffled));
  struct TFault {
    const char* Name;
    void (*Make)(std::vector<TTriangle>& triangles, std::size_t at);
  };
  const TFault faults[] = {
      {"a triangle left out", [](auto& t, std::size_t at) { t.erase(t.begin() + long(at)); }},
      {"a triangle twice", [](auto& t, std::size_t at) { t.push_back(t[at]); }},
      {"a triangle turned over", [](auto& t, std::size_t at) { std::swap(t[at][1], t[at][2]); }},
      {"a corner repeated", [](auto& t, std::size_t at) { t[at][2] = t[at][0]; }},
  };
  for (const TFault& fault : faults) {
    for (const std::size_t at : {std::size_t{0}, middle, shuffled.size() - 1}) {
      std::vector<TTriangle> broken = shuffled;
      fault.Make(broken, at);
      EXPECT_FALSE(tally(broken)) << fault.Name << " at " << at;
    }
  }
}

// The vertices lie on the sphere, or at loops' solutions beyond it by less than the chords
// beside them fall short, so that the closed mesh's volume still falls short of the ball's, by
// less than the area times the deepest chord's sagitta.
TEST(FineMeshVolume, SphereIsInscribedWithinItsBound) {
  for (const int resolution : {16, 40, 100}) {
    const TCut cut = Cut(Cases[0], resolution);
    const double ball = 4.0 / 3 * std::numbers::pi * 8;
    // Cells along z are slightly longer; a chord spans at most a cell's diagonal.
    const double chord = std::sqrt(3.0) * cut.Cell;
    const double bound = 4 * std::numbers::pi * 4 * (chord * chord / (8 * 2));
    EXPECT_LT(cut.Figures.Volume, ball) << resolution;
    EXPECT_GT(cut.Figures.Volume, ball - bound) << resolution;
    EXPECT_NEAR(EnclosedVolume(cut.Stream.Mesh), cut.Figures.Volume, 1e-9 * ball) << resolution;
  }
}

// A smooth loop of five or more corners is fanned from its solution, which lies beyond the
// surface where the fan's chords fall short of it: the volume comes nearer the solid's than
// that of the same mesh with every vertex moved onto the surface, which is inscribed, and
// no vertex lies farther off than a chord's sagitta.
TEST(FineMeshVolume, SolutionsBringTheVolumeNearerThanTheInscribedMesh) {
  struct TSolid {
    TSurfaceCase Case;
    double Volume;
    double Radius;  // the smallest radius of curvature
    TVector3 (*Nearest)(const TVector3&);
  };
  const TSolid solids[] = {
      {Cases[0], 4.0 / 3 * std::numbers::pi * 8, 2,
       [](const TVector3& p) {
         const double r = std::sqrt(Dot(p, p));
         return TVector3{p.x * 2 / r, p.y * 2 / r, p.z * 2 / r};
       }},
      {{"torus", "(x^2+y^2+z^2+4-0.49)^2-16*(x^2+y^2)", -3, 3, TMeshClosure::ClosedAtBox},
       2 * std::numbers::pi * std::numbers::pi * 2 * 0.49,
       0.7,
       [](const TVector3& p) {
         const double ring = std::sqrt(p.x * p.x + p.y * p.y);
         const TVector3 core{p.x * 2 / ring, p.y * 2 / ring, 0};
         const TVector3 off = Sub(p, core);
         const double r = std::sqrt(Dot(off, off));
         return TVector3{core.x + off.x * 0.7 / r, core.y + off.y * 0.7 / r, off.z * 0.7 / r};
       }},
  };
  for (const TSolid& solid : solids) {
    for (const int resolution : {50, 100}) {
      SCOPED_TRACE(std::string(solid.Case.Name) + " at R = " + std::to_string(resolution));
      const TCut cut = Cut(solid.Case, resolution);
      EXPECT_GT(cut.Figures.SolutionVertices, 0);
      TExportMesh inscribed = cut.Stream.Mesh;
      const double chord = std::sqrt(3.0) * cut.Cell;
      for (TVector3& p : inscribed.Positions) {
        const TVector3 nearest = solid.Nearest(p);
        const TVector3 off = Sub(p, nearest);
        EXPECT_LE(std::sqrt(Dot(off, off)), chord * chord / (8 * solid.Radius));
        p = nearest;
      }
      const double error = std::fabs(cut.Figures.Volume - solid.Volume);
      const double before = std::fabs(EnclosedVolume(inscribed) - solid.Volume);
      EXPECT_LT(error, 0.85 * before)
          << error / solid.Volume << " against " << before / solid.Volume;
    }
  }
}

// A flat loop's solution is its centroid, whose fan would lie on the surface as the loop's
// own does: a plane and an octahedron keep their fans, also beside the octahedron's creases.
TEST(FineMeshVolume, FlatLoopsKeepTheirFans) {
  const TSurfaceCase plane{"plane", "x+2*y+3*z-0.3", -1, 1, TMeshClosure::Open};
  for (const TSurfaceCase& c : {plane, Cases[8]}) {
    for (const int resolution : {19, 40}) {
      const TCut cut = Cut(c, resolution);
      EXPECT_EQ(cut.Figures.SolutionVertices, 0) << c.Name << " at R = " << resolution;
    }
  }
}

// Both cores give the mesh one core gives, piece for piece.
TEST(FineMeshCores, TwoCoresGiveTheSameMesh) {
  TCoreShare cores;
  for (const int c : {2, 12}) {
    const TCut one = Cut(Cases[c], 40);
    const TCut two = Cut(Cases[c], 40, &cores);
    ASSERT_EQ(one.Stream.Mesh.Positions.size(), two.Stream.Mesh.Positions.size());
    EXPECT_TRUE(std::equal(one.Stream.Mesh.Positions.begin(), one.Stream.Mesh.Positions.end(),
                           two.Stream.Mesh.Positions.begin(),
                           [](const TVector3& a, const TVector3& b) {
                             return a.x == b.x && a.y == b.y && a.z == b.z;
                           }));
    EXPECT_EQ(one.Stream.Mesh.Triangles, two.Stream.Mesh.Triangles);
    EXPECT_EQ(one.Stream.Pieces, two.Stream.Pieces);
    EXPECT_GT(one.Stream.Pieces, 1);
  }
}

// A stream that refuses a piece, or a stop before a slab, ends the cutting on one core or
// two: nothing is handed on after it, and the cores that run ahead of the writing wait for
// nothing. The stream and the stop are called on the caller's thread alone.
TEST(FineMeshCores, ARefusalOrAStopEndsTheCutting) {
  struct TRow {
    int RefuseAt;  // the piece the stream refuses, 0 none
    int StopAt;    // the call before a slab that throws, 0 none
  };
  class TRefusing : public TMeshStream {
   public:
    explicit TRefusing(int refuseAt) : refuseAt_(refuseAt) {}
    bool Add(const TMeshPiece&) override {
      Elsewhere = Elsewhere || std::this_thread::get_id() != caller_;
      return ++Pieces != refuseAt_;
    }
    int Pieces = 0;
    bool Elsewhere = false;

   private:
    int refuseAt_;
    std::thread::id caller_ = std::this_thread::get_id();
  };
  const TCompiledFormula formula(Cases[2].Formula, TParameterValues{1, 1, 1, 1});
  TFineMeshRequest request;
  request.Lower = {-3, -3, -3};
  request.Upper = {3, 3, 3};
  request.Resolution = 64;
  TCoreShare cores;
  const std::thread::id caller = std::this_thread::get_id();
  for (TCoreShare* share : {static_cast<TCoreShare*>(nullptr), &cores}) {
    for (const TRow& row : {TRow{1, 0}, TRow{3, 0}, TRow{0, 1}, TRow{0, 4}}) {
      SCOPED_TRACE(std::to_string(row.RefuseAt) + " " + std::to_string(row.StopAt) +
                   (share ? " on two cores" : " on one"));
      TRefusing stream(row.RefuseAt);
      TFineMeshFigures figures;
      int calls = 0;
      bool stopElsewhere = false;
      const auto beforeSlab = [&] {
        stopElsewhere = stopElsewhere || std::this_thread::get_id() != caller;
        if (++calls == row.StopAt) throw std::runtime_error("stopped");
      };
      if (row.StopAt == 0) {
        EXPECT_FALSE(
            CutFineMesh(formula, TCalculForm{}, request, stream, figures, share, beforeSlab));
        EXPECT_EQ(stream.Pieces, row.RefuseAt);
      } else {
        EXPECT_THROW(
            CutFineMesh(formula, TCalculForm{}, request, stream, figures, share, beforeSlab),
            std::runtime_error);
        EXPECT_LT(stream.Pieces, row.StopAt);
        EXPECT_EQ(calls, row.StopAt);
      }
      EXPECT_FALSE(stream.Elsewhere);
      EXPECT_FALSE(stopElsewhere);
    }
  }
}

// Blocks proven empty are never sampled, and the mesh is the one that sampling every node
// gives: the same triangles, each vertex within the tolerance of the same zero.
TEST(FineMeshPruning, SkipsEmptyBlocksAndKeepsTheMesh) {
  for (const TSurfaceCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    const TCut pruned = Cut(c, 64);
    const TCut plain = Cut(c, 64, nullptr, false);
    EXPECT_EQ(plain.Figures.BoxesPruned, 0);
    EXPECT_GE(plain.Figures.NodesSampled, plain.Figures.GridNodes);
    EXPECT_EQ(pruned.Stream.Mesh.Triangles, plain.Stream.Mesh.Triangles);
    ASSERT_EQ(pruned.Stream.Mesh.Positions.size(), plain.Stream.Mesh.Positions.size());
    for (std::size_t v = 0; v < plain.Stream.Mesh.Positions.size(); ++v) {
      const TVector3 d = Sub(pruned.Stream.Mesh.Positions[v], plain.Stream.Mesh.Positions[v]);
      ASSERT_LE(std::sqrt(Dot(d, d)), 1e-8 * pruned.Cell) << v;
    }
    EXPECT_EQ(pruned.Figures.NodesInside, plain.Figures.NodesInside);
  }
  const TCut sphere = Cut(Cases[0], 160);
  EXPECT_GT(sphere.Figures.BoxesPruned, 0);
  EXPECT_LT(sphere.Figures.NodesSampled, sphere.Figures.GridNodes / 2);
}

TEST(FineMeshCells, EachSideGetsCellsNoLongerThanTheLongestSides) {
  TFineMeshRequest request;
  request.Lower = {-1, -2, 0};
  request.Upper = {1, 2, 0.1};
  request.Resolution = 40;
  EXPECT_EQ(FineMeshCells(request), (std::array<int, 3>{20, 40, 1}));
  request.Upper = {1, 2, 0.3};
  EXPECT_EQ(FineMeshCells(request), (std::array<int, 3>{20, 40, 3}));
}

// Where f is undefined the open mesh ends and the closed one is walled: no triangle of an
// open mesh reaches into the region, and the closed one's wall lies on its edge.
TEST(FineMeshDomain, NoSurfaceAcrossUndefinedNodes) {
  const TCut open = Cut(Cases[9], 32);
  EXPECT_EQ(open.Figures.DomainVertices, 0);
  for (const TVector3& p : open.Stream.Mesh.Positions) EXPECT_GT(p.x, 0);
  const TCut closed = Cut(Cases[10], 32);
  EXPECT_GT(closed.Figures.DomainVertices, 0);
  std::int64_t onWall = 0;
  for (const TVector3& p : closed.Stream.Mesh.Positions) {
    EXPECT_GT(p.x, 0);
    // On the wall, give or take the hold off the node at x = 0.
    onWall += p.x < 1e-3 * closed.Cell;
  }
  EXPECT_GE(onWall, closed.Figures.DomainVertices / 2);
}

// A solid only touching the box's face has no node inside, which tells the caller to
// refuse it.
TEST(FineMeshDomain, SolidOnTheBoxFaceHasNoNodeInside) {
  const TSurfaceCase plane{"plane on the face", "3-x", -3, 3, TMeshClosure::ClosedAtBox};
  EXPECT_EQ(Cut(plane, 16).Figures.NodesInside, 0);
  EXPECT_GT(Cut(Cases[0], 16).Figures.NodesInside, 0);
}

// The distance from p to the triangle a b c: to its plane where p lies over it, else to
// its nearest side.
double PointTriangleDistance(const TVector3& p, const TVector3& a, const TVector3& b,
                             const TVector3& c) {
  const auto segment = [](const TVector3& q, const TVector3& s, const TVector3& t) {
    const TVector3 d = Sub(t, s);
    const double length = Dot(d, d);
    const double u = length > 0 ? std::clamp(Dot(Sub(q, s), d) / length, 0.0, 1.0) : 0;
    const TVector3 e = Sub(q, {s.x + u * d.x, s.y + u * d.y, s.z + u * d.z});
    return std::sqrt(Dot(e, e));
  };
  const TVector3 n = Cross(Sub(b, a), Sub(c, a));
  const double area = Dot(n, n);
  if (area > 0) {
    const bool inside = Dot(Cross(Sub(b, a), Sub(p, a)), n) >= 0 &&
                        Dot(Cross(Sub(c, b), Sub(p, b)), n) >= 0 &&
                        Dot(Cross(Sub(a, c), Sub(p, c)), n) >= 0;
    if (inside) return std::fabs(Dot(Sub(p, a), n)) / std::sqrt(area);
  }
  return std::min({segment(p, a, b), segment(p, b, c), segment(p, c, a)});
}

// The distance, in cells, from p to the mesh's nearest triangle.
double MeshDistance(const TExportMesh& mesh, const TVector3& p, double cell) {
  double nearest = INFINITY;
  for (const TTriangle& t : mesh.Triangles) {
    const TVector3 &a = mesh.Positions[t[0]], &b = mesh.Positions[t[1]], &c = mesh.Positions[t[2]];
    // No triangle of a mesh of cells is longer than two cells.
    const TVector3 d = Sub(a, p);
    if (std::sqrt(Dot(d, d)) > nearest + 2 * cell) continue;
    nearest = std::min(nearest, PointTriangleDistance(p, a, b, c));
  }
  return nearest / cell;
}

// The largest distance, in cells, from the mesh to the points of the segments (creases, their
// ends the corners) farther than away cells from their ends, 100 points a segment.
double CreaseError(const TExportMesh& mesh, const std::vector<std::array<TVector3, 2>>& segments,
                   double cell, double away) {
  double worst = 0;
  for (const auto& [from, to] : segments) {
    const TVector3 d = Sub(to, from);
    const double length = std::sqrt(Dot(d, d));
    for (int step = 0; step <= 100; ++step) {
      const double u = step / 100.0;
      if (std::min(u, 1 - u) * length < away * cell) continue;
      const TVector3 p{from.x + u * d.x, from.y + u * d.y, from.z + u * d.z};
      worst = std::max(worst, MeshDistance(mesh, p, cell));
    }
  }
  return worst;
}

// The largest distance, in cells, from the mesh to the segments' ends.
double CornerError(const TExportMesh& mesh, const std::vector<std::array<TVector3, 2>>& segments,
                   double cell) {
  double worst = 0;
  for (const auto& [from, to] : segments)
    worst = std::max({worst, MeshDistance(mesh, from, cell), MeshDistance(mesh, to, cell)});
  return worst;
}

// The checker itself, on a unit square of two triangles: a point above its middle, one
// beyond a side, one beyond a corner, and a segment whose ends are left out.
TEST(FineMeshChecks, CreaseErrorIsTheDistanceToTheNearestTriangle) {
  TExportMesh square;
  square.Positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  square.Triangles = {{0, 1, 2}, {0, 2, 3}};
  EXPECT_NEAR(CornerError(square, {{{{0.5, 0.5, 0.25}, {0.5, 0.5, 0.25}}}}, 1), 0.25, 1e-12);
  EXPECT_NEAR(CornerError(square, {{{{1.5, 0.5, 0}, {1.5, 0.5, 0}}}}, 0.5), 1, 1e-12);
  EXPECT_NEAR(CornerError(square, {{{{2, 2, 1}, {2, 2, 1}}}}, 1), std::sqrt(3.0), 1e-12);
  EXPECT_NEAR(CreaseError(square, {{{{0.5, 0.5, 0}, {0.5, 0.5, 2}}}}, 1, 0), 2, 1e-12);
  EXPECT_NEAR(CreaseError(square, {{{{0.5, 0.5, 0}, {0.5, 0.5, 2}}}}, 1, 0.5), 1.5, 1e-12);
}

// The cube max(|x|, |y|, |z|) - 1 (max written with abs) and the octahedron
// |x| + |y| + |z| - 1, in a box whose nodes miss their faces, edges and corners.
constexpr const char* CubeFormula =
    "(abs(x)+abs(y)+abs(abs(x)-abs(y)))/4+abs(z)/2+abs((abs(x)+abs(y)+abs(abs(x)-abs(y)))/"
    "2-abs(z))/2-1";
constexpr const char* OctahedronFormula = "abs(x)+abs(y)+abs(z)-1";

std::vector<std::array<TVector3, 2>> CubeEdges() {
  std::vector<std::array<TVector3, 2>> edges;
  for (int axis = 0; axis < 3; ++axis) {
    for (const double u : {-1.0, 1.0}) {
      for (const double v : {-1.0, 1.0}) {
        double from[3], to[3];
        from[axis] = -1;
        to[axis] = 1;
        from[(axis + 1) % 3] = to[(axis + 1) % 3] = u;
        from[(axis + 2) % 3] = to[(axis + 2) % 3] = v;
        edges.push_back({TVector3{from[0], from[1], from[2]}, TVector3{to[0], to[1], to[2]}});
      }
    }
  }
  return edges;
}

std::vector<std::array<TVector3, 2>> OctahedronEdges() {
  const TVector3 corner[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  std::vector<std::array<TVector3, 2>> edges;
  for (int a = 0; a < 6; ++a)
    for (int b = a + 1; b < 6; ++b)
      if (a / 2 != b / 2) edges.push_back({corner[a], corner[b]});
  return edges;
}

// Boxes whose nodes miss the solids' faces, edges and corners.
constexpr std::array<std::array<double, 3>, 2> OffPlanes[] = {
    {{{-1.3712, -1.2893, -1.3317}, {1.3127, 1.3541, 1.3009}}},
    {{{-1.4123, -1.3305, -1.2519}, {1.2771, 1.3897, 1.3672}}},
    {{{-1.2987, -1.3611, -1.3871}, {1.3333, 1.2917, 1.3129}}}};

TCut CutSolid(const char* formula, int resolution, TMeshClosure closure, bool sharp, int box = 0) {
  const TCompiledFormula compiled(formula, TParameterValues{1, 1, 1, 1});
  TFineMeshRequest request;
  request.Lower = OffPlanes[box][0];
  request.Upper = OffPlanes[box][1];
  request.Resolution = resolution;
  request.Closure = closure;
  request.Sharp = sharp;
  TCut cut;
  EXPECT_TRUE(CutFineMesh(compiled, TCalculForm{}, request, cut.Stream, cut.Figures));
  cut.Cell = (request.Upper[1] - request.Lower[1]) / resolution;
  return cut;
}

// Creases and corners off the node planes lie on the mesh: its vertices on them and its
// edges along them; the mesh stays manifold, closed and free of crossings, and without the
// feature points the same surfaces are cut as before.
TEST(FineMeshSharp, CreasesAndCornersLieOnTheMesh) {
  struct TSolid {
    const char* Name;
    const char* Formula;
    std::vector<std::array<TVector3, 2>> Edges;
    std::vector<int> Resolutions;
    int Box;             // in OffPlanes
    double CornerCells;  // the creases are measured this many cells from their corners
    double CreaseError;  // and are within this many cells of the mesh there
    double CornerError;  // the corners within this many
  };
  // At R = 64 in the second box the octahedron's corners where four faces meet poke
  // through cell edges twice: the creases there run through cells whose loops see only
  // some of their faces, or through empty cells.
  const TSolid solids[] = {
      {"cube", CubeFormula, CubeEdges(), {16, 27}, 0, 0, 1e-6, 1e-6},
      {"octahedron", OctahedronFormula, OctahedronEdges(), {16, 27}, 0, 2, 0.05, 0.01},
      {"octahedron by its corners", OctahedronFormula, OctahedronEdges(), {64}, 1, 0, 0.05, 0.01},
      // A corner's tip in an empty cell of the layer beside a slab's, which only the cell
      // above it (at R = 64) or below it (at R = 100) sees, in the slab beside; at both,
      // cells beside the corner's that two of its creases pass through.
      {"octahedron across slabs", OctahedronFormula, OctahedronEdges(), {64}, 0, 0, 0.05, 0.01},
      {"octahedron across slabs", OctahedronFormula, OctahedronEdges(), {100}, 2, 0, 0.05, 0.01}};
  for (const TSolid& solid : solids) {
    for (const int resolution : solid.Resolutions) {
      for (const TMeshClosure closure : {TMeshClosure::ClosedAtBox, TMeshClosure::Open}) {
        SCOPED_TRACE(std::string(solid.Name) + " at R = " + std::to_string(resolution));
        const TCut sharp = CutSolid(solid.Formula, resolution, closure, true, solid.Box);
        const TCut plain = CutSolid(solid.Formula, resolution, closure, false, solid.Box);
        const TExportMesh& mesh = sharp.Stream.Mesh;
        EXPECT_TRUE(IsManifold(mesh));
        EXPECT_TRUE(IsWatertight(mesh));
        EXPECT_EQ(CrossingPairs(mesh, 2 * sharp.Cell), 0);
        EXPECT_GT(sharp.Figures.FeatureVertices, 0);
        EXPECT_GT(sharp.Figures.FlippedEdges, 0);
        EXPECT_EQ(plain.Figures.FeatureVertices, 0);
        // Within two cells of a corner where more than three faces meet, the cells around
        // it each see only some of them: the corner itself lies on the mesh, the creases
        // from it only farther out.
        const double error = CreaseError(mesh, solid.Edges, sharp.Cell, solid.CornerCells);
        const double corner = CornerError(mesh, solid.Edges, sharp.Cell);
        const double before = CreaseError(plain.Stream.Mesh, solid.Edges, plain.Cell, 0);
        EXPECT_LE(error, solid.CreaseError);
        EXPECT_LE(corner, solid.CornerError);
        EXPECT_GT(before, 0.4);
        EXPECT_LT(error, before / 2);
      }
    }
  }
}

}  // namespace
}  // namespace tsurf
