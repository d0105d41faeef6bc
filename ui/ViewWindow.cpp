/*
 * Builds the view window once, in the constructor: a menu bar, the panel with the picture control
 * inside it, and a status bar, stacked in one vertical layout with no margins. The picture control
 * holds a pointer to one of two owned pictures, picture_ or preview_, and ShowPicture,
 * ShowPreview, EndPreview and InitImage switch between them through ShowInImage. Mouse input
 * reaches the class through an event filter on the panel, which tracks one drag at a time in drag_
 * and its button and points, and turns moves, wheel turns and right clicks into signals or the
 * context menu. Keys go through keyPressEvent into the same kinds of view signals. Saving either
 * writes picture_ directly or, at another size or smoothing, passes the choice to the redraw
 * callback.
 */
#include "ui/ViewWindow.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <string>

#include "files/PictureFile.h"
#include "formula/FormulaLanguage.h"

namespace tsurf::ui {
namespace {

const char* const DesignCaption = "3-D View Window ";
const char* const SaveCaption = "Save Picture As...";
const char* const SaveFilter = "PNG picture (*.png);;PPM picture (*.ppm)";
const char* const SuggestedName = "surface.png";
const char* const FormulaLanguageCaption = "Formula Language";
const char* const MessagesCaption = "Messages";
// The text windows' sizes as they open.
constexpr int MessagesWidth = 640;
constexpr int MessagesHeight = 300;
constexpr int FormulaLanguageWidth = 720;
constexpr int FormulaLanguageHeight = 640;
const char* const AboutCaption = "About";
const char* const AboutText =
    "tsurf " TSURF_VERSION
    "\n\nDraws the implicit surface f(x,y,z) = 0 of a formula: sampled on a grid, "
    "cut into triangles by marching cubes, lit and blended semi-transparently in perspective.";

// A right button press that moves less than this many pixels before its release is a
// click (the context menu), not a drag of the light.
constexpr int ClickSlack = 3;
// One wheel notch, in the units of QWheelEvent::angleDelta.
constexpr int WheelNotch = 120;

}  // namespace

// The initializers depend on declaration order: the menus need menuBar_ and status_ needs
// statusBar_, and the header declares both earlier.
TViewWindow::TViewWindow(TApplication& application)
    : TForm(application),
      Panel(this, "Panel", {0, 0, 0, 0}),
      Image(&Panel, "Image", {0, 0, 0, 0}),
      menuBar_(new QMenuBar(this)),
      fileMenu_(menuBar_->addMenu(QStringLiteral("&File"))),
      viewMenu_(menuBar_->addMenu(QStringLiteral("&View"))),
      helpMenu_(menuBar_->addMenu(QStringLiteral("&Help"))),
      statusBar_(new QStatusBar(this)),
      status_(new TStatusLine(statusBar_)),
      messages_(this, QString::fromLatin1(MessagesCaption), MessagesWidth, MessagesHeight),
      saveAction_(new QAction(QString::fromLatin1(SaveCaption), this)),
      labelAxesAction_(new QAction(QStringLiteral("Label &Axes"), this)) {
  SetCaption(QString::fromLatin1(DesignCaption));
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);
  // StrongFocus lets the window take keyboard focus, so keyPressEvent receives the arrows, + and
  // -, Home and Esc.
  setFocusPolicy(Qt::StrongFocus);

