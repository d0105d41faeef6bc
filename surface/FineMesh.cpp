#include "surface/FineMesh.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/CoreShare.h"
#include "base/Numeric.h"  // TFloatFault
#include "formula/Calcul.h"
#include "formula/FastFormula.h"
#include "formula/IntervalFormula.h"
#include "surface/CellLoops.h"
#include "surface/SharpFeature.h"

namespace tsurf {
namespace {

using detail::CornerOffset;
using detail::EdgeSlots;

constexpr std::uint32_t NoVertex = std::numeric_limits<std::uint32_t>::max();

// A vertex's zero is sought to this fraction of its edge.
constexpr double RootTolerance = 1e-9;
// Cell layers a slab cuts. A core holds four node layers whatever this is (see
// TSlabScratch), so that it bounds only the mesh a slab holds until it is handed on. The
// blocks a slab proves empty are as thick: at 8 they prove more of the gyroid's space empty
// than at 16 (at 1000 cells a side, 322 M nodes sampled against 333 M, the node layers
// sampled beyond each slab included), and its slabs held stay within 100 MB.
constexpr int SlabLayers = 8;
// Slabs cut and not yet handed on, at most: enough that a core finding the next slab to hand
// on still being cut by the other goes on with a later one.
constexpr int SlabsHeld = 4;
// A block proven empty by one interval evaluation is this many cells along x and y (and the
// slab's layers along z): 16 cells make an enclosure tight enough to prove most empty space
// around smooth surfaces, and few enough blocks that their evaluations cost nothing beside
// the sampling.
constexpr int BlockCells = 16;
// A vertex whose zero lies nearer to a node than this share of its edge is held there:
// closer, its triangles turn into slivers whose normals a file's single-precision corners
// no longer give (admesh corrected 49 facet normals of x^2-y^2*z at R = 45 with a hold of
// four single-precision steps, none at this share, which the export mesh's snapping also
// found best).
constexpr double HeldWeight = 1e-3;
// A loop's solution keeps this share of the cell from the cell's faces, as held vertices
// keep theirs from the nodes, so that no fan triangle lies in a face.
constexpr double SolutionMargin = 1e-3;

// f at one point, through the fast points (the engine's operations, the waves in double): false
// where f is undefined or faults.
class TPointField {
 public:
  TPointField(const TFastFormula& points, const TCalculForm& variables)
      : points_(points), variables_(variables) {}

  bool Value(double x, double y, double z, double& value) {
    ++Evaluations;
    return points_.Value(variables_, {x, y, z}, value, scratch_);
  }

  // Value at base with its coordinate along axis set to at. What does not depend on that
  // coordinate is kept for the next call on the same line: the edges along y of a row of
  // cells share it, and each edge's search evaluates its line several times.
  bool LineValue(const TVector3& base, int axis, double at, double& value) {
    ++Evaluations;
    TLine& line = lines_[axis];
    const std::uint64_t u = std::bit_cast<std::uint64_t>(axis == 0 ? base.y : base.x);
    const std::uint64_t w = std::bit_cast<std::uint64_t>(axis == 2 ? base.y : base.z);
    if (!line.Started || line.U != u || line.W != w) {
      points_.StartLine(variables_, {base.x, base.y, base.z}, axis, line.Line);
      line.Started = true;
      line.U = u;
      line.W = w;
    }
    return points_.LineValue(line.Line, at, value);
  }

  // f and its partials at one point; false where f is undefined or faults.
  bool Gradient(double x, double y, double z, TGradient& gradient) {
    ++Evaluations;
    gradient = points_.Gradient(variables_, {x, y, z});
    return gradient.HasValue();
  }

  std::int64_t Evaluations = 0;

 private:
  // A line started along one axis, and the other two coordinates' bits that name it.
  struct TLine {
    TFastFormula::TLine Line;
    bool Started = false;
    std::uint64_t U = 0, W = 0;
  };

  const TFastFormula& points_;
  const TCalculForm variables_;
  std::vector<double> scratch_;
  TLine lines_[3];
};

struct TGrid {
  std::array<int, 3> Cells{};
  // Node coordinates along each axis, in world units: the last one is the box's upper
  // bound itself.
  std::array<std::vector<double>, 3> Coordinate;
  std::size_t RowStride = 0;   // nodes along y
  std::size_t LayerNodes = 0;  // nodes of one z layer
  bool Closed = false;
  bool Normals = true;
  bool Prune = true;
  bool Sharp = true;
};

// A triangle of a fan from a feature point, its centre first: the edge opposite runs along
// a cell face, and the fan across that face may share a flip with it.
struct TFeatureTriangle {
  std::uint32_t Triangle = 0;  // in the slab's Triangles
  TVector3 Crease;             // the feature point's (see TFeaturePoint)
};

// Marks a vertex whose unit gradient is not worked out yet.
constexpr double UnknownGradient = std::numeric_limits<double>::quiet_NaN();

// One slab of cell layers K0..K1 - 1 and what it gives.
struct TSlab {
  int K0 = 0;
  int K1 = 0;
  bool First = false;
  bool Last = false;
  std::int64_t BoxesPruned = 0;
  // What the slab gives, numbered locally.
  std::vector<TVector3> Positions;  // world units
  std::vector<TMeshNormal> Normals;
  // Per vertex, the formula's unit gradient, 0 where it has none, UnknownGradient (x) until
  // a normal or a sharp loop needed it.
  std::vector<TVector3> Gradients;
  // Per vertex, where Gradients is not known yet, the sampled values' unit gradient or 0.
  std::vector<TVector3> Rough;
  std::vector<std::array<std::uint32_t, 3>> Triangles;
  std::vector<TFeatureTriangle> Features;
  std::int64_t CapTriangles = 0;
  // Vertices on the slab's lower plane (made by the slab below as well) and on its upper
  // plane (for the slab above): local number and plane key (node * 3 + kind, kind 0 the
  // node, 1 the edge along x, 2 along y).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Shared[2];
  std::int64_t NodesSampled = 0;
  std::int64_t UndefinedNodes = 0;
  std::int64_t NodesInside = 0;
  std::int64_t PointEvaluations = 0;
  std::int64_t DomainVertices = 0;
  std::int64_t HeldVertices = 0;
  std::int64_t CentreVertices = 0;
  std::int64_t SolutionVertices = 0;
  std::int64_t FeatureVertices = 0;
};

// The node layers a cell layer needs: its own two and one on either side, for the values
// beyond an edge that place its vertex and its normal.
constexpr int WindowLayers = 4;

// What one core cuts its slabs with, kept from slab to slab so that its layers are not
// allocated and cleared anew each time. Only the node layers around the cell layer being cut
// are held, node layer k in ring slot k % WindowLayers, so that a slab's thickness costs no
// memory beyond the mesh it gives.
struct TSlabScratch {
  // Value and whether f is undefined, at slot * LayerNodes + i * RowStride + j.
  std::vector<double> Values;
  std::vector<std::uint8_t> Undefined;
  // Whether the node was not sampled (1): then its value is only the sign the proof of its
  // blocks gave (see TSlabCutter::Known), or no one's below and above the slab's own layers.
  std::vector<std::uint8_t> Unsampled;
  // Per ring slot, the runs of nodes its layer sampled, which the next layer there marks
  // unsampled again: the node layers' fills cost what was sampled, not the layer.
  struct TRun {
    std::size_t At = 0;
    int Rows = 0;
    int Columns = 0;
  };
  std::vector<TRun> Runs[WindowLayers];
  // Of the sampled nodes, whether each lies outside (see TSlabCutter::Outside), 1 or 0.
  std::vector<std::uint8_t> Outside;
  // Per block of BlockCells x BlockCells cells (x slower): whether it was sampled, and
  // otherwise its proof in TSlabCutter's list.
  std::vector<std::uint8_t> BlockSampled;
  std::vector<std::int32_t> ProofOf;
  // The vertex numbers (local to the slab) of nodes and of edges within node layers (those
  // along x and y from one node side by side, which a cell mostly reads together), for two
  // layers (slot l & 1 holds local layer l), and of the edges up from the current one;
  // NoVertex between slabs. Touched lists the entries set since their layer was cleared, so
  // that clearing costs what the surface did rather than the whole layer.
  std::vector<std::uint32_t> NodeVertex[2];
  std::vector<std::array<std::uint32_t, 2>> LayerEdgeVertex[2];
  std::vector<std::uint32_t> UpEdgeVertex;
  std::vector<std::uint32_t*> Touched[2];
  std::vector<std::uint32_t*> TouchedUp;
};

enum : std::uint8_t { NodeSampled = 0, NodeUnsampled = 1 };

class TSlabCutter {
 public:
  TSlabCutter(const TGrid& grid, const TFastFormula& formula,
              const TIntervalFormula& differentiated, const TCalculForm& variables,
              TSlabScratch& scratch, TSlab& slab)
      : grid_(grid),
        formula_(formula),
        differentiated_(&differentiated),
        variables_(variables),
        field_(formula, variables),
        scratch_(scratch),
        slab_(slab) {}

