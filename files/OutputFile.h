#pragma once
// What every file writer of tsurf shares: the extension of a path, and writing a whole file
// in one piece, with the path and the reason in the error when anything fails.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace tsurf {

// The extension after the last point of the file name, lower case; empty when there is none.
std::string LowerExtension(const std::string& path);

// Writes path whole or not at all. write(temporaryPath, reason) fills a new file in path's
// folder, which reaches the disk (fsync) and then takes path's place by renaming, the
// folder synced after; when write returns false (with the reason set), the sync or the
// rename fails, the new file is removed and whatever path held before stays as it was. On
// failure returns false with error set to "path: reason", the reason being the error of
// the call that failed. Safe to call from several threads at once.
bool ReplaceFile(
    const std::string& path, std::string& error,
    const std::function<bool(const std::string& temporaryPath, std::string& reason)>& write);

// The process's file mode mask, read once without changing it: a new file gets
// 0666 & ~ProcessFileMask(), as creating it directly would give it.
unsigned ProcessFileMask();

// Makes the bytes written to path reach the disk (fsync); false with reason set when they
// could not.
bool SyncFile(const std::string& path, std::string& reason);
// Makes the names in path's folder reach the disk, after a rename into it.
void SyncFolderOf(const std::string& path);

// ReplaceFile with a stream: writer(FILE*) fills the new file and returns false when a
// write failed (errno then tells why).
template <typename TWriter>
bool WriteWholeFile(const std::string& path, std::string& error, TWriter&& writer) {
  return ReplaceFile(path, error, [&](const std::string& temporaryPath, std::string& reason) {
    errno = 0;
    std::FILE* file = std::fopen(temporaryPath.c_str(), "wb");
    if (!file) {
      reason = std::strerror(errno);
      return false;
    }
    errno = 0;
    bool written = writer(file);
    int failure = errno;
    if (written && (std::fflush(file) != 0 || std::ferror(file))) {
      written = false;
      failure = errno;
    }
    errno = 0;
    if (std::fclose(file) != 0 && written) {
      written = false;
      failure = errno;
    }
    if (!written) reason = failure ? std::strerror(failure) : "write failed";
    return written;
  });
}

}  // namespace tsurf
