/*
 * Checks that a formula using the parameters a to d, in either case, behaves exactly as if their
 * values were typed into it as numbers. Each row of ParameterRows pairs a formula and four
 * parameter texts with the typed formula. The rows are compared through layer evaluation bit for
 * bit, the node-by-node engine, the compiled program's instructions, and rendered pictures.
 * Further tests cover a reused run after a parameter change, refused parameter text, and the
 * command line's --param option.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "FakePanel.h"
#include "RenderCommand.h"
#include "formula/Calcul.h"
#include "formula/Program.h"
#include "run/NumberText.h"
#include "run/SurfaceRun.h"

namespace tsurf {
namespace {

using testing::TFakePanel;

// A formula with parameters, their texts, and the same formula with those texts typed in
// (a negative one in brackets after its minus, as the language needs).
struct TParameterRow {
  const char* Name;
  const char* Formula;
  // There is one text per parameter, in the order a, b, c, d.
  std::array<const char*, ParameterCount> Texts;
  const char* Typed;
};

const TParameterRow ParameterRows[] = {
    {"SphereOfRadiusA", "x^2+y^2+z^2-a", {"2.25", "1", "1", "1"}, "x^2+y^2+z^2-2.25"},
    {"ScaledSine", "a*sin(b*x)+z", {"1.5", "3", "1", "1"}, "1.5*sin(3*x)+z"},
    {"EveryParameterUpperCase",
     "A*x^2+B*y^2-C*z^2-D",
     {"0.3", "0.7", "1.1", "0.2"},
     "0.3*x^2+0.7*y^2-1.1*z^2-0.2"},
    {"NegativeValue", "x^2+y^2-z*a", {"-0.5", "1", "1", "1"}, "x^2+y^2-z*(-0.5)"},
    {"ExponentAndManyDigits",
     "x^2+y^2-a",
     {"1.2345678901234567e0", "1", "1", "1"},
     "x^2+y^2-1.2345678901234567"},
    {"WholeExponent", "x^a+y^2+z^2-b", {"4", "0.1", "1", "1"}, "x^4+y^2+z^2-0.1"},
    {"Quotient", "x^2/a+y^2/b+z^2-c", {"0.5", "3", "2", "1"}, "x^2/0.5+y^2/3+z^2-2"},
    {"BlanksAroundTheText", "x^2+y^2+z^2-d", {"1", "1", "1", "  0.75"}, "x^2+y^2+z^2-0.75"},
    {"AbsAndTangentStayFunctions",
     "abs(x)+tan(a*y)+z-d",
     {"0.4", "1", "1", "0.5"},
     "abs(x)+tan(0.4*y)+z-0.5"},
};

TParameterValues ValuesOf(const TParameterRow& row) {
  TParameterValues values{};
  for (std::size_t k = 0; k < values.size(); ++k)
    values[k] = TextToReal(TrimBlanks(row.Texts[k])).Value;
  return values;
}

// Evaluates one layer at height z over a 13 by 13 grid with x and y from −3 to 3 in steps of 0.5.
// The results come back as raw bit patterns so equality is exact.
std::vector<std::uint64_t> LayerBits(const TCompiledFormula& formula, double z) {
  std::vector<double> axis;
  for (int i = 0; i < 13; ++i) axis.push_back(-3 + 0.5 * i);
  std::vector<double> out(axis.size() * axis.size());
  formula.EvaluateLayer(TCalculForm{}, z, axis.data(), 13, axis.data(), 13, out.data(), 13);
  std::vector<std::uint64_t> bits;
  for (const double value : out) bits.push_back(std::bit_cast<std::uint64_t>(value));
  return bits;
}

TEST(Parameters, CompiledAsTheNumbersTypedInTheirPlace) {
  for (const auto& row : ParameterRows) {
    const TParameterValues values = ValuesOf(row);
    const TCompiledFormula withParameters(row.Formula, values);
    const TCompiledFormula typed(row.Typed);
    ASSERT_TRUE(withParameters.SyntaxMessage().empty()) << row.Name;
    for (const double z : {-2.0, 0.25, 1.5}) {
      EXPECT_EQ(LayerBits(withParameters, z), LayerBits(typed, z)) << row.Name << " z " << z;
    }
    // The node-by-node engine reads the parameters from the holder and agrees.
    TCalculForm holder;
    // These use the comma operator: four assignments in one statement.
    holder.A = values[0], holder.B = values[1], holder.C = values[2], holder.D = values[3];
    holder.X = 0.7, holder.Y = -1.3, holder.Z = 2.1;
    double literal = 0, compiled = 0;
    std::string message;
    // The engine reads the formula text itself and takes a to d from the holder. The compiled
    // formula has its values fixed at construction.
    holder.EvaluateFormula(row.Formula, literal, message);
    withParameters.Evaluate(holder, compiled, message);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(literal), std::bit_cast<std::uint64_t>(compiled))
        << row.Name;
  }
}

TEST(Parameters, CompileToTheProgramOfTheTypedNumbers) {
  for (const auto& row : ParameterRows) {
    const TParameterValues values = ValuesOf(row);
    // Only the NegativeValue row has a negative value, and it is in a.
    if (values[0] < 0) continue;  // typed in brackets after a minus: one more step there
    const detail::TProgram withParameters = detail::CompileFormula(row.Formula, &values);
    // nullptr gives no parameter values, since the typed formula uses none.
    const detail::TProgram typed = detail::CompileFormula(row.Typed, nullptr);
    ASSERT_EQ(withParameters.Instructions.size(), typed.Instructions.size()) << row.Name;
    for (std::size_t k = 0; k < typed.Instructions.size(); ++k) {
      EXPECT_EQ(withParameters.Instructions[k].Op, typed.Instructions[k].Op)
          << row.Name << " " << k;
      EXPECT_EQ(withParameters.Instructions[k].Exponent, typed.Instructions[k].Exponent)
          << row.Name;
    }
    EXPECT_EQ(withParameters.NodeSteps, typed.NodeSteps) << row.Name;
  }
}

struct TPictureRun {
  TDraw3D Draw;
  TSurfaceRun Run;

  // Both a screen image and a memory image of 500 by 500 are set up before any run.
  TPictureRun() {
    Draw.SurfaceColor = DefaultSurfaceColor;
    Draw.InitImage(500, 500);
    Draw.InitMemoryImage(500, 500);
  }
  std::vector<std::uint8_t> Start(const TFakePanel& panel) {
    const TRunOutcome outcome = Run.Plocha(panel, Draw);
    EXPECT_EQ(outcome.End, TRunEnd::Finished) << outcome.Message;
    // The returned bytes span 500 lines of BytesPerLine each.
    return {Draw.Image.Bytes(), Draw.Image.Bytes() + Draw.Image.BytesPerLine() * 500};
  }
};

TFakePanel PanelOf(const TParameterRow& row) {
  TFakePanel panel;
  panel.Set(TPanelField::Formula, row.Formula);
  for (int k = 0; k < ParameterCount; ++k)
    panel.SetParameter(k, row.Texts[static_cast<std::size_t>(k)]);
  return panel;
}

TEST(Parameters, PictureEqualsTheTypedFormula) {
  for (const auto& row : ParameterRows) {
    TPictureRun withParameters, typed;
    // The typed panel sets only the formula; its parameters stay at their defaults.
    const auto expected = typed.Start(TFakePanel().Set(TPanelField::Formula, row.Typed));
    EXPECT_TRUE(withParameters.Start(PanelOf(row)) == expected) << row.Name;
  }
}

// One run object through every row, so each row's run follows a run whose grid it must
// not take: a changed parameter is a new grid.
TEST(Parameters, ChangedParameterIsANewGrid) {
  TPictureRun shared;
  // This first run leaves its grid in shared, with a at its default.
  shared.Start(TFakePanel().Set(TPanelField::Formula, "x^2+y^2+z^2-a"));
  for (const auto& row : ParameterRows) {
    TPictureRun fresh;
    // The reused run must draw the same picture as a new one for every row.
    EXPECT_TRUE(shared.Start(PanelOf(row)) == fresh.Start(PanelOf(row))) << row.Name;
  }
  // The design value of an unset parameter is 1.
  TPictureRun fresh;
  // An unset a must draw like the literal 1.
  EXPECT_TRUE(shared.Start(TFakePanel().Set(TPanelField::Formula, "x^2+y^2+z^2-a")) ==
              fresh.Start(TFakePanel().Set(TPanelField::Formula, "x^2+y^2+z^2-1")));
}

TEST(Parameters, TextThatIsNoNumberRefusesTheRun) {
  TPictureRun run;
  // Index 1 is parameter b; a decimal comma is not read as a number, and the message names b and
  // quotes its text.
  const TRunOutcome outcome = run.Run.Plocha(TFakePanel().SetParameter(1, "2,5"), run.Draw);
  EXPECT_EQ(outcome.End, TRunEnd::Refused);
  EXPECT_EQ(outcome.Message, "Parameter b: \"2,5\" is not a number.");
}

using ParameterCli = testing::TRenderCommandTest;

TEST_F(ParameterCli, ParamOptionSetsTheValueAndRefusesUnknownNames) {
  const auto typed = Render({"--formula", "x^2+y^2-z*(-0.5)-1.5", "-o", File("typed.ppm")});
  // An upper-case name and the --param=NAME=TEXT form are both accepted. The picture must match
  // the typed formula byte for byte.
  const auto param = Render({"--formula", "x^2+y^2-z*c-a", "--param", "C=-0.5", "--param=a=1.5",
                             "-o", File("param.ppm")});
  ASSERT_EQ(typed.Status, 0) << typed.Err;
  ASSERT_EQ(param.Status, 0) << param.Err;
  EXPECT_TRUE(testing::ReadFile(File("typed.ppm")) == testing::ReadFile(File("param.ppm")));
  // These cover a name outside a to d, no '=', a two-letter name, and an empty name. Each is
  // refused with status 1 before any output file is made.
  for (const char* bad : {"e=1", "a", "ab=1", "=1"}) {
    const auto result = Render({"--param", bad, "-o", File("bad.png")});
    EXPECT_EQ(result.Status, 1) << bad;
    EXPECT_NE(result.Err.find("--param needs NAME=TEXT"), std::string::npos) << bad;
    EXPECT_FALSE(std::filesystem::exists(File("bad.png"))) << bad;
  }
  // The input point is x = 3, so 3·2 − 0.5 = 5.5.
  const auto eval =
      Render({"--formula", "x*a-b", "--param", "a=2", "--param", "b=0.5", "--eval"}, "3 0 0\n");
  EXPECT_EQ(eval.Out, "5.5\t\n");
}

}  // namespace
}  // namespace tsurf
