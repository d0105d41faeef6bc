// Box enclosures and gradients against the point engine: random formulas of the whole
// language on random boxes (every point result inside, every point failure flagged), the
// samples' exact enclosures, the edges of each function, and gradients against central
// differences.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "IntervalCheck.h"
#include "base/CoreShare.h"
#include "formula/Calcul.h"
#include "formula/IntervalFormula.h"

namespace tsurf {
namespace {

// Used as the target of nextafter, to step a box's ends outward.
constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr TInterval DefaultRange{-3, 3};
// Each axis spans [-3, 3]; the sample enclosures below are computed over this box.
constexpr TBox DefaultBox{DefaultRange, DefaultRange, DefaultRange};

// Each of 1500 formulas is tried on 8 boxes, with 12 enclosure probes and one gradient point per
// box, all from the generator's own stream, so the seed fixes the whole run.
TEST(IntervalFormula, RandomFormulasEncloseEveryPointResult) {
  testing::TRandomFormula generator(20261215);
  std::mt19937_64& random = generator.Random();
  int refused = 0, faulted = 0, failing = 0;
  for (int formula = 0; formula < 1500; ++formula) {
    const std::string text = generator.Make(1 + static_cast<int>(random() % 5));
    TCalculForm variables;
    // A is drawn like a box centre, so it too can land on edge values; B, C and D are fixed.
    variables.A = testing::RandomCentre(random);
    variables.B = 0.5, variables.C = -2, variables.D = 1e-15;
    const TParameterValues parameters{variables.A, 2, -0.5, 0};
    // Half the formulas are compiled with parameter values given up front and half without, so
    // both forms face the same checks.
    const bool compiledIn = random() % 2 == 0;
    const TCompiledFormula compiled =
        compiledIn ? TCompiledFormula(text, parameters) : TCompiledFormula(text);
    const TIntervalFormula interval(compiled);
    for (int box = 0; box < 8; ++box) {
      const TBox range = testing::RandomBox(random);
      const auto broken = testing::CheckEnclosure(compiled, interval, variables, range, random, 12);
      ASSERT_FALSE(broken) << *broken;
      // Evaluated again, apart from CheckEnclosure, only to count the kinds of outcome.
      const TBoxEnclosure enclosure = interval.EvaluateBox(variables, range);
      refused += (enclosure.Flags & MayRefuse) != 0;
      faulted += (enclosure.Flags & MayFault) != 0;
      failing += enclosure.Fails();
      const TPoint point{testing::PointInside(range.X, random),
                         testing::PointInside(range.Y, random),
                         testing::PointInside(range.Z, random)};
      const auto differs = testing::CheckGradientValue(compiled, interval, variables, point);
      ASSERT_FALSE(differs) << *differs;
    }
  }
  // The draw reaches every kind of outcome, so each promise was put to the test.
  EXPECT_GT(refused, 500) << refused;
  EXPECT_GT(faulted, 250) << faulted;
  EXPECT_GT(failing, 100) << failing;
}

TEST(IntervalFormula, TheSamplesOverTheDefaultBoxAreExact) {
  // Each sample's terms are independent squares, so the engine's own values at the box's
  // corners and at 0 are the enclosure's ends.
  struct TRow {
    const char* Formula;
    double Lo, Hi;
  };
  // For x^2-y^2-1 on [-3, 3], x^2 spans [0, 9] and -y^2 spans [-9, 0], so the sum minus 1 spans
  // [-10, 8]. For x^2-2*y, [0, 9] minus [-6, 6] gives [-6, 15].
  const TRow rows[] = {
      {"x^2+y^2-1", -1, 17},         {"x^2+z^2-1", -1, 17},
      {"y^2+z^2-1", -1, 17},         {"x^2-y^2-1", -10, 8},
      {"x^2-z^2-1", -10, 8},         {"y^2-z^2-1", -10, 8},
      {"x^2-2*y", -6, 15},           {"x^2-2*z", -6, 15},
      {"y^2-2*z", -6, 15},           {"x^2+y^2/2-z^2/3-1", -4, 12.5},
      {"x^2+y^2/2-z^2/3", -3, 13.5}, {"-x^2-y^2/2+z^2/3-1", -14.5, 2},
      {"x^2-y^2/2-2z", -6.5, 7},
  };
  for (const TRow& row : rows) {
    // The default-constructed variables are enough, as the samples use no parameters.
    const TBoxEnclosure enclosure = TIntervalFormula(row.Formula).EvaluateBox({}, DefaultBox);
    EXPECT_EQ(enclosure.Value.Lo, row.Lo) << row.Formula;
    EXPECT_EQ(enclosure.Value.Hi, row.Hi) << row.Formula;
    EXPECT_EQ(enclosure.Flags, BoxOk) << row.Formula;
  }
}

TEST(IntervalFormula, EdgesOfEachFunction) {
  struct TRow {
    const char* Formula;
    TInterval X;
    double Lo, Hi;  // the enclosure must lie within [Lo, Hi] and hold both ends' neighbours
    std::uint8_t Flags;
  };
  const double halfPi = 1.5707963267948966;
  // Rows expected to fail everywhere carry Lo 1 and Hi 0; their bounds are never checked, because
  // the loop skips failing enclosures.
  const TRow rows[] = {
      {"sqrt(x)", {-1, 4}, 0, 2, MayRefuse},
      {"sqrt(x)", {-2, -1}, 1, 0, MayRefuse | FailsEverywhere},
      {"ln(x)", {0, 1}, -23.1, 0, MayRefuse},
      {"1/x", {-1, 1}, -1e12, 1e12, MayRefuse},
      {"1/x", {1e-13, 1e-12}, 1, 0, MayRefuse | FailsEverywhere},
      {"exp(x)", {700, 800}, 1e304, DBL_MAX, MayFault},
      {"exp(x)", {710, 800}, 1, 0, MayFault | FailsEverywhere},
      {"fa(x)", {0.2, 0.8}, 1, 0, MayRefuse | FailsEverywhere},
      {"fa(x)", {3, 3}, 6, 6, BoxOk},
      {"fa(x)", {160, 200}, 4.7e284, 7.3e306, MayRefuse | MayFault},
      {"sin(x)", {0, 3.2}, -0.06, 1, BoxOk},
      {"cos(x)", {3, 3.3}, -1, -0.98, BoxOk},
      {"tan(x)", {1.5, 1.6}, -DBL_MAX, DBL_MAX, BoxOk},
      {"tan(x)", {0x1p63, 0x1p64}, 1, 0, MayRefuse | FailsEverywhere},
      {"sin(x)", {0x1p63, 0x1p64}, 0, 0, BoxOk},
      {"arcsin(x)", {-2, 2}, -halfPi, halfPi, MayRefuse},
      {"arccos(x)", {0.5, 3}, 0, 1.0472, MayRefuse},
      {"x^(-1)", {-1, 1}, -DBL_MAX, DBL_MAX, MayFault},
      {"x^0.5", {-4, 4}, 0, 2, BoxOk},
      {"(-2)^x", {0.5, 1.5}, -2, 1, BoxOk},
      {"x^3", {-2, 3}, -8, 27, BoxOk},
      {"x^x", {2147483648.0, 3e9}, 1, 0, MayFault | FailsEverywhere},
      {"abs(x)-x", {-1, 2}, -2, 3, BoxOk},
  };
  for (const TRow& row : rows) {
    const TBoxEnclosure enclosure =
        TIntervalFormula(row.Formula).EvaluateBox({}, TBox{row.X, {0, 0}, {0, 0}});
    EXPECT_EQ(enclosure.Flags, row.Flags) << row.Formula << " on " << row.X.Lo;
    if (enclosure.Fails()) continue;
    // Within the stated bounds up to the widening of the library functions.
    EXPECT_GE(enclosure.Value.Lo, row.Lo - 1e-9 * std::fabs(row.Lo) - 1e-300) << row.Formula;
    EXPECT_LE(enclosure.Value.Hi, row.Hi + 1e-9 * std::fabs(row.Hi) + 1e-300) << row.Formula;
    // Catches an inverted enclosure, which the two bound checks alone would let through.
    EXPECT_LE(enclosure.Value.Lo, enclosure.Value.Hi) << row.Formula;
  }
}

// Every function and operator near and across its edges, checked at many points per box:
// the random draw rarely puts a box right on a pole or a threshold.
TEST(IntervalFormula, BoxesAcrossTheEdgesAreSound) {
  const char* const formulas[] = {
      "sin(x)",     "cos(x)",    "tan(x)",    "exp(x)",  "ln(x)",     "arctan(x)",
      "sqrt(x)",    "arcsin(x)", "arccos(x)", "fa(x)",   "1/x",       "x^y",
      "x^(-3)",     "x^65",      "x^(-65)",   "x^0.5",   "(x)^(1/3)", "x^2147483647",
      "x^(y*1000)", "sqr(x)*x",  "abs(x)",    "x*y-y/x", "x/(y-1)",   "(1+x)^100000",
  };
  // Each of the 24 formulas gets 150 random boxes, with 20 probes per box, from this one stream.
  std::mt19937_64 random(7);
  TCalculForm variables;
  for (const char* formula : formulas) {
    const TCompiledFormula compiled(formula);
    const TIntervalFormula interval(compiled);
    for (int box = 0; box < 150; ++box) {
      const auto broken = testing::CheckEnclosure(compiled, interval, variables,
                                                  testing::RandomBox(random), random, 20);
      ASSERT_FALSE(broken) << *broken;
    }
  }
}

// Sine, cosine and tangent take their ends from the double functions: boxes from a single
// point to a few steps wide around multiples of pi/2 up to 2^63 (zeros, peaks and poles),
// every point inside, and a single point's enclosure near a zero (up to 2^40) within 2^-38 of
// its value.
TEST(IntervalFormula, WavesNearZerosPeaksAndPolesAtAnyArgumentAreSound) {
  const char* const formulas[] = {"sin(x)", "cos(x)", "tan(x)", "sin(x)*cos(x)", "1/tan(x)"};
  std::mt19937_64 random(31);
  TCalculForm variables;
  for (const char* formula : formulas) {
    const TCompiledFormula compiled(formula);
    const TIntervalFormula interval(compiled);
    // 3000 boxes per formula, each around a centre near a quarter period.
    for (int box = 0; box < 3000; ++box) {
      const double centre = testing::NearQuarterPeriod(random);
      double lo = centre, hi = centre;
      // 0..3 outward steps on each side. With 0 steps the box is a single point, the only case the
      // width check below takes.
      for (int step = static_cast<int>(random() % 4); step > 0; --step) {
        lo = std::nextafter(lo, -Infinity);
        hi = std::nextafter(hi, Infinity);
      }
      const TBox range{{lo, hi}, {0, 0}, {0, 0}};
      const auto broken = testing::CheckEnclosure(compiled, interval, variables, range, random, 6);
      ASSERT_FALSE(broken) << *broken;
      // Beyond 2^40 the quarter periods are too dense to check and the range is whole.
      if (lo != hi || std::fabs(lo) > 0x1p40 || std::string_view(formula) != "sin(x)") continue;
      // Only single-point sine boxes up to 2^40 reach here; the point engine's value there sets
      // the tolerance.
      double value = 0;
      std::string message;
      TCalculForm point;
      point.X = lo;
      compiled.Evaluate(point, value, message);
      // Near a peak the check of the quarter periods takes the peak in on purpose.
      if (std::fabs(value) > 0.5) continue;
      const TInterval enclosure = interval.EvaluateBox(variables, range).Value;
      // The enclosure of a point near a zero of sine may be no wider than 2^-38 of the value, plus
      // 2^-1070, so that a value of exactly 0 still allows a sliver. For a value of 1e-10 the
      // limit is about 3.6e-22.
      EXPECT_LE(enclosure.Hi - enclosure.Lo, 0x1p-38 * std::fabs(value) + 0x1p-1070)
          << formula << " at " << lo;
    }
  }
}

TEST(IntervalFormula, MalformedAndOverflowingFormulasFailEverywhere) {
  // A trailing operator makes the text malformed, so the formula refuses everywhere. A 1 followed
  // by 400 zeros exceeds the double range, so that formula faults everywhere instead.
  const TBoxEnclosure malformed = TIntervalFormula("x+").EvaluateBox({}, DefaultBox);
  EXPECT_EQ(malformed.Flags, MayRefuse | FailsEverywhere);
  const TBoxEnclosure number =
      TIntervalFormula("x+1" + std::string(400, '0')).EvaluateBox({}, DefaultBox);
  EXPECT_EQ(number.Flags, MayFault | FailsEverywhere);
  // For malformed text the gradient sets Malformed and returns ErrorValue as its value.
  const TGradient gradient = TIntervalFormula("x+").EvaluateGradient({}, {1, 2, 3});
  EXPECT_TRUE(gradient.Malformed);
  EXPECT_EQ(gradient.Value, ErrorValue);
}

TEST(IntervalFormula, GradientsMatchCentralDifferences) {
  const char* const formulas[] = {
      "x^2+y^2-1",
      "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)",
      "(x^2+y^2+z^2+3)^2-16*(x^2+y^2)",
      "exp(-(x^2+y^2+z^2))*cos(4*x)*cos(4*y)+ln(1+z^2)-0.5",
      "sqrt(x^2+y^2+1)*cos(x*y)-exp(-z^2/4)*sin(x+y+z)+ln(1+x^2*y^2)/(2+z^2)-arctan(x-y)^3",
      "tan(x/2)+arcsin(y/4)*arccos(z/4)+abs(x-7)+(x^2+1)^(y/3)+x^(-3)+(y+5)^1.5",
  };
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> uniform(-2.5, 2.5);
  for (const char* formula : formulas) {
    const TIntervalFormula interval(formula);
    for (int k = 0; k < 50; ++k) {
      const TPoint point{uniform(random), uniform(random), uniform(random)};
      const TGradient gradient = interval.EvaluateGradient({}, point);
      // Every point must give a value. In the sixth formula, arcsin(y/4) and arccos(z/4) stay
      // within their domain because |y| and |z| are at most 2.5, and (y+5)^1.5 keeps a positive
      // base.
      ASSERT_TRUE(gradient.HasValue()) << formula;
      EXPECT_TRUE(gradient.Smooth) << formula;
      const double partials[3] = {gradient.Dx, gradient.Dy, gradient.Dz};
      for (int axis = 0; axis < 3; ++axis) {
        // Central differences have an error of order h^2, about 1e-12, well inside the tolerance
        // of 1e-5 times (1 + |difference|).
        const double h = 1e-6;
        TPoint ahead = point, behind = point;
        (axis == 0 ? ahead.X : axis == 1 ? ahead.Y : ahead.Z) += h;
        (axis == 0 ? behind.X : axis == 1 ? behind.Y : behind.Z) -= h;
        // The difference is built from EvaluateGradient's own Value, so the partials are checked
        // against the same engine's values.
        const double difference = (interval.EvaluateGradient({}, ahead).Value -
                                   interval.EvaluateGradient({}, behind).Value) /
                                  (2 * h);
        EXPECT_NEAR(partials[axis], difference, 1e-5 * (1 + std::fabs(difference)))
            << formula << " axis " << axis << " at " << point.X << ", " << point.Y << ", "
            << point.Z;
      }
    }
  }
}

TEST(IntervalFormula, GradientsTakeTheDocumentedOneSidedSlopes) {
  struct TRow {
    const char* Formula;
    double X, Dx;
  };
  const double infinity = HUGE_VAL;
  // Each row sits on a kink or at the end of a domain. abs takes slope 1 at both 0 and -0.0, so
  // the sign of zero does not choose the side. sqrt(-x) at 0 gets minus infinity through the inner
  // factor -1.
  const TRow rows[] = {
      {"abs(x)", 0, 1},
      {"abs(x)", -0.0, 1},
      {"sqrt(x)", 0, infinity},
      {"sqrt(-x)", 0, -infinity},
      {"arcsin(x)", 1, infinity},
      {"arccos(x)", -1, -infinity},
      {"fa(x)", 4, 0},
      {"(-2)^(x/2)", 1, 0},
  };
  for (const TRow& row : rows) {
    const TGradient gradient = TIntervalFormula(row.Formula).EvaluateGradient({}, {row.X, 0, 0});
    ASSERT_TRUE(gradient.HasValue()) << row.Formula;
    EXPECT_EQ(gradient.Dx, row.Dx) << row.Formula;
    // Dy must be 0, since the formulas use x alone.
    EXPECT_EQ(gradient.Dy, 0) << row.Formula;
    EXPECT_FALSE(gradient.Smooth) << row.Formula;
  }
  // ln at -1 refuses with the logarithm error; exp at 1000 exceeds the double range and faults
  // with Overflow.
  const TGradient refused = TIntervalFormula("ln(x)").EvaluateGradient({}, {-1, 0, 0});
  EXPECT_EQ(refused.Refusal, TDomainError::Logarithm);
  const TGradient faulted = TIntervalFormula("exp(x)").EvaluateGradient({}, {1000, 0, 0});
  EXPECT_EQ(faulted.Fault, TFaultKind::Overflow);
}

// Holds either a value with its message or the kind of fault thrown, so two evaluations can be
// compared field by field.
struct TPointOutcome {
  double Value = 0;
  std::string Message;
  std::optional<TFaultKind> Fault;
};

// Runs any callable that takes a value and a message, catching TFloatFault into Fault. Value and
// Message keep whatever was set before the throw.
template <typename TEvaluate>
TPointOutcome OutcomeOf(const TEvaluate& evaluate) {
  TPointOutcome outcome;
  try {
    evaluate(outcome.Value, outcome.Message);
  } catch (const TFloatFault& fault) {
    outcome.Fault = fault.Kind();
  }
  return outcome;
}

// A sub-box of box: each range cut at two of its points.
TBox Inside(const TBox& box, std::mt19937_64& random) {
  // Two points of the range, put in order, form a sub-range; two equal points give a single-point
  // range.
  const auto cut = [&](TInterval range) {
    double a = testing::PointInside(range, random), b = testing::PointInside(range, random);
    return TInterval{std::min(a, b), std::max(a, b)};
  };
  return {cut(box.X), cut(box.Y), cut(box.Z)};
}

// PrunedFor, with its enclosure out-parameter, must report exactly what EvaluateBox gives on the
// wide box. Pruning again on a narrower box must not lengthen the program, and each program must
// match the point engine on its own box.
TEST(IntervalFormula, PrunedProgramsEqualTheFullOneOnTheirBox) {
  testing::TRandomFormula generator(99);
  std::mt19937_64& random = generator.Random();
  int shorter = 0;
  for (int formula = 0; formula < 500; ++formula) {
    const std::string text = generator.Make(1 + static_cast<int>(random() % 5));
    TCalculForm variables;
    variables.A = testing::RandomCentre(random);
    const TCompiledFormula compiled(text);
    const TIntervalFormula full(compiled);
    for (int box = 0; box < 4; ++box) {
      const TBox wide = testing::RandomBox(random);
      TBoxEnclosure enclosure;
      const TIntervalFormula pruned = full.PrunedFor(variables, wide, enclosure);
      const TBoxEnclosure direct = full.EvaluateBox(variables, wide);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(enclosure.Value.Lo),
                std::bit_cast<std::uint64_t>(direct.Value.Lo));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(enclosure.Value.Hi),
                std::bit_cast<std::uint64_t>(direct.Value.Hi));
      ASSERT_EQ(enclosure.Flags, direct.Flags);
      const TBox narrow = Inside(wide, random);
      const TIntervalFormula deeper = pruned.PrunedFor(variables, narrow);
      // Counts boxes where the twice-pruned program is strictly shorter than the full one; more
      // than 300 of the 2000 boxes must be.
      shorter += deeper.OperationCount() < full.OperationCount();
      ASSERT_LE(deeper.OperationCount(), pruned.OperationCount()) << text;
      for (int k = 0; k < 6; ++k) {
        // Even probes test the once-pruned program on the wide box, and odd ones the twice-pruned
        // program on the narrow box, so each program is asked only about points its pruning
        // assumed.
        const TBox& where = k % 2 == 0 ? wide : narrow;
        const TIntervalFormula& program = k % 2 == 0 ? pruned : deeper;
        TCalculForm holder = variables;
        holder.X = testing::PointInside(where.X, random);
        holder.Y = testing::PointInside(where.Y, random);
        holder.Z = testing::PointInside(where.Z, random);
        const TPoint point{holder.X, holder.Y, holder.Z};
        const TPointOutcome expected = OutcomeOf([&](double& value, std::string& message) {
          compiled.Evaluate(holder, value, message);
        });
        const TPointOutcome got = OutcomeOf([&](double& value, std::string& message) {
          program.EvaluatePoint(variables, point, value, message);
        });
        ASSERT_EQ(expected.Fault, got.Fault) << text << " at " << point.X;
        // When both sides fault, the value and message are left unchecked.
        if (expected.Fault) continue;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(expected.Value),
                  std::bit_cast<std::uint64_t>(got.Value))
            << text << " at " << point.X << ", " << point.Y << ", " << point.Z;
        ASSERT_EQ(expected.Message, got.Message) << text;
      }
      // The twice-pruned program must also give sound enclosures on the narrow box.
      const auto broken = testing::CheckEnclosure(compiled, deeper, variables, narrow, random, 6);
      ASSERT_FALSE(broken) << "pruned: " << *broken;
    }
  }
  EXPECT_GT(shorter, 300);
}

