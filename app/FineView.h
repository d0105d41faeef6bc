#pragma once
// View > Fine Surface: while the view moves (a drag, the wheel, a slider, typing), the
// view window shows the mesh picture as every run draws it; once the input has settled,
// the fine picture of the same fields replaces it, coarse at once and then refined in
// place, and new input or Stop ends it at once and brings the mesh picture back.

#include <QObject>
#include <QTimer>
#include <cstdint>

#include "run/SurfaceRun.h"

class QAction;

namespace tsurf {

class TControl_Panel;

class TFineView : public QObject {
  Q_OBJECT

 public:
  // Adds the check item to the view window's View menu, off.
  explicit TFineView(TControl_Panel& panel);

  bool Checked() const;
  // Sets the check item as a scene does, without a run: the next run's end brings the
  // fine picture.
  void SetChecked(bool checked);
  QAction* Action() const { return action_; }

 private:
  void Toggled(bool checked);
  void RunSubmitting();
  void RunEnded(const TRunOutcome& outcome);
  void Settled();
  // Shows the newest picture the fine run offered, while it is the run going.
  void ShowPreview();
  // The mesh picture, still the view's front picture, in place of a fine picture that did
  // not finish.
  void RestoreMesh();

  TControl_Panel& panel_;
  QAction* action_;
  QTimer settle_;
  QTimer preview_;
  std::uint64_t fineRun_ = 0;  // the fine run going, or 0
  bool fineShown_ = false;     // the view shows a fine picture
  bool pictureShown_ = false;  // a run has shown a picture
  bool dragging_ = false;
};

}  // namespace tsurf
