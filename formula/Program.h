#pragma once
// The compiled form of a formula: the group reductions replayed once on the token
// structure and recorded as a flat list of operations over value slots, in the order in
// which the reductions meet them, so that domain errors and faults come where they would
// come node by node.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/Calcul.h"  // TParameterValues
#include "formula/FormulaMath.h"
#include "formula/SyntaxFault.h"

namespace tsurf {
struct TGradient;
struct TPoint;
}  // namespace tsurf

namespace tsurf::detail {

enum class TOpCode : std::uint8_t {
  End,
  Add,
  Subtract,
  Multiply,
  // A product that is exact in extended precision (one factor a constant of at most 11
  // significant bits), so the plain double product rounds it the same way.
  ScaleExactly,
  Divide,
  Negate,
  Absolute,
  Square,
  WholePower,  // a small constant whole exponent: the repeated products or quotients
  Power,       // RaisePower
  Function,    // the other functions of the table
};

// Which of the sampled coordinates a slot's value depends on (z, the other variables and
// the constants are fixed within one layer).
enum TDependence : std::uint8_t { OnNeither = 0, OnX = 1, OnY = 2, OnBoth = 3 };

struct TInstruction {
  TOpCode Op = TOpCode::End;
  unsigned char Function = 0;  // the token code, for TOpCode::Function
  std::int32_t Exponent = 0;   // for TOpCode::WholePower
  std::int32_t A = 0, B = 0;   // operand slots; B unused by the unary operations
  std::int32_t Out = 0;
};

struct TSlotInfo {
  TDependence Dependence = OnNeither;
  // A leaf is filled before the operations run: a variable letter ('X' ... 'N' as in the
  // formula) or, with Letter 0, the constant.
  bool IsLeaf = false;
  char Letter = 0;
  double Constant = 0;
};

// The outcome of one operation: 0, a domain error (1..7, TDomainError) or a fault
// (FaultEventBase + TFaultKind).
using TEvent = std::uint8_t;
inline constexpr TEvent NoEvent = 0;
inline constexpr TEvent FaultEventBase = 8;
inline TEvent FaultEvent(TFaultKind kind) {
  return static_cast<TEvent>(FaultEventBase + static_cast<int>(kind));
}
inline bool IsFault(TEvent event) { return event >= FaultEventBase; }
inline TFaultKind FaultOf(TEvent event) { return static_cast<TFaultKind>(event - FaultEventBase); }

struct TProgram {
  std::string Text;
  std::optional<TParameterValues> Parameters;  // compiled in as constants, when given
  std::string SyntaxMessage;                   // a malformed formula: every point gives it
  std::optional<TSyntaxDiagnosis> Syntax;      // what the message names, for a malformed formula
  std::optional<TFaultKind> NumberFault;  // a number beyond the double range: every point faults
  std::vector<TSlotInfo> Slots;
  std::vector<TInstruction> Instructions;  // in reduction order, ending with End
  // Per instruction, the position in the formula (from 1) of the "^" of a power, else 0.
  std::vector<std::size_t> PowerOrigins;
  std::int32_t Result = 0;  // the slot of the formula's value

  // The layer plan: the operations by what they depend on, each list in program order.
  // Operations on neither coordinate run once per layer, on x once per row, on y once per
  // layer for every y; only those on both run per node.
  std::vector<std::int32_t> LayerSteps, RowSteps, ColumnSteps, NodeSteps;
  std::vector<std::int32_t> VectorIndex;  // per slot: its row in the vector buffer, or -1
  std::int32_t VectorCount = 0;
};

// With parameters, the parameter letters become those constants; without, they read the
// holder like the other letters.
TProgram CompileFormula(std::string_view formula, const TParameterValues* parameters);

// One operation on scalar operands; faults are returned, not thrown.
TEvent ExecuteInstruction(const TInstruction& instruction, double a, double b, double& out);
using TExecute = TEvent (*)(const TInstruction&, double, double, double&);

// The same, except that sine, cosine and tangent are the double functions (with the engine's
// 0 beyond 2^63): within about a unit in the last place of the engine's extended ones, at a
// tenth of their cost, for the fine outputs that need not give the default pipeline's bits.
TEvent ExecuteQuickly(const TInstruction& instruction, double a, double b, double& out);

// Which of the two a walk over the program takes.
enum class TPointEngine : std::uint8_t { Engine, Quick };

// A variable letter's value: the holder's field of that name, as the engine reads it.
double VariableValue(char letter, const TCalculForm& variables);

// Fills each leaf of slots (one value per slot) from the holder or its constant; x, y and z
// from point instead where it is given.
void FillLeaves(const TProgram& program, const TCalculForm& variables, double* slots,
                const TPoint* point = nullptr);

// Runs the operations in order over slots whose leaves are filled: NoEvent, or the event of
// the first operation that has one (the slots after it left as they were).
TEvent RunProgram(const TProgram& program, double* slots, TPointEngine engine);

// TCompiledFormula::Evaluate of the program.
void EvaluateProgram(const TProgram& program, const TCalculForm& variables, double& value,
                     std::string& message);

// TIntervalFormula::EvaluateGradient of the program, on either engine (the quick one takes
// the waves' slopes from the double functions too).
TGradient ProgramGradient(const TProgram& program, const TCalculForm& variables,
                          const TPoint& point, TPointEngine engine);

// TCompiledFormula::EvaluateLayer of the program, on either engine.
void EvaluateProgramLayer(const TProgram& program, TPointEngine engine,
                          const TCalculForm& variables, double z, const double* xs, int nx,
                          const double* ys, int ny, double* out, std::size_t rowStride,
                          std::uint8_t* errors);

}  // namespace tsurf::detail
