#include "surface/MeshSimplify.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "base/CoreShare.h"
#include "surface/CellLoops.h"  // Cross, Dot, Minus, TriangleQuality
#include "surface/TriangleBins.h"

namespace tsurf {
namespace {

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

// Where the simplification's share done stands as it starts to collapse, after the
// halves (when halved) and before it measures, and the first pass's share of the passes
// over the whole mesh.
constexpr double RunFrom = 0.02;
constexpr double HalvesTo = 0.7;
constexpr double RunTo = 0.9;
constexpr double FirstPassShare = 0.9;
// Meshes of fewer triangles are simplified on one core: the halves would gain less than
// the threads cost.
constexpr std::size_t HalvedFrom = 20000;

// Vertex flags: bits 0..5 the bounding box's faces (x low, x high, y low, ...) it lies on.
constexpr std::uint8_t PlaneBits = 0x3f;
constexpr std::uint8_t OnBoundary = 0x40;
constexpr std::uint8_t Locked = 0x80;

double PointSegmentDistance2(const TVector3& p, const TVector3& a, const TVector3& b) {
  const TVector3 ab = Minus(b, a), ap = Minus(p, a);
  const double length2 = Dot(ab, ab);
  const double t = length2 > 0 ? std::clamp(Dot(ap, ab) / length2, 0.0, 1.0) : 0;
  const TVector3 d = Minus(ap, Scaled(ab, t));
  return Dot(d, d);
}

// Steps of a lattice no coarser than spacing along length. No triangle of a result is finer
// than its given mesh, nor so large that the lattice would not end; the cap only guards
// against the latter.
int LatticeSteps(double length, double spacing) {
  return static_cast<int>(std::clamp(std::ceil(length / spacing), 1.0, 4096.0));
}

// Calls visit for the inner points of a lattice along edge ab, no farther apart than
// spacing, walked from the end with the smaller number so that both triangles of an edge
// meet the same points, to the bit. Stops and returns false when visit does.
template <class TVisit>
bool ForEdgeLattice(std::uint32_t ia, const TVector3& a, std::uint32_t ib, const TVector3& b,
                    double spacing, TVisit&& visit) {
  const TVector3& from = ia < ib ? a : b;
  const TVector3 step = ia < ib ? Minus(b, a) : Minus(a, b);
  const int steps = LatticeSteps(std::sqrt(Dot(step, step)), spacing);
  for (int i = 1; i < steps; ++i)
    if (!visit(Plus(from, Scaled(step, double(i) / steps)))) return false;
  return true;
}

// Calls visit for the points of a lattice inside triangle abc (neither corners nor edges),
// no coarser than spacing, row by row in turn, so that each point lies a step from the
// last. Stops and returns false when visit does.
template <class TVisit>
bool ForInnerLattice(const TVector3& a, const TVector3& b, const TVector3& c, double spacing,
                     TVisit&& visit) {
  const TVector3 ab = Minus(b, a), ac = Minus(c, a), bc = Minus(c, b);
  const int steps =
      LatticeSteps(std::sqrt(std::max({Dot(ab, ab), Dot(ac, ac), Dot(bc, bc)})), spacing);
  for (int i = 1; i + 2 <= steps; ++i) {
    const int last = steps - 1 - i;
    for (int n = 1; n <= last; ++n) {
      const int j = i % 2 ? n : last + 1 - n;
      const TVector3 p =
          Plus(a, Plus(Scaled(ab, double(i) / steps), Scaled(ac, double(j) / steps)));
      if (!visit(p)) return false;
    }
  }
  return true;
}

// Calls visit for the points of triangle t's lattice: its corners, its edges' lattices
// and its inner one. Stops and returns false when visit does.
template <class TVisit>
bool ForLattice(const std::array<std::uint32_t, 3>& t, const std::vector<TVector3>& positions,
                double spacing, TVisit&& visit) {
  for (int m = 0; m < 3; ++m)
    if (!visit(positions[t[m]]) || !ForEdgeLattice(t[m], positions[t[m]], t[(m + 1) % 3],
                                                   positions[t[(m + 1) % 3]], spacing, visit))
      return false;
  return ForInnerLattice(positions[t[0]], positions[t[1]], positions[t[2]], spacing, visit);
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
  // The quadric q with q.At(p) == At(p + by).
  TQuadric Shifted(const TVector3& by) const {
    const double x = by.x, y = by.y, z = by.z;
    TQuadric q = *this;
    q.Xd = Xd + Xx * x + Xy * y + Xz * z;
    q.Yd = Yd + Xy * x + Yy * y + Yz * z;
    q.Zd = Zd + Xz * x + Yz * y + Zz * z;
    q.Dd = At(by);
    return q;
  }
};

// The vertices' quadrics, in single precision about each vertex's given place: the planes
// a vertex gathers pass near it, so that the terms stay small enough for a float's digits
// (the cost only orders and screens collapses; the distance checks decide). Half the room
// of doubles.
class TQuadrics {
 public:
  explicit TQuadrics(const std::vector<TVector3>& origins)
      : origins_(origins), terms_(origins.size()) {}

