// libFuzzer target: compiles the input as a formula and evaluates it at a few points, one
// at a time and as a small layer, against the node-by-node reference. Any difference in
// value bits, message or fault kind aborts. Also checks that the code-page conversion
// round-trips every byte string.
//
// fuzz/run.sh builds it as fuzz_formula and runs it from the seeds in fuzz/corpus/formula.
// A longer run by hand, new inputs going to a scratch folder:
//   build-fuzz/fuzz/fuzz_formula -max_len=512 -timeout=60 -max_total_time=600 WORK
//   fuzz/corpus/formula

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "formula/Calcul.h"
#include "formula/FormulaMath.h"  // SetPowerWorkAllowance
#include "formula/Reduction.h"

namespace {

using namespace tsurf;

// Points that meet the engine's edges: zero of both signs, the domain limits, huge and
// tiny magnitudes, the factorial limits, the trigonometric limit. Values next to 1 are
// left out: a whole power up to the 32-bit limit of such a base takes seconds (every
// step may change the last bit), which would only slow the search down.
constexpr double Points[] = {0,      -0.0,   1,       -1,    0.5,   -0.5,  2,      -3,
                             2.5,    1e-10,  9e-11,   1e-12, 2e-12, 1e300, -1e300, 1e154,
                             5e-324, 0x1p63, -0x1p63, 170,   171,   13,    0.06,   -2.94};
constexpr std::size_t PointCount = sizeof Points / sizeof Points[0];

// Eight powers at the per-power limit: about 0.1 s, well under fuzz/run.sh's time-out of
// 10 s even with the sanitizers' slowdown.
constexpr std::int64_t InputPowerWork = 8 * PowerWorkLimit;

struct TOutcome {
  double Value = 0;
  std::string Message = "stale";
  std::optional<TFaultKind> Fault;
};

[[noreturn]] void Differ(std::string_view formula, const char* what, double x, double y, double z) {
  std::fprintf(stderr, "engines differ (%s) for \"%.*s\" at (%.17g, %.17g, %.17g)\n", what,
               static_cast<int>(formula.size()), formula.data(), x, y, z);
  std::abort();
}

std::uint64_t Mix(std::uint64_t state) {
  state ^= state >> 33;
  state *= 0xff51afd7ed558ccdULL;
  state ^= state >> 33;
  return state;
}

// Returns false where the input's power allowance ran out, so nothing was compared.
bool CheckPoint(const std::string& formula, const TCompiledFormula& compiled, double x, double y,
                double z) {
  TCalculForm holder;
  holder.X = x, holder.Y = y, holder.Z = z;
  TOutcome literal, fast;
  try {
    detail::EvaluateLiterally(formula, holder, literal.Value, literal.Message);
  } catch (const TFloatFault& fault) {
    literal.Fault = fault.Kind();
  }
  try {
    compiled.Evaluate(holder, fast.Value, fast.Message);
  } catch (const TFloatFault& fault) {
    fast.Fault = fault.Kind();
  }
  if (detail::PowerWorkAllowanceSpent()) return false;
  if (literal.Fault != fast.Fault) Differ(formula, "fault", x, y, z);
  if (literal.Fault) return true;
  if (std::bit_cast<std::uint64_t>(literal.Value) != std::bit_cast<std::uint64_t>(fast.Value)) {
    Differ(formula, "value", x, y, z);
  }
  if (literal.Message != fast.Message) Differ(formula, "message", x, y, z);
  const bool syntax = literal.Message.rfind("Syntax error", 0) == 0;
  if (syntax != !compiled.SyntaxMessage().empty()) Differ(formula, "syntax check", x, y, z);
  return true;
}

void CheckLayer(const std::string& formula, const TCompiledFormula& compiled, std::uint64_t seed) {
  constexpr int nx = 3, ny = 4;
  double xs[nx], ys[ny];
  for (double& x : xs) x = Points[(seed = Mix(seed + 1)) % PointCount];
  for (double& y : ys) y = Points[(seed = Mix(seed + 1)) % PointCount];
  const double z = Points[Mix(seed + 1) % PointCount];
  double out[nx * ny];
  std::optional<TFaultKind> fault;
  TCalculForm holder;
  try {
    compiled.EvaluateLayer(holder, z, xs, nx, ys, ny, out, ny);
  } catch (const TFloatFault& thrown) {
    fault = thrown.Kind();
  }
  holder.Z = z;
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      holder.X = xs[i], holder.Y = ys[j];
      double value = 0;
      std::string message;
      try {
        detail::EvaluateLiterally(formula, holder, value, message);
      } catch (const TFloatFault& thrown) {
        if (detail::PowerWorkAllowanceSpent()) return;
        if (fault != thrown.Kind()) Differ(formula, "layer fault", xs[i], ys[j], z);
        return;
      }
      if (detail::PowerWorkAllowanceSpent()) return;
      if (std::bit_cast<std::uint64_t>(value) != std::bit_cast<std::uint64_t>(out[i * ny + j])) {
        Differ(formula, "layer value", xs[i], ys[j], z);
      }
    }
  }
  if (fault && !detail::PowerWorkAllowanceSpent()) {
    Differ(formula, "layer fault where the reference has none", 0, 0, z);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 512) return 0;
  const std::string formula(reinterpret_cast<const char*>(data), size);

  if (Utf8ToWindows1250(Windows1250ToUtf8(formula)) != formula) {
    std::fprintf(stderr, "code page round trip fails\n");
    std::abort();
  }

  // However many powers the input holds, their work together stays far below the time-out.
  // Where the cap cut the evaluations short, the engines may have stopped at different
  // powers, so there is nothing left to compare.
  detail::SetPowerWorkAllowance(InputPowerWork);
  const TCompiledFormula compiled(formula);
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  for (const std::uint8_t byte : formula) seed = Mix(seed ^ byte);
  for (int point = 0; point < 6; ++point) {
    const double x = Points[(seed = Mix(seed + 1)) % PointCount];
    const double y = Points[(seed = Mix(seed + 1)) % PointCount];
    const double z = Points[(seed = Mix(seed + 1)) % PointCount];
    if (!CheckPoint(formula, compiled, x, y, z)) return 0;
  }
  CheckLayer(formula, compiled, seed);
  return 0;
}
