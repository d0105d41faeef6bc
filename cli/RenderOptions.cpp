/*
 * Turns the tsurf-render command line into a TRenderOptions, and builds the help text from the
 * same declarations. DeclareOptions names each option once through TOptionTable, which registers
 * it with a CLI11 parser and records its help entry. ParseRenderOptions parses with those
 * declarations, while RenderOptionHelp and RenderHelpText run them without parsing to build the
 * help. Options declared through Text, Field and Value act as they are met, so a --scene file
 * replaces what came before it and is replaced by what follows. Callbacks refuse a value by
 * throwing TOptionRefusal, and ParseRenderOptions turns that into an error message beside the
 * parser's own errors before checking combinations that no single option can check. TakeScene and
 * SceneOfOptions copy between options and a scene in the two directions.
 */
#include "cli/RenderOptions.h"

#include <CLI/CLI.hpp>  // CLI::App
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <iterator>
#include <string_view>

#include "files/InputFile.h"
#include "files/SceneFile.h"
#include "run/NumberText.h"
#include "run/SmoothPicture.h"
#include "surface/FineMesh.h"  // FineResolutionMin, FineResolutionMax

namespace tsurf {
namespace {

// A value the parser took but the option cannot use, reported like the parser's own errors.
// A file that cannot be read is no mistake of usage: no hint to --help then.
struct TOptionRefusal {
  // The whole error text; ParseRenderOptions appends HelpHint to it only when Usage holds.
  std::string Message;
  // True unless the throw says otherwise; only the --scene and --formula-file callbacks pass
  // false.
  bool Usage = true;
};

// Appended after the message of every usage error, so the message itself carries no full stop.
constexpr const char* HelpHint = "; see --help";

// The formula as the file holds it, less one trailing newline (the one an editor adds).
bool ReadFormulaFile(const std::string& path, std::string& text, std::string& error) {
  // "-" reads standard input to its end; only bad() counts as failure, since reading to the end
  // always sets the eof state.
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      error = "standard input: the formula could not be read";
      return false;
    }
  } else if (!ReadWholeFile(path, InputFileLimit, text, error)) {
    return false;
  }
  // Only one line ending is dropped, CRLF tested before LF: "f\r\n" and "f\n" both give "f", while
  // "f\n\n" gives "f\n".
  if (text.ends_with("\r\n")) {
    text.resize(text.size() - 2);
  } else if (text.ends_with('\n')) {
    text.pop_back();
  }
  return true;
}

// Reads "R,G,B": the first two channels end at the next comma, the third takes all that remains,
// and each must read as an integer in 0..255; "255,128,0" gives those three channels, while "1,2"
// fails because the second channel finds no comma.
std::optional<TColor> ParseColor(std::string_view text) {
  TColor color;
  // Pointers to the three channels let one loop fill them in order.
  std::uint8_t* channels[3] = {&color.Red, &color.Green, &color.Blue};
  for (int c = 0; c < 3; ++c) {
    const auto comma = c < 2 ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    const TIntegerReading reading = TextToInteger(text.substr(0, comma));
    if (!reading.IsNumber || reading.Value < 0 || reading.Value > 255) return std::nullopt;
    *channels[c] = static_cast<std::uint8_t>(reading.Value);
    // For the third channel comma equals the size, so this empties the view instead of stepping
    // past its end.
    text.remove_prefix(c < 2 ? comma + 1 : comma);
  }
  return color;
}

// A positive finite number, or the refusal naming the option and what the number is.
double PositiveNumber(const std::string& text, const char* option, const char* what) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod must consume the whole text, and an empty text would leave end on its terminating NUL,
  // so emptiness is tested apart; !(value > 0) also refuses NaN, and isfinite refuses overflow, so
  // "0", "-1", "nan", "1e999" and "2mm" are refused while "0.25" gives 0.25.
  if (text.empty() || *end != '\0' || !(value > 0) || !std::isfinite(value)) {
    throw TOptionRefusal{std::string(option) + " needs a positive number of " + what + ", not \"" +
                         text + "\""};
  }
  return value;
}

// The largest side of a picture, in pixels.
constexpr std::int32_t PictureSideMax = 8192;

// "WxH" with each side a whole number in 1..PictureSideMax.
bool ParsePictureSize(std::string_view text, std::int32_t& width, std::int32_t& height) {
  // Splits at the first 'x', so "640x480" gives 640 and 480 and "640X480", having no 'x', fails.
  const auto times = text.find('x');
  if (times == std::string_view::npos) return false;
  const TIntegerReading w = TextToInteger(text.substr(0, times));
  const TIntegerReading h = TextToInteger(text.substr(times + 1));
  // Beyond reading as an integer, neither side may hold a blank or a '$'.
  if (!w.IsNumber || !h.IsNumber ||
      text.substr(0, times).find_first_of(" $") != std::string_view::npos ||
      text.substr(times + 1).find_first_of(" $") != std::string_view::npos) {
    return false;
  }
  if (w.Value < 1 || w.Value > PictureSideMax || h.Value < 1 || h.Value > PictureSideMax) {
    return false;
  }
  // width and height are written only when both sides pass, so a refused size leaves the earlier
  // values in place.
  width = w.Value;
  height = h.Value;
  return true;
}

