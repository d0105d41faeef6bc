#include "run/SurfaceRun.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cast/FineCast.h"
#include "formula/Calcul.h"
#include "render/CornerPixel.h"
#include "render/Graph3d.h"
#include "render/LightIntensity.h"
#include "run/NumberText.h"
#include "run/RunFailure.h"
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

// What a vertex's shading depends on besides the vertex: the light and the colours, and
// the eye too when two-sided colour picks a side by it. As bits, so that an equal key
// means an equal shading.
struct TShadeKey {
  std::array<std::uint64_t, 3> Light{};
  TColor SurfaceColor{};
  bool TwoSided = false;
  TColor InsideColor{};
  std::array<std::uint64_t, 3> Eye{};

  static TShadeKey Of(const TViewState& view) {
    const auto bits = [](const TVector3& v) {
      return std::array<std::uint64_t, 3>{std::bit_cast<std::uint64_t>(v.x),
                                          std::bit_cast<std::uint64_t>(v.y),
                                          std::bit_cast<std::uint64_t>(v.z)};
    };
    TShadeKey key{bits(view.Light), view.SurfaceColor, view.TwoSided, {}, {}};
    if (view.TwoSided) {
      key.InsideColor = view.InsideColor;
      key.Eye = bits(view.Eye);
    }
    return key;
  }
  friend bool operator==(const TShadeKey&, const TShadeKey&) = default;
};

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

// A distinct vertex of the triangle list on its way to the picture: its colour and its
// corner's pixel, or the step at which it stopped.
struct TVertexDraw {
  TPixelPoint Pixel;
  TColor Color;
  TCornerStep StoppedAt;
  TTriangleEnd End;
};

// What of a vertex depends on the light and the surface colour only.
struct TVertexShade {
  TColor Color;
  TTriangleEnd End;  // Fill, or the fault of the shading
};

// A vertex of the triangle list on its way to the picture.
struct TMeshVertex {
  TVertexShade Shade;
  TVertexDraw Draw;
};

// A vertex of the surface serves about six triangles, and its colour and pixel are the
// same each time, bit for bit: each is taken through the view once per run, and shaded
// again only when the light or the surface colour changed. (F3 at N = 101: 850000 corners
// of about 150000 vertices.)
struct TMeshIndex {
  // Per block of the surface's vertices, its vertices' ways, place for place.
  std::vector<TMeshVertex, TUnwrittenAllocator<TMeshVertex>> Blocks[2];
  // The index holds the triangle list's vertices, shaded with the view of ShadeKey.
  bool Complete = false;
  TShadeKey ShadeKey{};

  const TVertexDraw& DrawOf(TVertexIndex corner) const {
    return Blocks[corner >> 31][corner & ~VertexBlockBit].Draw;
  }
};

