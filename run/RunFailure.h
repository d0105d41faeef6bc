#pragma once
// What a run or a task on the run's thread says when it ends on something it did not
// expect: memory it could not have, or an exception of any other kind. Every such end is
// told in words that name what failed, so that the program goes on and the user knows
// what to change (a smaller grid or picture) or what to report.

#include <string>
#include <string_view>

namespace tsurf {

// For the exception in flight (call it from a catch block only): "not enough memory for
// <needed>" when memory could not be had (std::bad_alloc, or a size no container can
// hold), else "internal error in <doing>: <what the exception says>". No full stop.
std::string FailureText(std::string_view doing, std::string_view needed);

// "1.5 MB", "312 GB": a size in bytes for a message, to two significant digits at least.
std::string MemorySizeText(double bytes);

}  // namespace tsurf
