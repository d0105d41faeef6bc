#pragma once
// The data of surface extraction: the sampled grid and the triangles cut from it, owned by
// one TSurface that a surface run keeps for its whole life and overwrites run after run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/Vector3.h"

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

struct TPolygoniseWork;

class TSurface {
 public:
  TSurface();
  ~TSurface();
  TSurface(TSurface&&) noexcept;
  TSurface& operator=(TSurface&&) noexcept;

  // GridNodesMax^3 values at GridIndex(i, j, k), every one 0.0 at creation. A run writes
  // only the nodes below its node counts; the others keep what earlier runs left, and
  // nothing reads them.
  std::vector<double> SampleGrid;

  // Nodes per axis of the last sampling, 2..GridNodesMax (0 before the first).
  int NodesX = 0;
  int NodesY = 0;
  int NodesZ = 0;
  // Index of the last cell along each axis: the node count minus 2, modulo 256.
  std::uint8_t LastCellX = 0;
  std::uint8_t LastCellY = 0;
  std::uint8_t LastCellZ = 0;

  // The triangles of the last polygonisation in the order they were produced;
  // TriangleList.size() == TriangleCount. The list grows as far as a run needs.
  std::vector<TSurfaceTriangle> TriangleList;
  std::int32_t TriangleCount = 0;

  double Node(int i, int j, int k) const { return SampleGrid[GridIndex(i, j, k)]; }

 private:
  // The polygoniser's working memory, kept from run to run so that a run at a size reached
  // before allocates nothing.
  std::unique_ptr<TPolygoniseWork> polygoniseWork_;
  friend void PolygoniseCells(TSurface& surface);
};

}  // namespace tsurf
