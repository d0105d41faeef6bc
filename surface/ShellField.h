#pragma once
// The shell of a surface: the solid of the points within half a thickness of f = 0, sampled
// on a grid as g = distance - thickness / 2, so that the export mesh's machinery (closed at
// the box) turns any surface, one-sided or not, into a solid that bounds itself.

#include <functional>
#include <optional>

#include "base/Vector3.h"

namespace tsurf {

class TSurface;

// f and its gradient at a point of the world.
struct TPointProbe {
  double Value = 0;
  TVector3 Gradient;
};
// f and its gradient at a point, or nothing where the formula is undefined there (or
// faults).
using TPointFunction = std::function<std::optional<TPointProbe>(const TVector3& world)>;

// A grid over the box: node (i, j, k) lies at Origin + Step * (i, j, k), world units.
struct TShellFrame {
  TVector3 Origin;
  double Step = 0;
  int Nodes[3] = {0, 0, 0};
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

}  // namespace tsurf
