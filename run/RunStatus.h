#pragma once
// The one-line texts a front end shows about a run: its progress while it works, and what
// it made once it has finished.

#include <string>
#include <vector>

#include "run/RunControl.h"
#include "run/SurfaceRun.h"

namespace tsurf {

// "Sampling: 40 of 101 layers" (layers done), "Polygonising", "Drawing: 65536 of 283460 triangles",
// "Fine picture: 62 % of the tiles".
std::string RunProgressText(const TRunProgress::TReading& progress);

// For a finished run: "25 x 25 x 25 nodes, 1728 triangles, 12 ms" (the run's whole time,
// rounded to whole milliseconds), "Fine picture, 130 ms" for the fine look; for the others their
// message.
std::string RunOutcomeText(const TRunOutcome& outcome);

// The notes on a finished run that the fields call for, beside the formula's own: "The
// formula is empty: nothing to draw", and one when the eye lies inside the box, where the
// surface behind it is left out.
std::vector<std::string> RunFieldNotes(const TRunParameters& parameters);

}  // namespace tsurf
