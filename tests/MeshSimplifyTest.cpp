#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MeshChecks.h"
#include "base/CoreShare.h"
#include "formula/Calcul.h"
#include "surface/ExportMesh.h"
#include "surface/FineMesh.h"
#include "surface/MeshSimplify.h"

namespace tsurf {
namespace {

using mesh_checks::CrossingPairs;
using mesh_checks::IsManifold;
using mesh_checks::Sub;
using mesh_checks::TCollectedMesh;
using TTriangle = std::array<std::uint32_t, 3>;

TVector3 Along(const TVector3& a, const TVector3& b, double t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// The distance from p to triangle abc, the plain way: the plane's foot when it falls
// inside, else the nearest point of the three edges.
double DistanceToTriangle(const TVector3& p, const TVector3& a, const TVector3& b,
                          const TVector3& c) {
  const TVector3 n = Cross(Sub(b, a), Sub(c, a));
  const double nn = Dot(n, n);
  if (nn > 0) {
    const double h = Dot(Sub(p, a), n) / nn;
    const TVector3 foot{p.x - h * n.x, p.y - h * n.y, p.z - h * n.z};
    const bool inside = Dot(Cross(Sub(b, a), Sub(foot, a)), n) >= 0 &&
                        Dot(Cross(Sub(c, b), Sub(foot, b)), n) >= 0 &&
                        Dot(Cross(Sub(a, c), Sub(foot, c)), n) >= 0;
    if (inside) return std::abs(h) * std::sqrt(nn);
  }
  double best = INFINITY;
  const TVector3 corners[3] = {a, b, c};
  for (int m = 0; m < 3; ++m) {
    const TVector3 &s = corners[m], &e = corners[(m + 1) % 3];
    const TVector3 d = Sub(e, s);
    const double dd = Dot(d, d);
    const double t = dd > 0 ? std::clamp(Dot(Sub(p, s), d) / dd, 0.0, 1.0) : 0;
    const TVector3 q = Sub(p, Along(s, e, t));
    best = std::min(best, std::sqrt(Dot(q, q)));
  }
  return best;
}

double DistanceToMesh(const TVector3& p, const TExportMesh& mesh) {
  double best = INFINITY;
  for (const TTriangle& t : mesh.Triangles)
    best = std::min(best, DistanceToTriangle(p, mesh.Positions[t[0]], mesh.Positions[t[1]],
                                             mesh.Positions[t[2]]));
  return best;
}

// A welded mesh from a list of corner positions, three a triangle.
class TWelder {
 public:
  void Add(const TVector3& a, const TVector3& b, const TVector3& c) {
    Mesh.Triangles.push_back({Id(a), Id(b), Id(c)});
  }
  TExportMesh Mesh;

 private:
  std::uint32_t Id(const TVector3& p) {
    const auto [at, fresh] =
        ids_.try_emplace({p.x, p.y, p.z}, static_cast<std::uint32_t>(Mesh.Positions.size()));
    if (fresh) Mesh.Positions.push_back(p);
    return at->second;
  }
  std::map<std::array<double, 3>, std::uint32_t> ids_;
};

// The unit cube's surface, each face an n x n grid of squares cut in two, wound outward;
// then turned by a rotation, so that its faces need not lie on the bounding box's.
TExportMesh Cube(int n, double turn) {
  TWelder welder;
  const double c = std::cos(turn), s = std::sin(turn);
  const auto place = [&](double x, double y, double z) {
    // About z, then about x: no face stays parallel to a box face.
    const double x1 = c * x - s * y, y1 = s * x + c * y;
    return TVector3{x1, c * y1 - s * z, s * y1 + c * z};
  };
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          TVector3 q[4];
          const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
          for (int m = 0; m < 4; ++m) {
            double p[3];
            p[axis] = side;
            p[(axis + 1) % 3] = double(i + du[m]) / n;
            p[(axis + 2) % 3] = double(j + dv[m]) / n;
            q[m] = place(p[0], p[1], p[2]);
          }
          if (side == 1) {
            welder.Add(q[0], q[1], q[2]);
            welder.Add(q[0], q[2], q[3]);
          } else {
            welder.Add(q[0], q[2], q[1]);
            welder.Add(q[0], q[3], q[2]);
          }
        }
    }
  }
  return welder.Mesh;
}

