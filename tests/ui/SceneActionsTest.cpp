// Scenes on the desktop and the formula drop-down's memory, driven headless with the dialogs
// answered by the test and the settings in the tests' own folder.

#include <gtest/gtest.h>

#include <QAction>
#include <QDropEvent>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <fstream>

#include "UiTestSupport.h"
#include "app/ControlPanel.h"
#include "app/FormulaHistory.h"
#include "app/SceneActions.h"
#include "files/SceneFile.h"

namespace tsurf {
namespace {

using testing::TFakeDialogs;

std::vector<std::uint8_t> Bytes(const TPicture& picture) {
  return {picture.Bytes(),
          picture.Bytes() + picture.BytesPerLine() * static_cast<std::size_t>(picture.Height())};
}

// The panel's texts, its boxes and colour, and the picture area's size, as one value.
TScene Shown(const TControl_Panel& panel) { return panel.Scenes().PanelScene(); }

void ExpectSameScene(const TScene& shown, const TScene& wanted) {
  for (int index = 0; index < PanelFieldCount; ++index) {
    const auto field = static_cast<TPanelField>(index);
    EXPECT_EQ(shown.Text(field), wanted.Text(field)) << PanelFieldLabel(field);
  }
  EXPECT_EQ(shown.ShowAxes, wanted.ShowAxes);
  EXPECT_EQ(shown.AxisLabels, wanted.AxisLabels);
  EXPECT_EQ(shown.SkipUndefined, wanted.SkipUndefined);
  EXPECT_EQ(shown.ParameterTexts, wanted.ParameterTexts);
  EXPECT_EQ(shown.SliderMinTexts, wanted.SliderMinTexts);
  EXPECT_EQ(shown.SliderMaxTexts, wanted.SliderMaxTexts);
  EXPECT_EQ(shown.SurfaceColor, wanted.SurfaceColor);
  EXPECT_EQ(shown.TwoSided, wanted.TwoSided);
  EXPECT_EQ(shown.InsideColor, wanted.InsideColor);
  EXPECT_EQ(shown.Border, wanted.Border);
  EXPECT_EQ(shown.PictureWidth, wanted.PictureWidth);
  EXPECT_EQ(shown.PictureHeight, wanted.PictureHeight);
}

class SceneActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(directory.isValid());
    QObject::connect(panel.get(), &TControl_Panel::RunEnded,
                     [this](const TRunOutcome& outcome) { ends.push_back(outcome.End); });
  }
  // Each test starts as a first start would: no recent scenes, no formula history.
  static std::unique_ptr<TControl_Panel> FreshPanel(ui::TApplication& application) {
    QSettings().clear();
    return application.CreateForm<TControl_Panel>();
  }

  ::testing::AssertionResult WaitForRuns() { return testing::WaitForRuns(*panel); }

  QString Path(const char* name) const { return directory.filePath(QString::fromLatin1(name)); }
  void Write(const char* name, const std::string& text) const {
    std::ofstream(Path(name).toStdString(), std::ios::binary) << text;
  }

  QAction* FileAction(const QString& text) const {
    for (QAction* action : panel->Draw3D->FileMenu()->actions()) {
      if (action->text() == text) return action;
    }
    return nullptr;
  }

  // Drags the file over control and drops it there, as a file manager does.
  static bool DropFile(QWidget& control, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    data.setText(path);  // as file managers offer it too: a field must not take it as text
    const QPoint point(control.width() / 2, control.height() / 2);
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&control, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&control, &drop);
    return drop.isAccepted();
  }

  QTemporaryDir directory;
  TFakeDialogs dialogs;
  ui::TApplication application{dialogs, "Transparent Surface"};
  std::unique_ptr<TControl_Panel> panel = FreshPanel(application);
  std::vector<TRunEnd> ends;
};

