// The control panel and the start-up, driven headless with the dialogs answered by the test.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <cstring>
#include <functional>
#include <ostream>

#include "UiTestSupport.h"
#include "app/ControlPanel.h"

namespace tsurf {
namespace {

using testing::Activate;
using testing::ShownColor;
using testing::TFakeDialogs;

// What the panel's last run parameters held at the moment each run ended, so a test can check the
// angles and y2 that a run actually used, not the ones the fields show later.
struct TRunRecord {
  TRunEnd End;
  double ViewAlfa;
  double ViewBeta;
  double WindowY2;
};

// The members are built in declaration order: the fake dialogs first, then the application that is
// given them, then the panel created through the application.
class ControlPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // LastRunParameters is read inside the handler, so each record belongs to the run that has
    // just ended.
    QObject::connect(panel.get(), &TControl_Panel::RunEnded, [this](const TRunOutcome& outcome) {
      const TRunParameters& read = panel->LastRunParameters();
      runs.push_back({outcome.End, read.ViewAlfa, read.ViewBeta, read.WindowY2});
    });
  }

  // The spin is chosen by address: SpinEditAlfa yields the horizontal angles, and any other spin
  // yields the vertical ones.
  std::vector<double> AnglesOf(ui::TSpinEdit& spin) const {
    std::vector<double> angles;
    for (const TRunRecord& run : runs) {
      angles.push_back(&spin == &panel->SpinEditAlfa ? run.ViewAlfa : run.ViewBeta);
    }
    return angles;
  }

  // Runs leave the user-interface thread: wait until every run asked for has ended.
  ::testing::AssertionResult WaitForRuns() { return testing::WaitForRuns(*panel); }

  // The picture a run draws from the panel's fields as they read now, at the size of the
  // view window's picture area.
  std::vector<std::uint8_t> PictureFromFields() const {
    // The same fields are drawn again synchronously on this thread, at the view window's picture
    // size and in the panel's surface colour, so a test can compare the panel's asynchronous
    // picture with it byte for byte.
    TDraw3D draw;
    draw.SurfaceColor = panel->SurfaceColor();
    draw.InitImage(panel->Draw3D->PictureAreaWidth(), panel->Draw3D->PictureAreaHeight());
    // The memory image takes its size from the image just initialised, so the two always agree.
    draw.InitMemoryImage(draw.Image.Width(), draw.Image.Height());
    TSurfaceRun run;
    run.Plocha(TPanelCopy(*panel), draw);
    return Bytes(draw.Image);
  }
  // Every byte of every line as BytesPerLine counts them, so two pictures are equal only if all of
  // those bytes agree.
  static std::vector<std::uint8_t> Bytes(const TPicture& picture) {
    return {picture.Bytes(),
            picture.Bytes() + picture.BytesPerLine() * static_cast<std::size_t>(picture.Height())};
  }
  // A run that takes a good part of a second: F3 at the largest grid.
  void AskForASlowRun() {
    // Only the fields change; the slow run starts when Start is clicked.
    panel->ComboBox1.setEditText("sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)");
    panel->EditNodalPoints.setText("101");
  }

  // True while every byte is 255, that is, while the picture is still the freshly sized one that
  // no run has drawn over.
  bool PictureIsWhite() const {
    const TPicture& image = panel->Draw3D->Picture();
    const std::uint8_t* bytes = image.Bytes();
    const std::size_t size = image.BytesPerLine() * static_cast<std::size_t>(image.Height());
    return std::all_of(bytes, bytes + size, [](std::uint8_t byte) { return byte == 255; });
  }

  TFakeDialogs dialogs;
  ui::TApplication application{dialogs, "Transparent Surface"};
  std::unique_ptr<TControl_Panel> panel = application.CreateForm<TControl_Panel>();
  std::vector<TRunRecord> runs;
};

// Checks the start-up layout: the panel at the origin, the view window beside it at x = 435, and a
// 500 x 500 picture.
TEST_F(ControlPanelTest, BothWindowsAfterStartUp) {
  EXPECT_EQ(panel->windowTitle(), "Control Panel");
  EXPECT_EQ(panel->pos(), QPoint(0, 0));
  EXPECT_EQ(panel->size(), QSize(438, 515));
  EXPECT_TRUE(panel->isVisible());

  ui::TViewWindow& view = *panel->Draw3D;
  EXPECT_EQ(view.windowTitle(), "f(x,y,z)=0  Transparent Surface");
  EXPECT_EQ(view.pos(), QPoint(435, 0));
  // The picture area between the menu bar and the status line is 500 x 500.
  EXPECT_EQ(view.Panel.size(), QSize(500, 500));
  EXPECT_EQ(view.width(), 500);
  EXPECT_TRUE(view.isVisible());
  // The view window, not the panel, is the main form; a later test shows that closing the panel
  // does not end the program.
  EXPECT_EQ(application.MainForm(), &view);
  EXPECT_EQ(view.Image.geometry(), QRect(0, 0, 500, 500));
  EXPECT_EQ(view.Picture().Width(), 500);
  EXPECT_EQ(view.Picture().Height(), 500);

  EXPECT_EQ(panel->SurfaceColor(), (TColor{10, 150, 255}));
  EXPECT_EQ(ShownColor(panel->ColorIndicator, 0, 0), QColor(10, 150, 255));
  EXPECT_EQ(ShownColor(panel->ColorIndicator, 40, 24), QColor(10, 150, 255));
  // No run has happened: the picture is still the freshly sized white one.
  EXPECT_TRUE(PictureIsWhite());
  EXPECT_TRUE(runs.empty());
  // y2 is derived from the other scale fields, so its field cannot be typed into.
  EXPECT_FALSE(panel->EditY2.isEnabled());
  EXPECT_FALSE(panel->CheckBox1.isChecked());
}

// One designed control: Bounds is its designed geometry and Text its designed caption, while
// LargeFont selects a 15-pixel font instead of a 10-pixel one.
struct TControlDesign {
  const char* Name;
  QRect Bounds;
  const char* Text;
  bool LargeFont;
  bool FitsItsText;  // a static text, label or check box: may grow to its text
};

