// What a new user meets first on the desktop: the status line and its log, the fields'
// widths, refusals that keep the picture, Esc beside a popup, gestures after Stop, the
// panel's keys and the formula language window; driven headless, dialogs answered by the
// test.

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <memory>
#include <vector>

#include "UiTestSupport.h"
#include "app/ControlPanel.h"
#include "formula/Calcul.h"  // Utf8ToWindows1250

namespace tsurf {
namespace {

using testing::Activate;
using testing::TFakeDialogs;

class ExplorerTest : public ::testing::Test {
 protected:
  ::testing::AssertionResult WaitForRuns() { return testing::WaitForRuns(*panel); }

  static std::vector<std::uint8_t> Bytes(const TPicture& picture) {
    return {picture.Bytes(),
            picture.Bytes() + picture.BytesPerLine() * static_cast<std::size_t>(picture.Height())};
  }
  std::vector<std::uint8_t> Shown() const { return Bytes(panel->Draw3D->Picture()); }
  QAction* MenuAction(QMenu* menu, const QString& text) const {
    for (QAction* action : menu->actions()) {
      if (action->text() == text) return action;
    }
    return nullptr;
  }
  // Thirty waves at a million nodes: seconds of sampling.
  void AskForASlowRun() {
    QStringList terms;
    for (int term = 1; term <= 30; ++term) terms << QString("sin(x*%1+y)*cos(z-%1)").arg(term);
    panel->ComboBox1.setEditText(terms.join('+'));
    panel->EditNodalPoints.setText("101");
  }

  TFakeDialogs dialogs;
  ui::TApplication application{dialogs, "Transparent Surface"};
  std::unique_ptr<TControl_Panel> panel = application.CreateForm<TControl_Panel>();
};

TEST_F(ExplorerTest, TheStatusLineIsOneLineThatNeverResizesTheWindowAndTheLogKeepsItAll) {
  ui::TViewWindow& view = *panel->Draw3D;
  const QSize window = view.size();
  // Sample 13 ends with a note; a long message of two lines follows it.
  panel->ComboBox1.setEditText("x^2-y^2/2-2z");
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  const QString note = view.StatusText();
  EXPECT_TRUE(note.contains("note: ")) << note.toStdString();
  const QString message = QString("A message far too long for the line. ").repeated(12) + "\nEnd";
  view.ShowStatus(message);
  QApplication::processEvents();
  EXPECT_EQ(view.size(), window);
  EXPECT_EQ(view.Panel.size(), QSize(500, 500));
  EXPECT_EQ(view.StatusText(), message);
  const auto* line = view.findChild<ui::TStatusLine*>("StatusLine");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->toolTip(), message);
  EXPECT_FALSE(line->text().contains('\n'));
  EXPECT_TRUE(line->text().endsWith(QChar(0x2026))) << line->text().toStdString();
  EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width());

  // View > Messages: both, whole, in the order they came; not modal.
  QAction* messages = MenuAction(view.ViewMenu(), "&Messages");
  ASSERT_NE(messages, nullptr);
  messages->trigger();
  EXPECT_TRUE(view.Messages().isVisible());
  EXPECT_FALSE(view.Messages().isModal());
  const QString log = view.Messages().PlainText();
  ASSERT_TRUE(log.contains(note)) << log.toStdString();
  EXPECT_LT(log.indexOf(note), log.indexOf(message.left(40)));
  EXPECT_TRUE(log.contains("End"));
}

