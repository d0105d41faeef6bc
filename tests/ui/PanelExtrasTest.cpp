// The desktop's smoothing, two-sided colour, parameters and animations, driven headless
// with the dialogs answered by the test, and compared with tsurf-render.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "UiTestSupport.h"
#include "app/AnimationActions.h"
#include "app/ControlPanel.h"
#include "run/NumberText.h"

namespace tsurf {
namespace {

using testing::TFakeDialogs;

// Member order is load-bearing, because members are built in declaration order. The dialogs are
// built before the application that takes them, and the application is built before the panel it
// creates. Moving dialogs below application would hand the application an unbuilt object.
class PanelExtrasTest : public ::testing::Test {
 protected:
  ::testing::AssertionResult WaitForRuns() { return testing::WaitForRuns(*panel); }

  // tsurf-render's picture for arguments, as an image.
  QImage Rendered(QStringList arguments) {
    // Every call writes the same file, so each image must be loaded before the next Rendered call
    // overwrites it.
    const QString path = directory.filePath("rendered.png");
    arguments << QStringLiteral("-o") << path;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a void function. A failed render
    // then yields an empty image, which fails the comparison that follows.
    EXPECT_TRUE(testing::RunTsurfRender(arguments));
    return QImage(path);
  }

  TFakeDialogs dialogs;
  ui::TApplication application{dialogs, "Transparent Surface"};
  // The panel belongs to the test, and each test gets a new fixture, so no test sees another's
  // fields or runs.
  std::unique_ptr<TControl_Panel> panel = application.CreateForm<TControl_Panel>();
  QTemporaryDir directory;
};

// CheckBox1 being checked is what the --axes argument in the expected render must match.
TEST_F(PanelExtrasTest, SavePictureAsAnotherSizeAndSmoothingDrawsWhatTsurfRenderDraws) {
  panel->ComboBox1.setEditText(QStringLiteral("x^2+y^2+z^2-4"));
  panel->CheckBox1.setChecked(true);
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  // Fields typed after the picture was drawn do not count: the picture shown is saved.
  panel->ComboBox1.setEditText(QStringLiteral("x^2+y^2-1"));
  // The answer asks for 240 x 180 drawn with smoothing 3; 500 x 500 with smoothing 1 is only what
  // the dialog is offered.
  dialogs.PictureAnswer = ui::TPictureChoice{240, 180, 3};
  dialogs.SavePath = directory.filePath("smooth.png");
  // PictureSaveEnded carries success as its first argument, read below as saves[0][0].
  QSignalSpy saves(panel.get(), &TControl_Panel::PictureSaveEnded);
  panel->Draw3D->SavePictureAs();
  ASSERT_EQ(dialogs.OfferedPictures.size(), 1u);
  EXPECT_EQ(dialogs.OfferedPictures[0], (ui::TPictureChoice{500, 500, 1}));
  // It draws on the run's thread; the window stays free meanwhile.
  ASSERT_TRUE(QTest::qWaitFor([&] { return saves.count() == 1; }, 60000));
  EXPECT_TRUE(saves[0][0].toBool());
  EXPECT_TRUE(dialogs.Messages.empty());
  // The centre stays: the lower picture's y1 is 0 - 8 x 180 / 240 / 2, as the status says.
  EXPECT_TRUE(panel->Draw3D->StatusText().endsWith("(2-D Scale y1 -3 at that shape)."))
      << panel->Draw3D->StatusText().toStdString();
  const QImage saved(*dialogs.SavePath);
  // Only y1 is given; x keeps the range the picture was drawn with. The comparison holds only if
  // the saved picture used the same smoothing and window.
  const QImage expected = Rendered({"--formula", "x^2+y^2+z^2-4", "--axes", "--size", "240x180",
                                    "--antialias", "3", "--window-y1", "-3"});
  ASSERT_EQ(saved.size(), QSize(240, 180));
  // Both sides are converted to RGB888, so alpha and format differences between a PNG and a grab
  // do not count.
  EXPECT_TRUE(saved.convertToFormat(QImage::Format_RGB888) ==
              expected.convertToFormat(QImage::Format_RGB888));
}

TEST_F(PanelExtrasTest, APictureTooLargeToDrawIsRefusedAndNothingIsWritten) {
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  // The size is multiplied by the smoothing before it is refused: 5000 x 2 = 10000 and 100 x 2 =
  // 200, the numbers the message must carry.
  dialogs.PictureAnswer = ui::TPictureChoice{5000, 100, 2};
  dialogs.SavePath = directory.filePath("large.png");
  panel->Draw3D->SavePictureAs();
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_TRUE(dialogs.Messages[0].Text.contains(QStringLiteral("10000 x 200")));
  EXPECT_FALSE(QFile::exists(*dialogs.SavePath));
  // A cancelled size asks for no path.
  dialogs.CancelPictureSize = true;
  panel->Draw3D->SavePictureAs();
  // The count stays at the one path asked by the refused save. The cancelled second save adds
  // none.
  EXPECT_EQ(dialogs.SavePathsAsked, 1);
}

// A slow picture at another size: Esc stops it, and nothing is written.
TEST_F(PanelExtrasTest, SavingAtAnotherSizeRunsOnTheRunsThreadAndEscStopsIt) {
  QStringList terms;
  // Thirty trig terms and 101 nodal points make sampling slow enough that Esc lands while the save
  // is still running.
  for (int term = 1; term <= 30; ++term) terms << QString("sin(x*%1+y)*cos(z-%1)").arg(term);
  panel->ComboBox1.setEditText(terms.join('+'));
  panel->EditNodalPoints.setText("101");
  dialogs.PictureAnswer = ui::TPictureChoice{640, 480, 2};
  dialogs.SavePath = directory.filePath("slow.png");
  QSignalSpy saves(panel.get(), &TControl_Panel::PictureSaveEnded);
  panel->Draw3D->SavePictureAs();
  // Saving at another size is a run of its own: the panel reports running and the Start button
  // turns into Stop.
  EXPECT_TRUE(panel->Running());
  EXPECT_EQ(panel->Start_Button.text(), "Stop");
  // Waiting for the Sampling status makes sure the Esc below stops real work, not a run that has
  // not begun.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return panel->Draw3D->StatusText().startsWith("Sampling: "); }, 20000));
  // The key only reaches the view window if it is active.
  ASSERT_TRUE(testing::Activate(*panel->Draw3D));
  QTest::keyClick(panel->Draw3D.get(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return saves.count() == 1; }, 60000));
  // A stopped save ends with false, and the status line shows the run's own stop message, not an
  // error dialog.
  EXPECT_FALSE(saves[0][0].toBool());
  EXPECT_FALSE(panel->Running());
  EXPECT_EQ(panel->Draw3D->StatusText(), "Run stopped.");
  EXPECT_TRUE(dialogs.Messages.empty());
  EXPECT_FALSE(QFile::exists(*dialogs.SavePath));
}

// A resize keeps the picture's centre and x range; tsurf-render with the fields then shown
// and the picture area's size draws the same picture.
TEST_F(PanelExtrasTest, AResizeKeepsTheCentreAndTsurfRenderRepeatsThePicture) {
  panel->ComboBox1.setEditText(QStringLiteral("x^2+y^2+z^2-4"));
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  // The new width arrives asynchronously, so the test waits for it before waiting for the redraw
  // it triggers.
  panel->Draw3D->SetPictureAreaSize(480, 320);
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->Draw3D->PictureAreaWidth() == 480; }));
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(panel->EditX1.text(), "-4");
  EXPECT_EQ(panel->EditX2.text(), "4");
  // The x range of 8 is kept, and the height follows the new aspect: 8 x 320 / 480 = 5.33333, half
  // of it about 2.66667 on each side of the centre 0. Y1 and Y2 are shown at different precisions.
  EXPECT_EQ(panel->EditY1.text(), "-2.66667");
  EXPECT_EQ(panel->EditY2.text(), "2.67");
  // tsurf-render gets x1, x2 and y1 exactly as the fields show them, and the size. It is not given
  // y2.
  const QImage expected = Rendered({"--formula", "x^2+y^2+z^2-4", "--size", "480x320",
                                    "--window-x1", panel->EditX1.text(), "--window-x2",
                                    panel->EditX2.text(), "--window-y1", panel->EditY1.text()});
  EXPECT_TRUE(panel->Draw3D->Image.grab().toImage().convertToFormat(QImage::Format_RGB888) ==
              expected.convertToFormat(QImage::Format_RGB888));
}

