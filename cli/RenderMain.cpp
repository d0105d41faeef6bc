// tsurf-render: the surface run without windows. Parameters from the command line, the
// picture, mesh, grid and figures to files and standard output.

#include <sys/resource.h>  // getrusage

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/CoreShare.h"
#include "cli/BoxEvaluation.h"
#include "cli/RenderOptions.h"
#include "files/AnimationFile.h"
#include "files/MeshFile.h"
#include "files/MeshStreamFile.h"
#include "files/PictureFile.h"
#include "files/PrintFile.h"
#include "files/SceneFile.h"
#include "formula/Calcul.h"
#include "run/Animation.h"
#include "run/FineRunMesh.h"
#include "run/NumberText.h"
#include "run/PrintMesh.h"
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

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      json += escape;
    } else {
      json += static_cast<char>(c);
    }
  }
  json += '"';
  return json;
}

// What --stats tells of the export mesh.
struct TMeshFigures {
  std::size_t Vertices = 0;
  std::size_t Triangles = 0;
  bool Closed = false;
  bool Watertight = false;
  double Volume = 0;  // cubic millimetres
  // The mesh report's members (ReportJsonMembers), empty when no mesh was cut.
  std::string Report;
};

// What --stats tells of a fine mesh beside the mesh's figures.
struct TFineFigures {
  TFineMeshFigures Mesh;
  double Milliseconds = 0;
  double PeakMegabytes = 0;  // the process's peak resident memory once the mesh is written
  bool Watertight = false;   // tallied only for --stats
};

