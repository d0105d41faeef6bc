#include "formula/SyntaxFault.h"

#include <algorithm>
#include <optional>

#include "formula/Calcul.h"

namespace tsurf {
namespace {

bool IsLetter(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}
bool IsDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }
bool IsOperator(unsigned char byte) {
  return byte == '+' || byte == '-' || byte == '*' || byte == '/' || byte == '^';
}
// The no-break space (0xA0 in Windows-1250) is what some programs paste for a blank.
bool IsBlank(unsigned char byte) {
  return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n' || byte == 0xA0;
}
bool IsInLanguage(unsigned char byte) {
  return IsLetter(byte) || IsDigit(byte) || IsOperator(byte) || byte == '.' || byte == '(' ||
         byte == ')';
}

char Lower(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// The length of the language name that the letters at the start of run begin with, or 0.
// The parameters b, c and d are names wherever they stand; a only where no letter follows
// it, since a letter after it makes it the start of a function name.
std::size_t NameAt(std::string_view run) {
  for (const std::string_view name : LanguageNames) {
    if (run.size() < name.size()) continue;
    if (std::equal(name.begin(), name.end(), run.begin(),
                   [](char a, char b) { return a == Lower(b); })) {
      return name.size();
    }
  }
  const char first = Lower(run.front());
  if (first == 'b' || first == 'c' || first == 'd' || (first == 'a' && run.size() == 1)) return 1;
  return 0;
}

std::size_t LetterRunEnd(std::string_view formula, std::size_t start) {
  std::size_t end = start;
  while (end < formula.size() && IsLetter(static_cast<unsigned char>(formula[end]))) ++end;
  return end;
}

// The cause of a fault among the letters from start to end: an unknown name (the whole run
// is quoted) or F taking in the character after the run.
std::optional<TSyntaxDiagnosis> DiagnoseLetters(std::string_view formula, std::size_t start,
                                                std::size_t end) {
  for (std::size_t k = start; k < end;) {
    if (Lower(formula[k]) == 'f') {
      if (k + 1 < end) {
        k += 2;
        continue;
      }
      // A formula that ends in F has its name cut off, which the fault itself tells.
      if (end == formula.size()) return std::nullopt;
      return TSyntaxDiagnosis{TSyntaxFaultKind::FactorialTakesIn, k + 1, 2};
    }
    const std::size_t length = NameAt(formula.substr(k, end - k));
    if (length == 0) return TSyntaxDiagnosis{TSyntaxFaultKind::UnknownName, start + 1, end - start};
    k += length;
  }
  return std::nullopt;
}

// The function names of the language, which take their argument after them.
bool IsFunctionName(std::string_view name) {
  for (const std::string_view function :
       {"arcsin", "arccos", "arctan", "sqrt", "sqr", "sin", "cos", "tan", "exp", "abs", "ln"}) {
    if (name == function) return true;
  }
  return false;
}

// Two values side by side where the user most likely wrote another language's power, or
// a function with an operator straight after its name (cos+x): the first such place from
// the left. Names are read as the language reads a run of letters, longest first.
std::optional<TSyntaxDiagnosis> DiagnoseSideBySide(std::string_view formula) {
  for (std::size_t k = 0; k < formula.size();) {
    if (formula.substr(k).starts_with("**"))
      return TSyntaxDiagnosis{TSyntaxFaultKind::DoubleStar, k + 1, 2};
    if (!IsLetter(static_cast<unsigned char>(formula[k]))) {
      ++k;
      continue;
    }
    const std::size_t end = LetterRunEnd(formula, k);
    std::size_t last = k, lastLength = 0;
    for (std::size_t name = k; name < end;) {
      const std::size_t length = Lower(formula[name]) == 'f'
                                     ? std::min<std::size_t>(2, end - name)
                                     : NameAt(formula.substr(name, end - name));
      if (length == 0) break;
      last = name;
      lastLength = length;
      name += length;
    }
    std::string name(formula.substr(last, lastLength));
    std::transform(name.begin(), name.end(), name.begin(), Lower);
    if (lastLength > 0 && last + lastLength == end && end < formula.size() &&
        IsOperator(static_cast<unsigned char>(formula[end])) && IsFunctionName(name)) {
      return TSyntaxDiagnosis{TSyntaxFaultKind::FunctionWithoutBrackets, last + 1, lastLength};
    }
    k = end;
  }
  return std::nullopt;
}

// The characters of the piece that starts at index: a bracketed group, a number with the
// letters it takes in, or a run of letters.
std::size_t PieceLength(std::string_view formula, std::size_t index) {
  const auto byte = static_cast<unsigned char>(formula[index]);
  if (byte == '(') {
    int depth = 0;
    for (std::size_t k = index; k < formula.size(); ++k) {
      if (formula[k] == '(') ++depth;
      if (formula[k] == ')' && --depth == 0) return k - index + 1;
    }
    return 1;
  }
  std::size_t end = index;
  while (end < formula.size() &&
         (IsDigit(static_cast<unsigned char>(formula[end])) || formula[end] == '.')) {
    ++end;
  }
  end = LetterRunEnd(formula, end);
  return std::max<std::size_t>(end - index, 1);
}

std::size_t FaultLength(std::string_view formula, TSyntaxFaultKind kind, std::size_t index) {
  switch (kind) {
    case TSyntaxFaultKind::NameCutOff:
      return formula.size() - index;
    case TSyntaxFaultKind::EmptyBrackets:
      return 2;
    case TSyntaxFaultKind::MissingArgument:
    case TSyntaxFaultKind::ValuesSideBySide:
      return PieceLength(formula, index);
    default:
      return 1;
  }
}

}  // namespace

const char* SyntaxMessageTemplate(TSyntaxFaultKind kind) {
  switch (kind) {
    case TSyntaxFaultKind::NameCutOff:
      return "name \"{text}\" cut off by the end of the formula at position {position}";
    case TSyntaxFaultKind::UnpairedOpening:
    case TSyntaxFaultKind::UnpairedClosing:
      return "unpaired bracket \"{text}\" at position {position}";
    case TSyntaxFaultKind::EmptyBrackets:
      return "empty brackets \"{text}\" at position {position}";
    case TSyntaxFaultKind::MissingLeftOperand:
      return "operator \"{text}\" without a left operand at position {position}";
    case TSyntaxFaultKind::MissingRightOperand:
      return "operator \"{text}\" without a right operand at position {position}";
    case TSyntaxFaultKind::MissingArgument:
      return "function \"{text}\" without its bracketed argument at position {position}";
    case TSyntaxFaultKind::MissingNegated:
      return "operator \"{text}\" without an operand at position {position}";
    case TSyntaxFaultKind::ValuesSideBySide:
      return "two values side by side: \"{text}\" at position {position}";
    case TSyntaxFaultKind::EqualsSign:
      return "the formula is f in f(x,y,z) = 0: leave out \"{text}\" at position {position}";
    case TSyntaxFaultKind::Blank:
      return "blank at position {position}: formulas are written without blanks";
    case TSyntaxFaultKind::ForeignCharacter:
      return "character \"{text}\" at position {position} is not part of a formula";
    case TSyntaxFaultKind::UnknownName:
      return "unknown name \"{text}\" at position {position}";
    case TSyntaxFaultKind::FactorialTakesIn:
      return "\"{text}\" at position {position}: F takes in the character after it, so the "
             "factorial is written fa(3)";
    case TSyntaxFaultKind::MinusAfterOperator:
      return "\"{text}\" at position {position}: a minus after an operator needs brackets, "
             "as in x*(-y)";
    case TSyntaxFaultKind::DoubleStar:
      return "{text} is no operator: write ^ (at position {position})";
    case TSyntaxFaultKind::FunctionWithoutBrackets:
      return "{text} needs its argument in brackets: {text}(...) (at position {position})";
  }
  return "";
}

TSyntaxDiagnosis DiagnoseSyntaxFault(std::string_view formula, const TSyntaxFault& fault) {
  if (const std::size_t equals = formula.find('='); equals != std::string_view::npos) {
    return {TSyntaxFaultKind::EqualsSign, equals + 1, formula.size() - equals};
  }
  for (std::size_t k = 0; k < formula.size();) {
    const auto byte = static_cast<unsigned char>(formula[k]);
    if (IsBlank(byte)) {
      std::size_t end = k;
      while (end < formula.size() && IsBlank(static_cast<unsigned char>(formula[end]))) ++end;
      return {TSyntaxFaultKind::Blank, k + 1, end - k};
    }
    if (!IsInLanguage(byte)) return {TSyntaxFaultKind::ForeignCharacter, k + 1, 1};
    if (byte == '-' && k > 0 && IsOperator(static_cast<unsigned char>(formula[k - 1]))) {
      return {TSyntaxFaultKind::MinusAfterOperator, k, 2};
    }
    if (IsLetter(byte)) {
      const std::size_t end = LetterRunEnd(formula, k);
      if (const auto cause = DiagnoseLetters(formula, k, end)) return *cause;
      k = end;
      continue;
    }
    ++k;
  }
  if (fault.Kind == TSyntaxFaultKind::ValuesSideBySide) {
    if (const auto cause = DiagnoseSideBySide(formula)) return *cause;
  }
  // Only the wrapping brackets lie outside the formula, and no fault is placed on them;
  // the clamp keeps the quote inside the text all the same.
  if (formula.empty()) return {fault.Kind, 1, 1};
  const std::size_t index = std::clamp<std::size_t>(fault.Position, 1, formula.size()) - 1;
  return {fault.Kind, index + 1, std::max<std::size_t>(FaultLength(formula, fault.Kind, index), 1)};
}

std::string SyntaxMessage(const TSyntaxDiagnosis& diagnosis, std::string_view shownFormula) {
  std::string message = "Syntax error: ";
  const std::string_view pattern = SyntaxMessageTemplate(diagnosis.Kind);
  constexpr std::string_view Text = "{text}", Position = "{position}";
  for (std::size_t k = 0; k < pattern.size();) {
    if (pattern.substr(k).starts_with(Text)) {
      message += Utf8Characters(shownFormula, diagnosis.Position - 1, diagnosis.Length);
      k += Text.size();
    } else if (pattern.substr(k).starts_with(Position)) {
      message += std::to_string(diagnosis.Position);
      k += Position.size();
    } else {
      message += pattern[k++];
    }
  }
  return message;
}

std::string FormulaSyntaxMessage(std::string_view formula, const TSyntaxFault& fault) {
  return SyntaxMessage(DiagnoseSyntaxFault(formula, fault), Windows1250ToUtf8(formula));
}

}  // namespace tsurf
