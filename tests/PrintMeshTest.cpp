#include <Model/COM/NMR_DLLInterfaces.h>  // lib3mf 1.8's reader, to read the 3MF back
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "FakePanel.h"
#include "RenderCommand.h"
#include "base/CoreShare.h"
#include "files/MeshFile.h"
#include "render/Graph3d.h"
#include "run/PrintMesh.h"
#include "run/SurfaceRun.h"
#include "surface/ShellField.h"

namespace tsurf {
namespace {

constexpr const char* Gyroid = "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)";

std::unique_ptr<TSurfaceRun> RunFormula(const std::string& formula, int nodes,
                                        const std::string& low = "-3",
                                        const std::string& high = "3") {
  auto run = std::make_unique<TSurfaceRun>();
  TDraw3D draw;
  draw.InitImage(32, 32);
  draw.InitMemoryImage(32, 32);
  testing::TFakePanel panel;
  panel.Set(TPanelField::Formula, formula).Set(TPanelField::NodalPoints, std::to_string(nodes));
  for (const TPanelField field : {TPanelField::DefX1, TPanelField::DefY1, TPanelField::DefZ1})
    panel.Set(field, low);
  for (const TPanelField field : {TPanelField::DefX2, TPanelField::DefY2, TPanelField::DefZ2})
    panel.Set(field, high);
  const TRunOutcome outcome = run->Plocha(panel, draw);
  EXPECT_EQ(outcome.End, TRunEnd::Finished) << formula << ": " << outcome.Message;
  return run;
}

// ---- Triangles that cross each other ---------------------------------------------------

// Whether segment pq passes through the inside of triangle abc (touching counts not).
bool SegmentCrossesTriangle(const TVector3& p, const TVector3& q, const TVector3& a,
                            const TVector3& b, const TVector3& c) {
  const TVector3 d = Minus(q, p), e1 = Minus(b, a), e2 = Minus(c, a);
  const TVector3 h = Cross(d, e2);
  const double det = Dot(e1, h);
  const double scale = std::sqrt(Dot(e1, e1) * Dot(e2, e2) * Dot(d, d));
  if (std::abs(det) <= 1e-12 * scale) return false;  // parallel: left to the other edges
  const TVector3 s = Minus(p, a);
  const double u = Dot(s, h) / det;
  const TVector3 qv = Cross(s, e1);
  const double v = Dot(d, qv) / det;
  const double t = Dot(e2, qv) / det;
  constexpr double inner = 1e-9;
  return u > inner && v > inner && u + v < 1 - inner && t > inner && t < 1 - inner;
}

bool TrianglesCross(const std::array<TVector3, 3>& a, const std::array<TVector3, 3>& b) {
  for (int m = 0; m < 3; ++m) {
    if (SegmentCrossesTriangle(a[m], a[(m + 1) % 3], b[0], b[1], b[2]) ||
        SegmentCrossesTriangle(b[m], b[(m + 1) % 3], a[0], a[1], a[2])) {
      return true;
    }
  }
  return false;
}

// The pairs of triangles without a common vertex that cross, found through a uniform grid
// of cells about twice a triangle's size: only triangles that share a cell are compared,
// each pair once (in the first cell both bounding boxes share).
std::size_t CrossingPairs(const TExportMesh& mesh) {
  if (mesh.Triangles.empty()) return 0;
  TVector3 low = mesh.Positions[0], high = low;
  double extent = 0;
  for (const auto& t : mesh.Triangles) {
    for (const auto v : t) {
      const TVector3& p = mesh.Positions[v];
      low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
      high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    const TVector3 e = Minus(mesh.Positions[t[1]], mesh.Positions[t[0]]);
    extent += std::sqrt(Dot(e, e));
  }
  const double cell = 2 * extent / static_cast<double>(mesh.Triangles.size());
  const auto cellOf = [&](double c, double from) { return static_cast<int>((c - from) / cell); };
  std::map<std::array<int, 3>, std::vector<std::uint32_t>> cells;
  std::vector<std::array<int, 6>> range(mesh.Triangles.size());
  for (std::uint32_t t = 0; t < mesh.Triangles.size(); ++t) {
    TVector3 a = mesh.Positions[mesh.Triangles[t][0]], b = a;
    for (const auto v : mesh.Triangles[t]) {
      const TVector3& p = mesh.Positions[v];
      a = {std::min(a.x, p.x), std::min(a.y, p.y), std::min(a.z, p.z)};
      b = {std::max(b.x, p.x), std::max(b.y, p.y), std::max(b.z, p.z)};
    }
    range[t] = {cellOf(a.x, low.x), cellOf(a.y, low.y), cellOf(a.z, low.z),
                cellOf(b.x, low.x), cellOf(b.y, low.y), cellOf(b.z, low.z)};
    for (int i = range[t][0]; i <= range[t][3]; ++i)
      for (int j = range[t][1]; j <= range[t][4]; ++j)
        for (int k = range[t][2]; k <= range[t][5]; ++k) cells[{i, j, k}].push_back(t);
  }
  std::size_t crossing = 0;
  for (const auto& [key, members] : cells) {
    for (std::size_t m = 0; m < members.size(); ++m) {
      for (std::size_t n = m + 1; n < members.size(); ++n) {
        const auto& s = mesh.Triangles[members[m]];
        const auto& t = mesh.Triangles[members[n]];
        bool common = false;
        for (const auto v : s) common = common || std::find(t.begin(), t.end(), v) != t.end();
        if (common) continue;
        const auto& r = range[members[m]];
        const auto& q = range[members[n]];
        const std::array<int, 3> first{std::max(r[0], q[0]), std::max(r[1], q[1]),
                                       std::max(r[2], q[2])};
        if (first != key) continue;
        const std::array<TVector3, 3> a{mesh.Positions[s[0]], mesh.Positions[s[1]],
                                        mesh.Positions[s[2]]};
        const std::array<TVector3, 3> b{mesh.Positions[t[0]], mesh.Positions[t[1]],
                                        mesh.Positions[t[2]]};
        crossing += TrianglesCross(a, b);
      }
    }
  }
  return crossing;
}

TEST(PrintMesh, CrossingCheckerFindsTwoTrianglesThatPierceEachOther) {
  TExportMesh mesh;
  mesh.Positions = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, -1}, {0.5, 0.5, 1}, {3, 3, 0}};
  mesh.Triangles = {{0, 1, 2}, {3, 4, 5}};
  EXPECT_EQ(CrossingPairs(mesh), 1u);
  mesh.Positions[3].z = 0.5;  // now above the first triangle
  EXPECT_EQ(CrossingPairs(mesh), 0u);
}

// ---- Shells ----------------------------------------------------------------------------

// admesh, a common repair tool, finds nothing to repair.
void ExpectAdmeshClean(const std::string& name, const TExportMesh& mesh) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("tsurf-shell-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::create_directories(folder);
  std::string error;
  ASSERT_TRUE(WriteExportMesh(mesh, folder / "s.stl", TMeshFormat::Stl, error)) << error;
  const int status = std::system(("admesh " + testing::Quote(folder / "s.stl") + " >" +
                                  testing::Quote(folder / "admesh.txt") + " 2>&1")
                                     .c_str());
  const std::string report = testing::ReadFile(folder / "admesh.txt");
  std::filesystem::remove_all(folder);
  ASSERT_EQ(status, 0) << "admesh is missing or failed";
  for (const char* line : {"Degenerate facets     :     0", "Edges fixed           :     0",
                           "Facets removed        :     0", "Facets added          :     0",
                           "Facets reversed       :     0", "Backwards edges       :     0",
                           "Normals fixed         :     0"}) {
    EXPECT_NE(report.find(line), std::string::npos) << name << ": " << line << "\n" << report;
  }
}

struct TShellCase {
  std::string Name;
  std::string Formula;
  double Thickness;
};

// Thin beside the surfaces' curvature (the shell's volume is area x thickness less the
// Gaussian curvature times the thickness's square over 12: 1.2 % on average for the gyroid
// at 0.2, but 6.6 % at 0.3, where its narrow necks fill up), thick beside the grid's step
// of 0.1.
const TShellCase ShellCases[] = {
    {"gyroid", Gyroid, 0.2},
    {"plane", "z-0.3*x-0.2*y-0.1", 0.5},
    {"saddle", "z-x*y/4", 0.4},
    {"sphere", "x^2+y^2+z^2-4", 0.4},
};

TEST(PrintMesh, ShellsAreClosedManifoldsOfTheSurfacesAreaTimesTheThickness) {
  for (const TShellCase& c : ShellCases) {
    const auto fine = RunFormula(c.Formula, 101);
    const double area = ExportPrintMesh(*fine, {}).Report.Area;
    const auto run = RunFormula(c.Formula, 61);
    TPrintRequest request;
    request.Thickness = c.Thickness;
    const TPrintMesh shell = ExportPrintMesh(*run, request);
    const TMeshReport& report = shell.Report;
    EXPECT_TRUE(report.Closed) << c.Name;
    EXPECT_TRUE(IsWatertight(shell.Mesh)) << c.Name;
    EXPECT_EQ(report.NonManifoldEdges, 0u) << c.Name;
    EXPECT_EQ(report.OpenEdges, 0u) << c.Name;
    EXPECT_EQ(CrossingPairs(shell.Mesh), 0u) << c.Name;
    ExpectAdmeshClean(c.Name, shell.Mesh);
    EXPECT_NEAR(report.Volume, area * c.Thickness, 0.03 * area * c.Thickness) << c.Name;
    // The wall the distance field finds is the thickness asked for, where the box does
    // not cut it thinner.
    ASSERT_TRUE(report.Wall) << c.Name;
    EXPECT_LT(report.Wall->Thickness, c.Thickness * 1.15) << c.Name;
    // Two sides: the faces on the side where f < 0 take the inside colour.
    const auto inside = std::count(shell.InsideFace.begin(), shell.InsideFace.end(), 1);
    EXPECT_GT(inside, 0) << c.Name;
    EXPECT_LT(static_cast<std::size_t>(inside), shell.Mesh.Triangles.size()) << c.Name;
  }
}

// At a resolution of its own the shell is cut in parts of at most 96 cells a side, joined
// where they meet: 97 cells make eight parts, whose joins must hold as the rest does. The
// gyroid's refinement is the dearest, so it stays within one part; the wall's estimate is
// checked there alone, as it costs more than the shell.
TEST(PrintMesh, FineShellsAreClosedManifoldsAcrossTheirParts) {
  const int resolutions[] = {40, 97, 97, 97};
  for (std::size_t n = 0; n < std::size(ShellCases); ++n) {
    const TShellCase& c = ShellCases[n];
    const double area = ExportPrintMesh(*RunFormula(c.Formula, 101), {}).Report.Area;
    const auto run = RunFormula(c.Formula, 25);
    TPrintRequest request;
    request.Thickness = c.Thickness;
    request.EstimateWall = n == 0;
    TFineMeshFigures figures;
    const TPrintMesh shell = ExportFinePrintMesh(*run, request, resolutions[n], true, figures);
    const TMeshReport& report = shell.Report;
    EXPECT_TRUE(report.Closed) << c.Name;
    EXPECT_TRUE(IsWatertight(shell.Mesh)) << c.Name;
    EXPECT_EQ(report.NonManifoldEdges, 0u) << c.Name;
    EXPECT_EQ(CrossingPairs(shell.Mesh), 0u) << c.Name;
    ExpectAdmeshClean("fine-" + c.Name, shell.Mesh);
    EXPECT_NEAR(report.Volume, area * c.Thickness, 0.03 * area * c.Thickness) << c.Name;
    EXPECT_EQ(report.Wall.has_value(), request.EstimateWall) << c.Name;
    if (report.Wall) {
      EXPECT_NEAR(report.Wall->Thickness, c.Thickness, 0.15 * c.Thickness) << c.Name;
    }
    // Wound outward: the enclosed volume is positive, and each vertex's normal leans the
    // way of its triangles.
    EXPECT_GT(EnclosedVolume(shell.Mesh), 0) << c.Name;
    std::size_t against = 0;
    for (const auto& t : shell.Mesh.Triangles) {
      const TVector3 face = Cross(Minus(shell.Mesh.Positions[t[1]], shell.Mesh.Positions[t[0]]),
                                  Minus(shell.Mesh.Positions[t[2]], shell.Mesh.Positions[t[0]]));
      const TMeshNormal& normal = shell.Mesh.Normals[t[0]];
      against += Dot(face, {normal.x, normal.y, normal.z}) < 0;
    }
    EXPECT_LT(against, shell.Mesh.Triangles.size() / 100) << c.Name;
    const auto inside = std::count(shell.InsideFace.begin(), shell.InsideFace.end(), 1);
    EXPECT_GT(inside, 0) << c.Name;
    EXPECT_LT(static_cast<std::size_t>(inside), shell.Mesh.Triangles.size()) << c.Name;
    if (c.Name == "plane") {
      // Parts cut on two cores are joined in their order: the same mesh as on one.
      TCoreShare cores;
      const TPrintMesh shared =
          ExportFinePrintMesh(*run, request, resolutions[n], true, figures, &cores);
      EXPECT_TRUE(shared.Mesh.Triangles == shell.Mesh.Triangles) << c.Name;
      EXPECT_EQ(shared.Mesh.Positions.size(), shell.Mesh.Positions.size()) << c.Name;
      EXPECT_TRUE(std::equal(shared.Mesh.Positions.begin(), shared.Mesh.Positions.end(),
                             shell.Mesh.Positions.begin(), shell.Mesh.Positions.end(),
                             [](const TVector3& a, const TVector3& b) {
                               return a.x == b.x && a.y == b.y && a.z == b.z;
                             }))
          << c.Name;
    }
  }
}

TEST(PrintMesh, DistanceIsRefinedToTheTrueOneOffCurvedSurfaces) {
  // |f| / |grad f| of x^2+y^2+z^2-4 is 0.45 at radius 1.6 and 0.285 at radius 2.3; the foot
  // point gives the true 0.4 and 0.3.
  const TPointFunction sphere = [](const TVector3& p) -> std::optional<TPointProbe> {
    return TPointProbe{Dot(p, p) - 4, {2 * p.x, 2 * p.y, 2 * p.z}};
  };
  EXPECT_NEAR(*SurfaceDistance(sphere, {1.6, 0, 0}, 1), 0.4, 1e-9);
  EXPECT_NEAR(*SurfaceDistance(sphere, {0, 2.3, 0}, 1), 0.3, 1e-9);
  EXPECT_NEAR(*SurfaceDistance(sphere, {1.2, 1.2, -1.2}, 1), std::sqrt(3 * 1.44) - 2, 1e-9);
  // Beyond the reach of the refinement the first estimate stands.
  EXPECT_NEAR(*SurfaceDistance(sphere, {1.6, 0, 0}, 0.1), 0.45, 1e-12);
  // The parabola z = x^2 seen from (1, 0, 0): |f| / |grad f| is 1 / sqrt(5); the nearest
  // point has 2 x^3 + x - 1 = 0, found here by halving.
  const TPointFunction parabola = [](const TVector3& p) -> std::optional<TPointProbe> {
    return TPointProbe{p.z - p.x * p.x, {-2 * p.x, 0, 1}};
  };
  double low = 0, high = 1;
  for (int step = 0; step < 100; ++step) {
    const double middle = (low + high) / 2;
    (2 * middle * middle * middle + middle - 1 < 0 ? low : high) = middle;
  }
  EXPECT_NEAR(*SurfaceDistance(parabola, {1, 0, 0}, 1),
              std::sqrt((1 - low) * (1 - low) + low * low * low * low), 1e-8);
  const TPointFunction half = [](const TVector3& p) -> std::optional<TPointProbe> {
    if (p.x < 0) return std::nullopt;
    return TPointProbe{p.z, {0, 0, 1}};
  };
  EXPECT_FALSE(SurfaceDistance(half, {-1, 0, 0.5}, 1));
  EXPECT_NEAR(*SurfaceDistance(half, {1, 0, 0.5}, 1), 0.5, 1e-12);
}

TEST(PrintMesh, ShellStopsWhereTheFormulaIsUndefined) {
  // The plane z = 0 defined for x >= 0 only: a slab of 6 x 3 x 0.4 (up to half a step where
  // the domain ends), closed.
  const auto run = RunFormula("z+0*sqrt(x)", 61);
  TPrintRequest request;
  request.Thickness = 0.4;
  const TPrintMesh shell = ExportPrintMesh(*run, request);
  EXPECT_TRUE(shell.Report.Closed);
  EXPECT_EQ(shell.Report.Bodies.size(), 1u);
  EXPECT_NEAR(shell.Report.Volume, 6 * 3 * 0.4, 6 * 0.1 * 0.4);
  EXPECT_GT(shell.Report.Low.x, -0.06);
}

// ---- Size, place and report ------------------------------------------------------------

TEST(PrintMesh, SizeGivesTheLongestSideAndPlaceSetsItOnThePlate) {
  const auto sphere = RunFormula("x^2+y^2+z^2-4", 41);
  const auto gyroid = RunFormula(Gyroid, 41);
  struct TCase {
    const char* Name;
    const TSurfaceRun* Run;
    double Thickness;
    double Size;
    int Resolution;  // 0: the run's grid
  } cases[] = {{"ball", sphere.get(), 0, 50, 0},
               {"gyroid shell", gyroid.get(), 0.3, 123.456, 0},
               {"fine ball", sphere.get(), 0, 50, 30},
               {"fine gyroid shell", gyroid.get(), 0.3, 123.456, 24}};
  for (const TCase& c : cases) {
    TPrintRequest request;
    request.Closure = TMeshClosure::ClosedAtBox;
    request.Thickness = c.Thickness;
    request.MillimetresPerUnit = 7;  // replaced by the size
    request.LongestSide = c.Size;
    request.Placement = TMeshPlacement::OnPlate;
    request.EstimateWall = false;
    TFineMeshFigures figures;
    const TMeshReport report =
        c.Resolution > 0 ? ExportFinePrintMesh(*c.Run, request, c.Resolution, false, figures).Report
                         : ExportPrintMesh(*c.Run, request).Report;
    EXPECT_TRUE(report.Closed) << c.Name;
    const TVector3 size = Minus(report.High, report.Low);
    EXPECT_NEAR(std::max({size.x, size.y, size.z}), c.Size, 1e-6) << c.Name;
    EXPECT_EQ(report.Low.z, 0) << c.Name;
    EXPECT_NEAR(report.Low.x + report.High.x, 0, 1e-9) << c.Name;
    EXPECT_NEAR(report.Low.y + report.High.y, 0, 1e-9) << c.Name;
  }
  // Without a size or a place the mesh keeps the world's coordinates times the scale.
  TPrintRequest plain;
  plain.Closure = TMeshClosure::ClosedAtBox;
  plain.MillimetresPerUnit = 10;
  const TMeshReport report = ExportPrintMesh(*sphere, plain).Report;
  EXPECT_NEAR(report.Low.z, -20, 0.05);
  EXPECT_NEAR(report.High.x, 20, 0.05);
}

TEST(PrintMesh, ReportMeasuresKnownSolids) {
  struct TSolid {
    const char* Name;
    const char* Formula;
    double Volume;       // mm^3 at 1 mm per unit
    std::size_t Bodies;  // separate solids
    double Wall;         // the thinnest wall; -1 where it is no one number
    bool ThinWarning;    // thinner than 0.8 mm
    bool PointOnPlate;   // stands on the plate by a point
  } solids[] = {
      {"ball", "x^2+y^2+z^2-4", 4.0 / 3 * std::numbers::pi * 8, 1, 4, false, false},
      {"two balls", "((x-1.5)^2+y^2+z^2-1)*((x+1.5)^2+y^2+z^2-1)", 2 * 4.0 / 3 * std::numbers::pi,
       2, 2, false, false},
      // Its tip on the plate, and thin there.
      {"cone on its tip", "x^2+y^2-(z+3)^2/9", 8 * std::numbers::pi, 1, -1, true, true},
      {"slab 0.4 thick", "abs(z)-0.2", 36 * 0.4, 1, 0.4, true, false},
      // Caps alone: the box cuts it, the surface has no wall in it.
      {"the box", "0-1", 216, 1, 0, false, false},
  };
  for (const TSolid& s : solids) {
    const auto run = RunFormula(s.Formula, 101);
    TPrintRequest request;
    request.Closure = TMeshClosure::ClosedAtBox;
    request.Placement = TMeshPlacement::OnPlate;
    const TMeshReport report = ExportPrintMesh(*run, request).Report;
    EXPECT_TRUE(report.Closed) << s.Name;
    EXPECT_NEAR(report.Volume, s.Volume, s.Volume * 0.01) << s.Name;
    EXPECT_EQ(report.Bodies.size(), s.Bodies) << s.Name;
    EXPECT_EQ(report.Wall.has_value(), s.Wall != 0) << s.Name;
    if (s.Wall > 0 && report.Wall) {
      EXPECT_NEAR(report.Wall->Thickness, s.Wall, std::max(0.05 * s.Wall, 0.03)) << s.Name;
    }
    std::string warnings;
    for (const std::string& w : report.Warnings) warnings += w + "\n";
    EXPECT_EQ(warnings.find("thinner than the least wall") != std::string::npos, s.ThinWarning)
        << s.Name << ": " << warnings;
    EXPECT_EQ(warnings.find("touches the plate at a point") != std::string::npos, s.PointOnPlate)
        << s.Name << ": " << warnings;
  }
}

// ---- The command line ------------------------------------------------------------------

class PrintCli : public testing::TRenderCommandTest {};

std::string MetadataValue(NMR::PLib3MFModel* model, const std::string& key) {
  DWORD count = 0;
  NMR::lib3mf_model_getmetadatacount(model, &count);
  for (DWORD m = 0; m < count; ++m) {
    char buffer[4096];
    ULONG needed = 0;
    NMR::lib3mf_model_getmetadatakeyutf8(model, m, buffer, sizeof buffer, &needed);
    if (key != buffer) continue;
    NMR::lib3mf_model_getmetadatavalueutf8(model, m, buffer, sizeof buffer, &needed);
    return buffer;
  }
  return "(none)";
}

TEST_F(PrintCli, ThreeMfCarriesTheFormulaTheColoursAndOneObjectPerBody) {
  const auto result = Render({"--formula", "((x-1.5)^2+y^2+z^2-1)*((x+1.5)^2+y^2+z^2-1)", "--param",
                              "b=0.5", "--nodes", "41", "--mesh-thickness", "0.2", "--inside-color",
                              "200,10,20", "--color", "1,2,3", "--mesh", File("two.3mf")});
  ASSERT_EQ(result.Status, 0) << result.Err;
  using namespace NMR;
  PLib3MFModel* rawModel = nullptr;
  ASSERT_EQ(lib3mf_createmodel(&rawModel), LIB3MF_OK);
  const std::unique_ptr<PLib3MFBase, void (*)(PLib3MFBase*)> model(
      rawModel, [](PLib3MFBase* p) { lib3mf_release(p); });
  PLib3MFModelReader* rawReader = nullptr;
  ASSERT_EQ(lib3mf_model_queryreader(rawModel, "3mf", &rawReader), LIB3MF_OK);
  const std::unique_ptr<PLib3MFBase, void (*)(PLib3MFBase*)> reader(
      rawReader, [](PLib3MFBase* p) { lib3mf_release(p); });
  ASSERT_EQ(lib3mf_reader_readfromfileutf8(rawReader, File("two.3mf").c_str()), LIB3MF_OK);
  EXPECT_EQ(MetadataValue(rawModel, "Title"), "((x-1.5)^2+y^2+z^2-1)*((x+1.5)^2+y^2+z^2-1)");
  EXPECT_EQ(MetadataValue(rawModel, "Designer"), "tsurf");
  EXPECT_EQ(MetadataValue(rawModel, "Description"),
            "f(x,y,z) = ((x-1.5)^2+y^2+z^2-1)*((x+1.5)^2+y^2+z^2-1); box x -3..3, y -3..3, "
            "z -3..3; parameters a=1 b=0.5 c=1 d=1; shell 0.2 units thick; 1 unit = 1 mm");
  // Two shells, each closed; the colours of both sides among the materials.
  int objects = 0, materials = 0;
  std::vector<std::array<BYTE, 3>> colours;
  PLib3MFModelResourceIterator* rawIterator = nullptr;
  ASSERT_EQ(lib3mf_model_getresources(rawModel, &rawIterator), LIB3MF_OK);
  const std::unique_ptr<PLib3MFBase, void (*)(PLib3MFBase*)> iterator(
      rawIterator, [](PLib3MFBase* p) { lib3mf_release(p); });
  BOOL more = false;
  while (lib3mf_resourceiterator_movenext(rawIterator, &more) == LIB3MF_OK && more) {
    PLib3MFModelResource* resource = nullptr;
    lib3mf_resourceiterator_getcurrent(rawIterator, &resource);
    BOOL isMesh = false;
    lib3mf_object_ismeshobject(resource, &isMesh);
    if (isMesh) {
      ++objects;
      DWORD triangles = 0;
      lib3mf_meshobject_gettrianglecount(resource, &triangles);
      EXPECT_GT(triangles, 100u);
    } else {
      DWORD count = 0;
      if (lib3mf_basematerial_getcount(resource, &count) == LIB3MF_OK) {
        materials += static_cast<int>(count);
        for (DWORD m = 0; m < count; ++m) {
          BYTE r = 0, g = 0, b = 0, a = 0;
          lib3mf_basematerial_getdisplaycolor(resource, m, &r, &g, &b, &a);
          colours.push_back({r, g, b});
        }
      }
    }
    lib3mf_release(resource);
  }
  EXPECT_EQ(objects, 2);
  EXPECT_EQ(materials, 2);
  EXPECT_EQ(colours, (std::vector<std::array<BYTE, 3>>{{1, 2, 3}, {200, 10, 20}}));
  EXPECT_NE(result.Err.find("2 bodies, closed"), std::string::npos) << result.Err;
}

TEST_F(PrintCli, EmptyMeshIsRefusedUnlessAllowed) {
  const auto refused = Render({"--formula", "x^2+y^2+z^2+1", "--mesh", File("e.3mf")});
  EXPECT_EQ(refused.Status, 2);
  EXPECT_NE(refused.Err.find(File("e.3mf").string() +
                             ": the surface does not meet the box, so there is no mesh to print"),
            std::string::npos)
      << refused.Err;
  EXPECT_FALSE(std::filesystem::exists(File("e.3mf")));
  const auto allowed =
      Render({"--formula", "x^2+y^2+z^2+1", "--mesh", File("e.3mf"), "--mesh-allow-empty"});
  EXPECT_EQ(allowed.Status, 0) << allowed.Err;
  EXPECT_TRUE(std::filesystem::exists(File("e.3mf")));
}

TEST_F(PrintCli, StatsReportTheSizeAndWarnings) {
  const auto result = Render({"--formula", "x^2+y^2-(z+3)^2/9", "--nodes", "41", "--mesh-closed",
                              "--mesh-size", "80", "--mesh", File("cone.stl"), "--stats"});
  ASSERT_EQ(result.Status, 0) << result.Err;
  EXPECT_NE(result.Out.find(",80],\"low\":["), std::string::npos) << result.Out;
  EXPECT_NE(result.Out.find(",0],\"area\":"), std::string::npos) << result.Out;
  EXPECT_NE(result.Out.find("\"bodies\":1,\"open_edges\":0,\"non_manifold_edges\":0"),
            std::string::npos)
      << result.Out;
  EXPECT_NE(result.Err.find("warning: The body touches the plate at a point"), std::string::npos)
      << result.Err;
  const auto colored = Render({"--formula", "x^2+y^2+z^2-4", "--nodes", "11", "--mesh-color",
                               "--color", "9,8,7", "--mesh", File("ball.ply")});
  ASSERT_EQ(colored.Status, 0) << colored.Err;
  EXPECT_NE(testing::ReadFile(File("ball.ply")).find("property uchar red"), std::string::npos);
}

// A fine mesh takes a shell, a size, a place on the plate and colours (held whole for them);
// the thinnest wall, the report's dearest figure, is estimated only where a print is meant:
// a shell, a size or a least wall given.
TEST_F(PrintCli, FineMeshesTakeEveryPrintOptionAndTheWallIsEstimatedOnRequest) {
  const std::string ball = "x^2+y^2+z^2-4";
  const struct {
    std::vector<std::string> Options;
    bool Wall;
    const char* StatsPart;
  } rows[] = {
      {{"--mesh-resolution", "40", "--mesh-thickness", "0.4", "--mesh-size", "50", "--mesh-color",
        "--inside-color", "1,2,3"},
       true,
       "\"closed\":true,\"watertight\":true,"},
      {{"--mesh-resolution", "24", "--mesh-closed", "--mesh-place", "plate"},
       false,
       ",0],\"area\":"},
      // Streamed, a fine mesh has no report; a least wall asks for one.
      {{"--mesh-resolution", "24", "--mesh-closed", "--min-wall", "1"},
       true,
       "\"bodies\":1,\"open_edges\":0,\"non_manifold_edges\":0,"},
      {{"--mesh-closed"}, false, "\"size\":[4,4,4],\"low\":[-2,-2,-2]"},
      {{"--mesh-closed", "--min-wall", "1"}, true, "\"bodies\":1,"},
      {{"--mesh-closed", "--mesh-size", "40"}, true, "\"size\":[40,40,40]"},
      // Thinner than two cells of 0.25: a shell that may come apart, and a note that says so.
      {{"--mesh-thickness", "0.4"}, true, "\"closed\":true,"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> arguments{"--formula", ball, "--mesh", File("b.ply"), "--stats"};
    arguments.insert(arguments.end(), row.Options.begin(), row.Options.end());
    const auto result = Render(arguments);
    std::string name;
    for (const std::string& option : row.Options) name += option + " ";
    ASSERT_EQ(result.Status, 0) << name << ": " << result.Err;
    EXPECT_NE(result.Out.find(row.StatsPart), std::string::npos) << name << ": " << result.Out;
    EXPECT_EQ(result.Out.find("\"thinnest_wall\":null") == std::string::npos, row.Wall) << name;
    EXPECT_EQ(result.Err.find(", thinnest wall ") != std::string::npos, row.Wall) << name;
    EXPECT_EQ(result.Err.find("note: " + File("b.ply").string() +
                              ": the shell is 0.4 thick, less than two cells of 0.25") !=
                  std::string::npos,
              name == "--mesh-thickness 0.4 ")
        << name << ": " << result.Err;
    const bool colours = name.find("--mesh-color") != std::string::npos;
    EXPECT_EQ(testing::ReadFile(File("b.ply")).find("property uchar red") != std::string::npos,
              colours)
        << name;
  }
}

}  // namespace
}  // namespace tsurf
