// Stopping a run at its checks, and what a stopped run leaves for the runs after it.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FakePanel.h"
#include "RunFixture.h"
#include "formula/Calcul.h"
#include "render/Graph3d.h"
#include "run/MotionFrames.h"
#include "run/RunControl.h"
#include "run/RunStatus.h"
#include "run/RunWorker.h"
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

TEST(RunStatus, TheStatusLineTellsTheStageThenWhatTheRunMade) {
  EXPECT_EQ(RunProgressText({TRunStage::Sampling, 40, 101}), "Sampling: 40 of 101 layers");
  EXPECT_EQ(RunProgressText({TRunStage::Polygonising, 0, 0}), "Polygonising");
  EXPECT_EQ(RunProgressText({TRunStage::Drawing, 65536, 283460}),
            "Drawing: 65536 of 283460 triangles");
  TRunOutcome finished;
  finished.Nodes = std::array<std::int64_t, 3>{25, 25, 13};
  finished.TriangleCount = 1728;
  finished.Milliseconds.Total = 11.5;
  EXPECT_EQ(RunOutcomeText(finished), "25 x 25 x 13 nodes, 1728 triangles, 12 ms");
  TRunOutcome stopped;
  stopped.End = TRunEnd::Stopped;
  stopped.Message = RunStoppedText;
  EXPECT_EQ(RunOutcomeText(stopped), "Run stopped.");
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

// A smaller picture than the default keeps the many runs below quick.
struct TTarget : testing::TRunFixture {
  TTarget() : TRunFixture(tsurf::Size) {}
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

// The desktop's walkthrough: a picture finished, the fields changed and their run stopped,
// then the shown picture turned. Its grid and triangles must outlive the stopped run,
// wherever in its stages the stop came.
TEST(StopToken, AfterARunOfOtherFieldsWasStoppedTheShownPictureTurnsWithoutSampling) {
  const TFakePanel shown = TFakePanel().Set(TPanelField::NodalPoints, "31");
  const TFakePanel turned = TFakePanel(shown).Set(TPanelField::ViewAlfa, "60");
  // Enough layers and triangles for the stop to land before the run ends.
  const TFakePanel other =
      TFakePanel()
          .Set(TPanelField::Formula, "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)")
          .Set(TPanelField::DefX1, "-3.1")
          .Set(TPanelField::NodalPoints, "101");
  TTarget freshTurned;
  const TRunOutcome expected = freshTurned.Start(turned);
  ASSERT_EQ(expected.End, TRunEnd::Finished);

  struct TCase {
    const char* Name;
    // When the stop is asked for; none: before the run starts.
    std::optional<TRunStage> StopIn;
  };
  const TCase cases[] = {
      {"before the first layer", std::nullopt},
      {"after a layer was sampled", TRunStage::Sampling},
      {"while polygonising", TRunStage::Polygonising},
      {"while the new grid is drawn", TRunStage::Drawing},
  };
  for (const TCase& row : cases) {
    TTarget target;
    ASSERT_EQ(target.Start(shown).End, TRunEnd::Finished) << row.Name;
    TStopToken stop;
    TRunProgress progress;
    std::atomic<bool> ended{false};
    if (!row.StopIn) stop.RequestStop();
    std::thread stopper([&] {
      if (!row.StopIn) return;
      while (!ended.load()) {
        const TRunProgress::TReading reading = progress.Read();
        if (reading.Stage == *row.StopIn &&
            (reading.Stage != TRunStage::Sampling || reading.Done > 0)) {
          stop.RequestStop();
          return;
        }
        std::this_thread::yield();
      }
    });
    const TRunOutcome stopped = target.Start(other, {1, &stop, &progress});
    ended = true;
    stopper.join();
    ASSERT_EQ(stopped.End, TRunEnd::Stopped) << row.Name;

    TRunProgress turning;
    const TRunOutcome outcome = target.Start(turned, {2, nullptr, &turning});
    ASSERT_EQ(outcome.End, TRunEnd::Finished) << row.Name;
    EXPECT_EQ(outcome.Milliseconds.Sampling, 0.0) << row.Name;
    EXPECT_EQ(outcome.Milliseconds.Polygonising, 0.0) << row.Name;
    EXPECT_EQ(turning.Read().Stage, TRunStage::Drawing) << row.Name;
    EXPECT_EQ(outcome.TriangleCount, expected.TriangleCount) << row.Name;
    EXPECT_EQ(outcome.Nodes, expected.Nodes) << row.Name;
    EXPECT_EQ(outcome.Undefined.ByError, expected.Undefined.ByError) << row.Name;
    EXPECT_TRUE(target.Run.HoldsLastRunsSurface()) << row.Name;
    EXPECT_EQ(target.Picture(), freshTurned.Picture()) << row.Name;
  }
}

// What a mesh can be cut from: the grid of the box, formula and nodes that the last run
// read, whatever became of its view.
TEST(StopToken, TheRunHoldsTheLastRunsSurfaceUnlessItsGridIsUnfinishedOrOther) {
  TStopToken stop;
  stop.RequestStop();
  TTarget target;
  const TFakePanel panel = TFakePanel().Set(TPanelField::NodalPoints, "31");
  EXPECT_FALSE(target.Run.HoldsLastRunsSurface());
  ASSERT_EQ(target.Start(panel).End, TRunEnd::Finished);
  EXPECT_TRUE(target.Run.HoldsLastRunsSurface());
  // Only the view changed: the grid stays the run's, drawn or not.
  EXPECT_EQ(
      target.Start(TFakePanel(panel).Set(TPanelField::ViewAlfa, "60"), {1, &stop, nullptr}).End,
      TRunEnd::Stopped);
  EXPECT_TRUE(target.Run.HoldsLastRunsSurface());
  // A box the grid cannot hold is refused after it was read: the grid is another box's.
  EXPECT_EQ(target.Start(TFakePanel(panel).Set(TPanelField::DefX1, "5")).End, TRunEnd::Refused);
  EXPECT_FALSE(target.Run.HoldsLastRunsSurface());
  // A field that is no number refuses the run before it reads anything.
  ASSERT_EQ(target.Start(panel).End, TRunEnd::Finished);
  EXPECT_EQ(target.Start(TFakePanel(panel).Set(TPanelField::DefX1, "one")).End, TRunEnd::Refused);
  EXPECT_FALSE(target.Run.HoldsLastRunsSurface());
  // Stopped while sampling a new grid.
  ASSERT_EQ(target.Start(panel).End, TRunEnd::Finished);
  EXPECT_EQ(
      target.Start(TFakePanel(panel).Set(TPanelField::NodalPoints, "32"), {2, &stop, nullptr}).End,
      TRunEnd::Stopped);
  EXPECT_FALSE(target.Run.HoldsLastRunsSurface());
}

// The results of a worker's runs as they come from its thread.
class TResults {
 public:
  void Add(TRunResult result) {
    const std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
    arrived_.notify_all();
  }
  // Waits until the run numbered number has reported.
  std::vector<TRunResult> Until(std::uint64_t number) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock,
                  [&] { return !results_.empty() && results_.back().Outcome.Number == number; });
    return results_;
  }
  std::size_t Count() {
    const std::lock_guard lock(mutex_);
    return results_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<TRunResult> results_;
};

TRunRequest SlowRequest(const char* alfa) {
  TRunRequest request;
  request.Panel.SetFieldText(TPanelField::Formula,
                             "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)");
  request.Panel.SetFieldText(TPanelField::NodalPoints, "101");
  request.Panel.SetFieldText(TPanelField::ViewAlfa, alfa);
  request.Width = request.Height = Size;
  return request;
}

// Waits until the worker's run has left reading the fields, at most 20 s.
::testing::AssertionResult WaitUntilStarted(const TRunWorker& worker) {
  const auto start = TClock::now();
  while (worker.Progress().Stage == TRunStage::Reading &&
         TClock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (worker.Progress().Stage != TRunStage::Reading) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the run did not start within 20 s";
}

TEST(RunWorker, RequestsDuringARunCollapseToTheNewestAndEveryOneIsAccountedFor) {
  TResults results;
  std::set<std::uint64_t> replaced;
  {
    TRunWorker worker([&](TRunResult result) { results.Add(std::move(result)); });
    std::uint64_t last = 0;
    for (int request = 0; request < 20; ++request) {
      const auto submitted = worker.Submit(SlowRequest(std::to_string(request).c_str()));
      if (submitted.Replaced != 0) replaced.insert(submitted.Replaced);
      last = submitted.Number;
    }
    const std::vector<TRunResult> ran = results.Until(last);
    // The first run at most, then the newest: every other request was replaced unrun.
    ASSERT_LE(ran.size(), 2u);
    EXPECT_EQ(ran.size() + replaced.size(), 20u);
    for (const TRunResult& result : ran) EXPECT_EQ(replaced.count(result.Outcome.Number), 0u);
    const TRunResult& newest = ran.back();
    ASSERT_EQ(newest.Outcome.End, TRunEnd::Finished) << newest.Outcome.Message;
    EXPECT_EQ(newest.Parameters.ViewAlfa, 19.0);
    EXPECT_EQ(newest.Input.FieldText(TPanelField::ViewAlfa), "19");
    // The picture handed back is the one a run of the same fields draws.
    TTarget fresh;
    TFakePanel panel;
    for (int field = 0; field < PanelFieldCount; ++field) {
      panel.Set(static_cast<TPanelField>(field),
                newest.Input.FieldText(static_cast<TPanelField>(field)));
    }
    ASSERT_EQ(fresh.Start(panel).End, TRunEnd::Finished);
    ASSERT_TRUE(newest.Picture);
    EXPECT_EQ(
        std::vector<std::uint8_t>(newest.Picture->Bytes(),
                                  newest.Picture->Bytes() + newest.Picture->BytesPerLine() * Size),
        fresh.Picture());
  }
}

TEST(RunWorker, AStopEndsTheRunningRunWithoutAPicture) {
  TResults results;
  TRunWorker worker([&](TRunResult result) { results.Add(std::move(result)); });
  const std::uint64_t number = worker.Submit(SlowRequest("30")).Number;
  // Once it samples, the run has started: the stop reaches it at a check.
  ASSERT_TRUE(WaitUntilStarted(worker));
  EXPECT_EQ(worker.Stop(), 0u);  // nothing waited
  const std::vector<TRunResult> ran = results.Until(number);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].Outcome.End, TRunEnd::Stopped);
  EXPECT_EQ(ran[0].Outcome.Message, "Run stopped.");
  EXPECT_FALSE(ran[0].Picture);
}

