// The fast points of the fine outputs against the engine: bit for bit where no wave is
// taken, within the box enclosures everywhere, their layers equal to their points, and their
// gradients close to the engine's.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "IntervalCheck.h"
#include "formula/Calcul.h"
#include "formula/FastFormula.h"
#include "formula/IntervalFormula.h"

namespace tsurf {
namespace {

bool TakesWaves(const std::string& formula) {
  return formula.find("sin") != std::string::npos || formula.find("cos") != std::string::npos ||
         formula.find("tan") != std::string::npos;
}

// The engine's value at a point, or none where it refuses or faults.
bool EngineValue(const TCompiledFormula& compiled, TCalculForm holder, const TPoint& point,
                 double& value) {
  holder.X = point.X, holder.Y = point.Y, holder.Z = point.Z;
  std::string message;
  try {
    compiled.Evaluate(holder, value, message);
  } catch (const TFloatFault&) {
    return false;
  }
  return message.empty();
}

// Random formulas of the whole language on random boxes: every fast value lies in the box's
// enclosure (which widens each wave by far more than the double functions differ from the
// engine's), and without waves it is the engine's, outcome and bits.
TEST(FastFormula, FastPointsLieInTheEnclosuresAndAreTheEnginesWithoutWaves) {
  testing::TRandomFormula generator(20261217);
  std::mt19937_64& random = generator.Random();
  int withWaves = 0, withoutWaves = 0;
  std::vector<double> scratch;
  for (int formula = 0; formula < 1500; ++formula) {
    const std::string text = generator.Make(1 + static_cast<int>(random() % 5));
    TCalculForm variables;
    variables.A = testing::RandomCentre(random);
    const TCompiledFormula compiled(text);
    const TIntervalFormula interval(compiled);
    const TFastFormula fast(compiled);
    const bool waves = TakesWaves(text);
    for (int box = 0; box < 8; ++box) {
      const TBox range = testing::RandomBox(random);
      const TBoxEnclosure enclosure = interval.EvaluateBox(variables, range);
      for (int k = 0; k < 6; ++k) {
        const TPoint point{testing::PointInside(range.X, random),
                           testing::PointInside(range.Y, random),
                           testing::PointInside(range.Z, random)};
        double value = 0, engine = 0;
        const bool defined = fast.Value(variables, point, value, scratch);
        const bool engineDefined = EngineValue(compiled, variables, point, engine);
        if (defined) {
          ASSERT_TRUE(value >= enclosure.Value.Lo && value <= enclosure.Value.Hi)
              << text << " at (" << point.X << ", " << point.Y << ", " << point.Z << "): " << value
              << " outside [" << enclosure.Value.Lo << ", " << enclosure.Value.Hi << "]";
        }
        if (waves) {
          ++withWaves;
          continue;
        }
        ++withoutWaves;
        ASSERT_EQ(defined, engineDefined) << text;
        if (defined) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(engine))
              << text << " at (" << point.X << ", " << point.Y << ", " << point.Z << ")";
        }
      }
    }
  }
  EXPECT_GT(withWaves, 10000);
  EXPECT_GT(withoutWaves, 10000);
}

// Along a line parallel to each axis, random formulas of the whole language give each
// point's fast value, outcome and bits, whether the parts fixed on the line have a domain
// error, fault or value; a line started again on another axis forgets the last.
TEST(FastFormula, LinesGiveTheirPointsBitForBit) {
  testing::TRandomFormula generator(20261218);
  std::mt19937_64& random = generator.Random();
  std::vector<double> scratch;
  TFastFormula::TLine line;
  int defined = 0, undefined = 0;
  for (int formula = 0; formula < 1500; ++formula) {
    const std::string text = generator.Make(1 + static_cast<int>(random() % 5));
    TCalculForm variables;
    variables.A = testing::RandomCentre(random);
    const TFastFormula fast{TCompiledFormula(text)};
    const TBox range = testing::RandomBox(random);
    for (int axis = 0; axis < 3; ++axis) {
      TPoint point{testing::PointInside(range.X, random), testing::PointInside(range.Y, random),
                   testing::PointInside(range.Z, random)};
      fast.StartLine(variables, point, axis, line);
      const TInterval along = axis == 0 ? range.X : axis == 1 ? range.Y : range.Z;
      for (int k = 0; k < 6; ++k) {
        const double at = testing::PointInside(along, random);
        (axis == 0 ? point.X : axis == 1 ? point.Y : point.Z) = at;
        double expected = 0, value = 0;
        const bool known = fast.Value(variables, point, expected, scratch);
        ASSERT_EQ(fast.LineValue(line, at, value), known) << text << " along " << axis;
        (known ? defined : undefined) += 1;
        if (known) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected))
              << text << " along " << axis << " at (" << point.X << ", " << point.Y << ", "
              << point.Z << ")";
        }
      }
    }
  }
  EXPECT_GT(defined, 5000);
  EXPECT_GT(undefined, 500);
}

