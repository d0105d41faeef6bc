#include "app/ControlPanel.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "app/AnimationActions.h"
#include "app/FineView.h"
#include "app/FormulaHistory.h"
#include "app/SceneActions.h"
#include "files/PictureFile.h"
#include "formula/Calcul.h"  // Utf8ToWindows1250
#include "run/NumberText.h"
#include "run/RunStatus.h"
#include "run/Scene.h"  // SliderMinDesignText
#include "run/SmoothPicture.h"

namespace tsurf {
namespace {

using ui::TBounds;

// The panel's design: place and size of the form and of every control, in pixels.
constexpr TBounds PanelBounds{0, 0, 438, 515};
constexpr TBounds ComboBox1Bounds{20, 20, 189, 24};
constexpr TBounds StaticText1Bounds{224, 24, 16, 17};
constexpr TBounds StartButtonBounds{268, 7, 77, 26};
constexpr TBounds ExitButtonBounds{268, 39, 77, 26};
constexpr TBounds StaticText2Bounds{24, 56, 67, 17};
constexpr TBounds StaticText3Bounds{16, 80, 18, 17};
constexpr TBounds EditDefX1Bounds{40, 80, 41, 21};
constexpr TBounds EditDefX2Bounds{88, 80, 41, 21};
constexpr TBounds StaticText4Bounds{16, 104, 18, 17};
constexpr TBounds EditDefY1Bounds{40, 104, 41, 21};
constexpr TBounds EditDefY2Bounds{88, 104, 41, 21};
constexpr TBounds StaticText5Bounds{16, 128, 18, 17};
constexpr TBounds EditDefZ1Bounds{40, 128, 41, 21};
constexpr TBounds EditDefZ2Bounds{88, 128, 41, 21};
constexpr TBounds Label1Bounds{144, 80, 89, 13};
constexpr TBounds EditNodalPointsBounds{240, 80, 49, 21};
constexpr TBounds StaticText6Bounds{152, 104, 69, 17};
constexpr TBounds EditTranspBounds{240, 104, 49, 21};
constexpr TBounds Label2Bounds{296, 112, 8, 13};
constexpr TBounds Button1Bounds{232, 144, 73, 25};
constexpr TBounds ColorIndicatorBounds{304, 144, 41, 25};
constexpr TBounds StaticText10Bounds{61, 159, 76, 20};
constexpr TBounds StaticText13Bounds{168, 160, 32, 20};
constexpr TBounds StaticText7Bounds{13, 185, 93, 20};
constexpr TBounds SpinEditAlfaBounds{124, 189, 39, 22};
constexpr TBounds EditAlfaLightBounds{170, 185, 41, 21};
constexpr TBounds StaticText8Bounds{13, 211, 86, 20};
constexpr TBounds SpinEditBetaBounds{124, 215, 39, 22};
constexpr TBounds EditBetaLightBounds{170, 211, 41, 21};
constexpr TBounds StaticText9Bounds{13, 237, 69, 20};
constexpr TBounds EditDBounds{124, 237, 39, 21};
constexpr TBounds StaticText14Bounds{183, 241, 63, 20};
constexpr TBounds StaticText15Bounds{153, 267, 20, 20};
constexpr TBounds EditX1Bounds{173, 267, 39, 21};
constexpr TBounds EditX2Bounds{218, 267, 40, 21};
constexpr TBounds StaticText16Bounds{153, 293, 21, 20};
constexpr TBounds EditY1Bounds{173, 293, 39, 21};
constexpr TBounds EditY2Bounds{218, 293, 40, 21};
constexpr TBounds CheckBox1Bounds{7, 306, 91, 13};
constexpr TBounds CheckBoxSkipUndefinedBounds{7, 330, 200, 13};
constexpr TBounds CheckBoxTwoSidedBounds{7, 356, 91, 13};
constexpr TBounds ButtonInsideColorBounds{232, 350, 73, 25};
constexpr TBounds InsideColorIndicatorBounds{304, 350, 41, 25};
constexpr TBounds StaticTextParametersBounds{13, 380, 90, 20};
// The parameters' rows: the first one's top edge and the distance between rows.
constexpr int ParameterRowTop = 404;
constexpr int ParameterRowStep = 26;
// A parameter's value and its slider's bounds as designed.
const char* const ParameterDesignValue = "1";
const char* const ParameterDesignLower = SliderMinDesignText;
const char* const ParameterDesignUpper = SliderMaxDesignText;

// The view window as start-up leaves it.
constexpr int ViewClientWidth = 500;
constexpr int ViewClientHeight = 500;
constexpr int ViewLeft = 435;
constexpr int ViewTop = 0;

// The longest values the fields are made wide enough to show whole: a number as typed,
// a 2-D scale as zooming and panning write it (six digits, whole down to hundredths), and
// the longest texts in the ranges of the nodes and transparency.
const char* const LongestRealText = "-5.4235";
const char* const LongestViewText = "-0.0123457";
const char* const LongestNodesText = "101";
const char* const LongestTransparencyText = "100";

// The spin edits' first value and step.
constexpr int SpinIncrement = 10;
constexpr int SpinStart = 30;

// A run still going after this long shows its progress in the status line, refreshed at
// the second interval.
constexpr int ProgressDelayMilliseconds = 300;
constexpr int ProgressRefreshMilliseconds = 100;
// After the last frame of a gesture or slider in motion, the exact picture is drawn this
// much later.
constexpr int MotionSettleMilliseconds = 50;
// A drag turns the view (or the light) by one degree per this many pixels.
constexpr int PixelsPerDegree = 2;
// The arrow keys turn the view by this many degrees.
constexpr int ArrowKeyDegrees = 10;

// A sans-serif font that Debian ships (fonts-dejavu-core), at the design's two character
// heights in pixels.
const char* const FontFamily = "DejaVu Sans";
constexpr int FontPixels = 10;
constexpr int LargeFontPixels = 15;

// The fields a view gesture rewrites: the angles, the light, the distance and the 2-D
// scale window.
constexpr TPanelField ViewFields[] = {
    TPanelField::WindowX1,  TPanelField::WindowX2,  TPanelField::WindowY1,
    TPanelField::WindowY2,  TPanelField::ViewAlfa,  TPanelField::ViewBeta,
    TPanelField::AlfaLight, TPanelField::BetaLight, TPanelField::CenterDist};

const char* const PanelCaption = "Control Panel";
const char* const ViewCaption = "f(x,y,z)=0  Transparent Surface";

QStringList Samples() {
  return {"x^2+y^2-1",   "x^2+z^2-1",         "y^2+z^2-1",       "x^2-y^2-1",
          "x^2-z^2-1",   "y^2-z^2-1",         "x^2-2*y",         "x^2-2*z",
          "y^2-2*z",     "x^2+y^2/2-z^2/3-1", "x^2+y^2/2-z^2/3", "-x^2-y^2/2+z^2/3-1",
          "x^2-y^2/2-2z"};
}

QString Design(TPanelField field) { return QString::fromLatin1(DesignFieldText(field)); }

QFont PanelFont(int pixels) {
  QFont font(QString::fromLatin1(FontFamily));
  font.setPixelSize(pixels);
  return font;
}

// A value the program writes into a field: one longer than the field still shows its sign
// and first digits.
void WriteValue(ui::TEdit& field, const std::string& text) {
  field.setText(QString::fromStdString(text));
  field.setCursorPosition(0);
}

}  // namespace

TControl_Panel::TControl_Panel(ui::TApplication& application)
    : ui::TForm(application),
      ComboBox1(this, "ComboBox1", ComboBox1Bounds, Samples(), Design(TPanelField::Formula)),
      StaticText1(this, "StaticText1", StaticText1Bounds, "=0"),
      Start_Button(this, "Start_Button", StartButtonBounds, "Start"),
      Exit_Button(this, "Exit_Button", ExitButtonBounds, "Exit"),
      StaticText2(this, "StaticText2", StaticText2Bounds, "Definition Set"),
      StaticText3(this, "StaticText3", StaticText3Bounds, "x ="),
      EditDefX1(this, "EditDefX1", EditDefX1Bounds, Design(TPanelField::DefX1)),
      EditDefX2(this, "EditDefX2", EditDefX2Bounds, Design(TPanelField::DefX2)),
      StaticText4(this, "StaticText4", StaticText4Bounds, "y ="),
      EditDefY1(this, "EditDefY1", EditDefY1Bounds, Design(TPanelField::DefY1)),
      EditDefY2(this, "EditDefY2", EditDefY2Bounds, Design(TPanelField::DefY2)),
      StaticText5(this, "StaticText5", StaticText5Bounds, "z ="),
      EditDefZ1(this, "EditDefZ1", EditDefZ1Bounds, Design(TPanelField::DefZ1)),
      EditDefZ2(this, "EditDefZ2", EditDefZ2Bounds, Design(TPanelField::DefZ2)),
      Label1(this, "Label1", Label1Bounds, "No of Nodal Points"),
      EditNodalPoints(this, "EditNodalPoints", EditNodalPointsBounds,
                      Design(TPanelField::NodalPoints)),
      StaticText6(this, "StaticText6", StaticText6Bounds, "Transparency"),
      EditTransp(this, "EditTransp", EditTranspBounds, Design(TPanelField::Transparency)),
      Label2(this, "Label2", Label2Bounds, "%"),
      Button1(this, "Button1", Button1Bounds, "Color"),
      ColorIndicator(this, "ColorIndicator", ColorIndicatorBounds),
      StaticText10(this, "StaticText10", StaticText10Bounds, "Perspective"),
      StaticText13(this, "StaticText13", StaticText13Bounds, "Light"),
      StaticText7(this, "StaticText7", StaticText7Bounds, "Horizont. angle"),
      SpinEditAlfa(this, "SpinEditAlfa", SpinEditAlfaBounds, HorizontalAngleMin, HorizontalAngleMax,
                   SpinIncrement, SpinStart),
      EditAlfaLight(this, "EditAlfaLight", EditAlfaLightBounds, Design(TPanelField::AlfaLight)),
      StaticText8(this, "StaticText8", StaticText8Bounds, "Vertical angle"),
      SpinEditBeta(this, "SpinEditBeta", SpinEditBetaBounds, VerticalAngleMin, VerticalAngleMax,
                   SpinIncrement, SpinStart),
      EditBetaLight(this, "EditBetaLight", EditBetaLightBounds, Design(TPanelField::BetaLight)),
      StaticText9(this, "StaticText9", StaticText9Bounds, "Center Dist"),
      EditD(this, "EditD", EditDBounds, Design(TPanelField::CenterDist)),
      StaticText14(this, "StaticText14", StaticText14Bounds, "2-D Scale"),
      StaticText15(this, "StaticText15", StaticText15Bounds, "x ="),
      EditX1(this, "EditX1", EditX1Bounds, Design(TPanelField::WindowX1)),
      EditX2(this, "EditX2", EditX2Bounds, Design(TPanelField::WindowX2)),
      StaticText16(this, "StaticText16", StaticText16Bounds, "y ="),
      EditY1(this, "EditY1", EditY1Bounds, Design(TPanelField::WindowY1)),
      EditY2(this, "EditY2", EditY2Bounds, Design(TPanelField::WindowY2)),
      CheckBox1(this, "CheckBox1", CheckBox1Bounds, "Show Axes"),
      CheckBoxSkipUndefined(this, "CheckBoxSkipUndefined", CheckBoxSkipUndefinedBounds,
                            "Leave out undefined cells"),
      CheckBoxTwoSided(this, "CheckBoxTwoSided", CheckBoxTwoSidedBounds, "Two-sided"),
      ButtonInsideColor(this, "ButtonInsideColor", ButtonInsideColorBounds, "Inside Color"),
      InsideColorIndicator(this, "InsideColorIndicator", InsideColorIndicatorBounds),
      StaticTextParameters(this, "StaticTextParameters", StaticTextParametersBounds, "Parameters"),
      ColorDialog1(application.Dialogs(), this),
      application_(application) {
  setObjectName(QStringLiteral("Control_Panel"));
  SetCaption(QString::fromLatin1(PanelCaption));
  SetPosition(PanelBounds.Left, PanelBounds.Top);
  SetClientSize(PanelBounds.Width, PanelBounds.Height);
  for (int index = 0; index < ParameterCount; ++index) {
    Parameters[static_cast<std::size_t>(index)] = std::make_unique<ui::TParameterRow>(
        this, ParameterName(index), ParameterRowTop + index * ParameterRowStep,
        QString::fromLatin1(ParameterDesignValue), QString::fromLatin1(ParameterDesignLower),
        QString::fromLatin1(ParameterDesignUpper));
    connect(Parameters[static_cast<std::size_t>(index)].get(), &ui::TParameterRow::ValueChanged,
            this, &TControl_Panel::Plocha);
    connect(Parameters[static_cast<std::size_t>(index)].get(), &ui::TParameterRow::BoundsRefused,
            this, &TControl_Panel::ShowRefusal);
  }
  setFont(PanelFont(FontPixels));
  const QFont large = PanelFont(LargeFontPixels);
  for (QWidget* control : std::initializer_list<QWidget*>{
           &ComboBox1, &StaticText10, &StaticText13, &StaticText7, &StaticText8, &StaticText9,
           &StaticText14, &StaticText15, &StaticText16, &CheckBox1, &StaticTextParameters}) {
    control->setFont(large);
  }
  EditY2.setEnabled(false);
  CheckBox1.setChecked(false);
  colorIndicatorPicture_.SetSize(ColorIndicatorBounds.Width, ColorIndicatorBounds.Height);
  ColorIndicator.SetPicture(&colorIndicatorPicture_);
  insideColorPicture_.SetSize(InsideColorIndicatorBounds.Width, InsideColorIndicatorBounds.Height);
  InsideColorIndicator.SetPicture(&insideColorPicture_);
  ui::FitTextControls(*this);
  FitFields();
  SetTabOrder();
  // The first control of the tab order holds the focus when the panel is first activated.
  Start_Button.setFocus(Qt::OtherFocusReason);

  SpinEditAlfa.SetWrapping(true);
  // The run calls back on its own thread; its result is taken over on this one. Queued on
  // this panel, a result still under way when the panel goes is dropped with it.
  worker_ = std::make_unique<TRunWorker>([this](TRunResult result) {
    auto shared = std::make_shared<TRunResult>(std::move(result));
    QMetaObject::invokeMethod(
        this, [this, shared] { RunFinished(*shared); }, Qt::QueuedConnection);
  });
  progressTimer_.setInterval(ProgressRefreshMilliseconds);
  connect(&progressTimer_, &QTimer::timeout, this, &TControl_Panel::ShowProgress);

  connect(&Start_Button, &QPushButton::clicked, this, [this] {
    if (Running()) {
      StopRun();
    } else {
      Plocha();
    }
  });
  auto* stop = new QAction(this);
  stop->setShortcut(Qt::Key_Escape);
  stop->setShortcutContext(Qt::WindowShortcut);
  addAction(stop);
  connect(stop, &QAction::triggered, this, [this] {
    if (!ui::EscapeTakenByPopup()) emit Draw3D->StopRequested();
  });
  // Enter in any field starts a run; in a field of the 2-D scale y2 is derived first.
  for (ui::TEdit* field : {&EditDefX1, &EditDefX2, &EditDefY1, &EditDefY2, &EditDefZ1, &EditDefZ2,
                           &EditNodalPoints, &EditTransp, &EditAlfaLight, &EditBetaLight, &EditD}) {
    connect(field, &QLineEdit::returnPressed, this, &TControl_Panel::Plocha);
  }
  for (ui::TEdit* field : {&EditX1, &EditX2, &EditY1}) {
    connect(field, &QLineEdit::returnPressed, this, [this] {
      SetY2();
      Plocha();
    });
  }
  connect(ComboBox1.lineEdit(), &QLineEdit::returnPressed, this, &TControl_Panel::Plocha);
  for (ui::TSpinEdit* spin : {&SpinEditAlfa, &SpinEditBeta}) {
    connect(spin, &ui::TSpinEdit::EnterPressed, this, [this, spin] {
      const QSignalBlocker quiet(spin);
      spin->SetValue(spin->Value());
      Plocha();
    });
  }
  for (ui::TCheckBox* box : {&CheckBox1, &CheckBoxSkipUndefined, &CheckBoxTwoSided}) {
    connect(box, &QCheckBox::toggled, this, [this] {
      if (hasRun_) Plocha();
    });
  }
  connect(&SpinEditAlfa, &ui::TSpinEdit::TextChanged, this, &TControl_Panel::Plocha);
  connect(&SpinEditBeta, &ui::TSpinEdit::TextChanged, this, &TControl_Panel::Plocha);
  connect(&EditX1, &ui::TEdit::FocusLeft, this, &TControl_Panel::SetY2);
  connect(&EditX2, &ui::TEdit::FocusLeft, this, &TControl_Panel::SetY2);
  connect(&EditY1, &ui::TEdit::FocusLeft, this, &TControl_Panel::SetY2);
  connect(&Button1, &QPushButton::clicked, this, &TControl_Panel::SetColor);
  connect(&ButtonInsideColor, &QPushButton::clicked, this, &TControl_Panel::SetInsideColor);
  connect(&Exit_Button, &QPushButton::clicked, this, &TControl_Panel::Exit);

  SetDraw3D();
  ConnectViewWindow();
  QApplication::instance()->installEventFilter(this);
  ui::WatchEscape();
  formulaHistory_ = std::make_unique<TFormulaHistory>(ComboBox1, ComboBox1.count());
  scenes_ = std::make_unique<TSceneActions>(*this);
  animations_ = std::make_unique<TAnimationActions>(*this);
  fineView_ = std::make_unique<TFineView>(*this);
  // The file carries the shown picture's formula, parameters and colours.
  meshExport_ = std::make_unique<TMeshExport>(application_, *Draw3D, *worker_, [this] {
    const TPanelCopy shown = shownInput_ ? *shownInput_ : TPanelCopy(*this);
    TMeshDescription description;
    description.Look.Surface = surfaceColor_;
    if (TwoSided()) description.Look.Inside = insideColor_;
    description.FormulaText = Windows1250ToUtf8(shown.FieldText(TPanelField::Formula));
    for (int index = 0; index < ParameterCount; ++index) {
      description.ParameterTexts[static_cast<std::size_t>(index)] = shown.ParameterText(index);
    }
    return description;
  });
  // A mesh being written is work of the run's thread as a run is: Stop ends it, and its
  // progress shows meanwhile.
  connect(meshExport_.get(), &TMeshExport::WritingStarted, this, [this] {
    if (outstanding_++ == 0) {
      runClock_.start();
      progressTimer_.start();
      SetStartCaption();
    }
  });
  connect(meshExport_.get(), &TMeshExport::WritingEnded, this, [this] {
    --outstanding_;
    RunLeft();
  });
  show();
}

// The worker goes first: its thread ends before the panel's fields do.
TControl_Panel::~TControl_Panel() {
  // The worker waits for the task it is in: a mesh being written ends at its next check.
  meshExport_->Stop();
  worker_.reset();
}

bool TControl_Panel::eventFilter(QObject* watched, QEvent* event) {
  // The view's keys on the panel, where no control with the focus has a use for them: a
  // text field keeps its arrows and Home, a spin edit or a slider its steps, and a button
  // would only move the focus on.
  if (event->type() != QEvent::KeyPress) return ui::TForm::eventFilter(watched, event);
  // A key a control did not take travels on to its parents: the control with the focus
  // decides.
  auto* target = qobject_cast<QWidget*>(watched);
  if (target == nullptr || target->window() != this) return false;
  const auto takesKeys = [](const QWidget* control) {
    for (; control != nullptr; control = control->parentWidget()) {
      if (qobject_cast<const QLineEdit*>(control) != nullptr ||
          qobject_cast<const QAbstractSpinBox*>(control) != nullptr ||
          qobject_cast<const QComboBox*>(control) != nullptr ||
          qobject_cast<const QAbstractSlider*>(control) != nullptr) {
        return true;
      }
    }
    return false;
  };
  if (takesKeys(target)) return false;
  if (const QWidget* focus = QApplication::focusWidget();
      focus != nullptr && focus->window() == this && takesKeys(focus)) {
    return false;
  }
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier) return false;
  switch (key->key()) {
    case Qt::Key_Left:
      TurnStep(-1, 0);
      return true;
    case Qt::Key_Right:
      TurnStep(1, 0);
      return true;
    case Qt::Key_Up:
      TurnStep(0, 1);
      return true;
    case Qt::Key_Down:
      TurnStep(0, -1);
      return true;
    case Qt::Key_Home:
      ResetView();
      return true;
    default:
      return false;
  }
}

