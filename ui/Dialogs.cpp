#include "ui/Dialogs.h"

#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QMessageBox>
#include <QSpinBox>

#include "run/Animation.h"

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

std::optional<TPictureChoice> TQtDialogs::ChoosePictureSize(QWidget* parent,
                                                            const TPictureChoice& initial) {
  constexpr int SideMax = 8192;
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Picture Size"));
  auto* layout = new QFormLayout(&dialog);
  const auto spin = [&](const QString& label, int minimum, int maximum, int value) {
    auto* box = new QSpinBox(&dialog);
    box->setRange(minimum, maximum);
    box->setValue(value);
    layout->addRow(label, box);
    return box;
  };
  QSpinBox* width = spin(QStringLiteral("Width (pixels)"), 1, SideMax, initial.Width);
  QSpinBox* height = spin(QStringLiteral("Height (pixels)"), 1, SideMax, initial.Height);
  QSpinBox* smoothing = spin(QStringLiteral("Smoothing (1 to 4)"), 1, 4, initial.Antialias);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return TPictureChoice{width->value(), height->value(), smoothing->value()};
}

std::optional<QString> TQtDialogs::ChooseOpenPath(QWidget* parent, const QString& caption,
                                                  const QString& folder, const QString& filter) {
  const QString path = QFileDialog::getOpenFileName(parent, caption, folder, filter);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<TAnimationChoice> TQtDialogs::ChooseAnimation(QWidget* parent,
                                                            const TAnimationChoice& initial) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Animate"));
  auto* layout = new QFormLayout(&dialog);
  auto* input = new QComboBox(&dialog);
  for (int index = 0; index < AnimatedInputCount; ++index) {
    input->addItem(QString::fromLatin1(AnimatedInputName(static_cast<TAnimatedInput>(index))));
  }
  input->setCurrentIndex(initial.Input);
  layout->addRow(QStringLiteral("Animate"), input);
  auto* from = new QLineEdit(initial.From, &dialog);
  layout->addRow(QStringLiteral("From"), from);
  auto* to = new QLineEdit(initial.To, &dialog);
  layout->addRow(QStringLiteral("To"), to);
  auto* frames = new QSpinBox(&dialog);
  frames->setRange(AnimationFramesMin, AnimationFramesMax);
  frames->setValue(initial.Frames);
  layout->addRow(QStringLiteral("Frames"), frames);
  auto* save = new QLineEdit(initial.SavePath, &dialog);
  save->setPlaceholderText(QStringLiteral("turn.webp, turn.gif or turn_%03d.png; empty: play only"));
  layout->addRow(QStringLiteral("Save as"), save);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return TAnimationChoice{input->currentIndex(), from->text(), to->text(), frames->value(),
                          save->text()};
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