// The parameter's index for a name "a" to "d" in either case.
std::optional<int> ParameterIndex(std::string_view name) {
  // Compares the one-character name with each parameter's name in lower and upper case; a longer
  // name never matches.
  for (int index = 0; index < ParameterCount; ++index) {
    const char lower = ParameterName(index);
    // lower - 'a' + 'A' maps the lowercase name to its capital, so 'c' also accepts 'C'.
    if (name.size() == 1 && (name[0] == lower || name[0] == lower - 'a' + 'A')) return index;
  }
  return std::nullopt;
}

// Writes a colour as --color takes it, such as 255,128,0, for the help's default.
std::string ColorText(const TColor& color) {
  return std::to_string(color.Red) + "," + std::to_string(color.Green) + "," +
         std::to_string(color.Blue);
}

// "-o,--output" as the help shows it: "-o, --output".
std::string ShownNames(std::string_view names) {
  std::string shown;
  for (const char c : names) shown += c == ',' ? std::string(", ") : std::string(1, c);
  return shown;
}

// Declares each option once, to the parser and to the help at the same time, so that --help
// and the manual page cannot drift from what is parsed. A later option of the same name
// replaces an earlier one, as typing into a field again does.
class TOptionTable {
 public:
  // Holds references only: the parser and options must outlive the table, and the callbacks
  // declared through it write into options while the parser runs.
  TOptionTable(CLI::App& parser, TRenderOptions& options) : parser_(parser), options_(options) {}

  // The heading applies to every option declared after it until the next call; RenderHelpText
  // opens a new section wherever it changes.
  void Group(std::string heading) { group_ = std::move(heading); }

  // The text of a panel field, handed to the run as if typed there.
  void Field(const std::string& names, TPanelField field, const std::string& value,
             const std::string& meaning) {
    // The option writes straight into the field's slot of FieldTexts; the help shows the field's
    // panel label and, quoted, its design text as the default.
    Text(names, options_.FieldTexts[static_cast<std::size_t>(field)], value, meaning,
         PanelFieldLabel(field), "\"" + std::string(DesignFieldText(field)) + "\"");
  }

  void Text(const std::string& names, std::string& target, const std::string& value,
            const std::string& meaning, const std::string& panel, const std::string& byDefault) {
    // trigger_on_parse stores each occurrence as it is met, so under the TakeLast default a later
    // occurrence, or a later --scene, replaces it in command-line order.
    parser_.add_option(names, target)->type_name(value)->trigger_on_parse();
    help_.push_back({group_, ShownNames(names), value, meaning, panel, byDefault});
  }

  // A value with a reading of its own; take throws TOptionRefusal when it cannot use it.
  void Value(const std::string& names, const std::string& value, const std::string& meaning,
             const std::string& panel, const std::string& byDefault,
             std::function<void(const std::string&)> take) {
    // take runs during the parse for each occurrence, so a TOptionRefusal it throws stops the
    // parse and reaches the catch in ParseRenderOptions.
    parser_.add_option_function<std::string>(names, std::move(take))
        ->type_name(value)
        ->trigger_on_parse();
    help_.push_back({group_, ShownNames(names), value, meaning, panel, byDefault});
  }

  // A value that may be given many times; take sees each in the order given.
  void Repeated(const std::string& names, const std::string& value, const std::string& meaning,
                const std::string& panel, const std::string& byDefault,
                std::function<void(const std::string&)> take) {
    // Without trigger_on_parse, the collected values reach take after the parse; TakeAll keeps
    // every occurrence where the table's default would keep only the last.
    parser_
        .add_option_function<std::vector<std::string>>(
            names,
            [take = std::move(take)](const std::vector<std::string>& texts) {
              for (const std::string& text : texts) take(text);
            })
        ->type_name(value)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    help_.push_back({group_, ShownNames(names), value, meaning, panel, byDefault});
  }

  void Flag(const std::string& names, bool& target, const std::string& meaning,
            const std::string& panel, const std::string& byDefault) {
    // disable_flag_override refuses a value given to the flag, as in --axes=false; ParserMessage
    // reports that as taking no value.
    parser_.add_flag(names, target)->disable_flag_override();
    help_.push_back({group_, ShownNames(names), "", meaning, panel, byDefault});
  }

  // Callable only on an rvalue, as std::move(table).Help(), since it moves help_ out.
  std::vector<TOptionHelp> Help() && { return std::move(help_); }

 private:
  CLI::App& parser_;
  TRenderOptions& options_;
  std::string group_;
  // One entry per declaration, in declaration order, which is the order of the help.
  std::vector<TOptionHelp> help_;
};

// Every option of tsurf-render. To add one: a field in TRenderOptions and a line here.
// What a scene sets; the upper y of the 2-D scale is left to follow from the others.
void TakeScene(const TScene& scene, TRenderOptions& options) {
  // Every panel field but WindowY2 comes from the scene; the upper y keeps what it had, to be
  // derived again from the others.
  for (int index = 0; index < PanelFieldCount; ++index) {
    const auto field = static_cast<TPanelField>(index);
    if (field != TPanelField::WindowY2)
      options.FieldTexts[static_cast<std::size_t>(index)] = scene.Text(field);
  }
  options.ShowAxes = scene.ShowAxes;
  options.AxisLabels = scene.AxisLabels;
  options.SkipUndefined = scene.SkipUndefined;
  options.Look = scene.Look;
  options.ParameterTexts = scene.ParameterTexts;
  options.SliderMinTexts = scene.SliderMinTexts;
  options.SliderMaxTexts = scene.SliderMaxTexts;
  options.SurfaceColor = scene.SurfaceColor;
  // A scene that is not two-sided clears an inside colour an earlier --inside-color gave, so one
  // colour serves both sides.
  options.InsideColor.reset();
  if (scene.TwoSided) options.InsideColor = scene.InsideColor;
  options.Border = scene.Border;
  options.PictureWidth = scene.PictureWidth;
  options.PictureHeight = scene.PictureHeight;
}

