#pragma once
// What a formula does on a whole box of space at once, certified against the point engine,
// and its gradient at a point by forward-mode differentiation of the same compiled program.
//
// The enclosure's promise: for every point p of the box (x, y, z each anywhere in its
// closed range, the other variables and the parameters as given) at which
// TCompiledFormula::Evaluate gives a value v, Lo <= v <= Hi, bit for bit against that
// engine as it is (its x87 roundings, whole and fractional powers, the factorial, the
// 1e-12 division threshold, the tangent's exact-zero rule, sine and cosine of 0 beyond 2^63).
// Where some point of the box may end in a domain message, MayRefuse is set; where some
// point may raise a floating-point fault (overflow, invalid operation, division by zero,
// a whole power too long to work out), MayFault is set, and the evaluation itself never
// faults. FailsEverywhere means that no point of the box gives a value.
//
// The four operations, squares, whole powers and square roots are enclosed exactly: they
// are monotone on each piece of one sign, so the engine's own rounding at the ends of the
// ranges gives the tightest bounds. The library functions (sin, cos, tan, exp, ln, arctan,
// arcsin, arccos and fractional powers) are widened outward by 2^-40 of their value (and
// arccos by 2^-40 more), which covers the library's non-monotone last bits many times
// over; sin, cos and tan take their ends from the cheaper double functions (the engine's
// extended ones near their zeros), which that widening covers as well. The enclosure is
// loose where a variable occurs more than once (x - x is [-w, w], not 0), and for powers
// whose exponent varies over the box.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formula/Calcul.h"  // TCalculForm, TCompiledFormula, TParameterValues
#include "formula/FormulaMath.h"

namespace tsurf {

class TCoreShare;

// A closed range of doubles; empty when Lo > Hi.
struct TInterval {
  double Lo = 0, Hi = 0;
};

// A box of space: the ranges of x, y and z, each with Lo <= Hi and finite ends.
struct TBox {
  TInterval X, Y, Z;
};

enum TBoxFlag : std::uint8_t {
  BoxOk = 0,
  MayRefuse = 1,        // some point may end in a domain message
  MayFault = 2,         // some point may raise a floating-point fault
  FailsEverywhere = 4,  // no point of the box gives a value
};

// The outcome over one box. Value is empty (Lo > Hi) when FailsEverywhere is set.
struct TBoxEnclosure {
  TInterval Value{1, 0};
  std::uint8_t Flags = BoxOk;

  bool MayFail() const { return (Flags & (MayRefuse | MayFault)) != 0; }
  bool Fails() const { return (Flags & FailsEverywhere) != 0; }
};

// The value at a point, as TCompiledFormula::Evaluate gives it, and its partial derivatives.
// Where the evaluation ends in a domain message, Refusal names it and Value is ErrorValue;
// where it faults, Fault names the fault (the evaluation itself does not throw); a malformed
// formula gives ErrorValue with Malformed set. The partials are then 0.
// Where a function has no derivative the one-sided choice is: abs at 0 takes the slope +1
// (the right-hand one); sqrt at 0 takes the right-hand slope, +infinity times the argument's
// partial (0 where that is 0); arcsin and arccos at -1 and 1 likewise take the infinite
// one-sided slope; the factorial, whole numbers only, has slope 0; a power whose base is not
// positive varies with its exponent by 0. Smooth is false where such a choice was made.
// Partials may be infinite or NaN where the slope overflows.
struct TGradient {
  double Value = 0;
  double Dx = 0, Dy = 0, Dz = 0;
  TDomainError Refusal = TDomainError::None;
  std::optional<TFaultKind> Fault;
  bool Malformed = false;
  bool Smooth = true;

  bool HasValue() const { return Refusal == TDomainError::None && !Fault && !Malformed; }
};

// The point for a gradient.
struct TPoint {
  double X = 0, Y = 0, Z = 0;
};

// A formula compiled for boxes and gradients. Copies share the program; a copy is cheap.
// Every const member may run on several threads at once (each thread keeps its own working
// memory), as the batches on both cores do.
class TIntervalFormula {
 public:
  // The parameter letters read the holder's fields, as in TCompiledFormula.
  explicit TIntervalFormula(std::string_view formula);
  TIntervalFormula(std::string_view formula, const TParameterValues& parameters);
  // The same formula and parameters as a compiled one.
  explicit TIntervalFormula(const TCompiledFormula& compiled);
  ~TIntervalFormula();
  TIntervalFormula(const TIntervalFormula&);
  TIntervalFormula& operator=(const TIntervalFormula&);
  TIntervalFormula(TIntervalFormula&&) noexcept;
  TIntervalFormula& operator=(TIntervalFormula&&) noexcept;

  // The enclosure over box; the other variables (and the parameters, unless compiled in)
  // come from variables, whose X, Y and Z are ignored. Ends given the wrong way round are
  // taken in order.
  TBoxEnclosure EvaluateBox(const TCalculForm& variables, const TBox& box) const;

  // The value and the partials in x, y and z at a point.
  TGradient EvaluateGradient(const TCalculForm& variables, const TPoint& point) const;

  // Many boxes or points at once: out[i] for in[i], i < count. With cores, both cores share
  // the work; the results are the same as one call per item.
  void EvaluateBoxes(const TCalculForm& variables, const TBox* boxes, std::size_t count,
                     TBoxEnclosure* out, TCoreShare* cores = nullptr) const;
  void EvaluateGradients(const TCalculForm& variables, const TPoint* points, std::size_t count,
                         TGradient* out, TCoreShare* cores = nullptr) const;

  // The value at a point with the same contract as TCompiledFormula::Evaluate: a domain
  // error gives ErrorValue and its message, a malformed formula its syntax message, and a
  // fault throws TFloatFault. For a pruned formula, at points of its box only.
  void EvaluatePoint(const TCalculForm& variables, const TPoint& point, double& value,
                     std::string& message) const;

  // A program for box and the boxes inside it that leaves out what box settles: an
  // operation whose value is one number (not 0, whose sign a range does not keep) on the box
  // and that cannot fail there becomes that number; abs of a range of one sign becomes its
  // argument or its negation; an operation whose result nothing needs any more is dropped
  // unless it may end in a message or a fault. At every point of box, with the same
  // variables, the pruned program gives exactly what this one gives (value, message or
  // fault, bit for bit), so its enclosures of boxes inside box are as sound, and a pruned
  // program pruned again for a smaller box never works out what the wider box settled.
  TIntervalFormula PrunedFor(const TCalculForm& variables, const TBox& box) const;
  // The same, giving the box's enclosure (EvaluateBox's) from the one pass it takes.
  TIntervalFormula PrunedFor(const TCalculForm& variables, const TBox& box,
                             TBoxEnclosure& enclosure) const;

  // The number of operations the program runs (a pruned program runs fewer).
  std::size_t OperationCount() const;

 private:
  struct TCode;
  explicit TIntervalFormula(std::shared_ptr<const TCode> code);
  std::shared_ptr<const TCode> code_;
};

}  // namespace tsurf