// The widget kinds are tried in turn, and a control of none of these kinds reads as empty; the
// colour indicator is expected to read "" this way.
QString ShownText(const QWidget& control) {
  if (const auto* spin = qobject_cast<const ui::TSpinEdit*>(&control)) return spin->Text();
  if (const auto* label = qobject_cast<const QLabel*>(&control)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->text();
  if (const auto* edit = qobject_cast<const QLineEdit*>(&control)) return edit->text();
  if (const auto* combo = qobject_cast<const QComboBox*>(&control)) return combo->currentText();
  return QString();
}

TEST_F(ControlPanelTest, EveryControlAsDesigned) {
  const TControlDesign design[] = {
      {"ComboBox1", {20, 20, 189, 24}, "x^2+y^2-1", true, false},
      {"StaticText1", {224, 24, 16, 17}, "=0", false, true},
      {"Start_Button", {268, 7, 77, 26}, "Start", false, false},
      {"Exit_Button", {268, 39, 77, 26}, "Exit", false, false},
      {"StaticText2", {24, 56, 67, 17}, "Definition Set", false, true},
      {"StaticText3", {16, 80, 18, 17}, "x =", false, true},
      {"EditDefX1", {40, 80, 41, 21}, "-3", false, false},
      {"EditDefX2", {88, 80, 41, 21}, "3", false, false},
      {"StaticText4", {16, 104, 18, 17}, "y =", false, true},
      {"EditDefY1", {40, 104, 41, 21}, "-3", false, false},
      {"EditDefY2", {88, 104, 41, 21}, "3", false, false},
      {"StaticText5", {16, 128, 18, 17}, "z =", false, true},
      {"EditDefZ1", {40, 128, 41, 21}, "-3", false, false},
      {"EditDefZ2", {88, 128, 41, 21}, "3", false, false},
      {"Label1", {144, 80, 89, 13}, "No of Nodal Points", false, true},
      {"EditNodalPoints", {240, 80, 49, 21}, "25", false, false},
      {"StaticText6", {152, 104, 69, 17}, "Transparency", false, true},
      {"EditTransp", {240, 104, 49, 21}, "50", false, false},
      {"Label2", {296, 112, 8, 13}, "%", false, true},
      {"Button1", {232, 144, 73, 25}, "Color", false, false},
      {"ColorIndicator", {304, 144, 41, 25}, "", false, false},
      {"StaticText10", {61, 159, 76, 20}, "Perspective", true, true},
      {"StaticText13", {168, 160, 32, 20}, "Light", true, true},
      {"StaticText7", {13, 185, 93, 20}, "Horizont. angle", true, true},
      {"SpinEditAlfa", {124, 189, 39, 22}, "30", false, false},
      {"EditAlfaLight", {170, 185, 41, 21}, "30", false, false},
      {"StaticText8", {13, 211, 86, 20}, "Vertical angle", true, true},
      {"SpinEditBeta", {124, 215, 39, 22}, "30", false, false},
      {"EditBetaLight", {170, 211, 41, 21}, "30", false, false},
      {"StaticText9", {13, 237, 69, 20}, "Center Dist", true, true},
      {"EditD", {124, 237, 39, 21}, "15", false, false},
      {"StaticText14", {183, 241, 63, 20}, "2-D Scale", true, true},
      {"StaticText15", {153, 267, 20, 20}, "x =", true, true},
      {"EditX1", {173, 267, 39, 21}, "-4", false, false},
      {"EditX2", {218, 267, 40, 21}, "4", false, false},
      {"StaticText16", {153, 293, 21, 20}, "y =", true, true},
      {"EditY1", {173, 293, 39, 21}, "-4", false, false},
      {"EditY2", {218, 293, 40, 21}, "4", false, false},
      {"CheckBox1", {7, 306, 91, 13}, "Show Axes", true, true},
  };
  // findChild searches by object name, so a renamed control fails the ASSERT here and not just its
  // geometry checks.
  for (const TControlDesign& row : design) {
    SCOPED_TRACE(row.Name);
    const auto* control = panel->findChild<QWidget*>(QString::fromLatin1(row.Name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(ShownText(*control), QString::fromLatin1(row.Text));
    EXPECT_EQ(control->font().family(), "DejaVu Sans");
    EXPECT_EQ(control->font().pixelSize(), row.LargeFont ? 15 : 10);
    const QRect shown = control->geometry();
    // A field may be wider than designed, to show its longest value whole; the controls
    // to its right on its rows move right by as much. This far at most:
    constexpr int FieldWidening = 40;
    // A field or a button may shift right by up to FieldWidening; only line edits and spin boxes
    // may also grow wider than designed, and a button must keep its exact width.
    if (!row.FitsItsText) {
      // A field or a button keeps its row and its height, and at least its width.
      EXPECT_EQ(shown.top(), row.Bounds.top());
      EXPECT_EQ(shown.height(), row.Bounds.height());
      EXPECT_GE(shown.left(), row.Bounds.left());
      EXPECT_LE(shown.left(), row.Bounds.left() + FieldWidening);
      EXPECT_GE(shown.width(), row.Bounds.width());
      if (qobject_cast<const QLineEdit*>(control) == nullptr &&
          qobject_cast<const QAbstractSpinBox*>(control) == nullptr) {
        EXPECT_EQ(shown.width(), row.Bounds.width());
      }
      continue;
    }
    // A text keeps its row and at least its design size; it may move left to make room for
    // a text wider in this font than in the design's, or right beside a widened field.
    EXPECT_LE(shown.left(), row.Bounds.left() + FieldWidening);
    EXPECT_GE(shown.width(), row.Bounds.width());
    EXPECT_GE(shown.height(), row.Bounds.height());
    // A check box may be taller than designed, so only its vertical middle is held, to within a
    // pixel.
    if (qobject_cast<const QCheckBox*>(control) != nullptr) {
      EXPECT_NEAR(shown.center().y(), row.Bounds.center().y(), 1);  // its caption's middle
    } else {
      EXPECT_EQ(shown.top(), row.Bounds.top());
    }
  }
}

TEST_F(ControlPanelTest, EveryTextIsShownWholeAndCoversNoOtherControl) {
  // Only direct children of the panel are checked, so the inner parts of the combo box and the
  // spin edits are left out.
  const QList<QWidget*> controls = panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (const QWidget* control : controls) {
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_TRUE(panel->rect().contains(control->geometry()));
    if (!qobject_cast<const QLabel*>(control) && !qobject_cast<const QCheckBox*>(control)) {
      continue;  // the other controls keep their design places (Button1 and the indicator
                 // share a column of pixels there)
    }
    // A label or a check box must be at least as large as its size hint and must not overlap any
    // other direct child.
    EXPECT_GE(control->width(), control->sizeHint().width());
    EXPECT_GE(control->height(), control->sizeHint().height());
    for (const QWidget* other : controls) {
      if (other != control) {
        EXPECT_FALSE(control->geometry().intersects(other->geometry()))
            << "covers " << other->objectName().toStdString();
      }
    }
  }
}

// The combo box must list the thirteen sample formulas in this order and must still accept a
// formula that is typed in.
TEST_F(ControlPanelTest, TheSamplesInTheirOrder) {
  const QStringList samples{"x^2+y^2-1",         "x^2+z^2-1",       "y^2+z^2-1",
                            "x^2-y^2-1",         "x^2-z^2-1",       "y^2-z^2-1",
                            "x^2-2*y",           "x^2-2*z",         "y^2-2*z",
                            "x^2+y^2/2-z^2/3-1", "x^2+y^2/2-z^2/3", "-x^2-y^2/2+z^2/3-1",
                            "x^2-y^2/2-2z"};
  QStringList items;
  for (int index = 0; index < panel->ComboBox1.count(); ++index) {
    items << panel->ComboBox1.itemText(index);
  }
  EXPECT_EQ(items, samples);
  EXPECT_TRUE(panel->ComboBox1.isEditable());
}

TEST_F(ControlPanelTest, TheFocusStartsOnStartAndTheTabKeyVisitsTheDesignedOrder) {
  QStringList order{"Start_Button",     "EditX1",
                    "EditX2",           "EditY1",
                    "Exit_Button",      "EditD",
                    "EditAlfaLight",    "EditBetaLight",
                    "EditDefX1",        "EditDefX2",
                    "EditDefY1",        "EditDefY2",
                    "EditDefZ1",        "EditDefZ2",
                    "EditNodalPoints",  "Button1",
                    "EditTransp",       "ComboBox1",
                    "SpinEditAlfa",     "SpinEditBeta",
                    "CheckBox1",        "CheckBoxSkipUndefined",
                    "CheckBoxTwoSided", "ButtonInsideColor"};
  // The parameter rows follow: for each of A to D, the edit, the slider, the minimum and the
  // maximum, which adds sixteen names.
  for (const char name : {'A', 'B', 'C', 'D'}) {
    for (const char* kind :
         {"EditParameter", "SliderParameter", "EditParameterMin", "EditParameterMax"}) {
      order << QString::fromLatin1(kind) + QChar(name);
    }
  }
  // One more Tab after the last control must bring the focus back to Start.
  order << "Start_Button";
  ASSERT_TRUE(Activate(*panel));
  QStringList visited;
  for (int step = 0; step < order.size(); ++step) {
    // The focus may sit on an inner widget, such as the combo box's line edit, so the walk climbs
    // to the panel's direct child to get the designed name; the key itself goes to the widget that
    // actually has the focus.
    QWidget* focus = QApplication::focusWidget();
    while (focus != nullptr && focus->parentWidget() != panel.get()) focus = focus->parentWidget();
    ASSERT_NE(focus, nullptr);
    visited << focus->objectName();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(visited, order);
}

// Each control is written in turn, and only its own field may then read "7.25". Resetting it to
// "1" afterwards keeps it from matching when the later rows check the other fields.
TEST_F(ControlPanelTest, EveryFieldIsReadFromItsControl) {
  struct TFieldCase {
    TPanelField Field;
    std::function<void(const QString&)> Write;
  };
  TControl_Panel& p = *panel;
  // These factories return writers that capture the control by reference, so each writer acts on
  // the panel's own control.
  const auto edit = [](ui::TEdit& control) {
    return [&control](const QString& text) { control.setText(text); };
  };
  const auto spin = [](ui::TSpinEdit& control) {
    return [&control](const QString& text) { control.SetText(text); };
  };
  const TFieldCase cases[] = {
      {TPanelField::WindowX1, edit(p.EditX1)},
      {TPanelField::WindowX2, edit(p.EditX2)},
      {TPanelField::WindowY1, edit(p.EditY1)},
      {TPanelField::WindowY2, edit(p.EditY2)},
      {TPanelField::DefX1, edit(p.EditDefX1)},
      {TPanelField::DefX2, edit(p.EditDefX2)},
      {TPanelField::DefY1, edit(p.EditDefY1)},
      {TPanelField::DefY2, edit(p.EditDefY2)},
      {TPanelField::DefZ1, edit(p.EditDefZ1)},
      {TPanelField::DefZ2, edit(p.EditDefZ2)},
      {TPanelField::NodalPoints, edit(p.EditNodalPoints)},
      {TPanelField::Transparency, edit(p.EditTransp)},
      {TPanelField::ViewAlfa, spin(p.SpinEditAlfa)},
      {TPanelField::ViewBeta, spin(p.SpinEditBeta)},
      {TPanelField::AlfaLight, edit(p.EditAlfaLight)},
      {TPanelField::BetaLight, edit(p.EditBetaLight)},
      {TPanelField::CenterDist, edit(p.EditD)},
  };
  for (const TFieldCase& row : cases) {
    SCOPED_TRACE(PanelFieldLabel(row.Field));
    row.Write("7.25");
    EXPECT_EQ(p.FieldText(row.Field), "7.25");
    for (const TFieldCase& other : cases) {
      if (other.Field != row.Field) {
        EXPECT_NE(p.FieldText(other.Field), "7.25");
      }
    }
    row.Write("1");
  }
  // The formula reaches the engine in its code page: z with caron is byte 0x9E there.
  p.ComboBox1.setEditText(QString::fromUtf8("x^2+\xC5\xBE"));
  // The UTF-8 letter arrives in the field text as a single byte.
  EXPECT_EQ(p.FieldText(TPanelField::Formula), "x^2+\x9e");
  p.CheckBox1.setChecked(true);
  EXPECT_TRUE(p.ShowAxes());
}

// One click gives exactly one run: finished, with no message box, and at the designed angles of 30
// degrees.
TEST_F(ControlPanelTest, StartRunsOnceAndShowsThePicture) {
  QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
  ASSERT_TRUE(WaitForRuns());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].End, TRunEnd::Finished);
  EXPECT_TRUE(dialogs.Messages.empty());
  EXPECT_EQ(runs[0].ViewAlfa, 30.0);
  EXPECT_EQ(runs[0].ViewBeta, 30.0);
  // The background the run cleared to shows in the corner, and the window shows the bytes.
  const TPicture& image = panel->Draw3D->Picture();
  const std::uint8_t* corner = image.Row(0);
  // The picture stores each pixel as blue, green, red, so the bytes are read in reverse to build
  // the QColor; every pixel takes three bytes.
  EXPECT_EQ(QColor(corner[2], corner[1], corner[0]), QColor(255, 255, 230));
  const std::uint8_t* middle = image.Row(250) + 250 * 3;
  // The window must show the run's bytes, and the middle must differ from the background, so
  // something was drawn there.
  EXPECT_EQ(ShownColor(panel->Draw3D->Image, 250, 250), QColor(middle[2], middle[1], middle[0]));
  EXPECT_NE(QColor(middle[2], middle[1], middle[0]), QColor(255, 255, 230));
}

enum class TStepWay { UpKey, UpButton };

// Steps a spin edit up once, either by the Up key or by a click on its up button.
void StepUp(ui::TSpinEdit& spin, TStepWay way) {
  if (way == TStepWay::UpKey) {
    QTest::keyClick(&spin, Qt::Key_Up);
    return;
  }
  // The up button fills the top right corner of the spin edit in every style we ship.
  QTest::mouseClick(&spin, Qt::LeftButton, Qt::NoModifier, QPoint(spin.width() - 5, 4));
}

TEST_F(ControlPanelTest,
       SteppingASpinEditRunsWithTheSteppedAngleWrapsHorizontallyAndStopsVertically) {
  struct TCase {
    const char* Name;
    ui::TSpinEdit& Spin;
    TStepWay Way;
    const char* Start;
    std::vector<double> Angles;  // of the runs after two steps up
    const char* End;
  };
  // Horizontal steps of 10 from 170 run at 180 and then at 190, which wraps to -170. Vertical
  // steps from 80 reach the limit of 90, whose run uses 89.5; only one run is recorded, so the
  // second step, already at the limit, adds none.
  const TCase cases[] = {
      {"horizontal by key", panel->SpinEditAlfa, TStepWay::UpKey, "170", {180, -170}, "-170"},
      {"horizontal by button", panel->SpinEditAlfa, TStepWay::UpButton, "170", {180, -170}, "-170"},
      {"vertical by key", panel->SpinEditBeta, TStepWay::UpKey, "80", {89.5}, "90"},
      {"vertical by button", panel->SpinEditBeta, TStepWay::UpButton, "80", {89.5}, "90"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    // Setting the start text starts a run of its own; it is waited for and then cleared, so that
    // only the two steps are recorded.
    row.Spin.SetText(row.Start);
    ASSERT_TRUE(WaitForRuns());
    runs.clear();
    for (int step = 0; step < 2; ++step) {
      StepUp(row.Spin, row.Way);
      ASSERT_TRUE(WaitForRuns());
    }
    EXPECT_EQ(row.Spin.Text(), row.End);
    EXPECT_EQ(AnglesOf(row.Spin), row.Angles);
    // Puts the angle back to its designed 30 and waits for that run, so the next case starts from
    // the design.
    row.Spin.SetText("30");
    ASSERT_TRUE(WaitForRuns());
  }
}

TEST_F(ControlPanelTest, EachTypedCharacterRunsAndLeavingPutsTheAngleBack) {
  struct TCase {
    ui::TSpinEdit& Spin;
    const char* Typed;
    std::vector<double> Angles;
    const char* Left;
  };
  // Each typed character starts a run with the text as typed so far, even a value out of range
  // such as 200 or 120. Leaving the field clamps it to the end of its range, 180 or 90, and that
  // final run uses 180 or 89.5.
  const TCase cases[] = {
      {panel->SpinEditAlfa, "200", {2, 20, 200, 180}, "180"},
      {panel->SpinEditBeta, "120", {1, 12, 120, 89.5}, "90"},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Spin.objectName().toStdString());
    ASSERT_TRUE(Activate(*panel));
    row.Spin.setFocus(Qt::TabFocusReason);
    // Ctrl+A selects the designed "30", so the first typed character replaces it.
    QTest::keyClick(&row.Spin, Qt::Key_A, Qt::ControlModifier);  // select the whole text
    runs.clear();
    for (const char* key = row.Typed; *key != '\0'; ++key) {
      QTest::keyClicks(&row.Spin, QString(QLatin1Char(*key)));
      ASSERT_TRUE(WaitForRuns());
    }
    QTest::keyClick(&row.Spin, Qt::Key_Tab);
    ASSERT_TRUE(WaitForRuns());
    EXPECT_EQ(row.Spin.Text(), row.Left);
    EXPECT_EQ(AnglesOf(row.Spin), row.Angles);
  }
}

TEST_F(ControlPanelTest, ClearingASpinEditRunsWithTheSmallestAngle) {
  for (ui::TSpinEdit* spin : {&panel->SpinEditAlfa, &panel->SpinEditBeta}) {
    SCOPED_TRACE(spin->objectName().toStdString());
    QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
    runs.clear();
    QTest::keyClick(spin, Qt::Key_Backspace);
    ASSERT_TRUE(WaitForRuns());
    EXPECT_EQ(spin->Text(), "");
    EXPECT_EQ(AnglesOf(*spin), std::vector<double>{0.05});
  }
}

TEST_F(ControlPanelTest, LeavingAFieldOfThe2DScaleDerivesY2) {
  struct TCase {
    const char* Name;
    ui::TEdit TControl_Panel::*Field;
    const char* Typed;
    const char* ExpectedY2;
    const char* ExpectedMessage;  // empty: none
    const char* StartY1 = "-4";
  };
  // With a square picture y2 = y1 + (x2 - x1): x1 = -2 gives -4 + 6 = 2.00, and y1 = -1 gives -1 +
  // 8 = 7.00. A text that is no number leaves y2 as it was, without a message. The two overflow
  // rows keep y2 as well but show one message: 1e400 cannot be read at all, and with y1 = 1e308
  // the derived y2 = 1e308 + (1e308 + 4) goes beyond the double range.
  const TCase cases[] = {
      {"x1 = -2", &TControl_Panel::EditX1, "-2", "2.00", ""},
      {"x1 as designed", &TControl_Panel::EditX1, "-4", "4.00", ""},
      {"x2 = 6", &TControl_Panel::EditX2, "6", "6.00", ""},
      {"y1 = -1", &TControl_Panel::EditY1, "-1", "7.00", ""},
      {"x1 is no number", &TControl_Panel::EditX1, "a", "4", ""},
      {"x2 beyond the double range", &TControl_Panel::EditX2, "1e400", "4",
       "Floating point overflow."},
      {"y2 beyond the double range", &TControl_Panel::EditX2, "1e308", "4",
       "Floating point overflow.", "1e308"},
  };
  ASSERT_TRUE(Activate(*panel));
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    // The focus starts outside the scale fields, so that setting their texts does not count as
    // leaving one of them.
    panel->Start_Button.setFocus(Qt::MouseFocusReason);  // away from the fields first
    panel->EditX1.setText("-4");
    panel->EditX2.setText("4");
    panel->EditY1.setText(row.StartY1);
    panel->EditY2.setText("4");
    dialogs.Messages.clear();
    ui::TEdit& field = (*panel).*(row.Field);
    field.setFocus(Qt::MouseFocusReason);
    field.selectAll();
    QTest::keyClicks(&field, row.Typed);
    QTest::keyClick(&field, Qt::Key_Tab);
    EXPECT_EQ(panel->EditY2.text(), row.ExpectedY2);
    if (*row.ExpectedMessage == '\0') {
      EXPECT_TRUE(dialogs.Messages.empty());
    } else {
      ASSERT_EQ(dialogs.Messages.size(), 1u);
      EXPECT_EQ(dialogs.Messages[0].Text, row.ExpectedMessage);
      // Messages carry the application name passed at construction as their title.
      EXPECT_EQ(dialogs.Messages[0].Title, "Transparent Surface");
    }
  }
  // Leaving a field only derives y2; no case may start a run.
  EXPECT_TRUE(runs.empty());
}

// The click takes the focus away from x1, so y2 is derived as 2.00 before the run reads the
// fields, and the run uses 2.0 for y2.
TEST_F(ControlPanelTest, AClickOnStartDerivesY2BeforeTheRunReadsIt) {
  ASSERT_TRUE(Activate(*panel));
  panel->EditX1.setFocus(Qt::MouseFocusReason);
  panel->EditX1.setText("-2");
  QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
  EXPECT_EQ(panel->EditY2.text(), "2.00");
  ASSERT_TRUE(WaitForRuns());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].WindowY2, 2.0);
}

