// The desktop program: the control panel and the view window, which shows the design values'
// surface as soon as both are shown; `tsurf FILE` opens and shows the scene file FILE
// instead. `tsurf --version` prints the version as tsurf-render does.

#include <QApplication>
#include <QStringList>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/ControlPanel.h"
#include "app/SceneActions.h"

int main(int argc, char** argv) {
  // Before Qt: the version needs no display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("tsurf " TSURF_VERSION);
    return 0;
  }
  QApplication qtApplication(argc, argv);
  // Where the settings (recent scenes, formula history) live: ~/.config/tsurf/tsurf.conf.
  QApplication::setOrganizationName(QStringLiteral("tsurf"));
  QApplication::setApplicationName(QStringLiteral("tsurf"));
  // One style everywhere, so that the panel's pixel layout looks the same on every desktop.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  tsurf::ui::TQtDialogs dialogs;
  tsurf::ui::TApplication application(dialogs, QStringLiteral("Transparent Surface"));
  const auto Control_Panel = application.CreateForm<tsurf::TControl_Panel>();
  // Qt has taken its own options out of the arguments by now.
  const QStringList arguments = QApplication::arguments();
  const QString scene = arguments.size() > 1 ? arguments.at(1) : QString();
  // The first view is a surface, as if Start had been pressed: the scene's, or the design
  // values' when there is none or it could not be opened (its message says why).
  QTimer::singleShot(0, Control_Panel.get(), [&panel = *Control_Panel, scene] {
    if (scene.isEmpty() || !panel.Scenes().Open(scene)) panel.Plocha();
  });
  return application.Run();
}
