#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FakePanel.h"
#include "files/PictureFile.h"
#include "render/Graph3d.h"
#include "run/SurfaceRun.h"

namespace tsurf {
namespace {

// The panel's thirteen samples, each drawn at the design values with axes. The pictures
// were looked at when they were made; TSURF_UPDATE_GOLDEN=1 writes them anew.
const char* const Samples[] = {
    "x^2+y^2-1",    "x^2+z^2-1",         "y^2+z^2-1",       "x^2-y^2-1",
    "x^2-z^2-1",    "y^2-z^2-1",         "x^2-2*y",         "x^2-2*z",
    "y^2-2*z",      "x^2+y^2/2-z^2/3-1", "x^2+y^2/2-z^2/3", "-x^2-y^2/2+z^2/3-1",
    "x^2-y^2/2-2z",
};

// The picture's bytes as red, green, blue rows; empty when the file cannot be read.
std::vector<std::uint8_t> ReadPngRgb(const std::string& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgb;
}

TEST(GoldenPictures, TheThirteenSamplesWithAxes) {
  const bool update = std::getenv("TSURF_UPDATE_GOLDEN") != nullptr;
  for (std::size_t index = 0; index < std::size(Samples); ++index) {
    TDraw3D draw;
    draw.SurfaceColor = DefaultSurfaceColor;
    draw.InitImage(500, 500);
    draw.InitMemoryImage(500, 500);
    TSurfaceRun run;
    const auto panel =
        testing::TFakePanel().Set(TPanelField::Formula, Samples[index]).SetShowAxes(true);
    ASSERT_EQ(run.Plocha(panel, draw).End, TRunEnd::Finished) << Samples[index];

    char name[64];
    std::snprintf(name, sizeof name, "/GoldenPictures_%02zu.png", index + 1);
    const std::string path = std::string(TSURF_TEST_DATA) + name;
    if (update) {
      std::string error;
      ASSERT_TRUE(WritePicture(draw.Image, path, TPictureFormat::Png, error)) << error;
      continue;
    }
    int width = 0, height = 0;
    const std::vector<std::uint8_t> golden = ReadPngRgb(path, width, height);
    ASSERT_EQ(width, 500) << path;
    ASSERT_EQ(height, 500) << path;
    int differing = 0;
    for (int y = 0; y < 500; ++y)
      for (int x = 0; x < 500; ++x) {
        const std::uint8_t* bgr = draw.Image.Row(y) + 3 * x;
        const std::uint8_t* rgb = golden.data() + (static_cast<std::size_t>(y) * 500 + x) * 3;
        differing += bgr[0] != rgb[2] || bgr[1] != rgb[1] || bgr[2] != rgb[0];
      }
    EXPECT_EQ(differing, 0) << Samples[index] << " differs from " << path;
  }
}

}  // namespace
}  // namespace tsurf
