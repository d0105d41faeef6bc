#pragma once
// The number rules every part of tsurf shares: the extended type, the floating-point
// faults that abandon an operation, and the two real-to-integer conversions.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

namespace tsurf {

// Intermediates are computed in x87 extended precision and rounded once when stored;
// a platform without the 64-bit significand would change the pictures, so it must not build.
using Extended = long double;
static_assert(LDBL_MANT_DIG == 64, "tsurf needs the x87 80-bit extended type as long double");

// PowerTooLong is no floating-point fault: it ends a run whose whole power would take too
// many steps to work out, so that no formula can hang the program.
enum class TFaultKind { DivisionByZero, InvalidOperation, Overflow, PowerTooLong };

// A floating-point fault: it abandons the operation in progress (a run, or the derived y2).
// what() is the text the user sees, with its full stop.
class TFloatFault : public std::exception {
 public:
  explicit TFloatFault(TFaultKind kind) : kind_(kind) {}
  TFaultKind Kind() const noexcept { return kind_; }
  const char* what() const noexcept override;

 private:
  TFaultKind kind_;
};

// The fault's text without the full stop, e.g. "Floating point overflow".
const char* FaultText(TFaultKind kind) noexcept;

[[noreturn]] void RaiseFault(TFaultKind kind);

// Stores an extended result as a double the way the x87 does with overflow and invalid
// operation unmasked: a result beyond the double range is the overflow fault, a NaN the
// invalid operation. Underflow to subnormals or zero passes silently.
inline double StoreDouble(Extended value) {
  const double stored = static_cast<double>(value);
  if (std::isinf(stored)) RaiseFault(TFaultKind::Overflow);
  if (std::isnan(stored)) RaiseFault(TFaultKind::InvalidOperation);
  return stored;
}

// True when every condition holds, worked out without the branches of &&: for the common
// way of a computation, whose checks are taken together at its end.
template <typename... TConditions>
constexpr bool AllHold(TConditions... conditions) {
  return (static_cast<unsigned>(conditions) & ...) != 0;
}

// The fault that StoreDouble raises for the double it stored, if any, without raising it:
// for loops over many values that note a fault rather than unwind once per value.
inline std::optional<TFaultKind> StoreFault(double stored) {
  if (std::isinf(stored)) return TFaultKind::Overflow;
  if (std::isnan(stored)) return TFaultKind::InvalidOperation;
  return std::nullopt;
}

// Extended division with the x87's faults: x/0 is the division by zero, 0/0 the invalid
// operation.
inline Extended Divide(Extended numerator, Extended denominator) {
  if (denominator == 0) {
    RaiseFault(numerator == 0 || std::isnan(numerator) ? TFaultKind::InvalidOperation
                                                       : TFaultKind::DivisionByZero);
  }
  return numerator / denominator;
}

// Round to nearest, halves to the even neighbour (pixel coordinates, interpolated colours,
// the blend). Empty when the value does not fit a signed 32-bit integer.
inline std::optional<std::int32_t> RoundHalfEven(Extended value) {
  // Adding and taking away 1.5 x 2^63 leaves the value where the extended ulp is 1, so the
  // default rounding (halves to even) makes it whole; the library's nearbyintl switches the
  // x87 control word and cost half of a mesh's drawing time (24.4 ms against 6.6 ms).
  if (!(std::fabs(value) < 0x1p62L)) return std::nullopt;  // NaN lands here too
  const Extended rounded = (value + 0x1.8p63L) - 0x1.8p63L;
  if (rounded < -2147483648.0L || rounded > 2147483647.0L) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<double>(rounded));
}

// sinl and cosl in extended precision. The x87 leaves arguments of magnitude 2^63 and
// more unreduced; tsurf takes their sine and cosine as 0 everywhere (formulas, viewing
// and light angles), so that such an argument gives the same result on every build.
inline constexpr Extended LargestReducibleAngle = 0x1p63L;

inline Extended Sine(Extended angle) {
  return std::fabs(angle) >= LargestReducibleAngle ? 0 : std::sin(angle);
}

inline Extended Cosine(Extended angle) {
  return std::fabs(angle) >= LargestReducibleAngle ? 0 : std::cos(angle);
}

// Truncation toward zero (vertex colours, grid indices, factorial and power arguments).
// Empty when the truncated value does not fit a signed 32-bit integer.
inline std::optional<std::int32_t> TruncateToInt32(Extended value) {
  const Extended truncated = std::trunc(value);
  if (!(truncated >= -2147483648.0L && truncated <= 2147483647.0L)) return std::nullopt;
  return static_cast<std::int32_t>(truncated);
}

// As TruncateToInt32, but a value outside the range is the invalid operation, as the x87's
// integer store raises it.
inline std::int32_t TruncateOrFault(Extended value) {
  const auto truncated = TruncateToInt32(value);
  if (!truncated) RaiseFault(TFaultKind::InvalidOperation);
  return *truncated;
}

// Rounds a single-precision value to a byte with halves to even; values outside 0..255
// cannot arise from colour walks between two bytes, but are clamped rather than wrapped.
inline std::uint8_t RoundToByte(Extended value) {
  const Extended rounded = std::nearbyint(value);
  if (!(rounded > 0)) return 0;
  if (rounded > 255) return 255;
  return static_cast<std::uint8_t>(rounded);
}

// The value of a decimal number given as its digits before and after the point and a power
// of ten: the digits are accumulated in extended precision (v x 10 + d, rounded at each
// step), the power of ten (exponent minus the number of fraction digits) is applied exactly
// and the result rounded once to extended, then to double. Fields and formulas read
// numbers this way. Throws TFloatFault (overflow) when the result lies beyond the double
// range. Both digit strings hold only '0'..'9'; either may be empty.
double ReadUnsignedDecimal(std::string_view integerDigits, std::string_view fractionDigits,
                           std::int64_t exponent = 0);

}  // namespace tsurf
