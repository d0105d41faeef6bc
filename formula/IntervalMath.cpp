#include "formula/IntervalMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "formula/FormulaText.h"  // the function codes

namespace tsurf::detail {
namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double Tiniest = std::numeric_limits<double>::denorm_min();

// Whole powers beyond this many steps may end with PowerTooLong: each step of the loop costs
// at most two units of its work (a stretch of s steps costs at most 3 + 2 log2(s - 1) <= 2s),
// so up to PowerWorkLimit / 2 steps never do.
constexpr std::int64_t SurelyShortPower = PowerWorkLimit / 4;

// The extended pi/2 that places the quarter periods of sine, cosine and tangent; its error
// and the division's are far inside QuarterSlack.
constexpr Extended QuarterPeriod = 0x1.921fb54442d1846ap+0L;
// Beyond this the quarter periods are too dense for the check; the range is then whole.
constexpr double QuarterCheckLimit = 0x1p40;
// The largest double whose sine and cosine the engine takes from the library.
const double ReducibleLimit = std::nextafter(0x1p63, 0.0);

// The ends of sine, cosine and tangent come from the double functions, a tenth of the
// extended ones' cost (whose long reduction of every argument beyond pi/4 took most of a
// fine mesh's time). glibc's double sine and cosine are within a unit in the last place,
// the engine's extended ones rounded once within half of one, so the two differ by some
// 2^-51 of the value, far inside the widening's 2^-40. Near a zero of the function a
// reduction's absolute error would count relative to a tiny value: below this magnitude
// the engine's own function is taken instead, which also covers any absolute error of the
// double functions up to 2^-56.
constexpr double QuickWaveFloor = 0x1p-16;

// exp overflows the double range from about 709.7827; below the lower mark it never does,
// from the upper one on it always does, whatever the library's last bit.
constexpr double ExpSurelyFinite = 709.78;
constexpr double ExpSurelyOverflows = 709.79;

double Plus(double a, double b) { return static_cast<double>(Extended{a} + b); }
double Minus(double a, double b) { return static_cast<double>(Extended{a} - b); }
double Times(double a, double b) { return static_cast<double>(Extended{a} * b); }
double Over(double a, double b) { return static_cast<double>(Extended{a} / b); }

// The union of the ranges that the pieces of an operation give.
struct THull {
  double Lo = Infinity, Hi = -Infinity;
  void Add(double lo, double hi) {
    Lo = std::min(Lo, lo);
    Hi = std::max(Hi, hi);
  }
  bool Empty() const { return Lo > Hi; }
};

// A range from monotone corners whose infinities stand for the overflow fault: the points
// that give a value lie within the finite doubles. Returns false where every point overflows.
bool AddSettled(double lo, double hi, THull& hull, std::uint8_t& flags) {
  if (lo == Infinity || hi == -Infinity) {
    flags |= MayFault;
    return false;
  }
  if (lo == -Infinity) flags |= MayFault, lo = -DBL_MAX;
  if (hi == Infinity) flags |= MayFault, hi = DBL_MAX;
  hull.Add(lo, hi);
  return true;
}

bool Finish(const THull& hull, TInterval& out) {
  if (hull.Empty()) return false;
  out = {hull.Lo, hull.Hi};
  return true;
}

// The product's range from the operands' signs, its ends infinite where they overflow: two
// corners where a sign is settled, the rounding being monotone so that the exact order of
// the corners is kept.
template <typename TOperation>
TInterval ProductRange(TInterval a, TInterval b, TOperation times) {
  if (a.Lo >= 0) {
    if (b.Lo >= 0) return {times(a.Lo, b.Lo), times(a.Hi, b.Hi)};
    if (b.Hi <= 0) return {times(a.Hi, b.Lo), times(a.Lo, b.Hi)};
    return {times(a.Hi, b.Lo), times(a.Hi, b.Hi)};
  }
  if (a.Hi <= 0) {
    if (b.Lo >= 0) return {times(a.Lo, b.Hi), times(a.Hi, b.Lo)};
    if (b.Hi <= 0) return {times(a.Hi, b.Hi), times(a.Lo, b.Lo)};
    return {times(a.Lo, b.Hi), times(a.Lo, b.Lo)};
  }
  if (b.Lo >= 0) return {times(a.Lo, b.Hi), times(a.Hi, b.Hi)};
  if (b.Hi <= 0) return {times(a.Hi, b.Lo), times(a.Lo, b.Lo)};
  return {std::min(times(a.Lo, b.Hi), times(a.Hi, b.Lo)),
          std::max(times(a.Lo, b.Lo), times(a.Hi, b.Hi))};
}

// An operation of one piece: its range straight into out, as AddSettled takes it.
inline bool Settle(double lo, double hi, TInterval& out, std::uint8_t& flags) {
  if (std::fabs(lo) <= DBL_MAX && std::fabs(hi) <= DBL_MAX) [[likely]] {
    out = {lo, hi};
    return true;
  }
  THull hull;
  AddSettled(lo, hi, hull, flags);
  return Finish(hull, out);
}

// The quotient's range for a divisor of one sign, likewise from the signs.
void AddQuotient(TInterval a, TInterval b, THull& hull, std::uint8_t& flags) {
  if (b.Lo > 0) {
    if (a.Lo >= 0) return void(AddSettled(Over(a.Lo, b.Hi), Over(a.Hi, b.Lo), hull, flags));
    if (a.Hi <= 0) return void(AddSettled(Over(a.Lo, b.Lo), Over(a.Hi, b.Hi), hull, flags));
    return void(AddSettled(Over(a.Lo, b.Lo), Over(a.Hi, b.Lo), hull, flags));
  }
  if (a.Lo >= 0) return void(AddSettled(Over(a.Hi, b.Hi), Over(a.Lo, b.Lo), hull, flags));
  if (a.Hi <= 0) return void(AddSettled(Over(a.Hi, b.Lo), Over(a.Lo, b.Hi), hull, flags));
  AddSettled(Over(a.Hi, b.Hi), Over(a.Lo, b.Hi), hull, flags);
}

bool EncloseSquare(TInterval a, TInterval& out, std::uint8_t& flags) {
  const double lo = Times(a.Lo, a.Lo), hi = Times(a.Hi, a.Hi);
  if (a.Lo >= 0) return Settle(lo, hi, out, flags);
  if (a.Hi <= 0) return Settle(hi, lo, out, flags);
  return Settle(0, std::max(lo, hi), out, flags);
}

bool EncloseQuotient(TInterval a, TInterval b, TInterval& out, std::uint8_t& flags) {
  // Divisors within the threshold of 0 are refused; on each side of it the quotient is
  // monotone in both operands.
  THull hull;
  const double below = std::nextafter(-DivisorLimit, -Infinity);
  const double above = std::nextafter(DivisorLimit, Infinity);
  if (b.Hi >= -DivisorLimit && b.Lo <= DivisorLimit) flags |= MayRefuse;
  if (b.Lo <= below) AddQuotient(a, {b.Lo, std::min(b.Hi, below)}, hull, flags);
  if (b.Hi >= above) AddQuotient(a, {std::max(b.Lo, above), b.Hi}, hull, flags);
  return Finish(hull, out);
}

// base^steps (or 1 / base / base ... with divide) as the engine's loop gives it; an overflow
// is the infinity of its sign, and NaN stands for a result not known (the loop would take
// too long, or the work allowance of a fuzz run is spent).
double PowerAt(double base, std::int64_t steps, bool divide) {
  try {
    return RepeatedProduct(base, steps, divide);
  } catch (const TFloatFault& fault) {
    if (fault.Kind() == TFaultKind::Overflow) {
      return std::signbit(base) && steps % 2 != 0 ? -Infinity : Infinity;
    }
    return std::numeric_limits<double>::quiet_NaN();
  }
}

// The magnitudes that a range of operands takes.
TInterval Magnitudes(TInterval a) {
  if (a.Lo >= 0) return a;
  if (a.Hi <= 0) return {-a.Hi, -a.Lo};
  return {0, std::max(-a.Lo, a.Hi)};
}

bool MayTakeTooLong(TInterval magnitudes, std::int64_t steps) {
  // A magnitude from 2 on (or up to 1/2) overflows or reaches 0 within some 1100 steps.
  return steps > SurelyShortPower && magnitudes.Hi > 0.5 && magnitudes.Lo < 2;
}

// A whole power with a fixed exponent: the loop's result is monotone in the base on each
// side of 0 (every step is a monotone rounding of a monotone product or quotient).
void AddWholePower(TInterval a, std::int64_t exponent, THull& hull, std::uint8_t& flags) {
  const bool divide = exponent < 0;
  const std::int64_t steps = divide ? -exponent : exponent;
  if (MayTakeTooLong(Magnitudes(a), steps)) flags |= MayFault;
  TInterval pieces[2];
  int count = 0;
  if (divide) {
    // 1 / 0 is the division by zero.
    if (a.Lo <= 0 && a.Hi >= 0) flags |= MayFault;
    if (a.Lo < 0) pieces[count++] = {a.Lo, std::min(a.Hi, -Tiniest)};
    if (a.Hi > 0) pieces[count++] = {std::max(a.Lo, Tiniest), a.Hi};
  } else if (a.Lo < 0 && a.Hi > 0) {
    pieces[count++] = {a.Lo, 0};
    pieces[count++] = {0, a.Hi};
  } else {
    pieces[count++] = a;
  }
  for (int k = 0; k < count; ++k) {
    const double first = PowerAt(pieces[k].Lo, steps, divide);
    const double second = PowerAt(pieces[k].Hi, steps, divide);
    if (std::isnan(first) || std::isnan(second)) {
      flags |= MayFault;
      const bool negative = pieces[k].Lo < 0 && steps % 2 != 0;
      hull.Add(negative ? -DBL_MAX : 0, negative ? 0 : DBL_MAX);
      continue;
    }
    AddSettled(std::min(first, second), std::max(first, second), hull, flags);
  }
}

// e^(exponent ln base) as the engine forms it, its overflow an infinity.
double ExpLog(double base, double exponent) {
  return static_cast<double>(std::exp(Extended{exponent} * std::log(Extended{base})));
}

// A fractional power over a range of exponents: 1 for a base not positive; for a positive
// one the real function is monotone in each operand, so its range lies between the corners.
void AddFractionalPower(TInterval a, TInterval e, THull& hull, std::uint8_t& flags) {
  if (a.Lo <= 0) hull.Add(1, 1);
  if (a.Hi <= 0) return;
  const double lo = std::max(a.Lo, Tiniest);
  const double c1 = ExpLog(lo, e.Lo), c2 = ExpLog(lo, e.Hi);
  const double c3 = ExpLog(a.Hi, e.Lo), c4 = ExpLog(a.Hi, e.Hi);
  double low = std::min(std::min(c1, c2), std::min(c3, c4));
  double high = std::max(std::max(c1, c2), std::max(c3, c4));
  // Near the overflow the library's last bit decides, so no range is taken as failing whole.
  if (high == Infinity) flags |= MayFault, high = DBL_MAX;
  if (low == Infinity) low = DBL_MAX;
  hull.Add(std::max(0.0, WidenDown(low)), high == DBL_MAX ? high : WidenUp(high));
}

// Magnitudes of whole powers over a range of step counts first..last (1 <= first <= last)
// and a range of base magnitudes: monotone in the base, and in the steps towards 0 or away
// from it as the base lies below or above 1, so the corners bound them. A corner too far
// out to work out takes the range that its side of 1 allows.
void AddWholePowers(TInterval a, std::int64_t first, std::int64_t last, bool divide, THull& hull,
                    std::uint8_t& flags) {
  TInterval s = Magnitudes(a);
  if (divide && s.Lo == 0) {
    flags |= MayFault;
    if (s.Hi == 0) return;
    s.Lo = Tiniest;
  }
  if (MayTakeTooLong(s, last)) flags |= MayFault;
  double low = Infinity, high = 0;
  for (const double base : {s.Lo, s.Hi}) {
    for (const std::int64_t steps : {first, last}) {
      double corner = steps > SurelyShortPower ? std::numeric_limits<double>::quiet_NaN()
                                               : PowerAt(base, steps, divide);
      if (std::isnan(corner)) {
        const bool shrinks = divide ? base >= 1 : base <= 1;
        low = std::min(low, shrinks ? 0.0 : 1.0);
        high = std::max(high, shrinks ? 1.0 : Infinity);
        continue;
      }
      low = std::min(low, corner);
      high = std::max(high, corner);
    }
  }
  if (high == Infinity) flags |= MayFault, high = DBL_MAX;
  if (low == Infinity) {
    flags |= MayFault;
    return;
  }
  const bool someOdd = first != last || first % 2 != 0;
  const bool someEven = first != last || first % 2 == 0;
  if (a.Hi >= 0 || someEven) hull.Add(low, high);
  if (a.Lo < 0 && someOdd) hull.Add(-high, -low);
}

bool EnclosePower(TInterval a, TInterval e, TInterval& out, std::uint8_t& flags) {
  THull hull;
  // The exponent's whole part must fit 32 bits, else the invalid operation.
  const double lowest = std::nextafter(-2147483649.0, 0.0);
  const double highest = std::nextafter(2147483648.0, 0.0);
  if (e.Lo < lowest || e.Hi > highest) flags |= MayFault;
  if (e.Lo <= 0 && e.Hi >= 0) hull.Add(1, 1);
  const TInterval valid{std::max(e.Lo, lowest), std::min(e.Hi, highest)};
  if (valid.Lo <= valid.Hi) {
    if (valid.Lo == valid.Hi) {
      const double exponent = valid.Lo;
      if (exponent == std::trunc(exponent)) {
        if (exponent != 0) AddWholePower(a, static_cast<std::int64_t>(exponent), hull, flags);
      } else {
        AddFractionalPower(a, valid, hull, flags);
      }
    } else {
      AddFractionalPower(a, valid, hull, flags);
      const auto first = static_cast<std::int64_t>(std::ceil(valid.Lo));
      const auto last = static_cast<std::int64_t>(std::floor(valid.Hi));
      if (last >= 1) AddWholePowers(a, std::max<std::int64_t>(first, 1), last, false, hull, flags);
      if (first <= -1) {
        AddWholePowers(a, std::max<std::int64_t>(-last, 1), -first, true, hull, flags);
      }
    }
  }
  return Finish(hull, out);
}

// Whether [qa, qb], counted in quarter periods and widened by the slack of its working out,
// holds a whole number of the given residue modulo 4 (or, with residue -1, any odd one).
bool MeetsQuarter(Extended qa, Extended qb, int residue) {
  const Extended slack = (std::fabs(qa) + std::fabs(qb)) * 0x1p-50L + 0x1p-50L;
  const auto first = static_cast<std::int64_t>(std::ceil(qa - slack));
  const auto last = static_cast<std::int64_t>(std::floor(qb + slack));
  for (std::int64_t m = first; m <= last; ++m) {
    const auto r = static_cast<int>(((m % 4) + 4) % 4);
    if (residue < 0 ? r % 2 == 1 : r == residue) return true;
  }
  return false;
}

// The sine (or cosine) of v, |v| < 2^63, within 2^-50 of its magnitude of the engine's.
double WaveAt(bool cosine, double v) {
  const double quick = cosine ? std::cos(v) : std::sin(v);
  if (std::fabs(quick) >= QuickWaveFloor) return quick;
  return static_cast<double>(cosine ? Cosine(v) : Sine(v));
}

// The tangent of v likewise, the quotient formed in extended as the engine forms it.
double TangentAt(double v) {
  const double sine = std::sin(v), cosine = std::cos(v);
  if (std::fabs(sine) >= QuickWaveFloor && std::fabs(cosine) >= QuickWaveFloor) {
    return static_cast<double>(Extended{sine} / cosine);
  }
  return static_cast<double>(Sine(v) / Cosine(v));
}

// Sine (cosine with cosine set) over a range: 0 beyond the reducible angles, monotone
// between the quarter periods where the extremes lie.
bool EncloseWave(TInterval a, bool cosine, TInterval& out) {
  THull hull;
  if (a.Lo < -ReducibleLimit || a.Hi > ReducibleLimit) hull.Add(0, 0);
  const TInterval inside{std::max(a.Lo, -ReducibleLimit), std::min(a.Hi, ReducibleLimit)};
  if (inside.Lo <= inside.Hi) {
    if (inside.Hi - inside.Lo >= 7 || std::max(-inside.Lo, inside.Hi) > QuarterCheckLimit) {
      hull.Add(-1, 1);
    } else {
      const Extended qa = inside.Lo / QuarterPeriod, qb = inside.Hi / QuarterPeriod;
      const bool top = MeetsQuarter(qa, qb, cosine ? 0 : 1);
      const bool bottom = MeetsQuarter(qa, qb, cosine ? 2 : 3);
      if (top && bottom) {
        hull.Add(-1, 1);
      } else {
        const double first = WaveAt(cosine, inside.Lo), second = WaveAt(cosine, inside.Hi);
        const double lo = bottom ? -1 : WidenDown(std::min(first, second));
        const double hi = top ? 1 : WidenUp(std::max(first, second));
        hull.Add(std::max(lo, -1.0), std::min(hi, 1.0));
      }
    }
  }
  return Finish(hull, out);
}

bool EncloseTangent(TInterval a, TInterval& out, std::uint8_t& flags) {
  // The cosine is exactly 0 only beyond the reducible angles, where the engine takes it so.
  if (a.Lo < -ReducibleLimit || a.Hi > ReducibleLimit) flags |= MayRefuse;
  const TInterval inside{std::max(a.Lo, -ReducibleLimit), std::min(a.Hi, ReducibleLimit)};
  if (inside.Lo > inside.Hi) return false;
  // Between the poles the tangent rises; no double lies close enough to a pole for the
  // quotient to leave the double range.
  if (inside.Hi - inside.Lo >= 3.5 || std::max(-inside.Lo, inside.Hi) > QuarterCheckLimit ||
      MeetsQuarter(inside.Lo / QuarterPeriod, inside.Hi / QuarterPeriod, -1)) {
    out = {-DBL_MAX, DBL_MAX};
    return true;
  }
  out = {WidenDown(TangentAt(inside.Lo)), WidenUp(TangentAt(inside.Hi))};
  return true;
}

bool EncloseFactorial(TInterval a, TInterval& out, std::uint8_t& flags) {
  // Only the whole numbers from 1 give a value; a cut beyond 32 bits is the invalid
  // operation, and from 171 on the product overflows.
  if (a.Lo <= 0 || a.Lo != a.Hi || a.Lo != std::trunc(a.Lo)) flags |= MayRefuse;
  if (a.Hi >= 2147483648.0) flags |= MayFault;
  const double first = std::max(std::ceil(a.Lo), 1.0);
  const double last = std::min(std::floor(a.Hi), 2147483647.0);
  if (last >= 171) flags |= MayFault;
  const double lastFinite = std::min(last, 170.0);
  if (first > lastFinite) return false;
  out = {IntFactorial(first), IntFactorial(lastFinite)};
  return true;
}

// The engine's value of a function that cannot fault at v.
double FunctionAt(unsigned char code, double v) { return ApplyFunction(code, v).Value; }

bool EncloseFunction(unsigned char code, TInterval a, TInterval& out, std::uint8_t& flags) {
  switch (code) {
    case SineCode:
      return EncloseWave(a, false, out);
    case CosineCode:
      return EncloseWave(a, true, out);
    case TangentCode:
      return EncloseTangent(a, out, flags);
    case ExponentialCode: {
      if (a.Lo >= ExpSurelyOverflows) {
        flags |= MayFault;
        return false;
      }
      const auto exponential = [](double v) { return static_cast<double>(std::exp(Extended{v})); };
      double hi = DBL_MAX;
      if (a.Hi > ExpSurelyFinite) {
        flags |= MayFault;
      } else {
        hi = WidenUp(exponential(a.Hi));
      }
      const double lo = exponential(a.Lo);
      out = {std::max(0.0, WidenDown(std::min(lo, DBL_MAX))), hi};
      return true;
    }
    case LogarithmCode:
      if (a.Lo < LogarithmLimit) flags |= MayRefuse;
      if (a.Hi < LogarithmLimit) return false;
      out = {WidenDown(FunctionAt(code, std::max(a.Lo, LogarithmLimit))),
             WidenUp(FunctionAt(code, a.Hi))};
      return true;
    case ArcTangentCode:
      out = {WidenDown(FunctionAt(code, a.Lo)), WidenUp(FunctionAt(code, a.Hi))};
      return true;
    case SquareRootCode:
      // sqrtl rounds correctly, so the ends are exact.
      if (a.Lo < 0) flags |= MayRefuse;
      if (a.Hi < 0) return false;
      out = {FunctionAt(code, std::max(a.Lo, 0.0)), FunctionAt(code, a.Hi)};
      return true;
    case ArcSineCode:
    case ArcCosineCode: {
      if (a.Lo < -1 || a.Hi > 1) flags |= MayRefuse;
      if (a.Lo > 1 || a.Hi < -1) return false;
      const double lo = FunctionAt(code, std::max(a.Lo, -1.0));
      const double hi = FunctionAt(code, std::min(a.Hi, 1.0));
      if (code == ArcSineCode) {
        out = {WidenDown(lo), WidenUp(hi)};
      } else {
        // pi/2 less the arc sine loses the arc sine's absolute error near 1.
        out = {std::max(0.0, WidenDown(hi) - 0x1p-40), WidenUp(lo) + 0x1p-40};
      }
      return true;
    }
    case FactorialCode:
      return EncloseFactorial(a, out, flags);
    case SquareCode:
      return EncloseSquare(a, out, flags);
    case AbsoluteCode: {
      const TInterval m = Magnitudes(a);
      out = m;
      return true;
    }
    default:
      // Any other code passes its argument on.
      out = a;
      return true;
  }
}

}  // namespace

