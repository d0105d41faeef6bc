#include "surface/CellLoops.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iterator>
#include <limits>

namespace tsurf::detail {
int CornerAt(int x, int y, int z) {
  for (int corner = 0; corner < 8; ++corner) {
    if (CornerOffset[corner][0] == x && CornerOffset[corner][1] == y &&
        CornerOffset[corner][2] == z) {
      return corner;
    }
  }
  assert(false && "every offset of 0s and 1s is a corner");
  return 0;
}

TCellFaces::TCellFaces() {
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      TCellFace& face = Face[axis * 2 + side];
      int offsets[4][3];
      for (int m = 0; m < 4; ++m) {
        offsets[m][axis] = side;
        offsets[m][(axis + 1) % 3] = FaceOrder[side][m][0];
        offsets[m][(axis + 2) % 3] = FaceOrder[side][m][1];
        face.Corner[m] = CornerAt(offsets[m][0], offsets[m][1], offsets[m][2]);
      }
      for (int m = 0; m < 4; ++m) {
        const int* a = offsets[m];
        const int* b = offsets[(m + 1) % 4];
        int edgeAxis = 0;
        while (a[edgeAxis] == b[edgeAxis]) ++edgeAxis;
        const int lower =
            CornerAt(std::min(a[0], b[0]), std::min(a[1], b[1]), std::min(a[2], b[2]));
        face.Edge[m] = lower * 3 + edgeAxis;
      }
    }
  }
}

const TCellFaces CellFaces;

int FaceSegments(const bool (&outside)[4], bool insideJoined, int (&from)[2], int (&to)[2]) {
  int crossings = 0;
  for (int m = 0; m < 4; ++m) crossings += outside[m] != outside[(m + 1) % 4];
  if (crossings == 0) return 0;
  if (crossings == 2) {
    for (int m = 0; m < 4; ++m) {
      if (outside[m] && !outside[(m + 1) % 4]) from[0] = m;
      if (!outside[m] && outside[(m + 1) % 4]) to[0] = m;
    }
    return 1;
  }
  // Four crossings: the corners alternate. Joined inside corners leave each outside corner
  // cut off by its own segment; otherwise each inside corner is.
  int count = 0;
  for (int m = 0; m < 4; ++m) {
    if (outside[m] == insideJoined) {
      // With the inside joined, m is an outside corner: from the edge leaving it to the
      // one arriving; otherwise m is an inside corner: from the edge arriving to the one
      // leaving.
      from[count] = insideJoined ? m : (m + 3) % 4;
      to[count] = insideJoined ? (m + 3) % 4 : m;
      ++count;
    }
  }
  assert(count == 2);
  return count;
}

bool IsAmbiguous(const bool (&outside)[4]) {
  return outside[0] == outside[2] && outside[1] == outside[3] && outside[0] != outside[1];
}

namespace {

class TCellCases {
 public:
  TCellCases() {
    for (int pattern = 0; pattern < 256; ++pattern) {
      TCellCase& c = cases_[pattern];
      for (int f = 0; f < 6; ++f) {
        bool outside[4];
        for (int m = 0; m < 4; ++m) outside[m] = (pattern >> CellFaces.Face[f].Corner[m]) & 1;
        if (IsAmbiguous(outside)) c.AmbiguousFaces |= static_cast<std::uint8_t>(1 << f);
      }
      c.Readings.resize(64);
      for (int joined = 0; joined < 64; ++joined) {
        if ((joined & ~c.AmbiguousFaces) == 0)
          c.Readings[static_cast<std::size_t>(joined)] = Loops(pattern, joined);
      }
    }
  }
  const TCellCase& operator[](int pattern) const { return cases_[pattern]; }