  void Cut() {
    Prepare();
    slab_.Positions.clear();
    slab_.Normals.clear();
    slab_.Gradients.clear();
    slab_.Rough.clear();
    slab_.Triangles.clear();
    slab_.Features.clear();
    slab_.CapTriangles = 0;
    slab_.Shared[0].clear();
    slab_.Shared[1].clear();
    slab_.DomainVertices = 0;
    slab_.HeldVertices = 0;
    slab_.CentreVertices = 0;
    slab_.SolutionVertices = 0;
    slab_.FeatureVertices = 0;
    caps_.clear();
    cornersTaken_.clear();
    const int cellsX = grid_.Cells[0], cellsY = grid_.Cells[1], cellsZ = grid_.Cells[2];
    for (int k = base_; k <= std::min(top_, slab_.K0 + 2); ++k) SampleLayer(k);
    for (int k = slab_.K0; k < slab_.K1; ++k) {
      const int l = k - slab_.K0;
      // Node layer k + 2 takes the ring slot of k - 2, which no cell of this layer reads.
      if (l > 0 && k + 2 <= top_) SampleLayer(k + 2);
      if (l > 0) ClearLayer((l + 1) & 1);
      Clear(scratch_.TouchedUp);
      if (grid_.Closed && k == 0) CapPlane(0, 0);
      // A pruned block's cells have corners of one sign: none is cut.
      const int blocksY = (cellsY + BlockCells - 1) / BlockCells;
      const std::uint8_t* lowerLayer = scratch_.Outside.data() + Index({0, 0, l});
      const std::uint8_t* upperLayer = scratch_.Outside.data() + Index({0, 0, l + 1});
      for (int i = 0; i < cellsX; ++i) {
        const std::size_t row = static_cast<std::size_t>(i) * grid_.RowStride;
        const std::uint8_t *a = lowerLayer + row, *b = a + grid_.RowStride;
        const std::uint8_t *c = upperLayer + row, *d = c + grid_.RowStride;
        cut_.clear();
        for (int bj = 0; bj < blocksY; ++bj) {
          if (!scratch_.BlockSampled[static_cast<std::size_t>(i / BlockCells) *
                                         static_cast<std::size_t>(blocksY) +
                                     static_cast<std::size_t>(bj)])
            continue;
          const int j1 = std::min(cellsY, (bj + 1) * BlockCells);
          // Most cells have their eight corners on one side: told from the nodes' sides
          // alone, without their values, eight cells at once where the bytes' order allows
          // (a byte each: the count of its corners outside, 0 or 8 where none is cut; the
          // last node read is j + 8, within the block's).
          int j = bj * BlockCells;
          if constexpr (std::endian::native == std::endian::little) {
            for (; j + 8 <= j1; j += 8) {
              std::uint64_t cut =
                  (Bytes(a + j) + Bytes(a + j + 1) + Bytes(b + j) + Bytes(b + j + 1) +
                   Bytes(c + j) + Bytes(c + j + 1) + Bytes(d + j) + Bytes(d + j + 1)) &
                  0x0707070707070707u;
              cut = (cut | cut >> 1 | cut >> 2) & 0x0101010101010101u;
              for (; cut != 0; cut &= cut - 1) cut_.push_back(j + std::countr_zero(cut) / 8);
            }
          }
          for (; j < j1; ++j) {
            const int outside =
                a[j] + a[j + 1] + b[j] + b[j + 1] + c[j] + c[j + 1] + d[j] + d[j + 1];
            if (outside != 0 && outside != 8) cut_.push_back(j);
          }
        }
        // The vertex numbers and values a row's cut cells read were last touched a layer
        // ago: asked for all at once, their fetches overlap instead of each cell waiting.
        for (const int j : cut_) Prefetch(i, j, l);
        for (const int j : cut_) Cell(i, j, l);
      }
      if (grid_.Closed) {
        for (int side = 0; side < 2; ++side) {
          for (int j = 0; j < cellsY; ++j) CapSquare(0, side, {side * cellsX, j, l});
          for (int i = 0; i < cellsX; ++i) CapSquare(1, side, {i, side * cellsY, l});
        }
        if (k + 1 == cellsZ) CapPlane(1, l + 1);
      }
    }
    // The next slab on this core finds every vertex number cleared.
    ClearLayer(0);
    ClearLayer(1);
    Clear(scratch_.TouchedUp);
    slab_.CapTriangles = static_cast<std::int64_t>(caps_.size());
    slab_.Triangles.insert(slab_.Triangles.end(), caps_.begin(), caps_.end());
    slab_.PointEvaluations = field_.Evaluations;
  }

 private:
  // A node: i along x, j along y, l the slab's local layer.
  using TNode = std::array<int, 3>;

  // Node layers below K0 and above K1 are sampled as well where the box has them, for the
  // values on either side of an edge that place its vertex and its normal.
  std::size_t Index(const TNode& n) const {
    return static_cast<std::size_t>(static_cast<unsigned>(n[2] + slab_.K0) % WindowLayers) *
               grid_.LayerNodes +
           static_cast<std::size_t>(n[0]) * grid_.RowStride + static_cast<std::size_t>(n[1]);
  }
  std::size_t LayerIndex(const TNode& n) const {
    return static_cast<std::size_t>(n[0]) * grid_.RowStride + static_cast<std::size_t>(n[1]);
  }
  double Value(const TNode& n) const { return scratch_.Values[Index(n)]; }
  bool Undefined(const TNode& n) const { return scratch_.Undefined[Index(n)] != 0; }
  bool Outside(const TNode& n) const { return Undefined(n) || Value(n) > 0; }
  // Whether node n lies in the box and was sampled by this slab.
  bool Sampled(const TNode& n) const {
    const int k = n[2] + slab_.K0;
    return n[0] >= 0 && n[0] <= grid_.Cells[0] && n[1] >= 0 && n[1] <= grid_.Cells[1] &&
           k >= base_ && k <= top_ && scratch_.Unsampled[Index(n)] == NodeSampled;
  }
  double Coordinate(int axis, int index) const {
    return grid_.Coordinate[static_cast<std::size_t>(axis)][static_cast<std::size_t>(index)];
  }
  TVector3 NodePosition(const TNode& n) const {
    return {Coordinate(0, n[0]), Coordinate(1, n[1]), Coordinate(2, n[2] + slab_.K0)};
  }

  // Node layer k of the nodes from i0, j0 on, ni by nj of them, on the formula.
  void SampleNodes(int k, int i0, int ni, int j0, int nj) {
    const double* xs = grid_.Coordinate[0].data() + i0;
    const double* ys = grid_.Coordinate[1].data() + j0;
    const std::size_t corner =
        static_cast<std::size_t>(i0) * grid_.RowStride + static_cast<std::size_t>(j0);
    const double z = Coordinate(2, k);
    const std::size_t layer =
        static_cast<std::size_t>(static_cast<unsigned>(k) % WindowLayers) * grid_.LayerNodes;
    double* values = scratch_.Values.data() + layer + corner;
    std::uint8_t* undefined = scratch_.Undefined.data() + layer + corner;
    try {
      formula_.EvaluateLayer(variables_, z, xs, ni, ys, nj, values, grid_.RowStride, undefined);
    } catch (const TFloatFault&) {
      // A fault ends a run, but a fine mesh meets points the run never did: where f
      // faults it is as undefined as where it has a domain error.
      TPointField field(formula_, variables_);
      for (int i = 0; i < ni; ++i) {
        for (int j = 0; j < nj; ++j) {
          const std::size_t at =
              static_cast<std::size_t>(i) * grid_.RowStride + static_cast<std::size_t>(j);
          const bool defined = field.Value(xs[i], ys[j], z, values[at]);
          if (!defined) values[at] = ErrorValue;
          undefined[at] = defined ? 0 : 1;
        }
      }
    }
    std::uint8_t* unsampled = scratch_.Unsampled.data() + layer + corner;
    std::uint8_t* outside = scratch_.Outside.data() + layer + corner;
    // A node that an earlier run sampled as well counts once.
    const bool counted = Counted(k);
    std::int64_t undefinedNodes = 0, inside = 0;
    for (int i = 0; i < ni; ++i) {
      const std::size_t row = static_cast<std::size_t>(i) * grid_.RowStride;
      for (std::size_t at = row; at < row + static_cast<std::size_t>(nj); ++at) {
        const bool isUndefined = undefined[at] != 0;
        if (counted && unsampled[at] != NodeSampled) {
          undefinedNodes += isUndefined;
          inside += !isUndefined && values[at] < 0;
        }
        unsampled[at] = NodeSampled;
        outside[at] = isUndefined || values[at] > 0;
      }
    }
    scratch_.Runs[static_cast<unsigned>(k) % WindowLayers].push_back({layer + corner, ni, nj});
    slab_.UndefinedNodes += undefinedNodes;
    slab_.NodesInside += inside;
    slab_.NodesSampled += static_cast<std::int64_t>(ni) * nj;
  }

  // Whether node layer k's nodes count in this slab's figures: each node counts once, in the
  // lowest slab whose layers K0..K1 hold it.
  bool Counted(int k) const {
    return k <= slab_.K1 && k >= (slab_.First ? slab_.K0 : slab_.K0 + 1);
  }

  // Sizes the core's layers for the grid and proves the slab's blocks of BlockCells x
  // BlockCells cells and the slab's layers empty where it can: a block whose enclosure proves
  // f > 0, f <= 0 or undefined on its whole closed box holds no crossed edge and is never
  // sampled (see SampleLayer).
  void Prepare() {
    base_ = std::max(0, slab_.K0 - 1);
    top_ = std::min(grid_.Cells[2], slab_.K1 + 1);
    const std::size_t nodes = grid_.LayerNodes * WindowLayers;
    if (scratch_.Values.size() != nodes) {
      scratch_.Values.assign(nodes, 0);
      scratch_.Undefined.assign(nodes, 0);
      scratch_.Unsampled.assign(nodes, NodeUnsampled);
      for (auto& runs : scratch_.Runs) runs.clear();
      scratch_.Outside.assign(nodes, 0);
      for (int slot = 0; slot < 2; ++slot) {
        if (grid_.Closed) scratch_.NodeVertex[slot].assign(grid_.LayerNodes, NoVertex);
        scratch_.LayerEdgeVertex[slot].assign(grid_.LayerNodes, {NoVertex, NoVertex});
      }
      scratch_.UpEdgeVertex.assign(grid_.LayerNodes, NoVertex);
    }
    slab_.NodesSampled = 0;
    slab_.BoxesPruned = 0;
    slab_.UndefinedNodes = 0;
    slab_.NodesInside = 0;
    const int blocksX = (grid_.Cells[0] + BlockCells - 1) / BlockCells;
    const int blocksY = (grid_.Cells[1] + BlockCells - 1) / BlockCells;
    std::vector<std::uint8_t>& sampled = scratch_.BlockSampled;
    sampled.assign(static_cast<std::size_t>(blocksX) * static_cast<std::size_t>(blocksY), 1);
    scratch_.ProofOf.assign(sampled.size(), -1);
    proofs_.clear();
    if (!grid_.Prune) return;
    for (int bi = 0; bi < blocksX; ++bi) {
      for (int bj = 0; bj < blocksY; ++bj) {
        const int i0 = bi * BlockCells, i1 = std::min(grid_.Cells[0], i0 + BlockCells);
        const int j0 = bj * BlockCells, j1 = std::min(grid_.Cells[1], j0 + BlockCells);
        const TBox box{{Coordinate(0, i0), Coordinate(0, i1)},
                       {Coordinate(1, j0), Coordinate(1, j1)},
                       {Coordinate(2, slab_.K0), Coordinate(2, slab_.K1)}};
        const TBoxEnclosure enclosure = differentiated_->EvaluateBox(variables_, box);
        const bool undefined = enclosure.Fails();
        const bool outside = !enclosure.MayFail() && enclosure.Value.Lo > 0;
        const bool inside = !enclosure.MayFail() && enclosure.Value.Hi <= 0;
        if (!undefined && !outside && !inside) continue;
        sampled[static_cast<std::size_t>(bi) * blocksY + bj] = 0;
        scratch_.ProofOf[static_cast<std::size_t>(bi) * blocksY + bj] =
            static_cast<std::int32_t>(proofs_.size());
        ++slab_.BoxesPruned;
        proofs_.push_back({bi, bj, undefined ? ErrorValue : outside ? 1.0 : -1.0, undefined});
      }
    }
  }