  TQuadric operator[](std::uint32_t v) const {
    return Relative(v).Shifted(Minus(TVector3{}, origins_[v]));
  }
  void Set(std::uint32_t v, const TQuadric& q) {
    const TQuadric r = q.Shifted(origins_[v]);
    terms_[v] = {static_cast<float>(r.Xx), static_cast<float>(r.Xy), static_cast<float>(r.Xz),
                 static_cast<float>(r.Xd), static_cast<float>(r.Yy), static_cast<float>(r.Yz),
                 static_cast<float>(r.Yd), static_cast<float>(r.Zz), static_cast<float>(r.Zd),
                 static_cast<float>(r.Dd)};
  }
  void AddPlane(std::uint32_t v, const TVector3& unitNormal, const TVector3& through,
                double weight) {
    TQuadric r = Relative(v);
    r.AddPlane(unitNormal, Minus(through, origins_[v]), weight);
    Set(v, r.Shifted(Minus(TVector3{}, origins_[v])));
  }

 private:
  TQuadric Relative(std::uint32_t v) const {
    const std::array<float, 10>& t = terms_[v];
    return {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9]};
  }

  const std::vector<TVector3>& origins_;
  std::vector<std::array<float, 10>> terms_;
};

// The triangles around each vertex, as lists through the triangles' corners (corner m of
// triangle f is 3 f + m): each vertex's first corner and each corner's next around the same
// vertex. Some 16 bytes a triangle, against some 70 for a list of its own per vertex, and a
// collapse hands one vertex's triangles to another by joining two lists.
class TFaceLists {
 public:
  class TIterator {
   public:
    TIterator(const std::vector<std::uint32_t>& next, std::uint32_t corner)
        : next_(&next), corner_(corner) {}
    std::uint32_t operator*() const { return corner_ / 3; }
    TIterator& operator++() {
      corner_ = (*next_)[corner_];
      return *this;
    }
    bool operator!=(const TIterator& other) const { return corner_ != other.corner_; }

   private:
    const std::vector<std::uint32_t>* next_;
    std::uint32_t corner_;
  };
  struct TRange {
    const std::vector<std::uint32_t>& Next;
    std::uint32_t First;
    TIterator begin() const { return {Next, First}; }
    TIterator end() const { return {Next, NoPoint}; }
    bool empty() const { return First == NoPoint; }
  };

  TFaceLists(const std::vector<TTriangle>& faces, std::size_t vertices)
      : first_(vertices, NoPoint), next_(3 * faces.size(), NoPoint) {
    // Backwards, so that each list runs in the triangles' order.
    for (std::size_t c = next_.size(); c-- > 0;) {
      const std::uint32_t v = faces[c / 3][c % 3];
      next_[c] = first_[v];
      first_[v] = static_cast<std::uint32_t>(c);
    }
  }

  TRange operator[](std::uint32_t v) const { return {next_, first_[v]}; }

  // Takes triangle f out of v's list.
  void Remove(std::uint32_t v, std::uint32_t f) {
    for (std::uint32_t* at = &first_[v]; *at != NoPoint; at = &next_[*at]) {
      if (*at / 3 == f) {
        *at = next_[*at];
        return;
      }
    }
  }

  // Moves from's triangles to the end of to's list.
  void Join(std::uint32_t from, std::uint32_t to) {
    std::uint32_t* at = &first_[to];
    while (*at != NoPoint) at = &next_[*at];
    *at = first_[from];
    first_[from] = NoPoint;
  }

