#pragma once
// The mesh made for export, cut from a run's sampled grid: welded (one vertex per crossed
// grid edge), wound consistently, with unit normals, and optionally closed by caps on the
// box's faces. It is a second product of a run, separate from the triangle list that is
// drawn; the picture never sees it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Vector3.h"

namespace tsurf {

class TSurface;

// Open: only the surface, cut open where it leaves the box. ClosedAtBox: caps on the
// box's faces wherever f <= 0 there, so that the mesh bounds the solid {f <= 0} in the box.
enum class TMeshClosure { Open, ClosedAtBox };

// A unit normal, in single precision: every file stores it so, and a mesh of 150 000
// vertices holds 3.6 MB less than with doubles.
struct TMeshNormal {
  float x = 0;
  float y = 0;
  float z = 0;
};

struct TExportMesh {
  // Vertex positions, in grid units from ExtractExportMesh (x steps from the box's lower
  // x bound, and so on), in world coordinates or millimetres once a caller has placed them.
  std::vector<TVector3> Positions;
  // One unit normal per vertex, slot for slot with Positions, pointing toward increasing f
  // (out of the solid); on the caps, out of the box.
  std::vector<TMeshNormal> Normals;
  // Indices into Positions, counter-clockwise seen from the side where f is larger: the
  // surface's triangles first, then the caps' ones.
  std::vector<std::array<std::uint32_t, 3>> Triangles;
  std::size_t SurfaceTriangles = 0;
};

// Cuts the export mesh from the nodes that the last sampling of surface wrote: every cell
// of the grid, the last layer along each axis included. A node lies outside exactly when
// its value is greater than 0. Each crossed grid edge gets one vertex, on the edge at the
// linear zero of its two values; a vertex within a thousandth of a step of a node
// becomes that node's vertex, and a triangle that this leaves with two equal corners is
// dropped, which collapses its short edge instead of opening a hole. A cell face with two
// diagonal outside corners is resolved by the sign of the bilinear saddle there (the
// asymptotic decider), which the two cells sharing that face compute alike, so that the
// mesh has no holes: every edge lies in exactly two triangles, except on the box's faces
// when the mesh is open. Normals come from the grid's central differences (one-sided on
// the box's faces), blended along the edge like the position. An empty grid (no
// sampling yet) gives an empty mesh. Where the formula is undefined a node counts as outside
// (its error value is positive), and an edge from it to a defined inside node is cut
// halfway, the vertex facing along the edge toward the undefined node.
TExportMesh ExtractExportMesh(const TSurface& surface, TMeshClosure closure);

// True when every edge lies in exactly two triangles, once in each direction, and no
// triangle repeats a vertex.
bool IsWatertight(const TExportMesh& mesh);

// The least box that holds every position: low and high, which stay at +infinity and
// -infinity without positions.
void BoundingBox(const std::vector<TVector3>& positions, TVector3& low, TVector3& high);

// The volume that the triangles enclose (positive when they face outward), in the cube of
// the positions' unit; meaningful for a watertight mesh.
double EnclosedVolume(const TExportMesh& mesh);

}  // namespace tsurf