TEST_F(PanelExtrasTest, TwoSidedDrawsTheInsideColourTheDialogOpensOn) {
  panel->ComboBox1.setEditText(QStringLiteral("x^2+y^2+z^2-4"));
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  // Off, a new inside colour draws nothing; the dialog opens on the current one.
  dialogs.ColorAnswers.push_back(QColor(0, 200, 20));
  panel->ButtonInsideColor.click();
  ASSERT_EQ(dialogs.OfferedColors.size(), 1u);
  EXPECT_EQ(dialogs.OfferedColors[0], QColor(255, 140, 40));
  EXPECT_FALSE(panel->Running());
  // The indicator is sampled at pixel (5, 5), so the swatch shows the new colour even though
  // nothing was redrawn.
  EXPECT_EQ(panel->InsideColor(), (TColor{0, 200, 20}));
  EXPECT_EQ(testing::ShownColor(panel->InsideColorIndicator, 5, 5), QColor(0, 200, 20));
  panel->ButtonInsideColor.click();  // cancelled: the colour stays
  EXPECT_EQ(dialogs.OfferedColors.back(), QColor(0, 200, 20));
  EXPECT_EQ(panel->InsideColor(), (TColor{0, 200, 20}));
  // Checked, it draws at once as tsurf-render does.
  panel->CheckBoxTwoSided.setChecked(true);
  ASSERT_TRUE(WaitForRuns());
  // tsurf-render takes the colour as "r,g,b".
  const QImage expected = Rendered({"--formula", "x^2+y^2+z^2-4", "--inside-color", "0,200,20"});
  EXPECT_TRUE(panel->Draw3D->Image.grab().toImage().convertToFormat(QImage::Format_RGB888) ==
              expected.convertToFormat(QImage::Format_RGB888));
}