 private:
  std::vector<std::uint32_t> first_;
  std::vector<std::uint32_t> next_;
};

struct TPlan {
  std::uint32_t Remove = 0;
  std::uint32_t Keep = 0;
  TVector3 Position;
  double Cost = 0;
};

// An edge offered for collapse: its cost only orders, so that the queue's bucket keeps it;
// the ends' stamps are kept as their sum, which any later collapse at either end raises.
struct TCandidate {
  std::uint32_t A, B, Stamps;
};

// The queue of candidates: buckets of costs a sixteenth of a power of two wide (a float's
// exponent and first four bits), taken from the cheapest, each from its last offered. Close
// enough to the order of cost, and each push and take touches one bucket's end instead of
// a heap's path through millions of candidates; the last offered lie around the last
// collapse, whose neighbourhood is still in the cache.
class TCandidateQueue {
 public:
  TCandidateQueue() = default;
  // Room for count candidates up front.
  explicit TCandidateQueue(std::size_t count) { pool_.reserve(count); }

  // Whether the room is taken: pushing more then grows it, to twice for a moment.
  bool Full() const { return free_ == NoPoint && pool_.size() == pool_.capacity(); }
  std::size_t Room() const { return pool_.capacity(); }
  void Grow() { pool_.reserve(pool_.capacity() + pool_.capacity() / 4); }
  bool Empty() const { return size_ == 0; }
  std::size_t Size() const { return size_; }

  void Push(const TCandidate& candidate, float cost) {
    std::uint32_t at = free_;
    if (at == NoPoint) {
      at = static_cast<std::uint32_t>(pool_.size());
      pool_.push_back({});
    } else {
      free_ = pool_[at].Next;
    }
    const std::size_t bucket = Bucket(cost);
    pool_[at] = {candidate, heads_[bucket]};
    heads_[bucket] = at;
    lowest_ = std::min(lowest_, bucket);
    ++size_;
  }

  TCandidate Pop() {
    while (heads_[lowest_] == NoPoint) ++lowest_;
    const std::uint32_t at = heads_[lowest_];
    heads_[lowest_] = pool_[at].Next;
    pool_[at].Next = free_;
    free_ = at;
    --size_;
    return pool_[at].Candidate;
  }

  // Drops the candidates that stale says are.
  template <class TStale>
  void Drop(TStale&& stale) {
    for (std::uint32_t& head : heads_) {
      for (std::uint32_t* link = &head; *link != NoPoint;) {
        const std::uint32_t at = *link;
        if (!stale(pool_[at].Candidate)) {
          link = &pool_[at].Next;
          continue;
        }
        *link = pool_[at].Next;
        pool_[at].Next = free_;
        free_ = at;
        --size_;
      }
    }
  }

 private:
  static constexpr std::size_t Buckets = 4096;
  static std::size_t Bucket(float cost) {
    if (!(cost > 0)) return 0;
    return std::min<std::size_t>(std::bit_cast<std::uint32_t>(cost) >> 19, Buckets - 1);
  }

  // Each bucket a list through the pool, its last offered first; what is taken goes to
  // the free list for the next offered.
  struct TEntry {
    TCandidate Candidate;
    std::uint32_t Next;
  };
  std::vector<TEntry> pool_;
  std::vector<std::uint32_t> heads_ = std::vector<std::uint32_t>(Buckets, NoPoint);
  std::uint32_t free_ = NoPoint;
  std::size_t lowest_ = Buckets - 1;
  std::size_t size_ = 0;
};

// The mean length of mesh's edges.
double MeanEdge(const TExportMesh& mesh) {
  double sum = 0;
  for (const TTriangle& t : mesh.Triangles)
    for (int m = 0; m < 3; ++m) {
      const TVector3 e = Minus(mesh.Positions[t[m]], mesh.Positions[t[(m + 1) % 3]]);
      sum += std::sqrt(Dot(e, e));
    }
  return mesh.Triangles.empty() ? 1 : sum / (3.0 * static_cast<double>(mesh.Triangles.size()));
}

// What the collapses work on: the mesh as it goes, and what is known of its vertices and
// triangles. Shared by the simplifiers of a mesh's two halves, which work at once, one on
// each core, each only on its own half's vertices and triangles.
struct TWorkMesh {
  explicit TWorkMesh(const TExportMesh& mesh)
      : Positions(mesh.Positions),
        Normals(mesh.Normals),
        Faces(mesh.Triangles),
        FaceAlive(mesh.Triangles.size(), 1),
        FirstPoint(mesh.Triangles.size(), NoPoint),
        NextPoint(mesh.Positions.size(), NoPoint),
        VertexFaces(mesh.Triangles, mesh.Positions.size()),
        Quadrics(mesh.Positions),
        Flags(mesh.Positions.size(), 0),
        OwnPoint(mesh.Positions.size(), 1),
        Stamps(mesh.Positions.size(), 0) {
    // A mesh without normals (an STL's) spares their room.
    if (!Normals.empty()) Normals.resize(Positions.size());
  }