// A formula the compiler refuses, or whose number lies beyond the double range, has no
// value at any point of a line or elsewhere, and planning its lines reads nothing past its
// program.
TEST(FastFormula, AMalformedFormulaHasNoValueAlongALine) {
  using namespace std::string_literals;
  for (const std::string& text :
       {"x+"s, "sqrt(x)/ln(y)\0+tan(z)"s, "sin(x"s, "1e999*x"s, "x)(y"s}) {
    const TFastFormula fast{TCompiledFormula(text)};
    TCalculForm variables;
    std::vector<double> scratch;
    TFastFormula::TLine line;
    double value = 0;
    EXPECT_FALSE(fast.Value(variables, TPoint{0.5, 0.5, 0.5}, value, scratch)) << text;
    for (int axis = 0; axis < 3; ++axis) {
      fast.StartLine(variables, TPoint{0.5, 0.5, 0.5}, axis, line);
      EXPECT_FALSE(fast.LineValue(line, 0.25, value)) << text << " along " << axis;
    }
  }
}

// A layer over irregular nodes gives each node's fast point, bit for bit, and marks where it
// has none; the waves stay within a few units in the last place of the engine's.
TEST(FastFormula, LayersAreTheirPointsAndNearTheEngine) {
  const char* const formulas[] = {
      "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)",
      "tan(x*y)-cos(z)^3+sin(x+y)/2",
      "ln(sin(x)+cos(y*z))-sqrt(x^2+y^2)",
      "sin(1000*x)+cos(1000000*y)*z",
  };
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> coordinate(-3, 3);
  constexpr int nx = 5, ny = 7;
  constexpr std::size_t stride = 9;
  std::vector<double> scratch;
  for (const char* formula : formulas) {
    const TCompiledFormula compiled(formula);
    const TFastFormula fast(compiled);
    const TIntervalFormula interval(compiled);
    for (int layer = 0; layer < 20; ++layer) {
      double xs[nx], ys[ny];
      for (double& x : xs) x = coordinate(random);
      for (double& y : ys) y = coordinate(random);
      const double z = coordinate(random);
      std::vector<double> out(nx * stride);
      std::vector<std::uint8_t> errors(nx * stride);
      fast.EvaluateLayer({}, z, xs, nx, ys, ny, out.data(), stride, errors.data());
      for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
          const std::size_t at = static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j);
          const TPoint point{xs[i], ys[j], z};
          double value = 0, engine = 0;
          const bool defined = fast.Value({}, point, value, scratch);
          ASSERT_EQ(errors[at] == 0, defined) << formula;
          if (!defined) continue;
          EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(out[at]))
              << formula << " at (" << xs[i] << ", " << ys[j] << ", " << z << ")";
          ASSERT_TRUE(EngineValue(compiled, {}, point, engine)) << formula;
          EXPECT_NEAR(value, engine, 1e-13 * (1 + std::fabs(engine))) << formula;
          const TGradient gradient = fast.Gradient({}, point);
          ASSERT_TRUE(gradient.HasValue()) << formula;
          EXPECT_EQ(std::bit_cast<std::uint64_t>(gradient.Value),
                    std::bit_cast<std::uint64_t>(value))
              << formula;
          const TGradient exact = interval.EvaluateGradient({}, point);
          const double partials[3][2] = {
              {gradient.Dx, exact.Dx}, {gradient.Dy, exact.Dy}, {gradient.Dz, exact.Dz}};
          for (const auto& partial : partials) {
            EXPECT_NEAR(partial[0], partial[1], 1e-9 * (1 + std::fabs(partial[1]))) << formula;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tsurf