// Declaration order is the help's order; the callbacks write through options, which must live
// until the parse ends.
void DeclareOptions(TOptionTable& table, TRenderOptions& options) {
  table.Group("Scenes");
  table.Value("--scene", "FILE",
              "Take every input from the scene file FILE (JSON); options after it replace what "
              "it sets, keys it lacks keep their design values, and keys it does not know are "
              "noted and ignored.",
              "File > Open Scene...", "the design values", [&](const std::string& path) {
                // A scene that cannot be read is refused without the help hint; the notes of
                // several --scene options accumulate in SceneNotes.
                const TSceneReading reading = ReadSceneFile(path);
                if (!reading.Read) throw TOptionRefusal{reading.Error, false};
                options.SceneNotes.insert(options.SceneNotes.end(), reading.Notes.begin(),
                                          reading.Notes.end());
                // Applied at once during the parse, so options before --scene are overwritten by
                // it and options after it overwrite it.
                TakeScene(reading.Scene, options);
              });
  table.Text("--save-scene", options.SaveScenePath, "FILE",
             "Write the run's inputs to FILE as a scene, also when the run is refused.",
             "File > Save Scene...", "none");

  table.Group("The surface (the control panel's fields, as their texts)");
  table.Field("--formula", TPanelField::Formula, "TEXT",
              "The function f(x,y,z) whose zero set is drawn (UTF-8).");
  table.Field("--def-x1", TPanelField::DefX1, "NUMBER", "Lower x bound of the sampled box.");
  table.Field("--def-x2", TPanelField::DefX2, "NUMBER", "Upper x bound of the sampled box.");
  table.Field("--def-y1", TPanelField::DefY1, "NUMBER", "Lower y bound of the sampled box.");
  table.Field("--def-y2", TPanelField::DefY2, "NUMBER", "Upper y bound of the sampled box.");
  table.Field("--def-z1", TPanelField::DefZ1, "NUMBER", "Lower z bound of the sampled box.");
  table.Field("--def-z2", TPanelField::DefZ2, "NUMBER", "Upper z bound of the sampled box.");
  table.Field("--nodes", TPanelField::NodalPoints, "N",
              "Nodes along the longest side of the box (2 to 101).");
  table.Field("--transparency", TPanelField::Transparency, "PERCENT",
              "How much of what lies behind shows through the surface.");
  table.Field("--alfa", TPanelField::ViewAlfa, "DEGREES",
              "Horizontal angle of the eye (an integer; 0 stands for 0.05).");
  table.Field("--beta", TPanelField::ViewBeta, "DEGREES",
              "Vertical angle of the eye (an integer; 90 stands for 89.5).");
  table.Field("--light-alfa", TPanelField::AlfaLight, "DEGREES", "Horizontal angle of the light.");
  table.Field("--light-beta", TPanelField::BetaLight, "DEGREES", "Vertical angle of the light.");
  table.Field("--dist", TPanelField::CenterDist, "NUMBER",
              "Distance of the eye from the centre of the box.");
  // The upper y has no option: it is always derived from x1, x2 and y1, as on the panel.
  table.Field("--window-x1", TPanelField::WindowX1, "NUMBER",
              "Left edge of the picture in projected units.");
  table.Field("--window-x2", TPanelField::WindowX2, "NUMBER",
              "Right edge of the picture in projected units.");
  table.Field("--window-y1", TPanelField::WindowY1, "NUMBER",
              "Lower edge of the picture in projected units; the upper edge follows from the "
              "picture's shape.");
  table.Flag("--axes", options.ShowAxes, "Draw the three axes over the surface.", "Show Axes",
             "off");
  table.Flag("--axis-labels", options.AxisLabels,
             "Write the axes' names x, y and z in their colours just beyond their ends, when "
             "--axes draws them.",
             "View > Label Axes", "off");
  table.Flag("--skip-undefined", options.SkipUndefined,
             "Polygonise no cell with a corner where the formula is undefined, so that no false "
             "sheet appears there.",
             "Leave out undefined cells", "off");
  table.Value("--look", "LOOK",
              "How the picture is drawn: \"mesh\", the triangles of the sampled grid, or "
              "\"fine\", each pixel (each sub-pixel with --antialias) a ray through the box that "
              "finds every crossing of f = 0 in order from the eye, lit from the formula's "
              "gradient and blended with the transparency; undefined places have no surface.",
              "View > Fine Surface (the view window)", "mesh", [&](const std::string& text) {
                const auto look = LookOfName(text);
                if (!look) {
                  throw TOptionRefusal{"--look needs mesh or fine, not \"" + text + "\""};
                }
                options.Look = *look;
              });
  table.Value("--color", "R,G,B", "Colour of the surface, each channel 0 to 255.",
              "Colour... (the view window's colour dialog)", ColorText(DefaultSurfaceColor),
              [&](const std::string& text) {
                // The optional is assigned before it is tested; a refusal ends the whole parse, so
                // an empty colour never reaches a run.
                options.SurfaceColor = ParseColor(text);
                if (!options.SurfaceColor) {
                  throw TOptionRefusal{"--color needs R,G,B with each value in 0..255, not \"" +
                                       text + "\""};
                }
              });
  table.Value("--inside-color", "R,G,B",
              "Colour the side of the surface that faces away from where f grows (the inside "
              "of a closed surface whose outside is f > 0): a vertex whose normal, pointing "
              "toward decreasing f, faces the eye takes this colour; each channel 0 to 255.",
              "Two-sided and Inside Color", "one colour for both sides",
              [&](const std::string& text) {
                options.InsideColor = ParseColor(text);
                if (!options.InsideColor) {
                  throw TOptionRefusal{
                      "--inside-color needs R,G,B with each value in 0..255, "
                      "not \"" +
                      text + "\""};
                }
              });
  table.Repeated(
      "--param", "NAME=NUMBER",
      "Value of the parameter a, b, c or d of the formula, read as a number typed in "
      "the formula is; repeat for each parameter.",
      "Parameters", "1", [&](const std::string& text) {
        const auto equals = text.find('=');
        // Without '=' the index stays empty and the refusal fires before equals + 1 is used.
        const auto index = equals == std::string::npos
                               ? std::nullopt
                               : ParameterIndex(std::string_view(text).substr(0, equals));
        if (!index) {
          throw TOptionRefusal{"--param needs NAME=TEXT with NAME one of a, b, c, d, not \"" +
                               text + "\""};
        }
        // Only the text before the first '=' names the parameter and the rest is stored unchecked:
        // "B=2.5" puts "2.5" in b's slot, "a=" an empty text.
        options.ParameterTexts[static_cast<std::size_t>(*index)] = text.substr(equals + 1);
      });

  table.Value("--formula-file", "FILE",
              "Read the formula from FILE, UTF-8, one trailing newline dropped; \"-\" reads "
              "standard input. For formulas longer than one argument may be (128 KB).",
              "Formula", "", [&](const std::string& path) {
                std::string text, reason;
                // A file that cannot be read is no usage error, so no hint; the text replaces the
                // formula field as --formula would, in command-line order with it.
                if (!ReadFormulaFile(path, text, reason)) throw TOptionRefusal{reason, false};
                options.FieldTexts[static_cast<std::size_t>(TPanelField::Formula)] =
                    std::move(text);
              });
  table.Value("--size", "SIZE",
              "Size of the picture as WxH in pixels (640x480), each side 1 to 8192; the upper "
              "edge of the 2-D scale follows its shape.",
              "the view window's picture area", "500x500", [&](const std::string& text) {
                // ParsePictureSize writes nothing when it refuses, so the earlier size stays.
                if (!ParsePictureSize(text, options.PictureWidth, options.PictureHeight)) {
                  throw TOptionRefusal{
                      "--size needs WxH with each side a whole number in "
                      "1..8192, not \"" +
                      text + "\""};
                }
              });

  table.Value("--border", "RULE",
              "What becomes of a triangle or an axis that reaches past the picture's border: "
              "clip draws the part of it inside the picture, exactly the pixels it would cover "
              "on a picture without a border; drop leaves it out whole, as pictures were drawn "
              "before clipping (so that they can be drawn again to the bit).",
              "View window: View > Drop Border Triangles", "clip", [&](const std::string& text) {
                const std::optional<TBorder> border = BorderOfName(text);
                if (!border) {
                  throw TOptionRefusal{"--border needs clip or drop, not \"" + text + "\""};
                }
                options.Border = *border;
              });
  table.Value(
      "--antialias", "K",
      "Draw the picture at K times its size and average each K x K block of pixels, "
      "rounded half to even (1 to 4; 1 draws it as it is). The drawn picture may have "
      "at most 8192 pixels on a side.",
      "Save Picture As... (Smoothing)", "1", [&](const std::string& text) {
        // Besides reading as an integer, the text may hold no blank or '$'; whether K times the
        // picture's larger side fits is checked only after parsing, since --size may come later.
        const TIntegerReading reading = TextToInteger(text);
        if (!reading.IsNumber || text.find_first_of(" $") != std::string::npos ||
            reading.Value < AntialiasMin || reading.Value > AntialiasMax) {
          throw TOptionRefusal{"--antialias needs a whole number in 1..4, not \"" + text + "\""};
        }
        options.Antialias = reading.Value;
      });

  table.Group("Animation");
  table.Value("--animate", "NAME=FROM:TO",
              "Write an animation instead of one picture: the input NAME (alfa, beta, "
              "light-alfa, light-beta, dist, transparency, or a parameter a, b, c, d) takes "
              "FROM + (TO - FROM) x k / K in frame k of K, so that 0:360 does not repeat its "
              "first frame; the viewing angles are rounded to whole degrees (halves to even), "
              "the other values typed as their shortest exact text. Each frame is the picture "
              "of a plain run with that value; frames that change only the view share one "
              "grid. -o names a .webp (animated, lossless), a .gif (animated, 256 colours per "
              "frame) or a .png or .ppm name with a frame number (turn_%03d.png, from 0). A "
              "frame that is refused or faults ends the animation with its message and exit "
              "status 2, and no file is written.",
              "View window: File > Animate...", "one picture", [&](const std::string& text) {
                const auto equals = text.find('=');
                // The colon is searched from the '=' on, so "alfa=0:360" gives the input alfa,
                // from 0 and to 360.
                const auto colon = text.find(':', equals == std::string::npos ? 0 : equals);
                const auto input =
                    equals == std::string::npos
                        ? std::nullopt
                        : AnimatedInputOfName(std::string_view(text).substr(0, equals));
                // A part must pass IsRealText; a TFloatFault from TextToReal becomes a refusal,
                // and !(fabs < 1e9) refuses NaN too.
                const auto number = [](std::string_view part) -> std::optional<double> {
                  try {
                    if (!IsRealText(part)) return std::nullopt;
                    const double value = TextToReal(part).Value;
                    // Angles become whole numbers of 32 bits.
                    if (!(std::fabs(value) < 1e9)) return std::nullopt;
                    return value;
                  } catch (const TFloatFault&) {
                    return std::nullopt;
                  }
                };
                const auto from =
                    colon == std::string::npos
                        ? std::nullopt
                        : number(std::string_view(text).substr(equals + 1, colon - equals - 1));
                const auto to = colon == std::string::npos
                                    ? std::nullopt
                                    : number(std::string_view(text).substr(colon + 1));
                if (!input || !from || !to) {
                  throw TOptionRefusal{
                      "--animate needs NAME=FROM:TO with NAME one of alfa, beta, light-alfa, "
                      "light-beta, dist, transparency, a, b, c, d and two numbers below 1e9 in "
                      "size, not \"" +
                      text + "\""};
                }
                // Frames holds AnimationFramesMin only for now; ParseRenderOptions puts the
                // --frames count in after parsing, so the two options may come in either order.
                options.Animation = TAnimation{*input, *from, *to, AnimationFramesMin};
              });
  table.Value(
      "--frames", "K", "Frames of the animation, 2 to 3600.", "Animate...: Frames",
      "none; needed with --animate", [&](const std::string& text) {
        const TIntegerReading reading = TextToInteger(text);
        if (!reading.IsNumber || text.find_first_of(" $") != std::string::npos ||
            reading.Value < AnimationFramesMin || reading.Value > AnimationFramesMax) {
          throw TOptionRefusal{"--frames needs a whole number in 2..3600, not \"" + text + "\""};
        }
        // Frames stays 0 unless given; ParseRenderOptions reads 0 as absent when pairing it with
        // --animate.
        options.Frames = reading.Value;
      });
  table.Value(
      "--fps", "RATE", "Frames per second of an animated WebP or GIF, 1 to 100.", "", "24",
      [&](const std::string& text) {
        const TIntegerReading reading = TextToInteger(text);
        if (!reading.IsNumber || text.find_first_of(" $") != std::string::npos ||
            reading.Value < 1 || reading.Value > 100) {
          throw TOptionRefusal{"--fps needs a whole number in 1..100, not \"" + text + "\""};
        }
        options.FramesPerSecond = reading.Value;
      });

  table.Group("Output");
  table.Text("-o,--output", options.PicturePath, "FILE",
             "Write the picture (500 x 500 unless --size); the name ends in .png or .ppm. It is "
             "written whatever "
             "the run's end, as the view window shows it.",
             "", "no picture");
  table.Text("--mesh", options.MeshPath, "FILE",
             "Write the surface as a mesh for printing and mesh tools: welded, wound "
             "counter-clockwise seen from where f is larger, with unit normals, in millimetres; "
             "the name ends in .ply, .obj, .stl or .3mf. Nothing is written when the run does "
             "not finish.",
             "Export Mesh...: File", "no mesh");
  table.Flag("--mesh-closed", options.MeshClosed,
             "Close the mesh with caps on the box's faces wherever f <= 0 there, so that it "
             "bounds a solid.",
             "Export Mesh...: Close at the box", "off");
  table.Value("--mesh-scale", "MM", "Millimetres that one world unit stands for in the mesh.",
              "Export Mesh...: Millimetres per unit", "1", [&](const std::string& text) {
                char* end = nullptr;
                const double scale = std::strtod(text.c_str(), &end);
                // The same test as PositiveNumber, with a message of its own: the whole text must
                // be a finite number above 0.
                if (text.empty() || *end != '\0' || !(scale > 0) || !std::isfinite(scale)) {
                  throw TOptionRefusal{
                      "--mesh-scale needs a positive number of millimetres per "
                      "unit, not \"" +
                      text + "\""};
                }
                options.MeshScale = scale;
              });
  table.Value(
      "--mesh-resolution", "R",
      "Cut the mesh apart from the picture's grid, with R cells along the box's longest side "
      "(8 to 4096) and nearly cubic cells: each vertex lies on f = 0 along its edge to 1e-9 "
      "of the edge, found on the formula itself, with the formula's gradient as its normal; "
      "where f is undefined the mesh ends (closed, it is walled there); creases and corners "
      "are kept (always): a cell's vertex goes where the tangent planes meet and edges flip "
      "to run along the crease. The box is cut in slabs on both cores and the file is "
      "written as they come, so that memory stays within a few slabs whatever the mesh's "
      "size; a shell, a size, a place on the plate, vertex colours or --min-wall (for the "
      "report) need the whole mesh, which is then held in memory (some 60 bytes a "
      "triangle). --stats adds the nodes evaluated, the boxes pruned and the peak memory.",
      "Export Mesh...: Resolution (cells)", "the run's grid", [&](const std::string& text) {
        const TIntegerReading reading = TextToInteger(text);
        if (!reading.IsNumber || text.find_first_of(" $") != std::string::npos ||
            reading.Value < FineResolutionMin || reading.Value > FineResolutionMax) {
          throw TOptionRefusal{"--mesh-resolution needs a whole number in 8..4096, not \"" + text +
                               "\""};
        }
        options.MeshResolution = reading.Value;
      });
  table.Value("--mesh-tolerance", "T",
              "Write fewer triangles: merge the cut mesh's triangles wherever the surface stays "
              "within T (in the box's units) of it, so that flat regions end in a few large "
              "triangles, keeping a 2-manifold wound as cut, the open edges and the box's faces. "
              "A fine mesh (--mesh-resolution) is then held whole in memory before it is "
              "written. The measured deviation is told on stderr and in --stats; the print "
              "report describes the mesh as cut.",
              "Export Mesh...: Tolerance (box units)", "every triangle as cut",
              [&](const std::string& text) {
                // PositiveNumber throws the refusal itself, naming the option and what the number
                // measures.
                options.MeshTolerance =
                    PositiveNumber(text, "--mesh-tolerance", "box units for the deviation");
              });
  table.Value("--mesh-thickness", "T",
              "Write a shell instead of the surface: the solid of the points within T/2 of it "
              "(T in the box's units; Export Mesh's field takes millimetres of the object as "
              "written), cut at the box and where f is undefined, closed and wound outward for "
              "any surface, open or closed.",
              "Export Mesh...: Shell thickness (mm)", "no shell", [&](const std::string& text) {
                options.MeshThickness =
                    PositiveNumber(text, "--mesh-thickness", "thickness in the box's units");
              });
  table.Value("--mesh-size", "MM",
              "Scale the mesh so that the longest side of its bounding box is MM millimetres "
              "(in place of --mesh-scale's size), and put it on the plate unless --mesh-place "
              "says otherwise.",
              "Export Mesh...: Size, longest side (mm)", "the size --mesh-scale gives",
              [&](const std::string& text) {
                options.MeshSize = PositiveNumber(text, "--mesh-size", "millimetres");
              });
  table.Value("--mesh-place", "WHERE",
              "plate: the lowest point on z = 0 and the bounding box centred on x = y = 0; "
              "none: the world's coordinates, times the scale.",
              "", "plate with --mesh-size, none otherwise", [&](const std::string& text) {
                // Only the exact, lowercase words are taken.
                if (text == "plate") {
                  options.MeshPlace = TMeshPlacement::OnPlate;
                } else if (text == "none") {
                  options.MeshPlace = TMeshPlacement::World;
                } else {
                  throw TOptionRefusal{"--mesh-place needs plate or none, not \"" + text + "\""};
                }
              });
  table.Value("--min-wall", "MM",
              "The thinnest wall the mesh report accepts without a warning, in millimetres; "
              "a body whose first layer is less than a disc this wide touches the plate at a "
              "point. Given, the report estimates the thinnest wall, as it does for a shell "
              "or with --mesh-size.",
              "Export Mesh...: Warn of walls under (mm)", "0.8", [&](const std::string& text) {
                options.MinWall = PositiveNumber(text, "--min-wall", "millimetres");
              });
  table.Flag("--mesh-color", options.MeshColor,
             "Give a PLY mesh a colour per vertex: the surface's, and on a shell's inner side "
             "the inside colour when --inside-color is given. A 3MF always carries them.",
             "", "off");
  table.Flag("--mesh-allow-empty", options.MeshAllowEmpty,
             "Write a mesh with no triangles as an empty file (exit status 0) when the surface "
             "does not meet the box, instead of refusing it.",
             "", "off");
  table.Text("--triangles", options.TrianglesPath, "FILE",
             "Write the drawn triangles as they stand, in world coordinates, for checking the "
             "drawing; the name ends in .ply, .obj or .stl.",
             "", "none");
  table.Text("--grid", options.GridPath, "FILE",
             "Write the sampled value of every node as raw little-endian doubles, z slowest and "
             "y fastest (empty when the run stopped before sampling).",
             "", "no grid");
  table.Flag("--stats", options.Stats,
             "Print one JSON line: node counts, triangles, the error and the milliseconds of "
             "each stage.",
             "", "off");

  table.Group("Other");
  table.Value("--time-limit", "SECONDS",
              "Stop a run still going after SECONDS (a decimal number): \"The run took longer "
              "than SECONDS s and was stopped.\", exit status 2, and no file is written. The "
              "run stops at its next sampled layer or drawing batch.",
              "", "no limit", [&](const std::string& text) {
                char* end = nullptr;
                const double seconds = std::strtod(text.c_str(), &end);
                // Up to about 30 years, so that the deadline stays within the clock's range.
                if (text.empty() || *end != '\0' || !(seconds > 0) || !(seconds < 1e9)) {
                  throw TOptionRefusal{"--time-limit needs a positive number of seconds, not \"" +
                                       text + "\""};
                }
                // TimeLimitText keeps the text as typed alongside its value.
                options.TimeLimitText = text;
                options.TimeLimit = seconds;
              });
  table.Flag("--eval", options.Eval,
             "Read lines \"x y z\" from standard input and print f's value and message for "
             "each; draw nothing.",
             "", "off");
  table.Flag("--eval-box", options.EvalBox,
             "Read lines \"x1 x2 y1 y2 z1 z2\" (each pair in either order) from standard input "
             "and print \"lo<TAB>hi<TAB>flags\" for each box: every value f takes at a point of "
             "the box lies in [lo, hi], bit for bit; flags is ok, may-fail (some point may give "
             "a domain message or a fault) or fails (no point gives a value; lo and hi are "
             "nan). Draw nothing.",
             "", "off");
  table.Flag("--eval-gradient", options.EvalGradient,
             "Read lines \"x y z\" from standard input and print "
             "\"value<TAB>dx<TAB>dy<TAB>dz<TAB>message\": f's value and message as --eval "
             "gives them and its partial derivatives (0 where there is no value; at a kink "
             "such as abs(0) or sqrt(0) the right-hand slope). Draw nothing.",
             "", "off");
  // An ordinary flag, since ParseRenderOptions removes the parser's own help flag before declaring
  // this one.
  table.Flag("-h,--help", options.Help, "Print this help and exit.", "", "");
  table.Flag("--version", options.Version, "Print the version and exit.", "", "");
}

