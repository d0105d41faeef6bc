#include "surface/ExportMesh.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "surface/CellLoops.h"
#include "surface/Surface.h"

namespace tsurf {
namespace {

using detail::EdgeSlots;

constexpr std::uint32_t NoVertex = std::numeric_limits<std::uint32_t>::max();

// A crossing this close to a node (in steps) becomes the node's vertex, which collapses
// the tiny triangles around it. At 1e-5 (about the single-precision resolution of a file's
// coordinates) the gyroid at N = 101 kept slivers down to 0.0007 degrees whose stored
// normals admesh had to correct; at 1e-3 its smallest angle is 0.05 degrees, admesh
// corrects nothing, and 0.14 % of the triangles go.
constexpr double SnapWeight = 1e-3;

constexpr std::size_t CornerNodeOffset[8] = {
    GridIndex(0, 0, 0), GridIndex(1, 0, 0), GridIndex(1, 1, 0), GridIndex(0, 1, 0),
    GridIndex(0, 0, 1), GridIndex(1, 0, 1), GridIndex(1, 1, 1), GridIndex(0, 1, 1)};

bool Outside(double value) { return value > 0; }

class TMeshBuilder {
 public:
  TMeshBuilder(const TSurface& surface, TMeshClosure closure)
      : surface_(surface),
        nodes_{surface.NodesX, surface.NodesY, surface.NodesZ},
        closed_(closure == TMeshClosure::ClosedAtBox) {
    const std::size_t layer =
        static_cast<std::size_t>(nodes_[0]) * static_cast<std::size_t>(nodes_[1]);
    for (int slot = 0; slot < 2; ++slot) {
      nodeVertex_[slot].assign(layer, NoVertex);
      for (int axis = 0; axis < 2; ++axis) layerEdgeVertex_[slot][axis].assign(layer, NoVertex);
    }
    upEdgeVertex_.assign(layer, NoVertex);
    // The drawn list, cut from the same grid, has nearly as many triangles and twice as
    // many as the mesh has vertices: room for those up front spares the copies of growing.
    const std::size_t expected = static_cast<std::size_t>(std::max(surface.TriangleCount, 0));
    mesh_.Triangles.reserve(expected + expected / 16);
    mesh_.Positions.reserve(expected / 2 + expected / 16);
    mesh_.Normals.reserve(expected / 2 + expected / 16);
  }

  TExportMesh Build() {
    for (int k = 0; k + 1 < nodes_[2]; ++k) {
      // Layer k + 1 takes the slot of layer k - 1; the edges up from layer k are new.
      if (k > 0) ClearLayer((k + 1) & 1);
      std::fill(upEdgeVertex_.begin(), upEdgeVertex_.end(), NoVertex);
      if (closed_ && k == 0) CapPlane(2, 0, 0);
      for (int i = 0; i + 1 < nodes_[0]; ++i)
        for (int j = 0; j + 1 < nodes_[1]; ++j) Cell(i, j, k);
      if (closed_) {
        for (int side = 0; side < 2; ++side) {
          for (int j = 0; j + 1 < nodes_[1]; ++j)
            CapSquare(0, side, {side * (nodes_[0] - 1), j, k});
          for (int i = 0; i + 1 < nodes_[0]; ++i)
            CapSquare(1, side, {i, side * (nodes_[1] - 1), k});
        }
        if (k + 2 == nodes_[2]) CapPlane(2, 1, k + 1);
      }
    }
    return Finish();
  }

 private:
  using TNode = std::array<int, 3>;

  double Value(const TNode& n) const { return surface_.Node(n[0], n[1], n[2]); }
  // The formula is undefined at the node: its value is the error value, no value of f.
  bool Undefined(const TNode& n) const {
    return surface_.NodeErrors.size() > GridIndex(n[0], n[1], n[2]) &&
           surface_.NodeErrors[GridIndex(n[0], n[1], n[2])] != 0;
  }

  std::size_t LayerIndex(const TNode& n) const {
    return static_cast<std::size_t>(n[0]) * static_cast<std::size_t>(nodes_[1]) +
           static_cast<std::size_t>(n[1]);
  }

  void ClearLayer(int slot) {
    std::fill(nodeVertex_[slot].begin(), nodeVertex_[slot].end(), NoVertex);
    for (auto& edges : layerEdgeVertex_[slot]) std::fill(edges.begin(), edges.end(), NoVertex);
  }

  // The grid's gradient at a node: central differences where both neighbours were sampled,
  // one-sided on the box's faces and beside undefined nodes (their error value is no value
  // of f, and a difference with it would swamp every other component).
  TVector3 Gradient(const TNode& n) const {
    double component[3];
    for (int axis = 0; axis < 3; ++axis) {
      TNode low = n, high = n;
      if (n[axis] > 0) --low[axis];
      if (n[axis] + 1 < nodes_[axis]) ++high[axis];
      if (Undefined(low)) low = n;
      if (Undefined(high)) high = n;
      component[axis] =
          high[axis] == low[axis] ? 0 : (Value(high) - Value(low)) / (high[axis] - low[axis]);
    }
    return {component[0], component[1], component[2]};
  }

