#pragma once
// The export mesh made ready for a printer: a shell of the surface on request, scaled to a
// size in millimetres, set on the plate, split into bodies and reported on.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "surface/ExportMesh.h"
#include "surface/FineMesh.h"
#include "surface/MeshReport.h"

namespace tsurf {

class TCoreShare;
class TStopToken;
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
  // Whether the report estimates the thinnest wall, the dearest of its figures: a distance
  // field over the grid's nodes.
  bool EstimateWall = true;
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

// The print mesh of the run's formula at resolution cells along the box's longest side,
// whole in memory: a shell cut on a lattice of that resolution (CutShellMesh), or the fine
// mesh (CutRunFineMesh, normals only when asked for) collected as it comes; then as
// ExportPrintMesh's. The wall is estimated at the run's grid's nodes (for a shell, on the
// run's grid's shell field). figures are the fine mesh's (untouched for a shell). stop is
// checked before each slab or part and throws TRunStopped; progress hears the share done.
// Throws std::bad_alloc when the memory runs out.
TPrintMesh ExportFinePrintMesh(const TSurfaceRun& run, const TPrintRequest& request, int resolution,
                               bool normals, TFineMeshFigures& figures, TCoreShare* cores = nullptr,
                               const TStopToken* stop = nullptr,
                               const std::function<void(double done)>& progress = {});

}  // namespace tsurf
