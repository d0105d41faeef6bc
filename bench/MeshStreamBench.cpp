// The fine mesh's writing alone: the gyroid F3 over -3..3 cut once at R = 200 (open and
// closed, about 290 k and 350 k triangles in 13 pieces), its pieces then handed again and
// again to the file stream of each format, through the watertight tally as tsurf-render
// --stats hands them, and to the tally alone:
//   build/bench/tsurf_bench --benchmark_filter=BM_FineMesh

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "files/MeshStreamFile.h"
#include "formula/Calcul.h"
#include "surface/FineMesh.h"

namespace tsurf {
namespace {

constexpr const char* F3 = "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)";

// A fine mesh kept as the pieces it was cut in.
class TKeptPieces : public TMeshStream {
 public:
  struct TPiece {
    std::vector<TVector3> Positions;
    std::vector<TMeshNormal> Normals;
    std::vector<std::array<std::uint32_t, 3>> Triangles;
  };
  bool Add(const TMeshPiece& piece) override {
    Pieces.push_back({{piece.Positions.begin(), piece.Positions.end()},
                      {piece.Normals.begin(), piece.Normals.end()},
                      {piece.Triangles.begin(), piece.Triangles.end()}});
    Triangles += piece.Triangles.size();
    return true;
  }
  bool HandTo(TMeshStream& stream) const {
    for (const TPiece& piece : Pieces) {
      if (!stream.Add({piece.Positions, piece.Normals, piece.Triangles})) return false;
    }
    return true;
  }
  std::vector<TPiece> Pieces;
  std::size_t Triangles = 0;
};

// The gyroid's pieces, cut once for every benchmark (with normals, which only some
// formats write).
const TKeptPieces& Gyroid(bool closed) {
  static const auto cut = [](TMeshClosure closure) {
    TKeptPieces kept;
    const TCompiledFormula formula(F3, TParameterValues{1, 1, 1, 1});
    TFineMeshRequest request;
    request.Lower = {-3, -3, -3};
    request.Upper = {3, 3, 3};
    request.Resolution = 200;
    request.Closure = closure;
    request.Scale = 10;
    TFineMeshFigures figures;
    CutFineMesh(formula, TCalculForm{}, request, kept, figures);
    return kept;
  };
  static const TKeptPieces open = cut(TMeshClosure::Open);
  static const TKeptPieces solid = cut(TMeshClosure::ClosedAtBox);
  return closed ? solid : open;
}

// Arguments: the format (TMeshFormat), closed (1) or open (0).
void BM_FineMeshWrite(benchmark::State& state) {
  const auto format = static_cast<TMeshFormat>(state.range(0));
  const TKeptPieces& pieces = Gyroid(state.range(1) != 0);
  const std::string path = "/tmp/tsurf-bench-" + std::to_string(::getpid()) + ".mesh";
  std::string error;
  for (auto _ : state) {
    bool watertight = false;
    const bool written = WriteMeshStream(path, format, error, [&](TMeshStream& stream) {
      TWatertightCheck check(stream);
      const bool handed = pieces.HandTo(check);
      watertight = check.Watertight();
      return handed;
    });
    if (!written) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(watertight);
  }
  std::remove(path.c_str());
  const char* const names[] = {"PLY", "OBJ", "STL", "3MF"};
  state.SetLabel(std::string(names[state.range(0)]) + (state.range(1) ? " closed" : " open"));
  state.counters["triangles"] = static_cast<double>(pieces.Triangles);
}

class TNoStream : public TMeshStream {
 public:
  bool Add(const TMeshPiece&) override { return true; }
};

// Argument: closed (1) or open (0).
void BM_FineMeshTally(benchmark::State& state) {
  const TKeptPieces& pieces = Gyroid(state.range(0) != 0);
  for (auto _ : state) {
    TNoStream nowhere;
    TWatertightCheck check(nowhere);
    pieces.HandTo(check);
    benchmark::DoNotOptimize(check.Watertight());
  }
  state.SetLabel(state.range(0) ? "closed" : "open");
  state.counters["triangles"] = static_cast<double>(pieces.Triangles);
}

void WriteArguments(benchmark::internal::Benchmark* benchmark) {
  for (const TMeshFormat format :
       {TMeshFormat::Stl, TMeshFormat::Ply, TMeshFormat::Obj, TMeshFormat::ThreeMf}) {
    benchmark->Args({static_cast<long>(format), 0});
  }
  benchmark->Args({static_cast<long>(TMeshFormat::Stl), 1});
}

BENCHMARK(BM_FineMeshWrite)->Apply(WriteArguments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FineMeshTally)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tsurf
