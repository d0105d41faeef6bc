#include "surface/Polygonise.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#include "base/Checks.h"
#include "base/CoreShare.h"
#include "base/Numeric.h"
#include "surface/CubeCaseTable.h"
#include "surface/PolygoniseWork.h"

namespace tsurf {
namespace {

constexpr int CornerOffsetX[8] = {0, 1, 1, 0, 0, 1, 1, 0};
constexpr int CornerOffsetY[8] = {0, 0, 1, 1, 0, 0, 1, 1};
constexpr int CornerOffsetZ[8] = {0, 0, 0, 0, 1, 1, 1, 1};

constexpr std::size_t CornerNodeOffsets[8] = {
    GridIndex(0, 0, 0), GridIndex(1, 0, 0), GridIndex(1, 1, 0), GridIndex(0, 1, 0),
    GridIndex(0, 0, 1), GridIndex(1, 0, 1), GridIndex(1, 1, 1), GridIndex(0, 1, 1)};

struct TGridView {
  const double* Values;
  int NodesX;
  int NodesY;
  int NodesZ;
};

// ---- One vertex -----------------------------------------------------------------------

// Stores an extended result. Checked, a result beyond the double range is the overflow
// fault; a caller that knows every grid value lies within half the double range asks for
// no check, since then no difference and no blend of differences can leave it.
enum class TStore { Checked, Unchecked };

template <TStore Store>
inline double Stored(Extended value) {
  if constexpr (Store == TStore::Checked) {
    return StoreDouble(value);
  } else {
    return static_cast<double>(value);
  }
}

// One component of D: this node minus the next along the axis, or, at the last node of the
// axis, the previous one minus this node. The node beyond the last was not sampled by this
// run (it holds an older run's value, or lies outside the grid), and the backward
// difference keeps the orientation toward decreasing f.
template <TStore Store>
inline double AxisDifference(const double* node, std::size_t stride, bool isLastNode) {
  return isLastNode ? Stored<Store>(Extended(*(node - stride)) - *node)
                    : Stored<Store>(Extended(*node) - *(node + stride));
}

template <TStore Store>
inline TVector3 CornerDifference(const TGridView& grid, int p, int q, int r) {
  const double* node = grid.Values + GridIndex(p, q, r);
  return {AxisDifference<Store>(node, GridStrideX, p + 1 == grid.NodesX),
          AxisDifference<Store>(node, GridStrideY, q + 1 == grid.NodesY),
          AxisDifference<Store>(node, GridStrideZ, r + 1 == grid.NodesZ)};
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

template <TStore Store>
inline double Blend(double atA, double atB, float t) {
  return Stored<Store>((1 - Extended(t)) * atA + Extended(t) * atB);
}

// The vertex on the edge from node (ax, ay, az) to node (bx, by, bz); returns its weight.
template <TStore Store>
inline float ComputeEdgeVertex(const TGridView& grid, int ax, int ay, int az, double valueA, int bx,
                               int by, int bz, double valueB, TVector3& vertex, TVector3& normal) {
  const float t = EdgeWeight(valueA, valueB);
  vertex = {Along(ax, bx, t), Along(ay, by, t), Along(az, bz, t)};
  const TVector3 atA = CornerDifference<Store>(grid, ax, ay, az);
  const TVector3 atB = CornerDifference<Store>(grid, bx, by, bz);
  normal = {Blend<Store>(atA.x, atB.x, t), Blend<Store>(atA.y, atB.y, t),
            Blend<Store>(atA.z, atB.z, t)};
  return t;
}

// An edge's code (see TSurfaceVertex) from its first node and the offsets of its second.
constexpr std::uint32_t EdgeCode(int ax, int ay, int az, int dx, int dy, int dz) {
  const std::uint32_t axis = dx != 0 ? 0 : dy != 0 ? 1 : 2;
  const std::uint32_t below = dx + dy + dz < 0 ? 1 : 0;
  return static_cast<std::uint32_t>(ax) | static_cast<std::uint32_t>(ay) << 7 |
         static_cast<std::uint32_t>(az) << 14 | axis << 21 | below << 23;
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
          array,
          static_cast<std::uint32_t>((reversed ? TEdgeCache::DirectionSize : 0) +
                                     static_cast<std::size_t>(CornerOffsetY[first]) * GridNodesMax +
                                     static_cast<std::size_t>(CornerOffsetX[first]))};
    }
  return slots;
}
constexpr auto EdgeSlots = MakeEdgeSlots();

// A case row recast for the cell loop: its distinct edges (an edge named in both
// directions counts twice), each looked up or computed once per cell, and for every vertex
// slot the edge it takes. A computed vertex is written into the first slot that takes it.
struct TCellProgram {
  struct TEdge {
    std::uint8_t A = 0;
    std::uint8_t B = 0;
    std::uint8_t Array = 0;
    std::uint8_t FirstTriangle = 0;
    std::uint8_t FirstSlot = 0;
    std::uint32_t Offset = 0;
    // The edge's code for the cell at node (0, 0, 0); a cell adds its own node.
    std::uint32_t Code = 0;
  };
  std::uint8_t TriangleCount = 0;
  std::uint8_t EdgeCount = 0;
  TEdge Edges[12];
  std::uint8_t SlotEdge[4][3] = {};
};

const std::array<TCellProgram, CubeCaseCount>& CellPrograms() {
  static const std::array<TCellProgram, CubeCaseCount> programs = [] {
    std::array<TCellProgram, CubeCaseCount> built{};
    for (std::size_t c = 0; c < built.size(); ++c) {
      const TCaseRow& row = CubeCaseTable[c];
      TCellProgram& program = built[c];
      program.TriangleCount = row.TriangleCount;
      for (int n = 0; n < row.TriangleCount; ++n)
        for (int s = 0; s < 3; ++s) {
          const TCornerPair pair = row.Triangles[n].Slot[s];
          int e = 0;
          while (e < program.EdgeCount &&
                 !(program.Edges[e].A == pair.A && program.Edges[e].B == pair.B)) {
            ++e;
          }
          if (e == program.EdgeCount) {
            const TEdgeSlot slot = EdgeSlots[pair.A][pair.B];
            program.Edges[program.EdgeCount++] = {
                pair.A,
                pair.B,
                slot.Array,
                static_cast<std::uint8_t>(n),
                static_cast<std::uint8_t>(s),
                slot.Offset,
                EdgeCode(CornerOffsetX[pair.A], CornerOffsetY[pair.A], CornerOffsetZ[pair.A],
                         CornerOffsetX[pair.B] - CornerOffsetX[pair.A],
                         CornerOffsetY[pair.B] - CornerOffsetY[pair.A],
                         CornerOffsetZ[pair.B] - CornerOffsetZ[pair.A])};
          }
          program.SlotEdge[n][s] = static_cast<std::uint8_t>(e);
        }
    }
    return built;
  }();
  return programs;
}

// ---- Face codes and counts --------------------------------------------------------------

// For every cell of a level of nodes, the four sign bits of its face in that level, in the
// bit order of corners 0..3 (or 4..7 once shifted by four), stored row by row along y so
// that the cell loop reads them in its own order.
// Returns whether every value of the level lies below half the double range.
bool ComputeFaceCodes(const double* level, int nx, int ny, std::uint8_t* codes) {
  std::uint8_t positive[GridNodesMax * GridNodesMax];
  // Plain integer steps on the values' bits, so that the loop vectorises (the comparison
  // with 0 does not, and took 40 % of polygonising the cylinder at N = 101).
  // The biased exponents plus 3, or-ed together: bit 11 comes up exactly when some
  // exponent is 2045 (that of 2^1022) or more.
  std::uint64_t exponents = 0;
  for (int i = 0; i < nx; ++i) {
    const double* row = level + static_cast<std::size_t>(i) * GridStrideX;
    std::uint8_t* signs = positive + i * GridNodesMax;
    for (int j = 0; j < ny; ++j) {
      const auto bits = std::bit_cast<std::uint64_t>(row[j]);
      // Sign bit of the or: set for a sign bit (negative, -0), for 0 (0 - 1 wraps) and for
      // a NaN (whose bits lie above those of infinity): exactly the values not above 0.
      const std::uint64_t notAboveZero = ((bits - 1) | bits | (0x7FF0000000000000ull - bits)) >> 63;
      signs[j] = static_cast<std::uint8_t>(notAboveZero ^ 1);
      exponents |= (bits >> 52 & 0x7FF) + 3;
    }
  }
  // The cells past the row's last, up to the next eight, read as empty: the counts and the
  // emission take cells eight at a time, and a wider grid of an earlier run left its codes
  // there (they were counted as triangles that nothing wrote).
  const int paddedCells = (nx - 1 + 7) / 8 * 8;
  for (int j = 0; j + 1 < ny; ++j) {
    std::memset(codes + j * FaceCodeRowLength + (nx - 1), 0,
                static_cast<std::size_t>(paddedCells - (nx - 1)));
  }
  for (int i = 0; i + 1 < nx; ++i) {
    const std::uint8_t* here = positive + i * GridNodesMax;
    const std::uint8_t* next = here + GridNodesMax;
    for (int j = 0; j + 1 < ny; ++j) {
      codes[j * FaceCodeRowLength + i] =
          static_cast<std::uint8_t>(here[j] | next[j] << 1 | next[j + 1] << 2 | here[j + 1] << 3);
    }
  }
  return (exponents & 0x800) == 0;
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

// Marks the faces of a level that have a node with a domain error (see UndefinedFaces).
void ComputeUndefinedFaces(const std::uint8_t* errors, int nx, int ny, std::uint8_t* faces) {
  for (int i = 0; i + 1 < nx; ++i) {
    const std::uint8_t* here = errors + static_cast<std::size_t>(i) * GridStrideX;
    const std::uint8_t* next = here + GridStrideX;
    for (int j = 0; j + 1 < ny; ++j) {
      const bool undefined = (here[j] | next[j] | next[j + 1] | here[j + 1]) != 0;
      faces[j * FaceCodeRowLength + i] = undefined ? 0xFF : 0;
    }
  }
}

// The case word of eight cells with every cell that has an undefined face made empty; the
// skip levels are null when no cell is skipped.
inline std::uint64_t KeptCaseWord(const std::uint8_t* lower, const std::uint8_t* upper,
                                  const std::uint8_t* lowerSkip, const std::uint8_t* upperSkip) {
  const std::uint64_t cases = CaseWord(lower, upper);
  if (!lowerSkip) return cases;
  std::uint64_t lowerWord, upperWord;
  std::memcpy(&lowerWord, lowerSkip, 8);
  std::memcpy(&upperWord, upperSkip, 8);
  return cases & ~(lowerWord | upperWord);
}

std::int64_t CountLayer(const std::uint8_t* lower, const std::uint8_t* upper, int cellsX,
                        int cellsY, const std::uint8_t* lowerSkip, const std::uint8_t* upperSkip) {
  std::int64_t triangles = 0;
  for (int j = 0; j < cellsY; ++j) {
    const std::uint8_t* lowerRow = lower + j * FaceCodeRowLength;
    const std::uint8_t* upperRow = upper + j * FaceCodeRowLength;
    const std::size_t skipRow = static_cast<std::size_t>(j) * FaceCodeRowLength;
    for (int first = 0; first < cellsX; first += 8) {
      std::uint64_t cases =
          lowerSkip ? KeptCaseWord(lowerRow + first, upperRow + first, lowerSkip + skipRow + first,
                                   upperSkip + skipRow + first)
                    : CaseWord(lowerRow + first, upperRow + first);
      if (AllCellsEmpty(cases)) continue;
      for (int n = 0; n < 8; ++n, cases >>= 8)
        triangles += CubeCaseTable[cases & 0xFF].TriangleCount;
    }
  }
  return triangles;
}

// ---- Emission ---------------------------------------------------------------------------

// Reads one value of every cache line of a level's rows.
double TouchLevel(const TGridView& grid, int level) {
  const double* values = grid.Values + static_cast<std::size_t>(level) * GridStrideZ;
  double sum = 0;
  for (int i = 0; i < grid.NodesX; ++i) {
    const double* row = values + static_cast<std::size_t>(i) * GridStrideX;
    for (int j = 0; j < grid.NodesY; j += 8) sum += row[j];
  }
  return sum;
}

struct TEdgeArrayView {
  TSlot* Slots;
  TSlot First;  // slot number at which the array was begun
};

// Writes the triangles of the cell layers first..last-1 into list from position `from` on,
// in cell order, and the vertices they take first into block, whose places carry
// blockBit. The vertex at place p of the block has the slot number base + p; block has
// room for three vertices per triangle, so that it never moves.
template <TStore Store>
void EmitLayers(const TGridView& grid, const std::uint8_t* faceCodes,
                const std::uint8_t* undefinedFaces, const std::int64_t* layerTriangles, int first,
                int last, TEdgeCache& cache, TTriangleCorners* list, std::int64_t from,
                std::vector<TSurfaceVertex>& block, TVertexIndex blockBit, TSlot base,
                const TLayerCheck& beforeLayer) {
  const int cellsX = grid.NodesX - 1;
  const int cellsY = grid.NodesY - 1;
  TTriangleCorners* out = list + from;
  const auto& programs = CellPrograms();
  const auto slotNow = [&] { return base + static_cast<TSlot>(block.size()); };
  const auto arrayAt = [&](int index, TSlot firstSlot) {
    return TEdgeArrayView{
        cache.Slots.data() + static_cast<std::size_t>(index) * TEdgeCache::ArraySize, firstSlot};
  };
  // The two node levels' arrays swap roles as the layers move up.
  int lowerLevel = 0;
  TSlot lowerFirst = slotNow();
  for (int k = first; k < last; ++k) {
    if (beforeLayer) beforeLayer(k);
    [[maybe_unused]] const TTriangleCorners* layerOut = out;
    const int upperLevel = 1 - lowerLevel;
    const TSlot upperFirst = slotNow();
    TEdgeArrayView arrays[TEdgeCache::ArrayCount];
    arrays[LowerX] = arrayAt(2 * lowerLevel, lowerFirst);
    arrays[LowerY] = arrayAt(2 * lowerLevel + 1, lowerFirst);
    arrays[UpperX] = arrayAt(2 * upperLevel, upperFirst);
    arrays[UpperY] = arrayAt(2 * upperLevel + 1, upperFirst);
    arrays[AlongZ] = arrayAt(4, upperFirst);

    // The differences at the layer's upper corners read the level above it, which the
    // cell loop would otherwise fetch from memory one scattered line at a time; one
    // sequential sweep lets the hardware stream it in. (With the sine-cosine surface at
    // N = 101, 2800 triangles a layer, the stalls on that level took a quarter of the
    // loop.) A layer with few triangles reads too few lines to repay the sweep. Only a
    // checked grid computes the differences here; the others leave them to the drawing.
    if (Store == TStore::Checked && k + 2 < grid.NodesZ &&
        layerTriangles[k] * 8 > static_cast<std::int64_t>(grid.NodesX) * grid.NodesY) {
      cache.Touched += TouchLevel(grid, k + 2);
    }
    const std::uint8_t* lower = faceCodes + static_cast<std::size_t>(k) * FaceCodeLevelSize;
    const std::uint8_t* upper = lower + FaceCodeLevelSize;
    const std::uint8_t* lowerSkip =
        undefinedFaces ? undefinedFaces + static_cast<std::size_t>(k) * FaceCodeLevelSize : nullptr;
    const std::uint8_t* upperSkip = lowerSkip ? lowerSkip + FaceCodeLevelSize : nullptr;
    for (int j = 0; j < cellsY; ++j) {
      const std::uint8_t* lowerRow = lower + j * FaceCodeRowLength;
      const std::uint8_t* upperRow = upper + j * FaceCodeRowLength;
      const std::size_t skipRow = static_cast<std::size_t>(j) * FaceCodeRowLength;
      for (int firstCell = 0; firstCell < cellsX; firstCell += 8) {
        if (lowerSkip ? AllCellsEmpty(KeptCaseWord(lowerRow + firstCell, upperRow + firstCell,
                                                   lowerSkip + skipRow + firstCell,
                                                   upperSkip + skipRow + firstCell))
                      : AllCellsEmpty(CaseWord(lowerRow + firstCell, upperRow + firstCell))) {
          continue;
        }
        const int endCell = std::min(firstCell + 8, cellsX);
        for (int i = firstCell; i < endCell; ++i) {
          if (lowerSkip && (lowerSkip[skipRow + static_cast<std::size_t>(i)] |
                            upperSkip[skipRow + static_cast<std::size_t>(i)]) != 0) {
            continue;
          }
          const auto caseIndex = static_cast<std::uint8_t>(lowerRow[i] | upperRow[i] << 4);
          const TCellProgram& program = programs[caseIndex];
          if (program.TriangleCount == 0) continue;
          const std::size_t cellEntry =
              static_cast<std::size_t>(j) * GridNodesMax + static_cast<std::size_t>(i);
          const double* cellNode = grid.Values + GridIndex(i, j, k);
          const std::uint32_t cellCode = EdgeCode(i, j, k, 1, 0, 0);
          TVertexIndex corner[12];
          for (int e = 0; e < program.EdgeCount; ++e) {
            const TCellProgram::TEdge& edge = program.Edges[e];
            const TEdgeArrayView& array = arrays[edge.Array];
            TSlot& known = array.Slots[cellEntry + edge.Offset];
            if (known >= array.First) {
              corner[e] = blockBit | (known - base);
              continue;
            }
            const int a = edge.A, b = edge.B;
            float weight;
            if constexpr (Store == TStore::Checked) {
              // Computed whole for the faults it may raise, in the plain loop's order; the
              // vertex keeps only its weight.
              TVector3 vertex, normal;
              weight = ComputeEdgeVertex<Store>(
                  grid, i + CornerOffsetX[a], j + CornerOffsetY[a], k + CornerOffsetZ[a],
                  cellNode[CornerNodeOffsets[a]], i + CornerOffsetX[b], j + CornerOffsetY[b],
                  k + CornerOffsetZ[b], cellNode[CornerNodeOffsets[b]], vertex, normal);
            } else {
              weight = EdgeWeight(cellNode[CornerNodeOffsets[a]], cellNode[CornerNodeOffsets[b]]);
            }
            known = slotNow();
            corner[e] = blockBit | static_cast<TVertexIndex>(block.size());
            block.push_back({cellCode + edge.Code, weight});
          }
          for (int n = 0; n < program.TriangleCount; ++n, ++out) {
            for (int s = 0; s < 3; ++s) out->Corner[s] = corner[program.SlotEdge[n][s]];
          }
        }
      }
    }
    // The list was sized by the counts, and nothing else writes its entries: a layer that
    // wrote fewer would leave entries unwritten, one that wrote more would overwrite the
    // next layer's.
    TSURF_CHECK(out - layerOut == layerTriangles[k]);
    lowerLevel = upperLevel;
    lowerFirst = upperFirst;
  }
}

// ---- Sharing the work between the cores ---------------------------------------------------

// A second thread pays only for large passes: starting it costs some 50 microseconds on
// an idle machine, and on a busy one it may wait milliseconds for its core, holding up
// the chunk it has taken. (On this machine, busy, N = 51 took 9 ms with two threads for
// the 0.5 ms of one.) The sign codes of every level are shared out from this many cells
// on, the triangles from this many triangles on.
constexpr long ParallelCodesMin = 500000;
constexpr std::int64_t ParallelTrianglesMin = 100000;
// The layers are dealt out in this many runs of neighbouring layers, taken in order by
// whichever core is free, so that a core slowed by other work holds up little. Each run
// starts its edge cache afresh, which costs a level's vertices over again.
constexpr int ChunkCount = 8;

// Calls work(chunk, core) for chunk = 0..chunks-1, each chunk once, on both cores when
// `parallel` and cores are given, else on this thread in order. Rethrows what the lowest
// chunk that threw threw: every chunk below it has run to its end, so that is the fault a
// one-by-one order would have met first.
template <typename TWork>
void RunChunks(TCoreShare* cores, bool parallel, int chunks, const TWork& work) {
  if (cores != nullptr && parallel) {
    cores->Share(static_cast<std::size_t>(chunks),
                 [&](std::size_t chunk, int core) { work(static_cast<int>(chunk), core); });
    return;
  }
  for (int chunk = 0; chunk < chunks; ++chunk) work(chunk, 0);
}

void EnsureWork(std::unique_ptr<TPolygoniseWork>& work) {
  if (work) return;
  work = std::make_unique<TPolygoniseWork>();
  // Zeroed once, as they are made: a small grid touches only the pages it reaches.
  work->FaceCodes = TZeroedBuffer<std::uint8_t>(GridNodesMax * FaceCodeLevelSize);
  for (auto& codes : work->LastLevelCodes) codes = TZeroedBuffer<std::uint8_t>(FaceCodeLevelSize);
  constexpr std::size_t cacheSize = TEdgeCache::ArrayCount * TEdgeCache::ArraySize;
  work->CacheSlots = TZeroedBuffer<TSlot>(2 * cacheSize);
  for (int core = 0; core < 2; ++core) {
    work->Caches[core].Slots = std::span(work->CacheSlots).subspan(core * cacheSize, cacheSize);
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
  const TGridView grid{surface.SampleGrid.data(), surface.NodesX, surface.NodesY, surface.NodesZ};
  const int ax = TruncateOrFault(a.X), ay = TruncateOrFault(a.Y), az = TruncateOrFault(a.Z);
  const int bx = TruncateOrFault(b.X), by = TruncateOrFault(b.Y), bz = TruncateOrFault(b.Z);
  assert(ax >= 0 && ax < grid.NodesX && ay >= 0 && ay < grid.NodesY && az >= 0 && az < grid.NodesZ);
  assert(bx >= 0 && bx < grid.NodesX && by >= 0 && by < grid.NodesY && bz >= 0 && bz < grid.NodesZ);
  ComputeEdgeVertex<TStore::Checked>(grid, ax, ay, az, a.Value, bx, by, bz, b.Value, vertex,
                                     normal);
}

TVector3 TSurface::Position(const TSurfaceVertex& vertex) const {
  const TEdgeNodes nodes = NodesOfEdge(vertex.Edge);
  return {Along(nodes.A[0], nodes.B[0], vertex.Weight),
          Along(nodes.A[1], nodes.B[1], vertex.Weight),
          Along(nodes.A[2], nodes.B[2], vertex.Weight)};
}

TVector3 TSurface::Normal(const TSurfaceVertex& vertex) const {
  const TGridView grid{SampleGrid.data(), NodesX, NodesY, NodesZ};
  const TEdgeNodes nodes = NodesOfEdge(vertex.Edge);
  // Polygonising computed the same values checked, or on a grid whose values cannot
  // overflow, so a check could never fire here: the drawing asks this of every vertex.
  const TVector3 atA =
      CornerDifference<TStore::Unchecked>(grid, nodes.A[0], nodes.A[1], nodes.A[2]);
  const TVector3 atB =
      CornerDifference<TStore::Unchecked>(grid, nodes.B[0], nodes.B[1], nodes.B[2]);
  const float t = vertex.Weight;
  return {Blend<TStore::Unchecked>(atA.x, atB.x, t), Blend<TStore::Unchecked>(atA.y, atB.y, t),
          Blend<TStore::Unchecked>(atA.z, atB.z, t)};
}

TSurfaceTriangle TSurface::Triangle(std::size_t t) const {
  TSurfaceTriangle triangle;
  for (int s = 0; s < 3; ++s) {
    const TSurfaceVertex& vertex = VertexAt(TriangleList[t].Corner[s]);
    triangle.Vertex[s] = Position(vertex);
    triangle.Normal[s] = Normal(vertex);
  }
  return triangle;
}

void PolygoniseCells(TSurface& surface, TCoreShare* cores, const TLayerCheck& beforeLayer) {
  const TGridView grid{surface.SampleGrid.data(), surface.NodesX, surface.NodesY, surface.NodesZ};
  assert(grid.NodesX >= 2 && grid.NodesX <= GridNodesMax);
  assert(grid.NodesY >= 2 && grid.NodesY <= GridNodesMax);
  assert(grid.NodesZ >= 2 && grid.NodesZ <= GridNodesMax);
  EnsureWork(surface.polygoniseWork_);
  TPolygoniseWork& work = *surface.polygoniseWork_;
  auto& list = surface.TriangleList;
  surface.TriangleCount = 0;

  const int nx = grid.NodesX, ny = grid.NodesY, nz = grid.NodesZ;
  const int layers = nz - 1;
  const bool twoCores = cores != nullptr && std::thread::hardware_concurrency() >= 2;
  const bool parallelCodes =
      twoCores && static_cast<long>(nx - 1) * (ny - 1) * layers >= ParallelCodesMin;
  // The first layer of chunk c of n.
  const auto chunkStart = [&](int chunk, int chunks) { return chunk * layers / chunks; };
  std::uint8_t* codes = work.FaceCodes.data();
  const auto levelCodes = [&](int level) {
    return codes + static_cast<std::size_t>(level) * FaceCodeLevelSize;
  };
  const auto levelValues = [&](int level) {
    return grid.Values + static_cast<std::size_t>(level) * GridStrideZ;
  };

  // The faces with an undefined node, before the counts that leave their cells out.
  const std::uint8_t* undefinedFaces = nullptr;
  if (surface.SkipUndefinedCells) {
    if (work.UndefinedFaces.size() == 0) {
      work.UndefinedFaces = TZeroedBuffer<std::uint8_t>(GridNodesMax * FaceCodeLevelSize);
    }
    for (int level = 0; level < nz; ++level) {
      ComputeUndefinedFaces(
          surface.NodeErrors.data() + static_cast<std::size_t>(level) * GridStrideZ, nx, ny,
          work.UndefinedFaces.data() + static_cast<std::size_t>(level) * FaceCodeLevelSize);
    }
    undefinedFaces = work.UndefinedFaces.data();
  }
  const auto levelSkip = [&](int level) {
    return undefinedFaces ? undefinedFaces + static_cast<std::size_t>(level) * FaceCodeLevelSize
                          : nullptr;
  };

  // Pass 1: the sign codes of every level and the triangles of every layer. A chunk of
  // layers writes the codes of its own lower levels; the level above its last layer
  // belongs to the next chunk, so it works that one out again in a copy of its own (the
  // last chunk has no next and writes it in place).
  const int codeChunks = parallelCodes ? std::min(ChunkCount, layers) : 1;
  bool chunkModerate[ChunkCount] = {};
  // The list is dropped before anything can end the work, so that it is empty then.
  list.Clear();
  for (auto& block : surface.VertexBlocks) block.clear();
  RunChunks(cores, parallelCodes, codeChunks, [&](int chunk, int core) {
    const int first = chunkStart(chunk, codeChunks), last = chunkStart(chunk + 1, codeChunks);
    bool moderate = true;
    for (int level = first; level < last; ++level) {
      if (beforeLayer) beforeLayer(level);
      moderate &= ComputeFaceCodes(levelValues(level), nx, ny, levelCodes(level));
    }
    std::uint8_t* top = last == layers ? levelCodes(last) : work.LastLevelCodes[core].data();
    moderate &= ComputeFaceCodes(levelValues(last), nx, ny, top);
    chunkModerate[chunk] = moderate;
    for (int k = first; k < last; ++k) {
      const std::uint8_t* upper = k + 1 == last ? top : levelCodes(k + 1);
      work.LayerTriangles[static_cast<std::size_t>(k)] =
          CountLayer(levelCodes(k), upper, nx - 1, ny - 1, levelSkip(k), levelSkip(k + 1));
    }
  });

  // Pass 2: every triangle written straight into its place in the list.
  std::int64_t total = 0;
  std::array<std::int64_t, GridNodesMax> layerStart{};
  for (int k = 0; k < layers; ++k) {
    layerStart[static_cast<std::size_t>(k)] = total;
    total += work.LayerTriangles[static_cast<std::size_t>(k)];
  }
  const bool parallelTriangles = twoCores && total >= ParallelTrianglesMin;
  // The list's old triangles were dropped before it is sized, so that growing it copies
  // nothing; its entries and the blocks' room are first written by the cores that emit.
  try {
    list.SizeUnwritten(static_cast<std::size_t>(total));
    for (int core = 0; core < (parallelTriangles ? 2 : 1); ++core) {
      surface.VertexBlocks[core].reserve(3 * static_cast<std::size_t>(total));
    }
  } catch (const std::bad_alloc&) {
    list.Clear();
    throw TMemoryShortage(total);
  }
  // Slot numbers never repeat, so the caches' entries from earlier runs are all too old
  // to be taken for this run's, also after a fault midway.
  if (work.NextSlot > std::numeric_limits<TSlot>::max() - 4 * static_cast<TSlot>(total) - 4) {
    // Once in thousands of runs the numbers would wrap: forget every entry and restart.
    for (TEdgeCache& cache : work.Caches) std::fill(cache.Slots.begin(), cache.Slots.end(), 0);
    work.NextSlot = 1;
  }
  const TSlot base = work.NextSlot;
  // A core's slot numbers run from base up by one per vertex, at most three per triangle.
  work.NextSlot += 4 * static_cast<TSlot>(total) + 4;
  const bool moderate =
      std::all_of(chunkModerate, chunkModerate + codeChunks, [](bool m) { return m; });
  const int triangleChunks = parallelTriangles ? std::min(ChunkCount, layers) : 1;
  try {
    RunChunks(cores, parallelTriangles, triangleChunks, [&](int chunk, int core) {
      const int first = chunkStart(chunk, triangleChunks),
                last = chunkStart(chunk + 1, triangleChunks);
      const std::int64_t from = layerStart[static_cast<std::size_t>(first)];
      const TVertexIndex blockBit = core == 0 ? 0 : VertexBlockBit;
      if (moderate) {
        EmitLayers<TStore::Unchecked>(grid, codes, undefinedFaces, work.LayerTriangles.data(),
                                      first, last, work.Caches[core], list.data(), from,
                                      surface.VertexBlocks[core], blockBit, base, beforeLayer);
      } else {
        EmitLayers<TStore::Checked>(grid, codes, undefinedFaces, work.LayerTriangles.data(), first,
                                    last, work.Caches[core], list.data(), from,
                                    surface.VertexBlocks[core], blockBit, base, beforeLayer);
      }
    });
  } catch (...) {
    list.Clear();
    for (auto& block : surface.VertexBlocks) block.clear();
    throw;
  }
  surface.TriangleCount = static_cast<std::int32_t>(total);
}

}  // namespace tsurf
