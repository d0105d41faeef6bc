#pragma once
// The syntax faults of a formula and their messages. The reduction meets a fault where the
// token text breaks what a step needs; the message then names what the user most likely
// has to change, a blank, an "=", a character or a name outside the language, before the
// structural fault itself, quoting the offending characters with their position.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsurf {

enum class TSyntaxFaultKind : std::uint8_t {
  // Met by the reduction.
  NameCutOff,  // a name or PI took in the closing bracket at the end
  UnpairedOpening,
  UnpairedClosing,
  EmptyBrackets,
  MissingLeftOperand,   // an operator first in its group
  MissingRightOperand,  // an operator last in its group
  MissingArgument,      // a function code last in its group
  MissingNegated,       // a leading minus alone in its group
  ValuesSideBySide,     // more than one byte left in a group after the sums
  // Found in the text of a formula that the reduction refused.
  EqualsSign,
  Blank,
  ForeignCharacter,
  UnknownName,
  FactorialTakesIn,    // F followed by no letter takes in the character after it
  MinusAfterOperator,  // a minus straight after another operator is no leading minus
  // Found in the text of a formula whose fault was two values side by side.
  DoubleStar,               // "**", the power of other languages
  FunctionWithoutBrackets,  // a function name with an operator straight after it
};
inline constexpr int SyntaxFaultKindCount = 17;

// The names of the language in lower case, a longer name before any shorter one it begins
// with: a run of letters is read as these names one after another. The factorial, F with
// any one character after it, is not among them.
inline constexpr std::string_view LanguageNames[] = {
    "arcsin", "arccos", "arctan", "sqrt", "sqr", "sin", "cos", "tan",
    "exp",    "abs",    "ln",     "pi",   "x",   "y",   "z",
};

struct TSyntaxFault {
  TSyntaxFaultKind Kind;
  std::size_t Position;  // in the formula, counted from 1
  friend bool operator==(const TSyntaxFault&, const TSyntaxFault&) = default;
};

// What a syntax message names: its kind and the characters of the formula it quotes.
struct TSyntaxDiagnosis {
  TSyntaxFaultKind Kind = TSyntaxFaultKind::ValuesSideBySide;
  std::size_t Position = 1;  // the first character quoted, counted from 1
  std::size_t Length = 1;    // the characters quoted, at least 1
  friend bool operator==(const TSyntaxDiagnosis&, const TSyntaxDiagnosis&) = default;
};

// The message of a kind with the placeholders {text} (the quoted characters) and
// {position}, without the leading "Syntax error: ".
const char* SyntaxMessageTemplate(TSyntaxFaultKind kind);

// What to tell about a fault that the reduction met in formula (Windows-1250 bytes): "="
// anywhere; else the first blank, character outside the language, unknown name, F taking
// in a bracket or minus after an operator from the left; for two values side by side, a
// "**" or a function name that an operator follows, if any; else the fault itself, with
// the characters of the piece it lies in.
TSyntaxDiagnosis DiagnoseSyntaxFault(std::string_view formula, const TSyntaxFault& fault);

// "Syntax error: " and the kind's message. The quoted characters are taken from
// shownFormula, the formula as the user typed it (UTF-8, character k being formula byte k,
// as Utf8ToWindows1250 maps them), so that a character the code page lacks is quoted as
// typed.
std::string SyntaxMessage(const TSyntaxDiagnosis& diagnosis, std::string_view shownFormula);

// The engine's message for a fault in formula (Windows-1250 bytes).
std::string FormulaSyntaxMessage(std::string_view formula, const TSyntaxFault& fault);

}  // namespace tsurf
