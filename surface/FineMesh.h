#pragma once
// The fine mesh: the export mesh cut at a resolution of its own, apart from the run's grid.
// The box is sampled in slabs of a few layers, both cores claiming the next slab in turn, and
// each slab's vertices and triangles are handed on as soon as it and the slabs below it are
// done, while the other core cuts, so that memory holds a few slabs whatever the mesh's size.
// Vertices lie on f = 0, found on the formula itself along their edge; normals come from the
// formula's gradient.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/Vector3.h"
#include "surface/ExportMesh.h"  // TMeshClosure, TMeshNormal

namespace tsurf {

class TCalculForm;
class TCompiledFormula;
class TCoreShare;

// Cells along the box's longest side.
inline constexpr int FineResolutionMin = 8;
inline constexpr int FineResolutionMax = 4096;

struct TFineMeshRequest {
  // The box, in world coordinates: Lower[axis] < Upper[axis].
  std::array<double, 3> Lower{};
  std::array<double, 3> Upper{};
  // FineResolutionMin..FineResolutionMax cells along the longest side; each other side gets
  // as many cells as make them no longer, at least one, so that every cell is nearly a
  // cube and the nodes reach each face of the box exactly.
  int Resolution = FineResolutionMin;
  TMeshClosure Closure = TMeshClosure::Open;
  // Output units (millimetres) per world unit; positions and volume are handed on in them.
  double Scale = 1;
  // Whether the vertices need normals: the formula's gradient costs some three evaluations
  // a vertex, which formats without vertex normals (STL, 3MF) are spared; their normals
  // are then 0.
  bool Normals = true;
  // Whether blocks proven empty are left unsampled; false samples every node, the plain
  // way that the pruned one is checked against.
  bool Prune = true;
  // Whether a loop whose normals turn sharply is fanned from its crease or corner, the
  // point its tangent planes meet (see surface/SharpFeature.h), and edges between two such
  // points flipped to run along the crease; false keeps every loop's own fan.
  bool Sharp = true;
};

// One slab's part of the mesh. Positions (and their Normals, slot for slot) are the new
// vertices, numbered on from those of the pieces before; Triangles name vertices by those
// numbers, of this piece or the one before it (the plane between them), counter-clockwise
// seen from where f is larger.
struct TMeshPiece {
  std::span<const TVector3> Positions;
  std::span<const TMeshNormal> Normals;
  std::span<const std::array<std::uint32_t, 3>> Triangles;
};

// Where the pieces go, in order from the box's lower z face up.
class TMeshStream {
 public:
  virtual ~TMeshStream() = default;
  // False ends the cutting: the stream could not take the piece (a write failed).
  virtual bool Add(const TMeshPiece& piece) = 0;
};

// Passes the pieces on to another stream and tallies their edges as they go: the mesh is
// watertight when every edge has come once in each direction and no triangle repeats a
// vertex. Holds only the edges still waiting for their other triangle, those along the
// plane between the last piece and the next; an edge still open with an end in a piece
// before the last can never be closed, and once the mesh is known not to be watertight
// (an open mesh, two pieces on) nothing more is tallied.
class TWatertightCheck : public TMeshStream {
 public:
  explicit TWatertightCheck(TMeshStream& next) : next_(next) {}
  bool Add(const TMeshPiece& piece) override;
  // After the last piece.
  bool Watertight() const { return !broken_ && open_ == 0; }

 private:
  // Takes the directed edge a b: closes b a when it is open, else opens a b.
  void Take(std::uint64_t a, std::uint64_t b);
  std::size_t Home(std::uint64_t key) const;
  void Grow();
  // Whether an open edge has an end numbered below first.
  bool OpenBelow(std::uint64_t first) const;

