#include "cast/RayFormula.h"

#include <cmath>

#include "formula/FormulaText.h"

namespace tsurf {
namespace {

using detail::TInstruction;
using detail::TOpCode;

TBox BoxOf(const TSpaceBox& box) {
  return {{box.Lower[0], box.Upper[0]}, {box.Lower[1], box.Upper[1]}, {box.Lower[2], box.Upper[2]}};
}

// Sine, cosine and tangent in double: the extended functions' reduction of arguments
// beyond 3 pi / 4 made a point of F3 cost three times as much. They differ from the
// engine's by about a unit in the last place, which moves a crossing by as little; the
// other operations are the engine's own.
bool IsTrigonometric(const TInstruction& step) {
  return step.Op == TOpCode::Function &&
         (step.Function == SineCode || step.Function == CosineCode || step.Function == TangentCode);
}

// The sine, cosine or tangent of v, with the engine's rule for huge arguments (0) and
// its domain check; false where the tangent is undefined.
bool Trigonometric(unsigned char code, double v, double& out) {
  const bool huge = std::fabs(v) >= 0x1p63;
  const double sine = huge ? 0.0 : std::sin(v), cosine = huge ? 0.0 : std::cos(v);
  if (code == SineCode) {
    out = sine;
  } else if (code == CosineCode) {
    out = cosine;
  } else {
    if (cosine == 0) return false;
    out = sine / cosine;
  }
  return true;
}

}  // namespace

TRayFormula::TRayFormula(std::string_view formula, const TParameterValues& parameters)
    : program_(
          std::make_shared<const detail::TProgram>(detail::CompileFormula(formula, &parameters))),
      boxes_(formula, parameters) {}

TRayFormula TRayFormula::PrunedFor(const TSpaceBox& box) const {
  return {program_, boxes_.PrunedFor(TCalculForm{}, BoxOf(box))};
}

TPointValue TRayFormula::Value(const TVector3& p, TRayScratch& scratch) const {
  const detail::TProgram& program = *program_;
  if (program.NumberFault || !program.SyntaxMessage.empty()) return {};
  std::vector<double>& slots = scratch.Values;
  slots.resize(program.Slots.size());
  for (std::size_t slot = 0; slot < program.Slots.size(); ++slot) {
    const detail::TSlotInfo& info = program.Slots[slot];
    if (!info.IsLeaf) continue;
    slots[slot] = info.Letter == 'X'   ? p.x
                  : info.Letter == 'Y' ? p.y
                  : info.Letter == 'Z' ? p.z
                  : info.Letter != 0   ? 0.0
                                       : info.Constant;
  }
  for (const TInstruction* step = program.Instructions.data(); step->Op != TOpCode::End; ++step) {
    const double a = slots[static_cast<std::size_t>(step->A)];
    double& out = slots[static_cast<std::size_t>(step->Out)];
    if (IsTrigonometric(*step)) {
      if (!Trigonometric(step->Function, a, out) || !std::isfinite(out)) return {};
      continue;
    }
    const detail::TEvent event =
        detail::ExecuteInstruction(*step, a, slots[static_cast<std::size_t>(step->B)], out);
    if (event != detail::NoEvent) return {};
  }
  return {slots[static_cast<std::size_t>(program.Result)], true};
}

TEnclosure TRayFormula::Enclose(const TSpaceBox& box) const {
  const TBoxEnclosure enclosure = boxes_.EvaluateBox(TCalculForm{}, BoxOf(box));
  if (enclosure.Fails()) return {0, 0, true};
  return {enclosure.Value.Lo, enclosure.Value.Hi, false};
}

TVector3 TRayFormula::Gradient(const TVector3& p) const {
  const TGradient gradient = boxes_.EvaluateGradient(TCalculForm{}, {p.x, p.y, p.z});
  if (!gradient.HasValue()) return {};
  return {gradient.Dx, gradient.Dy, gradient.Dz};
}

}  // namespace tsurf
