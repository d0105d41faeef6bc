// The run's second thread.

#include "base/CoreShare.h"

#include <system_error>
#include <utility>

namespace tsurf {

TCoreShare::~TCoreShare() {
  if (!started_) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void TCoreShare::RunUnits(int core) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (next_ < last_) {
    const std::size_t unit = core == 0 ? next_++ : --last_;
    lock.unlock();
    std::exception_ptr error;
    try {
      (*work_)(unit, core);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (!error) continue;
    if (!error_ || unit < errorUnit_) {
      error_ = std::move(error);
      errorUnit_ = unit;
    }
    // The first core claims upward: what is left lies above its throwing unit, for both
    // cores. The second core claims downward, so the units below its throwing one are
    // still to be run, by the first core.
    if (core == 0) next_ = last_;
    return;
  }
}

void TCoreShare::Serve() {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    // A job that this thread reached only after the first thread had claimed every unit
    // is over; its work function may be gone.
    if (!open_) continue;
    helperBusy_ = true;
    lock.unlock();
    RunUnits(1);
    lock.lock();
    helperBusy_ = false;
    idle_.notify_one();
  }
}

void TCoreShare::Share(std::size_t units,
                       const std::function<void(std::size_t unit, int core)>& work) {
  if (units == 0) return;
  if (!started_ && units > 1) {
    try {
      thread_ = std::thread([this] { Serve(); });
      started_ = true;
    } catch (const std::system_error&) {
      // Without a second thread this one does every unit.
    }
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    work_ = &work;
    next_ = 0;
    last_ = units;
    open_ = units > 1 && started_;
    error_ = nullptr;
    ++generation_;
  }
  if (units > 1 && started_) wake_.notify_one();
  RunUnits(0);
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = false;
    idle_.wait(lock, [&] { return !helperBusy_; });
    work_ = nullptr;
    error = std::exchange(error_, nullptr);
  }
  if (error) std::rethrow_exception(error);
}

void ShareUnits(TCoreShare* cores, std::size_t units,
                const std::function<void(std::size_t unit, int core)>& work) {
  if (cores != nullptr) return cores->Share(units, work);
  for (std::size_t unit = 0; unit < units; ++unit) work(unit, 0);
}

}  // namespace tsurf
