// Compiles a formula: tokenizes it once, then replays the group reductions on the token
// structure (which does not depend on the values) and records each reduction as an
// operation on value slots.

#include <bit>
#include <cmath>
#include <cstring>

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
  return std::bit_width(significand) - std::countr_zero(significand);
}

class TCompiler {
 public:
  explicit TCompiler(TProgram& program) : program_(program) {}

  void Compile(std::string_view formula) {
    TFormulaState state;
    state.Tokens.reserve(formula.size() + 2);
    state.Tokens += '(';
    state.Tokens += formula;
    state.Tokens += ')';
    state.Origins.resize(state.Tokens.size());
    for (std::size_t k = 0; k < state.Origins.size(); ++k) state.Origins[k] = k;
    ReplaceKeywordsTracked(state.Tokens, &state.Origins);
    std::vector<TValueSource> sources;
    try {
      ReplaceValuesTracked(state.Tokens, &state.Origins, sources);
    } catch (const TFloatFault& fault) {
      program_.NumberFault = fault.Kind();
      return;
    }
    if (const auto fault = FindBracketFault(state, formula.size())) {
      program_.SyntaxMessage = fault->Message();
      return;
    }
    items_.reserve(state.Tokens.size());
    for (std::size_t k = 0; k < state.Tokens.size(); ++k) {
      items_.push_back({static_cast<unsigned char>(state.Tokens[k]),
                        LeafSlot(sources[k].Letter, sources[k].Constant), state.Origins[k]});
    }
    while (items_.size() > 1) {
      std::size_t close = 0;
      while (items_[close].Byte != ')') ++close;
      std::size_t open = close;
      while (items_[open].Byte != '(') --open;
      if (const auto fault = ReplayGroup(open, close)) {
        program_.SyntaxMessage = fault->Message();
        program_.Instructions.clear();
        return;
      }
    }
    program_.Result = items_[0].Slot;
    program_.Instructions.push_back(TInstruction{});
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
    const auto& slots = program_.Slots;
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
      if (slots[slot].IsLeaf && slots[slot].Letter == letter &&
          std::bit_cast<std::uint64_t>(slots[slot].Constant) ==
              std::bit_cast<std::uint64_t>(constant)) {
        return static_cast<std::int32_t>(slot);
      }
    }
    const TDependence dependence = letter == 'X' ? OnX : letter == 'Y' ? OnY : OnNeither;
    return NewSlot({dependence, true, letter, constant});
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

  // Bytes first .. first + count - 1 become one value in slot.
  void Merge(std::size_t first, std::size_t count, std::int32_t slot) {
    count = std::min(count, items_.size() - first);
    items_[first].Byte = static_cast<unsigned char>(ValueMark);
    items_[first].Slot = slot;
    const auto from = items_.begin() + static_cast<std::ptrdiff_t>(first + 1);
    items_.erase(from, from + static_cast<std::ptrdiff_t>(count - 1));
  }

  template <typename TEmit>
  std::optional<TSyntaxFault> ReplayOperators(std::size_t open, std::size_t& close, char first,
                                              char second, TEmit emit) {
    for (std::size_t k = open + 1; k < close;) {
      const auto byte = static_cast<char>(items_[k].Byte);
      if (byte != first && byte != second) {
        ++k;
        continue;
      }
      if (k == open + 1)
        return TSyntaxFault{TSyntaxFaultKind::MissingLeftOperand, items_[k].Origin};
      if (k + 1 == close)
        return TSyntaxFault{TSyntaxFaultKind::MissingRightOperand, items_[k].Origin};
      Merge(k - 1, 3, emit(byte, items_[k - 1].Slot, items_[k + 1].Slot));
      close -= 2;
    }
    return std::nullopt;
  }

  std::optional<TSyntaxFault> ReplayGroup(std::size_t open, std::size_t close) {
    if (open + 1 >= close) {
      if (items_.size() != 2)
        return TSyntaxFault{TSyntaxFaultKind::EmptyBrackets, items_[open].Origin};
      Merge(open, 3, items_[open + 1].Slot);
      return std::nullopt;
    }
    auto fault = ReplayOperators(open, close, '^', '^', [&](char, std::int32_t a, std::int32_t b) {
      return EmitPower(a, b);
    });
    if (fault) return fault;
    for (std::size_t k = open + 1; k < close;) {
      if (!IsFunctionCode(items_[k].Byte)) {
        ++k;
        continue;
      }
      if (k + 1 == close) return TSyntaxFault{TSyntaxFaultKind::MissingArgument, items_[k].Origin};
      Merge(k, 2, EmitFunction(items_[k].Byte, items_[k + 1].Slot));
      close -= 1;
    }
    fault = ReplayOperators(open, close, '*', '/', [&](char byte, std::int32_t a, std::int32_t b) {
      return byte == '*' ? EmitProduct(a, b) : EmitQuotient(a, b);
    });
    if (fault) return fault;
    if (items_[open + 1].Byte == LeadingMinusCode) {
      if (open + 2 == close)
        return TSyntaxFault{TSyntaxFaultKind::MissingNegated, items_[open + 1].Origin};
      Merge(open + 1, 2, Emit(TOpCode::Negate, items_[open + 2].Slot));
      close -= 1;
    }
    fault = ReplayOperators(open, close, '+', '-', [&](char byte, std::int32_t a, std::int32_t b) {
      return Emit(byte == '+' ? TOpCode::Add : TOpCode::Subtract, a, b);
    });
    if (fault) return fault;
    if (close != open + 2)
      return TSyntaxFault{TSyntaxFaultKind::ValuesSideBySide, items_[open + 2].Origin};
    Merge(open, 3, items_[open + 1].Slot);
    return std::nullopt;
  }

 private:
  TProgram& program_;
  std::vector<TItem> items_;
};

}  // namespace

TProgram CompileFormula(std::string_view formula) {
  TProgram program;
  program.Text = formula;
  TCompiler compiler(program);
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