// The run's step 10 for one vertex, with the view's constants taken once.
class TVertexWay {
 public:
  TVertexWay(const TDraw3D& draw, const TRunParameters& p, double step)
      : projector_(draw),
        intensity_(draw.Light),
        surfaceColor_(draw.SurfaceColor),
        twoSided_(draw.TwoSided),
        insideColor_(draw.InsideColor),
        eye_(draw.Eye),
        step_(step),
        lower_{p.DefX1, p.DefY1, p.DefZ1} {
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

  const TCornerProjector& Projector() const { return projector_; }

  // The vertex's colour: the light on it from either side, in the colour of the side the
  // eye sees when two-sided.
  TVertexShade ShadeOf(const TSurface& surface, const TSurfaceVertex& vertex) const {
    try {
      const TVector3 normal = surface.Normal(vertex);
      return Colored(surface, vertex, normal, std::fabs(intensity_(normal)));
    } catch (const TFloatFault& fault) {
      return {{}, EndOfFault(fault.Kind())};
    }
  }

  // ShadeOf of two vertices, the light on their normals worked out side by side.
  void ShadePair(const TSurface& surface, const TSurfaceVertex* vertex, TVertexShade* shade) const {
    const TVector3 normal[2] = {surface.Normal(vertex[0]), surface.Normal(vertex[1])};
    const TLightIntensity::TPlain light[2] = {intensity_.PlainValue(normal[0]),
                                              intensity_.PlainValue(normal[1])};
    for (int k = 0; k < 2; ++k) {
      shade[k] = light[k].Plain ? Colored(surface, vertex[k], normal[k], std::fabs(light[k].Value))
                                : ShadeOf(surface, vertex[k]);
    }
  }

  // The colour of a vertex with this normal and light on it.
  TVertexShade Colored(const TSurface& surface, const TSurfaceVertex& vertex,
                       const TVector3& normal, double intensity) const {
    if (intensity < 1e-6) return {{0, 0, 0}, TTriangleEnd::Fill};
    TColor color = surfaceColor_;
    if (twoSided_) {
      TVector3 world;
      if (const TTriangleEnd end = WorldOf(surface, vertex, world); end != TTriangleEnd::Fill) {
        return {{}, end};
      }
      if (FacesEye(normal, world)) color = insideColor_;
    }
    return {
        {Shade(color.Red, intensity), Shade(color.Green, intensity), Shade(color.Blue, intensity)},
        TTriangleEnd::Fill};
  }

  // Whether normal, at world, points toward the eye: its product with the way to the eye
  // is positive. In extended precision, which holds every such product of doubles, so
  // that the test itself cannot fault.
  bool FacesEye(const TVector3& normal, const TVector3& world) const {
    const Extended toward =
        static_cast<Extended>(normal.x) * (static_cast<Extended>(eye_.x) - world.x) +
        static_cast<Extended>(normal.y) * (static_cast<Extended>(eye_.y) - world.y) +
        static_cast<Extended>(normal.z) * (static_cast<Extended>(eye_.z) - world.z);
    return toward > 0;
  }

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
  TTriangleEnd WorldOf(const TSurface& surface, const TSurfaceVertex& vertex,
                       TVector3& world) const {
    if (!std::isfinite(vertex.Weight)) return WorldOf(surface.Position(vertex), world);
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

  // The vertex's way through the view. Its shading and its world coordinates come first, in
  // this order, as the caller's own step.
  TVertexDraw DrawOf(const TVertexShade& shade, TTriangleEnd worldEnd,
                     const TVector3& world) const {
    TCornerPixel corner;
    if (shade.End != TTriangleEnd::Fill || worldEnd != TTriangleEnd::Fill) {
      corner.StoppedAt = TCornerStep::Caller;
      corner.End = shade.End != TTriangleEnd::Fill ? shade.End : worldEnd;
    } else {
      projector_.ToPixel(world, corner);
    }
    return {corner.Pixel, shade.Color, corner.StoppedAt, corner.End};
  }

  // DrawOf of two vertices, their ways through the view side by side.
  void DrawPair(const TVertexShade* shade, const TTriangleEnd* worldEnd, const TVector3* world,
                TVertexDraw& draw0, TVertexDraw& draw1) const {
    const auto reaches = [&](int k) {
      return shade[k].End == TTriangleEnd::Fill && worldEnd[k] == TTriangleEnd::Fill;
    };
    if (!reaches(0) || !reaches(1)) {
      draw0 = DrawOf(shade[0], worldEnd[0], world[0]);
      draw1 = DrawOf(shade[1], worldEnd[1], world[1]);
      return;
    }
    TCornerPixel corner[2];
    projector_.ToPixels(world[0], world[1], corner[0], corner[1]);
    draw0 = {corner[0].Pixel, shade[0].Color, corner[0].StoppedAt, corner[0].End};
    draw1 = {corner[1].Pixel, shade[1].Color, corner[1].StoppedAt, corner[1].End};
  }

  TPreparedTriangle Triangle(const TVertexDraw& a, const TVertexDraw& b,
                             const TVertexDraw& c) const {
    return projector_.Triangle({a.Pixel, a.StoppedAt, a.End}, {b.Pixel, b.StoppedAt, b.End},
                               {c.Pixel, c.StoppedAt, c.End}, a.Color, b.Color, c.Color);
  }

 private:
  TCornerProjector projector_;
  TLightIntensity intensity_;
  TColor surfaceColor_;
  bool twoSided_;
  TColor insideColor_;
  TVector3 eye_;
  Extended step_;
  TVector3 lower_;
  // WorldOf of each node's coordinate along each axis, and how its store ended.
  double nodeWorld_[3][GridNodesMax];
  TTriangleEnd nodeEnd_[3][GridNodesMax];
};

// Layers one sampling may have started and not yet ended: one per core.
constexpr std::int64_t LayersInFlightMax = 2;

// Vertices are taken through the view in units of this many.
constexpr std::size_t VertexUnit = 8192;

// A run's triangles are drawn in batches of this many, with a check of the stop token
// before each: F3 at N = 101 (283460 triangles, about 80 ms of drawing) is then stopped
// within about 10 ms. Consecutive batches leave the picture as one batch of them all.
constexpr std::size_t DrawBatchTriangles = 32768;

// Triangles 0 .. count - 1 through TDraw3D::DrawTriangleBatch in batches; prepare is given
// positions in the whole list.
void DrawInBatches(TDraw3D& draw, std::size_t count, const TPrepareTriangles& prepare,
                   double transparency, const TRunControl& control) {
  for (std::size_t start = 0; start < count; start += DrawBatchTriangles) {
    if (control.Stop) control.Stop->Check();
    if (control.Progress) control.Progress->Advance(static_cast<std::int64_t>(start));
    draw.DrawTriangleBatch(
        std::min(DrawBatchTriangles, count - start),
        [&](int core, std::size_t first, std::size_t n, TPreparedTriangle* out) {
          prepare(core, start + first, n, out);
        },
        transparency);
  }
}

// Step 10: every vertex of the list through the view (shaded anew for a new list or another
// light or colour), then the triangles in list order.
void DrawMesh(TDraw3D& draw, const TVertexWay& way, const TSurface& surface, TMeshIndex& index,
              double transparency, const TRunControl& control) {
  const bool shade = !index.Complete || !(index.ShadeKey == TShadeKey::Of(draw));
  index.Complete = false;
  for (int block = 0; block < 2; ++block) {
    index.Blocks[block].resize(surface.VertexBlocks[block].size());
  }
  index.ShadeKey = TShadeKey::Of(draw);
  const std::size_t units0 = (index.Blocks[0].size() + VertexUnit - 1) / VertexUnit;
  const std::size_t units1 = (index.Blocks[1].size() + VertexUnit - 1) / VertexUnit;
  draw.ShareOut(units0 + units1, [&](std::size_t unit, int) {
    const int block = unit < units0 ? 0 : 1;
    const TSurfaceVertex* vertices = surface.VertexBlocks[block].data();
    TMeshVertex* ways = index.Blocks[block].data();
    const std::size_t first = (unit < units0 ? unit : unit - units0) * VertexUnit;
    const std::size_t end = std::min(first + VertexUnit, index.Blocks[block].size());
    std::size_t v = first;
    for (; v + 1 < end; v += 2) {
      TVertexShade shades[2];
      TVector3 world[2];
      TTriangleEnd worldEnd[2];
      if (shade) {
        way.ShadePair(surface, vertices + v, shades);
        ways[v].Shade = shades[0];
        ways[v + 1].Shade = shades[1];
      } else {
        shades[0] = ways[v].Shade;
        shades[1] = ways[v + 1].Shade;
      }
      for (int k = 0; k < 2; ++k) worldEnd[k] = way.WorldOf(surface, vertices[v + k], world[k]);
      way.DrawPair(shades, worldEnd, world, ways[v].Draw, ways[v + 1].Draw);
    }
    if (v < end) {
      if (shade) ways[v].Shade = way.ShadeOf(surface, vertices[v]);
      TVector3 world;
      const TTriangleEnd worldEnd = way.WorldOf(surface, vertices[v], world);
      ways[v].Draw = way.DrawOf(ways[v].Shade, worldEnd, world);
    }
  });
  index.Complete = true;
  DrawInBatches(
      draw, static_cast<std::size_t>(surface.TriangleCount),
      [&](int, std::size_t first, std::size_t n, TPreparedTriangle* out) {
        const TTriangleCorners* triangles = surface.TriangleList.data() + first;
        for (std::size_t t = 0; t < n; ++t) {
          const TVertexIndex* corner = triangles[t].Corner;
          // Made in place: assigned, the triangle was made on the stack byte by byte and
          // read back in 16-byte blocks, which wait until those small stores have reached
          // the cache (most of this loop's time).
          ::new (static_cast<void*>(out + t)) TPreparedTriangle(way.Triangle(
              index.DrawOf(corner[0]), index.DrawOf(corner[1]), index.DrawOf(corner[2])));
        }
      },
      transparency, control);
}

// The fine picture in place of the triangles: the same formula and box, cast pixel by
// pixel; the grid stays the run's for its notes, meshes and figures.
void CastFine(TDraw3D& draw, const TRunParameters& p, const TRunControl& control) {
  const TRayFormula formula(p.Formula, p.Parameters);
  const TSpaceBox box{{p.DefX1, p.DefY1, p.DefZ1}, {p.DefX2, p.DefY2, p.DefZ2}};
  TCastControl cast;
  if (control.Stop || control.Progress) {
    cast.Progress = [&control](std::int64_t done, std::int64_t) {
      if (control.Progress) control.Progress->Advance(done);
      if (control.Stop) control.Stop->Check();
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

struct TSurfaceRun::TState {
  std::vector<TFormulaNote> Notes;  // of the grid that CompleteKey names
  TUndefinedNodes Undefined;        // of the same grid
  TSurface Surface;
  TRunParameters Parameters;
  double Step = 0;
  std::shared_ptr<const TCompiledFormula> Formula;
  std::optional<TGridKey> CompleteKey;  // the grid and triangles match this key
  std::optional<TGridKey> LastKey;      // what the last run read, once it read it whole
  std::array<std::int64_t, 3> CompleteNodes{};
  TMeshIndex Mesh;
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

bool TSurfaceRun::HoldsLastRunsSurface() const {
  return state_->CompleteKey && state_->LastKey && *state_->CompleteKey == *state_->LastKey;
}

void TSurfaceRun::ReleaseDrawingMemory() {
  TMeshIndex& mesh = state_->Mesh;
  mesh.Complete = false;
  for (auto& block : mesh.Blocks) {
    block.clear();
    block.shrink_to_fit();
  }
}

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
  const auto check = [&] {
    if (control.Stop) control.Stop->Check();
  };
  enter(TRunStage::Reading, 0);
  const TClock::time_point start = TClock::now();
  TState& state = *state_;
  TSurface& surface = state.Surface;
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
    const bool gridReused = state.CompleteKey && *state.CompleteKey == key;
    if (gridReused) {
      outcome.Nodes = state.CompleteNodes;
      outcome.GridSampled = true;
      outcome.Notes = state.Notes;
      outcome.Undefined = state.Undefined;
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

      state.CompleteKey.reset();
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
          &draw.Cores());
      outcome.GridSampled = true;
      state.Notes = FindRunNotes(*state.Formula, p, state.Step, nodes);
      outcome.Notes = state.Notes;
      state.Undefined = CountUndefinedNodes(surface);
      outcome.Undefined = state.Undefined;
      outcome.Milliseconds.Sampling = MillisecondsSince(stageStart);

      check();
      stageStart = TClock::now();
      enter(TRunStage::Polygonising, 0);
      surface.SkipUndefinedCells = skipUndefined;
      PolygoniseCells(surface, &draw.Cores(), [&](int) { check(); });
      outcome.Milliseconds.Polygonising = MillisecondsSince(stageStart);
      state.CompleteKey = key;
      state.CompleteNodes = *outcome.Nodes;
    }
    outcome.TriangleCount = surface.TriangleCount;

    // Triangles in the order polygonisation produced them: with transparency and no depth
    // buffer the picture depends on it.
    stageStart = TClock::now();
    check();
    enter(TRunStage::Drawing, surface.TriangleCount);
    if (!gridReused) state.Mesh.Complete = false;
    outcome.Look = panel.Look();
    if (outcome.Look == TLook::Fine) {
      CastFine(draw, p, control);
    } else {
      const TVertexWay way(draw, p, state.Step);
      DrawMesh(draw, way, surface, state.Mesh, p.Transparency, control);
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
    outcome.End = TRunEnd::Stopped;
    outcome.Message = stopped.what();
    outcome.Milliseconds.Total = MillisecondsSince(start);
    return outcome;
  } catch (...) {
    // Memory that could not be had, or anything else no stage expects: the run ends
    // refused, and the next run starts afresh (the key of a complete grid was dropped
    // before sampling, the mesh index before drawing).
    return refuse(StageFailureMessage(stage, outcome.Nodes, surface.TriangleCount));
  }
  outcome.Milliseconds.Total = MillisecondsSince(start);
  return outcome;
}

}  // namespace tsurf
