#pragma once
// The export mesh of a surface run: cut from the grid the last run sampled and placed in
// the run's world coordinates, scaled to millimetres.

#include "surface/ExportMesh.h"

namespace tsurf {

class TSurfaceRun;

// The export mesh of run's last sampling (see ExtractExportMesh), each position mapped to
// world coordinates as the run maps its vertices and multiplied by millimetresPerUnit, so
// that the positions are millimetres when one world unit stands for that many. The run
// must have finished; the scale must be a positive finite number.
TExportMesh ExportRunMesh(const TSurfaceRun& run, TMeshClosure closure, double millimetresPerUnit);

}  // namespace tsurf
