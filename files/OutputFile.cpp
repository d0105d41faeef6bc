#include "files/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace tsurf {

std::string LowerExtension(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

unsigned ProcessFileMask() {
  // Read once: umask() both reads and sets the mask, so reading it by a set and a set back
  // would, for that moment, give every file another thread creates the mode 0666. The
  // kernel shows the mask in /proc/self/status; without /proc the one read happens here,
  // on the first file written.
  static const unsigned mask = [] {
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
      char line[256];
      unsigned value = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, status)) {
        found = std::sscanf(line, "Umask: %o", &value) == 1;
      }
      std::fclose(status);
      if (found) return value & 0777u;
    }
    const mode_t old = ::umask(022);
    ::umask(old);
    return static_cast<unsigned>(old) & 0777u;
  }();
  return mask;
}

bool SyncFile(const std::string& path, std::string& reason) {
  errno = 0;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0 || ::fsync(descriptor) != 0) {
    reason = std::strerror(errno);
    if (descriptor >= 0) ::close(descriptor);
    return false;
  }
  ::close(descriptor);
  return true;
}

void SyncFolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : path.substr(0, slash);
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  // Some file systems take no fsync of a folder; the rename is made all the same, and
  // there is nothing better to do there.
  ::fsync(descriptor);
  ::close(descriptor);
}

bool ReplaceFile(
    const std::string& path, std::string& error,
    const std::function<bool(const std::string& temporaryPath, std::string& reason)>& write) {
  // Beside the target, so that the rename stays within one file system and is atomic.
  const std::string pattern = path + ".tsurf-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  errno = 0;
  const int descriptor = ::mkstemp(name.data());
  if (descriptor < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private to its owner; a written file gets the permissions
  // that creating it directly would have given.
  ::fchmod(descriptor, static_cast<mode_t>(0666u & ~ProcessFileMask()));
  ::close(descriptor);
  const std::string temporaryPath(name.data());
  std::string reason;
  // The new file's bytes reach the disk before its name does: after a power cut the path
  // holds the old file or the new one whole, never an empty one.
  if (!write(temporaryPath, reason) || !SyncFile(temporaryPath, reason)) {
    ::unlink(temporaryPath.c_str());
    error = path + ": " + reason;
    return false;
  }
  errno = 0;
  if (std::rename(temporaryPath.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(errno);
    ::unlink(temporaryPath.c_str());
    return false;
  }
  SyncFolderOf(path);
  return true;
}

}  // namespace tsurf
