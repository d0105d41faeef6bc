#include "surface/SharpFeature.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "surface/CellLoops.h"  // Dot, Minus, Cross

namespace tsurf::detail {
namespace {

// A flipped edge runs along a crease when it is within about 26 degrees of it: the crease
// found in a cell is exact for planar faces and turns little between neighbours on curved
// ones.
constexpr double AlongCrease = 0.9;
// Eigenvalues below this share of the largest count as directions the planes do not pin.
constexpr double PinnedShare = 1e-2;
// The feature point keeps this share of the cell from its faces.
constexpr double CellMargin = 1e-3;

double Component(const TVector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The eigenvalues and unit eigenvectors (columns of vector) of the symmetric 3 x 3 matrix a,
// by cyclic Jacobi rotations, which converge quadratically and keep the vectors orthogonal:
// three sweeps leave a 3 x 3 matrix diagonal to rounding.
void SymmetricEigen(double (&a)[3][3], double (&value)[3], double (&vector)[3][3]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) vector[r][c] = r == c ? 1 : 0;
  for (int sweep = 0; sweep < 12; ++sweep) {
    const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    const double diagonal = a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2];
    if (!(off > 1e-30 * diagonal)) break;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < 3; ++k) {
          const double kp = a[k][p], kq = a[k][q];
          a[k][p] = c * kp - s * kq;
          a[k][q] = s * kp + c * kq;
        }
        for (int k = 0; k < 3; ++k) {
          const double pk = a[p][k], qk = a[q][k];
          a[p][k] = c * pk - s * qk;
          a[q][k] = s * pk + c * qk;
        }
        for (int k = 0; k < 3; ++k) {
          const double kp = vector[k][p], kq = vector[k][q];
          vector[k][p] = c * kp - s * kq;
          vector[k][q] = s * kp + c * kq;
        }
      }
    }
  }
  for (int k = 0; k < 3; ++k) value[k] = a[k][k];
}

// Groups the n unit normals into faces of nearly equal ones: face[f] the first normal of
// face f, faceOf[m] the face of normal m; returns their count.
int GroupFaces(const TVector3* normal, int n, TVector3* face, int* faceOf) {
  int faces = 0;
  for (int m = 0; m < n; ++m) {
    faceOf[m] = -1;
    for (int f = 0; f < faces && faceOf[m] < 0; ++f)
      if (Dot(face[f], normal[m]) > SameFace) faceOf[m] = f;
    if (faceOf[m] < 0) {
      face[faces] = normal[m];
      faceOf[m] = faces++;
    }
  }
  return faces;
}

// Groups the n unit normals into faces (see GroupFaces) and finds where the loop passes from
// one face to the next, change[c] the point before the c-th place: their count, or -1 where
// the faces are not that many or the places more than most.
int FaceChanges(const TVector3* normal, int n, int faces, TVector3* face, int* faceOf, int* change,
                int most) {
  if (GroupFaces(normal, n, face, faceOf) != faces) return -1;
  int changes = 0;
  for (int m = 0; m < n; ++m) {
    if (faceOf[m] == faceOf[(m + 1) % n]) continue;
    if (changes == most) return -1;
    change[changes++] = m;
  }
  return changes;
}

}  // namespace

bool Faces(const TVector3& p, const TVector3& q, const TVector3& r, const TVector3& normal) {
  return Dot(Cross(Minus(q, p), Minus(r, p)), normal) > 0;
}

bool TurnsSharply(const TVector3* normal, int n, double cosine) {
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      if (Dot(normal[a], normal[b]) < cosine) return true;
  return false;
}

