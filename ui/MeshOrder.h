#pragma once
// The Export Mesh dialog's fields, read into an export (or refused, naming the field), and
// what that export will make, estimated before anything is cut: triangles, file size and
// the object's size in millimetres.

#include <QString>
#include <optional>
#include <string>

#include "base/Vector3.h"
#include "files/MeshFile.h"      // TMeshFormat
#include "surface/ExportMesh.h"  // TMeshClosure

namespace tsurf::ui {

// Where and how to write the mesh of the shown surface, as the dialog's fields hold it: the
// path's extension names the format (.ply, .obj, .stl, .3mf). The texts are read by
// ReadMeshChoice; left empty, each gives the export of the run's grid as it always was.
struct TMeshChoice {
  QString Path;
  bool ClosedAtBox = false;
  double MillimetresPerUnit = 1;
  // Cells along the box's longest side for a fine mesh of its own; empty or "grid": the
  // run's grid.
  QString Resolution;
  // A shell this many millimetres thick, of the object as written; empty: the surface.
  QString Thickness;
  // The longest side of the object in millimetres, which then stands on the plate; empty:
  // the size the millimetres per unit give.
  QString Size;
  // The report warns of a wall thinner than this many millimetres; empty: 0.8.
  QString MinWall;
  // How far, in units of the box, the mesh written may stray from the mesh cut, for fewer
  // triangles; empty: every triangle as cut.
  QString Tolerance;
  friend bool operator==(const TMeshChoice&, const TMeshChoice&) = default;
};

// The fields read.
struct TMeshOrder {
  std::string Path;
  TMeshFormat Format = TMeshFormat::Ply;
  TMeshClosure Closure = TMeshClosure::Open;
  double MillimetresPerUnit = 1;
  int Resolution = 0;               // 0: the run's grid
  double Thickness = 0;             // millimetres; 0: no shell
  std::optional<double> Size;       // millimetres, the longest side
  std::optional<double> MinWall;    // millimetres; unset: the report's own
  std::optional<double> Tolerance;  // units of the box; unset: no simplification
};

// The fields of choice read, or empty with refusal set to a sentence that names the field
// and what it takes.
std::optional<TMeshOrder> ReadMeshChoice(const TMeshChoice& choice, QString& refusal);

// What the estimate starts from: the grid meshes of the surface shown, as its run cut them,
// in world units.
struct TMeshPreview {
  struct TGridMesh {
    double Vertices = 0;
    double Triangles = 0;
    TVector3 Low, High;  // the bounding box; meaningless without triangles
  };
  TGridMesh Open;
  TGridMesh Closed;
  // Cells along the box's longest side in the run's grid.
  int GridCells = 1;
  TVector3 BoxLow, BoxHigh;
};

struct TMeshEstimate {
  double Vertices = 0;
  double Triangles = 0;
  double Bytes = 0;
  TVector3 Size;  // of the object, millimetres
  // What one unit of the box becomes once the size is applied.
  double MillimetresPerUnit = 1;
  // The shell's thickness in units of the box; 0 without a shell.
  double ThicknessUnits = 0;
  // The counts are the grid mesh's own, not scaled.
  bool Exact = false;
  int GridCells = 1;  // the preview's, which a fine mesh's count is scaled from
};

// The estimate of order's mesh. On the run's grid without a shell the counts are the grid
// mesh's; a fine mesh's triangles grow with its area in cells, the grid mesh's count times
// (resolution / grid cells)^2, and a quarter more for its fans from loops' solutions; a
// shell has the surface twice over. The size is the grid
// mesh's bounding box (a shell's grown by half its thickness each way, within the box)
// times the millimetres per unit, or scaled to the size asked for; a shell's thickness in
// millimetres is of that final object. PLY's and STL's bytes follow from the counts; OBJ's
// and 3MF's are typical lengths of their lines. A tolerance is not foreseen: the counts are
// of the mesh before it is simplified.
TMeshEstimate EstimateMesh(const TMeshPreview& preview, const TMeshOrder& order);

// "About 1.2 million triangles, 38 MB; 60 x 60 x 58.3 mm" and how the counts were found.
QString EstimateText(const TMeshEstimate& estimate, const TMeshOrder& order);

}  // namespace tsurf::ui
