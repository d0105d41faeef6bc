#pragma once
// tsurf-render's command line: the panel's inputs as options, and what to write.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/Graph3d.h"
#include "run/Animation.h"
#include "run/PrintMesh.h"
#include "run/RunParameters.h"
#include "run/Scene.h"

namespace tsurf {

struct TRenderOptions {
  // The panel's field texts, design values unless an option replaced them. The formula is
  // kept as given (UTF-8); the panel reader converts it.
  std::array<std::string, PanelFieldCount> FieldTexts;
  // The texts of parameters a to d (--param), "1" unless given.
  std::array<std::string, ParameterCount> ParameterTexts{"1", "1", "1", "1"};
  // The ends of the parameters' sliders, which no run reads: kept from --scene for
  // --save-scene.
  std::array<std::string, ParameterCount> SliderMinTexts = TScene().SliderMinTexts;
  std::array<std::string, ParameterCount> SliderMaxTexts = TScene().SliderMaxTexts;
  bool ShowAxes = false;
  bool AxisLabels = false;
  bool SkipUndefined = false;
  TLook Look = TLook::Mesh;
  std::optional<TColor> SurfaceColor;
  // Two-sided colour with this inside colour (--inside-color); one colour when empty.
  std::optional<TColor> InsideColor;
  // Triangles and axes reaching past the picture's border (--border).
  TBorder Border = TBorder::Clip;
  // The picture's size in pixels, the view window's picture area (--size WxH).
  std::int32_t PictureWidth = 500;
  std::int32_t PictureHeight = 500;
  // Smoothing: drawn at this many times the size, each block averaged (--antialias).
  std::int32_t Antialias = 1;
  std::string PicturePath;
  // --animate NAME=FROM:TO with --frames K: -o names the animation; --fps its rate.
  std::optional<TAnimation> Animation;
  int Frames = 0;  // 0 when --frames was not given
  int FramesPerSecond = 24;
  std::string MeshPath;     // the export mesh
  bool MeshClosed = false;  // closed at the box
  double MeshScale = 1;     // millimetres per world unit
  // Cells along the box's longest side of a fine mesh cut apart from the run's grid
  // (--mesh-resolution); 0 for the mesh of the run's grid.
  int MeshResolution = 0;
  // How far (world units) the written mesh may stray from the cut one (--mesh-tolerance).
  std::optional<double> MeshTolerance;
  // The print studio's options: a shell of this thickness (world units, 0 for none), the
  // longest side in millimetres, where the mesh is put (on the plate by default with a
  // size, in world coordinates otherwise), the least wall the report accepts, vertex
  // colours in PLY, and an empty mesh written instead of refused.
  double MeshThickness = 0;
  std::optional<double> MeshSize;
  std::optional<TMeshPlacement> MeshPlace;
  std::optional<double> MinWall;  // 0.8 mm unless given
  bool MeshColor = false;
  bool MeshAllowEmpty = false;
  std::string TrianglesPath;  // the drawn triangle list as it stands
  std::string GridPath;
  // --time-limit: the seconds as given (for the message) and as a number; 0 for none.
  std::string TimeLimitText;
  double TimeLimit = 0;
  std::string SaveScenePath;            // --save-scene
  std::vector<std::string> SceneNotes;  // unknown keys of --scene files, which were ignored
  bool Stats = false;
  bool Eval = false;
  bool EvalBox = false;       // --eval-box: enclosures of boxes from standard input
  bool EvalGradient = false;  // --eval-gradient: values and partials at points
  bool Help = false;
  bool Version = false;
};

// The options' inputs as a scene; windowY2Text is the upper y the run reads.
TScene SceneOfOptions(const TRenderOptions& options, const std::string& windowY2Text);

// One option as --help and the manual page describe it. Everything here comes from the one
// table in RenderOptions.cpp that also declares the option to the parser.
struct TOptionHelp {
  std::string Group;    // the heading it is listed under
  std::string Names;    // "-o, --output"
  std::string Value;    // the value's name ("FILE"), empty for a flag
  std::string Meaning;  // what it does, one or more sentences
  std::string Panel;    // the control panel's field or box it stands for, empty when none
  std::string Default;  // what holds when the option is not given
};

// Parses the arguments after the program name. Later options win over earlier ones. On bad
// usage returns nullopt and sets error to a one-line reason that ends with "; see --help";
// a formula file that cannot be read gives its path and the reason.
std::optional<TRenderOptions> ParseRenderOptions(const std::vector<std::string>& arguments,
                                                 std::string& error);

// Every option in the order --help lists them.
std::vector<TOptionHelp> RenderOptionHelp();

// What --help and the manual page say about the program as a whole.
inline constexpr const char* RenderDescription =
    "Runs tsurf's surface run without a window: the options stand for the control panel's "
    "fields, and the picture, the triangles or the sampled grid go to files. A field's text "
    "passes the same checks as on the panel.";
inline constexpr const char* RenderExitStatus =
    "0 the run finished; 1 bad usage or a file that could not be written; 2 the run was "
    "refused or ended by a fault (the message goes to standard error).";

// The text of --help: usage line, description, every option with its meaning, panel field
// and default, and the exit statuses.
std::string RenderHelpText();

}  // namespace tsurf
