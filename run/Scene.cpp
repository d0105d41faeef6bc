/*
 * Fills scenes with the panel's design texts or with what a panel holds now. It also maps border
 * rules and panel fields to the names that scene files and the command line use.
 */
#include "run/Scene.h"

#include "formula/Calcul.h"  // Windows1250ToUtf8

namespace tsurf {

TScene::TScene() {
  // Relies on the panel fields being numbered 0 up to PanelFieldCount - 1, so each enum value
  // indexes FieldTexts directly.
  for (int field = 0; field < PanelFieldCount; ++field) {
    FieldTexts[static_cast<std::size_t>(field)] = DesignFieldText(static_cast<TPanelField>(field));
  }
  // Every parameter's slider gets the same two design ends.
  SliderMinTexts.fill(SliderMinDesignText);
  SliderMaxTexts.fill(SliderMaxDesignText);
}

TScene SceneOfPanel(const TPanelReader& panel) {
  TScene scene;
  for (int index = 0; index < PanelFieldCount; ++index) {
    const auto field = static_cast<TPanelField>(index);
    scene.Text(field) = panel.FieldText(field);
  }
  // Only the formula is converted, after the loop has copied it as the panel gave it. The other
  // fields keep the panel's text unchanged.
  scene.Text(TPanelField::Formula) = Windows1250ToUtf8(scene.Text(TPanelField::Formula));
  scene.ShowAxes = panel.ShowAxes();
  scene.AxisLabels = panel.AxisLabels();
  scene.SkipUndefined = panel.SkipUndefined();
  scene.Look = panel.Look();
  for (int index = 0; index < ParameterCount; ++index) {
    scene.ParameterTexts[static_cast<std::size_t>(index)] = panel.ParameterText(index);
  }
  return scene;
}

// Any rule other than Drop is named "clip".
const char* BorderName(TBorder border) { return border == TBorder::Drop ? "drop" : "clip"; }

// Names must match exactly, so "Clip" or "DROP" give no rule.
std::optional<TBorder> BorderOfName(std::string_view name) {
  if (name == "clip") return TBorder::Clip;
  if (name == "drop") return TBorder::Drop;
  return std::nullopt;
}

const char* SceneFieldKey(TPanelField field) {
  switch (field) {
    case TPanelField::Formula:
      return "formula";
    case TPanelField::WindowX1:
      return "window_x1";
    case TPanelField::WindowX2:
      return "window_x2";
    case TPanelField::WindowY1:
      return "window_y1";
    case TPanelField::WindowY2:
      return "window_y2";
    case TPanelField::DefX1:
      return "def_x1";
    case TPanelField::DefX2:
      return "def_x2";
    case TPanelField::DefY1:
      return "def_y1";
    case TPanelField::DefY2:
      return "def_y2";
    case TPanelField::DefZ1:
      return "def_z1";
    case TPanelField::DefZ2:
      return "def_z2";
    case TPanelField::NodalPoints:
      return "nodes";
    case TPanelField::Transparency:
      return "transparency";
    case TPanelField::ViewAlfa:
      return "alfa";
    case TPanelField::ViewBeta:
      return "beta";
    case TPanelField::AlfaLight:
      return "light_alfa";
    case TPanelField::BetaLight:
      return "light_beta";
    case TPanelField::CenterDist:
      return "dist";
  }
  // Reached only for a value that no case lists.
  return "";
}

}  // namespace tsurf
