// How the mouse and the keys rewrite the view fields.

#include <gtest/gtest.h>

#include "run/ViewChange.h"

namespace tsurf {
namespace {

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

TEST(ViewChange, NumbersKeepSixSignificantDigits) {
  const struct {
    double Value;
    const char* Text;
  } cases[] = {{-3.2, "-3.2"}, {4, "4"},        {1.0 / 3, "0.333333"},
               {-0.0, "0"},    {1e-7, "1e-07"}, {123456789, "1.23457e+08"}};
  for (const auto& row : cases) EXPECT_EQ(ViewNumberText(row.Value), row.Text) << row.Text;
}

TEST(ViewChange, TheWheelZoomsAboutTheCentreAndADragPansTheWindow) {
  struct TCase {
    const char* Name;
    std::optional<TScaleWindowTexts> Got;
    std::optional<TScaleWindowTexts> Expected;
  };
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
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    ASSERT_EQ(row.Got.has_value(), row.Expected.has_value());
    if (!row.Got) continue;
    EXPECT_EQ(row.Got->X1, row.Expected->X1);
    EXPECT_EQ(row.Got->X2, row.Expected->X2);
    EXPECT_EQ(row.Got->Y1, row.Expected->Y1);
  }
}

}  // namespace
}  // namespace tsurf
