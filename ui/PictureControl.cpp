#include "ui/PictureControl.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include "render/Picture.h"

namespace tsurf::ui {

TPictureControl::TPictureControl(QWidget* parent, const char* name, TBounds bounds)
    : QWidget(parent) {
  Place(*this, name, bounds);
  // Every pixel of the picture is painted; what lies outside it shows the parent.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TPictureControl::SetPicture(const TPicture* picture) {
  picture_ = picture;
  update();
}

void TPictureControl::paintEvent(QPaintEvent* event) {
  if (picture_ == nullptr || picture_->Width() <= 0 || picture_->Height() <= 0) return;
  // QImage over the picture's own bytes: no copy here; Format_BGR888 is the pictures'
  // byte order, blue first.
  const QImage image(picture_->Bytes(), picture_->Width(), picture_->Height(),
                     static_cast<qsizetype>(picture_->BytesPerLine()), QImage::Format_BGR888);
  const QRect area = event->rect() & image.rect();
  if (area.isEmpty()) return;
  QPainter painter(this);
  painter.drawImage(area.topLeft(), image, area);
}

}  // namespace tsurf::ui