  // Node layer k, base_ <= k <= top_, into its ring slot: the sampled blocks' nodes, each
  // run of them once; a pruned block's nodes keep no value of their own (see Known).
  void SampleLayer(int k) {
    const std::size_t layer =
        static_cast<std::size_t>(static_cast<unsigned>(k) % WindowLayers) * grid_.LayerNodes;
    std::vector<TSlabScratch::TRun>& runs = scratch_.Runs[static_cast<unsigned>(k) % WindowLayers];
    for (const TSlabScratch::TRun& run : runs) {
      for (int i = 0; i < run.Rows; ++i) {
        std::fill_n(
            scratch_.Unsampled.data() + run.At + static_cast<std::size_t>(i) * grid_.RowStride,
            run.Columns, NodeUnsampled);
      }
    }
    runs.clear();
    if (proofs_.empty()) {
      // The whole layer at once, which the engine works out fastest.
      SampleNodes(k, 0, grid_.Cells[0] + 1, 0, grid_.Cells[1] + 1);
    } else {
      // Each run of sampled blocks along y at once: the engine works out what depends on
      // y alone once for all the run's rows.
      const int blocksX = (grid_.Cells[0] + BlockCells - 1) / BlockCells;
      const int blocksY = (grid_.Cells[1] + BlockCells - 1) / BlockCells;
      for (int bi = 0; bi < blocksX; ++bi) {
        const std::uint8_t* sampled =
            scratch_.BlockSampled.data() + static_cast<std::size_t>(bi) * blocksY;
        for (int bj = 0; bj < blocksY; ++bj) {
          if (!sampled[bj]) continue;
          int end = bj + 1;
          while (end < blocksY && sampled[end]) ++end;
          const int i0 = bi * BlockCells, i1 = std::min(grid_.Cells[0], i0 + BlockCells);
          const int j0 = bj * BlockCells, j1 = std::min(grid_.Cells[1], end * BlockCells);
          SampleNodes(k, i0, i1 - i0 + 1, j0, j1 - j0 + 1);
          bj = end;
        }
      }
    }
    // The sampled nodes have counted as they were sampled; each pruned block counts the nodes
    // of its own that none was, without reading them: those from its lower corner up to the
    // next block's (its last ones too at the box's side), of which only those on its first
    // row and column can lie in a sampled block as well.
    if (!Counted(k)) return;
    const std::uint8_t* unsampled = scratch_.Unsampled.data() + layer;
    for (const TProof& proof : proofs_) {
      if (proof.Value > 0 && !proof.Undefined) continue;
      const int i0 = proof.Bi * BlockCells, j0 = proof.Bj * BlockCells;
      const int i1 = i0 + BlockCells >= grid_.Cells[0] ? grid_.Cells[0] + 1 : i0 + BlockCells;
      const int j1 = j0 + BlockCells >= grid_.Cells[1] ? grid_.Cells[1] + 1 : j0 + BlockCells;
      std::int64_t nodes = static_cast<std::int64_t>(i1 - i0) * (j1 - j0);
      const std::uint8_t* first = unsampled + static_cast<std::size_t>(i0) * grid_.RowStride;
      for (int j = j0; j < j1; ++j) nodes -= first[j] == NodeSampled;
      for (int i = i0 + 1; i < i1; ++i)
        nodes -= unsampled[static_cast<std::size_t>(i) * grid_.RowStride + j0] == NodeSampled;
      (proof.Undefined ? slab_.UndefinedNodes : slab_.NodesInside) += nodes;
    }
  }

  static std::uint64_t Bytes(const std::uint8_t* at) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
  }

  void Prefetch(int i, int j, int l) const {
    for (int di = 0; di < 2; ++di) {
      const std::size_t at = LayerIndex({i + di, j, l});
      __builtin_prefetch(&scratch_.LayerEdgeVertex[l & 1][at]);
      __builtin_prefetch(&scratch_.LayerEdgeVertex[(l + 1) & 1][at]);
      __builtin_prefetch(&scratch_.UpEdgeVertex[at]);
      __builtin_prefetch(&scratch_.Values[Index({i + di, j, l})]);
      __builtin_prefetch(&scratch_.Values[Index({i + di, j, l + 1})]);
    }
  }

  static void Clear(std::vector<std::uint32_t*>& touched) {
    for (std::uint32_t* id : touched) *id = NoVertex;
    touched.clear();
  }
  void ClearLayer(int slot) { Clear(scratch_.Touched[slot]); }

  // Records a vertex of a node (kind 0) or of an edge within a node layer (kind 1 + axis)
  // that lies on the slab's lower or upper plane.
  void NoteShared(std::uint32_t id, const TNode& n, int kind) {
    const auto key = static_cast<std::uint32_t>(LayerIndex(n) * 3 + static_cast<std::size_t>(kind));
    if (n[2] == 0 && !slab_.First) slab_.Shared[0].push_back({id, key});
    if (n[2] == slab_.K1 - slab_.K0 && !slab_.Last) slab_.Shared[1].push_back({id, key});
  }

  std::uint32_t AddVertex(const TVector3& position, const TMeshNormal& normal) {
    slab_.Positions.push_back(position);
    slab_.Normals.push_back(normal);
    slab_.Gradients.push_back({UnknownGradient, 0, 0});
    slab_.Rough.push_back({});
    return static_cast<std::uint32_t>(slab_.Positions.size() - 1);
  }

  static bool Normalise(TVector3& n) {
    const double length = std::sqrt(Dot(n, n));
    if (!(length > 0) || !std::isfinite(length)) return false;
    n = {n.x / length, n.y / length, n.z / length};
    return true;
  }
  static TMeshNormal Single(const TVector3& n) {
    return {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)};
  }

  // A node's vertex serves the caps alone: it faces out of the box.
  std::uint32_t NodeVertex(const TNode& n) {
    std::uint32_t& id = scratch_.NodeVertex[n[2] & 1][LayerIndex(n)];
    if (id != NoVertex) return id;
    scratch_.Touched[n[2] & 1].push_back(&id);
    const int global[3] = {n[0], n[1], n[2] + slab_.K0};
    TVector3 normal;
    double* component[3] = {&normal.x, &normal.y, &normal.z};
    for (int axis = 0; axis < 3; ++axis) {
      *component[axis] = global[axis] == 0 ? -1 : global[axis] == grid_.Cells[axis] ? 1 : 0;
    }
    Normalise(normal);
    id = AddVertex(NodePosition(n), Single(normal));
    NoteShared(id, n, 0);
    return id;
  }

  // The zero of f on the edge from node n (t = 0) to the next one along axis (t = 1), whose
  // values lie on either side of 0. line holds f at t = -1, 0, 1, 2 (the nodes before and
  // after the edge), known where have says so. The cubic through those values guesses the
  // zero to the fourth power of the cell, and its slope there makes the first Newton step;
  // from there secant steps on the formula itself, kept inside the bracket that every
  // evaluation narrows (regula falsi, then bisection, where they would leave it or f is
  // undefined), end once the next step is below an eighth of the tolerance or the bracket
  // is within it.
  double Root(const TVector3& base, int axis, double from, double to, const double (&line)[4],
              const bool (&have)[4]) {
    double tIn = 0, fIn = line[1], tOut = 1, fOut = line[2];
    if (fIn > 0) {
      std::swap(tIn, tOut);
      std::swap(fIn, fOut);
    }
    if (fIn == 0) return tIn;
    double guessSlope = 0;
    double t = Guess(line, have, guessSlope);
    bool outKnown = true;
    double lastT = 0, lastF = 0;
    bool haveLast = false;
    for (int iteration = 0; iteration < 100; ++iteration) {
      const double low = std::min(tIn, tOut), high = std::max(tIn, tOut);
      if (!(t > low && t < high)) {
        t = outKnown && iteration < 50 ? (tIn * fOut - tOut * fIn) / (fOut - fIn)
                                       : 0.5 * (low + high);
        if (!(t > low && t < high)) t = 0.5 * (low + high);
      }
      double value = 0;
      const bool defined = field_.LineValue(base, axis, from + t * (to - from), value);
      if (defined && value == 0) return t;
      if (!defined || value > 0) {
        tOut = t;
        fOut = value;
        outKnown = defined;
      } else {
        tIn = t;
        fIn = value;
      }
      if (std::fabs(tOut - tIn) <= RootTolerance) break;
      double next = 0.5 * (tIn + tOut);
      if (defined) {
        const double slope = haveLast ? (value - lastF) / (t - lastT) : guessSlope;
        const double step = -value / slope;
        if (std::isfinite(step)) {
          next = t + step;
          if (std::fabs(step) < RootTolerance / 8 && next >= std::min(tIn, tOut) &&
              next <= std::max(tIn, tOut)) {
            return next;
          }
        }
        lastT = t;
        lastF = value;
        haveLast = true;
      } else {
        haveLast = false;
      }
      t = next;
    }
    return 0.5 * (tIn + tOut);
  }

