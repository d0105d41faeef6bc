#include "render/MeshDrawing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "base/CoreShare.h"
#include "base/Numeric.h"
#include "render/CornerPixel.h"
#include "render/LightIntensity.h"

namespace tsurf {

namespace detail {

TShadeKey TShadeKey::Of(const TViewState& view) {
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

}  // namespace detail

namespace {

using detail::TMeshVertex;
using detail::TShadeKey;
using detail::TVertexDraw;
using detail::TVertexShade;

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

// The shading and the projection of one vertex, with the view's constants taken once.
class TVertexWay {
 public:
  explicit TVertexWay(const TDraw3D& draw)
      : projector_(draw),
        intensity_(draw.Light),
        surfaceColor_(draw.SurfaceColor),
        twoSided_(draw.TwoSided),
        insideColor_(draw.InsideColor),
        eye_(draw.Eye) {}

  // The vertex's colour: the light on it from either side, in the colour of the side the
  // eye sees when two-sided. world and worldEnd are the vertex's place (TMeshVertices).
  TVertexShade ShadeOf(const TVector3& normal, const TVector3& world, TTriangleEnd worldEnd) const {
    try {
      return Colored(normal, std::fabs(intensity_(normal)), world, worldEnd);
    } catch (const TFloatFault& fault) {
      return {{}, EndOfFault(fault.Kind())};
    }
  }

  // ShadeOf of two vertices, the light on their normals worked out side by side.
  void ShadePair(const TVector3* normal, const TVector3* world, const TTriangleEnd* worldEnd,
                 TVertexShade* shade) const {
    const TLightIntensity::TPlain light[2] = {intensity_.PlainValue(normal[0]),
                                              intensity_.PlainValue(normal[1])};
    for (int k = 0; k < 2; ++k) {
      shade[k] = light[k].Plain
                     ? Colored(normal[k], std::fabs(light[k].Value), world[k], worldEnd[k])
                     : ShadeOf(normal[k], world[k], worldEnd[k]);
    }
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
  // The colour of a vertex with this normal and light on it.
  TVertexShade Colored(const TVector3& normal, double intensity, const TVector3& world,
                       TTriangleEnd worldEnd) const {
    if (intensity < 1e-6) return {{0, 0, 0}, TTriangleEnd::Fill};
    TColor color = surfaceColor_;
    if (twoSided_) {
      if (worldEnd != TTriangleEnd::Fill) return {{}, worldEnd};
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

  TCornerProjector projector_;
  TLightIntensity intensity_;
  TColor surfaceColor_;
  bool twoSided_;
  TColor insideColor_;
  TVector3 eye_;
};

// Vertices are taken through the view in units of this many, shared between the cores.
constexpr std::size_t VertexUnit = 8192;
// Within a unit, the normals and places of this many are asked for at a time: few enough
// to stay in the first-level cache, many enough that the call costs nothing per vertex.
constexpr std::size_t VertexGroup = 64;

// The vertices first .. end - 1 of one block through the view, into ways.
void TakeThroughView(const TVertexWay& way, const TMeshVertices& vertices, int block,
                     std::size_t first, std::size_t end, bool shade, TMeshVertex* ways) {
  TVector3 normal[VertexGroup];
  TVector3 world[VertexGroup];
  TTriangleEnd worldEnd[VertexGroup];
  for (std::size_t group = first; group < end; group += VertexGroup) {
    const std::size_t n = std::min(VertexGroup, end - group);
    if (shade) vertices.Normals(block, group, n, normal);
    vertices.Places(block, group, n, world, worldEnd);
    TMeshVertex* groupWays = ways + group;
    std::size_t v = 0;
    for (; v + 1 < n; v += 2) {
      TVertexShade shades[2];
      if (shade) {
        way.ShadePair(normal + v, world + v, worldEnd + v, shades);
        groupWays[v].Shade = shades[0];
        groupWays[v + 1].Shade = shades[1];
      } else {
        shades[0] = groupWays[v].Shade;
        shades[1] = groupWays[v + 1].Shade;
      }
      way.DrawPair(shades, worldEnd + v, world + v, groupWays[v].Draw, groupWays[v + 1].Draw);
    }
    if (v < n) {
      if (shade) groupWays[v].Shade = way.ShadeOf(normal[v], world[v], worldEnd[v]);
      groupWays[v].Draw = way.DrawOf(groupWays[v].Shade, worldEnd[v], world[v]);
    }
  }
}

}  // namespace

void TMeshIndex::Release() {
  complete_ = false;
  for (auto& block : blocks_) block.Release();
}

void DrawMesh(TDraw3D& draw, const TMeshVertices& vertices,
              std::span<const TTriangleCorners> triangles, TMeshIndex& index, double transparency,
              TCoreShare* cores, const std::function<void(std::size_t drawn)>& beforeBatch) {
  const TVertexWay way(draw);
  // Shading is kept only for the very vertices it was worked out for: the caller said they
  // stayed, and they are as many.
  const bool sameVertices = index.complete_ && index.blocks_[0].size() == vertices.Count(0) &&
                            index.blocks_[1].size() == vertices.Count(1);
  const bool shade = !sameVertices || !(index.shadeKey_ == TShadeKey::Of(draw));
  index.complete_ = false;
  if (shade) {
    for (int block = 0; block < 2; ++block)
      index.blocks_[block].SizeUnwritten(vertices.Count(block));
  }
  index.shadeKey_ = TShadeKey::Of(draw);
  const std::size_t units0 = (index.blocks_[0].size() + VertexUnit - 1) / VertexUnit;
  const std::size_t units1 = (index.blocks_[1].size() + VertexUnit - 1) / VertexUnit;
  ShareUnits(cores, units0 + units1, [&](std::size_t unit, int) {
    const int block = unit < units0 ? 0 : 1;
    const std::size_t first = (unit < units0 ? unit : unit - units0) * VertexUnit;
    const std::size_t end = std::min(first + VertexUnit, index.blocks_[block].size());
    TakeThroughView(way, vertices, block, first, end, shade, index.blocks_[block].data());
  });
  index.complete_ = true;
  const std::size_t count = triangles.size();
  for (std::size_t start = 0; start < count; start += DrawBatchTriangles) {
    if (beforeBatch) beforeBatch(start);
    draw.DrawTriangleBatch(
        std::min(DrawBatchTriangles, count - start),
        [&](int, std::size_t first, std::size_t n, TPreparedTriangle* out) {
          const TTriangleCorners* list = triangles.data() + start + first;
          for (std::size_t t = 0; t < n; ++t) {
            const TVertexIndex* corner = list[t].Corner;
            // Made in place: assigned, the triangle was made on the stack byte by byte and
            // read back in 16-byte blocks, which wait until those small stores have reached
            // the cache (most of this loop's time).
            ::new (static_cast<void*>(out + t)) TPreparedTriangle(way.Triangle(
                index.DrawOf(corner[0]), index.DrawOf(corner[1]), index.DrawOf(corner[2])));
          }
        },
        transparency, cores);
  }
}

}  // namespace tsurf
