// The fine picture: the cast alone (the run's view set up once), for the six surfaces of
// its speed targets, each over -3..3 in the default view (30/30 degrees, distance 15),
// opaque and at 50 % at 500 x 500, and opaque at 1000 x 1000 (the 2-D window unchanged,
// so four times the rays through the same frustum):
//   build/bench/tsurf_bench --benchmark_filter=FineCast

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "BenchPanel.h"
#include "base/CoreShare.h"
#include "cast/FineCast.h"
#include "render/Graph3d.h"
#include "run/SurfaceRun.h"

namespace tsurf {
namespace {

struct TFineSurface {
  const char* Name;
  const char* Formula;
};

constexpr TFineSurface FineSurfaces[] = {
    {"Sphere", "x^2+y^2+z^2-4"},
    {"Torus", "(x^2+y^2+z^2+3)^2-16*(x^2+y^2)"},
    {"F3", "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)"},
    {"BarthSextic", "4*(2.618*x^2-y^2)*(2.618*y^2-z^2)*(2.618*z^2-x^2)-4.236*(x^2+y^2+z^2-1)^2"},
    {"KummerQuartic",
     "(x^2+y^2+z^2-1.69)^2-3.11*(1-z-1.41*x)*(1-z+1.41*x)*(1+z+1.41*y)*(1+z-1.41*y)"},
    {"Heart", "(x^2+2.25*y^2+z^2-1)^3-x^2*z^3-0.1125*y^2*z^3"},
};

// Arguments: the surface, the picture's side, the transparency in percent.
void BM_FineCast(benchmark::State& state) {
  const TFineSurface& surface = FineSurfaces[state.range(0)];
  const auto side = static_cast<std::int32_t>(state.range(1));
  const double transparency = static_cast<double>(state.range(2)) / 100;
  TDraw3D draw;
  draw.SurfaceColor = DefaultSurfaceColor;
  draw.InitImage(side, side);
  draw.InitMemoryImage(side, side);
  bench::TBenchPanel panel(surface.Formula, 25);
  TSurfaceRun run;
  const TRunOutcome outcome = run.Plocha(panel, draw);
  if (outcome.End != TRunEnd::Finished) {
    state.SkipWithError(outcome.Message.c_str());
    return;
  }
  const TRunParameters& p = run.Parameters();
  const TRayFormula formula(p.Formula, p.Parameters);
  const TSpaceBox box{{p.DefX1, p.DefY1, p.DefZ1}, {p.DefX2, p.DefY2, p.DefZ2}};
  TCastCount count;
  TCoreShare cores;
  TCastControl control;
  control.Cores = &cores;
  for (auto _ : state) {
    state.PauseTiming();
    draw.ClearImage(BackgroundColor.Red, BackgroundColor.Green, BackgroundColor.Blue);
    state.ResumeTiming();
    count = CastFinePicture(formula, box, transparency, draw, control);
    benchmark::DoNotOptimize(draw.Image.Bytes());
  }
  state.SetLabel(surface.Name);
  state.counters["crossings"] = static_cast<double>(count.Crossings);
  state.counters["enclosures"] = static_cast<double>(count.Enclosures);
  state.counters["points"] = static_cast<double>(count.PointValues);
}

void FineArguments(benchmark::internal::Benchmark* benchmark) {
  for (int surface = 0; surface < 6; ++surface) {
    benchmark->Args({surface, 500, 0});
    benchmark->Args({surface, 500, 50});
    benchmark->Args({surface, 1000, 0});
  }
}

BENCHMARK(BM_FineCast)->Apply(FineArguments)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tsurf
