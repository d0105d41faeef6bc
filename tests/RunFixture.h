#pragma once
// A render target of a given size and the run object that draws into it, as the desktop
// program and tsurf-render keep them from one run to the next.

#include <array>
#include <cstdint>
#include <vector>

#include "FakePanel.h"
#include "base/CoreShare.h"
#include "render/Graph3d.h"
#include "run/RunControl.h"
#include "run/SurfaceRun.h"

namespace tsurf::testing {

struct TRunFixture {
  std::int32_t Size;
  TDraw3D Draw;
  TSurfaceRun Run;

  explicit TRunFixture(std::int32_t size = 500) : Size(size) { InitDraw(); }
  // A run that borrows cores as its second core.
  TRunFixture(std::int32_t size, TCoreShare& cores) : Size(size), Run(cores) { InitDraw(); }
  void InitDraw() {
    Draw.SurfaceColor = DefaultSurfaceColor;
    Draw.InitImage(Size, Size);
    Draw.InitMemoryImage(Size, Size);
  }
  TRunOutcome Start(const TFakePanel& panel, const TRunControl& control = {}) {
    return Run.Plocha(panel, Draw, control);
  }
  std::vector<std::uint8_t> Picture() const {
    return {Draw.Image.Bytes(), Draw.Image.Bytes() + Draw.Image.BytesPerLine() * Size};
  }
  std::array<std::uint8_t, 3> Pixel(int x, int y) const {
    const std::uint8_t* p = Draw.Image.Row(y) + 3 * x;
    return {p[0], p[1], p[2]};
  }
};

}  // namespace tsurf::testing
