/*
 * Finds the formula notes by scanning the keyword-replaced token text of the formula wrapped in
 * brackets. State_.Origins maps each token back to its 1-based position in formula_, because the
 * wrapping bracket takes index 0, and Piece cuts the quoted text with those positions. Find walks
 * the tokens once. Number and Function look ahead and write the notes that span several tokens.
 * FractionalPowerNote works on the raw formula instead, through OperandStart and OperandEnd.
 * NoteMessage fills a kind's template with a note's fields.
 */
#include "formula/FormulaNotes.h"

#include <algorithm>
#include <charconv>

#include "formula/Calcul.h"
#include "formula/FormulaText.h"

namespace tsurf {
namespace {

bool IsCapital(unsigned char byte) { return byte >= 'A' && byte <= 'Z'; }
bool IsLetter(unsigned char byte) { return IsCapital(byte) || (byte >= 'a' && byte <= 'z'); }
bool IsDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }
bool IsOperator(unsigned char byte) {
  return byte == '+' || byte == '-' || byte == '*' || byte == '/' || byte == '^';
}

const char* FunctionName(unsigned char code) {
  switch (code) {
    case SineCode:
      return "sine";
    case CosineCode:
      return "cosine";
    case ExponentialCode:
      return "exponential";
    case LogarithmCode:
      return "logarithm";
    case ArcTangentCode:
      return "arc tangent";
    case TangentCode:
      return "tangent";
    case SquareCode:
      return "square";
    case SquareRootCode:
      return "square root";
    case AbsoluteCode:
      return "absolute value";
    case ArcSineCode:
      return "arc sine";
    case ArcCosineCode:
      return "arc cosine";
    default:
      return "factorial";
  }
}

// The shortest text that reads back as value.
std::string NumberText(double value) {
  // The shortest text that reads back as a double has at most 24 characters, so 32 bytes always
  // hold it.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// The formula's characters first .. last (counted from 1) as shown in messages.
std::string Piece(std::string_view formula, std::size_t first, std::size_t last) {
  // A range that is out of order or runs past the end gives an empty piece rather than a partial
  // one.
  if (first < 1 || last < first || last > formula.size()) return {};
  return Windows1250ToUtf8(formula.substr(first - 1, last - first + 1));
}

// The index of the bracket that pairs with the one at index, searching in step (+1 from
// an opening bracket, -1 from a closing one); npos when there is none.
std::size_t MatchingBracket(std::string_view text, std::size_t index, int step) {
  // Depth counts the bracket at index itself, so it returns to 0 only at its partner. A byte at
  // index that is not a bracket gives index back at once.
  int depth = 0;
  for (std::size_t k = index; k < text.size(); k += static_cast<std::size_t>(step)) {
    if (text[k] == '(') depth += step;
    if (text[k] == ')') depth -= step;
    if (depth == 0) return k;
    // Stops before k would wrap below 0 when a backward search reaches the first byte unpaired.
    if (k == 0 && step < 0) break;
  }
  return std::string_view::npos;
}

bool IsPieceByte(unsigned char byte) { return IsLetter(byte) || IsDigit(byte) || byte == '.'; }

// The 0-based end (exclusive) of the operand that starts at index: a bracketed group, or a
// run of letters, digits and points.
std::size_t OperandEnd(std::string_view text, std::size_t index) {
  if (index >= text.size()) return index;
  if (text[index] == '(') {
    const std::size_t close = MatchingBracket(text, index, 1);
    return close == std::string_view::npos ? text.size() : close + 1;
  }
  std::size_t end = index;
  while (end < text.size() && IsPieceByte(static_cast<unsigned char>(text[end]))) ++end;
  // A byte that is neither a group nor a piece byte still counts as a one-byte operand, so the
  // caller always moves forward.
  return std::max(end, index + 1);
}

// The 0-based start of the operand that ends just before index.
std::size_t OperandStart(std::string_view text, std::size_t index) {
  if (index == 0) return 0;
  if (text[index - 1] == ')') {
    const std::size_t open = MatchingBracket(text, index - 1, -1);
    return open == std::string_view::npos ? 0 : open;
  }
  std::size_t start = index;
  while (start > 0 && IsPieceByte(static_cast<unsigned char>(text[start - 1]))) --start;
  // As in OperandEnd, the operand is at least the single byte before index.
  return std::min(start, index - 1);
}

// A bracketed argument loses its brackets when it is a single value.
std::string Unbracketed(const std::string& argument) {
  // Only the first byte is checked, and the last byte is assumed to close it. For example, "(x)"
  // gives "x", while "(-x)" and "(a(b))" are kept as they are.
  if (argument.size() < 2 || argument.front() != '(') return argument;
  const std::string inner = argument.substr(1, argument.size() - 2);
  const bool single = std::none_of(inner.begin(), inner.end(), [](char byte) {
    return IsOperator(static_cast<unsigned char>(byte)) || byte == '(';
  });
  return single ? inner : argument;
}

// Only keywords are replaced, not values, so letters such as X stay in the tokens, and each note
// can name the letter it quotes.
class TNoteFinder {
 public:
  explicit TNoteFinder(std::string_view formula) : formula_(formula) {
    detail::WrapAndReplaceKeywords(formula, state_);
  }

  std::vector<TFormulaNote> Find() {
    const std::string& tokens = state_.Tokens;
    // Starts at 1 and stops before the last token, so the wrapping brackets are never examined.
    // Each branch sets the next k itself.
    for (std::size_t k = 1; k + 1 < tokens.size();) {
      const auto byte = static_cast<unsigned char>(tokens[k]);
      const std::size_t at = state_.Origins[k];
      if (IsDigit(byte) || byte == '.') {
        k = Number(k);
      } else if (byte == 'P') {
        k += 2;  // PI: the byte after the P goes with it
      } else if (UnwrittenLetters.find(static_cast<char>(byte)) != std::string_view::npos) {
        Add(TNoteKind::UnwrittenVariable, at, 1);
        ++k;
      } else if (IsCapital(byte) && !detail::IsValueStart(byte)) {
        Add(byte == 'E' ? TNoteKind::LetterE : TNoteKind::StrayLetter, at, 1);
        ++k;
      } else if (IsFunctionCode(byte)) {
        Function(k);
        ++k;
      } else {
        // Value marks, brackets, operators and the leading minus are part of the language, and
        // anything else is a stray character.
        const bool inLanguage = IsOperator(byte) || byte == '(' || byte == ')' ||
                                byte == LeadingMinusCode || detail::IsValueStart(byte);
        if (!inLanguage) Add(TNoteKind::StrayCharacter, at, 1);
        ++k;
      }
    }
    // Number and Function can add notes at earlier positions than ones added before, so the notes
    // are sorted. Stable sorting keeps the order of discovery for equal positions.
    std::stable_sort(
        notes_.begin(), notes_.end(),
        [](const TFormulaNote& a, const TFormulaNote& b) { return a.Position < b.Position; });
    return std::move(notes_);
  }

 private:
  void Add(TNoteKind kind, std::size_t position, std::size_t length, std::string readAs = {},
           std::string write = {}) {
    notes_.push_back({kind, position, length, std::move(readAs), std::move(write)});
  }

  // A number's text runs over the bytes of the value-start set, letters included.
  std::size_t Number(std::size_t k) {
    const std::string& tokens = state_.Tokens;
    // Stops before the closing wrapper, as the value replacement does. For "2x" the tokens are
    // "(2X)", the run is "2X", and the note reads it as 2 and suggests "2*x".
    std::size_t end = k + 1;
    while (end + 1 < tokens.size() &&
           detail::IsValueStart(static_cast<unsigned char>(tokens[end]))) {
      ++end;
    }
    const std::string_view text = std::string_view(tokens).substr(k, end - k);
    const auto firstLetter = std::find_if(text.begin(), text.end(), [](char byte) {
      return IsCapital(static_cast<unsigned char>(byte));
    });
    if (firstLetter != text.end()) {
      const std::size_t first = state_.Origins[k], last = state_.Origins[end - 1];
      const std::string typed = Piece(formula_, first, last);
      const auto digits = static_cast<std::size_t>(firstLetter - text.begin());
      // The star goes in front of the first letter of the typed text. The run holds only ASCII
      // bytes, so the token count digits is also a valid byte offset into typed.
      Add(TNoteKind::NumberWithLetters, first, last - first + 1,
          NumberText(detail::ReadFormulaNumber(text)),
          typed.substr(0, digits) + "*" + typed.substr(digits));
    }
    return end;
  }

  void Function(std::size_t k) {
    const std::string& tokens = state_.Tokens;
    const auto code = static_cast<unsigned char>(tokens[k]);
    const std::size_t at = state_.Origins[k];
    // F takes in whatever follows it; a bracket taken in no longer pairs.
    if (code == FactorialCode && at < formula_.size() &&
        IsLetter(static_cast<unsigned char>(formula_[at - 1])) &&
        !IsLetter(static_cast<unsigned char>(formula_[at]))) {
      // The keyword F consumes two bytes. When the byte at 1-based position at + 1 is not a
      // letter, a bracket or digit was swallowed. Checking formula_[at - 1] confirms that the
      // token came from an actual letter.
      Add(TNoteKind::FactorialTakesIn, at, 2);
    }
    // The function applies to the value after it once the powers are done.
    std::size_t argumentEnd = k + 1;
    // An argument that would be the closing wrapper leaves nothing to raise to a power.
    if (argumentEnd + 1 >= tokens.size()) return;
    if (tokens[argumentEnd] == '(') {
      argumentEnd = MatchingBracket(tokens, argumentEnd, 1);
      if (argumentEnd == std::string::npos) return;
    } else if (IsDigit(static_cast<unsigned char>(tokens[argumentEnd])) ||
               tokens[argumentEnd] == '.') {
      // A number argument runs on over value-start bytes, as in Number, but stops before the
      // closing wrapper.
      while (argumentEnd + 2 < tokens.size() &&
             detail::IsValueStart(static_cast<unsigned char>(tokens[argumentEnd + 1]))) {
        ++argumentEnd;
      }
    }
    // Any other argument is the single token at k + 1, and only a "^" right after it calls for the
    // note.
    if (argumentEnd + 2 >= tokens.size() || tokens[argumentEnd + 1] != '^') return;
    const std::size_t last = state_.Origins[argumentEnd];
    const std::size_t caret = state_.Origins[argumentEnd + 1];
    const std::size_t argumentFirst = state_.Origins[k + 1];
    if (last < at || caret > formula_.size()) return;
    const std::string function = Piece(formula_, at, last);
    const std::string argument = Piece(formula_, argumentFirst, last);
    // Caret is 1-based, so as a 0-based index it points just past the "^". OperandEnd then gives
    // the inclusive 1-based end of the exponent. For "sin(x)^2", at is 1, last is 6, caret is 7
    // and exponentEnd is 8. The note reads "sine of x^2" and suggests "(sin(x))^2".
    const std::size_t exponentEnd = OperandEnd(formula_, caret);
    const std::string exponent = Piece(formula_, caret + 1, exponentEnd);
    Add(TNoteKind::FunctionThenPower, at, exponentEnd - at + 1,
        std::string(FunctionName(code)) + " of " + Unbracketed(argument) + "^" + exponent,
        "(" + function + ")^" + exponent);
  }

  // A view of the caller's text, so the text must outlive the finder. FindFormulaNotes keeps the
  // finder within one call.
  std::string_view formula_;
  TFormulaState state_;
  std::vector<TFormulaNote> notes_;
};

}  // namespace

const char* NoteTemplate(TNoteKind kind) {
  switch (kind) {
    case TNoteKind::NumberWithLetters:
      return "\"{text}\" at position {position} is read as {read}: write {write}";
    case TNoteKind::FunctionThenPower:
      return "\"{text}\" at position {position} is the {read}: write {write}";
    case TNoteKind::FractionalPowerOfNegative:
      return "\"{text}\" at position {position} is 1 wherever its base is negative, as it is in "
             "part of the box: write {write} or mind the domain";
    case TNoteKind::LetterE:
      return "\"{text}\" at position {position} is a stray letter, read as a tiny number "
             "(1e-20): write exp(1) for e";
    case TNoteKind::StrayLetter:
      return "\"{text}\" at position {position} is a stray letter, read as a tiny number "
             "(1e-20)";
    case TNoteKind::StrayCharacter:
      return "\"{text}\" at position {position} is not part of a formula and is read as a tiny "
             "number (1e-20)";
    case TNoteKind::UnwrittenVariable:
      return "\"{text}\" at position {position} is read as 0: the variables are x, y and z";
    case TNoteKind::FactorialTakesIn:
      return "\"{text}\" at position {position}: F takes in the character after it, so the "
             "factorial is written fa(3)";
  }
  return "";
}

std::vector<TFormulaNote> FindFormulaNotes(std::string_view formula) {
  return TNoteFinder(formula).Find();
}

// CaretPosition counts from 1, so it must be at least 1. Caret is the 0-based index of the "^".
TFormulaNote FractionalPowerNote(std::string_view formula, std::size_t caretPosition) {
  const std::size_t caret = caretPosition - 1;
  const std::size_t baseStart = OperandStart(formula, caret);
  const std::size_t exponentEnd = OperandEnd(formula, caret + 1);
  // The base runs from 1-based baseStart + 1 to caret, which is the character just before the "^".
  // For "(x-1)^0.5" the base is "(x-1)" at positions 1 to 5. The exponent is "0.5" at positions 7
  // to 9, and the suggestion is "exp(0.5*ln(x-1))".
  std::string base = Piece(formula, baseStart + 1, caret);
  // ln takes a bracketed group's inside as its argument.
  if (formula[baseStart] == '(' && MatchingBracket(formula, baseStart, 1) + 1 == caret) {
    base = base.substr(1, base.size() - 2);
  }
  const std::string exponent = Piece(formula, caret + 2, exponentEnd);
  // The note quotes base, caret and exponent, from 1-based baseStart + 1 through exponentEnd.
  return {TNoteKind::FractionalPowerOfNegative, baseStart + 1, exponentEnd - baseStart, "",
          "exp(" + exponent + "*ln(" + base + "))"};
}

std::string NoteMessage(const TFormulaNote& note, std::string_view shownFormula) {
  std::string message;
  const std::string_view pattern = NoteTemplate(note.Kind);
  const struct {
    std::string_view Name;
    std::string Value;
  } fields[] = {
      {"{text}", Utf8Characters(shownFormula, note.Position - 1, note.Length)},
      {"{position}", std::to_string(note.Position)},
      {"{read}", note.ReadAs},
      {"{write}", note.Write},
  };
  // Only the template is scanned, so a substituted value that happens to contain a placeholder
  // name is never replaced again. A brace that starts no field is copied as it is.
  for (std::size_t k = 0; k < pattern.size();) {
    const auto field = std::find_if(std::begin(fields), std::end(fields), [&](const auto& f) {
      return pattern.substr(k).starts_with(f.Name);
    });
    if (field != std::end(fields)) {
      message += field->Value;
      k += field->Name.size();
    } else {
      message += pattern[k++];
    }
  }
  return message;
}

}  // namespace tsurf
