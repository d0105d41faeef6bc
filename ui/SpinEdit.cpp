/*
 * Implements the spin edit over QAbstractSpinBox by keeping only text in the line edit, never a
 * stored number. Value reads the text each time. Every write goes through SetText, which touches
 * the line edit only when the text differs, so steps that change nothing stay silent. Key presses
 * are filtered before the base class sees them, and leaving the control puts a typed number back
 * in range.
 */
#include "ui/SpinEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>
#include <algorithm>

#include "run/NumberText.h"  // TextToInteger: the whole-number reading the run uses too

namespace tsurf::ui {

TSpinEdit::TSpinEdit(QWidget* parent, const char* name, TBounds bounds, int minimum, int maximum,
                     int increment, int value)
    : QAbstractSpinBox(parent), minimum_(minimum), maximum_(maximum), increment_(increment) {
  Place(*this, name, bounds);
  // The start value is clamped, and the signal is connected only after it is written, so
  // construction emits no TextChanged.
  lineEdit()->setText(QString::number(Clamped(value)));
  connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::TextChanged);
}

QString TSpinEdit::Text() const { return lineEdit()->text(); }

void TSpinEdit::SetText(const QString& text) {
  if (text != Text()) lineEdit()->setText(text);
}

int TSpinEdit::Value() const {
  const TIntegerReading reading = TextToInteger(Text().toStdString());
  return reading.IsNumber ? reading.Value : minimum_;
}

void TSpinEdit::SetValue(int value) { SetText(QString::number(Clamped(value))); }

// Takes a long long so that value plus steps times increment can be formed without int overflow
// before it is clamped.
int TSpinEdit::Clamped(long long value) const {
  return static_cast<int>(std::clamp<long long>(value, minimum_, maximum_));
}

void TSpinEdit::stepBy(int steps) {
  long long value = static_cast<long long>(Value()) + static_cast<long long>(steps) * increment_;
  const long long range = static_cast<long long>(maximum_) - minimum_;
  // Wraps only while the current value lies within the range; a typed value outside it is just
  // clamped. In -180..180 by 10, 180 + 10 = 190 becomes 190 - 360 = -170.
  if (wrapping_ && range > 0 && Value() >= minimum_ && Value() <= maximum_) {
    while (value > maximum_) value -= range;
    while (value < minimum_) value += range;
  }
  SetText(QString::number(Clamped(value)));
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
  // A step that would leave the text as it is, is no step: the arrow shows it.
  if (wrapping_) return StepUpEnabled | StepDownEnabled;
  StepEnabled enabled = StepNone;
  // Compares the text a step would write with the current text. At Maximum 100 with text "100", up
  // would give "100" again, so the up arrow is disabled.
  if (QString::number(Clamped(static_cast<long long>(Value()) + increment_)) != Text()) {
    enabled |= StepUpEnabled;
  }
  if (QString::number(Clamped(static_cast<long long>(Value()) - increment_)) != Text()) {
    enabled |= StepDownEnabled;
  }
  return enabled;
}

QValidator::State TSpinEdit::validate(QString&, int&) const {
  // Keys are filtered as they are typed; any text that gets in otherwise (pasted) stands
  // and counts as Minimum when it is not a whole number.
  return QValidator::Acceptable;
}

bool TSpinEdit::IsAcceptedCharacter(QChar character) const {
  if (character.unicode() < 0x20 || character.unicode() == 0x7f) return true;  // editing keys
  // isDigit alone would also admit digits of other scripts; the check below 0x80 keeps only ASCII
  // digits.
  if (character.isDigit() && character.unicode() < 0x80) return true;
  if (character == QLatin1Char('+') || character == QLatin1Char('-')) return true;
  return locale().decimalPoint() == QString(character);
}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      // The arrow keys are accepted even when the field is read-only, so they never pass on to the
      // parent.
      if (!isReadOnly()) stepBy(event->key() == Qt::Key_Up ? 1 : -1);
      event->accept();
      return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      event->ignore();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The base class never sees Enter, so it neither writes nor corrects the text.
      event->accept();
      emit EnterPressed();
      return;
    default:
      break;
  }
  // With Ctrl, Alt or Meta held a key is a command (select all, copy, paste), not typing.
  const bool command =
      (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
  const QString text = event->text();
  // Every character of the key's text must pass; otherwise the whole key is refused.
  if (!command && !text.isEmpty() &&
      !std::all_of(text.begin(), text.end(),
                   [this](QChar character) { return IsAcceptedCharacter(character); })) {
    QApplication::beep();
    event->accept();
    return;
  }
  QAbstractSpinBox::keyPressEvent(event);
}

// The wheel is passed on to the parent, so scrolling over the field never changes its value.
void TSpinEdit::wheelEvent(QWheelEvent* event) { event->ignore(); }

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
  QAbstractSpinBox::focusOutEvent(event);
  const Qt::FocusReason reason = event->reason();
  // Losing the focus to another window or to a popup leaves an out-of-range text as it was typed.
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
  if (!FocusMovedWithin(*this)) return;
  const TIntegerReading reading = TextToInteger(Text().toStdString());
  // In 0..100, a typed 500 becomes 100. A text that is not a whole number stays as it is.
  if (reading.IsNumber) SetValue(reading.Value);
}

}  // namespace tsurf::ui
