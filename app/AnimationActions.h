#pragma once
// Animations on the desktop: File > Animate... in the view window asks what to animate,
// from, to, how many frames and where to save; the frames then play in the view window,
// each the picture of a run of the panel's inputs as they were at the start with the
// animated one's frame text (run/Animation.h), at most FramesPerSecond a second. Esc, a
// run of other input, or a frame that is refused or faults ends the playing; only a
// complete animation is saved, with the writers tsurf-render uses.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

#include "files/AnimationFile.h"
#include "run/Animation.h"
#include "run/RunParameters.h"
#include "run/SurfaceRun.h"
#include "ui/Dialogs.h"

class QAction;

namespace tsurf {

class TControl_Panel;

class TAnimationActions : public QObject {
  Q_OBJECT

 public:
  static constexpr int FramesPerSecond = 24;

  explicit TAnimationActions(TControl_Panel& panel);
  ~TAnimationActions() override;

  // Asks for an animation and plays it; a value or a path that cannot be used is shown in
  // an error box, and nothing plays.
  void AnimateChosen();
  // Plays choice; false with the reason in error when it cannot be used.
  bool Play(const ui::TAnimationChoice& choice, QString& error);
  // Ends the playing; nothing is saved.
  void Stop();
  bool Playing() const { return base_.has_value(); }

 signals:
  // The playing ended: after the last frame (saved when asked), or stopped.
  void Ended(bool complete);

 private:
  void RunEnded(const TRunOutcome& outcome);
  void StartFrame();
  void End(bool complete);

  TControl_Panel& panel_;
  QAction* action_;
  ui::TAnimationChoice last_;
  TAnimation animation_;
  std::optional<TPanelCopy> base_;  // the inputs at the start, while playing
  std::unique_ptr<TAnimationWriter> writer_;
  int frame_ = 0;
  std::uint64_t runNumber_ = 0;
  QTimer next_;
  QElapsedTimer frameClock_;
};

}  // namespace tsurf
