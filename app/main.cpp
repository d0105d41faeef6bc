// The desktop program: the control panel and the view window.

#include <QApplication>
#include <QStyleFactory>

#include "app/ControlPanel.h"

int main(int argc, char** argv) {
  QApplication qtApplication(argc, argv);
  // One style everywhere, so that the panel's pixel layout looks the same on every desktop.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  tsurf::ui::TQtDialogs dialogs;
  tsurf::ui::TApplication application(dialogs, QStringLiteral("Transparent Surface"));
  const auto Control_Panel = application.CreateForm<tsurf::TControl_Panel>();
  return application.Run();
}
