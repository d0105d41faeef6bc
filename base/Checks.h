#pragma once
// Checks of the program's own promises (two passes that must agree, a buffer read only
// after it was written) that cost too much for a release build: on in debug builds and in
// the sanitizer builds, which are built with NDEBUG as releases are.

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TSURF_CHECKING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TSURF_CHECKING 1
#endif
#endif
#ifndef TSURF_CHECKING
#define TSURF_CHECKING 0
#endif

namespace tsurf {

// Writes "file:line: check failed: what" to stderr and aborts.
[[noreturn]] void CheckFailed(const char* what, const char* file, int line) noexcept;

}  // namespace tsurf

// In a checking build, aborts naming the condition unless it holds; otherwise the
// condition is not evaluated.
#if TSURF_CHECKING
#define TSURF_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::tsurf::CheckFailed(#condition, __FILE__, __LINE__))
#else
#define TSURF_CHECK(condition) static_cast<void>(0)
#endif