// Work on the run object between runs sees the run whose result came last, not one that
// waits: a task posted during a run goes before the run queued after it.
TEST(RunWorker, APostedTaskRunsBetweenTheCurrentRunAndTheWaitingOne) {
  TResults results;
  TRunWorker worker([&](TRunResult result) { results.Add(std::move(result)); });
  const std::uint64_t first = worker.Submit(SlowRequest("30")).Number;
  ASSERT_TRUE(WaitUntilStarted(worker));
  const std::uint64_t second = worker.Submit(SlowRequest("50")).Number;
  std::mutex mutex;
  std::vector<std::pair<double, std::size_t>> seen;  // view angle, results reported by then
  for (int task = 0; task < 2; ++task) {
    worker.Post([&](const TSurfaceRun& run) {
      const std::lock_guard lock(mutex);
      EXPECT_TRUE(run.HoldsLastRunsSurface());
      seen.push_back({run.Parameters().ViewAlfa, results.Count()});
    });
  }
  const std::vector<TRunResult> ran = results.Until(second);
  ASSERT_EQ(ran.size(), 2u);
  ASSERT_EQ(ran[0].Outcome.Number, first);
  const std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 2u);
  // Posted while the first run went (it takes well over the moment these calls take), so
  // each saw it; should the machine have held this thread up until the first ended, a
  // task still sees the run whose result came last.
  for (const auto& [alfa, reported] : seen) {
    ASSERT_GE(reported, 1u);
    EXPECT_EQ(alfa, ran[reported - 1].Parameters.ViewAlfa);
  }
}

