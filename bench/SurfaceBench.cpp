// Surface extraction with sampling and polygonisation timed apart, for the default
// cylinder, a sphere, a torus written with powers and a wavy sine-cosine surface, each
// over -3..3 on every axis at N = 25, 51 and 101. Wall time, since both stages use both
// cores:
//   build/bench/tsurf_bench --benchmark_filter=Surface

#include <benchmark/benchmark.h>

#include <memory>

#include "base/CoreShare.h"
#include "base/Numeric.h"
#include "formula/Calcul.h"
#include "surface/Polygonise.h"
#include "surface/SampleGrid.h"
#include "surface/Surface.h"

namespace tsurf {
namespace {

const char* const Formulas[] = {
    "x^2+y^2-1",
    "x^2+y^2+z^2-4",
    "(x^2+y^2+z^2+3)^2-16*(x^2+y^2)",
    "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)",
};

struct TCase {
  const char* Formula;
  int N;
  double Step;
};

TCase CaseOf(const benchmark::State& state) {
  const int n = static_cast<int>(state.range(1));
  return {Formulas[state.range(0)], n, StoreDouble(Extended(6) / (n - 1))};
}

// Both cores, as a run has them.
TCoreShare& Cores() {
  static TCoreShare cores;
  return cores;
}

void Sample(TSurface& surface, const TCompiledFormula& formula, const TCase& c) {
  SampleFormula(surface, formula, TCalculForm{}, -3, -3, -3, c.Step, c.N, c.N, c.N, {}, &Cores());
}

void BM_SurfaceSample(benchmark::State& state) {
  const TCase c = CaseOf(state);
  const TCompiledFormula formula(c.Formula);
  auto surface = std::make_unique<TSurface>();
  for (auto _ : state) {
    Sample(*surface, formula, c);
    benchmark::DoNotOptimize(surface->SampleGrid.data());
  }
  double sum = 0;
  for (int k = 0; k < c.N; ++k) sum += surface->Node(c.N / 2, c.N / 3, k);
  state.counters["checksum"] = sum;
  state.SetLabel(c.Formula);
}

void BM_SurfacePolygonise(benchmark::State& state) {
  const TCase c = CaseOf(state);
  auto surface = std::make_unique<TSurface>();
  Sample(*surface, TCompiledFormula(c.Formula), c);
  PolygoniseCells(*surface, &Cores());
  if (surface->TriangleCount == 0) state.SkipWithError("no triangles");
  for (auto _ : state) {
    PolygoniseCells(*surface, &Cores());
    benchmark::DoNotOptimize(surface->TriangleList.data());
  }
  state.counters["triangles"] = surface->TriangleCount;
  state.SetLabel(c.Formula);
}

void FormulasAndSizes(benchmark::internal::Benchmark* benchmark) {
  for (int formula = 0; formula < 4; ++formula)
    for (const int n : {25, 51, 101}) benchmark->Args({formula, n});
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_SurfaceSample)->Apply(FormulasAndSizes);
BENCHMARK(BM_SurfacePolygonise)->Apply(FormulasAndSizes);

}  // namespace
}  // namespace tsurf
