// How the mouse and the keys rewrite the view fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "run/NumberText.h"
#include "run/RunParameters.h"  // DeriveWindowY2Text
#include "run/ViewChange.h"

namespace tsurf {
namespace {

// Each row goes through both functions: the horizontal angle wraps by whole turns into -180..180,
// so 190 gives -170 and 530 gives 530 - 360 = 170, while 180 and -180 both come back unchanged;
// the vertical angle is clamped to -90..90, so 190 gives 90 and -95 gives -90.
TEST(ViewChange, TheHorizontalAngleWrapsAndTheVerticalOneStops) {
  const struct {
    long long Degrees;
    int Horizontal;
    int Vertical;
  } cases[] = {{30, 30, 30},     {180, 180, 90}, {190, -170, 90}, {-180, -180, -90},
               {-190, 170, -90}, {530, 170, 90}, {-95, -95, -90}, {0, 0, 0}};
  for (const auto& row : cases) {
    EXPECT_EQ(WrapHorizontalAngle(row.Degrees), row.Horizontal) << row.Degrees;
    EXPECT_EQ(ClampVerticalAngle(row.Degrees), row.Vertical) << row.Degrees;
  }
}

// The expected texts follow the C %g style with six significant digits: 1/3 gives 0.333333,
// 123456789 gives 1.23457e+08 and 1e-7 switches to exponent form; negative zero must come out as
// "0", without its sign.
TEST(ViewChange, NumbersKeepSixSignificantDigits) {
  const struct {
    double Value;
    const char* Text;
  } cases[] = {{-3.2, "-3.2"}, {4, "4"},        {1.0 / 3, "0.333333"},
               {-0.0, "0"},    {1e-7, "1e-07"}, {123456789, "1.23457e+08"}};
  for (const auto& row : cases) EXPECT_EQ(ViewNumberText(row.Value), row.Text) << row.Text;
}

TEST(ViewChange, TheWheelZoomsAboutTheCentreADragPansTheWindowAndAReshapeKeepsTheCentre) {
  // Got holds the result of the call made when the table is built; an empty Expected means the
  // function must refuse, for a text that is no number or a picture of no width.
  struct TCase {
    const char* Name;
    std::optional<TScaleWindowTexts> Got;
    std::optional<TScaleWindowTexts> Expected;
  };
  // Zoom scales the width by 0.8 per notch in and 1.25 per notch out about the centre: 8 wide
  // gives 6.4, so -3.2..3.2, or 10, so -5..5. Two notches in on 0..10 by 0..5 give a width of 6.4
  // about 5, so 1.8..8.2, and a height of 3.2 about 2.5, so y1 = 0.9. A pan of 50 of 500 pixels
  // moves the window a tenth of its width, 0.8, against the drag. A reshape keeps the x texts and
  // the centre height: 800 x 700 makes the height 8 x 700 / 800 = 7, so y1 = -3.5.
  const TCase cases[] = {
      {"one notch in", ZoomScaleWindow("-4", "4", "-4", "4.00", 1), {{"-3.2", "3.2", "-3.2"}}},
      {"one notch out", ZoomScaleWindow("-4", "4", "-4", "4.00", -1), {{"-5", "5", "-5"}}},
      {"two notches in, off centre",
       ZoomScaleWindow("0", "10", "0", "5", 2),
       {{"1.8", "8.2", "0.9"}}},
      {"x1 is no number", ZoomScaleWindow("a", "4", "-4", "4", 1), std::nullopt},
      {"a tenth to the right",
       PanScaleWindow("-4", "4", "-4", "4.00", 50, 0, 500, 500),
       {{"-4.8", "3.2", "-4"}}},
      {"a tenth down",
       PanScaleWindow("-4", "4", "-4", "4.00", 0, 50, 500, 500),
       {{"-4", "4", "-3.2"}}},
      {"y2 is no number", PanScaleWindow("-4", "4", "-4", "", 5, 5, 500, 500), std::nullopt},
      {"a lower picture keeps the centre",
       ReshapeScaleWindow("-4", "4", "-4", 500, 500, 800, 700),
       {{"-4", "4", "-3.5"}}},
      {"a taller picture keeps the centre",
       ReshapeScaleWindow("-4", "4", "-4", 500, 500, 400, 600),
       {{"-4", "4", "-6"}}},
      {"off centre, x as typed",
       ReshapeScaleWindow("0.0", "10", "0", 200, 100, 100, 100),
       {{"0.0", "10", "-2.5"}}},
      {"there and back again",
       ReshapeScaleWindow("-4", "4", "-2.66667", 600, 400, 500, 500),
       {{"-4", "4", "-4"}}},
      {"reshaped to no width", ReshapeScaleWindow("-4", "4", "-4", 500, 500, 0, 500), std::nullopt},
      {"y1 is no number", ReshapeScaleWindow("-4", "4", "", 500, 500, 500, 500), std::nullopt},
  };
  // Only three texts come back; y2 is derived from them elsewhere. The texts are compared as
  // strings, so formatting such as "0.0" kept as typed counts.
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    ASSERT_EQ(row.Got.has_value(), row.Expected.has_value());
    if (!row.Got) continue;
    EXPECT_EQ(row.Got->X1, row.Expected->X1);
    EXPECT_EQ(row.Got->X2, row.Expected->X2);
    EXPECT_EQ(row.Got->Y1, row.Expected->Y1);
  }
}

// The wheel keeps the point under the pointer where it is: the point that pixel showed
// before the notches is, in the window the fields then give (y2 derived from them as the
// panel derives it), the point it shows after them, up to the fields' rounding.
TEST(ViewChange, TheWheelKeepsThePointUnderThePointer) {
  const struct {
    const char* Name;
    const char* X1;
    const char* X2;
    const char* Y1;
    const char* Y2;
    int Notches;
    double PointerX, PointerY;
    int Width, Height;
  } cases[] = {
      {"one notch in near a corner", "-4", "4", "-4", "4.00", 1, 40, 460, 500, 500},
      {"one notch out at the top edge", "-4", "4", "-4", "4.00", -1, 250, 0, 500, 500},
      {"three notches in, wide picture", "-4", "4", "-4", "-0.80", 3, 700, 90, 1000, 400},
      {"y2 not yet derived for a tall picture", "-4", "4", "-4", "4.00", 2, 30, 580, 300, 600},
      {"far from the origin", "100", "100.5", "20", "20.50", 4, 499, 1, 500, 500},
      {"at the centre, as the keys", "-4", "4", "-4", "4.00", 1, 250, 250, 500, 500},
  };
  const auto number = [](const std::string& text) { return TextToReal(text).Value; };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    const double x1 = number(row.X1), x2 = number(row.X2), y1 = number(row.Y1), y2 = number(row.Y2);
    // The pixel column maps linearly onto x1..x2. For the corner case this is -4 + 40 x 8 / 500 =
    // -3.36.
    const double pointX = x1 + row.PointerX * (x2 - x1) / row.Width;
    // Rows count down from y2, so row 0 is the top of the window. For the corner case this is 4 -
    // 460 x 8 / 500 = -3.36.
    const double pointY = y2 - row.PointerY * (y2 - y1) / row.Height;

    const auto texts = ZoomScaleWindowAt(row.X1, row.X2, row.Y1, row.Y2, row.Notches, row.PointerX,
                                         row.PointerY, row.Width, row.Height);
    ASSERT_TRUE(texts);
    // The zoom returns no y2, so the new one is derived from the new x1, x2 and y1 and the picture
    // size before the point is mapped back.
    const auto y2Text = DeriveWindowY2Text(texts->X1, texts->X2, texts->Y1, row.Width, row.Height);
    ASSERT_TRUE(y2Text);
    const double newX1 = number(texts->X1), newX2 = number(texts->X2), newY1 = number(texts->Y1),
                 newY2 = number(*y2Text);
    // The width must follow 0.8 or 1.25 to the power of the notch count: three notches in turn 8
    // into 4.096. The tolerance is relative to the larger x bound.
    EXPECT_NEAR(newX2 - newX1,
                (x2 - x1) * std::pow(row.Notches > 0 ? 0.8 : 1.25, std::abs(row.Notches)),
                1e-5 * std::max(std::fabs(newX1), std::fabs(newX2)));
    // Six significant digits in x1, x2 and y1; two decimals in the derived y2.
    const double sixDigits = 5e-6 * std::max({std::fabs(newX1), std::fabs(newX2), 1e-300});
    EXPECT_NEAR(newX1 + row.PointerX * (newX2 - newX1) / row.Width, pointX, sixDigits);
    // y2 carries only two decimals, so the back-mapped y may be off by up to 0.005; the extra
    // 1e-12 lets an error of exactly that size pass.
    EXPECT_NEAR(newY2 - row.PointerY * (newY2 - newY1) / row.Height, pointY,
                std::max(5e-6 * std::fabs(newY1), 0.005) + 1e-12);
  }
  // A y1 that is no number and a picture of no width must both give no result.
  EXPECT_FALSE(ZoomScaleWindowAt("-4", "4", "x", "4", 1, 0, 0, 500, 500));
  EXPECT_FALSE(ZoomScaleWindowAt("-4", "4", "-4", "4", 1, 0, 0, 0, 500));
}

}  // namespace
}  // namespace tsurf
