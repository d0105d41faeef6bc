#include "run/PrintMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "formula/Calcul.h"
#include "formula/IntervalFormula.h"
#include "run/RunMesh.h"
#include "run/SurfaceRun.h"
#include "surface/ShellField.h"
#include "surface/Surface.h"

namespace tsurf {
namespace {

// The run's formula and its exact gradient at a point; a domain error or a fault there is
// a point outside its domain, where the shell is cut.
TPointFunction FormulaAt(const TSurfaceRun& run) {
  const TRunParameters& p = run.Parameters();
  auto formula = std::make_shared<const TIntervalFormula>(p.Formula, p.Parameters);
  return [formula](const TVector3& world) -> std::optional<TPointProbe> {
    const TGradient gradient =
        formula->EvaluateGradient(TCalculForm{}, {world.x, world.y, world.z});
    if (!gradient.HasValue()) return std::nullopt;
    return TPointProbe{gradient.Value, {gradient.Dx, gradient.Dy, gradient.Dz}};
  };
}

// The scale and shift that take the run's world coordinates to the placed millimetres.
struct TPlacing {
  double Scale = 1;
  TVector3 Shift;
  TVector3 Apply(const TVector3& world) const {
    return {world.x * Scale + Shift.x, world.y * Scale + Shift.y, world.z * Scale + Shift.z};
  }
};

// Scales (to the longest side asked for) and moves (onto the plate) positions that are
// millimetres at scale already; returns the extra factor and shift it applied.
TPlacing Place(std::vector<TVector3>& positions, const TPrintRequest& request) {
  TPlacing placing;
  if (positions.empty()) return placing;
  const double infinity = std::numeric_limits<double>::infinity();
  TVector3 low{infinity, infinity, infinity}, high{-infinity, -infinity, -infinity};
  const auto bound = [&] {
    low = {infinity, infinity, infinity};
    high = {-infinity, -infinity, -infinity};
    for (const TVector3& p : positions) {
      low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
      high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
  };
  bound();
  if (request.LongestSide) {
    const double longest = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
    if (longest > 0) placing.Scale = *request.LongestSide / longest;
    for (TVector3& p : positions)
      p = {p.x * placing.Scale, p.y * placing.Scale, p.z * placing.Scale};
    bound();
  }
  if (request.Placement == TMeshPlacement::OnPlate) {
    placing.Shift = {-(low.x + high.x) / 2, -(low.y + high.y) / 2, -low.z};
    for (TVector3& p : positions)
      p = {p.x + placing.Shift.x, p.y + placing.Shift.y, p.z + placing.Shift.z};
  }
  return placing;
}

}  // namespace

TPrintMesh ExportPrintMesh(const TSurfaceRun& run, const TPrintRequest& request) {
  TPrintMesh print;
  std::unique_ptr<TSurface> shell;
  const TSurface* solidGrid = nullptr;
  if (request.Thickness > 0) {
    const TSurface& surface = run.Surface();
    const TVector3 origin = run.GridToWorld({0, 0, 0});
    TShellFrame frame{origin,
                      run.GridToWorld({1, 0, 0}).x - origin.x,
                      {surface.NodesX, surface.NodesY, surface.NodesZ}};
    const TPointFunction f = FormulaAt(run);
    shell = std::make_unique<TSurface>();
    SampleShellField(f, frame, surface, request.Thickness, *shell);
    print.Mesh = ExtractExportMesh(*shell, TMeshClosure::ClosedAtBox);
    // Which side of the surface each face of the shell lies on, from f at its middle.
    print.InsideFace.resize(print.Mesh.Triangles.size());
    for (std::size_t t = 0; t < print.Mesh.Triangles.size(); ++t) {
      TVector3 middle{};
      for (const std::uint32_t v : print.Mesh.Triangles[t]) {
        const TVector3& p = print.Mesh.Positions[v];
        middle = {middle.x + p.x / 3, middle.y + p.y / 3, middle.z + p.z / 3};
      }
      const std::optional<TPointProbe> probe = f(run.GridToWorld(middle));
      print.InsideFace[t] = probe && probe->Value < 0;
    }
    for (TVector3& position : print.Mesh.Positions) {
      const TVector3 world = run.GridToWorld(position);
      position = {world.x * request.MillimetresPerUnit, world.y * request.MillimetresPerUnit,
                  world.z * request.MillimetresPerUnit};
    }
    solidGrid = shell.get();
  } else {
    print.Mesh = ExportRunMesh(run, request.Closure, request.MillimetresPerUnit);
    if (request.Closure == TMeshClosure::ClosedAtBox) solidGrid = &run.Surface();
  }
  const TPlacing placing = Place(print.Mesh.Positions, request);
  print.MillimetresPerUnit = request.MillimetresPerUnit * placing.Scale;
  print.Bodies = FindBodies(print.Mesh);
  std::optional<TSolidGrid> solid;
  if (solidGrid) {
    // Where the grid's nodes land once placed, as the mesh's vertices did.
    const auto placed = [&](const TVector3& grid) {
      const TVector3 world = run.GridToWorld(grid);
      return placing.Apply({world.x * request.MillimetresPerUnit,
                            world.y * request.MillimetresPerUnit,
                            world.z * request.MillimetresPerUnit});
    };
    const TVector3 origin = placed({0, 0, 0});
    solid = TSolidGrid{solidGrid, origin, placed({1, 0, 0}).x - origin.x};
  }
  print.Report = ReportMesh(print.Mesh, print.Bodies, solid, request.Limits);
  return print;
}

}  // namespace tsurf
