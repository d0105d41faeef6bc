#include "files/OutputFile.h"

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
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor, 0666 & ~mask);
  ::close(descriptor);
  const std::string temporaryPath(name.data());
  std::string reason;
  if (!write(temporaryPath, reason)) {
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
  return true;
}

}  // namespace tsurf
