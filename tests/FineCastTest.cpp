#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "RenderCommand.h"
#include "RunFixture.h"
#include "base/CoreShare.h"
#include "cast/FineCast.h"
#include "formula/Calcul.h"
#include "run/RunPreview.h"

namespace tsurf {
namespace {

using testing::TFakePanel;
using testing::TRunFixture;

constexpr double Infinity = std::numeric_limits<double>::infinity();

TFakePanel FinePanel(const char* formula, const char* transparency = "0") {
  return TFakePanel()
      .Set(TPanelField::Formula, formula)
      .Set(TPanelField::Transparency, transparency)
      .SetLook(TLook::Fine);
}

// The picture's pixels that show the surface: those that differ from the background.
std::vector<bool> SurfaceMask(const TRunFixture& run) {
  std::vector<bool> mask;
  for (int y = 0; y < run.Size; ++y) {
    for (int x = 0; x < run.Size; ++x) {
      const auto pixel = run.Pixel(x, y);
      mask.push_back(pixel[0] != BackgroundColor.Blue || pixel[1] != BackgroundColor.Green ||
                     pixel[2] != BackgroundColor.Red);
    }
  }
  return mask;
}

// A pixel's ray worked out from the view state on its own: through the pixel's centre on
// the picture plane, eye + s (Q - eye).
struct TReferenceRay {
  double E[3], Q[3];
  TReferenceRay(const TDraw3D& draw, int x, int y) {
    const double u = (x - draw.OffsetX) / draw.ScaleX, v = (draw.OffsetY - y) / draw.ScaleY;
    for (int axis = 0; axis < 3; ++axis) {
      Q[axis] = u * draw.ScreenMatrix[axis][0] + v * draw.ScreenMatrix[axis][1];
    }
    E[0] = draw.Eye.x;
    E[1] = draw.Eye.y;
    E[2] = draw.Eye.z;
  }
  TVector3 At(double s) const {
    return {E[0] + s * (Q[0] - E[0]), E[1] + s * (Q[1] - E[1]), E[2] + s * (Q[2] - E[2])};
  }
};

// The brute-force reference: the ray sampled at many even steps through the box, the
// first sign change between defined values closed in by bisection. Returns the ray
// parameter.
std::optional<double> ReferenceFirstCrossing(const TReferenceRay& ray,
                                             const TCompiledFormula& formula, const double box[6]) {
  double enter = 0, leave = Infinity;
  for (int axis = 0; axis < 3; ++axis) {
    const double d = ray.Q[axis] - ray.E[axis], e = ray.E[axis];
    if (d == 0) {
      if (e < box[2 * axis] || e > box[2 * axis + 1]) return std::nullopt;
      continue;
    }
    double s1 = (box[2 * axis] - e) / d, s2 = (box[2 * axis + 1] - e) / d;
    if (s1 > s2) std::swap(s1, s2);
    enter = std::max(enter, s1);
    leave = std::min(leave, s2);
  }
  if (!(enter < leave)) return std::nullopt;
  std::string message;
  const auto value = [&](double s) -> std::optional<double> {
    const TVector3 p = ray.At(s);
    TCalculForm point;
    point.X = p.x;
    point.Y = p.y;
    point.Z = p.z;
    double f = 0;
    try {
      formula.Evaluate(point, f, message);
    } catch (const TFloatFault&) {
      return std::nullopt;
    }
    if (!message.empty()) return std::nullopt;
    return f;
  };
  constexpr int Steps = 4000;
  std::optional<double> previous = value(enter);
  double previousS = enter;
  for (int step = 1; step <= Steps; ++step) {
    const double s = enter + (leave - enter) * step / Steps;
    const std::optional<double> next = value(s);
    if (previous && next && (*previous < 0) != (*next < 0)) {
      double low = previousS, high = s;
      const bool lowNegative = *previous < 0;
      for (int halving = 0; halving < 60; ++halving) {
        const double middle = 0.5 * (low + high);
        const std::optional<double> f = value(middle);
        if (!f) break;
        ((*f < 0) == lowNegative ? low : high) = middle;
      }
      return 0.5 * (low + high);
    }
    previous = next;
    previousS = s;
  }
  return std::nullopt;
}

struct TSurfaceCase {
  const char* Name;
  const char* Formula;
  const char* ParameterA;  // "1" unless the case has a parameter
  const char* Alfa;
  const char* Beta;
};

// Smooth surfaces, a sheet thinner than a cell of the finest grid, singular points,
// places where the formula is undefined, and a parameter.
constexpr TSurfaceCase SurfaceCases[] = {
    {"Sphere", "x^2+y^2+z^2-4", "1", "30", "30"},
    {"Torus", "(sqrt(x^2+y^2)-2)^2+z^2-0.5", "1", "20", "40"},
    {"F3", "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)", "1", "30", "30"},
    {"ThinSheet", "(x-0.33)^2-0.0004", "1", "30", "30"},
    {"Cone", "x^2+y^2-z^2", "1", "10", "20"},
    {"KummerType", "(x^2+y^2+z^2-1.69)^2-3.55*(1-z-1.41*x)*(1-z+1.41*x)*(1+z+1.41*y)*(1+z-1.41*y)",
     "1", "30", "30"},
    {"WhitneyUmbrella", "x^2-y^2*z", "1", "40", "25"},
    {"UndefinedBeyondLogarithm", "ln(x+2)-z", "1", "30", "30"},
    {"DomeEndingAtItsRim", "sqrt(4-x^2-y^2)-z-1", "1", "30", "10"},
    {"UndefinedBelowRoot", "y^2+z^2-sqrt(x)", "1", "-60", "20"},
    {"Parameter", "x^2+y^2+z^2-a", "2.5", "30", "30"},
};

// The first crossing of a few hundred random pixels per surface agrees with the reference
// ray march on all but one in a thousand at most: both see none, or both see one within
// about a pixel's width along the ray. The crossing itself projects back to its pixel.
TEST(FineCast, FirstCrossingsAgreeWithABruteForceRayMarch) {
  std::mt19937 random(26);
  int mismatches = 0, pixels = 0, hits = 0;
  std::string differences;
  for (const TSurfaceCase& surface : SurfaceCases) {
    TRunFixture run(200);
    TFakePanel panel = FinePanel(surface.Formula);
    panel.SetParameter(0, surface.ParameterA)
        .Set(TPanelField::ViewAlfa, surface.Alfa)
        .Set(TPanelField::ViewBeta, surface.Beta);
    ASSERT_EQ(run.Start(panel).End, TRunEnd::Finished) << surface.Name;
    const TRunParameters& p = run.Run.Parameters();
    const TRayFormula rays(p.Formula, p.Parameters);
    const TSpaceBox box{{p.DefX1, p.DefY1, p.DefZ1}, {p.DefX2, p.DefY2, p.DefZ2}};
    std::vector<double> first(static_cast<std::size_t>(run.Size * run.Size));
    TCastControl control;
    control.FirstCrossing = first.data();
    TCoreShare cores;
    control.Cores = &cores;
    CastFinePicture(rays, box, 0, run.Draw, control);

    const TCompiledFormula formula(p.Formula, p.Parameters);
    const double bounds[6] = {p.DefX1, p.DefX2, p.DefY1, p.DefY2, p.DefZ1, p.DefZ2};
    std::uniform_int_distribution<int> coordinate(0, run.Size - 1);
    for (int sample = 0; sample < 250; ++sample) {
      const int x = coordinate(random), y = coordinate(random);
      const TReferenceRay ray(run.Draw, x, y);
      const std::optional<double> reference = ReferenceFirstCrossing(ray, formula, bounds);
      const double cast = first[static_cast<std::size_t>(y * run.Size + x)];
      ++pixels;
      // A pixel's width along the ray, at the crossing's depth, with room for the
      // reference's own step.
      const bool agree = reference ? std::isfinite(cast) && std::fabs(cast - *reference) <=
                                                                0.02 * std::max(1.0, *reference)
                                   : !std::isfinite(cast);
      if (!agree) {
        ++mismatches;
        differences += std::string(surface.Name) + " pixel (" + std::to_string(x) + ", " +
                       std::to_string(y) + "): reference " +
                       (reference ? std::to_string(*reference) : "none") + ", cast " +
                       std::to_string(cast) + "\n";
      }
      if (reference && std::isfinite(cast)) {
        ++hits;
        // The crossing lies on its pixel's ray: the projection takes it back there.
        const auto q = run.Draw.Project(ray.At(cast));
        ASSERT_TRUE(q);
        double u = 0, v = 0;
        run.Draw.ScreenCoords(*q, u, v);
        EXPECT_EQ(run.Draw.PixelX(u), x);
        EXPECT_EQ(run.Draw.PixelY(v), y);
      }
    }
  }
  EXPECT_LE(mismatches * 1000, pixels) << differences;
  EXPECT_GT(hits, pixels / 4);
}

// A sheet 0.04 thick lies between two nodes 0.06 apart of the finest grid: the mesh has
// no triangle of it, the fine picture shows it.
TEST(FineCast, ASheetBetweenTheNodesOfTheFinestGridAppears) {
  TFakePanel panel = FinePanel("(x-0.33)^2-0.0004");
  panel.Set(TPanelField::NodalPoints, "101");
  TRunFixture mesh(200);
  const TRunOutcome outcome = mesh.Start(TFakePanel(panel).SetLook(TLook::Mesh));
  ASSERT_EQ(outcome.End, TRunEnd::Finished);
  EXPECT_EQ(outcome.TriangleCount, 0);
  TRunFixture fine(200);
  ASSERT_EQ(fine.Start(panel).End, TRunEnd::Finished);
  const std::vector<bool> mask = SurfaceMask(fine);
  // The sheet crosses the picture: some thousands of pixels.
  EXPECT_GT(std::count(mask.begin(), mask.end(), true), 2000);
}

// The sphere of radius 2 seen from 15 fills the disc of radius 15 x 2 / sqrt(15^2 - 2^2)
// on the picture plane: no pixel's centre farther than one pixel from its rim is on the
// wrong side of it.
TEST(FineCast, TheSphereFillsItsExactDiscToAPixel) {
  TRunFixture run(300);
  ASSERT_EQ(run.Start(FinePanel("x^2+y^2+z^2-4")).End, TRunEnd::Finished);
  const double radius = 15 * 2 / std::sqrt(15.0 * 15 - 4);
  const std::vector<bool> mask = SurfaceMask(run);
  const double pixel = 1 / run.Draw.ScaleX;
  int wrong = 0;
  for (int y = 0; y < run.Size; ++y) {
    for (int x = 0; x < run.Size; ++x) {
      const double u = (x - run.Draw.OffsetX) / run.Draw.ScaleX;
      const double v = (run.Draw.OffsetY - y) / run.Draw.ScaleY;
      const double rho = std::hypot(u, v);
      const bool inside = mask[static_cast<std::size_t>(y * run.Size + x)];
      if ((rho < radius - pixel && !inside) || (rho > radius + pixel && inside)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A sphere at the origin looks alike from every side: the pixels it covers seen from
// other angles differ only on its rim, each within a pixel of the same outline.
TEST(FineCast, TheSphereLooksAlikeFromEverySide) {
  TRunFixture reference(200);
  ASSERT_EQ(reference.Start(FinePanel("x^2+y^2+z^2-4")).End, TRunEnd::Finished);
  const std::vector<bool> expected = SurfaceMask(reference);
  const std::pair<const char*, const char*> views[] = {
      {"75", "10"}, {"-120", "-45"}, {"200", "89"}};
  for (const auto& [alfa, beta] : views) {
    TRunFixture run(200);
    ASSERT_EQ(run.Start(FinePanel("x^2+y^2+z^2-4")
                            .Set(TPanelField::ViewAlfa, alfa)
                            .Set(TPanelField::ViewBeta, beta))
                  .End,
              TRunEnd::Finished);
    const std::vector<bool> mask = SurfaceMask(run);
    const auto at = [&](const std::vector<bool>& m, int x, int y) {
      x = std::clamp(x, 0, run.Size - 1);
      y = std::clamp(y, 0, run.Size - 1);
      return m[static_cast<std::size_t>(y * run.Size + x)];
    };
    int far = 0;
    for (int y = 0; y < run.Size; ++y) {
      for (int x = 0; x < run.Size; ++x) {
        if (at(mask, x, y) == at(expected, x, y)) continue;
        // A pixel that differs lies on the rim: a neighbour of it agrees with it.
        bool near = false;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx)
            near = near || at(expected, x + dx, y + dy) == at(mask, x, y);
        }
        if (!near) ++far;
      }
    }
    EXPECT_EQ(far, 0) << alfa << "/" << beta;
  }
}

// Opaque, a pixel shows its first crossing only: two nested spheres look as the outer one
// alone (their gradients agree in direction on it), and at half transparency the inner
// one shows through.
TEST(FineCast, OpaqueShowsTheFirstCrossingOnly) {
  const char* nested = "(x^2+y^2+z^2-1)*(x^2+y^2+z^2-4)";
  const char* outer = "x^2+y^2+z^2-4";
  const auto picture = [](const char* formula, const char* transparency) {
    TRunFixture run(120);
    EXPECT_EQ(run.Start(FinePanel(formula, transparency)).End, TRunEnd::Finished);
    return run.Picture();
  };
  const std::vector<std::uint8_t> both = picture(nested, "0"), alone = picture(outer, "0");
  ASSERT_EQ(both.size(), alone.size());
  int apart = 0;
  for (std::size_t k = 0; k < both.size(); ++k) apart += std::abs(both[k] - alone[k]) > 1;
  EXPECT_EQ(apart, 0);
  EXPECT_NE(picture(nested, "50"), picture(outer, "50"));
}

// The bytes of picture's pixels x0..x1 of rows y0..y1.
std::vector<std::uint8_t> Area(const TPicture& picture, int x0, int y0, int x1, int y1) {
  std::vector<std::uint8_t> bytes;
  for (int y = y0; y <= y1; ++y) {
    const std::uint8_t* row = picture.Row(y);
    bytes.insert(bytes.end(), row + 3 * x0, row + 3 * (x1 + 1));
  }
  return bytes;
}

// Shown while cast, the picture comes coarse first, one colour to a block, then each tile
// turns into its exact pixels, one more tile each time; the picture cast is the one cast
// without being shown, to the byte, opaque or not, on a picture that ends in part-blocks
// and part-tiles.
TEST(FineCast, AShownCastIsCoarseFirstAndRefinedInPlaceToTheSamePicture) {
  constexpr int Size = 132;
  constexpr int Tiles = (Size + CastTileSide - 1) / CastTileSide;
  for (const char* transparency : {"0", "50"}) {
    TRunFixture run(Size);
    ASSERT_EQ(
        run.Start(FinePanel("sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)", transparency))
            .End,
        TRunEnd::Finished);
    const std::vector<std::uint8_t> exact = run.Picture();
    const TRunParameters& p = run.Run.Parameters();
    const TRayFormula rays(p.Formula, p.Parameters);
    const TSpaceBox box{{p.DefX1, p.DefY1, p.DefZ1}, {p.DefX2, p.DefY2, p.DefZ2}};
    std::vector<TPicture> shown;
    TCastControl control;
    control.Shown = [&](const TPicture& picture) { shown.push_back(picture); };
    TCoreShare cores;
    control.Cores = &cores;
    run.Draw.ClearImage(BackgroundColor.Red, BackgroundColor.Green, BackgroundColor.Blue);
    CastFinePicture(rays, box, p.Transparency, run.Draw, control);
    EXPECT_TRUE(run.Picture() == exact) << transparency;
    ASSERT_EQ(shown.size(), std::size_t{Tiles * Tiles + 1}) << transparency;

    const TPicture& coarse = shown.front();
    int surfaceBlocks = 0;
    for (int y0 = 0; y0 < Size; y0 += CoarseBlockSide) {
      for (int x0 = 0; x0 < Size; x0 += CoarseBlockSide) {
        const int x1 = std::min(x0 + CoarseBlockSide, Size) - 1;
        const int y1 = std::min(y0 + CoarseBlockSide, Size) - 1;
        const std::vector<std::uint8_t> block = Area(coarse, x0, y0, x1, y1);
        for (std::size_t k = 3; k < block.size(); ++k) ASSERT_EQ(block[k], block[k % 3]);
        surfaceBlocks += block[0] != BackgroundColor.Blue;
      }
    }
    EXPECT_GT(surfaceBlocks, 100);
    EXPECT_TRUE(std::vector<std::uint8_t>(coarse.Bytes(), coarse.Bytes() + exact.size()) != exact);

    TPicture cast;
    cast.SetSize(Size, Size);
    std::copy(exact.begin(), exact.end(), cast.Bytes());
    for (std::size_t k = 1; k < shown.size(); ++k) {
      std::size_t refined = 0;
      for (int y0 = 0; y0 < Size; y0 += CastTileSide) {
        for (int x0 = 0; x0 < Size; x0 += CastTileSide) {
          const int x1 = std::min(x0 + CastTileSide, Size) - 1;
          const int y1 = std::min(y0 + CastTileSide, Size) - 1;
          const std::vector<std::uint8_t> tile = Area(shown[k], x0, y0, x1, y1);
          if (tile == Area(cast, x0, y0, x1, y1)) {
            ++refined;
          } else {
            ASSERT_TRUE(tile == Area(coarse, x0, y0, x1, y1)) << "tile at " << x0 << ", " << y0;
          }
        }
      }
      // A tile whose coarse and exact pixels agree counts as refined early.
      EXPECT_GE(refined, k) << transparency;
    }
    EXPECT_TRUE(std::vector<std::uint8_t>(shown.back().Bytes(),
                                          shown.back().Bytes() + exact.size()) == exact);
  }
}

// A run with a preview offers the picture while it casts, with the axes over it as the
// finished picture has them, and finishes with the picture of a run without one.
TEST(FineCast, ARunOffersItsPictureWithItsAxesAndFinishesWithTheSame) {
  TFakePanel panel = FinePanel("sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)");
  panel.SetShowAxes(true);
  TRunFixture plain(150), bare(150), shown(150);
  ASSERT_EQ(plain.Start(panel).End, TRunEnd::Finished);
  ASSERT_EQ(bare.Start(TFakePanel(panel).SetShowAxes(false)).End, TRunEnd::Finished);
  TRunPreview preview;
  TRunControl control;
  control.Number = 7;
  control.Preview = &preview;
  ASSERT_EQ(shown.Start(panel, control).End, TRunEnd::Finished);
  EXPECT_TRUE(shown.Picture() == plain.Picture());
  const std::optional<TRunPreview::TShown> offered = preview.Take();
  ASSERT_TRUE(offered);
  EXPECT_EQ(offered->Run, 7u);
  ASSERT_EQ(offered->Picture.Width(), 150);
  int axisPixels = 0;
  for (int y = 0; y < 150; ++y) {
    for (int x = 0; x < 150; ++x) {
      if (plain.Pixel(x, y) == bare.Pixel(x, y)) continue;
      ++axisPixels;
      const std::uint8_t* pixel = offered->Picture.Row(y) + 3 * x;
      EXPECT_EQ((std::array<std::uint8_t, 3>{pixel[0], pixel[1], pixel[2]}), plain.Pixel(x, y))
          << x << ", " << y;
    }
  }
  EXPECT_GT(axisPixels, 50);
  EXPECT_FALSE(preview.Take());
}

// The fine look is drawn by the run itself: progress in tiles, the look in the outcome,
// and the status line's words.
TEST(FineCast, TheRunReportsTheFinePicture) {
  TRunFixture run(64);
  TRunProgress progress;
  TRunControl control;
  control.Progress = &progress;
  const TRunOutcome outcome = run.Start(FinePanel("x^2+y^2+z^2-4"), control);
  ASSERT_EQ(outcome.End, TRunEnd::Finished);
  EXPECT_EQ(outcome.Look, TLook::Fine);
  const TRunProgress::TReading reading = progress.Read();
  EXPECT_EQ(reading.Stage, TRunStage::Casting);
  EXPECT_EQ(reading.Total, CastTileCount(64, 64));
  EXPECT_EQ(reading.Done, reading.Total);
}

// The mesh look is what it was: a panel that names it draws the same bytes as one that
// says nothing of looks.
TEST(FineCast, TheMeshLookIsTheDefaultPicture) {
  TRunFixture plain(100), named(100);
  TFakePanel panel;
  ASSERT_EQ(plain.Start(panel).End, TRunEnd::Finished);
  ASSERT_EQ(named.Start(TFakePanel(panel).SetLook(TLook::Mesh)).End, TRunEnd::Finished);
  EXPECT_EQ(plain.Picture(), named.Picture());
}

using FineCastCli = testing::TRenderCommandTest;

// tsurf-render --look fine draws what the run draws with the fine look, from its options
// or from a scene that keeps the look; another look is refused by name.
TEST_F(FineCastCli, LookFineIsTheRunsFinePicture) {
  const std::vector<std::string> sphere = {"--formula", "x^2+y^2+z^2-4", "--axes", "--size",
                                           "120x120"};
  auto arguments = sphere;
  arguments.insert(arguments.end(), {"--look", "fine", "--save-scene", File("fine.json").string(),
                                     "-o", File("fine.ppm").string()});
  const auto result = Render(arguments);
  ASSERT_EQ(result.Status, 0) << result.Err;
  TRunFixture run(120);
  ASSERT_EQ(run.Start(FinePanel("x^2+y^2+z^2-4", "50").SetShowAxes(true)).End, TRunEnd::Finished);
  EXPECT_TRUE(PpmAsBgr(File("fine.ppm"), 120, 120) == run.Picture());

  ASSERT_EQ(
      Render({"--scene", File("fine.json").string(), "-o", File("scene.ppm").string()}).Status, 0);
  EXPECT_TRUE(testing::ReadFile(File("scene.ppm")) == testing::ReadFile(File("fine.ppm")));

  const auto refused = Render({"--look", "smooth", "-o", File("bad.png").string()});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_NE(refused.Err.find("--look needs mesh or fine, not \"smooth\""), std::string::npos)
      << refused.Err;
  EXPECT_FALSE(std::filesystem::exists(File("bad.png")));
}

}  // namespace
}  // namespace tsurf
