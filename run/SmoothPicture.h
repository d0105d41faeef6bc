#pragma once
// A run's picture at a chosen size and smoothing: the render target drawn at K times the
// size and averaged down (render/Smoothing.h). tsurf-render, its animations and the
// desktop's "Save Picture As..." draw through it.

#include <cstdint>

#include "render/Graph3d.h"
#include "render/Picture.h"
#include "render/Smoothing.h"
#include "run/RunControl.h"
#include "run/RunParameters.h"
#include "run/SurfaceRun.h"

namespace tsurf {

// The largest side of a drawn picture, in pixels, smoothing included.
inline constexpr std::int32_t DrawnSideMax = 8192;

// Sizes draw to width x height times antialias (anew only when that changed), runs panel
// on it and leaves the averaged picture, width x height, in picture, whatever the run's
// end, as the render target holds it then. The panel's 2-D scale window is taken as it is:
// its derived y2 belongs to width x height. Antialias 1 gives the render target's picture
// itself.
TRunOutcome DrawSmoothPicture(TSurfaceRun& run, TDraw3D& draw, const TPanelReader& panel,
                              std::int32_t width, std::int32_t height, std::int32_t antialias,
                              TPicture& picture, const TRunControl& control = {});

// The picture the panel's texts draw at width x height, smoothed by antialias, on a run of
// its own: the upper y of the 2-D scale is derived anew for that shape, as a window of that
// size would show it. The colours are draw's. A fault of the derivation ends the run.
TRunOutcome DrawPictureAtSize(const TPanelReader& panel, TDraw3D& draw, std::int32_t width,
                              std::int32_t height, std::int32_t antialias, TPicture& picture,
                              const TRunControl& control = {});

}  // namespace tsurf
