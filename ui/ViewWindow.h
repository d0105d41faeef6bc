#pragma once
// The view window: shows the picture that the drawing state of TDraw3D holds, and offers
// "Save Picture As..." (context menu and Ctrl+S). It never draws into the picture itself.

#include <QString>
#include <cstdint>

#include "render/Graph3d.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/PictureControl.h"

class QAction;

namespace tsurf::ui {

class TViewWindow : public TForm {
  Q_OBJECT

 public:
  explicit TViewWindow(TApplication& application);

  // The pictures and the drawing state.
  TDraw3D& Draw() { return draw_; }
  const TDraw3D& Draw() const { return draw_; }

  // Sizes the visible picture to width x height (white) with the panel and its control.
  void InitImage(std::int32_t width, std::int32_t height);
  // Sizes the scratch picture and its control, which stays hidden.
  void InitMemoryImage(std::int32_t width, std::int32_t height);
  // Paints the visible picture on the screen now.
  void RepaintPicture() { Image.RepaintNow(); }

  // Asks for a path and writes the visible picture there (PNG, or PPM for a .ppm name);
  // a write error is shown in a message box.
  void SavePictureAs();
  // Writes the visible picture to path; false with the reason in error on failure.
  bool SavePicture(const QString& path, QString& error) const;

  TPanel Panel;
  TPictureControl Image;
  TPictureControl MemoryImage;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  TDraw3D draw_;
  QAction* saveAction_;
};

}  // namespace tsurf::ui