TFeaturePoint FitFeaturePoint(const TVector3* point, const TVector3* normal, int n,
                              const TVector3& lower, const TVector3& upper) {
  // About the centroid the terms stay small wherever the cell lies.
  TVector3 centroid{};
  for (int m = 0; m < n; ++m) {
    centroid = {centroid.x + point[m].x / n, centroid.y + point[m].y / n,
                centroid.z + point[m].z / n};
  }
  double matrix[3][3] = {};
  double right[3] = {};
  for (int m = 0; m < n; ++m) {
    const double g[3] = {normal[m].x, normal[m].y, normal[m].z};
    const double offset = Dot(normal[m], Minus(point[m], centroid));
    for (int r = 0; r < 3; ++r) {
      right[r] += g[r] * offset;
      for (int c = 0; c < 3; ++c) matrix[r][c] += g[r] * g[c];
    }
  }
  double value[3], vector[3][3];
  SymmetricEigen(matrix, value, vector);
  const double largest = std::max({value[0], value[1], value[2]});
  TFeaturePoint feature;
  double shift[3] = {};
  int weakest = 0;
  for (int k = 0; k < 3; ++k) {
    if (value[k] < value[weakest]) weakest = k;
    if (!(value[k] > PinnedShare * largest)) continue;
    ++feature.Rank;
    double along = 0;
    for (int r = 0; r < 3; ++r) along += vector[r][k] * right[r];
    for (int r = 0; r < 3; ++r) shift[r] += vector[r][k] * along / value[k];
  }
  if (feature.Rank == 2)
    feature.Crease = {vector[0][weakest], vector[1][weakest], vector[2][weakest]};
  double position[3], low[3], high[3];
  for (int axis = 0; axis < 3; ++axis) {
    const double margin = CellMargin * (Component(upper, axis) - Component(lower, axis));
    low[axis] = Component(lower, axis) + margin;
    high[axis] = Component(upper, axis) - margin;
    position[axis] = Component(centroid, axis) + shift[axis];
  }
  // A crease that only clips the cell has its point nearest the centroid outside the cell:
  // the nearest point of the crease's piece inside the cell stands for it, or where the
  // crease passes just outside (the loop's vertices see both its faces), the point of the
  // crease nearest the cell, clamped to it. A corner outside the cell (the tip of a
  // pyramid that pokes into a cell without crossing its edges) is clamped to it, the
  // nearest the cell comes.
  if (feature.Rank == 2) {
    double enter = -INFINITY, leave = INFINITY;
    bool parallelMisses = false;
    const double crease[3] = {feature.Crease.x, feature.Crease.y, feature.Crease.z};
    for (int axis = 0; axis < 3; ++axis) {
      if (crease[axis] == 0) {
        // Parallel to this pair of faces: inside between them or nowhere.
        if (!(position[axis] >= low[axis] && position[axis] <= high[axis])) parallelMisses = true;
        continue;
      }
      const double a = (low[axis] - position[axis]) / crease[axis];
      const double b = (high[axis] - position[axis]) / crease[axis];
      enter = std::max(enter, std::min(a, b));
      leave = std::min(leave, std::max(a, b));
    }
    feature.Inside = !parallelMisses && enter <= leave;
    const double t = std::clamp(0.0, std::min(enter, leave), std::max(enter, leave));
    for (int axis = 0; axis < 3; ++axis)
      position[axis] = std::clamp(position[axis] + t * crease[axis], low[axis], high[axis]);
  } else {
    for (int axis = 0; axis < 3; ++axis) {
      feature.Inside =
          feature.Inside && position[axis] >= low[axis] && position[axis] <= high[axis];
      position[axis] = std::clamp(position[axis], low[axis], high[axis]);
    }
  }
  feature.Position = {position[0], position[1], position[2]};
  return feature;
}

double RayLeavesBox(const TVector3& from, const TVector3& direction, const TVector3& lower,
                    const TVector3& upper, int& face) {
  double leave = INFINITY;
  face = -1;
  for (int axis = 0; axis < 3; ++axis) {
    const double d = Component(direction, axis);
    if (d == 0) continue;
    const double margin = CellMargin * (Component(upper, axis) - Component(lower, axis));
    const double bound = d > 0 ? Component(upper, axis) - margin : Component(lower, axis) + margin;
    const double t = std::max(0.0, (bound - Component(from, axis)) / d);
    if (t < leave) {
      leave = t;
      face = axis * 2 + (d > 0 ? 1 : 0);
    }
  }
  return face < 0 ? 0 : leave;
}

