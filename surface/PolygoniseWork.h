#pragma once
// The polygoniser's working memory (internal to surface/): a TSurface keeps one so that
// repeated runs reuse it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "base/FreshMemory.h"
#include "surface/Surface.h"

namespace tsurf {

// Cells per row of a face-code level, a multiple of eight so that a row is scanned a word
// of eight cells at a time; the cells past a row's end are given the code 0.
inline constexpr int FaceCodeRowLength = 104;
inline constexpr std::size_t FaceCodeLevelSize =
    static_cast<std::size_t>(FaceCodeRowLength) * (GridNodesMax - 1);

// Where the vertices already computed for the edges of the current layer of cells lie in
// the triangle list, so that the up to four cells around an edge compute it once for each
// direction in which the case table names it. An entry holds a slot number: a running
// count of vertex slots (4 per triangle) that restarts only when it would wrap, with every
// entry cleared, so an entry is valid exactly when it was written after its array was last
// begun (a core takes its layers in order). 32 bits keep the arrays in the second-level
// cache.
using TSlot = std::uint32_t;
// A run numbers at most four slots per triangle and four more: the largest grid's must fit
// many times over, or the numbers would wrap within one run.
static_assert(4 * TrianglesMax + 4 < std::numeric_limits<TSlot>::max() / 16,
              "slot numbers must not wrap within a run");

struct TEdgeCache {
  // Per array: both directions of the edges starting at each node of a level.
  static constexpr std::size_t DirectionSize =
      static_cast<std::size_t>(GridNodesMax) * GridNodesMax;
  static constexpr std::size_t ArraySize = 2 * DirectionSize;
  // x edges and y edges of two node levels, then the z edges between them.
  static constexpr int ArrayCount = 5;

  // This core's part of TPolygoniseWork::CacheSlots.
  std::span<TSlot> Slots;
  // A sum of values read only to bring them into the cache; kept so that the reading stays.
  double Touched = 0;
};

struct TPolygoniseWork {
  // Per level of nodes, the sign bits of every cell's face in that level.
  // The cells past a row's end stay 0 (see FaceCodeRowLength) where no grid reached them.
  TZeroedBuffer<std::uint8_t> FaceCodes;
  // Only for a surface that skips undefined cells, made at its first such polygonising: per
  // level of nodes, 0xFF for every cell whose face in that level has a node with a domain
  // error, else 0 (laid out as FaceCodes).
  TZeroedBuffer<std::uint8_t> UndefinedFaces;
  // Per core, the face codes of the level just above its chunk of layers.
  TZeroedBuffer<std::uint8_t> LastLevelCodes[2];
  std::array<std::int64_t, GridNodesMax> LayerTriangles{};
  // Per core.
  TEdgeCache Caches[2];
  // Both caches' entries in one block: large enough to come on one 2 MB page, which a
  // fresh process touches once instead of some two hundred small pages. Zero (older than
  // every run's first slot number) until written.
  TZeroedBuffer<TSlot> CacheSlots;
  // The slot number the next run starts from.
  TSlot NextSlot = 1;
};

}  // namespace tsurf
