#pragma once
// Laying the grid over the definition set and sampling the formula at its nodes.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "surface/Surface.h"

namespace tsurf {

class TCalculForm;
class TCoreShare;
class TCompiledFormula;

// The box of space in which the surface is sought.
struct TDefinitionSet {
  double X1 = 0;
  double X2 = 0;
  double Y1 = 0;
  double Y2 = 0;
  double Z1 = 0;
  double Z2 = 0;
};

// Nodes along one axis: floor((upper - lower) / step + 1e-9) + 1, in extended precision.
// The tolerance lets the longest axis reach its upper bound although the step, rounded to
// a double, may make the quotient fall a hair short of N - 1. Counts beyond the 64-bit
// range are clamped to it; a step that is not a positive finite number gives 0.
std::int64_t AxisNodeCount(double lower, double upper, double step);

// The node counts along x, y and z.
std::array<std::int64_t, 3> GridNodeCounts(const TDefinitionSet& set, double step);

// Coordinate of node `index` of an axis: lower + index * step in extended precision,
// stored as a double. The same mapping turns grid units into world coordinates.
double GridCoordinate(double lower, int index, double step);

// Refuses a grid that SampleGrid cannot hold, before anything is sampled: the message
// names the rule and the axis, e.g. "No of Nodal Points must lie in 2..101." or
// "Definition Set y: the lower bound must lie at least one grid step below the upper
// bound."; empty when N lies in 2..GridNodesMax, the step is a positive finite number and
// every axis gets 2..GridNodesMax nodes. The step is the one computed from N and the set.
std::string CheckGridNodes(std::int32_t nodalPoints, const TDefinitionSet& set, double step);

// Samples the compiled formula at every node (i, j, k) with i < nx, j < ny, k < nz, node i
// of x lying at GridCoordinate(x1, i, step) and so on, into surface.SampleGrid, and sets
// the node counts and LastCellX/Y/Z. The other variables of the formula come from
// `variables` (its X, Y, Z are ignored). Domain errors leave ErrorValue in their node.
// With cores (the run's), the z layers of a large grid are shared between both; the
// values are those of the node order z, x, y one by one. On a fault, rethrows the TFloatFault that
// this order meets first; the grid then holds a partly sampled run and the node counts are left as
// they were. The triangles of an earlier polygonisation, which read the grid, are dropped. Counts
// must lie in 2..GridNodesMax (see CheckGridNodes). beforeLayer, when given, is called with k
// before layer k is sampled, from whichever thread takes it; what it throws ends the sampling as a
// fault of that layer would.
void SampleFormula(TSurface& surface, const TCompiledFormula& formula, const TCalculForm& variables,
                   double x1, double y1, double z1, double step, int nx, int ny, int nz,
                   const TLayerCheck& beforeLayer = {}, TCoreShare* cores = nullptr);

}  // namespace tsurf