  // The zero in (0, 1) of the polynomial through the values line holds (see Root): Newton
  // from the linear zero; the linear zero where the polynomial leads elsewhere.
  static double Guess(const double (&line)[4], const bool (&have)[4], double& slope) {
    const double f0 = line[1], f1 = line[2];
    const double linear = f0 / (f0 - f1);
    double b = f1 - f0, c = 0, d = 0;
    if (have[0] && have[3]) {
      b = (-2 * line[0] - 3 * f0 + 6 * f1 - line[3]) / 6;
      c = (line[0] - 2 * f0 + f1) / 2;
      d = (-line[0] + 3 * f0 - 3 * f1 + line[3]) / 6;
    } else if (have[0]) {
      b = (f1 - line[0]) / 2;
      c = (line[0] - 2 * f0 + f1) / 2;
    } else if (have[3]) {
      b = (-3 * f0 + 4 * f1 - line[3]) / 2;
      c = (f0 - 2 * f1 + line[3]) / 2;
    }
    slope = f1 - f0;
    double t = linear;
    for (int iteration = 0; iteration < 8; ++iteration) {
      const double value = f0 + t * (b + t * (c + t * d));
      const double tangent = b + t * (2 * c + t * 3 * d);
      const double step = value / tangent;
      if (!std::isfinite(step)) return linear;
      t -= step;
      if (!(t > 0 && t < 1)) return linear;
    }
    slope = b + t * (2 * c + t * 3 * d);
    return t;
  }

  // Where f stops being defined on the edge, by bisection to the root's tolerance.
  double DomainEdge(const TVector3& base, int axis, double from, double to, bool definedAtStart) {
    double tDefined = definedAtStart ? 0 : 1, tUndefined = definedAtStart ? 1 : 0;
    while (std::fabs(tUndefined - tDefined) > RootTolerance) {
      const double t = 0.5 * (tDefined + tUndefined);
      double value = 0;
      (field_.LineValue(base, axis, from + t * (to - from), value) ? tDefined : tUndefined) = t;
    }
    return 0.5 * (tDefined + tUndefined);
  }

  // The gradient of the sampled values at a node: central differences where both
  // neighbours were sampled and are defined, one-sided where only one is, per world unit.
  TVector3 NodeGradient(const TNode& n) const {
    const std::size_t at = Index(n);
    const int index[3] = {n[0], n[1], n[2] + slab_.K0};
    const int first[3] = {0, 0, base_}, last[3] = {grid_.Cells[0], grid_.Cells[1], top_};
    // Whether the neighbour one step along axis (up or down) was sampled and is defined, and
    // where it lies in the layers.
    const auto usable = [&](int axis, int step, std::size_t& neighbour) {
      const int to = index[axis] + step;
      if (to < first[axis] || to > last[axis]) return false;
      if (axis == 2) {
        neighbour = Index({n[0], n[1], n[2] + step});
      } else {
        const std::size_t stride = axis == 0 ? grid_.RowStride : 1;
        neighbour = step > 0 ? at + stride : at - stride;
      }
      return scratch_.Unsampled[neighbour] == NodeSampled && scratch_.Undefined[neighbour] == 0;
    };
    double component[3];
    for (int axis = 0; axis < 3; ++axis) {
      std::size_t lowAt = at, highAt = at;
      int low = index[axis], high = index[axis];
      if (usable(axis, -1, lowAt)) {
        --low;
      } else {
        lowAt = at;
      }
      if (usable(axis, 1, highAt)) {
        ++high;
      } else {
        highAt = at;
      }
      const double span = Coordinate(axis, high) - Coordinate(axis, low);
      component[axis] = span > 0 ? (scratch_.Values[highAt] - scratch_.Values[lowAt]) / span : 0;
    }
    return {component[0], component[1], component[2]};
  }

  // The sampled values' gradient blended along the edge from node n (t = 0) to m (t = 1),
  // of unit length, or 0.
  TVector3 SampledGradient(const TNode& n, const TNode& m, double t) const {
    const TVector3 ga = NodeGradient(n), gb = NodeGradient(m);
    TVector3 gradient{(1 - t) * ga.x + t * gb.x, (1 - t) * ga.y + t * gb.y,
                      (1 - t) * ga.z + t * gb.z};
    return Normalise(gradient) ? gradient : TVector3{};
  }

  // The vertex of the grid edge from node n one step along axis; its ends lie on either
  // side of the surface, or one of them is undefined (closed meshes only).
  std::uint32_t EdgeVertex(const TNode& n, int axis) {
    std::uint32_t& id =
        axis == 2
            ? scratch_.UpEdgeVertex[LayerIndex(n)]
            : scratch_.LayerEdgeVertex[n[2] & 1][LayerIndex(n)][static_cast<std::size_t>(axis)];
    if (id != NoVertex) return id;
    (axis == 2 ? scratch_.TouchedUp : scratch_.Touched[n[2] & 1]).push_back(&id);
    TNode m = n;
    ++m[axis];
    const TVector3 base = NodePosition(n);
    const int global = n[axis] + (axis == 2 ? slab_.K0 : 0);
    const double from = Coordinate(axis, global), to = Coordinate(axis, global + 1);
    double t = 0;
    TVector3 along{};
    (axis == 0 ? along.x : axis == 1 ? along.y : along.z) = 1;
    const bool undefinedN = Undefined(n), undefinedM = Undefined(m);
    const bool domainEdge = undefinedN != undefinedM;
    if (domainEdge) {
      assert(grid_.Closed && "an open mesh leaves out the cells with undefined corners");
      t = DomainEdge(base, axis, from, to, !undefinedN);
      ++slab_.DomainVertices;
    } else {
      TNode before = n, after = m;
      --before[axis];
      ++after[axis];
      const double line[4] = {Sampled(before) ? Value(before) : 0, Value(n), Value(m),
                              Sampled(after) ? Value(after) : 0};
      const bool have[4] = {Sampled(before) && !Undefined(before), true, true,
                            Sampled(after) && !Undefined(after)};
      t = Root(base, axis, from, to, line, have);
    }
    const double held = HeldWeight;
    if (t < held || t > 1 - held) {
      t = std::clamp(t, held, 1 - held);
      ++slab_.HeldVertices;
    }
    TVector3 position = base;
    (axis == 0 ? position.x : axis == 1 ? position.y : position.z) = from + t * (to - from);
    // Out of the solid: toward the end that lies outside.
    const double outward = Outside(m) ? 1 : -1;
    TVector3 normal{along.x * outward, along.y * outward, along.z * outward};
    TGradient exact;
    TVector3 gradient;
    // The wall where f stops being defined has no gradient; nor has a vertex whose
    // gradient was sought and not found.
    TVector3 known{domainEdge || grid_.Normals ? 0 : UnknownGradient, 0, 0};
    if (!grid_.Normals) {
      normal = {};
    } else if (!domainEdge && field_.Gradient(position.x, position.y, position.z, exact) &&
               (gradient = {exact.Dx, exact.Dy, exact.Dz}, Normalise(gradient))) {
      normal = gradient;
      known = gradient;
    } else if (!domainEdge) {
      // Where the formula has no gradient (a crossing of sheets, a slope beyond the
      // doubles), the sampled values' differences blended along the edge stand for it.
      const TVector3 sampled = SampledGradient(n, m, t);
      if (sampled.x != 0 || sampled.y != 0 || sampled.z != 0) normal = sampled;
    }
    id = AddVertex(position, Single(normal));
    slab_.Gradients[id] = known;
    // Without normals the sampled differences tell which loops may be sharp, so that the
    // formula's gradient is sought only there (see AddFeatureFan).
    if (grid_.Sharp && !grid_.Normals && !domainEdge) slab_.Rough[id] = SampledGradient(n, m, t);
    if (axis != 2) NoteShared(id, n, 1 + axis);
    return id;
  }

  // The faces of a cell a position lies on, one bit each (see CellFaces).
  unsigned CellFacesOf(const TVector3& p, const TNode& cell) const {
    const double c[3] = {p.x, p.y, p.z};
    const int global[3] = {cell[0], cell[1], cell[2] + slab_.K0};
    unsigned faces = 0;
    for (int axis = 0; axis < 3; ++axis) {
      if (c[axis] == Coordinate(axis, global[axis])) faces |= 1u << (axis * 2);
      if (c[axis] == Coordinate(axis, global[axis] + 1)) faces |= 2u << (axis * 2);
    }
    return faces;
  }

  // As the export mesh does: the fan whose worst triangle is best, never along a face of
  // the cell, else a vertex in the loop's middle.
  void AddPolygon(const std::uint32_t* ids, int n, std::vector<std::array<std::uint32_t, 3>>& to,
                  const TNode* cell) {
    if (n < 3) return;
    if (n == 3) {
      to.push_back({ids[0], ids[1], ids[2]});
      return;
    }
    TVector3 corner[EdgeSlots];
    unsigned faces[EdgeSlots] = {};
    for (int m = 0; m < n; ++m) {
      corner[m] = slab_.Positions[ids[m]];
      if (cell) faces[m] = CellFacesOf(corner[m], *cell);
    }
    const int best = detail::BestFan(corner, faces, n);
    if (best < 0) {
      TVector3 centre{}, normal{};
      for (int m = 0; m < n; ++m) {
        const TVector3& p = corner[m];
        const TMeshNormal& g = slab_.Normals[ids[m]];
        centre = {centre.x + p.x / n, centre.y + p.y / n, centre.z + p.z / n};
        normal = {normal.x + g.x, normal.y + g.y, normal.z + g.z};
      }
      if (!Normalise(normal)) normal = {0, 0, 1};
      const std::uint32_t middle = AddVertex(centre, Single(normal));
      ++slab_.CentreVertices;
      for (int m = 0; m < n; ++m) to.push_back({middle, ids[m], ids[(m + 1) % n]});
      return;
    }
    for (int m = 1; m + 1 < n; ++m)
      to.push_back({ids[best], ids[(best + m) % n], ids[(best + m + 1) % n]});
  }