// The octahedron's faces cut into four levels times, corners pushed onto the sphere of radius r.
TExportMesh Sphere(int levels, double r) {
  std::vector<std::array<TVector3, 3>> faces;
  const TVector3 axes[6] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int m = 0; m < 4; ++m) {
    faces.push_back({axes[m], axes[(m + 1) % 4], axes[4]});
    faces.push_back({axes[(m + 1) % 4], axes[m], axes[5]});
  }
  const auto onSphere = [r](const TVector3& p) {
    const double length = std::sqrt(Dot(p, p));
    return TVector3{r * p.x / length, r * p.y / length, r * p.z / length};
  };
  for (auto& f : faces)
    for (auto& p : f) p = onSphere(p);
  for (int level = 0; level < levels; ++level) {
    std::vector<std::array<TVector3, 3>> finer;
    for (const auto& [a, b, c] : faces) {
      const TVector3 ab = onSphere(Along(a, b, 0.5)), bc = onSphere(Along(b, c, 0.5)),
                     ca = onSphere(Along(c, a, 0.5));
      finer.push_back({a, ab, ca});
      finer.push_back({ab, b, bc});
      finer.push_back({ca, bc, c});
      finer.push_back({ab, bc, ca});
    }
    faces = std::move(finer);
  }
  TWelder welder;
  for (const auto& [a, b, c] : faces) welder.Add(a, b, c);
  return welder.Mesh;
}

// An open sheet over the unit square, z = height(x, y), n x n squares.
TExportMesh Sheet(int n, const std::function<double(double, double)>& height) {
  TWelder welder;
  const auto at = [&](int i, int j) {
    const double x = double(i) / n, y = double(j) / n;
    return TVector3{x, y, height(x, y)};
  };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      welder.Add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      welder.Add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  return welder.Mesh;
}

TExportMesh FineCut(const char* formula, TMeshClosure closure, int resolution) {
  const TCompiledFormula compiled(formula, TParameterValues{1, 1, 1, 1});
  TFineMeshRequest request;
  request.Lower = {-3, -3, -3};
  request.Upper = {3, 3, 3};
  request.Resolution = resolution;
  request.Closure = closure;
  TCollectedMesh collected;
  TFineMeshFigures figures;
  EXPECT_TRUE(CutFineMesh(compiled, TCalculForm{}, request, collected, figures));
  collected.Mesh.SurfaceTriangles =
      collected.Mesh.Triangles.size() - static_cast<std::size_t>(figures.CapTriangles);
  return collected.Mesh;
}

double MeanEdge(const TExportMesh& mesh) {
  double sum = 0;
  for (const TTriangle& t : mesh.Triangles)
    for (int m = 0; m < 3; ++m) {
      const TVector3 d = Sub(mesh.Positions[t[m]], mesh.Positions[t[(m + 1) % 3]]);
      sum += std::sqrt(Dot(d, d));
    }
  return sum / (3.0 * static_cast<double>(mesh.Triangles.size()));
}

// Directed edges of one triangle: the mesh's open boundary.
std::vector<std::pair<std::uint32_t, std::uint32_t>> BoundaryEdges(const TExportMesh& mesh) {
  std::set<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (const TTriangle& t : mesh.Triangles)
    for (int m = 0; m < 3; ++m) edges.insert({t[m], t[(m + 1) % 3]});
  std::vector<std::pair<std::uint32_t, std::uint32_t>> open;
  for (const auto& [a, b] : edges)
    if (!edges.count({b, a})) open.push_back({a, b});
  return open;
}

struct TSimplifyCase {
  const char* Name;
  std::function<TExportMesh()> Make;
  double Tolerance;
  // The result's triangles at most this share of the given ones.
  double MostKept;
  // Simplified with the second core lent, in halves (meshes of some 20 000 triangles and
  // more) before the whole.
  bool TwoCores = false;
};

const TSimplifyCase Cases[] = {
    {"cube on the box", [] { return Cube(8, 0); }, 1e-3, 12.0 / 768},
    {"turned cube", [] { return Cube(8, 0.4); }, 1e-3, 24.0 / 768},
    {"sphere", [] { return Sphere(5, 2); }, 0.01, 0.2},
    {"flat sheet", [] { return Sheet(12, [](double, double) { return 0.0; }); }, 1e-3, 8.0 / 288},
    {"wavy sheet",
     [] { return Sheet(24, [](double x, double y) { return 0.1 * std::sin(6 * x) * y; }); }, 2e-3,
     0.5},
    {"gyroid open",
     [] {
       return FineCut("sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)", TMeshClosure::Open,
                      48);
     },
     0.02, 0.6},
    {"gyroid closed",
     [] {
       return FineCut("sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)",
                      TMeshClosure::ClosedAtBox, 24);
     },
     0.02, 0.6},
    {"octahedron closed",
     [] { return FineCut("abs(x)+abs(y)+abs(z)-2", TMeshClosure::ClosedAtBox, 24); }, 0.01, 0.2},
    {"gyroid open on two cores",
     [] {
       return FineCut("sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)", TMeshClosure::Open,
                      48);
     },
     0.02, 0.6, true},
    {"gyroid closed on two cores",
     [] {
       return FineCut("sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)",
                      TMeshClosure::ClosedAtBox, 32);
     },
     0.02, 0.6, true},
};