TEST(MotionFrames, TheNodesAreLoweredOnlyWhereTheGridWouldHoldThem) {
  const std::pair<const char*, const char*> rows[] = {
      {"101", "51"},  {" 60", "51"},      {"51", "51"}, {"25", "25"},
      {"102", "102"}, {"sixty", "sixty"}, {"", ""},
  };
  for (const auto& [typed, drawn] : rows) {
    TPanelCopy panel;
    panel.SetFieldText(TPanelField::NodalPoints, typed);
    panel.SetFieldText(TPanelField::Formula, "x^3-y");
    const TPanelCopy motion = MotionPanel(panel);
    EXPECT_EQ(motion.FieldText(TPanelField::NodalPoints), drawn) << typed;
    EXPECT_EQ(motion.FieldText(TPanelField::Formula), "x^3-y") << typed;
  }
}

TEST(RunWorker, AMotionFrameTakesTheCoarseGridAndTheExactRunAfterItIsAStartsPicture) {
  TResults results;
  TRunWorker worker([&](TRunResult result) { results.Add(std::move(result)); });
  TRunRequest request = SlowRequest("30");
  request.Panel.SetFieldText(TPanelField::NodalPoints, "70");
  ASSERT_EQ(results.Until(worker.Submit(request).Number).back().Outcome.End, TRunEnd::Finished);
  request.Panel.SetFieldText(TPanelField::ViewAlfa, "31");
  request.Motion = true;
  const TRunResult motion = results.Until(worker.Submit(request).Number).back();
  ASSERT_EQ(motion.Outcome.End, TRunEnd::Finished) << motion.Outcome.Message;
  EXPECT_TRUE(motion.Motion);
  EXPECT_EQ(motion.Parameters.NodalPoints, MotionNodesMax);
  EXPECT_EQ(motion.Input.FieldText(TPanelField::NodalPoints), "70");
  ASSERT_TRUE(motion.Picture);

  // The frame after the motion: the exact run's grid was kept, and its picture is a fresh
  // run's of the same fields.
  request.Motion = false;
  const TRunResult exact = results.Until(worker.Submit(request).Number).back();
  ASSERT_EQ(exact.Outcome.End, TRunEnd::Finished) << exact.Outcome.Message;
  EXPECT_FALSE(exact.Motion);
  EXPECT_EQ(exact.Parameters.NodalPoints, 70);
  EXPECT_EQ(exact.Outcome.Milliseconds.Sampling, 0);
  TTarget fresh;
  TFakePanel panel;
  for (int field = 0; field < PanelFieldCount; ++field) {
    panel.Set(static_cast<TPanelField>(field),
              request.Panel.FieldText(static_cast<TPanelField>(field)));
  }
  ASSERT_EQ(fresh.Start(panel).End, TRunEnd::Finished);
  ASSERT_TRUE(exact.Picture);
  const auto bytes = [](const TPicture& picture) {
    return std::vector<std::uint8_t>(picture.Bytes(),
                                     picture.Bytes() + picture.BytesPerLine() * picture.Height());
  };
  EXPECT_EQ(bytes(*exact.Picture), bytes(fresh.Draw.Image));
  EXPECT_NE(bytes(*motion.Picture), bytes(*exact.Picture));
}

}  // namespace
}  // namespace tsurf
