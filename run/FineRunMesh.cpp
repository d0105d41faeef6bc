/*
 * Cuts the fine mesh of a finished run. It fills a fine-mesh request from the run's definition box
 * and the caller's resolution, closure, scale and normals. It then hands the request to
 * CutFineMesh with the run's formula, compiled with its parameters. A callback is passed along so
 * that CutFineMesh can check the stop token as it goes.
 */
#include "run/FineRunMesh.h"

#include "formula/Calcul.h"
#include "run/RunControl.h"
#include "run/SurfaceRun.h"

namespace tsurf {

bool CutRunFineMesh(const TSurfaceRun& run, int resolution, TMeshClosure closure,
                    double millimetresPerUnit, bool normals, TMeshStream& stream,
                    TFineMeshFigures& figures, TCoreShare* cores, const TStopToken* stop) {
  const TRunParameters& p = run.Parameters();
  // Compiled as the run compiles it, so that every value is the run's own.
  const TCompiledFormula formula(p.Formula, p.Parameters);
  TFineMeshRequest request;
  request.Lower = {p.DefX1, p.DefY1, p.DefZ1};
  request.Upper = {p.DefX2, p.DefY2, p.DefZ2};
  request.Resolution = resolution;
  request.Closure = closure;
  request.Scale = millimetresPerUnit;
  request.Normals = normals;
  return CutFineMesh(formula, TCalculForm{}, request, stream, figures, cores,
                     [stop] { CheckStop(stop); });
}

}  // namespace tsurf
