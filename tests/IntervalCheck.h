/*
 * Generates random formula text from a seeded 64-bit Mersenne Twister, draws boxes whose centres
 * favour edge values and arguments near quarter periods, and picks points inside them, then
 * compares the interval engine with the point engine. TRandomFormula owns the generator. Callers
 * take it through Random() and feed that same stream to RandomBox, PointInside and the checks, so
 * one seed replays a whole run. CheckEnclosure evaluates a box once and then probes points of it:
 * each value must fall inside the enclosure, each domain message must be covered by MayRefuse, and
 * each TFloatFault by MayFault. CheckGradientValue requires the gradient's value, outcome, message
 * and fault kind to match the point engine exactly.
 */
#pragma once
// The soundness check of box enclosures against the point engine, shared by the property
// test and the fuzz target: random formulas of the whole language, random boxes from tiny
// to huge across the domain edges and poles, and points inside them.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "formula/Calcul.h"
#include "formula/IntervalFormula.h"

namespace tsurf::testing {

// Formulas of the language, fully bracketed so that every operation is where it is meant:
// every function and operator, nested and variable powers, parameters and the stray letters.
class TRandomFormula {
 public:
  // The seed fixes every later draw, both for the formula text and for anything else taken from
  // Random().
  explicit TRandomFormula(std::uint64_t seed) : random_(seed) {}

  // n must be non-zero, or the modulo divides by zero.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }
  // Exposes the one generator, so the boxes and points drawn alongside the formulas come from the
  // same seeded stream.
  std::mt19937_64& Random() { return random_; }

  // Builds the text recursively: depth bounds the nesting, and each level stops early with one
  // chance in five. For example, Make(1) gives either a leaf or one operation whose operands come
  // from Make(0), which are leaves.
  std::string Make(int depth) {
    if (depth <= 0 || Below(5) == 0) return Leaf();
    // sin, cos and sqrt each appear twice, so each is drawn twice as often as any other name.
    static const char* const Functions[] = {"sin",    "cos", "tan",  "exp", "ln",
                                            "arctan", "sqr", "sqrt", "abs", "arcsin",
                                            "arccos", "fa",  "sin",  "cos", "sqrt"};
    static const char* const Operators[] = {"+", "-", "*", "/"};
    // Cases 0 and 1 both give a bracketed binary operation, so that shape is drawn twice as often
    // as each of the others.
    switch (Below(7)) {
      case 0:
      case 1:
        return "(" + Make(depth - 1) + ")" + Operators[Below(4)] + "(" + Make(depth - 1) + ")";
      case 2:
        return std::string(Functions[Below(std::size(Functions))]) + "(" + Make(depth - 1) + ")";
      case 3:
        return "(" + Make(depth - 1) + ")^" + Exponent(depth);
      case 4:
        return "-(" + Make(depth - 1) + ")";
      case 5:
        return "(" + Make(depth - 1) + ")*" + Leaf();
      default:
        return Leaf() + Operators[Below(4)] + "(" + Make(depth - 1) + ")";
    }
  }

 private:
  // x, y and z repeat so that the variables outweigh any single constant; the other leaves are
  // parameters, letters and numbers of many magnitudes.
  std::string Leaf() {
    static const char* const Leaves[] = {
        "x",   "y",   "z",   "x", "y",     "z",           "a",          "b",         "c",
        "d",   "pi",  "2",   "3", "0.5",   "1",           "0",          "10",        "0.001",
        "170", "171", "1.5", "e", "t",     "0.000000001", "1000000000", "709.78",    ".25",
        "7",   "100", "n",   "x", "12.34", "2147483648",  "0.1",        "1.0000001", "64"};
    return Leaves[Below(std::size(Leaves))];
  }

  // The exponents mix whole, fractional and negative values, values at the edges of a 32-bit
  // integer, and variables. The table has 23 entries and the draw is out of 25, so the two extra
  // picks nest a formula instead.
  std::string Exponent(int depth) {
    static const char* const Exponents[] = {
        "2", "3",   "0.5", "(-1)",       "(-2)", "4",          "1.5",          "(1/3)",
        "0", "65",  "100", "(-65)",      "7",    "2147483647", "(-3)",         "(x)",
        "y", "(z)", "a",   "2147483648", "0.25", "200000",     "(-2147483648)"};
    const std::uint32_t pick = Below(std::size(Exponents) + 2);
    // At depth 1 the nested call gets depth -1, and Make returns a leaf at once, so the recursion
    // still ends.
    if (pick >= std::size(Exponents)) return "(" + Make(depth - 2) + ")";
    return Exponents[pick];
  }

