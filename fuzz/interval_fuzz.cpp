// libFuzzer target: the box enclosure against the point engine. The input's first line is
// the formula (an empty line draws a random formula of the language from the rest); the
// bytes after it give boxes, as six raw doubles each where there are enough, else drawn at
// random from their hash. Every point result at points of a box must lie in its enclosure
// and every point failure must be flagged; the gradient's value must be the engine's, and
// the fast points of the fine outputs must lie in the enclosure too, and their values along a
// line must be their points'.
//
// fuzz/run.sh builds it as fuzz_interval and runs it from the seeds in fuzz/corpus/interval.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formula/FastFormula.h"
#include "formula/FormulaMath.h"  // SetPowerWorkAllowance
#include "tests/IntervalCheck.h"

namespace {

using namespace tsurf;

// As in the formula target: the powers of one input stay far below the time-out together.
constexpr std::int64_t InputPowerWork = 8 * PowerWorkLimit;

std::uint64_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (std::size_t k = 0; k < size; ++k) state = (state ^ data[k]) * 0x100000001B3ULL;
  return state;
}

double FiniteOrZero(double value) { return std::isfinite(value) ? value : 0; }

TInterval RangeOf(const std::uint8_t* bytes) {
  double ends[2];
  std::memcpy(ends, bytes, sizeof ends);
  return {FiniteOrZero(ends[0]), FiniteOrZero(ends[1])};
}

TInterval Ordered(TInterval range) {
  return range.Lo <= range.Hi ? range : TInterval{range.Hi, range.Lo};
}

void Report(const std::string& what) {
  if (detail::PowerWorkAllowanceSpent()) return;
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024) return 0;
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(data, '\n', size));
  const std::size_t line = end ? static_cast<std::size_t>(end - data) : size;
  if (line > 256) return 0;
  const std::uint8_t* rest = data + line + (end ? 1 : 0);
  const std::size_t restSize = size - line - (end ? 1 : 0);

  testing::TRandomFormula generator(Hash(data, size));
  std::mt19937_64& random = generator.Random();
  const std::string formula = line == 0 ? generator.Make(1 + static_cast<int>(random() % 5))
                                        : std::string(reinterpret_cast<const char*>(data), line);

  detail::SetPowerWorkAllowance(InputPowerWork);
  TCalculForm variables;
  variables.A = testing::RandomCentre(random);
  const TCompiledFormula compiled(formula);
  const TIntervalFormula interval(compiled);
  const TFastFormula fast(compiled);
  std::vector<double> scratch;
  TFastFormula::TLine fastLine;
  constexpr std::size_t BoxBytes = 6 * sizeof(double);
  const std::size_t givenBoxes = restSize / BoxBytes;
  const std::size_t boxes = givenBoxes > 0 ? std::min<std::size_t>(givenBoxes, 8) : 4;
  for (std::size_t k = 0; k < boxes; ++k) {
    TBox box = testing::RandomBox(random);
    if (givenBoxes > 0) {
      const std::uint8_t* bytes = rest + k * BoxBytes;
      box = {Ordered(RangeOf(bytes)), Ordered(RangeOf(bytes + 16)), Ordered(RangeOf(bytes + 32))};
    }
    if (const auto broken =
            testing::CheckEnclosure(compiled, interval, variables, box, random, 8)) {
      Report(*broken);
    }
    const TPoint point{testing::PointInside(box.X, random), testing::PointInside(box.Y, random),
                       testing::PointInside(box.Z, random)};
    if (const auto differs = testing::CheckGradientValue(compiled, interval, variables, point)) {
      Report(*differs);
    }
    // The fast points of the fine outputs lie in the enclosure as well.
    double fastValue = 0;
    if (fast.Value(variables, point, fastValue, scratch)) {
      const TInterval range = interval.EvaluateBox(variables, box).Value;
      if (!(fastValue >= range.Lo && fastValue <= range.Hi)) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "%s: fast value %.17g at (%.17g, %.17g, %.17g) outside [%.17g, %.17g]",
                      formula.c_str(), fastValue, point.X, point.Y, point.Z, range.Lo, range.Hi);
        Report(text);
      }
    }
    // Along a line through the point, as a fine mesh's edge search evaluates, each point's
    // outcome and bits are the fast point's.
    const int axis = static_cast<int>(random() % 3);
    fast.StartLine(variables, point, axis, fastLine);
    TPoint along = point;
    double& coordinate = axis == 0 ? along.X : axis == 1 ? along.Y : along.Z;
    coordinate = testing::PointInside(axis == 0 ? box.X : axis == 1 ? box.Y : box.Z, random);
    double pointValue = 0, lineValue = 0;
    const bool pointDefined = fast.Value(variables, along, pointValue, scratch);
    const bool lineDefined = fast.LineValue(fastLine, coordinate, lineValue);
    if (pointDefined != lineDefined ||
        (pointDefined && std::memcmp(&pointValue, &lineValue, sizeof pointValue) != 0)) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "%s: along axis %d at (%.17g, %.17g, %.17g) the line gives %s %.17g, the "
                    "point %s %.17g",
                    formula.c_str(), axis, along.X, along.Y, along.Z,
                    lineDefined ? "value" : "none", lineValue, pointDefined ? "value" : "none",
                    pointValue);
      Report(text);
    }
    if (detail::PowerWorkAllowanceSpent()) break;
  }
  return 0;
}