// One slider case: the bounds typed into the row, the step set on the slider, and the text the
// Value field must then show.
struct TSliderRow {
  const char* Lower;
  const char* Upper;
  int Step;
  const char* Text;
};

TEST_F(PanelExtrasTest, ASliderWritesItsValueAndRunsAsTsurfRenderWithThatParameter) {
  ui::TParameterRow& a = *panel->Parameters[0];
  EXPECT_EQ(a.Value.text(), "1");
  EXPECT_EQ(a.Lower.text(), "-3");
  EXPECT_EQ(a.Upper.text(), "3");
  EXPECT_EQ(a.Slider.minimum(), 0);
  EXPECT_EQ(a.Slider.maximum(), 300);
  // With bounds -3 and 3 over steps 0 to 300, the value 1 sits at (1 + 3) / 6 x 300 = 200.
  EXPECT_EQ(a.Slider.value(), 200);
  panel->ComboBox1.setEditText(QStringLiteral("x^2+y^2-z^2-a"));
  // The value is lower + step x (upper - lower) / 300, printed with six significant digits. For
  // example, step 77 gives -3 + 77 x 0.02 = -1.46, and step 269 in -5..5 gives -5 + 8.96667 =
  // 3.96667.
  const TSliderRow rows[] = {
      {"-3", "3", 150, "0"},      {"-3", "3", 77, "-1.46"},       {"0", "1", 1, "0.00333333"},
      {"0", "2", 200, "1.33333"}, {"1e-9", "2e-9", 300, "2e-09"}, {"-5", "5", 269, "3.96667"},
  };
  for (const TSliderRow& row : rows) {
    a.Lower.setText(QString::fromLatin1(row.Lower));
    a.Upper.setText(QString::fromLatin1(row.Upper));
    a.Slider.setValue(row.Step);
    EXPECT_EQ(a.Value.text(), QString::fromLatin1(row.Text)) << row.Step;
    // Each slider move starts a run at once, without the Start button.
    EXPECT_TRUE(panel->Running());
    ASSERT_TRUE(WaitForRuns());
    // The run uses the rounded text, not the exact slider value: 3.96667 rather than 3.9666…. That
    // is why tsurf-render below can be given the text.
    EXPECT_EQ(panel->LastRunParameters().Parameters[0], TextToReal(row.Text).Value) << row.Text;
  }
  const QImage expected = Rendered({"--formula", "x^2+y^2-z^2-a", "--param", "a=3.96667"});
  EXPECT_TRUE(panel->Draw3D->Image.grab().toImage().convertToFormat(QImage::Format_RGB888) ==
              expected.convertToFormat(QImage::Format_RGB888));
}

