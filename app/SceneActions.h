#pragma once
// Scenes on the desktop: File > Open Scene..., Save Scene... and Open Recent in the view
// window's menu, a scene named when tsurf starts, and a scene file dropped on either window.
// The recent scenes (the last RecentSceneCount opened or saved, newest first) are kept in the
// user's settings across starts.

#include <QObject>
#include <QString>
#include <QStringList>

#include "run/Scene.h"

class QAction;
class QMenu;

namespace tsurf {

class TControl_Panel;

inline constexpr int RecentSceneCount = 5;

class TSceneActions : public QObject {
  Q_OBJECT

 public:
  // Adds the scene actions to the panel's view window and takes the drops of both windows.
  explicit TSceneActions(TControl_Panel& panel);
  ~TSceneActions() override;

  // Reads the scene file at path. When it reads, its texts go into the panel's fields (the
  // upper y of the 2-D scale derived again, as typing would), its boxes, colour and picture
  // size take effect, a run starts, and the file becomes the newest recent scene; keys this
  // program does not know are listed in a message. A file that cannot be read or is no
  // scene is shown in an error box naming the file, line, column and key, and changes
  // nothing. Returns whether the scene was taken.
  bool Open(const QString& path);
  // Asks for a scene file and opens it.
  void OpenChosen();
  // What a run would read now, with the surface colour and the picture area's size.
  TScene PanelScene() const;
  // Writes PanelScene to path whole or not at all; on failure error is "path: reason" and
  // whatever path held stays.
  bool Save(const QString& path, QString& error);
  // Asks for a path and saves there; a name without an extension gets ".tsurf.json". A
  // write error is shown in an error box.
  void SaveChosen();

  // The recent scenes, newest first.
  QStringList RecentScenes() const;
  QMenu* RecentMenu() const { return recentMenu_; }

 protected:
  // The drags and drops of both windows and all their controls, whichever control is under
  // the pointer: a field that takes dropped text would otherwise take the file's name.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TakeScene(const TScene& scene);
  void Remember(const QString& path);
  void Forget(const QString& path);
  void ShowRecent();
  bool IsOurs(QObject* watched) const;

  TControl_Panel& panel_;
  QAction* openAction_;
  QAction* saveAction_;
  QMenu* recentMenu_;
};

}  // namespace tsurf
