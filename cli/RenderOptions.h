#pragma once
// tsurf-render's command line: the panel's inputs as options, and what to write.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "run/RunParameters.h"
#include "render/Graph3d.h"

namespace tsurf {

struct TRenderOptions {
  // The panel's field texts, design values unless an option replaced them. The formula is
  // kept as given (UTF-8); the panel reader converts it.
  std::array<std::string, PanelFieldCount> FieldTexts;
  bool ShowAxes = false;
  std::optional<TColor> SurfaceColor;
  std::string PicturePath;
  std::string MeshPath;
  std::string GridPath;
  bool Stats = false;
  bool Eval = false;
  bool Help = false;
  bool Version = false;
};

// Parses the arguments after the program name. On bad usage returns nullopt and sets error
// to a one-line reason.
std::optional<TRenderOptions> ParseRenderOptions(const std::vector<std::string>& arguments,
                                                 std::string& error);

extern const char* const RenderUsage;

}  // namespace tsurf
