/*
 * Finds the triangles of a mesh near a point, using a uniform grid of bins over the mesh's
 * bounding box. Each bin lists every triangle whose axis-aligned box meets it. The lists are
 * packed: the triangles of bin c sit in items_ from starts_[c] up to starts_[c + 1]. The
 * constructor first links each triangle to its neighbours across its edges, then picks the bin
 * size, then fills the bins in a counting pass and a placing pass. Nearest2 and Within both use
 * PointTriangleDistance2, both read hint as the triangle to try first, and both store the triangle
 * they settle on back into it.
 */
#include "surface/TriangleBins.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "surface/CellLoops.h"  // Dot, Minus

namespace tsurf {
namespace {

using TTriangle = std::array<std::uint32_t, 3>;

constexpr std::uint32_t NoPoint = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// The closest point found by the triangle's Voronoi regions.
double PointTriangleDistance2(const TVector3& p, const TVector3& a, const TVector3& b,
                              const TVector3& c) {
  // The squared distance comes from the dot products of the edges with the vectors from each
  // corner. Each early return handles one region that p can project into: beyond a corner, beside
  // an edge, or over the face.
  const TVector3 ab = Minus(b, a), ac = Minus(c, a), ap = Minus(p, a);
  // Gives the squared distance from p to the point from + t·step, with t = num/den. A zero den
  // gives t = 0, which measures to from itself.
  const auto along = [&p](const TVector3& from, const TVector3& step, double num, double den) {
    const double t = den != 0 ? num / den : 0;
    const TVector3 d = Minus(p, Plus(from, Scaled(step, t)));
    return Dot(d, d);
  };
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  // Here p lies behind a along both edges, so a is nearest. For example, with a=(0,0,0),
  // b=(1,0,0), c=(0,1,0) and p=(-1,-1,0), d1 = d2 = -1 and the result is 2.
  if (d1 <= 0 && d2 <= 0) return Dot(ap, ap);
  const TVector3 bp = Minus(p, b);
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return Dot(bp, bp);
  const double vc = d1 * d4 - d3 * d2;
  // Here p projects onto edge ab itself; t = d1/(d1 − d3) lies in 0..1.
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return along(a, ab, d1, d1 - d3);
  const TVector3 cp = Minus(p, c);
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return Dot(cp, cp);
  const double vb = d5 * d2 - d1 * d6;
  // Here p projects onto edge ac.
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return along(a, ac, d2, d2 - d6);
  const double va = d3 * d6 - d5 * d4;
  // Here p projects onto edge bc, measured from b along c − b.
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
    return along(b, Minus(c, b), d4 - d3, (d4 - d3) + (d5 - d6));
  // Here p lies over the face, and va, vb, vc act as its barycentric weights. A zero sum means the
  // corners give no area, so the nearest corner is returned instead.
  const double sum = va + vb + vc;
  if (sum == 0) return std::min({Dot(ap, ap), Dot(bp, bp), Dot(cp, cp)});
  const TVector3 q = Plus(a, Plus(Scaled(ab, vb / sum), Scaled(ac, vc / sum)));
  const TVector3 d = Minus(p, q);
  return Dot(d, d);
}

// Grows bin by 1.25 until the bin count fits in cells. For example, 100 triangles give 264 cells.
// A 10×10×10 box at bin 1 needs 11³ = 1331 bins; at 1.25 it needs 729, at 1.5625 it needs 343, and
// at 1.953125 it needs 6³ = 216, so that size is kept.
TTriangleBins::TTriangleBins(const TExportMesh& mesh, double bin) : mesh_(mesh) {
  FindNeighbours();
  TVector3 high;
  BoundingBox(mesh.Positions, low_, high);
  // Never more bins than a few per triangle, however small the bin asked.
  const double cells = 2.0 * static_cast<double>(mesh.Triangles.size()) + 64;
  const TVector3 size = Minus(high, low_);
  for (;;) {
    double count = 1;
    // The +1 is needed because a coordinate equal to the box's high end falls in bin
    // floor(size/bin).
    for (int axis = 0; axis < 3; ++axis) count *= std::floor(Coordinate(size, axis) / bin) + 1;
    if (count <= cells) break;
    bin *= 1.25;
  }
  bin_ = bin;
  for (int axis = 0; axis < 3; ++axis)
    counts_[axis] = static_cast<long>(std::floor(Coordinate(size, axis) / bin)) + 1;
  // The extra slot lets pass 0 count bin c into starts_[c + 1]. The prefix sum at the start of
  // pass 1 then turns the counts into start offsets.
  starts_.assign(static_cast<std::size_t>(counts_[0] * counts_[1] * counts_[2]) + 1, 0);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
      items_.resize(starts_.back());
    }
    std::vector<std::uint32_t> fill;
    // Holds one write cursor per bin, each starting at that bin's offset. Both passes walk the
    // same ranges, so each bin fills exactly up to its next start.
    if (pass == 1) fill.assign(starts_.begin(), starts_.end() - 1);
    for (std::uint32_t t = 0; t < mesh.Triangles.size(); ++t) {
      std::array<long, 3> from{}, to{};
      // A triangle goes into every bin that its bounding box meets, so one triangle can sit in
      // many bins.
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

double TTriangleBins::Nearest2(const TVector3& p, double enough2, std::uint32_t& hint) const {
  const auto distance2 = [&](std::uint32_t triangle) {
    const TTriangle& t = mesh_.Triangles[triangle];
    return PointTriangleDistance2(p, mesh_.Positions[t[0]], mesh_.Positions[t[1]],
                                  mesh_.Positions[t[2]]);
  };
  // When hint's triangle is already within enough2, no bin is searched and hint stays as it was.
  if (hint < mesh_.Triangles.size()) {
    const double near = distance2(hint);
    if (near <= enough2) return near;
  }
  std::array<long, 3> at{};
  // Bin clamps, so a point outside the box starts from the nearest bin on the boundary.
  for (int axis = 0; axis < 3; ++axis) at[axis] = Bin(Coordinate(p, axis), axis);
  double best = INFINITY;
  // More shells than the largest axis count, so the last shell reaches every bin.
  const long reach = std::max({counts_[0], counts_[1], counts_[2]}) + 1;
  for (long shell = 0; shell <= reach; ++shell) {
    for (long z = at[2] - shell; z <= at[2] + shell; ++z) {
      if (z < 0 || z >= counts_[2]) continue;
      for (long y = at[1] - shell; y <= at[1] + shell; ++y) {
        if (y < 0 || y >= counts_[1]) continue;
        // A row on a face of the shell's cube (z or y at distance shell) visits every x. Other
        // rows visit only x at ±shell, stepping 2·shell. For example, at shell 1 around (5,5,5),
        // row y=5, z=5 visits only x=4 and x=6.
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
          // At shell 0 the step would be 0, so the single bin is visited and the loop ends.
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

bool TTriangleBins::Within(const TVector3& p, double reach, double reach2,
                           std::uint32_t& hint) const {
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
    // Here hint's own triangle is within reach, so hint stays unchanged.
    if (here <= reach2) return true;
    // Each step moves to the neighbour nearer than the current triangle and stops when none is
    // nearer. Any neighbour within reach2 ends the search with true and becomes the hint; rim
    // edges are skipped.
    for (int step = 0; step < 4; ++step) {
      std::uint32_t next = at;
      for (const std::uint32_t across : neighbours_[at]) {
        if (across == NoPoint) continue;
        const double there = distance2(across);
        if (there <= reach2) {
          hint = across;
          return true;
        }
        if (there < here) {
          here = there;
          next = across;
        }
      }
      if (next == at) break;
      at = next;
    }
  }
  std::array<long, 3> from{}, to{};
  for (int axis = 0; axis < 3; ++axis) {
    // Searches the cube of side 2·reach around p, clamped per axis. The first triangle found
    // within reach2 in z, y, x bin order answers.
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
  // On failure, hint keeps the value it came in with.
  return false;
}

void TTriangleBins::FindNeighbours() {
  const auto& triangles = mesh_.Triangles;
  // Lists the triangles around each vertex, packed by the same count-then-fill scheme as the bins.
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
      // Edge m runs from a to b. A neighbour wound the same way holds that edge as b then a, so
      // only the triangles around b are checked for that order. When several match, the last one
      // listed wins.
      const std::uint32_t a = triangles[f][m], b = triangles[f][(m + 1) % 3];
      for (std::uint32_t i = start[b]; i < start[b + 1]; ++i) {
        const TTriangle& g = triangles[around[i]];
        for (int n = 0; n < 3; ++n)
          if (g[n] == b && g[(n + 1) % 3] == a) neighbours_[f][m] = around[i];
      }
    }
}

// For example, with low_ 0 and bin_ 2, c = 5 gives bin 2 and c = −3 is clamped to 0.
long TTriangleBins::Bin(double c, int axis) const {
  const double at = std::floor((c - Coordinate(low_, axis)) / bin_);
  return std::clamp(static_cast<long>(at), 0L, counts_[axis] - 1);
}

void TTriangleBins::Range(const TTriangle& t, std::array<long, 3>& from,
                          std::array<long, 3>& to) const {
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

// Numbers the bins with x fastest, then y, then z, the order in which starts_ holds them.
std::size_t TTriangleBins::Cell(long x, long y, long z) const {
  return static_cast<std::size_t>((z * counts_[1] + y) * counts_[0] + x);
}

}  // namespace tsurf
