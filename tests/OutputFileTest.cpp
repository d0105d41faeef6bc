// Files written whole: the modes a new file gets, while other threads write files too, and
// a sequence of frames that takes its names all at once or not at all.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "files/AnimationFile.h"
#include "files/OutputFile.h"

namespace tsurf {
namespace {

namespace fs = std::filesystem;

class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("tsurf-output-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }
  std::string File(const std::string& name) const { return (directory_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 01000000;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path directory_;
};

// Two writers at once, and a third thread creating files directly as open() does, each
// file with the mode of the process's mask: no writer changes the mask for a moment.
TEST_F(OutputFile, WritersAtOnceKeepTheModeEveryNewFileGets) {
  const std::string plain = File("plain");
  const int descriptor = ::open(plain.c_str(), O_CREAT | O_WRONLY, 0666);
  ASSERT_GE(descriptor, 0);
  ::close(descriptor);
  const mode_t expected = ModeOf(plain);
  constexpr int Files = 60;
  std::atomic<int> wrongModes{0};
  std::atomic<int> failures{0};
  const auto writer = [&](const char* prefix) {
    for (int n = 0; n < Files; ++n) {
      const std::string path = File(prefix + std::to_string(n));
      std::string error;
      if (!WriteWholeFile(path, error, [](std::FILE* file) { return std::fputs("x", file) >= 0; }))
        ++failures;
      if (ModeOf(path) != expected) ++wrongModes;
    }
  };
  const auto creator = [&] {
    for (int n = 0; n < Files; ++n) {
      const std::string path = File("direct" + std::to_string(n));
      const int created = ::open(path.c_str(), O_CREAT | O_WRONLY, 0666);
      if (created < 0) ++failures;
      ::close(created);
      if (ModeOf(path) != expected) ++wrongModes;
    }
  };
  std::thread first(writer, "scene"), second(writer, "mesh"), third(creator);
  first.join();
  second.join();
  third.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(wrongModes, 0) << "expected mode " << std::oct << expected;
  EXPECT_EQ(expected, static_cast<mode_t>(0666 & ~ProcessFileMask()));
}

TEST_F(OutputFile, ASequenceWhoseRenameFailsHalfWayLeavesTheOldSequenceWhole) {
  TPicture oldPicture, newPicture;
  oldPicture.SetSize(4, 3);
  newPicture.SetSize(4, 3);
  newPicture.Row(1)[0] = 0;
  const std::string pattern = File("frame_%d.ppm");
  std::string error;
  {
    const auto writer = OpenAnimation(pattern, TAnimationFormat::PictureSequence, 10);
    for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(writer->AddFrame(oldPicture, error));
    ASSERT_TRUE(writer->Finish(error)) << error;
  }
  std::vector<std::string> old;
  for (int frame = 0; frame < 3; ++frame) old.push_back(Read(SequenceFramePath(pattern, frame)));
  // The fourth frame's name is taken by a folder: its rename fails after three have been
  // renamed.
  fs::create_directory(File("frame_3.ppm"));
  std::ofstream(File("frame_3.ppm/inside")) << "kept";
  const std::vector<std::string> before = Names();
  {
    const auto writer = OpenAnimation(pattern, TAnimationFormat::PictureSequence, 10);
    for (int frame = 0; frame < 5; ++frame) ASSERT_TRUE(writer->AddFrame(newPicture, error));
    EXPECT_FALSE(writer->Finish(error));
    EXPECT_EQ(error, File("frame_3.ppm") + ": Is a directory");
  }
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(Read(SequenceFramePath(pattern, frame)), old[static_cast<std::size_t>(frame)])
        << frame;
  }
  EXPECT_EQ(Names(), before);  // nothing new: no fifth frame, no file left aside
  // Once the name is free the whole new sequence takes its place.
  fs::remove_all(File("frame_3.ppm"));
  const auto writer = OpenAnimation(pattern, TAnimationFormat::PictureSequence, 10);
  for (int frame = 0; frame < 5; ++frame) ASSERT_TRUE(writer->AddFrame(newPicture, error));
  ASSERT_TRUE(writer->Finish(error)) << error;
  EXPECT_NE(Read(SequenceFramePath(pattern, 0)), old[0]);
  EXPECT_EQ(Read(SequenceFramePath(pattern, 4)), Read(SequenceFramePath(pattern, 0)));
  EXPECT_EQ(Names().size(), 5u);
}

}  // namespace
}  // namespace tsurf
