#pragma once
// The run's parameters, read from the control panel's field texts (or tsurf-render's
// options standing for them), the derived y2 of the 2-D scale window and the grid step.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formula/Calcul.h"  // TParameterValues

namespace tsurf {

struct TViewState;

// The eighteen inputs, in the order a run reads them.
enum class TPanelField {
  Formula,
  WindowX1,
  WindowX2,
  WindowY1,
  WindowY2,
  DefX1,
  DefX2,
  DefY1,
  DefY2,
  DefZ1,
  DefZ2,
  NodalPoints,
  Transparency,
  ViewAlfa,
  ViewBeta,
  AlfaLight,
  BetaLight,
  CenterDist,
};
inline constexpr int PanelFieldCount = 18;

// The field's label as the panel shows it, for messages ("Definition Set x (lower)").
const char* PanelFieldLabel(TPanelField field);

// The field's text as the panel is designed (the defaults of every start): "x^2+y^2-1",
// "-4", ... EditY2 shows "4" until the derived y2 is first written.
const char* DesignFieldText(TPanelField field);

// How a run draws its picture: the triangles of the sampled grid (the mesh picture), or
// each pixel a ray cast straight through the formula (the fine picture, cast/FineCast.h).
enum class TLook : std::uint8_t { Mesh, Fine };

// "mesh" or "fine", as options and scene files name a look; and the look of such a name.
const char* LookName(TLook look);
std::optional<TLook> LookOfName(std::string_view name);

// What a run reads from its front end: the texts of the fields. The formula comes as
// Windows-1250 bytes; the viewing angles as the spin edits' texts.
class TPanelReader {
 public:
  virtual ~TPanelReader() = default;
  virtual std::string FieldText(TPanelField field) const = 0;
  // The state of "Show Axes", read after the triangles are drawn.
  virtual bool ShowAxes() const = 0;
  // The state of "Leave out undefined cells", read with the fields: no cell with a corner
  // where the formula is undefined is polygonised. Off unless a front end offers it.
  virtual bool SkipUndefined() const { return false; }
  // The state of "Label Axes", read with "Show Axes": the axes drawn get their names. Off
  // unless a front end offers it.
  virtual bool AxisLabels() const { return false; }
  // The value field of parameter a, b, c or d (index 0 to 3); a front end without
  // parameters leaves them at their design value.
  virtual std::string ParameterText(int index) const;
  // The look of the picture; the mesh picture unless a front end offers the fine one.
  virtual TLook Look() const { return TLook::Mesh; }
};

// The texts of a panel as they were at one moment, to be read later on any thread: the
// desktop program copies its fields on the user-interface thread and hands the copy to the
// run. Default-constructed, it holds the design texts.
class TPanelCopy : public TPanelReader {
 public:
  TPanelCopy();
  explicit TPanelCopy(const TPanelReader& panel);

  std::string FieldText(TPanelField field) const override {
    return texts_[static_cast<std::size_t>(field)];
  }
  bool ShowAxes() const override { return showAxes_; }
  bool SkipUndefined() const override { return skipUndefined_; }
  bool AxisLabels() const override { return axisLabels_; }
  std::string ParameterText(int index) const override {
    return parameterTexts_[static_cast<std::size_t>(index)];
  }
  TLook Look() const override { return look_; }

  void SetFieldText(TPanelField field, std::string text) {
    texts_[static_cast<std::size_t>(field)] = std::move(text);
  }
  void SetShowAxes(bool showAxes) { showAxes_ = showAxes; }
  void SetSkipUndefined(bool skip) { skipUndefined_ = skip; }
  void SetAxisLabels(bool labels) { axisLabels_ = labels; }
  void SetLook(TLook look) { look_ = look; }
  void SetParameterText(int index, std::string text) {
    parameterTexts_[static_cast<std::size_t>(index)] = std::move(text);
  }

 private:
  std::array<std::string, PanelFieldCount> texts_;
  bool showAxes_ = false;
  bool skipUndefined_ = false;
  bool axisLabels_ = false;
  TLook look_ = TLook::Mesh;
  std::array<std::string, ParameterCount> parameterTexts_{"1", "1", "1", "1"};
};

// "Parameter a" to "Parameter d", for messages.
std::string ParameterLabel(int index);
// The parameter's name as a formula writes it: "a" to "d".
char ParameterName(int index);

struct TRunParameters {
  std::string Formula;
  double WindowX1 = 0;
  double WindowX2 = 0;
  double WindowY1 = 0;
  double WindowY2 = 0;
  double DefX1 = 0;
  double DefX2 = 0;
  double DefY1 = 0;
  double DefY2 = 0;
  double DefZ1 = 0;
  double DefZ2 = 0;
  std::int32_t NodalPoints = 0;
  double Transparency = 0;
  double ViewAlfa = 0;
  double ViewBeta = 0;
  double AlfaLight = 0;
  double BetaLight = 0;
  double CenterDist = 0;
  // Read as a number inside a formula is (no six-byte rounding), so that a parameter is
  // the same number typed in its place.
  TParameterValues Parameters{};
};

// Transparency in per cent: what a surface lets through, from none to all.
inline constexpr double TransparencyMin = 0;
inline constexpr double TransparencyMax = 100;

// The message that refuses a run when a number field does not hold a number, or
// Transparency lies outside 0..100; empty when every field is right. Nothing is read or
// changed.
std::string CheckRunParameters(const TPanelReader& panel);

// Reads the eighteen fields in their order, then the four parameters, and stores the seven
// view-window values into view as it goes. Throws TFloatFault (overflow) at a field whose
// value is too large.
// Call CheckRunParameters first: a text that is not a number yields its fallback here.
TRunParameters ReadRunParameters(const TPanelReader& panel, TViewState& view);

// A spin edit's text as an angle: the integer (0 when the text is not an integer), with
// 0 -> 0.05 and 90 -> 89.5.
double ViewAngleFromSpinText(std::string_view text);

// The text EditY2 shows for the texts of x1, x2, y1 and a view window of width x height
// pixels; empty when one of the texts is not a number (the field is then left as it is).
// Throws TFloatFault when the computation faults.
std::optional<std::string> DeriveWindowY2Text(std::string_view x1Text, std::string_view x2Text,
                                              std::string_view y1Text, std::int32_t width,
                                              std::int32_t height);

// The common grid step: the longest range of the definition set over N - 1, computed in
// extended precision. Throws TFloatFault for N = 1 (division by zero, or the invalid
// operation when the x range is 0 too).
double CommonGridStep(const TRunParameters& parameters);

}  // namespace tsurf
