#include "app/FineView.h"

#include <QAction>
#include <QMenu>

#include "app/ControlPanel.h"
#include "run/RunWorker.h"

namespace tsurf {
namespace {

// The input has settled once no run has been asked for this long after the last mesh
// picture came: long enough to bridge the gaps between a drag's or a slider's runs.
constexpr int SettleMilliseconds = 250;

// How often the view looks for a newer picture of the fine run.
constexpr int PreviewMilliseconds = 50;

}  // namespace

TFineView::TFineView(TControl_Panel& panel)
    : panel_(panel), action_(new QAction(QStringLiteral("&Fine Surface"), this)) {
  action_->setObjectName(QStringLiteral("FineSurfaceAction"));
  action_->setCheckable(true);
  action_->setChecked(false);
  panel_.Draw3D->ViewMenu()->addAction(action_);
  settle_.setSingleShot(true);
  settle_.setInterval(SettleMilliseconds);
  connect(&settle_, &QTimer::timeout, this, &TFineView::Settled);
  preview_.setInterval(PreviewMilliseconds);
  connect(&preview_, &QTimer::timeout, this, &TFineView::ShowPreview);
  connect(action_, &QAction::toggled, this, &TFineView::Toggled);
  connect(&panel_, &TControl_Panel::RunSubmitting, this, &TFineView::RunSubmitting);
  connect(&panel_, &TControl_Panel::RunEnded, this, &TFineView::RunEnded);
  connect(panel_.Draw3D.get(), &ui::TViewWindow::DragStarted, this, [this] {
    dragging_ = true;
    settle_.stop();
  });
  connect(panel_.Draw3D.get(), &ui::TViewWindow::DragEnded, this, [this] {
    dragging_ = false;
    if (Checked() && pictureShown_ && !fineShown_) settle_.start();
  });
}

bool TFineView::Checked() const { return action_->isChecked(); }

void TFineView::SetChecked(bool checked) {
  const QSignalBlocker quiet(action_);
  action_->setChecked(checked);
}

void TFineView::Toggled(bool checked) {
  if (checked) {
    if (pictureShown_ && !panel_.Running()) settle_.start(0);
    return;
  }
  settle_.stop();
  if (fineRun_ != 0) panel_.StopRun();
  // The mesh picture comes back.
  if (fineShown_) panel_.Plocha();
}

void TFineView::RunSubmitting() {
  settle_.stop();
  // Any new input stops the fine picture at once, and the mesh picture stays until the
  // new run's comes.
  if (fineRun_ != 0) {
    fineRun_ = 0;
    preview_.stop();
    RestoreMesh();
    panel_.StopRun();
  }
}

void TFineView::RunEnded(const TRunOutcome& outcome) {
  if (outcome.Number == fineRun_) {
    fineRun_ = 0;
    preview_.stop();
    // Stopped, refused or faulted: the refined part goes with it.
    if (outcome.End != TRunEnd::Finished) RestoreMesh();
  }
  if (outcome.End != TRunEnd::Finished) return;
  pictureShown_ = true;
  fineShown_ = outcome.Look == TLook::Fine;
  if (Checked() && !fineShown_ && !dragging_) settle_.start();
}

void TFineView::Settled() {
  if (!Checked() || panel_.Running() || dragging_) return;
  fineRun_ = panel_.PlochaFine();
  preview_.start();
}

void TFineView::ShowPreview() {
  std::optional<TRunPreview::TShown> shown = panel_.Worker().Preview().Take();
  if (!shown || fineRun_ == 0 || shown->Run != fineRun_) return;
  panel_.Draw3D->ShowPreview(shown->Picture);
  panel_.Draw3D->RepaintPicture();
}

void TFineView::RestoreMesh() {
  panel_.Draw3D->EndPreview();
  panel_.Draw3D->RepaintPicture();
}

}  // namespace tsurf
