/*
 * Lets the user open and save scenes (the panel's fields, boxes, parameter rows, colours, border,
 * fine-view check and picture size) from entries at the head of the view window's File menu, an
 * Open Recent submenu, an application-wide Open shortcut, and files dropped on either window.
 * Opening reads the file, loads it into the panel with TakeScene, then records the absolute path
 * first in a recent list kept in the user's settings. Saving builds the scene with PanelScene and
 * records the path the same way. The submenu is rebuilt from the settings before it shows and
 * after each change. Drags are caught by an event filter on the whole application and handled only
 * for widgets whose window is the panel or the view window.
 */
#include "app/SceneActions.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QSignalBlocker>
#include <QUrl>
#include <string>

#include "app/ControlPanel.h"
#include "app/FineView.h"
#include "files/SceneFile.h"

namespace tsurf {
namespace {

const char* const OpenCaption = "Open Scene...";
const char* const SaveCaption = "Save Scene...";
const char* const RecentCaption = "Open Recent";
// Qt's filter syntax: two filters separated by ";;", the first offered by default.
const char* const SceneFilter = "tsurf scene (*.tsurf.json *.json);;All files (*)";
const char* const SceneExtension = ".tsurf.json";
const char* const SuggestedName = "surface.tsurf.json";
const char* const RecentKey = "RecentScenes";

// The local file a drag carries, empty when it carries none.
QString DraggedFile(const QMimeData* data) {
  // Returns the first local file among the URLs; a drag carrying only remote URLs gives an empty
  // string, and the filter then lets the event pass.
  if (data == nullptr || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) return url.toLocalFile();
  }
  return {};
}

// The menus show "Open Scene..."; the dialog titles drop the dots and show "Open Scene".
QString Caption(const char* caption) {
  return QString::fromLatin1(caption).remove(QStringLiteral("..."));
}

}  // namespace

TSceneActions::TSceneActions(TControl_Panel& panel)
    : panel_(panel),
      openAction_(new QAction(QString::fromLatin1(OpenCaption), this)),
      saveAction_(new QAction(QString::fromLatin1(SaveCaption), this)),
      recentMenu_(new QMenu(QString::fromLatin1(RecentCaption))) {
  ui::TViewWindow& view = *panel_.Draw3D;
  openAction_->setShortcut(QKeySequence::Open);
  // In every window of the program: the panel has no menus of its own.
  openAction_->setShortcutContext(Qt::ApplicationShortcut);
  view.addAction(openAction_);
  connect(openAction_, &QAction::triggered, this, &TSceneActions::OpenChosen);
  connect(saveAction_, &QAction::triggered, this, &TSceneActions::SaveChosen);
  recentMenu_->setObjectName(QStringLiteral("RecentScenes"));
  connect(recentMenu_, &QMenu::aboutToShow, this, &TSceneActions::ShowRecent);
  // The scene's entries lead the File menu, before what the picture offers.
  QMenu& file = *view.FileMenu();
  // On an empty menu value(0) is null, and inserting before null appends, so the order stays Open,
  // Open Recent, Save, separator in either case.
  QAction* first = file.actions().value(0);
  file.insertAction(first, openAction_);
  file.insertMenu(first, recentMenu_);
  file.insertAction(first, saveAction_);
  file.insertSeparator(first);
  // Filled now so the submenu is disabled from the start when the list is empty; a disabled
  // submenu cannot open, so aboutToShow would never rebuild it.
  ShowRecent();

  panel_.setAcceptDrops(true);
  view.setAcceptDrops(true);
  // Drag events go to the child widget under the cursor, not to the window, so the filter sits on
  // the application and IsOurs narrows it to these two windows.
  qApp->installEventFilter(this);
}

TSceneActions::~TSceneActions() {
  qApp->removeEventFilter(this);
  // The submenu has no parent, so nothing else deletes it.
  delete recentMenu_;
}

