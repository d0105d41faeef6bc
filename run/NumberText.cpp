#include "run/NumberText.h"

#include <bit>
#include <cstdio>
#include <string>

namespace tsurf {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The parts of a real's text, as far as it has the accepted form.
struct TRealSyntax {
  bool IsNumber = false;
  bool Negative = false;
  std::string_view IntegerDigits;
  std::string_view FractionDigits;
  std::int64_t Exponent = 0;
};

TRealSyntax ParseReal(std::string_view text) {
  TRealSyntax syntax;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) syntax.Negative = text[i++] == '-';
  std::size_t start = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  syntax.IntegerDigits = text.substr(start, i - start);
  if (i < text.size() && text[i] == '.') {
    start = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    syntax.FractionDigits = text.substr(start, i - start);
  }
  if (syntax.IntegerDigits.empty() && syntax.FractionDigits.empty()) return syntax;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    if (i >= text.size() || !IsDigit(text[i])) return syntax;
    // A longer exponent cannot change the result: it overflows or underflows already.
    constexpr std::int64_t ExponentCap = 1000000000;
    std::int64_t exponent = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      if (exponent < ExponentCap) exponent = exponent * 10 + (text[i] - '0');
    }
    syntax.Exponent = negativeExponent ? -exponent : exponent;
  }
  syntax.IsNumber = i == text.size();
  return syntax;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

bool IsRealText(std::string_view text) { return ParseReal(text).IsNumber; }

TRealReading TextToReal(std::string_view text) {
  const TRealSyntax syntax = ParseReal(text);
  TRealReading reading;
  reading.IsNumber = syntax.IsNumber;
  if (syntax.IsNumber) {
    const double magnitude =
        ReadUnsignedDecimal(syntax.IntegerDigits, syntax.FractionDigits, syntax.Exponent);
    reading.Value = syntax.Negative ? -magnitude : magnitude;
  } else {
    // The fallback: the mantissa's digits run together, without sign, point or exponent.
    std::string digits(syntax.IntegerDigits);
    digits += syntax.FractionDigits;
    reading.Value = ReadUnsignedDecimal(digits, {});
  }
  return reading;
}

TIntegerReading TextToInteger(std::string_view text) {
  TIntegerReading reading;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && text[i] == '$') {
    ++i;
    std::uint32_t pattern = 0;
    std::size_t digits = 0;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      int digit;
      if (IsDigit(c))
        digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        break;
      if (pattern >> 28) {  // a ninth significant digit would not fit 32 bits
        reading.Value = static_cast<std::int32_t>(pattern);
        return reading;
      }
      pattern = pattern << 4 | static_cast<std::uint32_t>(digit);
      ++digits;
    }
    reading.Value = static_cast<std::int32_t>(pattern);
    reading.IsNumber = digits > 0 && i == text.size();
    return reading;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  std::int64_t magnitude = 0;
  std::size_t digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const std::int64_t next = magnitude * 10 + (text[i] - '0');
    if (next > limit) {  // the digit that would overflow ends the reading
      reading.Value = static_cast<std::int32_t>(magnitude);
      return reading;
    }
    magnitude = next;
    ++digits;
  }
  reading.IsNumber = digits > 0 && i == text.size();
  if (reading.IsNumber) {
    reading.Value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  } else {
    reading.Value = static_cast<std::int32_t>(magnitude);  // 2147483648 cannot remain here
  }
  return reading;
}

double RoundToReal48(double value) {
  constexpr double Smallest = 0x1p-128;
  if (!(std::fabs(value) >= Smallest)) return 0.0;
  // Keep 40 significant bits of the 53: add half of the last kept bit to the magnitude
  // (halves away from zero) and cut the 13 bits below it. A carry moves into the exponent,
  // which is the correct rounding up to the next power of two.
  constexpr std::uint64_t DroppedBits = 13;
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t sign = bits & (1ULL << 63);
  std::uint64_t magnitude = bits & ~(1ULL << 63);
  magnitude += 1ULL << (DroppedBits - 1);
  magnitude &= ~((1ULL << DroppedBits) - 1);
  const double rounded = std::bit_cast<double>(sign | magnitude);
  if (std::fabs(rounded) >= 0x1p127) RaiseFault(TFaultKind::Overflow);
  return rounded;
}

std::string FormatTwoDecimals(double value) {
  // The exact decimal expansion of the double, so that a half is recognised as a half.
  char exact[1500];
  std::snprintf(exact, sizeof exact, "%.1100f", std::fabs(value));
  std::string digits(exact);
  const auto point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string fraction = digits.substr(point + 1, 2);
  const bool roundUp = digits[point + 3] >= '5';
  std::string kept = whole + fraction;
  if (roundUp) {
    int i = static_cast<int>(kept.size()) - 1;
    for (; i >= 0 && kept[i] == '9'; --i) kept[i] = '0';
    if (i >= 0)
      ++kept[i];
    else
      kept.insert(kept.begin(), '1');
  }
  std::string text = std::signbit(value) ? "-" : "";
  text += kept.substr(0, kept.size() - 2) + "." + kept.substr(kept.size() - 2);
  return text;
}

}  // namespace tsurf
