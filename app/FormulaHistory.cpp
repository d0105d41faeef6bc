#include "app/FormulaHistory.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QSignalBlocker>

namespace tsurf {
namespace {

const char* const HistoryKey = "FormulaHistory";

}  // namespace

TFormulaHistory::TFormulaHistory(QComboBox& comboBox, int sampleCount)
    : comboBox_(comboBox), sampleCount_(sampleCount), text_(comboBox.currentText()) {
  // Choosing an item writes its text into the field before the choice is reported: the
  // text to put back is the last one not written by "Clear History".
  connect(comboBox_.lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
    const int clear = ClearIndex();
    if (!showing_ && (clear < 0 || comboBox_.currentIndex() != clear)) text_ = text;
  });
  // Cleared once the combo box has finished with the choice, which it would otherwise
  // finish on the list that has lost the item.
  connect(&comboBox_, &QComboBox::activated, this, [this](int index) {
    if (index == ClearIndex() && index >= 0) {
      QMetaObject::invokeMethod(this, &TFormulaHistory::Clear, Qt::QueuedConnection);
    }
  });
  ShowItems();
}

QStringList TFormulaHistory::Formulas() const {
  return QSettings().value(QString::fromLatin1(HistoryKey)).toStringList();
}

void TFormulaHistory::Remember(const QString& formula) {
  if (formula.trimmed().isEmpty()) return;
  for (int index = 0; index < sampleCount_; ++index) {
    if (comboBox_.itemText(index) == formula) return;
  }
  QStringList formulas = Formulas();
  if (!formulas.isEmpty() && formulas.front() == formula) return;  // as during a drag
  formulas.removeAll(formula);
  formulas.prepend(formula);
  while (formulas.size() > FormulaHistoryLength) formulas.removeLast();
  QSettings().setValue(QString::fromLatin1(HistoryKey), formulas);
  ShowItems();
}

void TFormulaHistory::Clear() {
  QSettings().remove(QString::fromLatin1(HistoryKey));
  ShowItems();
}

int TFormulaHistory::ClearIndex() const {
  const int last = comboBox_.count() - 1;
  return last >= sampleCount_ && comboBox_.itemText(last) == QString::fromLatin1(ClearHistoryText)
             ? last
             : -1;
}

void TFormulaHistory::ShowItems() {
  const QStringList formulas = Formulas();
  showing_ = true;
  {
    const QSignalBlocker quiet(comboBox_);
    while (comboBox_.count() > sampleCount_) comboBox_.removeItem(comboBox_.count() - 1);
    comboBox_.addItems(formulas);
    if (!formulas.isEmpty()) {
      comboBox_.insertSeparator(comboBox_.count());
      comboBox_.addItem(QString::fromLatin1(ClearHistoryText));
    }
    // Removing the chosen item would write another one's text into the field.
    comboBox_.setEditText(text_);
  }
  showing_ = false;
}

}  // namespace tsurf
