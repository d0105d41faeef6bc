/*
 * Turns the exception in flight into a message for the user, and a byte count into a short size
 * text. FailureText rethrows the current exception to tell memory failures apart from all others;
 * MemorySizeText divides by 1000 until the figure fits a unit.
 */
#include "run/RunFailure.h"

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

namespace tsurf {

std::string FailureText(std::string_view doing, std::string_view needed) {
  std::string what = "an exception of unknown type";
  // With no exception in flight the pointer is null, and the message names an exception of unknown
  // type.
  if (const std::exception_ptr failure = std::current_exception()) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      return "not enough memory for " + std::string(needed);
    } catch (const std::length_error&) {
      // A count whose bytes no container can hold is memory that cannot be had.
      return "not enough memory for " + std::string(needed);
    } catch (const std::exception& exception) {
      what = exception.what();
    } catch (...) {
    }
  }
  return "internal error in " + std::string(doing) + ": " + what;
}

std::string MemorySizeText(double bytes) {
  const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
  int unit = 0;
  // 1 500 000 bytes become 1500 KB, then 1.5 MB, printed with one decimal as "1.5 MB" because it
  // is below 10. 312e9 bytes print as "312 GB". Past EB the loop stops and the figure keeps
  // growing.
  while (bytes >= 1000 && unit < 6) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit > 0 && bytes < 10 ? "%.1f %s" : "%.0f %s", bytes,
                units[unit]);
  return text;
}

}  // namespace tsurf
