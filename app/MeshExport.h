#pragma once
// "Export Mesh..." of the view window: the print-ready mesh of the surface shown, cut from
// the run's grid (or at a resolution of its own, or as a shell, at a size in millimetres)
// on the run's own thread between runs, so that it needs no new run and the window stays
// free while a large mesh is cut and written; Stop ends it and leaves no file.

#include <QAction>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "files/PrintFile.h"  // TPrintLook
#include "formula/Calcul.h"   // ParameterCount
#include "ui/Dialogs.h"

namespace tsurf {

class TRunWorker;
struct TRunOutcome;

namespace ui {
class TApplication;
class TViewWindow;
}  // namespace ui

// What a file carries beside the mesh: the colours and the fields of the picture shown.
struct TMeshDescription {
  TPrintLook Look;
  std::string FormulaText;  // UTF-8
  std::array<std::string, ParameterCount> ParameterTexts;
};

class TMeshExport : public QObject {
  Q_OBJECT

 public:
  // Adds the action to the view window's context menu and File menu. The worker must
  // outlive every export this starts: its thread calls back into this object.
  // describe tells, when an export starts, what its file is to carry.
  TMeshExport(ui::TApplication& application, ui::TViewWindow& view, TRunWorker& worker,
              std::function<TMeshDescription()> describe);

  // After every run: a finished run leaves a surface to export, one refused or ended by a
  // fault leaves none.
  void RunEnded(const TRunOutcome& outcome);
  // While suspended (an animation plays its frames) the action is off; afterwards it is
  // on again once a run of the fields has finished.
  void Suspend(bool suspended);
  QAction& Action() { return action_; }
  // While a mesh is cut and written (from WritingStarted to WritingEnded).
  bool Writing() const { return writing_ != nullptr; }
  // "Writing the mesh: 40 %" while writing.
  QString ProgressText() const;
  // Ends the export being written at its next check: no file is written, an earlier one
  // stays as it was.
  void Stop();

 signals:
  // The dialog was answered and the mesh is being cut and written on the run's thread.
  void WritingStarted();
  // Before Ended, when WritingStarted came.
  void WritingEnded();
  // When an export has ended: written, or what went wrong (as the message box shows it).
  void Ended(bool written, const QString& text);

 private:
  struct TWriting;
  void Export();
  // With the figures of the surface shown, or without them and the reason.
  void Choose(const std::optional<ui::TMeshPreview>& preview, const QString& failure);
  void Write(const ui::TMeshOrder& order, const ui::TMeshEstimate& estimate);
  void Finish(bool written, const QString& text, bool stopped = false);

  ui::TApplication& application_;
  ui::TViewWindow& view_;
  TRunWorker& worker_;
  std::function<TMeshDescription()> describe_;
  QAction action_;
  bool suspended_ = false;
  // From the click until the export has ended: the action waits.
  bool busy_ = false;
  // The stop token and progress of the export being written, shared with its task.
  std::shared_ptr<TWriting> writing_;
  QString statusBefore_;
  // The dialog opens on the last choice.
  ui::TMeshChoice choice_;
};

}  // namespace tsurf
