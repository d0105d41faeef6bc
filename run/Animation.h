#pragma once
// Animations: one input of the panel stepped from a value toward another over K frames,
// each frame the picture of a plain run with that input's text. tsurf-render's --animate
// and the desktop's Animate... both step through it.

#include <optional>
#include <string>
#include <string_view>

#include "run/RunParameters.h"

namespace tsurf {

// What an animation steps: a view field, the transparency or a parameter.
enum class TAnimatedInput {
  Alfa,
  Beta,
  LightAlfa,
  LightBeta,
  Dist,
  Transparency,
  ParameterA,
  ParameterB,
  ParameterC,
  ParameterD,
};
inline constexpr int AnimatedInputCount = 10;

// "alfa", "beta", "light-alfa", "light-beta", "dist", "transparency", "a" to "d".
const char* AnimatedInputName(TAnimatedInput input);
// The input of a name as above, in either case; empty for another name.
std::optional<TAnimatedInput> AnimatedInputOfName(std::string_view name);
// Whether the views of every frame share one grid: only the surface's inputs (the
// parameters) make a new grid per frame.
bool ChangesOnlyTheView(TAnimatedInput input);

inline constexpr int AnimationFramesMin = 2;
inline constexpr int AnimationFramesMax = 3600;

struct TAnimation {
  TAnimatedInput Input = TAnimatedInput::Alfa;
  double From = 0;
  double To = 0;
  int Frames = AnimationFramesMin;  // AnimationFramesMin .. AnimationFramesMax
};

// Frame k's value, From + (To - From) x k / Frames in double, so that a loop from 0 to 360
// does not repeat its first frame.
double FrameValue(const TAnimation& animation, int frame);

// The text frame k types into its input: a viewing angle rounded to whole degrees (halves
// to even), as its spin edit holds it; any other value as the shortest text that reads
// back as the same double. Empty when an angle does not fit a whole number of 32 bits.
std::string FrameText(const TAnimation& animation, int frame);

// The panel of frame k: panel as it reads, with the animated input's text replaced.
class TFramePanel : public TPanelReader {
 public:
  TFramePanel(const TPanelReader& panel, const TAnimation& animation, int frame);

  std::string FieldText(TPanelField field) const override;
  bool ShowAxes() const override { return panel_.ShowAxes(); }
  bool SkipUndefined() const override { return panel_.SkipUndefined(); }
  bool AxisLabels() const override { return panel_.AxisLabels(); }
  std::string ParameterText(int index) const override;
  TLook Look() const override { return panel_.Look(); }

 private:
  const TPanelReader& panel_;
  TAnimatedInput input_;
  std::string text_;
};

}  // namespace tsurf
