/*
 * Checks how panel texts become the numbers of a run, using tables of inputs paired with expected
 * outputs and streaming the offending text on a mismatch. It covers reading reals and integers,
 * including the value each returns when the text is refused. It covers the six-byte rounding,
 * two-decimal formatting and the derived upper edge of the 2-D scale. It also covers the defaults
 * and conversions of ReadRunParameters, the word-form refusals of CheckRunParameters, and
 * CommonGridStep. Text that reads but lies beyond range is expected as a TFloatFault of kind
 * Overflow rather than as a false IsNumber.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FakePanel.h"
#include "render/Graph3d.h"
#include "run/NumberText.h"
#include "run/RunParameters.h"

namespace tsurf {
namespace {

using testing::TFakePanel;

// Value is pinned even when IsNumber is false, so the table fixes what the reader falls back to on
// partial text, not just whether it accepts it.
struct TRealRow {
  const char* Text;
  double Value;
  bool IsNumber;
};

// In the refused rows the fallback is the digits read before the stop, with sign and decimal point
// dropped: "2.5x" gives 25, "-3 " gives 3, "1.5e3x" gives 15. Leading spaces are skipped but a
// leading tab is not, and "1e-999" underflows to 0 yet still counts as a number.
TEST(TextToReal, NumbersAndFallbacks) {
  const TRealRow rows[] = {
      {"15", 15, true},    {"  2.5", 2.5, true},   {"-3", -3, true},    {"+7", 7, true},
      {".5", 0.5, true},   {"5.", 5, true},        {"1e3", 1000, true}, {"1E-2", 0.01, true},
      {"0.1", 0.1, true},  {"12.5e+1", 125, true}, {"1e-999", 0, true}, {"-3 ", 3, false},
      {"2.5x", 25, false}, {"", 0, false},         {"x1", 0, false},    {".", 0, false},
      {"+", 0, false},     {"-", 0, false},        {"1e", 1, false},    {"1.5e3x", 15, false},
      {"1e+", 1, false},   {"0x10", 0, false},     {"1,5", 1, false},   {"NaN", 0, false},
      {"Inf", 0, false},   {"\t1", 0, false},
  };
  for (const auto& row : rows) {
    const TRealReading reading = TextToReal(row.Text);
    EXPECT_EQ(reading.Value, row.Value) << '"' << row.Text << '"';
    EXPECT_EQ(reading.IsNumber, row.IsNumber) << '"' << row.Text << '"';
  }
  // EXPECT_EQ cannot tell -0 from 0, so the sign bit is checked on its own.
  EXPECT_TRUE(std::signbit(TextToReal("-0").Value));
}

TEST(TextToReal, AccumulatesInExtendedAndScalesExactly) {
  // Twenty digits exceed a double's precision but not the extended accumulator's
  // rounding-at-each-step, and the scaling is one correctly rounded step.
  EXPECT_EQ(TextToReal("12345678901234567890").Value, 12345678901234567890.0);
  // This is the shortest decimal of the double just above 0.3; landing on 0.3's own double would
  // fail here.
  EXPECT_EQ(TextToReal("0.30000000000000004").Value, 0.30000000000000004);
  EXPECT_EQ(TextToReal("1.7976931348623157e308").Value, std::numeric_limits<double>::max());
  // The smallest subnormal must be read as itself, not flushed to zero.
  EXPECT_EQ(TextToReal("4.9406564584124654e-324").Value, std::numeric_limits<double>::denorm_min());
}

// "1.8e308" is only just past the largest double, and the twenty-digit exponent must also end in
// the fault.
TEST(TextToReal, BeyondTheDoubleRangeIsTheOverflowFault) {
  for (const char* text : {"1e999", "-1e309", "1e99999999999999999999", "1.8e308"}) {
    try {
      TextToReal(text);
      // Reached only when TextToReal returned instead of throwing, so a missed overflow is
      // reported by its text.
      ADD_FAILURE() << text << " did not fault";
    } catch (const TFloatFault& fault) {
      EXPECT_EQ(fault.Kind(), TFaultKind::Overflow) << text;
    }
  }
}

struct TIntegerRow {
  const char* Text;
  std::int32_t Value;
  bool IsNumber;
};

// A leading "$" reads hex and wraps into the signed 32-bit range, so "$ffffffff" is -1. A decimal
// that would overflow stops before the digit that breaks it: "2147483648" falls back to 214748364.
// Nine hex digits keep the first eight, but leading zeros beyond eight digits are accepted.
TEST(TextToInteger, DecimalHexAndFallbacks) {
  const TIntegerRow rows[] = {
      {"25", 25, true},
      {"  25", 25, true},
      {"-1", -1, true},
      {"+5", 5, true},
      {"2147483647", 2147483647, true},
      {"-2147483648", std::numeric_limits<std::int32_t>::min(), true},
      {"$FF", 255, true},
      {"$ffffffff", -1, true},
      {"$0000000010", 16, true},
      {"2147483648", 214748364, false},
      {"99999999999", 999999999, false},
      {"$123456789", 0x12345678, false},
      {"", 0, false},
      {"$", 0, false},
      {"-", 0, false},
      {"0x10", 0, false},
      {"5 ", 5, false},
      {"-12a", 12, false},
      {"2.5", 2, false},
  };
  for (const auto& row : rows) {
    const TIntegerReading reading = TextToInteger(row.Text);
    EXPECT_EQ(reading.Value, row.Value) << '"' << row.Text << '"';
    EXPECT_EQ(reading.IsNumber, row.IsNumber) << '"' << row.Text << '"';
  }
}

// The last kept bit above one is 2^-39, so 1 + 2^-40 is exactly half of it and rounds away from
// zero. 2^-128 is the smallest magnitude kept, anything below goes to zero, and 0x1.fffffffffep126
// is the largest held.
TEST(RoundToReal48, FortyBitsHalvesAwayFromZero) {
  const struct {
    const char* Name;
    double Value;
    double Expected;
  } rows[] = {
      {"one", 1.0, 1.0},
      {"half of the last bit rounds up", 1 + 0x1p-40, 1 + 0x1p-39},
      {"negative half rounds away from zero", -(1 + 0x1p-40), -(1 + 0x1p-39)},
      {"just below half rounds down", 1 + 0x1p-40 - 0x1p-52, 1.0},
      {"carry into the exponent", 2 - 0x1p-41, 2.0},
      {"tenth", 0.1, 0x1.999999999ap-4},
      {"smallest kept", 0x1p-128, 0x1p-128},
      {"below the smallest", 0x1.fffffffffffffp-129, 0.0},
      {"negative below the smallest", -0x1p-130, 0.0},
      {"largest held", 0x1.fffffffffep126, 0x1.fffffffffep126},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(RoundToReal48(row.Value), row.Expected) << row.Name;
  }
  // A negative value below the smallest must give +0 rather than -0, which the table's EXPECT_EQ
  // could not distinguish.
  EXPECT_FALSE(std::signbit(RoundToReal48(-0x1p-130)));
}

// 0x1.fffffffffffp126 rounds up past the largest held value to 2^127, so it faults like the values
// that start out of range.
TEST(RoundToReal48, TwoToThe127IsTheOverflowFault) {
  for (const double value : {0x1p127, 0x1.fffffffffffp126, -0x1p127, 1e300}) {
    EXPECT_THROW(RoundToReal48(value), TFloatFault) << value;
  }
}

// The rounding follows the stored binary value, not the decimal written: 1.005 is held slightly
// below 1.005 and gives "1.00", while 0.125 is an exact tie and goes away from zero to "0.13". The
// sign of a value that rounds to zero is kept, as in "-0.00".
TEST(FormatTwoDecimals, HalvesAwayFromZeroOnTheExactValue) {
  const struct {
    double Value;
    const char* Text;
  } rows[] = {
      {4, "4.00"},
      {0.125, "0.13"},
      {1.005, "1.00"},
      {-0.004, "-0.00"},
      {-2.5, "-2.50"},
      {0.005, "0.01"},
      {99.995, "100.00"},
      {9.995, "9.99"},
      {9.999, "10.00"},
      {-0.125, "-0.13"},
      {1e20, "100000000000000000000.00"},
  };
  for (const auto& row : rows) EXPECT_EQ(FormatTwoDecimals(row.Value), row.Text) << row.Value;
}

// Each row fits Y2 = Y1 + (X2 - X1) * Height / Width. For example, -4 + (4 - -4) * 250 / 500 gives
// "0.00", and 0 + 0.125 * 500 / 500 gives "0.13". The spaced " -4" and "4 " show the texts are
// trimmed here.
TEST(DeriveWindowY2Text, KeepsThePictureAspect) {
  const struct {
    const char *X1, *X2, *Y1;
    std::int32_t Width, Height;
    const char* Text;
  } rows[] = {
      {"-4", "4", "-4", 500, 500, "4.00"},   {"-4", "6", "-4", 500, 500, "6.00"},
      {"-4", "4", "-1", 500, 500, "7.00"},   {"-2", "4", "-4", 500, 500, "2.00"},
      {"0", "0.125", "0", 500, 500, "0.13"}, {" -4", "4 ", "-4", 500, 250, "0.00"},
  };
  for (const auto& row : rows) {
    const auto text = DeriveWindowY2Text(row.X1, row.X2, row.Y1, row.Width, row.Height);
    ASSERT_TRUE(text.has_value()) << row.X1 << ' ' << row.X2 << ' ' << row.Y1;
    EXPECT_EQ(*text, row.Text);
  }
  // Unreadable or empty texts give no value rather than a fault, while a range of 2e308 overflows
  // the double and does fault.
  EXPECT_FALSE(DeriveWindowY2Text("-4x", "4", "-4", 500, 500).has_value());
  EXPECT_FALSE(DeriveWindowY2Text("-4", "", "-4", 500, 500).has_value());
  EXPECT_THROW(DeriveWindowY2Text("-1e308", "1e308", "0", 500, 500), TFloatFault);
}

// Reading also writes the window, light and distance values into draw, so the TDraw3D is checked
// alongside the returned parameters. A grid step of 0.25 is the definition range of 6 (-3 to 3)
// over 25 - 1 nodes.
TEST(ReadRunParameters, DesignTextsGiveTheDefaultRun) {
  TDraw3D draw;
  const TRunParameters p = ReadRunParameters(TFakePanel(), draw);
  EXPECT_EQ(p.Formula, "x^2+y^2-1");
  EXPECT_EQ(p.WindowX1, -4);
  EXPECT_EQ(p.WindowX2, 4);
  EXPECT_EQ(p.WindowY1, -4);
  EXPECT_EQ(p.WindowY2, 4);
  EXPECT_EQ(p.DefX1, -3);
  EXPECT_EQ(p.DefZ2, 3);
  EXPECT_EQ(p.NodalPoints, 25);
  EXPECT_EQ(p.Transparency, 0.5);
  EXPECT_EQ(p.ViewAlfa, 30);
  EXPECT_EQ(p.ViewBeta, 30);
  EXPECT_EQ(p.AlfaLight, 30);
  EXPECT_EQ(p.BetaLight, 30);
  EXPECT_EQ(p.CenterDist, 15);
  EXPECT_EQ(draw.WindowX1, -4);
  EXPECT_EQ(draw.WindowY2, 4);
  EXPECT_EQ(draw.AlfaLight, 30);
  EXPECT_EQ(draw.BetaLight, 30);
  EXPECT_EQ(draw.CenterDist, 15);
  EXPECT_EQ(CommonGridStep(p), 0.25);
}

// Transparency is a percentage turned into a share one ulp above the double of 0.35, so the
// conversion is pinned bit for bit. "150" passes through as 1.5, because refusing it is left to
// CheckRunParameters.
TEST(ReadRunParameters, ConversionsOfSingleFields) {
  TDraw3D draw;
  const auto read = [&](TPanelField field, const char* text) {
    return ReadRunParameters(TFakePanel().Set(field, text), draw);
  };
  EXPECT_EQ(read(TPanelField::Transparency, "35").Transparency, 0.35000000000000003);
  EXPECT_EQ(read(TPanelField::Transparency, "150").Transparency, 1.5);
  EXPECT_EQ(read(TPanelField::DefX1, "0.1").DefX1, 0x1.999999999ap-4);
  EXPECT_EQ(read(TPanelField::CenterDist, "0.1").CenterDist, 0.1);  // no six-byte rounding
  EXPECT_EQ(read(TPanelField::DefX1, " -3 ").DefX1, -3);
  // "$19" is hex for 25, so the nodes field takes the integer reader's "$" form.
  EXPECT_EQ(read(TPanelField::NodalPoints, "$19").NodalPoints, 25);
  const struct {
    const char* Text;
    double Angle;
  } spins[] = {{"0", 0.05},   {"90", 89.5}, {"10", 10}, {"80", 80},   {"", 0.05},
               {"abc", 0.05}, {"120", 120}, {"-5", -5}, {"2.5", 0.05}};
  // Angles 0 and 90 become 0.05 and 89.5, and empty, unreadable or fractional text also gives
  // 0.05. Other whole numbers pass unchanged even outside 0 to 90.
  for (const auto& row : spins) {
    EXPECT_EQ(read(TPanelField::ViewAlfa, row.Text).ViewAlfa, row.Angle) << row.Text;
    EXPECT_EQ(read(TPanelField::ViewBeta, row.Text).ViewBeta, row.Angle) << row.Text;
  }
}

// 1e39 and -2e38 read as doubles but exceed the six-byte range, while the other two exceed the
// double itself.
TEST(ReadRunParameters, AValueTooLargeIsTheOverflowFault) {
  TDraw3D draw;
  for (const auto& [field, text] :
       {std::pair{TPanelField::DefX1, "1e39"}, std::pair{TPanelField::WindowY2, "-2e38"},
        std::pair{TPanelField::CenterDist, "1e309"},
        std::pair{TPanelField::Transparency, "1e400"}}) {
    try {
      ReadRunParameters(TFakePanel().Set(field, text), draw);
      ADD_FAILURE() << PanelFieldLabel(field);
    } catch (const TFloatFault& fault) {
      EXPECT_EQ(fault.Kind(), TFaultKind::Overflow) << PanelFieldLabel(field);
    }
  }
}

// A nodes text like "25.5" is refused as not whole, but "25.0" and "1e999" are refused as not a
// number. Transparency is accepted from 0 to 100 inclusive, surrounding spaces allowed.
TEST(CheckRunParameters, RefusesTheFirstFieldThatIsNotANumberOrATransparencyOutsideItsRange) {
  const struct {
    TPanelField Field;
    const char* Text;
    const char* Message;
  } rows[] = {
      {TPanelField::DefX1, "2.5x", "Definition Set x (lower): \"2.5x\" is not a number."},
      {TPanelField::NodalPoints, "", "No of Nodal Points: \"\" is not a number."},
      {TPanelField::NodalPoints, "25.5", "No of Nodal Points: \"25.5\" is not a whole number."},
      {TPanelField::NodalPoints, "25.0", "No of Nodal Points: \"25.0\" is not a number."},
      {TPanelField::NodalPoints, "1e999", "No of Nodal Points: \"1e999\" is not a number."},
      {TPanelField::Transparency, "50%", "Transparency: \"50%\" is not a number."},
      {TPanelField::CenterDist, "1e", "Center Dist: \"1e\" is not a number."},
      {TPanelField::WindowX1, "  ", "2-D Scale x (left): \"  \" is not a number."},
      {TPanelField::Transparency, "150", "Transparency: \"150\" must lie in 0..100."},
      {TPanelField::Transparency, "-50", "Transparency: \"-50\" must lie in 0..100."},
      {TPanelField::Transparency, "100.01", "Transparency: \"100.01\" must lie in 0..100."},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(CheckRunParameters(TFakePanel().Set(row.Field, row.Text)), row.Message);
  }
  EXPECT_EQ(CheckRunParameters(TFakePanel()), "");
  EXPECT_EQ(CheckRunParameters(TFakePanel().Set(TPanelField::DefX1, " -3 ")), "");
  // An unreadable angle or formula is not refused here, since reading replaces such angles with
  // 0.05.
  EXPECT_EQ(CheckRunParameters(TFakePanel().Set(TPanelField::ViewAlfa, "abc")), "");
  EXPECT_EQ(CheckRunParameters(TFakePanel().Set(TPanelField::Formula, "$$$")), "");
  EXPECT_EQ(CheckRunParameters(TFakePanel().Set(TPanelField::DefX1, "1e999")), "");
  // Both ends are shares that can be drawn; a number too large to read faults as before.
  for (const char* text : {"0", "100", " 100 ", "1e400"}) {
    EXPECT_EQ(CheckRunParameters(TFakePanel().Set(TPanelField::Transparency, text)), "") << text;
  }
}

// With 21 nodes, the longest range is y's 4, and 4 / 20 gives 0.2. Widening z to 8 with 101 nodes
// gives 8 / 100, which is 0.08.
TEST(CommonGridStep, LongestRangeOverNMinusOne) {
  TDraw3D draw;
  TFakePanel panel;
  panel.Set(TPanelField::DefX1, "-1").Set(TPanelField::DefX2, "1");
  panel.Set(TPanelField::DefY1, "-2").Set(TPanelField::DefY2, "2");
  panel.Set(TPanelField::DefZ1, "-1").Set(TPanelField::DefZ2, "1");
  panel.Set(TPanelField::NodalPoints, "21");
  EXPECT_EQ(CommonGridStep(ReadRunParameters(panel, draw)), 0.2);
  panel.Set(TPanelField::DefZ2, "7").Set(TPanelField::NodalPoints, "101");
  EXPECT_EQ(CommonGridStep(ReadRunParameters(panel, draw)), 0.08);
}

TEST(CommonGridStep, OneNodeIsADivisionByZero) {
  TDraw3D draw;
  const auto faultOf = [&](const TFakePanel& panel) {
    try {
      CommonGridStep(ReadRunParameters(panel, draw));
    } catch (const TFloatFault& fault) {
      return fault.Kind();
    }
    ADD_FAILURE() << "no fault";
    // Only reached after ADD_FAILURE; it gives the lambda a return value when nothing threw.
    return TFaultKind::Overflow;
  };
  TFakePanel panel;
  panel.Set(TPanelField::NodalPoints, "1");
  EXPECT_EQ(faultOf(panel), TFaultKind::DivisionByZero);
  // Emptying the x range turns the fault from DivisionByZero into InvalidOperation, the kind that
  // 0/0 raises.
  panel.Set(TPanelField::DefX2, "-3");
  EXPECT_EQ(faultOf(panel), TFaultKind::InvalidOperation);
}

}  // namespace
}  // namespace tsurf
