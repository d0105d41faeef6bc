#include "formula/FastFormula.h"

#include "formula/Program.h"

namespace tsurf {

using detail::TPointEngine;

TFastFormula::TFastFormula(const TCompiledFormula& compiled)
    : program_(std::make_shared<const detail::TProgram>(detail::CompileFormula(
          compiled.Text(), compiled.Parameters() ? &*compiled.Parameters() : nullptr))) {}

TFastFormula::TFastFormula(std::string_view formula, const TParameterValues& parameters)
    : program_(
          std::make_shared<const detail::TProgram>(detail::CompileFormula(formula, &parameters))) {}

bool TFastFormula::Value(const TCalculForm& variables, const TPoint& point, double& value,
                         std::vector<double>& slots) const {
  const detail::TProgram& program = *program_;
  if (program.NumberFault || !program.SyntaxMessage.empty()) return false;
  slots.resize(program.Slots.size());
  detail::FillLeaves(program, variables, slots.data(), &point);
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
  detail::EvaluateProgramLayer(*program_, TPointEngine::Quick, variables, z, xs, nx, ys, ny, out,
                               rowStride, errors);
}

}  // namespace tsurf
