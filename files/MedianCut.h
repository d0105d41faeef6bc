#pragma once
// Reducing a picture to at most 256 colours by median cut, for GIF frames: no dithering,
// every pixel takes the colour of the box its own colour falls in.

#include <array>
#include <cstdint>
#include <vector>

#include "render/Picture.h"
#include "render/ViewState.h"
#include "run/RunControl.h"

namespace tsurf {

struct TIndexedPicture {
  std::vector<TColor> Palette;        // 1 to 256 colours
  std::vector<std::uint8_t> Indices;  // one per pixel, rows packed, row 0 on top
};

// A picture of at most 256 colours keeps them exactly. Otherwise the colours, each counted
// by its pixels, are cut into 256 boxes, always the box with the widest channel at the
// median pixel of that channel; a box's colour is the mean of its pixels, rounded half to
// even. A stop, when given, ends it early by TRunStopped.
TIndexedPicture ReduceColors(const TPicture& picture, const TStopToken* stop = nullptr);

}  // namespace tsurf
