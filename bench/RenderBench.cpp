// Triangles per second through the transparent fill into a 500 x 500 picture.
//
// Small: a mesh of 3-pixel cells, two triangles each, like a surface at N = 101.
// Large: triangles of about 200 pixels a side. Each runs opaque (0) and at the default 50 %.
//
// The drawing stage of whole runs: the triangles of the five workloads of the speed
// targets at N = 25, 51 and 101, drawn by a run that made them (full) and by one that
// changes only the view (view):
//   build/bench/tsurf_bench --benchmark_filter=RunDrawing

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "BenchPanel.h"
#include "HandWritten.h"
#include "base/CoreShare.h"
#include "render/CornerPixel.h"
#include "render/Graph3d.h"
#include "run/SurfaceRun.h"
#include "surface/Surface.h"

namespace tsurf {
namespace {

constexpr std::int32_t PictureSize = 500;

struct TPixelTriangle {
  TPixelPoint Corner[3];
  TColor Color[3];
};

TColor ShadeOf(std::mt19937& random) {
  std::uniform_int_distribution<int> intensity(0, 1000);
  const int i = intensity(random);
  return {static_cast<std::uint8_t>(10 * i / 1000), static_cast<std::uint8_t>(150 * i / 1000),
          static_cast<std::uint8_t>(255 * i / 1000)};
}

std::vector<TPixelTriangle> MeshTriangles() {
  std::mt19937 random(1);
  std::vector<TPixelTriangle> triangles;
  constexpr int Cell = 3;
  for (int y = 50; y + Cell < 450; y += Cell) {
    for (int x = 50; x + Cell < 450; x += Cell) {
      triangles.push_back({{{x, y}, {x + Cell, y}, {x, y + Cell}},
                           {ShadeOf(random), ShadeOf(random), ShadeOf(random)}});
      triangles.push_back({{{x + Cell, y}, {x + Cell, y + Cell}, {x, y + Cell}},
                           {ShadeOf(random), ShadeOf(random), ShadeOf(random)}});
    }
  }
  return triangles;
}

std::vector<TPixelTriangle> LargeTriangles() {
  std::mt19937 random(2);
  std::uniform_int_distribution<int> place(0, PictureSize - 201);
  std::uniform_int_distribution<int> side(0, 200);
  std::vector<TPixelTriangle> triangles;
  for (int k = 0; k < 200; ++k) {
    const int x = place(random), y = place(random);
    triangles.push_back({{{x + side(random), y}, {x + 200, y + side(random)}, {x, y + 200}},
                         {ShadeOf(random), ShadeOf(random), ShadeOf(random)}});
  }
  return triangles;
}

void FillAll(benchmark::State& state, const std::vector<TPixelTriangle>& triangles) {
  const double transparency = static_cast<double>(state.range(0)) / 100.0;
  TDraw3D draw;
  draw.InitImage(PictureSize, PictureSize);
  draw.InitMemoryImage(PictureSize, PictureSize);
  draw.ClearImage(255, 255, 230);
  for (auto _ : state) {
    for (const TPixelTriangle& t : triangles) {
      draw.FillTriangle(t.Corner[0], t.Corner[1], t.Corner[2], t.Color[0].Red, t.Color[0].Green,
                        t.Color[0].Blue, t.Color[1].Red, t.Color[1].Green, t.Color[1].Blue,
                        t.Color[2].Red, t.Color[2].Green, t.Color[2].Blue, transparency);
    }
    benchmark::DoNotOptimize(draw.Image.Bytes());
    benchmark::ClobberMemory();
  }
  std::uint64_t sum = 0;
  for (std::int32_t k = 0; k < 3 * PictureSize * PictureSize; ++k) sum += draw.Image.Bytes()[k];
  state.counters["picture_sum"] = static_cast<double>(sum);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * triangles.size()));
}

