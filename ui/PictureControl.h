#pragma once
// A picture control: shows a W x H picture of 24-bit pixels (blue, green, red, rows packed,
// row 0 on top) that someone else owns and draws. The pixels are read where they lie; the
// only copy is the one the paint engine makes into the window once per repaint.

#include <QWidget>

#include "ui/Controls.h"

namespace tsurf {
class TPicture;
}

namespace tsurf::ui {

class TPictureControl : public QWidget {
  Q_OBJECT

 public:
  TPictureControl(QWidget* parent, const char* name, TBounds bounds);

  // The picture to show, or none; it must outlive the control or be replaced first.
  void SetPicture(const TPicture* picture);
  const TPicture* Picture() const { return picture_; }

  // Paints the control now, before returning.
  void RepaintNow() { repaint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const TPicture* picture_ = nullptr;
};

}  // namespace tsurf::ui
