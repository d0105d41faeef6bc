#include "run/RunStatus.h"

#include <cmath>

namespace tsurf {

std::string RunProgressText(const TRunProgress::TReading& progress) {
  const std::string done = std::to_string(progress.Done);
  const std::string total = std::to_string(progress.Total);
  switch (progress.Stage) {
    case TRunStage::Reading:
      return "Reading the fields";
    case TRunStage::Sampling:
      return "Sampling: layer " + done + " of " + total;
    case TRunStage::Polygonising:
      return "Polygonising";
    case TRunStage::Drawing:
      return "Drawing: " + done + " of " + total + " triangles";
    case TRunStage::Casting:
      return "Fine picture: " +
             std::to_string(progress.Total > 0 ? progress.Done * 100 / progress.Total : 0) +
             " % of the tiles";
  }
  return {};
}

std::string RunOutcomeText(const TRunOutcome& outcome) {
  if (outcome.End != TRunEnd::Finished) return outcome.Message;
  std::string text;
  if (outcome.Nodes) {
    const auto& nodes = *outcome.Nodes;
    text = std::to_string(nodes[0]) + " x " + std::to_string(nodes[1]) + " x " +
           std::to_string(nodes[2]) + " nodes, ";
  }
  const long milliseconds = std::lround(outcome.Milliseconds.Total);
  if (outcome.Look == TLook::Fine) return "Fine picture, " + std::to_string(milliseconds) + " ms";
  return text + std::to_string(outcome.TriangleCount) + " triangles, " +
         std::to_string(milliseconds) + " ms";
}

}  // namespace tsurf