  menuBar_->setObjectName(QStringLiteral("MenuBar"));
  statusBar_->setObjectName(QStringLiteral("StatusBar"));
  status_->setObjectName(QStringLiteral("StatusLine"));
  // A stretch of 1 lets the status line take the bar's whole width.
  statusBar_->addWidget(status_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(menuBar_);
  // Only the panel stretches, so all extra height goes to the picture area and the status bar
  // keeps its own height.
  layout->addWidget(&Panel, 1);
  layout->addWidget(statusBar_);
  Panel.setMinimumSize(1, 1);
  // The panel takes every mouse event of the picture area, also over the picture, and the
  // right button's too: a right click opens the context menu, a right drag moves the light.
  Panel.setContextMenuPolicy(Qt::PreventContextMenu);
  Panel.installEventFilter(this);
  // Presses over the picture pass through to the panel and so reach eventFilter.
  Image.setAttribute(Qt::WA_TransparentForMouseEvents);
  Image.SetPicture(&picture_);

  saveAction_->setShortcut(QKeySequence::Save);
  // The menus' keys work in every window of the program: the panel has no menus of its own.
  saveAction_->setShortcutContext(Qt::ApplicationShortcut);
  addAction(saveAction_);
  connect(saveAction_, &QAction::triggered, this, &TViewWindow::SavePictureAs);
  // Save is the first entry of the context menu; AddContextAction appends after it.
  contextActions_.push_back(saveAction_);

  fileMenu_->addAction(saveAction_);
  fileMenu_->addSeparator();
  connect(fileMenu_->addAction(QStringLiteral("E&xit")), &QAction::triggered, this,
          &TViewWindow::ExitRequested);
  QAction* reset = viewMenu_->addAction(QStringLiteral("&Reset View"));
  reset->setShortcut(Qt::Key_Home);
  reset->setShortcutContext(Qt::WidgetShortcut);  // the key itself is handled below
  connect(reset, &QAction::triggered, this, &TViewWindow::ResetViewRequested);
  // Nothing is connected to it here; its checked state is read through LabelAxesAction.
  labelAxesAction_->setCheckable(true);
  viewMenu_->addAction(labelAxesAction_);
  connect(viewMenu_->addAction(QStringLiteral("Show &Control Panel")), &QAction::triggered, this,
          &TViewWindow::ShowPanelRequested);
  messages_.setObjectName(QStringLiteral("Messages"));
  // The Messages window exists from the start, unlike Formula Language, so it logs from the first
  // status message.
  connect(viewMenu_->addAction(QStringLiteral("&Messages")), &QAction::triggered, &messages_,
          &TTextWindow::ShowBeside);
  QAction* language = helpMenu_->addAction(QString::fromLatin1(FormulaLanguageCaption));
  language->setShortcut(QKeySequence::HelpContents);
  language->setShortcutContext(Qt::ApplicationShortcut);
  addAction(language);
  connect(language, &QAction::triggered, this, &TViewWindow::ShowFormulaLanguage);
  connect(helpMenu_->addAction(QString::fromLatin1(AboutCaption)), &QAction::triggered, this,
          &TViewWindow::ShowAbout);
}

// The control keeps only a pointer, so callers pass picture_ or preview_, which live as long as
// the window; the control takes the picture's size, not the panel's.
void TViewWindow::ShowInImage(const TPicture& picture) {
  Image.SetPicture(&picture);
  Image.resize(picture.Width(), picture.Height());
}

// Re-pointing at picture_ also drops any preview on screen.
void TViewWindow::InitImage(std::int32_t width, std::int32_t height) {
  picture_.SetSize(width, height);
  Image.SetPicture(&picture_);
  Image.resize(width, height);
  Image.show();
  Image.update();
}

void TViewWindow::ShowPicture(const TPicture& picture) {
  // Since the control now points at picture_, this also ends any preview.
  picture_ = picture;
  ShowInImage(picture_);
}

void TViewWindow::ShowPreview(const TPicture& picture) {
  preview_ = picture;
  ShowInImage(preview_);
}

void TViewWindow::EndPreview() {
  // Switches back only while the preview is on screen; after a ShowPicture nothing changes.
  if (Image.Picture() == &preview_) ShowInImage(picture_);
}

void TViewWindow::SetPictureAreaSize(int width, int height) {
  // The menu bar and the status line keep their heights; twice, because the first resize
  // may wrap the menu bar at a new width.
  for (int pass = 0; pass < 2; ++pass) {
    layout()->activate();
    // Example: window 800x600 with panel 780x520, asked for 640x480, resizes to 660x560, keeping
    // the 20 and 80 pixels around the panel.
    resize(width + this->width() - Panel.width(), height + this->height() - Panel.height());
  }
  // Applies the last resize now, so PictureAreaWidth and PictureAreaHeight report the new size on
  // return.
  layout()->activate();
}

bool TViewWindow::SavePicture(const QString& path, QString& error) const {
  std::string reason;
  if (WriteNamedPicture(picture_, path.toStdString(), reason)) return true;
  error = QString::fromStdString(reason);
  return false;
}

void TViewWindow::SavePictureAs() {
  // The front picture's own size with 1 in the third field; a choice equal to it needs no redraw.
  const TPictureChoice shown{picture_.Width(), picture_.Height(), 1};
  const std::optional<TPictureChoice> size =
      redraw_ ? Application().Dialogs().ChoosePictureSize(this, shown) : shown;
  if (!size) return;
  const std::optional<QString> chosen = Application().Dialogs().ChooseSavePath(
      this, QString::fromLatin1(SaveCaption).remove(QStringLiteral("...")),
      QDir::current().filePath(QString::fromLatin1(SuggestedName)),
      QString::fromLatin1(SaveFilter));
  if (!chosen) return;
  QString path = *chosen;
  // "shot" becomes "shot.png"; "shot.ppm" and "a.tar" are kept as they are.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".png");
  QString error;
  if (*size == shown) {
    if (!SavePicture(path, error)) Application().ShowError(error);
    return;
  }
  // Reached only when redraw_ is set, because without it size always equals shown.
  redraw_(*size, path);
}

void TViewWindow::ShowStatus(const QString& text, TStatusKind kind) {
  // Both kinds are shown; only the kind decides the logging below.
  status_->SetFullText(text);
  // Consecutive repeats are logged once, but A, B, A logs three lines; a Transient text never
  // updates lastLogged_, so A, transient X, A logs A only once.
  if (kind == TStatusKind::Message && !text.isEmpty() && text != lastLogged_) {
    lastLogged_ = text;
    messages_.AppendLine(QTime::currentTime().toString(QStringLiteral("HH:mm:ss  ")) + text);
  }
}

QString TViewWindow::StatusText() const { return status_->FullText(); }

void TViewWindow::AddContextAction(QAction* action) { contextActions_.push_back(action); }

void TViewWindow::ShowFormulaLanguage() {
  // Made on first use, then kept: it stays open beside the panel while the user types.
  if (formulaLanguage_ == nullptr) {
    formulaLanguage_ = new TTextWindow(this, QString::fromLatin1(FormulaLanguageCaption),
                                       FormulaLanguageWidth, FormulaLanguageHeight);
    formulaLanguage_->setObjectName(QStringLiteral("FormulaLanguage"));
    formulaLanguage_->SetRichText(FormulaLanguageHtml(QString::fromUtf8(FormulaLanguagePage)));
  }
  formulaLanguage_->ShowBeside();
}

void TViewWindow::ShowAbout() {
  Application().Dialogs().ShowMessage(this, TMessageIcon::Information, Application().Title(),
                                      QString::fromLatin1(AboutText));
}

void TViewWindow::contextMenuEvent(QContextMenuEvent* event) {
  // Built fresh each time from contextActions_; exec blocks until an entry is chosen or the menu
  // is dismissed.
  QMenu menu(this);
  menu.addActions(contextActions_);
  menu.exec(event->globalPos());
}

bool TViewWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only the panel is handled here; other watched objects go to the base class.
  if (watched != &Panel) return TForm::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // A second button pressed during a drag is swallowed, so the first drag goes on undisturbed.
      if (drag_ != TDrag::None) return true;
      if (mouse->button() == Qt::LeftButton) {
        drag_ = (mouse->modifiers() & Qt::ShiftModifier) ? TDrag::Light : TDrag::Turn;
      } else if (mouse->button() == Qt::RightButton) {
        drag_ = TDrag::Light;
      } else if (mouse->button() == Qt::MiddleButton) {
        drag_ = TDrag::Pan;
      } else {
        // Other buttons start no drag and pass on unhandled.
        return false;
      }
      dragButton_ = mouse->button();
      dragMoved_ = false;
      dragStart_ = dragLast_ = mouse->position().toPoint();
      // Focus moves here so the keys reach keyPressEvent after a drag.
      setFocus(Qt::MouseFocusReason);
      emit DragStarted();
      return true;
    }
    case QEvent::MouseMove: {
      if (drag_ == TDrag::None) return false;
      const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
      const QPoint delta = position - dragLast_;
      // Moves of zero pixels are consumed without a signal.
      if (delta.isNull()) return true;
      // A right press stays a click until it has moved beyond the slack.
      if (dragButton_ == Qt::RightButton &&
          (position - dragStart_).manhattanLength() < ClickSlack && !dragMoved_) {
        return true;
      }
      dragMoved_ = true;
      dragLast_ = position;
      if (drag_ == TDrag::Turn) emit TurnDragged(delta);
      if (drag_ == TDrag::Light) emit LightDragged(delta);
      if (drag_ == TDrag::Pan) emit PanDragged(delta);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // A release of another button is swallowed while a drag runs and passed on otherwise.
      if (drag_ == TDrag::None || mouse->button() != dragButton_) return drag_ != TDrag::None;
      // A right press counts as a click only if no move was ever reported.
      const bool click = !dragMoved_ && dragButton_ == Qt::RightButton;
      // Cleared before DragEnded and before the menu opens, so no drag is in progress while the
      // menu runs.
      drag_ = TDrag::None;
      emit DragEnded();
      if (click) {
        // The panel prevents its own context menu, so a right click opens the window's menu from
        // here.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, mouse->position().toPoint(),
                                    mouse->globalPosition().toPoint());
        contextMenuEvent(&menuEvent);
      }
      return true;
    }
    case QEvent::Wheel: {
      const auto* wheel = static_cast<QWheelEvent*>(event);
      // Small wheel steps accumulate: 40, 40 and 50 make 130, giving 1 notch with 10 left over;
      // -130 gives -1 with -10 left, since division truncates toward zero.
      wheelRemainder_ += wheel->angleDelta().y();
      const int notches = wheelRemainder_ / WheelNotch;
      wheelRemainder_ -= notches * WheelNotch;
      if (notches != 0) {
        // The pointer's position is made relative to the picture's top left corner inside the
        // panel.
        emit ZoomedAt(notches, wheel->position() - QPointF(Image.pos()));
      }
      return true;
    }
    case QEvent::Resize:
      // Not consumed, so the panel still handles its own resize.
      emit PictureAreaResized(Panel.width(), Panel.height());
      return false;
    default:
      return false;
  }
}

void TViewWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
      emit TurnStepped(-1, 0);
      return;
    case Qt::Key_Right:
      emit TurnStepped(1, 0);
      return;
    case Qt::Key_Up:
      emit TurnStepped(0, 1);
      return;
    case Qt::Key_Down:
      emit TurnStepped(0, -1);
      return;
    case Qt::Key_Plus:
    // = is accepted as well, so + works without Shift where it shares that key.
    case Qt::Key_Equal:
      emit Zoomed(1);
      return;
    case Qt::Key_Minus:
      emit Zoomed(-1);
      return;
    // Home is handled here because the Reset View action's shortcut is widget-bound.
    case Qt::Key_Home:
      emit ResetViewRequested();
      return;
    case Qt::Key_Escape:
      if (!EscapeTakenByPopup()) emit StopRequested();
      return;
    default:
      // Every other key goes to the base class.
      TForm::keyPressEvent(event);
  }
}

}  // namespace tsurf::ui
