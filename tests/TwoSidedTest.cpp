#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderCommand.h"
#include "RunFixture.h"

namespace tsurf {
namespace {

using testing::TFakePanel;
using testing::TRunFixture;

constexpr TColor Blue{0, 0, 255};
constexpr TColor Green{0, 255, 0};

TFakePanel Sphere(const char* transparency) {
  return TFakePanel()
      .Set(TPanelField::Formula, "x^2+y^2+z^2-4")
      .Set(TPanelField::Transparency, transparency);
}

struct TTwoSidedRun : TRunFixture {
  TTwoSidedRun(TColor outside, std::optional<TColor> inside) {
    Draw.SurfaceColor = outside;
    Draw.TwoSided = inside.has_value();
    Draw.InsideColor = inside.value_or(TColor{});
  }
  std::vector<std::uint8_t> Draw3D(const TFakePanel& panel) {
    const TRunOutcome outcome = Start(panel);
    EXPECT_EQ(outcome.End, TRunEnd::Finished) << outcome.Message;
    return Picture();
  }
};

// Where both sides have the same colour the picture is the one-coloured one, bit for bit:
// two-sided colour changes the colour of a vertex and nothing else.
TEST(TwoSided, AnInsideColourLikeTheOutsideChangesNothing) {
  const TFakePanel panels[] = {
      Sphere("50"),
      TFakePanel().Set(TPanelField::Formula, "x^2+y^2-z^2-1").Set(TPanelField::ViewBeta, "-20"),
      TFakePanel().Set(TPanelField::Formula,
                       "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)"),
  };
  for (const TFakePanel& panel : panels) {
    TTwoSidedRun plain(DefaultSurfaceColor, std::nullopt);
    TTwoSidedRun twoSided(DefaultSurfaceColor, DefaultSurfaceColor);
    EXPECT_TRUE(plain.Draw3D(panel) == twoSided.Draw3D(panel))
        << panel.FieldText(TPanelField::Formula);
  }
}

// An opaque sphere seen from above: its triangles are drawn from the lowest layer up, so
// the half facing the eye is drawn last and covers the other. Only its rim, where a
// triangle has corners on both sides, may mix the colours.
TEST(TwoSided, AnOpaqueSphereFromOutsideShowsOnlyTheOutsideColour) {
  TTwoSidedRun run(Blue, Green);
  run.Draw3D(Sphere("0").Set(TPanelField::ViewBeta, "80"));
  const auto onSurface = [&](int x, int y) { return run.Pixel(x, y)[2] == 0; };  // no red
  int inner = 0;
  for (int y = 3; y < run.Size - 3; ++y) {
    for (int x = 3; x < run.Size - 3; ++x) {
      bool surrounded = true;
      for (int dy = -3; dy <= 3 && surrounded; ++dy)
        for (int dx = -3; dx <= 3 && surrounded; ++dx) surrounded = onSurface(x + dx, y + dy);
      if (!surrounded) continue;
      ++inner;
      ASSERT_EQ(run.Pixel(x, y)[1], 0) << x << ", " << y;  // no green
    }
  }
  EXPECT_GT(inner, 10000);
}

TEST(TwoSided, ThroughATransparentSphereTheInsideShowsThrough) {
  TTwoSidedRun twoSided(Blue, Green);
  TTwoSidedRun plain(Blue, std::nullopt);
  twoSided.Draw3D(Sphere("50"));
  plain.Draw3D(Sphere("50"));
  const auto middle = twoSided.Pixel(250, 250);
  EXPECT_GT(middle[1], 40);  // the far half, seen from within, in green
  EXPECT_GT(middle[0], 40);  // behind the near half's blue
  EXPECT_EQ(plain.Pixel(250, 250)[1], 0);
}

// The side a vertex shows depends on the eye: a run that turns only the view must shade
// again, where a one-coloured run reuses its shading.
TEST(TwoSided, TurningTheViewShadesTheSidesAgain) {
  TTwoSidedRun shared(Blue, Green);
  const TFakePanel first = Sphere("50").Set(TPanelField::Formula, "x^2+y^2-z^2-1");
  shared.Draw3D(first);
  for (const char* alfa : {"120", "-60", "0"}) {
    for (const char* beta : {"30", "-45"}) {
      TFakePanel turned = first;
      turned.Set(TPanelField::ViewAlfa, alfa).Set(TPanelField::ViewBeta, beta);
      TTwoSidedRun fresh(Blue, Green);
      EXPECT_TRUE(shared.Draw3D(turned) == fresh.Draw3D(turned)) << alfa << " " << beta;
    }
  }
  // A new inside colour alone shades again too.
  shared.Draw.InsideColor = TColor{200, 0, 0};
  TTwoSidedRun fresh(Blue, TColor{200, 0, 0});
  EXPECT_TRUE(shared.Draw3D(first) == fresh.Draw3D(first));
}

using TwoSidedCli = testing::TRenderCommandTest;

TEST_F(TwoSidedCli, InsideColorSwitchesItOnAndABadColourIsRefused) {
  const std::vector<std::string> sphere = {"--formula", "x^2+y^2+z^2-4", "--color", "0,0,255"};
  auto arguments = sphere;
  arguments.insert(arguments.end(), {"-o", File("plain.ppm")});
  ASSERT_EQ(Render(arguments).Status, 0);
  arguments = sphere;
  arguments.insert(arguments.end(), {"--inside-color", "0,255,0", "-o", File("two.ppm"),
                                     "--save-scene", File("two.json")});
  ASSERT_EQ(Render(arguments).Status, 0);
  const auto plain = PpmAsBgr(File("plain.ppm"));
  const auto two = PpmAsBgr(File("two.ppm"));
  EXPECT_EQ(plain[(250 * 500 + 250) * 3 + 1], 0);
  EXPECT_GT(two[(250 * 500 + 250) * 3 + 1], 40);
  // The scene keeps it.
  ASSERT_EQ(Render({"--scene", File("two.json"), "-o", File("scene.ppm")}).Status, 0);
  EXPECT_TRUE(testing::ReadFile(File("scene.ppm")) == testing::ReadFile(File("two.ppm")));
  for (const char* bad : {"0,255", "0,256,0", "green"}) {
    const auto result = Render({"--inside-color", bad, "-o", File("bad.png")});
    EXPECT_EQ(result.Status, 1) << bad;
    EXPECT_NE(result.Err.find("--inside-color needs R,G,B"), std::string::npos) << result.Err;
  }
}

}  // namespace
}  // namespace tsurf
