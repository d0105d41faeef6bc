#pragma once
// The triangles that cut a grid cell, for each of the 256 sign patterns of its corners.

#include <array>
#include <cstdint>

namespace tsurf {

// One cell edge as an ordered pair of corners. A is the corner InterpolateEdge measures
// from (and on which the vertex falls when the two values are nearly equal).
struct TCornerPair {
  std::uint8_t A = 0;
  std::uint8_t B = 0;
};

// One triangle: the edges of its vertex slots 0, 1 and 2.
struct TCaseTriangle {
  TCornerPair Slot[3];
};

// The triangles of one sign pattern, in the order they are emitted.
struct TCaseRow {
  std::uint8_t TriangleCount = 0;
  TCaseTriangle Triangles[4];
};

inline constexpr int CubeCaseCount = 256;

// Indexed by CaseIndex: bit n is set when corner n of the cell is positive. Corners are
// numbered 0 (0,0,0), 1 (1,0,0), 2 (1,1,0), 3 (0,1,0), 4 (0,0,1), 5 (1,0,1), 6 (1,1,1),
// 7 (0,1,1) by their node offsets along x, y, z. Row c and row 255 - c are the same
// triangles in the same order; rows 0 and 255 are empty.
extern const std::array<TCaseRow, CubeCaseCount> CubeCaseTable;

}  // namespace tsurf