void TControl_Panel::SetTabOrder() {
  QWidget* const order[] = {&Start_Button,     &EditX1,
                            &EditX2,           &EditY1,
                            &Exit_Button,      &EditD,
                            &EditAlfaLight,    &EditBetaLight,
                            &EditDefX1,        &EditDefX2,
                            &EditDefY1,        &EditDefY2,
                            &EditDefZ1,        &EditDefZ2,
                            &EditNodalPoints,  &Button1,
                            &EditTransp,       &ComboBox1,
                            &SpinEditAlfa,     &SpinEditBeta,
                            &CheckBox1,        &CheckBoxSkipUndefined,
                            &CheckBoxTwoSided, &ButtonInsideColor};
  for (std::size_t index = 1; index < std::size(order); ++index) {
    setTabOrder(order[index - 1], order[index]);
  }
  QWidget* last = order[std::size(order) - 1];
  for (const auto& row : Parameters) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{&row->Value, &row->Slider, &row->Lower, &row->Upper}) {
      setTabOrder(last, control);
      last = control;
    }
  }
}

void TControl_Panel::FitFields() {
  const QString real = QString::fromLatin1(LongestRealText);
  std::vector<ui::TFieldFit> fields;
  for (ui::TEdit* field : {&EditDefX1, &EditDefX2, &EditDefY1, &EditDefY2, &EditDefZ1, &EditDefZ2,
                           &EditAlfaLight, &EditBetaLight, &EditD}) {
    fields.push_back({field, real});
  }
  for (ui::TEdit* field : {&EditX1, &EditX2, &EditY1, &EditY2}) {
    fields.push_back({field, QString::fromLatin1(LongestViewText)});
  }
  fields.push_back({&EditNodalPoints, QString::fromLatin1(LongestNodesText)});
  fields.push_back({&EditTransp, QString::fromLatin1(LongestTransparencyText)});
  fields.push_back({&SpinEditAlfa, QString::number(HorizontalAngleMin)});
  fields.push_back({&SpinEditBeta, QString::number(HorizontalAngleMin)});
  for (const auto& row : Parameters) {
    for (ui::TEdit* field : {&row->Value, &row->Lower, &row->Upper})
      fields.push_back({field, real});
  }
  ui::FitFields(*this, fields);
}

