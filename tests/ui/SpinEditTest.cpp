// The spin edit on its own: stepping, typing, the bounds and the put-back on leaving.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>

#include "UiTestSupport.h"
#include "ui/SpinEdit.h"

namespace tsurf::ui {
namespace {

using tsurf::testing::Activate;

// Puts the spin edit in a 200 by 100 window beside a line edit that the focus can move to, and
// records every TextChanged the spin sends.
class SpinEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(200, 100);
    // The bounds are 0 and 90, the step is 10 and the start value is 30, as the cases below bear
    // out: 80 steps up to 90 and 35 steps down to 25.
    spin = new TSpinEdit(&window, "Spin", {10, 10, 60, 22}, 0, 90, 10, 30);
    other = new QLineEdit(&window);
    other->setGeometry(10, 50, 60, 22);
    changes = std::make_unique<QSignalSpy>(spin, &TSpinEdit::TextChanged);
  }

  QStringList Changes() const {
    QStringList texts;
    // Each recorded emission carries the new text as its first argument, so a case compares the
    // whole sequence of texts, one per event.
    for (const QList<QVariant>& change : *changes) texts << change.at(0).toString();
    return texts;
  }

  // Clicks the up or down button where the style draws it.
  void ClickButton(QStyle::SubControl button) {
    // Describes the spin as its style draws it, with both buttons shown and enabled, so
    // subControlRect gives that button's rectangle under the running style.
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    option.buttonSymbols = spin->buttonSymbols();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.frame = spin->hasFrame();
    const QRect area = spin->style()->subControlRect(QStyle::CC_SpinBox, &option, button, spin);
    QTest::mouseClick(spin, Qt::LeftButton, Qt::NoModifier, area.center());
  }

  QWidget window;
  TSpinEdit* spin = nullptr;
  QLineEdit* other = nullptr;
  std::unique_ptr<QSignalSpy> changes;
};

TEST_F(SpinEditTest, StartsWithItsValueWithoutAnEvent) {
  EXPECT_EQ(spin->Text(), "30");
  EXPECT_EQ(changes->count(), 0);
}

struct TStepCase {
  const char* Name;
  const char* Start;
  enum { UpKey, DownKey, UpButton, DownButton } Way;
  QStringList Expected;  // the texts written, one event each
};

TEST_F(SpinEditTest, StepsByTheIncrementWithinTheBounds) {
  // At a bound nothing is written, and a step never passes a bound, so 85 goes up to 90. A typed
  // value outside the range gives the nearer bound in either direction: 120 gives 90 and -40 gives
  // 0. A text that is empty or no number steps as if from 0.
  const TStepCase cases[] = {
      {"up key from 80", "80", TStepCase::UpKey, {"90"}},
      {"up key at 90", "90", TStepCase::UpKey, {}},
      {"down key from 10", "10", TStepCase::DownKey, {"0"}},
      {"down key at 0", "0", TStepCase::DownKey, {}},
      {"up button from 80", "80", TStepCase::UpButton, {"90"}},
      {"up button at 90", "90", TStepCase::UpButton, {}},
      {"down button at 0", "0", TStepCase::DownButton, {}},
      {"down button from 35", "35", TStepCase::DownButton, {"25"}},
      {"up from a typed 120", "120", TStepCase::UpKey, {"90"}},
      {"down from a typed 120", "120", TStepCase::DownKey, {"90"}},
      {"up from a typed -40", "-40", TStepCase::UpKey, {"0"}},
      {"up from a text that is no number", "x", TStepCase::UpKey, {"10"}},
      {"down from an empty text", "", TStepCase::DownKey, {"0"}},
      {"up from 85", "85", TStepCase::UpKey, {"90"}},
  };
  for (const TStepCase& row : cases) {
    SCOPED_TRACE(row.Name);
    spin->SetText(QString::fromLatin1(row.Start));
    // Cleared after SetText so that only the step's own events are compared.
    changes->clear();
    switch (row.Way) {
      case TStepCase::UpKey:
        QTest::keyClick(spin, Qt::Key_Up);
        break;
      case TStepCase::DownKey:
        QTest::keyClick(spin, Qt::Key_Down);
        break;
      case TStepCase::UpButton:
        ClickButton(QStyle::SC_SpinBoxUp);
        break;
      case TStepCase::DownButton:
        ClickButton(QStyle::SC_SpinBoxDown);
        break;
    }
    EXPECT_EQ(Changes(), row.Expected);
  }
}

