#include "run/RunWorker.h"

#include <string>
#include <utility>

#include "run/MotionFrames.h"
#include "run/RunFailure.h"

namespace tsurf {

TRunWorker::TRunWorker(std::function<void(TRunResult)> finished)
    : finished_(std::move(finished)), thread_([this] { Serve(); }) {}

TRunWorker::~TRunWorker() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    waiting_.reset();
    tasks_.clear();
    if (stop_) stop_->RequestStop();
  }
  wake_.notify_one();
  thread_.join();
}

TRunWorker::TSubmitted TRunWorker::Submit(TRunRequest request) {
  TSubmitted submitted;
  {
    const std::lock_guard lock(mutex_);
    if (waiting_) submitted.Replaced = waitingNumber_;
    submitted.Number = ++lastNumber_;
    waiting_ = std::move(request);
    waitingNumber_ = submitted.Number;
  }
  wake_.notify_one();
  return submitted;
}

void TRunWorker::Post(std::function<void(const TSurfaceRun&)> task) {
  {
    const std::lock_guard lock(mutex_);
    tasks_.push_back({std::move(task), {}, nullptr});
  }
  wake_.notify_one();
}

void TRunWorker::PostJob(std::function<void(const TRunControl& control)> job) {
  {
    const std::lock_guard lock(mutex_);
    tasks_.push_back({{}, std::move(job), std::make_shared<TStopToken>()});
  }
  wake_.notify_one();
}

std::uint64_t TRunWorker::Stop() {
  const std::lock_guard lock(mutex_);
  const std::uint64_t dropped = waiting_ ? waitingNumber_ : 0;
  waiting_.reset();
  if (stop_) stop_->RequestStop();
  for (const TQueued& queued : tasks_) {
    if (queued.Stop) queued.Stop->RequestStop();
  }
  return dropped;
}

void TRunWorker::Serve() {
  while (true) {
    TRunRequest request;
    TRunControl control;
    std::shared_ptr<const TStopToken> stop;
    TQueued task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || waiting_ || !tasks_.empty(); });
      if (ending_) return;
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
        // Stop and the destructor reach a job that runs through stop_, as a run's.
        if (task.Job) stop_ = task.Stop;
      } else {
        request = std::move(*waiting_);
        waiting_.reset();
        stop_ = std::make_shared<TStopToken>();
        stop = stop_;
        control = {waitingNumber_, stop.get(), &progress_, &preview_};
      }
    }
    if (task.Task) {
      RunTask(task.Task);
      continue;
    }
    if (task.Job) {
      // A job, as a task, reports its own failures; one that escapes must not end the thread.
      try {
        task.Job({0, task.Stop.get(), &progress_});
      } catch (...) {
      }
      continue;
    }
    TRunResult result;
    try {
      result = RunRequest(request, control);
    } catch (...) {
      // RunRequest ends its own failures; this is the last guard of the thread.
      result.Outcome.Number = control.Number;
      result.Outcome.End = TRunEnd::Refused;
      result.Outcome.Message = "The surface cannot be drawn: " + FailureText("the run", "the run");
    }
    Deliver(std::move(result));
  }
}

void TRunWorker::RunTask(const std::function<void(const TSurfaceRun&)>& task) {
  try {
    task(run_);
  } catch (...) {
    // A task reports its own failures; one that lets an exception out has nobody left to
    // tell, and the runs after it must still be served.
  }
}

TRunResult TRunWorker::RunRequest(TRunRequest& request, const TRunControl& control) {
  TRunResult result;
  result.Outcome.Number = control.Number;
  result.Motion = request.Motion;
  const auto refuse = [&](std::string message) {
    result.Outcome.End = TRunEnd::Refused;
    result.Outcome.Message = std::move(message);
    result.Picture.reset();
    result.Input = std::move(request.Panel);
    return std::move(result);
  };
  const std::string pictureNeeded =
      "a picture of " + std::to_string(request.Width) + " x " + std::to_string(request.Height) +
      " pixels (" + MemorySizeText(3.0 * static_cast<double>(request.Width) * request.Height) + ")";
  // A new size starts the target anew; otherwise the run clears what it draws over.
  if (target_.Image.Width() != request.Width || target_.Image.Height() != request.Height) {
    try {
      target_.InitImage(request.Width, request.Height);
    } catch (...) {
      // The picture is not left half made: it goes, and the next run sizes it anew.
      target_.InitImage(0, 0);
      return refuse(
          "The surface cannot be drawn: " + FailureText("making the picture", pictureNeeded) + ".");
    }
  }
  target_.SurfaceColor = request.SurfaceColor;
  target_.TwoSided = request.TwoSided;
  target_.InsideColor = request.InsideColor;
  target_.Border = request.Border;
  TSurfaceRun& run = request.Motion ? motionRun_ : run_;
  // The run ends every failure of its own as a refusal or a fault; the picture's copy is
  // the worker's.
  result.Outcome = request.Motion ? run.Plocha(MotionPanel(request.Panel), target_, control)
                                  : run.Plocha(request.Panel, target_, control);
  if (result.Outcome.PictureCleared && result.Outcome.End != TRunEnd::Stopped) {
    try {
      result.Picture = target_.Image;
    } catch (...) {
      return refuse("The picture cannot be shown: " +
                    FailureText("copying the picture", pictureNeeded) + ".");
    }
  }
  if (result.Outcome.End != TRunEnd::Refused) result.Parameters = run.Parameters();
  result.Input = std::move(request.Panel);
  return result;
}

void TRunWorker::Deliver(TRunResult result) {
  try {
    finished_(std::move(result));
  } catch (...) {
    // The front end could not take this result; it takes the next one, and the thread,
    // which serves every run after it, must not end here.
  }
}

}  // namespace tsurf
