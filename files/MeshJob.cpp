#include "files/MeshJob.h"

#include <sys/resource.h>  // getrusage

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "base/CoreShare.h"
#include "files/MeshStreamFile.h"
#include "run/FineRunMesh.h"
#include "run/RunControl.h"
#include "run/RunFailure.h"
#include "run/RunParameters.h"
#include "run/SurfaceRun.h"
#include "surface/MeshReport.h"  // FindBodies
#include "surface/Surface.h"

namespace tsurf {
namespace {

void Say(TMeshJobResult& result, std::string text) {
  result.Messages.push_back({false, std::move(text)});
}

const char* const EmptyMeshText = ": the surface has no triangles in the box; the mesh is empty";
const char* const NoSolidText =
    ": f < 0 at no node of the box, so the closed mesh would enclose nothing (the solid is "
    "empty or only touches the box's faces); no mesh written";

// Whether a fine mesh is cut with vertex normals: STL and 3MF keep none.
bool KeepsNormals(TMeshFormat format) {
  return format == TMeshFormat::Ply || format == TMeshFormat::Obj;
}

// A fine mesh's time since start and the process's peak memory now.
void MeasureFine(std::chrono::steady_clock::time_point start, TMeshJobFigures& figures) {
  figures.FineMilliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  figures.PeakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024;
}

// Hears how far up the box the pieces have come, which is the share of the slabs done: they
// come from the box's lower z face up.
class TProgressStream : public TMeshStream {
 public:
  TProgressStream(TMeshStream& next, double low, double high,
                  const std::function<void(double)>& progress)
      : next_(next), low_(low), high_(high), progress_(progress) {}
  bool Add(const TMeshPiece& piece) override {
    for (const TVector3& p : piece.Positions) top_ = std::max(top_, p.z);
    if (progress_ && high_ > low_) progress_(std::clamp((top_ - low_) / (high_ - low_), 0.0, 1.0));
    return next_.Add(piece);
  }

