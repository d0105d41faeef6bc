#pragma once
// The control panel, the program's only input window, with its handlers; its creation
// handler builds the view window, which thereby becomes the program's main window.

#include <QElapsedTimer>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/MeshExport.h"
#include "render/Picture.h"
#include "run/RunParameters.h"
#include "run/RunWorker.h"
#include "run/SurfaceRun.h"
#include "run/ViewChange.h"
#include "ui/Application.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/ParameterRow.h"
#include "ui/PictureControl.h"
#include "ui/SpinEdit.h"
#include "ui/ViewWindow.h"

namespace tsurf {

class TFineView;
class TFormulaHistory;
class TSceneActions;
class TAnimationActions;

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
  bool SkipUndefined() const override;
  // View > Label Axes of the view window.
  bool AxisLabels() const override;
  // Writes text (UTF-8) into the field as typing would, without starting a run.
  void SetFieldText(TPanelField field, const QString& text);
  std::string ParameterText(int index) const override;
  // The look View > Fine Surface chooses; what scenes keep. Runs from the fields draw the
  // mesh picture whatever it is; the fine one follows (TFineView).
  TLook Look() const override;

  // Starts a run on a copy of the fields as they are now, off the user-interface thread.
  // While a run is going, further calls collapse: when it ends, at most one more run
  // starts, with the latest fields. Its end is shown when it comes (RunEnded).
  void Plocha();
  // Plocha on input instead of the fields (an animation's frame); returns the run's number,
  // which its RunEnded carries.
  std::uint64_t PlochaOn(const TPanelReader& input);
  // Plocha with the fine look, quiet; returns the run's number.
  std::uint64_t PlochaFine();
  // Stops the current run at its next layer or batch and drops the one that waits; the
  // picture stays the last finished one and the status line says "Run stopped.".
  void StopRun();
  // Whether a run is going or waiting.
  bool Running() const { return outstanding_ > 0; }
  TMeshExport& MeshExport() { return *meshExport_; }
  // The run's thread, for work between runs (frames to encode).
  TRunWorker& Worker() { return *worker_; }
  // Writes the derived y2 into EditY2; a text that is not a number leaves it as it is.
  void SetY2();
  // Sizes the view window's picture area for fields that already belong to that shape (a
  // scene's): they are not moved to keep the centre, as a resize by the user moves them.
  void SetPictureAreaSize(int width, int height);
  // The colour dialog, opened on the current colour; a confirmed colour becomes
  // SurfaceColor and is drawn at once. The indicator is repainted either way.
  void SetColor();
  // Every view field (angles, distance, light, 2-D scale window) back to its start-up
  // value, then a run.
  void ResetView();
  // Hides the view window and ends the program.
  void Exit();

  // What the last run that ended read from its fields.
  const TRunParameters& LastRunParameters() const { return lastParameters_; }
  TColor SurfaceColor() const { return surfaceColor_; }
  // The colour dialog on the inside colour; a confirmed colour is drawn at once when
  // two-sided colour is on.
  void SetInsideColor();
  TColor InsideColor() const { return insideColor_; }
  bool TwoSided() const { return CheckBoxTwoSided.isChecked(); }
  // View > Drop Border Triangles: triangles and axes reaching past the picture's border are
  // left out whole instead of clipped. Setting it starts no run.
  TBorder Border() const;
  void SetBorder(TBorder border);
  // New surface and inside colours, shown in their indicators; no run starts.
  void SetColors(TColor surface, TColor inside);
  // Scene files: the view window's File menu, drops, and the scene named at start.
  TSceneActions& Scenes() const { return *scenes_; }
  TAnimationActions& Animations() const { return *animations_; }
  // The formulas the user ran, in the drop-down after the samples.
  TFormulaHistory& FormulaHistory() const { return *formulaHistory_; }
  // View > Fine Surface.
  TFineView& FineView() const { return *fineView_; }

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
  // Leave out undefined cells: no false sheets where the formula is undefined.
  ui::TCheckBox CheckBoxSkipUndefined;
  // Two-sided colour: the side facing away from where f grows in the inside colour.
  ui::TCheckBox CheckBoxTwoSided;
  ui::TButton ButtonInsideColor;
  ui::TPictureControl InsideColorIndicator;
  // The formula's parameters a to d, each a value, a slider and its bounds.
  ui::TStaticText StaticTextParameters;
  std::array<std::unique_ptr<ui::TParameterRow>, ParameterCount> Parameters;
  ui::TColorDialog ColorDialog1;

