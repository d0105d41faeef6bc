#include "run/PrintMesh.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "formula/Calcul.h"
#include "formula/FastFormula.h"
#include "formula/IntervalFormula.h"
#include "run/FineRunMesh.h"
#include "run/RunControl.h"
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
  TVector3 low, high;
  BoundingBox(positions, low, high);
  if (request.LongestSide) {
    const double longest = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
    if (longest > 0) placing.Scale = *request.LongestSide / longest;
    for (TVector3& p : positions)
      p = {p.x * placing.Scale, p.y * placing.Scale, p.z * placing.Scale};
    BoundingBox(positions, low, high);
  }
  if (request.Placement == TMeshPlacement::OnPlate) {
    placing.Shift = {-(low.x + high.x) / 2, -(low.y + high.y) / 2, -low.z};
    for (TVector3& p : positions)
      p = {p.x + placing.Shift.x, p.y + placing.Shift.y, p.z + placing.Shift.z};
  }
  return placing;
}

// The shell's field on the run's own grid (see SampleShellField).
std::unique_ptr<TSurface> RunGridShell(const TSurfaceRun& run, const TPointFunction& f,
                                       double thickness) {
  const TSurface& surface = run.Surface();
  const TVector3 origin = run.GridToWorld({0, 0, 0});
  const double step = run.GridToWorld({1, 0, 0}).x - origin.x;
  TShellFrame frame{origin, {step, step, step}, {surface.NodesX, surface.NodesY, surface.NodesZ}};
  auto shell = std::make_unique<TSurface>();
  SampleShellField(f, frame, surface, thickness, *shell);
  return shell;
}

// Per triangle of a shell, whether it lies on the side where f < 0, from f at its middle;
// world gives a position's place in the world.
template <typename TWorld>
std::vector<std::uint8_t> InsideFaces(const TExportMesh& mesh, const TPointFunction& f,
                                      const TWorld& world) {
  std::vector<std::uint8_t> inside(mesh.Triangles.size());
  for (std::size_t t = 0; t < mesh.Triangles.size(); ++t) {
    TVector3 middle{};
    for (const std::uint32_t v : mesh.Triangles[t]) {
      const TVector3& p = mesh.Positions[v];
      middle = {middle.x + p.x / 3, middle.y + p.y / 3, middle.z + p.z / 3};
    }
    const std::optional<TPointProbe> probe = f(world(middle));
    inside[t] = probe && probe->Value < 0;
  }
  return inside;
}

// Scales and places print's mesh (millimetres at the request's scale), finds its bodies and
// reports on it; solidGrid, when given, is a grid of nodes (cubic cells, gridToWorld placing
// them in the world) for the wall's estimate.
template <typename TGridToWorld>
void FinishPrint(const TPrintRequest& request, const TSurface* solidGrid,
                 const TGridToWorld& gridToWorld, TPrintMesh& print) {
  const TPlacing placing = Place(print.Mesh.Positions, request);
  print.MillimetresPerUnit = request.MillimetresPerUnit * placing.Scale;
  print.Bodies = FindBodies(print.Mesh);
  std::optional<TSolidGrid> solid;
  if (solidGrid && request.EstimateWall) {
    // Where the grid's nodes land once placed, as the mesh's vertices did.
    const auto placed = [&](const TVector3& grid) {
      const TVector3 world = gridToWorld(grid);
      return placing.Apply({world.x * request.MillimetresPerUnit,
                            world.y * request.MillimetresPerUnit,
                            world.z * request.MillimetresPerUnit});
    };
    const TVector3 origin = placed({0, 0, 0});
    solid = TSolidGrid{solidGrid, origin, placed({1, 0, 0}).x - origin.x};
  }
  print.Report = ReportMesh(print.Mesh, print.Bodies, solid, request.Limits);
}

