#include "run/SurfaceRun.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/CoreShare.h"
#include "cast/FineCast.h"
#include "formula/Calcul.h"
#include "render/Graph3d.h"
#include "render/MeshDrawing.h"
#include "run/NumberText.h"
#include "run/RunFailure.h"
#include "run/RunPreview.h"
#include "surface/Polygonise.h"
#include "surface/SampleGrid.h"
#include "surface/Surface.h"

namespace tsurf {
namespace {

using TClock = std::chrono::steady_clock;

// The refusal of a grid whose triangles do not fit into memory.
std::string MemoryShortageMessage(std::int64_t triangles) {
  return "The surface cannot be drawn: not enough memory for " + std::to_string(triangles) +
         " triangles.";
}

// The refusal of a window whose derived upper edge fell on its lower edge.
std::string FlatPictureMessage(double y2) {
  return "2-D Scale y: the upper edge, " + FormatTwoDecimals(y2) +
         " as the picture's shape gives it to two decimals, falls on the lower edge; make the "
         "picture taller or the 2-D scale x wider.";
}

// The refusal of a run that a stage could not take to its end: the memory it needed, or
// what else went wrong in it (see FailureText; call from a catch block).
std::string StageFailureMessage(TRunStage stage,
                                const std::optional<std::array<std::int64_t, 3>>& nodes,
                                std::int32_t triangles) {
  std::string grid = "the grid";
  if (nodes) {
    grid += " of " + std::to_string((*nodes)[0]) + " x " + std::to_string((*nodes)[1]) + " x " +
            std::to_string((*nodes)[2]) + " nodes";
  }
  std::string text;
  switch (stage) {
    case TRunStage::Reading:
      text = FailureText("reading the fields", "reading the fields");
      break;
    case TRunStage::Sampling:
      text = FailureText("sampling", grid);
      break;
    case TRunStage::Polygonising:
      text = FailureText("polygonising", "polygonising " + grid);
      break;
    case TRunStage::Drawing:
      text = FailureText("drawing", "drawing " + std::to_string(triangles) + " triangles");
      break;
    case TRunStage::Casting:
      text = FailureText("casting the fine picture", "the fine picture's tiles");
      break;
  }
  return "The surface cannot be drawn: " + text + ".";
}

double MillisecondsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// What decides the grid and the triangles. A run whose key equals the last complete run's
// reuses both: turning the view then costs only the drawing.
struct TGridKey {
  std::string Formula;
  double Bounds[6] = {};
  std::int32_t NodalPoints = 0;
  bool SkipUndefined = false;
  // As bits: -0 and 0 are different numbers typed in a formula.
  std::array<std::uint64_t, ParameterCount> Parameters{};
  friend bool operator==(const TGridKey&, const TGridKey&) = default;
};

std::array<std::uint64_t, ParameterCount> ParameterBits(const TParameterValues& values) {
  std::array<std::uint64_t, ParameterCount> bits{};
  for (std::size_t k = 0; k < bits.size(); ++k) bits[k] = std::bit_cast<std::uint64_t>(values[k]);
  return bits;
}

TGridKey KeyOf(const TRunParameters& p, bool skipUndefined) {
  return {p.Formula,
          {p.DefX1, p.DefX2, p.DefY1, p.DefY2, p.DefZ1, p.DefZ2},
          p.NodalPoints,
          skipUndefined,
          ParameterBits(p.Parameters)};
}

TUndefinedNodes CountUndefinedNodes(const TSurface& surface) {
  TUndefinedNodes undefined;
  undefined.Nodes = static_cast<std::int64_t>(surface.NodesX) * surface.NodesY * surface.NodesZ;
  for (int k = 0; k < surface.NodesZ; ++k) {
    for (int i = 0; i < surface.NodesX; ++i) {
      const std::uint8_t* row = surface.NodeErrors.data() + GridIndex(i, 0, k);
      for (int j = 0; j < surface.NodesY; ++j) ++undefined.ByError[row[j]];
    }
  }
  undefined.ByError[0] = 0;
  return undefined;
}

// The vertices of the run's triangle list as the drawing takes them: their normals from
// the grid, their world coordinates from the grid's step and the box's lower corner.
class TGridVertices final : public TMeshVertices {
 public:
  TGridVertices(const TSurface& surface, const TRunParameters& p, double step)
      : surface_(surface), step_(step), lower_{p.DefX1, p.DefY1, p.DefZ1} {
    const double lower[3] = {p.DefX1, p.DefY1, p.DefZ1};
    for (int axis = 0; axis < 3; ++axis) {
      for (int node = 0; node < GridNodesMax; ++node) {
        double& world = nodeWorld_[axis][node];
        world = static_cast<double>(step_ * static_cast<double>(node) + lower[axis]);
        const auto fault = StoreFault(world);
        nodeEnd_[axis][node] = fault ? EndOfFault(*fault) : TTriangleEnd::Fill;
      }
    }
  }

