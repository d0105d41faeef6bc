#pragma once
// "Export Mesh..." of the view window: the print-ready mesh of the surface shown, cut from
// the run's grid on the run's own thread between runs, so that it needs no new run and the
// window stays free while a large grid is cut and written.

#include <QAction>
#include <QObject>
#include <QString>

#include "ui/Dialogs.h"

namespace tsurf {

class TRunWorker;
struct TRunOutcome;

namespace ui {
class TApplication;
class TViewWindow;
}  // namespace ui

class TMeshExport : public QObject {
  Q_OBJECT

 public:
  // Adds the action to the view window's context menu and File menu. The worker must
  // outlive every export this starts: its thread calls back into this object.
  TMeshExport(ui::TApplication& application, ui::TViewWindow& view, TRunWorker& worker);

  // After every run: a finished run leaves a surface to export, one refused or ended by a
  // fault leaves none.
  void RunEnded(const TRunOutcome& outcome);
  // While suspended (an animation plays its frames) the action is off; afterwards it is
  // on again once a run of the fields has finished.
  void Suspend(bool suspended);
  QAction& Action() { return action_; }

 signals:
  // When an export has ended: written, or what went wrong (as the message box shows it).
  void Ended(bool written, const QString& text);

 private:
  void Export();
  void Finish(bool written, const QString& text);

  ui::TApplication& application_;
  ui::TViewWindow& view_;
  TRunWorker& worker_;
  QAction action_;
  bool suspended_ = false;
  // The dialog opens on the last choice.
  ui::TMeshChoice choice_;
};

}  // namespace tsurf
