#include "ui/ViewWindow.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <string>

#include "files/PictureFile.h"

namespace tsurf::ui {
namespace {

const char* const DesignCaption = "3-D View Window ";
const char* const SaveCaption = "Save Picture As...";
const char* const SaveFilter = "PNG picture (*.png);;PPM picture (*.ppm)";
const char* const SuggestedName = "surface.png";

}  // namespace

TViewWindow::TViewWindow(TApplication& application)
    : TForm(application),
      Panel(this, "Panel", {0, 0, 0, 0}),
      Image(&Panel, "Image", {0, 0, 0, 0}),
      saveAction_(new QAction(QString::fromLatin1(SaveCaption), this)) {
  SetCaption(QString::fromLatin1(DesignCaption));
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  Image.SetPicture(&picture_);

  saveAction_->setShortcut(QKeySequence::Save);
  saveAction_->setShortcutContext(Qt::WindowShortcut);
  addAction(saveAction_);
  connect(saveAction_, &QAction::triggered, this, &TViewWindow::SavePictureAs);
}

void TViewWindow::InitImage(std::int32_t width, std::int32_t height) {
  picture_.SetSize(width, height);
  Panel.resize(width, height);
  Image.resize(width, height);
  Image.show();
  Image.update();
}

void TViewWindow::ShowPicture(const TPicture& picture) {
  picture_ = picture;
  Panel.resize(picture_.Width(), picture_.Height());
  Image.resize(picture_.Width(), picture_.Height());
  Image.update();
}

bool TViewWindow::SavePicture(const QString& path, QString& error) const {
  const std::string file = path.toStdString();
  TPictureFormat format = TPictureFormat::Png;
  // Anything that does not ask for PPM gets PNG, under the name the user chose.
  if (!PictureFormatFromPath(file, format)) format = TPictureFormat::Png;
  std::string reason;
  if (WritePicture(picture_, file, format, reason)) return true;
  error = QString::fromStdString(reason);
  return false;
}

void TViewWindow::SavePictureAs() {
  const std::optional<QString> path = Application().Dialogs().ChooseSavePath(
      this, QString::fromLatin1(SaveCaption).remove(QStringLiteral("...")),
      QDir::current().filePath(QString::fromLatin1(SuggestedName)),
      QString::fromLatin1(SaveFilter));
  if (!path) return;
  QString error;
  if (!SavePicture(*path, error)) Application().ShowError(error);
}

void TViewWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(saveAction_);
  menu.exec(event->globalPos());
}

}  // namespace tsurf::ui
