#include <gtest/gtest.h>

#include <string>

#include "formula/Calcul.h"
#include "formula/Reduction.h"
#include "formula/SyntaxFault.h"

namespace tsurf {
namespace {

// A malformed formula (UTF-8, as typed), the message both engines give and the characters
// it quotes, which the desktop program selects.
struct TMalformedRow {
  const char* Formula;
  const char* Message;
  std::size_t Position;
  std::size_t Length;
};

// One row per kind of message at least, each text word for word.
const TMalformedRow MalformedRows[] = {
    {"sinn(x)", "Syntax error: unknown name \"sinn\" at position 1", 1, 4},
    {"fact(3)", "Syntax error: unknown name \"fact\" at position 1", 1, 4},
    {"x*log(x)", "Syntax error: unknown name \"log\" at position 3", 3, 3},
    {"x + y", "Syntax error: blank at position 2: formulas are written without blanks", 2, 1},
    {"x  +y", "Syntax error: blank at position 2: formulas are written without blanks", 2, 2},
    {"x^2+y^2=1", "Syntax error: the formula is f in f(x,y,z) = 0: leave out \"=1\" at position 8",
     8, 2},
    {"x^2 + y^2 = 1",
     "Syntax error: the formula is f in f(x,y,z) = 0: leave out \"= 1\" at position 11", 11, 3},
    {"x\xc2\xb2", "Syntax error: character \"\xc2\xb2\" at position 2 is not part of a formula", 2,
     1},
    {"2,5*x", "Syntax error: character \",\" at position 2 is not part of a formula", 2, 1},
    {"\xf0\x9f\x98\x80x",
     "Syntax error: character \"\xf0\x9f\x98\x80\" at position 1 is not part of a formula", 1, 1},
    {"F(3)",
     "Syntax error: \"F(\" at position 1: F takes in the character after it, so the factorial "
     "is written fa(3)",
     1, 2},
    {"x*-y",
     "Syntax error: \"*-\" at position 2: a minus after an operator needs brackets, as in x*(-y)",
     2, 2},
    {"x+f", "Syntax error: name \"f\" cut off by the end of the formula at position 3", 3, 1},
    {"(x+1", "Syntax error: unpaired bracket \"(\" at position 1", 1, 1},
    {"x+1)", "Syntax error: unpaired bracket \")\" at position 4", 4, 1},
    {"x*()", "Syntax error: empty brackets \"()\" at position 3", 3, 2},
    {"/x", "Syntax error: operator \"/\" without a left operand at position 1", 1, 1},
    {"x+(y*)", "Syntax error: operator \"*\" without a right operand at position 5", 5, 1},
    {"x+sqrt", "Syntax error: function \"sqrt\" without its bracketed argument at position 3", 3,
     4},
    {"(-)", "Syntax error: operator \"-\" without an operand at position 2", 2, 1},
    {"(x+1)(x-1)", "Syntax error: two values side by side: \"(x-1)\" at position 6", 6, 5},
    {"xy", "Syntax error: two values side by side: \"y\" at position 2", 2, 1},
    {"2sin(x)", "Syntax error: two values side by side: \"sin\" at position 2", 2, 3},
    {"x+aa", "Syntax error: unknown name \"aa\" at position 3", 3, 2},
    {"a*x+b2", "Syntax error: two values side by side: \"2\" at position 6", 6, 1},
    {"cos+x", "Syntax error: cos needs its argument in brackets: cos(...) (at position 1)", 1, 3},
    {"y*2*SQRT-1", "Syntax error: SQRT needs its argument in brackets: SQRT(...) (at position 5)",
     5, 4},
    {"x**2", "Syntax error: ** is no operator: write ^ (at position 2)", 2, 2},
};

TEST(SyntaxFault, MalformedFormulasNameTheProblemAndWhereItIs) {
  for (const auto& row : MalformedRows) {
    SCOPED_TRACE(row.Formula);
    const std::string formula = Utf8ToWindows1250(row.Formula);
    const TCompiledFormula compiled(formula);
    ASSERT_TRUE(compiled.SyntaxDiagnosis());
    EXPECT_EQ(compiled.SyntaxDiagnosis()->Position, row.Position);
    EXPECT_EQ(compiled.SyntaxDiagnosis()->Length, row.Length);
    // The front ends quote the text as typed; the engine, which has only the code page's
    // bytes, gives the same message wherever the code page holds the quoted characters.
    EXPECT_EQ(SyntaxMessage(*compiled.SyntaxDiagnosis(), row.Formula), row.Message);
    if (Windows1250ToUtf8(formula) == row.Formula) {
      EXPECT_EQ(compiled.SyntaxMessage(), row.Message);
      double value = 0;
      std::string message;
      detail::EvaluateLiterally(formula, TCalculForm{}, value, message);
      EXPECT_EQ(message, row.Message);
    }
  }
}

TEST(SyntaxFault, EveryKindHasAMessageWithItsPosition) {
  for (int kind = 0; kind < SyntaxFaultKindCount; ++kind) {
    const std::string text = SyntaxMessageTemplate(static_cast<TSyntaxFaultKind>(kind));
    EXPECT_NE(text.find("{position}"), std::string::npos) << kind;
  }
}

TEST(SyntaxFault, CharactersTheCodePageLacksAreQuotedAsTyped) {
  // "²" and the emoji become "?" in the code page; the quote and the position still count
  // one character each, as the engine's bytes do.
  EXPECT_EQ(Utf8Characters("a\xc2\xb2"
                           "b\xf0\x9f\x98\x80"
                           "c",
                           1, 3),
            "\xc2\xb2"
            "b\xf0\x9f\x98\x80");
  // A byte that is not UTF-8 is one character, given as its Windows-1250 character.
  EXPECT_EQ(Utf8Characters("x\xc8y", 1, 1), "\xc4\x8c");
  EXPECT_EQ(Utf8Characters("xy", 1, 5), "y");
}

TEST(SyntaxFault, FormulasThatRunAreNotRefused) {
  // Blanks and stray letters that stand as operands are values; "F" with a letter after it
  // is the factorial: none of these is a syntax fault.
  for (const char* formula : {"x+ ", "e", "fa(3)", "x*-", "(F(3)", "2x", "t"}) {
    EXPECT_FALSE(TCompiledFormula(formula).SyntaxDiagnosis()) << formula;
  }
}

}  // namespace
}  // namespace tsurf
