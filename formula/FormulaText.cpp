#include "formula/FormulaText.h"

#include <algorithm>
#include <numbers>
#include <optional>

namespace tsurf {
namespace {

bool IsCapital(int byte) { return byte >= 'A' && byte <= 'Z'; }

bool IsTrigger(unsigned char byte) { return byte == '-' || IsCapital(byte); }

// A position past the end holds no byte and so matches no letter.
int ByteAt(const std::string& text, std::size_t position) {
  return position < text.size() ? static_cast<unsigned char>(text[position]) : -1;
}

struct TKeyword {
  unsigned char Code;
  std::size_t Length;
};

// The keyword-table row that the capital at i meets. Only the listed letters are looked
// at; the rest of a name is removed unseen, so COT is the cosine and ARCTG takes in the
// byte after it.
std::optional<TKeyword> MatchKeyword(const std::string& text, std::size_t i) {
  switch (text[i]) {
    case 'S':
      if (ByteAt(text, i + 2) == 'N') return TKeyword{SineCode, 3};
      if (ByteAt(text, i + 2) == 'R') {
        return ByteAt(text, i + 3) == 'T' ? TKeyword{SquareRootCode, 4} : TKeyword{SquareCode, 3};
      }
      return std::nullopt;
    case 'A':
      // A letter a that no letter follows is the parameter a: no function name is one
      // letter long, and so no formula that ran before reads differently.
      if (!IsCapital(ByteAt(text, i + 1))) return std::nullopt;
      switch (ByteAt(text, i + 3)) {
        case 'C':
          return TKeyword{ArcCosineCode, 6};
        case 'S':
          return TKeyword{ArcSineCode, 6};
        case 'T':
          return TKeyword{ArcTangentCode, 6};
        default:
          return TKeyword{AbsoluteCode, 3};
      }
    case 'C':
      if (ByteAt(text, i + 1) == 'O') return TKeyword{CosineCode, 3};
      return std::nullopt;
    case 'E':
      if (ByteAt(text, i + 1) == 'X') return TKeyword{ExponentialCode, 3};
      return std::nullopt;
    case 'T':
      if (ByteAt(text, i + 1) == 'A') return TKeyword{TangentCode, 3};
      return std::nullopt;
    case 'L':
      return TKeyword{LogarithmCode, 2};
    case 'F':
      return TKeyword{FactorialCode, 2};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string UpperCaseFormula(std::string_view text) {
  std::string upper(text);
  for (char& byte : upper) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
  }
  return upper;
}

std::string ReplaceKeywords(std::string_view text) {
  std::string tokens(text);
  detail::ReplaceKeywordsTracked(tokens, nullptr);
  return tokens;
}

std::string ReplaceValues(std::string_view text, const TCalculForm& holder,
                          std::vector<double>& values) {
  std::string tokens(text);
  std::vector<detail::TValueSource> sources;
  detail::ReplaceValuesTracked(tokens, nullptr, sources);
  values.resize(sources.size());
  for (std::size_t k = 0; k < sources.size(); ++k) {
    values[k] = detail::ResolveValue(sources[k], holder);
  }
  return tokens;
}

void TokenizeFormula(std::string_view formula, const TCalculForm& holder, TFormulaState& state) {
  detail::WrapAndReplaceKeywords(formula, state);
  std::vector<detail::TValueSource> sources;
  detail::ReplaceValuesTracked(state.Tokens, &state.Origins, sources);
  state.Values.resize(sources.size());
  for (std::size_t k = 0; k < sources.size(); ++k) {
    state.Values[k] = detail::ResolveValue(sources[k], holder);
  }
}

namespace detail {

void WrapAndReplaceKeywords(std::string_view formula, TFormulaState& state) {
  state.Tokens.clear();
  state.Tokens.reserve(formula.size() + 2);
  state.Tokens += '(';
  state.Tokens += formula;
  state.Tokens += ')';
  state.Origins.resize(state.Tokens.size());
  for (std::size_t k = 0; k < state.Origins.size(); ++k) state.Origins[k] = k;
  ReplaceKeywordsTracked(state.Tokens, &state.Origins);
}

bool IsValueStart(unsigned char byte) {
  switch (byte) {
    case '.':
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'J':
    case 'N':
    case 'P':
    case 'R':
    case 'S':
    case 'T':
    case 'X':
    case 'Y':
    case 'Z':
      return true;
    default:
      return byte >= '0' && byte <= '9';
  }
}

double ReadFormulaNumber(std::string_view text) {
  const auto isDigit = [](char byte) { return byte >= '0' && byte <= '9'; };
  std::size_t position = 0;
  while (position < text.size() && isDigit(text[position])) ++position;
  const std::string_view integerDigits = text.substr(0, position);
  std::string_view fractionDigits;
  if (position < text.size() && text[position] == '.') {
    const std::size_t fractionStart = ++position;
    while (position < text.size() && isDigit(text[position])) ++position;
    fractionDigits = text.substr(fractionStart, position - fractionStart);
  }
  if (position == text.size()) return ReadUnsignedDecimal(integerDigits, fractionDigits);
  // A letter or a second point breaks the form: the digits read so far run together.
  std::string digits(integerDigits);
  digits += fractionDigits;
  return ReadUnsignedDecimal(digits, "");
}

// Each pass writes the text anew, in time linear in its length. A replacement removes bytes
// only after its own position, so the bytes still to come are those of the pass's input
// and the byte before a position is the last one written: the same as replacing in place.
void ReplaceKeywordsTracked(std::string& tokens, std::vector<std::size_t>* origins) {
  tokens = UpperCaseFormula(tokens);
  std::string next;
  std::vector<std::size_t> nextOrigins;
  bool lastTriggerReplaced = false;
  do {
    lastTriggerReplaced = false;
    next.clear();
    nextOrigins.clear();
    for (std::size_t i = 0; i < tokens.size();) {
      const auto byte = static_cast<unsigned char>(tokens[i]);
      char written = tokens[i];
      std::size_t consumed = 1;
      if (IsTrigger(byte)) {
        lastTriggerReplaced = false;
        if (byte == '-') {
          if (next.empty() || next.back() == '(') {
            written = static_cast<char>(LeadingMinusCode);
            lastTriggerReplaced = true;
          }
        } else if (const auto keyword = MatchKeyword(tokens, i)) {
          written = static_cast<char>(keyword->Code);
          consumed = std::min(keyword->Length, tokens.size() - i);
          lastTriggerReplaced = true;
        }
      }
      next += written;
      if (origins) nextOrigins.push_back((*origins)[i]);
      i += consumed;
    }
    tokens.swap(next);
    if (origins) origins->swap(nextOrigins);
  } while (lastTriggerReplaced);
}

void ReplaceValuesTracked(std::string& tokens, std::vector<std::size_t>* origins,
                          std::vector<TValueSource>& sources) {
  std::string next;
  std::vector<std::size_t> nextOrigins;
  sources.clear();
  const auto write = [&](char byte, std::size_t from, TValueSource source) {
    next += byte;
    if (origins) nextOrigins.push_back((*origins)[from]);
    sources.push_back(source);
  };
  const std::size_t length = tokens.size();
  for (std::size_t k = 0; k < length;) {
    const auto byte = static_cast<unsigned char>(tokens[k]);
    // The last byte, normally the closing bracket, is never examined.
    if (k + 1 == length || !IsValueStart(byte)) {
      write(tokens[k], k, TValueSource{});
      ++k;
      continue;
    }
    switch (byte) {
      case 'X':
      case 'Y':
      case 'Z':
      case 'T':
      case 'J':
      case 'R':
      case 'S':
      case 'C':
      case 'N':
      case 'A':
      case 'B':
      case 'D':
        write(ValueMark, k, TValueSource{static_cast<char>(byte), EmptySlotValue});
        ++k;
        break;
      case 'P':
        // PI: the byte after the P goes, whatever it is.
        write(ValueMark, k, TValueSource{0, std::numbers::pi});
        k += 2;
        break;
      default: {
        std::size_t end = k + 1;
        while (end < length && IsValueStart(static_cast<unsigned char>(tokens[end]))) ++end;
        write(ValueMark, k,
              TValueSource{0, ReadFormulaNumber(std::string_view(tokens).substr(k, end - k))});
        k = end;
        break;
      }
    }
  }
  tokens.swap(next);
  if (origins) origins->swap(nextOrigins);
}

double ResolveValue(const TValueSource& source, const TCalculForm& holder) {
  switch (source.Letter) {
    case 'X':
      return holder.X;
    case 'Y':
      return holder.Y;
    case 'Z':
      return holder.Z;
    case 'T':
      return holder.T;
    case 'J':
      return holder.J;
    case 'R':
      return holder.R;
    case 'S':
      return holder.S;
    case 'C':
      return holder.C;
    case 'N':
      return static_cast<double>(holder.N);
    case 'A':
      return holder.A;
    case 'B':
      return holder.B;
    case 'D':
      return holder.D;
    default:
      return source.Constant;
  }
}

}  // namespace detail
}  // namespace tsurf
