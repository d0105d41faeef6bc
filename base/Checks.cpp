/*
 * Backs TSURF_CHECK: prints the failed condition with its place, then aborts the process.
 */
#include "base/Checks.h"

#include <cstdio>
#include <cstdlib>

namespace tsurf {

void CheckFailed(const char* what, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  // abort runs no destructors or atexit handlers.
  std::abort();
}

}  // namespace tsurf