  // The only state; every Below call, and every outside use through Random(), advances it.
  std::mt19937_64 random_;
};

// Values where the engine's rules change: zeros, domain limits, poles, overflow thresholds.
inline constexpr double EdgeValues[] = {0,
                                        1,
                                        -1,
                                        1e-12,
                                        -1e-12,
                                        1e-10,
                                        1.5707963267948966,
                                        -1.5707963267948966,
                                        3.141592653589793,
                                        4.71238898038469,
                                        709.78,
                                        709.79,
                                        170,
                                        171,
                                        2147483647,
                                        2147483648.0,
                                        0x1p63,
                                        -0x1p63,
                                        1e154,
                                        1e300,
                                        -1e300,
                                        0.5,
                                        2,
                                        1e-300,
                                        5e-324,
                                        3,
                                        -3,
                                        12,
                                        355,
                                        103993,
                                        1e15,
                                        0x1.fffffffffffffp62};

// A double within a few steps of a whole multiple of pi/2, from the first few to those
// just below 2^63: where sine, cosine or tangent come near a zero, a peak or a pole and an
// argument's reduction must be exact to tell them apart.
inline double NearQuarterPeriod(std::mt19937_64& random) {
  // bits is 0..61 and sets how many high bits of the next draw survive the shift. With bits 0, the
  // shift by 63 keeps one bit, so the multiple is 0 or 1. With bits 61 it keeps 62 bits, so the
  // product stays near 2^62.65, below 2^63.
  const int bits = static_cast<int>(random() % 62);
  // The sign is drawn separately from the magnitude, so negative arguments are reached as often as
  // positive ones.
  const auto multiple = static_cast<Extended>(random() >> (63 - bits)) * (random() % 2 ? 1 : -1);
  // The product is formed in Extended and rounded to double only once, after the multiplication.
  double value = static_cast<double>(multiple * 0x1.921fb54442d1846ap+0L);
  // step starts in -3..3 and moves one unit toward zero on each pass, so the value walks up to
  // three doubles up for positive steps or down for negative ones. A step of 0 leaves the product
  // as it is.
  for (int step = static_cast<int>(random() % 7) - 3; step != 0; step += step > 0 ? -1 : 1) {
    value = std::nextafter(value, step > 0 ? 0x1p63 : -0x1p63);
  }
  return value;
}

// Kinds 0..2 (three in seven) take an edge value, kinds 3..5 a uniform value on [-4, 4], and kind
// 6 a value near a quarter period.
inline double RandomCentre(std::mt19937_64& random) {
  std::uniform_int_distribution<int> pick(0, 6);
  const int kind = pick(random);
  if (kind == 6) return NearQuarterPeriod(random);
  if (kind < 3) {
    const double edge = EdgeValues[random() % std::size(EdgeValues)];
    std::uniform_real_distribution<double> nudge(-1e-6, 1e-6);
    // A third of the edge values are nudged by a relative amount of up to 1e-6: an edge of 0 stays
    // exactly 0, while 1e300 moves by up to 1e294.
    return random() % 3 == 0 ? edge + nudge(random) * std::fabs(edge) : edge;
  }
  std::uniform_real_distribution<double> uniform(-4, 4);
  return uniform(random);
}

inline TInterval RandomRange(std::mt19937_64& random) {
  const double centre = RandomCentre(random);
  const int scale = static_cast<int>(random() % 40) - 30;  // widths 1e-30 .. 1e9
  // scale is -30..9, so the width is 1..9 times 10^scale, from 1e-30 up to 9e9. One draw in six
  // gives width 0, a single-point box.
  const double width =
      random() % 6 == 0 ? 0 : std::pow(10.0, scale) * static_cast<double>(1 + random() % 9);
  double lo = centre - width / 2, hi = centre + width / 2;
  // An end that is not finite collapses the range to its centre; width is never negative, so lo <=
  // hi holds.
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = hi = centre;
  return {lo, hi};
}

// Three independent ranges, drawn in X, Y, Z order from the one stream.
inline TBox RandomBox(std::mt19937_64& random) {
  return {RandomRange(random), RandomRange(random), RandomRange(random)};
}

// A point of the range: its ends, its middle and random points, some on whole numbers.
inline double PointInside(TInterval range, std::mt19937_64& random) {
  // Cases 0 and 1 give the ends, case 2 the rounded middle, and cases 3..5, half of all draws, a
  // uniform point.
  switch (random() % 6) {
    case 0:
      return range.Lo;
    case 1:
      return range.Hi;
    case 2: {
      // For [0.2, 0.8] the middle 0.5 rounds to 1, which lies outside the range, so Lo is returned
      // instead.
      const double rounded = std::round(range.Lo + (range.Hi - range.Lo) / 2);
      if (rounded >= range.Lo && rounded <= range.Hi) return rounded;
      return range.Lo;
    }
    default: {
      std::uniform_real_distribution<double> uniform(0, 1);
      const double t = uniform(random);
      const double value = range.Lo + t * (range.Hi - range.Lo);
      // Rounding in Lo + t * (Hi - Lo) can land just outside the range; the clamp keeps the point
      // within [Lo, Hi].
      return std::min(std::max(value, range.Lo), range.Hi);
    }
  }
}

// Checks the enclosure of box against the point engine at points of it; returns a
// description of the first broken promise, or nothing.
inline std::optional<std::string> CheckEnclosure(const TCompiledFormula& compiled,
                                                 const TIntervalFormula& interval,
                                                 const TCalculForm& variables, const TBox& box,
                                                 std::mt19937_64& random, int points) {
  // The box is evaluated once up front, and every probe is judged against that single enclosure.
  const TBoxEnclosure enclosure = interval.EvaluateBox(variables, box);
  for (int k = 0; k < points; ++k) {
    // Each probe starts from a fresh copy, so the parameters in variables carry over while X, Y
    // and Z are replaced.
    TCalculForm holder = variables;
    holder.X = PointInside(box.X, random);
    holder.Y = PointInside(box.Y, random);
    holder.Z = PointInside(box.Z, random);
    double value = 0;
    std::string message;
    const char* broken = nullptr;
    try {
      compiled.Evaluate(holder, value, message);
      // A non-empty message is a domain refusal. It passes only when the enclosure set MayRefuse,
      // and its value is not checked.
      if (!message.empty()) {
        if (!(enclosure.Flags & MayRefuse)) broken = "a domain message not flagged";
      } else if (!(value >= enclosure.Value.Lo && value <= enclosure.Value.Hi)) {
        broken = "a value outside the enclosure";
      }
    } catch (const TFloatFault&) {
      // A thrown fault passes only under MayFault. The report then shows whatever value and
      // message held when it was thrown.
      if (!(enclosure.Flags & MayFault)) broken = "a fault not flagged";
    }
    if (broken == nullptr) continue;
    // snprintf truncates a report longer than the buffer rather than writing past it.
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s: f(%.17g, %.17g, %.17g) = %.17g \"%s\"; box [%.17g, %.17g] x [%.17g, %.17g] "
                  "x [%.17g, %.17g] gives [%.17g, %.17g] flags %d",
                  broken, holder.X, holder.Y, holder.Z, value, message.c_str(), box.X.Lo, box.X.Hi,
                  box.Y.Lo, box.Y.Hi, box.Z.Lo, box.Z.Hi, enclosure.Value.Lo, enclosure.Value.Hi,
                  enclosure.Flags);
    // The formula text leads the report, so the failing formula is named in the assertion message.
    return compiled.Text() + ": " + text;
  }
  return std::nullopt;
}

