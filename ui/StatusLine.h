#pragma once
// The view window's status line and the windows that show text beside the program: the log
// of every message since the start, and the formula language page.

#include <QLabel>
#include <QString>
#include <QWidget>

class QTextEdit;

namespace tsurf::ui {

// One line of text that never asks for more room than it is given: a text too long for it
// ends in an ellipsis, and its tooltip holds the whole text. The window it sits in thereby
// keeps its size whatever the text.
class TStatusLine : public QLabel {
  Q_OBJECT

 public:
  explicit TStatusLine(QWidget* parent);

  void SetFullText(const QString& text);
  // The whole text, also when the line shows it cut short.
  const QString& FullText() const { return text_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();

  QString text_;
};

// A window of its own, not modal, that shows a text read-only and can be copied from:
// plain lines appended one by one (the message log), or a page of rich text.
class TTextWindow : public QWidget {
  Q_OBJECT

 public:
  TTextWindow(QWidget* owner, const QString& caption, int width, int height);

  void SetRichText(const QString& html);
  // Adds a line at the end and shows it.
  void AppendLine(const QString& line);
  QString PlainText() const;
  // Shows the window beside the others and gives it the activation.
  void ShowBeside();

 private:
  QTextEdit* text_;
};

// The formula language page (plain text: paragraphs, and tables whose lines begin with
// blanks) as rich text: paragraphs as they flow, tables in a fixed-width font so that their
// columns line up.
QString FormulaLanguageHtml(const QString& page);

}  // namespace tsurf::ui
