/*
 * Checks that a mesh streamed to a PLY, OBJ, 3MF or STL file matches the same mesh collected in
 * memory, and that a write that does not finish leaves the earlier file untouched. The fixture's
 * Cut runs the same torus cut twice: once into a TCollected, once through WriteMeshStream into a
 * file. Failure tests use a producer that returns false or throws, or a limit on file size, and
 * then count the directory's entries. The command-line tests check fine-mesh stats, admesh's
 * report, refused resolutions and byte-for-byte golden files.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>  // setrlimit

#include <array>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "MeshReadBack.h"
#include "RenderCommand.h"
#include "files/MeshStreamFile.h"
#include "formula/Calcul.h"
#include "surface/FineMesh.h"

namespace tsurf {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using TTriangle = std::array<std::uint32_t, 3>;
using TPoint = std::array<float, 3>;

// A mesh as the files store it: single-precision positions and index triples.
struct TStoredMesh {
  std::vector<TPoint> Positions;
  std::vector<TTriangle> Triangles;
  bool operator==(const TStoredMesh&) const = default;
};

// Keeps every piece in memory. Positions are narrowed to float so they compare exactly with what
// the files read back. Triangle indices are appended as the pieces give them, with no offset added
// per piece.
class TCollected : public TMeshStream {
 public:
  bool Add(const TMeshPiece& piece) override {
    for (const TVector3& p : piece.Positions)
      Mesh.Positions.push_back(
          {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    Mesh.Triangles.insert(Mesh.Triangles.end(), piece.Triangles.begin(), piece.Triangles.end());
    // It never refuses a piece.
    return true;
  }
  TStoredMesh Mesh;
};

// The mesh a file gave back, as the files store it.
TStoredMesh Stored(const testing::TReadMesh& read) { return {read.Positions, read.Triangles}; }

// STL has corners, not indices: the facets' corners in order.
std::vector<TPoint> StlCorners(const fs::path& path) {
  std::vector<TPoint> corners;
  // Each facet's corners are flattened in facet order, so the list lines up with an indexed mesh
  // expanded triangle by triangle.
  for (const testing::TStlFacet& facet : testing::ReadStl(path))
    corners.insert(corners.end(), facet.Corner.begin(), facet.Corner.end());
  return corners;
}

class MeshStreamFile : public testing::TRenderCommandTest {
 protected:
  // Cuts a torus, closed, in pieces of a few slabs each, into a file and beside it into
  // memory.
  TStoredMesh Cut(TMeshFormat format, const fs::path& path, int resolution = 48) {
    // This is a torus with radii 2 and 1: R²−r² = 4−1 = 3 and 4R² = 16.
    const TCompiledFormula formula("(x^2+y^2+z^2+3)^2-16*(x^2+y^2)", TParameterValues{});
    TFineMeshRequest request;
    request.Lower = {-3.5, -3.5, -1.5};
    // The torus reaches 3 from the z axis and 1 from z = 0, so this box leaves half a unit of
    // margin on every side.
    request.Upper = {3.5, 3.5, 1.5};
    request.Resolution = resolution;
    request.Closure = TMeshClosure::ClosedAtBox;
    request.Scale = 10;
    TCollected collected;
    TFineMeshFigures figures;
    // The same formula and request are cut a second time for the file. The file can only equal the
    // collected mesh if two cuts give identical pieces.
    EXPECT_TRUE(CutFineMesh(formula, TCalculForm{}, request, collected, figures));
    std::string error;
    // WriteMeshStream hands its own stream to the producer and reports failure through error,
    // which is printed if the check fails.
    EXPECT_TRUE(WriteMeshStream(path.string(), format, error, [&](TMeshStream& stream) {
      return CutFineMesh(formula, TCalculForm{}, request, stream, figures);
    })) << error;
    // This keeps the comparisons from passing on a trivially small mesh.
    EXPECT_GT(collected.Mesh.Triangles.size(), 1000u);
    return collected.Mesh;
  }
};

TEST_F(MeshStreamFile, EachFormatHoldsTheMeshAsItCame) {
  const TStoredMesh ply = Cut(TMeshFormat::Ply, File("m.ply"));
  // PLY, OBJ and 3MF must give back both the float positions and the index triples exactly.
  EXPECT_TRUE(Stored(testing::ReadPly(File("m.ply"))) == ply);
  Cut(TMeshFormat::Obj, File("m.obj"));
  EXPECT_TRUE(Stored(testing::ReadObj(File("m.obj"))) == ply);
  Cut(TMeshFormat::ThreeMf, File("m.3mf"));
  EXPECT_TRUE(Stored(testing::Read3mf(File("m.3mf"))) == ply);
  Cut(TMeshFormat::Stl, File("m.stl"));
  std::vector<TPoint> corners;
  // STL stores no shared vertices, so the indexed mesh is expanded to three corners per triangle
  // before comparing.
  for (const TTriangle& t : ply.Triangles)
    for (const std::uint32_t id : t) corners.push_back(ply.Positions[id]);
  EXPECT_TRUE(StlCorners(File("m.stl")) == corners);
}

TEST_F(MeshStreamFile, UnfinishedOrThrowingProducerLeavesTheEarlierFile) {
  for (const TMeshFormat format :
       {TMeshFormat::Ply, TMeshFormat::Obj, TMeshFormat::Stl, TMeshFormat::ThreeMf}) {
    std::ofstream(File("keep"), std::ios::binary) << "earlier";
    std::string error;
    // The producer adds one triangle and then returns false, so the stream has received data when
    // the write is abandoned.
    EXPECT_FALSE(WriteMeshStream(File("keep").string(), format, error, [](TMeshStream& stream) {
      const TVector3 p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
      const TMeshNormal n[3] = {};
      const TTriangle t[1] = {{0, 1, 2}};
      stream.Add({p, n, t});
      return false;
    }));
    // The error names the unfinished mesh even though a piece was already added.
    EXPECT_NE(error.find("the mesh was not finished"), std::string::npos) << error;
    // An exception from the producer passes out of WriteMeshStream unchanged.
    EXPECT_THROW(WriteMeshStream(File("keep").string(), format, error,
                                 [](TMeshStream&) -> bool { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    EXPECT_EQ(ReadFile(File("keep")), "earlier");
    std::size_t files = 0;
    // File("") is the test's directory; counting its entries catches any temporary file left
    // beside keep.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(File(""))) ++files;
    // keep and the command's scratch files only: no temporary left behind.
    EXPECT_EQ(files, 1u);
  }
}

// A write that fails part way through a piece (the disk full, here a limit on a file's
// size): false with the path and the reason, the earlier file whole, nothing left behind.
TEST_F(MeshStreamFile, FailedWriteLeavesTheEarlierFile) {
  // 32 << 10 is 32768 bytes.
  constexpr rlim_t Limit = 32 << 10;
  rlimit given{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &given), 0);
  // The hard limit must lie above 32768 so the soft limit can be lowered and then raised again.
  ASSERT_GT(given.rlim_max, Limit);
  for (const TMeshFormat format :
       {TMeshFormat::Ply, TMeshFormat::Obj, TMeshFormat::Stl, TMeshFormat::ThreeMf}) {
    SCOPED_TRACE(static_cast<int>(format));
    // The full output is written first without a limit, only to measure it; more than 131072 bytes
    // means the limit falls inside a piece, not at the start.
    Cut(format, File("whole"));
    // Each file passes the limit many times over, so that it is met within a piece.
    EXPECT_GT(fs::file_size(File("whole")), 4 * Limit);
    fs::remove(File("whole"));
    std::ofstream(File("keep"), std::ios::binary) << "earlier";
    // Past the limit a write fails with EFBIG instead of the signal ending the process.
    void (*const handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = given;
    limited.rlim_cur = Limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const TCompiledFormula formula("(x^2+y^2+z^2+3)^2-16*(x^2+y^2)", TParameterValues{});
    TFineMeshRequest request;
    request.Lower = {-3.5, -3.5, -1.5};
    request.Upper = {3.5, 3.5, 1.5};
    request.Resolution = 48;
    TFineMeshFigures figures;
    std::string error;
    const bool written =
        WriteMeshStream(File("keep").string(), format, error, [&](TMeshStream& stream) {
          return CutFineMesh(formula, TCalculForm{}, request, stream, figures);
        });
    // The limit and the handler are restored straight after the write, before any check. A failed
    // expectation or the next format's Cut is then not bound by the limit.
    setrlimit(RLIMIT_FSIZE, &given);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(written);
    // rfind with position 0 is a starts-with test: the error must begin with the path and ": ".
    EXPECT_EQ(error.rfind(File("keep").string() + ": ", 0), 0u) << error;
    EXPECT_EQ(ReadFile(File("keep")), "earlier");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(File(""))) ++files;
    EXPECT_EQ(files, 1u);
  }
}

// The command line: the fine mesh beside the run's, and what it refuses.
TEST_F(MeshStreamFile, RenderWritesAFineClosedMeshThatAdmeshFindsClean) {
  const char* formulas[] = {"x^2+y^2+z^2-4",
                            "(x^2+y^2+z^2+3)^2-16*(x^2+y^2)",
                            "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)",
                            "x^2-y^2*z",
                            "abs(x)+abs(y)+abs(z)-2.2",
                            "x^2+y^2-z^2"};
  for (const char* formula : formulas) {
    const auto result = Render({"--formula", formula, "--mesh", File("a.stl").string(),
                                "--mesh-closed", "--mesh-resolution", "45", "--stats"});
    ASSERT_EQ(result.Status, 0) << formula << result.Err;
    // 45 cells per axis give 46 nodes per axis, and 46³ = 97336.
    EXPECT_NE(result.Out.find("\"fine_mesh\":{\"cells\":[45,45,45],\"grid_nodes\":97336,"),
              std::string::npos)
        << result.Out;
    EXPECT_NE(result.Out.find("\"closed\":true,\"watertight\":true"), std::string::npos)
        << result.Out;
    // admesh runs through the shell with all its output redirected to admesh.txt. A nonzero status
    // means it is missing or failed.
    const auto status = std::system(("admesh " + testing::Quote(File("a.stl")) + " >" +
                                     testing::Quote(File("admesh.txt")) + " 2>&1")
                                        .c_str());
    ASSERT_EQ(status, 0) << "admesh is missing or failed";
    const std::string report = ReadFile(File("admesh.txt"));
    // Each line must show a count of 0, meaning admesh had nothing to repair in the written STL.
    for (const char* line :
         {"Degenerate facets     :     0", "Edges fixed           :     0",
          "Facets removed        :     0", "Facets added          :     0",
          "Facets reversed       :     0", "Backwards edges       :     0",
          "Normals fixed         :     0", "Facets with 1 disconnected edge  :     0"}) {
      EXPECT_NE(report.find(line), std::string::npos) << formula << ": " << line << "\n" << report;
    }
  }
}

TEST_F(MeshStreamFile, RenderRefusesABadResolutionAndAnEmptySolid) {
  // These are below 8, above 4096, not whole, not a number, and empty. Each must give status 1 and
  // quote the text back.
  for (const char* text : {"7", "4097", "12.5", "many", ""}) {
    const auto result = Render({"--mesh", File("a.ply").string(), "--mesh-resolution", text});
    EXPECT_EQ(result.Status, 1) << text;
    EXPECT_NE(result.Err.find("--mesh-resolution needs a whole number in 8..4096, not \"" +
                              std::string(text) + "\""),
              std::string::npos)
        << result.Err;
  }
  std::ofstream(File("a.ply"), std::ios::binary) << "earlier";
  // With an explicit resolution and a solid with no inside, the run ends with status 2 and the
  // existing file keeps its content.
  const auto result = Render({"--formula", "3-x", "--mesh", File("a.ply").string(), "--mesh-closed",
                              "--mesh-resolution", "20"});
  EXPECT_EQ(result.Status, 2);
  EXPECT_NE(result.Err.find("f < 0 at no node of the box"), std::string::npos) << result.Err;
  EXPECT_EQ(ReadFile(File("a.ply")), "earlier");
  // The run grid's mesh is written as it always was, but not in silence.
  const auto sheet =
      Render({"--formula", "3-x", "--mesh", File("b.ply").string(), "--mesh-closed"});
  EXPECT_EQ(sheet.Status, 0);
  EXPECT_NE(sheet.Err.find("b.ply: the closed mesh encloses no volume"), std::string::npos)
      << sheet.Err;
  EXPECT_TRUE(fs::exists(File("b.ply")));
}

// Without --mesh-resolution the mesh is the run grid's, byte for byte as it was.
TEST_F(MeshStreamFile, DefaultMeshIsUnchanged) {
  struct TGolden {
    const char* File;
    std::vector<std::string> Arguments;
  };
  const TGolden goldens[] = {
      {"DefaultMesh_01.ply", {"--formula", "x^2-y^2*z", "--nodes", "15", "--mesh-closed"}},
      {"DefaultMesh_02.stl",
       {"--formula", "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)", "--nodes", "8"}},
      {"DefaultMesh_03.obj", {"--formula", "ln(x)+y", "--nodes", "12"}},
  };
  for (const TGolden& golden : goldens) {
    const std::string extension = fs::path(golden.File).extension().string();
    std::vector<std::string> arguments = golden.Arguments;
    // The extension of the golden file's name chooses the format of the mesh written.
    arguments.insert(arguments.end(), {"--mesh", File("m" + extension).string()});
    ASSERT_EQ(Render(arguments).Status, 0) << golden.File;
    // The whole file is compared byte for byte with the stored file under TSURF_TEST_DATA.
    EXPECT_TRUE(ReadFile(File("m" + extension)) ==
                ReadFile(fs::path(TSURF_TEST_DATA) / golden.File))
        << golden.File;
  }
}

}  // namespace
}  // namespace tsurf
