#pragma once
// Writing a run's triangles, in world coordinates with their vertex normals, as a mesh file
// that common mesh tools read: binary little-endian PLY, OBJ or binary STL.

#include <span>
#include <string>

#include "render/Vector3.h"

namespace tsurf {

struct TWorldTriangle {
  TVector3 Vertex[3];
  TVector3 Normal[3];
};

enum class TMeshFormat { Ply, Obj, Stl };

// The format a path's extension asks for (.ply, .obj or .stl, any case).
bool MeshFormatFromPath(const std::string& path, TMeshFormat& format);

// Writes the triangles; on failure returns false and sets error to the path and the reason.
bool WriteMesh(std::span<const TWorldTriangle> triangles, const std::string& path,
               TMeshFormat format, std::string& error);

// Writes values as little-endian doubles, in the order given.
bool WriteDoubles(std::span<const double> values, const std::string& path, std::string& error);

}  // namespace tsurf
