// Export Mesh... of the view window, driven headless with the dialog answered by the test:
// the mesh of the surface shown, byte for byte what tsurf-render writes for its fields.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "UiTestSupport.h"
#include "app/AnimationActions.h"
#include "app/ControlPanel.h"

namespace tsurf {
namespace {

using testing::TFakeDialogs;

// The dialog as offered but for its file, closure and scale: the run's grid, no shell, no
// size.
ui::TMeshChoice Plain(const QString& path, bool closed, double scale) {
  ui::TMeshChoice choice;
  choice.Path = path;
  choice.ClosedAtBox = closed;
  choice.MillimetresPerUnit = scale;
  return choice;
}

class MeshExportTest : public ::testing::Test {
 protected:
  ::testing::AssertionResult WaitForRuns() { return testing::WaitForRuns(*panel); }
  // The export's outcome once it has ended: written, and the text shown.
  std::pair<bool, QString> ExportAndWait(const ui::TMeshChoice& choice) {
    dialogs.MeshAnswer = choice;
    QSignalSpy ended(meshExport(), &TMeshExport::Ended);
    meshExport()->Action().trigger();
    if (ended.isEmpty() && !ended.wait(60000))
      return {false, QStringLiteral("the export did not end")};
    return {ended[0][0].toBool(), ended[0][1].toString()};
  }
  TMeshExport* meshExport() { return &panel->MeshExport(); }

  QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  TFakeDialogs dialogs;
  ui::TApplication application{dialogs, "Transparent Surface"};
  std::unique_ptr<TControl_Panel> panel = application.CreateForm<TControl_Panel>();
  QTemporaryDir directory;
};

TEST_F(MeshExportTest, TheShownSurfaceIsWrittenAsTsurfRenderWritesIt) {
  EXPECT_FALSE(meshExport()->Action().isEnabled());  // nothing drawn yet
  panel->ComboBox1.setEditText(QStringLiteral("x^2+y^2+z^2-4"));
  panel->EditNodalPoints.setText(QStringLiteral("21"));
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  ASSERT_TRUE(meshExport()->Action().isEnabled());
  // Fields typed after the picture was drawn do not count: the surface shown is written.
  panel->ComboBox1.setEditText(QStringLiteral("x^2+y^2-1"));
  QSignalSpy runs(panel.get(), &TControl_Panel::RunEnded);
  struct TCase {
    const char* Name;
    bool Closed;
    double Scale;
    QStringList Options;
  };
  const TCase cases[] = {
      {"open.ply", false, 1, {}},
      {"closed.stl", true, 2.5, {"--mesh-closed", "--mesh-scale", "2.5"}},
      {"closed.OBJ", true, 1, {"--mesh-closed"}},
  };
  for (const TCase& c : cases) {
    const QString path = directory.filePath(QString::fromLatin1(c.Name));
    const auto [written, text] = ExportAndWait(Plain(path, c.Closed, c.Scale));
    ASSERT_TRUE(written) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Mesh written to ") + path)) << text.toStdString();
    EXPECT_EQ(panel->Draw3D->StatusText(), text);
    const QString expected = directory.filePath(QStringLiteral("expected-") + c.Name);
    QProcess render;
    render.start(QStringLiteral(TSURF_RENDER_EXE),
                 QStringList{"--formula", "x^2+y^2+z^2-4", "--nodes", "21", "--mesh", expected,
                             "-o", directory.filePath("picture.png")} +
                     c.Options);
    ASSERT_TRUE(render.waitForFinished(60000));
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    EXPECT_EQ(Contents(path), Contents(expected)) << c.Name;
  }
  EXPECT_TRUE(dialogs.Messages.empty());
  // The dialog opens on the last choice; no run was started for any of it.
  EXPECT_EQ(dialogs.OfferedMeshes.back().Path, directory.filePath("closed.stl"));
  EXPECT_EQ(runs.count(), 0);
}

// After an animation of a parameter the view and the mesh are the fields' again, not the
// last frame's.
TEST_F(MeshExportTest, AfterAnimateTheFieldsSurfaceIsWritten) {
  panel->ComboBox1.setEditText(QStringLiteral("x^2+y^2-z^2-a"));
  panel->EditNodalPoints.setText(QStringLiteral("21"));
  panel->Parameters[0]->Value.setText(QStringLiteral("0.5"));
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  QSignalSpy ended(&panel->Animations(), &TAnimationActions::Ended);
  QString error;
  ASSERT_TRUE(panel->Animations().Play({static_cast<int>(TAnimatedInput::ParameterA),
                                        QStringLiteral("0.1"),
                                        QStringLiteral("0.9"),
                                        3,
                                        {}},
                                       error))
      << error.toStdString();
  EXPECT_FALSE(meshExport()->Action().isEnabled());  // while frames play
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, 60000));
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(panel->LastRunParameters().Parameters[0], 0.5);
  ASSERT_TRUE(meshExport()->Action().isEnabled());
  const QString path = directory.filePath(QStringLiteral("fields.ply"));
  const auto [written, text] = ExportAndWait(Plain(path, false, 1));
  ASSERT_TRUE(written) << text.toStdString();
  const QString expected = directory.filePath(QStringLiteral("expected.ply"));
  QProcess render;
  render.start(QStringLiteral(TSURF_RENDER_EXE),
               QStringList{"--formula", "x^2+y^2-z^2-a", "--nodes", "21", "--param", "a=0.5",
                           "--mesh", expected, "-o", directory.filePath("picture.png")});
  ASSERT_TRUE(render.waitForFinished(60000));
  ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
  EXPECT_EQ(Contents(path), Contents(expected));
}

