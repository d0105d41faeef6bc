// Surface extraction, sampling and polygonisation timed apart, for the default cylinder, a
// sphere, a torus written with powers and a wavy sine-cosine surface, each over -3..3 on
// every axis at N = 25, 51 and 101.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "formula/Numeric.h"
#include "surface/Polygonise.h"
#include "surface/SampleGrid.h"
#include "surface/Surface.h"

namespace tsurf {
namespace {

struct TWorkload {
  const char* Formula;
  double (*Value)(double x, double y, double z);  // the same surface in C++, for the grid
};

// Plain C++ stands in for the formula where only the polygonisation is timed: the cells
// see the same sign pattern, so the same work.
const TWorkload Workloads[] = {
    {"x^2+y^2-1", [](double x, double y, double) { return x * x + y * y - 1; }},
    {"x^2+y^2+z^2-4", [](double x, double y, double z) { return x * x + y * y + z * z - 4; }},
    {"(x^2+y^2+z^2+3)^2-16*(x^2+y^2)",
     [](double x, double y, double z) {
       const double s = x * x + y * y + z * z + 3;
       return s * s - 16 * (x * x + y * y);
     }},
    {"sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)",
     [](double x, double y, double z) {
       return std::sin(3 * x) * std::cos(3 * y) + std::sin(3 * y) * std::cos(3 * z) +
              std::sin(3 * z) * std::cos(3 * x);
     }},
};

double DefaultStep(int n) { return StoreDouble(Extended(6) / (n - 1)); }

void FillDirectly(TSurface& surface, const TWorkload& workload, int n) {
  const double step = DefaultStep(n);
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        surface.SampleGrid[GridIndex(i, j, k)] =
            workload.Value(GridCoordinate(-3, i, step), GridCoordinate(-3, j, step),
                           GridCoordinate(-3, k, step));
  surface.NodesX = surface.NodesY = surface.NodesZ = n;
  surface.LastCellX = surface.LastCellY = surface.LastCellZ = static_cast<std::uint8_t>(n - 2);
}

void BM_PolygoniseCells(benchmark::State& state) {
  const TWorkload& workload = Workloads[state.range(0)];
  const int n = static_cast<int>(state.range(1));
  auto surface = std::make_unique<TSurface>();
  FillDirectly(*surface, workload, n);
  PolygoniseCells(*surface);
  if (surface->TriangleCount == 0) state.SkipWithError("no triangles");
  for (auto _ : state) {
    PolygoniseCells(*surface);
    benchmark::DoNotOptimize(surface->TriangleList.data());
  }
  state.SetLabel(workload.Formula);
  state.counters["triangles"] = surface->TriangleCount;
}

void WorkloadsAndSizes(benchmark::internal::Benchmark* benchmark) {
  for (int w = 0; w < 4; ++w)
    for (const int n : {25, 51, 101}) benchmark->Args({w, n});
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_PolygoniseCells)->Apply(WorkloadsAndSizes);

}  // namespace
}  // namespace tsurf
