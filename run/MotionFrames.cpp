#include "run/MotionFrames.h"

#include <string>

#include "run/NumberText.h"
#include "surface/Surface.h"  // GridNodesMax

namespace tsurf {

TPanelCopy MotionPanel(const TPanelReader& panel) {
  TPanelCopy copy(panel);
  const TIntegerReading nodes = TextToInteger(TrimBlanks(copy.FieldText(TPanelField::NodalPoints)));
  // Beyond the grid's size the exact run refuses; so does the frame.
  if (nodes.IsNumber && nodes.Value > MotionNodesMax && nodes.Value <= GridNodesMax) {
    copy.SetFieldText(TPanelField::NodalPoints, std::to_string(MotionNodesMax));
  }
  return copy;
}

}  // namespace tsurf
