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

#include "formula/Calcul.h"
#include "formula/Reduction.h"

namespace tsurf {
namespace {

using LD = long double;

// Each operation as the engine does it: extended, stored once as a double.
double Add(double a, double b) { return static_cast<double>(static_cast<LD>(a) + b); }
double Sub(double a, double b) { return static_cast<double>(static_cast<LD>(a) - b); }
double Mul(double a, double b) { return static_cast<double>(static_cast<LD>(a) * b); }
double Div(double a, double b) { return static_cast<double>(static_cast<LD>(a) / b); }
// A whole power is 1 x b x b ..., stored at each step; 1 x b is b.
double Square(double b) { return Mul(b, b); }
double Cube(double b) { return Mul(Mul(b, b), b); }
double Sin(double v) { return static_cast<double>(sinl(v)); }
double Cos(double v) { return static_cast<double>(cosl(v)); }
double Exp(double v) { return static_cast<double>(expl(v)); }
double Ln(double v) { return static_cast<double>(logl(v)); }
double Sqrt(double v) { return static_cast<double>(sqrtl(v)); }
double Atan(double v) { return static_cast<double>(atanl(v)); }

struct TWorkload {
  const char* Name;
  const char* Formula;
  double (*HandWritten)(double x, double y, double z);
};

// The 13 samples of the panel, the other workloads of the speed targets, and a heavy one.
constexpr TWorkload Workloads[] = {
    {"S1", "x^2+y^2-1",
     [](double x, double y, double) { return Sub(Add(Square(x), Square(y)), 1); }},
    {"S2", "x^2+z^2-1",
     [](double x, double, double z) { return Sub(Add(Square(x), Square(z)), 1); }},
    {"S3", "y^2+z^2-1",
     [](double, double y, double z) { return Sub(Add(Square(y), Square(z)), 1); }},
    {"S4", "x^2-y^2-1",
     [](double x, double y, double) { return Sub(Sub(Square(x), Square(y)), 1); }},
    {"S5", "x^2-z^2-1",
     [](double x, double, double z) { return Sub(Sub(Square(x), Square(z)), 1); }},
    {"S6", "y^2-z^2-1",
     [](double, double y, double z) { return Sub(Sub(Square(y), Square(z)), 1); }},
    {"S7", "x^2-2*y", [](double x, double y, double) { return Sub(Square(x), Mul(2, y)); }},
    {"S8", "x^2-2*z", [](double x, double, double z) { return Sub(Square(x), Mul(2, z)); }},
    {"S9", "y^2-2*z", [](double, double y, double z) { return Sub(Square(y), Mul(2, z)); }},
    {"S10", "x^2+y^2/2-z^2/3-1",
     [](double x, double y, double z) {
       return Sub(Sub(Add(Square(x), Div(Square(y), 2)), Div(Square(z), 3)), 1);
     }},
    {"S11", "x^2+y^2/2-z^2/3",
     [](double x, double y, double z) {
       return Sub(Add(Square(x), Div(Square(y), 2)), Div(Square(z), 3));
     }},
    {"S12", "-x^2-y^2/2+z^2/3-1",
     [](double x, double y, double z) {
       return Sub(Add(Sub(-Square(x), Div(Square(y), 2)), Div(Square(z), 3)), 1);
     }},
    // The number 2z reads as 2.
    {"S13", "x^2-y^2/2-2z",
     [](double x, double y, double) { return Sub(Sub(Square(x), Div(Square(y), 2)), 2); }},
    {"F2", "x^2+y^2+z^2-4",
     [](double x, double y, double z) {
       return Sub(Add(Add(Square(x), Square(y)), Square(z)), 4);
     }},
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
       const double e = Exp(-Add(Add(Square(x), Square(y)), Square(z)));
       const double product = Mul(Mul(e, Cos(Mul(4, x))), Cos(Mul(4, y)));
       return Sub(Add(product, Ln(Add(1, Square(z)))), 0.5);
     }},
    // 59 tokens: six functions, squares, a cube, quotients and a leading minus.
    {"Heavy", "sqrt(x^2+y^2+1)*cos(x*y)-exp(-z^2/4)*sin(x+y+z)+ln(1+x^2*y^2)/(2+z^2)-arctan(x-y)^3",
     [](double x, double y, double z) {
       const double root = Sqrt(Add(Add(Square(x), Square(y)), 1));
       const double wave = Mul(root, Cos(Mul(x, y)));
       const double damped = Mul(Exp(-Div(Square(z), 4)), Sin(Add(Add(x, y), z)));
       const double logarithm = Div(Ln(Add(1, Mul(Square(x), Square(y)))), Add(2, Square(z)));
       return Sub(Add(Sub(wave, damped), logarithm), Atan(Cube(Sub(x, y))));
     }},
};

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

void FormulaCompiledNode(benchmark::State& state) {
  const TWorkload& workload = Workloads[state.range(0)];
  const std::vector<double> axis = Axis(GridNodes);
  const TCompiledFormula formula(workload.Formula);
  std::string message;
  const auto evaluate = [&](const TCalculForm& variables) {
    double value;
    formula.Evaluate(variables, value, message);
    return value;
  };
  bool same = true;
  EachNode(axis, [&](const TCalculForm& variables) {
    const double value = evaluate(variables);
    same = same && SameBits(value, workload.HandWritten(variables.X, variables.Y, variables.Z));
    return value;
  });
  if (!same) {
    state.SkipWithError("the compiled nodes differ from the hand-written formula");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(EachNode(axis, evaluate));
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(axis.size() * axis.size() * axis.size()));
  state.SetLabel(workload.Name);
}

void FormulaLiteral(benchmark::State& state) {
  const TWorkload& workload = Workloads[state.range(0)];
  const std::vector<double> axis = Axis(LiteralGridNodes);
  std::string message;
  const auto evaluate = [&](const TCalculForm& variables) {
    double value;
    detail::EvaluateLiterally(workload.Formula, variables, value, message);
    return value;
  };
  bool same = true;
  EachNode(axis, [&](const TCalculForm& variables) {
    const double value = evaluate(variables);
    same = same && SameBits(value, workload.HandWritten(variables.X, variables.Y, variables.Z));
    return value;
  });
  if (!same) {
    state.SkipWithError("the literal engine differs from the hand-written formula");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(EachNode(axis, evaluate));
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(axis.size() * axis.size() * axis.size()));
  state.SetLabel(workload.Name);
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