bool TSceneActions::Open(const QString& path) {
  const TSceneReading reading = ReadSceneFile(QFile::encodeName(path).toStdString());
  if (!reading.Read) {
    // A file that has vanished leaves the recent list; one that exists but cannot be read stays in
    // it.
    if (!QFileInfo::exists(path)) Forget(path);
    panel_.Application().ShowError(QString::fromStdString(reading.Error));
    return false;
  }
  TakeScene(reading.Scene);
  // Recorded only after the scene was read and taken, so a failed read never moves a path to the
  // front.
  Remember(path);
  if (!reading.Notes.empty()) {
    QStringList notes;
    for (const std::string& note : reading.Notes) notes << QString::fromStdString(note);
    panel_.Application().Dialogs().ShowMessage(panel_.Application().MessageParent(),
                                               ui::TMessageIcon::Information,
                                               panel_.Application().Title(), notes.join('\n'));
  }
  return true;
}

void TSceneActions::OpenChosen() {
  const QStringList recent = RecentScenes();
  // The dialog opens in the folder of the newest recent scene, or in the current folder when there
  // is none.
  const QString folder = recent.isEmpty() ? QDir::currentPath() : QFileInfo(recent.front()).path();
  const std::optional<QString> chosen = panel_.Application().Dialogs().ChooseOpenPath(
      panel_.Draw3D.get(), Caption(OpenCaption), folder, QString::fromLatin1(SceneFilter));
  if (chosen) Open(*chosen);
}

void TSceneActions::TakeScene(const TScene& scene) {
  // Every field text is set first and the run comes only at the end, so no run sees a half-taken
  // scene through Plocha.
  for (int index = 0; index < PanelFieldCount; ++index) {
    const auto field = static_cast<TPanelField>(index);
    panel_.SetFieldText(field, QString::fromStdString(scene.Text(field)));
  }
  {
    // The boxes would each start a run of a half-taken scene.
    const QSignalBlocker quietAxes(panel_.CheckBox1), quietSkip(panel_.CheckBoxSkipUndefined),
        quietSides(panel_.CheckBoxTwoSided), quietLabels(panel_.Draw3D->LabelAxesAction());
    panel_.CheckBox1.setChecked(scene.ShowAxes);
    panel_.Draw3D->LabelAxesAction()->setChecked(scene.AxisLabels);
    panel_.CheckBoxSkipUndefined.setChecked(scene.SkipUndefined);
    panel_.CheckBoxTwoSided.setChecked(scene.TwoSided);
  }
  for (int index = 0; index < ParameterCount; ++index) {
    const auto at = static_cast<std::size_t>(index);
    ui::TParameterRow& row = *panel_.Parameters[at];
    row.Value.setText(QString::fromStdString(scene.ParameterTexts[at]));
    row.Lower.setText(QString::fromStdString(scene.SliderMinTexts[at]));
    row.Upper.setText(QString::fromStdString(scene.SliderMaxTexts[at]));
    // Placed after both limits are set, so the slider is positioned within the new range.
    row.PlaceSlider();
  }
  panel_.SetColors(scene.SurfaceColor, scene.InsideColor);
  panel_.SetBorder(scene.Border);
  // Sets the check without its toggled signal, so no fine run starts here.
  panel_.FineView().SetChecked(scene.Look == TLook::Fine);
  ui::TViewWindow& view = *panel_.Draw3D;
  // The picture area is resized only when its size differs from the scene's.
  if (view.PictureAreaWidth() != scene.PictureWidth ||
      view.PictureAreaHeight() != scene.PictureHeight) {
    panel_.SetPictureAreaSize(scene.PictureWidth, scene.PictureHeight);
  }
  panel_.SetY2();
  panel_.Plocha();
}

TScene TSceneActions::PanelScene() const {
  // SceneOfPanel fills the scene first; the lines below overwrite or add what the panel holds
  // elsewhere.
  TScene scene = SceneOfPanel(panel_);
  // As the field shows it: characters beyond Windows-1250 stay as typed.
  scene.Text(TPanelField::Formula) = panel_.ComboBox1.currentText().toStdString();
  scene.SurfaceColor = panel_.SurfaceColor();
  scene.TwoSided = panel_.TwoSided();
  scene.InsideColor = panel_.InsideColor();
  scene.Border = panel_.Border();
  scene.PictureWidth = panel_.Draw3D->PictureAreaWidth();
  scene.PictureHeight = panel_.Draw3D->PictureAreaHeight();
  for (int index = 0; index < ParameterCount; ++index) {
    const auto at = static_cast<std::size_t>(index);
    scene.SliderMinTexts[at] = panel_.Parameters[at]->Lower.text().toStdString();
    scene.SliderMaxTexts[at] = panel_.Parameters[at]->Upper.text().toStdString();
  }
  return scene;
}

