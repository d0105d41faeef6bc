/*
 * Builds one parameter row of the control panel and keeps its slider and value field in step. The
 * slider maps its 0..SliderSteps positions linearly onto the numbers in the two bound fields.
 * Moving the slider writes the value it stands for into the field and emits ValueChanged. Enter in
 * the value field, or Enter in or leaving a bound field, moves the slider to the field's value
 * instead.
 */
#include "ui/ParameterRow.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/Numeric.h"  // TFloatFault
#include "run/NumberText.h"

namespace tsurf::ui {
namespace {

// Left edges and widths, in pixels on the form, of the row's controls from left to right: name,
// value, slider, lower and upper bound; each row is RowHeight high.
constexpr int NameLeft = 13;
constexpr int NameWidth = 20;
constexpr int ValueLeft = 36;
constexpr int ValueWidth = 64;
constexpr int SliderLeft = 106;
constexpr int SliderWidth = 150;
constexpr int LowerLeft = 262;
constexpr int UpperLeft = 306;
constexpr int BoundWidth = 40;
constexpr int RowHeight = 21;

// The text as a number inside a formula reads it, or empty.
std::optional<double> NumberOf(const QString& text) {
  const std::string typed = text.toStdString();
  try {
    // Blanks around the text are ignored, and a text that IsRealText refuses gives empty without
    // calling TextToReal.
    if (IsRealText(TrimBlanks(typed))) return TextToReal(TrimBlanks(typed)).Value;
  } catch (const TFloatFault&) {
    // Beyond the double range: no place for the slider.
  }
  return std::nullopt;
}

std::string ObjectName(const char* kind, char name) {
  // Capitalises the parameter's letter after the kind, so 'b' with "EditParameter" gives
  // "EditParameterB".
  return std::string(kind) + char(name - 'a' + 'A');
}

}  // namespace

TParameterRow::TParameterRow(QWidget* form, char name, int top, const QString& value,
                             const QString& lower, const QString& upper)
    : Name(form, ObjectName("StaticTextParameter", name).c_str(),
           {NameLeft, top, NameWidth, RowHeight - 4}, QString(QChar(name)) + QStringLiteral(" =")),
      Value(form, ObjectName("EditParameter", name).c_str(),
            {ValueLeft, top, ValueWidth, RowHeight}, value),
      Slider(Qt::Horizontal, form),
      Lower(form, ObjectName("EditParameterMin", name).c_str(),
            {LowerLeft, top, BoundWidth, RowHeight}, lower),
      Upper(form, ObjectName("EditParameterMax", name).c_str(),
            {UpperLeft, top, BoundWidth, RowHeight}, upper) {
  Place(Slider, ObjectName("SliderParameter", name).c_str(),
        {SliderLeft, top, SliderWidth, RowHeight});
  Slider.setRange(0, SliderSteps);
  Lower.setToolTip(QStringLiteral("Lower end of the slider"));
  Upper.setToolTip(QStringLiteral("Upper end of the slider"));
  PlaceSlider();
  // PlaceSlider sets placing_ while it moves the slider, so that step is not written back: placing
  // never changes the field's text or fires ValueChanged.
  connect(&Slider, &QSlider::valueChanged, this, [this](int step) {
    if (placing_) return;
    if (const std::optional<QString> text = SliderText(step)) {
      Value.setText(*text);
      emit ValueChanged();
    }
  });
  connect(&Value, &QLineEdit::returnPressed, this, [this] {
    PlaceSlider();
    emit ValueChanged();
  });
  for (TEdit* bound : {&Lower, &Upper}) {
    // Enter asks for the bounds: ends the wrong way round are refused then. Leaving a
    // field does not, since the other end may be the next one typed.
    connect(bound, &QLineEdit::returnPressed, this, [this] {
      if (const std::optional<QString> refusal = BoundsRefusal()) {
        emit BoundsRefused(*refusal);
        return;
      }
      PlaceSlider();
    });
    connect(bound, &TEdit::FocusLeft, this, &TParameterRow::PlaceSlider);
  }
  name_ = name;
}

std::optional<QString> TParameterRow::BoundsRefusal() const {
  const std::optional<double> lower = NumberOf(Lower.text()), upper = NumberOf(Upper.text());
  if (!lower || !upper || *lower <= *upper) return std::nullopt;
  return QStringLiteral(
             "Parameter %1: the slider's lower end \"%2\" lies above its upper end \"%3\".")
      .arg(QChar(name_), Lower.text(), Upper.text());
}

std::optional<QString> TParameterRow::SliderText(int step) const {
  const std::optional<double> lower = NumberOf(Lower.text()), upper = NumberOf(Upper.text());
  if (!lower || !upper || *lower > *upper) return std::nullopt;
  // Linear between the ends: lower 0, upper 3 and step 150 of 300 give 0 + 3 x 150 / 300 = 1.5.
  // Equal ends give the lower end at every step.
  const double value = *lower + (*upper - *lower) * step / SliderSteps;
  // Ends far apart can make upper - lower overflow to infinity, and that value is refused here.
  if (!std::isfinite(value)) return std::nullopt;
  return QString::number(value, 'g', 6);
}

void TParameterRow::PlaceSlider() {
  const std::optional<double> lower = NumberOf(Lower.text()), upper = NumberOf(Upper.text()),
                              value = NumberOf(Value.text());
  // The ends must be strictly ordered here, since equal ends would divide by zero below.
  if (!lower || !upper || !value || !(*upper > *lower)) return;
  // Lower 0, upper 10 and value 2.5 give 2.5 / 10 x 300 = 75. A value outside the ends is clamped
  // to step 0 or 300.
  const double step = (*value - *lower) / (*upper - *lower) * SliderSteps;
  if (!std::isfinite(step)) return;
  placing_ = true;
  Slider.setValue(static_cast<int>(std::lround(std::clamp(step, 0.0, double{SliderSteps}))));
  placing_ = false;
}

}  // namespace tsurf::ui
