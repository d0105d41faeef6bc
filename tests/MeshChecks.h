#pragma once
// What several mesh tests share: a stream that gathers a fine mesh whole, and checks of a
// mesh's shape (triangles passing through each other; a 2-manifold wound consistently).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "surface/ExportMesh.h"
#include "surface/FineMesh.h"

namespace tsurf::mesh_checks {

using TTriangle = std::array<std::uint32_t, 3>;

// The pieces gathered into one mesh; each piece must name only its own vertices and those
// of the piece before it.
class TCollectedMesh : public TMeshStream {
 public:
  bool Add(const TMeshPiece& piece) override {
    const std::size_t earliest = latestFirst_;
    latestFirst_ = Mesh.Positions.size();
    Mesh.Positions.insert(Mesh.Positions.end(), piece.Positions.begin(), piece.Positions.end());
    Mesh.Normals.insert(Mesh.Normals.end(), piece.Normals.begin(), piece.Normals.end());
    for (const TTriangle& t : piece.Triangles) {
      for (const std::uint32_t id : t)
        InOrder = InOrder && id < Mesh.Positions.size() && id >= earliest;
      Mesh.Triangles.push_back(t);
    }
    ++Pieces;
    return true;
  }
  TExportMesh Mesh;
  bool InOrder = true;
  int Pieces = 0;

 private:
  std::size_t latestFirst_ = 0;
};

inline TVector3 Sub(const TVector3& a, const TVector3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline double Orient(const TVector3& a, const TVector3& b, const TVector3& c, const TVector3& d) {
  return Dot(Sub(b, a), Cross(Sub(c, a), Sub(d, a)));
}

// Segment pq passes through the inside of triangle abc. Signed volumes within tolerance of
// zero count as touching, not crossing: triangles on one plane (the faces of a polyhedron)
// give rounding noise there, not a sign.
inline bool SegmentCrosses(const TVector3& p, const TVector3& q, const TVector3& a,
                           const TVector3& b, const TVector3& c, double tolerance) {
  const auto sign = [tolerance](double volume) {
    return volume > tolerance ? 1 : volume < -tolerance ? -1 : 0;
  };
  const int op = sign(Orient(a, b, c, p)), oq = sign(Orient(a, b, c, q));
  if (op == 0 || op != -oq) return false;
  const int s1 = sign(Orient(p, q, a, b)), s2 = sign(Orient(p, q, b, c)),
            s3 = sign(Orient(p, q, c, a));
  return s1 != 0 && s1 == s2 && s2 == s3;
}

inline bool TrianglesCross(const TExportMesh& mesh, const TTriangle& s, const TTriangle& t,
                           double tolerance) {
  const auto& p = mesh.Positions;
  for (int m = 0; m < 3; ++m) {
    if (SegmentCrosses(p[s[m]], p[s[(m + 1) % 3]], p[t[0]], p[t[1]], p[t[2]], tolerance) ||
        SegmentCrosses(p[t[m]], p[t[(m + 1) % 3]], p[s[0]], p[s[1]], p[s[2]], tolerance)) {
      return true;
    }
  }
  return false;
}

// Pairs of triangles sharing no vertex whose insides cross, found through a uniform grid of
// bins of the given size: only triangles in a common bin are compared.
inline std::int64_t CrossingPairs(const TExportMesh& mesh, double bin) {
  std::map<std::array<long, 3>, std::vector<std::uint32_t>> bins;
  for (std::uint32_t t = 0; t < mesh.Triangles.size(); ++t) {
    std::array<long, 3> low{}, high{};
    for (int axis = 0; axis < 3; ++axis) {
      double lo = INFINITY, hi = -INFINITY;
      for (const std::uint32_t id : mesh.Triangles[t]) {
        const TVector3& p = mesh.Positions[id];
        const double c = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
        lo = std::min(lo, c);
        hi = std::max(hi, c);
      }
      low[axis] = std::lround(std::floor(lo / bin));
      high[axis] = std::lround(std::floor(hi / bin));
    }
    for (long x = low[0]; x <= high[0]; ++x)
      for (long y = low[1]; y <= high[1]; ++y)
        for (long z = low[2]; z <= high[2]; ++z) bins[{x, y, z}].push_back(t);
  }
  std::set<std::pair<std::uint32_t, std::uint32_t>> crossing;
  for (const auto& [key, list] : bins) {
    for (std::size_t a = 0; a < list.size(); ++a) {
      for (std::size_t b = a + 1; b < list.size(); ++b) {
        const TTriangle& s = mesh.Triangles[list[a]];
        const TTriangle& t = mesh.Triangles[list[b]];
        bool shared = false;
        for (const std::uint32_t u : s)
          for (const std::uint32_t v : t) shared = shared || u == v;
        if (!shared && TrianglesCross(mesh, s, t, 1e-9 * bin * bin * bin))
          crossing.insert({list[a], list[b]});
      }
    }
  }
  return static_cast<std::int64_t>(crossing.size());
}

// Every edge in at most two triangles, once each way, and around every vertex one fan:
// the triangles at a vertex, joined across shared edges, form a single cycle or chain.
inline bool IsManifold(const TExportMesh& mesh) {
  std::set<std::pair<std::uint32_t, std::uint32_t>> directed;
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> around(mesh.Positions.size());
  for (const TTriangle& t : mesh.Triangles) {
    if (t[0] == t[1] || t[1] == t[2] || t[2] == t[0]) return false;
    for (int m = 0; m < 3; ++m) {
      if (!directed.insert({t[m], t[(m + 1) % 3]}).second) return false;
      around[t[m]].push_back({t[(m + 1) % 3], t[(m + 2) % 3]});
    }
  }
  for (const auto& fan : around) {
    if (fan.empty()) continue;
    std::map<std::uint32_t, std::uint32_t> next;
    std::set<std::uint32_t> targets;
    for (const auto& [from, to] : fan) {
      next[from] = to;
      targets.insert(to);
    }
    // A chain starts at the one corner no triangle leads to; a cycle anywhere.
    std::uint32_t start = fan.front().first;
    for (const auto& [from, to] : fan)
      if (!targets.count(from)) start = from;
    std::size_t walked = 0;
    for (auto at = next.find(start); at != next.end() && walked <= fan.size();
         at = next.find(at->second)) {
      ++walked;
      if (at->second == start) break;
    }
    if (walked != fan.size()) return false;
  }
  return true;
}

}  // namespace tsurf::mesh_checks