  void Cell(int i, int j, int l) {
    double value[8];
    int pattern = 0;
    bool undefined = false;
    for (int corner = 0; corner < 8; ++corner) {
      const TNode n{i + CornerOffset[corner][0], j + CornerOffset[corner][1],
                    l + CornerOffset[corner][2]};
      value[corner] = Value(n);
      undefined = undefined || Undefined(n);
      pattern |= Outside(n) << corner;
    }
    if (pattern == 0 || pattern == 255) return;
    // An open mesh ends where f stops being defined, as it ends on the box's faces.
    if (undefined && !grid_.Closed) return;
    const TNode cell{i, j, l};
    std::uint32_t loopIds[4][12];
    int loopLength[4];
    int loops = 0;
    detail::CutCell(
        pattern, value,
        [&](const int(&offset)[3], int axis) {
          return EdgeVertex({i + offset[0], j + offset[1], l + offset[2]}, axis);
        },
        [&](std::uint32_t* ids, int count) {
          std::copy_n(ids, count, loopIds[loops]);
          loopLength[loops++] = count;
        });
    // A cell with several loops keeps their own fans: feature points of two sheets in
    // one cell could put their fans through each other.
    if (grid_.Sharp && loops == 1 && AddFeatureFan(loopIds[0], loopLength[0], cell)) return;
    for (int loop = 0; loop < loops; ++loop) {
      if (loops == 1 && AddSolutionFan(loopIds[loop], loopLength[loop], cell)) continue;
      AddPolygon(loopIds[loop], loopLength[loop], slab_.Triangles, &cell);
    }
  }

  // Fans a smooth loop of SolutionLoopMin or more corners from its solution (see
  // LoopSolution), which must lie inside the cell, off its faces, and keep the fan from
  // folding; false leaves the loop to its own fan, as it does where the solution is the
  // loop's centroid (a flat loop, whose fan lies on the surface already). Inside the cell,
  // the fan meets no other cell's triangles; a cell of two loops keeps its own fans, since a
  // fan from one loop's solution could pass through the other sheet. The tangent planes are
  // the formula's: the sampled values' smear a crease over the cells beside it, which would
  // put the solutions of the flat loops there off their face (an octahedron's by up to 0.06
  // cell).
  bool AddSolutionFan(const std::uint32_t* ids, int n, const TNode& cell) {
    if (n < detail::SolutionLoopMin) return false;
    TVector3 point[12], normal[12];
    for (int m = 0; m < n; ++m) {
      point[m] = slab_.Positions[ids[m]];
      if (!UnitGradient(ids[m], normal[m])) return false;
    }
    TVector3 solution;
    const double least = RootTolerance * (Coordinate(0, 1) - Coordinate(0, 0));
    if (detail::TurnsSharply(normal, n) || !detail::LoopSolution(point, normal, n, least, solution))
      return false;
    const TVector3 lower = NodePosition(cell);
    const TVector3 upper = NodePosition({cell[0] + 1, cell[1] + 1, cell[2] + 1});
    const double p[3] = {solution.x, solution.y, solution.z}, low[3] = {lower.x, lower.y, lower.z},
                 high[3] = {upper.x, upper.y, upper.z};
    for (int axis = 0; axis < 3; ++axis) {
      const double margin = SolutionMargin * (high[axis] - low[axis]);
      if (!(p[axis] > low[axis] + margin && p[axis] < high[axis] - margin)) return false;
    }
    if (!detail::FanFollowsNormals(solution, point, normal, n)) return false;
    TVector3 gradient{};
    TGradient exact;
    if (grid_.Normals && !(field_.Gradient(solution.x, solution.y, solution.z, exact) &&
                           (gradient = {exact.Dx, exact.Dy, exact.Dz}, Normalise(gradient)))) {
      // Where the formula has none there, the corners' mean, which the solution's line runs
      // along.
      gradient = {};
      for (int m = 0; m < n; ++m)
        gradient = {gradient.x + normal[m].x, gradient.y + normal[m].y, gradient.z + normal[m].z};
      Normalise(gradient);
    }
    const std::uint32_t middle = AddVertex(solution, Single(gradient));
    ++slab_.SolutionVertices;
    for (int m = 0; m < n; ++m) slab_.Triangles.push_back({middle, ids[m], ids[(m + 1) % n]});
    return true;
  }

  // The formula's unit gradient at vertex id, worked out once; false where it has none.
  bool UnitGradient(std::uint32_t id, TVector3& unit) {
    TVector3& known = slab_.Gradients[id];
    if (std::isnan(known.x)) {
      const TVector3& p = slab_.Positions[id];
      TGradient exact;
      known = {};
      if (field_.Gradient(p.x, p.y, p.z, exact)) {
        TVector3 gradient{exact.Dx, exact.Dy, exact.Dz};
        if (Normalise(gradient)) known = gradient;
      }
    }
    unit = known;
    return known.x != 0 || known.y != 0 || known.z != 0;
  }

  // The value of node n and whether f is undefined there, where it was sampled or lies in
  // the slab's own layers in a block proven to hold no surface: then its value is the sign
  // the proof gave, -1 or 1, or ErrorValue where f is undefined. False where neither.
  bool Known(const TNode& n, double& value, bool& undefined) const {
    const std::size_t at = Index(n);
    if (scratch_.Unsampled[at] == NodeSampled) {
      value = scratch_.Values[at];
      undefined = scratch_.Undefined[at] != 0;
      return true;
    }
    const int k = n[2] + slab_.K0;
    if (k < slab_.K0 || k > slab_.K1) return false;
    // Of the blocks that hold the node, the one from its own lower corner, or the last
    // along an axis at the box's side; any other holds it on its upper side, and agrees.
    const int blocksX = (grid_.Cells[0] + BlockCells - 1) / BlockCells;
    const int blocksY = (grid_.Cells[1] + BlockCells - 1) / BlockCells;
    const int bi = std::min(n[0] / BlockCells, blocksX - 1);
    const int bj = std::min(n[1] / BlockCells, blocksY - 1);
    const std::int32_t proof =
        scratch_.ProofOf[static_cast<std::size_t>(bi) * static_cast<std::size_t>(blocksY) +
                         static_cast<std::size_t>(bj)];
    if (proof < 0) return false;
    value = proofs_[static_cast<std::size_t>(proof)].Value;
    undefined = proofs_[static_cast<std::size_t>(proof)].Undefined;
    return true;
  }

  // Whether p, near the cell from lower to upper, lies in it or in a neighbour of it in
  // the box and the slab whose corners all lie on one side: beside, that cell.
  bool HoldsNoSurface(const TNode& cell, const TVector3& lower, const TVector3& upper,
                      const TVector3& p, TNode& beside) const {
    const double c[3] = {p.x, p.y, p.z}, low[3] = {lower.x, lower.y, lower.z},
                 high[3] = {upper.x, upper.y, upper.z};
    beside = cell;
    for (int axis = 0; axis < 3; ++axis)
      beside[axis] += c[axis] < low[axis] ? -1 : c[axis] > high[axis] ? 1 : 0;
    return beside == cell || Empty(beside);
  }

  // Whether the cell lies in the box and the slab's sampled layers and its corners all lie
  // on one side.
  bool Empty(const TNode& cell) const {
    const int outside = CornersOutside(cell);
    return outside == 0 || outside == 8;
  }

  // Whether the cell lies in the box and the slab's sampled layers and the surface crosses
  // its edges.
  bool Crossed(const TNode& cell) const {
    const int outside = CornersOutside(cell);
    return outside > 0 && outside < 8;
  }

  // How many of the cell's corners lie outside, -1 where it does not lie in the box and
  // the slab's sampled layers.
  int CornersOutside(const TNode& cell) const {
    const int k = cell[2] + slab_.K0;
    if (cell[0] < 0 || cell[0] >= grid_.Cells[0] || cell[1] < 0 || cell[1] >= grid_.Cells[1] ||
        k < base_ || k + 1 > top_)
      return -1;
    int outside = 0;
    for (const auto& offset : CornerOffset) {
      const TNode corner{cell[0] + offset[0], cell[1] + offset[1], cell[2] + offset[2]};
      // A node below or above the slab's own layers in a pruned block has no value.
      double value = 0;
      bool undefined = false;
      if (!Known(corner, value, undefined)) return -1;
      outside += undefined || value > 0;
    }
    return outside;
  }

  // The cell across face (axis * 2, + 1 for the upper side) of cell.
  static TNode Across(const TNode& cell, int face) {
    TNode beside = cell;
    beside[face / 2] += face % 2 ? 1 : -1;
    return beside;
  }

  // Where one end of a crease through the cell leaves it into an empty cell, no loop there
  // sees the crease, while at its other end the fan across may flip an edge along it (the
  // ridges beside the tip of a corner where four faces meet, whose surface pokes through a
  // cell edge twice): true, with near the feature point and far that end. Toward empty
  // cells at both ends the crease has no flip: near and far are its two ends.
  bool EmptyEnd(const detail::TFeaturePoint& feature, const TNode& cell, const TVector3& lower,
                const TVector3& upper, TVector3& near, TVector3& far) const {
    TVector3 ends[2];
    bool empty[2];
    for (int e = 0; e < 2; ++e) {
      const TVector3 along = Scaled(feature.Crease, e == 0 ? 1 : -1);
      int face = 0;
      ends[e] =
          Plus(feature.Position,
               Scaled(along, detail::RayLeavesBox(feature.Position, along, lower, upper, face)));
      empty[e] = Empty(Across(cell, face));
    }
    if (!empty[0] && !empty[1]) return false;
    near = empty[0] && empty[1] ? ends[1] : feature.Position;
    far = ends[empty[0] ? 0 : 1];
    const TVector3 d = Minus(far, near), side = Minus(upper, lower);
    return Dot(d, d) > 1e-4 * Dot(side, side);
  }

