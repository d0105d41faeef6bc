#pragma once
// The export mesh made ready for a printer: a shell of the surface on request, scaled to a
// size in millimetres, set on the plate, split into bodies and reported on.

#include <cstdint>
#include <optional>
#include <vector>

#include "surface/ExportMesh.h"
#include "surface/MeshReport.h"

namespace tsurf {

class TSurfaceRun;

// World: the run's world coordinates times the millimetres per unit, as a plain export.
// OnPlate: moved so that the lowest point lies on z = 0 and the bounding box is centred
// on x = y = 0.
enum class TMeshPlacement { World, OnPlate };

struct TPrintRequest {
  TMeshClosure Closure = TMeshClosure::Open;
  // A shell of this thickness (world units) instead of the surface; 0 for none. A shell
  // is always closed.
  double Thickness = 0;
  double MillimetresPerUnit = 1;
  // The longest side of the bounding box, in millimetres, replacing the scale's size.
  std::optional<double> LongestSide;
  TMeshPlacement Placement = TMeshPlacement::World;
  TReportLimits Limits;
};

struct TPrintMesh {
  TExportMesh Mesh;  // millimetres, placed
  TMeshBodies Bodies;
  // Per triangle of a shell: 1 where the shell's face lies on the side of the surface
  // where f < 0 (the inside, which a two-sided picture colours apart), 0 elsewhere.
  // Empty for a mesh that is no shell.
  std::vector<std::uint8_t> InsideFace;
  // The factor that took world units to millimetres, with the size asked for.
  double MillimetresPerUnit = 1;
  TMeshReport Report;
};

// The print mesh of the run's last finished surface. The shell is sampled on the run's
// grid from the run's formula and parameters (see SampleShellField); the plain mesh is
// ExportRunMesh's. Throws std::bad_alloc when the memory runs out.
TPrintMesh ExportPrintMesh(const TSurfaceRun& run, const TPrintRequest& request);

}  // namespace tsurf
