/*
 * Cuts the run's last sampled surface into an export mesh, then maps each position from grid to
 * world coordinates and multiplies every axis by millimetres per unit.
 */
#include "run/RunMesh.h"

#include "run/SurfaceRun.h"

namespace tsurf {

TExportMesh ExportRunMesh(const TSurfaceRun& run, TMeshClosure closure, double millimetresPerUnit) {
  TExportMesh mesh = ExtractExportMesh(run.Surface(), closure);
  for (TVector3& position : mesh.Positions) {
    const TVector3 world = run.GridToWorld(position);
    position = {world.x * millimetresPerUnit, world.y * millimetresPerUnit,
                world.z * millimetresPerUnit};
  }
  return mesh;
}

}  // namespace tsurf