  // Whether the cell may put a corner into the empty cell beside it: within the slab, the
  // first cell to come takes it and the others keep theirs in their own cells. A cell in the
  // slab's top or bottom layer may be wanted by the cell above or below it too, which the
  // slab beside cuts at the same time: a corner in the upper or lower part of it is that
  // cell's to take where the surface crosses that cell, which this slab sees by the node
  // layer it samples beyond its own.
  bool TakesCorner(const TNode& cell, const TNode& beside, const TVector3& corner) {
    const int layers = slab_.K1 - slab_.K0;
    const bool across = beside[2] == -1 || beside[2] == layers;
    if (across ? beside[0] != cell[0] || beside[1] != cell[1]
               : beside[2] < 0 || beside[2] >= layers)
      return false;
    const double low = Coordinate(2, beside[2] + slab_.K0);
    const double share = (corner.z - low) / (Coordinate(2, beside[2] + slab_.K0 + 1) - low);
    // From the slab beside, only a hundredth of the cell farther in, so that the fits of
    // two loops that differ in their last digits (or a little, on curved faces) do not both
    // take it.
    if (across) return beside[2] == -1 ? share > 0.51 : share < 0.49;
    if (beside[2] == layers - 1 && !slab_.Last && share > 0.5 && Crossed(Across(beside, 5)))
      return false;
    if (beside[2] == 0 && !slab_.First && share < 0.5 && Crossed(Across(beside, 4))) return false;
    return cornersTaken_
        .insert(LayerIndex(beside) + static_cast<std::size_t>(beside[2]) * grid_.LayerNodes)
        .second;
  }

  // Where the normals at a loop's vertices turn sharply, fans the loop from the point its
  // tangent planes meet (see surface/SharpFeature.h), unless that fan would fold; false
  // leaves the loop to its own fan.
  bool AddFeatureFan(const std::uint32_t* ids, int n, const TNode& cell) {
    TVector3 point[12], normal[12];
    // Most loops of a smooth surface turn little even by the sampled differences, which
    // cost nothing: the gyroid at 200 cells, written to STL, took 1.4 to 1.9 times the
    // processor time when every loop sought the formula's gradient.
    bool rough = false;
    for (int m = 0; m < n; ++m) {
      const TVector3& known = slab_.Gradients[ids[m]];
      const bool unknown = std::isnan(known.x);
      normal[m] = unknown ? slab_.Rough[ids[m]] : known;
      rough = rough || unknown;
    }
    if (rough && !detail::TurnsSharply(normal, n, detail::RoughSharpCosine)) return false;
    for (int m = 0; m < n; ++m) {
      point[m] = slab_.Positions[ids[m]];
      if (!UnitGradient(ids[m], normal[m])) return false;
    }
    if (!detail::TurnsSharply(normal, n)) return false;
    const TVector3 lower = NodePosition(cell);
    const TVector3 upper = NodePosition({cell[0] + 1, cell[1] + 1, cell[2] + 1});
    detail::TFeaturePoint feature = detail::FitFeaturePoint(point, normal, n, lower, upper);
    bool inCell = true;
    if (feature.Rank >= 2 && !feature.Inside) {
      // A ridge passing close by one of the cell's edges, or the tip of a corner, may poke
      // into the cell beyond without crossing any of its edges, so that no loop there sees
      // it: the feature point may lie there, in a cell beside this one, when that cell holds no
      // surface. Several cells around it could put one corner there (see TakesCorner).
      const TVector3 side = Minus(upper, lower);
      const detail::TFeaturePoint wider =
          detail::FitFeaturePoint(point, normal, n, Minus(lower, side),
                                  {upper.x + side.x, upper.y + side.y, upper.z + side.z});
      TNode beside;
      if (wider.Rank == feature.Rank && wider.Inside &&
          HoldsNoSurface(cell, lower, upper, wider.Position, beside) &&
          (wider.Rank == 2 || TakesCorner(cell, beside, wider.Position))) {
        feature = wider;
        inCell = false;
      } else if (feature.Rank == 3) {
        // Its corner is another cell's, but two of the creases from it or one may pass here.
        if (AddTwoCreaseFan(ids, point, normal, n, lower, upper, wider.Position)) return true;
        detail::FitCreaseOfTwoFaces(point, normal, n, lower, upper, feature);
      }
    }
    if (feature.Rank < 2 || !detail::FanFollowsNormals(feature.Position, point, normal, n))
      return false;
    // A crease or corner has no normal of its own: the mean of the faces' around it.
    TVector3 mean{};
    for (int m = 0; m < n; ++m)
      mean = {mean.x + normal[m].x, mean.y + normal[m].y, mean.z + normal[m].z};
    if (!grid_.Normals) {
      mean = {};
    } else if (!Normalise(mean)) {
      mean = {0, 0, 1};
    }
    // The crease's end toward an empty cell as a second point, the crease running along
    // the edge between the two.
    TVector3 near, far;
    int triangle[14][3];
    const int count = inCell && feature.Rank == 2 && feature.Inside &&
                              EmptyEnd(feature, cell, lower, upper, near, far)
                          ? detail::FanFromCreaseEnds(point, normal, n, near, far, triangle)
                          : 0;
    const std::uint32_t middle = AddVertex(count > 0 ? near : feature.Position, Single(mean));
    ++slab_.FeatureVertices;
    if (count > 0) {
      const std::uint32_t second = AddVertex(far, Single(mean));
      ++slab_.FeatureVertices;
      const auto id = [&](int index) {
        return index == n ? middle : index == n + 1 ? second : ids[index];
      };
      for (int t = 0; t < count; ++t) {
        slab_.Features.push_back(
            {static_cast<std::uint32_t>(slab_.Triangles.size()), feature.Crease});
        slab_.Triangles.push_back({id(triangle[t][0]), id(triangle[t][1]), id(triangle[t][2])});
      }
      return true;
    }
    for (int m = 0; m < n; ++m) {
      TVector3 hidden[2];
      if (inCell && feature.Rank == 3 && feature.Inside &&
          HiddenFace(feature.Position, point, normal, n, m, cell, lower, upper, hidden)) {
        const std::uint32_t a = ids[m], b = ids[(m + 1) % n];
        const std::uint32_t p1 = AddVertex(hidden[0], Single(mean));
        const std::uint32_t p2 = AddVertex(hidden[1], Single(mean));
        slab_.FeatureVertices += 2;
        slab_.Triangles.push_back({middle, a, p1});
        slab_.Triangles.push_back({middle, p1, p2});
        slab_.Triangles.push_back({middle, p2, b});
        slab_.Triangles.push_back({a, b, p2});
        slab_.Triangles.push_back({a, p2, p1});
        continue;
      }
      slab_.Features.push_back(
          {static_cast<std::uint32_t>(slab_.Triangles.size()), feature.Crease});
      slab_.Triangles.push_back({middle, ids[m], ids[(m + 1) % n]});
    }
    return true;
  }

  // Fans the loop from the points of two creases that pass through the cell (see
  // FanFromTwoCreases); false where it cannot.
  bool AddTwoCreaseFan(const std::uint32_t* ids, const TVector3* point, const TVector3* normal,
                       int n, const TVector3& lower, const TVector3& upper,
                       const TVector3& corner) {
    detail::TFeaturePoint crease[2];
    int triangle[14][3];
    int count =
        detail::FanFromTwoCreases(point, normal, n, lower, upper, &corner, crease, triangle);
    if (count == 0)
      count = detail::FanFromTwoCreases(point, normal, n, lower, upper, nullptr, crease, triangle);
    if (count == 0) return false;
    TVector3 mean{};
    for (int m = 0; m < n; ++m) mean = Plus(mean, normal[m]);
    if (!grid_.Normals) {
      mean = {};
    } else if (!Normalise(mean)) {
      mean = {0, 0, 1};
    }
    const std::uint32_t centre[2] = {AddVertex(crease[0].Position, Single(mean)),
                                     AddVertex(crease[1].Position, Single(mean))};
    slab_.FeatureVertices += 2;
    for (int t = 0; t < count; ++t) {
      const auto id = [&](int index) { return index >= n ? centre[index - n] : ids[index]; };
      // Only a triangle across a loop's edge may share a flip with the fan beyond it.
      if (triangle[t][1] < n && triangle[t][2] < n) {
        slab_.Features.push_back({static_cast<std::uint32_t>(slab_.Triangles.size()),
                                  crease[triangle[t][0] - n].Crease});
      }
      slab_.Triangles.push_back({id(triangle[t][0]), id(triangle[t][1]), id(triangle[t][2])});
    }
    return true;
  }

