// What ends a run or a task on the run's thread that nobody expected: each kind of
// exception is told in words, the thread goes on, and the next run draws.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FakePanel.h"
#include "RunFixture.h"
#include "base/Numeric.h"
#include "run/RunFailure.h"
#include "run/RunParameters.h"
#include "run/RunWorker.h"
#include "run/SurfaceRun.h"
#include "surface/Surface.h"

namespace tsurf {
namespace {

using testing::TFakePanel;
using testing::TRunFixture;

// The kinds of exception a task may meet, each as a thrower.
struct TThrow {
  const char* Name;
  std::function<void()> Throw;
};
const TThrow Throws[] = {
    {"bad_alloc", [] { throw std::bad_alloc(); }},
    {"length_error", [] { throw std::length_error("cannot create std::vector larger"); }},
    {"runtime_error", [] { throw std::runtime_error("the panel is gone"); }},
    {"float fault", [] { throw TFloatFault(TFaultKind::Overflow); }},
    {"int", [] { throw 7; }},
};

std::string TextOf(const TThrow& kind, const char* doing, const char* needed) {
  try {
    kind.Throw();
  } catch (...) {
    return FailureText(doing, needed);
  }
  return "nothing was thrown";
}

TEST(RunFailure, EachKindOfExceptionIsToldByWhatFailed) {
  const std::string fault = TFloatFault(TFaultKind::Overflow).what();
  const std::string expected[] = {
      "not enough memory for the grid of 3 x 3 x 3 nodes",
      "not enough memory for the grid of 3 x 3 x 3 nodes",
      "internal error in sampling: the panel is gone",
      "internal error in sampling: " + fault,
      "internal error in sampling: an exception of unknown type",
  };
  for (std::size_t row = 0; row < std::size(Throws); ++row) {
    EXPECT_EQ(TextOf(Throws[row], "sampling", "the grid of 3 x 3 x 3 nodes"), expected[row])
        << Throws[row].Name;
  }
  EXPECT_EQ(MemorySizeText(950), "950 bytes");
  EXPECT_EQ(MemorySizeText(1.5e6), "1.5 MB");
  EXPECT_EQ(MemorySizeText(312e9), "312 GB");
}

// A panel whose reading of the fields, or of the axes switch while the run draws, throws.
class TThrowingPanel : public TFakePanel {
 public:
  std::function<void()> OnFieldText;
  std::function<void()> OnShowAxes;
  std::string FieldText(TPanelField field) const override {
    if (OnFieldText) OnFieldText();
    return TFakePanel::FieldText(field);
  }
  bool ShowAxes() const override {
    if (OnShowAxes) OnShowAxes();
    return TFakePanel::ShowAxes();
  }
};

TEST(RunFailure, AnExceptionInAStageRefusesTheRunAndTheNextRunDraws) {
  TRunFixture reference(64);
  ASSERT_EQ(reference.Start(TFakePanel()).End, TRunEnd::Finished);
  const std::string triangles = std::to_string(reference.Run.Surface().TriangleCount);
  struct TCase {
    std::size_t Kind;  // in Throws
    bool WhileDrawing;
    std::string Expected;
  };
  const std::string refused = "The surface cannot be drawn: ";
  const TCase cases[] = {
      {0, false, refused + "not enough memory for reading the fields."},
      {2, false, refused + "internal error in reading the fields: the panel is gone."},
      {4, false, refused + "internal error in reading the fields: an exception of unknown type."},
      {0, true, refused + "not enough memory for drawing " + triangles + " triangles."},
      {1, true, refused + "not enough memory for drawing " + triangles + " triangles."},
      {2, true, refused + "internal error in drawing: the panel is gone."},
      {4, true, refused + "internal error in drawing: an exception of unknown type."},
  };
  TRunFixture target(64);
  for (const TCase& row : cases) {
    const std::string name =
        std::string(Throws[row.Kind].Name) + (row.WhileDrawing ? " while drawing" : " reading");
    TThrowingPanel panel;
    (row.WhileDrawing ? panel.OnShowAxes : panel.OnFieldText) = Throws[row.Kind].Throw;
    const TRunOutcome outcome = target.Start(panel);
    EXPECT_EQ(outcome.End, TRunEnd::Refused) << name;
    EXPECT_EQ(outcome.Message, row.Expected) << name;
    // The run object is whole: the next run draws what a fresh one draws.
    const TRunOutcome next = target.Start(TFakePanel());
    ASSERT_EQ(next.End, TRunEnd::Finished) << name << ": " << next.Message;
    EXPECT_EQ(target.Picture(), reference.Picture()) << name;
  }
}

// The upper edge of the 2-D scale follows the picture's shape to two decimals; a flat
// enough picture puts it on the lower edge, which the run refuses in words instead of
// faulting on the empty window. Every side from 1 to 8192 against a side of 1, the flattest
// and the tallest shapes, on a grid of two nodes a side so that each run is short.
TEST(RunFailure, EverySizeUpTo8192OnEitherSideDrawsOrRefusesCleanly) {
  const std::string flat =
      "2-D Scale y: the upper edge, -4.00 as the picture's shape gives it to two decimals, "
      "falls on the lower edge; make the picture taller or the 2-D scale x wider.";
  int refused = 0;
  // One run object and target for all, as the program keeps them: each size after the
  // first draws the same grid again.
  TDraw3D draw;
  TSurfaceRun run;
  for (int side = 1; side <= 8192; ++side) {
    for (const auto& [width, height] : {std::pair{side, 1}, std::pair{1, side}}) {
      const auto y2 = DeriveWindowY2Text("-4", "4", "-4", width, height);
      ASSERT_TRUE(y2);
      TFakePanel panel;
      panel.Set(TPanelField::Formula, "x+y+z").Set(TPanelField::NodalPoints, "2");
      panel.Set(TPanelField::WindowY2, *y2);
      draw.InitImage(width, height);
      draw.InitMemoryImage(width, height);
      const TRunOutcome outcome = run.Plocha(panel, draw);
      const std::string size = std::to_string(width) + " x " + std::to_string(height);
      if (*y2 == "-4.00") {
        ++refused;
        ASSERT_EQ(outcome.End, TRunEnd::Refused) << size;
        ASSERT_EQ(outcome.Message, flat) << size;
      } else {
        ASSERT_EQ(outcome.End, TRunEnd::Finished) << size << ": " << outcome.Message;
        ASSERT_GT(outcome.TriangleCount, 0) << size;
      }
    }
  }
  EXPECT_GT(refused, 0);
  // The design surface at both extremes: 8192 x 1 refused, 1 x 8192 drawn.
  for (const auto& [width, height, end] :
       {std::tuple{8192, 1, TRunEnd::Refused}, std::tuple{1, 8192, TRunEnd::Finished}}) {
    TFakePanel panel;
    panel.Set(TPanelField::WindowY2, *DeriveWindowY2Text("-4", "4", "-4", width, height));
    draw.InitImage(width, height);
    draw.InitMemoryImage(width, height);
    EXPECT_EQ(run.Plocha(panel, draw).End, end) << width << " x " << height;
  }
}

// The results of a worker as they arrive from its thread.
class TArrivals {
 public:
  void Add(TRunResult result) {
    const std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
    arrived_.notify_all();
  }
  TRunResult Wait(std::uint64_t number) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock,
                  [&] { return !results_.empty() && results_.back().Outcome.Number == number; });
    return results_.back();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<TRunResult> results_;
};

TRunRequest SmallRequest(std::int32_t size = 64) {
  TRunRequest request;
  request.Width = request.Height = size;
  return request;
}

TEST(RunFailure, TasksThatThrowLeaveTheWorkerServingTheNextRun) {
  TArrivals arrivals;
  TRunWorker worker([&](TRunResult result) { arrivals.Add(std::move(result)); });
  ASSERT_EQ(arrivals.Wait(worker.Submit(SmallRequest()).Number).Outcome.End, TRunEnd::Finished);
  for (const TThrow& kind : Throws) {
    worker.Post([&kind](const TSurfaceRun&) { kind.Throw(); });
    const TRunResult next = arrivals.Wait(worker.Submit(SmallRequest()).Number);
    EXPECT_EQ(next.Outcome.End, TRunEnd::Finished) << kind.Name << ": " << next.Outcome.Message;
    EXPECT_TRUE(next.Picture) << kind.Name;
  }
}

TEST(RunFailure, APictureThatCannotBeHadRefusesTheRunAndTheNextRunDraws) {
  TArrivals arrivals;
  TRunWorker worker([&](TRunResult result) { arrivals.Add(std::move(result)); });
  const TRunResult huge = arrivals.Wait(worker.Submit(SmallRequest(INT32_MAX)).Number);
  EXPECT_EQ(huge.Outcome.End, TRunEnd::Refused);
  EXPECT_EQ(huge.Outcome.Message,
            "The surface cannot be drawn: not enough memory for a picture of 2147483647 x "
            "2147483647 pixels (14 EB).");
  EXPECT_FALSE(huge.Picture);
  const TRunResult next = arrivals.Wait(worker.Submit(SmallRequest()).Number);
  ASSERT_EQ(next.Outcome.End, TRunEnd::Finished) << next.Outcome.Message;
  ASSERT_TRUE(next.Picture);
  TRunFixture fresh(64);
  ASSERT_EQ(fresh.Start(TFakePanel()).End, TRunEnd::Finished);
  EXPECT_EQ(std::vector<std::uint8_t>(next.Picture->Bytes(),
                                      next.Picture->Bytes() + next.Picture->BytesPerLine() * 64),
            fresh.Picture());
}

TEST(RunFailure, AFrontEndThatThrowsOnAResultStillGetsTheNext) {
  TArrivals arrivals;
  std::promise<void> thrown;
  bool first = true;
  TRunWorker worker([&](TRunResult result) {
    if (std::exchange(first, false)) {
      thrown.set_value();
      throw std::runtime_error("the window is closing");
    }
    arrivals.Add(std::move(result));
  });
  worker.Submit(SmallRequest());
  thrown.get_future().wait();
  const TRunResult next = arrivals.Wait(worker.Submit(SmallRequest()).Number);
  EXPECT_EQ(next.Outcome.End, TRunEnd::Finished) << next.Outcome.Message;
}

}  // namespace
}  // namespace tsurf
