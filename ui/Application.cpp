/*
 * Holds the application object and its forms. CreateForm makes the first form it builds the main
 * form. Each form reports its own destruction, so the main-form pointer is cleared rather than
 * left dangling. Closing the main form calls Terminate, which sets a flag that Run checks, so a
 * Run started after Terminate returns at once. Error texts go through the injected dialogs,
 * centred on the active window.
 */
#include "ui/Application.h"

#include <QApplication>
#include <QCloseEvent>

namespace tsurf::ui {

TApplication::TApplication(TDialogs& dialogs, QString title)
    : dialogs_(dialogs), title_(std::move(title)) {
  // Quitting comes only from Terminate, never from the last window being closed.
  QApplication::setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() = default;

int TApplication::Run() {
  if (terminated_) return 0;
  return QApplication::exec();
}

void TApplication::HandleMessages() { QCoreApplication::processEvents(); }

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::exit(0);
}

void TApplication::ShowException(const std::exception& fault) {
  ShowError(QString::fromUtf8(fault.what()));
}

void TApplication::ShowError(const QString& text) {
  QString message = text;
  // For example, "disk full" becomes "disk full." and "done." stays as it is.
  if (!message.endsWith(QLatin1Char('.'))) message += QLatin1Char('.');
  dialogs_.ShowMessage(MessageParent(), TMessageIcon::Error, title_, message);
}

QWidget* TApplication::MessageParent() const {
  if (QWidget* active = QApplication::activeWindow()) return active;
  return mainForm_;
}

void TApplication::FormDestroyed(TForm* form) {
  if (mainForm_ == form) mainForm_ = nullptr;
}

TForm::TForm(TApplication& application) : QWidget(nullptr), application_(application) {}

TForm::~TForm() { application_.FormDestroyed(this); }

void TForm::closeEvent(QCloseEvent* event) {
  // A form without the main role is only hidden, which accepting the close does for a
  // window that is not deleted on close.
  event->accept();
  if (application_.MainForm() == this) application_.Terminate();
}

}  // namespace tsurf::ui
