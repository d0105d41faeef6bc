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

#include "app/SurfaceRun.h"
#include "formula/Calcul.h"
#include "render/Graph3d.h"
#include "surface/SampleGrid.h"
#include "surface/Surface.h"

namespace tsurf {
namespace {

using LD = long double;

// Each operation as the engine does it: extended, stored once as a double.
double Add(double a, double b) { return static_cast<double>(static_cast<LD>(a) + b); }
double Sub(double a, double b) { return static_cast<double>(static_cast<LD>(a) - b); }
double Mul(double a, double b) { return static_cast<double>(static_cast<LD>(a) * b); }
// A whole power of 2 is 1 x b x b, stored at each step; 1 x b is b.
double Square(double b) { return Mul(b, b); }
double Sin(double v) { return static_cast<double>(sinl(v)); }
double Cos(double v) { return static_cast<double>(cosl(v)); }

struct TWorkload {
  const char* Name;
  const char* Formula;
  double (*HandWritten)(double x, double y, double z);
};

const TWorkload Workloads[] = {
    {"F1", "x^2+y^2-1", [](double x, double y, double) { return Sub(Add(Square(x), Square(y)), 1); }},
    {"F2", "x^2+y^2+z^2-4",
     [](double x, double y, double z) { return Sub(Add(Add(Square(x), Square(y)), Square(z)), 4); }},
    {"F3", "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)",
     [](double x, double y, double z) {
       const double a = Mul(Sin(Mul(3, x)), Cos(Mul(3, y)));
       const double b = Mul(Sin(Mul(3, y)), Cos(Mul(3, z)));
       const double c = Mul(Sin(Mul(3, z)), Cos(Mul(3, x)));
       return Add(Add(a, b), c);
     }},
    {"F4", "(x^2+y^2+z^2+3)^2-16*(x^2+y^2)",
     [](double x, double y, double z) {
       const double s = Add(Add(Add(Square(x), Square(y)), Square(z)), 3);
       return Sub(Square(s), Mul(16, Add(Square(x), Square(y))));
     }},
    {"F5", "exp(-(x^2+y^2+z^2))*cos(4*x)*cos(4*y)+ln(1+z^2)-0.5",
     [](double x, double y, double z) {
       const double e = static_cast<double>(expl(-Add(Add(Square(x), Square(y)), Square(z))));
       const double product = Mul(Mul(e, Cos(Mul(4, x))), Cos(Mul(4, y)));
       const double logarithm = static_cast<double>(logl(Add(1, Square(z))));
       return Sub(Add(product, logarithm), 0.5);
     }},
};

double Step(int n) { return static_cast<double>(LD(6) / (n - 1)); }

void BM_HandWritten(benchmark::State& state) {
  const TWorkload& workload = Workloads[state.range(0)];
  const int n = static_cast<int>(state.range(1));
  const double step = Step(n);
  auto grid = std::make_unique<TSurface>();
  for (auto _ : state) {
    for (int k = 0; k < n; ++k) {
      const double z = GridCoordinate(-3, k, step);
      for (int i = 0; i < n; ++i) {
        const double x = GridCoordinate(-3, i, step);
        double* row = grid->SampleGrid.data() + GridIndex(i, 0, k);
        for (int j = 0; j < n; ++j) row[j] = workload.HandWritten(x, GridCoordinate(-3, j, step), z);
      }
    }
    benchmark::DoNotOptimize(grid->SampleGrid.data());
  }
  state.SetLabel(workload.Name);
}

void BM_SampleFormula(benchmark::State& state) {
  const TWorkload& workload = Workloads[state.range(0)];
  const int n = static_cast<int>(state.range(1));
  const double step = Step(n);
  const TCompiledFormula formula(workload.Formula);
  auto surface = std::make_unique<TSurface>();
  // The compiled engine must give the hand-written values bit for bit before it is timed.
  SampleFormula(*surface, formula, TCalculForm{}, -3, -3, -3, step, n, n, n);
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
    SampleFormula(*surface, formula, TCalculForm{}, -3, -3, -3, step, n, n, n);
    benchmark::DoNotOptimize(surface->SampleGrid.data());
  }
  state.SetLabel(workload.Name);
}

// A panel with the design values but the workload's formula and N.
class TBenchPanel : public TPanelReader {
 public:
  TBenchPanel(const char* formula, int nodes) : formula_(formula), nodes_(std::to_string(nodes)) {}
  std::string FieldText(TPanelField field) const override {
    if (field == TPanelField::Formula) return formula_;
    if (field == TPanelField::NodalPoints) return nodes_;
    if (field == TPanelField::ViewAlfa) return alfa_;
    return DesignFieldText(field);
  }
  bool ShowAxes() const override { return true; }
  std::string alfa_ = "30";

 private:
  std::string formula_;
  std::string nodes_;
};

struct TBenchWindow {
  TDraw3D Draw;
  TRunPlatform Platform;
  TBenchWindow() {
    Draw.SurfaceColor = DefaultSurfaceColor;
    Draw.InitImage(500, 500);
    Draw.InitMemoryImage(500, 500);
  }
};

// A full run each time, as when the formula is edited: the formula's text alternates with
// the same formula in brackets (the same values), so nothing is reused but memory.
void BM_WholeRun(benchmark::State& state) {
  const TWorkload& workload = Workloads[state.range(0)];
  const int nodes = static_cast<int>(state.range(1));
  const std::string bracketed = std::string("(") + workload.Formula + ")";
  TBenchPanel plain(workload.Formula, nodes), wrapped(bracketed.c_str(), nodes);
  TBenchWindow window;
  TSurfaceRun run;
  run.Plocha(wrapped, window.Draw, window.Platform);
  std::int32_t triangles = 0;
  int turn = 0;
  for (auto _ : state) {
    const TRunOutcome outcome =
        run.Plocha((++turn & 1) ? plain : wrapped, window.Draw, window.Platform);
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
  const TWorkload& workload = Workloads[state.range(0)];
  TBenchPanel panel(workload.Formula, static_cast<int>(state.range(1)));
  TBenchWindow window;
  TSurfaceRun run;
  run.Plocha(panel, window.Draw, window.Platform);
  int turn = 0;
  for (auto _ : state) {
    panel.alfa_ = (++turn & 1) ? "40" : "30";
    const TRunOutcome outcome = run.Plocha(panel, window.Draw, window.Platform);
    if (outcome.End != TRunEnd::Finished || outcome.Milliseconds.Sampling != 0) {
      state.SkipWithError("the view-only run sampled anew");
    }
    benchmark::DoNotOptimize(window.Draw.Image.Bytes());
  }
  state.SetLabel(workload.Name);
}

void WorkloadsAndSizes(benchmark::internal::Benchmark* benchmark) {
  for (int w = 0; w < 5; ++w)
    for (const int n : {25, 51, 101}) benchmark->Args({w, n});
  benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_HandWritten)->Apply(WorkloadsAndSizes);
BENCHMARK(BM_SampleFormula)->Apply(WorkloadsAndSizes)->UseRealTime();
BENCHMARK(BM_WholeRun)->Apply(WorkloadsAndSizes)->UseRealTime();
BENCHMARK(BM_ViewOnlyRun)->Apply(WorkloadsAndSizes)->UseRealTime();

}  // namespace
}  // namespace tsurf
