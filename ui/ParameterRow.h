#pragma once
// One parameter of the formula on the control panel: its name, a value field, a slider
// between a lower and an upper bound, and the two bounds' fields, all placed directly on
// the form. Moving the slider writes its value into the field.

#include <QObject>
#include <QSlider>
#include <optional>

#include "ui/Controls.h"

namespace tsurf::ui {

class TParameterRow : public QObject {
  Q_OBJECT

 public:
  // The slider's steps from the lower to the upper bound.
  static constexpr int SliderSteps = 300;

  // The row of parameter name ('a' to 'd') at the given top edge of form; the value and the
  // bounds start at their texts.
  TParameterRow(QWidget* form, char name, int top, const QString& value, const QString& lower,
                const QString& upper);

  // The slider to the step nearest the value field's value within the bounds, without
  // writing the field; left where it is when a text is not a number.
  void PlaceSlider();
  // The message that refuses the slider's ends when the lower one lies above the upper
  // one; empty when they are numbers in order (or not both numbers, which the slider
  // ignores). The slider writes nothing while its ends are the wrong way round.
  std::optional<QString> BoundsRefusal() const;

  TStaticText Name;
  TEdit Value;
  QSlider Slider;
  TEdit Lower;
  TEdit Upper;

 signals:
  // The slider wrote a new value, or Enter was pressed in one of the row's fields.
  void ValueChanged();
  // Enter in a bound's field found the ends the wrong way round: the refusal's message.
  void BoundsRefused(const QString& message);

 private:
  // Lower + (upper - lower) x step / SliderSteps, with up to six significant digits, or
  // empty when a bound is not a number.
  std::optional<QString> SliderText(int step) const;
  bool placing_ = false;
  char name_ = 'a';
};

}  // namespace tsurf::ui