 protected:
  // The arrows and Home as in the view window, while the focus is not in a text field.
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // After every run, when its message (if any) has been shown.
  void RunEnded(const tsurf::TRunOutcome& outcome);
  // Before each run is handed to the worker.
  void RunSubmitting();
  // After a picture saved at another size: written, or not (stopped, refused, failed).
  void PictureSaveEnded(bool written);

 private:
  // The creation handler: the view window with its size, pictures, place and caption, the
  // default surface colour, and the colour indicator.
  void SetDraw3D();
  void PaintColorIndicator();
  void SetTabOrder();
  // Widens the fields to show their longest values whole in the panel's fonts.
  void FitFields();
  // A refusal of input that starts no run: in the status line and a message box.
  void ShowRefusal(const QString& message);
  // Quotes the characters a syntax message names as the field shows them, and selects them.
  void MarkSyntaxFault(TRunOutcome& outcome);
  void ConnectViewWindow();
  // Plocha, for a run whose refusal or fault is to show in the status line only.
  void StartRun(bool quiet);
  // The run of a view gesture (a drag, the wheel, the keys, a resize): the fields, or after
  // Stop the picture shown with the view fields as they read now. Quiet while dragging.
  enum class TQuiet { No, Yes };
  void ViewRun(TQuiet quiet = TQuiet::No);
  std::uint64_t StartRunOn(TPanelCopy input, bool quiet);
  // On the user-interface thread, for each run that ended.
  void RunFinished(const TRunResult& result);
  void ShowProgress();
  void SetStartCaption();
  // Exploring: each rewrites fields, then starts a run.
  void TurnBy(QPoint delta);
  void MoveLightBy(QPoint delta);
  void TurnStep(int horizontal, int vertical);
  void Zoom(int notches);
  void ZoomAt(int notches, QPointF position);
  void Pan(QPoint delta);
  void PictureAreaResized(int width, int height);
  void WriteScaleWindow(const TScaleWindowTexts& texts);
  // The shown picture's fields drawn again at another size and smoothing and written to
  // path, on the run's thread; SaveEnded tells how it went.
  void SavePictureAtSize(const ui::TPictureChoice& choice, const QString& path);
  void SaveEnded(bool written, const QString& text);
  // After a run or a save has ended: the Start caption and the progress for what is left.
  void RunLeft();

  ui::TApplication& application_;
  TPicture colorIndicatorPicture_;
  TColor surfaceColor_ = DefaultSurfaceColor;
  TPicture insideColorPicture_;
  TColor insideColor_ = DefaultInsideColor;
  // The run, its render target and its thread; the view window shows a copy of what it
  // finished.
  std::unique_ptr<TRunWorker> worker_;
  // Export Mesh... of the view window; works on worker_'s thread.
  std::unique_ptr<TMeshExport> meshExport_;
  // Runs submitted that have neither ended nor been replaced or dropped.
  int outstanding_ = 0;
  TRunParameters lastParameters_;
  // The fields the view window's picture was drawn from.
  std::optional<TPanelCopy> shownInput_;
  bool hasRun_ = false;
  // Stop ended the fields' run: until a run of the fields (Start, Enter, ...), view
  // gestures draw the picture shown.
  bool stoppedFields_ = false;
  // While the mouse drags, a refusal or fault shows in the status line only: the runs
  // started then are these.
  bool dragging_ = false;
  QAction* dropBorder_ = nullptr;
  // Frames of a gesture or slider in motion (see ConnectMotionFrames).
  void ConnectMotionFrames();
  void BeginMotionFrame();
  bool motionFrame_ = false;
  QTimer settleTimer_;
  std::set<std::uint64_t> quietRuns_;
  QElapsedTimer runClock_;
  QTimer progressTimer_;
  // The picture area's size that the 2-D scale fields belong to.
  QSize areaSize_;
  bool keepFieldsOnResize_ = false;
  // Pixels of a drag not yet turned into whole degrees.
  QPoint turnRemainder_;
  QPoint lightRemainder_;
  std::unique_ptr<TFormulaHistory> formulaHistory_;
  std::unique_ptr<TSceneActions> scenes_;
  std::unique_ptr<TAnimationActions> animations_;
  std::unique_ptr<TFineView> fineView_;
};

}  // namespace tsurf