bool FitCreaseOfTwoFaces(const TVector3* point, const TVector3* normal, int n,
                         const TVector3& lower, const TVector3& upper, TFeaturePoint& crease) {
  TVector3 face[12];
  int faceOf[12];
  const int faces = GroupFaces(normal, n, face, faceOf);
  TVector3 centroid{};
  for (int m = 0; m < n; ++m) {
    centroid = {centroid.x + point[m].x / n, centroid.y + point[m].y / n,
                centroid.z + point[m].z / n};
  }
  bool found = false;
  double nearest = INFINITY;
  for (int a = 0; a < faces; ++a) {
    for (int b = a + 1; b < faces; ++b) {
      if (!(Dot(face[a], face[b]) < SharpCosine)) continue;
      TVector3 pairPoint[12], pairNormal[12];
      int count = 0;
      for (int m = 0; m < n; ++m) {
        if (faceOf[m] != a && faceOf[m] != b) continue;
        pairPoint[count] = point[m];
        pairNormal[count++] = normal[m];
      }
      const TFeaturePoint fit = FitFeaturePoint(pairPoint, pairNormal, count, lower, upper);
      const TVector3 off = Minus(fit.Position, centroid);
      if (fit.Rank != 2 || !fit.Inside || !(Dot(off, off) < nearest)) continue;
      nearest = Dot(off, off);
      crease = fit;
      found = true;
    }
  }
  return found;
}

bool FanFollowsNormals(const TVector3& centre, const TVector3* point, const TVector3* normal,
                       int n) {
  for (int m = 0; m < n; ++m) {
    const int next = (m + 1) % n;
    const TVector3 both{normal[m].x + normal[next].x, normal[m].y + normal[next].y,
                        normal[m].z + normal[next].z};
    if (!Faces(centre, point[m], point[next], both)) return false;
  }
  return true;
}

int FanFromCreaseEnds(const TVector3* point, const TVector3* normal, int n, const TVector3& near,
                      const TVector3& far, int (*triangle)[3]) {
  TVector3 face[12];
  int faceOf[12], change[2];
  if (FaceChanges(normal, n, 2, face, faceOf, change, 2) != 2) return 0;
  const auto gap = [&](int m) {
    const TVector3 middle = Scaled(Plus(point[m], point[(m + 1) % n]), 0.5);
    const TVector3 d = Minus(middle, far);
    return Dot(d, d);
  };
  const int toFar = gap(change[0]) <= gap(change[1]) ? change[0] : change[1];
  const int toNear = toFar == change[0] ? change[1] : change[0];
  const auto at = [&](int index) {
    return index == n ? near : index == n + 1 ? far : point[index];
  };
  const auto both = [&](int a, int b) { return Plus(normal[a], normal[b]); };
  int count = 0;
  bool facing = true;
  const auto add = [&](int a, int b, int c, const TVector3& towards) {
    triangle[count][0] = a;
    triangle[count][1] = b;
    triangle[count++][2] = c;
    facing = facing && Faces(at(a), at(b), at(c), towards);
  };
  const auto bridge = [&](int a, int b, int c) {
    triangle[count][0] = a;
    triangle[count][1] = b;
    triangle[count++][2] = c;
  };
  const int nearIndex = n, farIndex = n + 1;
  bridge(nearIndex, toNear, (toNear + 1) % n);
  for (int m = (toNear + 1) % n; m != toFar; m = (m + 1) % n)
    add(nearIndex, m, (m + 1) % n, both(m, (m + 1) % n));
  add(nearIndex, toFar, farIndex, normal[toFar]);
  bridge(farIndex, toFar, (toFar + 1) % n);
  add(nearIndex, farIndex, (toFar + 1) % n, normal[(toFar + 1) % n]);
  for (int m = (toFar + 1) % n; m != toNear; m = (m + 1) % n)
    add(nearIndex, m, (m + 1) % n, both(m, (m + 1) % n));
  return facing ? count : 0;
}

