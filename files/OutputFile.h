#pragma once
// What every file writer of tsurf shares: the extension of a path, and writing a whole file
// with the path and the reason in the error when anything fails.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace tsurf {

// The extension after the last point of the file name, lower case; empty when there is none.
std::string LowerExtension(const std::string& path);

// Opens path for writing, lets writer(FILE*) fill it and closes it. On failure returns false
// with error set to "path: reason".
template <typename TWriter>
bool WriteWholeFile(const std::string& path, std::string& error, TWriter&& writer) {
  struct TCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  errno = 0;
  std::unique_ptr<std::FILE, TCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = writer(file.get());
  const bool flushed = std::fflush(file.get()) == 0 && !std::ferror(file.get());
  if (!written || !flushed) {
    error = path + ": " + (errno ? std::strerror(errno) : "write failed");
    return false;
  }
  if (std::fclose(file.release()) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tsurf