  std::optional<TTriangleBins> Bins;
  std::vector<TVector3> Positions;
  std::vector<TMeshNormal> Normals;
  std::vector<TTriangle> Faces;
  std::vector<std::uint8_t> FaceAlive;
  std::vector<std::uint32_t> FirstPoint;
  std::vector<std::uint32_t> NextPoint;
  TFaceLists VertexFaces;
  TQuadrics Quadrics;
  std::vector<std::uint8_t> Flags;
  std::vector<std::uint8_t> OwnPoint;
  std::vector<std::uint8_t> GivenRim;
  std::vector<std::uint32_t> Stamps;
  // Each vertex's half (0 or 1), or NoHalf where it has a neighbour in the other half.
  std::vector<std::uint8_t> Halves;
};

// The half of a simplifier that may move every vertex, and of a vertex at the cut between
// the halves, which neither half's simplifier moves.
constexpr std::uint8_t AllHalves = 0xff;
constexpr std::uint8_t NoHalf = 2;

class TSimplifier {
 public:
  TSimplifier(TWorkMesh& work, const TExportMesh& mesh, double tolerance, double spacing,
              TSimplifyFigures& figures, std::uint8_t half = AllHalves)
      : mesh_(mesh),
        tolerance_(tolerance),
        tolerance2_(tolerance * tolerance),
        spacing_(spacing),
        half_(half),
        bins_(work.Bins),
        figures_(figures),
        positions_(work.Positions),
        normals_(work.Normals),
        faces_(work.Faces),
        faceAlive_(work.FaceAlive),
        firstPoint_(work.FirstPoint),
        nextPoint_(work.NextPoint),
        vertexFaces_(work.VertexFaces),
        quadrics_(work.Quadrics),
        flags_(work.Flags),
        ownPoint_(work.OwnPoint),
        givenRim_(work.GivenRim),
        stamps_(work.Stamps),
        halves_(work.Halves) {}

  // What the collapses need to know before they start: the bins on one core, what the
  // collapses know of each vertex on the other.
  void Prepare(TCoreShare* cores) {
    ShareUnits(cores, 2, [this](std::size_t unit, int) {
      if (unit == 0) {
        bins_.emplace(mesh_, 2 * spacing_);
        return;
      }
      MarkPlanes();
      MarkBoundaryAndLocks();
      AddPlanes();
    });
  }

  // Splits the vertices in two halves by their height, the vertices along the cut in
  // neither, so that the halves' simplifiers never meet: a collapse changes only the
  // triangles around its two ends, and those of a vertex with no neighbour across the cut
  // hold no vertex of the other half.
  void Halve() {
    std::vector<double> heights(positions_.size());
    for (std::size_t v = 0; v < heights.size(); ++v) heights[v] = positions_[v].z;
    const auto middle = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
    std::nth_element(heights.begin(), middle, heights.end());
    const double cut = *middle;
    heights = {};
    halves_.resize(positions_.size());
    for (std::size_t v = 0; v < halves_.size(); ++v) halves_[v] = positions_[v].z < cut ? 0 : 1;
    std::vector<std::uint8_t> across(positions_.size(), 0);
    for (const TTriangle& t : faces_)
      for (int m = 0; m < 3; ++m)
        if (halves_[t[m]] != halves_[t[(m + 1) % 3]]) across[t[m]] = across[t[(m + 1) % 3]] = 1;
    for (std::size_t v = 0; v < halves_.size(); ++v)
      if (across[v]) halves_[v] = NoHalf;
  }

  // One pass over this simplifier's half. step, when given, hears the share done, and
  // check, when given, is called now and then (on whichever core this runs). What either
  // throws ends the pass.
  void RunHalf(const std::function<void(double)>& step, const std::function<void()>& check) {
    Offer(check);
    std::uint32_t tried = 0;
    std::size_t taken = 0;
    while (!queue_.Empty()) {
      ++taken;
      if (++tried % 4096 == 0) {
        const double done = static_cast<double>(taken) / static_cast<double>(taken + queue_.Size());
        if (step) step(RunFrom + (HalvesTo - RunFrom) * done);
        if (check) check();
      }
      const TCandidate c = queue_.Pop();
      if (stamps_[c.A] + stamps_[c.B] != c.Stamps) continue;
      TPlan plan;
      if (Plan(c.A, c.B, plan)) Collapse(plan);
    }
    queue_ = TCandidateQueue();
  }

