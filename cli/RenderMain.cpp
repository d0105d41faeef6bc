// tsurf-render: the surface run without windows. Parameters from the command line, the
// picture, mesh, grid and figures to files and standard output.

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>  // nlohmann::ordered_json
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/BoxEvaluation.h"
#include "cli/RenderOptions.h"
#include "files/AnimationFile.h"
#include "files/MeshFile.h"
#include "files/MeshJob.h"
#include "files/PictureFile.h"
#include "files/SceneFile.h"
#include "formula/Calcul.h"
#include "run/Animation.h"
#include "run/NumberText.h"
#include "run/RunControl.h"
#include "run/RunFailure.h"
#include "run/RunMesh.h"
#include "run/RunParameters.h"
#include "run/SmoothPicture.h"
#include "run/SurfaceRun.h"
#include "surface/Surface.h"

namespace tsurf {
namespace {

constexpr int ExitFinished = 0;
constexpr int ExitUsage = 1;
constexpr int ExitRunEnded = 2;

// The options standing for the panel's fields, read through the same conversions.
class TOptionPanel : public TPanelReader {
 public:
  TOptionPanel(const TRenderOptions& options, std::string windowY2Text)
      : options_(options), windowY2Text_(std::move(windowY2Text)) {}

  std::string FieldText(TPanelField field) const override {
    if (field == TPanelField::WindowY2) return windowY2Text_;
    const std::string& text = options_.FieldTexts[static_cast<std::size_t>(field)];
    // Bytes that are not UTF-8 pass through, so scripts can hand Windows-1250 directly.
    if (field == TPanelField::Formula) {
      return Utf8ToWindows1250(text, TInvalidUtf8::KeepInvalidBytes);
    }
    return text;
  }
  bool ShowAxes() const override { return options_.ShowAxes; }
  bool SkipUndefined() const override { return options_.SkipUndefined; }
  bool AxisLabels() const override { return options_.AxisLabels; }
  TLook Look() const override { return options_.Look; }
  std::string ParameterText(int index) const override {
    return options_.ParameterTexts[static_cast<std::size_t>(index)];
  }