int FanFromTwoCreases(const TVector3* point, const TVector3* normal, int n, const TVector3& lower,
                      const TVector3& upper, const TVector3* corner, TFeaturePoint (&crease)[2],
                      int (*triangle)[3]) {
  TVector3 face[12];
  int faceOf[12], change[3];
  if (FaceChanges(normal, n, 3, face, faceOf, change, 3) != 3) return 0;
  // The loop passes between the two faces furthest apart where no crease of theirs runs:
  // from there on, the one side, the middle face and the other side.
  int across = 0;
  const auto apart = [&](int c) {
    return Dot(face[faceOf[change[c]]], face[faceOf[(change[c] + 1) % n]]);
  };
  for (int c = 1; c < 3; ++c)
    if (apart(c) < apart(across)) across = c;
  int run[3], length[3];
  for (int r = 0, m = (change[across] + 1) % n; r < 3; ++r) {
    run[r] = m;
    length[r] = 0;
    do {
      ++length[r];
      m = (m + 1) % n;
    } while (faceOf[m] == faceOf[run[r]]);
  }
  for (int side = 0; side < 2; ++side) {
    TVector3 pairPoint[12], pairNormal[12];
    int count = 0;
    for (int m = 0; m < n; ++m) {
      if (faceOf[m] != faceOf[run[1]] && faceOf[m] != faceOf[run[2 * side]]) continue;
      pairPoint[count] = point[m];
      pairNormal[count++] = normal[m];
    }
    crease[side] = FitFeaturePoint(pairPoint, pairNormal, count, lower, upper);
    if (crease[side].Rank != 2 || !crease[side].Inside) return 0;
    if (!corner) continue;
    TVector3 end[2];
    for (int e = 0; e < 2; ++e) {
      const TVector3 along = Scaled(crease[side].Crease, e == 0 ? 1 : -1);
      int leaves = 0;
      end[e] =
          Plus(crease[side].Position,
               Scaled(along, RayLeavesBox(crease[side].Position, along, lower, upper, leaves)));
    }
    const TVector3 d0 = Minus(end[0], *corner), d1 = Minus(end[1], *corner);
    crease[side].Position = Dot(d0, d0) <= Dot(d1, d1) ? end[0] : end[1];
  }
  const auto at = [&](int index) { return index >= n ? crease[index - n].Position : point[index]; };
  int count = 0;
  bool facing = true;
  const auto add = [&](int c, int a, int b, const TVector3& towards) {
    triangle[count][0] = c;
    triangle[count][1] = a;
    triangle[count++][2] = b;
    facing = facing && Faces(at(c), at(a), at(b), towards);
  };
  const auto fan = [&](int c, int from, int edges) {
    for (int k = 0, m = from; k < edges; ++k, m = (m + 1) % n)
      add(c, m, (m + 1) % n, Plus(normal[m], normal[(m + 1) % n]));
  };
  const int one = n, other = n + 1;
  const int lastMiddle = (run[1] + length[1] - 1) % n;
  // The first crease's point fans the one side and the middle face up to the second's,
  // which fans the other side back to the one side's first point.
  fan(one, run[0], length[0] + length[1] - 1);
  add(one, lastMiddle, other, normal[lastMiddle]);
  fan(other, lastMiddle, length[2] + 1);
  add(one, other, run[0], normal[run[0]]);
  return facing ? count : 0;
}

bool FlipsAlongCrease(const TFlipSide& one, const TFlipSide& other, const TVector3& a,
                      const TVector3& normalA, const TVector3& b, const TVector3& normalB) {
  const TVector3 edge = Minus(other.Centre, one.Centre);
  const double length = std::sqrt(Dot(edge, edge));
  if (!(length > 0)) return false;
  bool onCrease = false;
  for (const TFlipSide* side : {&one, &other}) {
    if (Dot(side->Crease, side->Crease) == 0) continue;
    if (std::fabs(Dot(edge, side->Crease)) < AlongCrease * length) return false;
    onCrease = true;
  }
  return onCrease && Faces(a, other.Centre, one.Centre, normalA) &&
         Faces(b, one.Centre, other.Centre, normalB);
}

}  // namespace tsurf::detail