TEST_F(MeshExportTest, AFailureShowsThePathAndTheReasonAndWritesNothing) {
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  const QString missing = directory.filePath(QStringLiteral("no-such-folder/mesh.ply"));
  const auto [written, text] = ExportAndWait(Plain(missing, false, 1));
  EXPECT_FALSE(written);
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_TRUE(dialogs.Messages[0].Text.startsWith(missing + QStringLiteral(": ")))
      << text.toStdString();
  EXPECT_FALSE(QFile::exists(missing));
  // An earlier good file stays as it was when a later export cannot be made.
  const QString kept = directory.filePath(QStringLiteral("kept.ply"));
  ASSERT_TRUE(ExportAndWait(Plain(kept, false, 1)).first);
  const QByteArray before = Contents(kept);
  const auto [typeWritten, typeText] =
      ExportAndWait(Plain(directory.filePath("mesh.dxf"), false, 1));
  EXPECT_FALSE(typeWritten);
  EXPECT_TRUE(typeText.contains(QStringLiteral(".ply, .obj, .stl or .3mf")))
      << typeText.toStdString();
  // A refused run leaves no surface to export.
  panel->EditNodalPoints.setText(QStringLiteral("1000"));
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  EXPECT_FALSE(meshExport()->Action().isEnabled());
  EXPECT_EQ(Contents(kept), before);
  panel->EditNodalPoints.setText(QStringLiteral("25"));
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  // Cancelled: nothing happens.
  dialogs.MeshAnswer.reset();
  QSignalSpy ended(meshExport(), &TMeshExport::Ended);
  meshExport()->Action().trigger();
  EXPECT_FALSE(ended.wait(200));
}

// The real dialog: a name typed without an extension takes the chosen type's, and a type
// chosen after a name renames it.
TEST(MeshExportDialog, TheTypeGivesTheNameItsExtension) {
  struct TCase {
    const char* Typed;
    int Type;  // index in the type list: PLY, OBJ, STL, 3MF
    bool ChooseTypeAfterTyping;
    const char* Expected;
  };
  const TCase cases[] = {
      {"part", 2, false, "part.stl"},
      {"part.ply", 3, true, "part.3mf"},
      {"part.OBJ", 0, false, "part.OBJ"},
      {"my.part", 1, false, "my.part.obj"},
  };
  for (const TCase& c : cases) {
    ui::TQtDialogs dialogs;
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      auto* name = dialog->findChild<QLineEdit*>();
      auto* type = dialog->findChild<QComboBox*>();
      ASSERT_TRUE(name && type);
      if (!c.ChooseTypeAfterTyping) type->setCurrentIndex(c.Type);
      name->setText(QString::fromLatin1(c.Typed));
      if (c.ChooseTypeAfterTyping) {
        type->setCurrentIndex(c.Type);
        emit type->activated(c.Type);
      }
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    const std::optional<ui::TMeshChoice> chosen =
        dialogs.ChooseMeshExport(nullptr, Plain(QString(), true, 2.5), {});
    ASSERT_TRUE(chosen) << c.Typed;
    EXPECT_EQ(chosen->Path, QString::fromLatin1(c.Expected));
    EXPECT_TRUE(chosen->ClosedAtBox);
    EXPECT_EQ(chosen->MillimetresPerUnit, 2.5);
  }
}

}  // namespace
}  // namespace tsurf
