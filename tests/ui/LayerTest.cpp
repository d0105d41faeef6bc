// The layer under the panel: the focus-left event, the colour dialog component, the
// application's main form, closing, the fault handler and the picture control.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include "UiTestSupport.h"
#include "render/Picture.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/PictureControl.h"

namespace tsurf::ui {
namespace {

using tsurf::testing::Activate;
using tsurf::testing::TFakeDialogs;

class EditFocusLeftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.setGeometry(0, 0, 300, 120);
    edit = new TEdit(&window, "Edit", {10, 10, 60, 21}, "1");
    next = new TEdit(&window, "Next", {10, 40, 60, 21}, "2");
    disabled = new TEdit(&window, "Disabled", {10, 70, 60, 21}, "3");
    disabled->setEnabled(false);
    // The spy exists before the focus is set, so it counts only what happens after SetUp; putting
    // the focus on edit does not fire edit's own FocusLeft, so every test starts at zero.
    left = std::make_unique<QSignalSpy>(edit, &TEdit::FocusLeft);
    // The window is activated before setFocus so that edit really holds the focus, which the
    // hasFocus checks and the key clicks below rely on.
    ASSERT_TRUE(Activate(window));
    edit->setFocus(Qt::OtherFocusReason);
  }

  QWidget window;
  TEdit* edit = nullptr;
  TEdit* next = nullptr;
  TEdit* disabled = nullptr;
  std::unique_ptr<QSignalSpy> left;
};

TEST_F(EditFocusLeftTest, FiresWhenTheTabKeyMovesTheFocusOn) {
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_TRUE(next->hasFocus());
  EXPECT_EQ(left->count(), 1);
}

TEST_F(EditFocusLeftTest, FiresWhenAClickMovesTheFocusOn) {
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_TRUE(next->hasFocus());
  EXPECT_EQ(left->count(), 1);
}

// Losing the activation takes the focus away without moving it to another control, so FocusLeft
// stays silent; it counts only a move to another field.
TEST_F(EditFocusLeftTest, DoesNotFireWhenTheWindowLosesTheActivation) {
  QWidget elsewhere;
  elsewhere.setGeometry(400, 0, 100, 100);
  ASSERT_TRUE(Activate(elsewhere));
  EXPECT_EQ(left->count(), 0);
  // Coming back and leaving for another control fires it once.
  ASSERT_TRUE(Activate(window));
  // Reactivating gives the focus back to the field that had it, so the later move from edit to
  // next is an ordinary leave.
  EXPECT_TRUE(edit->hasFocus());
  next->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(left->count(), 1);
}

// Only the disabled field's lack of focus is checked, not where the second Tab lands.
TEST_F(EditFocusLeftTest, TheTabKeySkipsADisabledField) {
  QTest::keyClick(edit, Qt::Key_Tab);
  QTest::keyClick(next, Qt::Key_Tab);
  EXPECT_FALSE(disabled->hasFocus());
}

// Color() packs red + green * 256 + blue * 65536; for example (200, 100, 50) gives 200 + 25 600 +
// 3 276 800 = 3 302 600.
TEST(ColorDialogTest, OpensOnBlackThenOnTheColourLastConfirmed) {
  TFakeDialogs dialogs;
  TColorDialog dialog(dialogs);
  // One answer is used per Execute, in order; nullopt is a cancel, which makes Execute false and
  // keeps the colour.
  dialogs.ColorAnswers = {std::nullopt, QColor(200, 100, 50), std::nullopt, QColor(1, 2, 3)};
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.Color(), 0u);
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Color(), 200u + 100u * 256u + 50u * 65536u);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.Color(), 200u + 100u * 256u + 50u * 65536u);
  EXPECT_TRUE(dialog.Execute());
  // Each dialog opens on the colour last confirmed, not the one last offered: black twice, then
  // (200, 100, 50) twice.
  const std::vector<QColor> offered{QColor(0, 0, 0), QColor(0, 0, 0), QColor(200, 100, 50),
                                    QColor(200, 100, 50)};
  EXPECT_EQ(dialogs.OfferedColors, offered);
  EXPECT_EQ(dialog.Color(), 1u + 2u * 256u + 3u * 65536u);
}

TEST(ApplicationTest, TheFaultHandlerShowsTheTextWithOneFullStop) {
  struct TCase {
    const char* Name;
    const char* Text;
    const char* Shown;
  };
  const TCase cases[] = {
      {"without a full stop", "Floating point overflow", "Floating point overflow."},
      {"with a full stop", "Floating point overflow.", "Floating point overflow."},
      {"ending in a quotation", "N: \"x\" is not a number", "N: \"x\" is not a number."},
  };
  // A fresh application for each row, so Messages holds only that row's error.
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    TFakeDialogs dialogs;
    TApplication application(dialogs, "Title");
    application.ShowError(QString::fromLatin1(row.Text));
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Icon, TMessageIcon::Error);
    EXPECT_EQ(dialogs.Messages[0].Title, "Title");
    EXPECT_EQ(dialogs.Messages[0].Text, QString::fromLatin1(row.Shown));
  }
}

