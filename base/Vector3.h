#pragma once
// Every point and direction in space.

namespace tsurf {

struct TVector3 {
  double x = 0;
  double y = 0;
  double z = 0;
};

// The few operations the meshes' geometry needs, in plain double arithmetic: the exact
// pictures never go through them.
inline TVector3 Plus(const TVector3& a, const TVector3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline TVector3 Minus(const TVector3& a, const TVector3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline TVector3 Scaled(const TVector3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(const TVector3& a, const TVector3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline TVector3 Cross(const TVector3& a, const TVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Coordinate(const TVector3& p, int axis) {
  return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

}  // namespace tsurf
