#include "app/SurfaceRun.h"

#include <chrono>
#include <cmath>

#include "formula/Calcul.h"
#include "render/Graph3d.h"
#include "surface/Polygonise.h"
#include "surface/SampleGrid.h"
#include "surface/Surface.h"

namespace tsurf {
namespace {

using TClock = std::chrono::steady_clock;

double MillisecondsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// What decides the grid and the triangles. A run whose key equals the last complete run's
// reuses both: turning the view then costs only the drawing.
struct TGridKey {
  std::string Formula;
  double Bounds[6] = {};
  std::int32_t NodalPoints = 0;
  friend bool operator==(const TGridKey&, const TGridKey&) = default;
};

TGridKey KeyOf(const TRunParameters& p) {
  return {p.Formula, {p.DefX1, p.DefX2, p.DefY1, p.DefY2, p.DefZ1, p.DefZ2}, p.NodalPoints};
}

// A vertex's colour channel: the surface colour scaled by the light, cut toward zero. The
// product of a byte and a double is exact in extended precision.
std::uint8_t Shade(std::uint8_t channel, double intensity) {
  return static_cast<std::uint8_t>(*TruncateToInt32(static_cast<Extended>(channel) * intensity));
}

TColor VertexColor(const TColor& surfaceColor, const TVector3& normal, const TVector3& light) {
  // Both sides of the surface are lit alike.
  const double intensity = std::fabs(TDraw3D::Intensity(normal, light));
  if (intensity < 1e-6) return {0, 0, 0};
  return {Shade(surfaceColor.Red, intensity), Shade(surfaceColor.Green, intensity),
          Shade(surfaceColor.Blue, intensity)};
}

}  // namespace

struct TSurfaceRun::TState {
  TSurface Surface;
  TRunParameters Parameters;
  double Step = 0;
  std::shared_ptr<const TCompiledFormula> Formula;
  std::optional<TGridKey> CompleteKey;  // the grid and triangles match this key
  std::array<std::int64_t, 3> CompleteNodes{};
};

TSurfaceRun::TSurfaceRun() : state_(std::make_unique<TState>()) {}
TSurfaceRun::~TSurfaceRun() = default;

const TSurface& TSurfaceRun::Surface() const { return state_->Surface; }
const TRunParameters& TSurfaceRun::Parameters() const { return state_->Parameters; }

TVector3 TSurfaceRun::GridToWorld(const TVector3& grid) const {
  const TRunParameters& p = state_->Parameters;
  const Extended step = state_->Step;
  return {StoreDouble(step * grid.x + p.DefX1), StoreDouble(step * grid.y + p.DefY1),
          StoreDouble(step * grid.z + p.DefZ1)};
}

TRunOutcome TSurfaceRun::Plocha(const TPanelReader& panel, TDraw3D& draw, TRunPlatform& platform) {
  TRunOutcome outcome;
  const TClock::time_point start = TClock::now();
  TState& state = *state_;
  TSurface& surface = state.Surface;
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

    platform.ShowViewWindow();
    draw.ClearImage(BackgroundColor.Red, BackgroundColor.Green, BackgroundColor.Blue);
    draw.SetWindow(p.WindowX1, p.WindowX2, p.WindowY1, p.WindowY2);
    draw.SetEye(draw.Eye, p.ViewAlfa, p.ViewBeta, p.CenterDist);
    draw.SetLight(draw.Light, p.AlfaLight, p.BetaLight);

    state.Step = CommonGridStep(p);
    draw.StepX = draw.StepY = draw.StepZ = state.Step;
    outcome.Milliseconds.Parameters = MillisecondsSince(stageStart);

    const TGridKey key = KeyOf(p);
    if (state.CompleteKey && *state.CompleteKey == key) {
      outcome.Nodes = state.CompleteNodes;
      outcome.GridSampled = true;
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
      if (!state.Formula || state.Formula->Text() != p.Formula) {
        state.Formula = std::make_shared<const TCompiledFormula>(p.Formula);
      }
      if (!state.Formula->SyntaxMessage().empty()) {
        return refuse(state.Formula->SyntaxMessage());
      }

      state.CompleteKey.reset();
      stageStart = TClock::now();
      const auto& nodes = *outcome.Nodes;
      SampleFormula(surface, *state.Formula, TCalculForm{}, p.DefX1, p.DefY1, p.DefZ1, state.Step,
                    static_cast<int>(nodes[0]), static_cast<int>(nodes[1]),
                    static_cast<int>(nodes[2]));
      outcome.GridSampled = true;
      outcome.Milliseconds.Sampling = MillisecondsSince(stageStart);

      stageStart = TClock::now();
      PolygoniseCells(surface);
      outcome.Milliseconds.Polygonising = MillisecondsSince(stageStart);
      state.CompleteKey = key;
      state.CompleteNodes = *outcome.Nodes;
    }
    outcome.TriangleCount = surface.TriangleCount;

    // Triangles in the order polygonisation produced them: with transparency and no depth
    // buffer the picture depends on it.
    stageStart = TClock::now();
    for (std::int32_t t = 0; t < surface.TriangleCount; ++t) {
      const TSurfaceTriangle& triangle = surface.TriangleList[static_cast<std::size_t>(t)];
      TColor colors[3];
      TVector3 corners[3];
      for (int slot = 0; slot < 3; ++slot) {
        colors[slot] = VertexColor(draw.SurfaceColor, triangle.Normal[slot], draw.Light);
        corners[slot] = GridToWorld(triangle.Vertex[slot]);
      }
      draw.DrawTriangle(corners[0], corners[1], corners[2], colors[0].Red, colors[0].Green,
                        colors[0].Blue, colors[1].Red, colors[1].Green, colors[1].Blue,
                        colors[2].Red, colors[2].Green, colors[2].Blue, p.Transparency);
    }
    if (panel.ShowAxes()) draw.DrawAxes();
    outcome.Milliseconds.Drawing = MillisecondsSince(stageStart);
  } catch (const TFloatFault& fault) {
    outcome.End = TRunEnd::Faulted;
    outcome.Fault = fault.Kind();
    outcome.Message = fault.what();
    outcome.Milliseconds.Total = MillisecondsSince(start);
    return outcome;
  }
  outcome.Milliseconds.Total = MillisecondsSince(start);
  platform.RepaintAndHandleMessages();
  return outcome;
}

}  // namespace tsurf
