#pragma once
// One surface run: the panel's inputs in, the finished picture in its render target out.
// The desktop program (on a thread of its own), tsurf-render, the tests and the benchmarks
// all call it; it shows nothing itself and calls no front end while it works. It owns the
// thread of its second core and lends it to its sampling, polygonising and drawing.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Numeric.h"
#include "formula/FormulaMath.h"
#include "formula/FormulaNotes.h"
#include "formula/SyntaxFault.h"
#include "render/Graph3d.h"
#include "run/RunControl.h"
#include "run/RunParameters.h"

namespace tsurf {

class TDraw3D;
class TSurface;

// Stopped: the stop token ended the run at a check (see run/RunControl.h); the picture of
// the render target is then unfinished.
enum class TRunEnd { Finished, Refused, Faulted, Stopped };

struct TRunTimings {  // milliseconds
  double Parameters = 0;
  double Sampling = 0;
  double Polygonising = 0;
  double Drawing = 0;
  double Total = 0;
};

// How much of the box the formula left undefined: the nodes of the grid, and those that
// hold the error value by their domain error (index: TDomainError; None unused).
struct TUndefinedNodes {
  std::int64_t Nodes = 0;
  std::array<std::int64_t, DomainErrorCount> ByError{};
  std::int64_t Count() const;
};

// "12 % of the nodes are undefined (logarithm of a value below 1e-10, ...)", the domain
// errors from the most frequent on; empty when every node is defined.
std::string UndefinedSummary(const TUndefinedNodes& undefined);

struct TRunOutcome {
  std::uint64_t Number = 0;  // the run's number from its TRunControl
  TRunEnd End = TRunEnd::Finished;
  // The refusal message, the fault's text with its full stop, or RunStoppedText; empty for
  // a finished run.
  std::string Message;
  std::optional<TFaultKind> Fault;
  // A malformed formula: what the message names, so that a front end can quote the
  // characters as typed and select them.
  std::optional<TSyntaxDiagnosis> Syntax;
  // What the formula's text and the box call for, for a run that sampled (or reused) its
  // grid; NoteMessage gives their texts.
  std::vector<TFormulaNote> Notes;
  // For a run that sampled (or reused) its grid.
  TUndefinedNodes Undefined;
  // Nodes per axis once the step is known to be positive and finite (also when the grid
  // check then refuses them).
  std::optional<std::array<std::int64_t, 3>> Nodes;
  std::int32_t TriangleCount = 0;  // 0 unless polygonisation ran
  TLook Look = TLook::Mesh;        // how the picture was drawn
  bool GridSampled = false;        // the grid holds this run's nodes
  // The run cleared the picture and drew what it came to: every end but a refusal of a
  // field that is not a number, which leaves the picture as it was.
  bool PictureCleared = false;
  TRunTimings Milliseconds;
};

class TCoreShare;

class TSurfaceRun {
 public:
  // With a second core of its own.
  TSurfaceRun();
  // Borrowing cores as its second core, for runs that take turns on one thread and so can
  // share one helper thread; cores must outlive the run.
  explicit TSurfaceRun(TCoreShare& cores);
  ~TSurfaceRun();
  TSurfaceRun(const TSurfaceRun&) = delete;
  TSurfaceRun& operator=(const TSurfaceRun&) = delete;

  // Plocha: reads the panel, clears and draws the picture of the render target draw, and
  // tells how it ended. The panel is read on the calling thread only; a front end whose
  // fields live elsewhere hands over a copy (TPanelCopy). Stops at control's token.
  TRunOutcome Plocha(const TPanelReader& panel, TDraw3D& draw, const TRunControl& control = {});

  // The grid and triangles the last run left (for tsurf-render's --grid and --mesh).
  const TSurface& Surface() const;
  // The parameters the last run read (valid once reading succeeded).
  const TRunParameters& Parameters() const;
  // A vertex in grid units as world coordinates of the last run: step x g + lower bound
  // per axis, in extended precision, stored as doubles.
  TVector3 GridToWorld(const TVector3& grid) const;
  // True when the grid and triangles are those of the box, formula and nodes the last run
  // read: it finished, or changed only the view. A mesh can then be cut from Surface()
  // and placed with GridToWorld without a new run.
  bool HoldsLastRunsSurface() const;
  // Gives back the memory that only the drawing of the next run with another view would
  // reuse (the vertices' pixels and colours); the surface stays. For a caller that draws
  // once and then cuts a mesh, so that both are never held at once.
  void ReleaseDrawingMemory();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

inline constexpr TColor BackgroundColor{255, 255, 230};

}  // namespace tsurf
