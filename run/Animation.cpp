/*
 * Maps each animated input either to the panel field it stands for or to a parameter index, and
 * derives a frame's value and its text. TFramePanel wraps a panel reader and answers every query
 * from it, except the animated input's, which gets the frame's text. View inputs are replaced
 * through FieldText and parameters through ParameterText, so each frame overrides exactly one
 * query. TFramePanel keeps a reference to the wrapped panel, which must outlive it.
 */
#include "run/Animation.h"

#include <cctype>
#include <charconv>

#include "base/Numeric.h"

namespace tsurf {
namespace {

// An empty result marks a parameter; ChangesOnlyTheView and TFramePanel::ParameterText both rely
// on this.
std::optional<TPanelField> FieldOf(TAnimatedInput input) {
  switch (input) {
    case TAnimatedInput::Alfa:
      return TPanelField::ViewAlfa;
    case TAnimatedInput::Beta:
      return TPanelField::ViewBeta;
    case TAnimatedInput::LightAlfa:
      return TPanelField::AlfaLight;
    case TAnimatedInput::LightBeta:
      return TPanelField::BetaLight;
    case TAnimatedInput::Dist:
      return TPanelField::CenterDist;
    case TAnimatedInput::Transparency:
      return TPanelField::Transparency;
    default:
      return std::nullopt;
  }
}

// Relies on ParameterA to ParameterD being consecutive enumerators: ParameterC gives 2. A view
// input gives a negative index, which is why ParameterText checks FieldOf first.
int ParameterIndexOf(TAnimatedInput input) {
  return static_cast<int>(input) - static_cast<int>(TAnimatedInput::ParameterA);
}

}  // namespace

const char* AnimatedInputName(TAnimatedInput input) {
  switch (input) {
    case TAnimatedInput::Alfa:
      return "alfa";
    case TAnimatedInput::Beta:
      return "beta";
    case TAnimatedInput::LightAlfa:
      return "light-alfa";
    case TAnimatedInput::LightBeta:
      return "light-beta";
    case TAnimatedInput::Dist:
      return "dist";
    case TAnimatedInput::Transparency:
      return "transparency";
    case TAnimatedInput::ParameterA:
      return "a";
    case TAnimatedInput::ParameterB:
      return "b";
    case TAnimatedInput::ParameterC:
      return "c";
    case TAnimatedInput::ParameterD:
      return "d";
  }
  return "";
}

std::optional<TAnimatedInput> AnimatedInputOfName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Tries each index below AnimatedInputCount, so that count must match the enumerators:
  // "Light-Alfa" lowers to "light-alfa" and yields LightAlfa.
  for (int index = 0; index < AnimatedInputCount; ++index) {
    const auto input = static_cast<TAnimatedInput>(index);
    if (lower == AnimatedInputName(input)) return input;
  }
  return std::nullopt;
}

bool ChangesOnlyTheView(TAnimatedInput input) { return FieldOf(input).has_value(); }

double FrameValue(const TAnimation& animation, int frame) {
  // From 0, To 360, Frames 4: frame 1 gives 90 and frame 3 gives 270. Only frame 4 would give 360.
  return animation.From + (animation.To - animation.From) * frame / animation.Frames;
}

std::string FrameText(const TAnimation& animation, int frame) {
  const double value = FrameValue(animation, frame);
  // Only the view angles are rounded, so the light angles keep their fractions: 22.5 gives "22"
  // for Alfa.
  if (animation.Input == TAnimatedInput::Alfa || animation.Input == TAnimatedInput::Beta) {
    const std::optional<std::int32_t> degrees = RoundHalfEven(value);
    return degrees ? std::to_string(*degrees) : std::string();
  }
  char text[32];
  // std::to_chars without a format writes the shortest text that reads back as the same double.
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

TFramePanel::TFramePanel(const TPanelReader& panel, const TAnimation& animation, int frame)
    : panel_(panel), input_(animation.Input), text_(FrameText(animation, frame)) {}

std::string TFramePanel::FieldText(TPanelField field) const {
  // An empty FieldOf never equals a field, so a parameter animation passes every field through.
  return FieldOf(input_) == field ? text_ : panel_.FieldText(field);
}

std::string TFramePanel::ParameterText(int index) const {
  return !FieldOf(input_) && ParameterIndexOf(input_) == index ? text_
                                                               : panel_.ParameterText(index);
}

}  // namespace tsurf
