#pragma once
// Writing the export mesh as a 3MF package through lib3mf: one object or one per body, with
// materials and metadata when asked for.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/Graph3d.h"  // TColor
#include "surface/ExportMesh.h"

namespace tsurf {

// What a 3MF carries beside the mesh; the default carries nothing but one object.
struct T3mfContent {
  // The model's metadata, (name, value) pairs.
  std::vector<std::pair<std::string, std::string>> Metadata;
  // Per triangle its object, 0..Objects - 1; each object takes the vertices its triangles
  // use, in the mesh's order. Empty: one object of the whole mesh, every vertex with it.
  std::vector<std::uint32_t> ObjectOfTriangle;
  std::size_t Objects = 1;
  // The objects' names, by number; none when empty.
  std::vector<std::string> ObjectNames;
  // Opaque base materials as (name, colour); none when empty. Each object takes the first
  // as its default, and each triangle the one MaterialOfTriangle gives it (the first where
  // that is empty).
  std::vector<std::pair<std::string, TColor>> Materials;
  std::vector<std::uint8_t> MaterialOfTriangle;
};

// Writes mesh with content into the file at path (created or replaced), in millimetres, each
// object with one build item; an empty mesh gives a model without objects or materials. On
// failure returns false with reason set to lib3mf's message.
bool Write3mf(const TExportMesh& mesh, const T3mfContent& content, const std::string& path,
              std::string& reason);

// One mesh object of the whole mesh and its build item, nothing else.
inline bool Write3mf(const TExportMesh& mesh, const std::string& path, std::string& reason) {
  return Write3mf(mesh, T3mfContent{}, path, reason);
}

}  // namespace tsurf
