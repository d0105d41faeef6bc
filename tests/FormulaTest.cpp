/*
 * Tests the formula engine piece by piece: tokenizing into code bytes with a parallel value list,
 * and evaluating with both the literal and the compiled evaluator. The two evaluators must agree
 * bit for bit on values, messages and fault kinds. Evaluate builds a fresh TCalculForm with x, y
 * and z set, runs one engine, and records a thrown TFloatFault as its kind. This lets each table
 * row list value, message and fault side by side. Separate tests cover the named tokenizer passes,
 * syntax messages, RaisePower, IntFactorial and the UTF-8 to Windows-1250 conversion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "formula/Calcul.h"
#include "formula/FormulaMath.h"
#include "formula/FormulaText.h"
#include "formula/Reduction.h"

namespace tsurf {
namespace {

// The value at every token position that holds no number, such as brackets, operators and code
// bytes.
constexpr double Empty = EmptySlotValue;

// What one evaluation gave: a value and message, or a fault.
struct TOutcome {
  // Starts at 0 and is left at 0 when a fault is thrown, which FaultsLeaveValueUnwritten checks.
  double Value = 0;
  std::string Message;
  std::optional<TFaultKind> Fault;
};

// Every evaluation table is run once with each engine.
enum class TEngine { Literal, Compiled };

TOutcome Evaluate(TEngine engine, const std::string& formula, double x, double y = 0,
                  double z = 0) {
  TCalculForm holder;
  holder.X = x, holder.Y = y, holder.Z = z;
  TOutcome outcome;
  // A marker, so a test can tell whether the engine wrote the message at all; a number overflow
  // leaves it as it is.
  outcome.Message = "stale";
  try {
    if (engine == TEngine::Literal) {
      detail::EvaluateLiterally(formula, holder, outcome.Value, outcome.Message);
    } else {
      holder.EvaluateFormula(formula, outcome.Value, outcome.Message);
    }
  } catch (const TFloatFault& fault) {
    outcome.Fault = fault.Kind();
  }
  return outcome;
}

// Compares the exact bit pattern, so -0.0 against 0.0 or a one-bit rounding difference fails where
// a plain double comparison would pass.
std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The expected sine is computed in long double and then rounded to double. At x=2, "sin(x)^2"
// expects Sine(4), showing that the power binds to x before the sine is taken.
double Sine(long double v) { return static_cast<double>(std::sin(v)); }

// The token text with code bytes written as <n>, for readable expectations.
std::string Readable(const std::string& tokens) {
  std::string text;
  for (const char byte : tokens) {
    // The cast is needed because plain char may be signed, and a byte of 128 or more would
    // otherwise compare as negative.
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 128) {
      text += '<';
      text += std::to_string(code);
      text += '>';
    } else {
      text += byte;
    }
  }
  return text;
}

struct TTokenRow {
  const char* Name;
  const char* Formula;
  const char* Tokens;
  // Compared element by element against the tokenizer's Values, one entry per token byte.
  std::vector<double> Values;  // empty: not checked
};

// Worked example: "sin(x)^2+2*y" becomes twelve token bytes inside an added outer bracket. The
// Values hold x=3.5 at index 3, 2 at index 6, 2 at index 8 and y=-2 at index 10, with Empty
// everywhere else.
TEST(TokenizeFormula, SpecifiedTokenTexts) {
  TCalculForm holder;
  holder.X = 3.5, holder.Y = -2;
  // Distinct values show which variable or parameter filled each slot. C is left unset, and
  // ParametersAreValues expects it to read 0.
  holder.A = 0.25, holder.B = 0.5, holder.D = -4;
  const TTokenRow rows[] = {
      {"WorkedExample",
       "sin(x)^2+2*y",
       "(<200>(h)^h+h*h)",
       {Empty, Empty, Empty, 3.5, Empty, Empty, 2, Empty, 2, Empty, -2, Empty}},
      {"EmptyFormula", "", "()", {Empty, Empty}},
      {"CaseDoesNotMatter", "Sin(X)+sIN(x)", "(<200>(h)+<200>(h))", {}},
      {"ExpReadsNoVariable", "exp(x)", "(<202>(h))", {}},
      {"CotIsCosine", "cot(x)", "(<201>(h))", {}},
      {"AsinIsAbsThenN", "asin(x)", "(<208>h(h))", {Empty, Empty, 0, Empty, 3.5, Empty, Empty}},
      {"ArctgTakesInTheBracket", "arctg(x)", "(<204>h))", {}},
      {"AllNames",
       "sqrt(sqr(arccos(arcsin(arctan(abs(tan(ln(f5))))))))",
       "(<207>(<206>(<210>(<209>(<204>(<208>(<205>(<203>(<211>)))))))))",
       {}},
      {"MinusAfterOperatorStays", "x*-y", "(h*-h)", {}},
      {"LeadingMinus", "-x*(-y)", "(<199>h*(<199>h))", {}},
      {"NumberTakesInLetters",
       "x^2-y^2/2-2z",
       "(h^h-h^h/h-h)",
       {Empty, 3.5, Empty, 2, Empty, -2, Empty, 2, Empty, 2, Empty, 2, Empty}},
      {"OneE5IsNoExponent", "1E5", "(hEh)", {Empty, 1, Empty, 5, Empty}},
      {"PiTakesAnyByte",
       "P!+pi",
       "(h+h)",
       {Empty, std::numbers::pi, Empty, std::numbers::pi, Empty}},
      {"NumberForms",
       "2.5Z+1.2.3+.+5.",
       "(h+h+h+h)",
       {Empty, 25, Empty, 12, Empty, 0, Empty, 5, Empty}},
      {"CodeBytesAreCodes", "\xC8x", "(<200>h)", {}},
      {"OtherLettersStay", "G+K+E", "(G+K+E)", {}},
      {"ParametersAreValues",
       "a+b*C-d",
       "(h+h*h-h)",
       {Empty, 0.25, Empty, 0.5, Empty, 0, Empty, -4, Empty}},
      // A letter a before another letter starts a function name as it always did.
      {"ParameterOnlyWithoutLetterAfter", "abs(x)+a(x)+tan(a)", "(<208>(h)+h(h)+<205>(h))", {}},
      {"NumberTakesInParameters", "2a+b", "(h+h)", {Empty, 2, Empty, 0.5, Empty}},
      // The last trigger of the first pass (the second L) was replaced, so a second pass
      // runs and finds SIN where the first L's removal brought an N forward.
      {"SecondKeywordPass", "slxnln2", "(<200><203>h)", {}},
  };
  for (const auto& row : rows) {
    // A fresh state for each row, so no tokens carry over.
    TFormulaState state;
    TokenizeFormula(row.Formula, holder, state);
    EXPECT_EQ(Readable(state.Tokens), row.Tokens) << row.Name;
    // One value per token byte is the rule every row must keep, even when its values are not
    // listed.
    ASSERT_EQ(state.Values.size(), state.Tokens.size()) << row.Name;
    if (!row.Values.empty()) {
      EXPECT_EQ(state.Values, row.Values) << row.Name;
    }
  }
}

// UpperCaseFormula leaves byte 0xE8 unchanged. ReplaceKeywords turns names, and a minus right
// after an opening bracket, into code bytes. ReplaceValues puts 'h' for numbers and parameters and
// fills values to match.
TEST(TokenizeFormula, NamedPassesAgreeWithTheWhole) {
  EXPECT_EQ(UpperCaseFormula("sin(x)\xE8z"), "SIN(X)\xE8Z");
  EXPECT_EQ(Readable(ReplaceKeywords("(sin(x)-cos(-y))")), "(<200>(X)-<201>(<199>Y))");
  std::vector<double> values;
  TCalculForm holder;
  holder.N = 7;
  EXPECT_EQ(ReplaceValues("(N+12.5)", holder, values), "(h+h)");
  EXPECT_EQ(values, (std::vector<double>{Empty, 7, Empty, 12.5, Empty}));
}

struct TValueRow {
  const char* Name;
  const char* Formula;
  double X, Y, Z;
  double Value;
  const char* Message;
};

// Domain errors give 1e20 and a fixed message instead of a fault. Traced: "x^2-y^2/2-2z" at x=3,
// y=2 is 9-4/2-2=5, because "2z" reads as 2. The divisor limit is 1e-12, so 1/2e-12 gives 5e11. ln
// needs at least 1e-10.
TEST(EvaluateFormula, ValuesAndDomainErrors) {
  const double halfPi = std::numbers::pi / 2;
  const TValueRow rows[] = {
      {"EmptyFormula", "", 5, 0, 0, 1e-20, ""},
      {"SampleAtOne", "x^2+y^2-1", 1, 0, 0, 0, ""},
      {"SampleAtOrigin", "x^2+y^2-1", 0, 0, 0, -1, ""},
      {"LeadingMinusAfterPower", "-x^2", 3, 0, 0, -9, ""},
      {"BracketedMinusSquared", "(-x)^2", 3, 0, 0, 9, ""},
      {"FunctionAfterPower", "sin(x)^2", 2, 0, 0, Sine(4), ""},
      {"NameWithoutBrackets", "SINX^2", 2, 0, 0, Sine(4), ""},
      {"PowersFromTheLeft", "2^3^2", 0, 0, 0, 64, ""},
      {"QuotientsFromTheLeft", "8/4/2", 0, 0, 0, 1, ""},
      {"DifferencesFromTheLeft", "8-4-2", 0, 0, 0, 2, ""},
      {"MinusNegatesFirstTerm", "-x*y", 2, 3, 0, -6, ""},
      {"NumberEatsLetters", "x^2-y^2/2-2z", 3, 2, 7, 5, ""},
      {"Pi", "pi", 0, 0, 0, std::numbers::pi, ""},
      {"LetterAfterValueIsOperand", "X+E", 2, 0, 0, 2 + 1e-20, ""},
      {"LettersTJRSCNReadZero", "t+j+r+s+c+n", 1, 1, 1, 0, ""},
      {"LogarithmAtLimit", "ln(x)", 1e-10, 0, 0,
       static_cast<double>(std::log(static_cast<long double>(1e-10))), ""},
      {"LogarithmBelowLimit", "ln(x)", 9e-11, 0, 0, 1e20, "Záporný argument logaritmu"},
      {"LogarithmOfZero", "ln(x)", 0, 0, 0, 1e20, "Záporný argument logaritmu"},
      {"LogarithmOfNegative", "ln(x)", -4, 0, 0, 1e20, "Záporný argument logaritmu"},
      {"DivisorAtLimit", "1/x", 1e-12, 0, 0, 1e20, "Děleni nulou"},
      {"DivisorAboveLimit", "1/x", 2e-12, 0, 0, 5e11, ""},
      {"NegativeDivisorAtLimit", "1/x", -1e-12, 0, 0, 1e20, "Děleni nulou"},
      {"SquareRootOfZero", "sqrt(x)", 0, 0, 0, 0, ""},
      {"SquareRootOfNegative", "sqrt(x)", -1e-300, 0, 0, 1e20, "Záporný argument odmocniny"},
      {"ArcSineOfOne", "arcsin(x)", 1, 0, 0, halfPi, ""},
      {"ArcSineOfMinusOne", "arcsin(x)", -1, 0, 0, -halfPi, ""},
      {"ArcSineAboveOne", "arcsin(x)", 1.0000000000000002, 0, 0, 1e20,
       "Nepřípustný argument arcsin"},
      {"ArcCosineOfMinusOne", "arccos(x)", -1, 0, 0, std::numbers::pi, ""},
      {"ArcCosineOfOne", "arccos(x)", 1, 0, 0, 0, ""},
      {"ArcCosineBelowMinusOne", "arccos(x)", -1.0000000000000002, 0, 0, 1e20,
       "Nepřípustný argument arccos"},
      {"FactorialOfFive", "f!(x)", 5, 0, 0, 120, ""},
      {"FactorialOfOne", "f!(x)", 1, 0, 0, 1, ""},
      {"FactorialOfZero", "f!(x)", 0, 0, 0, 1e20, "Nepřípustný argument faktoriálu"},
      {"FactorialOfFraction", "f!(x)", 2.5, 0, 0, 1e20, "Nepřípustný argument faktoriálu"},
      {"FactorialOfNegative", "f!(x)", -3, 0, 0, 1e20, "Nepřípustný argument faktoriálu"},
      {"FactorialOf13", "f!(x)", 13, 0, 0, 6227020800, ""},
      {"FactorialOf22IsExact", "f!(x)", 22, 0, 0, 1124000727777607680000.0, ""},
      {"ZeroExponent", "x^0", 0, 0, 0, 1, ""},
      {"FractionalPowerOfZero", "0^0.5", 0, 0, 0, 1, ""},
      {"FractionalPowerOfNegative", "(-8)^(1/3)", 0, 0, 0, 1, ""},
      {"OddPowerOfNegative", "(-2)^3", 0, 0, 0, -8, ""},
      {"NegativePower", "2^(-2)", 0, 0, 0, 0.25, ""},
      {"TangentOfHugeArgument", "tan(x)", 0x1p63, 0, 0, 1e20, "Nedefinovaný tangens"},
      {"SineOfHugeArgument", "sin(x)", -0x1p63, 0, 0, 0, ""},
      {"DomainErrorInInnerGroupEndsAll", "1/(ln(x)-ln(x))", -1, 0, 0, 1e20,
       "Záporný argument logaritmu"},
      {"FirstDomainErrorWins", "sqrt(x)+ln(x)", -1, 0, 0, 1e20, "Záporný argument odmocniny"},
  };
  // Both engines run the same rows, so the tables also show that the two engines agree.
  for (const auto engine : {TEngine::Literal, TEngine::Compiled}) {
    for (const auto& row : rows) {
      const TOutcome outcome = Evaluate(engine, row.Formula, row.X, row.Y, row.Z);
      const char* name = engine == TEngine::Literal ? "literal" : "compiled";
      // None of these rows may throw; their errors must arrive as the value and the message.
      ASSERT_FALSE(outcome.Fault) << row.Name << ' ' << name;
      EXPECT_EQ(Bits(outcome.Value), Bits(row.Value))
          << row.Name << ' ' << name << ": " << outcome.Value << " vs " << row.Value;
      EXPECT_EQ(outcome.Message, row.Message) << row.Name << ' ' << name;
    }
  }
}

struct TFaultRow {
  const char* Name;
  // A std::string, so a row can build a number 400 digits long.
  std::string Formula;
  double X;
  TFaultKind Kind;
};

// Overflow and invalid operations throw a TFloatFault instead of giving a message. For example,
// exp(710) is past the largest double, and 171! overflows while 170! does not.
TEST(EvaluateFormula, FaultsLeaveValueUnwritten) {
  const TFaultRow rows[] = {
      {"ZeroToNegativePower", "0^(-1)", 0, TFaultKind::DivisionByZero},
      {"ExponentBeyond32Bits", "x^2147483648", 2, TFaultKind::InvalidOperation},
      {"FractionalExponentBeyond32Bits", "x^(0-2147483649.5)", 2, TFaultKind::InvalidOperation},
      {"FactorialBeyond32Bits", "f!(x)", 2147483648.5, TFaultKind::InvalidOperation},
      {"FactorialPast170", "f!(x)", 171, TFaultKind::Overflow},
      {"ProductOverflow", "x*x", 1e200, TFaultKind::Overflow},
      {"SumOverflow", "x+x", 1.7976931348623157e308, TFaultKind::Overflow},
      {"ExponentialOverflow", "exp(x)", 710, TFaultKind::Overflow},
      {"PowerOverflow", "x^2147483647", 2, TFaultKind::Overflow},
      {"NegativePowerOverflow", "x^(-2)", 1e-200, TFaultKind::Overflow},
      {"NumberBeyondDoubleRange", "x+1" + std::string(400, '0'), 0, TFaultKind::Overflow},
  };
  for (const auto engine : {TEngine::Literal, TEngine::Compiled}) {
    for (const auto& row : rows) {
      const TOutcome outcome = Evaluate(engine, row.Formula, row.X);
      ASSERT_TRUE(outcome.Fault) << row.Name;
      EXPECT_EQ(*outcome.Fault, row.Kind) << row.Name;
      EXPECT_EQ(outcome.Value, 0) << row.Name;
    }
  }
}

TEST(EvaluateFormula, NumberFaultLeavesMessageUntouchedReductionFaultEmptiesIt) {
  // Reading numbers comes before the message is emptied; the reduction comes after.
  for (const auto engine : {TEngine::Literal, TEngine::Compiled}) {
    // The 401-digit number overflows while numbers are read, before the message is emptied, so the
    // marker remains.
    EXPECT_EQ(Evaluate(engine, "1" + std::string(400, '0'), 0).Message, "stale");
    EXPECT_EQ(Evaluate(engine, "x*x", 1e300).Message, "");
  }
}

// Each call empties the message first, so an error from an earlier call does not carry over.
TEST(EvaluateFormula, CallAfterDomainErrorHasEmptyMessage) {
  TCalculForm holder;
  double value = 0;
  std::string message;
  holder.X = -1;
  holder.EvaluateFormula("sqrt(x)", value, message);
  EXPECT_EQ(message, "Záporný argument odmocniny");
  holder.X = 4;
  holder.EvaluateFormula("sqrt(x)", value, message);
  EXPECT_EQ(message, "");
  EXPECT_EQ(value, 2);
}

struct TSyntaxRow {
  const char* Name;
  const char* Formula;
  const char* Message;
};

// Syntax errors return ErrorValue with a message and no fault. X is -1, so "ln(x) y" shows that
// the syntax check comes before the logarithm's domain error.
TEST(EvaluateFormula, MalformedFormulasGiveTheSyntaxMessage) {
  const TSyntaxRow rows[] = {
      {"ExponentForm", "1E5", "Syntax error: unknown name \"E\" at position 2"},
      {"Blank", "X Y", "Syntax error: blank at position 2: formulas are written without blanks"},
      {"BlanksAroundPlus", "X + Y",
       "Syntax error: blank at position 2: formulas are written without blanks"},
      {"ImplicitProduct", "2(x)", "Syntax error: two values side by side: \"(x)\" at position 2"},
      {"FunctionOfFunction", "sincosx",
       "Syntax error: two values side by side: \"x\" at position 7"},
      {"NameAlone", "SIN",
       "Syntax error: function \"SIN\" without its bracketed argument at position 1"},
      {"UnclosedBracket", "(X", "Syntax error: unpaired bracket \"(\" at position 1"},
      {"UnopenedBracket", "X)+(Y", "Syntax error: unpaired bracket \")\" at position 2"},
      {"NameTakesClosingBracket", "x+f",
       "Syntax error: name \"f\" cut off by the end of the formula at position 3"},
      {"PiAtEnd", "2*p", "Syntax error: unknown name \"p\" at position 3"},
      {"EmptyInnerGroup", "x+()", "Syntax error: empty brackets \"()\" at position 3"},
      {"OperatorFirst", "*x", "Syntax error: operator \"*\" without a left operand at position 1"},
      {"OperatorLast", "x^", "Syntax error: operator \"^\" without a right operand at position 2"},
      {"MinusAlone", "-", "Syntax error: operator \"-\" without an operand at position 1"},
      {"MinusAfterOperator", "x*-y",
       "Syntax error: \"*-\" at position 2: a minus after an operator needs brackets, as in "
       "x*(-y)"},
      {"SyntaxBeforeDomainError", "ln(x) y",
       "Syntax error: blank at position 6: formulas are written without blanks"},
  };
  for (const auto engine : {TEngine::Literal, TEngine::Compiled}) {
    for (const auto& row : rows) {
      const TOutcome outcome = Evaluate(engine, row.Formula, -1);
      ASSERT_FALSE(outcome.Fault) << row.Name;
      EXPECT_EQ(outcome.Value, ErrorValue) << row.Name;
      EXPECT_EQ(outcome.Message, row.Message) << row.Name;
    }
  }
  // SyntaxMessage gives the same text from a compiled formula without evaluating it.
  EXPECT_EQ(TCompiledFormula("x y").SyntaxMessage(),
            "Syntax error: blank at position 2: formulas are written without blanks");
  EXPECT_EQ(TCompiledFormula("x*+").SyntaxMessage(), "");
}

// 401 terms of x at 0.5 give 200.5 across a formula of 801 characters.
TEST(EvaluateFormula, LongFormulasHaveAnEntryPerPosition) {
  std::string formula = "x";
  for (int term = 0; term < 400; ++term) formula += "+x";
  for (const auto engine : {TEngine::Literal, TEngine::Compiled}) {
    EXPECT_EQ(Evaluate(engine, formula, 0.5).Value, 200.5);
  }
}

// Exponents near the 32-bit limits must still return quickly. The results are exact: 1 and -1 stay
// unchanged, and a small base reaches a signed zero.
TEST(RaisePower, HugeExponentsStopEarlyWithTheExactResult) {
  EXPECT_EQ(RaisePower(1, 2147483647), 1);
  EXPECT_EQ(RaisePower(-1, 2147483647), -1);
  EXPECT_EQ(RaisePower(-1, -2147483648.0), 1);
  // An odd power of -0.5 underflows to -0.0 and an even power to +0.0; Bits tells them apart.
  EXPECT_EQ(Bits(RaisePower(-0.5, 2147483647)), Bits(-0.0));
  EXPECT_EQ(Bits(RaisePower(-0.5, 2147483646)), Bits(0.0));
  EXPECT_EQ(Bits(RaisePower(0, 2147483647)), Bits(0.0));
  EXPECT_EQ(Bits(RaisePower(-0.0, 3)), Bits(-0.0));
  EXPECT_EQ(RaisePower(2, -2147483648.0), 0);
  // A subnormal fixed point: five times the smallest subnormal, times 0.9, rounds back.
  const double fixedPoint = 5 * std::numeric_limits<double>::denorm_min();
  // 0.9 to a huge power settles on this value instead of reaching zero, and the result keeps the
  // sign the exponent's parity gives.
  EXPECT_EQ(RaisePower(0.9, 2147483647), fixedPoint);
  EXPECT_EQ(RaisePower(-0.9, 2147483647), -fixedPoint);
  EXPECT_EQ(RaisePower(-0.9, 2147483646), fixedPoint);
}

// A whole exponent multiplies step by step in long double and rounds to double after each step;
// seven steps for 1.1^7. A fractional exponent goes through exp(e*ln b) in long double.
TEST(RaisePower, WholePowersRoundEveryStep) {
  const double base = 1.1;
  double expected = 1;
  for (int step = 0; step < 7; ++step) {
    expected = static_cast<double>(static_cast<long double>(expected) * base);
  }
  EXPECT_EQ(Bits(RaisePower(base, 7)), Bits(expected));
  EXPECT_EQ(RaisePower(3, 2.5),
            static_cast<double>(std::exp(2.5L * std::log(static_cast<long double>(3)))));
}

// Each product is rounded to double as it is formed, up to 170!; 171! throws.
TEST(IntFactorial, ProductsStoredAsDoubles) {
  double expected = 1;
  for (int factor = 2; factor <= 170; ++factor) {
    expected = static_cast<double>(static_cast<long double>(expected) * factor);
  }
  EXPECT_EQ(Bits(IntFactorial(170)), Bits(expected));
  EXPECT_EQ(IntFactorial(12), 479001600);
  EXPECT_THROW(IntFactorial(171), TFloatFault);
}

struct TCodePageRow {
  const char* Name;
  const char* Utf8;
  const char* Bytes;
};

TEST(CodePage, Utf8ToWindows1250) {
  const TCodePageRow rows[] = {
      {"Ascii", "x^2+y", "x^2+y"},
      {"CzechLetters", "Čč Řř Žž ěů", "\xC8\xE8 \xD8\xF8 \x8E\x9E \xEC\xF9"},
      {"EuroAndQuotes", "€„“", "\x80\x84\x93"},
      {"Unmappable", "π∑😀", "???"},
      {"InvalidByteReplaced", "a\xE8z", "a?z"},
      {"TruncatedSequence", "a\xC5", "a?"},
      {"Overlong", "\xC0\xAF", "??"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Utf8ToWindows1250(row.Utf8), row.Bytes) << row.Name;
  }
  // KeepInvalidBytes passes the invalid byte through instead of writing '?'.
  EXPECT_EQ(Utf8ToWindows1250("a\xE8z", TInvalidUtf8::KeepInvalidBytes), "a\xE8z");
  std::string allBytes;
  for (int byte = 1; byte < 256; ++byte) allBytes += static_cast<char>(byte);
  // Every byte from 1 to 255 must come back unchanged after a round trip through UTF-8.
  EXPECT_EQ(Utf8ToWindows1250(Windows1250ToUtf8(allBytes)), allBytes);
}

}  // namespace
}  // namespace tsurf
