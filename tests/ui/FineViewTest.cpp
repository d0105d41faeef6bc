// View > Fine Surface: the fine picture follows the mesh picture once the input settles,
// coarse first and refined in place, is the picture tsurf-render --look fine draws, and
// new input or Stop leaves the mesh picture.

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <memory>

#include "UiTestSupport.h"
#include "app/ControlPanel.h"
#include "app/FineView.h"

namespace tsurf {
namespace {

using testing::TFakeDialogs;

class FineViewTest : public ::testing::Test {
 protected:
  // Waits for the fine picture that follows a mesh picture.
  ::testing::AssertionResult WaitForFinePicture() {
    if (QTest::qWaitFor(
            [&] {
              return !panel->Running() &&
                     panel->Draw3D->StatusText().startsWith(QStringLiteral("Fine picture, "));
            },
            60000)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "no fine picture came; status " << panel->Draw3D->StatusText().toStdString();
  }

  // What the view window shows, the front picture or a preview.
  QImage Shown() const {
    const TPicture& picture = *panel->Draw3D->Image.Picture();
    return QImage(picture.Bytes(), picture.Width(), picture.Height(),
                  static_cast<qsizetype>(picture.BytesPerLine()), QImage::Format_BGR888)
        .convertToFormat(QImage::Format_RGB888);
  }

  QImage Rendered(QStringList arguments) {
    const QString path = directory.filePath("rendered.png");
    arguments << QStringLiteral("-o") << path;
    EXPECT_TRUE(testing::RunTsurfRender(arguments));
    return QImage(path).convertToFormat(QImage::Format_RGB888);
  }

  TFakeDialogs dialogs;
  ui::TApplication application{dialogs, "Transparent Surface"};
  std::unique_ptr<TControl_Panel> panel = application.CreateForm<TControl_Panel>();
  QTemporaryDir directory;
};

TEST_F(FineViewTest, TheCheckItemIsOffAndTheRunsDrawTheMeshPicture) {
  EXPECT_FALSE(panel->FineView().Action()->isChecked());
  EXPECT_TRUE(panel->Draw3D->ViewMenu()->actions().contains(panel->FineView().Action()));
  panel->Plocha();
  ASSERT_TRUE(testing::WaitForRuns(*panel));
  QTest::qWait(400);
  EXPECT_FALSE(panel->Running());
  EXPECT_FALSE(panel->Draw3D->StatusText().startsWith(QStringLiteral("Fine picture")));
  EXPECT_EQ(Shown(), Rendered({"--size", "500x500"}));
}

TEST_F(FineViewTest, TheFinePictureFollowsAndIsTsurfRendersLookFine) {
  panel->ComboBox1.setEditText(QStringLiteral("x^2+y^2+z^2-4"));
  panel->CheckBox1.setChecked(true);
  panel->FineView().Action()->setChecked(true);
  panel->Plocha();
  ASSERT_TRUE(WaitForFinePicture());
  EXPECT_EQ(Shown(), Rendered({"--formula", "x^2+y^2+z^2-4", "--axes", "--look", "fine"}));
}

// The fine picture shows coarse first and is refined in place while its run goes, over
// the mesh picture, which stays what the window saves; Stop, whether it comes before
// anything of it is shown or during the refinement, brings back the mesh picture.
TEST_F(FineViewTest, StopDuringTheFinePictureLeavesTheMeshPicture) {
  panel->ComboBox1.setEditText(
      QStringLiteral("sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)"));
  panel->Plocha();
  ASSERT_TRUE(testing::WaitForRuns(*panel));
  const QImage mesh = Shown();
  for (const bool refining : {false, true}) {
    // Checked, the fine picture starts at once.
    panel->FineView().Action()->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->Running(); }, 5000));
    if (refining) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->Running() || Shown() != mesh; }, 20000));
      ASSERT_TRUE(panel->Running()) << "the fine picture came whole, with nothing shown before";
      // What is saved meanwhile is the last finished picture, not the part refined.
      const QString saved = directory.filePath("saved.png");
      QString error;
      ASSERT_TRUE(panel->Draw3D->SavePicture(saved, error)) << error.toStdString();
      EXPECT_EQ(QImage(saved).convertToFormat(QImage::Format_RGB888), mesh);
    }
    panel->StopRun();
    ASSERT_TRUE(testing::WaitForRuns(*panel));
    EXPECT_EQ(Shown(), mesh) << refining;
    QTest::qWait(100);
    EXPECT_EQ(Shown(), mesh) << refining;
    // Unchecked, the mesh picture is what the runs draw again.
    panel->FineView().Action()->setChecked(false);
    ASSERT_TRUE(testing::WaitForRuns(*panel));
    EXPECT_EQ(Shown(), mesh) << refining;
  }
}

}  // namespace
}  // namespace tsurf
