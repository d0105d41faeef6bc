#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "FakePanel.h"
#include "RunFixture.h"
#include "base/CoreShare.h"
#include "formula/FormulaMath.h"
#include "render/Graph3d.h"
#include "run/SurfaceRun.h"
#include "surface/CubeCaseTable.h"
#include "surface/Polygonise.h"
#include "surface/SampleGrid.h"

namespace tsurf {
namespace {

using testing::TFakePanel;

constexpr std::int32_t Size = 500;

using testing::TRunFixture;

constexpr std::array<std::uint8_t, 3> Background{230, 255, 255};  // blue, green, red
constexpr std::array<std::uint8_t, 3> White{255, 255, 255};

bool AllPixelsAre(const TRunFixture& run, std::array<std::uint8_t, 3> bgr) {
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x)
      if (run.Pixel(x, y) != bgr) return false;
  return true;
}

TEST(SurfaceRun, DefaultRunDrawsTheWholeCylinder) {
  TRunFixture run;
  const TRunOutcome outcome = run.Start(TFakePanel());
  ASSERT_EQ(outcome.End, TRunEnd::Finished) << outcome.Message;
  EXPECT_EQ(outcome.TriangleCount, 1728);
  EXPECT_EQ(outcome.Nodes, (std::array<std::int64_t, 3>{25, 25, 25}));
  EXPECT_EQ(run.Pixel(0, 0), Background);
  EXPECT_EQ(run.Pixel(499, 499), Background);
  // The cylinder's axis runs through the picture's centre; the surface is blended there.
  EXPECT_NE(run.Pixel(250, 250), Background);
  // Every drawn pixel holds at least one layer of a shade of the surface colour blended at
  // 50 % over the background: its red is at most (255 + 10) / 2, rounded half to even.
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      if (run.Pixel(x, y) != Background) {
        EXPECT_LE(run.Pixel(x, y)[2], 132) << x << ',' << y;
      }
    }
  EXPECT_EQ(run.Draw.StepX, 0.25);
}

TEST(SurfaceRun, OpaqueSurfaceShowsTheSurfaceColourScaledByLight) {
  TRunFixture run;
  ASSERT_EQ(run.Start(TFakePanel().Set(TPanelField::Transparency, "0")).End, TRunEnd::Finished);
  int surfacePixels = 0;
  for (int y = 0; y < Size; ++y)
    for (int x = 0; x < Size; ++x) {
      const auto pixel = run.Pixel(x, y);
      if (pixel == Background) continue;
      ++surfacePixels;
      // Shades of (10, 150, 255): blue is the largest channel, red the smallest.
      EXPECT_GE(pixel[0], pixel[1]);
      EXPECT_GE(pixel[1], pixel[2]);
      EXPECT_LE(pixel[2], 10);
    }
  EXPECT_GT(surfacePixels, 10000);
}

TEST(SurfaceRun, SurfaceMissingTheBoxLeavesBackgroundAndAxes) {
  TRunFixture run;
  const TRunOutcome outcome =
      run.Start(TFakePanel().Set(TPanelField::Formula, "x^2+y^2+z^2+1").SetShowAxes(true));
  ASSERT_EQ(outcome.End, TRunEnd::Finished);
  EXPECT_EQ(outcome.TriangleCount, 0);
  const struct {
    int X, Y;
    std::array<std::uint8_t, 3> Bgr;
  } ends[] = {{140, 346, {0, 0, 200}}, {428, 301, {0, 200, 0}}, {250, 70, {200, 0, 0}}};
  for (const auto& end : ends) EXPECT_EQ(run.Pixel(end.X, end.Y), end.Bgr) << end.X;
  EXPECT_EQ(run.Pixel(0, 0), Background);
}