void TControl_Panel::SetDraw3D() {
  Draw3D = application_.CreateForm<ui::TViewWindow>();
  // The picture control keeps its size whatever the window's: nothing aligns it.
  Draw3D->SetPictureAreaSize(ViewClientWidth, ViewClientHeight);
  Draw3D->InitImage(ViewClientWidth, ViewClientHeight);
  Draw3D->SetPosition(ViewLeft, ViewTop);
  Draw3D->SetCaption(QString::fromLatin1(ViewCaption));
  PaintColorIndicator();
  Draw3D->show();
}

namespace {

void FillPicture(TPicture& picture, TColor color) {
  for (std::int32_t row = 0; row < picture.Height(); ++row) {
    std::uint8_t* pixel = picture.Row(row);
    for (std::int32_t column = 0; column < picture.Width(); ++column, pixel += 3) {
      pixel[0] = color.Blue;
      pixel[1] = color.Green;
      pixel[2] = color.Red;
    }
  }
}

}  // namespace

void TControl_Panel::PaintColorIndicator() {
  FillPicture(colorIndicatorPicture_, surfaceColor_);
  ColorIndicator.update();
  FillPicture(insideColorPicture_, insideColor_);
  InsideColorIndicator.update();
}

std::string TControl_Panel::FieldText(TPanelField field) const {
  const auto text = [](const QString& value) { return value.toStdString(); };
  switch (field) {
    case TPanelField::Formula:
      return Utf8ToWindows1250(text(ComboBox1.currentText()));
    case TPanelField::WindowX1:
      return text(EditX1.text());
    case TPanelField::WindowX2:
      return text(EditX2.text());
    case TPanelField::WindowY1:
      return text(EditY1.text());
    case TPanelField::WindowY2:
      return text(EditY2.text());
    case TPanelField::DefX1:
      return text(EditDefX1.text());
    case TPanelField::DefX2:
      return text(EditDefX2.text());
    case TPanelField::DefY1:
      return text(EditDefY1.text());
    case TPanelField::DefY2:
      return text(EditDefY2.text());
    case TPanelField::DefZ1:
      return text(EditDefZ1.text());
    case TPanelField::DefZ2:
      return text(EditDefZ2.text());
    case TPanelField::NodalPoints:
      return text(EditNodalPoints.text());
    case TPanelField::Transparency:
      return text(EditTransp.text());
    case TPanelField::ViewAlfa:
      return text(SpinEditAlfa.Text());
    case TPanelField::ViewBeta:
      return text(SpinEditBeta.Text());
    case TPanelField::AlfaLight:
      return text(EditAlfaLight.text());
    case TPanelField::BetaLight:
      return text(EditBetaLight.text());
    case TPanelField::CenterDist:
      return text(EditD.text());
  }
  return {};
}