TEST_F(PanelExtrasTest, EnterInAValueFieldPlacesTheSliderAndABadTextIsRefusedByName) {
  ui::TParameterRow& b = *panel->Parameters[1];
  b.Value.setText(QStringLiteral("2"));
  QTest::keyClick(&b.Value, Qt::Key_Return);
  // Assuming b starts with bounds -3 and 3 like row a, 2 sits at (2 + 3) / 6 x 300 = 250.
  EXPECT_EQ(b.Slider.value(), 250);
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(panel->LastRunParameters().Parameters[1], 2.0);
  EXPECT_EQ(b.Value.text(), "2");  // placing the slider writes nothing
  // A comma is not accepted as a decimal point.
  b.Value.setText(QStringLiteral("2,5"));
  QTest::keyClick(&b.Value, Qt::Key_Return);
  ASSERT_TRUE(WaitForRuns());
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  // The message names the parameter by its letter and quotes the refused text.
  EXPECT_EQ(dialogs.Messages[0].Text, "Parameter b: \"2,5\" is not a number.");
  EXPECT_EQ(b.Slider.value(), 250);
  // A bound that is not a number leaves the slider's value alone.
  b.Value.setText(QStringLiteral("1"));
  b.Upper.setText(QStringLiteral("x"));
  // With the upper bound "x", the step cannot be turned into a value, so the Value field keeps
  // "1".
  b.Slider.setValue(10);
  EXPECT_EQ(b.Value.text(), "1");
}

class AnimateTest : public PanelExtrasTest {
 protected:
  // Records each Ended signal's flag in order, so a test can check both how many endings there
  // were and whether each was complete.
  void SetUp() override {
    QObject::connect(&panel->Animations(), &TAnimationActions::Ended,
                     [this](bool complete) { ended.push_back(complete); });
  }
  // Finds the action by its menu text. It returns null if no File menu entry reads "Animate...",
  // which the first animation test asserts against.
  QAction* AnimateAction() const {
    for (QAction* action : panel->Draw3D->FileMenu()->actions()) {
      if (action->text() == "Animate...") return action;
    }
    return nullptr;
  }
  std::vector<bool> ended;
};

TEST_F(AnimateTest, FileAnimatePlaysTheFramesInTheViewWindowAndSavesThemAsTsurfRenderDoes) {
  panel->ComboBox1.setEditText(QStringLiteral("x^2+y^2-z^2-a"));
  panel->SetPictureAreaSize(320, 240);
  panel->SetY2();
  // The resize draws once it reaches the window; a run of other input would end the
  // playing.
  panel->Plocha();
  QTest::qWait(100);
  ASSERT_TRUE(WaitForRuns());
  ASSERT_NE(AnimateAction(), nullptr);
  const QString path = directory.filePath("turn_%d.png");
  // The fields are index, From, To, frame count and save path. The "%d" in the path is replaced by
  // each frame's number, 0 to 3.
  dialogs.AnimationAnswer = ui::TAnimationChoice{0, "0", "360", 4, path};
  AnimateAction()->trigger();
  ASSERT_EQ(dialogs.OfferedAnimations.size(), 1u);
  // 36 is the frame count the dialog is offered before the test's answer of 4 is applied.
  EXPECT_EQ(dialogs.OfferedAnimations[0].Frames, 36);
  ASSERT_TRUE(QTest::qWaitFor([this] { return !ended.empty(); }, 60000));
  // Exactly one ending, and it is complete.
  EXPECT_EQ(ended, std::vector<bool>{true});
  EXPECT_TRUE(dialogs.Messages.empty());
  EXPECT_EQ(panel->SpinEditAlfa.Text(), "30");  // the fields stay as they were
  // The last frame gives way to the fields' own picture.
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(panel->LastRunParameters().ViewAlfa, 30);
  EXPECT_EQ(panel->Draw3D->StatusText(),
            QStringLiteral("Animation of 4 frames saved to %1").arg(path));
  const QImage fields = Rendered({"--formula", "x^2+y^2-z^2-a", "--size", "320x240"});
  EXPECT_TRUE(panel->Draw3D->Image.grab().toImage().convertToFormat(QImage::Format_RGB888) ==
              fields.convertToFormat(QImage::Format_RGB888));
  // With From 0, To 360 and 4 frames, frame k is drawn at alfa k x 360 / 4 = 0, 90, 180, 270. The
  // end value 360 is not drawn again.
  for (int frame = 0; frame < 4; ++frame) {
    const QImage saved(directory.filePath(QStringLiteral("turn_%1.png").arg(frame)));
    const QImage expected = Rendered(
        {"--formula", "x^2+y^2-z^2-a", "--size", "320x240", "--alfa", QString::number(frame * 90)});
    ASSERT_EQ(saved.size(), QSize(320, 240)) << frame;
    EXPECT_TRUE(saved.convertToFormat(QImage::Format_RGB888) ==
                expected.convertToFormat(QImage::Format_RGB888))
        << frame;
  }
  // The dialog opens on what was asked last.
  dialogs.AnimationAnswer.reset();
  // With no answer queued, the dialog is cancelled, but what it was offered still shows the last
  // choice's path.
  AnimateAction()->trigger();
  EXPECT_EQ(dialogs.OfferedAnimations.back().SavePath, path);
}