class MeshSimplify : public ::testing::TestWithParam<TSimplifyCase> {};

// The result is a 2-manifold wound as the given mesh, closed where it was closed, with no
// triangles through each other, fewer triangles, and every given vertex within the reported
// deviation (checked here against every triangle), which is within the tolerance.
TEST_P(MeshSimplify, KeepsTheSurfaceWithinTheToleranceAndItsShape) {
  const TSimplifyCase& c = GetParam();
  const TExportMesh given = c.Make();
  ASSERT_TRUE(IsManifold(given));
  const double bin = 4 * MeanEdge(given);
  ASSERT_EQ(CrossingPairs(given, bin), 0);
  TSimplifyFigures figures;
  TCoreShare cores;
  const TExportMesh result =
      SimplifyMesh(given, c.Tolerance, figures, nullptr, {}, c.TwoCores ? &cores : nullptr);
  EXPECT_EQ(figures.TrianglesBefore, static_cast<std::int64_t>(given.Triangles.size()));
  EXPECT_EQ(figures.TrianglesAfter, static_cast<std::int64_t>(result.Triangles.size()));
  EXPECT_LE(static_cast<double>(result.Triangles.size()),
            c.MostKept * static_cast<double>(given.Triangles.size()))
      << result.Triangles.size() << " of " << given.Triangles.size();
  EXPECT_TRUE(IsManifold(result));
  EXPECT_EQ(IsWatertight(result), IsWatertight(given));
  EXPECT_EQ(CrossingPairs(result, bin), 0);
  if (IsWatertight(given)) {
    const double volume = EnclosedVolume(given);
    EXPECT_NEAR(EnclosedVolume(result), volume, 0.01 * std::abs(volume));
  }
  EXPECT_LE(figures.Deviation, c.Tolerance);
  EXPECT_GE(figures.Deviation, std::max(figures.VertexDeviation, figures.SurfaceDeviation));
  // Checked by brute force at some 150 vertices each way.
  double worst = 0;
  const std::size_t stride = given.Positions.size() / 150 + 1;
  for (std::size_t v = 0; v < given.Positions.size(); v += stride)
    worst = std::max(worst, DistanceToMesh(given.Positions[v], result));
  EXPECT_LE(worst, figures.VertexDeviation * (1 + 1e-9) + 1e-15);
  worst = 0;
  for (std::size_t v = 0; v < result.Positions.size(); v += result.Positions.size() / 150 + 1)
    worst = std::max(worst, DistanceToMesh(result.Positions[v], given));
  EXPECT_LE(worst, figures.SurfaceDeviation * (1 + 1e-9) + 1e-15);
}

// An open sheet keeps its rim: the result's rim runs through given rim vertices, unmoved,
// and passes within the tolerance of every given one; the sheet's corners stay.
TEST(MeshSimplifyBoundary, OpenRimStaysWhereItWas) {
  const double tolerance = 2e-3;
  const TExportMesh given =
      Sheet(24, [](double x, double y) { return 0.1 * std::sin(6 * x) * std::cos(5 * y); });
  TSimplifyFigures figures;
  const TExportMesh result = SimplifyMesh(given, tolerance, figures);
  ASSERT_LT(result.Triangles.size(), given.Triangles.size() / 2);
  std::set<std::array<double, 3>> rim;
  for (const auto& [a, b] : BoundaryEdges(given))
    for (const std::uint32_t v : {a, b})
      rim.insert({given.Positions[v].x, given.Positions[v].y, given.Positions[v].z});
  const auto resultRim = BoundaryEdges(result);
  ASSERT_GE(resultRim.size(), 4u);
  for (const auto& [a, b] : resultRim) {
    const TVector3& p = result.Positions[a];
    EXPECT_TRUE(rim.count({p.x, p.y, p.z})) << p.x << " " << p.y << " " << p.z;
  }
  for (const auto& [x, y, z] : rim) {
    const TVector3 p{x, y, z};
    double best = INFINITY;
    for (const auto& [a, b] : resultRim)
      best = std::min(best, DistanceToTriangle(p, result.Positions[a], result.Positions[b],
                                               result.Positions[b]));
    EXPECT_LE(best, tolerance) << x << " " << y << " " << z;
  }
  for (const std::array<double, 3> corner : {std::array<double, 3>{0, 0, 0},
                                             {1, 0, 0.1 * std::sin(6.0)},
                                             {0, 1, 0},
                                             {1, 1, 0.1 * std::sin(6.0) * std::cos(5.0)}}) {
    bool kept = false;
    for (const TVector3& p : result.Positions)
      kept = kept || (p.x == corner[0] && p.y == corner[1] && std::abs(p.z - corner[2]) < 1e-12);
    EXPECT_TRUE(kept) << corner[0] << " " << corner[1];
  }
}

