/*
 * Checks and reads the panel's field texts into run parameters, and derives y2 of the 2-D window
 * and the common grid step. Each field has a kind that decides how its text is checked and read.
 * CheckRunParameters is meant to run before ReadRunParameters, which writes the window and light
 * values into the view state as it reads them.
 */
#include "run/RunParameters.h"

#include <cmath>

#include "base/Numeric.h"
#include "render/ViewState.h"
#include "run/NumberText.h"

namespace tsurf {
namespace {

enum class TFieldKind { Formula, Real48, Integer, Percent, Spin, Real };

// The default case covers the four window fields and the six definition-set fields, which are read
// with six-byte rounding.
TFieldKind KindOf(TPanelField field) {
  switch (field) {
    case TPanelField::Formula:
      return TFieldKind::Formula;
    case TPanelField::NodalPoints:
      return TFieldKind::Integer;
    case TPanelField::Transparency:
      return TFieldKind::Percent;
    case TPanelField::ViewAlfa:
    case TPanelField::ViewBeta:
      return TFieldKind::Spin;
    case TPanelField::AlfaLight:
    case TPanelField::BetaLight:
    case TPanelField::CenterDist:
      return TFieldKind::Real;
    default:
      return TFieldKind::Real48;
  }
}

// Trims, reads and rounds to six-byte precision. A text that faults on reading throws TFloatFault
// out of here.
double ReadReal48(const TPanelReader& panel, TPanelField field) {
  return RoundToReal48(TextToReal(TrimBlanks(panel.FieldText(field))).Value);
}

// Whether an integer field's text is a number with a fractional part, such as "25.5".
bool IsFraction(std::string_view text) {
  if (!IsRealText(text)) return false;
  try {
    const double value = TextToReal(text).Value;
    // "25.5" gives true, "25" gives false, and an infinite value gives false.
    return std::isfinite(value) && value != std::trunc(value);
  } catch (const TFloatFault&) {
    // A text too large to read is reported as "not a number" rather than "not a whole number".
    return false;
  }
}

// Read at full double precision, with no six-byte rounding. This serves the light angles, the
// centre distance and the transparency.
double ReadReal(const TPanelReader& panel, TPanelField field) {
  return TextToReal(TrimBlanks(panel.FieldText(field))).Value;
}

}  // namespace

// The base reader's parameters all read "1", the same texts TPanelCopy starts with.
std::string TPanelReader::ParameterText(int) const { return "1"; }

// Index 0 gives 'a' and index 3 gives 'd'.
char ParameterName(int index) { return static_cast<char>('a' + index); }

std::string ParameterLabel(int index) { return std::string("Parameter ") + ParameterName(index); }

const char* PanelFieldLabel(TPanelField field) {
  switch (field) {
    case TPanelField::Formula:
      return "Formula";
    case TPanelField::WindowX1:
      return "2-D Scale x (left)";
    case TPanelField::WindowX2:
      return "2-D Scale x (right)";
    case TPanelField::WindowY1:
      return "2-D Scale y (lower)";
    case TPanelField::WindowY2:
      return "2-D Scale y (upper)";
    case TPanelField::DefX1:
      return "Definition Set x (lower)";
    case TPanelField::DefX2:
      return "Definition Set x (upper)";
    case TPanelField::DefY1:
      return "Definition Set y (lower)";
    case TPanelField::DefY2:
      return "Definition Set y (upper)";
    case TPanelField::DefZ1:
      return "Definition Set z (lower)";
    case TPanelField::DefZ2:
      return "Definition Set z (upper)";
    case TPanelField::NodalPoints:
      return "No of Nodal Points";
    case TPanelField::Transparency:
      return "Transparency";
    case TPanelField::ViewAlfa:
      return "Perspective Horizont. angle";
    case TPanelField::ViewBeta:
      return "Perspective Vertical angle";
    case TPanelField::AlfaLight:
      return "Light Horizont. angle";
    case TPanelField::BetaLight:
      return "Light Vertical angle";
    case TPanelField::CenterDist:
      return "Center Dist";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

const char* DesignFieldText(TPanelField field) {
  switch (field) {
    case TPanelField::Formula:
      return "x^2+y^2-1";
    case TPanelField::WindowX1:
      return "-4";
    case TPanelField::WindowX2:
      return "4";
    case TPanelField::WindowY1:
      return "-4";
    case TPanelField::WindowY2:
      return "4";
    case TPanelField::DefX1:
      return "-3";
    case TPanelField::DefX2:
      return "3";
    case TPanelField::DefY1:
      return "-3";
    case TPanelField::DefY2:
      return "3";
    case TPanelField::DefZ1:
      return "-3";
    case TPanelField::DefZ2:
      return "3";
    case TPanelField::NodalPoints:
      return "25";
    case TPanelField::Transparency:
      return "50";
    case TPanelField::ViewAlfa:
      return "30";
    case TPanelField::ViewBeta:
      return "30";
    case TPanelField::AlfaLight:
      return "30";
    case TPanelField::BetaLight:
      return "30";
    case TPanelField::CenterDist:
      return "15";
  }
  return "";
}

const char* LookName(TLook look) { return look == TLook::Fine ? "fine" : "mesh"; }

std::optional<TLook> LookOfName(std::string_view name) {
  if (name == "mesh") return TLook::Mesh;
  if (name == "fine") return TLook::Fine;
  return std::nullopt;
}

// The flags and look keep their in-class defaults, and the parameter texts start as "1".
TPanelCopy::TPanelCopy() {
  for (int index = 0; index < PanelFieldCount; ++index) {
    texts_[static_cast<std::size_t>(index)] = DesignFieldText(static_cast<TPanelField>(index));
  }
}

// Copies every field text, every parameter text and the four settings. Later reads, on any thread,
// touch only this copy and never the panel.
TPanelCopy::TPanelCopy(const TPanelReader& panel)
    : showAxes_(panel.ShowAxes()),
      skipUndefined_(panel.SkipUndefined()),
      axisLabels_(panel.AxisLabels()),
      look_(panel.Look()) {
  for (int index = 0; index < PanelFieldCount; ++index) {
    texts_[static_cast<std::size_t>(index)] = panel.FieldText(static_cast<TPanelField>(index));
  }
  for (int index = 0; index < ParameterCount; ++index) {
    parameterTexts_[static_cast<std::size_t>(index)] = panel.ParameterText(index);
  }
}

// Fields are checked in enumeration order, then transparency's range, then the parameters. The
// first problem found is the only one reported.
std::string CheckRunParameters(const TPanelReader& panel) {
  for (int index = 0; index < PanelFieldCount; ++index) {
    const auto field = static_cast<TPanelField>(index);
    const TFieldKind kind = KindOf(field);
    // The formula has its own check; a spin edit's text that is not an integer counts as 0.
    if (kind == TFieldKind::Formula || kind == TFieldKind::Spin) continue;
    const std::string text = panel.FieldText(field);
    const std::string_view trimmed = TrimBlanks(text);
    // Integer fields must read as an integer, while every other checked kind only needs text that
    // reads as a real number.
    const bool isNumber =
        kind == TFieldKind::Integer ? TextToInteger(trimmed).IsNumber : IsRealText(trimmed);
    if (!isNumber) {
      // For "25.5" in the nodal points field, the message is: No of Nodal Points: "25.5" is not a
      // whole number.
      const char* what =
          kind == TFieldKind::Integer && IsFraction(trimmed) ? "a whole number" : "a number";
      // The message quotes the untrimmed text, so blanks the user typed show inside the quotes.
      return std::string(PanelFieldLabel(field)) + ": \"" + text + "\" is not " + what + ".";
    }
  }
  // A share of the light let through: beyond its ends the blending would brighten or
  // darken past the colours it mixes.
  // A number beyond the double range is left to the reading, which faults on it.
  const std::string transparency = panel.FieldText(TPanelField::Transparency);
  try {
    // The negated test also rejects NaN, since every comparison with NaN is false. A text of "150"
    // is refused with the message that it must lie in 0..100.
    if (const double value = TextToReal(TrimBlanks(transparency)).Value;
        !(value >= TransparencyMin && value <= TransparencyMax)) {
      return std::string(PanelFieldLabel(TPanelField::Transparency)) + ": \"" + transparency +
             "\" must lie in 0..100.";
    }
  } catch (const TFloatFault&) {
  }
  // Parameters are only tested for being real numbers. Any value is accepted, with no range check.
  for (int index = 0; index < ParameterCount; ++index) {
    const std::string text = panel.ParameterText(index);
    if (!IsRealText(TrimBlanks(text))) {
      return ParameterLabel(index) + ": \"" + text + "\" is not a number.";
    }
  }
  return {};
}

// The window values reach view as soon as each is read. If a later field throws, view keeps the
// window values already read.
TRunParameters ReadRunParameters(const TPanelReader& panel, TViewState& view) {
  TRunParameters parameters;
  parameters.Formula = panel.FieldText(TPanelField::Formula);
  parameters.WindowX1 = view.WindowX1 = ReadReal48(panel, TPanelField::WindowX1);
  parameters.WindowX2 = view.WindowX2 = ReadReal48(panel, TPanelField::WindowX2);
  parameters.WindowY1 = view.WindowY1 = ReadReal48(panel, TPanelField::WindowY1);
  parameters.WindowY2 = view.WindowY2 = ReadReal48(panel, TPanelField::WindowY2);
  parameters.DefX1 = ReadReal48(panel, TPanelField::DefX1);
  parameters.DefX2 = ReadReal48(panel, TPanelField::DefX2);
  parameters.DefY1 = ReadReal48(panel, TPanelField::DefY1);
  parameters.DefY2 = ReadReal48(panel, TPanelField::DefY2);
  parameters.DefZ1 = ReadReal48(panel, TPanelField::DefZ1);
  parameters.DefZ2 = ReadReal48(panel, TPanelField::DefZ2);
  parameters.NodalPoints =
      TextToInteger(TrimBlanks(panel.FieldText(TPanelField::NodalPoints))).Value;
  // Per cent becomes a fraction, multiplied in extended precision and then stored as a double: a
  // text of 50 becomes 0.5.
  parameters.Transparency =
      StoreDouble(static_cast<Extended>(ReadReal(panel, TPanelField::Transparency)) * 0.01);
  parameters.ViewAlfa = ViewAngleFromSpinText(panel.FieldText(TPanelField::ViewAlfa));
  parameters.ViewBeta = ViewAngleFromSpinText(panel.FieldText(TPanelField::ViewBeta));
  parameters.AlfaLight = view.AlfaLight = ReadReal(panel, TPanelField::AlfaLight);
  parameters.BetaLight = view.BetaLight = ReadReal(panel, TPanelField::BetaLight);
  parameters.CenterDist = view.CenterDist = ReadReal(panel, TPanelField::CenterDist);
  for (int index = 0; index < ParameterCount; ++index) {
    parameters.Parameters[static_cast<std::size_t>(index)] =
        TextToReal(TrimBlanks(panel.ParameterText(index))).Value;
  }
  return parameters;
}

double ViewAngleFromSpinText(std::string_view text) {
  const TIntegerReading reading = TextToInteger(text);
  // A text such as "abc", or one that is not an integer, counts as 0 and so yields 0.05.
  const std::int32_t value = reading.IsNumber ? reading.Value : 0;
  // The eye exactly on an axis of the angle convention is avoided by these two values.
  if (value == 0) return 0.05;
  if (value == 90) return 89.5;
  // Any other integer passes unchanged, so 45 gives 45.0.
  return value;
}

std::optional<std::string> DeriveWindowY2Text(std::string_view x1Text, std::string_view x2Text,
                                              std::string_view y1Text, std::int32_t width,
                                              std::int32_t height) {
  const TRealReading x1 = TextToReal(TrimBlanks(x1Text));
  const TRealReading x2 = TextToReal(TrimBlanks(x2Text));
  const TRealReading y1 = TextToReal(TrimBlanks(y1Text));
  if (!x1.IsNumber || !x2.IsNumber || !y1.IsNumber) return std::nullopt;
  // y2 = height × (x2 − x1) / width + y1 keeps the window's proportions equal to the pixel size.
  // For x1 = −4, x2 = 4, y1 = −4 and 400 × 300 pixels, 300 × 8 / 400 = 6, so y2 = 2.
  const Extended y2 =
      Divide(static_cast<Extended>(height) * (static_cast<Extended>(x2.Value) - x1.Value), width) +
      y1.Value;
  return FormatTwoDecimals(StoreDouble(y2));
}

double CommonGridStep(const TRunParameters& parameters) {
  const auto range = [](double lower, double upper) {
    return StoreDouble(static_cast<Extended>(upper) - lower);
  };
  // Taking N − 1 in extended precision keeps the subtraction exact. N = 1 makes the divisor 0,
  // which faults in Divide.
  const Extended intervals = static_cast<Extended>(parameters.NodalPoints) - 1;
  double longest = range(parameters.DefX1, parameters.DefX2);
  double step = StoreDouble(Divide(longest, intervals));
  // On ties the earlier axis wins; it gives the same step.
  const double rangeY = range(parameters.DefY1, parameters.DefY2);
  // The comparison is strict, so a tie keeps the step already computed. For x and y over −3..3, z
  // over −2..5 and N = 25, z's range of 7 wins and the step is 7/24 ≈ 0.2917.
  if (rangeY > longest) {
    longest = rangeY;
    step = StoreDouble(Divide(longest, intervals));
  }
  const double rangeZ = range(parameters.DefZ1, parameters.DefZ2);
  if (rangeZ > longest) {
    longest = rangeZ;
    step = StoreDouble(Divide(longest, intervals));
  }
  return step;
}

}  // namespace tsurf