  std::size_t Count(int block) const override { return surface_.VertexBlocks[block].size(); }

  void Normals(int block, std::size_t first, std::size_t count, TVector3* normal) const override {
    const TSurfaceVertex* vertex = surface_.VertexBlocks[block].data() + first;
    for (std::size_t v = 0; v < count; ++v) normal[v] = surface_.Normal(vertex[v]);
  }

  void Places(int block, std::size_t first, std::size_t count, TVector3* world,
              TTriangleEnd* end) const override {
    const TSurfaceVertex* vertex = surface_.VertexBlocks[block].data() + first;
    for (std::size_t v = 0; v < count; ++v) end[v] = WorldOf(vertex[v], world[v]);
  }

 private:
  // Each coordinate stored as StoreDouble does, x first; the first fault is returned
  // rather than thrown, as it may come up for every vertex of the list.
  TTriangleEnd WorldOf(const TVector3& vertex, TVector3& world) const {
    world.x = static_cast<double>(step_ * vertex.x + lower_.x);
    if (const auto fault = StoreFault(world.x)) return EndOfFault(*fault);
    world.y = static_cast<double>(step_ * vertex.y + lower_.y);
    if (const auto fault = StoreFault(world.y)) return EndOfFault(*fault);
    world.z = static_cast<double>(step_ * vertex.z + lower_.z);
    if (const auto fault = StoreFault(world.z)) return EndOfFault(*fault);
    return TTriangleEnd::Fill;
  }

  // WorldOf(surface.Position(vertex)): two of the coordinates are a node's, looked up.
  TTriangleEnd WorldOf(const TSurfaceVertex& vertex, TVector3& world) const {
    if (!std::isfinite(vertex.Weight)) return WorldOf(surface_.Position(vertex), world);
    const TVertexPlace place = TSurface::PlaceOf(vertex);
    double* coordinate[3] = {&world.x, &world.y, &world.z};
    const double lower[3] = {lower_.x, lower_.y, lower_.z};
    for (int axis = 0; axis < 3; ++axis) {
      if (axis == place.Axis) {
        *coordinate[axis] = static_cast<double>(step_ * place.Along + lower[axis]);
        if (const auto fault = StoreFault(*coordinate[axis])) return EndOfFault(*fault);
      } else {
        const int node = place.Node[axis];
        *coordinate[axis] = nodeWorld_[axis][node];
        if (nodeEnd_[axis][node] != TTriangleEnd::Fill) return nodeEnd_[axis][node];
      }
    }
    return TTriangleEnd::Fill;
  }