// The gradient's value and outcome against the point engine at one point.
inline std::optional<std::string> CheckGradientValue(const TCompiledFormula& compiled,
                                                     const TIntervalFormula& interval,
                                                     const TCalculForm& variables,
                                                     const TPoint& point) {
  TCalculForm holder = variables;
  holder.X = point.X, holder.Y = point.Y, holder.Z = point.Z;
  // The gradient gets the variables and the point separately, while the point engine gets them
  // merged in holder; both see the same coordinates.
  const TGradient gradient = interval.EvaluateGradient(variables, point);
  double value = 0;
  std::string message;
  const char* broken = nullptr;
  try {
    compiled.Evaluate(holder, value, message);
    // Reached only when the point engine did not throw, so any fault in the gradient is a
    // mismatch.
    if (gradient.Fault) {
      broken = "a fault where the engine has none";
    } else if (std::bit_cast<std::uint64_t>(value) !=
               std::bit_cast<std::uint64_t>(gradient.Value)) {
      // Values are compared as bit patterns, so 0.0 against -0.0 counts as different, while two
      // NaNs with the same bits pass.
      broken = "another value";
    } else if (message.empty() != gradient.HasValue()) {
      // HasValue must be true exactly when the engine gave no message.
      broken = "another outcome";
    } else if (gradient.Refusal != TDomainError::None &&
               message != DomainMessage(gradient.Refusal)) {
      broken = "another domain message";
    }
  } catch (const TFloatFault& fault) {
    // A thrown fault must equal the kind the gradient recorded.
    if (gradient.Fault != fault.Kind()) broken = "another fault";
  }
  if (broken == nullptr) return std::nullopt;
  // 256 bytes hold the label and five numbers at %.17g; snprintf truncates anything longer.
  char text[256];
  std::snprintf(text, sizeof text, "%s at (%.17g, %.17g, %.17g): engine %.17g, gradient %.17g",
                broken, point.X, point.Y, point.Z, value, gradient.Value);
  return compiled.Text() + ": " + text;
}

}  // namespace tsurf::testing