// Takes the option's name as the text before the first ':' or blank of the parser's message and
// gives a bare name its dashes, so "size" becomes "--size" and "o" becomes "-o". An
// ArgumentMismatch is reworded by whether the option expects at most zero items (a flag, which
// takes no value) or more (it needs one); other errors keep the parser's text.
std::string ParserMessage(const CLI::App& parser, const CLI::ParseError& failure) {
  // The parser names the option first, with or without its dashes.
  const std::string what = failure.what();
  std::string name = what.substr(0, what.find_first_of(": "));
  if (!name.starts_with("-")) name = (name.size() == 1 ? "-" : "--") + name;
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&failure) != nullptr) {
    const CLI::Option* option = parser.get_option_no_throw(name);
    // A name the parser does not have gives null here and is reported as needing a value.
    const bool flag = option != nullptr && option->get_items_expected_max() == 0;
    return "option " + name + (flag ? " takes no value" : " needs a value");
  }
  return what;
}

}  // namespace

std::optional<TRenderOptions> ParseRenderOptions(const std::vector<std::string>& arguments,
                                                 std::string& error) {
  // Fields start at their design texts, so options and scenes change only what they name.
  TRenderOptions options;
  for (int field = 0; field < PanelFieldCount; ++field) {
    options.FieldTexts[static_cast<std::size_t>(field)] =
        DesignFieldText(static_cast<TPanelField>(field));
  }
  CLI::App parser("tsurf-render", "tsurf-render");
  // Removes the parser's built-in help flag, which would end the parse with an error, so -h,--help
  // is declared below as an ordinary flag.
  parser.set_help_flag();
  // Unknown arguments are gathered rather than failing the parse; the first of them is reported
  // below.
  parser.allow_extras();
  // Every option declared after this keeps only its last value when given more than once, unless
  // it sets a policy of its own.
  parser.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  TOptionTable table(parser, options);
  DeclareOptions(table, options);
  try {
    // The parser takes its arguments last first.
    parser.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
  } catch (const CLI::ParseError& failure) {
    // Parser errors always get the hint; a TOptionRefusal gets it only when Usage is set.
    error = ParserMessage(parser, failure) + HelpHint;
    return std::nullopt;
  } catch (const TOptionRefusal& refusal) {
    error = refusal.Message + (refusal.Usage ? HelpHint : "");
    return std::nullopt;
  }
  if (const auto extras = parser.remaining(); !extras.empty()) {
    // The name is cut at '=', so "--colour=1,2,3" is reported as unknown option --colour.
    error = "unknown option " + extras.front().substr(0, extras.front().find('=')) + HelpHint;
    return std::nullopt;
  }
  // --animate and --frames must come together: an animation with Frames 0, or Frames without an
  // animation, is refused.
  if (options.Animation.has_value() != (options.Frames != 0)) {
    error = std::string(options.Animation ? "--animate needs --frames K"
                                          : "--frames goes with --animate") +
            HelpHint;
    return std::nullopt;
  }
  // The flags add as 0 or 1, so a sum above 1 means two or three of the evaluation modes were
  // asked for.
  if (options.Eval + options.EvalBox + options.EvalGradient > 1) {
    error = std::string("--eval, --eval-box and --eval-gradient exclude each other") + HelpHint;
    return std::nullopt;
  }
  // The count moves into the animation only now, once both options are known to be present.
  if (options.Animation) options.Animation->Frames = options.Frames;
  // The picture is drawn at K times each side: 3000x2000 with --antialias 3 draws 9000 on its
  // larger side, refused when that passes DrawnSideMax.
  if (std::max(options.PictureWidth, options.PictureHeight) * options.Antialias > DrawnSideMax) {
    error = "--antialias " + std::to_string(options.Antialias) + " would draw " +
            std::to_string(options.PictureWidth * options.Antialias) + "x" +
            std::to_string(options.PictureHeight * options.Antialias) +
            " pixels; the drawn picture may have at most 8192 on a side" + HelpHint;
    return std::nullopt;
  }
  return options;
}

