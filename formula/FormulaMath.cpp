#include "formula/FormulaMath.h"

#include <cmath>
#include <numbers>

#include "formula/FormulaText.h"

namespace tsurf {
namespace {

constexpr double Pi = std::numbers::pi;
constexpr double HalfPi = std::numbers::pi / 2;  // the double nearest to pi/2
// The x87 leaves sine and cosine of such arguments undone; the engine takes them as 0.
constexpr Extended TrigonometryLimit = 0x1p63L;

Extended SineOf(double v) { return std::fabs(v) >= TrigonometryLimit ? 0 : std::sin(Extended{v}); }
Extended CosineOf(double v) {
  return std::fabs(v) >= TrigonometryLimit ? 0 : std::cos(Extended{v});
}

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

double RepeatedProduct(double base, std::int64_t steps, bool divide) {
  double result = 1;
  for (std::int64_t step = 1; step <= steps; ++step) {
    const double next = divide ? StoreDouble(Divide(result, base)) : MultiplyValues(result, base);
    // The magnitude of the next step depends only on the magnitudes, so once it repeats
    // (0, |base| = 1, a subnormal fixed point) only the sign can still change: a negative
    // base flips it at every remaining step.
    if (std::fabs(next) == std::fabs(result)) {
      const bool flip = std::signbit(base) && (steps - step) % 2 != 0;
      return flip ? -next : next;
    }
    result = next;
  }
  return result;
}

}  // namespace detail
}  // namespace tsurf
