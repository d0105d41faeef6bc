#include "app/AnimationActions.h"

#include <QAction>
#include <QMenu>
#include <cmath>

#include "app/ControlPanel.h"
#include "run/NumberText.h"

namespace tsurf {
namespace {

const char* const AnimateCaption = "Animate...";
const char* const AnimationStoppedText = "Animation stopped.";

// The text as an animation's end: a number, and below 1e9 so that angles stay whole
// numbers of 32 bits.
std::optional<double> EndValue(const QString& text) {
  const std::string typed = text.toStdString();
  try {
    if (IsRealText(TrimBlanks(typed))) {
      const double value = TextToReal(TrimBlanks(typed)).Value;
      if (std::fabs(value) < 1e9) return value;
    }
  } catch (const TFloatFault&) {
    // Beyond the double range: refused below.
  }
  return std::nullopt;
}

}  // namespace

TAnimationActions::TAnimationActions(TControl_Panel& panel)
    : panel_(panel), action_(new QAction(QString::fromLatin1(AnimateCaption), this)) {
  last_ = {
      static_cast<int>(TAnimatedInput::Alfa), QStringLiteral("0"), QStringLiteral("360"), 36, {}};
  QMenu& file = *panel_.Draw3D->FileMenu();
  // After Save Picture As..., before the separator that leads to Exit.
  const QList<QAction*> actions = file.actions();
  QAction* before = nullptr;
  for (int index = 0; index + 1 < actions.size(); ++index) {
    if (actions[index]->text() == QStringLiteral("Save Picture As...")) before = actions[index + 1];
  }
  file.insertAction(before, action_);
  connect(action_, &QAction::triggered, this, &TAnimationActions::AnimateChosen);
  connect(&panel_, &TControl_Panel::RunEnded, this, &TAnimationActions::RunEnded);
  connect(panel_.Draw3D.get(), &ui::TViewWindow::StopRequested, this, &TAnimationActions::Stop);
  next_.setSingleShot(true);
  connect(&next_, &QTimer::timeout, this, &TAnimationActions::StartFrame);
}

TAnimationActions::~TAnimationActions() = default;

void TAnimationActions::AnimateChosen() {
  const std::optional<ui::TAnimationChoice> chosen =
      panel_.Application().Dialogs().ChooseAnimation(panel_.Draw3D.get(), last_);
  if (!chosen) return;
  last_ = *chosen;
  QString error;
  if (!Play(*chosen, error)) panel_.Application().ShowError(error);
}

bool TAnimationActions::Play(const ui::TAnimationChoice& choice, QString& error) {
  Stop();
  const std::optional<double> from = EndValue(choice.From), to = EndValue(choice.To);
  if (!from || !to) {
    const bool fromBad = !from;
    error = QStringLiteral("Animate: %1: \"%2\" is not a number below 1e9 in size.")
                .arg(fromBad ? QStringLiteral("From") : QStringLiteral("To"),
                     fromBad ? choice.From : choice.To);
    return false;
  }
  if (choice.Input < 0 || choice.Input >= AnimatedInputCount ||
      choice.Frames < AnimationFramesMin || choice.Frames > AnimationFramesMax) {
    error = QStringLiteral("Animate: the frames must be 2 to 3600.");
    return false;
  }
  if (!choice.SavePath.isEmpty()) {
    TAnimationFormat format{};
    if (!AnimationFormatFromPath(choice.SavePath.toStdString(), format)) {
      error = QStringLiteral(
                  "%1: an animation must be a .webp or .gif file or a .png or .ppm "
                  "name with one frame number such as turn_%03d.png.")
                  .arg(choice.SavePath);
      return false;
    }
    writing_ = std::make_shared<TWriting>();
    writing_->Writer = OpenAnimation(choice.SavePath.toStdString(), format, FramesPerSecond);
  }
  animation_ = {static_cast<TAnimatedInput>(choice.Input), *from, *to, choice.Frames};
  base_.emplace(panel_);
  frame_ = 0;
  restoreRun_ = 0;
  // A mesh exported while frames play would be a frame's surface, not the fields'.
  panel_.MeshExport().Suspend(true);
  StartFrame();
  return true;
}

void TAnimationActions::StartFrame() {
  if (!base_) return;
  frameClock_.start();
  runNumber_ = panel_.PlochaOn(TFramePanel(*base_, animation_, frame_));
  ShowFrameCount();
}

void TAnimationActions::ShowFrameCount() {
  panel_.Draw3D->ShowStatus(QStringLiteral("Frame %1 of %2").arg(frame_ + 1).arg(animation_.Frames),
                            ui::TViewWindow::TStatusKind::Transient);
}

void TAnimationActions::RunEnded(const TRunOutcome& outcome) {
  // The run that brought back the fields' picture: the word on the animation stays.
  if (restoreRun_ != 0 && outcome.Number == restoreRun_) {
    restoreRun_ = 0;
    if (outcome.End == TRunEnd::Finished) {
      panel_.Draw3D->ShowStatus(endText_, ui::TViewWindow::TStatusKind::Transient);
    }
    return;
  }
  if (!base_) return;
  // Another run took the frame's place, or came after it: the user took over.
  if (outcome.Number != runNumber_) {
    if (outcome.Number > runNumber_) {
      userTookOver_ = true;
      End(false);
    }
    return;
  }
  if (outcome.End != TRunEnd::Finished) {
    End(false);
    return;
  }
  // The frame's own figures give way to the count.
  ShowFrameCount();
  // Frames are encoded on the run's thread, between runs and in their order, so that the
  // window stays free; a failure comes back and ends the playing.
  if (writing_) {
    panel_.Worker().Post(
        [this, writing = writing_, frame = panel_.Draw3D->Picture()](const TSurfaceRun&) {
          std::string error;
          try {
            if (writing->Writer->AddFrame(frame, error, &writing->Dropped)) return;
          } catch (const TRunStopped&) {
            return;
          }
          writing->Dropped.RequestStop();
          QMetaObject::invokeMethod(
              this, [this, writing, error] { WriteFailed(writing, QString::fromStdString(error)); },
              Qt::QueuedConnection);
        });
  }
  if (++frame_ < animation_.Frames) {
    next_.start(
        static_cast<int>(std::max<qint64>(0, 1000 / FramesPerSecond - frameClock_.elapsed())));
    return;
  }
  if (!writing_) {
    endText_ = QStringLiteral("Animation of %1 frames played.").arg(animation_.Frames);
    End(true);
    return;
  }
  // The files are written whole on the run's thread; the playing ends when they are.
  next_.stop();
  base_.reset();
  panel_.Draw3D->ShowStatus(QStringLiteral("Saving the animation..."),
                            ui::TViewWindow::TStatusKind::Transient);
  const QString saved = QStringLiteral("Animation of %1 frames saved to %2")
                            .arg(animation_.Frames)
                            .arg(last_.SavePath);
  panel_.Worker().Post([this, writing = writing_, saved](const TSurfaceRun&) {
    std::string error;
    bool written = false;
    try {
      written = writing->Writer->Finish(error, &writing->Dropped);
    } catch (const TRunStopped&) {
      // Dropped meanwhile: every earlier file is as it was, and End has told the end.
      return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, writing, written, saved, error] {
          if (writing != writing_) return;
          if (!written) {
            WriteFailed(writing, QString::fromStdString(error));
            return;
          }
          endText_ = saved;
          End(true);
        },
        Qt::QueuedConnection);
  });
}

void TAnimationActions::WriteFailed(const std::shared_ptr<TWriting>& writing,
                                    const QString& error) {
  if (writing != writing_) return;
  End(false);
  if (!error.isEmpty()) panel_.Application().ShowError(error);
}

void TAnimationActions::Stop() {
  if (Busy()) End(false);
}

void TAnimationActions::End(bool complete) {
  next_.stop();
  base_.reset();
  // Frames still queued for the file are dropped with it.
  if (writing_) writing_->Dropped.RequestStop();
  writing_.reset();
  panel_.MeshExport().Suspend(false);
  if (!complete) endText_ = QString::fromLatin1(AnimationStoppedText);
  panel_.Draw3D->ShowStatus(endText_);
  // The view shows the panel's own picture again, and the run leaves the fields' surface
  // for Export Mesh, unless a run of the user's already took the frames' place.
  if (!userTookOver_) restoreRun_ = panel_.PlochaOn(panel_);
  userTookOver_ = false;
  emit Ended(complete);
}

}  // namespace tsurf
