/*
 * A test fixture that gives each test a scratch folder, created in SetUp and removed with
 * everything in it in TearDown. Render turns the arguments into one shell command and runs it
 * through std::system. The input goes through a file in that folder, and both output streams come
 * back from files there. PpmAsBgr reads a binary PPM from that folder and returns its pixels
 * reordered.
 */
#pragma once
// Runs the tsurf-render executable of this build in a scratch folder of its own.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tsurf::testing {

namespace fs = std::filesystem;

struct TCommandResult {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Each single quote inside becomes '\'' (close the quote, add an escaped quote, reopen it), so
// it's becomes 'it'\''s' and the shell passes the text as one word, unchanged.
inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class TRenderCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes that run at once, and the tests
    // within one process, out of each other's folders.
    directory_ = fs::temp_directory_path() /
                 ("tsurf-cli-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  fs::path File(const std::string& name) const { return directory_ / name; }

  // shellPrefix goes before the command, in the same shell (a ulimit, say).
  TCommandResult Render(const std::vector<std::string>& arguments, const std::string& input = "",
                        const std::string& shellPrefix = "") {
    std::string command = shellPrefix + Quote(TSURF_RENDER_EXE);
    for (const auto& argument : arguments) command += " " + Quote(argument);
    const fs::path in = File("stdin"), out = File("stdout"), err = File("stderr");
    std::ofstream(in, std::ios::binary) << input;
    command += " <" + Quote(in) + " >" + Quote(out) + " 2>" + Quote(err);
    const int status = std::system(command.c_str());
    TCommandResult result;
    // std::system reports the shell's wait status. A run that did not exit normally, such as one
    // killed by a signal under a shellPrefix ulimit, gives -1 rather than an exit code.
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = ReadFile(out);
    result.Err = ReadFile(err);
    return result;
  }

  // The PPM's pixels as blue, green, red rows, like the view window's picture.
  std::vector<std::uint8_t> PpmAsBgr(const fs::path& path, int width = 500, int height = 500) {
    const std::string data = ReadFile(path);
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    EXPECT_EQ(data.substr(0, header.size()), header);
    std::vector<std::uint8_t> bgr;
    // The bound i + 2 < size takes only whole three-byte pixels, so a trailing partial pixel is
    // dropped and shows up in the size check below.
    for (std::size_t i = header.size(); i + 2 < data.size(); i += 3) {
      bgr.push_back(static_cast<std::uint8_t>(data[i + 2]));
      bgr.push_back(static_cast<std::uint8_t>(data[i + 1]));
      bgr.push_back(static_cast<std::uint8_t>(data[i]));
    }
    EXPECT_EQ(bgr.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3u);
    return bgr;
  }

  fs::path directory_;
};

}  // namespace tsurf::testing
