#pragma once
// Writing the export mesh as a 3MF package through lib3mf.

#include <string>

#include "surface/ExportMesh.h"

namespace tsurf {

// Writes mesh into the file at path (created or replaced) as one mesh object and one build
// item, in millimetres; an empty mesh gives a model without objects. On failure returns
// false with reason set to lib3mf's message.
bool Write3mf(const TExportMesh& mesh, const std::string& path, std::string& reason);

}  // namespace tsurf