  TMeshStream& next_;
  // The first vertex of the latest piece, and the vertices so far.
  std::uint64_t latestFirst_ = 0;
  std::uint64_t vertices_ = 0;
  // The open edges, each a << 32 | b, in a table of open addressing with linear probing:
  // a set of nodes made the tally cost more than writing the file (gyroid R = 400, STL:
  // 11 % of the processor time, the file's formatting 4 %). Empty slots hold EmptySlot,
  // which no edge can be (its ends would be equal).
  static constexpr std::uint64_t EmptySlot = ~std::uint64_t{0};
  std::vector<std::uint64_t> table_;
  std::size_t open_ = 0;
  int bits_ = 0;
  bool broken_ = false;
};

// Gathers the pieces into one mesh in memory, for a simplification or a print report that
// needs it whole. Every triangle counts as the surface's (the pieces do not tell caps
// apart).
class TWholeMesh : public TMeshStream {
 public:
  bool Add(const TMeshPiece& piece) override;
  TExportMesh Mesh;
};

struct TFineMeshFigures {
  std::array<int, 3> Cells{};         // along x, y, z
  std::int64_t GridNodes = 0;         // nodes of the whole grid: (cells + 1) per axis, multiplied
  std::int64_t NodesSampled = 0;      // of those, the ones evaluated
  std::int64_t BoxesPruned = 0;       // blocks proven to hold no surface, never sampled
  std::int64_t PointEvaluations = 0;  // evaluations placing vertices and their normals
  std::int64_t UndefinedNodes = 0;    // nodes where f is undefined (or faults)
  std::int64_t NodesInside = 0;       // nodes where f < 0: none, and a solid is empty
  std::int64_t Vertices = 0;
  std::int64_t Triangles = 0;
  std::int64_t CapTriangles = 0;  // of those, on the box's faces
  // Vertices on the edge of the region where f is defined (a closed mesh ends there).
  std::int64_t DomainVertices = 0;
  // Vertices whose zero lay within a thousandth of their edge from a node, held there
  // (see CutFineMesh).
  std::int64_t HeldVertices = 0;
  // Vertices in the middle of a cell's loop that no fan could triangulate without a
  // diagonal on the cell's face: the loop's centre, off the surface by up to half a cell.
  std::int64_t CentreVertices = 0;
  // Vertices at the solution of a smooth loop of five or more corners (see LoopSolution in
  // surface/CellLoops.h), just off f = 0 on the far side of the fan's chords.
  std::int64_t SolutionVertices = 0;
  // Vertices placed on a crease or corner (see TFineMeshRequest::Sharp), off f = 0 where
  // the surface is smooth but turns sharply within the cell, and the edges flipped to join
  // two of them along a crease.
  std::int64_t FeatureVertices = 0;
  std::int64_t FlippedEdges = 0;
  // The volume the triangles enclose, in output units cubed: the solid's for a closed mesh.
  double Volume = 0;
};

// Cuts the fine mesh of f = 0, f being formula with variables' other inputs (its X, Y, Z
// are ignored), in request's box, and hands it to stream piece by piece. A node lies
// outside when f > 0 there or f is undefined (a domain error or a fault). Open, a cell with
// an undefined corner gives nothing, so that the mesh ends where f stops being defined;
// closed, the mesh bounds {f <= 0} in the box and in the region where f is defined, with
// caps on the box's faces and a wall on that region's edge (found by bisection between a
// defined and an undefined node). Cells are cut by the same loops as ExtractExportMesh
// (asymptotic decider on ambiguous faces), one vertex per crossed grid edge: every edge of
// the mesh lies in two triangles, or in one on the box's faces when it is open. Each
// vertex lies at the zero of f along its edge to 1e-9 of the edge, found by the Illinois
// method on the formula, except where that zero lies within a thousandth of the edge from
// a node: the vertex is held that far from the node, so that no triangle becomes a sliver
// whose normal a file's single-precision corners cannot give (HeldVertices counts them). Normals
// are the normalised gradient of f at the vertex. A cell's single smooth loop of five or more
// corners is fanned from its solution (see LoopSolution in surface/CellLoops.h), just beyond
// f = 0 where the fan's chords fall short of it, when that lies inside the cell and does not
// fold the fan; other loops by their best fan, as the export mesh's. With request.Sharp, a cell's
// single loop whose normals turn sharply is fanned from the point where their tangent planes meet
// (a crease or a corner), within the cell or, for a crease, up to half a cell into a neighbour that
// holds no surface, unless that fan would fold; two such fans across a cell face have their shared
// edge flipped into one between their feature points where it runs along the crease, within a slab
// and across the planes between slabs alike. beforeSlab, when given, is called on this thread
// before each slab it cuts or hands on; what it throws ends the cutting. The stream is called on
// this thread alone. Returns false when the stream refused a piece. Faults of the formula never
// escape: the node or point counts as undefined.
bool CutFineMesh(const TCompiledFormula& formula, const TCalculForm& variables,
                 const TFineMeshRequest& request, TMeshStream& stream, TFineMeshFigures& figures,
                 TCoreShare* cores = nullptr, const std::function<void()>& beforeSlab = {});

// The cells along each axis for request (see TFineMeshRequest::Resolution).
std::array<int, 3> FineMeshCells(const TFineMeshRequest& request);

}  // namespace tsurf
