#include "surface/MeshReport.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <queue>

#include "surface/Surface.h"

namespace tsurf {
namespace {

std::uint32_t Root(std::vector<std::uint32_t>& parent, std::uint32_t v) {
  while (parent[v] != v) v = parent[v] = parent[parent[v]];
  return v;
}

// The point of triangle abc nearest to p, by the region of the triangle's plane that p's
// projection falls in (vertex, edge or face).
TVector3 NearestOnTriangle(const TVector3& p, const TVector3& a, const TVector3& b,
                           const TVector3& c) {
  const TVector3 ab = Minus(b, a), ac = Minus(c, a), ap = Minus(p, a);
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const TVector3 bp = Minus(p, b);
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return Plus(a, Scaled(ab, d1 / (d1 - d3)));
  const TVector3 cp = Minus(p, c);
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return Plus(a, Scaled(ac, d2 / (d2 - d6)));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return Plus(b, Scaled(Minus(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  const double denominator = 1 / (va + vb + vc);
  return Plus(a, Plus(Scaled(ab, vb * denominator), Scaled(ac, vc * denominator)));
}

// The distance to the mesh at every node of the solid's grid, signed (negative outside),
// with the triangle it was measured to: exact next to the triangles, carried from node to
// node outward from there (each node trying its neighbours' triangles), which is the usual
// close approximation of the exact transform.
class TDistanceField {
 public:
  TDistanceField(const TExportMesh& mesh, const TSolidGrid& solid)
      : mesh_(mesh),
        solid_(solid),
        nodes_{solid.Grid->NodesX, solid.Grid->NodesY, solid.Grid->NodesZ} {
    const std::size_t count = static_cast<std::size_t>(nodes_[0]) * nodes_[1] * nodes_[2];
    distance_.assign(count, std::numeric_limits<float>::infinity());
    nearest_.assign(count, NoTriangle);
    Seed();
    Spread();
  }

  int Nodes(int axis) const { return nodes_[axis]; }
  std::size_t Index(int i, int j, int k) const {
    return (static_cast<std::size_t>(k) * nodes_[0] + i) * nodes_[1] + j;
  }
  bool Inside(int i, int j, int k) const { return !(solid_.Grid->Node(i, j, k) > 0); }
  // Signed: positive inside.
  double Signed(int i, int j, int k) const {
    const double d = distance_[Index(i, j, k)];
    return Inside(i, j, k) ? d : -d;
  }
  std::uint32_t Nearest(int i, int j, int k) const { return nearest_[Index(i, j, k)]; }
  TVector3 Position(int i, int j, int k) const {
    return Plus(solid_.Origin, Scaled(TVector3{double(i), double(j), double(k)}, solid_.Step));
  }

  double DistanceTo(std::uint32_t t, const TVector3& p) const {
    const auto& triangle = mesh_.Triangles[t];
    const TVector3 q =
        NearestOnTriangle(p, mesh_.Positions[triangle[0]], mesh_.Positions[triangle[1]],
                          mesh_.Positions[triangle[2]]);
    return std::sqrt(Dot(Minus(p, q), Minus(p, q)));
  }

  static constexpr std::uint32_t NoTriangle = std::numeric_limits<std::uint32_t>::max();

 private:
  void Seed() {
    for (std::uint32_t t = 0; t < mesh_.Triangles.size(); ++t) {
      int low[3], high[3];
      for (int axis = 0; axis < 3; ++axis) {
        double least = std::numeric_limits<double>::infinity(), most = -least;
        for (const std::uint32_t v : mesh_.Triangles[t]) {
          const TVector3 relative =
              Scaled(Minus(mesh_.Positions[v], solid_.Origin), 1 / solid_.Step);
          const double c = axis == 0 ? relative.x : axis == 1 ? relative.y : relative.z;
          least = std::min(least, c);
          most = std::max(most, c);
        }
        low[axis] = std::max(0, static_cast<int>(std::floor(least)) - 1);
        high[axis] = std::min(nodes_[axis] - 1, static_cast<int>(std::ceil(most)) + 1);
      }
      for (int k = low[2]; k <= high[2]; ++k)
        for (int i = low[0]; i <= high[0]; ++i)
          for (int j = low[1]; j <= high[1]; ++j) Offer(i, j, k, t, /*queue=*/false);
    }
    for (std::size_t n = 0; n < distance_.size(); ++n) {
      if (nearest_[n] != NoTriangle) queue_.push({distance_[n], n});
    }
  }

  void Offer(int i, int j, int k, std::uint32_t t, bool queue) {
    const std::size_t n = Index(i, j, k);
    const auto d = static_cast<float>(DistanceTo(t, Position(i, j, k)));
    if (!(d < distance_[n])) return;
    distance_[n] = d;
    nearest_[n] = t;
    if (queue) queue_.push({d, n});
  }

  void Spread() {
    while (!queue_.empty()) {
      const auto [d, index] = queue_.top();
      queue_.pop();
      if (d > distance_[index]) continue;
      const int j = static_cast<int>(index % nodes_[1]);
      const int i = static_cast<int>(index / nodes_[1] % nodes_[0]);
      const int k = static_cast<int>(index / nodes_[1] / nodes_[0]);
      // The six neighbours along the axes: the 26 of the whole cube found walls within
      // a percent of the same on the test solids and took three times as long. Walls are
      // looked for inside only, where the outside nodes next to the surface are seeded
      // already: carrying the distance out through the rest of the box costs as much again.
      for (int axis = 0; axis < 3; ++axis) {
        for (const int side : {-1, 1}) {
          int n[3] = {i, j, k};
          n[axis] += side;
          if (n[axis] < 0 || n[axis] >= nodes_[axis] || !Inside(n[0], n[1], n[2])) continue;
          Offer(n[0], n[1], n[2], nearest_[index], /*queue=*/true);
        }
      }
    }
  }

  using TEntry = std::pair<float, std::size_t>;
  const TExportMesh& mesh_;
  const TSolidGrid& solid_;
  const int nodes_[3];
  std::vector<float> distance_;
  std::vector<std::uint32_t> nearest_;
  std::priority_queue<TEntry, std::vector<TEntry>, std::greater<>> queue_;
};

TVector3 FaceNormal(const TExportMesh& mesh, std::uint32_t t) {
  const auto& triangle = mesh.Triangles[t];
  const TVector3 n = Cross(Minus(mesh.Positions[triangle[1]], mesh.Positions[triangle[0]]),
                           Minus(mesh.Positions[triangle[2]], mesh.Positions[triangle[0]]));
  const double length = std::sqrt(Dot(n, n));
  return length > 0 ? Scaled(n, 1 / length) : TVector3{};
}

// Where the signed distance peaks across a wall, along one axis through a node, the two
// neighbours measure to triangles that face away from each other, one on each face of the
// wall; the wall there is the node's distance to the one plus its distance to the other
// (the node's own nearest triangle may be a third, nearer face, such as the box's cap
// beside a thin slab). Faces that meet at a convex edge (at right angles, say) peak too,
// but face across, not against each other: the cosine bound leaves them out.
constexpr double FacingCosine = -0.5;

void FindThinnestWalls(const TExportMesh& mesh, const TMeshBodies& bodies, const TSolidGrid& solid,
                       std::vector<TBodyReport>& reports) {
  const TDistanceField field(mesh, solid);
  for (int k = 0; k < field.Nodes(2); ++k)
    for (int i = 0; i < field.Nodes(0); ++i)
      for (int j = 0; j < field.Nodes(1); ++j) {
        if (!field.Inside(i, j, k) || field.Nearest(i, j, k) == TDistanceField::NoTriangle)
          continue;
        const double b = field.Signed(i, j, k);
        for (int axis = 0; axis < 3; ++axis) {
          int low[3] = {i, j, k}, high[3] = {i, j, k};
          --low[axis];
          ++high[axis];
          if (low[axis] < 0 || high[axis] >= field.Nodes(axis)) continue;
          const double a = field.Signed(low[0], low[1], low[2]);
          const double c = field.Signed(high[0], high[1], high[2]);
          if (a > b || c > b) continue;
          const std::uint32_t ta = field.Nearest(low[0], low[1], low[2]);
          const std::uint32_t tc = field.Nearest(high[0], high[1], high[2]);
          // The box's caps are no walls of the surface: where the box cuts a sheet at a
          // grazing angle, the cap and the sheet make a knife edge that says nothing of
          // the surface's own walls.
          if (ta >= mesh.SurfaceTriangles || tc >= mesh.SurfaceTriangles) continue;
          if (!(Dot(FaceNormal(mesh, ta), FaceNormal(mesh, tc)) < FacingCosine)) continue;
          const TVector3 at = field.Position(i, j, k);
          const double thickness = field.DistanceTo(ta, at) + field.DistanceTo(tc, at);
          TBodyReport& body = reports[bodies.OfTriangle[field.Nearest(i, j, k)]];
          if (!body.Wall || thickness < body.Wall->Thickness) {
            body.Wall = TThinnestWall{thickness, at, bodies.OfTriangle[field.Nearest(i, j, k)]};
          }
        }
      }
}

// The area of a closed body's cross-section by the plane z = level: the segments where
// its triangles cross the plane, each run with the solid on its left, summed by the
// shoelace formula.
double SectionArea(const TExportMesh& mesh, const TMeshBodies& bodies, std::size_t body,
                   double level) {
  double twice = 0;
  for (std::size_t t = 0; t < mesh.Triangles.size(); ++t) {
    if (bodies.OfTriangle[t] != body) continue;
    TVector3 crossing[2];
    int found = 0;
    for (int m = 0; m < 3 && found < 2; ++m) {
      const TVector3& p = mesh.Positions[mesh.Triangles[t][static_cast<std::size_t>(m)]];
      const TVector3& q = mesh.Positions[mesh.Triangles[t][static_cast<std::size_t>((m + 1) % 3)]];
      if ((p.z < level) == (q.z < level)) continue;
      const double s = (level - p.z) / (q.z - p.z);
      crossing[found++] = Plus(p, Scaled(Minus(q, p), s));
    }
    if (found < 2) continue;
    const TVector3 n = FaceNormal(mesh, static_cast<std::uint32_t>(t));
    TVector3 from = crossing[0], to = crossing[1];
    // The outward normal lies to the right of a segment that runs counter-clockwise round
    // the section.
    const TVector3 along = Minus(to, from);
    if (along.y * n.x - along.x * n.y < 0) std::swap(from, to);
    twice += from.x * to.y - from.y * to.x;
  }
  return twice / 2;
}

std::string Number(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string Point(const TVector3& p) {
  return "(" + Number(p.x) + ", " + Number(p.y) + ", " + Number(p.z) + ")";
}

}  // namespace

TMeshBodies FindBodies(const TExportMesh& mesh) {
  std::vector<std::uint32_t> parent(mesh.Positions.size());
  for (std::uint32_t v = 0; v < parent.size(); ++v) parent[v] = v;
  for (const auto& t : mesh.Triangles) {
    const std::uint32_t r0 = Root(parent, t[0]);
    parent[Root(parent, t[1])] = r0;
    parent[Root(parent, t[2])] = r0;
  }
  // The pieces of the surface: each closed one bounds a solid (its volume positive) or a
  // hollow inside one (negative).
  std::vector<std::uint32_t> piece(mesh.Triangles.size());
  std::vector<std::uint32_t> number(mesh.Positions.size(), TDistanceField::NoTriangle);
  std::size_t pieces = 0;
  for (std::size_t t = 0; t < mesh.Triangles.size(); ++t) {
    std::uint32_t& p = number[Root(parent, mesh.Triangles[t][0])];
    if (p == TDistanceField::NoTriangle) p = static_cast<std::uint32_t>(pieces++);
    piece[t] = p;
  }
  std::vector<std::uint32_t> body(pieces);
  for (std::uint32_t p = 0; p < pieces; ++p) body[p] = p;
  if (pieces > 1 && IsWatertight(mesh)) {
    std::vector<double> volume(pieces, 0);
    std::vector<std::uint32_t> first(pieces, TDistanceField::NoTriangle);
    for (std::size_t t = 0; t < mesh.Triangles.size(); ++t) {
      const auto& triangle = mesh.Triangles[t];
      const TVector3& a = mesh.Positions[triangle[0]];
      volume[piece[t]] += Dot(a, Cross(mesh.Positions[triangle[1]], mesh.Positions[triangle[2]]));
      if (first[piece[t]] == TDistanceField::NoTriangle) first[piece[t]] = triangle[0];
    }
    // A hollow belongs to the smallest solid around it: the one a ray from one of its
    // points leaves an odd number of times. The ray's direction is no axis, so that it
    // meets no edge of a grid-cut mesh head on.
    const TVector3 direction{1, 0.0031415926, 0.0027182818};
    for (std::uint32_t hollow = 0; hollow < pieces; ++hollow) {
      if (!(volume[hollow] < 0)) continue;
      const TVector3& from = mesh.Positions[first[hollow]];
      std::vector<int> crossings(pieces, 0);
      for (std::size_t t = 0; t < mesh.Triangles.size(); ++t) {
        if (piece[t] == hollow || !(volume[piece[t]] > 0)) continue;
        const auto& triangle = mesh.Triangles[t];
        const TVector3 a = mesh.Positions[triangle[0]];
        const TVector3 e1 = Minus(mesh.Positions[triangle[1]], a);
        const TVector3 e2 = Minus(mesh.Positions[triangle[2]], a);
        const TVector3 h = Cross(direction, e2);
        const double det = Dot(e1, h);
        if (det == 0) continue;
        const TVector3 s = Minus(from, a);
        const double u = Dot(s, h) / det;
        const TVector3 q = Cross(s, e1);
        const double v = Dot(direction, q) / det;
        if (u < 0 || v < 0 || u + v > 1 || Dot(e2, q) / det <= 0) continue;
        ++crossings[piece[t]];
      }
      double smallest = std::numeric_limits<double>::infinity();
      for (std::uint32_t solid = 0; solid < pieces; ++solid) {
        if (crossings[solid] % 2 == 1 && volume[solid] < smallest) {
          smallest = volume[solid];
          body[hollow] = solid;
        }
      }
    }
  }
  // Bodies numbered from 0 in the order of their first triangle.
  std::vector<std::uint32_t> renumbered(pieces, TDistanceField::NoTriangle);
  TMeshBodies bodies;
  bodies.OfTriangle.resize(mesh.Triangles.size());
  for (std::size_t t = 0; t < mesh.Triangles.size(); ++t) {
    std::uint32_t& b = renumbered[body[piece[t]]];
    if (b == TDistanceField::NoTriangle) b = static_cast<std::uint32_t>(bodies.Count++);
    bodies.OfTriangle[t] = b;
  }
  return bodies;
}

TMeshReport ReportMesh(const TExportMesh& mesh, const TMeshBodies& bodies,
                       const std::optional<TSolidGrid>& solid, const TReportLimits& limits) {
  TMeshReport report;
  report.Triangles = mesh.Triangles.size();
  const double infinity = std::numeric_limits<double>::infinity();
  report.Bodies.resize(bodies.Count);
  for (TBodyReport& body : report.Bodies) {
    body.Low = {infinity, infinity, infinity};
    body.High = {-infinity, -infinity, -infinity};
  }
  report.Low = {infinity, infinity, infinity};
  report.High = {-infinity, -infinity, -infinity};
  std::vector<std::uint64_t> edges;
  edges.reserve(mesh.Triangles.size() * 3);
  std::vector<bool> bodyOrigin(bodies.Count, false);
  std::vector<TVector3> origin(bodies.Count);
  for (std::size_t t = 0; t < mesh.Triangles.size(); ++t) {
    const auto& triangle = mesh.Triangles[t];
    const std::size_t b = bodies.OfTriangle[t];
    TBodyReport& body = report.Bodies[b];
    // Tetrahedra from one of the body's own points keep the sum's terms small.
    if (!bodyOrigin[b]) {
      origin[b] = mesh.Positions[triangle[0]];
      bodyOrigin[b] = true;
    }
    const TVector3 p = Minus(mesh.Positions[triangle[0]], origin[b]);
    const TVector3 q = Minus(mesh.Positions[triangle[1]], origin[b]);
    const TVector3 r = Minus(mesh.Positions[triangle[2]], origin[b]);
    body.Volume += Dot(p, Cross(q, r)) / 6;
    const TVector3 n = Cross(Minus(q, p), Minus(r, p));
    body.Area += std::sqrt(Dot(n, n)) / 2;
    for (int m = 0; m < 3; ++m) {
      const TVector3& v = mesh.Positions[triangle[static_cast<std::size_t>(m)]];
      body.Low = {std::min(body.Low.x, v.x), std::min(body.Low.y, v.y), std::min(body.Low.z, v.z)};
      body.High = {std::max(body.High.x, v.x), std::max(body.High.y, v.y),
                   std::max(body.High.z, v.z)};
      const std::uint32_t from = triangle[static_cast<std::size_t>(m)];
      const std::uint32_t to = triangle[static_cast<std::size_t>((m + 1) % 3)];
      edges.push_back(std::uint64_t{std::min(from, to)} << 33 |
                      std::uint64_t{std::max(from, to)} << 1 | (from < to ? 0 : 1));
    }
  }
  for (const TBodyReport& body : report.Bodies) {
    report.Volume += body.Volume;
    report.Area += body.Area;
    report.Low = {std::min(report.Low.x, body.Low.x), std::min(report.Low.y, body.Low.y),
                  std::min(report.Low.z, body.Low.z)};
    report.High = {std::max(report.High.x, body.High.x), std::max(report.High.y, body.High.y),
                   std::max(report.High.z, body.High.z)};
  }
  if (report.Bodies.empty()) report.Low = report.High = {};
  // Each undirected edge once per triangle, its direction in the lowest bit.
  std::sort(edges.begin(), edges.end());
  for (std::size_t e = 0; e < edges.size();) {
    std::size_t end = e;
    while (end < edges.size() && edges[end] >> 1 == edges[e] >> 1) ++end;
    const std::size_t count = end - e;
    if (count == 1) {
      ++report.OpenEdges;
    } else if (count > 2 || (edges[e] & 1) == (edges[e + 1] & 1)) {
      ++report.NonManifoldEdges;
    }
    e = end;
  }
  report.Closed = !mesh.Triangles.empty() && report.OpenEdges == 0 && report.NonManifoldEdges == 0;

  if (solid && solid->Grid && report.Closed) FindThinnestWalls(mesh, bodies, *solid, report.Bodies);
  const double plate = report.Low.z;
  const double leastSection = std::numbers::pi * limits.MinWall * limits.MinWall / 4;
  for (std::size_t b = 0; b < report.Bodies.size(); ++b) {
    TBodyReport& body = report.Bodies[b];
    if (body.Wall && (!report.Wall || body.Wall->Thickness < report.Wall->Thickness))
      report.Wall = body.Wall;
    const std::string name =
        report.Bodies.size() == 1 ? std::string("The body") : "Body " + std::to_string(b + 1);
    if (body.Wall && body.Wall->Thickness < limits.MinWall) {
      report.Warnings.push_back(name + " has a wall " + Number(body.Wall->Thickness) +
                                " mm thin at " + Point(body.Wall->Where) +
                                ", thinner than the least wall of " + Number(limits.MinWall) +
                                " mm.");
    }
    body.OnPlate = body.Low.z < plate + limits.FirstLayer / 2;
    if (!report.Closed || !body.OnPlate) continue;
    body.FirstLayerArea = std::abs(SectionArea(mesh, bodies, b, plate + limits.FirstLayer / 2));
    if (body.FirstLayerArea < leastSection) {
      report.Warnings.push_back(name + " touches the plate at a point: its first layer is " +
                                Number(body.FirstLayerArea) + " mm^2, less than a disc " +
                                Number(limits.MinWall) + " mm across.");
    }
  }
  return report;
}

std::string ReportText(const TMeshReport& report) {
  const TVector3 size = Minus(report.High, report.Low);
  std::string text = "size " + Number(size.x) + " x " + Number(size.y) + " x " + Number(size.z) +
                     " mm, volume " + Number(report.Volume) + " mm^3, area " + Number(report.Area) +
                     " mm^2, " + std::to_string(report.Bodies.size()) +
                     (report.Bodies.size() == 1 ? " body" : " bodies") + ", " +
                     (report.Closed ? "closed" : "not closed");
  if (report.OpenEdges > 0) text += " (" + std::to_string(report.OpenEdges) + " open edges)";
  text += ", " + std::to_string(report.NonManifoldEdges) + " non-manifold edges";
  if (report.Wall) {
    text +=
        ", thinnest wall " + Number(report.Wall->Thickness) + " mm at " + Point(report.Wall->Where);
  }
  text += '\n';
  for (const std::string& warning : report.Warnings) text += "warning: " + warning + '\n';
  return text;
}

}  // namespace tsurf