 private:
  static TCellLoops Loops(int pattern, int joined) {
    int next[EdgeSlots];
    std::fill(std::begin(next), std::end(next), -1);
    for (int f = 0; f < 6; ++f) {
      const TCellFace& face = CellFaces.Face[f];
      bool outside[4];
      for (int m = 0; m < 4; ++m) outside[m] = (pattern >> face.Corner[m]) & 1;
      int from[2], to[2];
      const int segments = FaceSegments(outside, (joined >> f) & 1, from, to);
      for (int s = 0; s < segments; ++s) next[face.Edge[from[s]]] = face.Edge[to[s]];
    }
    // Every crossed edge starts one segment (on the face that runs along it from its
    // outside end) and ends one (on the other face), so the segments close into loops.
    TCellLoops loops;
    int used = 0;
    bool visited[EdgeSlots] = {};
    for (int first = 0; first < EdgeSlots; ++first) {
      if (next[first] < 0 || visited[first]) continue;
      int length = 0;
      for (int slot = first; !visited[slot]; slot = next[slot]) {
        assert(next[slot] >= 0 && "the segments of a cell close into loops");
        visited[slot] = true;
        loops.Slot[used++] = static_cast<std::uint8_t>(slot);
        ++length;
      }
      loops.Length[loops.Loops++] = static_cast<std::uint8_t>(length);
    }
    return loops;
  }

  TCellCase cases_[256];
};

const TCellCases CellCases;

}  // namespace

const TCellCase& CellCase(int pattern) { return CellCases[pattern]; }

bool InsideCornersJoined(double a, double b, double c, double d) {
  // The bilinear interpolant's value at its saddle, (ac - bd) / ((a + c) - (b + d)); each
  // part comes out exactly negated or the same whichever order the face is read in.
  const double saddle = (a * c - b * d) / ((a + c) - (b + d));
  return !(saddle > 0);
}

int BestFan(const TVector3* corner, const unsigned* faces, int n) {
  int best = -1;
  double bestQuality = -1;
  // A quad has two triangulations, the fans from its first two corners.
  for (int start = 0; start < (n == 4 ? 2 : n); ++start) {
    bool allowed = true;
    for (int m = 2; m + 1 < n; ++m) allowed = allowed && !(faces[start] & faces[(start + m) % n]);
    if (!allowed) continue;
    double worst = std::numeric_limits<double>::infinity();
    for (int m = 1; m + 1 < n; ++m) {
      worst = std::min(worst, TriangleQuality(corner[start], corner[(start + m) % n],
                                              corner[(start + m + 1) % n]));
    }
    if (worst > bestQuality) {
      bestQuality = worst;
      best = start;
    }
  }
  return best;
}

bool LoopSolution(const TVector3* point, const TVector3* normal, int n, double least,
                  TVector3& solution) {
  TVector3 centroid{}, mean{};
  for (int m = 0; m < n; ++m) {
    centroid = {centroid.x + point[m].x / n, centroid.y + point[m].y / n,
                centroid.z + point[m].z / n};
    mean = {mean.x + normal[m].x, mean.y + normal[m].y, mean.z + normal[m].z};
  }
  const double length = std::sqrt(Dot(mean, mean));
  if (!(length > 0)) return false;
  mean = {mean.x / length, mean.y / length, mean.z / length};
  // The t minimising the sum of (normal[m] . (centroid + t mean - point[m]))^2.
  double along = 0, pinned = 0;
  for (int m = 0; m < n; ++m) {
    const double slope = Dot(normal[m], mean);
    along += slope * Dot(normal[m], Minus(point[m], centroid));
    pinned += slope * slope;
  }
  if (!(pinned > 0.5 * n)) return false;
  const double t = along / pinned;
  solution = {centroid.x + t * mean.x, centroid.y + t * mean.y, centroid.z + t * mean.z};
  return std::isfinite(t) && std::fabs(t) > least;
}

double TriangleQuality(const TVector3& p, const TVector3& q, const TVector3& r) {
  const TVector3 n = Cross(Minus(q, p), Minus(r, p));
  const TVector3 a = Minus(q, p), b = Minus(r, q), c = Minus(p, r);
  const double edges = Dot(a, a) + Dot(b, b) + Dot(c, c);
  return edges > 0 ? Dot(n, n) / (edges * edges) : 0;
}

}  // namespace tsurf::detail
