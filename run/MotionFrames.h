#pragma once
// Frames drawn while a view gesture (drag, wheel) or a slider is in motion: they take a
// coarser grid, so that the picture follows the hand; the frame drawn once the motion has
// stopped is the exact picture of the fields.

#include <cstdint>

#include "run/RunParameters.h"

namespace tsurf {

// The most nodes along the box's longest side that a motion frame samples. F3 at N = 101
// draws a view-only frame in some 27 ms of exact work; at 51 it has a quarter of the
// triangles (bench/README.md, "Frames of a drag").
inline constexpr std::int32_t MotionNodesMax = 51;

// The panel's texts with the nodes lowered to MotionNodesMax where they read as a larger
// whole number that the grid holds; any other text stays as typed, so that a refusal is
// the same as the exact run's.
TPanelCopy MotionPanel(const TPanelReader& panel);

}  // namespace tsurf
