// Evaluation of a compiled formula: one point at a time, or a whole z layer of a grid in
// rows, with sub-expressions of one coordinate computed once per coordinate.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "formula/Calcul.h"
#include "formula/FormulaText.h"      // the function codes
#include "formula/IntervalFormula.h"  // TPoint
#include "formula/Program.h"

namespace tsurf {

namespace detail {

// Runs one instruction on the operand values a and b and writes out only when it succeeds. It
// returns NoEvent, a TDomainError converted to TEvent, or the fault event of a caught TFloatFault,
// so callers receive faults as values rather than exceptions. On a refusal out keeps its old
// value, and End does nothing.
TEvent ExecuteInstruction(const TInstruction& instruction, double a, double b, double& out) {
  try {
    switch (instruction.Op) {
      case TOpCode::End:
        break;
      case TOpCode::Add:
        out = AddValues(a, b);
        break;
      case TOpCode::Subtract:
        out = SubtractValues(a, b);
        break;
      case TOpCode::Multiply:
        out = MultiplyValues(a, b);
        break;
      case TOpCode::ScaleExactly:
        out = StoreDouble(a * b);
        break;
      case TOpCode::Divide:
        // The exact path refuses any divisor whose magnitude is at or under DivisorLimit before
        // dividing, even where the quotient would be finite; the row kernel's suspect test below
        // mirrors this.
        if (std::fabs(b) <= DivisorLimit) return static_cast<TEvent>(TDomainError::Division);
        out = DivideValues(a, b);
        break;
      case TOpCode::Negate:
        out = -a;
        break;
      case TOpCode::Absolute:
        out = std::fabs(a);
        break;
      case TOpCode::Square:
        out = MultiplyValues(a, a);
        break;
      case TOpCode::WholePower:
        // The exponent comes from the instruction, not from operand b; a negative one is passed as
        // its magnitude with the flag set.
        out = RepeatedProduct(a, std::abs(instruction.Exponent), instruction.Exponent < 0);
        break;
      case TOpCode::Power:
        out = RaisePower(a, b);
        break;
      case TOpCode::Function: {
        const TFunctionResult result = ApplyFunction(instruction.Function, a);
        // A refusal from the function leaves out unwritten and becomes the step's event.
        if (result.Refusal != TDomainError::None) return static_cast<TEvent>(result.Refusal);
        out = result.Value;
        break;
      }
    }
  } catch (const TFloatFault& fault) {
    return FaultEvent(fault.Kind());
  }
  return NoEvent;
}

// The Quick engine's step: sine, cosine and tangent go straight to the standard library, and every
// other instruction falls through to ExecuteInstruction. Arguments of magnitude 2^63 or more give
// 0 for sine and cosine and a Tangent domain error for the tangent.
TEvent ExecuteQuickly(const TInstruction& instruction, double a, double b, double& out) {
  if (instruction.Op != TOpCode::Function) return ExecuteInstruction(instruction, a, b, out);
  const bool huge = std::fabs(a) >= 0x1p63;
  switch (instruction.Function) {
    case SineCode:
      out = huge ? 0.0 : std::sin(a);
      return NoEvent;
    case CosineCode:
      out = huge ? 0.0 : std::cos(a);
      return NoEvent;
    case TangentCode:
      // The cosine is 0 only where the engine takes it so, beyond 2^63.
      if (huge) return static_cast<TEvent>(TDomainError::Tangent);
      // The quotient is formed in Extended and only then rounded to double.
      out = static_cast<double>(Extended{std::sin(a)} / std::cos(a));
      return NoEvent;
    default:
      return ExecuteInstruction(instruction, a, b, out);
  }
}

// Maps a leaf's letter to the holder's field; N is converted from its int32, and a letter not
// listed reads 0.
double VariableValue(char letter, const TCalculForm& variables) {
  switch (letter) {
    case 'X':
      return variables.X;
    case 'Y':
      return variables.Y;
    case 'Z':
      return variables.Z;
    case 'T':
      return variables.T;
    case 'J':
      return variables.J;
    case 'R':
      return variables.R;
    case 'S':
      return variables.S;
    case 'C':
      return variables.C;
    case 'N':
      return static_cast<double>(variables.N);
    case 'A':
      return variables.A;
    case 'B':
      return variables.B;
    case 'D':
      return variables.D;
    default:
      return 0;
  }
}

// Writes every leaf slot before a run: a variable's value, or the slot's Constant when Letter is
// 0; slots that are not leaves are left for the instructions to fill. With a point given, the X, Y
// and Z leaves read from it instead of from the holder.
void FillLeaves(const TProgram& program, const TCalculForm& variables, double* slots,
                const TPoint* point) {
  for (std::size_t slot = 0; slot < program.Slots.size(); ++slot) {
    const TSlotInfo& info = program.Slots[slot];
    if (!info.IsLeaf) continue;
    if (point && info.Letter == 'X') {
      slots[slot] = point->X;
    } else if (point && info.Letter == 'Y') {
      slots[slot] = point->Y;
    } else if (point && info.Letter == 'Z') {
      slots[slot] = point->Z;
    } else {
      slots[slot] = info.Letter ? VariableValue(info.Letter, variables) : info.Constant;
    }
  }
}

// Executes the instructions in order up to the End op, which must close the list, and returns the
// first event met; slots after that step keep whatever they held. Both operands are read by value
// before out is written.
template <TExecute Execute>
TEvent RunProgram(const TProgram& program, double* slots) {
  for (const TInstruction* step = program.Instructions.data(); step->Op != TOpCode::End; ++step) {
    const TEvent event = Execute(*step, slots[static_cast<std::size_t>(step->A)],
                                 slots[static_cast<std::size_t>(step->B)],
                                 slots[static_cast<std::size_t>(step->Out)]);
    if (event != NoEvent) return event;
  }
  return NoEvent;
}

// Picks the template instance for the run-time engine choice.
TEvent RunProgram(const TProgram& program, double* slots, TPointEngine engine) {
  return engine == TPointEngine::Quick ? RunProgram<ExecuteQuickly>(program, slots)
                                       : RunProgram<ExecuteInstruction>(program, slots);
}

void EvaluateProgram(const TProgram& program, const TCalculForm& variables, double& value,
                     std::string& message) {
  // A number fault recorded at compile time is thrown first, before the message is touched, which
  // is why that case leaves the caller's message as it was.
  if (program.NumberFault) RaiseFault(*program.NumberFault);
  message.clear();
  if (!program.SyntaxMessage.empty()) {
    value = ErrorValue;
    message = program.SyntaxMessage;
    return;
  }
  // One slot buffer per thread, reused by every call on that thread, so a point evaluation
  // allocates only when a program needs more slots than any before it.
  thread_local std::vector<double> slots;
  slots.resize(program.Slots.size());
  FillLeaves(program, variables, slots.data());
  const TEvent event = RunProgram<ExecuteInstruction>(program, slots.data());
  if (event == NoEvent) {
    value = slots[static_cast<std::size_t>(program.Result)];
    return;
  }
  // A fault event is thrown before value is written; only a domain error reaches ErrorValue and
  // its message.
  if (IsFault(event)) RaiseFault(FaultOf(event));
  value = ErrorValue;
  message = DomainMessage(static_cast<TDomainError>(event));
}

}  // namespace detail

namespace {

using detail::TEvent;
using detail::TInstruction;
using detail::TOpCode;

// The stop marker of a node that has met no event; as the largest uint32 it compares above every
// step index, so taking the smaller of two stops keeps the earlier event.
constexpr std::uint32_t Running = std::numeric_limits<std::uint32_t>::max();

// An operand of a row operation: ny values, or one value for the whole row.
struct TOperand {
  // Null when the operand is one value for the whole row, which Scalar then holds.
  const double* Vector;
  double Scalar;
  double At(int j) const { return Vector ? Vector[j] : Scalar; }
};

// Worked example: an infinity's field 0x7FF0000000000000 plus this unit is 0x8000000000000000, bit
// 63; a finite value such as 1.0 (field 0x3FF0000000000000) gives 0x4000000000000000, no carry.
constexpr std::uint64_t ExponentField = 0x7FF0000000000000;
constexpr std::uint64_t ExponentUnit = 0x0010000000000000;

// Adding one unit to a double's exponent field carries into the sign bit exactly when the
// field is all ones (an infinity or a NaN). Integer operations only: they run beside the
// x87 arithmetic, or vectorise on their own.
inline std::uint64_t NonFiniteFlag(double value) {
  // The input's sign bit is masked off, so a negative finite value never sets bit 63.
  return (std::bit_cast<std::uint64_t>(value) & ExponentField) + ExponentUnit;
}

// Only bit 63 of OR-ed flags matters; the lower bits are left over from finite exponents.
inline bool HasNonFinite(std::uint64_t flags) { return (flags >> 63) != 0; }

// out[j] = function(a[j], b[j]) over a row, with either operand possibly one value for the
// whole row; returns whether any result is an infinity or a NaN.
template <typename TFunction>
bool ApplyBinary(TOperand a, TOperand b, double* __restrict out, int n, TFunction function) {
  // Four loops, one per operand shape, so that each loop runs on restrict pointers with no
  // per-lane branch; two scalars are combined once and spread over the row.
  std::uint64_t flags = 0;
  if (a.Vector && b.Vector) {
    const double* __restrict pa = a.Vector;
    const double* __restrict pb = b.Vector;
    for (int j = 0; j < n; ++j) flags |= NonFiniteFlag(out[j] = function(pa[j], pb[j]));
  } else if (a.Vector) {
    const double* __restrict pa = a.Vector;
    const double sb = b.Scalar;
    for (int j = 0; j < n; ++j) flags |= NonFiniteFlag(out[j] = function(pa[j], sb));
  } else if (b.Vector) {
    const double sa = a.Scalar;
    const double* __restrict pb = b.Vector;
    for (int j = 0; j < n; ++j) flags |= NonFiniteFlag(out[j] = function(sa, pb[j]));
  } else {
    const double value = function(a.Scalar, b.Scalar);
    std::fill(out, out + n, value);
    flags = NonFiniteFlag(value);
  }
  return HasNonFinite(flags);
}

template <typename TFunction>
bool ApplyUnary(TOperand a, double* __restrict out, int n, TFunction function) {
  // The unary form of ApplyBinary: a vector operand runs per lane, a scalar one is computed once
  // and filled.
  std::uint64_t flags = 0;
  if (a.Vector) {
    const double* __restrict pa = a.Vector;
    for (int j = 0; j < n; ++j) flags |= NonFiniteFlag(out[j] = function(pa[j]));
  } else {
    const double value = function(a.Scalar);
    std::fill(out, out + n, value);
    flags = NonFiniteFlag(value);
  }
  return HasNonFinite(flags);
}

// out[j] = function(out[j], a[j]): the further steps of a whole power.
template <typename TFunction>
void ApplyInPlace(TOperand a, double* out, int n, TFunction function) {
  // Reports nothing itself; the whole-power caller checks the finished row with AnyNonFinite.
  if (a.Vector) {
    for (int j = 0; j < n; ++j) out[j] = function(out[j], a.Vector[j]);
  } else {
    for (int j = 0; j < n; ++j) out[j] = function(out[j], a.Scalar);
  }
}

bool AnyNonFinite(const double* values, int n) {
  std::uint64_t flags = 0;
  for (int j = 0; j < n; ++j) flags |= NonFiniteFlag(values[j]);
  return HasNonFinite(flags);
}

bool AnyRefusedDivisor(TOperand divisor, int n) {
  if (!divisor.Vector) return std::fabs(divisor.Scalar) <= DivisorLimit;
  // The OR runs over every lane without an early exit, keeping the loop branch-free; a scalar
  // divisor decides all lanes at once.
  int refused = 0;
  for (int j = 0; j < n; ++j) refused |= std::fabs(divisor.Vector[j]) <= DivisorLimit;
  return refused != 0;
}

// Runs one per-node operation over a row: the plain loop for every lane, then, only where
// a result is suspect, the exact scalar operation for the lanes still running, which
// classifies domain errors and faults. Returns whether any lane may need that check.
bool RunRowKernel(const TInstruction& instruction, TOperand a, TOperand b, double* out, int n) {
  // The plain per-lane arithmetic, formed in Extended and rounded to double; lanes that come out
  // suspect are later redone by the exact step.
  const auto add = [](double x, double y) { return static_cast<double>(Extended{x} + y); };
  const auto subtract = [](double x, double y) { return static_cast<double>(Extended{x} - y); };
  const auto multiply = [](double x, double y) { return static_cast<double>(Extended{x} * y); };
  const auto divide = [](double x, double y) { return static_cast<double>(Extended{x} / y); };
  // True means some lane may need the exact step; false means every lane's plain result stands.
  // Negate and Absolute never report. Power, Function and End write nothing here and return true,
  // so the caller computes each running lane exactly.
  switch (instruction.Op) {
    case TOpCode::Add:
      return ApplyBinary(a, b, out, n, add);
    case TOpCode::Subtract:
      return ApplyBinary(a, b, out, n, subtract);
    case TOpCode::Multiply:
      return ApplyBinary(a, b, out, n, multiply);
    case TOpCode::ScaleExactly:
      return ApplyBinary(a, b, out, n, [](double x, double y) { return x * y; });
    case TOpCode::Divide: {
      const bool nonFinite = ApplyBinary(a, b, out, n, divide);
      // A division is suspect both on a non-finite quotient and on any refused divisor, since the
      // exact step refuses the latter even when the quotient is finite.
      return nonFinite || AnyRefusedDivisor(b, n);
    }
    case TOpCode::Negate:
      ApplyUnary(a, out, n, [](double x) { return -x; });
      return false;
    case TOpCode::Absolute:
      ApplyUnary(a, out, n, [](double x) { return std::fabs(x); });
      return false;
    case TOpCode::Square:
      return ApplyUnary(a, out, n, [](double x) { return static_cast<double>(Extended{x} * x); });
    case TOpCode::WholePower: {
      const std::int32_t exponent = instruction.Exponent;
      if (exponent > 0) {
        // Worked example: exponent 3 copies a and then multiplies in place twice, giving a·a·a;
        // exponent -2 starts from 1/a and divides by a once more, giving (1/a)/a.
        ApplyUnary(a, out, n, [](double x) { return x; });
        for (std::int32_t step = 1; step < exponent; ++step) ApplyInPlace(a, out, n, multiply);
      } else {
        ApplyUnary(a, out, n, [](double x) { return static_cast<double>(1 / Extended{x}); });
        for (std::int32_t step = -1; step > exponent; --step) ApplyInPlace(a, out, n, divide);
      }
      // An infinity, once reached, stays one (or turns into a NaN), so the end shows it.
      return AnyNonFinite(out, n);
    }
    case TOpCode::Power:
    case TOpCode::Function:
    case TOpCode::End:
      break;
  }
  return true;
}

// Whether a lane's plain result must be redone exactly: non-finite, or a division whose divisor at
// lane j the exact step would refuse.
bool IsSuspect(const TInstruction& instruction, TOperand b, double result, int j) {
  if (!std::isfinite(result)) return true;
  return instruction.Op == TOpCode::Divide && std::fabs(b.At(j)) <= DivisorLimit;
}

// Per-thread working memory of the layer evaluation, kept between calls so that no call
// after the first allocates.
struct TLayerScratch {
  // Scalars holds one value per slot; Vectors holds ny lanes for each slot with a VectorIndex;
  // ColumnStop and ColumnEvent keep each y lane's first event from the column steps; Stop and
  // Event hold each lane's stop for the current row.
  std::vector<double> Scalars;
  std::vector<double> Vectors;
  std::vector<std::uint32_t> ColumnStop, Stop;
  std::vector<TEvent> ColumnEvent, Event;
};

}  // namespace

// Wraps detail::TProgram, so the header only needs the forward declaration.
struct TCompiledFormula::TProgram {
  detail::TProgram Code;
};

// A null parameter pointer leaves the parameter letters reading the holder at every evaluation.
TCompiledFormula::TCompiledFormula(std::string_view formula)
    : program_(std::make_unique<TProgram>(TProgram{detail::CompileFormula(formula, nullptr)})) {}

TCompiledFormula::TCompiledFormula(std::string_view formula, const TParameterValues& parameters)
    : program_(std::make_unique<TProgram>(TProgram{detail::CompileFormula(formula, &parameters)})) {
}

// Defined here, where TProgram is complete, as the unique_ptr member requires.
TCompiledFormula::~TCompiledFormula() = default;
TCompiledFormula::TCompiledFormula(TCompiledFormula&&) noexcept = default;
TCompiledFormula& TCompiledFormula::operator=(TCompiledFormula&&) noexcept = default;

const std::string& TCompiledFormula::Text() const { return program_->Code.Text; }
const std::optional<TParameterValues>& TCompiledFormula::Parameters() const {
  return program_->Code.Parameters;
}
const std::string& TCompiledFormula::SyntaxMessage() const { return program_->Code.SyntaxMessage; }
const std::optional<TSyntaxDiagnosis>& TCompiledFormula::SyntaxDiagnosis() const {
  return program_->Code.Syntax;
}

void TCompiledFormula::Evaluate(const TCalculForm& variables, double& value,
                                std::string& message) const {
  detail::EvaluateProgram(program_->Code, variables, value, message);
}

void TCompiledFormula::FindFractionalPowersOfNegatives(const TCalculForm& variables,
                                                       std::vector<std::size_t>& positions) const {
  // Replays the program one step at a time with the exact step, looking at each Power's operands
  // before executing it, so that the positions follow the order of evaluation.
  const detail::TProgram& code = program_->Code;
  if (code.NumberFault || !code.SyntaxMessage.empty()) return;
  // Positions count from 1, so when every origin is 0 no step has a "^" to report.
  if (std::all_of(code.PowerOrigins.begin(), code.PowerOrigins.end(),
                  [](std::size_t origin) { return origin == 0; })) {
    return;
  }
  // A fresh slot vector each call, separate from the per-thread buffer of point evaluation.
  std::vector<double> slots(code.Slots.size());
  detail::FillLeaves(code, variables, slots.data());
  for (std::size_t step = 0; code.Instructions[step].Op != TOpCode::End; ++step) {
    const TInstruction& instruction = code.Instructions[step];
    const double a = slots[static_cast<std::size_t>(instruction.A)];
    const double b = slots[static_cast<std::size_t>(instruction.B)];
    // An infinite exponent is not reported, and a position already in the list is not added again.
    if (instruction.Op == TOpCode::Power && a < 0 && std::isfinite(b) && b != std::trunc(b) &&
        std::find(positions.begin(), positions.end(), code.PowerOrigins[step]) == positions.end()) {
      positions.push_back(code.PowerOrigins[step]);
    }
    // A large whole power may take a tenth of a second: the search does not wait for it
    // and leaves the rest of this point unseen.
    if (instruction.Op == TOpCode::Power && b == std::trunc(b)) return;
    // Any domain error or fault ends the search; the fault is returned as an event, so nothing is
    // thrown here.
    if (detail::ExecuteInstruction(instruction, a, b,
                                   slots[static_cast<std::size_t>(instruction.Out)]) !=
        detail::NoEvent) {
      return;
    }
  }
}

namespace {

// Evaluates a layer by the dependence of each step: LayerSteps once on scalars, ColumnSteps once
// per y lane, RowSteps once per x on scalars, and NodeSteps over whole rows of ny lanes. Each node
// records the step index of its earliest event across these groups, which reproduces the point
// evaluation, where only the first event in program order counts. A number fault throws before
// anything is written, and an empty grid writes nothing.
template <detail::TExecute Execute>
void EvaluateLayerWith(const detail::TProgram& code, const TCalculForm& variables, double z,
                       const double* xs, int nx, const double* ys, int ny, double* out,
                       std::size_t rowStride, std::uint8_t* errors) {
  if (code.NumberFault) RaiseFault(*code.NumberFault);
  if (nx <= 0 || ny <= 0) return;
  const auto rowAt = [&](int i) { return out + static_cast<std::size_t>(i) * rowStride; };
  if (!code.SyntaxMessage.empty()) {
    // A malformed formula gives ErrorValue at every node, while its error codes are all 0.
    for (int i = 0; i < nx; ++i) std::fill(rowAt(i), rowAt(i) + ny, ErrorValue);
    if (errors) {
      for (int i = 0; i < nx; ++i) {
        std::fill_n(errors + static_cast<std::size_t>(i) * rowStride, ny, std::uint8_t{0});
      }
    }
    return;
  }

  // Per-thread scratch reused across calls; ColumnStop and ColumnEvent are reset for each call,
  // while Stop and Event are only resized because each row writes them before reading them.
  thread_local TLayerScratch scratch;
  const auto lanes = static_cast<std::size_t>(ny);
  scratch.Scalars.resize(code.Slots.size());
  scratch.Vectors.resize(static_cast<std::size_t>(code.VectorCount) * lanes);
  scratch.ColumnStop.assign(lanes, Running);
  scratch.ColumnEvent.assign(lanes, detail::NoEvent);
  scratch.Stop.resize(lanes);
  scratch.Event.resize(lanes);
  double* const scalars = scratch.Scalars.data();
  // Null for a slot without a vector (negative VectorIndex); operand then falls back to the slot's
  // scalar.
  const auto vectorOf = [&](std::int32_t slot) -> double* {
    const std::int32_t index = code.VectorIndex[static_cast<std::size_t>(slot)];
    return index < 0 ? nullptr : scratch.Vectors.data() + static_cast<std::size_t>(index) * lanes;
  };
  const auto operand = [&](std::int32_t slot) {
    return TOperand{vectorOf(slot), scalars[static_cast<std::size_t>(slot)]};
  };

  // A copy of the holder with Z set to z; the X leaf is overwritten per row and the Y leaf's
  // vector carries the grid's ys, so the holder's X and Y have no effect.
  TCalculForm layerVariables = variables;
  layerVariables.Z = z;
  std::int32_t ySlot = -1, xSlot = -1;
  for (std::size_t slot = 0; slot < code.Slots.size(); ++slot) {
    const detail::TSlotInfo& info = code.Slots[slot];
    if (!info.IsLeaf) continue;
    if (info.Letter == 'Y') ySlot = static_cast<std::int32_t>(slot);
    if (info.Letter == 'X') xSlot = static_cast<std::int32_t>(slot);
    scalars[slot] =
        info.Letter ? detail::VariableValue(info.Letter, layerVariables) : info.Constant;
  }
  if (ySlot >= 0) std::copy(ys, ys + ny, vectorOf(ySlot));

  // Operations on neither coordinate: one outcome for the whole layer; the first event in
  // program order stops every node that gets that far.
  std::uint32_t layerStop = Running;
  TEvent layerEvent = detail::NoEvent;
  for (const std::int32_t step : code.LayerSteps) {
    const TInstruction& instruction = code.Instructions[static_cast<std::size_t>(step)];
    double& result = scalars[static_cast<std::size_t>(instruction.Out)];
    const TEvent event = Execute(instruction, scalars[static_cast<std::size_t>(instruction.A)],
                                 scalars[static_cast<std::size_t>(instruction.B)], result);
    if (event != detail::NoEvent) {
      // A failed result becomes 0, so later steps read a finite placeholder; only the first event
      // in program order is kept as the layer's stop.
      result = 0;
      if (layerStop == Running) layerStop = static_cast<std::uint32_t>(step), layerEvent = event;
    }
  }

  // Operations on y alone: once per y, each lane keeping its own first event.
  for (const std::int32_t step : code.ColumnSteps) {
    const TInstruction& instruction = code.Instructions[static_cast<std::size_t>(step)];
    const TOperand a = operand(instruction.A), b = operand(instruction.B);
    double* result = vectorOf(instruction.Out);
    for (int j = 0; j < ny; ++j) {
      // Stopped lanes get 0, so the vector never holds an undefined value for later steps to read.
      result[j] = 0;
      if (scratch.ColumnStop[static_cast<std::size_t>(j)] != Running) continue;
      const TEvent event = Execute(instruction, a.At(j), b.At(j), result[j]);
      if (event != detail::NoEvent) {
        result[j] = 0;
        scratch.ColumnStop[static_cast<std::size_t>(j)] = static_cast<std::uint32_t>(step);
        scratch.ColumnEvent[static_cast<std::size_t>(j)] = event;
      }
    }
  }

  const std::uint32_t* const columnStop = scratch.ColumnStop.data();
  const TEvent* const columnEvent = scratch.ColumnEvent.data();
  std::uint32_t* const stop = scratch.Stop.data();
  TEvent* const event = scratch.Event.data();
  // With no column event, a row without its own event can take the fast path and need no per-lane
  // stops.
  const bool columnsClean =
      std::all_of(columnStop, columnStop + ny, [](std::uint32_t at) { return at == Running; });
  bool stopsClean = false;  // every lane of stop[] is Running

  for (int i = 0; i < nx; ++i) {
    if (xSlot >= 0) scalars[static_cast<std::size_t>(xSlot)] = xs[i];
    // The layer's stop is the row's starting point; a row step replaces it only with an earlier
    // step index.
    std::uint32_t rowStop = layerStop;
    TEvent rowEvent = layerEvent;
    for (const std::int32_t step : code.RowSteps) {
      const TInstruction& instruction = code.Instructions[static_cast<std::size_t>(step)];
      double& result = scalars[static_cast<std::size_t>(instruction.Out)];
      const TEvent outcome = Execute(instruction, scalars[static_cast<std::size_t>(instruction.A)],
                                     scalars[static_cast<std::size_t>(instruction.B)], result);
      if (outcome != detail::NoEvent) {
        result = 0;
        if (static_cast<std::uint32_t>(step) < rowStop) {
          rowStop = static_cast<std::uint32_t>(step), rowEvent = outcome;
        }
      }
    }

    // Each lane stops at its first event in program order: the layer's, its column's, the
    // row's, or one of its own below.
    std::uint32_t latestStop = Running;
    if (columnsClean && rowStop == Running) {
      if (!stopsClean) std::fill(stop, stop + ny, Running);
      stopsClean = true;
    } else {
      // latestStop becomes the largest stop of any lane. Worked example: lanes stopped at steps 4
      // and 7 give 7, so node steps after 7 are skipped; one running lane keeps it at Running and
      // nothing is skipped.
      latestStop = 0;
      for (int j = 0; j < ny; ++j) {
        // The earlier of the column's stop and the row's, which already includes the layer's.
        const bool columnFirst = columnStop[j] < rowStop;
        stop[j] = columnFirst ? columnStop[j] : rowStop;
        event[j] = columnFirst ? columnEvent[j] : rowEvent;
        latestStop = std::max(latestStop, stop[j]);
      }
      stopsClean = false;
    }

    for (const std::int32_t step : code.NodeSteps) {
      // Every lane has stopped before this operation: the rest of the row is settled.
      if (static_cast<std::uint32_t>(step) > latestStop) break;
      const TInstruction& instruction = code.Instructions[static_cast<std::size_t>(step)];
      const TOperand a = operand(instruction.A), b = operand(instruction.B);
      double* result = vectorOf(instruction.Out);
      // Power and Function have no row kernel, so every running lane is computed exactly and
      // stopped lanes get 0; for other ops only the suspect lanes of running nodes are redone,
      // which overwrites the plain result and classifies any event.
      const bool exact = instruction.Op == TOpCode::Power || instruction.Op == TOpCode::Function;
      // Nothing suspect: every lane keeps the kernel's result, including stopped lanes, whose
      // values are never output.
      if (!RunRowKernel(instruction, a, b, result, ny)) continue;
      for (int j = 0; j < ny; ++j) {
        if (stop[j] <= static_cast<std::uint32_t>(step)) {
          if (exact) result[j] = 0;
          continue;
        }
        if (!exact && !IsSuspect(instruction, b, result[j], j)) continue;
        const TEvent outcome = Execute(instruction, a.At(j), b.At(j), result[j]);
        if (outcome != detail::NoEvent) {
          result[j] = 0;
          stop[j] = static_cast<std::uint32_t>(step);
          event[j] = outcome;
          // The row now needs the per-node output, and the next row must refill stop.
          stopsClean = false;
        }
      }
    }

    double* row = rowAt(i);
    const TOperand value = operand(code.Result);
    std::uint8_t* errorRow = errors ? errors + static_cast<std::size_t>(i) * rowStride : nullptr;
    // No lane stopped: the result is copied or spread over the row in one go, with all error codes
    // 0.
    if (stopsClean) {
      if (value.Vector) {
        std::copy(value.Vector, value.Vector + ny, row);
      } else {
        std::fill(row, row + ny, value.Scalar);
      }
      if (errorRow) std::fill(errorRow, errorRow + ny, std::uint8_t{0});
      continue;
    }
    // Nodes in order: the first fault ends the layer, after the nodes before it are written.
    for (int j = 0; j < ny; ++j) {
      if (stop[j] == Running) {
        row[j] = value.At(j);
        if (errorRow) errorRow[j] = 0;
      } else if (detail::IsFault(event[j])) {
        RaiseFault(detail::FaultOf(event[j]));
      } else {
        row[j] = ErrorValue;
        // The code stored is the domain error of the node's event, the TDomainError value.
        if (errorRow) errorRow[j] = event[j];
      }
    }
  }
}

}  // namespace

// Always the exact engine, matching Evaluate's values; the Quick engine is reached only through
// detail::EvaluateProgramLayer.
void TCompiledFormula::EvaluateLayer(const TCalculForm& variables, double z, const double* xs,
                                     int nx, const double* ys, int ny, double* out,
                                     std::size_t rowStride, std::uint8_t* errors) const {
  detail::EvaluateProgramLayer(program_->Code, detail::TPointEngine::Engine, variables, z, xs, nx,
                               ys, ny, out, rowStride, errors);
}

namespace detail {

void EvaluateProgramLayer(const TProgram& program, TPointEngine engine,
                          const TCalculForm& variables, double z, const double* xs, int nx,
                          const double* ys, int ny, double* out, std::size_t rowStride,
                          std::uint8_t* errors) {
  // Chooses the template instance once per layer, so the per-node loops call the step function
  // without a run-time branch.
  if (engine == TPointEngine::Quick) {
    EvaluateLayerWith<ExecuteQuickly>(program, variables, z, xs, nx, ys, ny, out, rowStride,
                                      errors);
  } else {
    EvaluateLayerWith<ExecuteInstruction>(program, variables, z, xs, nx, ys, ny, out, rowStride,
                                          errors);
  }
}

}  // namespace detail

}  // namespace tsurf
