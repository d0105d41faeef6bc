#pragma once
// A triangle list whose corners name shared vertices, drawn into a render target: each
// vertex is shaded and taken to its pixel once, not once per triangle, and its shading is
// kept for the next drawing as long as the light and the colours stay.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "base/FreshMemory.h"
#include "base/TriangleCorners.h"
#include "base/Vector3.h"
#include "render/Graph3d.h"

namespace tsurf {

class TCoreShare;

// The vertices that a triangle list's corners name, in its two blocks (see TVertexIndex),
// as the drawing asks for them: a few dozen at a time, from both cores at once.
class TMeshVertices {
 public:
  virtual ~TMeshVertices() = default;
  virtual std::size_t Count(int block) const = 0;
  // The normals of vertices first .. first + count - 1 of block, of any length (the
  // lighting takes their direction only).
  virtual void Normals(int block, std::size_t first, std::size_t count, TVector3* normal) const = 0;
  // Their world coordinates, each stored as StoreDouble does; where a store faulted, end
  // holds the first fault in the order x, y, z and world is not to be read.
  virtual void Places(int block, std::size_t first, std::size_t count, TVector3* world,
                      TTriangleEnd* end) const = 0;
};

namespace detail {

// What of a vertex depends on the light and the colours only.
struct TVertexShade {
  TColor Color;
  TTriangleEnd End;  // Fill, or the fault of the shading
};

// A distinct vertex on its way to the picture: its colour and its corner's pixel, or the
// step at which it stopped.
struct TVertexDraw {
  TPixelPoint Pixel;
  TColor Color;
  TCornerStep StoppedAt;
  TTriangleEnd End;
};

struct TMeshVertex {
  TVertexShade Shade;
  TVertexDraw Draw;
};

// What a vertex's shading depends on besides the vertex: the light and the colours, and
// the eye too when two-sided colour picks a side by it. As bits, so that an equal key
// means an equal shading.
struct TShadeKey {
  std::array<std::uint64_t, 3> Light{};
  TColor SurfaceColor{};
  bool TwoSided = false;
  TColor InsideColor{};
  std::array<std::uint64_t, 3> Eye{};

  static TShadeKey Of(const TViewState& view);
  friend bool operator==(const TShadeKey&, const TShadeKey&) = default;
};

}  // namespace detail

// A vertex of the surface serves about six triangles, and its colour and pixel are the
// same each time, bit for bit: DrawMesh takes each through the view once per drawing, and
// shades it again only when the light or the colours changed. (F3 at N = 101: 850000
// corners of about 150000 vertices.) Kept from drawing to drawing by the caller.
class TMeshIndex {
 public:
  // The caller's vertices changed: the next drawing shades every vertex anew.
  void Forget() { complete_ = false; }
  // Gives back the memory; the next drawing shades every vertex anew.
  void Release();

 private:
  friend void DrawMesh(TDraw3D&, const TMeshVertices&, std::span<const TTriangleCorners>,
                       TMeshIndex&, double, TCoreShare*, const std::function<void(std::size_t)>&);

  const detail::TVertexDraw& DrawOf(TVertexIndex corner) const {
    return blocks_[corner >> 31][corner & ~VertexBlockBit].Draw;
  }

  // Per block of the vertices, their ways, place for place: sized anew, unwritten, for a
  // drawing that shades every vertex, and kept whole for one that keeps their shading.
  TUnwrittenBuffer<detail::TMeshVertex> blocks_[2];
  // The index holds the vertices of the last drawing, shaded with the view of shadeKey_.
  bool complete_ = false;
  detail::TShadeKey shadeKey_{};
};

// A run's triangles are drawn in batches of this many, with the caller's check before
// each: F3 at N = 101 (283460 triangles, about 80 ms of drawing) is then stopped within
// about 10 ms. Consecutive batches leave the picture as one batch of them all.
inline constexpr std::size_t DrawBatchTriangles = 32768;

// Every vertex through draw's view (shaded anew unless index holds these vertices with
// this light and these colours), then triangles in list order through
// TDraw3D::DrawTriangleBatch, as DrawTriangle would leave the picture for each in turn.
// On this thread and the second core the caller lends (none: this thread alone).
// beforeBatch, when given, is called before each batch with the number of triangles drawn
// so far; what it throws ends the drawing. index keeps the vertices' ways for the next call.
void DrawMesh(TDraw3D& draw, const TMeshVertices& vertices,
              std::span<const TTriangleCorners> triangles, TMeshIndex& index, double transparency,
              TCoreShare* cores, const std::function<void(std::size_t drawn)>& beforeBatch = {});

}  // namespace tsurf