bool TSceneActions::Save(const QString& path, QString& error) {
  std::string reason;
  if (!WriteSceneFile(PanelScene(), QFile::encodeName(path).toStdString(), reason)) {
    error = QString::fromStdString(reason);
    return false;
  }
  Remember(path);
  return true;
}

void TSceneActions::SaveChosen() {
  const QStringList recent = RecentScenes();
  const QString folder = recent.isEmpty() ? QDir::currentPath() : QFileInfo(recent.front()).path();
  const std::optional<QString> chosen = panel_.Application().Dialogs().ChooseSavePath(
      panel_.Draw3D.get(), Caption(SaveCaption),
      QDir(folder).filePath(QString::fromLatin1(SuggestedName)), QString::fromLatin1(SceneFilter));
  if (!chosen) return;
  QString path = *chosen;
  // "surface" becomes "surface.tsurf.json"; "surface.json" is kept as typed, since it already has
  // a suffix.
  if (QFileInfo(path).suffix().isEmpty()) path += QString::fromLatin1(SceneExtension);
  QString error;
  if (!Save(path, error)) panel_.Application().ShowError(error);
}

QStringList TSceneActions::RecentScenes() const {
  return QSettings().value(QString::fromLatin1(RecentKey)).toStringList();
}

void TSceneActions::Remember(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  QStringList recent = RecentScenes();
  // Duplicates are matched on the absolute path, so the same file reached by two relative paths
  // appears once, newest first, capped at RecentSceneCount.
  recent.removeAll(absolute);
  recent.prepend(absolute);
  while (recent.size() > RecentSceneCount) recent.removeLast();
  QSettings().setValue(QString::fromLatin1(RecentKey), recent);
  ShowRecent();
}

void TSceneActions::Forget(const QString& path) {
  QStringList recent = RecentScenes();
  // removeAll returns the number removed; when the path was not listed, neither the settings nor
  // the menu change.
  if (recent.removeAll(QFileInfo(path).absoluteFilePath()) == 0) return;
  QSettings().setValue(QString::fromLatin1(RecentKey), recent);
  ShowRecent();
}

void TSceneActions::ShowRecent() {
  // Another tsurf may have opened a scene since: the list is read anew each time it opens.
  recentMenu_->clear();
  const QStringList recent = RecentScenes();
  for (int index = 0; index < recent.size(); ++index) {
    const QString path = recent[index];
    QAction* action = recentMenu_->addAction(
        QStringLiteral("&%1 %2").arg(index + 1).arg(QFileInfo(path).fileName()));
    action->setToolTip(path);
    action->setData(path);
    // The path is captured by value, so each entry opens its own file even after the list changes.
    connect(action, &QAction::triggered, this, [this, path] { Open(path); });
  }
  recentMenu_->setEnabled(!recent.isEmpty());
}

bool TSceneActions::IsOurs(QObject* watched) const {
  // Only widgets have a window to check, and the cast below relies on this test.
  if (!watched->isWidgetType()) return false;
  const QWidget* window = static_cast<QWidget*>(watched)->window();
  return window == &panel_ || window == panel_.Draw3D.get();
}

bool TSceneActions::eventFilter(QObject* watched, QEvent* event) {
  // Only drag enter, drag move and drop are examined; every other event passes untouched.
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      break;
    default:
      return false;
  }
  if (!IsOurs(watched)) return false;
  auto* drop = static_cast<QDropEvent*>(event);
  const QString path = DraggedFile(drop->mimeData());
  if (path.isEmpty()) return false;
  // Accepted on enter and move as well, or the drop itself would never be delivered.
  drop->acceptProposedAction();
  if (event->type() == QEvent::Drop) {
    // Opened once the drop has ended, so that a message box does not hold the program the
    // file came from.
    QMetaObject::invokeMethod(
        this, [this, path] { Open(path); }, Qt::QueuedConnection);
  }
  return true;
}

}  // namespace tsurf
