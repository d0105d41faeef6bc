#include "formula/Reduction.h"

#include <cmath>
#include <vector>

#include "formula/FormulaMath.h"

namespace tsurf {
namespace {

std::optional<TSyntaxFault> Fault(TSyntaxFaultKind kind, std::size_t position) {
  return TSyntaxFault{kind, position};
}

// Bytes first .. first + count - 1 become one value mark at first; later entries move left.
void Merge(TFormulaState& state, std::size_t first, std::size_t count) {
  count = std::min(count, state.Tokens.size() - first);
  state.Tokens[first] = ValueMark;
  state.Tokens.erase(first + 1, count - 1);
  const auto from = static_cast<std::ptrdiff_t>(first + 1);
  const auto to = static_cast<std::ptrdiff_t>(first + count);
  state.Values.erase(state.Values.begin() + from, state.Values.begin() + to);
  state.Origins.erase(state.Origins.begin() + from, state.Origins.begin() + to);
}

// One left-to-right pass over the binary operators of one level (steps 1, 3 and 5).
template <typename TApply>
std::optional<TSyntaxFault> ReduceOperators(TFormulaState& state, std::size_t open,
                                            std::size_t& close, char first, char second,
                                            TApply apply) {
  for (std::size_t k = open + 1; k < close;) {
    const char byte = state.Tokens[k];
    if (byte != first && byte != second) {
      ++k;
      continue;
    }
    if (k == open + 1) return Fault(TSyntaxFaultKind::MissingLeftOperand, state.Origins[k]);
    if (k + 1 == close) return Fault(TSyntaxFaultKind::MissingRightOperand, state.Origins[k]);
    if (!apply(byte, state.Values[k - 1], state.Values[k + 1])) return std::nullopt;
    Merge(state, k - 1, 3);
    close -= 2;
    // k stays: the byte that followed the right operand is tested next.
  }
  return std::nullopt;
}

}  // namespace

std::optional<TSyntaxFault> FindBracketFault(const TFormulaState& state,
                                             std::size_t formulaLength) {
  const std::string& tokens = state.Tokens;
  // The wrapping closing bracket carries the position after the formula; a name or PI
  // that ran to the end took it in and is now the last byte.
  if (state.Origins.back() != formulaLength + 1) {
    return Fault(TSyntaxFaultKind::NameCutOff, state.Origins.back());
  }
  // The wrapping brackets pair with each other; the formula's own must pair inside them.
  std::vector<std::size_t> openings;
  for (std::size_t k = 1; k + 1 < tokens.size(); ++k) {
    if (tokens[k] == '(') {
      openings.push_back(k);
    } else if (tokens[k] == ')') {
      if (openings.empty()) return Fault(TSyntaxFaultKind::UnpairedClosing, state.Origins[k]);
      openings.pop_back();
    }
  }
  if (!openings.empty()) {
    return Fault(TSyntaxFaultKind::UnpairedOpening, state.Origins[openings.front()]);
  }
  return std::nullopt;
}

std::optional<TSyntaxFault> ReduceGroup(TFormulaState& state, std::size_t open, std::size_t close,
                                        std::string& message, TReduction mode) {
  const bool evaluate = mode == TReduction::Evaluate;
  std::string& tokens = state.Tokens;
  std::vector<double>& values = state.Values;

  // 0. Nothing between the brackets: only the whole formula may be empty.
  if (open + 1 >= close) {
    if (tokens.size() != 2) return Fault(TSyntaxFaultKind::EmptyBrackets, state.Origins[open]);
    values[open] = values[open + 1];
    Merge(state, open, 3);
    return std::nullopt;
  }

  // 1. Powers.
  auto fault = ReduceOperators(state, open, close, '^', '^', [&](char, double& a, double b) {
    if (evaluate) a = RaisePower(a, b);
    return true;
  });
  if (fault) return fault;

  // 2. Functions, each on the byte after its code, whatever that byte is.
  for (std::size_t k = open + 1; k < close;) {
    const auto code = static_cast<unsigned char>(tokens[k]);
    if (!IsFunctionCode(code)) {
      ++k;
      continue;
    }
    if (k + 1 == close) return Fault(TSyntaxFaultKind::MissingArgument, state.Origins[k]);
    if (evaluate) {
      const TFunctionResult result = ApplyFunction(code, values[k + 1]);
      if (result.Refusal != TDomainError::None) {
        message = DomainMessage(result.Refusal);
        return std::nullopt;
      }
      values[k] = result.Value;
    }
    Merge(state, k, 2);
    close -= 1;
  }

  // 3. Products and quotients, in one pass from the left.
  bool refused = false;
  fault = ReduceOperators(state, open, close, '*', '/', [&](char byte, double& a, double b) {
    if (!evaluate) return true;
    if (byte == '*') {
      a = MultiplyValues(a, b);
      return true;
    }
    if (std::fabs(b) <= DivisorLimit) {
      message = DomainMessage(TDomainError::Division);
      refused = true;
      return false;
    }
    a = DivideValues(a, b);
    return true;
  });
  if (fault || refused) return fault;

  // 4. Leading minus: negates the first term.
  if (static_cast<unsigned char>(tokens[open + 1]) == LeadingMinusCode) {
    if (open + 2 == close) return Fault(TSyntaxFaultKind::MissingNegated, state.Origins[open + 1]);
    if (evaluate) values[open + 1] = -values[open + 2];
    Merge(state, open + 1, 2);
    close -= 1;
  }

  // 5. Sums and differences, in one pass from the left.
  fault = ReduceOperators(state, open, close, '+', '-', [&](char byte, double& a, double b) {
    if (evaluate) a = byte == '+' ? AddValues(a, b) : SubtractValues(a, b);
    return true;
  });
  if (fault) return fault;

  // 6. The group itself, which must hold one byte now.
  if (close != open + 2) return Fault(TSyntaxFaultKind::ValuesSideBySide, state.Origins[open + 2]);
  values[open] = values[open + 1];
  Merge(state, open, 3);
  return std::nullopt;
}

namespace detail {
namespace {

// The innermost group: the first ")" and the nearest "(" before it.
std::pair<std::size_t, std::size_t> InnermostGroup(const std::string& tokens) {
  const std::size_t close = tokens.find(')');
  const std::size_t open = tokens.rfind('(', close);
  return {open, close};
}

}  // namespace

std::optional<TSyntaxFault> FindSyntaxFault(const TFormulaState& state, std::size_t formulaLength) {
  if (auto fault = FindBracketFault(state, formulaLength)) return fault;
  // Once the brackets pair up, every reduction finds its group; only the steps can fail.
  TFormulaState walk = state;
  std::string unused;
  while (walk.Tokens.size() > 1) {
    const auto [open, close] = InnermostGroup(walk.Tokens);
    if (auto fault = ReduceGroup(walk, open, close, unused, TReduction::CheckOnly)) return fault;
  }
  return std::nullopt;
}

void EvaluateLiterally(std::string_view formula, const TCalculForm& holder, double& value,
                       std::string& message) {
  TFormulaState state;
  TokenizeFormula(formula, holder, state);
  message.clear();
  if (const auto fault = FindSyntaxFault(state, formula.size())) {
    value = ErrorValue;
    message = FormulaSyntaxMessage(formula, *fault);
    return;
  }
  while (state.Tokens.size() > 1) {
    const auto [open, close] = InnermostGroup(state.Tokens);
    ReduceGroup(state, open, close, message);
    if (!message.empty()) {
      value = ErrorValue;
      return;
    }
  }
  value = state.Values[0];
}

}  // namespace detail
}  // namespace tsurf
