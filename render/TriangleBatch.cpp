// Many triangles at once: prepared on both cores, then filled in list order with the picture
// shared between the cores by rows.

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <memory>
#include <new>

#include "base/CoreShare.h"
#include "base/Numeric.h"
#include "render/FillKernel.h"
#include "render/Graph3d.h"

namespace tsurf {

namespace {

// Triangles are prepared in units taken by whichever core is free, the first core from the
// front of the list, the second from its end: a long list in units of PrepareUnitMax
// triangles, a shorter one in about eight units of at least PrepareUnitMin.
constexpr std::size_t PrepareUnitMax = 4096;
constexpr std::size_t PrepareUnitMin = 256;
// Per chunk of this many triangles the batch notes the rows they fill, so that a band of
// rows passes over the chunks that have nothing in it. Neighbouring triangles of a surface
// lie close together in the picture.
constexpr std::size_t ChunkSize = 64;
static_assert(PrepareUnitMax % ChunkSize == 0 && PrepareUnitMin % ChunkSize == 0);
// The second core pays from this many triangles on: a wake-up costs some tens of
// microseconds, a triangle of a fine mesh about a tenth of one.
constexpr std::size_t ParallelTrianglesMin = 1024;
// The picture is cut into this many bands of rows per core, each with about the same
// number of triangle rows; a core slowed by other work then holds up little. Each band
// passes over every chunk that reaches into it, and a chunk's triangles lie along a line of
// the grid that crosses many bands: F3 at N = 101 met some six triangles outside a band
// for each one inside with four bands per core, three with two, which took 0.91 of the
// view-only run's time (with one, 0.88).
constexpr int BandsPerCore = 2;
constexpr int BandsMax = 2 * BandsPerCore;

struct TRowRange {
  std::int32_t Top;
  std::int32_t Bottom;
};

// The rows a triangle fills; those of a clipped one cut to the picture's height.
TRowRange RowsOf(const TPreparedTriangle& triangle, std::int32_t height) {
  const TRowRange rows{
      std::min({triangle.Corner[0].Y, triangle.Corner[1].Y, triangle.Corner[2].Y}),
      std::max({triangle.Corner[0].Y, triangle.Corner[1].Y, triangle.Corner[2].Y})};
  if (triangle.End != TTriangleEnd::Clip) return rows;
  return {std::max(rows.Top, 0), std::min(rows.Bottom, height - 1)};
}

bool IsFilled(TTriangleEnd end) { return end == TTriangleEnd::Fill || end == TTriangleEnd::Clip; }

// Fills the rows top..bottom of triangles 0 .. count - 1, in list order.
void FillBand(TPicture& image, const detail::TFillScratch& scratch, const detail::TBlend& blend,
              const TPreparedTriangle* triangles, const std::int32_t* chunkRows, std::size_t count,
              TRowRange band) {
  for (std::size_t first = 0, chunk = 0; first < count; first += ChunkSize, ++chunk) {
    const TRowRange rows{chunkRows[2 * chunk], chunkRows[2 * chunk + 1]};
    if (rows.Top > band.Bottom || rows.Bottom < band.Top) continue;
    // Only a chunk that reaches beyond the band has triangles outside it.
    const bool within = rows.Top >= band.Top && rows.Bottom <= band.Bottom;
    const std::size_t end = std::min(first + ChunkSize, count);
    for (std::size_t t = first; t < end; ++t) {
      const TPreparedTriangle& triangle = triangles[t];
      if (!IsFilled(triangle.End)) continue;
      if (!within) {
        const TRowRange range = RowsOf(triangle, image.Height());
        if (range.Top > band.Bottom || range.Bottom < band.Top) continue;
      }
      if (triangle.End == TTriangleEnd::Clip) {
        detail::FillClippedRows(image, blend, triangle.Corner, triangle.Color, band.Top,
                                band.Bottom);
      } else {
        detail::FillTriangleRows(image, scratch, blend, triangle.Corner, triangle.Color, band.Top,
                                 band.Bottom);
      }
    }
  }
}

}  // namespace

TDraw3D::TDraw3D() = default;
TDraw3D::~TDraw3D() = default;
TDraw3D::TDraw3D(TDraw3D&&) noexcept = default;
TDraw3D& TDraw3D::operator=(TDraw3D&&) noexcept = default;

void TDraw3D::ReleaseBatchMemory() { batch_.Release(); }

void TDraw3D::DrawTriangleBatch(std::size_t count, const TPrepareTriangles& prepare,
                                double transparency, TCoreShare* cores) {
  if (count == 0) return;
  // Left unwritten here: a page fault costs microseconds on this machine, and the cores that
  // prepare the triangles take their pages' faults in parallel.
  if (batch_.size() < count) batch_.SizeUnwritten(count);
  TPreparedTriangle* const batch = batch_.data();
  const std::size_t chunks = (count + ChunkSize - 1) / ChunkSize;
  if (chunkRows_.size() < 2 * chunks) chunkRows_.resize(2 * chunks);
  const std::int32_t height = Image.Height();
  for (auto& coverage : rowCoverage_) coverage.assign(static_cast<std::size_t>(height) + 1, 0);
  // Sized here, before the cores share them.
  const detail::TFillScratch scratch[2] = {FillScratch(0), FillScratch(1)};
  const bool twoCores = cores != nullptr && count >= ParallelTrianglesMin;

  // Preparing: a unit beyond a fault already met is never filled and is left alone.
  std::atomic<std::size_t> firstFault{count};
  const std::size_t unitSize = std::clamp((count / 8 + ChunkSize - 1) / ChunkSize * ChunkSize,
                                          PrepareUnitMin, PrepareUnitMax);
  const std::size_t units = (count + unitSize - 1) / unitSize;
  ShareUnits(cores, twoCores ? units : 1, [&](std::size_t unit, int core) {
    const std::size_t unitEnd = twoCores ? std::min((unit + 1) * unitSize, count) : count;
    for (std::size_t first = unit * unitSize; first < unitEnd; first += unitSize) {
      if (first > firstFault.load(std::memory_order_relaxed)) return;
      const std::size_t end = std::min(first + unitSize, unitEnd);
      prepare(core, first, end - first, batch + first);
      // The rows of each chunk, and how many triangles fill each row (as differences from
      // the row above), up to the first fault.
      std::int64_t* coverage = rowCoverage_[core].data();
      for (std::size_t chunkFirst = first; chunkFirst < end; chunkFirst += ChunkSize) {
        TRowRange rows{INT_MAX, INT_MIN};
        const std::size_t chunkEnd = std::min(chunkFirst + ChunkSize, end);
        std::size_t t = chunkFirst;
        for (; t < chunkEnd && !IsFault(batch[t].End); ++t) {
          if (!IsFilled(batch[t].End)) continue;
          const TRowRange range = RowsOf(batch[t], height);
          rows.Top = std::min(rows.Top, range.Top);
          rows.Bottom = std::max(rows.Bottom, range.Bottom);
          ++coverage[range.Top];
          --coverage[range.Bottom + 1];
        }
        chunkRows_[2 * (chunkFirst / ChunkSize)] = rows.Top;
        chunkRows_[2 * (chunkFirst / ChunkSize) + 1] = rows.Bottom;
        if (t < chunkEnd) {
          std::size_t seen = firstFault.load();
          while (t < seen && !firstFault.compare_exchange_weak(seen, t)) {
          }
          return;
        }
      }
    }
  });
  const std::size_t fillCount = firstFault.load();

  // Bands of rows with about equal numbers of triangle rows.
  std::int64_t total = 0;
  std::int64_t inRow = 0;
  for (std::int32_t y = 0; y < height; ++y) {
    inRow += rowCoverage_[0][y] + rowCoverage_[1][y];
    rowCoverage_[0][y] = inRow;
    total += inRow;
  }
  if (total > 0) {
    const int bandCount = twoCores ? BandsMax : 1;
    TRowRange bands[BandsMax];
    std::int64_t sum = 0;
    std::int32_t top = 0;
    int band = 0;
    for (std::int32_t y = 0; y < height && band < bandCount - 1; ++y) {
      sum += rowCoverage_[0][y];
      if (sum * bandCount >= total * (band + 1)) {
        bands[band++] = {top, y};
        top = y + 1;
      }
    }
    bands[band++] = {top, height - 1};

    const detail::TBlend blend = PrepareBlend(transparency);
    ShareUnits(cores, static_cast<std::size_t>(band), [&](std::size_t index, int core) {
      FillBand(Image, scratch[core], blend, batch, chunkRows_.data(), fillCount, bands[index]);
    });
  }
  if (fillCount < count) RaiseFault(FaultOfEnd(batch[fillCount].End));
}

}  // namespace tsurf
