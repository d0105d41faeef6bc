#pragma once
// The fine picture: each pixel of the render target a ray from the eye through the box,
// every crossing of f = 0 along it found in order from the eye, lit from the formula's
// gradient with the mesh picture's light and colours, and blended front to back with the
// transparency.

#include <cstdint>
#include <functional>

#include "cast/RayFormula.h"

namespace tsurf {

class TCoreShare;
class TDraw3D;
class TPicture;

// What a cast reports and how it is stopped: after each tile, progress is told the tiles
// done and their number, from either core; it may throw to end the cast (the tile's
// pixels are then as far as they came). Any of these may be empty.
struct TCastControl {
  std::function<void(std::int64_t done, std::int64_t total)> Progress;
  // When given, the picture is shown while it is cast: a coarse pass first, one ray for
  // each block of CoarseBlockSide pixels a side filling its block (progress is told 0 done
  // after each of its tiles), then the tiles refined in place to the exact picture. shown
  // gets that picture once the coarse pass is in and after each refined tile, from either
  // core but never both at once, while nothing writes it; it may copy it, not keep it.
  // The picture cast is the same with or without it.
  std::function<void(const TPicture& picture)> Shown;
  // When given, W x H values, row by row: the ray parameter of each pixel's first crossing
  // (the ray being eye + s (Q - eye), Q the pixel's centre on the picture plane, so s = 1
  // there), infinity where its ray meets no surface.
  double* FirstCrossing = nullptr;
  // The second core the caller lends for the tiles (null: this thread casts them all).
  TCoreShare* Cores = nullptr;
};

// Pixels per side of the square tiles a cast shares between the cores.
inline constexpr std::int32_t CastTileSide = 32;

// Pixels per side of the blocks of the coarse pass that a shown cast begins with.
inline constexpr std::int32_t CoarseBlockSide = 8;

// The number of tiles of a picture of width x height pixels.
inline std::int64_t CastTileCount(std::int32_t width, std::int32_t height) {
  return std::int64_t{(width + CastTileSide - 1) / CastTileSide} *
         ((height + CastTileSide - 1) / CastTileSide);
}

// What a cast found, for its statistics. Each core counts its own, bumped at every point
// evaluation: on a cache line of its own, so that the two cores' counts never share one.
struct alignas(64) TCastCount {
  std::int64_t Crossings = 0;    // crossings lit
  std::int64_t Enclosures = 0;   // interval evaluations
  std::int64_t PointValues = 0;  // point evaluations
};

// Casts formula over box into draw.Image with draw's view state (SetWindow, SetEye and
// SetLight done; the picture cleared to the background, which shows where no surface is).
// A pixel's ray is cut to the box and to the half-space in front of the eye; where f is
// undefined there is no surface. Transparency is the mesh picture's (0 opaque: the first
// crossing only), taken within 0..1. Both cores of draw share the tiles.
TCastCount CastFinePicture(const TRayFormula& formula, const TSpaceBox& box, double transparency,
                           TDraw3D& draw, const TCastControl& control = {});

}  // namespace tsurf
