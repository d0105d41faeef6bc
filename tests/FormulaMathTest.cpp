#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "formula/FormulaMath.h"

namespace tsurf {
namespace {

using detail::PlainRepeatedProduct;
using detail::RepeatedProduct;
using detail::SteadyStretch;

// A result as its bits, or the fault that ended it.
struct TPowerOutcome {
  std::uint64_t Bits = 0;
  std::optional<TFaultKind> Fault;
  bool operator==(const TPowerOutcome&) const = default;
};

template <typename TFunction>
TPowerOutcome Outcome(TFunction power) {
  try {
    return {std::bit_cast<std::uint64_t>(power()), std::nullopt};
  } catch (const TFloatFault& fault) {
    return {0, fault.Kind()};
  }
}

void ExpectSameAsPlainLoop(double base, std::int64_t steps, bool divide) {
  const auto skipped = Outcome([&] { return RepeatedProduct(base, steps, divide); });
  const auto plain = Outcome([&] { return PlainRepeatedProduct(base, steps, divide); });
  EXPECT_EQ(skipped, plain) << std::hexfloat << base << (divide ? " ^ -" : " ^ ") << steps;
}

// Bases some units in the last place from 1 and -1, on both sides, multiplied and divided:
// the stretches of equal steps are long, so nearly all of the loop is skipped.
TEST(RepeatedProduct, BasesNearOneMatchThePlainLoopBitForBit) {
  const struct {
    const char* Name;
    int Units;
    std::int64_t Steps;
  } rows[] = {
      {"one unit", 1, 3000001},      {"two units", 2, 3000000},
      {"three units", 3, 2999999},   {"seven units", 7, 1000003},
      {"a hundred", 100, 3000001},   {"a thousand", 1000, 2000000},
      {"4093 units", 4093, 3000001}, {"ten million steps", 4093, 10000000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    for (const double toward : {0.0, 2.0}) {
      double base = 1;
      for (int unit = 0; unit < row.Units; ++unit) base = std::nextafter(base, toward);
      for (const double sign : {1.0, -1.0}) {
        for (const bool divide : {false, true}) {
          ExpectSameAsPlainLoop(sign * base, row.Steps, divide);
          ExpectSameAsPlainLoop(sign * base, row.Steps + 1, divide);
        }
      }
    }
  }
}

// Bases anywhere, with the overflow and the division faults, the drop to zero and the
// subnormal fixed points on the way.
TEST(RepeatedProduct, RandomBasesMatchThePlainLoopWithTheirFaults) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> offset(-1, 1);
  std::uniform_int_distribution<int> scale(-60, 4);
  // Up to 100000 steps, each walked at a cost of at most two units of work, stays within
  // PowerWorkLimit: every row has a result or a floating-point fault to compare.
  std::uniform_int_distribution<std::int64_t> steps(1, 100000);
  for (int row = 0; row < 400; ++row) {
    double base = 1 + std::ldexp(offset(random), scale(random));
    if (row % 2) base = -base;
    if (row % 7 == 0) base = std::ldexp(offset(random), scale(random) * 16);
    if (row % 11 == 0) base = 0;
    ExpectSameAsPlainLoop(base, steps(random), row % 3 == 0);
  }
}

constexpr double TieStart = static_cast<double>(((std::int64_t{5} << 52) + 1) / 3) * 0x1p-52;

// Where a stretch of equal steps meets the end of its binade, or the rounding boundary of
// its change, the stretch found is exactly the run of steps the loop walks with that change.
TEST(SteadyStretch, EndsWhereThePlainStepsStopAddingTheSameChange) {
  const struct {
    const char* Name;
    double Start;
    double Base;
    bool Divide;
    std::int64_t Limit = std::int64_t{1} << 40;
  } rows[] = {
      {"growing to the top of a binade", 2 - 0x1p-30, 1 + 0x1p-50, false},
      {"shrinking to the bottom of a binade", 1 + 0x1p-30, 1 - 0x1p-51, false},
      {"dividing down to the bottom", 0x1p-1000 * (1 + 0x1p-32), 1 + 0x1p-49, true},
      {"dividing up to the top", 0x1p900 * (2 - 0x1p-33), 1 - 0x1p-48, true},
      {"a change crossing a rounding boundary", 1.5, 1 + 3 * 0x1p-30, false},
      // M x 3 x 2^-53 is 2.5 + 2^-53 units, which the first rounding makes a tie: the
      // second goes to the even neighbour, and from there every step takes 2 away for
      // some 2^38 steps; from an odd M the first step takes 3.
      {"ties decided by parity", TieStart, 1 - 3 * 0x1p-53, false, 100000},
      {"ties from the other parity", TieStart + 0x1p-52, 1 - 3 * 0x1p-53, false, 100000},
      {"just below the overflow", DBL_MAX * (1 - 0x1p-40), 1 + 0x1p-52, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const auto step = [&](double value) {
      return row.Divide ? StoreDouble(Divide(value, row.Base)) : MultiplyValues(value, row.Base);
    };
    const std::int64_t limit = row.Limit;
    std::int64_t work = 0;
    const double next = step(row.Start);
    const std::int64_t stretch = SteadyStretch(row.Start, next, row.Base, row.Divide, limit, work);
    ASSERT_LT(stretch, std::int64_t{1} << 24) << "too long to walk in a test";
    EXPECT_LT(work, 100);
    // Walk it: every step of the stretch adds the first step's change, the one after does not.
    const double change = next - row.Start;
    double value = row.Start;
    for (std::int64_t walked = 0; walked < stretch; ++walked) {
      const double following = step(value);
      ASSERT_EQ(following - value, change) << "step " << walked;
      value = following;
    }
    if (stretch == limit) continue;
    double after = 0;
    try {
      after = step(value);
    } catch (const TFloatFault&) {
      continue;  // the stretch ended at the step that overflows
    }
    // The step after changes by another amount, leaves the binade, or (with an odd change)
    // lands on a tie of the second rounding, where the stretch gives way to plain steps.
    const Extended exact = row.Divide ? Divide(value, row.Base) : Extended{value} * row.Base;
    const bool tie = std::fabs(exact - after) == (Extended{after} - std::nextafter(after, 0)) / 2;
    int valueExponent = 0, afterExponent = 0;
    std::frexp(value, &valueExponent);
    std::frexp(after, &afterExponent);
    EXPECT_TRUE(after - value != change || valueExponent != afterExponent || tie);
  }
}

// A base near 1 but far from it in units in the last place changes its step at every step,
// so nothing can be skipped: a huge exponent ends the run with a message instead of hanging.
TEST(RepeatedProduct, TooMuchWorkEndsWithTheMessage) {
  // 1 + 1e-10 needs about 2^21 units of work: refused since one power may cost 2^18.
  for (const double base : {0.9999999999999999 - 1e-9, 3 / 3.0000001, -1.0000001, 1 + 1e-10}) {
    try {
      RaisePower(base, 2147483647);
      ADD_FAILURE() << base << " gave a result";
    } catch (const TFloatFault& fault) {
      EXPECT_EQ(fault.Kind(), TFaultKind::PowerTooLong);
      EXPECT_STREQ(fault.what(), "A whole power needs too many steps to work out.");
    }
  }
  // The example of the fault: 2^31 - 2 steps of 1 - 2^-53, now skipped in stretches.
  const double nearOne = 0.9999999999999999;
  double expected = 1 - 2147483646 * 0x1p-53;  // each step takes one unit (2^-53) off
  EXPECT_EQ(RaisePower(nearOne, 2147483646), expected);
  EXPECT_EQ(RaisePower(-nearOne, 2147483647), -(expected - 0x1p-53));
}

// The cap the fuzz targets put on all powers together: each power pays its work, the one
// that overdraws faults, every later one faults at once, and lifting it restores the
// powers' own results.
TEST(RepeatedProduct, SpentAllowanceEndsEveryLaterPower) {
  const double base = 1 + 1e-12;  // some thousands of units per power, within the limit
  const double alone = RaisePower(base, 2147483647);
  detail::SetPowerWorkAllowance(PowerWorkLimit);
  int paid = 0;
  try {
    for (; paid < 1000; ++paid) EXPECT_EQ(RaisePower(base, 2147483647), alone);
    ADD_FAILURE() << "the allowance was never spent";
  } catch (const TFloatFault& fault) {
    EXPECT_EQ(fault.Kind(), TFaultKind::PowerTooLong);
  }
  EXPECT_GT(paid, 0);
  EXPECT_TRUE(detail::PowerWorkAllowanceSpent());
  EXPECT_THROW(RaisePower(1.5, 100), TFloatFault);
  detail::LiftPowerWorkAllowance();
  EXPECT_FALSE(detail::PowerWorkAllowanceSpent());
  EXPECT_EQ(RaisePower(base, 2147483647), alone);
}

}  // namespace
}  // namespace tsurf
