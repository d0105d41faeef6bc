#pragma once
// The formula at points for the fine outputs (the fine mesh, the fine picture), which need
// not give the default pipeline's bits: the compiled program with sine, cosine and tangent
// taken from the double functions, within about a unit in the last place of the engine's
// extended ones and a tenth of their cost (whose reduction of every argument beyond pi/4
// took most of a fine mesh's time); every other operation is the engine's own. Where the
// engine would give a domain message or a fault, these give no value.
//
// The box enclosures of TIntervalFormula hold these values too: they widen each wave by far
// more than the two functions differ, and every other operation is the same.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "formula/Calcul.h"           // TCalculForm, TCompiledFormula, TParameterValues
#include "formula/IntervalFormula.h"  // TGradient, TPoint

namespace tsurf {

namespace detail {
struct TProgram;
struct TLinePlan;
}  // namespace detail

// Copies share the program; every const member may run on several threads at once.
class TFastFormula {
 public:
  // The same formula and parameters as a compiled one.
  explicit TFastFormula(const TCompiledFormula& compiled);
  TFastFormula(std::string_view formula, const TParameterValues& parameters);

  // The value at point, the other variables from variables; false where the formula is
  // undefined there or faults. scratch is the calling thread's working memory.
  bool Value(const TCalculForm& variables, const TPoint& point, double& value,
             std::vector<double>& scratch) const;

  // The value and partials at point, with TIntervalFormula::EvaluateGradient's contract.
  TGradient Gradient(const TCalculForm& variables, const TPoint& point) const;

  // f along one line parallel to an axis, for a search along a grid's edge: what does not
  // depend on the coordinate along the line is worked out once by StartLine, and each
  // LineValue after it runs only the rest. Working memory of one thread.
  struct TLine {
    std::vector<double> Slots;
    int Axis = 0;
    bool Undefined = false;  // at every point of the line
  };
  // Starts line through point parallel to axis (0 x, 1 y, 2 z), the other variables from
  // variables.
  void StartLine(const TCalculForm& variables, const TPoint& point, int axis, TLine& line) const;
  // Value at line's point with its coordinate along the axis set to at, bit for bit.
  bool LineValue(TLine& line, double at, double& value) const;

  // One z layer, with TCompiledFormula::EvaluateLayer's contract (a fault throws).
  void EvaluateLayer(const TCalculForm& variables, double z, const double* xs, int nx,
                     const double* ys, int ny, double* out, std::size_t rowStride,
                     std::uint8_t* errors = nullptr) const;

 private:
  std::shared_ptr<const detail::TProgram> program_;
  std::shared_ptr<const detail::TLinePlan> lines_;
};

}  // namespace tsurf
