#include "formula/FormulaMath.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "formula/FormulaText.h"

namespace tsurf {
namespace {

constexpr double Pi = std::numbers::pi;
constexpr double HalfPi = std::numbers::pi / 2;  // the double nearest to pi/2
Extended SineOf(double v) { return Sine(v); }
Extended CosineOf(double v) { return Cosine(v); }

// arctan(v / sqrt(1 - v x v)) in extended, for |v| < 1.
Extended ArcSineInside(double v) {
  const Extended wide = v;
  return std::atan(wide / std::sqrt(1 - wide * wide));
}

}  // namespace

const char* DomainMessage(TDomainError error) {
  switch (error) {
    case TDomainError::None:
      return "";
    case TDomainError::Logarithm:
      return "Záporný argument logaritmu";
    case TDomainError::Tangent:
      return "Nedefinovaný tangens";
    case TDomainError::SquareRoot:
      return "Záporný argument odmocniny";
    case TDomainError::ArcSine:
      return "Nepřípustný argument arcsin";
    case TDomainError::ArcCosine:
      return "Nepřípustný argument arccos";
    case TDomainError::Factorial:
      return "Nepřípustný argument faktoriálu";
    case TDomainError::Division:
      return "Děleni nulou";
  }
  return "";
}

const char* DomainDescription(TDomainError error) {
  switch (error) {
    case TDomainError::None:
      return "";
    case TDomainError::Logarithm:
      return "logarithm of a value below 1e-10";
    case TDomainError::Tangent:
      return "tangent where the cosine is 0";
    case TDomainError::SquareRoot:
      return "square root of a negative value";
    case TDomainError::ArcSine:
      return "arc sine of a value beyond -1..1";
    case TDomainError::ArcCosine:
      return "arc cosine of a value beyond -1..1";
    case TDomainError::Factorial:
      return "factorial of a value that is not a whole number above 0";
    case TDomainError::Division:
      return "division by a value within 1e-12 of 0";
  }
  return "";
}

TFunctionResult ApplyFunction(unsigned char code, double v) {
  const auto refuse = [](TDomainError error) { return TFunctionResult{0, error}; };
  switch (code) {
    case SineCode:
      return {StoreDouble(SineOf(v))};
    case CosineCode:
      return {StoreDouble(CosineOf(v))};
    case ExponentialCode:
      return {StoreDouble(std::exp(Extended{v}))};
    case LogarithmCode:
      if (v < LogarithmLimit) return refuse(TDomainError::Logarithm);
      return {StoreDouble(std::log(Extended{v}))};
    case ArcTangentCode:
      return {StoreDouble(std::atan(Extended{v}))};
    case TangentCode: {
      const Extended cosine = CosineOf(v);
      if (cosine == 0) return refuse(TDomainError::Tangent);
      return {StoreDouble(SineOf(v) / cosine)};
    }
    case SquareCode:
      return {StoreDouble(Extended{v} * v)};
    case SquareRootCode:
      if (v < 0) return refuse(TDomainError::SquareRoot);
      return {StoreDouble(std::sqrt(Extended{v}))};
    case AbsoluteCode:
      return {std::fabs(v)};
    case ArcSineCode:
      if (std::fabs(v) > 1) return refuse(TDomainError::ArcSine);
      if (v == -1) return {-HalfPi};
      if (v == 1) return {HalfPi};
      return {StoreDouble(ArcSineInside(v))};
    case ArcCosineCode:
      if (std::fabs(v) > 1) return refuse(TDomainError::ArcCosine);
      if (v == -1) return {Pi};
      if (v == 1) return {0.0};
      return {StoreDouble(Extended{HalfPi} - ArcSineInside(v))};
    case FactorialCode: {
      if (v <= 0) return refuse(TDomainError::Factorial);
      const std::int32_t whole = TruncateOrFault(v);
      if (whole != v) return refuse(TDomainError::Factorial);
      return {IntFactorial(v)};
    }
    default:
      return {v};
  }
}

double IntFactorial(double x) {
  const auto whole = TruncateToInt32(x);
  if (!(x > 1) || !whole || *whole < 2) return 1;
  double product = 1;
  // 171! is beyond the double range, so the loop never runs past 171 steps.
  for (std::int32_t factor = 2; factor <= *whole; ++factor) {
    product = StoreDouble(Extended{product} * factor);
  }
  return product;
}

double RaisePower(double base, double exponent) {
  if (exponent == 0) return 1;
  const std::int32_t whole = TruncateOrFault(exponent);
  if (whole == exponent) {
    if (exponent > 0) return detail::RepeatedProduct(base, whole, false);
    return detail::RepeatedProduct(base, -static_cast<std::int64_t>(whole), true);
  }
  if (base > 0) return StoreDouble(std::exp(Extended{exponent} * std::log(Extended{base})));
  return 1;
}

namespace detail {
namespace {

// One step of the loop on magnitudes: the sign of a product or quotient is the exclusive or
// of the signs, and the rounding to nearest is symmetric, so the magnitudes never depend on it.
double PowerStep(double magnitude, double base, bool divide) {
  return divide ? StoreDouble(Divide(magnitude, base)) : MultiplyValues(magnitude, base);
}

constexpr std::int64_t BinadeLow = std::int64_t{1} << 52;
constexpr std::int64_t BinadeHigh = std::int64_t{1} << 53;

// A normal magnitude as significand x 2^exponent with the significand in [2^52, 2^53).
struct TBinadePoint {
  std::int64_t Significand;
  int Exponent;
};

TBinadePoint Split(double magnitude) {
  int exponent = 0;
  const double fraction = std::frexp(magnitude, &exponent);
  return {static_cast<std::int64_t>(std::ldexp(fraction, 53)), exponent - 53};
}

std::atomic<bool> allowanceSet{false};
std::atomic<std::int64_t> allowanceLeft{0};

// Takes work off the allowance, if one is set; faults once it is spent.
void ChargeAllowance(std::int64_t work) {
  if (!allowanceSet.load(std::memory_order_relaxed)) return;
  if (allowanceLeft.fetch_sub(work, std::memory_order_relaxed) - work < 0) {
    RaiseFault(TFaultKind::PowerTooLong);
  }
}

}  // namespace

void SetPowerWorkAllowance(std::int64_t work) {
  allowanceLeft.store(work, std::memory_order_relaxed);
  allowanceSet.store(true, std::memory_order_relaxed);
}

void LiftPowerWorkAllowance() { allowanceSet.store(false, std::memory_order_relaxed); }

bool PowerWorkAllowanceSpent() {
  return allowanceSet.load(std::memory_order_relaxed) &&
         allowanceLeft.load(std::memory_order_relaxed) < 0;
}

std::int64_t SteadyStretch(double magnitude, double next, double base, bool divide,
                           std::int64_t limit, std::int64_t& work) {
  // Within one binade the stored results are the whole significands M x 2^e, and a step
  // adds round(M x (base - 1)) to M (quotients alike). That exact change grows steadily
  // with M's travel, so the steps that add the same D as the first one form one unbroken
  // stretch, ended where the change passes a rounding boundary or the binade ends. Each
  // probe runs the step itself, so the stretch found is the one the loop would walk.
  if (!(magnitude >= DBL_MIN) || !(next >= DBL_MIN)) return 1;
  const TBinadePoint from = Split(magnitude);
  const TBinadePoint to = Split(next);
  if (from.Exponent != to.Exponent) return 1;
  const std::int64_t change = to.Significand - from.Significand;
  // A tie of the second rounding goes to the even significand, so along M + kD with D odd
  // the plain steps would alternate; the first such tie ends the stretch, and the loop
  // walks it, after which the change is even.
  const Extended halfUnit = std::ldexp(Extended{1}, from.Exponent - 1);
  // Whether the step from M + kD, the k-th of the stretch, lands on M + (k+1)D.
  const auto holds = [&](std::int64_t k) {
    ++work;
    const std::int64_t landing = from.Significand + (k + 1) * change;
    if (landing < BinadeLow || landing >= BinadeHigh) return false;
    const double start = std::ldexp(static_cast<double>(landing - change), from.Exponent);
    const Extended exact = divide ? Divide(start, base) : Extended{start} * base;
    const double stored = StoreDouble(exact);
    if (stored != std::ldexp(static_cast<double>(landing), from.Exponent)) return false;
    return change % 2 == 0 || std::fabs(exact - stored) != halfUnit;
  };
  // Galloping, then halving: k = known holds, k = failed does not (or lies past the limit).
  std::int64_t known = 0;
  std::int64_t failed = 1;
  while (failed < limit && holds(failed)) {
    known = failed;
    failed = std::min(2 * failed, limit);
  }
  while (failed - known > 1) {
    const std::int64_t middle = known + (failed - known) / 2;
    (holds(middle) ? known : failed) = middle;
  }
  return known + 1;
}

double RepeatedProduct(double base, std::int64_t steps, bool divide) {
  const double size = std::fabs(base);
  // The result's sign is that of base^steps whether the loop walks or jumps.
  const bool negative = std::signbit(base) && steps % 2 != 0;
  double magnitude = 1;
  std::int64_t done = 0;
  std::int64_t work = 0;
  ChargeAllowance(0);
  while (done < steps) {
    if (++work > PowerWorkLimit) {
      ChargeAllowance(work);
      RaiseFault(TFaultKind::PowerTooLong);
    }
    const double next = PowerStep(magnitude, size, divide);
    // Once the magnitude repeats (0, |base| = 1, a subnormal fixed point) it stays.
    if (next == magnitude) break;
    const std::int64_t stretch = SteadyStretch(magnitude, next, size, divide, steps - done, work);
    if (stretch == 1) {
      magnitude = next;
    } else {
      const TBinadePoint from = Split(magnitude);
      const std::int64_t change = Split(next).Significand - from.Significand;
      magnitude =
          std::ldexp(static_cast<double>(from.Significand + stretch * change), from.Exponent);
    }
    done += stretch;
  }
  ChargeAllowance(work);
  return negative ? -magnitude : magnitude;
}

double PlainRepeatedProduct(double base, std::int64_t steps, bool divide) {
  double result = 1;
  for (std::int64_t step = 1; step <= steps; ++step) {
    result = divide ? StoreDouble(Divide(result, base)) : MultiplyValues(result, base);
  }
  return result;
}

}  // namespace detail
}  // namespace tsurf
