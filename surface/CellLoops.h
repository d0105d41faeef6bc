#pragma once
// The loops in which f = 0 cuts one cell of a grid, for each sign pattern of the cell's
// corners and each reading of its ambiguous faces, worked out once at start-up: the export
// mesh of a run's grid and the fine mesh cut cells alike, so that both are manifold for the
// same reasons.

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

inline double Dot(const TVector3& a, const TVector3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline TVector3 Minus(const TVector3& a, const TVector3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline TVector3 Cross(const TVector3& a, const TVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Twice the area's square over the squared edge lengths' sum, squared: 0 for a triangle of
// no area, largest for an equilateral one, and cheap.
double TriangleQuality(const TVector3& p, const TVector3& q, const TVector3& r);

}  // namespace tsurf::detail
