#pragma once
// Sharp features of the fine mesh. Where the surface's normals turn sharply inside one cell
// (a crease, the corner of a solid built with abs or max), a loop's vertices all lie on the
// surface but its fan cuts the feature off. The point where the tangent planes at those
// vertices meet best is the crease or the corner: the loop is fanned from there, and the
// edges between two such points in neighbouring cells are flipped so that the crease runs
// along the mesh's edges, in the manner of feature-sensitive marching cubes.

#include "base/Vector3.h"

namespace tsurf::detail {

// Two unit normals of a loop further apart than this cosine (37 degrees) make it sharp: a
// smooth surface turns that much inside one cell only where the cells are coarse beside its
// curvature (the gyroid's at 40 cells along its box), while the creases of a cube or an
// octahedron turn 90 and 71 degrees.
inline constexpr double SharpCosine = 0.8;

// The sampled values' differences smooth a crease over a cell or two: a loop whose
// normals by them lie further apart than this (18 degrees) may be sharp by the formula's.
inline constexpr double RoughSharpCosine = 0.95;

// Two unit normals closer than this (8 degrees) belong to one face of a corner.
inline constexpr double SameFace = 0.99;

// Whether the triangle p q r faces the way normal does.
bool Faces(const TVector3& p, const TVector3& q, const TVector3& r, const TVector3& normal);

// Whether two of the n unit normals lie further apart than cosine; a zero normal (none
// known) counts as turning.
bool TurnsSharply(const TVector3* normal, int n, double cosine = SharpCosine);

struct TFeaturePoint {
  TVector3 Position;
  // How many independent directions the tangent planes pin: 3 at a corner, 2 on a crease,
  // less where the normals hardly turn.
  int Rank = 0;
  // Along the crease where Rank is 2 (unit), else 0.
  TVector3 Crease{};
  // Whether the crease or corner reaches the box; false where Position was clamped to it.
  bool Inside = true;
};

// The point nearest, in least squares, to the n tangent planes through point[m] with unit
// normal normal[m]: the directions the planes pin hardly (eigenvalues of the normals' sum of
// outer products below a hundredth of the largest) are left at the points' centroid, so
// that on a crease the point is the crease's nearest to the centroid. It must lie in the
// box lower..upper (the cell, a little shrunk so that no fan triangle lies in a cell face):
// a crease is followed into the box where its nearest point lies outside, and what still
// lies outside is clamped to it.
TFeaturePoint FitFeaturePoint(const TVector3* point, const TVector3* normal, int n,
                              const TVector3& lower, const TVector3& upper);

// How far the ray from (inside the box lower..upper, shrunk as FitFeaturePoint shrinks it)
// along direction runs before it leaves that box, and by which face (axis * 2, + 1 for the
// upper side).
double RayLeavesBox(const TVector3& from, const TVector3& direction, const TVector3& lower,
                    const TVector3& upper, int& face);

// Where the corner of three or more faces lies outside the cell (lower..upper), the cell
// may still hold one of the creases from it: of the creases between two of the loop's
// faces (groups of nearly equal normals), the one that passes through the cell, its point
// nearest the points' centroid. False where none does.
bool FitCreaseOfTwoFaces(const TVector3* point, const TVector3* normal, int n,
                         const TVector3& lower, const TVector3& upper, TFeaturePoint& crease);

// Whether every triangle centre, point[m], point[m + 1] of the fan around a loop faces the
// way the unit normals at its two loop corners do together: a feature point that would fold
// the fan over itself fails. Together, since a triangle from a corner where four faces meet
// may bridge a face none of its corners lies on.
bool FanFollowsNormals(const TVector3& centre, const TVector3* point, const TVector3* normal,
                       int n);

// The loop of n points on two faces, split by one crease, fanned from two points on that
// crease: near bridges one of the two places where the loop passes from face to face, far
// the other (the one nearer it), and each face's polygon is fanned from near. Writes the
// n + 2 triangles to triangle, by index into the loop, n for near and n + 1 for far, and
// returns their count; 0 where the loop is not of two such faces or a triangle on a face
// would face against the normals at its loop corners (see FanFollowsNormals). The two
// triangles across the crease are left to the caller: where a point lies toward a cell the
// loop does not see, its triangle closes the faces' tip that this cell's corners cut off,
// and faces out of it.
int FanFromCreaseEnds(const TVector3* point, const TVector3* normal, int n, const TVector3& near,
                      const TVector3& far, int (*triangle)[3]);

// Where a corner lies beyond the cell and two of its creases pass through it, the loop of n
// points lies on three faces, the middle one between the two creases: the first crease's
// point (crease, the fit of the middle face's and one side's tangent planes, in the cell)
// fans that side and the middle face, the second's the other side; with corner, each point
// lies at its crease's end in the cell toward it, so that the crease runs along the fan's
// edges up to the cell's face there. Writes the n + 2 triangles to triangle, by index into
// the loop, n and n + 1 for the two points, and returns their count; 0 where the loop is not
// of such faces or a triangle would fold (see FanFollowsNormals).
int FanFromTwoCreases(const TVector3* point, const TVector3* normal, int n, const TVector3& lower,
                      const TVector3& upper, const TVector3* corner, TFeaturePoint (&crease)[2],
                      int (*triangle)[3]);

// One side of an edge a b between two fans from feature points: the fan's triangle c a b.
struct TFlipSide {
  TVector3 Centre;  // the feature point c
  TVector3 Crease;  // its crease direction, 0 at a corner (see TFeaturePoint)
};

// Whether the edge between the feature points of one (triangle c1 a b) and other (c2 b a)
// should take the place of their shared edge a b, the triangles becoming a c2 c1 and
// b c1 c2: the new edge runs along the crease of each feature point on one, at least one is,
// and both new triangles face the way the unit normals at a (normalA) and b (normalB) do.
bool FlipsAlongCrease(const TFlipSide& one, const TFlipSide& other, const TVector3& a,
                      const TVector3& normalA, const TVector3& b, const TVector3& normalB);

}  // namespace tsurf::detail
