#pragma once
// The cosine between vertex normals and one light direction, with the direction's length
// taken once: the shading of a whole surface asks it for every vertex.

#include <cmath>
#include <optional>

#include "formula/Numeric.h"
#include "render/Vector3.h"

namespace tsurf {

namespace detail {

inline double DotProductOf(const TVector3& a, const TVector3& b) {
  return StoreDouble(static_cast<Extended>(a.x) * b.x + static_cast<Extended>(a.y) * b.y +
                     static_cast<Extended>(a.z) * b.z);
}

inline double VectorLengthOf(const TVector3& a) {
  return StoreDouble(std::sqrt(static_cast<Extended>(a.x) * a.x + static_cast<Extended>(a.y) * a.y +
                               static_cast<Extended>(a.z) * a.z));
}

}  // namespace detail

class TLightIntensity {
 public:
  explicit TLightIntensity(const TVector3& direction) : direction_(direction) {
    try {
      directionLength_ = detail::VectorLengthOf(direction);
    } catch (const TFloatFault& fault) {
      lengthFault_ = fault.Kind();
    }
  }

  // TDraw3D::Intensity(normal, direction), with its values and its faults in its order.
  double operator()(const TVector3& normal) const {
    const double normalLength = detail::VectorLengthOf(normal);
    if (normalLength < ShortestUsableLength) return 0;
    // The direction's length comes second: its fault counts only here.
    if (lengthFault_) RaiseFault(*lengthFault_);
    if (directionLength_ < ShortestUsableLength) return 0;
    const Extended cosine =
        static_cast<Extended>(detail::DotProductOf(normal, direction_)) / normalLength;
    // Dividing by a length of exactly 1 changes nothing; the light's length mostly is 1.
    if (directionLength_ == 1) return StoreDouble(cosine);
    return StoreDouble(cosine / directionLength_);
  }

 private:
  // Shorter normals (where the formula's gradient vanishes) give no light rather than a
  // division by a length that is all rounding error.
  static constexpr double ShortestUsableLength = 1e-25;

  TVector3 direction_;
  double directionLength_ = 0;
  std::optional<TFaultKind> lengthFault_;
};

}  // namespace tsurf
