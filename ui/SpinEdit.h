#pragma once
// The spin edit: an edit field for a whole number with up and down buttons.
//
// The buttons and the up and down arrow keys step by Increment and keep the value within
// Minimum..Maximum; a step that would change nothing (at a bound) writes nothing and fires
// nothing. Typing accepts only digits, "+", "-", the decimal separator, editing keys and
// commands (keys held with Ctrl, Alt or Meta); any other character is refused with a beep.
// Enter writes nothing and emits EnterPressed. With wrapping, a step beyond one bound comes
// in from the other (from 180 by 10 in -180..180 to -170). A typed value outside the range
// stays as typed until the focus moves to another control of the window; then it is put
// back within the range. Every change of the text, typed or written, emits TextChanged.
// A text that is not a whole number counts as Minimum.

#include <QAbstractSpinBox>

#include "ui/Controls.h"

namespace tsurf::ui {

class TSpinEdit : public QAbstractSpinBox {
  Q_OBJECT

 public:
  TSpinEdit(QWidget* parent, const char* name, TBounds bounds, int minimum, int maximum,
            int increment, int value);

  QString Text() const;
  void SetText(const QString& text);
  // The text as a whole number, Minimum when it is not one.
  int Value() const;
  // Writes the value, put within the range, when that changes the text.
  void SetValue(int value);

  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  int Increment() const { return increment_; }
  void SetWrapping(bool wrapping) { wrapping_ = wrapping; }

  void stepBy(int steps) override;

 signals:
  void TextChanged(const QString& text);
  void EnterPressed();

 protected:
  StepEnabled stepEnabled() const override;
  QValidator::State validate(QString& input, int& position) const override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int Clamped(long long value) const;
  bool IsAcceptedCharacter(QChar character) const;

  int minimum_;
  int maximum_;
  int increment_;
  bool wrapping_ = false;
};

}  // namespace tsurf::ui
