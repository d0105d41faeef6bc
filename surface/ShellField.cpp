#include "surface/ShellField.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/CoreShare.h"
#include "formula/Calcul.h"  // ErrorValue
#include "surface/Surface.h"

namespace tsurf {
namespace {

// The shell's grid is summarised by no one: any code but 0 marks a node undefined for the
// mesh builder, which then closes the shell halfway along the edges to it.
constexpr std::uint8_t UndefinedNode = 0xFF;

// A walk to the foot point takes at most this many steps; a sphere's ends after three or
// four, a gyroid's to a ten-thousandth of a step after up to six.
constexpr int FootStepsMax = 24;

// A part of a lattice spans at most this many cells along an axis, so that with the two
// nodes more it is sampled with on each side it shares, it fits a run's grid.
constexpr int PartMargin = 2;
constexpr int PartCells = GridNodesMax - 1 - 2 * PartMargin;

// A vertex on a face that two parts share, by its place in grid steps of the whole lattice,
// which both parts compute alike to the bit.
struct TGridPlace {
  double At[3];
  bool operator==(const TGridPlace& other) const {
    return std::memcmp(At, other.At, sizeof At) == 0;
  }
};
struct TGridPlaceHash {
  std::size_t operator()(const TGridPlace& place) const {
    std::uint64_t hash = 0;
    for (const double c : place.At)
      hash = (hash ^ std::bit_cast<std::uint64_t>(c)) * 0x100000001b3u;
    return static_cast<std::size_t>(hash ^ hash >> 29);
  }
};

double Length(const TVector3& a) { return std::sqrt(Dot(a, a)); }

// |f| / |grad f| at the probe's point; infinity where the gradient gives no estimate.
double FirstEstimate(const TPointProbe& probe) {
  if (probe.Value == 0) return 0;
  const double slope = Length(probe.Gradient);
  if (!(slope > 0) || !std::isfinite(slope) || !std::isfinite(probe.Value))
    return std::numeric_limits<double>::infinity();
  return std::abs(probe.Value) / slope;
}

// Each step puts the foot on the plane that f's first-order expansion at the last foot makes
// of the surface, at the point of that plane nearest to the given point: Newton's step
// toward the surface and a slide along it toward the nearest point at once. A step that
// leaves the domain, stalls on a vanishing gradient or wanders off keeps the estimate; one
// that has not settled after the last step gives the distance it came to.
// The walk ends when the foot moved less than tolerance and f's own estimate there is below
// it too.
double FootDistance(const TPointFunction& f, const TVector3& point, const TPointProbe& start,
                    double estimate, double tolerance) {
  TVector3 foot = point;
  TPointProbe at = start;
  for (int step = 0; step < FootStepsMax; ++step) {
    const double slope = Length(at.Gradient);
    if (!(slope > 0) || !std::isfinite(slope)) break;
    const TVector3 normal = Scaled(at.Gradient, 1 / slope);
    const double along = Dot(Minus(point, foot), normal) + at.Value / slope;
    const TVector3 next = Minus(point, Scaled(normal, along));
    const double moved = Length(Minus(next, foot));
    foot = next;
    const double distance = Length(Minus(foot, point));
    if (!(distance <= 2 * estimate)) break;
    const std::optional<TPointProbe> probe = f(foot);
    if (!probe) break;
    at = *probe;
    if (moved <= tolerance && FirstEstimate(at) <= tolerance) return distance;
    if (step + 1 == FootStepsMax) return distance;
  }
  return estimate;
}

}  // namespace

std::optional<double> SurfaceDistance(const TPointFunction& f, const TVector3& point,
                                      double refineWithin) {
  const std::optional<TPointProbe> start = f(point);
  if (!start) return std::nullopt;
  const double estimate = FirstEstimate(*start);
  if (!(estimate > 0) || !(estimate < refineWithin)) return estimate;
  return FootDistance(f, point, *start, estimate, estimate * 1e-10);
}

void SampleShellField(const TPointFunction& f, const TShellFrame& frame, const TSurface& source,
                      double thickness, TSurface& shell) {
  const double half = thickness / 2;
  // A node whose true distance is more than a few steps beyond the shell's face lies a few
  // steps out at least: its value is only an end of the crossings next to it, and these
  // are no longer than a step.
  const double step = std::max({frame.Step[0], frame.Step[1], frame.Step[2]});
  const double far = half + 4 * step;
  const int nodes[3] = {frame.Nodes[0], frame.Nodes[1], frame.Nodes[2]};
  // A ten-thousandth of a step places a crossing far finer than the file's single precision
  // at a step of a ten-thousandth of the box.
  const double footTolerance = 1e-4 * step;
  const auto undefined = [&](int i, int j, int k) {
    return source.NodeErrors[GridIndex(i, j, k)] != 0;
  };
  // The first estimate from the sampled grid itself, its gradient by central differences
  // (one-sided on the box's faces and beside undefined nodes): it decides the side of every
  // node, and which nodes the exact refinement needs.
  for (int k = 0; k < nodes[2]; ++k) {
    for (int i = 0; i < nodes[0]; ++i) {
      for (int j = 0; j < nodes[1]; ++j) {
        const std::size_t index = GridIndex(i, j, k);
        if (undefined(i, j, k)) {
          shell.NodeErrors[index] = UndefinedNode;
          shell.SampleGrid[index] = ErrorValue;
          continue;
        }
        TPointProbe probe{source.Node(i, j, k), {}};
        double* component[3] = {&probe.Gradient.x, &probe.Gradient.y, &probe.Gradient.z};
        for (int axis = 0; axis < 3; ++axis) {
          int low[3] = {i, j, k}, high[3] = {i, j, k};
          if (low[axis] > 0) --low[axis];
          if (high[axis] + 1 < nodes[axis]) ++high[axis];
          if (undefined(low[0], low[1], low[2])) low[axis] = axis == 0 ? i : axis == 1 ? j : k;
          if (undefined(high[0], high[1], high[2])) high[axis] = axis == 0 ? i : axis == 1 ? j : k;
          const int span = high[axis] - low[axis];
          *component[axis] =
              span == 0
                  ? 0
                  : (source.Node(high[0], high[1], high[2]) - source.Node(low[0], low[1], low[2])) /
                        (span * frame.Step[axis]);
        }
        shell.NodeErrors[index] = 0;
        shell.SampleGrid[index] = std::min(FirstEstimate(probe), far) - half;
      }
    }
  }
  // The exact refinement at the nodes that place the shell's faces: the ends of the edges
  // the first estimate crosses, and the nodes within half a step of a face. Its gradients
  // (long-double sines) are the dearest part of a shell: probing every node with them made
  // the export of the gyroid's shell at N = 101 take 15 s of processor time, this 9.5 s.
  std::vector<double> first(
      shell.SampleGrid.begin(),
      shell.SampleGrid.begin() +
          static_cast<std::ptrdiff_t>(GridIndex(nodes[0] - 1, nodes[1] - 1, nodes[2] - 1)) + 1);
  for (int k = 0; k < nodes[2]; ++k) {
    for (int i = 0; i < nodes[0]; ++i) {
      for (int j = 0; j < nodes[1]; ++j) {
        const std::size_t index = GridIndex(i, j, k);
        if (shell.NodeErrors[index] != 0) continue;
        const double g = first[index];
        bool crossed = std::abs(g) < 0.5 * step;
        for (int axis = 0; axis < 3 && !crossed; ++axis) {
          for (const int side : {-1, 1}) {
            int n[3] = {i, j, k};
            n[axis] += side;
            if (n[axis] < 0 || n[axis] >= nodes[axis]) continue;
            const std::size_t neighbour = GridIndex(n[0], n[1], n[2]);
            if (shell.NodeErrors[neighbour] == 0 && (first[neighbour] > 0) != (g > 0))
              crossed = true;
          }
        }
        if (!crossed) continue;
        const TVector3 point = frame.Node(i, j, k);
        const std::optional<TPointProbe> probe = f(point);
        if (!probe) continue;
        const double estimate = FirstEstimate(*probe);
        const double distance = estimate > 0 && std::isfinite(estimate)
                                    ? FootDistance(f, point, *probe, estimate, footTolerance)
                                    : estimate;
        shell.SampleGrid[index] = std::min(distance, far) - half;
      }
    }
  }
  shell.SetNodeCounts(nodes[0], nodes[1], nodes[2]);
}

namespace {

// One part of a lattice: its own nodes first..last along each axis, sampled from
// sampledFirst to sampledLast, and whether the part beyond each of its faces is cut.
struct TPart {
  int First[3], Last[3], SampledFirst[3], SampledLast[3];
  bool Beyond[3][2];
  // Whether a grid-unit place of the part's own nodes lies on a face it shares with a part
  // that is cut, along axis.
  bool OnSharedFace(const TVector3& p, int axis) const {
    const double c = Coordinate(p, axis);
    return (c == 0 && Beyond[axis][0]) || (c == Last[axis] - First[axis] && Beyond[axis][1]);
  }
};

// A core's grids for cutting one part at a time.
struct TPartGrids {
  std::unique_ptr<TSurface> Source = std::make_unique<TSurface>();
  std::unique_ptr<TSurface> Field = std::make_unique<TSurface>();
  std::unique_ptr<TSurface> Own = std::make_unique<TSurface>();
};

// The part's closed shell, in its own grid units.
TExportMesh CutPart(const TPointFunction& f, const TFrameSampler& sample,
                    const TShellLattice& lattice, double thickness, const TPart& part,
                    TPartGrids& grids) {
  TShellFrame frame{lattice.Origin, {lattice.Step[0], lattice.Step[1], lattice.Step[2]}};
  for (int axis = 0; axis < 3; ++axis) {
    frame.Nodes[axis] = part.SampledLast[axis] - part.SampledFirst[axis] + 1;
    frame.First[axis] = part.SampledFirst[axis];
  }
  sample(frame, *grids.Source);
  SampleShellField(f, frame, *grids.Source, thickness, *grids.Field);
  // The part's own nodes, without the ones sampled for its neighbours' sake.
  const int nodes[3] = {part.Last[0] - part.First[0] + 1, part.Last[1] - part.First[1] + 1,
                        part.Last[2] - part.First[2] + 1};
  const int shift[3] = {part.First[0] - part.SampledFirst[0], part.First[1] - part.SampledFirst[1],
                        part.First[2] - part.SampledFirst[2]};
  TSurface& own = *grids.Own;
  for (int k = 0; k < nodes[2]; ++k)
    for (int i = 0; i < nodes[0]; ++i)
      for (int j = 0; j < nodes[1]; ++j) {
        const std::size_t to = GridIndex(i, j, k);
        const std::size_t from = GridIndex(i + shift[0], j + shift[1], k + shift[2]);
        own.SampleGrid[to] = grids.Field->SampleGrid[from];
        own.NodeErrors[to] = grids.Field->NodeErrors[from];
      }
  own.SetNodeCounts(nodes[0], nodes[1], nodes[2]);
  return ExtractExportMesh(own, TMeshClosure::ClosedAtBox);
}

// Adds a part's piece to mesh (world units) and caps (the caps kept, numbered in mesh),
// welding the vertices on its shared faces to those the parts before left there.
void JoinPart(const TExportMesh& piece, const TPart& part, const TShellLattice& lattice,
              std::unordered_map<TGridPlace, std::uint32_t, TGridPlaceHash>& shared,
              TExportMesh& mesh, std::vector<std::array<std::uint32_t, 3>>& caps) {
  const double origin[3] = {lattice.Origin.x, lattice.Origin.y, lattice.Origin.z};
  std::vector<std::uint32_t> number(piece.Positions.size());
  for (std::size_t v = 0; v < piece.Positions.size(); ++v) {
    const TVector3& p = piece.Positions[v];
    const TGridPlace place{{p.x + part.First[0], p.y + part.First[1], p.z + part.First[2]}};
    const bool onShared =
        part.OnSharedFace(p, 0) || part.OnSharedFace(p, 1) || part.OnSharedFace(p, 2);
    if (onShared) {
      const auto found = shared.find(place);
      if (found != shared.end()) {
        number[v] = found->second;
        continue;
      }
    }
    number[v] = static_cast<std::uint32_t>(mesh.Positions.size());
    if (onShared) shared.emplace(place, number[v]);
    mesh.Positions.push_back({origin[0] + lattice.Step[0] * place.At[0],
                              origin[1] + lattice.Step[1] * place.At[1],
                              origin[2] + lattice.Step[2] * place.At[2]});
    // A normal in grid units leans with the steps' ratios in the world.
    const TMeshNormal& n = piece.Normals[v];
    TVector3 world{n.x / lattice.Step[0], n.y / lattice.Step[1], n.z / lattice.Step[2]};
    const double length = Length(world);
    if (length > 0) world = Scaled(world, 1 / length);
    mesh.Normals.push_back(
        {static_cast<float>(world.x), static_cast<float>(world.y), static_cast<float>(world.z)});
  }
  for (std::size_t t = 0; t < piece.Triangles.size(); ++t) {
    const auto& triangle = piece.Triangles[t];
    if (t >= piece.SurfaceTriangles) {
      // A cap on a shared face closes the part only: the part beyond goes on there.
      bool inside = false;
      for (int axis = 0; axis < 3 && !inside; ++axis) {
        inside = part.OnSharedFace(piece.Positions[triangle[0]], axis) &&
                 part.OnSharedFace(piece.Positions[triangle[1]], axis) &&
                 part.OnSharedFace(piece.Positions[triangle[2]], axis);
      }
      if (inside) continue;
    }
    (t < piece.SurfaceTriangles ? mesh.Triangles : caps)
        .push_back({number[triangle[0]], number[triangle[1]], number[triangle[2]]});
  }
}

}  // namespace

TExportMesh CutShellMesh(const TPointFunction& f, const TFrameSampler& sample,
                         const TMayVanish& mayVanish, const TShellLattice& lattice,
                         double thickness, const std::function<void(double)>& beforePart,
                         TCoreShare* cores) {
  const int(&cells)[3] = lattice.Cells;
  int parts[3];
  for (int axis = 0; axis < 3; ++axis) parts[axis] = (cells[axis] + PartCells - 1) / PartCells;
  const double step = std::max({lattice.Step[0], lattice.Step[1], lattice.Step[2]});
  // Beyond this from the surface every node is held outside the shell (see SampleShellField).
  const double reach = thickness / 2 + (4 + PartMargin + 1) * step;
  const double origin[3] = {lattice.Origin.x, lattice.Origin.y, lattice.Origin.z};
  const auto partIndex = [&](const int(&part)[3]) {
    return (static_cast<std::size_t>(part[2]) * static_cast<std::size_t>(parts[0]) +
            static_cast<std::size_t>(part[0])) *
               static_cast<std::size_t>(parts[1]) +
           static_cast<std::size_t>(part[1]);
  };
  const std::size_t total = partIndex({parts[0] - 1, parts[1] - 1, parts[2] - 1}) + 1;
  // Which parts the surface may reach, decided first: a part's caps stay on a face toward a
  // part that is not cut, since nothing goes on beyond it.
  std::vector<std::uint8_t> cut(total, 1);
  for (int pk = 0; pk < parts[2]; ++pk)
    for (int pi = 0; pi < parts[0]; ++pi)
      for (int pj = 0; pj < parts[1]; ++pj) {
        const int part[3] = {pi, pj, pk};
        double low[3], high[3];
        for (int axis = 0; axis < 3; ++axis) {
          const int from = part[axis] * PartCells;
          const int to = std::min(cells[axis], from + PartCells);
          low[axis] = origin[axis] + lattice.Step[axis] * from - reach;
          high[axis] = origin[axis] + lattice.Step[axis] * to + reach;
        }
        if (mayVanish && !mayVanish({low[0], low[1], low[2]}, {high[0], high[1], high[2]}))
          cut[partIndex(part)] = 0;
      }
  std::vector<TPart> order;
  for (int pk = 0; pk < parts[2]; ++pk)
    for (int pi = 0; pi < parts[0]; ++pi)
      for (int pj = 0; pj < parts[1]; ++pj) {
        const int at[3] = {pi, pj, pk};
        if (!cut[partIndex(at)]) continue;
        TPart& part = order.emplace_back();
        for (int axis = 0; axis < 3; ++axis) {
          part.First[axis] = at[axis] * PartCells;
          part.Last[axis] = std::min(cells[axis], part.First[axis] + PartCells);
          part.SampledFirst[axis] = std::max(0, part.First[axis] - PartMargin);
          part.SampledLast[axis] = std::min(cells[axis], part.Last[axis] + PartMargin);
          for (const int side : {0, 1}) {
            int next[3] = {pi, pj, pk};
            next[axis] += side ? 1 : -1;
            part.Beyond[axis][side] =
                next[axis] >= 0 && next[axis] < parts[axis] && cut[partIndex(next)];
          }
        }
      }
  TExportMesh mesh;
  std::vector<std::array<std::uint32_t, 3>> caps;
  std::unordered_map<TGridPlace, std::uint32_t, TGridPlaceHash> shared;
  // Two parts at a time, one a core, joined in order so that the mesh is the same whichever
  // core cut which.
  TPartGrids grids[2];
  TExportMesh pieces[2];
  for (std::size_t next = 0; next < order.size(); next += 2) {
    if (beforePart) beforePart(static_cast<double>(next) / static_cast<double>(order.size()));
    const std::size_t count = std::min<std::size_t>(2, order.size() - next);
    const auto work = [&](std::size_t unit, int core) {
      pieces[unit] = CutPart(f, sample, lattice, thickness, order[next + unit],
                             grids[static_cast<std::size_t>(core)]);
    };
    ShareUnits(count == 2 ? cores : nullptr, count, work);
    for (std::size_t unit = 0; unit < count; ++unit)
      JoinPart(pieces[unit], order[next + unit], lattice, shared, mesh, caps);
  }
  mesh.SurfaceTriangles = mesh.Triangles.size();
  mesh.Triangles.insert(mesh.Triangles.end(), caps.begin(), caps.end());
  // Vertices that only the dropped caps used go too.
  std::vector<std::uint32_t> renumbered(mesh.Positions.size(), 0);
  for (const auto& triangle : mesh.Triangles)
    for (const std::uint32_t v : triangle) renumbered[v] = 1;
  std::uint32_t kept = 0;
  for (std::size_t v = 0; v < mesh.Positions.size(); ++v) {
    if (!renumbered[v]) continue;
    mesh.Positions[kept] = mesh.Positions[v];
    mesh.Normals[kept] = mesh.Normals[v];
    renumbered[v] = kept++;
  }
  mesh.Positions.resize(kept);
  mesh.Normals.resize(kept);
  for (auto& triangle : mesh.Triangles)
    for (auto& v : triangle) v = renumbered[v];
  if (beforePart) beforePart(1);
  return mesh;
}

}  // namespace tsurf
