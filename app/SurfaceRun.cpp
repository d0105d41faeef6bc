#include "app/SurfaceRun.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "formula/Calcul.h"
#include "render/CornerPixel.h"
#include "render/Graph3d.h"
#include "render/LightIntensity.h"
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
// product of a byte and a double is exact in extended precision; rounding it to a whole
// number by adding and taking away 1.5 x 2^63, then stepping down where that rounded up,
// cuts it without the x87 rounding-mode switches of std::trunc and of a direct conversion
// (they took a third of the drawing time of F3 at N = 101). The intensity lies within 0..1,
// so the product stays far below 2^62.
std::uint8_t Shade(std::uint8_t channel, double intensity) {
  const Extended product = static_cast<Extended>(channel) * intensity;
  Extended whole = (product + 0x1.8p63L) - 0x1.8p63L;
  if (whole > product) whole -= 1;
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(static_cast<double>(whole)));
}

// One vertex of the surface on its way to the picture: its colour and its corner's pixel,
// for the vertex (grid units) and normal whose bits make up Key.
struct alignas(64) TVertexEntry {
  std::uint64_t Key[6];
  TPixelPoint Pixel;
  TColor Color;
  TCornerStep StoppedAt;
  TTriangleEnd End;
  std::uint16_t Generation;
};
static_assert(sizeof(TVertexEntry) == 64);

// The last vertices a core met, by a hash of the vertex. A vertex of a surface serves about
// five triangles, mostly close together in the list, and its colour and pixel are the same
// each time, bit for bit: keeping them cut the preparation of F3 at N = 101 (850000
// vertices, 270000 computed) from 90 to 40 ms on one core.
struct TVertexCache {
  static constexpr int IndexBits = 12;
  std::vector<TVertexEntry> Entries;
  // An entry belongs to this batch when it carries its generation; 0 marks none.
  std::uint16_t Generation = 0;

  void Begin() {
    if (Entries.empty()) Entries.assign(std::size_t{1} << IndexBits, TVertexEntry{});
    if (++Generation == 0) {
      for (TVertexEntry& entry : Entries) entry.Generation = 0;
      Generation = 1;
    }
  }
};

// The run's step 10 for one vertex, with the view's constants taken once.
class TVertexWay {
 public:
  TVertexWay(const TDraw3D& draw, const TRunParameters& p, double step)
      : projector_(draw),
        intensity_(draw.Light),
        surfaceColor_(draw.SurfaceColor),
        step_(step),
        lower_{p.DefX1, p.DefY1, p.DefZ1} {}

  const TCornerProjector& Projector() const { return projector_; }

  // The vertex's colour and pixel, or the step at which it stopped. Its shading and its
  // world coordinates come first, in this order, as the caller's own step.
  void Compute(const TVector3& vertex, const TVector3& normal, TColor& color,
               TCornerPixel& corner) const {
    TVector3 world;
    try {
      // Both sides of the surface are lit alike.
      const double intensity = std::fabs(intensity_(normal));
      color = intensity < 1e-6 ? TColor{0, 0, 0}
                               : TColor{Shade(surfaceColor_.Red, intensity),
                                        Shade(surfaceColor_.Green, intensity),
                                        Shade(surfaceColor_.Blue, intensity)};
      world = {StoreDouble(step_ * vertex.x + lower_.x), StoreDouble(step_ * vertex.y + lower_.y),
               StoreDouble(step_ * vertex.z + lower_.z)};
    } catch (const TFloatFault& fault) {
      color = {};
      corner.StoppedAt = TCornerStep::Caller;
      corner.End = EndOfFault(fault.Kind());
      return;
    }
    projector_.ToPixel(world, corner);
  }

  // As Compute, through the cache.
  void Lookup(TVertexCache& cache, const TVector3& vertex, const TVector3& normal, TColor& color,
              TCornerPixel& corner) const {
    std::uint64_t key[6];
    std::memcpy(key, &vertex, sizeof(TVector3));
    std::memcpy(key + 3, &normal, sizeof(TVector3));
    const std::uint64_t hash =
        key[0] * 0x9E3779B97F4A7C15u + key[1] * 0xC2B2AE3D27D4EB4Fu + key[2] * 0x165667B19E3779F9u;
    TVertexEntry& entry = cache.Entries[hash >> (64 - TVertexCache::IndexBits)];
    if (entry.Generation == cache.Generation && std::memcmp(entry.Key, key, sizeof key) == 0) {
      color = entry.Color;
      corner.Pixel = entry.Pixel;
      corner.StoppedAt = entry.StoppedAt;
      corner.End = entry.End;
      return;
    }
    Compute(vertex, normal, color, corner);
    std::memcpy(entry.Key, key, sizeof key);
    entry.Color = color;
    entry.Pixel = corner.Pixel;
    entry.StoppedAt = corner.StoppedAt;
    entry.End = corner.End;
    entry.Generation = cache.Generation;
  }

 private:
  TCornerProjector projector_;
  TLightIntensity intensity_;
  TColor surfaceColor_;
  Extended step_;
  TVector3 lower_;
};

}  // namespace

struct TSurfaceRun::TState {
  TSurface Surface;
  TRunParameters Parameters;
  double Step = 0;
  std::shared_ptr<const TCompiledFormula> Formula;
  std::optional<TGridKey> CompleteKey;  // the grid and triangles match this key
  std::array<std::int64_t, 3> CompleteNodes{};
  TVertexCache VertexCaches[2];  // one per core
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
    const TVertexWay way(draw, p, state.Step);
    for (TVertexCache& cache : state.VertexCaches) cache.Begin();
    const TSurfaceTriangle* triangles = surface.TriangleList.data();
    draw.DrawTriangleBatch(
        static_cast<std::size_t>(surface.TriangleCount),
        [&](int core, std::size_t first, std::size_t count, TPreparedTriangle* out) {
          TVertexCache& cache = state.VertexCaches[core];
          for (std::size_t t = 0; t < count; ++t) {
            const TSurfaceTriangle& triangle = triangles[first + t];
            TColor colors[3];
            TCornerPixel corners[3];
            for (int slot = 0; slot < 3; ++slot) {
              way.Lookup(cache, triangle.Vertex[slot], triangle.Normal[slot], colors[slot],
                         corners[slot]);
            }
            out[t] = way.Projector().Triangle(corners[0], corners[1], corners[2], colors[0],
                                              colors[1], colors[2]);
            // Nothing after a fault is drawn.
            if (IsFault(out[t].End)) return;
          }
        },
        p.Transparency);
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