void TControl_Panel::SetFieldText(TPanelField field, const QString& text) {
  switch (field) {
    case TPanelField::Formula:
      ComboBox1.setEditText(text);
      return;
    case TPanelField::ViewAlfa:
    case TPanelField::ViewBeta: {
      ui::TSpinEdit& spin = field == TPanelField::ViewAlfa ? SpinEditAlfa : SpinEditBeta;
      const QSignalBlocker quiet(spin);
      spin.SetText(text);
      return;
    }
    default:
      break;
  }
  ui::TEdit* const edits[] = {nullptr,        &EditX1,          &EditX2,     &EditY1,    &EditY2,
                              &EditDefX1,     &EditDefX2,       &EditDefY1,  &EditDefY2, &EditDefZ1,
                              &EditDefZ2,     &EditNodalPoints, &EditTransp, nullptr,    nullptr,
                              &EditAlfaLight, &EditBetaLight,   &EditD};
  static_assert(std::size(edits) == PanelFieldCount);
  edits[static_cast<std::size_t>(field)]->setText(text);
}

bool TControl_Panel::ShowAxes() const { return CheckBox1.isChecked(); }
bool TControl_Panel::SkipUndefined() const { return CheckBoxSkipUndefined.isChecked(); }
bool TControl_Panel::AxisLabels() const { return Draw3D->LabelAxesAction()->isChecked(); }
std::string TControl_Panel::ParameterText(int index) const {
  return Parameters[static_cast<std::size_t>(index)]->Value.text().toStdString();
}

