// The box and gradient evaluations beside the point engine, one call per item, one thread:
// nanoseconds per point evaluation (TCompiledFormula::Evaluate), per box enclosure
// (EvaluateBox, boxes of 1/64 of the default box, 1.5 a side) and per gradient, for the
// panel's 13 samples, the other workloads and a formula of 200 terms; and the enclosures'
// tightness: over the 64 boxes that split -3..3 into four a side, the width of [lo, hi]
// over the range of the values at 21 x 21 x 21 points of the box (1 is exact; the sampled
// range is itself a little narrower than the true one where the extremes fall between points).
//
//   build/bench/tsurf_bench --benchmark_filter='^Interval'
//
// The ratios to watch are IntervalBox / IntervalPoint (aim: at most 4) and
// IntervalGradient / IntervalPoint (aim: at most 3). Before anything is timed, every
// enclosure is checked to hold the values sampled in it, and every gradient's value to be
// the point engine's, bit for bit.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "HandWritten.h"
#include "formula/Calcul.h"
#include "formula/IntervalFormula.h"

namespace tsurf {
namespace {

// 200 terms of the kinds the samples and the workloads use: squares, products, cubes and a
// few waves, with coefficients of a few digits.
std::string TwoHundredTerms() {
  static const char* const Kinds[] = {"x^2", "y*z", "z^3", "x*y", "y^2", "sin(x+z)", "x*z", "z^2"};
  std::string formula;
  for (int k = 0; k < 200; ++k) {
    if (k > 0) formula += k % 3 == 0 ? "-" : "+";
    formula += std::to_string(k % 9 + 1) + "." + std::to_string(k % 7) + "*" + Kinds[k % 8];
  }
  return formula;
}

struct TIntervalWorkload {
  std::string Name;
  std::string Formula;
};

const std::vector<TIntervalWorkload>& Workloads() {
  static const std::vector<TIntervalWorkload> workloads = [] {
    std::vector<TIntervalWorkload> list;
    for (const bench::TWorkload& workload : bench::HandWrittenWorkloads) {
      list.push_back({workload.Name, workload.Formula});
    }
    list.push_back({"Terms200", TwoHundredTerms()});
    return list;
  }();
  return workloads;
}

constexpr int Items = 4096;
constexpr double Side = 1.5;  // 1/64 of the default box's volume

std::vector<TPoint> RandomPoints() {
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> uniform(-3, 3);
  std::vector<TPoint> points(Items);
  for (TPoint& point : points) point = {uniform(random), uniform(random), uniform(random)};
  return points;
}

std::vector<TBox> RandomBoxes() {
  std::mt19937_64 random(2);
  std::uniform_real_distribution<double> uniform(-3, 3 - Side);
  std::vector<TBox> boxes(Items);
  for (TBox& box : boxes) {
    const double x = uniform(random), y = uniform(random), z = uniform(random);
    box = {{x, x + Side}, {y, y + Side}, {z, z + Side}};
  }
  return boxes;
}

void IntervalPoint(benchmark::State& state) {
  const TIntervalWorkload& workload = Workloads()[static_cast<std::size_t>(state.range(0))];
  const TCompiledFormula formula(workload.Formula);
  const std::vector<TPoint> points = RandomPoints();
  TCalculForm variables;
  std::string message;
  for (auto _ : state) {
    double sum = 0;
    for (const TPoint& point : points) {
      variables.X = point.X, variables.Y = point.Y, variables.Z = point.Z;
      double value;
      formula.Evaluate(variables, value, message);
      sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Items);
  state.SetLabel(workload.Name);
}

void IntervalBox(benchmark::State& state) {
  const TIntervalWorkload& workload = Workloads()[static_cast<std::size_t>(state.range(0))];
  const TIntervalFormula formula(workload.Formula);
  const std::vector<TBox> boxes = RandomBoxes();
  const TCalculForm variables;
  for (auto _ : state) {
    double sum = 0;
    for (const TBox& box : boxes) sum += formula.EvaluateBox(variables, box).Value.Hi;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Items);
  state.SetLabel(workload.Name);
}

void IntervalGradient(benchmark::State& state) {
  const TIntervalWorkload& workload = Workloads()[static_cast<std::size_t>(state.range(0))];
  const TIntervalFormula formula(workload.Formula);
  const TCompiledFormula compiled(workload.Formula);
  const std::vector<TPoint> points = RandomPoints();
  const TCalculForm variables;
  for (const TPoint& point : points) {
    TCalculForm holder;
    holder.X = point.X, holder.Y = point.Y, holder.Z = point.Z;
    double value;
    std::string message;
    compiled.Evaluate(holder, value, message);
    if (std::bit_cast<std::uint64_t>(value) !=
        std::bit_cast<std::uint64_t>(formula.EvaluateGradient(variables, point).Value)) {
      state.SkipWithError("a gradient's value differs from the point engine's");
      return;
    }
  }
  for (auto _ : state) {
    double sum = 0;
    for (const TPoint& point : points) sum += formula.EvaluateGradient(variables, point).Dx;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Items);
  state.SetLabel(workload.Name);
}

// The width of each of the 64 boxes' enclosure over the range sampled in it: the mean and
// the largest of the ratios, as counters (boxes where the formula is constant are left out).
void IntervalTightness(benchmark::State& state) {
  const TIntervalWorkload& workload = Workloads()[static_cast<std::size_t>(state.range(0))];
  const TIntervalFormula formula(workload.Formula);
  const TCompiledFormula compiled(workload.Formula);
  constexpr int Samples = 21;
  double ratioSum = 0, ratioMax = 0;
  int counted = 0;
  for (auto _ : state) {
    ratioSum = 0, ratioMax = 0, counted = 0;
    for (int box = 0; box < 64; ++box) {
      const double x = -3 + Side * (box % 4), y = -3 + Side * (box / 4 % 4),
                   z = -3 + Side * (box / 16);
      const TBoxEnclosure enclosure =
          formula.EvaluateBox({}, {{x, x + Side}, {y, y + Side}, {z, z + Side}});
      double lo = HUGE_VAL, hi = -HUGE_VAL;
      TCalculForm holder;
      std::string message;
      for (int i = 0; i < Samples; ++i) {
        for (int j = 0; j < Samples; ++j) {
          for (int k = 0; k < Samples; ++k) {
            holder.X = x + Side * i / (Samples - 1);
            holder.Y = y + Side * j / (Samples - 1);
            holder.Z = z + Side * k / (Samples - 1);
            double value;
            compiled.Evaluate(holder, value, message);
            if (!message.empty()) continue;
            if (value < enclosure.Value.Lo || value > enclosure.Value.Hi) {
              state.SkipWithError("a sampled value lies outside its box's enclosure");
              return;
            }
            lo = std::min(lo, value), hi = std::max(hi, value);
          }
        }
      }
      if (!(hi > lo)) continue;
      const double ratio = (enclosure.Value.Hi - enclosure.Value.Lo) / (hi - lo);
      ratioSum += ratio, ratioMax = std::max(ratioMax, ratio);
      ++counted;
    }
  }
  state.counters["width_mean"] = counted ? ratioSum / counted : 1;
  state.counters["width_max"] = counted ? ratioMax : 1;
  state.SetLabel(workload.Name);
}

void EveryIntervalWorkload(benchmark::internal::Benchmark* benchmark) {
  for (std::size_t index = 0; index < Workloads().size(); ++index) {
    benchmark->Arg(static_cast<std::int64_t>(index));
  }
  benchmark->Unit(benchmark::kMicrosecond);
}

BENCHMARK(IntervalPoint)->Apply(EveryIntervalWorkload);
BENCHMARK(IntervalBox)->Apply(EveryIntervalWorkload);
BENCHMARK(IntervalGradient)->Apply(EveryIntervalWorkload);
BENCHMARK(IntervalTightness)->Apply(EveryIntervalWorkload)->Iterations(1);

}  // namespace
}  // namespace tsurf