void BM_FillSmallTriangles(benchmark::State& state) {
  static const std::vector<TPixelTriangle> triangles = MeshTriangles();
  FillAll(state, triangles);
}
BENCHMARK(BM_FillSmallTriangles)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_FillLargeTriangles(benchmark::State& state) {
  static const std::vector<TPixelTriangle> triangles = LargeTriangles();
  FillAll(state, triangles);
}
BENCHMARK(BM_FillLargeTriangles)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);

// The mesh in space, through projection and pixel rounding, in the default view.
void BM_DrawSmallTriangles(benchmark::State& state) {
  static const std::vector<TPixelTriangle> pixelTriangles = MeshTriangles();
  TDraw3D draw;
  draw.InitImage(PictureSize, PictureSize);
  draw.InitMemoryImage(PictureSize, PictureSize);
  draw.ClearImage(255, 255, 230);
  draw.SetWindow(-4, 4, -4, 4);
  draw.SetEye(draw.Eye, 30, 30, 15);
  // Cells of the mesh laid on the plane z = 0 over -2..2, in world units.
  const auto world = [](TPixelPoint p) {
    return TVector3{(p.X - 250) / 100.0, (p.Y - 250) / 100.0, 0};
  };
  for (auto _ : state) {
    for (const TPixelTriangle& t : pixelTriangles) {
      draw.DrawTriangle(world(t.Corner[0]), world(t.Corner[1]), world(t.Corner[2]), t.Color[0].Red,
                        t.Color[0].Green, t.Color[0].Blue, t.Color[1].Red, t.Color[1].Green,
                        t.Color[1].Blue, t.Color[2].Red, t.Color[2].Green, t.Color[2].Blue, 0.5);
    }
    benchmark::DoNotOptimize(draw.Image.Bytes());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixelTriangles.size()));
}
BENCHMARK(BM_DrawSmallTriangles)->Unit(benchmark::kMillisecond);

// The first triangle after the transparency changes pays for the blend's set-up.
void BM_FirstTriangleAtANewTransparency(benchmark::State& state) {
  TDraw3D draw;
  draw.InitImage(16, 16);
  draw.InitMemoryImage(16, 16);
  double transparency = 0;
  for (auto _ : state) {
    transparency = transparency == 0.5 ? 0.25 : 0.5;
    draw.FillTriangle({1, 1}, {1, 1}, {1, 1}, 0, 0, 0, 0, 0, 0, 0, 0, 0, transparency);
    benchmark::DoNotOptimize(draw.Image.Bytes());
  }
}
BENCHMARK(BM_FirstTriangleAtANewTransparency)->Unit(benchmark::kMicrosecond);