// A refusal leaves the last finished picture; its message is in the status line and the
// box. Notes tell of an empty formula and of an eye inside the box.
TEST_F(ExplorerTest, RefusalsKeepThePictureAndNotesNameWhatIsOdd) {
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  const std::vector<std::uint8_t> picture = Shown();
  struct TRow {
    const char* Name;
    std::function<void()> Type;
    const char* Status;  // the status line's start
    bool Box;
  };
  const TRow rows[] = {
      {"malformed formula", [&] { panel->ComboBox1.setEditText("x^2+sinn(y)"); },
       "Syntax error: unknown name \"sinn\" at position 5.", true},
      {"cos without brackets", [&] { panel->ComboBox1.setEditText("cos+x"); },
       "Syntax error: cos needs its argument in brackets: cos(...) (at position 1).", true},
      {"transparency above 100",
       [&] {
         panel->ComboBox1.setEditText("x^2+y^2-1");
         panel->EditTransp.setText("150");
       },
       "Transparency: \"150\" must lie in 0..100.", true},
      {"transparency below 0", [&] { panel->EditTransp.setText("-50"); },
       "Transparency: \"-50\" must lie in 0..100.", true},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    dialogs.Messages.clear();
    row.Type();
    panel->Plocha();
    ASSERT_TRUE(WaitForRuns());
    EXPECT_EQ(panel->Draw3D->StatusText(), QString::fromUtf8(row.Status));
    ASSERT_EQ(dialogs.Messages.size(), row.Box ? 1u : 0u);
    EXPECT_EQ(Shown(), picture);
  }

  panel->EditTransp.setText("50");
  dialogs.Messages.clear();
  const struct {
    const char* Name;
    const char* Formula;
    const char* Distance;
    const char* Transparency;
    const char* Note;
  } notes[] = {
      {"empty formula", "", "15", "50", "; note: The formula is empty: nothing to draw"},
      {"eye inside the box", "x^2+y^2+z^2-4", "2", "50",
       "; note: the eye (Center Dist 2) lies inside the box: what lies behind the eye is not "
       "drawn"},
      {"wholly transparent", "x^2+y^2+z^2-4", "15", "100",
       " ms; note: at Transparency 100 the surface lets everything through: none of it is seen"},
      {"all but wholly transparent", "x^2+y^2+z^2-4", "15", "99.9", nullptr},
  };
  for (const auto& row : notes) {
    SCOPED_TRACE(row.Name);
    panel->ComboBox1.setEditText(row.Formula);
    panel->EditD.setText(row.Distance);
    panel->EditTransp.setText(row.Transparency);
    panel->Plocha();
    ASSERT_TRUE(WaitForRuns());
    const QString status = panel->Draw3D->StatusText();
    if (row.Note == nullptr) {
      EXPECT_FALSE(status.contains(QStringLiteral("note:"))) << status.toStdString();
    } else {
      EXPECT_TRUE(status.endsWith(QString::fromLatin1(row.Note))) << status.toStdString();
    }
  }
  EXPECT_TRUE(dialogs.Messages.empty());
}

TEST_F(ExplorerTest, SliderEndsTheWrongWayRoundAreRefusedByName) {
  ui::TParameterRow& a = *panel->Parameters[0];
  ASSERT_TRUE(Activate(*panel));
  a.Lower.setText("4");
  a.Upper.setText("3");
  a.Upper.setFocus();
  QTest::keyClick(&a.Upper, Qt::Key_Return);
  const QString message =
      "Parameter a: the slider's lower end \"4\" lies above its upper end \"3\".";
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Text, message);
  EXPECT_EQ(panel->Draw3D->StatusText(), message);
  // The slider writes nothing while its ends are the wrong way round.
  a.Slider.setValue(a.Slider.value() == 0 ? 10 : 0);
  EXPECT_EQ(a.Value.text(), "1");
  EXPECT_FALSE(panel->Running());
}