TEST(IntervalFormula, PruningSettlesAbsoluteValuesAndConstants) {
  struct TRow {
    const char* Formula;
    TInterval X;
    std::size_t Operations;
  };
  const TRow rows[] = {
      {"abs(x)+sin(a*pi)", {1, 2}, 1},   // x + a constant
      {"abs(x)*2", {-2, -1}, 2},         // -x, then the product
      {"abs(x)*2", {-1, 1}, 2},          // nothing settled
      {"x+0*sqrt(a-2)", {0, 1}, 4},      // the square root may refuse, so it stays
      {"(-2)^(x)+x", {0.1, 0.9}, 1},     // a fractional power of a negative base is 1
      {"sqrt(x)*(3+ln(4))", {0, 9}, 2},  // the constant factor is folded
  };
  TCalculForm variables;
  // With A at 1, sin(a*pi) becomes a constant, and a-2 is -1, whose square root refuses.
  variables.A = 1;
  for (const TRow& row : rows) {
    const TIntervalFormula pruned =
        TIntervalFormula(row.Formula).PrunedFor(variables, TBox{row.X, {0, 0}, {0, 0}});
    EXPECT_EQ(pruned.OperationCount(), row.Operations) << row.Formula;
  }
}

TEST(IntervalFormula, BatchesOnBothCoresEqualOneCallPerItem) {
  // 1000 random boxes, and 1000 points taken from their corners, must give the same bits through
  // the batched calls on a TCoreShare as through one call per item.
  const TIntervalFormula interval("sin(3*x)*cos(3*y)+sqrt(z)-1/(x-y)");
  std::mt19937_64 random(5);
  std::vector<TBox> boxes(1000);
  std::vector<TPoint> points(boxes.size());
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    boxes[k] = testing::RandomBox(random);
    // Each point is a corner of its box: X at its low end, Y and Z at their high ends.
    points[k] = {boxes[k].X.Lo, boxes[k].Y.Hi, boxes[k].Z.Hi};
  }
  TCoreShare cores;
  std::vector<TBoxEnclosure> enclosures(boxes.size());
  std::vector<TGradient> gradients(points.size());
  TCalculForm variables;
  // The results are written into preallocated arrays the same length as the inputs.
  interval.EvaluateBoxes(variables, boxes.data(), boxes.size(), enclosures.data(), &cores);
  interval.EvaluateGradients(variables, points.data(), points.size(), gradients.data(), &cores);
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const TBoxEnclosure one = interval.EvaluateBox(variables, boxes[k]);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(one.Value.Lo),
              std::bit_cast<std::uint64_t>(enclosures[k].Value.Lo));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(one.Value.Hi),
              std::bit_cast<std::uint64_t>(enclosures[k].Value.Hi));
    EXPECT_EQ(one.Flags, enclosures[k].Flags);
    const TGradient single = interval.EvaluateGradient(variables, points[k]);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(single.Value),
              std::bit_cast<std::uint64_t>(gradients[k].Value));
    // Of the gradient, only Value and Dx are compared bit for bit.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(single.Dx),
              std::bit_cast<std::uint64_t>(gradients[k].Dx));
  }
}

}  // namespace
}  // namespace tsurf
