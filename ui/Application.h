#pragma once
// The application object and the forms: which window is the main one, what closing a window
// does, handling the waiting messages once, and the default handler that shows a fault.

#include <QString>
#include <QWidget>
#include <exception>
#include <memory>
#include <utility>

#include "ui/Dialogs.h"

namespace tsurf::ui {

class TForm;

// Wraps the running QApplication (created by the caller first): QApplication's own rule,
// quitting when the last window closes, is switched off in favour of the main form's.
class TApplication {
 public:
  // title heads every message box.
  TApplication(TDialogs& dialogs, QString title);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Builds a form; the first form whose construction completes becomes the main form, so a
  // form created while another is being built (its creation handler) wins.
  template <class TFormClass, class... TArguments>
  std::unique_ptr<TFormClass> CreateForm(TArguments&&... arguments) {
    auto form = std::make_unique<TFormClass>(*this, std::forward<TArguments>(arguments)...);
    if (mainForm_ == nullptr) mainForm_ = form.get();
    return form;
  }
  TForm* MainForm() const { return mainForm_; }

  // The message loop until Terminate; returns at once when Terminate came first.
  int Run();
  // Delivers the events that are waiting now, once, without waiting for more.
  void HandleMessages();
  // Ends the program: every running event loop returns as soon as control gets back to it.
  void Terminate();
  bool Terminated() const { return terminated_; }

  // The default fault handler: the fault's text in a message box with the error icon.
  void ShowException(const std::exception& fault);
  // A message box with the error icon under the title; a full stop is added when the text
  // does not end with one.
  void ShowError(const QString& text);

  TDialogs& Dialogs() const { return dialogs_; }
  const QString& Title() const { return title_; }
  // The widget a message box is centred on: the active window, else the main form.
  QWidget* MessageParent() const;

 private:
  friend class TForm;
  void FormDestroyed(TForm* form);

  TDialogs& dialogs_;
  QString title_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
};

// A top-level window with a caption, a position and a client size. Closing the main form
// ends the program; closing any other form only hides it.
class TForm : public QWidget {
  Q_OBJECT

 public:
  explicit TForm(TApplication& application);
  ~TForm() override;

  void SetCaption(const QString& caption) { setWindowTitle(caption); }
  // Left and top of the window on the screen, its frame included.
  void SetPosition(int left, int top) { move(left, top); }
  void SetClientSize(int width, int height) { resize(width, height); }
  int ClientWidth() const { return width(); }
  int ClientHeight() const { return height(); }

  TApplication& Application() const { return application_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  TApplication& application_;
};

}  // namespace tsurf::ui