  // Passes over the whole mesh; the share done is told from start on. After the halves
  // (halved), the first pass offers only the edges at the cut between them, the halves
  // having offered every other, and the halves' collapses count as that pass's.
  void Run(const std::function<void(double)>& step, const std::function<void()>& check,
           double start, bool halved) {
    // Each pass offers every edge once more: a collapse refused earlier may be allowed
    // after its neighbours moved. Passes end when one gains little. The share done is
    // told by how much of the queue went, the first pass being most of the work.
    double from = start, to = start + (RunTo - start) * FirstPassShare, shown = 0;
    cutOnly_ = halved;
    const auto tell = [&](double done) {
      shown = std::max(shown, from + (to - from) * done);
      step(shown);
    };
    std::uint32_t tried = 0;
    for (int pass = 0; pass < 8; ++pass) {
      const std::int64_t before = cutOnly_ ? 0 : figures_.Collapses;
      if (step) tell(0);
      Offer(check);
      std::size_t taken = 0;
      while (!queue_.Empty()) {
        ++taken;
        // Some thousands of candidates take a few milliseconds.
        if (++tried % 4096 == 0) {
          if (step) tell(static_cast<double>(taken) / static_cast<double>(taken + queue_.Size()));
          if (check) check();
        }
        const TCandidate c = queue_.Pop();
        if (stamps_[c.A] + stamps_[c.B] != c.Stamps) continue;
        TPlan plan;
        if (Plan(c.A, c.B, plan)) Collapse(plan);
      }
      const std::int64_t gained = figures_.Collapses - before;
      const std::int64_t left = static_cast<std::int64_t>(positions_.size()) - figures_.Collapses;
      cutOnly_ = false;
      if (gained * 200 <= left) break;
      from = to;
      to += (RunTo - to) / 2;
    }
  }

 private:
  // Each given triangle's plane goes into its corners' quadrics, weighted by its area.
  void AddPlanes() {
    givenRim_.resize(flags_.size());
    for (std::size_t v = 0; v < flags_.size(); ++v) givenRim_[v] = flags_[v] & OnBoundary;
    for (std::uint32_t f = 0; f < faces_.size(); ++f) {
      const TTriangle& t = faces_[f];
      const TVector3 n = Cross(Minus(positions_[t[1]], positions_[t[0]]),
                               Minus(positions_[t[2]], positions_[t[0]]));
      const double length = std::sqrt(Dot(n, n));
      if (length == 0) continue;
      for (const std::uint32_t v : t)
        quadrics_.AddPlane(v, Scaled(n, 1 / length), positions_[t[0]], length / 2);
    }
  }

