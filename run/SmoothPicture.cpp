/*
 * Draws a run at a multiple of the asked size and averages it down into the caller's picture.
 * DrawPictureAtSize first refits the 2-D window's upper y to the new shape on a copy of the panel,
 * then hands over to DrawSmoothPicture on a fresh run.
 */
#include "run/SmoothPicture.h"

#include "base/Numeric.h"  // TFloatFault

namespace tsurf {

TRunOutcome DrawSmoothPicture(TSurfaceRun& run, TDraw3D& draw, const TPanelReader& panel,
                              std::int32_t width, std::int32_t height, std::int32_t antialias,
                              TPicture& picture, const TRunControl& control) {
  // For example, 800 x 600 at antialias 3 draws 2400 x 1800.
  const std::int32_t drawnWidth = width * antialias, drawnHeight = height * antialias;
  if (draw.Image.Width() != drawnWidth || draw.Image.Height() != drawnHeight) {
    draw.InitImage(drawnWidth, drawnHeight);
  }
  const TRunOutcome outcome = run.Plocha(panel, draw, control);
  // Averaging runs whatever the outcome, so a stopped or refused run still leaves the target as
  // far as it came.
  AverageBlocks(draw.Image, antialias, picture);
  return outcome;
}

TRunOutcome DrawPictureAtSize(const TPanelReader& panel, TDraw3D& draw, std::int32_t width,
                              std::int32_t height, std::int32_t antialias, TPicture& picture,
                              const TRunControl& control) {
  // The copy leaves the caller's panel untouched. The fresh run has no grid to reuse and a core
  // share of its own.
  TPanelCopy copy(panel);
  TSurfaceRun run;
  try {
    // When no y2 is derived, the typed one stays.
    if (const auto y2 = DeriveWindowY2Text(copy.FieldText(TPanelField::WindowX1),
                                           copy.FieldText(TPanelField::WindowX2),
                                           copy.FieldText(TPanelField::WindowY1), width, height)) {
      copy.SetFieldText(TPanelField::WindowY2, *y2);
    }
  } catch (const TFloatFault& fault) {
    // A fault of the derivation ends the run before anything is drawn, and picture is left as it
    // was.
    TRunOutcome outcome;
    outcome.End = TRunEnd::Faulted;
    outcome.Fault = fault.Kind();
    outcome.Message = fault.what();
    return outcome;
  }
  return DrawSmoothPicture(run, draw, copy, width, height, antialias, picture, control);
}

}  // namespace tsurf