// Save, change everything, open: the fields, boxes, colour and size come back, and so does
// the picture, to the byte.
TEST_F(SceneActionsTest, ASavedSceneOpensAsTheSamePicture) {
  panel->ComboBox1.setEditText(QString::fromUtf8("x^2-y^2/2-2z+\xC5\xBE*0"));
  panel->EditNodalPoints.setText("30");
  panel->EditTransp.setText("20");
  panel->SpinEditAlfa.SetText("40");
  panel->EditD.setText("12");
  panel->EditX1.setText("-5");
  panel->CheckBox1.setChecked(true);
  panel->Draw3D->LabelAxesAction()->setChecked(true);
  panel->CheckBoxTwoSided.setChecked(true);
  panel->Parameters[2]->Value.setText("0.75");
  panel->Parameters[2]->Lower.setText("0");
  panel->Parameters[2]->Upper.setText("2");
  panel->Parameters[3]->Upper.setText("1e3");
  panel->SetColors({200, 100, 50}, {20, 200, 30});
  panel->Draw3D->findChild<QAction*>("DropBorderTriangles")->setChecked(true);
  panel->Draw3D->SetPictureAreaSize(300, 200);
  panel->SetY2();
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  // The resize may reach the window after the run has started, and draw once more.
  ASSERT_FALSE(ends.empty());
  ASSERT_EQ(ends.back(), TRunEnd::Finished);
  const std::vector<std::uint8_t> picture = Bytes(panel->Draw3D->Picture());
  const TScene saved = Shown(*panel);
  EXPECT_EQ(saved.Border, TBorder::Drop);

  // A name without an extension gets the scene's.
  dialogs.SavePath = Path("kept");
  FileAction("Save Scene...")->trigger();
  ASSERT_TRUE(dialogs.Messages.empty()) << dialogs.Messages[0].Text.toStdString();
  const TSceneReading written = ReadSceneFile(Path("kept.tsurf.json").toStdString());
  ASSERT_TRUE(written.Read) << written.Error;
  ExpectSameScene(written.Scene, saved);

  // Another start, from the design values: opening gives back the texts and the picture.
  panel = application.CreateForm<TControl_Panel>();
  QObject::connect(panel.get(), &TControl_Panel::RunEnded,
                   [this](const TRunOutcome& outcome) { ends.push_back(outcome.End); });
  EXPECT_EQ(panel->ComboBox1.currentText(), "x^2+y^2-1");
  dialogs.OpenPath = Path("kept.tsurf.json");
  FileAction("Open Scene...")->trigger();
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(dialogs.OpenPathsAsked, 1);
  EXPECT_TRUE(dialogs.Messages.empty());
  ExpectSameScene(Shown(*panel), saved);
  // The slider stands where the value lies between the ends the scene kept.
  EXPECT_EQ(panel->Parameters[2]->Slider.value(), 113);
  EXPECT_EQ(Bytes(panel->Draw3D->Picture()), picture);
  EXPECT_EQ(panel->Scenes().RecentScenes(), QStringList{Path("kept.tsurf.json")});
}

struct TBrokenScene {
  const char* Name;
  const char* Text;   // nullptr: no such file
  const char* Error;  // after the file's path
};

// A scene that cannot be taken says why, where and which key, and leaves the panel, the
// picture and the recent scenes as they were.
TEST_F(SceneActionsTest, ABrokenSceneShowsWhyAndChangesNothing) {
  const TBrokenScene rows[] = {
      {"syntax.json", "{\"formula\": \"x\",\n  }",
       ": line 2, column 3: after key \"formula\": not JSON: unexpected '}'; expected string "
       "literal"},
      {"type.json", "{\"nodes\": \"12\",\n \"dist\": [15]}",
       ": line 2, column 2: key \"dist\": must be a string or a number, not a list"},
      {"newer.json", "{\"version\": 9, \"nodes\": \"12\"}",
       ": line 1, column 2: key \"version\": version 9 is not one this tsurf reads (1 to 1)"},
      {"missing.json", nullptr, ": No such file or directory"},
  };
  const TScene before = Shown(*panel);
  for (const TBrokenScene& row : rows) {
    SCOPED_TRACE(row.Name);
    if (row.Text != nullptr) Write(row.Name, row.Text);
    dialogs.Messages.clear();
    EXPECT_FALSE(panel->Scenes().Open(Path(row.Name)));
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Icon, ui::TMessageIcon::Error);
    EXPECT_EQ(dialogs.Messages[0].Text, Path(row.Name) + QString::fromLatin1(row.Error) + ".");
    ExpectSameScene(Shown(*panel), before);
  }
  EXPECT_FALSE(panel->Running());
  EXPECT_TRUE(ends.empty());
  EXPECT_TRUE(panel->Scenes().RecentScenes().isEmpty());
}

