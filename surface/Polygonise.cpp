#include "surface/Polygonise.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "formula/Numeric.h"
#include "surface/CubeCaseTable.h"

namespace tsurf {
namespace {

constexpr int CornerOffsetX[8] = {0, 1, 1, 0, 0, 1, 1, 0};
constexpr int CornerOffsetY[8] = {0, 0, 1, 1, 0, 0, 1, 1};
constexpr int CornerOffsetZ[8] = {0, 0, 0, 0, 1, 1, 1, 1};

constexpr std::size_t CornerOffset(int corner) {
  return GridIndex(CornerOffsetX[corner], CornerOffsetY[corner], CornerOffsetZ[corner]);
}
constexpr std::size_t CornerOffsets[8] = {CornerOffset(0), CornerOffset(1), CornerOffset(2),
                                          CornerOffset(3), CornerOffset(4), CornerOffset(5),
                                          CornerOffset(6), CornerOffset(7)};

struct TGridView {
  const double* Values;
  int NodesX;
  int NodesY;
  int NodesZ;
};

// One component of D: this node minus the next along the axis, or, at the last node of the
// axis, the previous one minus this node. The node beyond the last was not sampled by this
// run (it holds an older run's value, or lies outside the grid), and the backward
// difference keeps the orientation toward decreasing f.
inline double AxisDifference(const double* node, std::size_t stride, bool isLastNode) {
  return isLastNode ? StoreDouble(Extended(*(node - stride)) - *node)
                    : StoreDouble(Extended(*node) - *(node + stride));
}

inline TVector3 CornerDifference(const TGridView& grid, int p, int q, int r) {
  const double* node = grid.Values + GridIndex(p, q, r);
  return {AxisDifference(node, GridStrideX, p + 1 == grid.NodesX),
          AxisDifference(node, GridStrideY, q + 1 == grid.NodesY),
          AxisDifference(node, GridStrideZ, r + 1 == grid.NodesZ)};
}

// The weight of b: the quotient stays extended until it is rounded straight to single
// precision, and that single value serves both the position and the normal.
inline float EdgeWeight(double a, double b) {
  const Extended difference = Extended(b) - a;
  if (std::fabs(difference) <= Extended(1e-8)) return 0.0f;
  const float t = static_cast<float>((Extended(0) - a) / difference);
  // Only values of the same sign can push the quotient out of the single range; a single
  // store then overflows as any other store does.
  if (std::isinf(t)) RaiseFault(TFaultKind::Overflow);
  return t;
}

inline double Along(double from, double to, float t) {
  return StoreDouble(Extended(from) + (Extended(to) - from) * t);
}

inline double Blend(double atA, double atB, float t) {
  return StoreDouble((1 - Extended(t)) * atA + Extended(t) * atB);
}

inline TVector3 Blend(const TVector3& atA, const TVector3& atB, float t) {
  return {Blend(atA.x, atB.x, t), Blend(atA.y, atB.y, t), Blend(atA.z, atB.z, t)};
}

// Cells per row of a face-code layer, a multiple of eight so a row is scanned a word of
// eight cells at a time.
constexpr int CodeRowLength = 104;
static_assert(CodeRowLength % 8 == 0 && CodeRowLength >= GridNodesMax - 1);
constexpr int FaceCodeCount = CodeRowLength * (GridNodesMax - 1);

// For every cell of a layer of nodes, the four sign bits of its face in that layer, in the
// bit order of corners 0..3 (or 4..7 once shifted by four), stored row by row along y so
// that the cell loop reads them in its own order. Cells past the row's end stay 0.
void ComputeFaceCodes(const double* layer, int nx, int ny, std::uint8_t* codes) {
  std::uint8_t positive[GridNodesMax * GridNodesMax];
  for (int i = 0; i < nx; ++i) {
    const double* row = layer + static_cast<std::size_t>(i) * GridStrideX;
    std::uint8_t* signs = positive + i * GridNodesMax;
    for (int j = 0; j < ny; ++j) signs[j] = row[j] > 0 ? 1 : 0;
  }
  for (int i = 0; i + 1 < nx; ++i) {
    const std::uint8_t* here = positive + i * GridNodesMax;
    const std::uint8_t* next = here + GridNodesMax;
    for (int j = 0; j + 1 < ny; ++j) {
      codes[j * CodeRowLength + i] = static_cast<std::uint8_t>(
          here[j] | next[j] << 1 | next[j + 1] << 2 | here[j + 1] << 3);
    }
  }
}

// True when all eight cells of a word of case indices are empty (every byte 0x00 or 0xFF).
inline bool AllCellsEmpty(std::uint64_t cases) {
  const std::uint64_t lowBits = cases & 0x0101010101010101ull;
  return cases == lowBits * 0xFF;
}

void EmitCell(const TGridView& grid, int i, int j, int k, std::uint8_t caseIndex,
              std::vector<TSurfaceTriangle>& triangles) {
  const TCaseRow& row = CubeCaseTable[caseIndex];
  const double* base = grid.Values + GridIndex(i, j, k);
  TVector3 difference[8];
  unsigned known = 0;
  const auto differenceAt = [&](int corner) -> const TVector3& {
    if (!(known & (1u << corner))) {
      difference[corner] = CornerDifference(grid, i + CornerOffsetX[corner],
                                            j + CornerOffsetY[corner], k + CornerOffsetZ[corner]);
      known |= 1u << corner;
    }
    return difference[corner];
  };
  for (int n = 0; n < row.TriangleCount; ++n) {
    TSurfaceTriangle& triangle = triangles.emplace_back();
    for (int s = 0; s < 3; ++s) {
      const int a = row.Triangles[n].Slot[s].A;
      const int b = row.Triangles[n].Slot[s].B;
      const float t = EdgeWeight(base[CornerOffsets[a]], base[CornerOffsets[b]]);
      triangle.Vertex[s] = {Along(i + CornerOffsetX[a], i + CornerOffsetX[b], t),
                            Along(j + CornerOffsetY[a], j + CornerOffsetY[b], t),
                            Along(k + CornerOffsetZ[a], k + CornerOffsetZ[b], t)};
      const TVector3& atA = differenceAt(a);
      triangle.Normal[s] = Blend(atA, differenceAt(b), t);
    }
  }
}

void PolygoniseAll(const TGridView& grid, std::vector<TSurfaceTriangle>& triangles) {
  const int cellsX = grid.NodesX - 1;
  std::uint8_t codeLayers[2][FaceCodeCount] = {};
  std::uint8_t* lower = codeLayers[0];
  std::uint8_t* upper = codeLayers[1];
  ComputeFaceCodes(grid.Values, grid.NodesX, grid.NodesY, lower);
  for (int k = 0; k + 1 < grid.NodesZ; ++k) {
    ComputeFaceCodes(grid.Values + static_cast<std::size_t>(k + 1) * GridStrideZ, grid.NodesX,
                     grid.NodesY, upper);
    for (int j = 0; j + 1 < grid.NodesY; ++j) {
      const std::uint8_t* lowerRow = lower + j * CodeRowLength;
      const std::uint8_t* upperRow = upper + j * CodeRowLength;
      for (int first = 0; first < cellsX; first += 8) {
        std::uint64_t lowerWord, upperWord;
        std::memcpy(&lowerWord, lowerRow + first, 8);
        std::memcpy(&upperWord, upperRow + first, 8);
        // Each code is below 16, so the shift moves every upper code into the high half of
        // its own byte: the word holds the eight cells' case indices.
        if (AllCellsEmpty(lowerWord | upperWord << 4)) continue;
        const int end = first + 8 < cellsX ? first + 8 : cellsX;
        for (int i = first; i < end; ++i) {
          const auto caseIndex = static_cast<std::uint8_t>(lowerRow[i] | upperRow[i] << 4);
          if (caseIndex == 0 || caseIndex == 255) continue;
          EmitCell(grid, i, j, k, caseIndex, triangles);
        }
      }
    }
    std::swap(lower, upper);
  }
}

}  // namespace

std::uint8_t CaseIndex(const std::array<double, 8>& cornerValues) {
  unsigned index = 0;
  for (int corner = 0; corner < 8; ++corner) {
    if (cornerValues[static_cast<std::size_t>(corner)] > 0) index |= 1u << corner;
  }
  return static_cast<std::uint8_t>(index);
}

void InterpolateEdge(const TSurface& surface, const TGridCorner& a, const TGridCorner& b,
                     TVector3& vertex, TVector3& normal) {
  const TGridView grid{surface.SampleGrid.data(), surface.NodesX, surface.NodesY,
                       surface.NodesZ};
  const int ax = TruncateOrFault(a.X), ay = TruncateOrFault(a.Y), az = TruncateOrFault(a.Z);
  const int bx = TruncateOrFault(b.X), by = TruncateOrFault(b.Y), bz = TruncateOrFault(b.Z);
  assert(ax >= 0 && ax < grid.NodesX && ay >= 0 && ay < grid.NodesY && az >= 0 &&
         az < grid.NodesZ);
  assert(bx >= 0 && bx < grid.NodesX && by >= 0 && by < grid.NodesY && bz >= 0 &&
         bz < grid.NodesZ);
  const float t = EdgeWeight(a.Value, b.Value);
  vertex = {Along(a.X, b.X, t), Along(a.Y, b.Y, t), Along(a.Z, b.Z, t)};
  normal = Blend(CornerDifference(grid, ax, ay, az), CornerDifference(grid, bx, by, bz), t);
}

void PolygoniseCells(TSurface& surface) {
  const TGridView grid{surface.SampleGrid.data(), surface.NodesX, surface.NodesY,
                       surface.NodesZ};
  assert(grid.NodesX >= 2 && grid.NodesX <= GridNodesMax);
  assert(grid.NodesY >= 2 && grid.NodesY <= GridNodesMax);
  assert(grid.NodesZ >= 2 && grid.NodesZ <= GridNodesMax);
  surface.TriangleList.clear();
  surface.TriangleCount = 0;
  try {
    PolygoniseAll(grid, surface.TriangleList);
  } catch (...) {
    surface.TriangleList.clear();
    throw;
  }
  surface.TriangleCount = static_cast<std::int32_t>(surface.TriangleList.size());
}

}  // namespace tsurf
