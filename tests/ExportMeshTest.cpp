#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "FakePanel.h"
#include "render/Graph3d.h"
#include "run/RunMesh.h"
#include "run/SurfaceRun.h"
#include "surface/CellLoops.h"  // InsideCornersJoined
#include "surface/ExportMesh.h"
#include "surface/SampleGrid.h"
#include "surface/Surface.h"

namespace tsurf {
namespace {

constexpr const char* Gyroid = "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)";

struct TMeshCase {
  std::string Name;
  std::string Formula;
  int Nodes = 25;
  double Box[6] = {-3, 3, -3, 3, -3, 3};  // x1 x2 y1 y2 z1 z2
};

std::string Text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Runs the case as the panel would and keeps the run, whose grid the mesh is cut from.
std::unique_ptr<TSurfaceRun> RunCase(const TMeshCase& c) {
  auto run = std::make_unique<TSurfaceRun>();
  TDraw3D draw;
  draw.InitImage(64, 64);
  draw.InitMemoryImage(64, 64);
  const TPanelField fields[6] = {TPanelField::DefX1, TPanelField::DefX2, TPanelField::DefY1,
                                 TPanelField::DefY2, TPanelField::DefZ1, TPanelField::DefZ2};
  testing::TFakePanel panel;
  panel.Set(TPanelField::Formula, c.Formula).Set(TPanelField::NodalPoints, std::to_string(c.Nodes));
  for (int b = 0; b < 6; ++b) panel.Set(fields[b], Text(c.Box[b]));
  const TRunOutcome outcome = run->Plocha(panel, draw);
  EXPECT_EQ(outcome.End, TRunEnd::Finished) << c.Name << ": " << outcome.Message;
  return run;
}

// Whether a grid-unit position lies on a face of the box.
bool OnBox(const TVector3& p, const TSurface& surface) {
  return p.x == 0 || p.y == 0 || p.z == 0 || p.x == surface.NodesX - 1 ||
         p.y == surface.NodesY - 1 || p.z == surface.NodesZ - 1;
}

// The properties every export mesh has, in grid units: no triangle without area, unit
// normals that agree with the winding on the surface, no directed edge twice (the winding
// agrees across every edge), and every edge in two triangles except, when open, on the box.
void ExpectPrintable(const std::string& name, const TExportMesh& mesh, const TSurface& surface,
                     TMeshClosure closure) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
  int againstWinding = 0, flat = 0, notUnit = 0;
  for (std::size_t t = 0; t < mesh.Triangles.size(); ++t) {
    const auto& triangle = mesh.Triangles[t];
    const TVector3 n = Cross(Minus(mesh.Positions[triangle[1]], mesh.Positions[triangle[0]]),
                             Minus(mesh.Positions[triangle[2]], mesh.Positions[triangle[0]]));
    if (!(std::sqrt(Dot(n, n)) > 1e-12)) ++flat;
    TVector3 sum{};
    for (int m = 0; m < 3; ++m) {
      ++directed[{triangle[m], triangle[(m + 1) % 3]}];
      const TMeshNormal& normal = mesh.Normals[triangle[m]];
      sum = {sum.x + normal.x, sum.y + normal.y, sum.z + normal.z};
    }
    if (t < mesh.SurfaceTriangles && !(Dot(sum, n) > 0)) ++againstWinding;
  }
  for (const TMeshNormal& n : mesh.Normals) {
    notUnit += !(std::fabs(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z - 1) < 1e-6);
  }
  EXPECT_EQ(flat, 0) << name;
  EXPECT_EQ(notUnit, 0) << name;
  EXPECT_EQ(againstWinding, 0) << name << " of " << mesh.SurfaceTriangles;
  int repeated = 0, unpaired = 0, unpairedInside = 0;
  for (const auto& [edge, count] : directed) {
    repeated += count > 1;
    if (directed.count({edge.second, edge.first}) == 0) {
      ++unpaired;
      unpairedInside += !(OnBox(mesh.Positions[edge.first], surface) &&
                          OnBox(mesh.Positions[edge.second], surface));
    }
  }
  EXPECT_EQ(repeated, 0) << name;
  EXPECT_EQ(unpairedInside, 0) << name;
  if (closure == TMeshClosure::ClosedAtBox) {
    EXPECT_EQ(unpaired, 0) << name;
    EXPECT_TRUE(IsWatertight(mesh)) << name;
    if (!mesh.Triangles.empty()) {
      EXPECT_GT(EnclosedVolume(mesh), 0) << name;
    }
  }
}

std::vector<TMeshCase> Cases() {
  std::vector<TMeshCase> cases = {
      {"sphere", "x^2+y^2+z^2-4"},
      {"torus", "(x^2+y^2+z^2+3)^2-16*(x^2+y^2)"},
      {"cylinder", "x^2+y^2-1"},
      {"gyroid 25", Gyroid},
      {"gyroid 101", Gyroid, 101},
      {"plane through nodes", "x"},
      {"saddle through nodes", "x*y"},
      {"hyperboloid through the box", "x^2+y^2-z^2-1", 31, {-2, 2.5, -2, 2, -1.5, 2}},
      {"everywhere inside", "0-1", 5},
      {"nowhere inside", "1", 5},
      {"thin sheet", "abs(z)-0.01", 17},
      // Undefined nodes take a huge positive value: the mesh closes where f stops being
      // defined.
      {"half ball, undefined for x < 0", "sqrt(x)+y^2+z^2-2", 25},
      {"undefined beyond two shells", "sqrt(9-x^2-y^2-z^2)-sqrt(x^2+y^2+z^2-1)-1", 41},
  };
  // Random formulas over random boxes, seeded so that a failure repeats.
  std::mt19937 random(20260615);
  std::uniform_real_distribution<double> coefficient(-2, 2), corner(-4, 1), size(0.5, 5);
  const char* terms[] = {"x^2",      "y^2",      "z^2", "x*y",   "y*z",
                         "sin(2*x)", "cos(3*y)", "z",   "x*y*z", "sin(x+z)"};
  for (int r = 0; r < 12; ++r) {
    TMeshCase c;
    c.Name = "random " + std::to_string(r);
    c.Formula = Text(coefficient(random));
    for (const char* term : terms) {
      const double weight = coefficient(random);
      c.Formula += (weight < 0 ? "-" : "+") + Text(std::fabs(weight)) + "*" + term;
    }
    c.Nodes = 5 + r * 5;
    for (int axis = 0; axis < 3; ++axis) {
      c.Box[axis * 2] = corner(random);
      c.Box[axis * 2 + 1] = c.Box[axis * 2] + size(random);
    }
    cases.push_back(c);
  }
  return cases;
}

TEST(ExportMesh, EveryCaseIsPrintableOpenAndClosed) {
  for (const TMeshCase& c : Cases()) {
    const auto run = RunCase(c);
    for (const TMeshClosure closure : {TMeshClosure::Open, TMeshClosure::ClosedAtBox}) {
      const TExportMesh mesh = ExtractExportMesh(run->Surface(), closure);
      ExpectPrintable(c.Name + (closure == TMeshClosure::Open ? " open" : " closed"), mesh,
                      run->Surface(), closure);
    }
  }
}

TEST(ExportMesh, ClosedSphereHasTheBallsVolume) {
  const auto run = RunCase({"sphere", "x^2+y^2+z^2-4", 101});
  const TExportMesh mesh = ExportRunMesh(*run, TMeshClosure::ClosedAtBox, 1);
  const double ball = 4.0 / 3.0 * M_PI * 8;  // 33.51
  EXPECT_NEAR(EnclosedVolume(mesh), ball, ball * 0.01);
  // Ten millimetres to the unit: a thousand times the volume.
  const TExportMesh scaled = ExportRunMesh(*run, TMeshClosure::ClosedAtBox, 10);
  EXPECT_NEAR(EnclosedVolume(scaled) / EnclosedVolume(mesh), 1000, 1e-6);
  for (const TVector3& p : scaled.Positions) ASSERT_NEAR(std::sqrt(Dot(p, p)), 20, 0.1);
}

TEST(ExportMesh, CapsBoundTheSolidCutByTheBox) {
  // The cylinder of radius 1 along z, closed at z = -3 and 3: volume 6 pi less the
  // polygon's shortfall; the box itself when f <= 0 everywhere; nothing when f > 0.
  const auto cylinder = RunCase({"cylinder", "x^2+y^2-1", 101});
  EXPECT_NEAR(EnclosedVolume(ExportRunMesh(*cylinder, TMeshClosure::ClosedAtBox, 1)), 6 * M_PI,
              6 * M_PI * 0.01);
  const auto inside = RunCase({"inside", "0-1", 5, {-1, 1, -1, 1, 0, 2}});
  const TExportMesh box = ExportRunMesh(*inside, TMeshClosure::ClosedAtBox, 1);
  EXPECT_DOUBLE_EQ(EnclosedVolume(box), 8);
  EXPECT_TRUE(ExtractExportMesh(inside->Surface(), TMeshClosure::Open).Triangles.empty());
  const auto outside = RunCase({"outside", "1", 5});
  EXPECT_TRUE(ExportRunMesh(*outside, TMeshClosure::ClosedAtBox, 1).Triangles.empty());
  EXPECT_TRUE(ExportRunMesh(*outside, TMeshClosure::ClosedAtBox, 1).Positions.empty());
}

TEST(ExportMesh, OneVertexPerCrossedEdgeWhereTheEdgeIsCut) {
  // The plane x = 0.33 over 0..1 with N = 11 nodes: every crossed edge runs along x between
  // nodes 3 and 4, so the vertices are the 11 x 11 of that plane, each 0.3 steps from x = 0.3.
  const auto run = RunCase({"plane", "x-0.33", 11, {0, 1, 0, 1, 0, 1}});
  const TExportMesh mesh = ExtractExportMesh(run->Surface(), TMeshClosure::Open);
  EXPECT_EQ(mesh.Positions.size(), 121u);
  EXPECT_EQ(mesh.Triangles.size(), 2u * 10u * 10u);
  for (std::size_t v = 0; v < mesh.Positions.size(); ++v) {
    EXPECT_NEAR(mesh.Positions[v].x, 3.3, 1e-9);
    EXPECT_NEAR(mesh.Normals[v].x, 1, 1e-12);
  }
}

TEST(ExportMesh, AmbiguousFaceIsResolvedAlikeFromBothCells) {
  // Two cells sharing the face x = 1, whose corners alternate in sign; every way round the
  // face gives the decider the same answer, and the two cells' loops meet without a gap.
  const double a = 1.0 / 3, b = -0.7, c = 0.9, d = -1e-3;
  const bool joined = detail::InsideCornersJoined(a, b, c, d);
  const double orders[][4] = {{b, c, d, a}, {c, d, a, b}, {d, a, b, c}, {a, d, c, b},
                              {d, c, b, a}, {c, b, a, d}, {b, a, d, c}};
  for (const auto& order : orders) {
    EXPECT_EQ(detail::InsideCornersJoined(order[0], order[1], order[2], order[3]), joined);
  }
  EXPECT_TRUE(detail::InsideCornersJoined(1, -1, 1, -2));   // saddle value -1/5
  EXPECT_FALSE(detail::InsideCornersJoined(2, -1, 1, -1));  // saddle value 1/5

  auto surface = std::make_unique<TSurface>();
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-1, 1);
  for (int trial = 0; trial < 200; ++trial) {
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) surface->SampleGrid[GridIndex(i, j, k)] = value(random);
    // The shared face's corners alternate.
    surface->SampleGrid[GridIndex(1, 0, 0)] = a;
    surface->SampleGrid[GridIndex(1, 1, 0)] = b;
    surface->SampleGrid[GridIndex(1, 1, 1)] = c;
    surface->SampleGrid[GridIndex(1, 0, 1)] = d;
    surface->NodesX = 3;
    surface->NodesY = 2;
    surface->NodesZ = 2;
    const TExportMesh mesh = ExtractExportMesh(*surface, TMeshClosure::ClosedAtBox);
    ASSERT_TRUE(IsWatertight(mesh)) << "trial " << trial;
  }
}

}  // namespace
}  // namespace tsurf
