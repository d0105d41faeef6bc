#pragma once
// The field conversions: text to real, text to integer, the six-byte-real rounding and the
// two-decimal text of the derived y2. Each conversion reports whether the text was a
// number of the accepted form and, if not, keeps the defined fallback value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Numeric.h"

namespace tsurf {

struct TRealReading {
  double Value = 0;       // the number, or the fallback: the mantissa digits read so far
  bool IsNumber = false;  // the whole text had the accepted form
};

struct TIntegerReading {
  std::int32_t Value = 0;
  bool IsNumber = false;
};

// Leading blanks, then [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?, nothing
// after. Digits are accumulated in extended precision; the power of ten is applied exactly
// and the result rounded once to extended, then to double. Throws TFloatFault (overflow)
// when a number lies beyond the double range.
TRealReading TextToReal(std::string_view text);

// Whether the text has the accepted form of a real (no value is computed, so nothing faults).
bool IsRealText(std::string_view text);

// Leading blanks, then a sign and decimal digits in the 32-bit range, or "$" and hex digits
// taken as a 32-bit pattern. A digit that would overflow ends the reading.
TIntegerReading TextToInteger(std::string_view text);

// Rounds a double to the six-byte real (40-bit significand, halves away from zero, 8-bit
// exponent) and widens it back. A magnitude below 2^-128 becomes +0; 2^127 or more after
// rounding throws TFloatFault (overflow).
double RoundToReal48(double value);

// The fixed-point text with exactly two decimals, halves rounded away from zero on the
// exact binary value: 0.125 gives "0.13", 1.005 gives "1.00", -0.004 gives "-0.00".
std::string FormatTwoDecimals(double value);

// Only the space counts as a blank when a field's text is trimmed.
std::string_view TrimBlanks(std::string_view text);

}  // namespace tsurf
