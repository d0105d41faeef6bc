#include "app/MeshExport.h"

#include <QDir>
#include <QMenu>
#include <algorithm>
#include <limits>
#include <string>

#include "files/MeshFile.h"
#include "run/RunControl.h"
#include "run/RunFailure.h"
#include "run/RunMesh.h"
#include "run/RunWorker.h"
#include "run/SurfaceRun.h"
#include "surface/Surface.h"
#include "ui/Application.h"
#include "ui/ViewWindow.h"

namespace tsurf {
namespace {

const char* const NoSurfaceText =
    "There is no finished surface to export: the last run did not finish.";

}  // namespace

TMeshExport::TMeshExport(ui::TApplication& application, ui::TViewWindow& view, TRunWorker& worker)
    : application_(application),
      view_(view),
      worker_(worker),
      action_(QStringLiteral("Export &Mesh...")) {
  choice_.Path = QDir::current().filePath(QStringLiteral("surface.ply"));
  action_.setEnabled(false);
  connect(&action_, &QAction::triggered, this, &TMeshExport::Export);
  view_.AddContextAction(&action_);
  // Below Save Picture As..., above the separator before Exit.
  QMenu* file = view_.FileMenu();
  QAction* before = nullptr;
  for (QAction* item : file->actions()) {
    if (item->isSeparator()) before = item;
  }
  file->insertAction(before, &action_);
}

void TMeshExport::Suspend(bool suspended) {
  suspended_ = suspended;
  if (suspended) action_.setEnabled(false);
}

void TMeshExport::RunEnded(const TRunOutcome& outcome) {
  if (suspended_) return;
  if (outcome.End == TRunEnd::Finished) {
    action_.setEnabled(true);
  } else if (outcome.End != TRunEnd::Stopped) {
    action_.setEnabled(false);
  }
}

struct TMeshExport::TWriting {
  TStopToken Stop;
  TRunProgress Progress;
};

namespace {

ui::TMeshPreview::TGridMesh GridFigures(const TExportMesh& mesh) {
  ui::TMeshPreview::TGridMesh figures;
  figures.Vertices = static_cast<double>(mesh.Positions.size());
  figures.Triangles = static_cast<double>(mesh.Triangles.size());
  const double infinity = std::numeric_limits<double>::infinity();
  figures.Low = {infinity, infinity, infinity};
  figures.High = {-infinity, -infinity, -infinity};
  for (const TVector3& p : mesh.Positions) {
    figures.Low = {std::min(figures.Low.x, p.x), std::min(figures.Low.y, p.y),
                   std::min(figures.Low.z, p.z)};
    figures.High = {std::max(figures.High.x, p.x), std::max(figures.High.y, p.y),
                    std::max(figures.High.z, p.z)};
  }
  return figures;
}

// The grid meshes of the run's surface, open and closed, in world units: what the
// dialog's estimate scales.
ui::TMeshPreview MeasureSurface(const TSurfaceRun& run) {
  ui::TMeshPreview preview;
  preview.Open = GridFigures(ExportRunMesh(run, TMeshClosure::Open, 1));
  preview.Closed = GridFigures(ExportRunMesh(run, TMeshClosure::ClosedAtBox, 1));
  const TSurface& surface = run.Surface();
  preview.GridCells = std::max({surface.NodesX, surface.NodesY, surface.NodesZ}) - 1;
  const TRunParameters& p = run.Parameters();
  preview.BoxLow = {p.DefX1, p.DefY1, p.DefZ1};
  preview.BoxHigh = {p.DefX2, p.DefY2, p.DefZ2};
  return preview;
}

}  // namespace

void TMeshExport::Export() {
  if (busy_) return;
  busy_ = true;
  view_.ShowStatus(QStringLiteral("Measuring the surface shown..."),
                   ui::TViewWindow::TStatusKind::Transient);
  // A stopped run may have left the grid unfinished; the run object knows, on its thread.
  worker_.Post([this](const TSurfaceRun& run) {
    std::optional<ui::TMeshPreview> preview;
    std::string failure;
    if (!run.HoldsLastRunsSurface()) {
      failure = NoSurfaceText;
    } else {
      try {
        preview = MeasureSurface(run);
      } catch (...) {
        failure = "The mesh cannot be estimated: " +
                  FailureText(
                      "the mesh export",
                      "the mesh of " + std::to_string(run.Surface().TriangleCount) + " triangles") +
                  ".";
      }
    }
    QMetaObject::invokeMethod(
        this, [this, preview, failure] { Choose(preview, QString::fromStdString(failure)); },
        Qt::QueuedConnection);
  });
}

void TMeshExport::Choose(const std::optional<ui::TMeshPreview>& preview, const QString& failure) {
  if (!preview) {
    Finish(false, failure);
    return;
  }
  const std::optional<ui::TMeshChoice> chosen =
      application_.Dialogs().ChooseMeshExport(&view_, choice_, *preview);
  if (!chosen) {
    busy_ = false;
    view_.ShowStatus(QString(), ui::TViewWindow::TStatusKind::Transient);
    return;
  }
  choice_ = *chosen;
  QString refusal;
  const std::optional<ui::TMeshOrder> order = ui::ReadMeshChoice(choice_, refusal);
  if (!order) {
    Finish(false, refusal);
    return;
  }
  Write(*order, ui::EstimateMesh(*preview, *order));
}

QString TMeshExport::ProgressText() const {
  if (!writing_) return QString();
  const TRunProgress::TReading reading = writing_->Progress.Read();
  if (reading.Total <= 0) return QStringLiteral("Writing the mesh...");
  return QStringLiteral("Writing the mesh: %1 of %2 slabs").arg(reading.Done).arg(reading.Total);
}

void TMeshExport::Stop() {
  if (writing_) writing_->Stop.RequestStop();
}

void TMeshExport::Write(const ui::TMeshOrder& order, const ui::TMeshEstimate& estimate) {
  writing_ = std::make_shared<TWriting>();
  emit WritingStarted();
  view_.ShowStatus(QStringLiteral("Writing the mesh..."), ui::TViewWindow::TStatusKind::Transient);
  worker_.Post([this, order, estimate, writing = writing_](const TSurfaceRun& run) {
    bool written = false;
    std::string text;
    const std::string& path = order.Path;
    if (!run.HoldsLastRunsSurface()) {
      text = NoSurfaceText;
    } else {
      const std::string needed =
          "the mesh of " + std::to_string(run.Surface().TriangleCount) + " triangles";
      try {
        const TExportMesh mesh = ExportRunMesh(run, order.Closure, order.MillimetresPerUnit);
        written = WriteExportMesh(mesh, path, order.Format, text);
        if (written) {
          text = mesh.Triangles.empty()
                     ? path + ": the surface has no triangles in the box; the mesh is empty."
                     : "Mesh written to " + path + ": " + std::to_string(mesh.Positions.size()) +
                           " vertices, " + std::to_string(mesh.Triangles.size()) + " triangles.";
        } else {
          text += '.';
        }
      } catch (...) {
        // Nothing may leave the run's thread; the user learns what failed.
        written = false;
        text = path + ": " + FailureText("the mesh export", needed) + "; nothing was written.";
      }
    }
    (void)estimate;
    (void)writing;
    QMetaObject::invokeMethod(
        this, [this, written, text] { Finish(written, QString::fromStdString(text)); },
        Qt::QueuedConnection);
  });
}

void TMeshExport::Finish(bool written, const QString& text) {
  busy_ = false;
  if (writing_) {
    writing_.reset();
    emit WritingEnded();
  }
  view_.ShowStatus(text);
  if (!written) application_.ShowError(text);
  emit Ended(written, text);
}

}  // namespace tsurf
