#pragma once
// The control panel, the program's only input window, with its handlers; its creation
// handler builds the view window, which thereby becomes the program's main window.

#include <QString>
#include <memory>
#include <string>

#include "run/RunParameters.h"
#include "run/SurfaceRun.h"
#include "render/Picture.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/PictureControl.h"
#include "ui/SpinEdit.h"
#include "ui/ViewWindow.h"

namespace tsurf {

// The panel's fields are what a run reads (TPanelReader); a run gets a copy of them
// (TPanelCopy) taken when it starts.
class TControl_Panel : public ui::TForm, public TPanelReader {
  Q_OBJECT

 public:
  // Builds the panel from its design; SetDraw3D runs before it is shown.
  explicit TControl_Panel(ui::TApplication& application);
  ~TControl_Panel() override;

  // The field's text: the formula as Windows-1250 bytes, the others as typed (UTF-8).
  std::string FieldText(TPanelField field) const override;
  bool ShowAxes() const override;

  // One surface run, then the message box if it was refused or faulted. A call that comes
  // while a run is under way (input handled in the run's last step) is not nested: it asks
  // for one more run after the current one, which then reads the panel as it is, so the
  // picture left at the end is always that of the latest input.
  void Plocha();
  // Writes the derived y2 into EditY2; a text that is not a number leaves it as it is.
  void SetY2();
  // The colour dialog; a confirmed colour becomes SurfaceColor. The indicator is repainted
  // either way.
  void SetColor();
  // Hides the view window and ends the program.
  void Exit();

  const TSurfaceRun& SurfaceRun() const { return *surfaceRun_; }
  TColor SurfaceColor() const { return surfaceColor_; }

  // The view window, created by SetDraw3D.
  std::unique_ptr<ui::TViewWindow> Draw3D;

  ui::TComboBox ComboBox1;
  ui::TStaticText StaticText1;
  ui::TButton Start_Button;
  ui::TButton Exit_Button;
  ui::TStaticText StaticText2;
  ui::TStaticText StaticText3;
  ui::TEdit EditDefX1;
  ui::TEdit EditDefX2;
  ui::TStaticText StaticText4;
  ui::TEdit EditDefY1;
  ui::TEdit EditDefY2;
  ui::TStaticText StaticText5;
  ui::TEdit EditDefZ1;
  ui::TEdit EditDefZ2;
  ui::TLabel Label1;
  ui::TEdit EditNodalPoints;
  ui::TStaticText StaticText6;
  ui::TEdit EditTransp;
  ui::TLabel Label2;
  ui::TButton Button1;
  ui::TPictureControl ColorIndicator;
  ui::TStaticText StaticText10;
  ui::TStaticText StaticText13;
  ui::TStaticText StaticText7;
  ui::TSpinEdit SpinEditAlfa;
  ui::TEdit EditAlfaLight;
  ui::TStaticText StaticText8;
  ui::TSpinEdit SpinEditBeta;
  ui::TEdit EditBetaLight;
  ui::TStaticText StaticText9;
  ui::TEdit EditD;
  ui::TStaticText StaticText14;
  ui::TStaticText StaticText15;
  ui::TEdit EditX1;
  ui::TEdit EditX2;
  ui::TStaticText StaticText16;
  ui::TEdit EditY1;
  ui::TEdit EditY2;
  ui::TCheckBox CheckBox1;
  ui::TColorDialog ColorDialog1;

 signals:
  // After every run, when its message (if any) has been shown.
  void RunEnded(const tsurf::TRunOutcome& outcome);

 private:
  // The creation handler: the view window with its size, pictures, place and caption, the
  // default surface colour, and the colour indicator.
  void SetDraw3D();
  void PaintColorIndicator();
  void SetTabOrder();
  // Quotes the characters a syntax message names as the field shows them, and selects them.
  void MarkSyntaxFault(TRunOutcome& outcome);

  ui::TApplication& application_;
  TPicture colorIndicatorPicture_;
  // The formula engine's variables live in the run: nothing of them is ever shown. The run
  // draws into its own render target; the view window shows a copy of what it finished.
  std::unique_ptr<TSurfaceRun> surfaceRun_;
  std::unique_ptr<TDraw3D> renderTarget_;
  TColor surfaceColor_ = DefaultSurfaceColor;
  std::uint64_t runNumber_ = 0;
  bool running_ = false;
  bool runPending_ = false;
};

}  // namespace tsurf
