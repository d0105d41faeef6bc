#pragma once
// The view window: shows its front picture, a copy of the last picture a run finished, and
// offers "Save Picture As..." (context menu and Ctrl+S). It never draws into the picture
// itself, and no run writes the front picture while it is shown.

#include <QString>
#include <cstdint>

#include "render/Picture.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/PictureControl.h"

class QAction;

namespace tsurf::ui {

class TViewWindow : public TForm {
  Q_OBJECT

 public:
  explicit TViewWindow(TApplication& application);

  // The front picture: what the window shows and saves.
  const TPicture& Picture() const { return picture_; }

  // Sizes the front picture to width x height (white) with the panel and its control.
  void InitImage(std::int32_t width, std::int32_t height);
  // Makes a copy of picture the front picture, sized as it is, and shows it.
  void ShowPicture(const TPicture& picture);
  // Paints the front picture on the screen now.
  void RepaintPicture() { Image.RepaintNow(); }

  // Asks for a path and writes the visible picture there (PNG, or PPM for a .ppm name);
  // a write error is shown in a message box.
  void SavePictureAs();
  // Writes the visible picture to path; false with the reason in error on failure.
  bool SavePicture(const QString& path, QString& error) const;

  TPanel Panel;
  TPictureControl Image;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  TPicture picture_;
  QAction* saveAction_;
};

}  // namespace tsurf::ui
