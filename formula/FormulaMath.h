#pragma once
// The formula engine's arithmetic: every operation of the evaluator, its domain check and
// its rounding (extended intermediates, one rounding to double when stored). Faults are
// thrown as TFloatFault; domain errors are returned.

#include <cstdint>

#include "base/Numeric.h"

namespace tsurf {

// The domain errors of the evaluator, each with its fixed message.
enum class TDomainError : std::uint8_t {
  None,
  Logarithm,
  Tangent,
  SquareRoot,
  ArcSine,
  ArcCosine,
  Factorial,
  Division,
};

// The message of a domain error (UTF-8), exactly as the program shows it; empty for None.
const char* DomainMessage(TDomainError error);
inline constexpr int DomainErrorCount = 8;  // None included

// What a domain error means, in English, for the summary of a run's undefined nodes
// ("logarithm of a value below 1e-10"); empty for None.
const char* DomainDescription(TDomainError error);

inline constexpr double LogarithmLimit = 1e-10;  // accepted by the logarithm
inline constexpr double DivisorLimit = 1e-12;    // refused as a divisor

struct TFunctionResult {
  double Value = 0;
  TDomainError Refusal = TDomainError::None;
};

// The function of a code 200..211 applied to v. Throws the overflow fault (exponential,
// square, factorial past 170) or the invalid operation (factorial argument beyond the
// 32-bit range).
TFunctionResult ApplyFunction(unsigned char code, double v);

// base ^ exponent: 1 for exponent 0; a whole exponent by repeated multiplication or
// division, each step stored as a double; a fractional one as e^(exponent ln base) for a
// positive base and 1 otherwise. Throws the invalid operation for an exponent whose whole
// part lies outside the 32-bit range, the division by zero for 0 to a negative whole power
// and the overflow fault.
double RaisePower(double base, double exponent);

// 1 x 2 x ... x trunc(x), each product stored as a double (exact up to 22!); 1 below 2.
// Throws the overflow fault from 171 on. The caller has checked x against the 32-bit range.
double IntFactorial(double x);

// The four operations on stored doubles, formed in extended and rounded once.
inline double AddValues(double a, double b) { return StoreDouble(Extended{a} + b); }
inline double SubtractValues(double a, double b) { return StoreDouble(Extended{a} - b); }
inline double MultiplyValues(double a, double b) { return StoreDouble(Extended{a} * b); }
// The divisor has passed the DivisorLimit check, so it is not 0.
inline double DivideValues(double a, double b) { return StoreDouble(Extended{a} / b); }

// The most work (steps walked one by one, and probes of a stretch skipped at once) one whole
// power may take before it ends the run with the PowerTooLong fault. A power at the limit
// takes 15 to 20 ms (tsurf-render --eval of (1+x)^2147483647 at 100 points x = 1e-5 ..
// 1e-10, 1.5 to 1.6 s, on the busy two-core build machine); the earlier 2^24 took 0.3 to
// 0.9 s, an hour for a run at N = 25.
inline constexpr std::int64_t PowerWorkLimit = std::int64_t{1} << 18;

namespace detail {
// The repeated multiplication or division of a whole power; steps is 1..2^31. Gives the
// plain loop's result bit for bit and its fault, but skips the stretches where every step
// changes the significand by the same amount, so a base within some thousand units in the
// last place of 1 or -1 takes microseconds for any exponent. Throws PowerTooLong where
// the work would pass PowerWorkLimit (a base nearer 1 than about 2^-24 but not within a
// few million units in the last place, with a huge exponent).
double RepeatedProduct(double base, std::int64_t steps, bool divide);

// The number of steps from magnitude (whose next step is next) that change the significand
// by the same amount, at least 1 and at most limit; each probe adds one to work.
std::int64_t SteadyStretch(double magnitude, double next, double base, bool divide,
                           std::int64_t limit, std::int64_t& work);

// A cap on the work of all whole powers together, from any thread, until it is lifted:
// once spent, every whole power ends with PowerTooLong at once. The fuzz targets set it so
// that no input, however many powers it holds, can run into their time-out; nothing else
// does, and while no cap is set the powers only pay one relaxed load for it.
void SetPowerWorkAllowance(std::int64_t work);
void LiftPowerWorkAllowance();
bool PowerWorkAllowanceSpent();

// The plain loop, one step after another without stopping early: the reference the tests
// hold RepeatedProduct to.
double PlainRepeatedProduct(double base, std::int64_t steps, bool divide);
}  // namespace detail

}  // namespace tsurf
