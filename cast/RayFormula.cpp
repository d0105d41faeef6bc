/*
 * Holds one formula in two compiled forms: a point evaluator for values and gradients, and an
 * interval evaluator for enclosures over boxes. Both read the letters other than x, y and z as 0.
 * Pruning narrows only the interval form.
 */
#include "cast/RayFormula.h"

namespace tsurf {
namespace {

// The letters other than x, y and z read 0, as in a run's sampling.
const TCalculForm NoVariables;

TBox BoxOf(const TSpaceBox& box) {
  return {{box.Lower[0], box.Upper[0]}, {box.Lower[1], box.Upper[1]}, {box.Lower[2], box.Upper[2]}};
}

}  // namespace

TRayFormula::TRayFormula(std::string_view formula, const TParameterValues& parameters)
    : points_(formula, parameters), boxes_(formula, parameters) {}

TRayFormula TRayFormula::PrunedFor(const TSpaceBox& box) const {
  // points_ passes through unchanged, so the pruned copy gives the same values and gradients
  // everywhere.
  return {points_, boxes_.PrunedFor(NoVariables, BoxOf(box))};
}

TPointValue TRayFormula::Value(const TVector3& p, TRayScratch& scratch) const {
  TPointValue result;
  result.Defined = points_.Value(NoVariables, {p.x, p.y, p.z}, result.Value, scratch.Values);
  return result;
}

TEnclosure TRayFormula::Enclose(const TSpaceBox& box) const {
  const TBoxEnclosure enclosure = boxes_.EvaluateBox(NoVariables, BoxOf(box));
  // A failed enclosure is reported as AllUndefined, which makes ExcludesZero true for the whole
  // box.
  if (enclosure.Fails()) return {0, 0, true};
  return {enclosure.Value.Lo, enclosure.Value.Hi, false};
}

TVector3 TRayFormula::Gradient(const TVector3& p) const {
  const TGradient gradient = points_.Gradient(NoVariables, {p.x, p.y, p.z});
  // Where no gradient exists, the zero vector comes back.
  if (!gradient.HasValue()) return {};
  return {gradient.Dx, gradient.Dy, gradient.Dz};
}

}  // namespace tsurf
