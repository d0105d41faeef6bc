#pragma once
// The loops in which f = 0 cuts one cell of a grid, for each sign pattern of the cell's
// corners and each reading of its ambiguous faces, worked out once at start-up: the export
// mesh of a run's grid and the fine mesh cut cells alike, so that both are manifold for the
// same reasons.

#include <array>
#include <cassert>
#include <cstdint>
#include <vector>

#include "base/Vector3.h"

namespace tsurf::detail {

// Corner n of a cell lies at these offsets (x, y, z) from the cell's lowest node.
inline constexpr int CornerOffset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                           {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// The corner at offsets x, y, z (each 0 or 1).
int CornerAt(int x, int y, int z);

// The (u, v) offsets of a face's corners in counter-clockwise order seen from outside,
// where u and v are the next two axes after the face's axis (so that u x v points along
// the axis): the upper face of an axis is seen from the positive side, the lower one
// from the negative side.
inline constexpr int FaceOrder[2][4][2] = {{{0, 0}, {0, 1}, {1, 1}, {1, 0}},
                                           {{0, 0}, {1, 0}, {1, 1}, {0, 1}}};

// A cell edge is named by its lower corner and its axis: slot = corner * 3 + axis.
inline constexpr int EdgeSlots = 24;

struct TCellFace {
  int Corner[4];  // counter-clockwise seen from outside the cell
  int Edge[4];    // the slot of the edge from Corner[m] to Corner[m + 1]
};

// Face axis * 2 + side: side 0 the lower face along the axis, 1 the upper one.
struct TCellFaces {
  TCellFace Face[6];
  TCellFaces();
};
extern const TCellFaces CellFaces;

// The surface's segments across one face seen from outside, corners counter-clockwise,
// edge m running from corner m to corner m + 1. Each segment goes from its edge From to
// its edge To with the outside corners on its left, which is what makes the cell's loops,
// and so its triangles, counter-clockwise seen from outside the solid. Returns how many.
int FaceSegments(const bool (&outside)[4], bool insideJoined, int (&from)[2], int (&to)[2]);

// The face's corners alternate between inside and outside.
bool IsAmbiguous(const bool (&outside)[4]);

// The loops of edge slots that cut a cell, for one sign pattern (bit n: corner n lies
// outside) and one reading of its ambiguous faces (bit f: face f's inside corners are
// joined). Worked out once for every pattern and reading: per cell, only the deciders of
// its ambiguous faces are left to compute.
struct TCellLoops {
  std::uint8_t Loops = 0;
  std::uint8_t Length[4] = {};
  std::uint8_t Slot[12] = {};
};

struct TCellCase {
  std::uint8_t AmbiguousFaces = 0;   // bit f: face f has alternating corners
  std::vector<TCellLoops> Readings;  // by the joined bits of the ambiguous faces
};

// The case of a sign pattern, 0..255.
const TCellCase& CellCase(int pattern);

// Whether the two corners of a cell face that lie inside (f <= 0) are joined across the
// face: a, b, c, d are the corner values in order around the face, a and c on one side of
// 0, b and d on the other. The same for all eight orders in which a face can be read.
bool InsideCornersJoined(double a, double b, double c, double d);

// Cuts one cell whose corners lie outside by the bits of pattern (1..254) and hold value:
// its ambiguous faces read by the asymptotic decider, each loop handed to
// polygon(ids, count), ids[m] being vertexOf(offset, axis) of the loop's m-th edge, named by
// its lower corner's offsets from the cell's lowest node and by its axis. The grid mesh and
// the fine mesh differ only in how they find an edge's vertex.
template <class VertexOf, class Polygon>
void CutCell(int pattern, const double (&value)[8], VertexOf&& vertexOf, Polygon&& polygon) {
  const TCellCase& c = CellCase(pattern);
  int joined = 0;
  for (int f = 0; f < 6; ++f) {
    if (!((c.AmbiguousFaces >> f) & 1)) continue;
    const int* corner = CellFaces.Face[f].Corner;
    joined |=
        InsideCornersJoined(value[corner[0]], value[corner[1]], value[corner[2]], value[corner[3]])
        << f;
  }
  const TCellLoops& loops = c.Readings[static_cast<std::size_t>(joined)];
  int at = 0;
  for (int loop = 0; loop < loops.Loops; ++loop) {
    std::uint32_t ids[12];
    const int count = loops.Length[loop];
    for (int m = 0; m < count; ++m) {
      const int slot = loops.Slot[at++];
      ids[m] = vertexOf(CornerOffset[slot / 3], slot % 3);
    }
    polygon(ids, count);
  }
}

// Cuts the cap on one square of a box face, the lower (side 0) or upper face along axis,
// whose lowest node is base: the part of the square where f <= 0, bounded by the square's
// sides and by the surface's segments across it, run the other way. corner(node, value)
// gives a corner's value and whether it lies outside, nodeVertex(node) its vertex,
// edgeVertex(node, axis) the vertex of the side from node one step along axis. Each loop
// goes to polygon(ids, count).
template <class CornerAt, class NodeVertexOf, class EdgeVertexOf, class Polygon>
void CutCapSquare(int axis, int side, const std::array<int, 3>& base, CornerAt&& corner,
                  NodeVertexOf&& nodeVertex, EdgeVertexOf&& edgeVertex, Polygon&& polygon) {
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  std::array<int, 3> node[4];
  double value[4];
  bool outside[4];
  int inside = 0;
  for (int m = 0; m < 4; ++m) {
    node[m] = base;
    node[m][u] += FaceOrder[side][m][0];
    node[m][v] += FaceOrder[side][m][1];
    outside[m] = corner(node[m], value[m]);
    inside += !outside[m];
  }
  if (inside == 0) return;
  // Slots 0..3 are the corners, 4..7 the crossings on sides 0..3.
  int next[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  for (int m = 0; m < 4; ++m) {
    const int n = (m + 1) % 4;
    if (!outside[m])
      next[m] = outside[n] ? 4 + m : n;
    else if (!outside[n])
      next[4 + m] = n;
  }
  int from[2], to[2];
  const bool joined =
      IsAmbiguous(outside) && InsideCornersJoined(value[0], value[1], value[2], value[3]);
  const int segments = FaceSegments(outside, joined, from, to);
  for (int s = 0; s < segments; ++s) next[4 + to[s]] = 4 + from[s];
  bool visited[8] = {};
  for (int first = 0; first < 8; ++first) {
    if (next[first] < 0 || visited[first]) continue;
    std::uint32_t ids[8];
    int count = 0;
    for (int slot = first; !visited[slot]; slot = next[slot]) {
      assert(next[slot] >= 0 && "the cap's pieces close into loops");
      visited[slot] = true;
      if (slot < 4) {
        ids[count++] = nodeVertex(node[slot]);
      } else {
        const std::array<int, 3>& a = node[slot - 4];
        const std::array<int, 3>& b = node[(slot - 3) % 4];
        const int along = a[u] != b[u] ? u : v;
        ids[count++] = edgeVertex(a[along] < b[along] ? a : b, along);
      }
    }
    polygon(ids, count);
  }
}

// The fan of a loop of n corners (faces[m]: the cell faces corner m lies on, one bit each)
// whose worst triangle is best, by where it starts: on a cube's loops that avoids slivers
// where a fixed fan has them. No fan may draw a diagonal along a face of the cell, since
// the cell across that face could draw the same one and the edge would then have four
// triangles: -1 when every fan would.
int BestFan(const TVector3* corner, const unsigned* faces, int n);

// A smooth loop of the fine mesh of at least this many corners is fanned from its cell's
// solution (see LoopSolution) rather than from a corner: the fan's long diagonals are where
// an inscribed mesh falls furthest inside the surface. Quads fanned so too would all but
// cancel a sphere's volume error, but they are most of the loops: their two more triangles
// each make the mesh some 70 % larger, where these make it a quarter larger.
inline constexpr int SolutionLoopMin = 5;

// The solution of a loop whose corners point[m] lie on the surface with unit normals
// normal[m]: the point on the line through the corners' centroid along their mean normal
// nearest, in least squares, to their tangent planes, as dual contouring places a cell's
// vertex. On a smooth surface it lies about as far beyond the surface as the centroid lies
// short of it, so that the fan from it crosses the surface instead of cutting under it.
// False where the normals stray too far from their mean to pin the line (more than 45
// degrees in the mean square), or where the solution lies within least of the centroid.
bool LoopSolution(const TVector3* point, const TVector3* normal, int n, double least,
                  TVector3& solution);

// Twice the area's square over the squared edge lengths' sum, squared: 0 for a triangle of
// no area, largest for an equilateral one, and cheap.
double TriangleQuality(const TVector3& p, const TVector3& q, const TVector3& r);

}  // namespace tsurf::detail
