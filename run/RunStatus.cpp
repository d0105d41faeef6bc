/*
 * Builds short texts from a run's progress reading, its outcome and its input fields. Each
 * function reads only its argument and keeps no state between calls, so they need no order.
 */
#include "run/RunStatus.h"

#include <cmath>
#include <numbers>

#include "run/NumberText.h"
#include "run/ViewChange.h"

namespace tsurf {

std::string RunProgressText(const TRunProgress::TReading& progress) {
  const std::string done = std::to_string(progress.Done);
  const std::string total = std::to_string(progress.Total);
  switch (progress.Stage) {
    case TRunStage::Reading:
      return "Reading the fields";
    case TRunStage::Sampling:
      return "Sampling: " + done + " of " + total + " layers";
    case TRunStage::Polygonising:
      return "Polygonising";
    case TRunStage::Drawing:
      return "Drawing: " + done + " of " + total + " triangles";
    // The per cent is whole tiles by integer division: Done 31 of Total 50 gives 3100 / 50 = 62. A
    // Total of 0 gives 0 rather than dividing by zero.
    case TRunStage::Casting:
      return "Fine picture: " +
             std::to_string(progress.Total > 0 ? progress.Done * 100 / progress.Total : 0) +
             " % of the tiles";
  }
  // Reached only when Stage holds a value that no case above lists.
  return {};
}

std::string RunOutcomeText(const TRunOutcome& outcome) {
  if (outcome.End != TRunEnd::Finished) return outcome.Message;
  std::string text;
  // The node counts lead the text only when the outcome holds them; otherwise it begins with the
  // triangle count.
  if (outcome.Nodes) {
    const auto& nodes = *outcome.Nodes;
    text = std::to_string(nodes[0]) + " x " + std::to_string(nodes[1]) + " x " +
           std::to_string(nodes[2]) + " nodes, ";
  }
  // std::lround rounds halves away from zero, so 12.5 ms is shown as 13.
  const long milliseconds = std::lround(outcome.Milliseconds.Total);
  // The fine look names neither nodes nor triangles, even when the outcome holds node counts.
  if (outcome.Look == TLook::Fine) return "Fine picture, " + std::to_string(milliseconds) + " ms";
  return text + std::to_string(outcome.TriangleCount) + " triangles, " +
         std::to_string(milliseconds) + " ms";
}

std::vector<std::string> RunFieldNotes(const TRunParameters& parameters) {
  std::vector<std::string> notes;
  // A formula of blanks only counts as empty.
  if (TrimBlanks(parameters.Formula).empty()) {
    notes.push_back("The formula is empty: nothing to draw");
  }
  // The eye stands at Center Dist from the origin in the direction of the two angles.
  constexpr double Degree = std::numbers::pi / 180;
  // Angles come in degrees. Alfa turns the eye about the z axis and beta lifts it: alfa 0, beta 0
  // and Center Dist 10 put the eye at (10, 0, 0).
  const double alfa = parameters.ViewAlfa * Degree, beta = parameters.ViewBeta * Degree;
  const double eye[3] = {parameters.CenterDist * std::cos(alfa) * std::cos(beta),
                         parameters.CenterDist * std::sin(alfa) * std::cos(beta),
                         parameters.CenterDist * std::sin(beta)};
  const double lower[3] = {parameters.DefX1, parameters.DefY1, parameters.DefZ1};
  const double upper[3] = {parameters.DefX2, parameters.DefY2, parameters.DefZ2};
  bool inside = true;
  for (int axis = 0; axis < 3; ++axis) {
    // Both bounds are inclusive, and all three axes must hold. With x from -5 to 5, the eye at
    // (10, 0, 0) lies outside.
    inside = inside && eye[axis] >= lower[axis] && eye[axis] <= upper[axis];
  }
  if (inside) {
    notes.push_back("the eye (Center Dist " + ViewNumberText(parameters.CenterDist) +
                    ") lies inside the box: what lies behind the eye is not drawn");
  }
  // Allowed, and the triangles are counted, but not one of them shows (the run holds the
  // field's per cent as a fraction).
  if (parameters.Transparency >= 1) {
    notes.push_back("at Transparency 100 the surface lets everything through: none of it is seen");
  }
  return notes;
}

}  // namespace tsurf
