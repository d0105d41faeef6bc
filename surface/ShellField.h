#pragma once
// The shell of a surface: the solid of the points within half a thickness of f = 0, sampled
// on a grid as g = distance - thickness / 2, so that the export mesh's machinery (closed at
// the box) turns any surface, one-sided or not, into a solid that bounds itself.

#include <functional>
#include <optional>

#include "base/Vector3.h"
#include "surface/ExportMesh.h"

namespace tsurf {

class TCoreShare;
class TSurface;

// f and its gradient at a point of the world.
struct TPointProbe {
  double Value = 0;
  TVector3 Gradient;
};
// f and its gradient at a point, or nothing where the formula is undefined there (or
// faults).
using TPointFunction = std::function<std::optional<TPointProbe>(const TVector3& world)>;

// A grid over the box, or a part of one: node (i, j, k) of the frame is node First + (i, j, k)
// of the whole grid, which lies at Origin + Step * (First + (i, j, k)) per axis, world units.
// Every part of a grid computes a node's place alike, so that parts agree on shared nodes to
// the bit.
struct TShellFrame {
  TVector3 Origin;
  double Step[3] = {0, 0, 0};
  int Nodes[3] = {0, 0, 0};
  int First[3] = {0, 0, 0};
  TVector3 Node(int i, int j, int k) const {
    return {Origin.x + Step[0] * (First[0] + i), Origin.y + Step[1] * (First[1] + j),
            Origin.z + Step[2] * (First[2] + k)};
  }
  // A place in the frame's grid units (from its node 0), in the world.
  TVector3 Place(const TVector3& grid) const {
    return {Origin.x + Step[0] * (First[0] + grid.x), Origin.y + Step[1] * (First[1] + grid.y),
            Origin.z + Step[2] * (First[2] + grid.z)};
  }
};

// The distance from point to the surface f = 0, world units: first |f| / |grad f|, then,
// where that estimate is below refineWithin, refined by walking to the foot point (the
// point of the surface whose normal passes through point), which makes it the true distance
// on curved surfaces too. Nothing where f is undefined at point; infinity where the gradient
// vanishes away from the surface (no estimate: far, as at the centre of a sphere).
std::optional<double> SurfaceDistance(const TPointFunction& f, const TVector3& point,
                                      double refineWithin);

// Fills shell's grid with g = distance - thickness / 2 at every node of frame (thickness in
// world units), so that g <= 0 exactly on the shell; nodes where f is undefined hold the
// error value with a domain error of their own, which cuts the shell at the domain's edge.
// source holds f sampled on the same grid (the run's): the first estimate |f| / |grad f|
// comes from it, and is refined with f (as SurfaceDistance does) at the nodes whose values
// place the crossings; far nodes are
// held at a few steps outside, enough for the crossings next to them. Sets the node
// counts; the triangles of shell are left as they were.
void SampleShellField(const TPointFunction& f, const TShellFrame& frame, const TSurface& source,
                      double thickness, TSurface& shell);

// A grid of a resolution of its own for a shell: Cells[axis] cells of Step[axis] from Origin,
// world units, any number of them.
struct TShellLattice {
  TVector3 Origin;
  double Step[3] = {0, 0, 0};
  int Cells[3] = {0, 0, 0};
};

// Writes f at every node of frame into source as a run's sampling does: SampleGrid and
// NodeErrors at GridIndex(i, j, k), ErrorValue with a domain error where f is undefined or
// faults, and the node counts.
using TFrameSampler = std::function<void(const TShellFrame& frame, TSurface& source)>;
// False only where f is proven to keep one sign, or to be undefined, on the whole box from
// low to high.
using TMayVanish = std::function<bool(const TVector3& low, const TVector3& high)>;

// The shell of f = 0 (thickness in world units) on lattice, closed at the lattice's faces and
// at the domain's edge, in world coordinates, wound outward, each triangle as a whole grid's
// ExtractExportMesh would cut it: the lattice is cut into parts of at most GridNodesMax nodes
// a side, each sampled with two nodes more on each side it shares with another (so that
// SampleShellField's differences and refinement give every shared node the same value in
// both parts), each part's shell cut and closed, and the parts joined: their caps on shared
// faces dropped, their vertices there welded. Parts whose box, grown by the shell's reach,
// mayVanish proves free of the surface are never sampled. Two parts are cut at a time, one
// on each of cores' cores when given (f and sample must then allow two threads at once),
// and joined in order, so that the mesh is the same either way. beforePart is called on this
// thread with the share of parts done before each pair of parts and at the end; what it
// throws ends the cutting. Throws std::bad_alloc when the memory runs out.
TExportMesh CutShellMesh(const TPointFunction& f, const TFrameSampler& sample,
                         const TMayVanish& mayVanish, const TShellLattice& lattice,
                         double thickness, const std::function<void(double done)>& beforePart,
                         TCoreShare* cores = nullptr);

}  // namespace tsurf
