/*
 * Evaluates a formula's compiled program at single points, along lines parallel to an axis, for
 * gradients and over whole z layers. Each constructor compiles the formula once and then builds a
 * per-axis plan that splits the program's operations into those that read the axis coordinate,
 * directly or through earlier results, and those that do not. On a TLine, StartLine must run
 * before LineValue: it fills the leaves and runs the fixed operations once, and each LineValue
 * then writes only the coordinate leaves and reruns the varying operations. A program with a
 * number fault or a syntax message gives no value anywhere.
 */
#include "formula/FastFormula.h"

#include "formula/Program.h"

namespace tsurf {

namespace detail {

// Per axis, the operations that depend on its coordinate and those that do not, each in
// program order, and the leaves that hold the coordinate.
struct TLinePlan {
  // Fixed and Varying hold indices into program.Instructions, and Leaves holds slot indices; each
  // array is indexed by axis, 0 x, 1 y, 2 z.
  std::vector<std::int32_t> Fixed[3], Varying[3];
  std::vector<std::size_t> Leaves[3];
};

}  // namespace detail

namespace {

using detail::TPointEngine;

std::shared_ptr<const detail::TLinePlan> PlanLines(const detail::TProgram& program) {
  auto plan = std::make_shared<detail::TLinePlan>();
  // A malformed formula's program holds no instructions to plan: its lines are undefined.
  if (program.NumberFault || !program.SyntaxMessage.empty()) return plan;
  static constexpr char Letters[3] = {'X', 'Y', 'Z'};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    // One forward pass is enough: each operation's operands are leaves or the outputs of earlier
    // steps, so their marks are final by the time the operation is read.
    std::vector<bool> varies(program.Slots.size());
    for (std::size_t slot = 0; slot < program.Slots.size(); ++slot) {
      const detail::TSlotInfo& info = program.Slots[slot];
      if (info.IsLeaf && info.Letter == Letters[axis]) {
        varies[slot] = true;
        plan->Leaves[axis].push_back(slot);
      }
    }
    // The loop stops at the End operation that closes the instruction list, so that terminator is
    // planned on no axis.
    for (std::int32_t step = 0;
         program.Instructions[static_cast<std::size_t>(step)].Op != detail::TOpCode::End; ++step) {
      const detail::TInstruction& instruction =
          program.Instructions[static_cast<std::size_t>(step)];
      // Each operation writes a slot of its own, and a unary one leaves B unread.
      const bool binary =
          instruction.Op == detail::TOpCode::Add || instruction.Op == detail::TOpCode::Subtract ||
          instruction.Op == detail::TOpCode::Multiply ||
          instruction.Op == detail::TOpCode::ScaleExactly ||
          instruction.Op == detail::TOpCode::Divide || instruction.Op == detail::TOpCode::Power;
      // For x*y+1 on axis 0, the product reads the X leaf and so varies, and the sum reads that
      // product and varies too; on axis 2 both steps are Fixed.
      const bool dependent = varies[static_cast<std::size_t>(instruction.A)] ||
                             (binary && varies[static_cast<std::size_t>(instruction.B)]);
      varies[static_cast<std::size_t>(instruction.Out)] = dependent;
      (dependent ? plan->Varying[axis] : plan->Fixed[axis]).push_back(step);
    }
  }
  return plan;
}

}  // namespace

TFastFormula::TFastFormula(const TCompiledFormula& compiled)
    : program_(std::make_shared<const detail::TProgram>(detail::CompileFormula(
          compiled.Text(), compiled.Parameters() ? &*compiled.Parameters() : nullptr))),
      lines_(PlanLines(*program_)) {}

TFastFormula::TFastFormula(std::string_view formula, const TParameterValues& parameters)
    : program_(
          std::make_shared<const detail::TProgram>(detail::CompileFormula(formula, &parameters))),
      lines_(PlanLines(*program_)) {}

void TFastFormula::StartLine(const TCalculForm& variables, const TPoint& point, int axis,
                             TLine& line) const {
  const detail::TProgram& program = *program_;
  line.Axis = axis;
  line.Undefined = program.NumberFault || !program.SyntaxMessage.empty();
  if (line.Undefined) return;
  // There is one entry per program slot, so instruction operands index it directly.
  line.Slots.resize(program.Slots.size());
  double* slots = line.Slots.data();
  detail::FillLeaves(program, variables, slots, &point);
  // An event of an operation that does not depend on the line's coordinate comes at every
  // point of the line, as the first event or after one.
  for (const std::int32_t step : lines_->Fixed[static_cast<std::size_t>(axis)]) {
    const detail::TInstruction& instruction = program.Instructions[static_cast<std::size_t>(step)];
    if (detail::ExecuteQuickly(instruction, slots[static_cast<std::size_t>(instruction.A)],
                               slots[static_cast<std::size_t>(instruction.B)],
                               slots[static_cast<std::size_t>(instruction.Out)]) !=
        detail::NoEvent) {
      // The event would come back at every point, so LineValue returns false at once without
      // running anything.
      line.Undefined = true;
      return;
    }
  }
}

bool TFastFormula::LineValue(TLine& line, double at, double& value) const {
  if (line.Undefined) return false;
  const detail::TProgram& program = *program_;
  double* slots = line.Slots.data();
  const auto axis = static_cast<std::size_t>(line.Axis);
  // The compiler shares one leaf per letter, so this list has at most one slot.
  for (const std::size_t leaf : lines_->Leaves[axis]) slots[leaf] = at;
  // The Fixed outputs stay in the slots from StartLine, and every Varying output is recomputed
  // here, so one call's value does not depend on the values of at used in earlier calls.
  for (const std::int32_t step : lines_->Varying[axis]) {
    const detail::TInstruction& instruction = program.Instructions[static_cast<std::size_t>(step)];
    if (detail::ExecuteQuickly(instruction, slots[static_cast<std::size_t>(instruction.A)],
                               slots[static_cast<std::size_t>(instruction.B)],
                               slots[static_cast<std::size_t>(instruction.Out)]) !=
        detail::NoEvent) {
      return false;
    }
  }
  value = slots[static_cast<std::size_t>(program.Result)];
  return true;
}

bool TFastFormula::Value(const TCalculForm& variables, const TPoint& point, double& value,
                         std::vector<double>& slots) const {
  const detail::TProgram& program = *program_;
  if (program.NumberFault || !program.SyntaxMessage.empty()) return false;
  // The caller's vector is reused from call to call and is only grown to the program's slot count.
  slots.resize(program.Slots.size());
  detail::FillLeaves(program, variables, slots.data(), &point);
  // The whole program runs with the Quick engine; any event means no value.
  if (detail::RunProgram(program, slots.data(), TPointEngine::Quick) != detail::NoEvent) {
    return false;
  }
  value = slots[static_cast<std::size_t>(program.Result)];
  return true;
}

TGradient TFastFormula::Gradient(const TCalculForm& variables, const TPoint& point) const {
  return detail::ProgramGradient(*program_, variables, point, TPointEngine::Quick);
}

void TFastFormula::EvaluateLayer(const TCalculForm& variables, double z, const double* xs, int nx,
                                 const double* ys, int ny, double* out, std::size_t rowStride,
                                 std::uint8_t* errors) const {
  // Only forwards to the shared layer evaluator with the Quick engine.
  detail::EvaluateProgramLayer(*program_, TPointEngine::Quick, variables, z, xs, nx, ys, ny, out,
                               rowStride, errors);
}

}  // namespace tsurf
