#pragma once
// Degrees to radians and the sine and cosine of the viewing and light angles, all in
// extended precision so that every stored component is rounded exactly once.

#include <cmath>

#include "base/Numeric.h"

namespace tsurf::detail {

// The extended value nearest pi, the one the x87's own constant holds; the angles of a
// golden picture depend on its last bit.
inline constexpr Extended ExtendedPi = 0xC90FDAA22168C235p-62L;

// alpha x pi / 180, multiplied first and divided second.
inline Extended Radians(double degrees) {
  return static_cast<Extended>(degrees) * ExtendedPi / 180;
}

// The angles' sine and cosine are tsurf::Sine and tsurf::Cosine (base/Numeric.h).
using tsurf::Cosine;
using tsurf::Sine;

}  // namespace tsurf::detail
