#pragma once
// The data of surface extraction: the sampled grid and the triangles cut from it, owned by
// one TSurface that a surface run keeps for its whole life and overwrites run after run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/FreshMemory.h"
#include "base/Numeric.h"
#include "base/TriangleCorners.h"
#include "base/Vector3.h"

namespace tsurf {

// The most nodes per axis that SampleGrid holds.
inline constexpr int GridNodesMax = 101;
inline constexpr std::size_t GridStrideY = 1;
inline constexpr std::size_t GridStrideX = GridNodesMax;
inline constexpr std::size_t GridStrideZ = static_cast<std::size_t>(GridNodesMax) * GridNodesMax;
inline constexpr std::size_t GridNodeTotal = GridStrideZ * GridNodesMax;

// Position of node (i, j, k) in SampleGrid: y fastest, then x, then z.
constexpr std::size_t GridIndex(int i, int j, int k) {
  return static_cast<std::size_t>(k) * GridStrideZ + static_cast<std::size_t>(i) * GridStrideX +
         static_cast<std::size_t>(j);
}

// One corner of a cell: its node indices along x, y, z (whole numbers held as reals) and
// the value sampled there.
struct TGridCorner {
  double X = 0;
  double Y = 0;
  double Z = 0;
  double Value = 0;
};

// One triangle in grid units: a vertex at (x, y, z) lies at x steps from the definition
// set's lower x bound, and so on. Normal[s] belongs to Vertex[s]; it points toward
// decreasing f, in units of f per grid step, and is not normalised (it may be zero).
struct TSurfaceTriangle {
  TVector3 Vertex[3];
  TVector3 Normal[3];
};

// A vertex as the polygoniser keeps it: the cell edge it lies on and its weight t there,
// from which InterpolateEdge's vertex and normal follow again bit for bit as long as the
// grid holds the values it was cut from. Eight bytes instead of the 48 of both vectors:
// the busiest grids give millions of vertices.
struct TSurfaceVertex {
  // Bits 0-6, 7-13, 14-20: node a of the edge (x, y, z); bits 21-22: the axis along which
  // node b is a's neighbour (0 x, 1 y, 2 z); bit 23: b lies below a on that axis.
  std::uint32_t Edge;
  float Weight;
};

// The two nodes of a vertex's edge.
struct TEdgeNodes {
  int A[3];
  int B[3];
};

inline TEdgeNodes NodesOfEdge(std::uint32_t edge) {
  TEdgeNodes nodes{{static_cast<int>(edge & 0x7F), static_cast<int>(edge >> 7 & 0x7F),
                    static_cast<int>(edge >> 14 & 0x7F)},
                   {}};
  std::copy_n(nodes.A, 3, nodes.B);
  nodes.B[edge >> 21 & 3] += (edge >> 23 & 1) != 0 ? -1 : 1;
  return nodes;
}

// The coordinate at weight t from node coordinate from to to. Grid indices and a finite
// single t keep the result far inside the double range.
inline double Along(double from, double to, float t) {
  return static_cast<double>(Extended(from) + (Extended(to) - from) * t);
}

// Where a vertex lies: its edge runs from Node along Axis, and Along is Position's
// coordinate on that axis. Position's other two coordinates are Node's own, as long as the
// weight is finite (0 x t is then 0), which polygonising makes sure of.
struct TVertexPlace {
  int Node[3];
  int Axis;
  double Along;
};

// The most triangles a grid can give: four per cell.
inline constexpr std::int64_t TrianglesMax =
    std::int64_t{4} * (GridNodesMax - 1) * (GridNodesMax - 1) * (GridNodesMax - 1);
static_assert(TrianglesMax <= INT32_MAX, "TriangleCount must hold every triangle of a grid");
// A block holds at most one vertex per corner of the list.
static_assert(3 * TrianglesMax < VertexBlockBit, "a vertex's place must leave the block bit free");
static_assert(GridNodesMax <= 128, "a node index must fit the seven bits of an edge");

struct TPolygoniseWork;
class TCoreShare;

// Called with k before layer k of the grid is worked on, from whichever thread takes it;
// what it throws ends the work as a fault of that layer would (the run's stop check).
using TLayerCheck = std::function<void(int layer)>;

class TSurface {
 public:
  TSurface();
  ~TSurface();
  TSurface(TSurface&&) noexcept;
  TSurface& operator=(TSurface&&) noexcept;