 private:
  const TRenderOptions& options_;
  std::string windowY2Text_;
};

using TJson = nlohmann::ordered_json;

// value as its old printf text gave it back: rounded to decimals places (or, with
// significant, to that many digits), and a whole number written as one, "80" rather than "80.0".
TJson Number(double value, int digits, bool significant = false) {
  char text[64];
  std::snprintf(text, sizeof text, significant ? "%.*g" : "%.*f", digits, value);
  const double rounded = std::strtod(text, nullptr);
  if (std::isfinite(rounded) && rounded == std::trunc(rounded) && std::abs(rounded) < 1e15)
    return static_cast<std::int64_t>(rounded);
  return rounded;
}

TJson Point(const TVector3& p) {
  return TJson::array({Number(p.x, 9, true), Number(p.y, 9, true), Number(p.z, 9, true)});
}

// The print report's members of --stats "mesh".
void AddReport(TJson& mesh, const TMeshReport& report) {
  mesh["size"] = Point(
      {report.High.x - report.Low.x, report.High.y - report.Low.y, report.High.z - report.Low.z});
  mesh["low"] = Point(report.Low);
  mesh["area"] = Number(report.Area, 9, true);
  mesh["bodies"] = report.Bodies.size();
  mesh["open_edges"] = report.OpenEdges;
  mesh["non_manifold_edges"] = report.NonManifoldEdges;
  mesh["thinnest_wall"] = nullptr;
  if (report.Wall) {
    mesh["thinnest_wall"] = {{"thickness", Number(report.Wall->Thickness, 9, true)},
                             {"at", Point(report.Wall->Where)}};
  }
  TJson volumes = TJson::array();
  for (const TBodyReport& body : report.Bodies) volumes.push_back(Number(body.Volume, 9, true));
  mesh["body_volumes"] = std::move(volumes);
  mesh["warnings"] = report.Warnings;
}

TJson FineMeshJson(const TMeshJobFigures& figures) {
  const TFineMeshFigures& f = *figures.Fine;
  return {{"cells", f.Cells},
          {"grid_nodes", f.GridNodes},
          {"nodes_evaluated", f.NodesSampled},
          {"boxes_pruned", f.BoxesPruned},
          {"point_evaluations", f.PointEvaluations},
          {"undefined_nodes", f.UndefinedNodes},
          {"domain_vertices", f.DomainVertices},
          {"held_vertices", f.HeldVertices},
          {"centre_vertices", f.CentreVertices},
          {"solution_vertices", f.SolutionVertices},
          {"feature_vertices", f.FeatureVertices},
          {"flipped_edges", f.FlippedEdges},
          {"cap_triangles", f.CapTriangles},
          {"ms", Number(figures.FineMilliseconds, 3)},
          {"peak_memory_mb", Number(figures.PeakMegabytes, 1)}};
}

// --stats: one line of JSON per run, its keys in a fixed order that scripts read.
void PrintStats(const TRunOutcome& outcome, const std::vector<std::string>& notes,
                const std::optional<TMeshJobFigures>& mesh) {
  TJson stats;
  stats["nodes"] = nullptr;
  if (outcome.Nodes) stats["nodes"] = *outcome.Nodes;
  stats["triangles"] = outcome.TriangleCount;
  stats["error"] = nullptr;
  if (outcome.End != TRunEnd::Finished) stats["error"] = outcome.Message;
  stats["notes"] = notes;
  // The undefined nodes with a count per domain message, as the engine words it.
  const TUndefinedNodes& undefined = outcome.Undefined;
  TJson byMessage = TJson::object();
  for (int domainError = 1; domainError < DomainErrorCount; ++domainError) {
    const std::int64_t count = undefined.ByError[static_cast<std::size_t>(domainError)];
    if (count != 0) byMessage[DomainMessage(static_cast<TDomainError>(domainError))] = count;
  }
  stats["undefined_nodes"] = {
      {"count", undefined.Count()}, {"nodes", undefined.Nodes}, {"by_message", byMessage}};
  const TRunTimings& ms = outcome.Milliseconds;
  stats["ms"] = {{"parameters", Number(ms.Parameters, 3)},
                 {"sampling", Number(ms.Sampling, 3)},
                 {"polygonising", Number(ms.Polygonising, 3)},
                 {"drawing", Number(ms.Drawing, 3)},
                 {"total", Number(ms.Total, 3)}};
  if (mesh) {
    TJson& json = stats["mesh"];
    json = {{"vertices", mesh->Vertices},
            {"triangles", mesh->Triangles},
            {"closed", mesh->Closed},
            {"watertight", mesh->Watertight},
            {"volume", Number(mesh->Volume, 9, true)}};
    if (mesh->Report) AddReport(json, *mesh->Report);
    if (mesh->Fine) stats["fine_mesh"] = FineMeshJson(*mesh);
    if (mesh->Simplified) {
      const TSimplifyFigures& s = *mesh->Simplified;
      stats["simplified"] = {{"vertices_before", s.VerticesBefore},
                             {"triangles_before", s.TrianglesBefore},
                             {"deviation", Number(s.Deviation, 9, true)},
                             {"vertex_deviation", Number(s.VertexDeviation, 9, true)},
                             {"surface_deviation", Number(s.SurfaceDeviation, 9, true)},
                             {"collapses", s.Collapses},
                             {"refused_turn", s.RefusedTurn},
                             {"refused_distance", s.RefusedDistance},
                             {"refused_topology", s.RefusedTopology},
                             {"locked_vertices", s.LockedVertices},
                             {"ms", Number(mesh->SimplifyMilliseconds, 3)}};
    }
  }
  // Bytes of a formula that are not UTF-8 pass through the run; here they become U+FFFD
  // rather than break the line.
  std::puts(stats.dump(-1, ' ', false, TJson::error_handler_t::replace).c_str());
}

// --eval: one line "x y z" in, "value<TAB>message" out; --eval-box and --eval-gradient
// likewise with their lines.
int Evaluate(const TRenderOptions& options) {
  const TOptionPanel panel(options, "");
  TParameterValues parameters{};
  for (int index = 0; index < ParameterCount; ++index) {
    const std::string text = panel.ParameterText(index);
    TRealReading reading;
    try {
      reading = TextToReal(TrimBlanks(text));
    } catch (const TFloatFault& fault) {
      std::fprintf(stderr, "tsurf-render: %s: %s\n", ParameterLabel(index).c_str(), fault.what());
      return ExitRunEnded;
    }
    if (!reading.IsNumber) {
      std::fprintf(stderr, "tsurf-render: %s: \"%s\" is not a number.\n",
                   ParameterLabel(index).c_str(), text.c_str());
      return ExitUsage;
    }
    parameters[static_cast<std::size_t>(index)] = reading.Value;
  }
  const TCompiledFormula compiled(panel.FieldText(TPanelField::Formula), parameters);
  const std::string& typed = options.FieldTexts[static_cast<std::size_t>(TPanelField::Formula)];
  const std::string syntaxMessage =
      compiled.SyntaxDiagnosis() ? SyntaxMessage(*compiled.SyntaxDiagnosis(), typed) : "";
  if (options.EvalBox) return EvaluateBoxLines(compiled, typed, std::cin, stdout, stderr);
  if (options.EvalGradient) return EvaluateGradientLines(compiled, typed, std::cin, stdout, stderr);
  TCalculForm variables;
  std::string line;
  int lineNumber = 0;
  while (std::getline(std::cin, line)) {
    ++lineNumber;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const char* cursor = line.c_str();
    double coordinates[3];
    for (double& coordinate : coordinates) {
      char* end = nullptr;
      errno = 0;
      coordinate = std::strtod(cursor, &end);
      if (end == cursor) {
        std::fprintf(stderr, "tsurf-render: line %d: expected three numbers \"x y z\"\n",
                     lineNumber);
        return ExitUsage;
      }
      cursor = end;
    }
    variables.X = coordinates[0];
    variables.Y = coordinates[1];
    variables.Z = coordinates[2];
    if (compiled.SyntaxDiagnosis()) {
      std::printf("%.17g\tSYNTAX: %s\n", ErrorValue, syntaxMessage.c_str());
      continue;
    }
    double value = 0;
    std::string message;
    try {
      compiled.Evaluate(variables, value, message);
      std::printf("%.17g\t%s\n", value, message.c_str());
    } catch (const TFloatFault& fault) {
      std::printf("nan\tFAULT: %s\n", FaultText(fault.Kind()));
    }
  }
  return ExitFinished;
}

std::vector<TWorldTriangle> WorldTriangles(const TSurfaceRun& run, std::int32_t count) {
  std::vector<TWorldTriangle> triangles;
  triangles.reserve(static_cast<std::size_t>(count));
  const TSurface& surface = run.Surface();
  for (std::int32_t t = 0; t < count; ++t) {
    const TSurfaceTriangle source = surface.Triangle(static_cast<std::size_t>(t));
    TWorldTriangle& triangle = triangles.emplace_back();
    for (int slot = 0; slot < 3; ++slot) {
      triangle.Vertex[slot] = run.GridToWorld(source.Vertex[slot]);
      triangle.Normal[slot] = source.Normal[slot];
    }
  }
  return triangles;
}

std::vector<double> SampledNodes(const TSurface& surface) {
  std::vector<double> nodes;
  nodes.reserve(static_cast<std::size_t>(surface.NodesX) * surface.NodesY * surface.NodesZ);
  for (int k = 0; k < surface.NodesZ; ++k)
    for (int i = 0; i < surface.NodesX; ++i)
      for (int j = 0; j < surface.NodesY; ++j) nodes.push_back(surface.Node(i, j, k));
  return nodes;
}

// The notes of a run, in the words of the formula as given, each printed once.
std::vector<std::string> PrintNotes(const TRunOutcome& outcome, const TRenderOptions& options,
                                    std::set<std::string>& printed) {
  std::vector<std::string> notes;
  for (const TFormulaNote& note : outcome.Notes) {
    notes.push_back(
        NoteMessage(note, options.FieldTexts[static_cast<std::size_t>(TPanelField::Formula)]));
    if (printed.insert(notes.back()).second)
      std::fprintf(stderr, "note: %s\n", notes.back().c_str());
  }
  return notes;
}

// --animate: each frame a plain run on one run object and one render target, so that frames
// that change only the view reuse the grid and the triangles.
int Animate(const TRenderOptions& options, const std::string& windowY2Text, int sceneStatus) {
  const TAnimation& animation = *options.Animation;
  TAnimationFormat format{};
  AnimationFormatFromPath(options.PicturePath, format);
  const std::unique_ptr<TAnimationWriter> writer =
      OpenAnimation(options.PicturePath, format, options.FramesPerSecond);
  TDraw3D draw;
  draw.SurfaceColor = options.SurfaceColor.value_or(DefaultSurfaceColor);
  draw.TwoSided = options.InsideColor.has_value();
  draw.Border = options.Border;
  draw.InsideColor = options.InsideColor.value_or(DefaultInsideColor);
  TSurfaceRun run;
  TPicture picture;
  TStopToken stop;
  TRunControl control;
  if (options.TimeLimit > 0) {
    stop.SetDeadline(TStopToken::TClock::now() +
                     std::chrono::duration_cast<TStopToken::TClock::duration>(
                         std::chrono::duration<double>(options.TimeLimit)));
    control.Stop = &stop;
  }
  const TOptionPanel panel(options, windowY2Text);
  std::set<std::string> printedNotes;
  std::string error;
  for (int frame = 0; frame < animation.Frames; ++frame) {
    const TFramePanel framePanel(panel, animation, frame);
    TRunOutcome outcome =
        DrawSmoothPicture(run, draw, framePanel, options.PictureWidth, options.PictureHeight,
                          options.Antialias, picture, control);
    if (outcome.Syntax) {
      outcome.Message = SyntaxMessage(
          *outcome.Syntax, options.FieldTexts[static_cast<std::size_t>(TPanelField::Formula)]);
    }
    const std::vector<std::string> notes = PrintNotes(outcome, options, printedNotes);
    if (options.Stats) PrintStats(outcome, notes, std::nullopt);
    if (outcome.End != TRunEnd::Finished) {
      if (outcome.End == TRunEnd::Stopped) {
        outcome.Message =
            "The run took longer than " + options.TimeLimitText + " s and was stopped.";
      }
      std::fprintf(stderr, "tsurf-render: %s\n", outcome.Message.c_str());
      std::fprintf(
          stderr,
          "tsurf-render: the animation ended at frame %d of %d (%s = %s); no file was written\n",
          frame, animation.Frames, AnimatedInputName(animation.Input),
          FrameText(animation, frame).c_str());
      return ExitRunEnded;
    }
    if (!writer->AddFrame(picture, error)) {
      std::fprintf(stderr, "tsurf-render: %s\n", error.c_str());
      return ExitUsage;
    }
  }
  if (!writer->Finish(error)) {
    std::fprintf(stderr, "tsurf-render: %s\n", error.c_str());
    return ExitUsage;
  }
  return sceneStatus;
}

// The --mesh options as the export job takes them.
TMeshJobRequest MeshJobOf(const TRenderOptions& options, TMeshFormat format) {
  TMeshJobRequest request;
  request.Path = options.MeshPath;
  request.Format = format;
  request.Closure = options.MeshClosed ? TMeshClosure::ClosedAtBox : TMeshClosure::Open;
  request.Thickness = options.MeshThickness;
  request.MillimetresPerUnit = options.MeshScale;
  request.LongestSide = options.MeshSize;
  request.Placement = options.MeshPlace;
  request.MinWall = options.MinWall;
  request.Look = {options.SurfaceColor.value_or(DefaultSurfaceColor), options.InsideColor,
                  options.MeshColor};
  request.FormulaText = options.FieldTexts[static_cast<std::size_t>(TPanelField::Formula)];
  request.ParameterTexts = options.ParameterTexts;
  request.Resolution = options.MeshResolution;
  request.Tolerance = options.MeshTolerance;
  request.AllowEmpty = options.MeshAllowEmpty;
  request.TellWatertight = options.Stats;
  return request;
}

// --mesh: the export job on the finished run, its texts on stderr. Sets status when it
// ends without the file; returns what --stats tells.
std::optional<TMeshJobFigures> WriteMesh(const TSurfaceRun& run, const TRenderOptions& options,
                                         TMeshFormat format, const TStopToken& stop, int& status) {
  TMeshJobResult result = RunMeshJob(run, MeshJobOf(options, format), &stop);
  if (result.End == TMeshJobEnd::Stopped) {
    std::fprintf(stderr, "tsurf-render: The run took longer than %s s and was stopped.\n",
                 options.TimeLimitText.c_str());
  }
  for (const TMeshJobMessage& message : result.Messages) {
    std::fprintf(stderr, "%s%s\n",
                 message.Note ? "note: " : "tsurf-render: ", message.Text.c_str());
  }
  if (result.End == TMeshJobEnd::WriteFailed) status = ExitUsage;
  if (result.End == TMeshJobEnd::Refused || result.End == TMeshJobEnd::Stopped)
    status = ExitRunEnded;
  return std::move(result.Figures);
}

// The output files' formats by their names; false (with the message printed) for a name
// that names none.
struct TOutputFormats {
  TPictureFormat Picture{};
  TMeshFormat Mesh{};
  TMeshFormat Triangles{};
};
bool ReadOutputFormats(const TRenderOptions& options, TOutputFormats& formats) {
  if (!options.PicturePath.empty() &&
      !PictureFormatFromPath(options.PicturePath, formats.Picture)) {
    std::fprintf(stderr, "tsurf-render: %s: the picture must be a .png or .ppm file; see --help\n",
                 options.PicturePath.c_str());
    return false;
  }
  if (!options.MeshPath.empty() && !MeshFormatFromPath(options.MeshPath, formats.Mesh)) {
    std::fprintf(stderr,
                 "tsurf-render: %s: the mesh must be a .ply, .obj, .stl or .3mf file; see --help\n",
                 options.MeshPath.c_str());
    return false;
  }
  if (!options.TrianglesPath.empty() &&
      (!MeshFormatFromPath(options.TrianglesPath, formats.Triangles) ||
       formats.Triangles == TMeshFormat::ThreeMf)) {
    std::fprintf(
        stderr,
        "tsurf-render: %s: the drawn triangles must be a .ply, .obj or .stl file; see --help\n",
        options.TrianglesPath.c_str());
    return false;
  }
  return true;
}

// The derived y2 of the options' 2-D window, or its design text where x1, x2 or y1 is not a
// number (the run refuses that field anyway). Throws the float fault a derivation meets.
std::string WindowY2TextOf(const TRenderOptions& options) {
  const auto text = [&](TPanelField field) {
    return options.FieldTexts[static_cast<std::size_t>(field)];
  };
  return DeriveWindowY2Text(text(TPanelField::WindowX1), text(TPanelField::WindowX2),
                            text(TPanelField::WindowY1), options.PictureWidth,
                            options.PictureHeight)
      .value_or(DesignFieldText(TPanelField::WindowY2));
}

// --save-scene: the inputs as given, before anything can refuse them: a refused run's scene
// is the one worth keeping to mend. Returns the exit status it leaves.
int SaveScene(const TRenderOptions& options) {
  std::string y2Text = DesignFieldText(TPanelField::WindowY2);
  try {
    y2Text = WindowY2TextOf(options);
  } catch (const TFloatFault&) {
    // The run reports the fault; the scene keeps the design text for the derived field.
  }
  std::string error;
  if (!WriteSceneFile(SceneOfOptions(options, y2Text), options.SaveScenePath, error)) {
    std::fprintf(stderr, "tsurf-render: %s\n", error.c_str());
    return ExitUsage;
  }
  return ExitFinished;
}

// --animate, once its file name and the other options are checked.
int StartAnimation(const TRenderOptions& options, int sceneStatus) {
  TAnimationFormat animationFormat{};
  if (!AnimationFormatFromPath(options.PicturePath, animationFormat)) {
    std::fprintf(stderr,
                 "tsurf-render: %s: an animation must be a .webp or .gif file or a .png or "
                 ".ppm name with one frame number such as turn_%%03d.png; see --help\n",
                 options.PicturePath.empty() ? "-o" : options.PicturePath.c_str());
    return ExitUsage;
  }
  if (!options.MeshPath.empty() || !options.TrianglesPath.empty() || !options.GridPath.empty() ||
      options.Eval || options.EvalBox || options.EvalGradient) {
    std::fprintf(stderr,
                 "tsurf-render: --animate writes pictures only: leave out --mesh, "
                 "--triangles, --grid and the --eval options; see --help\n");
    return ExitUsage;
  }
  std::string y2Text;
  try {
    y2Text = WindowY2TextOf(options);
  } catch (const TFloatFault& fault) {
    std::fprintf(stderr, "tsurf-render: %s\n", fault.what());
    return ExitRunEnded;
  }
  return Animate(options, y2Text, sceneStatus);
}

// The run of the options' fields into picture, with the syntax message quoting the formula
// as given.
TRunOutcome DrawRun(const TRenderOptions& options, TSurfaceRun& run, TDraw3D& draw,
                    TPicture& picture, const TRunControl& control) {
  TRunOutcome outcome;
  try {
    outcome = DrawSmoothPicture(run, draw, TOptionPanel(options, WindowY2TextOf(options)),
                                options.PictureWidth, options.PictureHeight, options.Antialias,
                                picture, control);
  } catch (const TFloatFault& fault) {
    outcome.End = TRunEnd::Faulted;
    outcome.Fault = fault.Kind();
    outcome.Message = fault.what();
  }
  if (outcome.Syntax) {
    // The engine has the code page's bytes only; quote the formula as it was given.
    outcome.Message = SyntaxMessage(
        *outcome.Syntax, options.FieldTexts[static_cast<std::size_t>(TPanelField::Formula)]);
  }
  return outcome;
}

// The files a run leaves beside its picture: the export mesh, the drawn triangles, the grid.
// Sets status where one fails; returns what --stats tells of the mesh.
std::optional<TMeshJobFigures> WriteRunFiles(const TSurfaceRun& run, const TRunOutcome& outcome,
                                             const TRenderOptions& options,
                                             const TOutputFormats& formats, const TStopToken& stop,
                                             int& status) {
  // A run that did not finish leaves no surface to speak of: an earlier mesh file is worth
  // more than an empty or partial one.
  const bool finished = outcome.End == TRunEnd::Finished;
  std::optional<TMeshJobFigures> meshFigures;
  if (!options.MeshPath.empty() && !finished) {
    std::fprintf(stderr, "tsurf-render: %s: no mesh written, the run did not finish\n",
                 options.MeshPath.c_str());
  } else if (!options.MeshPath.empty()) {
    meshFigures = WriteMesh(run, options, formats.Mesh, stop, status);
  }
  std::string error;
  if (!options.TrianglesPath.empty() && !finished) {
    std::fprintf(stderr, "tsurf-render: %s: no triangles written, the run did not finish\n",
                 options.TrianglesPath.c_str());
  } else if (!options.TrianglesPath.empty() &&
             !WriteTriangleList(WorldTriangles(run, outcome.TriangleCount), options.TrianglesPath,
                                formats.Triangles, error)) {
    std::fprintf(stderr, "tsurf-render: %s\n", error.c_str());
    status = ExitUsage;
  }
  if (!options.GridPath.empty()) {
    const std::vector<double> nodes =
        outcome.GridSampled ? SampledNodes(run.Surface()) : std::vector<double>{};
    if (!WriteDoubles(nodes, options.GridPath, error)) {
      std::fprintf(stderr, "tsurf-render: %s\n", error.c_str());
      status = ExitUsage;
    }
  }
  return meshFigures;
}

int Render(int argc, char** argv) {
  std::string error;
  const auto options = ParseRenderOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "tsurf-render: %s\n", error.c_str());
    return ExitUsage;
  }
  if (options->Help) {
    std::fputs(RenderHelpText().c_str(), stdout);
    return ExitFinished;
  }
  if (options->Version) {
    std::puts("tsurf-render " TSURF_VERSION);
    return ExitFinished;
  }
  for (const std::string& note : options->SceneNotes)
    std::fprintf(stderr, "note: %s\n", note.c_str());
  const int sceneStatus = options->SaveScenePath.empty() ? ExitFinished : SaveScene(*options);
  if (options->Animation) return StartAnimation(*options, sceneStatus);
  TOutputFormats formats;
  if (!ReadOutputFormats(*options, formats)) return ExitUsage;
  if (options->Eval || options->EvalBox || options->EvalGradient) return Evaluate(*options);