TEST_F(AnimateTest, EscStopsThePlayingAndNothingIsSaved) {
  const QString path = directory.filePath("turn.webp");
  // 200 frames from 0.5 to 3 keep the playing busy long enough for Esc to interrupt it.
  dialogs.AnimationAnswer = ui::TAnimationChoice{6, "0.5", "3", 200, path};
  AnimateAction()->trigger();
  ASSERT_TRUE(panel->Animations().Playing());
  // Parameter a rising past the From value of 0.5 shows that at least one later frame has been
  // drawn.
  ASSERT_TRUE(
      QTest::qWaitFor([this] { return panel->LastRunParameters().Parameters[0] > 0.5; }, 60000));
  EXPECT_TRUE(QTest::qWaitFor([this] {
    return panel->Draw3D->StatusText().contains(QRegularExpression("^Frame [0-9]+ of 200$"));
  })) << panel->Draw3D->StatusText().toStdString();
  ASSERT_TRUE(testing::Activate(*panel->Draw3D));
  QTest::keyClick(panel->Draw3D.get(), Qt::Key_Escape);
  // Ended fires during the key press itself, with false, before any wait.
  EXPECT_EQ(ended, std::vector<bool>{false});
  EXPECT_FALSE(panel->Animations().Playing());
  ASSERT_TRUE(WaitForRuns());
  QTest::qWait(100);
  EXPECT_FALSE(panel->Running());
  // The fields' picture is back (a = 1), and the status line says how the playing ended.
  EXPECT_EQ(panel->LastRunParameters().Parameters[0], 1);
  EXPECT_EQ(panel->Draw3D->StatusText(), "Animation stopped.");
  EXPECT_FALSE(QFile::exists(path));
  // Not even a partial file is left behind: the temporary directory holds no files at all.
  EXPECT_TRUE(QDir(directory.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(AnimateTest, ValuesAndNamesThatCannotBeUsedAreRefused) {
  const struct {
    ui::TAnimationChoice Choice;
    const char* Message;
  } rows[] = {
      {{0, "x", "360", 10, ""}, "Animate: From: \"x\" is not a number below 1e9 in size."},
      {{0, "0", "1e10", 10, ""}, "Animate: To: \"1e10\" is not a number below 1e9 in size."},
      {{0, "0", "360", 10, "turn.png"}, "turn.png: an animation must be a .webp or .gif file"},
  };
  for (const auto& row : rows) {
    dialogs.Messages.clear();
    dialogs.AnimationAnswer = row.Choice;
    AnimateAction()->trigger();
    // Each refusal shows exactly one message, and the field it names leads the text, and neither
    // playing nor a run starts.
    ASSERT_EQ(dialogs.Messages.size(), 1u) << row.Message;
    EXPECT_TRUE(dialogs.Messages[0].Text.startsWith(QString::fromLatin1(row.Message)))
        << dialogs.Messages[0].Text.toStdString();
    EXPECT_FALSE(panel->Animations().Playing());
    EXPECT_FALSE(panel->Running());
  }
}

}  // namespace
}  // namespace tsurf
