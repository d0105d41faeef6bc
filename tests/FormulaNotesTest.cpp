/*
 * Checks that a surface run gives exactly one note for each formula the engine reads in a
 * surprising way. The note's text, position and length must match, and the picture must equal the
 * one drawn from the formula spelled the way it is read. RunFormula draws each formula at one
 * fixed size through a fake panel. It keeps the run outcome and a copy of the image bytes, so two
 * runs can be compared byte for byte. Further tests check that plain formulas give no notes, that
 * a fractional power is noted only where its base goes negative, that notes quote the text as
 * typed, and that the formula language page's examples hold.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FakePanel.h"
#include "formula/Calcul.h"
#include "formula/FormulaNotes.h"
#include "render/Graph3d.h"
#include "run/SurfaceRun.h"

namespace tsurf {
namespace {

using testing::TFakePanel;

// Width and height of both images, and the number of rows RunFormula copies.
constexpr std::int32_t Size = 500;

struct TRunResult {
  TRunOutcome Outcome;
  std::vector<std::uint8_t> Picture;
};

// Both images are set up at the same size before Plocha runs. The copy takes BytesPerLine times
// Size bytes, so it holds every stored row of the picture.
TRunResult RunFormula(const std::string& formula) {
  TDraw3D draw;
  draw.SurfaceColor = DefaultSurfaceColor;
  draw.InitImage(Size, Size);
  draw.InitMemoryImage(Size, Size);
  TSurfaceRun run;
  TRunResult result;
  // Only the formula field is set, so every other panel field keeps the fake's value. This keeps
  // the box and view the same for each call, which makes two pictures comparable.
  result.Outcome = run.Plocha(TFakePanel().Set(TPanelField::Formula, formula), draw);
  result.Picture.assign(draw.Image.Bytes(), draw.Image.Bytes() + draw.Image.BytesPerLine() * Size);
  return result;
}

// A formula that runs but is read in a surprising way, its note word for word with the
// characters it quotes, and a formula written as it is read, whose picture it draws.
struct TNoteRow {
  const char* Formula;
  const char* Note;
  // One-based position of the first quoted character. In "x^2-y^2/2-2z" the "2z" starts at
  // character 11 and has Length 2.
  std::size_t Position;
  std::size_t Length;
  const char* AsRead;  // empty: no plain spelling
};

// Each row's note must be the only one for its formula.
const TNoteRow NoteRows[] = {
    {"x^2-y^2/2-2z", "\"2z\" at position 11 is read as 2: write 2*z", 11, 2, "x^2-y^2/2-2"},
    {"x^2+y^2-2.5z", "\"2.5z\" at position 9 is read as 25: write 2.5*z", 9, 4, "x^2+y^2-25"},
    {"sin(x)^2+y^2-1", "\"sin(x)^2\" at position 1 is the sine of x^2: write (sin(x))^2", 1, 8,
     "sin(x^2)+y^2-1"},
    {"sqrt(x+3)^3-y-5",
     "\"sqrt(x+3)^3\" at position 1 is the square root of (x+3)^3: write (sqrt(x+3))^3", 1, 11,
     "sqrt((x+3)^3)-y-5"},
    {"x^0.5+y^2-1",
     "\"x^0.5\" at position 1 is 1 wherever its base is negative, as it is in part of the box: "
     "write exp(0.5*ln(x)) or mind the domain",
     1, 5, ""},
    {"(x-1)^(1/3)+y",
     "\"(x-1)^(1/3)\" at position 1 is 1 wherever its base is negative, as it is in part of the "
     "box: write exp((1/3)*ln(x-1)) or mind the domain",
     1, 11, ""},
    {"x^2+y^2-e",
     "\"e\" at position 9 is a stray letter, read as a tiny number (1e-20): write "
     "exp(1) for e",
     9, 1, "x^2+y^2-0.00000000000000000001"},
    {"x^2+y^2-k", "\"k\" at position 9 is a stray letter, read as a tiny number (1e-20)", 9, 1,
     "x^2+y^2-0.00000000000000000001"},
    {"x^2+y^2-1+ ",
     "\" \" at position 11 is not part of a formula and is read as a tiny number (1e-20)", 11, 1,
     "x^2+y^2-1+0.00000000000000000001"},
    {"x^2+y^2+t-1", "\"t\" at position 9 is read as 0: the variables are x, y and z", 9, 1,
     "x^2+y^2+0-1"},
    {"(F(3)+x^2+y^2-9",
     "\"F(\" at position 2: F takes in the character after it, so the factorial is written fa(3)",
     2, 2, "fa(3)+x^2+y^2-9"},
};

// Equal triangle counts and identical bytes for Formula and AsRead show that the note describes
// what the engine actually drew.
TEST(FormulaNotes, SurprisingReadingsAreNotedAndDrawAsRead) {
  for (const TNoteRow& row : NoteRows) {
    SCOPED_TRACE(row.Formula);
    const TRunResult result = RunFormula(row.Formula);
    ASSERT_EQ(result.Outcome.End, TRunEnd::Finished);
    ASSERT_EQ(result.Outcome.Notes.size(), 1u);
    const TFormulaNote& note = result.Outcome.Notes[0];
    EXPECT_EQ(NoteMessage(note, row.Formula), row.Note);
    EXPECT_EQ(note.Position, row.Position);
    EXPECT_EQ(note.Length, row.Length);
    // The two fractional-power rows have no plain spelling, so only their notes are checked.
    if (*row.AsRead != '\0') {
      const TRunResult plain = RunFormula(row.AsRead);
      EXPECT_TRUE(plain.Outcome.Notes.empty());
      EXPECT_EQ(plain.Outcome.TriangleCount, result.Outcome.TriangleCount);
      EXPECT_TRUE(plain.Picture == result.Picture);
    }
  }
}

// Any note on these formulas is reported with its full message, so a failure shows what was noted.
TEST(FormulaNotes, PlainFormulasHaveNone) {
  for (const char* formula : {"x^2+y^2-1", "x^2-y^2/2-2*z", "(sin(x))^2+y^2-1", "exp(0.5*ln(x))-y",
                              "fa(3)+x-y", "-x^2+pi*z", "sinx+cos(y)*2.5", "x^3+(y+3)^(1/3)-1"}) {
    SCOPED_TRACE(formula);
    const TRunResult result = RunFormula(formula);
    EXPECT_EQ(result.Outcome.End, TRunEnd::Finished);
    for (const TFormulaNote& note : result.Outcome.Notes)
      ADD_FAILURE() << NoteMessage(note, formula);
  }
}

TEST(FormulaNotes, AFractionalPowerIsNotedOnlyWhereItsBaseGoesNegative) {
  // The default box is -3..3 on every axis: x+3 never goes negative in it, x+2 does.
  EXPECT_TRUE(RunFormula("(x+3)^0.5-y").Outcome.Notes.empty());
  // With x+2 the base is negative for x below -2, which is part of the box, so exactly one note
  // appears.
  EXPECT_EQ(RunFormula("(x+2)^0.5-y").Outcome.Notes.size(), 1u);
}

TEST(FormulaNotes, TheQuoteIsTakenAsTyped) {
  // "²" is no character of the code page: the engine sees "?", the note quotes "²".
  const std::string typed = "x^2+y^2-1+\xc2\xb2";
  // The engine gets the converted bytes, while NoteMessage gets the typed UTF-8 text. Position 11
  // follows the ten characters of "x^2+y^2-1+", counting the two-byte character as one.
  const TRunResult result = RunFormula(Utf8ToWindows1250(typed));
  ASSERT_EQ(result.Outcome.Notes.size(), 1u);
  EXPECT_EQ(NoteMessage(result.Outcome.Notes[0], typed),
            "\"\xc2\xb2\" at position 11 is not part of a formula and is read as a tiny number "
            "(1e-20)");
}

}  // namespace
}  // namespace tsurf

#include "formula/FormulaLanguage.h"

namespace tsurf {
namespace {

// Each example must appear word for word in the page text, and the engine must give the stated
// value with an empty message. A change to either one fails here.
TEST(FormulaLanguagePage, ItsExamplesHoldInTheEngine) {
  const std::string page = FormulaLanguagePage;
  const struct {
    const char* Shown;  // as the page writes it
    const char* Formula;
    double Value;
  } examples[] = {
      {"2^3^2 is (2^3)^2 = 64", "2^3^2", 64},
      {"8/4/2 is 1", "8/4/2", 1},
      {"8-4-2 is 2", "8-4-2", 2},
      {"fa(5) is 120", "fa(5)", 120},
      {"(-8)^(1/3) is 1", "(-8)^(1/3)", 1},
      {"2.5z is 25", "2.5z", 25},
  };
  for (const auto& example : examples) {
    EXPECT_NE(page.find(example.Shown), std::string::npos) << example.Shown;
    TCalculForm holder;
    double value = 0;
    std::string message;
    // The holder's variables keep their defaults. "2.5z" still gives 25 because the number takes
    // in the letter, as in the notes above.
    holder.EvaluateFormula(example.Formula, value, message);
    EXPECT_EQ(value, example.Value) << example.Formula;
    EXPECT_EQ(message, "") << example.Formula;
  }
}

}  // namespace
}  // namespace tsurf
