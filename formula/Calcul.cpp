#include "formula/Calcul.h"

namespace tsurf {

void TCalculForm::EvaluateFormula(std::string_view formula, double& value, std::string& message) {
  // A surface run evaluates one text at every node: compile it once and keep it.
  if (!cached_ || cached_->Text() != formula) {
    cached_ = std::make_shared<const TCompiledFormula>(formula);
  }
  cached_->Evaluate(*this, value, message);
}

}  // namespace tsurf
