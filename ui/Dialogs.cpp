/*
 * Implements TDialogs with the standard Qt dialogs, plus small form dialogs built on the stack for
 * the picture size, the animation and the mesh export; each form blocks in exec and reads its
 * widgets only when accepted. The mesh export dialog keeps its file name and type box in step: a
 * typed extension picks the type, and a chosen type renames the file. After every change it passes
 * the current choice through ReadMeshChoice, and shows either the estimate or the refusal.
 * TColorDialog keeps the last confirmed colour and asks the TDialogs it holds for each new one.
 */
#include "ui/Dialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <array>

#include "run/Animation.h"

namespace tsurf::ui {

void TQtDialogs::ShowMessage(QWidget* parent, TMessageIcon icon, const QString& title,
                             const QString& text) {
  // Error maps to Critical and any other icon to Information; exec blocks until the box is closed.
  QMessageBox box(icon == TMessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information,
                  title, text, QMessageBox::Ok, parent);
  box.exec();
}

std::optional<QColor> TQtDialogs::ChooseColor(QWidget* parent, const QColor& initial) {
  // QColorDialog::getColor returns an invalid colour when cancelled, which is how a cancel is told
  // apart from a chosen colour.
  const QColor chosen = QColorDialog::getColor(initial, parent);
  if (!chosen.isValid()) return std::nullopt;
  return chosen;
}

std::optional<QString> TQtDialogs::ChooseSavePath(QWidget* parent, const QString& caption,
                                                  const QString& suggestedPath,
                                                  const QString& filter) {
  // getSaveFileName returns an empty string on cancel, so an empty path is read as cancelled.
  const QString path = QFileDialog::getSaveFileName(parent, caption, suggestedPath, filter);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<TPictureChoice> TQtDialogs::ChoosePictureSize(QWidget* parent,
                                                            const TPictureChoice& initial) {
  // QSpinBox::setValue clamps to its range, so an initial width or height of 0 shows as 1, and one
  // above SideMax shows as SideMax.
  constexpr int SideMax = 8192;
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Picture Size"));
  auto* layout = new QFormLayout(&dialog);
  // Every box has the dialog as parent, so the boxes live until the dialog leaves scope at return.
  // That is after their values are read.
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
  // Items are added in index order, so the combo's currentIndex maps back to a TAnimatedInput by
  // the same number.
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
  // The save path is passed on as typed; the placeholder tells the user that an empty one means
  // play only.
  auto* save = new QLineEdit(initial.SavePath, &dialog);
  save->setPlaceholderText(
      QStringLiteral("turn.webp, turn.gif or turn_%03d.png; empty: play only"));
  layout->addRow(QStringLiteral("Save as"), save);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return TAnimationChoice{input->currentIndex(), from->text(), to->text(), frames->value(),
                          save->text()};
}

namespace {

// The mesh formats in the order the dialog offers them: extension, then file-dialog filter.
constexpr std::array<std::pair<const char*, const char*>, 4> MeshTypes{{
    {"ply", "PLY mesh (*.ply)"},
    {"obj", "OBJ mesh (*.obj)"},
    {"stl", "STL mesh (*.stl)"},
    {"3mf", "3MF mesh (*.3mf)"},
}};

// The place of path's extension among MeshTypes, or -1.
int MeshTypeOf(const QString& path) {
  // QFileInfo::suffix is the part after the last dot, lowered here. So "Part.PLY" gives 0 and
  // "part.tar.obj" gives 1.
  const QString suffix = QFileInfo(path).suffix().toLower();
  for (std::size_t type = 0; type < MeshTypes.size(); ++type) {
    if (suffix == QLatin1String(MeshTypes[type].first)) return static_cast<int>(type);
  }
  return -1;
}

// path with the extension of type: in place of a mesh extension, else added.
QString WithMeshType(const QString& path, int type) {
  QString base = path;
  // Only a known mesh extension is removed, together with its dot. So "part.obj" with type 0 gives
  // "part.ply", but "part.txt" gives "part.txt.ply".
  if (MeshTypeOf(path) >= 0) base.chop(QFileInfo(path).suffix().size() + 1);
  return base + QLatin1Char('.') + QLatin1String(MeshTypes[static_cast<std::size_t>(type)].first);
}

}  // namespace

std::optional<TMeshChoice> TQtDialogs::ChooseMeshExport(QWidget* parent, const TMeshChoice& initial,
                                                        const TMeshPreview& preview) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Export Mesh"));
  auto* layout = new QFormLayout(&dialog);
  auto* path = new QLineEdit(initial.Path, &dialog);
  path->setObjectName(QStringLiteral("path"));
  auto* browse = new QPushButton(QStringLiteral("Browse..."), &dialog);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(path, 1);
  fileRow->addWidget(browse);
  layout->addRow(QStringLiteral("File"), fileRow);
  auto* type = new QComboBox(&dialog);
  QStringList filters;
  for (const auto& [extension, filter] : MeshTypes) {
    type->addItem(QString::fromLatin1(filter));
    filters << QString::fromLatin1(filter);
  }
  // A path with no extension, or an extension that is not a mesh type, starts the box on the first
  // type, PLY.
  type->setCurrentIndex(std::max(0, MeshTypeOf(initial.Path)));
  layout->addRow(QStringLiteral("Type"), type);
  auto* closed = new QCheckBox(QStringLiteral("Close at the box"), &dialog);
  closed->setChecked(initial.ClosedAtBox);
  layout->addRow(closed);
  auto* scale = new QDoubleSpinBox(&dialog);
  scale->setDecimals(6);
  scale->setRange(0.000001, 1000000);
  scale->setValue(initial.MillimetresPerUnit);
  layout->addRow(QStringLiteral("Millimetres per unit"), scale);
  const auto field = [&](const char* name, const QString& text, const QString& placeholder,
                         const QString& label) {
    auto* edit = new QLineEdit(text, &dialog);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setPlaceholderText(placeholder);
    layout->addRow(label, edit);
    return edit;
  };
  QLineEdit* resolution =
      field("resolution", initial.Resolution, QStringLiteral("grid: the run's grid; or 8 to 4096"),
            QStringLiteral("Resolution (cells)"));
  QLineEdit* thickness = field("thickness", initial.Thickness, QStringLiteral("no shell"),
                               QStringLiteral("Shell thickness (mm)"));
  QLineEdit* size = field("size", initial.Size, QStringLiteral("as the millimetres per unit give"),
                          QStringLiteral("Size, longest side (mm)"));
  QLineEdit* minWall = field("minWall", initial.MinWall, QStringLiteral("0.8"),
                             QStringLiteral("Warn of walls under (mm)"));
  QLineEdit* tolerance =
      field("tolerance", initial.Tolerance, QStringLiteral("every triangle as cut"),
            QStringLiteral("Tolerance (box units)"));
  auto* estimate = new QLabel(&dialog);
  estimate->setObjectName(QStringLiteral("estimate"));
  estimate->setWordWrap(true);
  layout->addRow(estimate);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addRow(buttons);
  // The type follows an extension typed into the name, and a type chosen renames it.
  QObject::connect(path, &QLineEdit::textEdited, &dialog, [=](const QString& text) {
    // textEdited fires only for the user's typing, not for setText, so the renaming below does not
    // feed back into this handler.
    if (const int typed = MeshTypeOf(text); typed >= 0) type->setCurrentIndex(typed);
  });
  QObject::connect(type, &QComboBox::activated, &dialog, [=](int chosen) {
    // activated fires only on a user's choice; an empty name stays empty and is not turned into a
    // bare ".ply".
    if (!path->text().isEmpty()) path->setText(WithMeshType(path->text(), chosen));
  });
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, path, type, filters] {
    // Preselects the filter of the current type; getSaveFileName writes the filter the user ends
    // on back into filter.
    QString filter = filters[type->currentIndex()];
    const QString chosen = QFileDialog::getSaveFileName(&dialog, QStringLiteral("Export Mesh"),
                                                        path->text(), filters.join(";;"), &filter);
    if (chosen.isEmpty()) return;
    const int typed = MeshTypeOf(chosen);
    // A recognised extension in the chosen name wins; otherwise the type is the position of the
    // selected filter in filters, and that type's extension is added to the name.
    type->setCurrentIndex(typed >= 0 ? typed : static_cast<int>(filters.indexOf(filter)));
    path->setText(typed >= 0 ? chosen : WithMeshType(chosen, type->currentIndex()));
  });
  const auto chosen = [=] {
    QString name = path->text().trimmed();
    // The same completion as the rename, so "part" with type 2 is returned as "part.stl"; an empty
    // name stays empty and ReadMeshChoice refuses it.
    if (!name.isEmpty() && MeshTypeOf(name) < 0) name = WithMeshType(name, type->currentIndex());
    TMeshChoice choice;
    choice.Path = name;
    choice.ClosedAtBox = closed->isChecked();
    choice.MillimetresPerUnit = scale->value();
    choice.Resolution = resolution->text();
    choice.Thickness = thickness->text();
    choice.Size = size->text();
    choice.MinWall = minWall->text();
    choice.Tolerance = tolerance->text();
    return choice;
  };
  // Each change shows what the export would make, or which field stands in its way.
  const auto review = [=, &dialog] {
    QString refusal;
    // refusal is only shown when no order comes back, so text left in it from an earlier call does
    // not matter.
    const std::optional<TMeshOrder> order = ReadMeshChoice(chosen(), refusal);
    estimate->setText(order ? EstimateText(EstimateMesh(preview, *order), *order) : refusal);
    // The OK button is enabled only while the current fields make a valid order, so the dialog can
    // only be accepted with one.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(order.has_value());
    // A dialog shown keeps its height when a wrapped text gains a line, and the layout then
    // squeezes the text under the buttons: it grows instead. Before it is shown, its first
    // size is left to the layout.
    if (!dialog.isVisible()) return;
    // The layout is activated first, so that heightForWidth reflects the estimate's new text.
    layout->activate();
    if (const int needed = dialog.heightForWidth(dialog.width()); needed > dialog.height()) {
      dialog.resize(dialog.width(), needed);
    }
  };
  for (QLineEdit* edit : {path, resolution, thickness, size, minWall, tolerance}) {
    // textChanged also fires for setText, so a rename from the type box or from Browse is reviewed
    // as well.
    QObject::connect(edit, &QLineEdit::textChanged, &dialog, review);
  }
  QObject::connect(type, &QComboBox::currentIndexChanged, &dialog, review);
  QObject::connect(closed, &QCheckBox::toggled, &dialog, review);
  QObject::connect(scale, &QDoubleSpinBox::valueChanged, &dialog, review);
  // Sets the first estimate and the OK button's state before exec. The dialog is not visible yet,
  // so review returns before any resize.
  review();
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The choice is built again from the widgets' final state, which the last review found valid,
  // since accepting needs OK to be enabled.
  return chosen();
}

bool TColorDialog::Execute() {
  // Opens on color_, which is black until a colour is confirmed or SetColor is called; a cancel
  // leaves it unchanged.
  const std::optional<QColor> chosen = dialogs_.ChooseColor(parent_, color_);
  if (!chosen) return false;
  color_ = *chosen;
  return true;
}

std::uint32_t TColorDialog::Color() const {
  // For example red 255, green 128 and blue 0 give 255 + 128 * 256 = 33023.
  return static_cast<std::uint32_t>(color_.red()) +
         static_cast<std::uint32_t>(color_.green()) * 256u +
         static_cast<std::uint32_t>(color_.blue()) * 65536u;
}

}  // namespace tsurf::ui
