// The five workloads of the speed targets, each over -3..3 on every axis: sampling on both
// cores against the same formula written by hand in C++ with the same arithmetic (a plain
// per-node loop on one core, the floor for exact results), whole runs to the picture in
// memory, and a run that changes only the view.
//
//   build/bench/tsurf_bench --benchmark_filter='Run|Sample|HandWritten'

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "BenchPanel.h"
#include "HandWritten.h"
#include "base/CoreShare.h"
#include "formula/Calcul.h"
#include "render/Graph3d.h"
#include "run/MotionFrames.h"
#include "run/SurfaceRun.h"
#include "surface/SampleGrid.h"
#include "surface/Surface.h"

namespace tsurf {
namespace {

using namespace bench;  // the hand-written arithmetic and workloads
using LD = long double;

// The five workloads of the speed targets.
const TWorkload* const Workloads[] = {
    &bench::HandWrittenWorkload("S1"), &bench::HandWrittenWorkload("F2"),
    &bench::HandWrittenWorkload("F3"), &bench::HandWrittenWorkload("F4"),
    &bench::HandWrittenWorkload("F5")};

double Step(int n) { return static_cast<double>(LD(6) / (n - 1)); }

void BM_HandWritten(benchmark::State& state) {
  const TWorkload& workload = *Workloads[state.range(0)];
  const int n = static_cast<int>(state.range(1));
  const double step = Step(n);
  auto grid = std::make_unique<TSurface>();
  for (auto _ : state) {
    for (int k = 0; k < n; ++k) {
      const double z = GridCoordinate(-3, k, step);
      for (int i = 0; i < n; ++i) {
        const double x = GridCoordinate(-3, i, step);
        double* row = grid->SampleGrid.data() + GridIndex(i, 0, k);
        for (int j = 0; j < n; ++j)
          row[j] = workload.HandWritten(x, GridCoordinate(-3, j, step), z);
      }
    }
    benchmark::DoNotOptimize(grid->SampleGrid.data());
  }
  state.SetLabel(workload.Name);
}

void BM_SampleFormula(benchmark::State& state) {
  const TWorkload& workload = *Workloads[state.range(0)];
  const int n = static_cast<int>(state.range(1));
  const double step = Step(n);
  const TCompiledFormula formula(workload.Formula);
  auto surface = std::make_unique<TSurface>();
  // Both cores, as a run has them.
  TCoreShare cores;
  // The compiled engine must give the hand-written values bit for bit before it is timed.
  SampleFormula(*surface, formula, TCalculForm{}, -3, -3, -3, step, n, n, n, {}, &cores);
  for (int k = 0; k < n; k += 7)
    for (int i = 0; i < n; i += 5)
      for (int j = 0; j < n; j += 3) {
        const double expected = workload.HandWritten(
            GridCoordinate(-3, i, step), GridCoordinate(-3, j, step), GridCoordinate(-3, k, step));
        if (surface->Node(i, j, k) != expected) {
          state.SkipWithError("the engine differs from the hand-written formula");
          return;
        }
      }
  for (auto _ : state) {
    SampleFormula(*surface, formula, TCalculForm{}, -3, -3, -3, step, n, n, n, {}, &cores);
    benchmark::DoNotOptimize(surface->SampleGrid.data());
  }
  state.SetLabel(workload.Name);
}

struct TBenchWindow {
  TDraw3D Draw;
  TBenchWindow() {
    Draw.SurfaceColor = DefaultSurfaceColor;
    Draw.InitImage(500, 500);
    Draw.InitMemoryImage(500, 500);
  }
};

// A full run each time, as when the formula is edited: the formula's text alternates with
// the same formula in brackets (the same values), so nothing is reused but memory.
void BM_WholeRun(benchmark::State& state) {
  const TWorkload& workload = *Workloads[state.range(0)];
  const int nodes = static_cast<int>(state.range(1));
  const std::string bracketed = std::string("(") + workload.Formula + ")";
  bench::TBenchPanel plain(workload.Formula, nodes), wrapped(bracketed.c_str(), nodes);
  TBenchWindow window;
  TSurfaceRun run;
  run.Plocha(wrapped, window.Draw);
  std::int32_t triangles = 0;
  int turn = 0;
  for (auto _ : state) {
    const TRunOutcome outcome = run.Plocha((++turn & 1) ? plain : wrapped, window.Draw);
    if (outcome.Milliseconds.Sampling == 0) state.SkipWithError("the grid was reused");
    if (outcome.End != TRunEnd::Finished) state.SkipWithError(outcome.Message.c_str());
    triangles = outcome.TriangleCount;
    benchmark::DoNotOptimize(window.Draw.Image.Bytes());
  }
  state.SetLabel(workload.Name);
  state.counters["triangles"] = triangles;
}

// Stepping a viewing angle: the formula, the box and N stay, so the grid and the
// triangles of the previous run are reused.
void BM_ViewOnlyRun(benchmark::State& state) {
  const TWorkload& workload = *Workloads[state.range(0)];
  bench::TBenchPanel panel(workload.Formula, static_cast<int>(state.range(1)));
  TBenchWindow window;
  TSurfaceRun run;
  run.Plocha(panel, window.Draw);
  int turn = 0;
  for (auto _ : state) {
    panel.ViewAlfa = (++turn & 1) ? "40" : "30";
    const TRunOutcome outcome = run.Plocha(panel, window.Draw);
    if (outcome.End != TRunEnd::Finished || outcome.Milliseconds.Sampling != 0) {
      state.SkipWithError("the view-only run sampled anew");
    }
    benchmark::DoNotOptimize(window.Draw.Image.Bytes());
  }
  state.SetLabel(workload.Name);
}

// A drag on F3 that turns the view by one degree per frame, as the view window's runs
// follow the pointer: exact view-only runs (0) against motion frames on the coarser grid
// (1, run/MotionFrames.h), which the desktop draws while the drag goes on. The counter is
// the frames a second of wall time.
void BM_DragFrames(benchmark::State& state) {
  const bool motion = state.range(0) == 1;
  const TWorkload& workload = *Workloads[2];
  bench::TBenchPanel panel(workload.Formula, static_cast<int>(state.range(1)));
  TBenchWindow window;
  TSurfaceRun run;
  const auto frame = [&] {
    return motion ? run.Plocha(MotionPanel(panel), window.Draw) : run.Plocha(panel, window.Draw);
  };
  std::int32_t triangles = frame().TriangleCount;
  int angle = 30;
  for (auto _ : state) {
    angle = angle < 60 ? angle + 1 : 30;
    panel.ViewAlfa = std::to_string(angle);
    const TRunOutcome outcome = frame();
    if (outcome.End != TRunEnd::Finished || outcome.Milliseconds.Sampling != 0) {
      state.SkipWithError("a frame of the drag sampled anew");
    }
    triangles = outcome.TriangleCount;
    benchmark::DoNotOptimize(window.Draw.Image.Bytes());
  }
  state.SetLabel(std::string(workload.Name) + (motion ? " motion frames" : " exact"));
  state.counters["triangles"] = triangles;
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void WorkloadsAndSizes(benchmark::internal::Benchmark* benchmark) {
  for (int w = 0; w < 5; ++w)
    for (const int n : {25, 51, 101}) benchmark->Args({w, n});
  benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_HandWritten)->Apply(WorkloadsAndSizes);
BENCHMARK(BM_SampleFormula)->Apply(WorkloadsAndSizes)->UseRealTime();
// Time is wall-clock; CPU is the processor time of the whole process, both cores, which
// on a shared machine says more than the wall.
BENCHMARK(BM_WholeRun)->Apply(WorkloadsAndSizes)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ViewOnlyRun)->Apply(WorkloadsAndSizes)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_DragFrames)
    ->ArgsProduct({{0, 1}, {25, 101}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace tsurf
