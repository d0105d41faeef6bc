#pragma once
// The run's second core: one thread that waits for work and takes a share of it when it
// gets its core in time. A surface run owns one and lends it to its sampling, its
// polygonising and its drawing, which share their work through it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace tsurf {

class TCoreShare {
 public:
  TCoreShare() = default;
  ~TCoreShare();
  TCoreShare(const TCoreShare&) = delete;
  TCoreShare& operator=(const TCoreShare&) = delete;

  // Calls work(unit, core) once for each unit 0..units-1: on this thread (core 0), and on
  // the second thread (core 1) for the units it claims before this thread has claimed them
  // all. This thread takes units from the first up, the second thread from the last down,
  // so that each core's units lie together. Returns when every unit is done.
  // The second thread is never waited for unless it holds a unit: on a busy machine it may
  // get its core late (milliseconds), and then this thread simply does all the work.
  // What work throws is carried to this thread and rethrown once neither core runs a unit
  // any more: of the units that threw, the lowest, and every unit below it has run to its
  // end, as in the plain loop over the units that stops at the first throw. Units above a
  // throwing one may be left out.
  void Share(std::size_t units, const std::function<void(std::size_t unit, int core)>& work);

 private:
  void Serve();
  // Claims and runs units of the current job until none is left or this core has thrown.
  void RunUnits(int core);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::thread thread_;
  bool started_ = false;
  bool stopping_ = false;
  // The current job: open while this thread still claims units; the second thread joins it
  // only while it is open, and marks itself busy while it runs units.
  std::uint64_t generation_ = 0;
  bool open_ = false;
  bool helperBusy_ = false;
  const std::function<void(std::size_t, int)>* work_ = nullptr;
  // Units next_ .. last_ - 1 are unclaimed; guarded by mutex_: claims are a few per
  // millisecond.
  std::size_t next_ = 0;
  std::size_t last_ = 0;
  // The lowest unit that threw so far and what it threw.
  std::exception_ptr error_;
  std::size_t errorUnit_ = 0;
};

// cores->Share(units, work), or without cores every unit on this thread (core 0) in order,
// to the first that throws: what a caller does with the cores it was lent, if any.
void ShareUnits(TCoreShare* cores, std::size_t units,
                const std::function<void(std::size_t unit, int core)>& work);

}  // namespace tsurf
