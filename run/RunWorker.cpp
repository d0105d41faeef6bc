#include "run/RunWorker.h"

#include <exception>
#include <utility>

#include "run/MotionFrames.h"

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
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

std::uint64_t TRunWorker::Stop() {
  const std::lock_guard lock(mutex_);
  const std::uint64_t dropped = waiting_ ? waitingNumber_ : 0;
  waiting_.reset();
  if (stop_) stop_->RequestStop();
  return dropped;
}

void TRunWorker::Serve() {
  while (true) {
    TRunRequest request;
    TRunControl control;
    std::shared_ptr<const TStopToken> stop;
    std::function<void(const TSurfaceRun&)> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || waiting_ || !tasks_.empty(); });
      if (ending_) return;
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      } else {
        request = std::move(*waiting_);
        waiting_.reset();
        stop_ = std::make_shared<TStopToken>();
        stop = stop_;
        control = {waitingNumber_, stop.get(), &progress_};
      }
    }
    if (task) {
      task(run_);
      continue;
    }
    // A new size starts the target anew; otherwise the run clears what it draws over.
    if (target_.Image.Width() != request.Width || target_.Image.Height() != request.Height) {
      target_.InitImage(request.Width, request.Height);
    }
    target_.SurfaceColor = request.SurfaceColor;
    target_.TwoSided = request.TwoSided;
    target_.InsideColor = request.InsideColor;
    target_.Border = request.Border;
    TRunResult result;
    result.Motion = request.Motion;
    TSurfaceRun& run = request.Motion ? motionRun_ : run_;
    try {
      result.Outcome = request.Motion ? run.Plocha(MotionPanel(request.Panel), target_, control)
                                      : run.Plocha(request.Panel, target_, control);
    } catch (const std::exception& failure) {
      // Nothing may end the thread; the run ends like one with a fault.
      result.Outcome.Number = control.Number;
      result.Outcome.End = TRunEnd::Faulted;
      result.Outcome.Message = failure.what();
    }
    if (result.Outcome.PictureCleared && result.Outcome.End != TRunEnd::Stopped) {
      result.Picture = target_.Image;
    }
    if (result.Outcome.End != TRunEnd::Refused) result.Parameters = run.Parameters();
    result.Input = std::move(request.Panel);
    finished_(std::move(result));
  }
}

}  // namespace tsurf