// With no answer queued, the fake dialog counts as cancelled; OfferedColors records the colour it
// was opened on.
TEST_F(ControlPanelTest, TheColourDialogOpensOnTheCurrentColourAndACancelKeepsIt) {
  QTest::mouseClick(&panel->Button1, Qt::LeftButton);
  EXPECT_EQ(dialogs.OfferedColors, std::vector<QColor>{QColor(10, 150, 255)});
  EXPECT_EQ(panel->SurfaceColor(), (TColor{10, 150, 255}));
  EXPECT_EQ(ShownColor(panel->ColorIndicator, 20, 12), QColor(10, 150, 255));
  EXPECT_TRUE(runs.empty());
}

// The answers are used in order: the first click confirms the new colour, and the nullopt cancels
// the second.
TEST_F(ControlPanelTest, AConfirmedColourBecomesTheSurfaceColourForTheNextRun) {
  dialogs.ColorAnswers = {QColor(200, 100, 50), std::nullopt};
  QTest::mouseClick(&panel->Button1, Qt::LeftButton);
  EXPECT_EQ(panel->SurfaceColor(), (TColor{200, 100, 50}));
  EXPECT_EQ(ShownColor(panel->ColorIndicator, 0, 0), QColor(200, 100, 50));
  EXPECT_EQ(ShownColor(panel->ColorIndicator, 40, 24), QColor(200, 100, 50));
  // Before the first run there is no picture to draw again.
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(PictureIsWhite());
  // Opened again, the dialog shows the confirmed colour; a cancel now keeps it.
  QTest::mouseClick(&panel->Button1, Qt::LeftButton);
  EXPECT_EQ(dialogs.OfferedColors.back(), QColor(200, 100, 50));
  EXPECT_EQ(panel->SurfaceColor(), (TColor{200, 100, 50}));
}

