#include <Model/COM/NMR_DLLInterfaces.h>  // lib3mf 1.8's reader, to read the 3MF back
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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

class TCollected : public TMeshStream {
 public:
  bool Add(const TMeshPiece& piece) override {
    for (const TVector3& p : piece.Positions)
      Mesh.Positions.push_back(
          {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    Mesh.Triangles.insert(Mesh.Triangles.end(), piece.Triangles.begin(), piece.Triangles.end());
    return true;
  }
  TStoredMesh Mesh;
};

template <typename T>
T Take(const std::string& data, std::size_t& at) {
  T value{};
  if (at + sizeof value <= data.size()) std::memcpy(&value, data.data() + at, sizeof value);
  at += sizeof value;
  return value;
}

TStoredMesh ReadPly(const fs::path& path) {
  const std::string data = ReadFile(path);
  std::size_t vertices = 0, faces = 0;
  std::istringstream header(data.substr(0, data.find("end_header\n")));
  for (std::string line; std::getline(header, line);) {
    std::sscanf(line.c_str(), "element vertex %zu", &vertices);
    std::sscanf(line.c_str(), "element face %zu", &faces);
  }
  std::size_t at = data.find("end_header\n") + 11;
  EXPECT_EQ(data.size(), at + vertices * 24 + faces * 13);
  TStoredMesh mesh;
  for (std::size_t v = 0; v < vertices; ++v) {
    TPoint& p = mesh.Positions.emplace_back();
    for (float& c : p) c = Take<float>(data, at);
    at += 12;  // the normal
  }
  for (std::size_t f = 0; f < faces; ++f) {
    EXPECT_EQ(Take<std::uint8_t>(data, at), 3);
    TTriangle& t = mesh.Triangles.emplace_back();
    for (auto& index : t) index = Take<std::uint32_t>(data, at);
  }
  return mesh;
}

TStoredMesh ReadObj(const fs::path& path) {
  std::istringstream lines(ReadFile(path));
  TStoredMesh mesh;
  for (std::string line; std::getline(lines, line);) {
    TPoint p;
    unsigned a, b, c, na, nb, nc;
    if (std::sscanf(line.c_str(), "v %f %f %f", &p[0], &p[1], &p[2]) == 3) {
      mesh.Positions.push_back(p);
    } else if (std::sscanf(line.c_str(), "f %u//%u %u//%u %u//%u", &a, &na, &b, &nb, &c, &nc) ==
               6) {
      EXPECT_TRUE(a == na && b == nb && c == nc);
      mesh.Triangles.push_back({a - 1, b - 1, c - 1});
    }
  }
  return mesh;
}

// STL has corners, not indices: the facets' corners in order.
std::vector<TPoint> ReadStlCorners(const fs::path& path) {
  const std::string data = ReadFile(path);
  std::size_t at = 80;
  const auto facets = Take<std::uint32_t>(data, at);
  EXPECT_EQ(data.size(), 84 + std::size_t{facets} * 50);
  std::vector<TPoint> corners;
  for (std::uint32_t f = 0; f < facets; ++f) {
    at += 12;
    for (int m = 0; m < 3; ++m) {
      TPoint& p = corners.emplace_back();
      for (float& c : p) c = Take<float>(data, at);
    }
    at += 2;
  }
  return corners;
}

TStoredMesh Read3mf(const fs::path& path) {
  using namespace NMR;
  TStoredMesh mesh;
  const auto release = [](PLib3MFBase* instance) { lib3mf_release(instance); };
  PLib3MFModel* rawModel = nullptr;
  EXPECT_EQ(lib3mf_createmodel(&rawModel), LIB3MF_OK);
  const std::unique_ptr<PLib3MFBase, decltype(release)> model(rawModel, release);
  PLib3MFModelReader* rawReader = nullptr;
  EXPECT_EQ(lib3mf_model_queryreader(model.get(), "3mf", &rawReader), LIB3MF_OK);
  const std::unique_ptr<PLib3MFBase, decltype(release)> reader(rawReader, release);
  EXPECT_EQ(lib3mf_reader_readfromfileutf8(reader.get(), path.c_str()), LIB3MF_OK) << path;
  DWORD unit = 99;
  lib3mf_model_getunit(model.get(), &unit);
  EXPECT_EQ(unit, DWORD{MODELUNIT_MILLIMETER});
  PLib3MFModelResourceIterator* rawIterator = nullptr;
  EXPECT_EQ(lib3mf_model_getresources(model.get(), &rawIterator), LIB3MF_OK);
  const std::unique_ptr<PLib3MFBase, decltype(release)> iterator(rawIterator, release);
  BOOL more = false;
  while (lib3mf_resourceiterator_movenext(iterator.get(), &more) == LIB3MF_OK && more) {
    PLib3MFModelResource* resource = nullptr;
    lib3mf_resourceiterator_getcurrent(iterator.get(), &resource);
    BOOL isMesh = false;
    lib3mf_object_ismeshobject(resource, &isMesh);
    if (isMesh) {
      DWORD vertices = 0, triangles = 0;
      lib3mf_meshobject_getvertexcount(resource, &vertices);
      lib3mf_meshobject_gettrianglecount(resource, &triangles);
      std::vector<MODELMESHVERTEX> v(vertices);
      std::vector<MODELMESHTRIANGLE> t(triangles);
      lib3mf_meshobject_getvertices(resource, v.data(), vertices, nullptr);
      lib3mf_meshobject_gettriangleindices(resource, t.data(), triangles, nullptr);
      for (const auto& p : v)
        mesh.Positions.push_back({p.m_fPosition[0], p.m_fPosition[1], p.m_fPosition[2]});
      for (const auto& i : t)
        mesh.Triangles.push_back({i.m_nIndices[0], i.m_nIndices[1], i.m_nIndices[2]});
    }
    lib3mf_release(resource);
  }
  return mesh;
}

class MeshStreamFile : public testing::TRenderCommandTest {
 protected:
  // Cuts a torus, closed, in pieces of a few slabs each, into a file and beside it into
  // memory.
  TStoredMesh Cut(TMeshFormat format, const fs::path& path, int resolution = 48) {
    const TCompiledFormula formula("(x^2+y^2+z^2+3)^2-16*(x^2+y^2)", TParameterValues{});
    TFineMeshRequest request;
    request.Lower = {-3.5, -3.5, -1.5};
    request.Upper = {3.5, 3.5, 1.5};
    request.Resolution = resolution;
    request.Closure = TMeshClosure::ClosedAtBox;
    request.Scale = 10;
    TCollected collected;
    TFineMeshFigures figures;
    EXPECT_TRUE(CutFineMesh(formula, TCalculForm{}, request, collected, figures));
    std::string error;
    EXPECT_TRUE(WriteMeshStream(path.string(), format, error, [&](TMeshStream& stream) {
      return CutFineMesh(formula, TCalculForm{}, request, stream, figures);
    })) << error;
    EXPECT_GT(collected.Mesh.Triangles.size(), 1000u);
    return collected.Mesh;
  }
};

TEST_F(MeshStreamFile, EachFormatHoldsTheMeshAsItCame) {
  const TStoredMesh ply = Cut(TMeshFormat::Ply, File("m.ply"));
  EXPECT_TRUE(ReadPly(File("m.ply")) == ply);
  Cut(TMeshFormat::Obj, File("m.obj"));
  EXPECT_TRUE(ReadObj(File("m.obj")) == ply);
  Cut(TMeshFormat::ThreeMf, File("m.3mf"));
  EXPECT_TRUE(Read3mf(File("m.3mf")) == ply);
  Cut(TMeshFormat::Stl, File("m.stl"));
  std::vector<TPoint> corners;
  for (const TTriangle& t : ply.Triangles)
    for (const std::uint32_t id : t) corners.push_back(ply.Positions[id]);
  EXPECT_TRUE(ReadStlCorners(File("m.stl")) == corners);
}

TEST_F(MeshStreamFile, UnfinishedOrThrowingProducerLeavesTheEarlierFile) {
  for (const TMeshFormat format :
       {TMeshFormat::Ply, TMeshFormat::Obj, TMeshFormat::Stl, TMeshFormat::ThreeMf}) {
    std::ofstream(File("keep"), std::ios::binary) << "earlier";
    std::string error;
    EXPECT_FALSE(WriteMeshStream(File("keep").string(), format, error, [](TMeshStream& stream) {
      const TVector3 p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
      const TMeshNormal n[3] = {};
      const TTriangle t[1] = {{0, 1, 2}};
      stream.Add({p, n, t});
      return false;
    }));
    EXPECT_NE(error.find("the mesh was not finished"), std::string::npos) << error;
    EXPECT_THROW(WriteMeshStream(File("keep").string(), format, error,
                                 [](TMeshStream&) -> bool { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    EXPECT_EQ(ReadFile(File("keep")), "earlier");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(File(""))) ++files;
    // keep and the command's scratch files only: no temporary left behind.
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
    EXPECT_NE(result.Out.find("\"fine_mesh\":{\"cells\":[45,45,45],\"grid_nodes\":97336,"),
              std::string::npos)
        << result.Out;
    EXPECT_NE(result.Out.find("\"closed\":true,\"watertight\":true"), std::string::npos)
        << result.Out;
    const auto status = std::system(("admesh " + testing::Quote(File("a.stl")) + " >" +
                                     testing::Quote(File("admesh.txt")) + " 2>&1")
                                        .c_str());
    ASSERT_EQ(status, 0) << "admesh is missing or failed";
    const std::string report = ReadFile(File("admesh.txt"));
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
  for (const char* text : {"7", "4097", "12.5", "many", ""}) {
    const auto result = Render({"--mesh", File("a.ply").string(), "--mesh-resolution", text});
    EXPECT_EQ(result.Status, 1) << text;
    EXPECT_NE(result.Err.find("--mesh-resolution needs a whole number in 8..4096, not \"" +
                              std::string(text) + "\""),
              std::string::npos)
        << result.Err;
  }
  std::ofstream(File("a.ply"), std::ios::binary) << "earlier";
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
    arguments.insert(arguments.end(), {"--mesh", File("m" + extension).string()});
    ASSERT_EQ(Render(arguments).Status, 0) << golden.File;
    EXPECT_TRUE(ReadFile(File("m" + extension)) ==
                ReadFile(fs::path(TSURF_TEST_DATA) / golden.File))
        << golden.File;
  }
}

}  // namespace
}  // namespace tsurf
