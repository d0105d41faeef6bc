// Evaluations per second of the formula engine over a 101 x 101 x 101 grid on -3..3, one
// thread: the same formula written by hand in C++ with the engine's arithmetic (a plain
// per-node loop; the floor for exact results), the compiled program one layer per call
// (as sampling calls it), the compiled program one node per call, and the node-by-node
// reduction that re-tokenizes at every node (on a 21 x 21 x 21 grid, as it is about a
// thousand times slower; items per second stay comparable).
//
//   build/bench/tsurf_bench --benchmark_filter='^Formula'
//
// Every engine's values are checked bit for bit against the hand-written formula before
// it is timed.

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "HandWritten.h"
#include "formula/Calcul.h"
#include "formula/Reduction.h"

namespace tsurf {
namespace {

using namespace bench;  // the hand-written arithmetic and workloads
constexpr const auto& Workloads = HandWrittenWorkloads;

// Grid coordinates as sampling makes them: the lower bound plus the step, one at a time.
std::vector<double> Axis(int n) {
  const double step = static_cast<double>(LD(6) / (n - 1));
  std::vector<double> axis(static_cast<std::size_t>(n));
  double coordinate = -3;
  for (double& value : axis) {
    value = coordinate;
    coordinate = Add(coordinate, step);
  }
  return axis;
}

constexpr int GridNodes = 101;
constexpr int LiteralGridNodes = 21;

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The plain per-node loop. Instantiated per workload, so that the formula is inlined.
template <std::size_t Index>
double HandWrittenGrid(const std::vector<double>& axis, std::vector<double>& grid) {
  const std::size_t n = axis.size();
  double* node = grid.data();
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        *node++ = Workloads[Index].HandWritten(axis[i], axis[j], axis[k]);
      }
    }
  }
  return grid[n * n * n / 2];
}

template <std::size_t Index>
void FormulaHandWritten(benchmark::State& state) {
  const std::vector<double> axis = Axis(GridNodes);
  std::vector<double> grid(axis.size() * axis.size() * axis.size());
  for (auto _ : state) benchmark::DoNotOptimize(HandWrittenGrid<Index>(axis, grid));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(grid.size()));
  state.SetLabel(Workloads[Index].Name);
}

template <std::size_t... Index>
void RegisterHandWritten(std::index_sequence<Index...>) {
  (benchmark::RegisterBenchmark(("FormulaHandWritten/" + std::to_string(Index)).c_str(),
                                FormulaHandWritten<Index>)
       ->Unit(benchmark::kMillisecond),
   ...);
}

const bool HandWrittenRegistered = [] {
  RegisterHandWritten(std::make_index_sequence<std::size(Workloads)>());
  return true;
}();

void FormulaCompiledLayer(benchmark::State& state) {
  const TWorkload& workload = Workloads[state.range(0)];
  const std::vector<double> axis = Axis(GridNodes);
  const std::size_t n = axis.size();
  std::vector<double> grid(n * n * n), expected(grid.size());
  const TCompiledFormula formula(workload.Formula);
  const TCalculForm variables;
  const auto sample = [&] {
    for (std::size_t k = 0; k < n; ++k) {
      formula.EvaluateLayer(variables, axis[k], axis.data(), GridNodes, axis.data(), GridNodes,
                            grid.data() + k * n * n, n);
    }
    return grid[n * n * n / 2];
  };
  sample();
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j)
        expected[(k * n + i) * n + j] = workload.HandWritten(axis[i], axis[j], axis[k]);
  for (std::size_t node = 0; node < grid.size(); ++node) {
    if (!SameBits(grid[node], expected[node])) {
      state.SkipWithError("the compiled layers differ from the hand-written formula");
      return;
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(sample());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(grid.size()));
  state.SetLabel(workload.Name);
}

// Evaluates every node of the grid one call at a time; the sum of the values.
template <typename TEvaluate>
double EachNode(const std::vector<double>& axis, TEvaluate evaluate) {
  TCalculForm variables;
  double sum = 0;
  for (const double z : axis) {
    variables.Z = z;
    for (const double x : axis) {
      variables.X = x;
      for (const double y : axis) {
        variables.Y = y;
        sum += evaluate(variables);
      }
    }
  }
  return sum;
}

// Checks one node at a time against the hand-written formula bit for bit, then times it.
template <typename TEvaluate>
void TimeEachNode(benchmark::State& state, const TWorkload& workload,
                  const std::vector<double>& axis, TEvaluate evaluate, const char* failure) {
  bool same = true;
  EachNode(axis, [&](const TCalculForm& variables) {
    const double value = evaluate(variables);
    same = same && SameBits(value, workload.HandWritten(variables.X, variables.Y, variables.Z));
    return value;
  });
  if (!same) {
    state.SkipWithError(failure);
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(EachNode(axis, evaluate));
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(axis.size() * axis.size() * axis.size()));
  state.SetLabel(workload.Name);
}

void FormulaCompiledNode(benchmark::State& state) {
  const TWorkload& workload = Workloads[state.range(0)];
  const TCompiledFormula formula(workload.Formula);
  std::string message;
  TimeEachNode(
      state, workload, Axis(GridNodes),
      [&](const TCalculForm& variables) {
        double value;
        formula.Evaluate(variables, value, message);
        return value;
      },
      "the compiled nodes differ from the hand-written formula");
}

void FormulaLiteral(benchmark::State& state) {
  const TWorkload& workload = Workloads[state.range(0)];
  std::string message;
  TimeEachNode(
      state, workload, Axis(LiteralGridNodes),
      [&](const TCalculForm& variables) {
        double value;
        detail::EvaluateLiterally(workload.Formula, variables, value, message);
        return value;
      },
      "the literal engine differs from the hand-written formula");
}

void EveryWorkload(benchmark::internal::Benchmark* benchmark) {
  for (std::size_t index = 0; index < std::size(Workloads); ++index) {
    benchmark->Arg(static_cast<std::int64_t>(index));
  }
  benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(FormulaCompiledLayer)->Apply(EveryWorkload);
BENCHMARK(FormulaCompiledNode)->Apply(EveryWorkload);
BENCHMARK(FormulaLiteral)->Apply(EveryWorkload);

}  // namespace
}  // namespace tsurf