TEST_F(ControlPanelTest, ARefusedOrFaultedRunShowsOneMessageBox) {
  struct TCase {
    const char* Name;
    ui::TEdit TControl_Panel::*Field;
    const char* Text;
    TRunEnd End;
    const char* Message;
  };
  // The three ways a run can fail: a field that is no number is refused, while N = 1 and a bound
  // of 1e39 reach the engine and fault. Each must put its message in the status line and in
  // exactly one error box.
  const TCase cases[] = {
      {"N is no number", &TControl_Panel::EditNodalPoints, "abc", TRunEnd::Refused,
       "No of Nodal Points: \"abc\" is not a number."},
      {"N = 1 divides by zero", &TControl_Panel::EditNodalPoints, "1", TRunEnd::Faulted,
       "Floating point division by zero."},
      {"a bound beyond the six-byte real", &TControl_Panel::EditDefX1, "1e39", TRunEnd::Faulted,
       "Floating point overflow."},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    ui::TEdit& field = (*panel).*(row.Field);
    const QString design = field.text();
    field.setText(row.Text);
    runs.clear();
    dialogs.Messages.clear();
    QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
    ASSERT_TRUE(WaitForRuns());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].End, row.End);
    EXPECT_EQ(panel->Draw3D->StatusText(), row.Message);
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Icon, ui::TMessageIcon::Error);
    EXPECT_EQ(dialogs.Messages[0].Title, "Transparent Surface");
    EXPECT_EQ(dialogs.Messages[0].Text, row.Message);
    // Restores the designed text so that the next case fails for its own field only.
    field.setText(design);
  }
}

