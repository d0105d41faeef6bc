#pragma once
// A scene: everything a run reads, as the texts the panel holds, so that a surface can be
// kept and opened again. Scene files (files/SceneFile.h) hold one; the desktop's panel and
// tsurf-render's options fill one and take one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "render/ViewState.h"
#include "run/RunParameters.h"

namespace tsurf {

// A parameter slider's two ends as the panel is designed.
inline constexpr const char* SliderMinDesignText = "-3";
inline constexpr const char* SliderMaxDesignText = "3";

struct TScene {
  // Each field's text as typed (UTF-8 for the formula), design texts to begin with.
  std::array<std::string, PanelFieldCount> FieldTexts;
  bool ShowAxes = false;
  // View > Label Axes: the axes' names beside them.
  bool AxisLabels = false;
  bool SkipUndefined = false;
  TLook Look = TLook::Mesh;
  // The texts of the parameters a to d.
  std::array<std::string, ParameterCount> ParameterTexts{"1", "1", "1", "1"};
  // The texts of the ends of each parameter's slider; no run reads them.
  std::array<std::string, ParameterCount> SliderMinTexts;
  std::array<std::string, ParameterCount> SliderMaxTexts;
  TColor SurfaceColor = DefaultSurfaceColor;
  // Two-sided colour and the colour of the inside (kept while two-sided is off).
  bool TwoSided = false;
  TColor InsideColor = DefaultInsideColor;
  // Triangles and axes reaching past the picture's border: clipped or dropped.
  TBorder Border = TBorder::Clip;
  // The picture's size in pixels (the view window's picture area).
  std::int32_t PictureWidth = 500;
  std::int32_t PictureHeight = 500;

  TScene();
  std::string& Text(TPanelField field) { return FieldTexts[static_cast<std::size_t>(field)]; }
  const std::string& Text(TPanelField field) const {
    return FieldTexts[static_cast<std::size_t>(field)];
  }
};

// What panel holds now: its fields' texts (the formula back in UTF-8), its boxes and its
// parameters. The colour, the picture size and the sliders' ends stay the design's; the
// front end sets them.
TScene SceneOfPanel(const TPanelReader& panel);

// The name of a border rule in scene files and on the command line: "clip" or "drop"; and
// the rule of a name, empty when it names none.
const char* BorderName(TBorder border);
std::optional<TBorder> BorderOfName(std::string_view name);

// The name a scene file gives a field: "formula", "def_x1", ..., "window_y2".
const char* SceneFieldKey(TPanelField field);

}  // namespace tsurf