  const TSurface& surface_;
  Extended step_;
  TVector3 lower_;
  // WorldOf of each node's coordinate along each axis, and how its store ended.
  double nodeWorld_[3][GridNodesMax];
  TTriangleEnd nodeEnd_[3][GridNodesMax];
};

// Layers one sampling may have started and not yet ended: one per core.
constexpr std::int64_t LayersInFlightMax = 2;

// The fine picture in place of the triangles: the same formula and box, cast pixel by
// pixel; the grid stays the run's for its notes, meshes and figures. With a preview, the
// picture is shown coarse at once and then as it is refined.
void CastFine(TDraw3D& draw, const TRunParameters& p, const TPanelReader& panel,
              const TRunControl& control, TCoreShare& cores) {
  const TRayFormula formula(p.Formula, p.Parameters);
  const TSpaceBox box{{p.DefX1, p.DefY1, p.DefZ1}, {p.DefX2, p.DefY2, p.DefZ2}};
  TCastControl cast;
  cast.Cores = &cores;
  std::optional<TCastPreview> preview;
  if (control.Preview) {
    preview.emplace(*control.Preview, control.Number, draw, BackgroundColor, panel.ShowAxes(),
                    panel.AxisLabels());
    cast.Shown = [&preview](const TPicture& picture) { preview->Shown(picture); };
  }
  if (control.Stop || control.Progress) {
    cast.Progress = [&control](std::int64_t done, std::int64_t) {
      if (control.Progress) control.Progress->Advance(done);
      CheckStop(control.Stop);
    };
  }
  if (control.Progress) {
    control.Progress->Enter(TRunStage::Casting,
                            CastTileCount(draw.Image.Width(), draw.Image.Height()));
  }
  CastFinePicture(formula, box, p.Transparency, draw, cast);
}

// A fractional power of a negative base is sought at this many nodes along each axis at
// most, corners included: enough to meet a sign change of the base over the box, and
// cheap next to sampling (9261 points).
constexpr int PowerProbeNodes = 21;

std::vector<TFormulaNote> FindRunNotes(const TCompiledFormula& formula, const TRunParameters& p,
                                       double step, const std::array<std::int64_t, 3>& nodes) {
  std::vector<TFormulaNote> notes = FindFormulaNotes(p.Formula);
  const auto probeIndices = [](std::int64_t count) {
    std::vector<int> indices;
    const auto n = static_cast<int>(count);
    const int stride = std::max(1, (n - 1 + PowerProbeNodes - 2) / (PowerProbeNodes - 1));
    for (int index = 0; index < n - 1; index += stride) indices.push_back(index);
    indices.push_back(n - 1);
    return indices;
  };
  std::vector<std::size_t> carets;
  TCalculForm point;
  for (const int k : probeIndices(nodes[2])) {
    point.Z = GridCoordinate(p.DefZ1, k, step);
    for (const int i : probeIndices(nodes[0])) {
      point.X = GridCoordinate(p.DefX1, i, step);
      for (const int j : probeIndices(nodes[1])) {
        point.Y = GridCoordinate(p.DefY1, j, step);
        formula.FindFractionalPowersOfNegatives(point, carets);
      }
    }
  }
  for (const std::size_t caret : carets) notes.push_back(FractionalPowerNote(p.Formula, caret));
  std::stable_sort(notes.begin(), notes.end(), [](const TFormulaNote& a, const TFormulaNote& b) {
    return a.Position < b.Position;
  });
  return notes;
}

}  // namespace

// A grid, the triangles cut from it, and what a run that reuses them reports.
struct TGridSet {
  TSurface Surface;
  std::optional<TGridKey> Key;  // the grid and triangles are complete and match this key
  std::array<std::int64_t, 3> Nodes{};
  std::vector<TFormulaNote> Notes;
  TUndefinedNodes Undefined;
};

struct TSurfaceRun::TState {
  // A run that may be stopped samples a new grid into the set that the picture shown was
  // not drawn from, so that a stop before its picture is finished leaves that picture's
  // grid and triangles to the view-only runs that turn it. The second set is made only
  // then: a run that cannot be stopped (tsurf-render, the benchmarks) overwrites the one
  // set, and its peak memory stays that of one grid and one triangle list.
  std::array<TGridSet, 2> Sets;
  int Shown = 0;      // the set that the last run not stopped drew, or was to draw
  int LastSet = 0;    // the set that the last run sampled or reused
  int DrawnSet = -1;  // the set whose vertices Mesh holds
  TRunParameters Parameters;
  double Step = 0;
  std::shared_ptr<const TCompiledFormula> Formula;
  std::optional<TGridKey> LastKey;  // what the last run read, once it read it whole
  TMeshIndex Mesh;
  // The run's second core, lent to its sampling, polygonising, drawing and casting: its
  // own, or one it borrows.
  std::optional<TCoreShare> OwnCores;
  TCoreShare* Cores = nullptr;
};

std::int64_t TUndefinedNodes::Count() const {
  std::int64_t count = 0;
  for (const std::int64_t nodes : ByError) count += nodes;
  return count;
}

std::string UndefinedSummary(const TUndefinedNodes& undefined) {
  const std::int64_t count = undefined.Count();
  if (count == 0 || undefined.Nodes == 0) return {};
  const std::int64_t percent = (count * 100 + undefined.Nodes / 2) / undefined.Nodes;
  std::string summary =
      percent == 0 ? std::string("Less than 1 %") : std::to_string(percent) + " %";
  summary += " of the nodes ";
  summary += count == 1 ? "is" : "are";
  summary += " undefined (";
  std::array<int, DomainErrorCount> order{};
  for (int error = 0; error < DomainErrorCount; ++error)
    order[static_cast<std::size_t>(error)] = error;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return undefined.ByError[static_cast<std::size_t>(a)] >
           undefined.ByError[static_cast<std::size_t>(b)];
  });
  bool first = true;
  for (const int error : order) {
    if (undefined.ByError[static_cast<std::size_t>(error)] == 0) continue;
    if (!first) summary += ", ";
    summary += DomainDescription(static_cast<TDomainError>(error));
    first = false;
  }
  return summary + ")";
}