TEST_F(ExplorerTest, EveryNumberFieldShowsItsLongestValueWholeAndCoversNoOtherControl) {
  ASSERT_TRUE(Activate(*panel));
  std::vector<std::pair<QLineEdit*, QString>> fields;
  for (ui::TEdit* field : {&panel->EditDefX1, &panel->EditDefX2, &panel->EditDefY1,
                           &panel->EditDefY2, &panel->EditDefZ1, &panel->EditDefZ2,
                           &panel->EditAlfaLight, &panel->EditBetaLight, &panel->EditD}) {
    fields.push_back({field, "-5.4235"});
  }
  // The 2-D scale as zooming writes it, six digits after "-0.0".
  for (ui::TEdit* field : {&panel->EditX1, &panel->EditX2, &panel->EditY1, &panel->EditY2}) {
    fields.push_back({field, "-0.0123457"});
  }
  fields.push_back({&panel->EditNodalPoints, "101"});
  fields.push_back({&panel->EditTransp, "100"});
  for (ui::TSpinEdit* spin : {&panel->SpinEditAlfa, &panel->SpinEditBeta}) {
    fields.push_back({spin->findChild<QLineEdit*>(), "-180"});
  }
  for (const auto& row : panel->Parameters) fields.push_back({&row->Lower, "-5.4235"});
  for (const auto& [field, longest] : fields) {
    ASSERT_NE(field, nullptr);
    const QString name =
        field->objectName().isEmpty() ? field->parentWidget()->objectName() : field->objectName();
    SCOPED_TRACE(name.toStdString());
    field->setEnabled(true);
    // Where the first character ends when the text surely fits, and when the longest value
    // is shown with the cursor at its end: a text that does not fit is scrolled left.
    // (clang 14, which the sanitizer build uses, cannot capture a structured binding.)
    const auto firstCharacter = [edit = field](const QString& text) {
      edit->setText(text);
      edit->setCursorPosition(static_cast<int>(text.size()));
      edit->grab();
      for (int x = 0; x < edit->width(); ++x) {
        if (edit->cursorPositionAt(QPoint(x, edit->height() / 2)) >= 1) return x;
      }
      return -1;
    };
    EXPECT_EQ(firstCharacter(longest), firstCharacter(longest.left(1) + "1"));
  }
  const QList<QWidget*> controls = panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (const QWidget* control : controls) {
    if (qobject_cast<const QLineEdit*>(control) == nullptr &&
        qobject_cast<const QAbstractSpinBox*>(control) == nullptr) {
      continue;
    }
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_TRUE(panel->rect().contains(control->geometry()));
    for (const QWidget* other : controls) {
      if (other != control) {
        EXPECT_FALSE(control->geometry().intersects(other->geometry()))
            << "covers " << other->objectName().toStdString();
      }
    }
  }
}

// Zooming writes six digits: each 2-D scale field shows them whole down to a window a few
// hundredths wide about the origin, and deeper, where they no longer fit, still shows the
// sign and the first digits (a cut-off "-" made -1.62126 read as 1.62126).
TEST_F(ExplorerTest, TheScaleFieldsShowWhatZoomingWrites) {
  ASSERT_TRUE(Activate(*panel));
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  const auto firstCharacterAt = [](QLineEdit& field) {
    field.grab();
    for (int x = 0; x < field.width(); ++x) {
      if (field.cursorPositionAt(QPoint(x, field.height() / 2)) >= 1) return x;
    }
    return -1;
  };
  for (int notches = 1; notches <= 36; ++notches) {
    emit panel->Draw3D->ZoomedAt(1, QPointF(250, 250));
    ASSERT_TRUE(WaitForRuns());
    for (ui::TEdit* field : {&panel->EditX1, &panel->EditX2, &panel->EditY1}) {
      const QString written = field->text();
      SCOPED_TRACE(field->objectName().toStdString() + " " + written.toStdString());
      const int shown = firstCharacterAt(*field);
      field->setCursorPosition(static_cast<int>(written.size()));
      const int atEnd = firstCharacterAt(*field);
      field->setText(written.left(1) + "1");
      const int unscrolled = firstCharacterAt(*field);
      field->setText(written);
      EXPECT_EQ(shown, unscrolled);
      if (notches <= 24) {
        EXPECT_EQ(atEnd, unscrolled);
      }
    }
  }
  EXPECT_LT(std::abs(panel->EditX1.text().toDouble()), 0.01);
}

