#pragma once
// The tokenizer: a formula text becomes a token text in which every function name and
// leading minus is one code byte and every number, variable and PI is the value mark "h",
// with one value per token position.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formula/Calcul.h"

namespace tsurf {

inline constexpr char ValueMark = 'h';

// Token codes; formula bytes with these values (accented capitals in Windows-1250) are
// taken as the codes themselves.
enum TTokenCode : unsigned char {
  LeadingMinusCode = 199,
  SineCode = 200,
  CosineCode = 201,
  ExponentialCode = 202,
  LogarithmCode = 203,
  ArcTangentCode = 204,
  TangentCode = 205,
  SquareCode = 206,
  SquareRootCode = 207,
  AbsoluteCode = 208,
  ArcSineCode = 209,
  ArcCosineCode = 210,
  FactorialCode = 211,
};

inline bool IsFunctionCode(unsigned char byte) { return byte >= SineCode && byte <= FactorialCode; }

// The state of one evaluation. Positions are 0-based here: Tokens[k] carries Values[k].
// Origins[k] is the position in the formula (1-based; 0 and length + 1 are the wrapping
// brackets) of the byte that token k came from, so that a syntax message can name it.
struct TFormulaState {
  std::string Tokens;
  std::vector<double> Values;
  std::vector<std::size_t> Origins;
};

// Every byte from "a" to "z" becomes its capital; all other bytes stay.
std::string UpperCaseFormula(std::string_view text);

// Upper-cases, then replaces function names and leading minus signs by code bytes, in
// passes repeated while the last trigger byte of a pass was replaced.
std::string ReplaceKeywords(std::string_view text);

// Replaces numbers, variable letters and PI by the value mark; values gets one entry per
// position of the result, EmptySlotValue where no value was written. Throws the overflow
// fault for a number beyond the double range.
std::string ReplaceValues(std::string_view text, const TCalculForm& holder,
                          std::vector<double>& values);

// "(" + formula + ")", then both passes; fills the state's tokens, values and origins.
void TokenizeFormula(std::string_view formula, const TCalculForm& holder, TFormulaState& state);

namespace detail {

// Where a value-mark position takes its value from: a variable letter, or a constant
// (a number, PI, or EmptySlotValue for every byte that is no value mark).
struct TValueSource {
  // 'X', 'Y', 'Z', 'T', 'J', 'R', 'S', 'N', a parameter 'A', 'B', 'C', 'D', or 0 for a
  // constant
  char Letter = 0;
  double Constant = EmptySlotValue;
};

bool IsValueStart(unsigned char byte);

// The value of a number text (digits, points and value letters run together): a text of
// the form digits[.digits] is read as such; otherwise the digits before the first byte
// that breaks the form are read as one whole number, the point skipped.
double ReadFormulaNumber(std::string_view text);

// The keyword pass on tokens that may already be upper-cased, keeping origins in step
// (origins may be null).
void ReplaceKeywordsTracked(std::string& tokens, std::vector<std::size_t>* origins);

// The first two steps of tokenizing, shared by TokenizeFormula and the compiler: the
// formula wrapped in one more pair of brackets, every position its own origin, then the
// keyword pass.
void WrapAndReplaceKeywords(std::string_view formula, TFormulaState& state);

// The value pass, keeping origins in step (may be null) and giving each resulting position
// the source of its value instead of the value itself.
void ReplaceValuesTracked(std::string& tokens, std::vector<std::size_t>* origins,
                          std::vector<TValueSource>& sources);

double ResolveValue(const TValueSource& source, const TCalculForm& holder);

}  // namespace detail
}  // namespace tsurf