TEST_F(SpinEditTest, TypingFiresAnEventPerCharacterAndRefusesOthers) {
  struct TTypingCase {
    const char* Name;
    QString Keys;
    QStringList Expected;
  };
  // Taken from the spin's locale, so the case also holds where the decimal separator is a comma.
  const QString point = spin->locale().decimalPoint();
  // Signs and the separator are taken even where they make no number yet; each refused key leaves
  // the text as it was and fires nothing.
  const TTypingCase cases[] = {
      {"digits", "120", {"1", "12", "120"}},
      {"signs and the decimal separator", "+-" + point, {"+", "+-", "+-" + point}},
      {"letters and blanks are refused", "a b", {}},
      {"a letter among digits", "4x5", {"4", "45"}},
  };
  for (const TTypingCase& row : cases) {
    SCOPED_TRACE(row.Name);
    spin->SetText(QString());
    changes->clear();
    QTest::keyClicks(spin, row.Keys);
    EXPECT_EQ(Changes(), row.Expected);
  }
}

TEST_F(SpinEditTest, EnterIsRefusedAndBackspaceEdits) {
  spin->SetText("45");
  changes->clear();
  QTest::keyClick(spin, Qt::Key_Return);
  QTest::keyClick(spin, Qt::Key_Enter);
  EXPECT_EQ(spin->Text(), "45");
  // The cursor goes to the end first, so Backspace takes the 5 of 45 and leaves 4.
  QTest::keyClick(spin, Qt::Key_End);
  QTest::keyClick(spin, Qt::Key_Backspace);
  EXPECT_EQ(Changes(), QStringList{"4"});
}

TEST_F(SpinEditTest, NeitherTheWheelNorPageKeysStep) {
  QTest::keyClick(spin, Qt::Key_PageUp);
  // An angle delta of 120 is one notch of a usual wheel.
  QWheelEvent wheel(QPointF(5, 5), spin->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(spin, &wheel);
  EXPECT_EQ(spin->Text(), "30");
  EXPECT_EQ(changes->count(), 0);
}

TEST_F(SpinEditTest, ATypedValueOutsideTheRangeIsPutBackWhenTheFocusMovesOn) {
  struct TLeaveCase {
    const char* Name;
    const char* Typed;
    QStringList ExpectedOnLeaving;
  };
  const TLeaveCase cases[] = {
      {"above the maximum", "120", {"90"}},
      {"below the minimum", "-5", {"0"}},
      {"inside the range", "45", {}},
      {"empty", "", {}},
      {"not a number", "+", {}},
  };
  // The window is made active first so that setFocus and the move to the other control take
  // effect.
  ASSERT_TRUE(Activate(window));
  for (const TLeaveCase& row : cases) {
    SCOPED_TRACE(row.Name);
    spin->setFocus(Qt::OtherFocusReason);
    spin->SetText(QString::fromLatin1(row.Typed));
    changes->clear();
    // Leaving by Tab: a value out of range is put back to the nearer bound with one event, while a
    // value inside the range, an empty text or a lone sign stay without one.
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(Changes(), row.ExpectedOnLeaving);
  }
}

// Losing the activation to another window does not count as leaving the spin: 120 stays and no
// event fires.
TEST_F(SpinEditTest, ATypedValueOutsideTheRangeStaysWhileTheWindowIsInactive) {
  QWidget elsewhere;
  elsewhere.setGeometry(300, 300, 100, 100);
  ASSERT_TRUE(Activate(window));
  spin->setFocus(Qt::OtherFocusReason);
  spin->SetText("120");
  changes->clear();
  ASSERT_TRUE(Activate(elsewhere));
  EXPECT_EQ(spin->Text(), "120");
  EXPECT_EQ(changes->count(), 0);
}

}  // namespace
}  // namespace tsurf::ui
