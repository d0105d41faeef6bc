/*
 * Reads a whole file into text and refuses any file over a byte limit. A failure comes back as
 * "path: reason".
 */
#include "files/InputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tsurf {

bool ReadWholeFile(const std::string& path, std::size_t limit, std::string& text,
                   std::string& error) {
  const auto fail = [&](const std::string& reason) {
    error = path + ": " + reason;
    return false;
  };
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) return fail(std::strerror(errno));
  text.clear();
  char buffer[65536];
  // One byte past the limit tells a file over it from one exactly at it.
  while (text.size() <= limit) {
    errno = 0;
    const std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get());
    text.append(buffer, count);
    // A short read means the end of the file or an error; the ferror check below tells the two
    // apart.
    if (count < sizeof buffer) break;
  }
  if (std::ferror(file.get())) return fail(errno ? std::strerror(errno) : "read failed");
  if (text.size() > limit) {
    // Shifting by 20 gives whole mebibytes: a limit of 5 × 1048576 reads "5 MB".
    return fail("the file is larger than " + std::to_string(limit >> 20) + " MB");
  }
  return true;
}

}  // namespace tsurf
