#pragma once
// Marching cubes over the sampled grid: each cell in which f changes sign is cut into the
// triangles of its CubeCaseTable row, every vertex placed on its edge by linear
// interpolation and given a normal from the grid's differences.

#include <array>
#include <cstdint>
#include <new>

#include "surface/Surface.h"

namespace tsurf {

class TCoreShare;

// The memory for a grid's triangles could not be had; Triangles is how many it gives.
class TMemoryShortage : public std::bad_alloc {
 public:
  explicit TMemoryShortage(std::int64_t triangles) : Triangles(triangles) {}
  const char* what() const noexcept override { return "not enough memory for the triangles"; }
  std::int64_t Triangles;
};

// The sign pattern of a cell: bit n is set when the value of corner n is greater than 0
// (0 and NaN leave it clear). Corners are numbered as in CubeCaseTable.
std::uint8_t CaseIndex(const std::array<double, 8>& cornerValues);

// The vertex and normal for the cell edge from corner a to corner b, both in grid units;
// a and b are neighbouring nodes sampled by the last run, b's value on the other side of 0
// from a's. The weight t = (0 - vA) / (vB - vA) is rounded to single precision and used
// for both outputs (t = 0 when |vA - vB| <= 1e-8): vertex = a + (b - a) t, normal =
// (1 - t) D(a) + t D(b), where D(p) is the grid difference at node p, this node minus the
// next along each axis, or the previous minus this one at the last node of an axis, so
// that it points toward decreasing f. Throws TFloatFault (overflow) when a difference or
// the normal lies beyond the double range.
void InterpolateEdge(const TSurface& surface, const TGridCorner& a, const TGridCorner& b,
                     TVector3& vertex, TVector3& normal);

// Cuts every cell of the last sampling into triangles: cells (i, j, k) for k = 0..nz-2,
// then j = 0..ny-2, then i = 0..nx-2 fastest, the triangles of a cell in the order of its
// row, each vertex as InterpolateEdge gives it. Replaces TriangleList, VertexBlocks and
// TriangleCount. Needs 2..GridNodesMax nodes per axis. With cores (the run's), large grids are
// shared out between both; the list is bit for bit the one of the plain cell loop. Throws
// TFloatFault (overflow) as InterpolateEdge does, the first that the plain loop would meet, and
// TMemoryShortage when the list or its vertices find no memory; the list is then empty.
// beforeLayer, when given, is called before each level's codes and each layer's triangles (see
// TLayerCheck); what it throws ends the polygonising, with the list empty.
void PolygoniseCells(TSurface& surface, TCoreShare* cores = nullptr,
                     const TLayerCheck& beforeLayer = {});

}  // namespace tsurf