void TControl_Panel::Plocha() { StartRun(dragging_); }

void TControl_Panel::StartRun(bool quiet) {
  stoppedFields_ = false;
  TPanelCopy input(*this);
  input.SetLook(TLook::Mesh);
  StartRunOn(std::move(input), quiet);
}

void TControl_Panel::ViewRun(TQuiet quiet) {
  const bool quietRun = quiet == TQuiet::Yes || dragging_;
  if (!stoppedFields_) {
    StartRun(quietRun);
    return;
  }
  // After Stop the view turns the picture shown, on its own grid: the fields that were
  // stopped may be a long run, and stay as typed until Start runs them.
  if (!shownInput_) return;
  TPanelCopy input = *shownInput_;
  for (const TPanelField field : ViewFields) input.SetFieldText(field, FieldText(field));
  input.SetLook(TLook::Mesh);
  StartRunOn(std::move(input), quietRun);
}

TLook TControl_Panel::Look() const {
  return fineView_ && fineView_->Checked() ? TLook::Fine : TLook::Mesh;
}

std::uint64_t TControl_Panel::PlochaFine() {
  TPanelCopy input(*this);
  input.SetLook(TLook::Fine);
  return StartRunOn(std::move(input), true);
}

std::uint64_t TControl_Panel::PlochaOn(const TPanelReader& input) {
  return StartRunOn(TPanelCopy(input), dragging_);
}

std::uint64_t TControl_Panel::StartRunOn(TPanelCopy input, bool quiet) {
  emit RunSubmitting();
  hasRun_ = true;
  Draw3D->show();
  TRunRequest request{std::move(input),
                      surfaceColor_,
                      Draw3D->PictureAreaWidth(),
                      Draw3D->PictureAreaHeight(),
                      TwoSided(),
                      insideColor_,
                      Border()};
  if (motionFrame_) {
    request.Motion = true;
    settleTimer_.start();
  }
  const TRunWorker::TSubmitted submitted = worker_->Submit(std::move(request));
  if (submitted.Replaced != 0) {
    --outstanding_;
    quietRuns_.erase(submitted.Replaced);
  }
  if (quiet) quietRuns_.insert(submitted.Number);
  if (outstanding_++ == 0) {
    runClock_.start();
    progressTimer_.start();
    SetStartCaption();
  }
  return submitted.Number;
}

void TControl_Panel::StopRun() {
  // Nor does the exact frame that a gesture in motion was to end with start after a stop.
  settleTimer_.stop();
  if (!Running()) return;
  // A mesh being written alone is all that stops: the fields' picture stands as it was.
  const bool exportOnly = meshExport_->Writing() && outstanding_ == 1;
  meshExport_->Stop();
  if (exportOnly) return;
  stoppedFields_ = true;
  if (const std::uint64_t dropped = worker_->Stop(); dropped != 0) {
    --outstanding_;
    quietRuns_.erase(dropped);
  }
  // Nothing else may come back: the stop ends here, as a stopped run would.
  if (!Running()) {
    progressTimer_.stop();
    Draw3D->ShowStatus(QString::fromLatin1(RunStoppedText));
    SetStartCaption();
  }
}