// Reverses TakeScene; the caller supplies the upper y's text, which the options do not hold. An
// unset surface colour becomes DefaultSurfaceColor, and TwoSided holds exactly when an inside
// colour was given, the inside colour otherwise being DefaultInsideColor.
TScene SceneOfOptions(const TRenderOptions& options, const std::string& windowY2Text) {
  TScene scene;
  scene.FieldTexts = options.FieldTexts;
  scene.Text(TPanelField::WindowY2) = windowY2Text;
  scene.ShowAxes = options.ShowAxes;
  scene.AxisLabels = options.AxisLabels;
  scene.SkipUndefined = options.SkipUndefined;
  scene.Look = options.Look;
  scene.ParameterTexts = options.ParameterTexts;
  scene.SliderMinTexts = options.SliderMinTexts;
  scene.SliderMaxTexts = options.SliderMaxTexts;
  scene.SurfaceColor = options.SurfaceColor.value_or(DefaultSurfaceColor);
  scene.TwoSided = options.InsideColor.has_value();
  scene.InsideColor = options.InsideColor.value_or(DefaultInsideColor);
  scene.Border = options.Border;
  scene.PictureWidth = options.PictureWidth;
  scene.PictureHeight = options.PictureHeight;
  return scene;
}

// Runs the same declarations against a throwaway parser and options and never parses, so the help
// lists exactly the options ParseRenderOptions knows, in declaration order.
std::vector<TOptionHelp> RenderOptionHelp() {
  TRenderOptions options;
  CLI::App parser;
  // Removing the built-in help flag keeps the declared -h,--help from clashing with it.
  parser.set_help_flag();
  TOptionTable table(parser, options);
  DeclareOptions(table, options);
  return std::move(table).Help();
}

