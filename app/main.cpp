// The desktop program: the control panel and the view window; `tsurf FILE` opens the scene
// file FILE once both are shown.

#include <QApplication>
#include <QStringList>
#include <QStyleFactory>
#include <QTimer>

#include "app/ControlPanel.h"
#include "app/SceneActions.h"

int main(int argc, char** argv) {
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
  if (arguments.size() > 1) {
    const QString scene = arguments.at(1);
    QTimer::singleShot(0, Control_Panel.get(),
                       [&panel = *Control_Panel, scene] { panel.Scenes().Open(scene); });
  }
  return application.Run();
}