TSurfaceRun::TSurfaceRun() : state_(std::make_unique<TState>()) {
  state_->Cores = &state_->OwnCores.emplace();
}

TSurfaceRun::TSurfaceRun(TCoreShare& cores) : state_(std::make_unique<TState>()) {
  state_->Cores = &cores;
}
TSurfaceRun::~TSurfaceRun() = default;

const TSurface& TSurfaceRun::Surface() const { return state_->Sets[state_->LastSet].Surface; }
const TRunParameters& TSurfaceRun::Parameters() const { return state_->Parameters; }

TVector3 TSurfaceRun::GridToWorld(const TVector3& grid) const {
  const TRunParameters& p = state_->Parameters;
  const Extended step = state_->Step;
  return {StoreDouble(step * grid.x + p.DefX1), StoreDouble(step * grid.y + p.DefY1),
          StoreDouble(step * grid.z + p.DefZ1)};
}

bool TSurfaceRun::HoldsLastRunsSurface() const {
  const std::optional<TGridKey>& key = state_->Sets[state_->LastSet].Key;
  return key && state_->LastKey && *key == *state_->LastKey;
}

void TSurfaceRun::ReleaseDrawingMemory() { state_->Mesh.Release(); }

TRunOutcome TSurfaceRun::Plocha(const TPanelReader& panel, TDraw3D& draw,
                                const TRunControl& control) {
  TRunOutcome outcome;
  outcome.Number = control.Number;
  // Where the run is, for the message of a failure that ends it.
  TRunStage stage = TRunStage::Reading;
  const auto enter = [&](TRunStage next, std::int64_t total) {
    stage = next;
    if (control.Progress) control.Progress->Enter(next, total);
  };
  const auto check = [&] { CheckStop(control.Stop); };
  enter(TRunStage::Reading, 0);
  const TClock::time_point start = TClock::now();
  TState& state = *state_;
  const int shownBefore = state.Shown;
  state.LastKey.reset();
  const auto refuse = [&](std::string message) {
    outcome.End = TRunEnd::Refused;
    outcome.Message = std::move(message);
    outcome.Milliseconds.Total = MillisecondsSince(start);
    return outcome;
  };
  TClock::time_point stageStart = start;
  try {
    // Reading: a field that is not a number refuses the run before anything is changed.
    if (std::string refusal = CheckRunParameters(panel); !refusal.empty()) {
      return refuse(std::move(refusal));
    }
    state.Parameters = ReadRunParameters(panel, draw);
    const TRunParameters& p = state.Parameters;

    draw.ClearImage(BackgroundColor.Red, BackgroundColor.Green, BackgroundColor.Blue);
    outcome.PictureCleared = true;
    if (p.WindowY2 == p.WindowY1 && p.WindowX2 != p.WindowX1) {
      // The upper edge follows from the picture's shape to two decimals; a picture flat
      // enough (8192 x 1 with the design scale) leaves it on the lower edge, and the
      // picture no height to project onto.
      return refuse(FlatPictureMessage(p.WindowY2));
    }
    draw.SetWindow(p.WindowX1, p.WindowX2, p.WindowY1, p.WindowY2);
    draw.SetEye(draw.Eye, p.ViewAlfa, p.ViewBeta, p.CenterDist);
    draw.SetLight(draw.Light, p.AlfaLight, p.BetaLight);

    state.Step = CommonGridStep(p);
    draw.StepX = draw.StepY = draw.StepZ = state.Step;
    outcome.Milliseconds.Parameters = MillisecondsSince(stageStart);

    const bool skipUndefined = panel.SkipUndefined();
    const TGridKey key = KeyOf(p, skipUndefined);
    state.LastKey = key;
    const auto holds = [&](int set) { return state.Sets[set].Key && *state.Sets[set].Key == key; };
    // The other set is reused only as the last run left it: a new grid stopped while it
    // was drawn, its picture unfinished.
    int set = state.Shown;
    bool gridReused = holds(set);
    if (!gridReused && holds(state.LastSet)) {
      set = state.LastSet;
      gridReused = true;
    }
    if (gridReused) {
      const TGridSet& grid = state.Sets[set];
      state.LastSet = state.Shown = set;
      outcome.Nodes = grid.Nodes;
      outcome.GridSampled = true;
      outcome.Notes = grid.Notes;
      outcome.Undefined = grid.Undefined;
    } else {
      // Refusals of input the grid cannot hold, and of a malformed formula, come before
      // any node is sampled.
      const TDefinitionSet box{p.DefX1, p.DefX2, p.DefY1, p.DefY2, p.DefZ1, p.DefZ2};
      if (state.Step > 0 && std::isfinite(state.Step)) {
        outcome.Nodes = GridNodeCounts(box, state.Step);
      }
      if (std::string refusal = CheckGridNodes(p.NodalPoints, box, state.Step); !refusal.empty()) {
        return refuse(std::move(refusal));
      }
      if (!state.Formula || state.Formula->Text() != p.Formula ||
          ParameterBits(*state.Formula->Parameters()) != key.Parameters) {
        state.Formula = std::make_shared<const TCompiledFormula>(p.Formula, p.Parameters);
      }
      if (!state.Formula->SyntaxMessage().empty()) {
        outcome.Syntax = state.Formula->SyntaxDiagnosis();
        return refuse(state.Formula->SyntaxMessage());
      }

      if (control.Stop && state.Sets[state.Shown].Key) set = 1 - state.Shown;
      TGridSet& fresh = state.Sets[set];
      TSurface& surface = fresh.Surface;
      fresh.Key.reset();
      state.LastSet = set;
      stageStart = TClock::now();
      const auto& nodes = *outcome.Nodes;
      enter(TRunStage::Sampling, nodes[2]);
      // Each check starts a layer, and every layer started before it has ended but the
      // one each core may still be sampling: a count that never runs ahead of the layers
      // done, whichever core reports.
      std::atomic<std::int64_t> layersStarted{0};
      SampleFormula(
          surface, *state.Formula, TCalculForm{}, p.DefX1, p.DefY1, p.DefZ1, state.Step,
          static_cast<int>(nodes[0]), static_cast<int>(nodes[1]), static_cast<int>(nodes[2]),
          [&](int) {
            check();
            const std::int64_t started = layersStarted.fetch_add(1, std::memory_order_relaxed) + 1;
            if (control.Progress) control.Progress->Advance(started - LayersInFlightMax);
          },
          state.Cores);
      outcome.GridSampled = true;
      fresh.Notes = FindRunNotes(*state.Formula, p, state.Step, nodes);
      outcome.Notes = fresh.Notes;
      fresh.Undefined = CountUndefinedNodes(surface);
      outcome.Undefined = fresh.Undefined;
      outcome.Milliseconds.Sampling = MillisecondsSince(stageStart);

      check();
      stageStart = TClock::now();
      enter(TRunStage::Polygonising, 0);
      surface.SkipUndefinedCells = skipUndefined;
      PolygoniseCells(surface, state.Cores, [&](int) { check(); });
      outcome.Milliseconds.Polygonising = MillisecondsSince(stageStart);
      fresh.Key = key;
      fresh.Nodes = *outcome.Nodes;
      state.Shown = set;
    }
    const TSurface& surface = state.Sets[set].Surface;
    outcome.TriangleCount = surface.TriangleCount;

    // Triangles in the order polygonisation produced them: with transparency and no depth
    // buffer the picture depends on it.
    stageStart = TClock::now();
    check();
    enter(TRunStage::Drawing, surface.TriangleCount);
    if (!gridReused || state.DrawnSet != set) state.Mesh.Forget();
    state.DrawnSet = set;
    outcome.Look = panel.Look();
    if (outcome.Look == TLook::Fine) {
      CastFine(draw, p, panel, control, *state.Cores);
    } else {
      const TGridVertices vertices(surface, p, state.Step);
      DrawMesh(draw, vertices,
               {surface.TriangleList.data(), static_cast<std::size_t>(surface.TriangleCount)},
               state.Mesh, p.Transparency, state.Cores, [&](std::size_t drawn) {
                 check();
                 if (control.Progress) control.Progress->Advance(static_cast<std::int64_t>(drawn));
               });
    }
    if (panel.ShowAxes()) {
      draw.DrawAxes();
      if (panel.AxisLabels()) draw.DrawAxisLabels();
    }
    outcome.Milliseconds.Drawing = MillisecondsSince(stageStart);
  } catch (const TMemoryShortage& shortage) {
    return refuse(MemoryShortageMessage(shortage.Triangles));
  } catch (const TFloatFault& fault) {
    outcome.End = TRunEnd::Faulted;
    outcome.Fault = fault.Kind();
    outcome.Message = fault.what();
    outcome.Milliseconds.Total = MillisecondsSince(start);
    return outcome;
  } catch (const TRunStopped& stopped) {
    state.Shown = shownBefore;
    outcome.End = TRunEnd::Stopped;
    outcome.Message = stopped.what();
    outcome.Milliseconds.Total = MillisecondsSince(start);
    return outcome;
  } catch (...) {
    // Memory that could not be had, or anything else no stage expects: the run ends
    // refused, and the next run starts afresh (the key of a grid being sampled was dropped
    // before sampling, the mesh index before drawing).
    return refuse(StageFailureMessage(stage, outcome.Nodes, Surface().TriangleCount));
  }
  outcome.Milliseconds.Total = MillisecondsSince(start);
  return outcome;
}

}  // namespace tsurf