void TControl_Panel::RunFinished(const TRunResult& result) {
  --outstanding_;
  TRunOutcome outcome = result.Outcome;
  // The characters a syntax message names are quoted and selected as the field shows
  // them, while it still shows what the run read.
  if (outcome.Syntax &&
      FieldText(TPanelField::Formula) == result.Input.FieldText(TPanelField::Formula)) {
    MarkSyntaxFault(outcome);
  }
  // A refused run keeps the last finished picture: the refusal is told, nothing drawn.
  if (result.Picture && outcome.End != TRunEnd::Refused) {
    Draw3D->ShowPicture(*result.Picture);
    Draw3D->RepaintPicture();
    shownInput_ = result.Input;
  }
  // A motion frame read the coarser grid; the exact run follows it.
  if (outcome.End != TRunEnd::Refused && !result.Motion) {
    lastParameters_ = result.Parameters;
    formulaHistory_->Remember(
        QString::fromStdString(Windows1250ToUtf8(result.Input.FieldText(TPanelField::Formula))));
  }
  QString text = QString::fromStdString(RunOutcomeText(outcome));
  const bool failed = outcome.End == TRunEnd::Refused || outcome.End == TRunEnd::Faulted;
  // The same words as the message box, which ends every message with a full stop.
  if (failed && !text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  if (outcome.End == TRunEnd::Finished) {
    // How much of the box was undefined, and the notes, after the run's figures.
    if (const std::string summary = UndefinedSummary(outcome.Undefined); !summary.empty()) {
      text += QStringLiteral("; ") + QString::fromStdString(summary);
    }
    const std::string shown = Windows1250ToUtf8(result.Input.FieldText(TPanelField::Formula));
    for (const TFormulaNote& note : outcome.Notes) {
      text += QStringLiteral("; note: ") + QString::fromStdString(NoteMessage(note, shown));
    }
    for (const std::string& note : RunFieldNotes(result.Parameters)) {
      text += QStringLiteral("; note: ") + QString::fromStdString(note);
    }
  }
  // The log keeps what is worth reading again: refusals, faults, stops, notes; not the
  // figures of every run.
  const bool plain =
      outcome.End == TRunEnd::Finished && text == QString::fromStdString(RunOutcomeText(outcome));
  Draw3D->ShowStatus(text, plain ? ui::TViewWindow::TStatusKind::Transient
                                 : ui::TViewWindow::TStatusKind::Message);
  RunLeft();
  // A run started by a drag or a resize shows its refusal in the status line only: a box
  // would end the drag.
  const bool quiet = quietRuns_.erase(outcome.Number) > 0;
  if (failed && !quiet) {
    application_.ShowError(text);
  }
  meshExport_->RunEnded(outcome);
  emit RunEnded(outcome);
}

void TControl_Panel::ShowProgress() {
  if (!Running() || runClock_.elapsed() < ProgressDelayMilliseconds) return;
  Draw3D->ShowStatus(meshExport_->Writing()
                         ? meshExport_->ProgressText()
                         : QString::fromStdString(RunProgressText(worker_->Progress())),
                     ui::TViewWindow::TStatusKind::Transient);
}

void TControl_Panel::ShowRefusal(const QString& message) {
  Draw3D->ShowStatus(message);
  application_.ShowError(message);
}

void TControl_Panel::SetStartCaption() {
  Start_Button.setText(Running() ? QStringLiteral("Stop") : QStringLiteral("Start"));
}

void TControl_Panel::MarkSyntaxFault(TRunOutcome& outcome) {
  const QString text = ComboBox1.currentText();
  outcome.Message = SyntaxMessage(*outcome.Syntax, text.toStdString());
  // The diagnosis counts characters, as the engine's bytes do; the field counts UTF-16
  // units, two for a character beyond the first plane.
  const auto unitIndex = [&](std::size_t characters) {
    qsizetype index = 0;
    for (; characters > 0 && index < text.size(); --characters) {
      index += text.at(index).isHighSurrogate() && index + 1 < text.size() ? 2 : 1;
    }
    return index;
  };
  const qsizetype start = unitIndex(outcome.Syntax->Position - 1);
  const qsizetype end = unitIndex(outcome.Syntax->Position - 1 + outcome.Syntax->Length);
  ComboBox1.setFocus(Qt::OtherFocusReason);
  ComboBox1.lineEdit()->setSelection(static_cast<int>(start), static_cast<int>(end - start));
}

void TControl_Panel::SetY2() {
  try {
    const std::optional<std::string> y2 = DeriveWindowY2Text(
        EditX1.text().toStdString(), EditX2.text().toStdString(), EditY1.text().toStdString(),
        Draw3D->PictureAreaWidth(), Draw3D->PictureAreaHeight());
    if (y2) WriteValue(EditY2, *y2);
  } catch (const std::exception& fault) {
    application_.ShowException(fault);
  }
}

void TControl_Panel::SetColors(TColor surface, TColor inside) {
  surfaceColor_ = surface;
  insideColor_ = inside;
  PaintColorIndicator();
}

void TControl_Panel::SetColor() {
  ColorDialog1.SetColor(QColor(surfaceColor_.Red, surfaceColor_.Green, surfaceColor_.Blue));
  if (ColorDialog1.Execute()) {
    const std::uint32_t color = ColorDialog1.Color();
    const std::uint32_t blue = color / 65536;
    const std::uint32_t green = (color - blue * 65536) / 256;
    const std::uint32_t red = color % 256;
    surfaceColor_ = {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                     static_cast<std::uint8_t>(blue)};
    PaintColorIndicator();
    if (hasRun_) Plocha();
    return;
  }
  PaintColorIndicator();
}

void TControl_Panel::SavePictureAtSize(const ui::TPictureChoice& choice, const QString& path) {
  if (std::max(choice.Width, choice.Height) * choice.Antialias > DrawnSideMax) {
    ShowRefusal(QStringLiteral("A picture of %1 x %2 pixels smoothed %3 times would be drawn at "
                               "%4 x %5 pixels; at most %6 on a side can be drawn.")
                    .arg(choice.Width)
                    .arg(choice.Height)
                    .arg(choice.Antialias)
                    .arg(choice.Width * choice.Antialias)
                    .arg(choice.Height * choice.Antialias)
                    .arg(DrawnSideMax));
    return;
  }
  // The picture shown, drawn again at the new shape about the same centre, as a resize of
  // the window would draw it; the status line names the y1 that tsurf-render then needs.
  TPanelCopy input = shownInput_ ? *shownInput_ : TPanelCopy(*this);
  const TPicture& shown = Draw3D->Picture();
  if (const auto texts = ReshapeScaleWindow(input.FieldText(TPanelField::WindowX1),
                                            input.FieldText(TPanelField::WindowX2),
                                            input.FieldText(TPanelField::WindowY1), shown.Width(),
                                            shown.Height(), choice.Width, choice.Height)) {
    input.SetFieldText(TPanelField::WindowY1, texts->Y1);
  }
  const QString y1 = QString::fromStdString(input.FieldText(TPanelField::WindowY1));
  // On the run's thread: an 8192-pixel picture takes seconds, which Stop and Esc may end.
  worker_->PostJob([this, input, choice, path, y1, surface = surfaceColor_, twoSided = TwoSided(),
                    inside = insideColor_, border = Border()](const TRunControl& control) {
    QString text;
    bool written = false;
    try {
      TDraw3D draw;
      draw.SurfaceColor = surface;
      draw.TwoSided = twoSided;
      draw.InsideColor = inside;
      draw.Border = border;
      TPicture picture;
      const TRunOutcome outcome = DrawPictureAtSize(input, draw, choice.Width, choice.Height,
                                                    choice.Antialias, picture, control);
      if (outcome.End != TRunEnd::Finished) {
        text = QString::fromStdString(RunOutcomeText(outcome));
      } else if (std::string reason; !WriteNamedPicture(picture, path.toStdString(), reason)) {
        text = QString::fromStdString(reason);
      } else {
        written = true;
        text = QStringLiteral(
                   "Picture of %1 x %2 pixels saved to %3 (2-D Scale y1 %4 at that "
                   "shape).")
                   .arg(choice.Width)
                   .arg(choice.Height)
                   .arg(path, y1);
      }
    } catch (const std::bad_alloc&) {
      text = path + QStringLiteral(": not enough memory to draw the picture; nothing was written.");
    }
    QMetaObject::invokeMethod(
        this, [this, written, text] { SaveEnded(written, text); }, Qt::QueuedConnection);
  });
  if (outstanding_++ == 0) {
    runClock_.start();
    progressTimer_.start();
    SetStartCaption();
  }
}

void TControl_Panel::SaveEnded(bool written, const QString& text) {
  --outstanding_;
  Draw3D->ShowStatus(text);
  RunLeft();
  const bool stopped = text == QString::fromLatin1(RunStoppedText);
  if (!written && !stopped) application_.ShowError(text);
  emit PictureSaveEnded(written);
}

void TControl_Panel::RunLeft() {
  if (!Running()) {
    progressTimer_.stop();
    SetStartCaption();
  } else {
    runClock_.start();
  }
}

void TControl_Panel::SetInsideColor() {
  ColorDialog1.SetColor(QColor(insideColor_.Red, insideColor_.Green, insideColor_.Blue));
  if (ColorDialog1.Execute()) {
    const std::uint32_t color = ColorDialog1.Color();  // red + green x 256 + blue x 65536
    insideColor_ = {static_cast<std::uint8_t>(color % 256),
                    static_cast<std::uint8_t>(color / 256 % 256),
                    static_cast<std::uint8_t>(color / 65536)};
    if (hasRun_ && TwoSided()) Plocha();
  }
  PaintColorIndicator();
}

TBorder TControl_Panel::Border() const {
  return dropBorder_ && dropBorder_->isChecked() ? TBorder::Drop : TBorder::Clip;
}

void TControl_Panel::SetBorder(TBorder border) {
  const QSignalBlocker quiet(dropBorder_);
  dropBorder_->setChecked(border == TBorder::Drop);
}

void TControl_Panel::BeginMotionFrame() {
  // The run that the gesture's own handler starts next, in this same event, is a motion
  // frame; a gesture that starts none leaves no mark behind.
  motionFrame_ = true;
  QTimer::singleShot(0, this, [this] { motionFrame_ = false; });
}

void TControl_Panel::ConnectMotionFrames() {
  // Connected before the gestures' own handlers, so that it comes first. The exact picture
  // follows MotionSettleMilliseconds after the last motion frame was asked for: with a
  // view-only run of F3 at N = 101 (about 30 ms) within 100 ms of the motion's end.
  settleTimer_.setSingleShot(true);
  settleTimer_.setInterval(MotionSettleMilliseconds);
  connect(&settleTimer_, &QTimer::timeout, this, [this] {
    if (hasRun_) ViewRun(TQuiet::Yes);
  });
  ui::TViewWindow* view = Draw3D.get();
  connect(view, &ui::TViewWindow::TurnDragged, this, &TControl_Panel::BeginMotionFrame);
  connect(view, &ui::TViewWindow::LightDragged, this, &TControl_Panel::BeginMotionFrame);
  connect(view, &ui::TViewWindow::PanDragged, this, &TControl_Panel::BeginMotionFrame);
  connect(view, &ui::TViewWindow::Zoomed, this, &TControl_Panel::BeginMotionFrame);
  connect(view, &ui::TViewWindow::ZoomedAt, this, &TControl_Panel::BeginMotionFrame);
  for (const auto& row : Parameters) {
    connect(&row->Slider, &QSlider::sliderMoved, this, &TControl_Panel::BeginMotionFrame);
  }
}

void TControl_Panel::ConnectViewWindow() {
  ConnectMotionFrames();
  ui::TViewWindow* view = Draw3D.get();
  dropBorder_ = view->ViewMenu()->addAction(QStringLiteral("&Drop Border Triangles"));
  dropBorder_->setObjectName(QStringLiteral("DropBorderTriangles"));
  dropBorder_->setCheckable(true);
  connect(dropBorder_, &QAction::toggled, this, [this] {
    if (hasRun_) Plocha();
  });
  view->SetPictureRedraw([this](const ui::TPictureChoice& choice, const QString& path) {
    SavePictureAtSize(choice, path);
  });
  connect(view, &ui::TViewWindow::ExitRequested, this, &TControl_Panel::Exit);
  connect(view, &ui::TViewWindow::ShowPanelRequested, this, [this] {
    show();
    raise();
    activateWindow();
  });
  connect(view, &ui::TViewWindow::ResetViewRequested, this, &TControl_Panel::ResetView);
  // Like a box of the panel: a picture already drawn is drawn again with or without names.
  connect(view->LabelAxesAction(), &QAction::toggled, this, [this] {
    if (hasRun_) Plocha();
  });
  connect(view, &ui::TViewWindow::StopRequested, this, &TControl_Panel::StopRun);
  connect(view, &ui::TViewWindow::TurnDragged, this, &TControl_Panel::TurnBy);
  connect(view, &ui::TViewWindow::LightDragged, this, &TControl_Panel::MoveLightBy);
  connect(view, &ui::TViewWindow::PanDragged, this, &TControl_Panel::Pan);
  connect(view, &ui::TViewWindow::TurnStepped, this, &TControl_Panel::TurnStep);
  connect(view, &ui::TViewWindow::Zoomed, this, &TControl_Panel::Zoom);
  connect(view, &ui::TViewWindow::ZoomedAt, this, &TControl_Panel::ZoomAt);
  connect(view, &ui::TViewWindow::DragStarted, this, [this] {
    dragging_ = true;
    turnRemainder_ = lightRemainder_ = QPoint();
  });
  connect(view, &ui::TViewWindow::DragEnded, this, [this] { dragging_ = false; });
  areaSize_ = QSize(view->PictureAreaWidth(), view->PictureAreaHeight());
  connect(view, &ui::TViewWindow::PictureAreaResized, this, &TControl_Panel::PictureAreaResized);
}

namespace {

// Whole degrees of a drag, one per PixelsPerDegree pixels; the rest stays in remainder.
QPoint DegreesOf(QPoint delta, QPoint& remainder) {
  remainder += delta;
  const QPoint degrees(remainder.x() / PixelsPerDegree, remainder.y() / PixelsPerDegree);
  remainder -= degrees * PixelsPerDegree;
  return degrees;
}

}  // namespace

void TControl_Panel::TurnBy(QPoint delta) {
  // The surface follows the pointer: a drag to the right turns the eye the other way
  // round the z axis, a drag downward raises it.
  const QPoint degrees = DegreesOf(delta, turnRemainder_);
  if (degrees.isNull()) return;
  // From the angle the run reads: a text that is no whole number counts as 0.
  const auto angle = [](const ui::TSpinEdit& spin) {
    const TIntegerReading reading = TextToInteger(spin.Text().toStdString());
    return static_cast<long long>(reading.IsNumber ? reading.Value : 0);
  };
  const QSignalBlocker quietAlfa(SpinEditAlfa), quietBeta(SpinEditBeta);
  SpinEditAlfa.SetText(QString::number(WrapHorizontalAngle(angle(SpinEditAlfa) - degrees.x())));
  SpinEditBeta.SetText(QString::number(ClampVerticalAngle(angle(SpinEditBeta) + degrees.y())));
  ViewRun();
}

void TControl_Panel::TurnStep(int horizontal, int vertical) {
  TurnBy(QPoint(horizontal, -vertical) * ArrowKeyDegrees * PixelsPerDegree);
}

void TControl_Panel::MoveLightBy(QPoint delta) {
  const QPoint degrees = DegreesOf(delta, lightRemainder_);
  if (degrees.isNull()) return;
  const auto angle = [](const ui::TEdit& field) -> std::optional<double> {
    try {
      const TRealReading reading = TextToReal(TrimBlanks(field.text().toStdString()));
      if (reading.IsNumber) return reading.Value;
    } catch (const TFloatFault&) {
      // A number beyond the double range: the light stays, and the run says so.
    }
    return std::nullopt;
  };
  const std::optional<double> alfa = angle(EditAlfaLight), beta = angle(EditBetaLight);
  if (!alfa || !beta) return;  // the run will name the field that is not a number
  EditAlfaLight.setText(QString::fromStdString(ViewNumberText(*alfa - degrees.x())));
  EditBetaLight.setText(QString::fromStdString(
      ViewNumberText(std::clamp<double>(*beta + degrees.y(), VerticalAngleMin, VerticalAngleMax))));
  ViewRun();
}

void TControl_Panel::WriteScaleWindow(const TScaleWindowTexts& texts) {
  WriteValue(EditX1, texts.X1);
  WriteValue(EditX2, texts.X2);
  WriteValue(EditY1, texts.Y1);
  SetY2();
  ViewRun();
}

void TControl_Panel::Zoom(int notches) {
  if (const auto texts =
          ZoomScaleWindow(EditX1.text().toStdString(), EditX2.text().toStdString(),
                          EditY1.text().toStdString(), EditY2.text().toStdString(), notches)) {
    WriteScaleWindow(*texts);
  }
}

void TControl_Panel::ZoomAt(int notches, QPointF position) {
  // The point under the pointer is found in the picture as shown, which was drawn from the
  // fields as they read now unless they were typed into since.
  const TPicture& shown = Draw3D->Picture();
  if (const auto texts =
          ZoomScaleWindowAt(EditX1.text().toStdString(), EditX2.text().toStdString(),
                            EditY1.text().toStdString(), EditY2.text().toStdString(), notches,
                            position.x(), position.y(), shown.Width(), shown.Height())) {
    WriteScaleWindow(*texts);
  }
}

void TControl_Panel::Pan(QPoint delta) {
  if (const auto texts =
          PanScaleWindow(EditX1.text().toStdString(), EditX2.text().toStdString(),
                         EditY1.text().toStdString(), EditY2.text().toStdString(), delta.x(),
                         delta.y(), Draw3D->PictureAreaWidth(), Draw3D->PictureAreaHeight())) {
    WriteScaleWindow(*texts);
  }
}

void TControl_Panel::ResetView() {
  {
    const QSignalBlocker quietAlfa(SpinEditAlfa), quietBeta(SpinEditBeta);
    SpinEditAlfa.SetText(QString::number(SpinStart));
    SpinEditBeta.SetText(QString::number(SpinStart));
  }
  for (const auto& [field, design] : {std::pair{&EditD, TPanelField::CenterDist},
                                      {&EditAlfaLight, TPanelField::AlfaLight},
                                      {&EditBetaLight, TPanelField::BetaLight},
                                      {&EditX1, TPanelField::WindowX1},
                                      {&EditX2, TPanelField::WindowX2},
                                      {&EditY1, TPanelField::WindowY1}}) {
    field->setText(Design(design));
  }
  SetY2();
  ViewRun();
}

void TControl_Panel::PictureAreaResized(int width, int height) {
  // Pixels stay square and the picture stays centred: x1 and x2 stay, y1 and y2 move
  // together about the centre; a picture already drawn is drawn again at the new size.
  if (keepFieldsOnResize_) {
    areaSize_ = QSize(width, height);
  } else if (QSize(width, height) != areaSize_) {
    if (const auto texts = ReshapeScaleWindow(
            EditX1.text().toStdString(), EditX2.text().toStdString(), EditY1.text().toStdString(),
            areaSize_.width(), areaSize_.height(), width, height)) {
      WriteValue(EditY1, texts->Y1);
    }
    areaSize_ = QSize(width, height);
  }
  SetY2();
  if (hasRun_) ViewRun(TQuiet::Yes);
}

void TControl_Panel::SetPictureAreaSize(int width, int height) {
  // The sizes the window passes through on its way belong to the fields as well.
  areaSize_ = QSize(width, height);
  keepFieldsOnResize_ = true;
  Draw3D->SetPictureAreaSize(width, height);
  keepFieldsOnResize_ = false;
  areaSize_ = QSize(width, height);
}

void TControl_Panel::Exit() {
  Draw3D->hide();
  application_.Terminate();
}

}  // namespace tsurf
