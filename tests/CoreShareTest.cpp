// The run's two cores: every unit runs once, and what a unit throws reaches the caller only
// after both cores have left the work, as the first throw of the plain loop over the units.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/CoreShare.h"

namespace tsurf {
namespace {

// Some work per unit, so that the second core gets to take units.
void Spin(std::size_t rounds) {
  volatile std::size_t sink = 0;
  for (std::size_t k = 0; k < rounds; ++k) sink = sink + k;
}

// Without cores lent, every unit runs on this thread in order, to the first that throws.
TEST(CoreShare, WithoutCoresLentTheUnitsRunInOrderOnThisThreadToTheFirstThrow) {
  std::vector<std::size_t> order;
  ShareUnits(nullptr, 5, [&](std::size_t unit, int core) {
    EXPECT_EQ(core, 0);
    order.push_back(unit);
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  order.clear();
  EXPECT_THROW(ShareUnits(nullptr, 5,
                          [&](std::size_t unit, int) {
                            order.push_back(unit);
                            if (unit == 2) throw std::runtime_error("unit 2");
                          }),
               std::runtime_error);
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(CoreShare, EveryUnitRunsOnceOnEitherCore) {
  TCoreShare cores;
  for (const std::size_t units : {1u, 2u, 37u, 4000u}) {
    auto runs = std::make_unique<std::atomic<int>[]>(units);
    std::atomic<int> badCore{0};
    cores.Share(units, [&](std::size_t unit, int core) {
      if (core != 0 && core != 1) ++badCore;
      Spin(2000);
      ++runs[unit];
    });
    EXPECT_EQ(badCore, 0);
    for (std::size_t unit = 0; unit < units; ++unit) {
      ASSERT_EQ(runs[unit], 1) << units << " " << unit;
    }
  }
}

TEST(CoreShare, TheLowestUnitThatThrowsIsRethrownWithEveryUnitBelowItDone) {
  struct TRow {
    const char* Name;
    std::size_t Units;
    std::set<std::size_t> Throwing;
  };
  const TRow rows[] = {
      {"the first unit", 64, {0}},
      {"the last unit, which the second core takes first", 64, {63}},
      {"one in the middle", 64, {20}},
      {"every unit above one", 64, {5, 6, 7, 8, 9, 10, 11, 12, 30, 40, 50, 60, 61, 62, 63}},
      {"two units, both", 2, {0, 1}},
  };
  TCoreShare cores;
  for (const TRow& row : rows) {
    const std::size_t lowest = *row.Throwing.begin();
    // The cores meet at a different unit each time.
    for (int repeat = 0; repeat < 40; ++repeat) {
      auto runs = std::make_unique<std::atomic<int>[]>(row.Units);
      std::atomic<int> running{0};
      try {
        cores.Share(row.Units, [&](std::size_t unit, int) {
          ++running;
          Spin(1000 * static_cast<std::size_t>(repeat % 7));
          ++runs[unit];
          --running;
          if (row.Throwing.count(unit) != 0) throw std::runtime_error(std::to_string(unit));
        });
        ADD_FAILURE() << row.Name << ": nothing thrown";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), std::to_string(lowest)) << row.Name;
      }
      // Rethrown only once neither core runs a unit any more.
      EXPECT_EQ(running, 0) << row.Name;
      for (std::size_t unit = 0; unit < row.Units; ++unit) {
        ASSERT_LE(runs[unit], 1) << row.Name << " " << unit;
        if (unit <= lowest) {
          ASSERT_EQ(runs[unit], 1) << row.Name << " " << unit;
        }
      }
    }
    // The cores serve the next job as before.
    std::atomic<int> done{0};
    cores.Share(100, [&](std::size_t, int) { ++done; });
    EXPECT_EQ(done, 100) << row.Name;
  }
}

}  // namespace
}  // namespace tsurf