TEST_F(ControlPanelTest, ASyntaxMessageSelectsTheCharactersItNames) {
  struct TCase {
    const char* Typed;  // UTF-8
    const char* Selected;
    int SelectionStart;  // in the field's UTF-16 units
    const char* Message;
  };
  // Message positions count characters from 1, while the selection counts the field's UTF-16 units
  // from 0. "x^2+y^2=1" names position 8 and selects from 7; after a two-unit emoji the message
  // names position 2 for "=1", but the selection starts at 2.
  const TCase cases[] = {
      {"sinn(x)", "sinn", 0, "Syntax error: unknown name \"sinn\" at position 1."},
      {"x + y", " ", 1, "Syntax error: blank at position 2: formulas are written without blanks."},
      {"x^2+y^2=1", "=1", 7,
       "Syntax error: the formula is f in f(x,y,z) = 0: leave out \"=1\" at position 8."},
      {"y+x\xc2\xb2", "\xc2\xb2", 3,
       "Syntax error: character \"\xc2\xb2\" at position 4 is not part of a formula."},
      {"x\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 1,
       "Syntax error: character \"\xf0\x9f\x98\x80\" at position 2 is not part of a formula."},
      // A character of two UTF-16 units before the one named: the field counts units.
      {"\xf0\x9f\x98\x80=1", "=1", 2,
       "Syntax error: the formula is f in f(x,y,z) = 0: leave out \"=1\" at position 2."},
      {"x*(y+1", "(", 2, "Syntax error: unpaired bracket \"(\" at position 3."},
  };
  ASSERT_TRUE(Activate(*panel));
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Typed);
    QLineEdit& field = *panel->ComboBox1.lineEdit();
    field.setFocus(Qt::MouseFocusReason);
    field.selectAll();
    // QTest types ASCII keys only; insert() stands for typing the rest.
    field.insert(QString::fromUtf8(row.Typed));
    dialogs.Messages.clear();
    runs.clear();
    QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
    ASSERT_TRUE(WaitForRuns());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].End, TRunEnd::Refused);
    EXPECT_EQ(panel->Draw3D->StatusText(), QString::fromUtf8(row.Message));
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, QString::fromUtf8(row.Message));
    EXPECT_EQ(field.selectedText(), QString::fromUtf8(row.Selected));
    EXPECT_EQ(field.selectionStart(), row.SelectionStart);
    // After the message the focus must be back in the formula field, with the named characters
    // selected.
    EXPECT_TRUE(panel->ComboBox1.hasFocus());
  }
}

TEST_F(ControlPanelTest, InputDuringASlowRunCollapsesToOneMoreRunWithTheLatestFields) {
  AskForASlowRun();
  QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
  // While a run is going, the Start button reads Stop.
  EXPECT_EQ(panel->Start_Button.text(), "Stop");
  // Each arrow key turns by 10 degrees: 50 of them leave 30 + 500, that is 170.
  for (int key = 0; key < 50; ++key) QTest::keyClick(panel->Draw3D.get(), Qt::Key_Left);
  // The keys are turned into the spin's text at once, even though the run has not ended: 530
  // degrees wraps to 170.
  EXPECT_EQ(panel->SpinEditAlfa.Text(), "170");
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(panel->Start_Button.text(), "Start");
  ASSERT_GE(runs.size(), 1u);
  // The fifty key presses cause at most two further runs, and the last one uses the final 170 and
  // draws exactly what the fields give.
  EXPECT_LE(runs.size(), 3u);
  EXPECT_EQ(runs.back().End, TRunEnd::Finished);
  EXPECT_EQ(runs.back().ViewAlfa, 170.0);
  EXPECT_EQ(Bytes(panel->Draw3D->Picture()), PictureFromFields());
  EXPECT_TRUE(panel->Draw3D->StatusText().endsWith(" ms"))
      << panel->Draw3D->StatusText().toStdString();
}

TEST_F(ControlPanelTest, EscDuringASlowRunLeavesTheLastFinishedPicture) {
  QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
  ASSERT_TRUE(WaitForRuns());
  const QString summary = panel->Draw3D->StatusText();
  // With 25 nodes per axis the status line is expected to give the node counts, 1728 triangles and
  // a time in milliseconds.
  EXPECT_TRUE(summary.startsWith("25 x 25 x 25 nodes, 1728 triangles, ") && summary.endsWith(" ms"))
      << summary.toStdString();
  const std::vector<std::uint8_t> finished = Bytes(panel->Draw3D->Picture());
  AskForASlowRun();
  QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
  // Esc goes to the view window while the slow run is going.
  QTest::keyClick(panel->Draw3D.get(), Qt::Key_Escape);
  ASSERT_TRUE(WaitForRuns());
  // The slow run was stopped before it started, or at a layer or batch.
  for (std::size_t run = 1; run < runs.size(); ++run) EXPECT_EQ(runs[run].End, TRunEnd::Stopped);
  EXPECT_EQ(panel->Draw3D->StatusText(), "Run stopped.");
  // A stopped run shows no message box and leaves the last finished picture on screen, byte for
  // byte.
  EXPECT_EQ(Bytes(panel->Draw3D->Picture()), finished);
  EXPECT_EQ(panel->Start_Button.text(), "Start");
  EXPECT_TRUE(dialogs.Messages.empty());
}

// The view fields as the panel shows them.
struct TViewFields {
  QString Alfa, Beta, LightAlfa, LightBeta, Distance, X1, X2, Y1, Y2;
  // The defaulted equality compares all nine texts; the stream operator lets gtest print both
  // sides when they differ.
  friend bool operator==(const TViewFields&, const TViewFields&) = default;
  friend std::ostream& operator<<(std::ostream& out, const TViewFields& f) {
    for (const QString* text :
         {&f.Alfa, &f.Beta, &f.LightAlfa, &f.LightBeta, &f.Distance, &f.X1, &f.X2, &f.Y1, &f.Y2}) {
      out << text->toStdString() << ' ';
    }
    return out;
  }
};

