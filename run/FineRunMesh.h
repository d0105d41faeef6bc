#pragma once
// The fine mesh of a run: the formula, parameters and box the run read, cut at a resolution
// of its own and placed in millimetres (see surface/FineMesh.h).

#include "surface/FineMesh.h"

namespace tsurf {

class TCoreShare;
class TStopToken;
class TSurfaceRun;

// Cuts the fine mesh of the last run's formula and parameters in its definition set at
// resolution cells along the box's longest side (FineResolutionMin..FineResolutionMax),
// in world coordinates times millimetresPerUnit, and hands it to stream. The run must have
// read its parameters and finished. stop, when given, is checked before each pair of
// slabs and throws TRunStopped. Without normals, the vertices' normals are 0 (see
// TFineMeshRequest::Normals). Returns false when the stream refused a piece.
bool CutRunFineMesh(const TSurfaceRun& run, int resolution, TMeshClosure closure,
                    double millimetresPerUnit, bool normals, TMeshStream& stream,
                    TFineMeshFigures& figures, TCoreShare* cores = nullptr,
                    const TStopToken* stop = nullptr);

}  // namespace tsurf