 private:
  TMeshStream& next_;
  double low_, high_;
  double top_ = -1e308;
  const std::function<void(double)>& progress_;
};

// The words for a simplification beside the file; its figures are in world units already.
std::string SimplifiedText(const TMeshJobRequest& request, const TSimplifyFigures& simplified) {
  char text[256];
  std::snprintf(text, sizeof text,
                ": simplified within %g of the cut mesh: %lld of %lld triangles kept, measured "
                "deviation %.6g",
                *request.Tolerance, static_cast<long long>(simplified.TrianglesAfter),
                static_cast<long long>(simplified.TrianglesBefore), simplified.Deviation);
  return request.Path + text;
}

// With a tolerance, the share of the job's progress that the cutting takes; the
// simplification takes the rest.
constexpr double CutShare = 0.2;

// progress as the cutting of a mesh to simplify tells it: its share of the job.
std::function<void(double)> CutProgress(const std::function<void(double)>& progress) {
  if (!progress) return {};
  return [&progress](double done) { progress(CutShare * done); };
}

// Simplifies mesh (in millimetres, perUnit of them to a world unit) within the request's
// tolerance into figures, timed, telling progress the rest of the job after the cutting.
// Throws TRunStopped when stop ends it.
TExportMesh Simplified(const TExportMesh& mesh, const TMeshJobRequest& request, double perUnit,
                       TMeshJobFigures& figures, std::vector<std::uint32_t>* fromTriangle,
                       const TStopToken* stop, const std::function<void(double)>& progress,
                       TCoreShare* cores) {
  const auto start = std::chrono::steady_clock::now();
  TSimplifyFigures& simplified = figures.Simplified.emplace();
  const std::function<void()> check = [stop] {
    if (stop != nullptr) stop->Check();
  };
  TExportMesh result = SimplifyMesh(
      mesh, *request.Tolerance * perUnit, simplified, fromTriangle,
      [&check, &progress](double done) {
        check();
        if (progress) progress(CutShare + (1 - CutShare) * done);
      },
      cores, check);
  for (double* length :
       {&simplified.Deviation, &simplified.VertexDeviation, &simplified.SurfaceDeviation})
    *length /= perUnit;
  figures.SimplifyMilliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return result;
}

// A mesh of its own resolution, cut from the finished run and written as it comes (with a
// tolerance, gathered whole, simplified, then written).
TMeshJobResult FineJob(const TSurfaceRun& run, const TMeshJobRequest& request,
                       const TStopToken* stop, const std::function<void(double)>& progress,
                       TCoreShare* lentCores) {
  TMeshJobResult result;
  const auto start = std::chrono::steady_clock::now();
  TCoreShare ownCores;
  TCoreShare* cores = lentCores ? lentCores : &ownCores;
  TFineMeshFigures fine;
  bool watertight = false;
  bool noSolid = false;
  std::string error;
  bool written = false;
  const TRunParameters& p = run.Parameters();
  // The simplification's figures, until the mesh's own come.
  TMeshJobFigures simplifying;
  TExportMesh simple;
  try {
    written = WriteMeshStream(request.Path, request.Format, error, [&](TMeshStream& stream) {
      TProgressStream heard(stream, p.DefZ1 * request.MillimetresPerUnit,
                            p.DefZ2 * request.MillimetresPerUnit, progress);
      TWatertightCheck check(heard);
      TMeshStream& target = request.TellWatertight ? static_cast<TMeshStream&>(check) : heard;
      TWholeMesh whole;
      const std::function<void(double)> cutProgress = CutProgress(progress);
      TProgressStream gathered(whole, p.DefZ1 * request.MillimetresPerUnit,
                               p.DefZ2 * request.MillimetresPerUnit, cutProgress);
      if (!CutRunFineMesh(run, request.Resolution, request.Closure, request.MillimetresPerUnit,
                          KeepsNormals(request.Format), request.Tolerance ? gathered : target, fine,
                          cores, stop)) {
        return false;
      }
      // A solid with no node inside is a sheet on the box's faces or nothing: no file
      // that a slicer would take for a part.
      noSolid = request.Closure == TMeshClosure::ClosedAtBox && fine.NodesInside == 0;
      if (!noSolid && request.Tolerance) {
        // The room the gathering grew into but did not fill would stay through the
        // simplification, its largest part.
        whole.Mesh.Positions.shrink_to_fit();
        whole.Mesh.Normals.shrink_to_fit();
        whole.Mesh.Triangles.shrink_to_fit();
        simple = Simplified(whole.Mesh, request, request.MillimetresPerUnit, simplifying, nullptr,
                            stop, progress, cores);
        whole.Mesh = {};
        TWatertightCheck simpleCheck(stream);
        if (!(request.TellWatertight ? static_cast<TMeshStream&>(simpleCheck) : stream)
                 .Add({simple.Positions, simple.Normals, simple.Triangles}))
          return false;
        watertight = request.TellWatertight && simpleCheck.Watertight();
        return true;
      }
      watertight = request.TellWatertight && check.Watertight();
      return !noSolid;
    });
  } catch (const TRunStopped&) {
    result.End = TMeshJobEnd::Stopped;
    Say(result, request.Path + ": no mesh written");
    return result;
  }
  TMeshJobFigures& figures = result.Figures.emplace(std::move(simplifying));
  figures.Vertices = static_cast<std::size_t>(fine.Vertices);
  figures.Triangles = static_cast<std::size_t>(fine.Triangles);
  figures.Closed = request.Closure == TMeshClosure::ClosedAtBox;
  figures.Watertight = watertight;
  figures.Volume = fine.Volume;
  if (figures.Simplified) {
    figures.Vertices = simple.Positions.size();
    figures.Triangles = simple.Triangles.size();
    figures.Volume = EnclosedVolume(simple);
  }
  figures.Fine = fine;
  MeasureFine(start, figures);
  if (noSolid) {
    result.End = TMeshJobEnd::Refused;
    Say(result, request.Path + NoSolidText);
    return result;
  }
  if (!written) {
    result.End = TMeshJobEnd::WriteFailed;
    Say(result, error);
    return result;
  }
  result.End = TMeshJobEnd::Written;
  if (fine.Triangles == 0) Say(result, request.Path + EmptyMeshText);
  if (figures.Simplified) Say(result, SimplifiedText(request, *figures.Simplified));
  return result;
}

TPrintRequest PrintRequestOf(const TMeshJobRequest& request) {
  TPrintRequest print;
  print.Closure = request.Closure;
  print.Thickness = request.Thickness;
  print.MillimetresPerUnit = request.MillimetresPerUnit;
  print.LongestSide = request.LongestSide;
  // A size asks for an object to print, which belongs on the plate; without one, the
  // mesh keeps the world's coordinates as it always has.
  print.Placement = request.Placement.value_or(request.LongestSide ? TMeshPlacement::OnPlate
                                                                   : TMeshPlacement::World);
  if (request.MinWall) print.Limits.MinWall = *request.MinWall;
  // The wall's estimate costs several times the cutting: only where a print is meant.
  print.EstimateWall = request.Thickness > 0 || request.MinWall || request.LongestSide;
  return print;
}

// The side of a cell the mesh is cut on, world units: the run's grid step, or the box's
// longest side over the resolution.
double CellSide(const TSurfaceRun& run, const TMeshJobRequest& request) {
  if (request.Resolution == 0) return run.GridToWorld({1, 0, 0}).x - run.GridToWorld({}).x;
  const TRunParameters& p = run.Parameters();
  return std::max({p.DefX2 - p.DefX1, p.DefY2 - p.DefY1, p.DefZ2 - p.DefZ1}) / request.Resolution;
}

// Whether a fine mesh must be whole before it is written: to be shelled, sized, placed or
// coloured, or reported on for a print (a least wall given).
bool NeedsWholeMesh(const TMeshJobRequest& request) {
  return request.Thickness > 0 || request.LongestSide ||
         request.Placement == TMeshPlacement::OnPlate || request.Look.VertexColors ||
         request.MinWall;
}

// The print mesh whole in memory, cut from the run's grid or at a resolution of its own:
// refused when empty (unless asked for), written with its colours and description, and
// reported on.
TMeshJobResult WholeJob(const TSurfaceRun& run, const TMeshJobRequest& request,
                        const TStopToken* stop, const std::function<void(double)>& progress,
                        TCoreShare* cores) {
  TMeshJobResult result;
  const auto start = std::chrono::steady_clock::now();
  std::optional<TFineMeshFigures> fine;
  TPrintMesh print;
  TCoreShare ownCores;
  if (!cores) cores = &ownCores;
  if (request.Resolution > 0) {
    const std::function<void(double)> cutProgress = CutProgress(progress);
    try {
      print = ExportFinePrintMesh(run, PrintRequestOf(request), request.Resolution,
                                  KeepsNormals(request.Format), fine.emplace(), cores, stop,
                                  request.Tolerance ? cutProgress : progress);
    } catch (const TRunStopped&) {
      result.End = TMeshJobEnd::Stopped;
      Say(result, request.Path + ": no mesh written");
      return result;
    }
    // A shell's figures are its own: the fine mesh's would all be 0.
    if (request.Thickness > 0) fine.reset();
  } else {
    print = ExportPrintMesh(run, PrintRequestOf(request));
    if (progress) progress(request.Tolerance ? CutShare : 0.5);
  }
  TMeshJobFigures simplifying;
  if (request.Tolerance && !print.Mesh.Triangles.empty()) {
    // What the file keeps per triangle follows each triangle; the print report stays the
    // cut mesh's.
    std::vector<std::uint32_t> from;
    try {
      print.Mesh = Simplified(print.Mesh, request, print.MillimetresPerUnit, simplifying, &from,
                              stop, progress, cores);
    } catch (const TRunStopped&) {
      result.End = TMeshJobEnd::Stopped;
      Say(result, request.Path + ": no mesh written");
      return result;
    }
    print.Bodies = FindBodies(print.Mesh);
    if (!print.InsideFace.empty()) {
      std::vector<std::uint8_t> inside(from.size());
      for (std::size_t t = 0; t < from.size(); ++t) inside[t] = print.InsideFace[from[t]];
      print.InsideFace = std::move(inside);
    }
  }
  TMeshJobFigures& figures = result.Figures.emplace(std::move(simplifying));
  const TExportMesh& mesh = print.Mesh;
  figures.Vertices = mesh.Positions.size();
  figures.Triangles = mesh.Triangles.size();
  figures.Closed = request.Closure == TMeshClosure::ClosedAtBox || request.Thickness > 0;
  figures.Watertight = IsWatertight(mesh);
  figures.Volume = EnclosedVolume(mesh);
  figures.Report = print.Report;
  if (fine) {
    figures.Fine = fine;
    MeasureFine(start, figures);
    if (request.Closure == TMeshClosure::ClosedAtBox && fine->NodesInside == 0) {
      result.End = TMeshJobEnd::Refused;
      Say(result, request.Path + NoSolidText);
      return result;
    }
  }
  if (mesh.Triangles.empty() && !request.AllowEmpty) {
    result.End = TMeshJobEnd::Refused;
    Say(result, request.Path +
                    ": the surface does not meet the box, so there is no mesh to print; nothing "
                    "was written (--mesh-allow-empty writes an empty file)");
    return result;
  }
  const TRunParameters& p = run.Parameters();
  const double box[6] = {p.DefX1, p.DefX2, p.DefY1, p.DefY2, p.DefZ1, p.DefZ2};
  std::string parameters;
  for (int index = 0; index < ParameterCount; ++index) {
    parameters += (index ? " " : "") + std::string(1, ParameterName(index)) + "=" +
                  request.ParameterTexts[static_cast<std::size_t>(index)];
  }
  const TPrintMetadata metadata = DescribePrint(request.FormulaText, box, parameters,
                                                request.Thickness, print.MillimetresPerUnit);
  std::string error;
  if (!WritePrintMesh(print, request.Look, metadata, request.Path, request.Format, error)) {
    result.End = TMeshJobEnd::WriteFailed;
    Say(result, error);
    return result;
  }
  result.End = TMeshJobEnd::Written;
  if (mesh.Triangles.empty()) {
    Say(result, request.Path + EmptyMeshText);
    return result;
  }
  if (request.Closure == TMeshClosure::ClosedAtBox && !(figures.Volume > 0)) {
    // The file stays as it always was; only the silence goes.
    result.Messages.push_back(
        {true, request.Path +
                   ": the closed mesh encloses no volume: the solid f <= 0 lies on the box's "
                   "faces or is empty"});
  }
  const double cell = CellSide(run, request);
  if (request.Thickness > 0 && request.Thickness < 2 * cell) {
    char text[160];
    std::snprintf(text, sizeof text,
                  ": the shell is %g thick, less than two cells of %g: it may come apart in "
                  "pieces, which a finer grid keeps whole",
                  request.Thickness, cell);
    result.Messages.push_back({true, request.Path + text});
  }
  std::string report = ReportText(print.Report);
  if (report.ends_with('\n')) report.pop_back();
  Say(result, request.Path + ": " + report);
  if (figures.Simplified) Say(result, SimplifiedText(request, *figures.Simplified));
  return result;
}

}  // namespace

TMeshJobResult RunMeshJob(const TSurfaceRun& run, const TMeshJobRequest& request,
                          const TStopToken* stop, const std::function<void(double)>& progress,
                          TCoreShare* cores) {
  TMeshJobResult result;
  try {
    if (progress) progress(0);
    result = request.Resolution > 0 && !NeedsWholeMesh(request)
                 ? FineJob(run, request, stop, progress, cores)
                 : WholeJob(run, request, stop, progress, cores);
    if (progress) progress(1);
  } catch (...) {
    // Nothing leaves the job: the user learns what failed, and the path keeps what it held.
    const std::string needed =
        request.Resolution > 0
            ? "the fine mesh of " + std::to_string(request.Resolution) + " cells a side"
            : "the mesh of " + std::to_string(run.Surface().TriangleCount) + " triangles";
    result = {};
    Say(result,
        request.Path + ": " + FailureText("the mesh export", needed) + "; nothing was written");
  }
  return result;
}

}  // namespace tsurf
