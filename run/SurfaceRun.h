#pragma once
// One surface run: the panel's inputs in, the finished picture in the view window out.
// The desktop program and tsurf-render both call it; it shows nothing itself.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "run/RunParameters.h"
#include "formula/Numeric.h"
#include "render/Graph3d.h"

namespace tsurf {

class TDraw3D;
class TSurface;

// What the front end does at the two platform steps of a run.
class TRunPlatform {
 public:
  virtual ~TRunPlatform() = default;
  // Step 2: make the view window visible.
  virtual void ShowViewWindow() {}
  // Step 12: repaint the visible picture, then handle the waiting messages once.
  virtual void RepaintAndHandleMessages() {}
};

enum class TRunEnd { Finished, Refused, Faulted };

struct TRunTimings {  // milliseconds
  double Parameters = 0;
  double Sampling = 0;
  double Polygonising = 0;
  double Drawing = 0;
  double Total = 0;
};

struct TRunOutcome {
  TRunEnd End = TRunEnd::Finished;
  // The refusal message, or the fault's text with its full stop; empty for a finished run.
  std::string Message;
  std::optional<TFaultKind> Fault;
  // Nodes per axis once the step is known to be positive and finite (also when the grid
  // check then refuses them).
  std::optional<std::array<std::int64_t, 3>> Nodes;
  std::int32_t TriangleCount = 0;  // 0 unless polygonisation ran
  bool GridSampled = false;        // the grid holds this run's nodes
  TRunTimings Milliseconds;
};

class TSurfaceRun {
 public:
  TSurfaceRun();
  ~TSurfaceRun();
  TSurfaceRun(const TSurfaceRun&) = delete;
  TSurfaceRun& operator=(const TSurfaceRun&) = delete;

  // Plocha: reads the panel, clears and draws the picture of draw, and tells how it ended.
  TRunOutcome Plocha(const TPanelReader& panel, TDraw3D& draw, TRunPlatform& platform);

  // The grid and triangles the last run left (for tsurf-render's --grid and --mesh).
  const TSurface& Surface() const;
  // The parameters the last run read (valid once reading succeeded).
  const TRunParameters& Parameters() const;
  // A vertex in grid units as world coordinates of the last run: step x g + lower bound
  // per axis, in extended precision, stored as doubles.
  TVector3 GridToWorld(const TVector3& grid) const;

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

inline constexpr TColor BackgroundColor{255, 255, 230};

}  // namespace tsurf
