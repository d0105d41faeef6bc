#pragma once
// Smooth pictures: a picture drawn at K times the size, each K x K block of it averaged
// into one pixel.

#include <cstdint>

#include "render/Picture.h"

namespace tsurf {

// The smoothing factors a picture may be drawn with: 1 (the picture as drawn) to 4.
inline constexpr std::int32_t AntialiasMin = 1;
inline constexpr std::int32_t AntialiasMax = 4;

// Pixel (x, y) of small becomes the mean of the block of large that starts at (K x, K y),
// channel by channel, rounded half to even; small is sized to large's size over K. Large's
// sides must be multiples of K; K = 1 copies the picture as it is.
void AverageBlocks(const TPicture& large, std::int32_t factor, TPicture& small);

}  // namespace tsurf
