#include <Model/COM/NMR_DLLInterfaces.h>  // lib3mf 1.8's reader, to read the 3MF back
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakePanel.h"
#include "RenderCommand.h"
#include "files/MeshFile.h"
#include "files/OutputFile.h"
#include "render/Graph3d.h"
#include "run/RunMesh.h"
#include "run/SurfaceRun.h"

namespace tsurf {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

// A mesh as a file gives it back: float positions, triangles as index triples.
struct TReadMesh {
  std::vector<std::array<float, 3>> Positions;
  std::vector<std::array<float, 3>> Normals;
  std::vector<std::array<std::uint32_t, 3>> Triangles;
};

template <typename T>
T Take(const std::string& data, std::size_t& at) {
  T value;
  std::memcpy(&value, data.data() + at, sizeof value);
  at += sizeof value;
  return value;
}

TReadMesh ReadPly(const fs::path& path) {
  const std::string data = ReadFile(path);
  TReadMesh mesh;
  std::size_t vertices = 0, faces = 0;
  std::istringstream header(data.substr(0, data.find("end_header\n")));
  std::string line;
  while (std::getline(header, line)) {
    std::sscanf(line.c_str(), "element vertex %zu", &vertices);
    std::sscanf(line.c_str(), "element face %zu", &faces);
  }
  EXPECT_NE(data.find("property float nz\nelement face"), std::string::npos);
  EXPECT_NE(data.find("property list uchar uint vertex_indices\nend_header\n"), std::string::npos);
  std::size_t at = data.find("end_header\n") + 11;
  EXPECT_EQ(data.size(), at + vertices * 24 + faces * 13);
  if (data.size() != at + vertices * 24 + faces * 13) return mesh;
  for (std::size_t v = 0; v < vertices; ++v) {
    auto& p = mesh.Positions.emplace_back();
    auto& n = mesh.Normals.emplace_back();
    for (float& c : p) c = Take<float>(data, at);
    for (float& c : n) c = Take<float>(data, at);
  }
  for (std::size_t f = 0; f < faces; ++f) {
    EXPECT_EQ(Take<std::uint8_t>(data, at), 3);
    auto& t = mesh.Triangles.emplace_back();
    for (auto& index : t) index = Take<std::uint32_t>(data, at);
  }
  return mesh;
}

TReadMesh ReadObj(const fs::path& path) {
  std::istringstream lines(ReadFile(path));
  TReadMesh mesh;
  std::string line;
  while (std::getline(lines, line)) {
    std::array<float, 3> v;
    unsigned a, b, c, na, nb, nc;
    if (std::sscanf(line.c_str(), "v %f %f %f", &v[0], &v[1], &v[2]) == 3)
      mesh.Positions.push_back(v);
    if (std::sscanf(line.c_str(), "vn %f %f %f", &v[0], &v[1], &v[2]) == 3)
      mesh.Normals.push_back(v);
    if (std::sscanf(line.c_str(), "f %u//%u %u//%u %u//%u", &a, &na, &b, &nb, &c, &nc) == 6) {
      EXPECT_TRUE(a == na && b == nb && c == nc) << line;
      mesh.Triangles.push_back({a - 1, b - 1, c - 1});
    }
  }
  return mesh;
}

// STL has no indices: each facet's corners and its normal, in the facet order.
struct TStlFacet {
  std::array<float, 3> Normal;
  std::array<std::array<float, 3>, 3> Corner;
};

std::vector<TStlFacet> ReadStl(const fs::path& path) {
  const std::string data = ReadFile(path);
  std::size_t at = 80;
  const auto count = Take<std::uint32_t>(data, at);
  EXPECT_EQ(data.size(), 84 + std::size_t{count} * 50);
  std::vector<TStlFacet> facets(data.size() == 84 + std::size_t{count} * 50 ? count : 0);
  for (auto& facet : facets) {
    for (float& c : facet.Normal) c = Take<float>(data, at);
    for (auto& corner : facet.Corner)
      for (float& c : corner) c = Take<float>(data, at);
    EXPECT_EQ(Take<std::uint16_t>(data, at), 0);
  }
  return facets;
}

TReadMesh Read3mf(const fs::path& path) {
  using namespace NMR;
  TReadMesh mesh;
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

std::array<float, 3> Stored(const TVector3& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

class MeshFile : public testing::TRenderCommandTest {
 protected:
  TExportMesh Export(const std::string& formula, int nodes, double scale) {
    TDraw3D draw;
    draw.InitImage(64, 64);
    draw.InitMemoryImage(64, 64);
    const auto panel = testing::TFakePanel()
                           .Set(TPanelField::Formula, formula)
                           .Set(TPanelField::NodalPoints, std::to_string(nodes));
    EXPECT_EQ(run_.Plocha(panel, draw).End, TRunEnd::Finished);
    return ExportRunMesh(run_, TMeshClosure::ClosedAtBox, scale);
  }

  void Write(const TExportMesh& mesh, const fs::path& path) {
    TMeshFormat format{};
    ASSERT_TRUE(MeshFormatFromPath(path, format)) << path;
    std::string error;
    ASSERT_TRUE(WriteExportMesh(mesh, path, format, error)) << error;
  }

  TSurfaceRun run_;
};

TEST_F(MeshFile, EveryFormatReadsBackAsTheMesh) {
  const TExportMesh mesh = Export("(x^2+y^2+z^2+3)^2-16*(x^2+y^2)", 25, 2.5);
  ASSERT_GT(mesh.Triangles.size(), 1000u);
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
    for (int a = 0; a < 3; ++a) along += facets[t].Normal[a] * cross[a] / crossLength;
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
      const auto result = std::system(("admesh " + testing::Quote(File("a.stl")) + " >" +
                                       testing::Quote(File("admesh.txt")) + " 2>&1")
                                          .c_str());
      ASSERT_EQ(result, 0) << "admesh is missing or failed";
      const std::string report = ReadFile(File("admesh.txt"));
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
  const bool written = WriteWholeFile(File("keep.ply"), error, [](std::FILE* file) {
    std::fputs("half a mesh", file);
    errno = ENOSPC;
    return false;
  });
  EXPECT_FALSE(written);
  EXPECT_EQ(error, File("keep.ply").string() + ": No space left on device");
  EXPECT_EQ(ReadFile(File("keep.ply")), "earlier");
  // A rename onto a folder fails after the whole file was written; that file goes too.
  fs::create_directory(File("folder.stl"));
  EXPECT_FALSE(WriteExportMesh(TExportMesh{}, File("folder.stl"), TMeshFormat::Stl, error));
  EXPECT_EQ(error, File("folder.stl").string() + ": Is a directory");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory_))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder.stl", "keep.ply"}));
}

}  // namespace
}  // namespace tsurf
