#pragma once
// The mesh export of a finished run, one job for tsurf-render's --mesh and the desktop's
// Export Mesh: cut from the run's grid or at a resolution of its own, made ready for print
// (a shell, a size, a place on the plate), written whole or not at all, and reported on. It
// prints nothing: what a person should read comes back as texts, for a terminal and a message
// box alike.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/MeshFile.h"
#include "files/PrintFile.h"
#include "formula/Calcul.h"  // ParameterCount
#include "run/PrintMesh.h"
#include "surface/FineMesh.h"
#include "surface/MeshSimplify.h"

namespace tsurf {

class TCoreShare;
class TStopToken;
class TSurfaceRun;

struct TMeshJobRequest {
  std::string Path;
  TMeshFormat Format = TMeshFormat::Ply;
  TMeshClosure Closure = TMeshClosure::Open;
  // A shell this thick (world units) instead of the surface; 0 for none. A shell is closed.
  double Thickness = 0;
  double MillimetresPerUnit = 1;
  // The longest side of the object in millimetres, replacing the scale's size.
  std::optional<double> LongestSide;
  // Unset: on the plate when a size is asked for, the world's coordinates otherwise.
  std::optional<TMeshPlacement> Placement;
  // The thinnest wall worth printing, millimetres. Given, the report estimates the thinnest
  // wall (as it does for a shell or with a size); unset, 0.8 mm where a wall is estimated.
  std::optional<double> MinWall;
  TPrintLook Look;
  // The formula as the user gave it and the parameters' texts, for the file's description.
  std::string FormulaText;
  std::array<std::string, ParameterCount> ParameterTexts{"1", "1", "1", "1"};
  // Cells along the box's longest side for a mesh of its own resolution
  // (FineResolutionMin..FineResolutionMax); 0 cuts the run's grid. A fine mesh streams into
  // its file as it is cut, unless a shell, a size, a place on the plate, vertex colours or
  // a least wall ask for the whole mesh: it is then held in memory (some 60 bytes a
  // triangle) and reported on.
  int Resolution = 0;
  // How far (world units) a simplified mesh may stray from the cut one; unset keeps every
  // triangle as cut. A fine mesh is then gathered whole in memory before it is written.
  std::optional<double> Tolerance;
  // An empty mesh is written as an empty file instead of refused.
  bool AllowEmpty = false;
  // Whether a fine mesh's figures should tell if it is watertight: its edges are then
  // tallied as they stream past, which costs time and memory along one slab's plane.
  bool TellWatertight = false;
};

enum class TMeshJobEnd {
  Written,      // the file holds the mesh (or, when allowed, is empty)
  Refused,      // nothing worth a file, or the export failed; the path is left as it was
  Stopped,      // the stop token ended it; the path is left as it was
  WriteFailed,  // the file could not be written; the path is left as it was
};

// What --stats tells of the mesh.
struct TMeshJobFigures {
  std::size_t Vertices = 0;
  std::size_t Triangles = 0;
  bool Closed = false;
  bool Watertight = false;  // for a fine mesh, only with TellWatertight
  double Volume = 0;        // cubic millimetres
  // The print report, for a mesh that was whole in memory.
  std::optional<TMeshReport> Report;
  // A fine mesh's own figures, how long it took and the process's peak memory afterwards.
  std::optional<TFineMeshFigures> Fine;
  double FineMilliseconds = 0;
  double PeakMegabytes = 0;
  // With a tolerance: the simplification's figures (deviations in world units) and time.
  std::optional<TSimplifyFigures> Simplified;
  double SimplifyMilliseconds = 0;
};

struct TMeshJobMessage {
  // A note beside a written file; otherwise what the job did or why it did not.
  bool Note = false;
  // One line or more, without the last line's end and without a program's name.
  std::string Text;
};

struct TMeshJobResult {
  TMeshJobEnd End = TMeshJobEnd::Refused;
  // Unset when the job ended before a mesh was cut.
  std::optional<TMeshJobFigures> Figures;
  // With a tolerance, a written file's last message that is not a note is the
  // simplification's: how far it went and the deviation measured.
  std::vector<TMeshJobMessage> Messages;
};

// Exports the mesh of run's last surface as request asks. The run must have finished
// (TSurfaceRun::HoldsLastRunsSurface). stop, when given, ends the cutting at its next check;
// progress, when given, hears the share done (0..1) now and then, on this thread. cores lends
// the second core to a fine mesh. Throws nothing: a failure is a Refused end with its text.
TMeshJobResult RunMeshJob(const TSurfaceRun& run, const TMeshJobRequest& request,
                          const TStopToken* stop = nullptr,
                          const std::function<void(double done)>& progress = {},
                          TCoreShare* cores = nullptr);

}  // namespace tsurf
