#pragma once
// Animations on the desktop: File > Animate... in the view window asks what to animate,
// from, to, how many frames and where to save; the frames then play in the view window,
// each the picture of a run of the panel's inputs as they were at the start with the
// animated one's frame text (run/Animation.h), at most FramesPerSecond a second, with
// "Frame k of K" in the status line. Esc, a run of other input, or a frame that is refused
// or faults ends the playing ("Animation stopped."); only a complete animation is saved,
// with the writers tsurf-render uses. Once the playing ends, the view shows the picture of
// the panel's fields again.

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
  // Ends the playing, or the writing of its file; nothing is saved.
  void Stop();
  bool Playing() const { return base_.has_value(); }
  // Frames play, or the file of the frames played is still being written.
  bool Busy() const { return base_.has_value() || writing_ != nullptr; }

 signals:
  // The playing ended: after the last frame (saved when asked), or stopped.
  void Ended(bool complete);

 private:
  void RunEnded(const TRunOutcome& outcome);
  void StartFrame();
  // "Frame k of K" in the status line, for the frame now drawn.
  void ShowFrameCount();
  void End(bool complete);

  TControl_Panel& panel_;
  QAction* action_;
  ui::TAnimationChoice last_;
  TAnimation animation_;
  std::optional<TPanelCopy> base_;  // the inputs at the start, while playing
  // The file being written, on the run's thread; dropped when the playing ends early.
  struct TWriting {
    std::unique_ptr<TAnimationWriter> Writer;
    // Requested when the animation is dropped: queued frames are left out, and the frame
    // or the file being written ends early with every earlier file kept.
    TStopToken Dropped;
  };
  void WriteFailed(const std::shared_ptr<TWriting>& writing, const QString& error);
  std::shared_ptr<TWriting> writing_;
  int frame_ = 0;
  std::uint64_t runNumber_ = 0;
  // The run of the fields after the playing, and the word on how it ended, which the
  // status line shows again once that run has finished.
  std::uint64_t restoreRun_ = 0;
  QString endText_;
  bool userTookOver_ = false;
  QTimer next_;
  QElapsedTimer frameClock_;
};

}  // namespace tsurf