TEST(SurfaceRun, UncheckingAxesAndStartingAgainRemovesThem) {
  TRunFixture withAxes, without;
  ASSERT_EQ(withAxes.Start(TFakePanel().SetShowAxes(true)).End, TRunEnd::Finished);
  EXPECT_EQ(withAxes.Pixel(250, 70), (std::array<std::uint8_t, 3>{200, 0, 0}));
  ASSERT_EQ(withAxes.Start(TFakePanel()).End, TRunEnd::Finished);
  ASSERT_EQ(without.Start(TFakePanel()).End, TRunEnd::Finished);
  EXPECT_EQ(withAxes.Picture(), without.Picture());
}

TEST(SurfaceRun, BackFacesAreLitLikeFrontFaces) {
  TRunFixture front, back;
  // The negated formula has every normal reversed; no node is exactly 0, where the sign
  // test would not flip.
  ASSERT_EQ(front.Start(TFakePanel().Set(TPanelField::Formula, "x^2+y^2-1.1")).End,
            TRunEnd::Finished);
  ASSERT_EQ(back.Start(TFakePanel().Set(TPanelField::Formula, "-(x^2+y^2-1.1)")).End,
            TRunEnd::Finished);
  EXPECT_EQ(front.Picture(), back.Picture());
}

TEST(SurfaceRun, ChangingOnlyTheViewGivesTheSamePictureAsAFreshRun) {
  TRunFixture reused, fresh;
  ASSERT_EQ(reused.Start(TFakePanel()).End, TRunEnd::Finished);
  TFakePanel turned = TFakePanel()
                          .Set(TPanelField::ViewAlfa, "40")
                          .Set(TPanelField::AlfaLight, "10")
                          .Set(TPanelField::Transparency, "20");
  const TRunOutcome second = reused.Start(turned);
  ASSERT_EQ(second.End, TRunEnd::Finished);
  EXPECT_EQ(second.Milliseconds.Sampling, 0);  // the grid was reused
  ASSERT_EQ(fresh.Start(turned).End, TRunEnd::Finished);
  EXPECT_EQ(reused.Picture(), fresh.Picture());
  // A changed formula samples anew.
  const TRunOutcome third = reused.Start(turned.Set(TPanelField::Formula, "x^2+z^2-1"));
  ASSERT_EQ(fresh.Start(turned).End, TRunEnd::Finished);
  EXPECT_EQ(third.End, TRunEnd::Finished);
  EXPECT_EQ(reused.Picture(), fresh.Picture());
}

// One run object through grids of other shapes and back, as the desktop program keeps it:
// every run draws what a fresh run object draws. (A sequence from the run fuzz target once
// left triangles pointing into another grid's vertices.)
TEST(SurfaceRun, OneRunObjectThroughOtherGridsDrawsWhatFreshOnesDraw) {
  const auto box = [](std::string formula, const char* x1, const char* x2, const char* z1,
                      const char* transparency) {
    return TFakePanel()
        .Set(TPanelField::Formula, std::move(formula))
        .Set(TPanelField::DefX1, x1)
        .Set(TPanelField::DefX2, x2)
        .Set(TPanelField::DefZ1, z1)
        .Set(TPanelField::NodalPoints, "8")
        .Set(TPanelField::Transparency, transparency);
  };
  const TFakePanel narrow = box("x^2+y^2-1", "-1", "3", "-6", "1");
  const TFakePanel wide = box("x^2+y^2-1", "-3", "3", "-3", "5");
  TRunFixture reused(120);
  for (const TFakePanel* panel : {&narrow, &narrow, &wide, &narrow, &wide, &wide, &narrow}) {
    TRunFixture fresh(120);
    const TRunOutcome outcome = reused.Start(*panel);
    ASSERT_EQ(outcome.End, TRunEnd::Finished) << outcome.Message;
    ASSERT_EQ(fresh.Start(*panel).TriangleCount, outcome.TriangleCount);
    EXPECT_EQ(reused.Picture(), fresh.Picture());
  }
}

