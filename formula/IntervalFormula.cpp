// The box and gradient evaluations of a compiled program: the same operations in the same
// order as the point engine, over ranges (IntervalMath.cpp) or over values with their
// derivatives.

#include "formula/IntervalFormula.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "base/CoreShare.h"
#include "formula/FormulaText.h"  // the function codes
#include "formula/IntervalMath.h"
#include "formula/Program.h"

namespace tsurf {

// Holds the compiled program behind code_, a pointer to const, so copies share one program that no
// member changes afterwards.
struct TIntervalFormula::TCode {
  detail::TProgram Program;
};

namespace {

using detail::TInstruction;
using detail::TOpCode;

// The slope given by oneSided in Differentiate, signed by the direction the argument moves.
constexpr double Infinity = std::numeric_limits<double>::infinity();

using detail::VariableValue;

// Lets EvaluateBox accept ends given the wrong way round: {3, 1} becomes {1, 3}.
TInterval Ordered(TInterval range) {
  if (range.Lo > range.Hi) std::swap(range.Lo, range.Hi);
  return range;
}

// Keeps the default empty Value {1, 0} and adds FailsEverywhere to the flags the failing pass
// reported.
TBoxEnclosure FailingEverywhere(std::uint8_t flags) {
  TBoxEnclosure result;
  result.Flags = static_cast<std::uint8_t>(flags | FailsEverywhere);
  return result;
}

// What one enclosure saw, for pruning: each slot's range (every slot is written once) and
// each operation's own flags.
struct TEnclosureRecord {
  // Copied only after a pass that did not fail, indexed by slot; Prune reads it only then, since
  // it returns early when the box fails everywhere.
  std::vector<TInterval> Ranges;
  // Filled by EncloseSteps in instruction order, so Prune reads Flags[k] as the flags of
  // Instructions[k] and takes its count as the number of steps.
  std::vector<std::uint8_t> Flags;
};

// Leaf slots are seeded first (a constant or another variable as a one-point range, x, y and z as
// the ordered box ranges); EncloseSteps then writes the slots of the operations and reports their
// flags. A number fault or syntax message of the program fails the whole box before any work.
TBoxEnclosure EncloseProgram(const detail::TProgram& program, const TCalculForm& variables,
                             const TBox& box, TEnclosureRecord* record = nullptr) {
  if (program.NumberFault) return FailingEverywhere(MayFault);
  if (!program.SyntaxMessage.empty()) return FailingEverywhere(MayRefuse);
  // Per thread, so batch work on several cores never shares scratch; resizing keeps the memory
  // across calls and programs.
  thread_local std::vector<TInterval> ranges;
  ranges.resize(program.Slots.size());
  const TInterval x = Ordered(box.X), y = Ordered(box.Y), z = Ordered(box.Z);
  for (std::size_t slot = 0; slot < program.Slots.size(); ++slot) {
    const detail::TSlotInfo& info = program.Slots[slot];
    if (!info.IsLeaf) continue;
    switch (info.Letter) {
      case 0:
        ranges[slot] = {info.Constant, info.Constant};
        break;
      case 'X':
        ranges[slot] = x;
        break;
      case 'Y':
        ranges[slot] = y;
        break;
      case 'Z':
        ranges[slot] = z;
        break;
      default: {
        const double value = VariableValue(info.Letter, variables);
        ranges[slot] = {value, value};
        break;
      }
    }
  }
  TBoxEnclosure result;
  if (record) record->Flags.clear();
  if (!detail::EncloseSteps(program.Instructions.data(), ranges.data(), result.Flags,
                            record ? &record->Flags : nullptr)) {
    return FailingEverywhere(result.Flags);
  }
  if (record) record->Ranges = ranges;
  result.Value = ranges[static_cast<std::size_t>(program.Result)];
  return result;
}

// One recorded enclosure of box, then a forward pass that folds what the box settles, then a
// backward pass that drops unneeded operations that cannot fail. A faulty or malformed program, or
// a box that fails everywhere, gives the program back unchanged.
detail::TProgram Prune(const detail::TProgram& program, const TCalculForm& variables,
                       const TBox& box, TBoxEnclosure& whole) {
  TEnclosureRecord record;
  whole = EncloseProgram(program, variables, box, &record);
  if (program.NumberFault || !program.SyntaxMessage.empty() || whole.Fails()) return program;
  detail::TProgram pruned;
  pruned.Text = program.Text;
  pruned.Parameters = program.Parameters;
  // Slot numbering is kept, so kept instructions stay valid; only the entries of settled slots are
  // turned into constant leaves.
  pruned.Slots = program.Slots;
  const std::size_t steps = record.Flags.size();
  // Maps each slot to the slot that holds its value; it starts as the identity and changes only
  // when an abs is dropped for its argument.
  std::vector<std::int32_t> alias(program.Slots.size());
  for (std::size_t slot = 0; slot < alias.size(); ++slot) {
    alias[slot] = static_cast<std::int32_t>(slot);
  }
  const auto rangeOf = [&](std::int32_t slot) {
    return record.Ranges[static_cast<std::size_t>(slot)];
  };
  // The slots whose value is the same double at every point of the box: constants, the
  // other variables, a coordinate the box fixes (not at 0, whose sign a range leaves open).
  std::vector<std::optional<double>> known(program.Slots.size());
  for (std::size_t slot = 0; slot < program.Slots.size(); ++slot) {
    const detail::TSlotInfo& info = program.Slots[slot];
    if (!info.IsLeaf) continue;
    const bool coordinate = info.Letter == 'X' || info.Letter == 'Y' || info.Letter == 'Z';
    const TInterval range = record.Ranges[slot];
    // A range gives no sign for 0, so a coordinate fixed at [0, 0] stays unknown: the value could
    // be -0 or 0 and later steps could tell them apart.
    if (!coordinate) {
      known[slot] = info.Letter ? VariableValue(info.Letter, variables) : info.Constant;
    } else if (range.Lo == range.Hi && range.Lo != 0) {
      known[slot] = range.Lo;
    }
  }
  // Forward: what the box settles becomes a constant, an alias or a simpler operation.
  std::vector<TInstruction> settled;
  std::vector<std::size_t> origins;
  std::vector<std::uint8_t> settledFlags;
  for (std::size_t k = 0; k < steps; ++k) {
    TInstruction instruction = program.Instructions[k];
    // Operands are remapped first, so a step that read a dropped abs now reads that abs's argument
    // directly.
    instruction.A = alias[static_cast<std::size_t>(instruction.A)];
    instruction.B = alias[static_cast<std::size_t>(instruction.B)];
    const auto out = static_cast<std::size_t>(instruction.Out);
    const TInterval range = record.Ranges[out];
    // True only when the enclosure certified that this step gives neither a message nor a fault
    // anywhere in the box.
    const bool safe = record.Flags[k] == BoxOk;
    const auto& a = known[static_cast<std::size_t>(instruction.A)];
    const auto& b = known[static_cast<std::size_t>(instruction.B)];
    std::optional<double> value;
    // Both operands are one exact double, so the engine's own step gives the value; if it reports
    // a message or fault, no value is taken and the step stays, failing as before.
    if (a && b) {
      // The engine's own value, where it gives one, to the bit.
      double result = 0;
      if (detail::ExecuteInstruction(instruction, *a, *b, result) == detail::NoEvent) {
        value = result;
      }
    } else if (safe && range.Lo == range.Hi && range.Lo != 0) {
      value = range.Lo;
    }
    if (value) {
      known[out] = value;
      detail::TSlotInfo& info = pruned.Slots[out];
      // The output becomes a constant leaf, so later steps and later prunings read the number
      // without running the step.
      info.IsLeaf = true, info.Letter = 0, info.Constant = *value;
      continue;
    }
    const bool absolute =
        instruction.Op == TOpCode::Absolute ||
        (instruction.Op == TOpCode::Function && instruction.Function == AbsoluteCode);
    if (absolute) {
      // -0 is not above 0: its absolute value differs from it in the sign bit.
      const TInterval argument = rangeOf(instruction.A);
      // Every argument is above 0, so abs returns it unchanged and the output is aliased to it; -0
      // is excluded because Lo > 0 is false for it.
      if (argument.Lo > 0) {
        alias[out] = instruction.A;
        continue;
      }
      // Every argument is below 0 (Hi < 0 also leaves out -0), so negating gives the same double
      // as abs.
      if (argument.Hi < 0) instruction.Op = TOpCode::Negate;
    }
    settled.push_back(instruction);
    // PowerOrigins runs parallel to Instructions and is indexed by the original step k.
    origins.push_back(program.PowerOrigins[k]);
    settledFlags.push_back(record.Flags[k]);
  }
  // The result slot itself may have been aliased to an abs's argument.
  const std::int32_t result = alias[static_cast<std::size_t>(program.Result)];
  // Backward: an operation stays if its result is needed or if it may end the evaluation.
  std::vector<bool> needed(program.Slots.size(), false);
  needed[static_cast<std::size_t>(result)] = true;
  std::vector<bool> keep(settled.size(), false);
  // Runs backward so a kept step marks its operands needed before their producers are reached; as
  // each slot is written once, needed[out] is final when its step is met.
  for (std::size_t k = settled.size(); k-- > 0;) {
    const TInstruction& instruction = settled[k];
    const bool mayFail = settledFlags[k] != BoxOk;
    // A step that may refuse or fault stays even if unused, so the pruned program still ends in
    // the same message or fault at the same points.
    if (!needed[static_cast<std::size_t>(instruction.Out)] && !mayFail) continue;
    keep[k] = true;
    needed[static_cast<std::size_t>(instruction.A)] = true;
    needed[static_cast<std::size_t>(instruction.B)] = true;
  }
  for (std::size_t k = 0; k < settled.size(); ++k) {
    if (!keep[k]) continue;
    pruned.Instructions.push_back(settled[k]);
    pruned.PowerOrigins.push_back(origins[k]);
  }
  // The closing instruction the evaluation loops stop at, as in the compiled program;
  // OperationCount leaves it out.
  pruned.Instructions.push_back(TInstruction{});
  pruned.PowerOrigins.push_back(0);
  pruned.Result = result;
  return pruned;
}

// A value with its partial derivatives in x, y and z.
struct TDual {
  double Value;
  double D[3];
};

// The slope of the operation at the operands' values, applied to their partials.
void Differentiate(const TInstruction& instruction, const TDual& a, const TDual& b, TDual& out,
                   bool& smooth, detail::TPointEngine engine) {
  // Applies one slope to a's partials; unary steps ignore b.
  const auto chain = [&](double slope) {
    for (int k = 0; k < 3; ++k) out.D[k] = slope * a.D[k];
  };
  const double v = a.Value;
  // The slopes of the waves, from the functions the values came from.
  const bool quick = engine == detail::TPointEngine::Quick;
  // Takes the same sine and cosine as the engine the value came from: the double library for
  // Quick, FormulaMath's Sine and Cosine otherwise.
  const auto sine = [&] { return quick ? std::sin(v) : static_cast<double>(Sine(v)); };
  const auto cosine = [&] { return quick ? std::cos(v) : static_cast<double>(Cosine(v)); };
  switch (instruction.Op) {
    case TOpCode::End:
      break;
    case TOpCode::Add:
      for (int k = 0; k < 3; ++k) out.D[k] = a.D[k] + b.D[k];
      break;
    case TOpCode::Subtract:
      for (int k = 0; k < 3; ++k) out.D[k] = a.D[k] - b.D[k];
      break;
    case TOpCode::Multiply:
    case TOpCode::ScaleExactly:
      // ScaleExactly is differentiated by the product rule as a multiplication.
      for (int k = 0; k < 3; ++k) out.D[k] = a.D[k] * b.Value + v * b.D[k];
      break;
    case TOpCode::Divide:
      for (int k = 0; k < 3; ++k) out.D[k] = (a.D[k] * b.Value - v * b.D[k]) / (b.Value * b.Value);
      break;
    case TOpCode::Negate:
      chain(-1);
      break;
    case TOpCode::Absolute:
      if (v == 0) smooth = false;
      // The slope is -1 only for values strictly below 0; 0 and -0 take +1, the right-hand slope.
      chain(std::signbit(v) && v != 0 ? -1 : 1);
      break;
    case TOpCode::Square:
      chain(2 * v);
      break;
    case TOpCode::WholePower: {
      const double n = instruction.Exponent;
      chain(n * std::pow(v, n - 1));
      break;
    }
    case TOpCode::Power: {
      const double e = b.Value;
      // A whole exponent allows any base; a fractional one with a base not positive stops here
      // with slope 0.
      const bool whole = e == std::trunc(e);
      if (!whole && v <= 0) {
        // A fractional power of a base not positive is the constant 1.
        smooth = false;
        chain(0);
        break;
      }
      // e == 0 gives 0 rather than 0 * pow(0, -1), which would be 0 times infinity, a NaN, at a
      // zero base.
      const double baseSlope = e == 0 ? 0 : e * std::pow(v, e - 1);
      // out.Value is already v^e, so this is ln(v) * v^e; with a base not positive the exponent's
      // slope is taken as 0 and smoothness lost if the exponent varies.
      const double exponentSlope = v > 0 ? std::log(v) * out.Value : 0;
      if (v <= 0 && (b.D[0] != 0 || b.D[1] != 0 || b.D[2] != 0)) smooth = false;
      for (int k = 0; k < 3; ++k) out.D[k] = baseSlope * a.D[k] + exponentSlope * b.D[k];
      break;
    }
    case TOpCode::Function: {
      const auto oneSided = [&](double denominator) {
        // The argument's side of the kink decides: an infinite slope in its direction.
        smooth = false;
        for (int k = 0; k < 3; ++k) {
          // Each partial is infinite in the direction its argument moves, 0 where it does not: a.D
          // = {2, 0, -1} with denominator 1 gives {+inf, 0, -inf}.
          out.D[k] = a.D[k] == 0 ? 0 : std::copysign(Infinity, a.D[k] * denominator);
        }
      };
      switch (instruction.Function) {
        case SineCode:
          // For |v| at or beyond 2^63 the slope is taken as 0.
          chain(std::fabs(v) >= 0x1p63 ? 0 : cosine());
          break;
        case CosineCode:
          chain(std::fabs(v) >= 0x1p63 ? 0 : -sine());
          break;
        case TangentCode: {
          const double slope = cosine();
          // The derivative of tan is 1 / cos^2, from the engine's own cosine.
          chain(1 / (slope * slope));
          break;
        }
        case ExponentialCode:
          // The engine has already written out.Value, so exp's slope reuses it; ProgramGradient
          // must run the step before calling this.
          chain(out.Value);
          break;
        case LogarithmCode:
          chain(1 / v);
          break;
        case ArcTangentCode:
          chain(1 / (1 + v * v));
          break;
        case SquareCode:
          chain(2 * v);
          break;
        case SquareRootCode:
          // At sqrt 0 the right-hand slope, +infinity per moving direction, replaces 0.5 / 0.
          if (out.Value == 0) {
            oneSided(1);
          } else {
            chain(0.5 / out.Value);
          }
          break;
        case AbsoluteCode:
          if (v == 0) smooth = false;
          chain(std::signbit(v) && v != 0 ? -1 : 1);
          break;
        case ArcSineCode:
        case ArcCosineCode: {
          // arccos has the negated slope of arcsin, -1 / sqrt(1 - v^2), and the opposite infinite
          // direction at -1 and 1.
          const double sign = instruction.Function == ArcSineCode ? 1 : -1;
          if (std::fabs(v) == 1) {
            oneSided(sign);
          } else {
            chain(sign / std::sqrt(1 - v * v));
          }
          break;
        }
        case FactorialCode:
          smooth = false;
          chain(0);
          break;
        default:
          // Codes not listed take slope 1.
          chain(1);
          break;
      }
      break;
    }
  }
}

}  // namespace

namespace detail {

// Runs the same steps as point evaluation through execute, pairing each with its derivative; the
// first event stops the run with all partials left 0, a fault naming its kind and any other event
// a domain refusal with ErrorValue.
TGradient ProgramGradient(const TProgram& program, const TCalculForm& variables,
                          const TPoint& point, TPointEngine engine) {
  const TExecute execute = engine == TPointEngine::Quick ? ExecuteQuickly : ExecuteInstruction;
  TGradient result;
  if (program.NumberFault) {
    result.Fault = program.NumberFault;
    return result;
  }
  if (!program.SyntaxMessage.empty()) {
    result.Value = ErrorValue;
    result.Malformed = true;
    return result;
  }
  // Per-thread scratch, as in EncloseProgram, for the batches on several cores.
  thread_local std::vector<TDual> slots;
  slots.resize(program.Slots.size());
  for (std::size_t slot = 0; slot < program.Slots.size(); ++slot) {
    const detail::TSlotInfo& info = program.Slots[slot];
    if (!info.IsLeaf) continue;
    TDual& leaf = slots[slot];
    // Every leaf starts with zero partials; x, y and z are then reseeded with their point value
    // and a unit partial in their own direction.
    leaf = {info.Letter ? VariableValue(info.Letter, variables) : info.Constant, {0, 0, 0}};
    if (info.Letter == 'X') leaf = {point.X, {1, 0, 0}};
    if (info.Letter == 'Y') leaf = {point.Y, {0, 1, 0}};
    if (info.Letter == 'Z') leaf = {point.Z, {0, 0, 1}};
  }
  for (const TInstruction* step = program.Instructions.data(); step->Op != TOpCode::End; ++step) {
    const TDual& a = slots[static_cast<std::size_t>(step->A)];
    const TDual& b = slots[static_cast<std::size_t>(step->B)];
    TDual& out = slots[static_cast<std::size_t>(step->Out)];
    const detail::TEvent event = execute(*step, a.Value, b.Value, out.Value);
    if (event != detail::NoEvent) {
      if (detail::IsFault(event)) {
        result.Fault = detail::FaultOf(event);
      } else {
        result.Value = ErrorValue;
        // Events that are not faults are the domain errors themselves.
        result.Refusal = static_cast<TDomainError>(event);
      }
      return result;
    }
    Differentiate(*step, a, b, out, result.Smooth, engine);
  }
  const TDual& value = slots[static_cast<std::size_t>(program.Result)];
  result.Value = value.Value;
  result.Dx = value.D[0];
  result.Dy = value.D[1];
  result.Dz = value.D[2];
  return result;
}

}  // namespace detail

namespace {

// Items per unit of work that the cores share: enough that a claim's locking is small
// beside the work, few enough that both cores get some of a short batch.
constexpr std::size_t BatchUnit = 64;

// Up to 64 items, or without cores, runs in order on this thread; otherwise ceil(count / 64) units
// are shared, e.g. 130 items give units 0-63, 64-127 and 128-129, each writing only its own out
// entries.
template <typename TItem, typename TResult, typename TWork>
void RunBatch(const TItem* items, std::size_t count, TResult* out, TCoreShare* cores,
              const TWork& work) {
  if (!cores || count <= BatchUnit) {
    for (std::size_t i = 0; i < count; ++i) out[i] = work(items[i]);
    return;
  }
  const std::size_t units = (count + BatchUnit - 1) / BatchUnit;
  cores->Share(units, [&](std::size_t unit, int) {
    const std::size_t end = std::min(count, (unit + 1) * BatchUnit);
    for (std::size_t i = unit * BatchUnit; i < end; ++i) out[i] = work(items[i]);
  });
}

}  // namespace

// With no parameter values the parameter letters are read from the holder at evaluation.
TIntervalFormula::TIntervalFormula(std::string_view formula)
    : code_(std::make_shared<TCode>(TCode{detail::CompileFormula(formula, nullptr)})) {}

TIntervalFormula::TIntervalFormula(std::string_view formula, const TParameterValues& parameters)
    : code_(std::make_shared<TCode>(TCode{detail::CompileFormula(formula, &parameters)})) {}

// Compiles again from the compiled formula's text and parameters, so the result matches it.
TIntervalFormula::TIntervalFormula(const TCompiledFormula& compiled)
    : code_(std::make_shared<TCode>(TCode{detail::CompileFormula(
          compiled.Text(), compiled.Parameters() ? &*compiled.Parameters() : nullptr)})) {}

// Used by PrunedFor to wrap a pruned program.
TIntervalFormula::TIntervalFormula(std::shared_ptr<const TCode> code) : code_(std::move(code)) {}

TIntervalFormula::~TIntervalFormula() = default;
TIntervalFormula::TIntervalFormula(const TIntervalFormula&) = default;
TIntervalFormula& TIntervalFormula::operator=(const TIntervalFormula&) = default;
TIntervalFormula::TIntervalFormula(TIntervalFormula&&) noexcept = default;
TIntervalFormula& TIntervalFormula::operator=(TIntervalFormula&&) noexcept = default;

TBoxEnclosure TIntervalFormula::EvaluateBox(const TCalculForm& variables, const TBox& box) const {
  return EncloseProgram(code_->Program, variables, box);
}

TGradient TIntervalFormula::EvaluateGradient(const TCalculForm& variables,
                                             const TPoint& point) const {
  return detail::ProgramGradient(code_->Program, variables, point, detail::TPointEngine::Engine);
}

void TIntervalFormula::EvaluateBoxes(const TCalculForm& variables, const TBox* boxes,
                                     std::size_t count, TBoxEnclosure* out,
                                     TCoreShare* cores) const {
  RunBatch(boxes, count, out, cores,
           [&](const TBox& box) { return EncloseProgram(code_->Program, variables, box); });
}

void TIntervalFormula::EvaluateGradients(const TCalculForm& variables, const TPoint* points,
                                         std::size_t count, TGradient* out,
                                         TCoreShare* cores) const {
  RunBatch(points, count, out, cores, [&](const TPoint& point) {
    return detail::ProgramGradient(code_->Program, variables, point, detail::TPointEngine::Engine);
  });
}

void TIntervalFormula::EvaluatePoint(const TCalculForm& variables, const TPoint& point,
                                     double& value, std::string& message) const {
  // A copy, so the caller's form keeps its own X, Y and Z while the point's replace them.
  TCalculForm holder = variables;
  holder.X = point.X, holder.Y = point.Y, holder.Z = point.Z;
  detail::EvaluateProgram(code_->Program, holder, value, message);
}

TIntervalFormula TIntervalFormula::PrunedFor(const TCalculForm& variables, const TBox& box) const {
  TBoxEnclosure enclosure;
  // The enclosure is worked out by the same pass and then dropped.
  return PrunedFor(variables, box, enclosure);
}

TIntervalFormula TIntervalFormula::PrunedFor(const TCalculForm& variables, const TBox& box,
                                             TBoxEnclosure& enclosure) const {
  return TIntervalFormula(
      std::make_shared<TCode>(TCode{Prune(code_->Program, variables, box, enclosure)}));
}

std::size_t TIntervalFormula::OperationCount() const {
  // One less than the instruction count, for the closing instruction; an empty list gives 0.
  return code_->Program.Instructions.empty() ? 0 : code_->Program.Instructions.size() - 1;
}

}  // namespace tsurf
