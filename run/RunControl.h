#pragma once
// Ending a run early and watching it from another thread. The run checks its stop token
// before each sampled layer and each drawing batch; whoever started it may ask it to stop
// from any thread, or give it a deadline. It reports its stage and how far it has come.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

namespace tsurf {

class TRunPreview;

// The message of a stopped run.
inline constexpr const char* RunStoppedText = "Run stopped.";

// What a check throws when the run is to end: the run unwinds to its driver, which ends it
// as stopped (TRunEnd::Stopped).
class TRunStopped : public std::exception {
 public:
  const char* what() const noexcept override { return RunStoppedText; }
};

enum class TStopCause : std::uint8_t { None, Requested, Deadline };

class TStopToken {
 public:
  using TClock = std::chrono::steady_clock;

  // From any thread: the run ends at its next check.
  void RequestStop() noexcept { requested_.store(true, std::memory_order_relaxed); }
  // Before the run starts: the run ends at its first check after the deadline.
  void SetDeadline(TClock::time_point deadline) noexcept { deadline_ = deadline; }

  // Why the run is to end now; None while it goes on. A request wins over the deadline.
  TStopCause Cause() const noexcept {
    if (requested_.load(std::memory_order_relaxed)) return TStopCause::Requested;
    if (deadline_ && TClock::now() >= *deadline_) return TStopCause::Deadline;
    return TStopCause::None;
  }
  // Throws TRunStopped unless the run may go on.
  void Check() const {
    if (Cause() != TStopCause::None) throw TRunStopped();
  }

 private:
  std::atomic<bool> requested_{false};
  std::optional<TClock::time_point> deadline_;
};

// The check of a token that may be absent: work given none is never stopped.
inline void CheckStop(const TStopToken* stop) {
  if (stop) stop->Check();
}

// Casting: the fine picture, counted in tiles.
enum class TRunStage : std::uint8_t { Reading, Sampling, Polygonising, Drawing, Casting };

// The stage a run is in and how far it has come in it: layers sampled of all, triangles
// drawn of all; within a stage the count only grows (0 of 0 where the stage has no count). Written
// by the run, read by any thread; one atomic word, so that a reading never mixes two moments.
class TRunProgress {
 public:
  struct TReading {
    TRunStage Stage = TRunStage::Reading;
    std::int64_t Done = 0;
    std::int64_t Total = 0;
  };

  void Enter(TRunStage stage, std::int64_t total) noexcept { Store({stage, 0, total}); }
  // Raises the count to done; a lower count leaves it as it is, so that both cores may
  // report and a reader never sees it go back.
  void Advance(std::int64_t done) noexcept {
    std::uint64_t word = word_.load(std::memory_order_relaxed);
    while (true) {
      const std::uint64_t raised = (word & ~(CountMask << 28)) | Count(done) << 28;
      if (Count(done) <= ((word >> 28) & CountMask) ||
          word_.compare_exchange_weak(word, raised, std::memory_order_relaxed)) {
        return;
      }
    }
  }
  TReading Read() const noexcept {
    const std::uint64_t word = word_.load(std::memory_order_relaxed);
    return {static_cast<TRunStage>(word >> 56), static_cast<std::int64_t>((word >> 28) & CountMask),
            static_cast<std::int64_t>(word & CountMask)};
  }

 private:
  static constexpr std::uint64_t CountMask = (std::uint64_t{1} << 28) - 1;
  static std::uint64_t Count(std::int64_t count) {
    return count < 0 ? 0 : std::min(static_cast<std::uint64_t>(count), CountMask);
  }
  void Store(const TReading& reading) noexcept {
    word_.store(static_cast<std::uint64_t>(reading.Stage) << 56 | Count(reading.Done) << 28 |
                    Count(reading.Total),
                std::memory_order_relaxed);
  }

  std::atomic<std::uint64_t> word_{0};
};

// What a front end gives a run besides its inputs. Each pointer may be null: a run without
// a token is never stopped, one without a progress reports nothing.
struct TRunControl {
  std::uint64_t Number = 0;  // handed back in the outcome, to tell runs apart
  const TStopToken* Stop = nullptr;
  TRunProgress* Progress = nullptr;
  // Where a run that shows its picture before it ends (the fine picture) offers it; none
  // is offered without it.
  TRunPreview* Preview = nullptr;
};

}  // namespace tsurf
