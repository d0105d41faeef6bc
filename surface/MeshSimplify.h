#pragma once
// Fewer triangles for an export mesh: edges are collapsed in the order of their quadric error
// (the sum of squared distances to the planes of the triangles around them), each collapse
// only if every vertex of the mesh given stays within a tolerance of the triangles that
// replace it (a vertex of an open rim, of their rim edges) and a lattice over those
// triangles stays within it of the given triangles, so that flat and gently curved regions
// end in few large triangles while the surface moves no farther than asked, either way.

#include <cstdint>
#include <functional>
#include <vector>

#include "surface/ExportMesh.h"

namespace tsurf {

class TCoreShare;

struct TSimplifyFigures {
  std::int64_t VerticesBefore = 0;
  std::int64_t TrianglesBefore = 0;
  std::int64_t VerticesAfter = 0;
  std::int64_t TrianglesAfter = 0;
  std::int64_t Collapses = 0;
  // Collapses refused because a triangle would turn over (or become a needle), because the
  // surface would move too far, or because the mesh would stop being a 2-manifold.
  std::int64_t RefusedTurn = 0;
  std::int64_t RefusedDistance = 0;
  std::int64_t RefusedTopology = 0;
  // Measured, in the positions' unit: the largest distance from a vertex of the mesh given
  // to the triangle of the result it was last checked against (an upper bound of its
  // distance to the result), and the largest distance from points of the result's
  // triangles (corners, and a lattice no coarser than the given mesh's mean edge) to the
  // given mesh. Deviation is the larger of the two.
  double VertexDeviation = 0;
  double SurfaceDeviation = 0;
  double Deviation = 0;
  // Vertices that no collapse may move: where the mesh given is not a 2-manifold.
  std::int64_t LockedVertices = 0;
};

// The mesh with fewer triangles whose surface stays within tolerance (in the positions'
// unit, > 0) of mesh's. The result keeps what the mesh promises: each edge in two
// triangles wound alike (or one on an open boundary), one fan of triangles around each
// vertex; collapses that would join two fans, close a handle, or turn a triangle over are
// refused. An open mesh's boundary is kept: its vertices move only along it, onto a
// neighbour on it. A vertex lying on a face of the mesh's bounding box (the box's faces
// where the mesh was cut or capped) stays on every such face, so that caps stay flat and
// open edges stay on the box. Where mesh is not a 2-manifold, the vertices there are kept
// as they are. Surface triangles come before cap triangles in the result as in mesh
// (SurfaceTriangles); vertices that stay keep their normal, a merged vertex takes the
// normalised sum of its two. figures says what was done and the measured deviation.
// fromTriangle, when given, receives for each result triangle the index of the given one it
// continues, so that what a caller keeps per triangle (a shell's side) follows it.
// step, when given, hears the share done (0..1, never less than before) now and then (every
// few milliseconds) on this thread; what it throws ends the simplification and leaves it.
// cores, when given, lends the second core: a large mesh is then simplified in two halves
// at once, each on a core, before the whole. check, when given, is called now and then on
// whichever core works (so from another thread too); what it throws ends the
// simplification, carried to this thread.
TExportMesh SimplifyMesh(const TExportMesh& mesh, double tolerance, TSimplifyFigures& figures,
                         std::vector<std::uint32_t>* fromTriangle = nullptr,
                         const std::function<void(double done)>& step = {},
                         TCoreShare* cores = nullptr, const std::function<void()>& check = {});

}  // namespace tsurf