// The time of the drawing stage alone, as the run measures it. A full run alternates the
// formula with the same formula in brackets, so that the grid and the triangles are made
// anew each time; a view-only run alternates the viewing angle between 30 and 40.
void BM_RunDrawing(benchmark::State& state) {
  const char* const names[] = {"S1", "F2", "F3", "F4", "F5"};
  const bench::TWorkload& workload = bench::HandWrittenWorkload(names[state.range(0)]);
  const int nodes = static_cast<int>(state.range(1));
  const bool viewOnly = state.range(2) == 1;
  bench::TBenchPanel plain(workload.Formula, nodes);
  bench::TBenchPanel wrapped(std::string("(") + workload.Formula + ")", nodes);
  TDraw3D draw;
  draw.SurfaceColor = DefaultSurfaceColor;
  draw.InitImage(PictureSize, PictureSize);
  draw.InitMemoryImage(PictureSize, PictureSize);
  TSurfaceRun run;
  run.Plocha(viewOnly ? plain : wrapped, draw);
  int turn = 1;
  std::int32_t triangles = 0;
  for (auto _ : state) {
    bench::TBenchPanel& panel = viewOnly || (turn & 1) ? plain : wrapped;
    if (viewOnly) panel.ViewAlfa = (turn & 1) ? "40" : "30";
    ++turn;
    const TRunOutcome outcome = run.Plocha(panel, draw);
    if (outcome.End != TRunEnd::Finished) state.SkipWithError(outcome.Message.c_str());
    if ((outcome.Milliseconds.Sampling == 0) != viewOnly) state.SkipWithError("wrong kind of run");
    state.SetIterationTime(outcome.Milliseconds.Drawing / 1000);
    triangles = outcome.TriangleCount;
    benchmark::DoNotOptimize(draw.Image.Bytes());
  }
  state.SetLabel(std::string(workload.Name) + (viewOnly ? " view" : " full"));
  state.counters["triangles"] = triangles;
  state.counters["ns_per_triangle"] =
      benchmark::Counter(static_cast<double>(triangles) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunDrawing)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {25, 51, 101}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The fill alone, of the triangles of a run in the default view (one core: FillTriangle one
// after the other; two: the batch, bands of rows on both cores), their corner colours the
// surface colour in the light of the normal. Arguments: workload (0 = S1, 2 = F3), N, cores.
std::vector<TPreparedTriangle> RunTriangles(const char* formula, int nodes) {
  bench::TBenchPanel panel(formula, nodes);
  TDraw3D draw;
  draw.SurfaceColor = DefaultSurfaceColor;
  draw.InitImage(PictureSize, PictureSize);
  draw.InitMemoryImage(PictureSize, PictureSize);
  TSurfaceRun run;
  run.Plocha(panel, draw);
  const TSurface& surface = run.Surface();
  const TCornerProjector projector(draw);
  std::vector<TPreparedTriangle> triangles;
  for (std::size_t t = 0; t < static_cast<std::size_t>(surface.TriangleCount); ++t) {
    TCornerPixel corner[3];
    TColor color[3];
    for (int k = 0; k < 3; ++k) {
      const TSurfaceVertex& vertex = surface.VertexAt(surface.TriangleList[t].Corner[k]);
      projector.ToPixel(run.GridToWorld(surface.Position(vertex)), corner[k]);
      const double light = std::fabs(TDraw3D::Intensity(surface.Normal(vertex), draw.Light));
      const auto shade = [&](std::uint8_t c) { return static_cast<std::uint8_t>(c * light); };
      color[k] = {shade(draw.SurfaceColor.Red), shade(draw.SurfaceColor.Green),
                  shade(draw.SurfaceColor.Blue)};
    }
    triangles.push_back(
        projector.Triangle(corner[0], corner[1], corner[2], color[0], color[1], color[2]));
  }
  return triangles;
}

void BM_FillRunTriangles(benchmark::State& state) {
  const char* const names[] = {"S1", "F2", "F3", "F4", "F5"};
  const bench::TWorkload& workload = bench::HandWrittenWorkload(names[state.range(0)]);
  const std::vector<TPreparedTriangle> triangles =
      RunTriangles(workload.Formula, static_cast<int>(state.range(1)));
  const bool twoCores = state.range(2) == 2;
  TCoreShare cores;
  TDraw3D draw;
  draw.InitImage(PictureSize, PictureSize);
  draw.InitMemoryImage(PictureSize, PictureSize);
  draw.ClearImage(255, 255, 230);
  for (auto _ : state) {
    if (twoCores) {
      draw.DrawTriangleBatch(
          triangles.size(),
          [&](int, std::size_t first, std::size_t count, TPreparedTriangle* out) {
            std::copy_n(triangles.data() + first, count, out);
          },
          0.5, &cores);
    } else {
      for (const TPreparedTriangle& t : triangles) {
        if (t.End != TTriangleEnd::Fill) continue;
        draw.FillTriangle(t.Corner[0], t.Corner[1], t.Corner[2], t.Color[0].Red, t.Color[0].Green,
                          t.Color[0].Blue, t.Color[1].Red, t.Color[1].Green, t.Color[1].Blue,
                          t.Color[2].Red, t.Color[2].Green, t.Color[2].Blue, 0.5);
      }
    }
    benchmark::DoNotOptimize(draw.Image.Bytes());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(workload.Name) + (twoCores ? " batch" : " one core"));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * triangles.size()));
}
BENCHMARK(BM_FillRunTriangles)
    ->ArgsProduct({{0, 2}, {25, 101}, {1, 2}})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tsurf