 public:
  TExportMesh Result(std::vector<std::uint32_t>* fromTriangle) {
    TExportMesh out;
    if (fromTriangle) fromTriangle->clear();
    std::vector<std::uint32_t> number(positions_.size(), std::numeric_limits<std::uint32_t>::max());
    for (std::uint32_t v = 0; v < positions_.size(); ++v) {
      if (vertexFaces_[v].empty()) continue;
      number[v] = static_cast<std::uint32_t>(out.Positions.size());
      out.Positions.push_back(positions_[v]);
      if (!normals_.empty()) out.Normals.push_back(normals_[v]);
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
    return out;
  }

  // Measures the deviations into figures, the triangles in chunks on either core; step hears
  // the share done on this thread.
  void Measure(TCoreShare* cores, const std::function<void(double)>& step) const {
    constexpr std::size_t Units = 64;
    std::array<double, Units> vertex2{}, surface2{};
    const std::size_t size = faces_.size();
    ShareUnits(cores, Units, [&](std::size_t unit, int core) {
      if (step && core == 0)
        step(RunTo + (1 - RunTo) * static_cast<double>(unit) / static_cast<double>(Units));
      std::uint32_t hint = 0;
      for (std::size_t f = size * unit / Units; f < size * (unit + 1) / Units; ++f) {
        if (!faceAlive_[f]) continue;
        vertex2[unit] = std::max(vertex2[unit], VertexDeviation2(faces_[f], firstPoint_[f]));
        double& worst2 = surface2[unit];
        ForLattice(faces_[f], positions_, spacing_, [&](const TVector3& p) {
          worst2 = std::max(worst2, bins_->Nearest2(p, worst2, hint));
          return true;
        });
      }
    });
    figures_.VertexDeviation = std::sqrt(*std::max_element(vertex2.begin(), vertex2.end()));
    figures_.SurfaceDeviation = std::sqrt(*std::max_element(surface2.begin(), surface2.end()));
  }

 private:
  // The largest squared distance from a given vertex placed on triangle t (points, its
  // first) to t (for a vertex of the given rim, to t's rim edges).
  double VertexDeviation2(const TTriangle& t, std::uint32_t points) const {
    const std::array<TVector3, 3> c{positions_[t[0]], positions_[t[1]], positions_[t[2]]};
    std::uint8_t rim = 0;
    for (int m = 0; m < 3; ++m) {
      bool twin = false;
      for (const std::uint32_t g : vertexFaces_[t[(m + 1) % 3]])
        for (int n = 0; n < 3; ++n)
          twin = twin || (faces_[g][n] == t[(m + 1) % 3] && faces_[g][(n + 1) % 3] == t[m]);
      if (!twin) rim |= static_cast<std::uint8_t>(1 << m);
    }
    double worst = 0;
    for (std::uint32_t p = points; p != NoPoint; p = nextPoint_[p])
      worst = std::max(worst, PointDistance2(p, c, rim));
    return worst;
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
      std::vector<std::uint32_t>& around = neighbours_;
      around.clear();
      for (const std::uint32_t f : vertexFaces_[v]) around.push_back(f);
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
            quadrics_.AddPlane(v, Scaled(across, 1 / length), positions_[v], weight);
            quadrics_.AddPlane(next, Scaled(across, 1 / length), positions_[v], weight);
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

  void Offer(const std::function<void()>& check) {
    // Each edge once: from the side with the smaller first vertex, or its only side.
    const auto offered = [this](std::uint32_t a, std::uint32_t b) {
      if (half_ != AllHalves && (halves_[a] != half_ || halves_[b] != half_)) return false;
      if (cutOnly_ && halves_[a] != NoHalf && halves_[b] != NoHalf) return false;
      return a < b || (flags_[a] & flags_[b] & OnBoundary);
    };
    // Each edge from its first end (each triangle's corner m to corner m + 1): over the
    // triangles, or in a half over the triangles around its vertices, since the other half
    // changes its own triangles meanwhile.
    const auto forEdges = [this](auto&& visit) {
      if (half_ == AllHalves) {
        for (std::uint32_t f = 0; f < faces_.size(); ++f)
          for (int m = 0; m < 3 && faceAlive_[f]; ++m) visit(faces_[f][m], faces_[f][(m + 1) % 3]);
        return;
      }
      for (std::uint32_t a = 0; a < halves_.size(); ++a) {
        if (halves_[a] != half_) continue;
        for (const std::uint32_t f : vertexFaces_[a]) {
          const TTriangle& t = faces_[f];
          const int m = t[0] == a ? 0 : t[1] == a ? 1 : 2;
          visit(a, t[(m + 1) % 3]);
        }
      }
    };
    // Room for every edge and a quarter more up front spares the copies of growing: each
    // collapse takes one candidate and offers some six, and the stale ones are dropped once
    // they fill that quarter. The last pass's queue goes first.
    queue_ = TCandidateQueue();
    std::size_t edges = 0;
    forEdges([&](std::uint32_t a, std::uint32_t b) { edges += offered(a, b) ? 1 : 0; });
    queue_ = TCandidateQueue(edges + edges / 4 + 1024);
    // Costing every edge of a large mesh takes a while: a stop is heard meanwhile.
    std::uint32_t costed = 0;
    forEdges([&](std::uint32_t a, std::uint32_t b) {
      TPlan plan;
      if (!offered(a, b)) return;
      if (check && ++costed % 65536 == 0) check();
      if (Plan(a, b, plan)) queue_.Push(Candidate(a, b), Cost(plan));
    });
  }

  // Most candidates go stale (an end collapsed since) before they come up: a full queue
  // drops those rather than growing, and grows only when they were few.
  void Push(const TCandidate& candidate, float cost) {
    if (queue_.Full()) {
      queue_.Drop([this](const TCandidate& c) { return stamps_[c.A] + stamps_[c.B] != c.Stamps; });
      if (queue_.Size() > queue_.Room() / 8 * 7) queue_.Grow();
    }
    queue_.Push(candidate, cost);
  }

  TCandidate Candidate(std::uint32_t a, std::uint32_t b) const {
    return {a, b, stamps_[a] + stamps_[b]};
  }
  static float Cost(const TPlan& plan) { return static_cast<float>(plan.Cost); }

  void OfferAround(std::uint32_t v) {
    neighbours_.clear();
    for (const std::uint32_t f : vertexFaces_[v])
      for (const std::uint32_t u : faces_[f])
        if (u != v) neighbours_.push_back(u);
    std::sort(neighbours_.begin(), neighbours_.end());
    neighbours_.erase(std::unique(neighbours_.begin(), neighbours_.end()), neighbours_.end());
    for (const std::uint32_t u : neighbours_) {
      TPlan plan;
      if (Plan(v, u, plan)) Push(Candidate(v, u), Cost(plan));
    }
  }

  // Which end goes and where the other lands: both free, at the quadric's least point;
  // a boundary vertex only onto a boundary neighbour (the edge's being on the boundary is
  // checked when collapsing), a vertex on box faces only onto one on all of them, without
  // moving it.
  bool Plan(std::uint32_t a, std::uint32_t b, TPlan& plan) const {
    if (vertexFaces_[a].empty() || vertexFaces_[b].empty()) return false;
    if (half_ != AllHalves && (halves_[a] != half_ || halves_[b] != half_)) return false;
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
    const TFaceLists::TRange fr = vertexFaces_[r];
    const TFaceLists::TRange fk = vertexFaces_[k];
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
    if (!PlacePoints(plan, keepMoves) || !StaysNearGiven(plan, keepMoves)) {
      ++figures_.RefusedDistance;
      return;
    }
    // Commit: the shared triangles go, r's others take k, the points move to their new
    // triangles.
    for (const std::uint32_t f : shared_) {
      faceAlive_[f] = 0;
      for (const std::uint32_t v : faces_[f]) vertexFaces_.Remove(v, f);
      firstPoint_[f] = NoPoint;
    }
    for (const auto& [f, t] : ring_) {
      faces_[f] = t;
      if (std::find(touched_.begin(), touched_.end(), f) != touched_.end())
        firstPoint_[f] = NoPoint;
    }
    for (const auto& [point, slot] : placed_) {
      const std::uint32_t f = ring_[slot].first;
      nextPoint_[point] = firstPoint_[f];
      firstPoint_[f] = point;
    }
    // What is left around r is what k now holds too.
    vertexFaces_.Join(r, k);
    if (keepMoves) {
      if (!normals_.empty()) {
        const TMeshNormal& a = normals_[r];
        const TMeshNormal& b = normals_[k];
        const double x = double(a.x) + b.x, y = double(a.y) + b.y, z = double(a.z) + b.z;
        const double length = std::sqrt(x * x + y * y + z * z);
        if (length > 0)
          normals_[k] = {static_cast<float>(x / length), static_cast<float>(y / length),
                         static_cast<float>(z / length)};
      }
      ownPoint_[k] = 0;
    }
    positions_[k] = plan.Position;
    TQuadric merged = quadrics_[k];
    merged.Add(quadrics_[r]);
    quadrics_.Set(k, merged);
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
  // Only what the collapse moves is asked: every vertex and every edge's lattice of the mesh
  // before it was given or asked when it was made, and the edges that stay (those across
  // from the kept vertex) keep their ends.
  bool StaysNearGiven(const TPlan& plan, bool keepMoves) {
    const std::uint32_t k = plan.Keep;
    const auto near = [this](const TVector3& p) {
      return bins_->Within(p, tolerance_, tolerance2_, hint_);
    };
    if (keepMoves && !near(plan.Position)) return false;
    asked_.clear();
    for (std::size_t slot = 0; slot < ring_.size(); ++slot) {
      const TTriangle& t = ring_[slot].second;
      const bool moves = keepMoves || t != faces_[ring_[slot].first];
      if (!moves) continue;
      const auto& c = corners_[slot];
      for (int m = 0; m < 3; ++m) {
        const std::uint32_t u = t[m];
        if (u == k || std::find(asked_.begin(), asked_.end(), u) != asked_.end()) continue;
        asked_.push_back(u);
        if (!ForEdgeLattice(k, plan.Position, u, c[m], spacing_, near)) return false;
      }
      if (!ForInnerLattice(c[0], c[1], c[2], spacing_, near)) return false;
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
  // The half whose vertices this simplifier may move, or AllHalves.
  const std::uint8_t half_;
  std::optional<TTriangleBins>& bins_;
  TSimplifyFigures& figures_;
  std::vector<TVector3>& positions_;
  std::vector<TMeshNormal>& normals_;
  std::vector<TTriangle>& faces_;
  std::vector<std::uint8_t>& faceAlive_;
  // The given vertices placed on each triangle: each within the tolerance of it.
  // As lists through nextPoint_ (by given vertex) from firstPoint_ (by triangle).
  std::vector<std::uint32_t>& firstPoint_;
  std::vector<std::uint32_t>& nextPoint_;
  TFaceLists& vertexFaces_;
  TQuadrics& quadrics_;
  std::vector<std::uint8_t>& flags_;
  // Whether the vertex still sits where it was given, standing for its own given point.
  std::vector<std::uint8_t>& ownPoint_;
  // Whether the given vertex lies on the given mesh's rim.
  std::vector<std::uint8_t>& givenRim_;
  std::vector<std::uint32_t>& stamps_;
  std::vector<std::uint8_t>& halves_;
  // The given triangle that the last distance to the given mesh found nearest.
  std::uint32_t hint_ = 0;
  // Whether Offer offers only the edges at the cut between the halves.
  bool cutOnly_ = false;
  TCandidateQueue queue_;
  // Scratch of one collapse.
  std::vector<std::uint32_t> shared_, neighbours_, others_, touched_, asked_;
  std::vector<std::pair<std::uint32_t, TTriangle>> ring_;
  std::vector<std::array<TVector3, 3>> corners_;
  std::vector<std::uint8_t> rims_;
  std::vector<std::pair<std::uint32_t, std::size_t>> placed_;
};

}  // namespace

TExportMesh SimplifyMesh(const TExportMesh& mesh, double tolerance, TSimplifyFigures& figures,
                         std::vector<std::uint32_t>* fromTriangle,
                         const std::function<void(double done)>& step, TCoreShare* cores,
                         const std::function<void()>& check) {
  figures = {};
  figures.VerticesBefore = static_cast<std::int64_t>(mesh.Positions.size());
  figures.TrianglesBefore = static_cast<std::int64_t>(mesh.Triangles.size());
  TExportMesh result;
  if (mesh.Triangles.empty() || !(tolerance > 0)) {
    result = mesh;
    figures.VerticesAfter = figures.VerticesBefore;
    figures.TrianglesAfter = figures.TrianglesBefore;
    if (fromTriangle) {
      fromTriangle->resize(mesh.Triangles.size());
      for (std::uint32_t t = 0; t < fromTriangle->size(); ++t) (*fromTriangle)[t] = t;
    }
    return result;
  }
  {
    // Never less than told before, whichever part tells it.
    double shown = 0;
    std::function<void(double)> tell;
    if (step) {
      tell = [&step, &shown](double done) {
        shown = std::max(shown, done);
        step(shown);
      };
      tell(0);
    }
    TWorkMesh work(mesh);
    const double spacing = MeanEdge(mesh);
    TSimplifier simplifier(work, mesh, tolerance, spacing, figures);
    if (check) check();
    simplifier.Prepare(cores);
    if (check) check();
    const bool halved = cores && mesh.Triangles.size() >= HalvedFrom;
    if (halved) {
      // Most collapses on both cores at once, each in its half; then the whole mesh, the
      // cut between the halves included, as on one.
      simplifier.Halve();
      std::array<TSimplifyFigures, 2> halves{};
      ShareUnits(cores, 2, [&](std::size_t unit, int core) {
        TSimplifier half(work, mesh, tolerance, spacing, halves[unit],
                         static_cast<std::uint8_t>(unit));
        half.RunHalf(core == 0 ? tell : std::function<void(double)>(), check);
      });
      for (const TSimplifyFigures& half : halves) {
        figures.Collapses += half.Collapses;
        figures.RefusedTurn += half.RefusedTurn;
        figures.RefusedDistance += half.RefusedDistance;
        figures.RefusedTopology += half.RefusedTopology;
      }
    }
    simplifier.Run(tell, check, halved ? HalvesTo : RunFrom, halved);
    work.Halves = {};
    result = simplifier.Result(fromTriangle);
    simplifier.Measure(cores, tell);
  }
  figures.Deviation = std::max(figures.VertexDeviation, figures.SurfaceDeviation);
  figures.VerticesAfter = static_cast<std::int64_t>(result.Positions.size());
  figures.TrianglesAfter = static_cast<std::int64_t>(result.Triangles.size());
  return result;
}

}  // namespace tsurf
