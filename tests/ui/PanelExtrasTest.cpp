// The desktop's smoothing, two-sided colour, parameters and animations, driven headless
// with the dialogs answered by the test, and compared with tsurf-render.

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "UiTestSupport.h"
#include "app/ControlPanel.h"

namespace tsurf {
namespace {

using testing::TFakeDialogs;

class PanelExtrasTest : public ::testing::Test {
 protected:
  ::testing::AssertionResult WaitForRuns() {
    if (QTest::qWaitFor([this] { return !panel->Running(); }, 60000)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the runs did not end";
  }

  // tsurf-render's picture for arguments, as an image.
  QImage Rendered(QStringList arguments) {
    const QString path = directory.filePath("rendered.png");
    arguments << QStringLiteral("-o") << path;
    QProcess process;
    process.start(QStringLiteral(TSURF_RENDER_EXE), arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QImage(path);
  }

  TFakeDialogs dialogs;
  ui::TApplication application{dialogs, "Transparent Surface"};
  std::unique_ptr<TControl_Panel> panel = application.CreateForm<TControl_Panel>();
  QTemporaryDir directory;
};

TEST_F(PanelExtrasTest, SavePictureAsAnotherSizeAndSmoothingDrawsWhatTsurfRenderDraws) {
  panel->ComboBox1.setEditText(QStringLiteral("x^2+y^2+z^2-4"));
  panel->CheckBox1.setChecked(true);
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  // Fields typed after the picture was drawn do not count: the picture shown is saved.
  panel->ComboBox1.setEditText(QStringLiteral("x^2+y^2-1"));
  dialogs.PictureAnswer = ui::TPictureChoice{240, 180, 3};
  dialogs.SavePath = directory.filePath("smooth.png");
  panel->Draw3D->SavePictureAs();
  ASSERT_EQ(dialogs.OfferedPictures.size(), 1u);
  EXPECT_EQ(dialogs.OfferedPictures[0], (ui::TPictureChoice{500, 500, 1}));
  EXPECT_TRUE(dialogs.Messages.empty());
  const QImage saved(*dialogs.SavePath);
  const QImage expected = Rendered({"--formula", "x^2+y^2+z^2-4", "--axes", "--size", "240x180",
                                    "--antialias", "3"});
  ASSERT_EQ(saved.size(), QSize(240, 180));
  EXPECT_TRUE(saved.convertToFormat(QImage::Format_RGB888) ==
              expected.convertToFormat(QImage::Format_RGB888));
}

TEST_F(PanelExtrasTest, APictureTooLargeToDrawIsRefusedAndNothingIsWritten) {
  panel->Plocha();
  ASSERT_TRUE(WaitForRuns());
  dialogs.PictureAnswer = ui::TPictureChoice{5000, 100, 2};
  dialogs.SavePath = directory.filePath("large.png");
  panel->Draw3D->SavePictureAs();
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_TRUE(dialogs.Messages[0].Text.contains(QStringLiteral("10000 x 200")));
  EXPECT_FALSE(QFile::exists(*dialogs.SavePath));
  // A cancelled size asks for no path.
  dialogs.CancelPictureSize = true;
  panel->Draw3D->SavePictureAs();
  EXPECT_EQ(dialogs.SavePathsAsked, 1);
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
  EXPECT_EQ(panel->InsideColor(), (TColor{0, 200, 20}));
  EXPECT_EQ(testing::ShownColor(panel->InsideColorIndicator, 5, 5), QColor(0, 200, 20));
  panel->ButtonInsideColor.click();  // cancelled: the colour stays
  EXPECT_EQ(dialogs.OfferedColors.back(), QColor(0, 200, 20));
  EXPECT_EQ(panel->InsideColor(), (TColor{0, 200, 20}));
  // Checked, it draws at once as tsurf-render does.
  panel->CheckBoxTwoSided.setChecked(true);
  ASSERT_TRUE(WaitForRuns());
  const QImage expected =
      Rendered({"--formula", "x^2+y^2+z^2-4", "--inside-color", "0,200,20"});
  EXPECT_TRUE(panel->Draw3D->Image.grab().toImage().convertToFormat(QImage::Format_RGB888) ==
              expected.convertToFormat(QImage::Format_RGB888));
}

}  // namespace
}  // namespace tsurf
