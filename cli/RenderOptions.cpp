#include "cli/RenderOptions.h"

#include <string_view>

#include "run/NumberText.h"

namespace tsurf {
namespace {

struct TFieldOption {
  const char* Name;
  TPanelField Field;
};

// WindowY2 has no option: it is always derived from x1, x2 and y1, as on the panel.
constexpr TFieldOption FieldOptions[] = {
    {"--formula", TPanelField::Formula},       {"--def-x1", TPanelField::DefX1},
    {"--def-x2", TPanelField::DefX2},          {"--def-y1", TPanelField::DefY1},
    {"--def-y2", TPanelField::DefY2},          {"--def-z1", TPanelField::DefZ1},
    {"--def-z2", TPanelField::DefZ2},          {"--nodes", TPanelField::NodalPoints},
    {"--transparency", TPanelField::Transparency}, {"--alfa", TPanelField::ViewAlfa},
    {"--beta", TPanelField::ViewBeta},         {"--light-alfa", TPanelField::AlfaLight},
    {"--light-beta", TPanelField::BetaLight},  {"--dist", TPanelField::CenterDist},
    {"--window-x1", TPanelField::WindowX1},    {"--window-x2", TPanelField::WindowX2},
    {"--window-y1", TPanelField::WindowY1},
};

std::optional<TColor> ParseColor(std::string_view text) {
  TColor color;
  std::uint8_t* channels[3] = {&color.Red, &color.Green, &color.Blue};
  for (int c = 0; c < 3; ++c) {
    const auto comma = c < 2 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    const TIntegerReading reading = TextToInteger(text.substr(0, comma));
    if (!reading.IsNumber || reading.Value < 0 || reading.Value > 255) return std::nullopt;
    *channels[c] = static_cast<std::uint8_t>(reading.Value);
    text.remove_prefix(c < 2 ? comma + 1 : comma);
  }
  return color;
}

}  // namespace

const char* const RenderUsage =
    "usage: tsurf-render [--formula TEXT] [--def-x1 T] [--def-x2 T] [--def-y1 T] [--def-y2 T]\n"
    "                    [--def-z1 T] [--def-z2 T] [--nodes T] [--transparency T]\n"
    "                    [--alfa INT] [--beta INT] [--light-alfa T] [--light-beta T] [--dist T]\n"
    "                    [--window-x1 T] [--window-x2 T] [--window-y1 T] [--color R,G,B] [--axes]\n"
    "                    [-o|--output FILE.png|FILE.ppm] [--mesh FILE.ply|FILE.obj|FILE.stl]\n"
    "                    [--grid FILE] [--stats] [--eval] [--help] [--version]\n";

std::optional<TRenderOptions> ParseRenderOptions(const std::vector<std::string>& arguments,
                                                 std::string& error) {
  TRenderOptions options;
  for (int field = 0; field < PanelFieldCount; ++field) {
    options.FieldTexts[static_cast<std::size_t>(field)] = DesignFieldText(static_cast<TPanelField>(field));
  }
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    std::string name = arguments[index];
    std::optional<std::string> inlineValue;
    if (name.starts_with("--")) {
      if (const auto equals = name.find('='); equals != std::string::npos) {
        inlineValue = name.substr(equals + 1);
        name.resize(equals);
      }
    }
    // An option that takes a value takes the next argument whatever it looks like, so that
    // "--def-x1 -3" and "--formula -x^2" work.
    const auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (index + 1 >= arguments.size()) {
        error = "option " + name + " needs a value";
        return std::nullopt;
      }
      return arguments[++index];
    };
    const auto flag = [&]() {
      if (inlineValue) error = "option " + name + " takes no value";
      return !inlineValue;
    };

    bool known = false;
    for (const auto& option : FieldOptions) {
      if (name == option.Name) {
        const auto text = value();
        if (!text) return std::nullopt;
        options.FieldTexts[static_cast<std::size_t>(option.Field)] = *text;
        known = true;
        break;
      }
    }
    if (known) continue;

    if (name == "-o" || name == "--output" || name == "--mesh" || name == "--grid" ||
        name == "--color") {
      const auto text = value();
      if (!text) return std::nullopt;
      if (name == "--mesh") {
        options.MeshPath = *text;
      } else if (name == "--grid") {
        options.GridPath = *text;
      } else if (name == "--color") {
        options.SurfaceColor = ParseColor(*text);
        if (!options.SurfaceColor) {
          error = "--color needs R,G,B with each value in 0..255, not \"" + *text + "\"";
          return std::nullopt;
        }
      } else {
        options.PicturePath = *text;
      }
    } else if (name == "--axes" || name == "--stats" || name == "--eval" || name == "--help" ||
               name == "-h" || name == "--version") {
      if (!flag()) return std::nullopt;
      if (name == "--axes") options.ShowAxes = true;
      else if (name == "--stats") options.Stats = true;
      else if (name == "--eval") options.Eval = true;
      else if (name == "--version") options.Version = true;
      else options.Help = true;
    } else {
      error = "unknown option " + name;
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace tsurf
