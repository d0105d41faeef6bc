#pragma once
// Degrees to radians and the sine and cosine of the viewing and light angles, all in
// extended precision so that every stored component is rounded exactly once.

#include <cmath>

#include "formula/Numeric.h"

namespace tsurf::detail {

// The extended value nearest pi, the one the x87's own constant holds; the angles of a
// golden picture depend on its last bit.
inline constexpr Extended ExtendedPi = 0xC90FDAA22168C235p-62L;

// alpha x pi / 180, multiplied first and divided second.
inline Extended Radians(double degrees) { return static_cast<Extended>(degrees) * ExtendedPi / 180; }

// sinl and cosl of the extended angle (the std overloads). The x87 leaves arguments of
// magnitude 2^63 and more unreduced; tsurf takes their sine and cosine as 0 everywhere, so
// that such an angle gives the same picture on every build.
inline constexpr Extended LargestReducibleAngle = 0x1p63L;

inline Extended Sine(Extended angle) {
  return std::fabs(angle) >= LargestReducibleAngle ? 0 : std::sin(angle);
}

inline Extended Cosine(Extended angle) {
  return std::fabs(angle) >= LargestReducibleAngle ? 0 : std::cos(angle);
}

}  // namespace tsurf::detail
