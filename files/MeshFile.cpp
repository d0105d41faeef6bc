/*
 * Writes triangle meshes as PLY, OBJ, STL or 3MF. One set of writers takes drawn triangles, three
 * double-precision vertices of their own each. Another takes the shared-vertex export mesh and
 * writes it in single precision. WriteExportMesh and WriteTriangleList pick a writer by
 * TMeshFormat and run it under WriteWholeFile, which supplies the open FILE*. 3MF instead goes to
 * Write3mf through ReplaceFile with a temporary path. The writers return false at the first failed
 * write and set no error text themselves.
 */
#include "files/MeshFile.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "files/OutputFile.h"
#include "files/ThreeMfFile.h"

namespace tsurf {
namespace {

// fwrite copies values in host byte order, while the PLY headers declare binary_little_endian and
// binary STL is little-endian, so a big-endian build fails here instead of writing wrong files.
static_assert(std::endian::native == std::endian::little,
              "the binary files are written straight from memory in little-endian order");

// Writes the value's bytes as they lie in memory; true only when the one whole item went out.
template <typename T>
bool Put(std::FILE* file, const T& value) {
  return std::fwrite(&value, sizeof value, 1, file) == 1;
}

// Vertices are not shared: vertex slot of triangle face is number face * 3 + slot, and the counts
// in the header must match the records that follow.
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
      // Six doubles per vertex, in the order the header declares the properties.
      const double values[6] = {v.x, v.y, v.z, n.x, n.y, n.z};
      if (std::fwrite(values, sizeof values, 1, file) != 1) return false;
    }
  }
  for (std::size_t face = 0; face < triangles.size(); ++face) {
    // Each face is a list: a uchar count of 3, then three int32 vertex numbers.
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

// OBJ numbers from 1, and each v line is followed by its vn, so vertex k and normal k share a
// number; %.17g prints enough digits to give a double back exactly.
bool WriteObj(std::span<const TWorldTriangle> triangles, std::FILE* file) {
  if (std::fprintf(file, "# tsurf mesh, world coordinates\n") < 0) return false;
  for (const auto& triangle : triangles) {
    for (int slot = 0; slot < 3; ++slot) {
      const TVector3& v = triangle.Vertex[slot];
      const TVector3& n = triangle.Normal[slot];
      if (std::fprintf(file, "v %.17g %.17g %.17g\nvn %.17g %.17g %.17g\n", v.x, v.y, v.z, n.x, n.y,
                       n.z) < 0) {
        return false;
      }
    }
  }
  for (std::size_t face = 0; face < triangles.size(); ++face) {
    // Face 0 names vertices 1, 2, 3; face 1 names 4, 5, 6.
    const std::size_t a = face * 3 + 1;
    if (std::fprintf(file, "f %zu//%zu %zu//%zu %zu//%zu\n", a, a, a + 1, a + 1, a + 2, a + 2) <
        0) {
      return false;
    }
  }
  return true;
}

// STL has one normal per facet; the vertex normals' sum, normalised, stands for it.
bool WriteStl(std::span<const TWorldTriangle> triangles, std::FILE* file) {
  // The text is shorter than 80 bytes, so the rest of the header is zero-filled.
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
    // Normal, then three corners, as floats; with the 2-byte attribute count after them a facet
    // takes 50 bytes.
    float facet[12];
    // Vertex normals that cancel or are all zero give a zero facet normal rather than a division
    // by zero.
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

// ---- The export mesh -------------------------------------------------------------------

bool WriteExportPly(const TExportMesh& mesh, std::FILE* file) {
  // Floats for positions and normals and uint indices, matching the 24-byte vertex records and the
  // 13-byte face records appended below.
  if (std::fprintf(file,
                   "ply\nformat binary_little_endian 1.0\ncomment tsurf export mesh, millimetres\n"
                   "element vertex %zu\nproperty float x\nproperty float y\nproperty float z\n"
                   "property float nx\nproperty float ny\nproperty float nz\n"
                   "element face %zu\nproperty list uchar uint vertex_indices\nend_header\n",
                   mesh.Positions.size(), mesh.Triangles.size()) < 0) {
    return false;
  }
  // Whole blocks through one buffer: a call per value made writing the 7 MB of a gyroid
  // at N = 101 several times slower.
  std::vector<char> buffer;
  buffer.reserve(1 << 16);
  const auto flush = [&]() {
    // An empty buffer counts as written without calling fwrite.
    const bool written = buffer.empty() || std::fwrite(buffer.data(), buffer.size(), 1, file) == 1;
    buffer.clear();
    return written;
  };
  const auto append = [&](const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    buffer.insert(buffer.end(), bytes, bytes + size);
    // Appends are at most 24 bytes, so flushing once within 64 bytes of 64 KiB keeps the buffer
    // inside its reserved room and never reallocates.
    return buffer.size() < (1 << 16) - 64 || flush();
  };
  for (std::size_t v = 0; v < mesh.Positions.size(); ++v) {
    const TVector3& p = mesh.Positions[v];
    // Normals must have an entry for each position; they are read by the same index.
    const TMeshNormal& n = mesh.Normals[v];
    const float values[6] = {
        static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z), n.x, n.y, n.z};
    if (!append(values, sizeof values)) return false;
  }
  for (const auto& triangle : mesh.Triangles) {
    const std::uint8_t count = 3;
    // The triangle's three indices are copied straight from its storage as uint32 values.
    if (!append(&count, 1) || !append(triangle.data(), 3 * sizeof(std::uint32_t))) return false;
  }
  // Writes whatever is left after the last full block.
  return flush();
}

bool WriteExportObj(const TExportMesh& mesh, std::FILE* file) {
  if (std::fprintf(file, "# tsurf export mesh, millimetres\n") < 0) return false;
  for (std::size_t v = 0; v < mesh.Positions.size(); ++v) {
    const TVector3& p = mesh.Positions[v];
    const TMeshNormal& n = mesh.Normals[v];
    // The single-precision values of the binary formats, in as many digits as give them
    // back exactly.
    const auto single = [](double value) { return double(static_cast<float>(value)); };
    if (std::fprintf(file, "v %.9g %.9g %.9g\nvn %.9g %.9g %.9g\n", single(p.x), single(p.y),
                     single(p.z), single(n.x), single(n.y), single(n.z)) < 0) {
      return false;
    }
  }
  for (const auto& t : mesh.Triangles) {
    // The mesh numbers from 0 and OBJ from 1: triangle {0, 1, 2} becomes f 1//1 2//2 3//3.
    const std::size_t a = t[0] + std::size_t{1}, b = t[1] + std::size_t{1},
                      c = t[2] + std::size_t{1};
    if (std::fprintf(file, "f %zu//%zu %zu//%zu %zu//%zu\n", a, a, b, b, c, c) < 0) return false;
  }
  return true;
}

bool WriteExportStl(const TExportMesh& mesh, std::FILE* file) {
  char header[80] = "tsurf export mesh, millimetres";
  if (std::fwrite(header, sizeof header, 1, file) != 1) return false;
  if (!Put(file, static_cast<std::uint32_t>(mesh.Triangles.size()))) return false;
  for (const auto& t : mesh.Triangles) {
    // The normal of the corners as the file stores them, rounded to single precision: on a
    // tiny triangle the rounding turns it, and readers check it against those corners.
    float values[12];
    for (int m = 0; m < 3; ++m) {
      const TVector3& corner = mesh.Positions[t[static_cast<std::size_t>(m)]];
      values[3 + m * 3] = static_cast<float>(corner.x);
      values[4 + m * 3] = static_cast<float>(corner.y);
      values[5 + m * 3] = static_cast<float>(corner.z);
    }
    double u[3], w[3];
    for (int c = 0; c < 3; ++c) {
      // Edges from the first corner, taken from the float corners already in values, so the normal
      // agrees with the stored coordinates.
      u[c] = double(values[6 + c]) - values[3 + c];
      w[c] = double(values[9 + c]) - values[3 + c];
    }
    // The cross product of the two edges points by the right-hand rule from the corners' order.
    double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A degenerate triangle, with edges parallel or zero, gets a zero normal.
    for (int c = 0; c < 3; ++c) values[c] = static_cast<float>(length > 0 ? n[c] / length : 0);
    // 50 bytes a facet, the last two the attribute count.
    char facet[50] = {};
    std::memcpy(facet, values, sizeof values);
    if (std::fwrite(facet, sizeof facet, 1, file) != 1) return false;
  }
  return true;
}

}  // namespace