// The simplified sphere lies within the tolerance of the exact sphere, beyond what the
// given chords already cut inside it: corners, edge middles and centres.
TEST(MeshSimplifySphere, StaysNearTheExactSphere) {
  const double radius = 2, tolerance = 0.01;
  const TExportMesh given = Sphere(5, radius);
  double chord = 0;
  for (const TTriangle& t : given.Triangles) {
    const TVector3 m = Along(Along(given.Positions[t[0]], given.Positions[t[1]], 0.5),
                             given.Positions[t[2]], 1.0 / 3);
    chord = std::max(chord, radius - std::sqrt(Dot(m, m)));
  }
  TSimplifyFigures figures;
  const TExportMesh result = SimplifyMesh(given, tolerance, figures);
  ASSERT_LT(result.Triangles.size(), given.Triangles.size() / 5);
  for (const TTriangle& t : result.Triangles) {
    const TVector3 &a = result.Positions[t[0]], &b = result.Positions[t[1]],
                   &c = result.Positions[t[2]];
    for (const TVector3& p : {a, Along(a, b, 0.5), Along(b, c, 0.5), Along(c, a, 0.5),
                              Along(Along(a, b, 0.5), c, 1.0 / 3)}) {
      const double r = std::sqrt(Dot(p, p));
      EXPECT_LE(r, radius + tolerance);
      EXPECT_GE(r, radius - tolerance - 1.5 * chord);
    }
  }
}

// On one core or two, the share done rises from 0 as the collapses go, never back, to at
// most 1, told on the calling thread; and what the calls of either core throw ends the
// simplification and leaves it, the second core's included.
TEST(MeshSimplifyProgress, RisesAsItGoesAndAThrowEndsIt) {
  const TExportMesh given =
      FineCut("sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)", TMeshClosure::Open, 32);
  struct TStopped {};
  for (const bool twoCores : {false, true}) {
    SCOPED_TRACE(twoCores ? "two cores" : "one core");
    TCoreShare cores;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<double> heard;
    TSimplifyFigures figures;
    SimplifyMesh(
        given, 0.02, figures, nullptr,
        [&](double done) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          heard.push_back(done);
        },
        twoCores ? &cores : nullptr);
    ASSERT_GT(heard.size(), 10u);
    EXPECT_EQ(heard.front(), 0.0);
    EXPECT_LE(heard.back(), 1.0);
    for (std::size_t i = 1; i < heard.size(); ++i) EXPECT_LE(heard[i - 1], heard[i]);
    // Told along the way, not only at its ends.
    const std::set<double> between(std::upper_bound(heard.begin(), heard.end(), 0.1),
                                   std::lower_bound(heard.begin(), heard.end(), 0.9));
    EXPECT_GE(between.size(), 5u);
    // A stop asked after the start ends it, heard on this core or the other.
    for (const bool onStep : {true, false}) {
      std::atomic<int> calls{0};
      const auto stopLate = [&calls] {
        if (++calls > 3) throw TStopped();
      };
      EXPECT_THROW(SimplifyMesh(
                       given, 0.02, figures, nullptr,
                       [&](double) {
                         if (onStep) stopLate();
                       },
                       twoCores ? &cores : nullptr,
                       [&] {
                         if (!onStep) stopLate();
                       }),
                   TStopped);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Meshes, MeshSimplify, ::testing::ValuesIn(Cases), [](const auto& row) {
  std::string name = row.param.Name;
  for (char& ch : name)
    if (ch == ' ') ch = '_';
  return name;
});

}  // namespace
}  // namespace tsurf