// The texts are listed in member order, so the braced initialiser fills the right members.
TViewFields ViewFieldsOf(const TControl_Panel& p) {
  return {p.SpinEditAlfa.Text(),  p.SpinEditBeta.Text(), p.EditAlfaLight.text(),
          p.EditBetaLight.text(), p.EditD.text(),        p.EditX1.text(),
          p.EditX2.text(),        p.EditY1.text(),       p.EditY2.text()};
}

// Presses at from, moves through the midpoint to to, and releases there with the same button and
// modifiers.
void Drag(QWidget& area, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint from,
          QPoint to) {
  QTest::mousePress(&area, button, modifiers, from);
  // Two moves, so that the drag is reported in pieces as a real one is.
  QTest::mouseMove(&area, (from + to) / 2);
  QTest::mouseMove(&area, to);
  QTest::mouseRelease(&area, button, modifiers, to);
}

void Wheel(QWidget& area, int notches, QPointF at = {250, 250}) {
  // Each notch is 120 units of vertical angle delta; a positive count zooms in. The global
  // position is mapped from the local one, so both agree.
  QWheelEvent wheel(at, area.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&area, &wheel);
}

TEST_F(ControlPanelTest, TheMouseAndTheKeysRewriteTheViewFieldsAndDrawThem) {
  struct TCase {
    const char* Name;
    std::function<void(ui::TViewWindow&)> Act;
    TViewFields Expected;
  };
  // A drag turns by half a degree per pixel: moving right lowers the horizontal angle and moving
  // down raises the vertical one. From (10, 480) to (460, 10) the horizontal angle becomes 30 -
  // 225 = -195, which wraps to 165, and the vertical one becomes 30 - 235, which stops at -90. The
  // right button, or Shift with the left one, turns the light the same way: -40 and +40 pixels
  // give 50 and 50.
  const TCase cases[] = {
      // Right by 40 and up by 20 pixels: the eye turns 20 degrees back and 10 down.
      {"left drag",
       [](ui::TViewWindow& v) {
         Drag(v.Panel, Qt::LeftButton, {}, {250, 250}, {290, 230});
       },
       {"10", "20", "30", "30", "15", "-4", "4", "-4", "4.00"}},
      {"left drag past -180 and below -90",
       [](ui::TViewWindow& v) {
         Drag(v.Panel, Qt::LeftButton, {}, {10, 480}, {460, 10});
       },
       {"165", "-90", "30", "30", "15", "-4", "4", "-4", "4.00"}},
      {"right drag moves the light",
       [](ui::TViewWindow& v) {
         Drag(v.Panel, Qt::RightButton, {}, {250, 250}, {210, 290});
       },
       {"30", "30", "50", "50", "15", "-4", "4", "-4", "4.00"}},
      {"shift and left drag move the light",
       [](ui::TViewWindow& v) {
         Drag(v.Panel, Qt::LeftButton, Qt::ShiftModifier, {250, 250}, {290, 250});
       },
       {"30", "30", "10", "30", "15", "-4", "4", "-4", "4.00"}},
      // A tenth of the picture to the right and down: the window moves the other way.
      {"middle drag pans",
       [](ui::TViewWindow& v) {
         Drag(v.Panel, Qt::MiddleButton, {}, {250, 250}, {300, 300});
       },
       {"30", "30", "30", "30", "15", "-4.8", "3.2", "-3.2", "4.80"}},
      {"one notch in",
       [](ui::TViewWindow& v) { Wheel(v.Panel, 1); },
       {"30", "30", "30", "30", "15", "-3.2", "3.2", "-3.2", "3.20"}},
      // The point under the pointer, (-2.4, -2.4), stays there; the window shrinks to 6.4.
      {"one notch in at the lower left",
       [](ui::TViewWindow& v) {
         // The pixel (100, 400) shows (-2.4, -2.4); in a window 6.4 wide, x1 = -2.4 - 100 x 6.4 /
         // 500 = -3.68 and y2 = -2.4 + 400 x 6.4 / 500 = 2.72.
         Wheel(v.Panel, 1, {100, 400});
       },
       {"30", "30", "30", "30", "15", "-3.68", "2.72", "-3.68", "2.72"}},
      {"two notches out",
       [](ui::TViewWindow& v) { Wheel(v.Panel, -2); },
       {"30", "30", "30", "30", "15", "-6.25", "6.25", "-6.25", "6.25"}},
      {"plus key",
       [](ui::TViewWindow& v) { QTest::keyClick(&v, Qt::Key_Plus); },
       {"30", "30", "30", "30", "15", "-3.2", "3.2", "-3.2", "3.20"}},
      {"minus key",
       [](ui::TViewWindow& v) { QTest::keyClick(&v, Qt::Key_Minus); },
       {"30", "30", "30", "30", "15", "-5", "5", "-5", "5.00"}},
      {"arrow keys",
       [](ui::TViewWindow& v) {
         // Right turns the horizontal angle 10 degrees down, to 20, and each Down turns the
         // vertical angle 10 up, to 50.
         QTest::keyClick(&v, Qt::Key_Right);
         QTest::keyClick(&v, Qt::Key_Down);
         QTest::keyClick(&v, Qt::Key_Down);
       },
       {"20", "50", "30", "30", "15", "-4", "4", "-4", "4.00"}},
  };
  QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
  ASSERT_TRUE(WaitForRuns());
  const std::vector<std::uint8_t> designPicture = Bytes(panel->Draw3D->Picture());
  // Home rewrites the view fields and runs again; the picture must match the first run's, since
  // Home gives the designed values.
  QTest::keyClick(panel->Draw3D.get(), Qt::Key_Home);
  ASSERT_TRUE(WaitForRuns());
  // Home derives y2 as leaving x1 would: the same value as the design text "4".
  const TViewFields start = ViewFieldsOf(*panel);
  EXPECT_EQ(start, (TViewFields{"30", "30", "30", "30", "15", "-4", "4", "-4", "4.00"}));
  EXPECT_EQ(Bytes(panel->Draw3D->Picture()), designPicture);
  const std::vector<std::uint8_t> startPicture = Bytes(panel->Draw3D->Picture());
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Name);
    // Changing the distance before each Home checks that Home resets it to 15 as well.
    panel->EditD.setText("20");  // Home puts it back too
    QTest::keyClick(panel->Draw3D.get(), Qt::Key_Home);
    ASSERT_TRUE(WaitForRuns());
    ASSERT_EQ(ViewFieldsOf(*panel), start);
    ASSERT_EQ(Bytes(panel->Draw3D->Picture()), startPicture);
    row.Act(*panel->Draw3D);
    ASSERT_TRUE(WaitForRuns());
    EXPECT_EQ(ViewFieldsOf(*panel), row.Expected);
    EXPECT_EQ(runs.back().End, TRunEnd::Finished);
    // Each gesture must rewrite exactly the expected fields and end with a finished run that draws
    // what those fields give.
    EXPECT_EQ(Bytes(panel->Draw3D->Picture()), PictureFromFields());
  }
  EXPECT_TRUE(dialogs.Messages.empty());
}

