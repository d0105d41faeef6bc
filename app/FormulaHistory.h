#pragma once
// The formula drop-down's memory: after the samples, the last FormulaHistoryLength formulas
// the user ran, newest first, kept in the user's settings across starts, and "Clear
// History" at the end of the list while there is any. The field's text is never touched:
// every start begins with the design formula.

#include <QObject>
#include <QString>
#include <QStringList>

class QComboBox;

namespace tsurf {

inline constexpr int FormulaHistoryLength = 20;
inline constexpr const char* ClearHistoryText = "Clear History";

class TFormulaHistory : public QObject {
  Q_OBJECT

 public:
  // comboBox holds sampleCount samples and nothing after them yet.
  TFormulaHistory(QComboBox& comboBox, int sampleCount);

  // Puts formula first in the history, unless it is a sample or blank.
  void Remember(const QString& formula);
  // Forgets every formula the user ran; the samples stay.
  void Clear();
  QStringList Formulas() const;

 private:
  void ShowItems();
  int ClearIndex() const;

  QComboBox& comboBox_;
  int sampleCount_;
  // The field's text before "Clear History" was chosen, which the choice puts back.
  QString text_;
  bool showing_ = false;
};

}  // namespace tsurf
