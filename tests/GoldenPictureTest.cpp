#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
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

// The sample drawn at the design values with axes, triangles and axes reaching past the
// border clipped or dropped.
TPicture SamplePicture(const char* formula, TBorder border) {
  TDraw3D draw;
  draw.SurfaceColor = DefaultSurfaceColor;
  draw.Border = border;
  draw.InitImage(500, 500);
  TSurfaceRun run;
  const auto panel = testing::TFakePanel().Set(TPanelField::Formula, formula).SetShowAxes(true);
  EXPECT_EQ(run.Plocha(panel, draw).End, TRunEnd::Finished) << formula;
  return draw.Image;
}

bool SameBytes(const TPicture& a, const TPicture& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() &&
         std::equal(a.Bytes(), a.Bytes() + a.BytesPerLine() * a.Height(), b.Bytes());
}

// Compares picture with the golden file at path (or writes it when updating); the count of
// differing pixels, or -1 when the file cannot be read.
int DifferingPixels(const TPicture& picture, const std::string& path, bool update) {
  if (update) {
    std::string error;
    EXPECT_TRUE(WritePicture(picture, path, TPictureFormat::Png, error)) << error;
    return 0;
  }
  int width = 0, height = 0;
  const std::vector<std::uint8_t> golden = ReadPngRgb(path, width, height);
  if (width != picture.Width() || height != picture.Height()) return -1;
  int differing = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* bgr = picture.Row(y) + 3 * x;
      const std::uint8_t* rgb = golden.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      differing += bgr[0] != rgb[2] || bgr[1] != rgb[1] || bgr[2] != rgb[0];
    }
  return differing;
}

std::string GoldenPath(const char* stem, std::size_t index) {
  char name[64];
  std::snprintf(name, sizeof name, "/%s_%02zu.png", stem, index + 1);
  return std::string(TSURF_TEST_DATA) + name;
}

TEST(GoldenPictures, TheThirteenSamplesWithAxes) {
  // Dropped at the border, as the pictures were first drawn.
  const bool update = std::getenv("TSURF_UPDATE_GOLDEN") != nullptr;
  for (std::size_t index = 0; index < std::size(Samples); ++index) {
    const TPicture picture = SamplePicture(Samples[index], TBorder::Drop);
    const std::string path = GoldenPath("GoldenPictures", index);
    EXPECT_EQ(DifferingPixels(picture, path, update), 0) << Samples[index] << " against " << path;
  }
}

TEST(GoldenPictures, TheThirteenSamplesClippedAtTheBorder) {
  // A sample whose triangles and axes all lie inside is the dropped picture to the bit; the
  // others have golden pictures of their own.
  const bool update = std::getenv("TSURF_UPDATE_GOLDEN") != nullptr;
  int crossing = 0;
  for (std::size_t index = 0; index < std::size(Samples); ++index) {
    const TPicture clipped = SamplePicture(Samples[index], TBorder::Clip);
    const std::string path = GoldenPath("GoldenPicturesClipped", index);
    if (SameBytes(clipped, SamplePicture(Samples[index], TBorder::Drop))) {
      EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr) << path << " is not needed";
      continue;
    }
    ++crossing;
    EXPECT_EQ(DifferingPixels(clipped, path, update), 0) << Samples[index] << " against " << path;
  }
  EXPECT_EQ(crossing, 7);
}

TEST(GoldenPictures, ZoomedSphereHasNoHolesAtTheBorder) {
  // The sphere of radius 2 fills a 2-D window of -1..1 from the default eye; dropped, the
  // triangles along the border left a frame of holes.
  const auto panel = testing::TFakePanel()
                         .Set(TPanelField::Formula, "x^2+y^2+z^2-4")
                         .Set(TPanelField::WindowX1, "-1")
                         .Set(TPanelField::WindowX2, "1")
                         .Set(TPanelField::WindowY1, "-1")
                         .Set(TPanelField::WindowY2, "1");
  for (const TBorder border : {TBorder::Clip, TBorder::Drop}) {
    TDraw3D draw;
    draw.SurfaceColor = DefaultSurfaceColor;
    draw.Border = border;
    draw.InitImage(300, 300);
    TSurfaceRun run;
    ASSERT_EQ(run.Plocha(panel, draw).End, TRunEnd::Finished);
    int background = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 300; ++x) {
        const std::uint8_t* pixel = draw.Image.Row(y) + 3 * x;
        background += pixel[0] == 230 && pixel[1] == 255 && pixel[2] == 255;
      }
    if (border == TBorder::Clip) {
      EXPECT_EQ(background, 0);
    } else {
      EXPECT_GT(background, 1000);
    }
  }
}

}  // namespace
}  // namespace tsurf
