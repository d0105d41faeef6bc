// Compiles a formula: tokenizes it once, then replays the group reductions on the token
// structure (which does not depend on the values) and records each reduction as an
// operation on value slots.

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "formula/FormulaText.h"
#include "formula/Program.h"
#include "formula/Reduction.h"

namespace tsurf::detail {
namespace {

// Whole exponents up to this magnitude become a straight run of products; larger ones
// call RaisePower, whose loop stops early where the result settles.
constexpr std::int32_t UnrolledExponentLimit = 64;

// One byte of the token text during the replay, with the slot its value is in.
struct TItem {
  unsigned char Byte;
  std::int32_t Slot;
  std::size_t Origin;
};

// The number of significant bits of a finite double's significand (0 for zero).
int SignificantBits(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const bool normal = (bits >> 52 & 0x7FF) != 0;
  const std::uint64_t significand = normal ? fraction | std::uint64_t{1} << 52 : fraction;
  if (significand == 0) return 0;
  return static_cast<int>(std::bit_width(significand)) - std::countr_zero(significand);
}

class TCompiler {
 public:
  TCompiler(TProgram& program, const TParameterValues* parameters)
      : program_(program), parameters_(parameters) {}

  void Compile(std::string_view formula) {
    TFormulaState state;
    WrapAndReplaceKeywords(formula, state);
    std::vector<TValueSource> sources;
    try {
      ReplaceValuesTracked(state.Tokens, &state.Origins, sources);
    } catch (const TFloatFault& fault) {
      program_.NumberFault = fault.Kind();
      return;
    }
    if (const auto fault = FindBracketFault(state, formula.size())) return Refuse(*fault);
    // The groups are reduced in the order of their closing brackets from the left, each the
    // innermost at its turn: a stack of the bytes read so far, with a group reduced at each
    // ")". The brackets pair up, as checked above.
    const std::size_t length = state.Tokens.size();
    std::vector<TItem> stack;
    std::vector<std::size_t> openings;
    stack.reserve(length);
    for (std::size_t k = 0; k < length; ++k) {
      const TItem item{static_cast<unsigned char>(state.Tokens[k]), SourceSlot(sources[k]),
                       state.Origins[k]};
      if (item.Byte != ')') {
        if (item.Byte == '(') openings.push_back(stack.size());
        stack.push_back(item);
        continue;
      }
      const std::size_t open = openings.back();
      openings.pop_back();
      const TItem opening = stack[open];
      group_.assign(stack.begin() + static_cast<std::ptrdiff_t>(open + 1), stack.end());
      stack.resize(open);
      std::int32_t slot = item.Slot;
      // Only the whole formula may be empty; its value is the closing bracket's entry.
      if (group_.empty() && length != 2) {
        return Refuse(TSyntaxFault{TSyntaxFaultKind::EmptyBrackets, opening.Origin});
      }
      if (!group_.empty()) {
        if (const auto fault = ReplayGroup(slot)) return Refuse(*fault);
      }
      stack.push_back({static_cast<unsigned char>(ValueMark), slot, opening.Origin});
    }
    program_.Result = stack.front().Slot;
    program_.Instructions.push_back(TInstruction{});
    program_.PowerOrigins.push_back(0);
  }

 private:
  std::int32_t NewSlot(TSlotInfo info) {
    program_.Slots.push_back(info);
    return static_cast<std::int32_t>(program_.Slots.size() - 1);
  }

  const TSlotInfo& Slot(std::int32_t slot) const {
    return program_.Slots[static_cast<std::size_t>(slot)];
  }

  std::int32_t LeafSlot(char letter, double constant) {
    if (letter != 0) constant = 0;
    const auto key = std::make_pair(letter, std::bit_cast<std::uint64_t>(constant));
    if (const auto found = leaves_.find(key); found != leaves_.end()) return found->second;
    const TDependence dependence = letter == 'X' ? OnX : letter == 'Y' ? OnY : OnNeither;
    const std::int32_t slot = NewSlot({dependence, true, letter, constant});
    leaves_.emplace(key, slot);
    return slot;
  }

