#include <algorithm>
#include <atomic>
#include <cassert>
#include <climits>
#include <exception>
#include <system_error>
#include <thread>

#include "formula/Calcul.h"
#include "surface/SampleGrid.h"

namespace tsurf {
namespace {

// Below this many nodes a second thread costs more than it saves: starting it takes some
// 50 microseconds on an idle machine, and on a busy one it may wait milliseconds for its
// core while holding the layer it has taken.
constexpr long ParallelNodesMin = 100000;

struct TLayerSampler {
  const TCompiledFormula& Formula;
  const TCalculForm& Variables;
  const double* Xs;
  const double* Ys;
  const double* Zs;
  int Nx;
  int Ny;
  int Nz;
  double* Grid;
  const TLayerCheck& BeforeLayer;

  std::atomic<int> NextLayer{0};
  // The lowest layer that has faulted so far; no thread takes a layer above it.
  std::atomic<int> FirstFaultLayer{INT_MAX};

  struct TFault {
    int Layer = INT_MAX;
    std::exception_ptr Error;
  };

  // Takes layers in increasing order until they run out or one faults. Every layer below a
  // faulting one has been taken by then and is finished by whoever took it, so the lowest
  // faulting layer is the one the node-by-node order would have reached first.
  TFault Run() {
    TFault fault;
    while (true) {
      const int k = NextLayer.fetch_add(1);
      if (k >= Nz || k > FirstFaultLayer.load()) return fault;
      try {
        if (BeforeLayer) BeforeLayer(k);
        Formula.EvaluateLayer(Variables, Zs[k], Xs, Nx, Ys, Ny,
                              Grid + static_cast<std::size_t>(k) * GridStrideZ, GridStrideX);
      } catch (...) {
        fault = {k, std::current_exception()};
        int seen = FirstFaultLayer.load();
        while (k < seen && !FirstFaultLayer.compare_exchange_weak(seen, k)) {
        }
        return fault;
      }
    }
  }
};

}  // namespace

void SampleFormula(TSurface& surface, const TCompiledFormula& formula, const TCalculForm& variables,
                   double x1, double y1, double z1, double step, int nx, int ny, int nz,
                   const TLayerCheck& beforeLayer) {
  assert(nx >= 2 && nx <= GridNodesMax && ny >= 2 && ny <= GridNodesMax && nz >= 2 &&
         nz <= GridNodesMax);
  double xs[GridNodesMax], ys[GridNodesMax], zs[GridNodesMax];
  for (int i = 0; i < nx; ++i) xs[i] = GridCoordinate(x1, i, step);
  for (int j = 0; j < ny; ++j) ys[j] = GridCoordinate(y1, j, step);
  for (int k = 0; k < nz; ++k) zs[k] = GridCoordinate(z1, k, step);

  // The triangles' vertices are read from the grid, which this sampling overwrites.
  surface.TriangleList.clear();
  surface.TriangleCount = 0;
  for (auto& block : surface.VertexBlocks) block.clear();

  TLayerSampler sampler{formula, variables, xs, ys, zs, nx, ny, nz, surface.SampleGrid.data(),
                         beforeLayer};
  const long nodes = static_cast<long>(nx) * ny * nz;
  TLayerSampler::TFault fault;
  TLayerSampler::TFault helperFault;
  std::thread helper;
  if (nodes >= ParallelNodesMin && std::thread::hardware_concurrency() >= 2) {
    try {
      helper = std::thread([&] { helperFault = sampler.Run(); });
    } catch (const std::system_error&) {
      // Without a second thread this one takes every layer.
    }
  }
  fault = sampler.Run();
  if (helper.joinable()) helper.join();
  if (helperFault.Layer < fault.Layer) fault = helperFault;
  if (fault.Error) std::rethrow_exception(fault.Error);

  surface.NodesX = nx;
  surface.NodesY = ny;
  surface.NodesZ = nz;
  surface.LastCellX = static_cast<std::uint8_t>(nx - 2);
  surface.LastCellY = static_cast<std::uint8_t>(ny - 2);
  surface.LastCellZ = static_cast<std::uint8_t>(nz - 2);
}

}  // namespace tsurf
