// The picture writer's choice of format by the name a desktop user typed.

#include <gtest/gtest.h>

#include <string>

#include "RenderCommand.h"
#include "files/PictureFile.h"

namespace tsurf {
namespace {

using PictureFile = testing::TRenderCommandTest;

TEST_F(PictureFile, ANamedPictureIsPpmOnlyWhereItsNameAsksForPpm) {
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
    const std::string path = File(row.Name).string();
    std::string error;
    ASSERT_TRUE(WriteNamedPicture(picture, path, error)) << row.Name << ": " << error;
    const std::string bytes = testing::ReadFile(path);
    EXPECT_EQ(bytes.substr(0, std::string(row.Start).size()), row.Start) << row.Name;
  }
}

}  // namespace
}  // namespace tsurf
