#pragma once
// A triangle list that names its corners' vertices: polygonising writes it, the drawing and
// the mesh files read it.

#include <cstdint>

namespace tsurf {

// Where a vertex is kept: the top bit names the block (the core that computed it), the rest
// its place in that block.
using TVertexIndex = std::uint32_t;
inline constexpr TVertexIndex VertexBlockBit = TVertexIndex{1} << 31;

// A triangle of the list: its corners' vertices, corner s first.
struct TTriangleCorners {
  TVertexIndex Corner[3];
};

}  // namespace tsurf