TEST_F(ExplorerTest, EscThatClosesTheFormulaDropDownLeavesTheRunGoing) {
  AskForASlowRun();
  ASSERT_TRUE(Activate(*panel));
  panel->Plocha();
  ASSERT_TRUE(panel->Running());
  panel->ComboBox1.showPopup();
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  QWidget* target = popup->focusWidget() != nullptr ? popup->focusWidget() : popup;
  QTest::keyClick(target, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
  QTest::qWait(50);
  EXPECT_TRUE(panel->Running());
  EXPECT_NE(panel->Draw3D->StatusText(), "Run stopped.");
  // The next Esc is the view window's: it stops the run.
  ASSERT_TRUE(Activate(*panel->Draw3D));
  QTest::keyClick(panel->Draw3D.get(), Qt::Key_Escape);
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(panel->Draw3D->StatusText(), "Run stopped.");
}

// After Stop, a drag turns the picture shown, drawn from its own fields, and leaves the
// typed fields alone; Start then runs the fields.
TEST_F(ExplorerTest, AfterStopAGestureTurnsThePictureShownAndStartRunsTheFields) {
  panel->ComboBox1.setEditText("x^2+y^2+z^2-4");
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  AskForASlowRun();
  const QString typed = panel->ComboBox1.currentText();
  QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
  ASSERT_TRUE(panel->Running());
  // Stopped once it has sampled layers of its own grid.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return panel->Draw3D->StatusText().startsWith("Sampling: "); }, 20000));
  QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);  // Stop
  ASSERT_TRUE(WaitForRuns());
  ASSERT_EQ(panel->Draw3D->StatusText(), "Run stopped.");

  std::vector<double> sampling;  // milliseconds, per run after Stop
  const QObject listening;       // disconnects before sampling is destroyed
  QObject::connect(
      panel.get(), &TControl_Panel::RunEnded, &listening,
      [&](const TRunOutcome& outcome) { sampling.push_back(outcome.Milliseconds.Sampling); });
  QWidget& area = panel->Draw3D->Panel;
  QTest::mousePress(&area, Qt::LeftButton, {}, {250, 250});
  QTest::mouseMove(&area, {270, 250});
  QTest::mouseMove(&area, {290, 250});
  QTest::mouseRelease(&area, Qt::LeftButton, {}, {290, 250});
  // The drag's frames are motion frames; the exact picture follows once the motion rests.
  ASSERT_TRUE(WaitForRuns());
  QTest::qWait(200);
  ASSERT_TRUE(WaitForRuns());
  const TRunParameters& drawn = panel->LastRunParameters();
  EXPECT_EQ(drawn.Formula, "x^2+y^2+z^2-4");
  EXPECT_EQ(drawn.NodalPoints, 25);
  EXPECT_EQ(drawn.ViewAlfa, 10);
  EXPECT_EQ(panel->ComboBox1.currentText(), typed);
  EXPECT_EQ(panel->EditNodalPoints.text(), "101");
  EXPECT_EQ(panel->SpinEditAlfa.Text(), "10");
  // The exact picture turns the grid the stopped run left alone: it samples nothing.
  ASSERT_FALSE(sampling.empty());
  EXPECT_EQ(sampling.back(), 0.0);

  // Start runs the fields as they read (a smaller grid, to keep the test short).
  panel->EditNodalPoints.setText("20");
  QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(panel->LastRunParameters().Formula, Utf8ToWindows1250(typed.toStdString()));
  EXPECT_EQ(panel->LastRunParameters().NodalPoints, 20);
  EXPECT_EQ(panel->LastRunParameters().ViewAlfa, 10);
}