// Unknown extensions return false and leave format as it was.
bool MeshFormatFromPath(const std::string& path, TMeshFormat& format) {
  const std::string extension = LowerExtension(path);
  if (extension == "ply")
    format = TMeshFormat::Ply;
  else if (extension == "obj")
    format = TMeshFormat::Obj;
  else if (extension == "stl")
    format = TMeshFormat::Stl;
  else if (extension == "3mf")
    format = TMeshFormat::ThreeMf;
  else
    return false;
  return true;
}

bool WriteExportMesh(const TExportMesh& mesh, const std::string& path, TMeshFormat format,
                     std::string& error) {
  // Write3mf writes to a path of its own rather than to an open FILE*, so 3MF goes through
  // ReplaceFile and not WriteWholeFile.
  if (format == TMeshFormat::ThreeMf) {
    return ReplaceFile(path, error, [&](const std::string& temporaryPath, std::string& reason) {
      return Write3mf(mesh, temporaryPath, reason);
    });
  }
  return WriteWholeFile(path, error, [&](std::FILE* file) {
    switch (format) {
      case TMeshFormat::Ply:
        return WriteExportPly(mesh, file);
      case TMeshFormat::Obj:
        return WriteExportObj(mesh, file);
      case TMeshFormat::Stl:
        return WriteExportStl(mesh, file);
      // 3MF was handled above; the case only keeps the switch complete and falls through to false.
      case TMeshFormat::ThreeMf:
        break;
    }
    return false;
  });
}

bool WriteTriangleList(std::span<const TWorldTriangle> triangles, const std::string& path,
                       TMeshFormat format, std::string& error) {
  return WriteWholeFile(path, error, [&](std::FILE* file) {
    switch (format) {
      case TMeshFormat::Ply:
        return WritePly(triangles, file);
      case TMeshFormat::Obj:
        return WriteObj(triangles, file);
      case TMeshFormat::Stl:
        return WriteStl(triangles, file);
      // The drawn triangle list has no 3MF writer, so asking for it makes the write fail.
      case TMeshFormat::ThreeMf:
        break;
    }
    return false;
  });
}

bool WriteDoubles(std::span<const double> values, const std::string& path, std::string& error) {
  return WriteWholeFile(path, error, [&](std::FILE* file) {
    // An empty span writes nothing and succeeds; otherwise every double must have been written.
    return values.empty() ||
           std::fwrite(values.data(), sizeof(double), values.size(), file) == values.size();
  });
}

}  // namespace tsurf