// The texts of a scene pass the same checks as typed ones; keys from a newer tsurf are
// listed and the rest is taken.
TEST_F(SceneActionsTest, ASceneIsCheckedAsTypedTextsAreAndUnknownKeysAreNamed) {
  Write("refused.json", "{\"def_x1\": \"abc\"}");
  ASSERT_TRUE(panel->Scenes().Open(Path("refused.json")));
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(ends, std::vector<TRunEnd>{TRunEnd::Refused});
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text, "Definition Set x (lower): \"abc\" is not a number.");
  EXPECT_EQ(panel->EditDefX1.text(), "abc");

  dialogs.Messages.clear();
  Write("later.json", "{\"nodes\": \"9\", \"wobble\": true}");
  ASSERT_TRUE(panel->Scenes().Open(Path("later.json")));
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(panel->EditNodalPoints.text(), "9");
  EXPECT_EQ(panel->EditDefX1.text(), "-3");  // a key left out takes the design value
  EXPECT_EQ(panel->LastRunParameters().NodalPoints, 9);
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Icon, ui::TMessageIcon::Information);
  EXPECT_EQ(dialogs.Messages[0].Text,
            Path("later.json") + ": line 1, column 16: key \"wobble\": unknown key, ignored");
}

// A scene file dropped anywhere on either window opens, also on a field that would take
// dropped text; what carries no file is left to the control.
TEST_F(SceneActionsTest, ASceneDroppedOnEitherWindowOpens) {
  Write("a.json", "{\"nodes\": \"11\"}");
  Write("b.json", "{\"nodes\": \"13\", \"dist\": \"20\"}");
  struct TDropRow {
    const char* Where;
    QWidget* Control;
    const char* File;
    const char* Nodes;
  } rows[] = {
      {"a field of the panel", &panel->EditD, "a.json", "11"},
      {"the panel", panel.get(), "b.json", "13"},
      {"the picture", &panel->Draw3D->Panel, "a.json", "11"},
      {"the view window's status line", panel->Draw3D->findChild<QWidget*>("StatusBar"), "b.json",
       "13"},
  };
  for (const TDropRow& row : rows) {
    SCOPED_TRACE(row.Where);
    ASSERT_NE(row.Control, nullptr);
    const std::size_t runsBefore = ends.size();
    ASSERT_TRUE(DropFile(*row.Control, Path(row.File)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends.size() > runsBefore && !panel->Running(); }));
    EXPECT_EQ(panel->EditNodalPoints.text(), row.Nodes);
    EXPECT_EQ(panel->LastRunParameters().NodalPoints, QString(row.Nodes).toInt());
    EXPECT_EQ(panel->Scenes().RecentScenes().front(), Path(row.File));
  }
  EXPECT_TRUE(dialogs.Messages.empty());

  QMimeData text;
  text.setText("x^2");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  enter.ignore();
  QApplication::sendEvent(&panel->Draw3D->Panel, &enter);
  EXPECT_FALSE(enter.isAccepted());
}

// Open Recent holds the last five scenes opened or saved, newest first, across starts; an
// entry opens its scene, and one whose file has gone is taken off with its error.
TEST_F(SceneActionsTest, OpenRecentKeepsTheLastFiveScenes) {
  QMenu& recent = *panel->Scenes().RecentMenu();
  EXPECT_FALSE(recent.isEnabled());
  const char* names[] = {"1.json", "2.json", "3.json", "4.json", "5.json", "6.json"};
  for (int index = 0; index < 6; ++index) {
    Write(names[index], "{\"nodes\": \"" + std::to_string(10 + index) + "\"}");
    ASSERT_TRUE(panel->Scenes().Open(Path(names[index])));
  }
  QString error;
  ASSERT_TRUE(panel->Scenes().Save(Path("3.json"), error)) << error.toStdString();
  ASSERT_TRUE(WaitForRuns());
  const QStringList expected = {Path("3.json"), Path("6.json"), Path("5.json"), Path("4.json"),
                                Path("2.json")};
  EXPECT_EQ(panel->Scenes().RecentScenes(), expected);

  panel = application.CreateForm<TControl_Panel>();
  QMenu& shown = *panel->Scenes().RecentMenu();
  ASSERT_TRUE(shown.isEnabled());
  ASSERT_EQ(shown.actions().size(), 5);
  EXPECT_EQ(shown.actions()[1]->text(), "&2 6.json");
  shown.actions()[1]->trigger();
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(panel->LastRunParameters().NodalPoints, 15);
  EXPECT_EQ(panel->Scenes().RecentScenes().front(), Path("6.json"));

  QFile::remove(Path("4.json"));
  shown.actions()[3]->trigger();
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text, Path("4.json") + ": No such file or directory.");
  EXPECT_FALSE(panel->Scenes().RecentScenes().contains(Path("4.json")));
  EXPECT_EQ(shown.actions().size(), 4);
}

