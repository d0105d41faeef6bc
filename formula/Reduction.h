#pragma once
// The node-by-node evaluator: the group reduction on the token text, the structural check
// that refuses a token text the reduction cannot handle, and the evaluation that
// tokenizes and reduces afresh at every call. TCompiledFormula gives the same results
// faster; this one is kept as the reference that defines them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formula/FormulaText.h"
#include "formula/SyntaxFault.h"

namespace tsurf {

// The faults that can be seen before any reduction: the closing bracket taken in by a name
// at the end, then brackets that do not pair up (first one from the left).
std::optional<TSyntaxFault> FindBracketFault(const TFormulaState& state, std::size_t formulaLength);

enum class TReduction { Evaluate, CheckOnly };

// Reduces the group between open and close (0-based positions of a "(" and of the first ")"
// after it) to one value mark at open: powers, functions, products, leading minus, sums,
// then the group itself. A domain error writes message and ends the reduction. Returns the
// syntax fault where the token text breaks what a step needs (then the state is left
// part-reduced). CheckOnly walks the same steps without computing anything.
std::optional<TSyntaxFault> ReduceGroup(TFormulaState& state, std::size_t open, std::size_t close,
                                        std::string& message,
                                        TReduction mode = TReduction::Evaluate);

namespace detail {

// The first syntax fault of a tokenized formula, or none when every group can be reduced.
std::optional<TSyntaxFault> FindSyntaxFault(const TFormulaState& state, std::size_t formulaLength);

// EvaluateFormula done literally: tokenize, check, reduce group by group.
void EvaluateLiterally(std::string_view formula, const TCalculForm& holder, double& value,
                       std::string& message);

}  // namespace detail
}  // namespace tsurf
