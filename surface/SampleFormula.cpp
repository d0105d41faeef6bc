#include <cassert>

#include "base/CoreShare.h"
#include "formula/Calcul.h"
#include "surface/SampleGrid.h"

namespace tsurf {
namespace {

// Below this many nodes the second core costs more than it saves: waking it takes some
// 50 microseconds on an idle machine, and on a busy one it may wait milliseconds for its
// core while holding the layer it has taken.
constexpr long ParallelNodesMin = 100000;

}  // namespace

void SampleFormula(TSurface& surface, const TCompiledFormula& formula, const TCalculForm& variables,
                   double x1, double y1, double z1, double step, int nx, int ny, int nz,
                   const TLayerCheck& beforeLayer, TCoreShare* cores) {
  assert(nx >= 2 && nx <= GridNodesMax && ny >= 2 && ny <= GridNodesMax && nz >= 2 &&
         nz <= GridNodesMax);
  double xs[GridNodesMax], ys[GridNodesMax], zs[GridNodesMax];
  for (int i = 0; i < nx; ++i) xs[i] = GridCoordinate(x1, i, step);
  for (int j = 0; j < ny; ++j) ys[j] = GridCoordinate(y1, j, step);
  for (int k = 0; k < nz; ++k) zs[k] = GridCoordinate(z1, k, step);

  // The triangles' vertices are read from the grid, which this sampling overwrites.
  surface.TriangleList.Clear();
  surface.TriangleCount = 0;
  for (auto& block : surface.VertexBlocks) block.clear();

  double* const grid = surface.SampleGrid.data();
  std::uint8_t* const errors = surface.NodeErrors.data();
  const auto sampleLayer = [&](std::size_t layer, int) {
    const int k = static_cast<int>(layer);
    if (beforeLayer) beforeLayer(k);
    formula.EvaluateLayer(variables, zs[k], xs, nx, ys, ny,
                          grid + static_cast<std::size_t>(k) * GridStrideZ, GridStrideX,
                          errors + static_cast<std::size_t>(k) * GridStrideZ);
  };
  const long nodes = static_cast<long>(nx) * ny * nz;
  if (cores != nullptr && nodes >= ParallelNodesMin) {
    // The lowest layer that faults is rethrown, with every layer below it sampled: the
    // fault that the node order z, x, y meets first.
    cores->Share(static_cast<std::size_t>(nz), sampleLayer);
  } else {
    for (int k = 0; k < nz; ++k) sampleLayer(static_cast<std::size_t>(k), 0);
  }

  surface.SetNodeCounts(nx, ny, nz);
}

}  // namespace tsurf
