#pragma once
// Writing a mesh that comes piece by piece (the fine mesh) straight into its file, so that
// memory holds a piece or two whatever the mesh's size.

#include <functional>
#include <string>

#include "files/MeshFile.h"    // TMeshFormat
#include "surface/FineMesh.h"  // TMeshStream

namespace tsurf {

// Calls produce with a stream into a new file beside path and, when produce returns true,
// puts the file in path's place: the export mesh's formats, with the same fields as
// WriteExportMesh writes (PLY with float x y z nx ny nz and uint32 indices, OBJ with v, vn
// and f v//vn, binary STL with each facet's normal from its corners, 3MF in millimetres).
// PLY's and STL's counts are filled into their headers at the end; PLY's faces and 3MF's
// triangles, which follow every vertex in the file, wait in a temporary file meanwhile.
// The 3MF package is written by minizip as it comes, the model deflated at the fastest
// level. Returns false with error set to "path: reason" when a write failed or produce
// returned false (reason "the mesh was not finished"); path then keeps what it held. What
// produce throws is rethrown once the new file is removed.
bool WriteMeshStream(const std::string& path, TMeshFormat format, std::string& error,
                     const std::function<bool(TMeshStream& stream)>& produce);

}  // namespace tsurf