// The desktop's exact and motion runs take turns on one thread with one second core that
// both borrow: each draws, on both cores, what a run with a core of its own draws, and
// keeps its own grid for a change of the view.
TEST(SurfaceRun, RunsTakingTurnsOnOneBorrowedCoreDrawWhatRunsOfTheirOwnDraw) {
  // Enough triangles for both cores to sample, polygonise and draw.
  const TFakePanel large =
      TFakePanel()
          .Set(TPanelField::Formula, "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)")
          .Set(TPanelField::NodalPoints, "101");
  const TFakePanel turned = TFakePanel(large).Set(TPanelField::ViewAlfa, "40");
  const TFakePanel small =
      TFakePanel().Set(TPanelField::Formula, "x^2+y^2+z^2-4").Set(TPanelField::NodalPoints, "31");
  TCoreShare cores;
  TRunFixture exact(200, cores), motion(200, cores);
  const struct {
    TRunFixture* Run;
    const TFakePanel* Panel;
    bool GridKept;
  } turns[] = {{&exact, &large, false},
               {&motion, &small, false},
               {&exact, &turned, true},
               {&motion, &large, false},
               {&motion, &small, false}};
  for (const auto& turn : turns) {
    const TRunOutcome outcome = turn.Run->Start(*turn.Panel);
    ASSERT_EQ(outcome.End, TRunEnd::Finished) << outcome.Message;
    EXPECT_EQ(outcome.Milliseconds.Sampling == 0, turn.GridKept);
    TRunFixture fresh(200);
    ASSERT_EQ(fresh.Start(*turn.Panel).TriangleCount, outcome.TriangleCount);
    EXPECT_EQ(turn.Run->Picture(), fresh.Picture());
  }
}

// tsurf-render gives back the drawing's memory before it cuts a mesh; a run object that
// is used again afterwards (another view, then another grid) draws what fresh ones draw.
TEST(SurfaceRun, ARunAfterTheDrawingMemoryWasGivenBackDrawsWhatAFreshOneDraws) {
  const TFakePanel first = TFakePanel().Set(TPanelField::NodalPoints, "12");
  const TFakePanel turned = TFakePanel(first).Set(TPanelField::ViewAlfa, "55");
  const TFakePanel other = TFakePanel(turned).Set(TPanelField::Formula, "x^2+y^2+z^2-4");
  TRunFixture reused(160);
  ASSERT_EQ(reused.Start(first).End, TRunEnd::Finished);
  for (const TFakePanel* panel : {&turned, &other}) {
    reused.Run.ReleaseDrawingMemory();
    reused.Draw.ReleaseBatchMemory();
    EXPECT_TRUE(reused.Run.HoldsLastRunsSurface());
    const TRunOutcome outcome = reused.Start(*panel);
    ASSERT_EQ(outcome.End, TRunEnd::Finished) << outcome.Message;
    TRunFixture fresh(160);
    ASSERT_EQ(fresh.Start(*panel).TriangleCount, outcome.TriangleCount);
    EXPECT_EQ(reused.Picture(), fresh.Picture());
  }
}

TEST(SurfaceRun, OneNodeEndsAfterTheClearWithTheDivisionFault) {
  TRunFixture run;
  const TRunOutcome outcome = run.Start(TFakePanel().Set(TPanelField::NodalPoints, "1"));
  EXPECT_EQ(outcome.End, TRunEnd::Faulted);
  EXPECT_EQ(outcome.Message, "Floating point division by zero.");
  EXPECT_EQ(outcome.Fault, TFaultKind::DivisionByZero);
  EXPECT_FALSE(outcome.Nodes.has_value());
  EXPECT_TRUE(AllPixelsAre(run, Background));
}

