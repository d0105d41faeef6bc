#pragma once
// Reading a whole file that the user names (a formula, a scene), with its path and the
// reason in the error when it cannot be had.

#include <cstddef>
#include <string>

namespace tsurf {

// The most a formula file or a scene file may hold: far beyond any formula typed or
// generated, and small enough to read whole.
inline constexpr std::size_t InputFileLimit = std::size_t{16} << 20;

// Reads path into text. On failure returns false with error set to "path: reason": the
// system's reason, or "the file is larger than 16 MB" past limit bytes (a whole number of
// megabytes).
bool ReadWholeFile(const std::string& path, std::size_t limit, std::string& text,
                   std::string& error);

}  // namespace tsurf
