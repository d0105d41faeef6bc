#include "app/AnimationActions.h"

#include <QAction>
#include <QMenu>
#include <cmath>

#include "app/ControlPanel.h"
#include "run/NumberText.h"

namespace tsurf {
namespace {

const char* const AnimateCaption = "Animate...";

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
  writer_.reset();
  if (!choice.SavePath.isEmpty()) {
    TAnimationFormat format{};
    if (!AnimationFormatFromPath(choice.SavePath.toStdString(), format)) {
      error = QStringLiteral(
                  "%1: an animation must be a .webp or .gif file or a .png or .ppm "
                  "name with one frame number such as turn_%03d.png.")
                  .arg(choice.SavePath);
      return false;
    }
    writer_ = OpenAnimation(choice.SavePath.toStdString(), format, FramesPerSecond);
  }
  animation_ = {static_cast<TAnimatedInput>(choice.Input), *from, *to, choice.Frames};
  base_.emplace(panel_);
  frame_ = 0;
  StartFrame();
  return true;
}

void TAnimationActions::StartFrame() {
  if (!base_) return;
  frameClock_.start();
  runNumber_ = panel_.PlochaOn(TFramePanel(*base_, animation_, frame_));
}

void TAnimationActions::RunEnded(const TRunOutcome& outcome) {
  if (!base_) return;
  // Another run took the frame's place, or came after it: the user took over.
  if (outcome.Number != runNumber_) {
    if (outcome.Number > runNumber_) End(false);
    return;
  }
  if (outcome.End != TRunEnd::Finished) {
    End(false);
    return;
  }
  if (writer_) {
    std::string error;
    if (!writer_->AddFrame(panel_.Draw3D->Picture(), error)) {
      End(false);
      panel_.Application().ShowError(QString::fromStdString(error));
      return;
    }
  }
  if (++frame_ < animation_.Frames) {
    next_.start(
        static_cast<int>(std::max<qint64>(0, 1000 / FramesPerSecond - frameClock_.elapsed())));
    return;
  }
  if (writer_) {
    std::string error;
    if (!writer_->Finish(error)) {
      End(false);
      panel_.Application().ShowError(QString::fromStdString(error));
      return;
    }
    panel_.Draw3D->ShowStatus(QStringLiteral("Animation of %1 frames saved to %2")
                                  .arg(animation_.Frames)
                                  .arg(last_.SavePath));
  }
  End(true);
}

void TAnimationActions::Stop() {
  if (base_) End(false);
}

void TAnimationActions::End(bool complete) {
  next_.stop();
  base_.reset();
  writer_.reset();
  emit Ended(complete);
}

}  // namespace tsurf