  // Where a corner where four or more faces meet lies in the cell but its loop sees only
  // some of them, the fan triangle from the corner to the loop's points m and m + 1 may
  // bridge a face that crosses none of the cell's edges (its tip pokes through a cell edge
  // twice). The formula's gradient inside that triangle tells: true where it is another
  // face, with the points on its two creases from the corner, as far as they run in the cell
  // or in an empty cell beside it (see HoldsNoSurface), so that the fan may follow them.
  bool HiddenFace(const TVector3& corner, const TVector3* point, const TVector3* normal, int n,
                  int m, const TNode& cell, const TVector3& lower, const TVector3& upper,
                  TVector3 (&hidden)[2]) {
    const int next = (m + 1) % n;
    if (!(Dot(normal[m], normal[next]) < detail::SharpCosine)) return false;
    const TVector3 inside = Scaled(Plus(corner, Plus(point[m], point[next])), 1.0 / 3);
    TGradient exact;
    if (!field_.Gradient(inside.x, inside.y, inside.z, exact)) return false;
    TVector3 face{exact.Dx, exact.Dy, exact.Dz};
    if (!Normalise(face) || Dot(face, normal[m]) > detail::SameFace ||
        Dot(face, normal[next]) > detail::SameFace)
      return false;
    const TVector3 side = Minus(upper, lower);
    const TVector3* pair[2][2] = {{&normal[m], &face}, {&face, &normal[next]}};
    for (int c = 0; c < 2; ++c) {
      TVector3 along = Cross(*pair[c][0], *pair[c][1]);
      if (!Normalise(along)) return false;
      if (Dot(along, Minus(inside, corner)) < 0) along = Scaled(along, -1);
      int leaves = 0;
      TVector3 end =
          Plus(corner, Scaled(along, detail::RayLeavesBox(corner, along, lower, upper, leaves)));
      const TNode beside = Across(cell, leaves);
      if (beside[2] >= 0 && beside[2] < slab_.K1 - slab_.K0 && Empty(beside) &&
          cornersTaken_.count(LayerIndex(beside) +
                              static_cast<std::size_t>(beside[2]) * grid_.LayerNodes) == 0) {
        const TVector3 low = NodePosition(beside);
        const TVector3 high = NodePosition({beside[0] + 1, beside[1] + 1, beside[2] + 1});
        const TVector3 further =
            Plus(end, Scaled(along, detail::RayLeavesBox(end, along, low, high, leaves)));
        // Not where the slab beside may put a corner (see TakesCorner).
        if ((beside[2] + 1 < slab_.K1 - slab_.K0 || slab_.Last || !Crossed(Across(beside, 5))) &&
            (beside[2] > 0 || slab_.First || !Crossed(Across(beside, 4))))
          end = further;
      }
      // The creases of flat faces: on a curved surface the planes' line leaves it.
      double value = 0;
      const double size = std::sqrt(Dot(side, side));
      if (!field_.Value(end.x, end.y, end.z, value) ||
          !field_.Gradient(end.x, end.y, end.z, exact) ||
          !(std::fabs(value) <=
            1e-6 * size *
                std::sqrt(exact.Dx * exact.Dx + exact.Dy * exact.Dy + exact.Dz * exact.Dz)))
        return false;
      hidden[c] = end;
    }
    // The two triangles back from the creases to the loop's edge lie across the faces' tip
    // that the cell below cut off, facing out of it: they need only not fold on each other.
    const TVector3 back = Cross(Minus(point[next], point[m]), Minus(hidden[1], point[m]));
    return detail::Faces(corner, point[m], hidden[0], normal[m]) &&
           detail::Faces(corner, hidden[0], hidden[1], face) &&
           detail::Faces(corner, hidden[1], point[next], normal[next]) &&
           detail::Faces(point[m], hidden[1], hidden[0], back);
  }

  // The cap on one square of a box face, as the export mesh makes it (see CutCapSquare).
  void CapSquare(int axis, int side, const TNode& base) {
    detail::CutCapSquare(
        axis, side, base,
        [&](const TNode& n, double& value) {
          // A cap's nodes lie in the slab's own layers: each is known.
          value = 0;
          bool undefined = false;
          Known(n, value, undefined);
          return undefined || value > 0;
        },
        [&](const TNode& n) { return NodeVertex(n); },
        [&](const TNode& n, int along) { return EdgeVertex(n, along); },
        [&](std::uint32_t* ids, int count) { AddPolygon(ids, count, caps_, nullptr); });
  }

  // The cap on the box's lower (side 0) or upper z face, which lies in local layer l.
  void CapPlane(int side, int l) {
    for (int i = 0; i < grid_.Cells[0]; ++i)
      for (int j = 0; j < grid_.Cells[1]; ++j) CapSquare(2, side, {i, j, l});
  }

  // A block proven to hold no surface, and the value its nodes take.
  struct TProof {
    int Bi = 0;
    int Bj = 0;
    double Value = 0;
    bool Undefined = false;
  };

  const TGrid& grid_;
  const TFastFormula& formula_;
  const TIntervalFormula* differentiated_;
  const TCalculForm& variables_;
  TPointField field_;
  TSlabScratch& scratch_;
  TSlab& slab_;
  // The node layers sampled: K0 - 1 and K1 + 1 as well where the box has them.
  int base_ = 0;
  int top_ = 0;
  std::vector<TProof> proofs_;
  // The cells of the row being cut whose corners lie on both sides, by j.
  std::vector<int> cut_;
  std::vector<std::array<std::uint32_t, 3>> caps_;
  // The empty cells that a corner from a cell beside them was put into, by node index.
  std::unordered_set<std::size_t> cornersTaken_;
};

// Numbers a finished slab's vertices on from those handed on before and hands it on: a
// vertex on the slab's lower plane takes the number the slab below gave it.
class TPieceWriter {
 public:
  TPieceWriter(const TGrid& grid, double scale, const std::array<double, 3>& lower,
               TMeshStream& stream, TFineMeshFigures& figures)
      : scale_(scale), lower_(lower), stream_(stream), figures_(figures) {
    below_.assign(grid.LayerNodes * 3, NoVertex);
    above_.assign(grid.LayerNodes * 3, NoVertex);
  }

  bool Write(const TSlab& slab) {
    number_.assign(slab.Positions.size(), NoVertex);
    for (const auto& [local, key] : slab.Shared[0]) number_[local] = below_[key];
    positions_.clear();
    normals_.clear();
    for (std::size_t v = 0; v < slab.Positions.size(); ++v) {
      if (number_[v] != NoVertex) continue;
      number_[v] = next_++;
      const TVector3& p = slab.Positions[v];
      positions_.push_back({p.x * scale_, p.y * scale_, p.z * scale_});
      normals_.push_back(slab.Normals[v]);
    }
    std::fill(above_.begin(), above_.end(), NoVertex);
    for (const auto& [local, key] : slab.Shared[1]) above_[key] = number_[local];
    std::swap(below_, above_);
    triangles_.clear();
    six_ = 0;
    FlipAlongCreases(slab);
    // The fans' triangles held back by the slab below, flipped or not, now that every
    // fan that could share a flip with them has come.
    for (const TFanTriangle& t : held_) Emit(t.Ids, t.Point);
    held_.clear();
    std::size_t feature = 0;
    for (std::size_t index = 0; index < slab.Triangles.size(); ++index) {
      const auto& t = slab.Triangles[index];
      if (feature < slab.Features.size() && slab.Features[feature].Triangle == index) {
        const TFanTriangle& fan = fans_[feature++];
        // Its edge on the plane to the slab above: the fan there may flip it.
        if (!fan.Flipped && fan.Up) {
          held_.push_back(fan);
        } else {
          Emit(fan.Ids, fan.Point);
        }
        continue;
      }
      Emit({number_[t[0]], number_[t[1]], number_[t[2]]},
           {slab.Positions[t[0]], slab.Positions[t[1]], slab.Positions[t[2]]});
    }
    figures_.Volume += six_ / 6 * scale_ * scale_ * scale_;
    figures_.Vertices += static_cast<std::int64_t>(positions_.size());
    figures_.Triangles += static_cast<std::int64_t>(triangles_.size());
    figures_.CapTriangles += slab.CapTriangles;
    figures_.NodesSampled += slab.NodesSampled;
    figures_.BoxesPruned += slab.BoxesPruned;
    figures_.UndefinedNodes += slab.UndefinedNodes;
    figures_.NodesInside += slab.NodesInside;
    figures_.PointEvaluations += slab.PointEvaluations;
    figures_.DomainVertices += slab.DomainVertices;
    figures_.HeldVertices += slab.HeldVertices;
    figures_.CentreVertices += slab.CentreVertices;
    figures_.SolutionVertices += slab.SolutionVertices;
    figures_.FeatureVertices += slab.FeatureVertices;
    return stream_.Add({positions_, normals_, triangles_});
  }

 private:
  // A triangle c a b of a fan from a feature point c, numbered for the file, with what a
  // flip of its edge a b needs.
  struct TFanTriangle {
    std::array<std::uint32_t, 3> Ids{};
    std::array<TVector3, 3> Point{};
    TVector3 NormalA, NormalB;
    TVector3 Crease;
    bool Up = false;  // a b lies on the plane to the next slab
    bool Flipped = false;
  };

  static std::uint64_t EdgeKey(std::uint32_t a, std::uint32_t b) {
    return std::uint64_t{a} << 32 | b;
  }

  // Flips the edges between the slab's fans from feature points, and between those and the
  // fans held back from the slab below, that join two feature points along a crease (see
  // FlipsAlongCrease): triangles c1 a b and c2 b a become a c2 c1 and b c1 c2. Two fans
  // share one flip at most, so that no edge comes twice.
  void FlipAlongCreases(const TSlab& slab) {
    fans_.clear();
    up_.assign(slab.Positions.size(), 0);
    if (!slab.Last) {
      for (const auto& [local, key] : slab.Shared[1]) up_[local] = 1;
    }
    for (const TFeatureTriangle& f : slab.Features) {
      const auto& t = slab.Triangles[f.Triangle];
      TFanTriangle fan;
      fan.Ids = {number_[t[0]], number_[t[1]], number_[t[2]]};
      fan.Point = {slab.Positions[t[0]], slab.Positions[t[1]], slab.Positions[t[2]]};
      fan.NormalA = slab.Gradients[t[1]];
      fan.NormalB = slab.Gradients[t[2]];
      fan.Crease = f.Crease;
      fan.Up = up_[t[1]] && up_[t[2]];
      fans_.push_back(fan);
    }
    byEdge_.clear();
    joined_.clear();
    for (TFanTriangle& fan : held_) byEdge_[EdgeKey(fan.Ids[1], fan.Ids[2])] = &fan;
    for (TFanTriangle& fan : fans_) byEdge_[EdgeKey(fan.Ids[1], fan.Ids[2])] = &fan;
    for (TFanTriangle& one : fans_) {
      if (one.Flipped) continue;
      const auto across = byEdge_.find(EdgeKey(one.Ids[2], one.Ids[1]));
      if (across == byEdge_.end()) continue;
      TFanTriangle& other = *across->second;
      const std::uint32_t c1 = one.Ids[0], c2 = other.Ids[0];
      if (other.Flipped || c1 == c2 || joined_.count(EdgeKey(std::min(c1, c2), std::max(c1, c2))))
        continue;
      if (!detail::FlipsAlongCrease({one.Point[0], one.Crease}, {other.Point[0], other.Crease},
                                    one.Point[1], one.NormalA, one.Point[2], one.NormalB))
        continue;
      joined_.insert(EdgeKey(std::min(c1, c2), std::max(c1, c2)));
      const std::array<std::uint32_t, 3> a{one.Ids[1], c2, c1}, b{other.Ids[1], c1, c2};
      const std::array<TVector3, 3> pa{one.Point[1], other.Point[0], one.Point[0]},
          pb{other.Point[1], one.Point[0], other.Point[0]};
      one.Ids = a;
      one.Point = pa;
      other.Ids = b;
      other.Point = pb;
      one.Flipped = other.Flipped = true;
      ++figures_.FlippedEdges;
    }
  }