TEST_F(ControlPanelTest, AGestureInMotionDrawsCoarseFramesThenTheExactPicture) {
  // A grid of 70 is large enough that a gesture draws a coarse motion frame before the exact one.
  panel->EditNodalPoints.setText("70");
  QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
  ASSERT_TRUE(WaitForRuns());
  std::vector<std::vector<std::uint8_t>> shown;
  QObject::connect(panel.get(), &TControl_Panel::RunEnded,
                   [&](const TRunOutcome&) { shown.push_back(Bytes(panel->Draw3D->Picture())); });
  runs.clear();
  Wheel(panel->Draw3D->Panel, 1);
  // The motion frame, then the exact run once the wheel has rested.
  ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() >= 2 && !panel->Running(); }, 60000));
  EXPECT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs.back().End, TRunEnd::Finished);
  // The exact run is drawn at the full grid of 70, and its picture differs from the motion frame.
  EXPECT_EQ(panel->LastRunParameters().NodalPoints, 70);
  EXPECT_EQ(shown.back(), PictureFromFields());
  EXPECT_NE(shown.front(), shown.back());
  EXPECT_TRUE(dialogs.Messages.empty());

  // A stop during the motion also drops the exact frame it was to end with. F3 takes its
  // motion frame well beyond the stop.
  AskForASlowRun();
  runs.clear();
  Wheel(panel->Draw3D->Panel, 1);
  // The stop follows the wheel at once; the 300 ms wait lets any delayed exact frame start, yet no
  // run may finish.
  panel->StopRun();
  ASSERT_TRUE(WaitForRuns());
  QTest::qWait(300);
  EXPECT_FALSE(panel->Running());
  for (const TRunRecord& run : runs) EXPECT_NE(run.End, TRunEnd::Finished);
}

TEST_F(ControlPanelTest, TheRightButtonClickedWithoutDraggingDoesNotMoveTheLight) {
  QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
  ASSERT_TRUE(WaitForRuns());
  runs.clear();
  // The context menu opens on the release; close it at once.
  QTimer::singleShot(0, [] {
    if (QWidget* menu = QApplication::activePopupWidget()) menu->close();
  });
  QTest::mouseClick(&panel->Draw3D->Panel, Qt::RightButton, {}, {100, 100});
  QCoreApplication::processEvents();
  // A click of the right button without a drag must leave the light angle at 30 and start no run.
  EXPECT_EQ(panel->EditAlfaLight.text(), "30");
  EXPECT_TRUE(runs.empty());
}

TEST_F(ControlPanelTest, AResizedWindowDrawsAtItsSizeWithSquarePixels) {
  QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
  ASSERT_TRUE(WaitForRuns());
  const std::vector<std::uint8_t> square = Bytes(panel->Draw3D->Picture());
  // At 600 x 400 the x bounds stay and the height becomes 8 x 400 / 600 = 5.33333 about the old
  // centre 0.
  panel->Draw3D->SetPictureAreaSize(600, 400);
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->Draw3D->PictureAreaWidth() == 600; }));
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(panel->Draw3D->PictureAreaHeight(), 400);
  // The centre stays: y1 = 0 - 8 x 400 / 600 / 2, y2 = y1 + 8 x 400 / 600.
  EXPECT_EQ(panel->EditY1.text(), "-2.66667");
  EXPECT_EQ(panel->EditY2.text(), "2.67");
  EXPECT_EQ(panel->Draw3D->Picture().Width(), 600);
  EXPECT_EQ(panel->Draw3D->Picture().Height(), 400);
  EXPECT_EQ(Bytes(panel->Draw3D->Picture()), PictureFromFields());
  // Back at 500 x 500 the picture is the first one to the byte.
  panel->Draw3D->SetPictureAreaSize(500, 500);
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->Draw3D->PictureAreaWidth() == 500; }));
  ASSERT_TRUE(WaitForRuns());
  // Reshaping back from y1 = -2.66667 rounds to -4 again, so the fields, and with them the
  // picture, return to the first ones.
  EXPECT_EQ(panel->EditY1.text(), "-4");
  EXPECT_EQ(panel->EditY2.text(), "4.00");
  EXPECT_EQ(Bytes(panel->Draw3D->Picture()), square);
}

TEST_F(ControlPanelTest, TheViewWindowsMenusShowTheirPagesAndBringThePanelBack) {
  ui::TViewWindow& view = *panel->Draw3D;
  QStringList titles;
  // The menu titles keep their & accelerator marks, and separators are left out of the item lists.
  for (QAction* menu : view.MenuBar()->actions()) titles << menu->text();
  EXPECT_EQ(titles, (QStringList{"&File", "&View", "&Help"}));
  const auto texts = [](QMenu* menu) {
    QStringList items;
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) items << action->text();
    }
    return items;
  };
  EXPECT_EQ(texts(view.FileMenu()),
            (QStringList{"Open Scene...", "Open Recent", "Save Scene...", "Save Picture As...",
                         "Animate...", "Export &Mesh...", "E&xit"}));
  EXPECT_EQ(texts(view.ViewMenu()),
            (QStringList{"&Reset View", "Label &Axes", "Show &Control Panel", "&Messages",
                         "&Drop Border Triangles", "&Fine Surface"}));
  EXPECT_EQ(texts(view.HelpMenu()), (QStringList{"Formula Language", "About"}));

  // The formula language opens in a window of its own, beside the others.
  view.HelpMenu()->actions()[0]->trigger();
  EXPECT_TRUE(dialogs.Messages.empty());
  ASSERT_NE(view.FormulaLanguageWindow(), nullptr);
  EXPECT_EQ(view.FormulaLanguageWindow()->windowTitle(), "Formula Language");
  EXPECT_TRUE(view.FormulaLanguageWindow()->PlainText().contains("sin, cos"))
      << view.FormulaLanguageWindow()->PlainText().toStdString();
  view.HelpMenu()->actions()[1]->trigger();
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  // The second Help item shows one box whose text starts with the program name, the build's
  // version and a line break.
  EXPECT_TRUE(dialogs.Messages[0].Text.startsWith("tsurf " TSURF_VERSION "\n"))
      << dialogs.Messages[0].Text.toStdString();

  panel->close();
  EXPECT_FALSE(panel->isVisible());
  // With the panel closed, the third View action shows it again, and the program keeps running.
  view.ViewMenu()->actions()[2]->trigger();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(application.Terminated());
}

TEST_F(ControlPanelTest, ALongRunShowsItsProgressAfterAThirdOfASecondUntilEscStopsIt) {
  // Thirty waves to evaluate at each of a million nodes: seconds of sampling.
  QStringList terms;
  // Thirty products of a sine and a cosine on a grid of 101 nodes per axis, about a million nodes,
  // give a run of seconds.
  for (int term = 1; term <= 30; ++term) {
    terms << QString("sin(x*%1+y)*cos(z-%1)").arg(term);
  }
  panel->ComboBox1.setEditText(terms.join('+'));
  panel->EditNodalPoints.setText("101");
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
  // The status line stays empty at first; progress appears no sooner than 300 ms after the click
  // and counts the 101 layers.
  EXPECT_EQ(panel->Draw3D->StatusText(), "");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return panel->Draw3D->StatusText().startsWith("Sampling: "); }, 20000));
  EXPECT_GE(clock.elapsed(), 300);
  EXPECT_TRUE(panel->Draw3D->StatusText().endsWith(" of 101 layers"))
      << panel->Draw3D->StatusText().toStdString();
  // Esc on the panel, as on the view window.
  ASSERT_TRUE(Activate(*panel));
  // Esc on the panel stops the run as it does on the view window: one stopped run, and the picture
  // is still the white one, since nothing had finished.
  QTest::keyClick(panel.get(), Qt::Key_Escape);
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(panel->Draw3D->StatusText(), "Run stopped.");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].End, TRunEnd::Stopped);
  EXPECT_TRUE(PictureIsWhite());
}