  // A parameter with a given value is that constant, as the same number typed in its place
  // would be.
  std::int32_t SourceSlot(const TValueSource& source) {
    if (parameters_) {
      switch (source.Letter) {
        case 'A':
          return LeafSlot(0, (*parameters_)[0]);
        case 'B':
          return LeafSlot(0, (*parameters_)[1]);
        case 'C':
          return LeafSlot(0, (*parameters_)[2]);
        case 'D':
          return LeafSlot(0, (*parameters_)[3]);
        default:
          break;
      }
    }
    return LeafSlot(source.Letter, source.Constant);
  }

  std::optional<double> ConstantOf(std::int32_t slot) const {
    const TSlotInfo& info = Slot(slot);
    if (!info.IsLeaf || info.Letter != 0) return std::nullopt;
    return info.Constant;
  }

  std::int32_t Emit(TOpCode op, std::int32_t a, std::int32_t b = 0, unsigned char function = 0,
                    std::int32_t exponent = 0) {
    const bool binary = op == TOpCode::Add || op == TOpCode::Subtract || op == TOpCode::Multiply ||
                        op == TOpCode::ScaleExactly || op == TOpCode::Divide ||
                        op == TOpCode::Power;
    auto dependence = Slot(a).Dependence;
    if (binary) dependence = static_cast<TDependence>(dependence | Slot(b).Dependence);
    const std::int32_t out = NewSlot({dependence});
    program_.Instructions.push_back({op, function, exponent, a, binary ? b : 0, out});
    program_.PowerOrigins.push_back(op == TOpCode::Power ? operatorOrigin_ : 0);
    return out;
  }

  std::int32_t EmitPower(std::int32_t base, std::int32_t exponentSlot) {
    const auto exponent = ConstantOf(exponentSlot);
    if (!exponent) return Emit(TOpCode::Power, base, exponentSlot);
    const auto whole = TruncateToInt32(*exponent);
    if (!whole || *whole != *exponent || *whole == 0 || *whole > UnrolledExponentLimit ||
        *whole < -UnrolledExponentLimit) {
      return Emit(TOpCode::Power, base, exponentSlot);
    }
    // 1 x b is b exactly, so b^1 is b and b^2 is the one product b x b.
    if (*whole == 1) return base;
    if (*whole == 2) return Emit(TOpCode::Square, base);
    return Emit(TOpCode::WholePower, base, 0, 0, *whole);
  }

  std::int32_t EmitProduct(std::int32_t a, std::int32_t b) {
    // 53 + 11 bits fit the extended significand: the extended product is exact and its one
    // rounding to double is the plain double product's.
    if (const auto constant = ConstantOf(b); constant && SignificantBits(*constant) <= 11) {
      return Emit(TOpCode::ScaleExactly, a, b);
    }
    if (const auto constant = ConstantOf(a); constant && SignificantBits(*constant) <= 11) {
      return Emit(TOpCode::ScaleExactly, b, a);
    }
    return Emit(TOpCode::Multiply, a, b);
  }

  std::int32_t EmitQuotient(std::int32_t a, std::int32_t b) {
    // Dividing by a power of two is multiplying by its exact reciprocal.
    if (const auto constant = ConstantOf(b);
        constant && std::fabs(*constant) > DivisorLimit && SignificantBits(*constant) == 1) {
      return Emit(TOpCode::ScaleExactly, a, LeafSlot(0, 1 / *constant));
    }
    return Emit(TOpCode::Divide, a, b);
  }

  std::int32_t EmitFunction(unsigned char code, std::int32_t argument) {
    if (code == SquareCode) return Emit(TOpCode::Square, argument);
    if (code == AbsoluteCode) return Emit(TOpCode::Absolute, argument);
    return Emit(TOpCode::Function, argument, 0, code);
  }

  void Refuse(const TSyntaxFault& fault) {
    program_.Syntax = DiagnoseSyntaxFault(program_.Text, fault);
    program_.SyntaxMessage = SyntaxMessage(*program_.Syntax, Windows1250ToUtf8(program_.Text));
    program_.Instructions.clear();
    program_.PowerOrigins.clear();
  }