  void Emit(const std::array<std::uint32_t, 3>& ids, const std::array<TVector3, 3>& p) {
    triangles_.push_back(ids);
    // Tetrahedra from the box's lower corner keep the volume's terms small wherever the
    // box lies.
    const TVector3 origin{lower_[0], lower_[1], lower_[2]};
    six_ += Dot(Minus(p[0], origin), Cross(Minus(p[1], origin), Minus(p[2], origin)));
  }

  const double scale_;
  const std::array<double, 3> lower_;
  TMeshStream& stream_;
  TFineMeshFigures& figures_;
  std::uint32_t next_ = 0;
  std::vector<std::uint32_t> below_, above_, number_;
  std::vector<TVector3> positions_;
  std::vector<TMeshNormal> normals_;
  std::vector<std::array<std::uint32_t, 3>> triangles_;
  double six_ = 0;
  std::vector<TFanTriangle> fans_, held_;
  std::vector<std::uint8_t> up_;
  std::unordered_map<std::uint64_t, TFanTriangle*> byEdge_;
  std::unordered_set<std::uint64_t> joined_;
};

TGrid MakeGrid(const TFineMeshRequest& request) {
  TGrid grid;
  grid.Cells = FineMeshCells(request);
  grid.Closed = request.Closure == TMeshClosure::ClosedAtBox;
  grid.Normals = request.Normals;
  grid.Prune = request.Prune;
  grid.Sharp = request.Sharp;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const int cells = grid.Cells[axis];
    const double lower = request.Lower[axis], upper = request.Upper[axis];
    std::vector<double>& coordinate = grid.Coordinate[axis];
    coordinate.resize(static_cast<std::size_t>(cells) + 1);
    for (int n = 0; n < cells; ++n)
      coordinate[static_cast<std::size_t>(n)] = lower + (upper - lower) * n / cells;
    coordinate.back() = upper;
  }
  grid.RowStride = static_cast<std::size_t>(grid.Cells[1]) + 1;
  grid.LayerNodes = grid.RowStride * (static_cast<std::size_t>(grid.Cells[0]) + 1);
  return grid;
}

}  // namespace

bool TWatertightCheck::Add(const TMeshPiece& piece) {
  // From here on only the latest piece's vertices and this one's can be named.
  if (!broken_ && latestFirst_ > 0 && OpenBelow(latestFirst_)) broken_ = true;
  latestFirst_ = vertices_;
  vertices_ += piece.Positions.size();
  for (const auto& t : piece.Triangles) {
    if (broken_) break;
    if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) {
      // Broken for good; its edges would tell nothing more.
      broken_ = true;
      continue;
    }
    Take(t[0], t[1]);
    Take(t[1], t[2]);
    Take(t[2], t[0]);
  }
  return next_.Add(piece);
}

bool TWatertightCheck::OpenBelow(std::uint64_t first) const {
  return std::any_of(table_.begin(), table_.end(), [first](std::uint64_t key) {
    return key != EmptySlot && std::min(key >> 32, key & 0xFFFFFFFFu) < first;
  });
}

std::size_t TWatertightCheck::Home(std::uint64_t key) const {
  // Fibonacci hashing spreads keys whose ends are neighbouring vertex numbers.
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - bits_));
}

void TWatertightCheck::Take(std::uint64_t a, std::uint64_t b) {
  if (2 * (open_ + 1) > table_.size()) Grow();
  const std::size_t mask = table_.size() - 1;
  const std::uint64_t reverse = b << 32 | a;
  std::size_t slot = Home(reverse);
  for (; table_[slot] != EmptySlot; slot = (slot + 1) & mask) {
    if (table_[slot] != reverse) continue;
    // Closed: the slots after it that probed past it move back, so that no probe meets a
    // gap before its key.
    for (std::size_t next = (slot + 1) & mask; table_[next] != EmptySlot;
         next = (next + 1) & mask) {
      const std::size_t home = Home(table_[next]);
      if (((next - home) & mask) >= ((next - slot) & mask)) {
        table_[slot] = table_[next];
        slot = next;
      }
    }
    table_[slot] = EmptySlot;
    --open_;
    return;
  }
  const std::uint64_t key = a << 32 | b;
  for (slot = Home(key); table_[slot] != EmptySlot; slot = (slot + 1) & mask) {
    // Met the same way twice.
    if (table_[slot] == key) {
      broken_ = true;
      return;
    }
  }
  table_[slot] = key;
  ++open_;
}

void TWatertightCheck::Grow() {
  bits_ = std::max(bits_ + 1, 10);
  std::vector<std::uint64_t> old(std::size_t{1} << bits_, EmptySlot);
  old.swap(table_);
  const std::size_t mask = table_.size() - 1;
  for (const std::uint64_t key : old) {
    if (key == EmptySlot) continue;
    std::size_t slot = Home(key);
    while (table_[slot] != EmptySlot) slot = (slot + 1) & mask;
    table_[slot] = key;
  }
}

bool TWholeMesh::Add(const TMeshPiece& piece) {
  Mesh.Positions.insert(Mesh.Positions.end(), piece.Positions.begin(), piece.Positions.end());
  Mesh.Normals.insert(Mesh.Normals.end(), piece.Normals.begin(), piece.Normals.end());
  Mesh.Triangles.insert(Mesh.Triangles.end(), piece.Triangles.begin(), piece.Triangles.end());
  Mesh.SurfaceTriangles = Mesh.Triangles.size();
  return true;
}

std::array<int, 3> FineMeshCells(const TFineMeshRequest& request) {
  double longest = 0;
  for (std::size_t axis = 0; axis < 3; ++axis)
    longest = std::max(longest, request.Upper[axis] - request.Lower[axis]);
  const int resolution = std::clamp(request.Resolution, FineResolutionMin, FineResolutionMax);
  std::array<int, 3> cells{};
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const double share = (request.Upper[axis] - request.Lower[axis]) / longest * resolution;
    // A side a hair short of a whole number of cells (the quotient's rounding) keeps it.
    cells[axis] = std::clamp(static_cast<int>(std::ceil(share - 1e-9)), 1, resolution);
  }
  return cells;
}

bool CutFineMesh(const TCompiledFormula& formula, const TCalculForm& variables,
                 const TFineMeshRequest& request, TMeshStream& stream, TFineMeshFigures& figures,
                 TCoreShare* cores, const std::function<void()>& beforeSlab) {
  figures = {};
  const TGrid grid = MakeGrid(request);
  figures.Cells = grid.Cells;
  figures.GridNodes = static_cast<std::int64_t>(grid.LayerNodes) * (grid.Cells[2] + 1);
  const int cellsZ = grid.Cells[2];
  const int slabCount = (cellsZ + SlabLayers - 1) / SlabLayers;
  const TIntervalFormula differentiated(formula);
  const TFastFormula points(formula);
  TSlab slabs[SlabsHeld];
  TSlabScratch scratch[2];
  TPieceWriter writer(grid, request.Scale, request.Lower, stream, figures);
  // Both cores claim the slabs in order and cut them; this one also hands each cut slab on
  // as soon as those below it have gone, so that writing overlaps the other core's cutting
  // instead of leaving it idle.
  std::mutex mutex;
  std::condition_variable changed;
  int claimed = 0, handed = 0;
  bool cut[SlabsHeld] = {};
  // A refusal or a throw on either core: nothing more is claimed.
  bool ending = false, refused = false;
  // Whether this thread has begun the first unit: the second waits for it before it ends, so
  // that it never takes the first unit itself and the stream and beforeSlab stay here.
  bool handing = false;
  const auto cutSlab = [&](int index, int core) {
    TSlab& slab = slabs[index % SlabsHeld];
    slab.K0 = index * SlabLayers;
    slab.K1 = std::min(cellsZ, slab.K0 + SlabLayers);
    slab.First = index == 0;
    slab.Last = index + 1 == slabCount;
    TSlabCutter(grid, points, differentiated, variables, scratch[core], slab).Cut();
  };
  const auto claimable = [&] { return claimed < slabCount && claimed < handed + SlabsHeld; };
  const auto share = [&](std::size_t unit, int core) {
    std::unique_lock<std::mutex> lock(mutex);
    if (unit == 0) {
      handing = true;
      changed.notify_all();
    }
    try {
      while (!ending) {
        const int next = handed % SlabsHeld;
        if (unit == 0 && handed < slabCount && cut[next]) {
          lock.unlock();
          if (beforeSlab) beforeSlab();
          const bool taken = writer.Write(slabs[next]);
          lock.lock();
          cut[next] = false;
          ++handed;
          changed.notify_all();
          if (!taken) refused = ending = true;
        } else if (claimable()) {
          const int index = claimed++;
          lock.unlock();
          if (unit == 0 && beforeSlab) beforeSlab();
          cutSlab(index, core);
          lock.lock();
          cut[index % SlabsHeld] = true;
          changed.notify_all();
        } else if (unit == 0 ? handed == slabCount : claimed == slabCount && handing) {
          break;
        } else {
          changed.wait(lock);
        }
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      ending = true;
      changed.notify_all();
      throw;
    }
  };
  // Without a second core, the first unit does every slab and the second finds none left.
  ShareUnits(cores, 2, share);
  return !refused;
}

}  // namespace tsurf
