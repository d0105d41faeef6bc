#include "ui/StatusLine.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeySequence>
#include <QResizeEvent>
#include <QShortcut>
#include <QStringList>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace tsurf::ui {

TStatusLine::TStatusLine(QWidget* parent) : QLabel(parent) {
  // Any width the layout gives, one line high: a long text never widens the window.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setWordWrap(false);
  setTextFormat(Qt::PlainText);
}

void TStatusLine::SetFullText(const QString& text) {
  text_ = text;
  setToolTip(text);
  Elide();
}

QSize TStatusLine::sizeHint() const { return {0, fontMetrics().height()}; }

QSize TStatusLine::minimumSizeHint() const { return sizeHint(); }

void TStatusLine::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void TStatusLine::Elide() {
  // A message of several lines shows its first and its ellipsis.
  QString line = text_;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  setText(fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, contentsRect().width())));
}

TTextWindow::TTextWindow(QWidget* owner, const QString& caption, int width, int height)
    : QWidget(owner, Qt::Window), text_(new QTextEdit(this)) {
  setWindowTitle(caption);
  setAttribute(Qt::WA_QuitOnClose, false);
  text_->setReadOnly(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text_);
  resize(width, height);
  // A page to read beside the others closes as a dialog does, and stops nothing.
  auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  close->setContext(Qt::WindowShortcut);
  connect(close, &QShortcut::activated, this, &QWidget::close);
}

void TTextWindow::SetRichText(const QString& html) { text_->setHtml(html); }

void TTextWindow::AppendLine(const QString& line) {
  // As plain text, whatever characters it holds.
  QTextCursor end(text_->document());
  end.movePosition(QTextCursor::End);
  if (!text_->document()->isEmpty()) end.insertBlock();
  end.insertText(line);
  text_->setTextCursor(end);
}

QString TTextWindow::PlainText() const { return text_->toPlainText(); }

void TTextWindow::ShowBeside() {
  show();
  raise();
  activateWindow();
}

namespace {

// The system's fixed-width family, or where the font it stands for is not one whose
// glyphs are all of one width (Noto Sans Mono, with a few wide ones, is not), the first
// installed family that is, so that the tables line up whatever fonts are installed.
QString FixedFamily() {
  const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (QFontInfo(system).fixedPitch()) return system.family();
  for (const QString& family : QFontDatabase::families()) {
    if (QFontDatabase::isFixedPitch(family) && QFontInfo(QFont(family)).fixedPitch()) {
      return family;
    }
  }
  return system.family();
}

}  // namespace

QString FormulaLanguageHtml(const QString& page) {
  const QString fixed = FixedFamily();
  QString html;
  QStringList paragraph;
  bool table = false;
  const auto close = [&] {
    if (paragraph.isEmpty()) return;
    if (table) {
      html += QStringLiteral("<pre style=\"font-family: '%1'\">").arg(fixed) +
              paragraph.join(QLatin1Char('\n')).toHtmlEscaped() + QStringLiteral("</pre>");
    } else {
      html += QStringLiteral("<p>") + paragraph.join(QLatin1Char(' ')).toHtmlEscaped() +
              QStringLiteral("</p>");
    }
    paragraph.clear();
  };
  for (const QString& line : page.split(QLatin1Char('\n'))) {
    const bool indented = line.startsWith(QStringLiteral("  "));
    // Indented lines are a table (the operators and their strength, the surprises).
    if (line.trimmed().isEmpty() || indented != table) {
      close();
      table = indented;
    }
    if (!line.trimmed().isEmpty()) paragraph << line;
  }
  close();
  return html;
}

}  // namespace tsurf::ui