  TDraw3D draw;
  draw.SurfaceColor = options->SurfaceColor.value_or(DefaultSurfaceColor);
  draw.TwoSided = options->InsideColor.has_value();
  draw.Border = options->Border;
  draw.InsideColor = options->InsideColor.value_or(DefaultInsideColor);
  // White, as a new render target is, should the y2 derivation fault before the run.
  TPicture picture;
  picture.SetSize(options->PictureWidth, options->PictureHeight);
  TSurfaceRun run;
  // The mesh, cut after the run, stops at the run's deadline too.
  TStopToken stop;
  TRunControl control;
  if (options->TimeLimit > 0) {
    stop.SetDeadline(TStopToken::TClock::now() +
                     std::chrono::duration_cast<TStopToken::TClock::duration>(
                         std::chrono::duration<double>(options->TimeLimit)));
    control.Stop = &stop;
  }
  TRunOutcome outcome = DrawRun(*options, run, draw, picture, control);
  // Notes never change the exit status: the run went as the formula is read.
  std::vector<std::string> notes;
  for (const TFormulaNote& note : outcome.Notes) {
    notes.push_back(
        NoteMessage(note, options->FieldTexts[static_cast<std::size_t>(TPanelField::Formula)]));
    std::fprintf(stderr, "note: %s\n", notes.back().c_str());
  }
  if (outcome.End == TRunEnd::Stopped) {
    // Only the deadline stops a run here. Its picture and triangles are unfinished, so no
    // file is written: an earlier one stays as it was.
    outcome.Message = "The run took longer than " + options->TimeLimitText + " s and was stopped.";
    std::fprintf(stderr, "tsurf-render: %s\n", outcome.Message.c_str());
    if (options->Stats) PrintStats(outcome, notes, std::nullopt);
    return ExitRunEnded;
  }
  int status = outcome.End == TRunEnd::Finished ? sceneStatus : ExitRunEnded;
  if (status != ExitFinished) std::fprintf(stderr, "tsurf-render: %s\n", outcome.Message.c_str());
  if (!options->PicturePath.empty() &&
      !WritePicture(picture, options->PicturePath, formats.Picture, error)) {
    std::fprintf(stderr, "tsurf-render: %s\n", error.c_str());
    status = ExitUsage;
  }
  // The picture is made: its buffers make room for the mesh and the triangle list.
  run.ReleaseDrawingMemory();
  draw.ReleaseBatchMemory();
  const std::optional<TMeshJobFigures> meshFigures =
      WriteRunFiles(run, outcome, *options, formats, stop, status);
  if (options->Stats) PrintStats(outcome, notes, meshFigures);
  return status;
}

}  // namespace
}  // namespace tsurf

int main(int argc, char** argv) {
  try {
    return tsurf::Render(argc, argv);
  } catch (...) {
    // Whatever the run and the writers did not expect ends the program with its words, not
    // with an abort.
    std::fprintf(stderr, "tsurf-render: %s\n",
                 tsurf::FailureText("tsurf-render", "the run").c_str());
    return tsurf::ExitRunEnded;
  }
}
