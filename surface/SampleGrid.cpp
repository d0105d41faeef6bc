/*
 * Turns a definition set and a grid step into node counts per axis and node coordinates, and
 * checks that a grid fits before sampling. AxisNodeCount does the counting; GridNodeCounts applies
 * it to x, y and z, and CheckGridNodes judges those counts, returning an empty string when the
 * grid is accepted.
 */
#include "surface/SampleGrid.h"

#include <cmath>
#include <limits>

#include "base/Numeric.h"

namespace tsurf {
namespace {

constexpr const char* AxisNames[3] = {"x", "y", "z"};

std::string AxisMessage(int axis, const char* rule) {
  // E.g. axis 1 with LowerBoundRule gives "Definition Set y: the lower bound must lie ...".
  return std::string("Definition Set ") + AxisNames[axis] + ": " + rule;
}

constexpr const char* NodalPointsRule = "No of Nodal Points must lie in 2..101.";
constexpr const char* LowerBoundRule =
    "the lower bound must lie at least one grid step below the upper bound.";
constexpr const char* TooManyNodesRule = "the grid would need more than 101 nodes along this axis.";
static_assert(GridNodesMax == 101, "the messages name the grid's size");

}  // namespace

std::int64_t AxisNodeCount(double lower, double upper, double step) {
  if (!(step > 0) || !std::isfinite(step)) return 0;
  // E.g. lower 0, upper 1, step 0.1: the double step lies just above 0.1, so the quotient falls
  // just below 10; the tolerance lifts it so the floor is 10, giving 11 nodes.
  const Extended intervals = std::floor((Extended(upper) - lower) / step + Extended(1e-9));
  // NaN bounds, or infinite bounds whose difference is NaN, give no nodes.
  if (std::isnan(intervals)) return 0;
  // Far beyond any grid either way; clamped so that the conversion stays defined.
  constexpr Extended Limit = 0x1p62L;
  if (intervals >= Limit) return std::numeric_limits<std::int64_t>::max();
  // A reversed range yields a large negative count, which CheckGridNodes treats as fewer than 2.
  if (intervals <= -Limit) return -static_cast<std::int64_t>(Limit);
  return static_cast<std::int64_t>(intervals) + 1;
}

std::array<std::int64_t, 3> GridNodeCounts(const TDefinitionSet& set, double step) {
  return {AxisNodeCount(set.X1, set.X2, step), AxisNodeCount(set.Y1, set.Y2, step),
          AxisNodeCount(set.Z1, set.Z2, step)};
}

double GridCoordinate(double lower, int index, double step) {
  return StoreDouble(Extended(lower) + Extended(index) * step);
}

std::string CheckGridNodes(std::int32_t nodalPoints, const TDefinitionSet& set, double step) {
  if (nodalPoints < 2 || nodalPoints > GridNodesMax) return NodalPointsRule;
  const double lower[3] = {set.X1, set.Y1, set.Z1};
  const double upper[3] = {set.X2, set.Y2, set.Z2};
  if (!(step > 0) || !std::isfinite(step)) {
    // With N in range the step is the longest range over N - 1, so it fails only when no
    // range is positive, or when the longest one is too small to be divided.
    int longest = 0;
    for (int axis = 0; axis < 3; ++axis) {
      // A range that is not positive (NaN included) is named first, lowest axis first.
      if (!(Extended(upper[axis]) - lower[axis] > 0)) return AxisMessage(axis, LowerBoundRule);
      if (Extended(upper[axis]) - lower[axis] > Extended(upper[longest]) - lower[longest]) {
        longest = axis;
      }
    }
    return AxisMessage(longest, LowerBoundRule);
  }
  const auto counts = GridNodeCounts(set, step);
  for (int axis = 0; axis < 3; ++axis) {
    // Fewer than 2 covers reversed ranges and ranges shorter than one step.
    if (counts[static_cast<std::size_t>(axis)] < 2) return AxisMessage(axis, LowerBoundRule);
    if (counts[static_cast<std::size_t>(axis)] > GridNodesMax) {
      return AxisMessage(axis, TooManyNodesRule);
    }
  }
  return {};
}

}  // namespace tsurf
