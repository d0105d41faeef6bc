#include <gtest/gtest.h>

#include "render/Graph3d.h"

namespace tsurf {
namespace {

TEST(Draw3D, NewPicturesAreWhite) {
  TDraw3D draw;
  draw.InitImage(4, 3);
  draw.InitMemoryImage(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int b = 0; b < 12; ++b) {
      EXPECT_EQ(draw.Image.Row(y)[b], 255);
      EXPECT_EQ(draw.MemoryImage.Row(y)[b], 255);
    }
}

}  // namespace
}  // namespace tsurf
