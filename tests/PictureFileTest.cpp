// The picture writer's choice of format by the name a desktop user typed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/PictureFile.h"

namespace tsurf {
namespace {

namespace fs = std::filesystem;

TEST(PictureFile, ANamedPictureIsPpmOnlyWhereItsNameAsksForPpm) {
  const fs::path directory =
      fs::temp_directory_path() / ("tsurf-picture-" + std::to_string(::getpid()));
  fs::remove_all(directory);
  fs::create_directories(directory);
  TPicture picture;
  picture.SetSize(2, 1);
  struct TRow {
    const char* Name;
    const char* Start;  // the first bytes of the file
  };
  const TRow rows[] = {
      {"a.ppm", "P6\n2 1\n255\n"},
      {"b.PPM", "P6\n2 1\n255\n"},
      {"c.png", "\x89PNG"},
      {"d.jpg", "\x89PNG"},
      {"e", "\x89PNG"},
      {"f.ppm.txt", "\x89PNG"},
  };
  for (const TRow& row : rows) {
    const std::string path = (directory / row.Name).string();
    std::string error;
    ASSERT_TRUE(WriteNamedPicture(picture, path, error)) << row.Name << ": " << error;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes.substr(0, std::string(row.Start).size()), row.Start) << row.Name;
  }
  fs::remove_all(directory);
}

}  // namespace
}  // namespace tsurf
