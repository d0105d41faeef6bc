#pragma once
// Reading a written mesh file back, each format on its own terms, for the tests that check
// what the mesh writers wrote.

#include <Model/COM/NMR_DLLInterfaces.h>  // lib3mf 1.8's reader, to read the 3MF back
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RenderCommand.h"

namespace tsurf::testing {

// A mesh as a file gives it back: float positions, normals where the format keeps them,
// triangles as index triples.
struct TReadMesh {
  std::vector<std::array<float, 3>> Positions;
  std::vector<std::array<float, 3>> Normals;
  std::vector<std::array<std::uint32_t, 3>> Triangles;
};

// The value at `at` in data, read as the file stores it (zero past the end), and `at`
// moved on beyond it.
template <typename T>
T Take(const std::string& data, std::size_t& at) {
  T value{};
  if (at + sizeof value <= data.size()) std::memcpy(&value, data.data() + at, sizeof value);
  at += sizeof value;
  return value;
}

// Binary PLY with float positions and normals and uint index lists.
inline TReadMesh ReadPly(const fs::path& path) {
  const std::string data = ReadFile(path);
  TReadMesh mesh;
  std::size_t vertices = 0, faces = 0;
  std::istringstream header(data.substr(0, data.find("end_header\n")));
  for (std::string line; std::getline(header, line);) {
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

// OBJ whose faces name each corner's position and normal by the same number.
inline TReadMesh ReadObj(const fs::path& path) {
  std::istringstream lines(ReadFile(path));
  TReadMesh mesh;
  for (std::string line; std::getline(lines, line);) {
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

inline std::vector<TStlFacet> ReadStl(const fs::path& path) {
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

// A 3MF in millimetres, through lib3mf: the positions and triangles of its mesh objects.
inline TReadMesh Read3mf(const fs::path& path) {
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

}  // namespace tsurf::testing