// Once a picture exists, a confirmed colour and a click on Show Axes each start a run of their
// own, so three runs in all.
TEST_F(ControlPanelTest, AfterARunTheColourAndShowAxesRedrawAtOnce) {
  QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
  ASSERT_TRUE(WaitForRuns());
  dialogs.ColorAnswers = {QColor(200, 100, 50)};
  QTest::mouseClick(&panel->Button1, Qt::LeftButton);
  ASSERT_TRUE(WaitForRuns());
  QTest::mouseClick(&panel->CheckBox1, Qt::LeftButton);
  ASSERT_TRUE(WaitForRuns());
  EXPECT_EQ(runs.size(), 3u);
  EXPECT_TRUE(panel->CheckBox1.isChecked());
}

TEST_F(ControlPanelTest, EnterInAFieldStartsARun) {
  ASSERT_TRUE(Activate(*panel));
  // Return in each of these fields, the combo box included, starts exactly one run.
  for (QWidget* field :
       std::initializer_list<QWidget*>{&panel->EditNodalPoints, &panel->EditX1, &panel->EditD,
                                       &panel->SpinEditBeta, &panel->ComboBox1}) {
    SCOPED_TRACE(field->objectName().toStdString());
    runs.clear();
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(WaitForRuns());
    EXPECT_EQ(runs.size(), 1u);
  }
}

TEST_F(ControlPanelTest, ClosingThePanelLeavesTheProgramRunningClosingTheViewEndsIt) {
  bool runningWithoutPanel = false;
  // The steps run inside the application's event loop, started by Run below: closing the panel
  // must leave the view window showing and the program going, and closing the view window must end
  // Run with 0.
  QTimer::singleShot(0, [&] {
    panel->close();
    application.HandleMessages();
    runningWithoutPanel = !application.Terminated() && panel->Draw3D->isVisible();
    panel->Draw3D->close();
  });
  // If the program does not end, this timer ends Run with 1 after five seconds, so the test fails
  // instead of hanging.
  QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });  // only if the close failed
  EXPECT_EQ(application.Run(), 0);
  EXPECT_TRUE(runningWithoutPanel);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(application.Terminated());
}

TEST_F(ControlPanelTest, ExitHidesTheViewWindowAndEndsTheProgram) {
  // Exit must end Run with 0, hide the view window and show no message box.
  QTimer::singleShot(0, [&] { QTest::mouseClick(&panel->Exit_Button, Qt::LeftButton); });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(application.Run(), 0);
  EXPECT_TRUE(application.Terminated());
  EXPECT_FALSE(panel->Draw3D->isVisible());
  EXPECT_TRUE(dialogs.Messages.empty());
}

// Saves run against a picture that is not all one colour.
class SavePictureTest : public ControlPanelTest {
 protected:
  void SetUp() override {
    ControlPanelTest::SetUp();
    ASSERT_TRUE(directory.isValid());
    // A picture that is not all one colour, so that rows and channels are checked.
    TPicture image = panel->Draw3D->Picture();
    // Changes the first byte of the top row and the third byte of the last pixel of row 499, so
    // that a flipped image or swapped channels would show in the saved file.
    image.Row(0)[0] = 10;
    image.Row(499)[3 * 499 + 2] = 20;
    panel->Draw3D->ShowPicture(image);
  }

  QTemporaryDir directory;
};

TEST_F(SavePictureTest, WritesTheVisiblePictureAsPng) {
  dialogs.SavePath = directory.filePath("picture.png");
  panel->Draw3D->SavePictureAs();
  const QImage written(*dialogs.SavePath);
  ASSERT_EQ(written.size(), QSize(500, 500));
  const TPicture& image = panel->Draw3D->Picture();
  for (int row = 0; row < 500; ++row) {
    for (int column = 0; column < 500; ++column) {
      // The saved PNG must match each pixel, with the blue, green, red bytes read in reverse
      // order.
      const std::uint8_t* pixel = image.Row(row) + column * 3;
      ASSERT_EQ(written.pixelColor(column, row), QColor(pixel[2], pixel[1], pixel[0]))
          << column << ", " << row;
    }
  }
  EXPECT_TRUE(dialogs.Messages.empty());
}

TEST_F(SavePictureTest, ANameWithoutExtensionGetsPng) {
  // A name without an extension is saved with .png added, and no file of the bare name is left.
  dialogs.SavePath = directory.filePath("picture");
  panel->Draw3D->SavePictureAs();
  EXPECT_EQ(QImage(directory.filePath("picture.png")).size(), QSize(500, 500));
  EXPECT_FALSE(QFile::exists(directory.filePath("picture")));
}

TEST_F(SavePictureTest, CtrlSAsksForThePath) {
  ASSERT_TRUE(Activate(*panel->Draw3D));
  // Ctrl+S must ask for a path exactly once.
  QTest::keyClick(panel->Draw3D.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(dialogs.SavePathsAsked, 1);
}

TEST_F(SavePictureTest, AWriteErrorIsShownAndACancelWritesNothing) {
  // A folder that does not exist makes the write fail: one message naming the path. The reset path
  // then counts as a cancel: no further message and still no file in the folder.
  dialogs.SavePath = directory.filePath("missing/picture.png");
  panel->Draw3D->SavePictureAs();
  ASSERT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_EQ(dialogs.Messages[0].Title, "Transparent Surface");
  EXPECT_TRUE(dialogs.Messages[0].Text.contains("missing/picture.png"));
  dialogs.SavePath.reset();
  panel->Draw3D->SavePictureAs();
  EXPECT_EQ(dialogs.Messages.size(), 1u);
  EXPECT_TRUE(QDir(directory.path()).entryList(QDir::Files).isEmpty());
}

}  // namespace
}  // namespace tsurf

namespace tsurf {
namespace {

TEST_F(ControlPanelTest, TheStatusLineTellsTheUndefinedShareAndTheNotes) {
  // A second handler collects the triangle count of each run next to the fixture's records.
  std::vector<std::int32_t> triangles;
  QObject::connect(panel.get(), &TControl_Panel::RunEnded,
                   [&](const TRunOutcome& outcome) { triangles.push_back(outcome.TriangleCount); });
  // ln(x) is undefined on part of the definition set, and "2z" is read as 2. The status line must
  // report both, the undefined share of 52 %, without a message box.
  panel->ComboBox1.setEditText(QStringLiteral("ln(x)+y-2z"));
  QTest::mouseClick(&panel->Start_Button, Qt::LeftButton);
  ASSERT_TRUE(WaitForRuns());
  const QString status = panel->Draw3D->StatusText();
  EXPECT_TRUE(status.contains(QStringLiteral(
      "; 52 % of the nodes are undefined (logarithm of a value below 1e-10); note: \"2z\" at "
      "position 9 is read as 2: write 2*z")))
      << status.toStdString();
  EXPECT_TRUE(dialogs.Messages.empty());
  ASSERT_FALSE(triangles.empty());
  const std::int32_t withSheets = triangles.back();
  // Leaving out the undefined cells runs again at once, without their false sheets.
  QTest::mouseClick(&panel->CheckBoxSkipUndefined, Qt::LeftButton);
  ASSERT_TRUE(WaitForRuns());
  EXPECT_TRUE(panel->CheckBoxSkipUndefined.isChecked());
  EXPECT_LT(triangles.back(), withSheets);
  EXPECT_GT(triangles.back(), 0);
}

}  // namespace
}  // namespace tsurf