TEST(SurfaceRun, RefusalsBeforeSamplingLeaveTheirPicture) {
  const struct {
    const char* Name;
    TPanelField Field;
    const char* Text;
    bool Cleared;  // refused after the picture was cleared
  } rows[] = {
      {"field that is not a number", TPanelField::DefY2, "3x", false},
      {"too many nodes", TPanelField::NodalPoints, "102", true},
      {"no node", TPanelField::NodalPoints, "0", true},
      {"inverted interval", TPanelField::DefZ2, "-4", true},
      {"malformed formula", TPanelField::Formula, "X Y", true},
  };
  for (const auto& row : rows) {
    TRunFixture run;
    const TRunOutcome outcome = run.Start(TFakePanel().Set(row.Field, row.Text));
    EXPECT_EQ(outcome.End, TRunEnd::Refused) << row.Name;
    EXPECT_FALSE(outcome.Message.empty()) << row.Name;
    EXPECT_EQ(outcome.TriangleCount, 0) << row.Name;
    EXPECT_TRUE(AllPixelsAre(run, row.Cleared ? Background : White)) << row.Name;
  }
}

TEST(SurfaceRun, DomainErrorsAreNotShown) {
  TRunFixture run;
  const TRunOutcome outcome = run.Start(TFakePanel().Set(TPanelField::Formula, "sqrt(x)-1"));
  EXPECT_EQ(outcome.End, TRunEnd::Finished);
  EXPECT_TRUE(outcome.Message.empty());
}

TEST(SurfaceRun, AFaultWhileSamplingEndsTheRunWithItsText) {
  TRunFixture run;
  const TRunOutcome outcome = run.Start(TFakePanel().Set(TPanelField::Formula, "exp(1000*x)"));
  EXPECT_EQ(outcome.End, TRunEnd::Faulted);
  EXPECT_EQ(outcome.Message, "Floating point overflow.");
  EXPECT_TRUE(AllPixelsAre(run, Background));
}

// Formulas too long for a command line: they go through the core directly.
TEST(SurfaceRun, HugeFormulasEndInAPictureOrARefusal) {
  std::string megabyte = "x";
  while (megabyte.size() < (1u << 20)) megabyte += "+x";
  const struct {
    std::string Formula;
    const char* Nodes;
    TRunEnd End;
  } rows[] = {
      {megabyte, "3", TRunEnd::Finished},
      {std::string(100000, '(') + "x" + std::string(100000, ')'), "25", TRunEnd::Finished},
      {std::string(100000, '(') + "x", "25", TRunEnd::Refused},
      {"x" + std::string(100000, ')'), "25", TRunEnd::Refused},
      {std::string(100000, '-') + "x", "25", TRunEnd::Refused},
  };
  for (const auto& row : rows) {
    TRunFixture run;
    const TRunOutcome outcome = run.Start(TFakePanel()
                                              .Set(TPanelField::Formula, row.Formula)
                                              .Set(TPanelField::NodalPoints, row.Nodes));
    EXPECT_EQ(outcome.End, row.End) << row.Formula.substr(0, 20) << ": " << outcome.Message;
  }
}

}  // namespace
}  // namespace tsurf

