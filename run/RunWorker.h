#pragma once
// Runs on a thread of their own, newest input first: the desktop program hands each run a
// request (a copy of its fields, the surface colour, the picture size) and gets back the
// outcome with a copy of the finished picture, while its own thread stays free for input.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/CoreShare.h"
#include "render/Graph3d.h"
#include "render/Picture.h"
#include "run/RunControl.h"
#include "run/RunParameters.h"
#include "run/RunPreview.h"
#include "run/SurfaceRun.h"

namespace tsurf {

struct TRunRequest {
  TPanelCopy Panel;
  TColor SurfaceColor = DefaultSurfaceColor;
  std::int32_t Width = 0;  // of the picture, in pixels
  std::int32_t Height = 0;
  // Two-sided colour (see TViewState).
  bool TwoSided = false;
  TColor InsideColor = DefaultInsideColor;
  TBorder Border = TBorder::Clip;
  // A frame of a gesture or slider in motion: drawn on a coarser grid (MotionPanel) by a
  // run of its own, so that the exact run keeps its grid for the frame after the motion.
  bool Motion = false;
};

struct TRunResult {
  TRunOutcome Outcome;
  TPanelCopy Input;  // the fields the run read
  // The render target's picture after a run that cleared it and was not stopped: finished,
  // or refused or faulted as far as it came (as tsurf-render writes it). Empty otherwise.
  std::optional<TPicture> Picture;
  // What the run read; valid unless it was refused before reading.
  TRunParameters Parameters;
  bool Motion = false;  // a motion frame's (see TRunRequest)
};

// Owns the run, its render target and the thread they work on. While a run is going,
// requests collapse: the newest waits and replaces any that waited before it, so that when
// the run ends at most one more starts, with the latest input.
class TRunWorker {
 public:
  // finished gets each run's result on the worker's thread, in the order of the runs.
  explicit TRunWorker(std::function<void(TRunResult)> finished);
  // Stops the current run, drops a waiting one and waits for the thread.
  ~TRunWorker();
  TRunWorker(const TRunWorker&) = delete;
  TRunWorker& operator=(const TRunWorker&) = delete;

  struct TSubmitted {
    std::uint64_t Number = 0;    // of the new run: 1, 2, ...
    std::uint64_t Replaced = 0;  // of the waiting run it replaced, which never starts; or 0
  };
  // Queues a run: it starts at once when no run is going, else when the current one has
  // ended, unless a newer request replaces it first.
  TSubmitted Submit(TRunRequest request);
  // Stops the current run at its next check and drops the waiting one; returns the number
  // of the run dropped, 0 when none waited. A run that has started always reports.
  std::uint64_t Stop();
  // Queues work on the run object between runs, on the worker's thread: it starts when the
  // current run has ended and before a waiting run, so that it sees the exact run whose
  // result came last (motion frames are drawn by a run of their own). Tasks run in the order they
  // came; those still queued when the worker goes are dropped. A task reports its own failures;
  // what it lets out is dropped, so that nothing ends the thread.
  void Post(std::function<void(const TSurfaceRun&)> task);
  // Queues a job that draws on a render target of its own (a picture at another size), in
  // order with the tasks. It gets a control with a stop token, which Stop reaches as it
  // reaches a run (also while the job still waits), and the progress that Progress reads.
  // A job reports its own end and failures, also when it was stopped before it began.
  void PostJob(std::function<void(const TRunControl& control)> job);
  // The stage and count of the current run (that of the last run when none is going).
  TRunProgress::TReading Progress() const { return progress_.Read(); }
  // The pictures a run shows before it ends, tagged with its number, for any thread to take.
  TRunPreview& Preview() { return preview_; }

 private:
  void Serve();
  // Each of these ends what it runs itself: no exception leaves them, so that nothing ends
  // the thread and the next run is served.
  void RunTask(const std::function<void(const TSurfaceRun&)>& task);
  TRunResult RunRequest(TRunRequest& request, const TRunControl& control);
  void Deliver(TRunResult result);

  std::function<void(TRunResult)> finished_;
  // The second core that both runs borrow: they take turns on the worker's thread.
  TCoreShare cores_;
  TSurfaceRun run_{cores_};
  TSurfaceRun motionRun_{cores_};
  TDraw3D target_;
  TRunProgress progress_;
  TRunPreview preview_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<TRunRequest> waiting_;
  // A task, or a job with its stop token.
  struct TQueued {
    std::function<void(const TSurfaceRun&)> Task;
    std::function<void(const TRunControl&)> Job;
    std::shared_ptr<TStopToken> Stop;
  };
  std::deque<TQueued> tasks_;
  std::uint64_t waitingNumber_ = 0;
  std::uint64_t lastNumber_ = 0;
  // The token of the current run; replaced for each run.
  std::shared_ptr<TStopToken> stop_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace tsurf
