#include "formula/Calcul.h"

#include "formula/Reduction.h"

namespace tsurf {

struct TCompiledFormula::TProgram {
  std::string Text;
  std::string SyntaxMessage;
};

TCompiledFormula::TCompiledFormula(std::string_view formula)
    : program_(std::make_unique<TProgram>()) {
  program_->Text = formula;
  try {
    TFormulaState state;
    TokenizeFormula(formula, TCalculForm{}, state);
    if (const auto fault = detail::FindSyntaxFault(state, formula.size())) {
      program_->SyntaxMessage = fault->Message();
    }
  } catch (const TFloatFault&) {
    // A number beyond the double range faults at every evaluation, before any check.
  }
}

TCompiledFormula::~TCompiledFormula() = default;
TCompiledFormula::TCompiledFormula(TCompiledFormula&&) noexcept = default;
TCompiledFormula& TCompiledFormula::operator=(TCompiledFormula&&) noexcept = default;

const std::string& TCompiledFormula::Text() const { return program_->Text; }
const std::string& TCompiledFormula::SyntaxMessage() const { return program_->SyntaxMessage; }

void TCompiledFormula::Evaluate(const TCalculForm& variables, double& value,
                                std::string& message) const {
  detail::EvaluateLiterally(program_->Text, variables, value, message);
}

void TCompiledFormula::EvaluateLayer(const TCalculForm& variables, double z, const double* xs,
                                     int nx, const double* ys, int ny, double* out,
                                     std::size_t rowStride) const {
  TCalculForm point = variables;
  point.Z = z;
  std::string message;
  for (int i = 0; i < nx; ++i) {
    point.X = xs[i];
    for (int j = 0; j < ny; ++j) {
      point.Y = ys[j];
      Evaluate(point, out[static_cast<std::size_t>(i) * rowStride + static_cast<std::size_t>(j)],
               message);
    }
  }
}

void TCalculForm::EvaluateFormula(std::string_view formula, double& value, std::string& message) {
  if (!cached_ || cached_->Text() != formula) {
    cached_ = std::make_shared<const TCompiledFormula>(formula);
  }
  cached_->Evaluate(*this, value, message);
}

}  // namespace tsurf
