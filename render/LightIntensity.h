#pragma once
// The cosine between vertex normals and one light direction, with the direction's length
// taken once: the shading of a whole surface asks it for every vertex.

#include <cmath>
#include <optional>

#include "base/Numeric.h"
#include "base/Vector3.h"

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
    plainDirection_ = !lengthFault_ && directionLength_ >= ShortestUsableLength;
    unitDirection_ = directionLength_ == 1;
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

  // operator()'s value for a normal on the common way, where nothing faults and neither
  // length is too short, computed without a branch so that two normals' chains of x87
  // steps (a root and a division amid them) can overlap. Plain says whether the normal
  // took that way; when it did not, Value means nothing and operator() gives the answer.
  struct TPlain {
    double Value;
    bool Plain;
  };
  TPlain PlainValue(const TVector3& normal) const {
    const double normalLength = static_cast<double>(std::sqrt(
        static_cast<Extended>(normal.x) * normal.x + static_cast<Extended>(normal.y) * normal.y +
        static_cast<Extended>(normal.z) * normal.z));
    const double dot = static_cast<double>(static_cast<Extended>(normal.x) * direction_.x +
                                           static_cast<Extended>(normal.y) * direction_.y +
                                           static_cast<Extended>(normal.z) * direction_.z);
    const Extended cosine = static_cast<Extended>(dot) / normalLength;
    const double value = static_cast<double>(unitDirection_ ? cosine : cosine / directionLength_);
    // A sum is infinite or not a number when any term is.
    const bool plain = AllHold(plainDirection_, normalLength >= ShortestUsableLength,
                               std::isfinite(normalLength + dot + value));
    return {value, plain};
  }

 private:
  // Shorter normals (where the formula's gradient vanishes) give no light rather than a
  // division by a length that is all rounding error.
  static constexpr double ShortestUsableLength = 1e-25;

  TVector3 direction_;
  double directionLength_ = 0;
  std::optional<TFaultKind> lengthFault_;
  bool plainDirection_ = false;  // no fault of its length, and long enough
  bool unitDirection_ = false;
};

}  // namespace tsurf