void PrintStats(const TRunOutcome& outcome, const std::vector<std::string>& notes,
                const std::optional<TMeshFigures>& mesh,
                const std::optional<TFineFigures>& fine = std::nullopt) {
  std::string nodes = "null";
  if (outcome.Nodes) {
    char text[80];
    std::snprintf(
        text, sizeof text, "[%lld,%lld,%lld]", static_cast<long long>((*outcome.Nodes)[0]),
        static_cast<long long>((*outcome.Nodes)[1]), static_cast<long long>((*outcome.Nodes)[2]));
    nodes = text;
  }
  const std::string error = outcome.End == TRunEnd::Finished ? "null" : JsonString(outcome.Message);
  std::string noteList = "[";
  for (const std::string& note : notes) {
    if (noteList.size() > 1) noteList += ',';
    noteList += JsonString(note);
  }
  noteList += ']';
  // The undefined nodes with a count per domain message, as the engine words it.
  const TUndefinedNodes& undefined = outcome.Undefined;
  std::string undefinedNodes = "{\"count\":" + std::to_string(undefined.Count()) +
                               ",\"nodes\":" + std::to_string(undefined.Nodes) +
                               ",\"by_message\":{";
  bool firstMessage = true;
  for (int error = 1; error < DomainErrorCount; ++error) {
    const std::int64_t count = undefined.ByError[static_cast<std::size_t>(error)];
    if (count == 0) continue;
    if (!firstMessage) undefinedNodes += ',';
    undefinedNodes +=
        JsonString(DomainMessage(static_cast<TDomainError>(error))) + ":" + std::to_string(count);
    firstMessage = false;
  }
  undefinedNodes += "}}";
  const TRunTimings& ms = outcome.Milliseconds;
  std::printf(
      "{\"nodes\":%s,\"triangles\":%d,\"error\":%s,\"notes\":%s,\"undefined_nodes\":%s,\"ms\":{"
      "\"parameters\":%.3f,\"sampling\":%.3f,"
      "\"polygonising\":%.3f,\"drawing\":%.3f,\"total\":%.3f}",
      nodes.c_str(), outcome.TriangleCount, error.c_str(), noteList.c_str(), undefinedNodes.c_str(),
      ms.Parameters, ms.Sampling, ms.Polygonising, ms.Drawing, ms.Total);
  if (mesh) {
    std::printf(
        ",\"mesh\":{\"vertices\":%zu,\"triangles\":%zu,\"closed\":%s,\"watertight\":%s,"
        "\"volume\":%.9g",
        mesh->Vertices, mesh->Triangles, mesh->Closed ? "true" : "false",
        mesh->Watertight ? "true" : "false", mesh->Volume);
    if (!mesh->Report.empty()) std::printf(",%s", mesh->Report.c_str());
    std::printf("}");
  }
  if (fine) {
    const TFineMeshFigures& f = fine->Mesh;
    std::printf(
        ",\"fine_mesh\":{\"cells\":[%d,%d,%d],\"grid_nodes\":%lld,\"nodes_evaluated\":%lld,"
        "\"boxes_pruned\":%lld,\"point_evaluations\":%lld,\"undefined_nodes\":%lld,"
        "\"domain_vertices\":%lld,\"held_vertices\":%lld,\"centre_vertices\":%lld,"
        "\"cap_triangles\":%lld,"
        "\"ms\":%.3f,\"peak_memory_mb\":%.1f}",
        f.Cells[0], f.Cells[1], f.Cells[2], static_cast<long long>(f.GridNodes),
        static_cast<long long>(f.NodesSampled), static_cast<long long>(f.BoxesPruned),
        static_cast<long long>(f.PointEvaluations), static_cast<long long>(f.UndefinedNodes),
        static_cast<long long>(f.DomainVertices), static_cast<long long>(f.HeldVertices),
        static_cast<long long>(f.CentreVertices), static_cast<long long>(f.CapTriangles),
        fine->Milliseconds, fine->PeakMegabytes);
  }
  std::printf("}\n");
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

// --mesh-resolution: the fine mesh, cut from the finished run and written as it comes.
// Returns the exit status.
int WriteFineMesh(const TSurfaceRun& run, const TRenderOptions& options, TMeshFormat format,
                  const TStopToken& stop, std::optional<TFineFigures>& figures) {
  const TMeshClosure closure = options.MeshClosed ? TMeshClosure::ClosedAtBox : TMeshClosure::Open;
  const auto start = std::chrono::steady_clock::now();
  TCoreShare cores;
  TFineFigures fine;
  bool noSolid = false;
  std::string error;
  bool written = false;
  try {
    written = WriteMeshStream(options.MeshPath, format, error, [&](TMeshStream& stream) {
      // STL and 3MF keep no vertex normals.
      const bool normals = format == TMeshFormat::Ply || format == TMeshFormat::Obj;
      // --stats tells whether the mesh is watertight, which the tally of its edges costs.
      TWatertightCheck check(stream);
      TMeshStream& target = options.Stats ? check : stream;
      if (!CutRunFineMesh(run, options.MeshResolution, closure, options.MeshScale, normals, target,
                          fine.Mesh, &cores, &stop)) {
        return false;
      }
      // A solid with no node inside is a sheet on the box's faces or nothing: no file
      // that a slicer would take for a part.
      noSolid = closure == TMeshClosure::ClosedAtBox && fine.Mesh.NodesInside == 0;
      fine.Watertight = options.Stats && check.Watertight();
      return !noSolid;
    });
  } catch (const TRunStopped&) {
    std::fprintf(stderr, "tsurf-render: The run took longer than %s s and was stopped.\n",
                 options.TimeLimitText.c_str());
    std::fprintf(stderr, "tsurf-render: %s: no mesh written\n", options.MeshPath.c_str());
    return ExitRunEnded;
  }
  fine.Milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  fine.PeakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024;
  figures = fine;
  if (noSolid) {
    std::fprintf(stderr,
                 "tsurf-render: %s: f < 0 at no node of the box, so the closed mesh would "
                 "enclose nothing (the solid is empty or only touches the box's faces); no "
                 "mesh written\n",
                 options.MeshPath.c_str());
    return ExitRunEnded;
  }
  if (!written) {
    std::fprintf(stderr, "tsurf-render: %s\n", error.c_str());
    return ExitUsage;
  }
  if (fine.Mesh.Triangles == 0) {
    std::fprintf(stderr,
                 "tsurf-render: %s: the surface has no triangles in the box; the mesh is empty\n",
                 options.MeshPath.c_str());
  }
  return ExitFinished;
}

// The print request the mesh options make.
TPrintRequest PrintRequestOf(const TRenderOptions& options) {
  TPrintRequest request;
  request.Closure = options.MeshClosed ? TMeshClosure::ClosedAtBox : TMeshClosure::Open;
  request.Thickness = options.MeshThickness;
  request.MillimetresPerUnit = options.MeshScale;
  request.LongestSide = options.MeshSize;
  // A size asks for an object to print, which belongs on the plate; without one, the
  // mesh keeps the world's coordinates as it always has.
  request.Placement = options.MeshPlace.value_or(options.MeshSize ? TMeshPlacement::OnPlate
                                                                  : TMeshPlacement::World);
  request.Limits.MinWall = options.MinWall;
  return request;
}

// --mesh: cuts the print mesh from the finished run, refuses an empty one (unless asked
// for), writes it with its colours and description, and reports on it. Sets status on
// failure; returns what --stats tells.
TMeshFigures WriteMesh(const TSurfaceRun& run, const TRenderOptions& options, TMeshFormat format,
                       int& status) {
  const TPrintMesh print = ExportPrintMesh(run, PrintRequestOf(options));
  const TExportMesh& mesh = print.Mesh;
  TMeshFigures figures{
      mesh.Positions.size(), mesh.Triangles.size(), options.MeshClosed || options.MeshThickness > 0,
      IsWatertight(mesh),    EnclosedVolume(mesh),  ReportJsonMembers(print.Report)};
  if (mesh.Triangles.empty() && !options.MeshAllowEmpty) {
    std::fprintf(stderr,
                 "tsurf-render: %s: the surface does not meet the box, so there is no mesh to "
                 "print; nothing was written (--mesh-allow-empty writes an empty file)\n",
                 options.MeshPath.c_str());
    status = ExitRunEnded;
    return figures;
  }
  const TRunParameters& p = run.Parameters();
  const double box[6] = {p.DefX1, p.DefX2, p.DefY1, p.DefY2, p.DefZ1, p.DefZ2};
  std::string parameters;
  for (int index = 0; index < ParameterCount; ++index) {
    parameters += (index ? " " : "") + std::string(1, ParameterName(index)) + "=" +
                  options.ParameterTexts[static_cast<std::size_t>(index)];
  }
  const TPrintMetadata metadata =
      DescribePrint(options.FieldTexts[static_cast<std::size_t>(TPanelField::Formula)], box,
                    parameters, options.MeshThickness, print.MillimetresPerUnit);
  const TPrintLook look{options.SurfaceColor.value_or(DefaultSurfaceColor), options.InsideColor,
                        options.MeshColor};
  std::string error;
  if (!WritePrintMesh(print, look, metadata, options.MeshPath, format, error)) {
    std::fprintf(stderr, "tsurf-render: %s\n", error.c_str());
    status = ExitUsage;
  } else if (mesh.Triangles.empty()) {
    std::fprintf(stderr,
                 "tsurf-render: %s: the surface has no triangles in the box; the mesh is empty\n",
                 options.MeshPath.c_str());
  } else {
    if (options.MeshClosed && !(EnclosedVolume(mesh) > 0)) {
      // The file stays as it always was; only the silence goes.
      std::fprintf(stderr,
                   "note: %s: the closed mesh encloses no volume: the solid f <= 0 lies on the "
                   "box's faces or is empty\n",
                   options.MeshPath.c_str());
    }
    std::fprintf(stderr, "tsurf-render: %s: %s", options.MeshPath.c_str(),
                 ReportText(print.Report).c_str());
  }
  return figures;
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
  // The inputs as given, before anything can refuse them: a refused run's scene is the one
  // worth keeping to mend.
  int sceneStatus = ExitFinished;
  if (!options->SaveScenePath.empty()) {
    std::string y2Text = DesignFieldText(TPanelField::WindowY2);
    try {
      const auto text = [&](TPanelField field) {
        return options->FieldTexts[static_cast<std::size_t>(field)];
      };
      y2Text = DeriveWindowY2Text(text(TPanelField::WindowX1), text(TPanelField::WindowX2),
                                  text(TPanelField::WindowY1), options->PictureWidth,
                                  options->PictureHeight)
                   .value_or(y2Text);
    } catch (const TFloatFault&) {
      // The run reports the fault; the scene keeps the design text for the derived field.
    }
    if (!WriteSceneFile(SceneOfOptions(*options, y2Text), options->SaveScenePath, error)) {
      std::fprintf(stderr, "tsurf-render: %s\n", error.c_str());
      sceneStatus = ExitUsage;
    }
  }
  if (options->Animation) {
    TAnimationFormat animationFormat{};
    if (!AnimationFormatFromPath(options->PicturePath, animationFormat)) {
      std::fprintf(stderr,
                   "tsurf-render: %s: an animation must be a .webp or .gif file or a .png or "
                   ".ppm name with one frame number such as turn_%%03d.png; see --help\n",
                   options->PicturePath.empty() ? "-o" : options->PicturePath.c_str());
      return ExitUsage;
    }
    if (!options->MeshPath.empty() || !options->TrianglesPath.empty() ||
        !options->GridPath.empty() || options->Eval || options->EvalBox || options->EvalGradient) {
      std::fprintf(stderr,
                   "tsurf-render: --animate writes pictures only: leave out --mesh, "
                   "--triangles, --grid and the --eval options; see --help\n");
      return ExitUsage;
    }
    const auto text = [&](TPanelField field) {
      return options->FieldTexts[static_cast<std::size_t>(field)];
    };
    std::string y2Text = DesignFieldText(TPanelField::WindowY2);
    try {
      y2Text = DeriveWindowY2Text(text(TPanelField::WindowX1), text(TPanelField::WindowX2),
                                  text(TPanelField::WindowY1), options->PictureWidth,
                                  options->PictureHeight)
                   .value_or(y2Text);
    } catch (const TFloatFault& fault) {
      std::fprintf(stderr, "tsurf-render: %s\n", fault.what());
      return ExitRunEnded;
    }
    return Animate(*options, y2Text, sceneStatus);
  }
  TPictureFormat pictureFormat{};
  if (!options->PicturePath.empty() &&
      !PictureFormatFromPath(options->PicturePath, pictureFormat)) {
    std::fprintf(stderr, "tsurf-render: %s: the picture must be a .png or .ppm file; see --help\n",
                 options->PicturePath.c_str());
    return ExitUsage;
  }
  TMeshFormat meshFormat{};
  if (!options->MeshPath.empty() && !MeshFormatFromPath(options->MeshPath, meshFormat)) {
    std::fprintf(stderr,
                 "tsurf-render: %s: the mesh must be a .ply, .obj, .stl or .3mf file; see --help\n",
                 options->MeshPath.c_str());
    return ExitUsage;
  }
  // FIXME: the fine mesh is written as it is cut, slab by slab; shells, sizes, placing and
  // colours need the whole mesh, and so work on the run's grid only for now.
  if (options->MeshResolution > 0 && (options->MeshThickness > 0 || options->MeshSize ||
                                      options->MeshPlace || options->MeshColor)) {
    std::fprintf(stderr,
                 "tsurf-render: --mesh-thickness, --mesh-size, --mesh-place and --mesh-color "
                 "work on the run's grid, not with --mesh-resolution; see --help\n");
    return ExitUsage;
  }
  TMeshFormat trianglesFormat{};
  if (!options->TrianglesPath.empty() &&
      (!MeshFormatFromPath(options->TrianglesPath, trianglesFormat) ||
       trianglesFormat == TMeshFormat::ThreeMf)) {
    std::fprintf(
        stderr,
        "tsurf-render: %s: the drawn triangles must be a .ply, .obj or .stl file; see --help\n",
        options->TrianglesPath.c_str());
    return ExitUsage;
  }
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
  TRunOutcome outcome;
  // The fine mesh, cut after the run, stops at the run's deadline too.
  TStopToken stop;
  TRunControl control;
  if (options->TimeLimit > 0) {
    stop.SetDeadline(TStopToken::TClock::now() +
                     std::chrono::duration_cast<TStopToken::TClock::duration>(
                         std::chrono::duration<double>(options->TimeLimit)));
    control.Stop = &stop;
  }
  try {
    // EditY2 keeps its design text when x1, x2 or y1 is not a number; the run refuses that
    // field anyway.
    const auto text = [&](TPanelField field) {
      return options->FieldTexts[static_cast<std::size_t>(field)];
    };
    const auto y2 = DeriveWindowY2Text(text(TPanelField::WindowX1), text(TPanelField::WindowX2),
                                       text(TPanelField::WindowY1), options->PictureWidth,
                                       options->PictureHeight);
    outcome = DrawSmoothPicture(
        run, draw, TOptionPanel(*options, y2.value_or(DesignFieldText(TPanelField::WindowY2))),
        options->PictureWidth, options->PictureHeight, options->Antialias, picture, control);
  } catch (const TFloatFault& fault) {
    outcome.End = TRunEnd::Faulted;
    outcome.Fault = fault.Kind();
    outcome.Message = fault.what();
  }

  if (outcome.Syntax) {
    // The engine has the code page's bytes only; quote the formula as it was given.
    outcome.Message = SyntaxMessage(
        *outcome.Syntax, options->FieldTexts[static_cast<std::size_t>(TPanelField::Formula)]);
  }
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
      !WritePicture(picture, options->PicturePath, pictureFormat, error)) {
    std::fprintf(stderr, "tsurf-render: %s\n", error.c_str());
    status = ExitUsage;
  }
  // The picture is made: its buffers make room for the mesh and the triangle list.
  run.ReleaseDrawingMemory();
  draw.ReleaseBatchMemory();
  // A run that did not finish leaves no surface to speak of: an earlier mesh file is worth
  // more than an empty or partial one.
  const bool finished = outcome.End == TRunEnd::Finished;
  std::optional<TMeshFigures> meshFigures;
  std::optional<TFineFigures> fineFigures;
  if (!options->MeshPath.empty() && !finished) {
    std::fprintf(stderr, "tsurf-render: %s: no mesh written, the run did not finish\n",
                 options->MeshPath.c_str());
  } else if (!options->MeshPath.empty() && options->MeshResolution > 0) {
    const int fineStatus = WriteFineMesh(run, *options, meshFormat, stop, fineFigures);
    if (fineStatus != ExitFinished) status = fineStatus;
    if (options->Stats && fineFigures) {
      meshFigures = TMeshFigures{static_cast<std::size_t>(fineFigures->Mesh.Vertices),
                                 static_cast<std::size_t>(fineFigures->Mesh.Triangles),
                                 options->MeshClosed,
                                 fineFigures->Watertight,
                                 fineFigures->Mesh.Volume,
                                 ""};
    }
  } else if (!options->MeshPath.empty()) {
    try {
      meshFigures = WriteMesh(run, *options, meshFormat, status);
    } catch (...) {
      const std::string needed =
          "the mesh of " + std::to_string(run.Surface().TriangleCount) + " triangles";
      std::fprintf(stderr, "tsurf-render: %s: %s; nothing was written\n", options->MeshPath.c_str(),
                   FailureText("the mesh export", needed).c_str());
      status = ExitRunEnded;
    }
  }
  if (!options->TrianglesPath.empty() && !finished) {
    std::fprintf(stderr, "tsurf-render: %s: no triangles written, the run did not finish\n",
                 options->TrianglesPath.c_str());
  } else if (!options->TrianglesPath.empty() &&
             !WriteTriangleList(WorldTriangles(run, outcome.TriangleCount), options->TrianglesPath,
                                trianglesFormat, error)) {
    std::fprintf(stderr, "tsurf-render: %s\n", error.c_str());
    status = ExitUsage;
  }
  if (!options->GridPath.empty()) {
    const std::vector<double> nodes =
        outcome.GridSampled ? SampledNodes(run.Surface()) : std::vector<double>{};
    if (!WriteDoubles(nodes, options->GridPath, error)) {
      std::fprintf(stderr, "tsurf-render: %s\n", error.c_str());
      status = ExitUsage;
    }
  }
  if (options->Stats) PrintStats(outcome, notes, meshFigures, fineFigures);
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
