#include "surface/MeshSimplify.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <queue>
#include <vector>

#include "surface/CellLoops.h"  // Cross, Dot, Minus, TriangleQuality

namespace tsurf {
namespace {

using detail::Cross;
using detail::Dot;
using detail::Minus;
using detail::TriangleQuality;
using TTriangle = std::array<std::uint32_t, 3>;

constexpr std::uint32_t NoPoint = std::numeric_limits<std::uint32_t>::max();

// A triangle whose normal would turn by more than this (its cosine) is refused: the
// deviation bound keeps the surface near, this keeps it from folding on itself within it.
constexpr double MinTurnCosine = 0.5;
// TriangleQuality of an equilateral triangle; a new triangle below this share of it is
// refused unless the one it replaces was worse, so that flat regions end in fans of fair
// triangles, not needles whose normals files cannot store.
constexpr double EquilateralQuality = 1.0 / 12;
constexpr double MinQuality = 0.02 * EquilateralQuality;

// Vertex flags: bits 0..5 the bounding box's faces (x low, x high, y low, ...) it lies on.
constexpr std::uint8_t PlaneBits = 0x3f;
constexpr std::uint8_t OnBoundary = 0x40;
constexpr std::uint8_t Locked = 0x80;

TVector3 Plus(const TVector3& a, const TVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
TVector3 Scaled(const TVector3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Coordinate(const TVector3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// Squared distance from p to triangle abc (closest point by the triangle's Voronoi regions).
double PointTriangleDistance2(const TVector3& p, const TVector3& a, const TVector3& b,
                              const TVector3& c) {
  const TVector3 ab = Minus(b, a), ac = Minus(c, a), ap = Minus(p, a);
  const auto along = [&p](const TVector3& from, const TVector3& step, double num, double den) {
    const double t = den != 0 ? num / den : 0;
    const TVector3 d = Minus(p, Plus(from, Scaled(step, t)));
    return Dot(d, d);
  };
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return Dot(ap, ap);
  const TVector3 bp = Minus(p, b);
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return Dot(bp, bp);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return along(a, ab, d1, d1 - d3);
  const TVector3 cp = Minus(p, c);
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return Dot(cp, cp);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return along(a, ac, d2, d2 - d6);
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
    return along(b, Minus(c, b), d4 - d3, (d4 - d3) + (d5 - d6));
  const double sum = va + vb + vc;
  if (sum == 0) return std::min({Dot(ap, ap), Dot(bp, bp), Dot(cp, cp)});
  const TVector3 q = Plus(a, Plus(Scaled(ab, vb / sum), Scaled(ac, vc / sum)));
  const TVector3 d = Minus(p, q);
  return Dot(d, d);
}

double PointSegmentDistance2(const TVector3& p, const TVector3& a, const TVector3& b) {
  const TVector3 ab = Minus(b, a), ap = Minus(p, a);
  const double length2 = Dot(ab, ab);
  const double t = length2 > 0 ? std::clamp(Dot(ap, ab) / length2, 0.0, 1.0) : 0;
  const TVector3 d = Minus(ap, Scaled(ab, t));
  return Dot(d, d);
}

// Calls visit for the points of a lattice over triangle abc no coarser than spacing, its
// corners included. Stops and returns false when visit does.
template <class TVisit>
bool ForLattice(const TVector3& a, const TVector3& b, const TVector3& c, double spacing,
                TVisit&& visit) {
  const TVector3 ab = Minus(b, a), ac = Minus(c, a), bc = Minus(c, b);
  const double longest = std::sqrt(std::max({Dot(ab, ab), Dot(ac, ac), Dot(bc, bc)}));
  // No triangle of a result is finer than its given mesh, nor so large that the lattice
  // would not end; the cap only guards against the latter.
  const int steps = static_cast<int>(std::clamp(std::ceil(longest / spacing), 1.0, 4096.0));
  for (int i = 0; i <= steps; ++i)
    for (int j = 0; i + j <= steps; ++j) {
      const TVector3 p =
          Plus(a, Plus(Scaled(ab, double(i) / steps), Scaled(ac, double(j) / steps)));
      if (!visit(p)) return false;
    }
  return true;
}

// Sum of squared distances to planes, each weighted: the symmetric 4 x 4 matrix's ten terms.
struct TQuadric {
  double Xx = 0, Xy = 0, Xz = 0, Xd = 0, Yy = 0, Yz = 0, Yd = 0, Zz = 0, Zd = 0, Dd = 0;

  void AddPlane(const TVector3& unitNormal, const TVector3& through, double weight) {
    const double a = unitNormal.x, b = unitNormal.y, c = unitNormal.z;
    const double d = -Dot(unitNormal, through);
    Xx += weight * a * a, Xy += weight * a * b, Xz += weight * a * c, Xd += weight * a * d;
    Yy += weight * b * b, Yz += weight * b * c, Yd += weight * b * d;
    Zz += weight * c * c, Zd += weight * c * d, Dd += weight * d * d;
  }
  void Add(const TQuadric& q) {
    Xx += q.Xx, Xy += q.Xy, Xz += q.Xz, Xd += q.Xd, Yy += q.Yy, Yz += q.Yz, Yd += q.Yd;
    Zz += q.Zz, Zd += q.Zd, Dd += q.Dd;
  }
  double At(const TVector3& p) const {
    const double x = p.x, y = p.y, z = p.z;
    return x * (Xx * x + 2 * (Xy * y + Xz * z + Xd)) + y * (Yy * y + 2 * (Yz * z + Yd)) +
           z * (Zz * z + 2 * Zd) + Dd;
  }
  // The point of least error, when the matrix is far enough from singular that it is one
  // point rather than a line or plane of them (then a corner or midpoint is as good).
  bool Minimum(TVector3& p) const {
    const double c00 = Yy * Zz - Yz * Yz, c01 = Xz * Yz - Xy * Zz, c02 = Xy * Yz - Xz * Yy;
    const double det = Xx * c00 + Xy * c01 + Xz * c02;
    const double size = Xx + Yy + Zz;
    if (!(std::abs(det) > 1e-9 * size * size * size)) return false;
    const double c11 = Xx * Zz - Xz * Xz, c12 = Xy * Xz - Xx * Yz, c22 = Xx * Yy - Xy * Xy;
    p = {-(c00 * Xd + c01 * Yd + c02 * Zd) / det, -(c01 * Xd + c11 * Yd + c12 * Zd) / det,
         -(c02 * Xd + c12 * Yd + c22 * Zd) / det};
    return true;
  }
};

void Erase(std::vector<std::uint32_t>& list, std::uint32_t value) {
  const auto at = std::find(list.begin(), list.end(), value);
  if (at == list.end()) return;
  *at = list.back();
  list.pop_back();
}

// The given mesh's triangles in bins of a uniform grid, for the distance from a point to
// the nearest of them.
class TTriangleBins {
 public:
  TTriangleBins(const TExportMesh& mesh, double bin) : mesh_(mesh) {
    FindNeighbours();
    TVector3 high{-INFINITY, -INFINITY, -INFINITY};
    low_ = {INFINITY, INFINITY, INFINITY};
    for (const TVector3& p : mesh.Positions) {
      low_ = {std::min(low_.x, p.x), std::min(low_.y, p.y), std::min(low_.z, p.z)};
      high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    // Never more bins than a few per triangle, however small the bin asked.
    const double cells = 2.0 * static_cast<double>(mesh.Triangles.size()) + 64;
    const TVector3 size = Minus(high, low_);
    for (;;) {
      double count = 1;
      for (int axis = 0; axis < 3; ++axis) count *= std::floor(Coordinate(size, axis) / bin) + 1;
      if (count <= cells) break;
      bin *= 1.25;
    }
    bin_ = bin;
    for (int axis = 0; axis < 3; ++axis)
      counts_[axis] = static_cast<long>(std::floor(Coordinate(size, axis) / bin)) + 1;
    starts_.assign(static_cast<std::size_t>(counts_[0] * counts_[1] * counts_[2]) + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
        items_.resize(starts_.back());
      }
      std::vector<std::uint32_t> fill;
      if (pass == 1) fill.assign(starts_.begin(), starts_.end() - 1);
      for (std::uint32_t t = 0; t < mesh.Triangles.size(); ++t) {
        std::array<long, 3> from{}, to{};
        Range(mesh.Triangles[t], from, to);
        for (long z = from[2]; z <= to[2]; ++z)
          for (long y = from[1]; y <= to[1]; ++y)
            for (long x = from[0]; x <= to[0]; ++x) {
              const std::size_t cell = Cell(x, y, z);
              if (pass == 0)
                ++starts_[cell + 1];
              else
                items_[fill[cell]++] = t;
            }
      }
    }
  }

  // The squared distance from p to the nearest triangle, or to any one within enough2 of
  // it (the search ends there). hint names a triangle to try first, and then the nearest
  // found: points asked one after another lie mostly near the same triangle.
  double Nearest2(const TVector3& p, double enough2, std::uint32_t& hint) const {
    const auto distance2 = [&](std::uint32_t triangle) {
      const TTriangle& t = mesh_.Triangles[triangle];
      return PointTriangleDistance2(p, mesh_.Positions[t[0]], mesh_.Positions[t[1]],
                                    mesh_.Positions[t[2]]);
    };
    if (hint < mesh_.Triangles.size()) {
      const double near = distance2(hint);
      if (near <= enough2) return near;
    }
    std::array<long, 3> at{};
    for (int axis = 0; axis < 3; ++axis) at[axis] = Bin(Coordinate(p, axis), axis);
    double best = INFINITY;
    const long reach = std::max({counts_[0], counts_[1], counts_[2]}) + 1;
    for (long shell = 0; shell <= reach; ++shell) {
      for (long z = at[2] - shell; z <= at[2] + shell; ++z) {
        if (z < 0 || z >= counts_[2]) continue;
        for (long y = at[1] - shell; y <= at[1] + shell; ++y) {
          if (y < 0 || y >= counts_[1]) continue;
          const bool side = std::abs(z - at[2]) == shell || std::abs(y - at[1]) == shell;
          for (long x = at[0] - shell; x <= at[0] + shell; x += side ? 1 : 2 * shell) {
            if (x >= 0 && x < counts_[0]) {
              const std::size_t cell = Cell(x, y, z);
              for (std::uint32_t i = starts_[cell]; i < starts_[cell + 1]; ++i) {
                const double d = distance2(items_[i]);
                if (d < best) {
                  best = d;
                  hint = items_[i];
                }
              }
            }
            if (shell == 0) break;
          }
        }
      }
      if (best <= enough2) return best;
      // Every bin within shell steps is searched: nothing nearer than that lies outside.
      const double covered = static_cast<double>(shell) * bin_;
      if (best <= covered * covered) return best;
    }
    return best;
  }

  // Whether some triangle lies within reach of p (reach2 its square): only the bins that
  // the cube of that reach around p meets are searched, hint's triangle first.
  bool Within(const TVector3& p, double reach, double reach2, std::uint32_t& hint) const {
    const auto distance2 = [&](std::uint32_t triangle) {
      const TTriangle& t = mesh_.Triangles[triangle];
      return PointTriangleDistance2(p, mesh_.Positions[t[0]], mesh_.Positions[t[1]],
                                    mesh_.Positions[t[2]]);
    };
    const auto near = [&](std::uint32_t triangle) { return distance2(triangle) <= reach2; };
    // A few steps across edges from hint toward p first: the points asked lie a lattice
    // step apart, and the walk finds their triangle in a fraction of a bin's search (the
    // distance checks of the gyroid at R = 200 took about twice as long without it).
    if (hint < mesh_.Triangles.size()) {
      std::uint32_t at = hint;
      double here = distance2(at);
      for (int step = 0; step < 4 && here > reach2; ++step) {
        std::uint32_t next = at;
        for (const std::uint32_t across : neighbours_[at]) {
          if (across == NoPoint) continue;
          const double there = distance2(across);
          if (there < here) {
            here = there;
            next = across;
          }
        }
        if (next == at) break;
        at = next;
      }
      if (here <= reach2) {
        hint = at;
        return true;
      }
    }
    std::array<long, 3> from{}, to{};
    for (int axis = 0; axis < 3; ++axis) {
      from[axis] = Bin(Coordinate(p, axis) - reach, axis);
      to[axis] = Bin(Coordinate(p, axis) + reach, axis);
    }
    for (long z = from[2]; z <= to[2]; ++z)
      for (long y = from[1]; y <= to[1]; ++y)
        for (long x = from[0]; x <= to[0]; ++x) {
          const std::size_t cell = Cell(x, y, z);
          for (std::uint32_t i = starts_[cell]; i < starts_[cell + 1]; ++i) {
            if (near(items_[i])) {
              hint = items_[i];
              return true;
            }
          }
        }
    return false;
  }

 private:
  // The triangle across each edge (edge m from corner m to the next), NoPoint on a rim or
  // where more than two triangles meet.
  void FindNeighbours() {
    const auto& triangles = mesh_.Triangles;
    std::vector<std::uint32_t> start(mesh_.Positions.size() + 1, 0), around(3 * triangles.size());
    for (const TTriangle& t : triangles)
      for (const std::uint32_t v : t) ++start[v + 1];
    for (std::size_t v = 1; v < start.size(); ++v) start[v] += start[v - 1];
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::uint32_t f = 0; f < triangles.size(); ++f)
      for (const std::uint32_t v : triangles[f]) around[fill[v]++] = f;
    neighbours_.assign(triangles.size(), {NoPoint, NoPoint, NoPoint});
    for (std::uint32_t f = 0; f < triangles.size(); ++f)
      for (int m = 0; m < 3; ++m) {
        const std::uint32_t a = triangles[f][m], b = triangles[f][(m + 1) % 3];
        for (std::uint32_t i = start[b]; i < start[b + 1]; ++i) {
          const TTriangle& g = triangles[around[i]];
          for (int n = 0; n < 3; ++n)
            if (g[n] == b && g[(n + 1) % 3] == a) neighbours_[f][m] = around[i];
        }
      }
  }

  long Bin(double c, int axis) const {
    const double at = std::floor((c - Coordinate(low_, axis)) / bin_);
    return std::clamp(static_cast<long>(at), 0L, counts_[axis] - 1);
  }
  void Range(const TTriangle& t, std::array<long, 3>& from, std::array<long, 3>& to) const {
    for (int axis = 0; axis < 3; ++axis) {
      double lo = INFINITY, hi = -INFINITY;
      for (const std::uint32_t id : t) {
        lo = std::min(lo, Coordinate(mesh_.Positions[id], axis));
        hi = std::max(hi, Coordinate(mesh_.Positions[id], axis));
      }
      from[axis] = Bin(lo, axis);
      to[axis] = Bin(hi, axis);
    }
  }
  std::size_t Cell(long x, long y, long z) const {
    return static_cast<std::size_t>((z * counts_[1] + y) * counts_[0] + x);
  }

  const TExportMesh& mesh_;
  TVector3 low_;
  double bin_ = 1;
  std::array<long, 3> counts_{};
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> items_;
  std::vector<std::array<std::uint32_t, 3>> neighbours_;
};

struct TPlan {
  std::uint32_t Remove = 0;
  std::uint32_t Keep = 0;
  TVector3 Position;
  double Cost = 0;
};

// An edge offered for collapse. Sixteen bytes, so that the queue of millions sifts through
// fewer cache lines: the cost only orders, in single precision, and the ends' stamps are
// kept as their sum, which any later collapse at either end raises.
struct TCandidate {
  float Cost;
  std::uint32_t A, B, Stamps;
  bool operator<(const TCandidate& other) const { return Cost > other.Cost; }
};

class TSimplifier {
 public:
  TSimplifier(const TExportMesh& mesh, double tolerance, TSimplifyFigures& figures)
      : mesh_(mesh),
        tolerance_(tolerance),
        tolerance2_(tolerance * tolerance),
        spacing_(MeanEdge(mesh)),
        bins_(mesh, 2 * spacing_),
        figures_(figures),
        positions_(mesh.Positions),
        normals_(mesh.Normals),
        faces_(mesh.Triangles),
        faceAlive_(mesh.Triangles.size(), 1),
        firstPoint_(mesh.Triangles.size(), NoPoint),
        nextPoint_(mesh.Positions.size(), NoPoint),
        vertexFaces_(mesh.Positions.size()),
        quadrics_(mesh.Positions.size()),
        flags_(mesh.Positions.size(), 0),
        ownPoint_(mesh.Positions.size(), 1),
        stamps_(mesh.Positions.size(), 0) {
    normals_.resize(positions_.size());
    for (std::uint32_t f = 0; f < faces_.size(); ++f)
      for (const std::uint32_t v : faces_[f]) vertexFaces_[v].push_back(f);
    MarkPlanes();
    MarkBoundaryAndLocks();
    givenRim_.resize(flags_.size());
    for (std::size_t v = 0; v < flags_.size(); ++v) givenRim_[v] = flags_[v] & OnBoundary;
    for (std::uint32_t f = 0; f < faces_.size(); ++f) {
      const TTriangle& t = faces_[f];
      const TVector3 n = Cross(Minus(positions_[t[1]], positions_[t[0]]),
                               Minus(positions_[t[2]], positions_[t[0]]));
      const double length = std::sqrt(Dot(n, n));
      if (length == 0) continue;
      for (const std::uint32_t v : t)
        quadrics_[v].AddPlane(Scaled(n, 1 / length), positions_[t[0]], length / 2);
    }
  }

  void Run() {
    // Each pass offers every edge once more: a collapse refused earlier may be allowed
    // after its neighbours moved. Passes end when one gains little.
    for (int pass = 0; pass < 8; ++pass) {
      const std::int64_t before = figures_.Collapses;
      Offer();
      while (!queue_.empty()) {
        const TCandidate c = queue_.top();
        queue_.pop();
        if (stamps_[c.A] + stamps_[c.B] != c.Stamps) continue;
        TPlan plan;
        if (Plan(c.A, c.B, plan)) Collapse(plan);
      }
      const std::int64_t gained = figures_.Collapses - before;
      const std::int64_t left = static_cast<std::int64_t>(positions_.size()) - figures_.Collapses;
      if (gained * 200 <= left) break;
    }
  }

  TExportMesh Result(std::vector<std::uint32_t>* fromTriangle) {
    TExportMesh out;
    if (fromTriangle) fromTriangle->clear();
    std::vector<std::uint32_t> number(positions_.size(), std::numeric_limits<std::uint32_t>::max());
    for (std::uint32_t v = 0; v < positions_.size(); ++v) {
      if (vertexFaces_[v].empty()) continue;
      number[v] = static_cast<std::uint32_t>(out.Positions.size());
      out.Positions.push_back(positions_[v]);
      out.Normals.push_back(normals_[v]);
    }
    for (int caps = 0; caps < 2; ++caps) {
      for (std::uint32_t f = 0; f < faces_.size(); ++f) {
        if (!faceAlive_[f] || (f >= mesh_.SurfaceTriangles) != (caps == 1)) continue;
        const TTriangle& t = faces_[f];
        out.Triangles.push_back({number[t[0]], number[t[1]], number[t[2]]});
        if (fromTriangle) fromTriangle->push_back(f);
      }
      if (caps == 0) out.SurfaceTriangles = out.Triangles.size();
    }
    if (mesh_.Normals.empty()) out.Normals.clear();
    return out;
  }

  // The largest distance from a given vertex to the triangle it was last placed on (for a
  // vertex of the given rim, to that triangle's rim edges).
  double VertexDeviation() const {
    double worst = 0;
    for (std::uint32_t f = 0; f < faces_.size(); ++f) {
      if (!faceAlive_[f]) continue;
      const TTriangle& t = faces_[f];
      const std::array<TVector3, 3> c{positions_[t[0]], positions_[t[1]], positions_[t[2]]};
      std::uint8_t rim = 0;
      for (int m = 0; m < 3; ++m) {
        bool twin = false;
        for (const std::uint32_t g : vertexFaces_[t[(m + 1) % 3]])
          for (int n = 0; n < 3; ++n)
            twin = twin || (faces_[g][n] == t[(m + 1) % 3] && faces_[g][(n + 1) % 3] == t[m]);
        if (!twin) rim |= static_cast<std::uint8_t>(1 << m);
      }
      for (std::uint32_t p = firstPoint_[f]; p != NoPoint; p = nextPoint_[p])
        worst = std::max(worst, PointDistance2(p, c, rim));
    }
    return std::sqrt(worst);
  }

  // The largest distance from the result's surface to the given mesh, at the lattice
  // points that each collapse checked.
  double SurfaceDeviation() const {
    double worst2 = 0;
    for (std::uint32_t f = 0; f < faces_.size(); ++f) {
      if (!faceAlive_[f]) continue;
      const TTriangle& t = faces_[f];
      ForLattice(positions_[t[0]], positions_[t[1]], positions_[t[2]], spacing_,
                 [&](const TVector3& p) {
                   worst2 = std::max(worst2, bins_.Nearest2(p, worst2, hint_));
                   return true;
                 });
    }
    return std::sqrt(worst2);
  }

 private:
  static double MeanEdge(const TExportMesh& mesh) {
    double sum = 0;
    for (const TTriangle& t : mesh.Triangles)
      for (int m = 0; m < 3; ++m) {
        const TVector3 e = Minus(mesh.Positions[t[m]], mesh.Positions[t[(m + 1) % 3]]);
        sum += std::sqrt(Dot(e, e));
      }
    return mesh.Triangles.empty() ? 1 : sum / (3.0 * static_cast<double>(mesh.Triangles.size()));
  }

  // The squared distance from given vertex p to a triangle: to its rim edges (bits of rim,
  // edge m from corner m to the next) when p lies on the given rim, so that the rim
  // stays near the rim and not merely near the surface.
  double PointDistance2(std::uint32_t p, const std::array<TVector3, 3>& c, std::uint8_t rim) const {
    const TVector3& q = mesh_.Positions[p];
    if (!givenRim_[p]) return PointTriangleDistance2(q, c[0], c[1], c[2]);
    double best = INFINITY;
    for (int m = 0; m < 3; ++m)
      if (rim & (1 << m)) best = std::min(best, PointSegmentDistance2(q, c[m], c[(m + 1) % 3]));
    return best;
  }

  void MarkPlanes() {
    std::array<double, 6> planes{INFINITY, -INFINITY, INFINITY, -INFINITY, INFINITY, -INFINITY};
    for (const TVector3& p : positions_) {
      for (int axis = 0; axis < 3; ++axis) {
        planes[2 * axis] = std::min(planes[2 * axis], Coordinate(p, axis));
        planes[2 * axis + 1] = std::max(planes[2 * axis + 1], Coordinate(p, axis));
      }
    }
    for (std::size_t v = 0; v < positions_.size(); ++v)
      for (int plane = 0; plane < 6; ++plane)
        if (Coordinate(positions_[v], plane / 2) == planes[plane])
          flags_[v] |= static_cast<std::uint8_t>(1 << plane);
  }

  // Boundary vertices (on an edge of one triangle) get the boundary flag and a plane
  // across the edge in their quadric, so that the boundary's shape has a cost; vertices
  // where the mesh is no 2-manifold (an edge in more than two triangles or in two wound
  // alike, more than one fan around the vertex) are locked.
  void MarkBoundaryAndLocks() {
    for (std::uint32_t v = 0; v < positions_.size(); ++v) {
      const auto& around = vertexFaces_[v];
      if (around.empty()) continue;
      std::size_t starts = 0, walked = 0;
      for (const std::uint32_t f : around) {
        const TTriangle& t = faces_[f];
        const int corner = t[0] == v ? 0 : t[1] == v ? 1 : 2;
        const std::uint32_t next = t[(corner + 1) % 3], previous = t[(corner + 2) % 3];
        if (next == v || previous == v) flags_[v] |= Locked;
        // The edge v -> next: its twin runs next -> v in a triangle around v.
        int twins = 0, alike = 0, previousTwins = 0;
        for (const std::uint32_t g : around) {
          const TTriangle& s = faces_[g];
          for (int m = 0; m < 3; ++m) {
            if (s[m] == next && s[(m + 1) % 3] == v) ++twins;
            if (s[m] == v && s[(m + 1) % 3] == next) ++alike;
            if (s[m] == v && s[(m + 1) % 3] == previous) ++previousTwins;
          }
        }
        if (twins > 1 || alike > 1 || previousTwins > 1) flags_[v] |= Locked;
        if (twins == 0) {
          flags_[v] |= OnBoundary;
          flags_[next] |= OnBoundary;
          const TVector3 edge = Minus(positions_[next], positions_[v]);
          const TVector3 n = Cross(Minus(positions_[t[1]], positions_[t[0]]),
                                   Minus(positions_[t[2]], positions_[t[0]]));
          const TVector3 across = Cross(edge, n);
          const double length = std::sqrt(Dot(across, across));
          if (length > 0) {
            const double weight = Dot(edge, edge) * 4;
            quadrics_[v].AddPlane(Scaled(across, 1 / length), positions_[v], weight);
            quadrics_[next].AddPlane(Scaled(across, 1 / length), positions_[v], weight);
          }
        }
        if (previousTwins == 0) ++starts;
      }
      // One fan: a chain has one triangle no other leads into; walking from it (or from
      // any triangle of a cycle) must meet every triangle around v.
      std::uint32_t at = around.front();
      if (starts > 1) flags_[v] |= Locked;
      for (const std::uint32_t f : around) {
        const TTriangle& t = faces_[f];
        const int corner = t[0] == v ? 0 : t[1] == v ? 1 : 2;
        const std::uint32_t previous = t[(corner + 2) % 3];
        bool led = false;
        for (const std::uint32_t g : around) {
          const TTriangle& s = faces_[g];
          for (int m = 0; m < 3; ++m) led = led || (s[m] == v && s[(m + 1) % 3] == previous);
        }
        if (!led) at = f;
      }
      const std::uint32_t first = at;
      for (walked = 0; walked <= around.size();) {
        ++walked;
        const TTriangle& t = faces_[at];
        const int corner = t[0] == v ? 0 : t[1] == v ? 1 : 2;
        const std::uint32_t next = t[(corner + 1) % 3];
        std::uint32_t following = first;
        bool found = false;
        for (const std::uint32_t g : around) {
          const TTriangle& s = faces_[g];
          const int c = s[0] == v ? 0 : s[1] == v ? 1 : 2;
          if (s[(c + 2) % 3] == next) {
            following = g;
            found = true;
          }
        }
        if (!found || following == first) break;
        at = following;
      }
      if (walked != around.size()) flags_[v] |= Locked;
    }
    for (const std::uint8_t f : flags_) figures_.LockedVertices += (f & Locked) ? 1 : 0;
  }

  void Offer() {
    queue_ = {};
    std::vector<TCandidate> all;
    // Some one and a half edges a triangle: room up front spares the copies of growing.
    all.reserve(faces_.size() * 3 / 2 + 16);
    for (std::uint32_t f = 0; f < faces_.size(); ++f) {
      if (!faceAlive_[f]) continue;
      for (int m = 0; m < 3; ++m) {
        const std::uint32_t a = faces_[f][m], b = faces_[f][(m + 1) % 3];
        // Each edge once: from the side with the smaller first vertex, or its only side.
        if (a > b && !(flags_[a] & flags_[b] & OnBoundary)) continue;
        TPlan plan;
        if (Plan(a, b, plan)) all.push_back(Candidate(plan, a, b));
      }
    }
    queue_ = std::priority_queue<TCandidate>(std::less<TCandidate>(), std::move(all));
  }

  TCandidate Candidate(const TPlan& plan, std::uint32_t a, std::uint32_t b) const {
    return {static_cast<float>(plan.Cost), a, b, stamps_[a] + stamps_[b]};
  }

  void OfferAround(std::uint32_t v) {
    neighbours_.clear();
    for (const std::uint32_t f : vertexFaces_[v])
      for (const std::uint32_t u : faces_[f])
        if (u != v) neighbours_.push_back(u);
    std::sort(neighbours_.begin(), neighbours_.end());
    neighbours_.erase(std::unique(neighbours_.begin(), neighbours_.end()), neighbours_.end());
    for (const std::uint32_t u : neighbours_) {
      TPlan plan;
      if (Plan(v, u, plan)) queue_.push(Candidate(plan, v, u));
    }
  }

  // Which end goes and where the other lands: both free, at the quadric's least point;
  // a boundary vertex only onto a boundary neighbour (the edge's being on the boundary is
  // checked when collapsing), a vertex on box faces only onto one on all of them, without
  // moving it.
  bool Plan(std::uint32_t a, std::uint32_t b, TPlan& plan) const {
    if (vertexFaces_[a].empty() || vertexFaces_[b].empty()) return false;
    const std::uint8_t fa = flags_[a], fb = flags_[b];
    if ((fa | fb) & Locked) return false;
    TQuadric q = quadrics_[a];
    q.Add(quadrics_[b]);
    plan.Cost = INFINITY;
    const auto consider = [&](std::uint32_t remove, std::uint32_t keep, const TVector3& at) {
      const double cost = q.At(at);
      if (cost < plan.Cost) plan = {remove, keep, at, cost};
    };
    if (((fa | fb) & (PlaneBits | OnBoundary)) == 0) {
      TVector3 best;
      const TVector3 middle = Scaled(Plus(positions_[a], positions_[b]), 0.5);
      const TVector3 edge = Minus(positions_[a], positions_[b]);
      if (q.Minimum(best) && Dot(Minus(best, middle), Minus(best, middle)) <= Dot(edge, edge))
        consider(a, b, best);
      consider(a, b, middle);
    }
    const auto mayGoOnto = [](std::uint8_t from, std::uint8_t to) {
      return (from & PlaneBits & ~to) == 0 && (!(from & OnBoundary) || (to & OnBoundary));
    };
    if (mayGoOnto(fa, fb)) consider(a, b, positions_[b]);
    if (mayGoOnto(fb, fa)) consider(b, a, positions_[a]);
    if (plan.Cost == INFINITY) return false;
    plan.Cost = std::max(plan.Cost, 0.0);
    // The quadric's trace is the weight of its planes (their normals are unit): a landing
    // point farther from them on average than the tolerance fails the distance checks
    // anyway, so those are not tried.
    if (plan.Cost > (q.Xx + q.Yy + q.Zz) * tolerance2_) return false;
    return true;
  }

  TVector3 Moved(std::uint32_t v, const TPlan& plan) const {
    return v == plan.Remove || v == plan.Keep ? plan.Position : positions_[v];
  }

  void Collapse(const TPlan& plan) {
    const std::uint32_t r = plan.Remove, k = plan.Keep;
    const auto& fr = vertexFaces_[r];
    const auto& fk = vertexFaces_[k];
    shared_.clear();
    for (const std::uint32_t f : fr)
      if (std::find(faces_[f].begin(), faces_[f].end(), k) != faces_[f].end()) shared_.push_back(f);
    if (shared_.empty()) return;
    if (!TopologyHolds(r, k)) {
      ++figures_.RefusedTopology;
      return;
    }
    const bool keepMoves = plan.Position.x != positions_[k].x ||
                           plan.Position.y != positions_[k].y || plan.Position.z != positions_[k].z;
    // The triangles around the merged vertex, with their corners after the collapse.
    ring_.clear();
    for (int side = 0; side < 2; ++side) {
      for (const std::uint32_t f : side == 0 ? fr : fk) {
        if (std::find(shared_.begin(), shared_.end(), f) != shared_.end()) continue;
        TTriangle t = faces_[f];
        for (std::uint32_t& v : t)
          if (v == r) v = k;
        ring_.push_back({f, t});
        if (side == 0 || keepMoves) {
          if (!TurnsFairly(faces_[f], t, plan)) {
            ++figures_.RefusedTurn;
            return;
          }
        }
      }
    }
    // The worst triangle of the region may get no worse, unless it stays fair: collapses
    // that leave needles are refused, those that clear them away are not.
    double worstBefore = INFINITY, worstAfter = INFINITY;
    for (int side = 0; side < 2; ++side)
      for (const std::uint32_t f : side == 0 ? fr : fk) {
        const TTriangle& t = faces_[f];
        worstBefore = std::min(
            worstBefore, TriangleQuality(positions_[t[0]], positions_[t[1]], positions_[t[2]]));
      }
    for (const auto& entry : ring_) {
      const TTriangle& t = entry.second;
      worstAfter = std::min(
          worstAfter, TriangleQuality(Moved(t[0], plan), Moved(t[1], plan), Moved(t[2], plan)));
    }
    if (worstAfter < MinQuality && worstAfter < worstBefore) {
      ++figures_.RefusedTurn;
      return;
    }
    if (ring_.size() < 3 && !(flags_[k] & OnBoundary)) {
      ++figures_.RefusedTopology;
      return;
    }
    if (!PlacePoints(plan, keepMoves) || !StaysNearGiven(keepMoves)) {
      ++figures_.RefusedDistance;
      return;
    }
    // Commit: the shared triangles go, r's others take k, the points move to their new
    // triangles.
    for (const std::uint32_t f : shared_) {
      faceAlive_[f] = 0;
      for (const std::uint32_t v : faces_[f])
        if (v != r) Erase(vertexFaces_[v], f);
      firstPoint_[f] = NoPoint;
    }
    for (const auto& [f, t] : ring_) {
      if (faces_[f] != t) {
        faces_[f] = t;
        vertexFaces_[k].push_back(f);
      }
      if (std::find(touched_.begin(), touched_.end(), f) != touched_.end())
        firstPoint_[f] = NoPoint;
    }
    for (const auto& [point, slot] : placed_) {
      const std::uint32_t f = ring_[slot].first;
      nextPoint_[point] = firstPoint_[f];
      firstPoint_[f] = point;
    }
    vertexFaces_[r].clear();
    vertexFaces_[r].shrink_to_fit();
    if (keepMoves) {
      const TMeshNormal& a = normals_[r];
      const TMeshNormal& b = normals_[k];
      const double x = double(a.x) + b.x, y = double(a.y) + b.y, z = double(a.z) + b.z;
      const double length = std::sqrt(x * x + y * y + z * z);
      if (length > 0)
        normals_[k] = {static_cast<float>(x / length), static_cast<float>(y / length),
                       static_cast<float>(z / length)};
      ownPoint_[k] = 0;
    }
    positions_[k] = plan.Position;
    quadrics_[k].Add(quadrics_[r]);
    ++stamps_[r];
    ++stamps_[k];
    ++figures_.Collapses;
    OfferAround(k);
  }

  // The link condition: the ends' common neighbours are exactly the far corners of the
  // triangles on their edge, else the collapse would pinch the surface or close a handle;
  // and a boundary vertex leaves only along a boundary edge.
  bool TopologyHolds(std::uint32_t r, std::uint32_t k) {
    if ((flags_[r] & OnBoundary) && shared_.size() != 1) return false;
    if (shared_.size() > 2) return false;
    const auto gather = [this](std::uint32_t v, std::vector<std::uint32_t>& out) {
      out.clear();
      for (const std::uint32_t f : vertexFaces_[v])
        for (const std::uint32_t u : faces_[f])
          if (u != v) out.push_back(u);
      std::sort(out.begin(), out.end());
      out.erase(std::unique(out.begin(), out.end()), out.end());
    };
    gather(r, neighbours_);
    gather(k, others_);
    std::size_t common = 0;
    for (const std::uint32_t u : neighbours_) {
      if (u == k || !std::binary_search(others_.begin(), others_.end(), u)) continue;
      bool far = false;
      for (const std::uint32_t f : shared_)
        far = far || std::find(faces_[f].begin(), faces_[f].end(), u) != faces_[f].end();
      if (!far) return false;
      ++common;
    }
    return common == shared_.size();
  }

  bool TurnsFairly(const TTriangle& before, const TTriangle& after, const TPlan& plan) const {
    const TVector3 p0 = positions_[before[0]], p1 = positions_[before[1]],
                   p2 = positions_[before[2]];
    const TVector3 q0 = Moved(after[0], plan), q1 = Moved(after[1], plan),
                   q2 = Moved(after[2], plan);
    const TVector3 n = Cross(Minus(p1, p0), Minus(p2, p0));
    const TVector3 m = Cross(Minus(q1, q0), Minus(q2, q0));
    const double nn = Dot(n, n), mm = Dot(m, m);
    if (!(mm > 0)) return false;
    return !(nn > 0 && Dot(n, m) < MinTurnCosine * std::sqrt(nn * mm));
  }

  // Which edges of ring triangle t lie on the rim once r has gone into k: those whose
  // reverse no triangle around their end will hold.
  std::uint8_t RimAfter(const TTriangle& t, std::uint32_t r, std::uint32_t k) const {
    std::uint8_t rim = 0;
    for (int m = 0; m < 3; ++m) {
      const std::uint32_t a = t[m], b = t[(m + 1) % 3];
      if (!(flags_[a] & flags_[b] & OnBoundary)) continue;
      bool twin = false;
      if (b == k) {
        for (const auto& entry : ring_)
          for (int n = 0; n < 3; ++n)
            twin = twin || (entry.second[n] == b && entry.second[(n + 1) % 3] == a);
      } else {
        for (const std::uint32_t g : vertexFaces_[b]) {
          if (std::find(shared_.begin(), shared_.end(), g) != shared_.end()) continue;
          TTriangle s = faces_[g];
          for (std::uint32_t& v : s)
            if (v == r) v = k;
          for (int n = 0; n < 3; ++n) twin = twin || (s[n] == b && s[(n + 1) % 3] == a);
        }
      }
      if (!twin) rim |= static_cast<std::uint8_t>(1 << m);
    }
    return rim;
  }

  // The lattice points of every triangle that moves lie within the tolerance of the given
  // mesh, so that the result strays from it no farther than the given mesh from the result.
  bool StaysNearGiven(bool keepMoves) const {
    for (std::size_t slot = 0; slot < ring_.size(); ++slot) {
      const bool moves = keepMoves || ring_[slot].second != faces_[ring_[slot].first];
      if (!moves) continue;
      const auto& c = corners_[slot];
      const bool near = ForLattice(c[0], c[1], c[2], spacing_, [this](const TVector3& p) {
        return bins_.Within(p, tolerance_, tolerance2_, hint_);
      });
      if (!near) return false;
    }
    return true;
  }

  // Every given vertex whose triangle changes (and the ends themselves, where they sat at
  // their given place) must lie within the tolerance of one triangle of the new ring: first
  // its own triangle's successor, else any. Fills placed_ with (point, ring slot).
  bool PlacePoints(const TPlan& plan, bool keepMoves) {
    const std::uint32_t r = plan.Remove, k = plan.Keep;
    placed_.clear();
    touched_.clear();
    for (const std::uint32_t f : vertexFaces_[r]) touched_.push_back(f);
    if (keepMoves)
      for (const std::uint32_t f : vertexFaces_[k])
        if (std::find(touched_.begin(), touched_.end(), f) == touched_.end()) touched_.push_back(f);
    for (const std::uint32_t f : shared_)
      if (std::find(touched_.begin(), touched_.end(), f) == touched_.end()) touched_.push_back(f);
    corners_.clear();
    rims_.clear();
    for (const auto& entry : ring_) {
      const TTriangle& t = entry.second;
      corners_.push_back({Moved(t[0], plan), Moved(t[1], plan), Moved(t[2], plan)});
      rims_.push_back(RimAfter(t, r, k));
    }
    const auto place = [&](std::uint32_t point, std::size_t first) {
      if (first < corners_.size() &&
          PointDistance2(point, corners_[first], rims_[first]) <= tolerance2_) {
        placed_.push_back({point, first});
        return true;
      }
      for (std::size_t slot = 0; slot < corners_.size(); ++slot) {
        if (slot != first && PointDistance2(point, corners_[slot], rims_[slot]) <= tolerance2_) {
          placed_.push_back({point, slot});
          return true;
        }
      }
      return false;
    };
    const auto slotOf = [this](std::uint32_t f) {
      std::size_t slot = 0;
      while (slot < ring_.size() && ring_[slot].first != f) ++slot;
      return slot;
    };
    for (const std::uint32_t f : touched_) {
      const std::size_t first = slotOf(f);
      for (std::uint32_t point = firstPoint_[f]; point != NoPoint; point = nextPoint_[point])
        if (!place(point, first)) return false;
    }
    if (ownPoint_[r] && !place(r, ring_.size())) return false;
    if (keepMoves && ownPoint_[k] && !place(k, ring_.size())) return false;
    return true;
  }

  const TExportMesh& mesh_;
  const double tolerance_;
  const double tolerance2_;
  // The given mesh's mean edge: the lattice spacing of the surface checks.
  const double spacing_;
  const TTriangleBins bins_;
  TSimplifyFigures& figures_;
  std::vector<TVector3> positions_;
  std::vector<TMeshNormal> normals_;
  std::vector<TTriangle> faces_;
  std::vector<std::uint8_t> faceAlive_;
  // The given vertices placed on each triangle: each within the tolerance of it.
  // As lists through nextPoint_ (by given vertex) from firstPoint_ (by triangle).
  std::vector<std::uint32_t> firstPoint_;
  std::vector<std::uint32_t> nextPoint_;
  // The given triangle that the last distance to the given mesh found nearest.
  mutable std::uint32_t hint_ = 0;
  std::vector<std::vector<std::uint32_t>> vertexFaces_;
  std::vector<TQuadric> quadrics_;
  std::vector<std::uint8_t> flags_;
  // Whether the vertex still sits where it was given, standing for its own given point.
  std::vector<std::uint8_t> ownPoint_;
  // Whether the given vertex lies on the given mesh's rim.
  std::vector<std::uint8_t> givenRim_;
  std::vector<std::uint32_t> stamps_;
  std::priority_queue<TCandidate> queue_;
  // Scratch of one collapse.
  std::vector<std::uint32_t> shared_, neighbours_, others_, touched_;
  std::vector<std::pair<std::uint32_t, TTriangle>> ring_;
  std::vector<std::array<TVector3, 3>> corners_;
  std::vector<std::uint8_t> rims_;
  std::vector<std::pair<std::uint32_t, std::size_t>> placed_;
};

}  // namespace

TExportMesh SimplifyMesh(const TExportMesh& mesh, double tolerance, TSimplifyFigures& figures,
                         std::vector<std::uint32_t>* fromTriangle) {
  figures = {};
  figures.VerticesBefore = static_cast<std::int64_t>(mesh.Positions.size());
  figures.TrianglesBefore = static_cast<std::int64_t>(mesh.Triangles.size());
  TExportMesh result = mesh;
  if (mesh.Triangles.empty() || !(tolerance > 0)) {
    figures.VerticesAfter = figures.VerticesBefore;
    figures.TrianglesAfter = figures.TrianglesBefore;
    if (fromTriangle) {
      fromTriangle->resize(mesh.Triangles.size());
      for (std::uint32_t t = 0; t < fromTriangle->size(); ++t) (*fromTriangle)[t] = t;
    }
    return result;
  }
  {
    TSimplifier simplifier(mesh, tolerance, figures);
    simplifier.Run();
    result = simplifier.Result(fromTriangle);
    figures.VertexDeviation = simplifier.VertexDeviation();
    figures.SurfaceDeviation = simplifier.SurfaceDeviation();
  }
  figures.Deviation = std::max(figures.VertexDeviation, figures.SurfaceDeviation);
  figures.VerticesAfter = static_cast<std::int64_t>(result.Positions.size());
  figures.TrianglesAfter = static_cast<std::int64_t>(result.Triangles.size());
  return result;
}

bool TWholeMesh::Add(const TMeshPiece& piece) {
  Mesh.Positions.insert(Mesh.Positions.end(), piece.Positions.begin(), piece.Positions.end());
  Mesh.Normals.insert(Mesh.Normals.end(), piece.Normals.begin(), piece.Normals.end());
  Mesh.Triangles.insert(Mesh.Triangles.end(), piece.Triangles.begin(), piece.Triangles.end());
  Mesh.SurfaceTriangles = Mesh.Triangles.size();
  return true;
}

}  // namespace tsurf
