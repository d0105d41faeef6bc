#pragma once
// The view window: a menu bar, the picture area and a status line. It shows its front
// picture, a copy of the last picture a run finished, and never draws into it; no run
// writes the front picture. The mouse and the keys in the picture area are turned into
// view requests (signals) that the control panel carries out through its fields.
//
// Other parts of the program add to it: their actions to the menus (FileMenu, ViewMenu,
// HelpMenu) or to the picture's context menu (AddContextAction), and notes to the status
// line (ShowStatus).

#include <QPoint>
#include <QPointF>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "render/Picture.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/PictureControl.h"
#include "ui/StatusLine.h"

class QAction;
class QMenu;
class QMenuBar;
class QStatusBar;

namespace tsurf::ui {

class TViewWindow : public TForm {
  Q_OBJECT

 public:
  explicit TViewWindow(TApplication& application);

  // The front picture: what the window shows and saves.
  const TPicture& Picture() const { return picture_; }

  // Sizes the front picture to width x height (white).
  void InitImage(std::int32_t width, std::int32_t height);
  // Makes a copy of picture the front picture, sized as it is, and shows it.
  void ShowPicture(const TPicture& picture);
  // Shows a copy of picture, of a run still drawing it, over the front picture, which
  // stays what the window saves and what EndPreview or the next ShowPicture replaces it
  // by.
  void ShowPreview(const TPicture& picture);
  void EndPreview();
  // Paints the front picture on the screen now.
  void RepaintPicture() { Image.RepaintNow(); }

  // Resizes the window so that its picture area is width x height pixels.
  void SetPictureAreaSize(int width, int height);
  int PictureAreaWidth() const { return Panel.width(); }
  int PictureAreaHeight() const { return Panel.height(); }

  // Asks for a size and smoothing, then for a path, and writes the front picture there
  // (PNG, or PPM for a .ppm name; a name without an extension gets ".png"); another size or
  // smoothing hands the choice and the path to the redraw, which draws the picture anew
  // and writes it without holding up the window. A write error is shown in a message box
  // and writes nothing.
  void SavePictureAs();
  // Draws the front picture's scene at another size and smoothing and writes it to path,
  // telling the user itself how that ended.
  using TPictureRedraw = std::function<void(const TPictureChoice& choice, const QString& path)>;
  void SetPictureRedraw(TPictureRedraw redraw) { redraw_ = std::move(redraw); }
  // Writes the front picture to path (WriteNamedPicture); false with the reason in error on
  // failure.
  bool SavePicture(const QString& path, QString& error) const;

  // The status line under the picture: one line, cut short with an ellipsis where it is too
  // long, the whole text in its tooltip. A message (not a progress report, nor a finished
  // run's figures) also goes to the log that View > Messages shows, unless it repeats the
  // line logged last.
  enum class TStatusKind { Message, Transient };
  void ShowStatus(const QString& text, TStatusKind kind = TStatusKind::Message);
  // The whole text of the status line.
  QString StatusText() const;
  // View > Messages: every message the status line showed since the start, one a line.
  TTextWindow& Messages() { return messages_; }

  QMenuBar* MenuBar() const { return menuBar_; }
  QMenu* FileMenu() const { return fileMenu_; }
  QMenu* ViewMenu() const { return viewMenu_; }
  QMenu* HelpMenu() const { return helpMenu_; }
  // View > Label Axes, checkable, off at start; the panel reads it for each run.
  QAction* LabelAxesAction() const { return labelAxesAction_; }
  // Adds action to the picture's context menu, after those already there.
  void AddContextAction(QAction* action);

  // Help > Formula Language (a window of its own, not modal) and Help > About.
  void ShowFormulaLanguage();
  TTextWindow* FormulaLanguageWindow() const { return formulaLanguage_; }
  void ShowAbout();

  TPanel Panel;
  TPictureControl Image;

 signals:
  void ExitRequested();
  void ResetViewRequested();  // View > Reset View, and the Home key
  void ShowPanelRequested();
  void StopRequested();  // Esc
  // A left drag (turn), a right or Shift + left drag (the light), a middle drag (pan): the
  // pointer's move in pixels since the last report, rightward and downward positive.
  void TurnDragged(QPoint delta);
  void LightDragged(QPoint delta);
  void PanDragged(QPoint delta);
  // The arrow keys: the horizontal and vertical angle steps (-1, 0 or 1 each).
  void TurnStepped(int horizontal, int vertical);
  // The + and - keys: notches about the picture's centre, positive zooms in.
  void Zoomed(int notches);
  // Wheel notches about the point under the pointer, at position (in pixels of the picture,
  // from its top left corner).
  void ZoomedAt(int notches, QPointF position);
  // A drag has begun or ended; faults during it are shown only in the status line.
  void DragStarted();
  void DragEnded();
  // The picture area's size changed (by the user or the window system).
  void PictureAreaResized(int width, int height);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class TDrag { None, Turn, Light, Pan };

  // Image shows picture (picture_ or preview_), sized as it is.
  void ShowInImage(const TPicture& picture);

  TPicture picture_;
  TPicture preview_;  // shown instead of picture_ while Image shows it
  TPictureRedraw redraw_;
  QMenuBar* menuBar_;
  QMenu* fileMenu_;
  QMenu* viewMenu_;
  QMenu* helpMenu_;
  QStatusBar* statusBar_;
  TStatusLine* status_;
  TTextWindow messages_;
  TTextWindow* formulaLanguage_ = nullptr;
  QString lastLogged_;
  QAction* saveAction_;
  QAction* labelAxesAction_;
  QList<QAction*> contextActions_;
  TDrag drag_ = TDrag::None;
  Qt::MouseButton dragButton_ = Qt::NoButton;
  bool dragMoved_ = false;
  QPoint dragStart_;
  QPoint dragLast_;
  int wheelRemainder_ = 0;
};

}  // namespace tsurf::ui
