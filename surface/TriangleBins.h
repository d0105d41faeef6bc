#pragma once
// The distance from a point to the nearest triangle of a mesh, found through a uniform grid
// of bins: what a simplification asks at every lattice point of every triangle it makes, to
// keep its result near the mesh it was given, and what measures the result afterwards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Vector3.h"
#include "surface/ExportMesh.h"

namespace tsurf {

// The squared distance from p to triangle abc.
double PointTriangleDistance2(const TVector3& p, const TVector3& a, const TVector3& b,
                              const TVector3& c);

// The triangles of mesh (which must outlive this) in bins of a uniform grid over its
// bounding box. Triangles are numbered as in mesh.Triangles.
class TTriangleBins {
 public:
  // bin is the bins' side in the positions' unit, made larger where the grid would need
  // more than two bins a triangle.
  TTriangleBins(const TExportMesh& mesh, double bin);

  // The squared distance from p to the nearest triangle, or to any one within enough2 of
  // it (the search ends there). hint names a triangle to try first, and then the nearest
  // found: points asked one after another lie mostly near the same triangle.
  double Nearest2(const TVector3& p, double enough2, std::uint32_t& hint) const;

  // Whether some triangle lies within reach of p (reach2 its square): only the bins that
  // the cube of that reach around p meets are searched, hint's triangle first.
  bool Within(const TVector3& p, double reach, double reach2, std::uint32_t& hint) const;

 private:
  // Fills neighbours_: the triangle across each edge (edge m from corner m to the next),
  // or the largest number on a rim or where more than two triangles meet.
  void FindNeighbours();
  long Bin(double c, int axis) const;
  void Range(const std::array<std::uint32_t, 3>& t, std::array<long, 3>& from,
             std::array<long, 3>& to) const;
  std::size_t Cell(long x, long y, long z) const;

  const TExportMesh& mesh_;
  TVector3 low_;
  double bin_ = 1;
  std::array<long, 3> counts_{};
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> items_;
  std::vector<std::array<std::uint32_t, 3>> neighbours_;
};

}  // namespace tsurf
