/*
 * Tests the mesh file writers by writing a computed surface and reading each file back. The
 * fixture's Export finishes a surface run from a fake panel and turns it into a mesh closed at the
 * box, and Write picks the format from the file's extension before writing. PLY, OBJ and 3MF must
 * give back the same triangles and float positions, and STL facets must carry unit normals that
 * follow each facet's winding. Further tests check that empty meshes give valid files, that admesh
 * finds nothing to repair, and that a failed write leaves the earlier file and no stray file
 * beside it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FakePanel.h"
#include "MeshReadBack.h"
#include "RenderCommand.h"
#include "files/MeshFile.h"
#include "files/OutputFile.h"
#include "render/Graph3d.h"
#include "run/RunMesh.h"
#include "run/SurfaceRun.h"

namespace tsurf {
namespace {

namespace fs = std::filesystem;
using testing::Read3mf;
using testing::ReadFile;
using testing::ReadObj;
using testing::ReadPly;
using testing::ReadStl;
using testing::Take;
using testing::TReadMesh;
using testing::TStlFacet;

// Narrows to the float precision the files store, so PLY, OBJ and STL positions can be compared
// with tolerance zero.
std::array<float, 3> Stored(const TVector3& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

class MeshFile : public testing::TRenderCommandTest {
 protected:
  // Renders into a 64 x 64 image; the run must end as Finished before ExportRunMesh reads run_,
  // and scale multiplies the exported positions.
  TExportMesh Export(const std::string& formula, int nodes, double scale) {
    TDraw3D draw;
    draw.InitImage(64, 64);
    draw.InitMemoryImage(64, 64);
    const auto panel = testing::TFakePanel()
                           .Set(TPanelField::Formula, formula)
                           .Set(TPanelField::NodalPoints, std::to_string(nodes));
    // EXPECT rather than ASSERT, since gtest's fatal assertions cannot return from a function that
    // returns a value.
    EXPECT_EQ(run_.Plocha(panel, draw).End, TRunEnd::Finished);
    return ExportRunMesh(run_, TMeshClosure::ClosedAtBox, scale);
  }

  void Write(const TExportMesh& mesh, const fs::path& path) {
    TMeshFormat format{};
    // A fatal failure here ends only this helper, so the calling test goes on and reports its own
    // failures too.
    ASSERT_TRUE(MeshFormatFromPath(path, format)) << path;
    std::string error;
    ASSERT_TRUE(WriteExportMesh(mesh, path, format, error)) << error;
  }

  TSurfaceRun run_;
};

TEST_F(MeshFile, EveryFormatReadsBackAsTheMesh) {
  const TExportMesh mesh = Export("(x^2+y^2+z^2+3)^2-16*(x^2+y^2)", 25, 2.5);
  ASSERT_GT(mesh.Triangles.size(), 1000u);
  // The upper-case ".OBJ" shows the format is still found from the extension; the comparison below
  // must match that exact spelling.
  for (const char* name : {"m.ply", "m.OBJ", "m.3mf"}) {
    Write(mesh, File(name));
    const std::string extension = fs::path(name).extension();
    const TReadMesh read = extension == ".ply"   ? ReadPly(File(name))
                           : extension == ".OBJ" ? ReadObj(File(name))
                                                 : Read3mf(File(name));
    ASSERT_EQ(read.Positions.size(), mesh.Positions.size()) << name;
    EXPECT_TRUE(read.Triangles == mesh.Triangles) << name;
    for (std::size_t v = 0; v < mesh.Positions.size(); ++v) {
      // lib3mf writes its XML numbers to a fixed number of decimals.
      const double tolerance = extension == ".3mf" ? 1e-5 : 0;
      for (int c = 0; c < 3; ++c) {
        ASSERT_NEAR(read.Positions[v][c], Stored(mesh.Positions[v])[c], tolerance)
            << name << " vertex " << v;
      }
      // Only PLY and OBJ give normals back; Read3mf leaves them empty.
      if (!read.Normals.empty()) {
        const TMeshNormal& n = mesh.Normals[v];
        ASSERT_EQ(read.Normals[v], (std::array<float, 3>{n.x, n.y, n.z})) << name;
      }
    }
  }
  Write(mesh, File("m.stl"));
  const std::vector<TStlFacet> facets = ReadStl(File("m.stl"));
  ASSERT_EQ(facets.size(), mesh.Triangles.size());
  for (std::size_t t = 0; t < facets.size(); ++t) {
    // cross is (c1 - c0) x (c2 - c0) in double; component a uses the two following axes, so a = 0
    // takes b = 1 and d = 2 and gives the x component.
    double cross[3], length = 0, along = 0;
    const auto& c = facets[t].Corner;
    for (int m = 0; m < 3; ++m) ASSERT_EQ(c[m], Stored(mesh.Positions[mesh.Triangles[t][m]]));
    for (int a = 0; a < 3; ++a) {
      const int b = (a + 1) % 3, d = (a + 2) % 3;
      cross[a] = (double(c[1][b]) - c[0][b]) * (double(c[2][d]) - c[0][d]) -
                 (double(c[1][d]) - c[0][d]) * (double(c[2][b]) - c[0][b]);
      length += double(facets[t].Normal[a]) * facets[t].Normal[a];
    }
    const double crossLength =
        std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    // Dividing by the cross product's length makes along the cosine between the stored normal and
    // the winding's normal, so 1 means both point the same way.
    for (int a = 0; a < 3; ++a) along += facets[t].Normal[a] * cross[a] / crossLength;
    // The squared length must be 1, so the stored normal is a unit vector.
    EXPECT_NEAR(length, 1, 1e-6) << t;
    EXPECT_NEAR(along, 1, 1e-5) << t;
  }
}

TEST_F(MeshFile, EmptyMeshIsAValidEmptyFile) {
  const TExportMesh empty;
  for (const char* name : {"e.ply", "e.obj", "e.stl", "e.3mf"}) Write(empty, File(name));
  EXPECT_TRUE(ReadPly(File("e.ply")).Positions.empty());
  EXPECT_NE(ReadFile(File("e.ply")).find("element vertex 0\n"), std::string::npos);
  EXPECT_NE(ReadFile(File("e.ply")).find("element face 0\n"), std::string::npos);
  EXPECT_TRUE(ReadObj(File("e.obj")).Triangles.empty());
  // An empty STL is just the 80-byte header plus a 4-byte facet count of zero.
  EXPECT_EQ(ReadFile(File("e.stl")).size(), 84u);
  EXPECT_TRUE(Read3mf(File("e.3mf")).Triangles.empty());
}

// admesh, a common repair tool, finds nothing to repair in a closed export.
TEST_F(MeshFile, AdmeshFindsNothingToRepair) {
  const char* formulas[] = {"x^2+y^2+z^2-4", "(x^2+y^2+z^2+3)^2-16*(x^2+y^2)", "x^2+y^2-1",
                            "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)"};
  for (const char* formula : formulas) {
    for (const int nodes : {25, 60}) {
      Write(Export(formula, nodes, 1), File("a.stl"));
      // std::system returns 0 only when admesh ran and succeeded; its report and its errors both
      // go to admesh.txt.
      const auto result = std::system(("admesh " + testing::Quote(File("a.stl")) + " >" +
                                       testing::Quote(File("admesh.txt")) + " 2>&1")
                                          .c_str());
      ASSERT_EQ(result, 0) << "admesh is missing or failed";
      const std::string report = ReadFile(File("admesh.txt"));
      // Each line must match admesh's report exactly, spacing included.
      for (const char* line : {"Degenerate facets     :     0", "Edges fixed           :     0",
                               "Facets removed        :     0", "Facets added          :     0",
                               "Facets reversed       :     0", "Backwards edges       :     0",
                               "Normals fixed         :     0", "Number of parts       :     1",
                               "Facets with 1 disconnected edge  :     0"}) {
        EXPECT_NE(report.find(line), std::string::npos)
            << formula << " at " << nodes << ": " << line << "\n"
            << report;
      }
    }
  }
}

TEST_F(MeshFile, FailedWriteLeavesTheEarlierFileAndNoOther) {
  std::ofstream(File("keep.ply"), std::ios::binary) << "earlier";
  std::string error;
  // The writer puts out part of a mesh and then fails with errno set, so the error text reads as
  // the path followed by the system's message for that errno.
  const bool written = WriteWholeFile(File("keep.ply"), error, [](std::FILE* file) {
    std::fputs("half a mesh", file);
    errno = ENOSPC;
    return false;
  });
  EXPECT_FALSE(written);
  EXPECT_EQ(error, File("keep.ply").string() + ": No space left on device");
  // The earlier bytes survive, so the failed writer never overwrote keep.ply in place.
  EXPECT_EQ(ReadFile(File("keep.ply")), "earlier");
  // A rename onto a folder fails after the whole file was written; that file goes too.
  fs::create_directory(File("folder.stl"));
  // This time the writing succeeds and only the final step onto a directory fails.
  EXPECT_FALSE(WriteExportMesh(TExportMesh{}, File("folder.stl"), TMeshFormat::Stl, error));
  EXPECT_EQ(error, File("folder.stl").string() + ": Is a directory");
  std::vector<std::string> names;
  // Only the two entries this test made may remain, so neither failed write left another file
  // behind.
  for (const auto& entry : fs::directory_iterator(directory_))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder.stl", "keep.ply"}));
}

}  // namespace
}  // namespace tsurf