TEST_F(SceneActionsTest, ASaveThatFailsSaysWhyAndKeepsWhatWasThere) {
  dialogs.SavePath = Path("missing/s.json");
  panel->Scenes().SaveChosen();
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text, Path("missing/s.json") + ": No such file or directory.");
  EXPECT_TRUE(panel->Scenes().RecentScenes().isEmpty());
  dialogs.SavePath.reset();
  panel->Scenes().SaveChosen();  // cancelled
  EXPECT_EQ(dialogs.SavePathsAsked, 2);
  EXPECT_EQ(QDir(directory.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
}

QStringList Items(const QComboBox& box) {
  QStringList items;
  for (int index = 0; index < box.count(); ++index) items << box.itemText(index);
  return items;
}

// The user's formulas follow the samples, newest first and each once; they are there at the
// next start, which still begins with the design formula.
TEST_F(SceneActionsTest, TheDropDownRemembersTheFormulasRunAcrossStarts) {
  const QStringList samples = Items(panel->ComboBox1);
  ASSERT_EQ(samples.size(), 13);
  // A sample and a refused formula are not remembered; a repeated one moves first.
  for (const char* formula : {"x^2+y^2-2", "x^2+z^2-1", "x^2+", "x*y*z", "x^2+y^2-2"}) {
    panel->ComboBox1.setEditText(formula);
    panel->Plocha();
    ASSERT_TRUE(WaitForRuns());
  }
  dialogs.Messages.clear();
  const QStringList items = samples + QStringList{"x^2+y^2-2", "x*y*z", "", "Clear History"};
  EXPECT_EQ(Items(panel->ComboBox1), items);
  EXPECT_EQ(panel->ComboBox1.currentText(), "x^2+y^2-2");

  panel = application.CreateForm<TControl_Panel>();
  EXPECT_EQ(Items(panel->ComboBox1), items);
  EXPECT_EQ(panel->ComboBox1.currentText(), "x^2+y^2-1");

  // Only the last twenty stay.
  for (int index = 0; index < 25; ++index) {
    panel->FormulaHistory().Remember(QStringLiteral("x+%1").arg(index));
  }
  const QStringList formulas = panel->FormulaHistory().Formulas();
  ASSERT_EQ(formulas.size(), 20);
  EXPECT_EQ(formulas.front(), "x+24");
  EXPECT_EQ(formulas.back(), "x+5");
  EXPECT_EQ(panel->ComboBox1.count(), 13 + 20 + 2);
}

// "Clear History", chosen in the list, forgets the user's formulas and leaves the field's
// text as it was.
TEST_F(SceneActionsTest, ClearHistoryForgetsTheFormulasAndKeepsTheField) {
  panel->FormulaHistory().Remember("x*y-z");
  panel->ComboBox1.setEditText("y-x^3");
  panel->ComboBox1.showPopup();
  QAbstractItemView& list = *panel->ComboBox1.view();
  const QModelIndex clear = list.model()->index(panel->ComboBox1.count() - 1, 0);
  ASSERT_EQ(clear.data().toString(), "Clear History");
  list.setCurrentIndex(clear);
  QTest::keyClick(list.viewport(), Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_TRUE(panel->FormulaHistory().Formulas().isEmpty());
  EXPECT_EQ(Items(panel->ComboBox1).size(), 13);
  EXPECT_EQ(panel->ComboBox1.currentText(), "y-x^3");
  panel = application.CreateForm<TControl_Panel>();
  EXPECT_EQ(panel->ComboBox1.count(), 13);
}

}  // namespace
}  // namespace tsurf