namespace tsurf {
namespace {

// The default box, -3..3 on each axis, at 11 nodes: node n of an axis lies at
// GridCoordinate(-3, n, step).
TRunOutcome RunSmall(TRunFixture& run, const char* formula, bool skip) {
  testing::TFakePanel panel;
  panel.Set(TPanelField::Formula, formula).Set(TPanelField::NodalPoints, "11");
  TPanelCopy copy(panel);
  copy.SetSkipUndefined(skip);
  return run.Run.Plocha(copy, run.Draw);
}

TEST(SurfaceRun, UndefinedNodesAreCountedByTheirDomainError) {
  const struct {
    const char* Formula;
    TDomainError Error;
    bool (*Undefined)(double x);
  } rows[] = {
      {"ln(x)+y", TDomainError::Logarithm, [](double x) { return x < LogarithmLimit; }},
      {"sqrt(x)-y", TDomainError::SquareRoot, [](double x) { return x < 0; }},
      {"1/x+y", TDomainError::Division, [](double x) { return std::fabs(x) <= DivisorLimit; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Formula);
    TRunFixture run;
    const TRunOutcome outcome = RunSmall(run, row.Formula, false);
    ASSERT_EQ(outcome.End, TRunEnd::Finished);
    const double step = run.Run.Parameters().DefX2 > 0 ? CommonGridStep(run.Run.Parameters()) : 0;
    std::int64_t expected = 0;
    for (int i = 0; i < 11; ++i) expected += row.Undefined(GridCoordinate(-3, i, step)) ? 121 : 0;
    ASSERT_GT(expected, 0);
    EXPECT_EQ(outcome.Undefined.Nodes, 1331);
    EXPECT_EQ(outcome.Undefined.Count(), expected);
    EXPECT_EQ(outcome.Undefined.ByError[static_cast<std::size_t>(row.Error)], expected);
  }
  TRunFixture run;
  EXPECT_EQ(RunSmall(run, "x^2+y^2-1", false).Undefined.Count(), 0);
}

TEST(SurfaceRun, TheUndefinedSummaryNamesTheShareAndTheErrors) {
  TUndefinedNodes undefined;
  undefined.Nodes = 1000;
  EXPECT_EQ(UndefinedSummary(undefined), "");
  undefined.ByError[static_cast<std::size_t>(TDomainError::SquareRoot)] = 20;
  undefined.ByError[static_cast<std::size_t>(TDomainError::Logarithm)] = 100;
  EXPECT_EQ(UndefinedSummary(undefined),
            "12 % of the nodes are undefined (logarithm of a value below 1e-10, square root of "
            "a negative value)");
  undefined.ByError = {};
  undefined.ByError[static_cast<std::size_t>(TDomainError::Division)] = 1;
  EXPECT_EQ(UndefinedSummary(undefined),
            "Less than 1 % of the nodes is undefined (division by a value within 1e-12 of 0)");
}

// The triangles that the cells without an undefined corner make, by the case table.
std::int64_t TrianglesOfCleanCells(const TSurface& surface) {
  std::int64_t triangles = 0;
  for (int k = 0; k + 1 < surface.NodesZ; ++k)
    for (int j = 0; j + 1 < surface.NodesY; ++j)
      for (int i = 0; i + 1 < surface.NodesX; ++i) {
        const int offsets[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
        std::array<double, 8> values;
        bool clean = true;
        for (int corner = 0; corner < 8; ++corner) {
          const std::size_t node =
              GridIndex(i + offsets[corner][0], j + offsets[corner][1], k + offsets[corner][2]);
          values[static_cast<std::size_t>(corner)] = surface.SampleGrid[node];
          clean &= surface.NodeErrors[node] == 0;
        }
        if (clean) triangles += CubeCaseTable[CaseIndex(values)].TriangleCount;
      }
  return triangles;
}

TEST(SurfaceRun, SkippingUndefinedCellsLeavesNoTriangleInThem) {
  for (const char* formula : {"ln(x)+y", "sqrt(x)-y", "1/x+y", "sqrt(1-x^2-y^2)-z/2"}) {
    SCOPED_TRACE(formula);
    TRunFixture plain, skipping;
    ASSERT_EQ(RunSmall(plain, formula, false).End, TRunEnd::Finished);
    ASSERT_EQ(RunSmall(skipping, formula, true).End, TRunEnd::Finished);
    // The clean cells make all their triangles and the others none; without the option
    // the false sheets of the others are there.
    const std::int64_t clean = TrianglesOfCleanCells(skipping.Run.Surface());
    EXPECT_GT(clean, 0);
    EXPECT_EQ(skipping.Run.Surface().TriangleCount, clean);
    EXPECT_GT(plain.Run.Surface().TriangleCount, clean);
  }
}

}  // namespace
}  // namespace tsurf
