#include "surface/Polygonise.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "formula/Numeric.h"
#include "surface/CubeCaseTable.h"
#include "surface/PolygoniseWork.h"

namespace tsurf {
namespace {

constexpr int CornerOffsetX[8] = {0, 1, 1, 0, 0, 1, 1, 0};
constexpr int CornerOffsetY[8] = {0, 0, 1, 1, 0, 0, 1, 1};
constexpr int CornerOffsetZ[8] = {0, 0, 0, 0, 1, 1, 1, 1};

struct TGridView {
  const double* Values;
  int NodesX;
  int NodesY;
  int NodesZ;
};

// ---- One vertex -----------------------------------------------------------------------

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

// The vertex on the edge from node (ax, ay, az) to node (bx, by, bz).
inline void ComputeEdgeVertex(const TGridView& grid, int ax, int ay, int az, double valueA,
                              int bx, int by, int bz, double valueB, TVector3& vertex,
                              TVector3& normal) {
  const float t = EdgeWeight(valueA, valueB);
  vertex = {Along(ax, bx, t), Along(ay, by, t), Along(az, bz, t)};
  const TVector3 atA = CornerDifference(grid, ax, ay, az);
  const TVector3 atB = CornerDifference(grid, bx, by, bz);
  normal = {Blend(atA.x, atB.x, t), Blend(atA.y, atB.y, t), Blend(atA.z, atB.z, t)};
}

// ---- Where a cell's edge lives in the edge cache ----------------------------------------

enum TEdgeArray : std::uint8_t { LowerX, LowerY, UpperX, UpperY, AlongZ };

struct TEdgeSlot {
  std::uint8_t Array = 0;
  // From the cell's own entry (j * GridNodesMax + i): the edge's first node along x and y,
  // and which way the case table walks it.
  std::uint32_t Offset = 0;
};

constexpr std::array<std::array<TEdgeSlot, 8>, 8> MakeEdgeSlots() {
  std::array<std::array<TEdgeSlot, 8>, 8> slots{};
  for (int a = 0; a < 8; ++a)
    for (int b = 0; b < 8; ++b) {
      const int dx = CornerOffsetX[b] - CornerOffsetX[a];
      const int dy = CornerOffsetY[b] - CornerOffsetY[a];
      const int dz = CornerOffsetZ[b] - CornerOffsetZ[a];
      if ((dx != 0) + (dy != 0) + (dz != 0) != 1) continue;
      const int first = dx + dy + dz > 0 ? a : b;
      const bool reversed = first != a;
      std::uint8_t array = AlongZ;
      if (dx != 0) array = CornerOffsetZ[a] == 0 ? LowerX : UpperX;
      if (dy != 0) array = CornerOffsetZ[a] == 0 ? LowerY : UpperY;
      slots[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = {
          array, static_cast<std::uint32_t>((reversed ? TEdgeCache::DirectionSize : 0) +
                                            static_cast<std::size_t>(CornerOffsetY[first]) * GridNodesMax +
                                            static_cast<std::size_t>(CornerOffsetX[first]))};
    }
  return slots;
}
constexpr auto EdgeSlots = MakeEdgeSlots();

// ---- Face codes and counts --------------------------------------------------------------

// For every cell of a level of nodes, the four sign bits of its face in that level, in the
// bit order of corners 0..3 (or 4..7 once shifted by four), stored row by row along y so
// that the cell loop reads them in its own order.
void ComputeFaceCodes(const double* level, int nx, int ny, std::uint8_t* codes) {
  std::uint8_t positive[GridNodesMax * GridNodesMax];
  for (int i = 0; i < nx; ++i) {
    const double* row = level + static_cast<std::size_t>(i) * GridStrideX;
    std::uint8_t* signs = positive + i * GridNodesMax;
    for (int j = 0; j < ny; ++j) signs[j] = row[j] > 0 ? 1 : 0;
  }
  for (int i = 0; i + 1 < nx; ++i) {
    const std::uint8_t* here = positive + i * GridNodesMax;
    const std::uint8_t* next = here + GridNodesMax;
    for (int j = 0; j + 1 < ny; ++j) {
      codes[j * FaceCodeRowLength + i] = static_cast<std::uint8_t>(
          here[j] | next[j] << 1 | next[j + 1] << 2 | here[j + 1] << 3);
    }
  }
}

// The case indices of eight neighbouring cells along x, one per byte. Each face code is
// below 16, so the shift moves every upper code into the high half of its own byte.
inline std::uint64_t CaseWord(const std::uint8_t* lower, const std::uint8_t* upper) {
  std::uint64_t lowerWord, upperWord;
  std::memcpy(&lowerWord, lower, 8);
  std::memcpy(&upperWord, upper, 8);
  return lowerWord | upperWord << 4;
}

// True when all eight cells are empty: every byte 0x00 or 0xFF.
inline bool AllCellsEmpty(std::uint64_t cases) {
  return cases == (cases & 0x0101010101010101ull) * 0xFF;
}

std::int64_t CountLayer(const std::uint8_t* lower, const std::uint8_t* upper, int cellsX,
                        int cellsY) {
  std::int64_t triangles = 0;
  for (int j = 0; j < cellsY; ++j) {
    const std::uint8_t* lowerRow = lower + j * FaceCodeRowLength;
    const std::uint8_t* upperRow = upper + j * FaceCodeRowLength;
    for (int first = 0; first < cellsX; first += 8) {
      std::uint64_t cases = CaseWord(lowerRow + first, upperRow + first);
      if (AllCellsEmpty(cases)) continue;
      for (int n = 0; n < 8; ++n, cases >>= 8) triangles += CubeCaseTable[cases & 0xFF].TriangleCount;
    }
  }
  return triangles;
}

// ---- Emission ---------------------------------------------------------------------------

struct TEdgeArrayView {
  std::uint64_t* Slots;
  std::uint64_t First;  // slot number at which the array was begun
};

// Writes the `count` triangles of the cell layers first..last-1 from out onward, in cell
// order.
void EmitLayers(const TGridView& grid, const std::uint8_t* faceCodes, int first, int last,
                std::int64_t count, TEdgeCache& cache, TSurfaceTriangle* out) {
  const int cellsX = grid.NodesX - 1;
  const int cellsY = grid.NodesY - 1;
  // Slot number of vertex slot s of out[n]: base + 4 n + s.
  const std::uint64_t base = cache.NextSlot;
  // Taken before anything is written, so that a fault midway leaves no entry that a later
  // run could mistake for one of its own.
  cache.NextSlot = base + 4 * static_cast<std::uint64_t>(count);
  TSurfaceTriangle* const start = out;
  const auto slotNow = [&] { return base + 4 * static_cast<std::uint64_t>(out - start); };
  const auto arrayAt = [&](int index, std::uint64_t firstSlot) {
    return TEdgeArrayView{cache.Slots.data() + static_cast<std::size_t>(index) * TEdgeCache::ArraySize, firstSlot};
  };
  // The two node levels' arrays swap roles as the layers move up.
  int lowerLevel = 0;
  std::uint64_t lowerFirst = slotNow();
  for (int k = first; k < last; ++k) {
    const int upperLevel = 1 - lowerLevel;
    const std::uint64_t upperFirst = slotNow();
    TEdgeArrayView arrays[TEdgeCache::ArrayCount];
    arrays[LowerX] = arrayAt(2 * lowerLevel, lowerFirst);
    arrays[LowerY] = arrayAt(2 * lowerLevel + 1, lowerFirst);
    arrays[UpperX] = arrayAt(2 * upperLevel, upperFirst);
    arrays[UpperY] = arrayAt(2 * upperLevel + 1, upperFirst);
    arrays[AlongZ] = arrayAt(4, upperFirst);

    const std::uint8_t* lower = faceCodes + static_cast<std::size_t>(k) * FaceCodeLevelSize;
    const std::uint8_t* upper = lower + FaceCodeLevelSize;
    for (int j = 0; j < cellsY; ++j) {
      const std::uint8_t* lowerRow = lower + j * FaceCodeRowLength;
      const std::uint8_t* upperRow = upper + j * FaceCodeRowLength;
      for (int firstCell = 0; firstCell < cellsX; firstCell += 8) {
        if (AllCellsEmpty(CaseWord(lowerRow + firstCell, upperRow + firstCell))) continue;
        const int endCell = std::min(firstCell + 8, cellsX);
        for (int i = firstCell; i < endCell; ++i) {
          const auto caseIndex = static_cast<std::uint8_t>(lowerRow[i] | upperRow[i] << 4);
          const TCaseRow& row = CubeCaseTable[caseIndex];
          if (row.TriangleCount == 0) continue;
          const std::size_t cellEntry = static_cast<std::size_t>(j) * GridNodesMax + static_cast<std::size_t>(i);
          const double* cellNode = grid.Values + GridIndex(i, j, k);
          for (int n = 0; n < row.TriangleCount; ++n, ++out) {
            const std::uint64_t triangleSlot = slotNow();
            for (int s = 0; s < 3; ++s) {
              const TCornerPair pair = row.Triangles[n].Slot[s];
              const TEdgeSlot edge = EdgeSlots[pair.A][pair.B];
              const TEdgeArrayView& array = arrays[edge.Array];
              std::uint64_t& known = array.Slots[cellEntry + edge.Offset];
              if (known >= array.First) {
                const std::uint64_t earlier = known - base;
                const TSurfaceTriangle& source = start[earlier / 4];
                out->Vertex[s] = source.Vertex[earlier % 4];
                out->Normal[s] = source.Normal[earlier % 4];
                continue;
              }
              const int a = pair.A, b = pair.B;
              ComputeEdgeVertex(grid, i + CornerOffsetX[a], j + CornerOffsetY[a], k + CornerOffsetZ[a],
                                cellNode[GridIndex(CornerOffsetX[a], CornerOffsetY[a], CornerOffsetZ[a])],
                                i + CornerOffsetX[b], j + CornerOffsetY[b], k + CornerOffsetZ[b],
                                cellNode[GridIndex(CornerOffsetX[b], CornerOffsetY[b], CornerOffsetZ[b])],
                                out->Vertex[s], out->Normal[s]);
              known = triangleSlot + static_cast<std::uint64_t>(s);
            }
          }
        }
      }
    }
    lowerLevel = upperLevel;
    lowerFirst = upperFirst;
  }
  assert(out - start == count);
}

// ---- Sharing the work between the cores ---------------------------------------------------

// Below this many cells a second thread costs more to start than it saves.
constexpr long ParallelCellsMin = 40000;

// Runs first here and second on another thread, then returns the exception of the first,
// else of the second, if any; without a second thread both run here in that order.
template <typename TFirst, typename TSecond>
std::exception_ptr RunBoth(bool parallel, TFirst first, TSecond second) {
  const auto guarded = [](auto& work) -> std::exception_ptr {
    try {
      work();
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  };
  std::exception_ptr secondError;
  std::thread helper;
  if (parallel) {
    try {
      helper = std::thread([&] { secondError = guarded(second); });
    } catch (const std::system_error&) {
      // Without a second thread this one does both.
    }
  }
  std::exception_ptr firstError = guarded(first);
  if (helper.joinable()) {
    helper.join();
  } else if (!firstError) {
    secondError = guarded(second);
  }
  return firstError ? firstError : secondError;
}

void EnsureWork(std::unique_ptr<TPolygoniseWork>& work) {
  if (work) return;
  work = std::make_unique<TPolygoniseWork>();
  work->FaceCodes.assign(GridNodesMax * FaceCodeLevelSize, 0);
  work->SharedLevelCodes.assign(FaceCodeLevelSize, 0);
  for (TEdgeCache& cache : work->Caches) cache.Slots.assign(TEdgeCache::ArrayCount * TEdgeCache::ArraySize, 0);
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
  ComputeEdgeVertex(grid, ax, ay, az, a.Value, bx, by, bz, b.Value, vertex, normal);
}

void PolygoniseCells(TSurface& surface) {
  const TGridView grid{surface.SampleGrid.data(), surface.NodesX, surface.NodesY,
                       surface.NodesZ};
  assert(grid.NodesX >= 2 && grid.NodesX <= GridNodesMax);
  assert(grid.NodesY >= 2 && grid.NodesY <= GridNodesMax);
  assert(grid.NodesZ >= 2 && grid.NodesZ <= GridNodesMax);
  EnsureWork(surface.polygoniseWork_);
  TPolygoniseWork& work = *surface.polygoniseWork_;
  std::vector<TSurfaceTriangle>& list = surface.TriangleList;
  surface.TriangleCount = 0;

  const int nx = grid.NodesX, ny = grid.NodesY, nz = grid.NodesZ;
  const int layers = nz - 1;
  const bool parallel = static_cast<long>(nx - 1) * (ny - 1) * layers >= ParallelCellsMin &&
                        std::thread::hardware_concurrency() >= 2;
  std::uint8_t* codes = work.FaceCodes.data();
  const auto levelCodes = [&](int level) {
    return codes + static_cast<std::size_t>(level) * FaceCodeLevelSize;
  };
  const auto levelValues = [&](int level) {
    return grid.Values + static_cast<std::size_t>(level) * GridStrideZ;
  };

  // Pass 1: the sign codes of every level and the triangles of every layer. The first
  // thread takes the levels up to `middle` and the layers below it; the second, the
  // levels above and the layers from `middle` on, which need level `middle` in a copy of
  // its own.
  const int middle = layers / 2;
  const auto countFirst = [&] {
    for (int level = 0; level <= middle; ++level) ComputeFaceCodes(levelValues(level), nx, ny, levelCodes(level));
    for (int k = 0; k < middle; ++k) {
      work.LayerTriangles[static_cast<std::size_t>(k)] = CountLayer(levelCodes(k), levelCodes(k + 1), nx - 1, ny - 1);
    }
  };
  const auto countSecond = [&] {
    for (int level = middle + 1; level < nz; ++level) ComputeFaceCodes(levelValues(level), nx, ny, levelCodes(level));
    std::uint8_t* shared = work.SharedLevelCodes.data();
    ComputeFaceCodes(levelValues(middle), nx, ny, shared);
    for (int k = middle; k < layers; ++k) {
      const std::uint8_t* lower = k == middle ? shared : levelCodes(k);
      work.LayerTriangles[static_cast<std::size_t>(k)] = CountLayer(lower, levelCodes(k + 1), nx - 1, ny - 1);
    }
  };
  RunBoth(parallel, countFirst, countSecond);

  // Pass 2: every triangle written straight into its place in the list, the layers split
  // where half the triangles lie below.
  std::int64_t total = 0;
  for (int k = 0; k < layers; ++k) total += work.LayerTriangles[static_cast<std::size_t>(k)];
  int split = 0;
  std::int64_t below = 0;
  while (split < layers && 2 * below < total) below += work.LayerTriangles[static_cast<std::size_t>(split++)];
  list.resize(static_cast<std::size_t>(total));
  TSurfaceTriangle* out = list.data();
  const std::exception_ptr error = RunBoth(
      parallel, [&] { EmitLayers(grid, codes, 0, split, below, work.Caches[0], out); },
      [&] { EmitLayers(grid, codes, split, layers, total - below, work.Caches[1], out + below); });
  if (error) {
    list.clear();
    std::rethrow_exception(error);
  }
  surface.TriangleCount = static_cast<std::int32_t>(total);
}

}  // namespace tsurf
