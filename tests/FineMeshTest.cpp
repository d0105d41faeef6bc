#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "base/CoreShare.h"
#include "formula/Calcul.h"
#include "surface/ExportMesh.h"
#include "surface/FineMesh.h"

namespace tsurf {
namespace {

using TTriangle = std::array<std::uint32_t, 3>;

// The pieces gathered into one mesh; each piece must name only vertices handed on so far.
class TCollectedMesh : public TMeshStream {
 public:
  bool Add(const TMeshPiece& piece) override {
    Mesh.Positions.insert(Mesh.Positions.end(), piece.Positions.begin(), piece.Positions.end());
    Mesh.Normals.insert(Mesh.Normals.end(), piece.Normals.begin(), piece.Normals.end());
    for (const TTriangle& t : piece.Triangles) {
      for (const std::uint32_t id : t) InOrder = InOrder && id < Mesh.Positions.size();
      Mesh.Triangles.push_back(t);
    }
    ++Pieces;
    return true;
  }
  TExportMesh Mesh;
  bool InOrder = true;
  int Pieces = 0;
};

TVector3 Sub(const TVector3& a, const TVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TVector3 Cross(const TVector3& a, const TVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const TVector3& a, const TVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Orient(const TVector3& a, const TVector3& b, const TVector3& c, const TVector3& d) {
  return Dot(Sub(b, a), Cross(Sub(c, a), Sub(d, a)));
}

// Segment pq passes through the inside of triangle abc. Signed volumes within tolerance of
// zero count as touching, not crossing: triangles on one plane (the faces of a polyhedron)
// give rounding noise there, not a sign.
bool SegmentCrosses(const TVector3& p, const TVector3& q, const TVector3& a, const TVector3& b,
                    const TVector3& c, double tolerance) {
  const auto sign = [tolerance](double volume) {
    return volume > tolerance ? 1 : volume < -tolerance ? -1 : 0;
  };
  const int op = sign(Orient(a, b, c, p)), oq = sign(Orient(a, b, c, q));
  if (op == 0 || op != -oq) return false;
  const int s1 = sign(Orient(p, q, a, b)), s2 = sign(Orient(p, q, b, c)),
            s3 = sign(Orient(p, q, c, a));
  return s1 != 0 && s1 == s2 && s2 == s3;
}

bool TrianglesCross(const TExportMesh& mesh, const TTriangle& s, const TTriangle& t,
                    double tolerance) {
  const auto& p = mesh.Positions;
  for (int m = 0; m < 3; ++m) {
    if (SegmentCrosses(p[s[m]], p[s[(m + 1) % 3]], p[t[0]], p[t[1]], p[t[2]], tolerance) ||
        SegmentCrosses(p[t[m]], p[t[(m + 1) % 3]], p[s[0]], p[s[1]], p[s[2]], tolerance)) {
      return true;
    }
  }
  return false;
}

// Pairs of triangles sharing no vertex whose insides cross, found through a uniform grid of
// bins of the given size: only triangles in a common bin are compared.
std::int64_t CrossingPairs(const TExportMesh& mesh, double bin) {
  std::map<std::array<long, 3>, std::vector<std::uint32_t>> bins;
  for (std::uint32_t t = 0; t < mesh.Triangles.size(); ++t) {
    std::array<long, 3> low{}, high{};
    for (int axis = 0; axis < 3; ++axis) {
      double lo = INFINITY, hi = -INFINITY;
      for (const std::uint32_t id : mesh.Triangles[t]) {
        const TVector3& p = mesh.Positions[id];
        const double c = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
        lo = std::min(lo, c);
        hi = std::max(hi, c);
      }
      low[axis] = std::lround(std::floor(lo / bin));
      high[axis] = std::lround(std::floor(hi / bin));
    }
    for (long x = low[0]; x <= high[0]; ++x)
      for (long y = low[1]; y <= high[1]; ++y)
        for (long z = low[2]; z <= high[2]; ++z) bins[{x, y, z}].push_back(t);
  }
  std::set<std::pair<std::uint32_t, std::uint32_t>> crossing;
  for (const auto& [key, list] : bins) {
    for (std::size_t a = 0; a < list.size(); ++a) {
      for (std::size_t b = a + 1; b < list.size(); ++b) {
        const TTriangle& s = mesh.Triangles[list[a]];
        const TTriangle& t = mesh.Triangles[list[b]];
        bool shared = false;
        for (const std::uint32_t u : s)
          for (const std::uint32_t v : t) shared = shared || u == v;
        if (!shared && TrianglesCross(mesh, s, t, 1e-9 * bin * bin * bin))
          crossing.insert({list[a], list[b]});
      }
    }
  }
  return static_cast<std::int64_t>(crossing.size());
}

// Every edge in at most two triangles, once each way, and around every vertex one fan:
// the triangles at a vertex, joined across shared edges, form a single cycle or chain.
bool IsManifold(const TExportMesh& mesh) {
  std::set<std::pair<std::uint32_t, std::uint32_t>> directed;
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> around(mesh.Positions.size());
  for (const TTriangle& t : mesh.Triangles) {
    if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) return false;
    for (int m = 0; m < 3; ++m) {
      if (!directed.insert({t[m], t[(m + 1) % 3]}).second) return false;
      around[t[m]].push_back({t[(m + 1) % 3], t[(m + 2) % 3]});
    }
  }
  for (const auto& fan : around) {
    if (fan.empty()) continue;
    std::map<std::uint32_t, std::uint32_t> next;
    std::set<std::uint32_t> targets;
    for (const auto& [from, to] : fan) {
      next[from] = to;
      targets.insert(to);
    }
    // A chain starts at the one corner no triangle leads to; a cycle anywhere.
    std::uint32_t start = fan.front().first;
    for (const auto& [from, to] : fan)
      if (!targets.count(from)) start = from;
    std::size_t walked = 0;
    for (auto at = next.find(start); at != next.end() && walked <= fan.size();
         at = next.find(at->second)) {
      ++walked;
      if (at->second == start) break;
    }
    if (walked != fan.size()) return false;
  }
  return true;
}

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
  EXPECT_TRUE(CutFineMesh(formula, TCalculForm{}, request, cut.Stream, cut.Figures, cores));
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
    // The streaming tally agrees with the whole mesh's check.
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

// Open, every vertex but those held off a node or set in a loop's middle lies on f = 0
// along its edge to the tolerance: |f| over the gradient's length, in cells.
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
    EXPECT_LE(off, cut.Figures.HeldVertices + cut.Figures.CentreVertices);
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, FineMesh, ::testing::Values(8, 19, 32));

// The vertices lie on the sphere, so the closed mesh is a polyhedron inscribed in it: its
// volume falls short of the ball's by less than the area times the deepest chord's sagitta.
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

}  // namespace
}  // namespace tsurf