  // A gradient that vanishes or is not a number leaves the normal 0 for Finish to settle.
  std::uint32_t AddVertex(const TVector3& position, TVector3 gradient) {
    mesh_.Positions.push_back(position);
    mesh_.Normals.push_back(Normalise(gradient) ? Single(gradient) : TMeshNormal{});
    return static_cast<std::uint32_t>(mesh_.Positions.size() - 1);
  }

  std::uint32_t NodeVertex(const TNode& n) {
    std::uint32_t& id = nodeVertex_[n[2] & 1][LayerIndex(n)];
    if (id == NoVertex) id = AddVertex({double(n[0]), double(n[1]), double(n[2])}, Gradient(n));
    return id;
  }

  // The vertex of the grid edge from node n one step along axis; its ends lie on either
  // side of 0.
  std::uint32_t EdgeVertex(const TNode& n, int axis) {
    std::uint32_t& id =
        axis == 2 ? upEdgeVertex_[LayerIndex(n)] : layerEdgeVertex_[n[2] & 1][axis][LayerIndex(n)];
    if (id != NoVertex) return id;
    TNode m = n;
    ++m[axis];
    const double a = Value(n), b = Value(m);
    // Where f stops being defined there is no zero to find: the mesh closes halfway along
    // the edge, facing the undefined node. Snapped to the defined node, as the linear zero
    // with the error value would be, the loops of neighbouring cells could fold.
    if (Undefined(n) != Undefined(m)) {
      TVector3 position{double(n[0]), double(n[1]), double(n[2])};
      TVector3 facing{};
      (axis == 0 ? position.x : axis == 1 ? position.y : position.z) += 0.5;
      (axis == 0 ? facing.x : axis == 1 ? facing.y : facing.z) = Undefined(m) ? 1 : -1;
      return id = AddVertex(position, facing);
    }
    // From both cells that share the edge the weight comes out the same, since it is
    // worked out once here from the edge's lower node; not a number (a node that is not
    // a number lies inside) falls on the lower node.
    const double t = a / (a - b);
    if (!(t > SnapWeight)) return id = NodeVertex(n);
    if (!(t < 1 - SnapWeight)) return id = NodeVertex(m);
    TVector3 position{double(n[0]), double(n[1]), double(n[2])};
    (axis == 0 ? position.x : axis == 1 ? position.y : position.z) += t;
    const TVector3 ga = Gradient(n), gb = Gradient(m);
    const TVector3 gradient{(1 - t) * ga.x + t * gb.x, (1 - t) * ga.y + t * gb.y,
                            (1 - t) * ga.z + t * gb.z};
    return id = AddVertex(position, gradient);
  }

  // The faces of cell (i, j, k) a grid-unit position lies on, one bit each.
  static unsigned CellFacesOf(const TVector3& p, const TNode& cell) {
    const double c[3] = {p.x, p.y, p.z};
    unsigned faces = 0;
    for (int axis = 0; axis < 3; ++axis) {
      if (c[axis] == cell[axis]) faces |= 1u << (axis * 2);
      if (c[axis] == cell[axis] + 1) faces |= 2u << (axis * 2);
    }
    return faces;
  }

  // Triangulates one loop of vertices by its best fan (see BestFan); when every fan would
  // draw a diagonal along a face of the cell, a vertex in the loop's middle takes the fan.
  void AddPolygon(std::uint32_t* ids, int count, std::vector<std::array<std::uint32_t, 3>>& to,
                  const TNode* cell) {
    int n = 0;
    for (int m = 0; m < count; ++m) {
      if (n == 0 || ids[n - 1] != ids[m]) ids[n++] = ids[m];
    }
    while (n > 1 && ids[n - 1] == ids[0]) --n;
    if (n < 3) return;
    if (n == 3) {
      to.push_back({ids[0], ids[1], ids[2]});
      return;
    }
    TVector3 corner[EdgeSlots];
    unsigned faces[EdgeSlots] = {};
    for (int m = 0; m < n; ++m) {
      corner[m] = mesh_.Positions[ids[m]];
      if (cell) faces[m] = CellFacesOf(corner[m], *cell);
    }
    const int best = detail::BestFan(corner, faces, n);
    if (best < 0) {
      TVector3 centre{}, gradient{};
      for (int m = 0; m < n; ++m) {
        const TVector3& p = mesh_.Positions[ids[m]];
        const TMeshNormal& g = mesh_.Normals[ids[m]];
        centre = {centre.x + p.x / n, centre.y + p.y / n, centre.z + p.z / n};
        gradient = {gradient.x + g.x, gradient.y + g.y, gradient.z + g.z};
      }
      const std::uint32_t middle = AddVertex(centre, gradient);
      for (int m = 0; m < n; ++m) to.push_back({middle, ids[m], ids[(m + 1) % n]});
      return;
    }
    for (int m = 1; m + 1 < n; ++m) {
      const std::array<std::uint32_t, 3> triangle{ids[best], ids[(best + m) % n],
                                                  ids[(best + m + 1) % n]};
      // A corner repeated after snapping: the triangle has no area and its two equal
      // corners are one vertex, so leaving it out closes up over the collapsed edge.
      if (triangle[0] == triangle[1] || triangle[1] == triangle[2] || triangle[2] == triangle[0]) {
        continue;
      }
      to.push_back(triangle);
    }
  }

