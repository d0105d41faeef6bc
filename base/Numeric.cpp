#include "base/Numeric.h"

namespace tsurf {

const char* TFloatFault::what() const noexcept {
  switch (kind_) {
    case TFaultKind::DivisionByZero:
      return "Floating point division by zero.";
    case TFaultKind::InvalidOperation:
      return "Invalid floating point operation.";
    case TFaultKind::Overflow:
      return "Floating point overflow.";
    case TFaultKind::PowerTooLong:
      return "A whole power needs too many steps to work out.";
  }
  return "Floating point error.";
}

const char* FaultText(TFaultKind kind) noexcept {
  switch (kind) {
    case TFaultKind::DivisionByZero:
      return "Floating point division by zero";
    case TFaultKind::InvalidOperation:
      return "Invalid floating point operation";
    case TFaultKind::Overflow:
      return "Floating point overflow";
    case TFaultKind::PowerTooLong:
      return "A whole power needs too many steps to work out";
  }
  return "Floating point error";
}

void RaiseFault(TFaultKind kind) { throw TFloatFault(kind); }

}  // namespace tsurf

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tsurf {

double ReadUnsignedDecimal(std::string_view integerDigits, std::string_view fractionDigits,
                           std::int64_t exponent) {
  Extended digits = 0;
  for (const char c : integerDigits) digits = digits * 10 + (c - '0');
  for (const char c : fractionDigits) digits = digits * 10 + (c - '0');
  if (digits == 0) return 0.0;
  if (std::isinf(digits)) RaiseFault(TFaultKind::Overflow);
  // Keeps the power of ten within a range where the product can still be finite and
  // nonzero; beyond it the result is settled anyway and the text stays short.
  constexpr std::int64_t PowerLimit = 100000;
  std::int64_t power = exponent - static_cast<std::int64_t>(fractionDigits.size());
  if (power > PowerLimit) RaiseFault(TFaultKind::Overflow);
  if (power < -PowerLimit) return 0.0;
  if (power == 0) return StoreDouble(digits);
  // The accumulated value is a whole number; written out exactly, the C library reads
  // digits x 10^power correctly rounded to extended, which is the exact scaling asked for.
  char text[6000];
  const int length =
      std::snprintf(text, sizeof text, "%.0Lfe%lld", digits, static_cast<long long>(power));
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) {
    RaiseFault(TFaultKind::Overflow);
  }
  return StoreDouble(std::strtold(text, nullptr));
}

}  // namespace tsurf