// A form whose construction builds another form, as the panel builds the view window.
class TOuterForm : public TForm {
 public:
  // Inner's CreateForm finishes inside the outer constructor, before the outer's own creation
  // completes, which is why Inner becomes the main form.
  explicit TOuterForm(TApplication& application)
      : TForm(application), Inner(application.CreateForm<TForm>()) {}
  std::unique_ptr<TForm> Inner;
};

TEST(ApplicationTest, TheFirstFormWhoseCreationCompletesIsTheMainForm) {
  TFakeDialogs dialogs;
  TApplication application(dialogs, "Title");
  const std::unique_ptr<TOuterForm> outer = application.CreateForm<TOuterForm>();
  EXPECT_EQ(application.MainForm(), outer->Inner.get());
  const std::unique_ptr<TForm> later = application.CreateForm<TForm>();
  EXPECT_EQ(application.MainForm(), outer->Inner.get());
}

// Closing a form that is not the main form only hides it; closing the main form stops Run.
TEST(ApplicationTest, ClosingAnotherFormHidesItAndClosingTheMainFormEndsTheLoop) {
  TFakeDialogs dialogs;
  TApplication application(dialogs, "Title");
  const std::unique_ptr<TOuterForm> outer = application.CreateForm<TOuterForm>();
  TForm& main = *outer->Inner;
  outer->show();
  main.show();
  bool runningAfterOuterClosed = false;
  // The timer fires once Run's loop is going; HandleMessages lets the outer close take effect
  // before the loop's state is read.
  QTimer::singleShot(0, [&] {
    outer->close();
    application.HandleMessages();
    runningAfterOuterClosed = !application.Terminated() && main.isVisible();
    main.close();
  });
  // A loop that nothing else ends; the guard only keeps a failing test from hanging.
  QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
  // The guard exits with 1, so a hang that the guard ends fails this check instead of passing.
  EXPECT_EQ(application.Run(), 0);
  EXPECT_TRUE(runningAfterOuterClosed);
  EXPECT_FALSE(outer->isVisible());
  EXPECT_TRUE(application.Terminated());
}

TEST(PictureControlTest, ShowsTheBlueGreenRedBytesRowZeroOnTop) {
  TPicture picture;
  picture.SetSize(3, 2);
  // Each pixel a colour of its own: blue = column * 40, green = row * 90, red = 7.
  for (std::int32_t row = 0; row < 2; ++row) {
    for (std::int32_t column = 0; column < 3; ++column) {
      // Three bytes a pixel in blue, green, red order; for example column 2, row 1 holds 80, 90, 7
      // and must show as QColor(7, 90, 80).
      std::uint8_t* pixel = picture.Row(row) + column * 3;
      pixel[0] = static_cast<std::uint8_t>(column * 40);
      pixel[1] = static_cast<std::uint8_t>(row * 90);
      pixel[2] = 7;
    }
  }
  QWidget window;
  // The control is exactly the picture's size, so grabbed pixels map one to one onto picture
  // pixels.
  TPictureControl control(&window, "Picture", {0, 0, 3, 2});
  control.SetPicture(&picture);
  const QImage shown = control.grab().toImage();
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 3; ++column) {
      SCOPED_TRACE(::testing::Message() << "pixel " << column << ", " << row);
      EXPECT_EQ(shown.pixelColor(column, row), QColor(7, row * 90, column * 40));
    }
  }
}

TEST(PictureControlTest, ShowsThePictureAsItIsAtTheRepaint) {
  TPicture picture;
  picture.SetSize(2, 2);
  QWidget window;
  TPictureControl control(&window, "Picture", {0, 0, 2, 2});
  control.SetPicture(&picture);
  // A picture fresh from SetSize shows white.
  EXPECT_EQ(control.grab().toImage().pixelColor(1, 1), QColor(255, 255, 255));
  // Byte 3 of row 1 is pixel 1's blue; setting it to 0 shows as (255, 255, 0) on the next grab, so
  // the control reads the bytes at each paint, not a copy taken at SetPicture.
  picture.Row(1)[3] = 0;
  EXPECT_EQ(control.grab().toImage().pixelColor(1, 1), QColor(255, 255, 0));
}

}  // namespace
}  // namespace tsurf::ui
