#include "files/MeshFile.h"

#include "files/OutputFile.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tsurf {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the binary files are written straight from memory in little-endian order");

template <typename T>
bool Put(std::FILE* file, const T& value) {
  return std::fwrite(&value, sizeof value, 1, file) == 1;
}

bool WritePly(std::span<const TWorldTriangle> triangles, std::FILE* file) {
  const std::size_t vertices = triangles.size() * 3;
  if (std::fprintf(file,
                   "ply\nformat binary_little_endian 1.0\ncomment tsurf mesh, world coordinates\n"
                   "element vertex %zu\nproperty double x\nproperty double y\nproperty double z\n"
                   "property double nx\nproperty double ny\nproperty double nz\n"
                   "element face %zu\nproperty list uchar int vertex_indices\nend_header\n",
                   vertices, triangles.size()) < 0) {
    return false;
  }
  for (const auto& triangle : triangles) {
    for (int slot = 0; slot < 3; ++slot) {
      const TVector3& v = triangle.Vertex[slot];
      const TVector3& n = triangle.Normal[slot];
      const double values[6] = {v.x, v.y, v.z, n.x, n.y, n.z};
      if (std::fwrite(values, sizeof values, 1, file) != 1) return false;
    }
  }
  for (std::size_t face = 0; face < triangles.size(); ++face) {
    const std::uint8_t count = 3;
    if (!Put(file, count)) return false;
    for (int slot = 0; slot < 3; ++slot) {
      if (!Put(file, static_cast<std::int32_t>(face * 3 + static_cast<std::size_t>(slot)))) {
        return false;
      }
    }
  }
  return true;
}

bool WriteObj(std::span<const TWorldTriangle> triangles, std::FILE* file) {
  if (std::fprintf(file, "# tsurf mesh, world coordinates\n") < 0) return false;
  for (const auto& triangle : triangles) {
    for (int slot = 0; slot < 3; ++slot) {
      const TVector3& v = triangle.Vertex[slot];
      const TVector3& n = triangle.Normal[slot];
      if (std::fprintf(file, "v %.17g %.17g %.17g\nvn %.17g %.17g %.17g\n", v.x, v.y, v.z, n.x,
                       n.y, n.z) < 0) {
        return false;
      }
    }
  }
  for (std::size_t face = 0; face < triangles.size(); ++face) {
    const std::size_t a = face * 3 + 1;
    if (std::fprintf(file, "f %zu//%zu %zu//%zu %zu//%zu\n", a, a, a + 1, a + 1, a + 2, a + 2) < 0) {
      return false;
    }
  }
  return true;
}

// STL has one normal per facet; the vertex normals' sum, normalised, stands for it.
bool WriteStl(std::span<const TWorldTriangle> triangles, std::FILE* file) {
  char header[80] = "tsurf mesh, world coordinates";
  if (std::fwrite(header, sizeof header, 1, file) != 1) return false;
  if (!Put(file, static_cast<std::uint32_t>(triangles.size()))) return false;
  for (const auto& triangle : triangles) {
    double n[3] = {0, 0, 0};
    for (const auto& normal : triangle.Normal) {
      n[0] += normal.x;
      n[1] += normal.y;
      n[2] += normal.z;
    }
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    float facet[12];
    for (int c = 0; c < 3; ++c) facet[c] = length > 0 ? static_cast<float>(n[c] / length) : 0.0f;
    for (int slot = 0; slot < 3; ++slot) {
      facet[3 + slot * 3] = static_cast<float>(triangle.Vertex[slot].x);
      facet[4 + slot * 3] = static_cast<float>(triangle.Vertex[slot].y);
      facet[5 + slot * 3] = static_cast<float>(triangle.Vertex[slot].z);
    }
    if (std::fwrite(facet, sizeof facet, 1, file) != 1) return false;
    if (!Put(file, std::uint16_t{0})) return false;
  }
  return true;
}

}  // namespace

bool MeshFormatFromPath(const std::string& path, TMeshFormat& format) {
  const std::string extension = LowerExtension(path);
  if (extension == "ply") format = TMeshFormat::Ply;
  else if (extension == "obj") format = TMeshFormat::Obj;
  else if (extension == "stl") format = TMeshFormat::Stl;
  else return false;
  return true;
}

bool WriteMesh(std::span<const TWorldTriangle> triangles, const std::string& path,
               TMeshFormat format, std::string& error) {
  return WriteWholeFile(path, error, [&](std::FILE* file) {
    switch (format) {
      case TMeshFormat::Ply: return WritePly(triangles, file);
      case TMeshFormat::Obj: return WriteObj(triangles, file);
      case TMeshFormat::Stl: return WriteStl(triangles, file);
    }
    return false;
  });
}

bool WriteDoubles(std::span<const double> values, const std::string& path, std::string& error) {
  return WriteWholeFile(path, error, [&](std::FILE* file) {
    return values.empty() || std::fwrite(values.data(), sizeof(double), values.size(), file) ==
                                 values.size();
  });
}

}  // namespace tsurf