TEST_F(ExplorerTest, ThePanelHasTheViewWindowsKeys) {
  ASSERT_TRUE(Activate(*panel));
  panel->Start_Button.setFocus();
  struct TRow {
    const char* Name;
    QWidget* Target;
    Qt::Key Key;
    const char* Alfa;
    const char* Beta;
  };
  const TRow rows[] = {
      {"left on a button", &panel->Start_Button, Qt::Key_Left, "40", "30"},
      {"up on a button", &panel->Start_Button, Qt::Key_Up, "40", "20"},
      {"up in a text field", &panel->EditD, Qt::Key_Up, "40", "20"},
      {"home on a check box", &panel->CheckBox1, Qt::Key_Home, "30", "30"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    row.Target->setFocus();
    QTest::keyClick(row.Target, row.Key);
    EXPECT_EQ(panel->SpinEditAlfa.Text(), row.Alfa);
    EXPECT_EQ(panel->SpinEditBeta.Text(), row.Beta);
  }
  ASSERT_TRUE(WaitForRuns());

  // The menus' keys, with the focus in a field of the panel.
  panel->EditD.setFocus();
  dialogs.CancelPictureSize = true;
  QTest::keyClick(&panel->EditD, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(dialogs.OfferedPictures.size(), 1u);
  QTest::keyClick(&panel->EditD, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(dialogs.OpenPathsAsked, 1);

  // F1: the formula language beside the panel, not modal; the panel still takes typing.
  QTest::keyClick(&panel->EditD, Qt::Key_F1);
  ui::TTextWindow* help = panel->Draw3D->FormulaLanguageWindow();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->windowModality(), Qt::NonModal);
  EXPECT_TRUE(dialogs.Messages.empty());
  ASSERT_TRUE(Activate(*panel));
  panel->EditD.setFocus();
  panel->EditD.selectAll();
  QTest::keyClicks(&panel->EditD, "12");
  EXPECT_EQ(panel->EditD.text(), "12");
  EXPECT_TRUE(help->isVisible());
}

// Esc in the formula language or the messages closes that window, as it would a dialog,
// and leaves a run going.
TEST_F(ExplorerTest, EscClosesAPageBesideThePanelAndLeavesTheRunGoing) {
  panel->Draw3D->ShowFormulaLanguage();
  for (ui::TTextWindow* page :
       {panel->Draw3D->FormulaLanguageWindow(), &panel->Draw3D->Messages()}) {
    ASSERT_NE(page, nullptr);
    SCOPED_TRACE(page->windowTitle().toStdString());
    page->ShowBeside();
    ASSERT_TRUE(Activate(*page));
    AskForASlowRun();
    panel->Plocha();
    ASSERT_TRUE(panel->Running());
    QTest::keyClick(page->focusWidget() != nullptr ? page->focusWidget() : page, Qt::Key_Escape);
    EXPECT_FALSE(page->isVisible());
    QTest::qWait(50);
    EXPECT_TRUE(panel->Running());
    panel->StopRun();
    ASSERT_TRUE(WaitForRuns());
  }
}

TEST_F(ExplorerTest, TheFormulaLanguageTablesAreSetInAFixedWidthFont) {
  panel->Draw3D->ShowFormulaLanguage();
  ui::TTextWindow* help = panel->Draw3D->FormulaLanguageWindow();
  ASSERT_NE(help, nullptr);
  QTextDocument* page = help->findChild<QTextEdit*>()->document();
  const struct {
    const char* Text;
    bool Fixed;
  } rows[] = {
      {"2^3^2 is (2^3)^2 = 64", true},           // the operators' table
      {"2z is the number 2 alone", true},        // the surprises
      {"the program draws the surface", false},  // a paragraph
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    const QTextCursor found = page->find(QString::fromLatin1(row.Text));
    ASSERT_FALSE(found.isNull());
    EXPECT_EQ(QFontInfo(found.charFormat().font()).fixedPitch(), row.Fixed);
  }
}

}  // namespace
}  // namespace tsurf