  void Cell(int i, int j, int k) {
    const double* origin = &surface_.SampleGrid[GridIndex(i, j, k)];
    double value[8];
    int pattern = 0;
    for (int corner = 0; corner < 8; ++corner) {
      value[corner] = origin[CornerNodeOffset[corner]];
      pattern |= Outside(value[corner]) << corner;
    }
    if (pattern == 0 || pattern == 255) return;
    const TNode cell{i, j, k};
    detail::CutCell(
        pattern, value,
        [&](const int(&offset)[3], int axis) {
          return EdgeVertex({i + offset[0], j + offset[1], k + offset[2]}, axis);
        },
        [&](std::uint32_t* ids, int count) { AddPolygon(ids, count, mesh_.Triangles, &cell); });
  }

  // The cap on one square of a box face (see CutCapSquare).
  void CapSquare(int axis, int side, const TNode& base) {
    detail::CutCapSquare(
        axis, side, base,
        [&](const TNode& n, double& value) {
          value = Value(n);
          return Outside(value);
        },
        [&](const TNode& n) { return NodeVertex(n); },
        [&](const TNode& n, int along) { return EdgeVertex(n, along); },
        [&](std::uint32_t* ids, int count) { AddPolygon(ids, count, caps_, nullptr); });
  }

  void CapPlane(int axis, int side, int level) {
    for (int i = 0; i + 1 < nodes_[0]; ++i)
      for (int j = 0; j + 1 < nodes_[1]; ++j) CapSquare(axis, side, {i, j, level});
  }

  // Drops the vertices that only dropped triangles used and settles the normals.
  TExportMesh Finish() {
    mesh_.SurfaceTriangles = mesh_.Triangles.size();
    mesh_.Triangles.insert(mesh_.Triangles.end(), caps_.begin(), caps_.end());
    const std::size_t vertices = mesh_.Positions.size();
    enum : std::uint8_t { Unused = 0, OnSurface = 1, OnCap = 2 };
    std::vector<std::uint8_t> use(vertices, Unused);
    for (std::size_t t = 0; t < mesh_.Triangles.size(); ++t) {
      for (const std::uint32_t id : mesh_.Triangles[t]) {
        use[id] |= t < mesh_.SurfaceTriangles ? OnSurface : OnCap;
      }
    }
    // Most meshes use every vertex; the map costs 4 bytes a vertex at the run's peak.
    if (std::find(use.begin(), use.end(), Unused) != use.end()) {
      std::vector<std::uint32_t> renumbered(vertices, NoVertex);
      std::uint32_t kept = 0;
      for (std::size_t v = 0; v < vertices; ++v) {
        if (use[v] == Unused) continue;
        renumbered[v] = kept;
        mesh_.Positions[kept] = mesh_.Positions[v];
        mesh_.Normals[kept] = mesh_.Normals[v];
        use[kept] = use[v];
        ++kept;
      }
      mesh_.Positions.resize(kept);
      mesh_.Normals.resize(kept);
      use.resize(kept);
      for (auto& triangle : mesh_.Triangles)
        for (auto& id : triangle) id = renumbered[id];
    }
    const auto kept = static_cast<std::uint32_t>(mesh_.Positions.size());

    // A vertex of the caps alone faces out of the box; one of the surface takes the
    // gradient, or, where that vanishes or is not a number, the triangles around it.
    std::vector<std::uint32_t> fallback;
    for (std::uint32_t v = 0; v < kept; ++v) {
      TMeshNormal& normal = mesh_.Normals[v];
      if (!(use[v] & OnSurface)) normal = BoxNormal(mesh_.Positions[v]);
      if (normal.x == 0 && normal.y == 0 && normal.z == 0) fallback.push_back(v);
    }
    if (!fallback.empty()) FallBackToFaceNormals(fallback);
    return std::move(mesh_);
  }

