/*
 * Runs the command-line renderer as a child process through the fixture's Render helper and checks
 * its exit status, stdout, stderr and the files it writes. Several tests rebuild the same picture
 * in-process with TDraw3D, TSurfaceRun and a TFakePanel, then compare bytes, which ties the
 * command's output to the core run. Every file lives under the fixture's directory through File().
 * Tests that need resource limits put a shell prefix or a whole shell command around the program.
 * In the tables, rejected options and unreadable or unwritable files give status 1, failures of
 * the run itself give 2, and notes leave 0.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "FakePanel.h"
#include "RenderCommand.h"
#include "run/SurfaceRun.h"

namespace tsurf {
namespace {

using RenderCli = testing::TRenderCommandTest;
using testing::ReadFile;

// Each row renders through the command and again in-process with the same colour and border rule,
// and requires the two pictures to be equal byte for byte.
TEST_F(RenderCli, PictureEqualsTheCoreRunAtTheSameInputs) {
  // The surface reaches past the border: clipped by default, dropped on request.
  const struct {
    std::vector<std::string> Border;
    // The rule the in-process draw must use so that its picture matches what the row's options
    // produce.
    TBorder Rule;
  } rows[] = {{{}, TBorder::Clip}, {{"--border", "drop"}, TBorder::Drop}};
  // One 500 x 500 x 3 byte picture per row, kept so the two border rules can be compared at the
  // end.
  std::vector<std::vector<std::uint8_t>> pictures;
  for (const auto& row : rows) {
    // Mixes "--dist=20" with options whose values come as separate words, so both forms are taken.
    std::vector<std::string> arguments = {"--formula", "x^2-y^2/2-2z", "--axes",  "--window-x1",
                                          "-5",        "--dist=20",    "--color", "200,100,50",
                                          "-o",        File("p.ppm")};
    // The row's border options go last, after the options both rows share.
    arguments.insert(arguments.end(), row.Border.begin(), row.Border.end());
    const auto result = Render(arguments);
    ASSERT_EQ(result.Status, 0) << result.Err;
    TDraw3D draw;
    draw.SurfaceColor = {200, 100, 50};
    draw.Border = row.Rule;
    // 500 x 500 is the size the command draws when no --size is given, as the next test confirms.
    draw.InitImage(500, 500);
    TSurfaceRun run;
    // The y2 the panel derives for x1 = -5, x2 = 4, y1 = -4 on a 500 x 500 picture.
    const auto panel = testing::TFakePanel()
                           .Set(TPanelField::Formula, "x^2-y^2/2-2z")
                           .Set(TPanelField::WindowX1, "-5")
                           .Set(TPanelField::WindowY2, "5.00")
                           .Set(TPanelField::CenterDist, "20")
                           .SetShowAxes(true);
    // The run must reach Finished, or the bytes copied below would not be a full picture.
    ASSERT_EQ(run.Plocha(panel, draw).End, TRunEnd::Finished);
    // Three bytes per pixel. The comparison is against whatever PpmAsBgr returns for the written
    // file.
    pictures.emplace_back(draw.Image.Bytes(), draw.Image.Bytes() + 500 * 500 * 3);
    EXPECT_TRUE(PpmAsBgr(File("p.ppm")) == pictures.back()) << static_cast<int>(row.Rule);
  }
  // If the border option had no effect, both rows would produce the same bytes.
  EXPECT_NE(pictures[0], pictures[1]);
}

// First pins --size 500x500 to the default picture. Then a wide picture is compared with a core
// run whose upper window edge is raised to keep the shape: 8 x 360 / 640 = 4.5, and -4 + 4.5 =
// 0.5.
TEST_F(RenderCli, SizeDrawsAtThatSizeWithTheUpperEdgeFollowingItsShape) {
  ASSERT_EQ(Render({"-o", File("default.ppm")}).Status, 0);
  ASSERT_EQ(Render({"--size", "500x500", "-o", File("square.ppm")}).Status, 0);
  EXPECT_EQ(ReadFile(File("default.ppm")), ReadFile(File("square.ppm")));

  const auto result = Render({"--size", "640x360", "-o", File("wide.ppm")});
  ASSERT_EQ(result.Status, 0) << result.Err;
  TDraw3D draw;
  draw.SurfaceColor = DefaultSurfaceColor;
  draw.InitImage(640, 360);
  draw.InitMemoryImage(640, 360);
  TSurfaceRun run;
  // y2 = -4 + 8 x 360 / 640.
  ASSERT_EQ(run.Plocha(testing::TFakePanel().Set(TPanelField::WindowY2, "0.50"), draw).End,
            TRunEnd::Finished);
  const std::vector<std::uint8_t> core(draw.Image.Bytes(), draw.Image.Bytes() + 640 * 360 * 3);
  // Passes 640 x 360 so the file is read at the same size as the core buffer.
  EXPECT_TRUE(PpmAsBgr(File("wide.ppm"), 640, 360) == core);
}

// The fixed part of the stats belongs to the default run: 25 nodes per axis, 1728 triangles, and
// 25 x 25 x 25 = 15625 nodes, none undefined. Timings vary, so only the names of the "ms" keys are
// checked.
TEST_F(RenderCli, PngHasItsSignatureAndStatsAreJson) {
  const auto result = Render({"-o", File("p.png"), "--stats"});
  ASSERT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(ReadFile(File("p.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
  const std::string head =
      "{\"nodes\":[25,25,25],\"triangles\":1728,\"error\":null,\"notes\":[],"
      "\"undefined_nodes\":{\"count\":0,\"nodes\":15625,\"by_message\":{}},\"ms\":{";
  EXPECT_EQ(result.Out.substr(0, head.size()), head);
  for (const char* key :
       {"\"parameters\":", "\"sampling\":", "\"polygonising\":", "\"drawing\":", "\"total\":"}) {
    EXPECT_NE(result.Out.find(key), std::string::npos) << key;
  }
  // The "ms" object closes, then the outer object, followed by one newline; this puts "ms" last.
  EXPECT_EQ(result.Out.substr(result.Out.size() - 3), "}}\n");
}

// Table-driven. Each row gives arguments, the expected status, a part of stderr and a part of
// stdout.
TEST_F(RenderCli, ExitStatusAndMessages) {
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
    int Status;
    const char* ErrorPart;
    // Text expected in the --stats output. The status 2 rows show the stats are still printed when
    // a run fails, with "nodes":null when a field could not be read.
    const char* StatsPart;
  } rows[] = {
      {"unknown option", {"--frobnicate"}, 1, "unknown option --frobnicate", ""},
      {"missing value", {"--nodes"}, 1, "--nodes needs a value", ""},
      {"flag with a value", {"--axes=1"}, 1, "takes no value", ""},
      {"short colour", {"--color", "1,2"}, 1, "--color", ""},
      {"colour out of range", {"--color", "1,2,256"}, 1, "--color", ""},
      {"picture type", {"-o", "x.bmp"}, 1, ".png or .ppm", ""},
      {"mesh type", {"--mesh", "x.dxf"}, 1, ".ply, .obj, .stl or .3mf", ""},
      {"drawn triangles type", {"--triangles", "x.3mf"}, 1, ".ply, .obj or .stl", ""},
      {"mesh scale zero", {"--mesh-scale", "0"}, 1, "--mesh-scale needs a positive number", ""},
      {"mesh scale not a number", {"--mesh-scale", "2mm"}, 1, "not \"2mm\"", ""},
      {"mesh closed with a value", {"--mesh-closed=yes"}, 1, "takes no value", ""},
      {"mesh tolerance zero",
       {"--mesh-tolerance", "0"},
       1,
       "--mesh-tolerance needs a positive number of box units for the deviation, not \"0\"",
       ""},
      {"mesh tolerance not a number", {"--mesh-tolerance", "1mm"}, 1, "not \"1mm\"", ""},
      {"mesh tolerance negative", {"--mesh-tolerance", "-0.1"}, 1, "--mesh-tolerance needs", ""},
      {"border rule", {"--border", "cut"}, 1, "--border needs clip or drop, not \"cut\"", ""},
      {"one node",
       {"--nodes", "1", "--stats"},
       2,
       "Floating point division by zero.",
       "\"nodes\":null,\"triangles\":0,\"error\":\"Floating point division by zero.\""},
      {"field not a number",
       {"--def-x1", "abc", "--stats"},
       2,
       "Definition Set x (lower): \"abc\" is not a number.",
       "\"nodes\":null"},
      {"too many nodes", {"--nodes", "102", "--stats"}, 2, "", "\"nodes\":[102,102,102]"},
      {"malformed formula", {"--formula", "X Y"}, 2, "position", ""},
      {"undefined nodes",
       {"--formula", "ln(x)+y", "--nodes", "11", "--stats"},
       0,
       "",
       "\"triangles\":240,\"error\":null,\"notes\":[],\"undefined_nodes\":{\"count\":726,"
       "\"nodes\":1331,\"by_message\":{\"Z\xc3\xa1porn\xc3\xbd argument logaritmu\":726}}"},
      {"undefined cells left out",
       {"--formula", "ln(x)+y", "--nodes", "11", "--skip-undefined", "--stats"},
       0,
       "",
       "\"triangles\":120,"},
      {"a note leaves the status as it is",
       {"--formula", "x^2-y^2/2-2z", "--stats"},
       0,
       "note: \"2z\" at position 11 is read as 2: write 2*z\n",
       "\"notes\":[\"\\\"2z\\\" at position 11 is read as 2: write 2*z\"]"},
      {"character the code page lacks",
       {"--formula", "x\xc2\xb2", "--stats"},
       2,
       "tsurf-render: Syntax error: character \"\xc2\xb2\" at position 2 is not part of a "
       "formula\n",
       "\"error\":\"Syntax error: character \\\"\xc2\xb2\\\" at position 2"},
      {"overflowing field", {"--dist", "1e999"}, 2, "Floating point overflow.", ""},
      {"time limit of zero", {"--time-limit", "0"}, 1, "--time-limit needs a positive number", ""},
      {"time limit not a number", {"--time-limit", "1s"}, 1, "--time-limit needs", ""},
      {"value that looks like an option", {"--def-x1", "-3", "--formula", "-x^2+1"}, 0, "", ""},
      {"size without a height", {"--size", "500"}, 1, "--size needs WxH", ""},
      {"size of no pixels", {"--size", "0x500"}, 1, "--size needs WxH", ""},
      {"size beyond 8192", {"--size", "500x8193"}, 1, "--size needs WxH", ""},
      {"size that is no number", {"--size", "ax5"}, 1, "--size needs WxH", ""},
  };
  for (const auto& row : rows) {
    const auto result = Render(row.Arguments);
    EXPECT_EQ(result.Status, row.Status) << row.Name << ": " << result.Err;
    // Searching for an empty string returns 0, never npos, so an empty ErrorPart or StatsPart
    // always passes.
    EXPECT_NE(result.Err.find(row.ErrorPart), std::string::npos) << row.Name << ": " << result.Err;
    EXPECT_NE(result.Out.find(row.StatsPart), std::string::npos) << row.Name << ": " << result.Out;
    // Only rejected options (status 1) must point to --help; run failures (status 2) are not
    // checked for it.
    if (row.Status == 1) {
      EXPECT_TRUE(result.Err.ends_with("; see --help\n")) << row.Name;
    }
  }
}

// Under an address-space limit, a grid of fine waves at 101 nodes would need 3999402 triangles.
// The run must fail with status 2, name that count, report 0 triangles and still leave a picture
// file. The default cylinder at 101 nodes, 26400 triangles, must still finish under the same
// limit.
TEST_F(RenderCli, AGridWhoseTrianglesFindNoMemoryIsRefusedWithTheirCount) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime cannot start within a limited address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "a sanitizer's runtime cannot start within a limited address space";
#endif
#endif
  // 200 MB of address space: room for a run of the default cylinder at N = 101, not for the
  // four million triangles of the finest waves a grid can hold.
  const std::string limit = "ulimit -v 200000; exec ";
  // The empty second argument gives no standard input. The third is put before the command, so the
  // shell lowers the limit and then execs the program in its own place, and the status seen is the
  // program's.
  const auto refused = Render({"--formula", "sin(157*x)*sin(157*y)*sin(157*z)", "--nodes", "101",
                               "-o", File("waves.png").string(), "--stats"},
                              "", limit);
  EXPECT_EQ(refused.Status, 2) << refused.Err;
  EXPECT_EQ(refused.Err,
            "tsurf-render: The surface cannot be drawn: not enough memory for 3999402 "
            "triangles.\n");
  EXPECT_NE(refused.Out.find("\"triangles\":0,"), std::string::npos) << refused.Out;
  // A refused run still writes its picture, as it leaves it.
  EXPECT_TRUE(std::filesystem::exists(File("waves.png")));
  const auto finished = Render({"--nodes", "101", "--stats"}, "", limit);
  EXPECT_EQ(finished.Status, 0) << finished.Err;
  EXPECT_NE(finished.Out.find("\"triangles\":26400,"), std::string::npos) << finished.Out;
}

// Reads the help text line by line. For each option it checks the parser's answer to the option
// given bare, or given "=1". The word after the name decides which check applies: "N" or "VALUE"
// has no lowercase letter and marks a value, while "draw" in "--axes   draw ..." starts the
// meaning and marks a flag.
TEST_F(RenderCli, HelpDescribesEachOptionAsTheParserTakesIt) {
  const auto help = Render({"--help"});
  ASSERT_EQ(help.Status, 0);
  EXPECT_EQ(Render({"-h"}).Out, help.Out);
  std::istringstream lines(help.Out);
  std::string line;
  std::vector<std::string> seen;
  while (std::getline(lines, line)) {
    // An option's line: "  --name VALUE   meaning" or "  -o, --name VALUE   meaning".
    if (!line.starts_with("  -")) continue;
    std::istringstream words(line);
    std::string name, value;
    words >> name;
    // "-o, --output FILE": a first word ending in a comma is the short form, and the long name
    // follows it.
    if (name.ends_with(",")) words >> name;
    words >> value;
    const bool takesValue =
        !value.empty() && value.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
    seen.push_back(name);
    // --help and --version print and exit, so the value check does not apply to them.
    if (name == "--help" || name == "--version") continue;
    // Computed for every option but only read in the value branch.
    const auto bare = Render({name});
    if (takesValue) {
      EXPECT_EQ(bare.Err, "tsurf-render: option " + name + " needs a value; see --help\n") << name;
    } else {
      EXPECT_EQ(Render({name + "=1"}).Err,
                "tsurf-render: option " + name + " takes no value; see --help\n")
          << name;
    }
  }
  // The panel's fields each name their field and design text.
  for (const char* field : {"--formula TEXT", "--nodes N", "--dist NUMBER", "--window-y1 NUMBER"}) {
    // Each panel field's entry runs from its line up to the next line that starts with "  -". For
    // the last option, next is npos and substr takes the rest of the text.
    const auto at = help.Out.find(std::string("  ") + field);
    ASSERT_NE(at, std::string::npos) << field;
    const auto next = help.Out.find("\n  -", at + 1);
    const std::string entry = help.Out.substr(at, next - at);
    EXPECT_NE(entry.find("Panel: "), std::string::npos) << entry;
    EXPECT_NE(entry.find("Default: \""), std::string::npos) << entry;
  }
  // Each option here must have been parsed from some help line. If a line's layout changed and the
  // parser above missed it, the option would fail this check.
  for (const char* name : {"--formula", "--def-x1", "--def-z2", "--transparency", "--alfa",
                           "--light-beta", "--window-x2", "--axes", "--color", "--output", "--mesh",
                           "--grid", "--stats", "--eval", "--help", "--version"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), name), seen.end()) << name;
  }
}

// Longer than the 128 KB one argument may be: from a file (one trailing newline dropped)
// and from standard input, the same grid as the short formula it adds nothing to.
TEST_F(RenderCli, LongFormulaFromAFileOrStandardInput) {
  // Each "+0" leaves the function unchanged, so the grid must equal the default run's grid at the
  // same 5 nodes.
  std::string formula = "x^2+y^2-1";
  while (formula.size() < 400000) formula += "+0";
  std::ofstream(File("f.txt"), std::ios::binary) << formula << "\n";
  // The reference grid comes from the default formula, with no --formula given.
  ASSERT_EQ(Render({"--nodes", "5", "--grid", File("short.bin")}).Status, 0);
  const auto fromFile =
      Render({"--nodes", "5", "--formula-file", File("f.txt"), "--grid", File("file.bin")});
  ASSERT_EQ(fromFile.Status, 0) << fromFile.Err;
  // "-" reads the formula from standard input. The trailing "\r\n" must be dropped too for the
  // grid to match.
  const auto fromInput = Render(
      {"--formula-file", "-", "--nodes", "5", "--grid", File("input.bin")}, formula + "\r\n");
  ASSERT_EQ(fromInput.Status, 0) << fromInput.Err;
  EXPECT_EQ(ReadFile(File("file.bin")), ReadFile(File("short.bin")));
  EXPECT_EQ(ReadFile(File("input.bin")), ReadFile(File("short.bin")));

  // The later of --formula and --formula-file wins; the file's newline would be a syntax fault.
  std::ofstream(File("g.txt"), std::ios::binary) << "x^2+y^2-4\n";
  // "(x" comes last and replaces the file's formula, so the run fails with a syntax error, status
  // 2.
  EXPECT_EQ(Render({"--formula-file", File("g.txt"), "--formula", "(x"}).Status, 2);
  // Here the file comes last; its formula, with the newline dropped, runs with status 0.
  EXPECT_EQ(Render({"--formula", "(x", "--formula-file", File("g.txt")}).Status, 0);

  // A formula file that cannot be opened is status 1, with its path and the system's message.
  const auto missing = Render({"--formula-file", File("none.txt")});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Err,
            "tsurf-render: " + File("none.txt").string() + ": No such file or directory\n");
}

// A run still sampling at the deadline stops at its next layer: the message, status 2, and
// the earlier picture left as it was.
TEST_F(RenderCli, TimeLimitStopsARunWithinTheLimitAndOneLayer) {
  // Ten terms that multiply to zero add evaluation cost without changing the surface, so each
  // layer takes measurable time.
  std::string formula = "x^2+y^2-1";
  for (int term = 0; term < 10; ++term) formula += "+sin(x*y*z)*0";
  // Two layers of 101 x 101 nodes, taken side by side: the time of one layer.
  const auto layer = Render(
      {"--formula", formula, "--nodes", "101", "--def-z1", "-3", "--def-z2", "-2.9", "--stats"});
  ASSERT_EQ(layer.Status, 0) << layer.Err;
  // Finds "key": and parses the number after it. The offset strlen(key) + 3 skips the two quotes
  // and the colon; for "total" that is 8 characters. A missing key gives -1.
  const auto milliseconds = [](const std::string& stats, const char* key) {
    const auto at = stats.find(std::string("\"") + key + "\":");
    return at == std::string::npos ? -1.0 : std::stod(stats.substr(at + std::strlen(key) + 3));
  };
  const double layerMs = milliseconds(layer.Out, "sampling");
  ASSERT_GT(layerMs, 0) << layer.Out;

  // Known contents the stopped run must leave untouched.
  std::ofstream(File("p.png"), std::ios::binary) << "earlier";
  const auto stopped = Render({"--formula", formula, "--nodes", "101", "--time-limit", "0.3", "-o",
                               File("p.png"), "--stats"});
  EXPECT_EQ(stopped.Status, 2);
  EXPECT_EQ(stopped.Err, "tsurf-render: The run took longer than 0.3 s and was stopped.\n");
  EXPECT_EQ(ReadFile(File("p.png")), "earlier");
  // Room for a busy machine (the suite runs two tests at a time on two cores, and the
  // layer above was timed in another process): a run that went on to its end would take
  // some fifty times layerMs.
  // The limit runs from before the render target is made, a few milliseconds before the
  // run's own clock starts (3 ms in the sanitizer build).
  const double totalMs = milliseconds(stopped.Out, "total");
  // The lower bound allows 50 ms less than the limit, since the limit starts a few milliseconds
  // before the run's own clock.
  EXPECT_GE(totalMs, 300 - 50) << stopped.Out;
  // With layerMs = 20, the bound is 300 + 40 + 600 = 940 ms, below the roughly 1000 ms a full run
  // of fifty layers would take.
  EXPECT_LE(totalMs, 300 + 2 * layerMs + 600) << stopped.Out << " one layer: " << layerMs;
}

// A scene saved from options gives the same picture as the options; options after --scene
// replace what it sets, options before it are replaced.
TEST_F(RenderCli, SceneRoundTripAndLaterOptionsOverrideIt) {
  // Covers a formula with a parameter, flags, a colour, a size and view angles, so the saved scene
  // has to carry each kind.
  const std::vector<std::string> inputs = {
      "--formula", "x^2-y^2/2-a*z", "--param",     "a=2",     "--skip-undefined",
      "--axes",    "--nodes",       "30",          "--color", "200,100,50",
      "--size",    "300x200",       "--window-x1", "-5",      "--alfa",
      "40"};
  std::vector<std::string> saving = inputs;
  saving.insert(saving.end(),
                {"--save-scene", File("s.json").string(), "-o", File("a.ppm").string()});
  // One run both saves the scene and draws the picture it is compared against.
  ASSERT_EQ(Render(saving).Status, 0);
  ASSERT_EQ(Render({"--scene", File("s.json"), "-o", File("b.ppm")}).Status, 0);
  EXPECT_EQ(ReadFile(File("b.ppm")), ReadFile(File("a.ppm")));

  // The stats begin with {"nodes": so the node list's "[" sits at offset 9. A list starting "[12,"
  // there means --nodes after --scene took effect, and "[30," means the scene's value replaced an
  // earlier --nodes.
  EXPECT_EQ(Render({"--scene", File("s.json"), "--nodes", "12", "--stats"}).Out.find("[12,"), 9u);
  EXPECT_EQ(Render({"--nodes", "12", "--scene", File("s.json"), "--stats"}).Out.find("[30,"), 9u);

  // A scene with keys this program does not know runs, with a note naming them.
  std::ofstream(File("n.json")) << "{\"formula\": \"x^2+y^2-4\", \"later\": 1}";
  // Column 26 is the opening quote of "later", counted from 1 at the brace. Likewise column 2
  // below is the quote of "nodes".
  const auto noted = Render({"--scene", File("n.json")});
  EXPECT_EQ(noted.Status, 0);
  EXPECT_EQ(noted.Err, "note: " + File("n.json").string() +
                           ": line 1, column 26: key \"later\": unknown key, ignored\n");
  std::ofstream(File("bad.json")) << "{\"nodes\": [25]}";
  // A scene that cannot be read is status 1 and no picture is made, unlike runs refused with
  // status 2.
  const auto refused = Render({"--scene", File("bad.json"), "-o", File("c.png")});
  EXPECT_EQ(refused.Status, 1);
  EXPECT_EQ(refused.Err,
            "tsurf-render: " + File("bad.json").string() +
                ": line 1, column 2: key \"nodes\": must be a string or a number, not a list\n");
  EXPECT_FALSE(std::filesystem::exists(File("c.png")));
}

// The axes' names are written only with the axes, and a scene keeps the choice.
TEST_F(RenderCli, AxisLabelsGoWithTheAxesAndIntoScenes) {
  const std::vector<std::string> size = {"--size", "160x120"};
  // Puts the size first and the output last, requires status 0, and returns the written picture's
  // bytes.
  const auto render = [&](std::vector<std::string> arguments, const char* name) {
    arguments.insert(arguments.begin(), size.begin(), size.end());
    arguments.insert(arguments.end(), {"-o", File(name).string()});
    const auto result = Render(arguments);
    EXPECT_EQ(result.Status, 0) << result.Err;
    return ReadFile(File(name));
  };
  const std::string axes = render({"--axes"}, "axes.ppm");
  const std::string labelled =
      render({"--axes", "--axis-labels", "--save-scene", File("s.json").string()}, "named.ppm");
  EXPECT_NE(labelled, axes);
  // Asking for labels without axes draws nothing extra.
  EXPECT_EQ(render({"--axis-labels"}, "alone.ppm"), render({}, "plain.ppm"));
  EXPECT_NE(ReadFile(File("s.json")).find("\"axis_labels\": true"), std::string::npos);
  // The scene brings back both the axes and their labels, so the picture matches the labelled one.
  EXPECT_EQ(render({"--scene", File("s.json").string()}, "scene.ppm"), labelled);
}

// A scene written by hand may give a number field as a JSON number: it runs as the text a
// field shows for that number (the shortest that reads back as the same double) would,
// picture, message and exit status alike.
TEST_F(RenderCli, NumbersInAScenePassAsTheirTexts) {
  // Each row gives one scene with JSON numbers and one with the texts those numbers should become.
  // The two must agree in status, messages and picture.
  const struct {
    const char* Name;
    const char* Numbers;
    const char* Strings;
  } rows[] = {
      {"whole and fractional", R"("nodes": 30, "transparency": 25.5, "alfa": 45, "beta": -20)",
       R"("nodes": "30", "transparency": "25.5", "alfa": "45", "beta": "-20")"},
      {"exponents and trailing zeros",
       R"("dist": 1.5e1, "window_x1": -5.0, "light_alfa": 1e-7, "def_z2": 2.50)",
       R"("dist": "15", "window_x1": "-5", "light_alfa": "1e-07", "def_z2": "2.5")"},
      {"a sum that is no short decimal, and a parameter",
       R"("formula": "x^2+y^2-z^2-a", "param_a": 0.30000000000000004, "window_y1": -3)",
       R"("formula": "x^2+y^2-z^2-a", "param_a": "0.30000000000000004", "window_y1": "-3")"},
      {"refused alike: no whole number of nodes", R"("nodes": 30.5)", R"("nodes": "30.5")"},
      {"refused alike: too many nodes", R"("nodes": 1000)", R"("nodes": "1000")"},
      // The shortest text of a million is "1e+06", which is no whole number.
      {"refused alike: a million nodes", R"("nodes": 1000000)", R"("nodes": "1e+06")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // Both files are rewritten on every row, with a shared size list and axes turned on.
    const std::string common = R"({"size": [120, 90], "axes": true, )";
    std::ofstream(File("numbers.json")) << common << row.Numbers << "}";
    std::ofstream(File("strings.json")) << common << row.Strings << "}";
    const auto numbers = Render({"--scene", File("numbers.json"), "-o", File("n.ppm")});
    const auto strings = Render({"--scene", File("strings.json"), "-o", File("s.ppm")});
    EXPECT_EQ(numbers.Status, strings.Status);
    EXPECT_EQ(numbers.Err, strings.Err);
    EXPECT_EQ(ReadFile(File("n.ppm")), ReadFile(File("s.ppm")));
    // Refused runs also write a picture, so the comparison above never compares two missing files
    // as equal.
    EXPECT_FALSE(ReadFile(File("n.ppm")).empty());
  }
}

// The scene is written even though the run is refused. Loading it repeats the same refusal with
// the same message.
TEST_F(RenderCli, SceneIsSavedEvenWhenTheRunIsRefused) {
  ASSERT_EQ(Render({"--def-x1", "abc", "--save-scene", File("r.json")}).Status, 2);
  const auto again = Render({"--scene", File("r.json")});
  EXPECT_EQ(again.Status, 2);
  EXPECT_EQ(again.Err, "tsurf-render: Definition Set x (lower): \"abc\" is not a number.\n");
}

// Writing into a folder that does not exist is status 1, with the path and the system's message.
TEST_F(RenderCli, UnwritableFileIsAnErrorWithItsPath) {
  const std::string path = File("missing-folder/p.png");
  const auto result = Render({"-o", path});
  EXPECT_EQ(result.Status, 1);
  EXPECT_NE(result.Err.find(path + ": No such file or directory"), std::string::npos) << result.Err;
}

TEST_F(RenderCli, PictureOfARefusedRunIsAsTheRunLeftIt) {
  // Refused while reading: the new picture, all white. Refused later: the cleared background.
  ASSERT_EQ(Render({"--transparency", "x", "-o", File("white.ppm")}).Status, 2);
  ASSERT_EQ(Render({"--formula", "(x", "-o", File("clear.ppm")}).Status, 2);
  const auto white = PpmAsBgr(File("white.ppm"));
  const auto clear = PpmAsBgr(File("clear.ppm"));
  // Steps one pixel (three bytes) at a time and checks the first and third byte; the middle byte
  // is not checked. Both files have the default size, so the index stays inside clear as well.
  for (std::size_t i = 0; i < white.size(); i += 3) {
    ASSERT_EQ(white[i], 255);
    ASSERT_EQ(clear[i], 230);
    ASSERT_EQ(clear[i + 2], 255);
  }
}

// Each input line "x y z" gives its value, a tab and the message, and blank lines are skipped: in
// the first row four lines give three outputs, and 0.5 0.5 9 gives 0.25 + 0.25 - 1 = -0.5. Only
// the start of the output is compared.
TEST_F(RenderCli, EvalPrintsValueAndMessagePerLine) {
  const struct {
    const char* Formula;
    const char* Input;
    const char* Output;
  } rows[] = {
      {"x^2+y^2-1", "1 0 0\n0 0 0\n\n0.5 0.5 9\n", "0\t\n-1\t\n-0.5\t\n"},
      {"ln(x)", "0 0 0\n", "1e+20\tZáporný argument logaritmu\n"},
      {"1/x", "2e-12 0 0\n", "500000000000\t\n"},
      {"X Y", "1 2 3\n", "1e+20\tSYNTAX: "},
      {"exp(1000)", "0 0 0\n", "nan\tFAULT: Floating point overflow\n"},
      {"0^(-1)", "0 0 0\n", "nan\tFAULT: Floating point division by zero\n"},
      {"\xc8(x)", "0 0 0\n", "0\t\n"},  // byte 200 is the sine's code
  };
  for (const auto& row : rows) {
    const auto result = Render({"--eval", "--formula", row.Formula}, row.Input);
    EXPECT_EQ(result.Status, 0) << row.Formula << result.Err;
    EXPECT_EQ(result.Out.substr(0, std::strlen(row.Output)), row.Output) << row.Formula;
  }
  // A line with two numbers is rejected with status 1.
  EXPECT_EQ(Render({"--eval"}, "1 2\n").Status, 1);
}

// --eval-box reads x1 x2 y1 y2 z1 z2 and prints the lower bound, upper bound and a verdict:
// x^2+y^2-1 over [-3, 3] gives -1 and 9 + 9 - 1 = 17. --eval-gradient prints the value, the three
// partials and the message: x^2+y*z at (1, 2, 3) gives 7 and (2x, z, y) = (2, 3, 2).
TEST_F(RenderCli, EvalBoxAndEvalGradientPrintOneLinePerInputLine) {
  const struct {
    const char* Mode;
    const char* Formula;
    const char* Input;
    const char* Output;
  } rows[] = {
      {"--eval-box", "x^2+y^2-1", "-3 3 -3 3 -3 3\n\n1 2 0 0 5 5\n", "-1\t17\tok\n0\t3\tok\n"},
      {"--eval-box", "sqrt(x)", "4 -1 0 0 0 0\n", "0\t2\tmay-fail\n"},
      {"--eval-box", "ln(x)", "-2 -1 0 0 0 0\n", "nan\tnan\tfails\n"},
      {"--eval-box", "X Y", "0 1 0 1 0 1\n", "nan\tnan\tfails\n"},
      {"--eval-gradient", "x^2+y*z", "1 2 3\n", "7\t2\t3\t2\t\n"},
      {"--eval-gradient", "abs(x)", "0 0 0\n", "0\t1\t0\t0\t\n"},
      {"--eval-gradient", "ln(x)", "0 0 0\n", "1e+20\t0\t0\t0\tZáporný argument logaritmu\n"},
      {"--eval-gradient", "exp(1000)", "0 0 0\n", "nan\t0\t0\t0\tFAULT: Floating point overflow\n"},
  };
  for (const auto& row : rows) {
    const auto result = Render({row.Mode, "--formula", row.Formula}, row.Input);
    EXPECT_EQ(result.Status, 0) << row.Formula << result.Err;
    EXPECT_EQ(result.Out, row.Output) << row.Formula;
  }
  // A malformed formula in box mode still names the syntax error on stderr.
  const auto malformed = Render({"--eval-box", "--formula", "X Y"}, "0 1 0 1 0 1\n");
  EXPECT_NE(malformed.Err.find("Syntax error"), std::string::npos) << malformed.Err;

  const struct {
    const char* Mode;
    const char* Input;
    const char* Message;
  } refusals[] = {
      {"--eval-box", "0 1 0 1 0 1\n1 2 3\n", "line 2: expected 6 numbers"},
      {"--eval-box", "0 1 0 1 0 inf\n", "line 1: \"inf\" is not a finite number"},
      {"--eval-box", "0 1 0 1 0 1 7\n", "line 1: \"7\" after the 6 numbers"},
      {"--eval-gradient", "\n\n1 2 x\n", "line 3: expected 3 numbers \"x y z\", not \"1 2 x\""},
  };
  for (const auto& refusal : refusals) {
    const auto result = Render({refusal.Mode}, refusal.Input);
    EXPECT_EQ(result.Status, 1) << refusal.Input;
    // Nothing is printed to stdout, not even for a valid line before the bad one. Line numbers
    // count blank lines, as the gradient row shows.
    EXPECT_EQ(result.Out, "") << refusal.Input;
    EXPECT_NE(result.Err.find(refusal.Message), std::string::npos) << result.Err;
  }
  // Two eval modes together are rejected.
  EXPECT_EQ(Render({"--eval", "--eval-box"}, "").Status, 1);
}

// The vertex count 5184 is 1728 x 3, one set of three vertices per triangle in both PLY and OBJ.
TEST_F(RenderCli, MeshFilesAgreeWithEachOtherAndTheGridHasEveryNode) {
  ASSERT_EQ(Render({"--triangles", File("m.ply"), "--grid", File("g.bin")}).Status, 0);
  ASSERT_EQ(Render({"--triangles", File("m.obj")}).Status, 0);
  ASSERT_EQ(Render({"--triangles", File("m.stl")}).Status, 0);
  const std::size_t triangles = 1728;

  // PLY: the header names the counts; the first vertex follows it.
  const std::string ply = ReadFile(File("m.ply"));
  const auto headerEnd = ply.find("end_header\n");
  ASSERT_NE(headerEnd, std::string::npos);
  EXPECT_NE(ply.find("element vertex 5184\n"), std::string::npos);
  EXPECT_NE(ply.find("element face 1728\n"), std::string::npos);
  // 11 is the length of "end_header\n".
  const std::size_t body = headerEnd + 11;
  // Each vertex holds six 8-byte doubles (position and normal). Each face holds a one-byte count
  // and three 4-byte indices: 1728 x 144 + 1728 x 13 bytes.
  EXPECT_EQ(ply.size(), body + triangles * 3 * 6 * 8 + triangles * (1 + 3 * 4));
  double plyFirst[6];
  std::memcpy(plyFirst, ply.data() + body, sizeof plyFirst);

  // OBJ: the same first vertex and normal, printed exactly.
  std::istringstream obj(ReadFile(File("m.obj")));
  std::string line, tag;
  double objFirst[6];
  int vertices = 0, normals = 0, faces = 0;
  while (std::getline(obj, line)) {
    std::istringstream fields(line);
    fields >> tag;
    if (tag == "v" && vertices++ == 0) fields >> objFirst[0] >> objFirst[1] >> objFirst[2];
    if (tag == "vn" && normals++ == 0) fields >> objFirst[3] >> objFirst[4] >> objFirst[5];
    if (tag == "f") ++faces;
  }
  EXPECT_EQ(vertices, 5184);
  EXPECT_EQ(normals, 5184);
  EXPECT_EQ(faces, 1728);
  // OBJ prints each value exactly, so the parsed doubles must equal the binary ones.
  for (int c = 0; c < 6; ++c) EXPECT_EQ(plyFirst[c], objFirst[c]) << c;
  // The cylinder's vertices lie near radius 1 around the z axis.
  EXPECT_NEAR(plyFirst[0] * plyFirst[0] + plyFirst[1] * plyFirst[1], 1.0, 0.1);

  // A binary STL has an 84-byte header with the count, then 50 bytes per triangle.
  EXPECT_EQ(ReadFile(File("m.stl")).size(), 84 + triangles * 50);

  const std::string grid = ReadFile(File("g.bin"));
  ASSERT_EQ(grid.size(), 25u * 25u * 25u * 8u);
  double first, second;
  std::memcpy(&first, grid.data(), 8);
  std::memcpy(&second, grid.data() + 8, 8);
  EXPECT_EQ(first, 17.0);             // f(-3, -3, -3)
  // Over [-3, 3] with 25 nodes, the step is 6 / 24 = 0.25, and 2.75 squared is 7.5625.
  EXPECT_EQ(second, 9 + 7.5625 - 1);  // y varies fastest: f(-3, -2.75, -3)
}

// A sphere of radius 2 scaled by 10 has radius 20, and 4/3 x pi x 8000 is about 33 510, so the
// volume starts with 3.
TEST_F(RenderCli, StatsTellTheExportMesh) {
  const auto result = Render({"--formula", "x^2+y^2+z^2-4", "--mesh", File("s.3mf"),
                              "--mesh-closed", "--mesh-scale", "10", "--stats"});
  ASSERT_EQ(result.Status, 0) << result.Err;
  EXPECT_NE(result.Out.find(",\"closed\":true,\"watertight\":true,\"volume\":3"), std::string::npos)
      << result.Out;  // a ball of radius 20 mm: about 33 000 cubic millimetres
  // The mesh block keeps the stats ending with the two closing braces and a newline.
  EXPECT_EQ(result.Out.substr(result.Out.size() - 3), "}}\n");
  const auto open = Render({"--formula", "x^2+y^2-1", "--mesh", File("c.ply"), "--stats"});
  // The open cylinder is reported as neither closed nor watertight.
  EXPECT_NE(open.Out.find("\"closed\":false,\"watertight\":false"), std::string::npos) << open.Out;
}

// A tolerance writes fewer triangles, fine mesh or grid mesh, and tells the measured
// deviation (in the box's units, whatever the scale) on stderr and in --stats; the closed
// mesh stays watertight.
TEST_F(RenderCli, MeshToleranceWritesFewerTrianglesWithinIt) {
  // Runs once with a finer mesh resolution and once with the grid's own mesh.
  for (const bool fine : {true, false}) {
    std::vector<std::string> arguments{
        "--formula", "x^2+y^2+z^2-4", "--mesh-closed", "--mesh-scale", "10", "--stats"};
    if (fine) arguments.insert(arguments.end(), {"--mesh-resolution", "40"});
    // Both runs share the same arguments; only the second adds the tolerance.
    auto cut = arguments, simplified = arguments;
    cut.insert(cut.end(), {"--mesh", File("cut.ply")});
    simplified.insert(simplified.end(), {"--mesh", File("simple.ply"), "--mesh-tolerance", "0.02"});
    const auto before = Render(cut), after = Render(simplified);
    ASSERT_EQ(before.Status, 0) << before.Err;
    ASSERT_EQ(after.Status, 0) << after.Err;
    const auto stats = nlohmann::json::parse(after.Out);
    const auto triangles = nlohmann::json::parse(before.Out)["mesh"]["triangles"].get<long>();
    EXPECT_EQ(stats["simplified"]["triangles_before"].get<long>(), triangles) << fine;
    // Simplifying must keep fewer than a third of the triangles.
    EXPECT_LT(stats["mesh"]["triangles"].get<long>(), triangles / 3) << fine;
    EXPECT_TRUE(stats["mesh"]["watertight"].get<bool>()) << fine;
    const double deviation = stats["simplified"]["deviation"].get<double>();
    EXPECT_GT(deviation, 0.002) << fine;
    // The measured deviation must stay within the tolerance but above a tenth of it.
    EXPECT_LE(deviation, 0.02) << fine;
    EXPECT_NE(
        after.Err.find(File("simple.ply").string() + ": simplified within 0.02 of the cut mesh: " +
                       std::to_string(stats["mesh"]["triangles"].get<long>()) + " of " +
                       std::to_string(triangles) + " triangles kept, measured deviation"),
        std::string::npos)
        << after.Err;
    // The PLY header's face count matches the count in the stats.
    EXPECT_NE(ReadFile(File("simple.ply"))
                  .find("element face " + std::to_string(stats["mesh"]["triangles"].get<long>())),
              std::string::npos);
  }
}

// The first run writes both files. Each later run fails in a different way: an unreadable node
// count, a syntax error, or an overflow while sampling. Each must end with status 2 and leave both
// files byte for byte as they were.
TEST_F(RenderCli, RunThatDidNotFinishLeavesAnEarlierMeshAsItWas) {
  ASSERT_EQ(Render({"--mesh", File("m.stl"), "--triangles", File("t.ply")}).Status, 0);
  const std::string mesh = ReadFile(File("m.stl")), triangles = ReadFile(File("t.ply"));
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--nodes", "x"}, {"--formula", "(x"}, {"--formula", "exp(1000*x)"}}) {
    auto all = arguments;
    all.insert(all.end(), {"--mesh", File("m.stl"), "--triangles", File("t.ply")});
    const auto result = Render(all);
    EXPECT_EQ(result.Status, 2) << arguments[1];
    EXPECT_NE(result.Err.find(File("m.stl").string() + ": no mesh written, the run did not finish"),
              std::string::npos)
        << result.Err;
    EXPECT_EQ(ReadFile(File("m.stl")), mesh) << arguments[1];
    EXPECT_EQ(ReadFile(File("t.ply")), triangles) << arguments[1];
  }
}

// x^2+y^2+z^2+1 is never below 1, so it has no zero in the box. With --mesh-allow-empty this is
// status 0 and a PLY with no vertices.
TEST_F(RenderCli, SurfaceOutsideTheBoxGivesAnEmptyMeshWhenAllowedAndSaysSo) {
  const auto result = Render({"--formula", "x^2+y^2+z^2+1", "--mesh", File("e.ply"),
                              "--mesh-closed", "--mesh-allow-empty"});
  EXPECT_EQ(result.Status, 0);
  EXPECT_NE(result.Err.find("the surface has no triangles in the box; the mesh is empty"),
            std::string::npos)
      << result.Err;
  EXPECT_NE(ReadFile(File("e.ply")).find("element vertex 0\nproperty float x"), std::string::npos);
}

TEST_F(RenderCli, WriteCutShortKeepsTheEarlierFiles) {
  // A file-size limit of 64 kB stops every write past it with EFBIG, as a full disk would.
  ASSERT_EQ(Render({"--mesh", File("m.obj"), "-o", File("p.ppm")}).Status, 0);
  const std::string mesh = ReadFile(File("m.obj")), picture = ReadFile(File("p.ppm"));
  // trap '' XFSZ ignores the file-size signal, so a write past the limit fails with an error
  // instead of ending the process. Forty nodes make both files larger than the limit.
  const std::string command =
      "trap '' XFSZ; ulimit -f 64; exec " + testing::Quote(TSURF_RENDER_EXE) +
      " --formula 'x^2+y^2+z^2-4' --nodes 40 --mesh " + testing::Quote(File("m.obj")) + " -o " +
      testing::Quote(File("p.ppm")) + " 2>" + testing::Quote(File("err"));
  // The whole command is quoted again for sh -c, and stderr goes to the "err" file.
  const int status = std::system(("sh -c " + testing::Quote(command)).c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string error = ReadFile(File("err"));
  EXPECT_NE(error.find(File("m.obj").string() + ": File too large"), std::string::npos) << error;
  EXPECT_NE(error.find(File("p.ppm").string() + ": File too large"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(File("m.obj")), mesh);
  EXPECT_EQ(ReadFile(File("p.ppm")), picture);
  // No file whose name contains ".tsurf-" may be left in the directory after the failed writes.
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tsurf-"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace tsurf