// Puts the triangles on the box's faces (all three corners on one of them) after the
// surface's, as ExtractExportMesh orders them, for the report's walls.
void CapsLast(TExportMesh& mesh, const double (&faces)[3][2]) {
  const auto onFace = [&](const std::array<std::uint32_t, 3>& triangle) {
    for (int axis = 0; axis < 3; ++axis) {
      for (const double face : faces[axis]) {
        bool all = true;
        for (const std::uint32_t v : triangle) {
          const TVector3& p = mesh.Positions[v];
          all = all && Coordinate(p, axis) == face;
        }
        if (all) return true;
      }
    }
    return false;
  };
  const auto caps = std::stable_partition(mesh.Triangles.begin(), mesh.Triangles.end(),
                                          [&](const auto& t) { return !onFace(t); });
  mesh.SurfaceTriangles = static_cast<std::size_t>(caps - mesh.Triangles.begin());
}

}  // namespace

TPrintMesh ExportPrintMesh(const TSurfaceRun& run, const TPrintRequest& request) {
  TPrintMesh print;
  std::unique_ptr<TSurface> shell;
  const TSurface* solidGrid = nullptr;
  if (request.Thickness > 0) {
    const TPointFunction f = FormulaAt(run);
    shell = RunGridShell(run, f, request.Thickness);
    print.Mesh = ExtractExportMesh(*shell, TMeshClosure::ClosedAtBox);
    print.InsideFace =
        InsideFaces(print.Mesh, f, [&](const TVector3& grid) { return run.GridToWorld(grid); });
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
  FinishPrint(
      request, solidGrid, [&](const TVector3& grid) { return run.GridToWorld(grid); }, print);
  return print;
}

TPrintMesh ExportFinePrintMesh(const TSurfaceRun& run, const TPrintRequest& request, int resolution,
                               bool normals, TFineMeshFigures& figures, TCoreShare* cores,
                               const TStopToken* stop,
                               const std::function<void(double)>& progress) {
  const TRunParameters& p = run.Parameters();
  const double scale = request.MillimetresPerUnit;
  TPrintMesh print;
  std::unique_ptr<TSurface> shell;
  const TSurface* solidGrid = nullptr;
  TShellFrame wallFrame;
  if (request.Thickness > 0) {
    TFineMeshRequest cut;
    cut.Lower = {p.DefX1, p.DefY1, p.DefZ1};
    cut.Upper = {p.DefX2, p.DefY2, p.DefZ2};
    cut.Resolution = resolution;
    const std::array<int, 3> cells = FineMeshCells(cut);
    TShellLattice lattice;
    lattice.Origin = {p.DefX1, p.DefY1, p.DefZ1};
    for (int axis = 0; axis < 3; ++axis) {
      const auto a = static_cast<std::size_t>(axis);
      lattice.Cells[axis] = cells[a];
      lattice.Step[axis] = (cut.Upper[a] - cut.Lower[a]) / cells[a];
    }
    // A fine output need not give the grid's bits: the fast points (double waves) serve
    // the sampling and the refinement alike, on both cores.
    const TFastFormula fast(p.Formula, p.Parameters);
    const TIntervalFormula enclosures(p.Formula, p.Parameters);
    const TCalculForm others;
    const TFrameSampler sample = [&](const TShellFrame& frame, TSurface& source) {
      std::vector<double> xs(static_cast<std::size_t>(frame.Nodes[0]));
      std::vector<double> ys(static_cast<std::size_t>(frame.Nodes[1]));
      for (int i = 0; i < frame.Nodes[0]; ++i)
        xs[static_cast<std::size_t>(i)] = frame.Node(i, 0, 0).x;
      for (int j = 0; j < frame.Nodes[1]; ++j)
        ys[static_cast<std::size_t>(j)] = frame.Node(0, j, 0).y;
      std::vector<double> scratch;
      for (int k = 0; k < frame.Nodes[2]; ++k) {
        const std::size_t layer = GridIndex(0, 0, k);
        const double z = frame.Node(0, 0, k).z;
        try {
          fast.EvaluateLayer(others, z, xs.data(), frame.Nodes[0], ys.data(), frame.Nodes[1],
                             source.SampleGrid.data() + layer, GridStrideX,
                             source.NodeErrors.data() + layer);
        } catch (const TFloatFault&) {
          // Where f faults it is as undefined as where it has a domain error.
          for (int i = 0; i < frame.Nodes[0]; ++i) {
            for (int j = 0; j < frame.Nodes[1]; ++j) {
              const std::size_t n = GridIndex(i, j, k);
              double value = ErrorValue;
              const bool defined = fast.Value(
                  others, {xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(j)], z},
                  value, scratch);
              source.SampleGrid[n] = defined ? value : ErrorValue;
              source.NodeErrors[n] = defined ? 0 : 1;
            }
          }
        }
      }
      source.NodesX = frame.Nodes[0];
      source.NodesY = frame.Nodes[1];
      source.NodesZ = frame.Nodes[2];
    };
    const TMayVanish mayVanish = [&](const TVector3& low, const TVector3& high) {
      const TBoxEnclosure enclosure =
          enclosures.EvaluateBox(others, {{low.x, high.x}, {low.y, high.y}, {low.z, high.z}});
      if (enclosure.Fails()) return false;
      return enclosure.MayFail() || !(enclosure.Value.Lo > 0 || enclosure.Value.Hi < 0);
    };
    const TPointFunction f = [&fast, &others](const TVector3& world) -> std::optional<TPointProbe> {
      const TGradient gradient = fast.Gradient(others, {world.x, world.y, world.z});
      if (!gradient.HasValue()) return std::nullopt;
      return TPointProbe{gradient.Value, {gradient.Dx, gradient.Dy, gradient.Dz}};
    };
    print.Mesh = CutShellMesh(
        f, sample, mayVanish, lattice, request.Thickness,
        [&](double done) {
          CheckStop(stop);
          if (progress) progress(done);
        },
        cores);
    print.InsideFace = InsideFaces(print.Mesh, f, [](const TVector3& world) { return world; });
    for (TVector3& position : print.Mesh.Positions)
      position = {position.x * scale, position.y * scale, position.z * scale};
    if (request.EstimateWall) {
      // The wall is estimated on cubic cells, at most 100 along the longest side: the shell's
      // field sampled again there, the lattice's step when it is that coarse already.
      const double longest = std::max(
          {cut.Upper[0] - cut.Lower[0], cut.Upper[1] - cut.Lower[1], cut.Upper[2] - cut.Lower[2]});
      const double step = longest / std::min(resolution, GridNodesMax - 1);
      wallFrame = {lattice.Origin, {step, step, step}};
      for (int axis = 0; axis < 3; ++axis) {
        const auto a = static_cast<std::size_t>(axis);
        wallFrame.Nodes[axis] = std::clamp(
            static_cast<int>(std::floor((cut.Upper[a] - cut.Lower[a]) / step + 1e-9)) + 1, 2,
            GridNodesMax);
      }
      auto source = std::make_unique<TSurface>();
      sample(wallFrame, *source);
      shell = std::make_unique<TSurface>();
      SampleShellField(f, wallFrame, *source, request.Thickness, *shell);
      solidGrid = shell.get();
    }
  } else {
    TWholeMesh whole;
    if (!CutRunFineMesh(run, resolution, request.Closure, scale, normals, whole, figures, cores,
                        stop)) {
      throw std::logic_error("a gathering refused a piece");
    }
    print.Mesh = std::move(whole.Mesh);
    const double faces[3][2] = {{p.DefX1 * scale, p.DefX2 * scale},
                                {p.DefY1 * scale, p.DefY2 * scale},
                                {p.DefZ1 * scale, p.DefZ2 * scale}};
    CapsLast(print.Mesh, faces);
    if (request.Closure == TMeshClosure::ClosedAtBox) solidGrid = &run.Surface();
    if (progress) progress(1);
  }
  if (request.Thickness > 0) {
    FinishPrint(
        request, solidGrid, [&](const TVector3& grid) { return wallFrame.Place(grid); }, print);
  } else {
    FinishPrint(
        request, solidGrid, [&](const TVector3& grid) { return run.GridToWorld(grid); }, print);
  }
  return print;
}

}  // namespace tsurf
