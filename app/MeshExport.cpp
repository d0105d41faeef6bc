#include "app/MeshExport.h"

#include <QDir>
#include <QMenu>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <string>

#include "files/MeshJob.h"
#include "run/RunControl.h"
#include "run/RunFailure.h"
#include "run/RunMesh.h"
#include "run/RunWorker.h"
#include "run/SurfaceRun.h"
#include "surface/ExportMesh.h"  // BoundingBox
#include "surface/MeshReport.h"
#include "surface/Surface.h"
#include "ui/Application.h"
#include "ui/ViewWindow.h"

namespace tsurf {
namespace {

const char* const NoSurfaceText =
    "There is no finished surface to export: the last run did not finish.";

}  // namespace

TMeshExport::TMeshExport(ui::TApplication& application, ui::TViewWindow& view, TRunWorker& worker,
                         std::function<TMeshDescription()> describe)
    : application_(application),
      view_(view),
      worker_(worker),
      describe_(std::move(describe)),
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
  std::atomic<int> Permille{0};
};

namespace {

ui::TMeshPreview::TGridMesh GridFigures(const TExportMesh& mesh) {
  ui::TMeshPreview::TGridMesh figures;
  figures.Vertices = static_cast<double>(mesh.Positions.size());
  figures.Triangles = static_cast<double>(mesh.Triangles.size());
  BoundingBox(mesh.Positions, figures.Low, figures.High);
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
  if (busy_) {
    view_.ShowStatus(QStringLiteral("A mesh is being exported; Stop ends it."));
    return;
  }
  busy_ = true;
  // A cancelled dialog puts back what the status line said.
  statusBefore_ = view_.StatusText();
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
    view_.ShowStatus(statusBefore_, ui::TViewWindow::TStatusKind::Transient);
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
  return QStringLiteral("Writing the mesh: %1 %").arg(writing_->Permille.load() / 10);
}

void TMeshExport::Stop() {
  if (writing_) writing_->Stop.RequestStop();
}

namespace {

// text's lines on the status line's one: "a; b".
std::string OnOneLine(std::string text) {
  while (text.ends_with('\n')) text.pop_back();
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
    text.replace(at, 1, "; ");
  }
  return text;
}

// The job's messages of one kind (notes or not) as sentences on one line.
std::string Sentences(const std::vector<TMeshJobMessage>& messages, bool notes) {
  std::string line;
  for (const TMeshJobMessage& message : messages) {
    if (message.Note != notes) continue;
    if (!line.empty()) line += ' ';
    line += (notes ? "Note: " : "") + OnOneLine(message.Text) + '.';
  }
  return line;
}

// The simplification's line of a written file's messages, the job's last that is not a note,
// without the path it begins with.
std::string SimplifiedLine(const std::vector<TMeshJobMessage>& messages, const std::string& path) {
  for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
    if (message->Note) continue;
    std::string line = message->Text;
    if (line.starts_with(path + ": ")) line.erase(0, path.size() + 2);
    return line;
  }
  return {};
}

}  // namespace

void TMeshExport::Write(const ui::TMeshOrder& order, const ui::TMeshEstimate& estimate) {
  TMeshJobRequest request;
  request.Path = order.Path;
  request.Format = order.Format;
  request.Closure = order.Closure;
  request.MillimetresPerUnit = order.MillimetresPerUnit;
  request.Resolution = order.Resolution;
  request.Thickness = estimate.ThicknessUnits;
  request.LongestSide = order.Size;
  request.MinWall = order.MinWall;
  request.Tolerance = order.Tolerance;
  // The dialog as offered writes what it always wrote, an empty surface's empty file
  // included; an object to print is refused when there is nothing to print.
  const bool print = order.Thickness > 0 || order.Size;
  request.AllowEmpty = !print;
  // A fine mesh is never whole in memory to be reported on; the tally of its edges as it
  // streams past tells at least whether the solid is closed.
  request.TellWatertight = order.Resolution > 0 && order.Closure == TMeshClosure::ClosedAtBox;
  const TMeshDescription description = describe_ ? describe_() : TMeshDescription{};
  request.Look = description.Look;
  request.FormulaText = description.FormulaText;
  request.ParameterTexts = description.ParameterTexts;
  writing_ = std::make_shared<TWriting>();
  emit WritingStarted();
  view_.ShowStatus(ProgressText(), ui::TViewWindow::TStatusKind::Transient);
  worker_.Post([this, request, print, writing = writing_](const TSurfaceRun& run) {
    TMeshJobEnd end = TMeshJobEnd::Refused;
    std::string text;
    std::string report;
    std::string simplified;
    if (!run.HoldsLastRunsSurface()) {
      text = NoSurfaceText;
    } else {
      const TMeshJobResult result = RunMeshJob(run, request, &writing->Stop, [&](double done) {
        writing->Permille.store(static_cast<int>(done * 1000));
      });
      end = result.End;
      if (end == TMeshJobEnd::Written && result.Figures && result.Figures->Triangles > 0) {
        // The counts, the notes and the report; the job's own lines say the report again.
        const TMeshJobFigures& figures = *result.Figures;
        text = "Mesh written to " + request.Path + ": " + std::to_string(figures.Vertices) +
               " vertices, " + std::to_string(figures.Triangles) + " triangles.";
        if (figures.Simplified) {
          simplified = SimplifiedLine(result.Messages, request.Path);
          std::string sentence = simplified;
          if (!sentence.empty())
            sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
          text += " " + sentence + ".";
        }
        if (const std::string notes = Sentences(result.Messages, true); !notes.empty()) {
          text += " " + notes;
        }
        if (figures.Report) {
          report = ReportText(*figures.Report);
          while (report.ends_with('\n')) report.pop_back();
          text += " " + OnOneLine(report) + ".";
        } else if (request.TellWatertight) {
          char volume[64];
          std::snprintf(volume, sizeof volume, "%g", figures.Volume);
          text += std::string(" Volume ") + volume + " mm^3, " +
                  (figures.Watertight ? "closed." : "not closed: some edges lack a partner.");
        }
      } else if (end == TMeshJobEnd::Stopped) {
        text = "Mesh export stopped; nothing was written.";
      } else {
        text = Sentences(result.Messages, false);
        if (const std::string notes = Sentences(result.Messages, true); !notes.empty()) {
          text += " " + notes;
        }
      }
    }
    QMetaObject::invokeMethod(
        this,
        [this, end, text, report, simplified, print] {
          const QString shown = QString::fromStdString(text);
          if (end == TMeshJobEnd::Written && print && !report.empty()) {
            // The report is of the mesh as cut; how far the written one strays is said below it.
            application_.Dialogs().ShowMessage(
                &view_, ui::TMessageIcon::Information, QStringLiteral("Mesh Report"),
                QString::fromStdString(simplified.empty() ? report : report + "\n" + simplified));
          }
          Finish(end == TMeshJobEnd::Written, shown, end == TMeshJobEnd::Stopped);
        },
        Qt::QueuedConnection);
  });
}

void TMeshExport::Finish(bool written, const QString& text, bool stopped) {
  busy_ = false;
  if (writing_) {
    writing_.reset();
    emit WritingEnded();
  }
  view_.ShowStatus(text);
  // A stop was asked for: the status line says so, as for a stopped run.
  if (!written && !stopped) application_.ShowError(text);
  emit Ended(written, text);
}

}  // namespace tsurf
