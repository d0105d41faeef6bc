#include "ui/Dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace tsurf::ui {

void TQtDialogs::ShowMessage(QWidget* parent, TMessageIcon icon, const QString& title,
                             const QString& text) {
  QMessageBox box(icon == TMessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                  title, text, QMessageBox::Ok, parent);
  box.exec();
}

std::optional<QColor> TQtDialogs::ChooseColor(QWidget* parent, const QColor& initial) {
  const QColor chosen = QColorDialog::getColor(initial, parent);
  if (!chosen.isValid()) return std::nullopt;
  return chosen;
}

std::optional<QString> TQtDialogs::ChooseSavePath(QWidget* parent, const QString& caption,
                                                  const QString& suggestedPath,
                                                  const QString& filter) {
  const QString path = QFileDialog::getSaveFileName(parent, caption, suggestedPath, filter);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

bool TColorDialog::Execute() {
  const std::optional<QColor> chosen = dialogs_.ChooseColor(parent_, color_);
  if (!chosen) return false;
  color_ = *chosen;
  return true;
}

std::uint32_t TColorDialog::Color() const {
  return static_cast<std::uint32_t>(color_.red()) +
         static_cast<std::uint32_t>(color_.green()) * 256u +
         static_cast<std::uint32_t>(color_.blue()) * 65536u;
}

}  // namespace tsurf::ui
