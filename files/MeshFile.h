#pragma once
// Writing meshes as files that common mesh tools and printers read: the export mesh as
// binary little-endian PLY, OBJ, binary STL or 3MF; the drawn triangle list, as it stands,
// as PLY, OBJ or STL, for checking the drawing.

#include <span>
#include <string>

#include "base/Vector3.h"
#include "surface/ExportMesh.h"

namespace tsurf {

struct TWorldTriangle {
  TVector3 Vertex[3];
  TVector3 Normal[3];
};

enum class TMeshFormat { Ply, Obj, Stl, ThreeMf };

// The format a path's extension asks for (.ply, .obj, .stl or .3mf, any case).
bool MeshFormatFromPath(const std::string& path, TMeshFormat& format);

// Writes the export mesh, its positions taken as millimetres, whole or not at all (see
// ReplaceFile): PLY with float x y z nx ny nz and uint32 indices, OBJ with v, vn and
// f v//vn, binary STL with each facet's normal from its winding, or 3MF in millimetres.
// An empty mesh gives a valid file with nothing in it. On failure returns false and sets
// error to the path and the reason.
bool WriteExportMesh(const TExportMesh& mesh, const std::string& path, TMeshFormat format,
                     std::string& error);

// Writes the drawn triangles as they stand, three vertices of their own each (PLY, OBJ or
// STL, not 3MF); on failure returns false and sets error to the path and the reason.
bool WriteTriangleList(std::span<const TWorldTriangle> triangles, const std::string& path,
                       TMeshFormat format, std::string& error);

// Writes values as little-endian doubles, in the order given.
bool WriteDoubles(std::span<const double> values, const std::string& path, std::string& error);

}  // namespace tsurf
