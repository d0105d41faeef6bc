// Stopping a run at its checks, and what a stopped run leaves for the runs after it.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "FakePanel.h"
#include "formula/Calcul.h"
#include "render/Graph3d.h"
#include "run/RunControl.h"
#include "run/SurfaceRun.h"
#include "surface/SampleGrid.h"
#include "surface/Surface.h"

namespace tsurf {
namespace {

using testing::TFakePanel;
using TClock = TStopToken::TClock;

constexpr std::int32_t Size = 200;

TEST(StopToken, TellsWhyTheRunIsToEnd) {
  struct TCase {
    const char* Name;
    bool Request;
    std::optional<TClock::duration> DeadlineFromNow;
    TStopCause Expected;
  };
  const TCase cases[] = {
      {"neither", false, std::nullopt, TStopCause::None},
      {"asked to stop", true, std::nullopt, TStopCause::Requested},
      {"deadline passed", false, -std::chrono::milliseconds(1), TStopCause::Deadline},
      {"deadline ahead", false, std::chrono::hours(1), TStopCause::None},
      {"asked, deadline passed", true, -std::chrono::milliseconds(1), TStopCause::Requested},
  };
  for (const TCase& row : cases) {
    TStopToken token;
    if (row.DeadlineFromNow) token.SetDeadline(TClock::now() + *row.DeadlineFromNow);
    if (row.Request) token.RequestStop();
    EXPECT_EQ(token.Cause(), row.Expected) << row.Name;
    if (row.Expected == TStopCause::None) {
      EXPECT_NO_THROW(token.Check()) << row.Name;
    } else {
      EXPECT_THROW(token.Check(), TRunStopped) << row.Name;
    }
  }
}

// A grid large enough for both cores to take layers.
TEST(StopToken, ALayerCheckEndsTheSamplingWithEveryLayerBelowItDone) {
  constexpr int N = 61;
  const TCompiledFormula formula("sin(3*x)*cos(3*y)+z");
  const auto whole = std::make_unique<TSurface>();
  SampleFormula(*whole, formula, TCalculForm{}, -3, -3, -3, 0.1, N, N, N);
  const auto stopped = std::make_unique<TSurface>();
  constexpr int StopLayer = 17;
  EXPECT_THROW(SampleFormula(*stopped, formula, TCalculForm{}, -3, -3, -3, 0.1, N, N, N,
                             [](int layer) {
                               if (layer == StopLayer) throw TRunStopped();
                             }),
               TRunStopped);
  EXPECT_EQ(stopped->NodesX, 0);  // the counts are left as they were
  for (int k = 0; k < StopLayer; ++k)
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) ASSERT_EQ(stopped->Node(i, j, k), whole->Node(i, j, k)) << k;
}

struct TTarget {
  TDraw3D Draw;
  TSurfaceRun Run;
  TTarget() {
    Draw.SurfaceColor = DefaultSurfaceColor;
    Draw.InitImage(Size, Size);
    Draw.InitMemoryImage(Size, Size);
  }
  TRunOutcome Start(const TFakePanel& panel, const TRunControl& control = {}) {
    return Run.Plocha(panel, Draw, control);
  }
  std::vector<std::uint8_t> Picture() const {
    return {Draw.Image.Bytes(), Draw.Image.Bytes() + Draw.Image.BytesPerLine() * Size};
  }
};

TEST(StopToken, AStoppedRunSaysSoAndTheRunsAfterItDrawWhatAFreshRunDraws) {
  TStopToken stop;
  stop.RequestStop();
  TTarget target, fresh;
  const TFakePanel panel = TFakePanel().Set(TPanelField::NodalPoints, "31");
  const TFakePanel turned = TFakePanel(panel).Set(TPanelField::ViewAlfa, "60");

  // Stopped before its first layer: nothing sampled.
  TRunOutcome outcome = target.Start(panel, {7, &stop, nullptr});
  EXPECT_EQ(outcome.End, TRunEnd::Stopped);
  EXPECT_EQ(outcome.Message, "Run stopped.");
  EXPECT_EQ(outcome.Number, 7u);
  EXPECT_FALSE(outcome.GridSampled);

  ASSERT_EQ(target.Start(panel).End, TRunEnd::Finished);
  ASSERT_EQ(fresh.Start(panel).End, TRunEnd::Finished);
  EXPECT_EQ(target.Picture(), fresh.Picture());

  // A view-only run stopped before its first batch keeps the grid and the triangles.
  EXPECT_EQ(target.Start(turned, {8, &stop, nullptr}).End, TRunEnd::Stopped);
  TRunProgress progress;
  outcome = target.Start(turned, {9, nullptr, &progress});
  ASSERT_EQ(outcome.End, TRunEnd::Finished);
  EXPECT_EQ(outcome.Milliseconds.Sampling, 0.0);
  EXPECT_EQ(progress.Read().Stage, TRunStage::Drawing);
  EXPECT_EQ(progress.Read().Total, outcome.TriangleCount);
  TTarget freshTurned;
  ASSERT_EQ(freshTurned.Start(turned).End, TRunEnd::Finished);
  EXPECT_EQ(target.Picture(), freshTurned.Picture());
}

}  // namespace
}  // namespace tsurf