  TMeshNormal BoxNormal(const TVector3& position) const {
    const double p[3] = {position.x, position.y, position.z};
    TVector3 n;
    double* component[3] = {&n.x, &n.y, &n.z};
    for (int axis = 0; axis < 3; ++axis) {
      *component[axis] = p[axis] == 0 ? -1 : p[axis] == nodes_[axis] - 1 ? 1 : 0;
    }
    return Normalise(n) ? Single(n) : TMeshNormal{};
  }

  static bool Normalise(TVector3& n) {
    const double length = std::sqrt(Dot(n, n));
    if (!(length > 0) || !std::isfinite(length)) return false;
    n = {n.x / length, n.y / length, n.z / length};
    return true;
  }

  static TMeshNormal Single(const TVector3& n) {
    return {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)};
  }

  void FallBackToFaceNormals(const std::vector<std::uint32_t>& vertices) {
    std::vector<std::uint32_t> slot(mesh_.Positions.size(), NoVertex);
    std::vector<TVector3> sum(vertices.size());
    for (std::size_t f = 0; f < vertices.size(); ++f)
      slot[vertices[f]] = static_cast<std::uint32_t>(f);
    for (const auto& t : mesh_.Triangles) {
      const TVector3 n = Cross(Minus(mesh_.Positions[t[1]], mesh_.Positions[t[0]]),
                               Minus(mesh_.Positions[t[2]], mesh_.Positions[t[0]]));
      for (const std::uint32_t id : t) {
        if (slot[id] == NoVertex) continue;
        TVector3& s = sum[slot[id]];
        s = {s.x + n.x, s.y + n.y, s.z + n.z};
      }
    }
    for (std::size_t f = 0; f < vertices.size(); ++f) {
      TVector3 n = sum[f];
      // A vertex whose triangles cancel out has no direction of its own; any unit vector
      // keeps the file valid.
      if (!Normalise(n)) n = {0, 0, 1};
      mesh_.Normals[vertices[f]] = Single(n);
    }
  }

  const TSurface& surface_;
  const int nodes_[3];
  const bool closed_;
  // Vertex numbers of nodes and of the edges within node layers, for two layers (slot
  // k & 1 holds layer k), and of the edges up from the current layer: the whole grid's
  // would take 16 MB at 101 nodes per axis.
  std::vector<std::uint32_t> nodeVertex_[2];
  std::vector<std::uint32_t> layerEdgeVertex_[2][2];
  std::vector<std::uint32_t> upEdgeVertex_;
  TExportMesh mesh_;
  std::vector<std::array<std::uint32_t, 3>> caps_;
};

}  // namespace

TExportMesh ExtractExportMesh(const TSurface& surface, TMeshClosure closure) {
  if (surface.NodesX < 2 || surface.NodesY < 2 || surface.NodesZ < 2) return {};
  return TMeshBuilder(surface, closure).Build();
}

bool IsWatertight(const TExportMesh& mesh) {
  std::vector<std::uint64_t> edges;
  edges.reserve(mesh.Triangles.size() * 3);
  for (const auto& t : mesh.Triangles) {
    for (int m = 0; m < 3; ++m) {
      const std::uint32_t a = t[static_cast<std::size_t>(m)],
                          b = t[static_cast<std::size_t>((m + 1) % 3)];
      if (a == b) return false;
      edges.push_back(std::uint64_t{a} << 32 | b);
    }
  }
  std::sort(edges.begin(), edges.end());
  if (std::adjacent_find(edges.begin(), edges.end()) != edges.end()) return false;
  // No directed edge twice, and each one's reverse present: every edge in exactly two
  // triangles, one each way.
  return std::all_of(edges.begin(), edges.end(), [&](std::uint64_t edge) {
    return std::binary_search(edges.begin(), edges.end(), edge << 32 | edge >> 32);
  });
}

void BoundingBox(const std::vector<TVector3>& positions, TVector3& low, TVector3& high) {
  const double infinity = std::numeric_limits<double>::infinity();
  low = {infinity, infinity, infinity};
  high = {-infinity, -infinity, -infinity};
  for (const TVector3& p : positions) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
}

double EnclosedVolume(const TExportMesh& mesh) {
  if (mesh.Positions.empty()) return 0;
  // Tetrahedra from one of the mesh's own points rather than the origin keep the sum's
  // terms small when the box lies far from the origin.
  const TVector3 origin = mesh.Positions.front();
  double six = 0;
  for (const auto& t : mesh.Triangles) {
    const TVector3 a = Minus(mesh.Positions[t[0]], origin);
    const TVector3 b = Minus(mesh.Positions[t[1]], origin);
    const TVector3 c = Minus(mesh.Positions[t[2]], origin);
    six += Dot(a, Cross(b, c));
  }
  return six / 6;
}

}  // namespace tsurf