  // One left-to-right pass of steps 1, 3 and 5 over group_: an operator takes the value
  // written last and the byte after it, whatever that is, and the pass goes on after that.
  template <typename TEmit>
  std::optional<TSyntaxFault> ReplayOperators(char first, char second, TEmit emit) {
    pass_.clear();
    for (std::size_t k = 0; k < group_.size();) {
      const TItem& item = group_[k];
      const auto byte = static_cast<char>(item.Byte);
      if (byte != first && byte != second) {
        pass_.push_back(item);
        ++k;
        continue;
      }
      if (pass_.empty()) return TSyntaxFault{TSyntaxFaultKind::MissingLeftOperand, item.Origin};
      if (k + 1 == group_.size()) {
        return TSyntaxFault{TSyntaxFaultKind::MissingRightOperand, item.Origin};
      }
      TItem& left = pass_.back();
      operatorOrigin_ = item.Origin;
      left.Slot = emit(byte, left.Slot, group_[k + 1].Slot);
      left.Byte = static_cast<unsigned char>(ValueMark);
      k += 2;
    }
    group_.swap(pass_);
    return std::nullopt;
  }

  // The steps of one group's reduction on the bytes between its brackets; slot receives
  // the group's value.
  std::optional<TSyntaxFault> ReplayGroup(std::int32_t& slot) {
    auto fault = ReplayOperators(
        '^', '^', [&](char, std::int32_t a, std::int32_t b) { return EmitPower(a, b); });
    if (fault) return fault;

    pass_.clear();
    for (std::size_t k = 0; k < group_.size();) {
      const TItem& item = group_[k];
      if (!IsFunctionCode(item.Byte)) {
        pass_.push_back(item);
        ++k;
        continue;
      }
      if (k + 1 == group_.size()) {
        return TSyntaxFault{TSyntaxFaultKind::MissingArgument, item.Origin};
      }
      pass_.push_back({static_cast<unsigned char>(ValueMark),
                       EmitFunction(item.Byte, group_[k + 1].Slot), item.Origin});
      k += 2;
    }
    group_.swap(pass_);

    fault = ReplayOperators('*', '/', [&](char byte, std::int32_t a, std::int32_t b) {
      return byte == '*' ? EmitProduct(a, b) : EmitQuotient(a, b);
    });
    if (fault) return fault;

    if (group_.front().Byte == LeadingMinusCode) {
      if (group_.size() == 1) {
        return TSyntaxFault{TSyntaxFaultKind::MissingNegated, group_.front().Origin};
      }
      group_.front().Slot = Emit(TOpCode::Negate, group_[1].Slot);
      group_.front().Byte = static_cast<unsigned char>(ValueMark);
      group_.erase(group_.begin() + 1);
    }

    fault = ReplayOperators('+', '-', [&](char byte, std::int32_t a, std::int32_t b) {
      return Emit(byte == '+' ? TOpCode::Add : TOpCode::Subtract, a, b);
    });
    if (fault) return fault;

    if (group_.size() != 1)
      return TSyntaxFault{TSyntaxFaultKind::ValuesSideBySide, group_[1].Origin};
    slot = group_.front().Slot;
    return std::nullopt;
  }

 private:
  TProgram& program_;
  const TParameterValues* parameters_;
  std::map<std::pair<char, std::uint64_t>, std::int32_t> leaves_;
  std::vector<TItem> group_, pass_;
  std::size_t operatorOrigin_ = 0;  // of the operator being replayed
};

}  // namespace

TProgram CompileFormula(std::string_view formula, const TParameterValues* parameters) {
  TProgram program;
  program.Text = formula;
  if (parameters) program.Parameters = *parameters;
  TCompiler compiler(program, parameters);
  compiler.Compile(formula);
  program.VectorIndex.assign(program.Slots.size(), -1);
  for (std::size_t slot = 0; slot < program.Slots.size(); ++slot) {
    if (program.Slots[slot].Dependence & OnY) program.VectorIndex[slot] = program.VectorCount++;
  }
  for (std::size_t step = 0; step + 1 < program.Instructions.size(); ++step) {
    const TInstruction& instruction = program.Instructions[step];
    const auto index = static_cast<std::int32_t>(step);
    switch (program.Slots[static_cast<std::size_t>(instruction.Out)].Dependence) {
      case OnNeither:
        program.LayerSteps.push_back(index);
        break;
      case OnX:
        program.RowSteps.push_back(index);
        break;
      case OnY:
        program.ColumnSteps.push_back(index);
        break;
      case OnBoth:
        program.NodeSteps.push_back(index);
        break;
    }
  }
  return program;
}

}  // namespace tsurf::detail