double WidenDown(double value) {
  return std::nextafter(value - std::fabs(value) * 0x1p-40, -Infinity);
}

double WidenUp(double value) {
  return std::nextafter(value + std::fabs(value) * 0x1p-40, Infinity);
}

bool EncloseInstruction(const TInstruction& instruction, TInterval a, TInterval b, TInterval& out,
                        std::uint8_t& flags) {
  THull hull;
  switch (instruction.Op) {
    case TOpCode::End:
      out = a;
      return true;
    case TOpCode::Add:
      return Settle(Plus(a.Lo, b.Lo), Plus(a.Hi, b.Hi), out, flags);
    case TOpCode::Subtract:
      return Settle(Minus(a.Lo, b.Hi), Minus(a.Hi, b.Lo), out, flags);
    case TOpCode::Multiply: {
      const TInterval product = ProductRange(a, b, Times);
      return Settle(product.Lo, product.Hi, out, flags);
    }
    case TOpCode::ScaleExactly: {
      const TInterval product = ProductRange(a, b, [](double x, double y) { return x * y; });
      return Settle(product.Lo, product.Hi, out, flags);
    }
    case TOpCode::Divide:
      return EncloseQuotient(a, b, out, flags);
    case TOpCode::Negate:
      out = {-a.Hi, -a.Lo};
      return true;
    case TOpCode::Absolute:
      out = Magnitudes(a);
      return true;
    case TOpCode::Square:
      return EncloseSquare(a, out, flags);
    case TOpCode::WholePower:
      AddWholePower(a, instruction.Exponent, hull, flags);
      return Finish(hull, out);
    case TOpCode::Power:
      return EnclosePower(a, b, out, flags);
    case TOpCode::Function:
      return EncloseFunction(instruction.Function, a, out, flags);
  }
  return false;
}

bool EncloseSteps(const TInstruction* first, TInterval* ranges, std::uint8_t& flags,
                  std::vector<std::uint8_t>* stepFlags) {
  for (const TInstruction* step = first; step->Op != TOpCode::End; ++step) {
    std::uint8_t own = BoxOk;
    const bool gives =
        EncloseInstruction(*step, ranges[step->A], ranges[step->B], ranges[step->Out], own);
    flags |= own;
    if (!gives) return false;
    if (stepFlags) stepFlags->push_back(own);
  }
  return true;
}

}  // namespace tsurf::detail
