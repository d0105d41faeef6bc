// The export mesh of F3 (the busiest workload) against a whole run of the same workload:
// cutting it from the run's grid, and cutting it and writing it as binary PLY.
//
//   build/bench/tsurf_bench --benchmark_filter='BM_(ExportMesh|WholeRun/2/101)'

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "BenchPanel.h"
#include "HandWritten.h"
#include "files/MeshFile.h"
#include "render/Graph3d.h"
#include "run/RunMesh.h"
#include "run/SurfaceRun.h"

namespace tsurf {
namespace {

// One run of the F3 workload at the given node count, kept so each timed loop only cuts or writes
// its mesh; finished is true only when Plocha ends with TRunEnd::Finished.
struct TMeshRun {
  explicit TMeshRun(int nodes) {
    // Both pictures of draw are set to 500 x 500 before Plocha is handed draw.
    draw.InitImage(500, 500);
    draw.InitMemoryImage(500, 500);
    const bench::TBenchPanel panel(bench::HandWrittenWorkload("F3").Formula, nodes);
    finished = run.Plocha(panel, draw).End == TRunEnd::Finished;
  }
  TDraw3D draw;
  TSurfaceRun run;
  bool finished = false;
};

void BM_ExportMesh(benchmark::State& state) {
  TMeshRun mesh(static_cast<int>(state.range(0)));
  // An unfinished run is reported as an error instead of giving a time.
  if (!mesh.finished) state.SkipWithError("the run did not finish");
  std::size_t triangles = 0;
  for (auto _ : state) {
    const TExportMesh exported = ExportRunMesh(mesh.run, TMeshClosure::Open, 1);
    // Only the last iteration's count survives, reported as a counter after the loop.
    triangles = exported.Triangles.size();
    benchmark::DoNotOptimize(exported.Positions.data());
  }
  state.SetLabel("F3");
  state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_ExportMeshToPly(benchmark::State& state) {
  TMeshRun mesh(static_cast<int>(state.range(0)));
  if (!mesh.finished) state.SkipWithError("the run did not finish");
  // The process id keeps this file apart from other benchmark processes.
  const std::string path = "/tmp/tsurf-bench-" + std::to_string(::getpid()) + ".ply";
  std::string error;
  for (auto _ : state) {
    const TExportMesh exported = ExportRunMesh(mesh.run, TMeshClosure::Open, 1);
    // Each iteration cuts the mesh again and overwrites the same file.
    if (!WriteExportMesh(exported, path, TMeshFormat::Ply, error))
      state.SkipWithError(error.c_str());
  }
  std::remove(path.c_str());
  state.SetLabel("F3");
}

// The arguments 25 and 101 are the node counts read through state.range(0).
BENCHMARK(BM_ExportMesh)->Arg(25)->Arg(101)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportMeshToPly)->Arg(25)->Arg(101)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tsurf