namespace {

// The column where every description starts: RenderHelpText pads the names to it and AppendWrapped
// wraps back to it.
constexpr std::size_t HelpColumn = 28;

// Appends text in lines of at most Width columns, each indented to the description column.
void AppendWrapped(std::string& text, std::string_view words, std::size_t firstColumn) {
  constexpr std::size_t Width = 79;
  std::size_t column = firstColumn;
  while (!words.empty()) {
    // end is the length of the next word, or of all that is left when no blank remains.
    const std::size_t end = std::min(words.find(' '), words.size());
    // The first word at HelpColumn goes on without a blank; after it, a word that would pass
    // column 79 with its blank starts a new line: at column 75 a five-letter word needs 81 and
    // wraps, a three-letter one ends at 79 and stays.
    if (column > HelpColumn && column + 1 + end > Width) {
      text += "\n" + std::string(HelpColumn, ' ');
      column = HelpColumn;
    } else if (column > HelpColumn) {
      text += ' ';
      ++column;
    }
    text += words.substr(0, end);
    column += end;
    // Skips the word and one blank; min keeps the last word from stepping past the end.
    words.remove_prefix(std::min(end + 1, words.size()));
  }
  text += '\n';
}

}  // namespace

namespace {

// Paragraph in lines of at most 79 columns, broken at blanks.
std::string Wrapped(std::string_view paragraph) {
  std::string text, line;
  while (!paragraph.empty()) {
    const std::size_t end = std::min(paragraph.find(' '), paragraph.size());
    // A word opens a new line only when the current line is not empty, so a word longer than 79
    // still stands whole on a line of its own; an empty paragraph gives a lone newline.
    if (!line.empty() && line.size() + 1 + end > 79) {
      text += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(paragraph.substr(0, end));
    paragraph.remove_prefix(std::min(end + 1, paragraph.size()));
  }
  return text + line + "\n";
}

}  // namespace

std::string RenderHelpText() {
  // The usage line and the wrapped description come first, then the options by group, then the
  // exit status.
  std::string text = "usage: tsurf-render [OPTION]...\n\n" + Wrapped(RenderDescription);
  std::string group;
  for (const TOptionHelp& option : RenderOptionHelp()) {
    // A heading is written whenever the group differs from the previous option's, so a group's
    // options must be declared together to get one heading.
    if (option.Group != group) {
      group = option.Group;
      text += "\n" + group + ":\n";
    }
    std::string line = "  " + option.Names + (option.Value.empty() ? "" : " " + option.Value);
    // Names must end at least two blanks before HelpColumn or the description starts on the next
    // line: "  --scene FILE" (14 characters) is padded to 28, while a 27-character entry breaks.
    line += line.size() + 2 <= HelpColumn ? std::string(HelpColumn - line.size(), ' ')
                                          : "\n" + std::string(HelpColumn, ' ');
    text += line;
    // Either way the line now ends at HelpColumn, where the description's first word goes on
    // without a blank.
    AppendWrapped(text, option.Meaning, HelpColumn);
    std::string details;
    // A menu item's own dots end the sentence ("File > Open Scene...").
    if (!option.Panel.empty()) {
      details = "Panel: " + option.Panel + (option.Panel.ends_with('.') ? "" : ".");
    }
    // --look thus gets "Panel: View > Fine Surface (the view window). Default: mesh."; -h,--help
    // has neither and gets no detail line.
    if (!option.Default.empty()) {
      details += (details.empty() ? "" : " ") + std::string("Default: ") + option.Default + ".";
    }
    if (!details.empty()) {
      // The detail line is indented here by hand and wrapped from HelpColumn, so its first word
      // follows the blanks directly.
      text += std::string(HelpColumn, ' ');
      AppendWrapped(text, details, HelpColumn);
    }
  }
  // The exit status paragraph ends the help, wrapped like the description.
  text += "\n" + Wrapped(std::string("Exit status: ") + RenderExitStatus);
  return text;
}

}  // namespace tsurf
