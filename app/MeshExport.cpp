#include "app/MeshExport.h"

#include <QDir>
#include <QMenu>
#include <string>

#include "files/MeshFile.h"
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

void TMeshExport::Export() {
  const std::optional<ui::TMeshChoice> chosen =
      application_.Dialogs().ChooseMeshExport(&view_, choice_);
  if (!chosen) return;
  choice_ = *chosen;
  const std::string path = choice_.Path.toStdString();
  TMeshFormat format{};
  if (!MeshFormatFromPath(path, format)) {
    Finish(false,
           choice_.Path + QStringLiteral(": the mesh must be a .ply, .obj, .stl or .3mf file."));
    return;
  }
  const TMeshClosure closure = choice_.ClosedAtBox ? TMeshClosure::ClosedAtBox : TMeshClosure::Open;
  const double scale = choice_.MillimetresPerUnit;
  view_.ShowStatus(QStringLiteral("Writing the mesh..."));
  // A stopped run may have left the grid unfinished; the run object knows, on its thread.
  worker_.Post([this, path, format, closure, scale](const TSurfaceRun& run) {
    bool written = false;
    std::string text;
    if (!run.HoldsLastRunsSurface()) {
      text = NoSurfaceText;
    } else {
      const std::string needed =
          "the mesh of " + std::to_string(run.Surface().TriangleCount) + " triangles";
      try {
        const TExportMesh mesh = ExportRunMesh(run, closure, scale);
        written = WriteExportMesh(mesh, path, format, text);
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
    QMetaObject::invokeMethod(
        this, [this, written, text] { Finish(written, QString::fromStdString(text)); },
        Qt::QueuedConnection);
  });
}

void TMeshExport::Finish(bool written, const QString& text) {
  view_.ShowStatus(text);
  if (!written) application_.ShowError(text);
  emit Ended(written, text);
}

}  // namespace tsurf
