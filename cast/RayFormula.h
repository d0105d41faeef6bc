#pragma once
// The formula as the fine picture asks it: its value at a point, an enclosure of its values
// over a box of space (the interval engine's, pruned for the box it is narrowed to), and
// its gradient.

#include <string_view>
#include <utility>
#include <vector>

#include "base/Vector3.h"
#include "formula/Calcul.h"  // TParameterValues
#include "formula/FastFormula.h"
#include "formula/IntervalFormula.h"

namespace tsurf {

// An axis-aligned box of space, lower and upper bound per axis, in world coordinates.
struct TSpaceBox {
  double Lower[3] = {};
  double Upper[3] = {};
};

// The formula's value at a point, or none: a domain error there (the formula is
// undefined) or a floating-point fault, which the fine picture treats alike, as a place
// without surface.
struct TPointValue {
  double Value = 0;
  bool Defined = false;
};

// What the formula may take over a box: every defined value at a point of the box lies in
// Lower..Upper. AllUndefined: no point of the box has a value.
struct TEnclosure {
  double Lower = 0;
  double Upper = 0;
  bool AllUndefined = false;
  // True when no point of the box can lie on the surface.
  bool ExcludesZero() const { return AllUndefined || Lower > 0 || Upper < 0; }
};

// Working memory of one thread: one per core, each on its own cache line, so that one core's
// writes never take the other's line away.
struct alignas(64) TRayScratch {
  std::vector<double> Values;
};

class TRayFormula {
 public:
  // The formula compiled with the parameters' values, as a surface run compiles it; the
  // other letters read 0, as in a run's sampling.
  TRayFormula(std::string_view formula, const TParameterValues& parameters);

  // The same formula whose enclosures leave out what box settles (the engine's pruning):
  // for boxes inside box only. Points and gradients are the same anywhere.
  TRayFormula PrunedFor(const TSpaceBox& box) const;

  // The value at p: TFastFormula's (the engine's, except sine, cosine and tangent in
  // double), with the engine's faults as undefined.
  TPointValue Value(const TVector3& p, TRayScratch& scratch) const;

  // The engine's enclosure of the values over box, certified against its point values.
  TEnclosure Enclose(const TSpaceBox& box) const;

  // The gradient at p, TFastFormula's; zero where the formula is undefined at p.
  TVector3 Gradient(const TVector3& p) const;

 private:
  TRayFormula(TFastFormula points, TIntervalFormula boxes)
      : points_(std::move(points)), boxes_(std::move(boxes)) {}

  TFastFormula points_;
  TIntervalFormula boxes_;
};

}  // namespace tsurf
