#pragma once
// What a maker wants to know of an export mesh before slicing it: its size, volume and
// area, how many separate bodies it holds, whether it is closed, where it is not a
// manifold, how thin its thinnest wall is and whether a body stands on the plate by a
// point only. Units are those of the mesh's positions (millimetres once placed).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Vector3.h"
#include "surface/ExportMesh.h"

namespace tsurf {

class TSurface;

// The triangles' bodies, the separate solids: triangles sharing a vertex belong to one
// body, and in a closed mesh a piece that bounds a hollow (wound inward) belongs to the
// smallest body around it, as a shell's inner face does. Body numbers run from 0 in the
// order of each body's first triangle; Count is how many.
struct TMeshBodies {
  std::vector<std::uint32_t> OfTriangle;
  std::size_t Count = 0;
};
TMeshBodies FindBodies(const TExportMesh& mesh);

// The grid a solid mesh was cut from, placed as the mesh is: node (i, j, k) lies at
// Origin + Step * (i, j, k) and is inside the solid when Grid's value there is <= 0.
struct TSolidGrid {
  const TSurface* Grid = nullptr;
  TVector3 Origin;
  double Step = 0;
};

struct TThinnestWall {
  double Thickness = 0;
  TVector3 Where;  // the middle of the wall there
  std::size_t Body = 0;
};

struct TBodyReport {
  TVector3 Low, High;  // the bounding box
  double Volume = 0;   // enclosed, meaningful when the mesh is closed
  double Area = 0;
  std::optional<TThinnestWall> Wall;
  // The area of the body's cross-section half a first layer above the plate (the mesh's
  // lowest point); 0 for a body that does not reach down to the plate.
  double FirstLayerArea = 0;
  bool OnPlate = false;
};

struct TMeshReport {
  TVector3 Low, High;
  double Volume = 0;
  double Area = 0;
  std::size_t Triangles = 0;
  std::vector<TBodyReport> Bodies;
  // Every edge in exactly two triangles, once each way.
  bool Closed = false;
  // Edges in one triangle only, and edges in more than two (or twice the same way).
  std::size_t OpenEdges = 0;
  std::size_t NonManifoldEdges = 0;
  std::optional<TThinnestWall> Wall;  // the thinnest of the bodies' walls
  // One plain sentence per body thinner than the least wall or standing on a point.
  std::vector<std::string> Warnings;
};

struct TReportLimits {
  double MinWall = 0.8;     // the thinnest wall worth printing
  double FirstLayer = 0.2;  // the slicer's first layer
};

// The report of mesh. With solid (the grid it was cut from, closed at the box), the
// thinnest wall is estimated from the distance to the mesh, worked out at the grid's
// inside nodes: where the distance peaks across a wall between two of the surface's faces
// that face each other (the caps on the box's faces are no walls of the surface).
// Bodies are FindBodies's.
TMeshReport ReportMesh(const TExportMesh& mesh, const TMeshBodies& bodies,
                       const std::optional<TSolidGrid>& solid, const TReportLimits& limits);

// The report as a few lines of plain text for a person (units millimetres).
std::string ReportText(const TMeshReport& report);

}  // namespace tsurf