  // GridNodesMax^3 values at GridIndex(i, j, k), every one 0.0 at creation. A run writes
  // only the nodes below its node counts; the others keep what earlier runs left, and
  // nothing reads them.
  // The pages of nodes that no run reaches are never touched.
  TZeroedBuffer<double> SampleGrid;
  // Per node of SampleGrid, at the same index, the TDomainError that left ErrorValue there
  // (0 for a value): the sampling writes the nodes it writes in SampleGrid.
  TZeroedBuffer<std::uint8_t> NodeErrors;
  // Polygonise no cell that has a corner with a domain error, so that no sheet appears
  // between the error value 1e20 and the defined nodes around it. Off: every cell.
  bool SkipUndefinedCells = false;

  // Nodes per axis of the last sampling, 2..GridNodesMax (0 before the first).
  int NodesX = 0;
  int NodesY = 0;
  int NodesZ = 0;
  // Index of the last cell along each axis: the node count minus 2, modulo 256.
  std::uint8_t LastCellX = 0;
  std::uint8_t LastCellY = 0;
  std::uint8_t LastCellZ = 0;
  // The node counts of a sampling just written, and the last cells that follow from them.
  void SetNodeCounts(int nx, int ny, int nz) {
    NodesX = nx;
    NodesY = ny;
    NodesZ = nz;
    LastCellX = static_cast<std::uint8_t>(nx - 2);
    LastCellY = static_cast<std::uint8_t>(ny - 2);
    LastCellZ = static_cast<std::uint8_t>(nz - 2);
  }

  // The triangles of the last polygonisation in the order they were produced;
  // TriangleList.size() == TriangleCount. The list and the blocks grow as far as a run
  // needs, and keep their room for the next run; polygonising writes every triangle of
  // the list, as many as it counted.
  TUnwrittenBuffer<TTriangleCorners> TriangleList;
  std::int32_t TriangleCount = 0;
  // The vertices the triangles name, in two blocks (see TVertexIndex).
  std::vector<TSurfaceVertex> VertexBlocks[2];

  const TSurfaceVertex& VertexAt(TVertexIndex index) const {
    return VertexBlocks[index >> 31][index & ~VertexBlockBit];
  }
  // Triangle t of the list, each vertex and normal as InterpolateEdge gives them. Reads the
  // grid: valid while it holds the nodes the list was cut from.
  TSurfaceTriangle Triangle(std::size_t t) const;
  // The vertex and the normal of a vertex of the list, as for Triangle.
  TVector3 Position(const TSurfaceVertex& vertex) const;
  TVector3 Normal(const TSurfaceVertex& vertex) const;
  static TVertexPlace PlaceOf(const TSurfaceVertex& vertex) {
    const TEdgeNodes nodes = NodesOfEdge(vertex.Edge);
    const int axis = static_cast<int>(vertex.Edge >> 21 & 3);
    return {{nodes.A[0], nodes.A[1], nodes.A[2]},
            axis,
            Along(nodes.A[axis], nodes.B[axis], vertex.Weight)};
  }

  double Node(int i, int j, int k) const { return SampleGrid[GridIndex(i, j, k)]; }

 private:
  // The polygoniser's working memory, kept from run to run so that a run at a size reached
  // before allocates nothing.
  std::unique_ptr<TPolygoniseWork> polygoniseWork_;
  friend void PolygoniseCells(TSurface& surface, TCoreShare* cores, const TLayerCheck& beforeLayer);
};

}  // namespace tsurf
