/*
 * Checks the scene file, where SceneText writes a TScene as JSON and ParseScene reads text back
 * into a TSceneReading holding Read, Error and Notes. A refusal names the file, line, column and,
 * where one was read, the key. An unknown key only adds a note, and a missing key keeps the design
 * value. A number in the file becomes the shortest text of its double, so a number and its text
 * give the same scene. SceneOfPanel builds a scene from a panel copy, and ReadSceneFile and
 * WriteSceneFile carry scenes through the file system.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "files/InputFile.h"
#include "files/SceneFile.h"

namespace tsurf {
namespace {

TEST(SceneFile, TextReadsBackAsTheSameScene) {
  TScene scene;
  scene.Text(TPanelField::Formula) = "sin(x)+\xc5\xbe\"\\\n";  // UTF-8, quote, backslash, newline
  scene.Text(TPanelField::NodalPoints) = " 40 ";
  scene.Text(TPanelField::DefZ1) = "abc";  // a text the run will refuse is kept as it is
  scene.ShowAxes = true;
  scene.AxisLabels = true;
  scene.SkipUndefined = true;
  scene.Look = TLook::Fine;
  scene.ParameterTexts = {"-2", "1e-3", "pi", ""};
  scene.SliderMinTexts = {"-10", "0", "x", "-3"};
  scene.SliderMaxTexts = {"10", "1e-2", "3", ""};
  scene.SurfaceColor = {1, 2, 255};
  scene.PictureWidth = 8192;
  scene.PictureHeight = 1;
  scene.Border = TBorder::Drop;
  // The name passed to ParseScene only prefixes the messages; nothing is opened.
  const TSceneReading reading = ParseScene(SceneText(scene), "s.json");
  ASSERT_TRUE(reading.Read) << reading.Error;
  EXPECT_EQ(reading.Scene.FieldTexts, scene.FieldTexts);
  EXPECT_TRUE(reading.Scene.ShowAxes);
  EXPECT_TRUE(reading.Scene.AxisLabels);
  EXPECT_TRUE(reading.Scene.SkipUndefined);
  EXPECT_EQ(reading.Scene.Look, TLook::Fine);
  EXPECT_EQ(reading.Scene.ParameterTexts, scene.ParameterTexts);
  EXPECT_EQ(reading.Scene.SliderMinTexts, scene.SliderMinTexts);
  EXPECT_EQ(reading.Scene.SliderMaxTexts, scene.SliderMaxTexts);
  EXPECT_EQ(reading.Scene.SurfaceColor.Red, 1);
  EXPECT_EQ(reading.Scene.SurfaceColor.Blue, 255);
  EXPECT_EQ(reading.Scene.PictureWidth, 8192);
  EXPECT_EQ(reading.Scene.PictureHeight, 1);
  EXPECT_EQ(reading.Scene.Border, TBorder::Drop);
  // A clean round trip leaves no notes, so every key SceneText writes is one ParseScene knows.
  EXPECT_TRUE(reading.Notes.empty());
}

TEST(SceneFile, MissingKeysKeepTheDesignValuesAndUnknownKeysAreNoted) {
  const TSceneReading reading =
      ParseScene("{\"nodes\": \"12\",\n  \"mystery\": [1], \"axes\": true}", "s.json");
  ASSERT_TRUE(reading.Read) << reading.Error;
  const TScene design;
  for (int index = 0; index < PanelFieldCount; ++index) {
    const auto field = static_cast<TPanelField>(index);
    EXPECT_EQ(reading.Scene.Text(field),
              field == TPanelField::NodalPoints ? "12" : design.Text(field));
  }
  EXPECT_TRUE(reading.Scene.ShowAxes);
  EXPECT_EQ(reading.Scene.PictureWidth, 500);
  EXPECT_EQ(reading.Scene.Border, TBorder::Clip);
  // A scene written before the sliders' ends were kept opens with the designed ends.
  EXPECT_EQ(reading.Scene.SliderMinTexts,
            (std::array<std::string, ParameterCount>{"-3", "-3", "-3", "-3"}));
  EXPECT_EQ(reading.Scene.SliderMaxTexts,
            (std::array<std::string, ParameterCount>{"3", "3", "3", "3"}));
  ASSERT_EQ(reading.Notes.size(), 1u);
  EXPECT_EQ(reading.Notes[0], "s.json: line 2, column 3: key \"mystery\": unknown key, ignored");
}

// Syntax errors point at the offending token and name the last key read, while value errors point
// at the key's opening quote. The key with the two-byte UTF-8 name counts as one column, putting
// def_x1 at 23 rather than 24. A huge number kept as the string "1e400" is accepted, but the same
// value as a JSON number is refused.
TEST(SceneFile, BrokenScenesAreRefusedWithLineColumnAndKey) {
  const struct {
    const char* Text;
    const char* Error;
  } rows[] = {
      {"",
       "s.json: line 1, column 1: not JSON: unexpected end of input; expected '[', '{', or a "
       "literal"},
      {"{\"formula\": \"x\",,}",
       "s.json: line 1, column 17: after key \"formula\": not JSON: "
       "unexpected ','; expected string literal"},
      {"{\"formula\": \"x\"\n\"nodes\": \"3\"}",
       "s.json: line 2, column 7: after key \"formula\": not JSON: unexpected string literal; "
       "expected '}'"},
      {"[1, 2]", "s.json: line 1, column 1: a scene is a JSON object ({...}), not a list"},
      {"{\n  \"nodes\": true}",
       "s.json: line 2, column 3: key \"nodes\": must be a string or a number, not true or false"},
      {"{\"formula\": 1}",
       "s.json: line 1, column 2: key \"formula\": must be a string, not a number"},
      {"{\"formula\": null}",
       "s.json: line 1, column 2: key \"formula\": must be a string, not null"},
      {"{\"axes\": \"yes\"}",
       "s.json: line 1, column 2: key \"axes\": must be true or false, not a string"},
      {"{\"skip_undefined\": 1}",
       "s.json: line 1, column 2: key \"skip_undefined\": must be true or false, not a number"},
      {"{\"look\": \"shiny\"}",
       "s.json: line 1, column 2: key \"look\": must be \"mesh\" or \"fine\", not \"shiny\""},
      {"{\"look\": 1}",
       "s.json: line 1, column 2: key \"look\": must be \"mesh\" or \"fine\", not a number"},
      {"{\"param_a\": \"2\", \"param_d\": [2]}",
       "s.json: line 1, column 18: key \"param_d\": must be a string or a number, not a list"},
      {"{\"param_b_max\": {}}",
       "s.json: line 1, column 2: key \"param_b_max\": must be a string or a number, not an "
       "object"},
      {"{\"nodes\": \"1e400\",\n \"dist\": 1e400}",
       "s.json: line 2, column 10: key \"dist\": the number 1e400 lies beyond the range of a "
       "double"},
      {"{\"color\": [1, 2]}",
       "s.json: line 1, column 2: key \"color\": must be a list of 3 whole numbers 0 to 255"},
      {"{\"color\": [1, 2, 256]}",
       "s.json: line 1, column 2: key \"color\": must be a list of 3 whole numbers 0 to 255"},
      {"{\"size\": [0, 10]}",
       "s.json: line 1, column 2: key \"size\": must be a list of 2 whole numbers 1 to 8192"},
      {"{\"version\": 2}",
       "s.json: line 1, column 2: key \"version\": version 2 is not one this tsurf reads (1 to 1)"},
      {"{\"border\": \"cut\"}",
       "s.json: line 1, column 2: key \"border\": must be \"clip\" or \"drop\", not \"cut\""},
      {"{\"format\": \"other\"}",
       "s.json: line 1, column 2: key \"format\": must be \"tsurf-scene\""},
      {"{\"dist\": \"1\", \"\xc5\xbe\": 1, \"def_x1\": null}",
       "s.json: line 1, column 23: key \"def_x1\": must be a string or a number, not null"},
  };
  for (const auto& row : rows) {
    const TSceneReading reading = ParseScene(row.Text, "s.json");
    EXPECT_FALSE(reading.Read) << row.Text;
    EXPECT_EQ(reading.Error, row.Error) << row.Text;
  }
}

// A number stands for the text a field shows for it: the shortest that reads back as the
// same double, whatever way the file wrote it.
TEST(SceneFile, NumbersAreTakenAsTheShortestTextOfTheirDouble) {
  const struct {
    const char* Key;
    const char* Number;
    const char* Text;
  } rows[] = {
      {"nodes", "30", "30"},
      {"transparency", "25.50", "25.5"},
      {"alfa", "-45.0", "-45"},
      {"dist", "1.5E1", "15"},
      {"light_beta", "1e-7", "1e-07"},
      {"window_x1", "-0.0", "-0"},
      {"def_y2", "0.1", "0.1"},
      {"param_c", "0.30000000000000004", "0.30000000000000004"},
      {"param_a_min", "1000000", "1e+06"},
      {"param_d_max", "18446744073709551615", "18446744073709551616"},
      {"window_y2", "123456789012", "123456789012"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Key);
    const TSceneReading numbers =
        ParseScene(std::string("{\"") + row.Key + "\": " + row.Number + "}", "n.json");
    const TSceneReading strings =
        ParseScene(std::string("{\"") + row.Key + "\": \"" + row.Text + "\"}", "s.json");
    ASSERT_TRUE(numbers.Read) << numbers.Error;
    ASSERT_TRUE(strings.Read) << strings.Error;
    EXPECT_EQ(numbers.Scene.FieldTexts, strings.Scene.FieldTexts);
    EXPECT_EQ(numbers.Scene.ParameterTexts, strings.Scene.ParameterTexts);
    EXPECT_EQ(numbers.Scene.SliderMinTexts, strings.Scene.SliderMinTexts);
    EXPECT_EQ(numbers.Scene.SliderMaxTexts, strings.Scene.SliderMaxTexts);
    // And the string is what the number became, not a design text left as it was.
    EXPECT_NE(SceneText(numbers.Scene).find(std::string("\"") + row.Text + "\""),
              std::string::npos);
  }
}

// The desktop saves what its panel holds; the formula it hands a run in Windows-1250 goes
// back into the file as UTF-8.
TEST(SceneFile, APanelsScene) {
  // The parameter texts not set keep the design "1", as the comparison below shows.
  TPanelCopy panel;
  panel.SetFieldText(TPanelField::Formula, "x\x9e+a");  // "x" z-caron "+a" in Windows-1250
  panel.SetFieldText(TPanelField::DefZ2, "7");
  panel.SetShowAxes(true);
  panel.SetSkipUndefined(true);
  panel.SetParameterText(1, "0.5");
  const TScene scene = SceneOfPanel(panel);
  EXPECT_EQ(scene.Text(TPanelField::Formula), "x\xc5\xbe+a");
  EXPECT_EQ(scene.Text(TPanelField::DefZ2), "7");
  EXPECT_EQ(scene.Text(TPanelField::DefZ1), "-3");
  EXPECT_TRUE(scene.ShowAxes);
  EXPECT_TRUE(scene.SkipUndefined);
  EXPECT_EQ(scene.ParameterTexts, (std::array<std::string, ParameterCount>{"1", "0.5", "1", "1"}));
}

TEST(SceneFile, FilesOverTheLimitOrMissingAreRefusedWithTheirName) {
  // The process id gives each test process its own folder, so parallel runs do not share files.
  const auto folder =
      std::filesystem::temp_directory_path() / ("tsurf-scene-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string big = (folder / "big.json").string();
  {
    std::ofstream file(big, std::ios::binary);
    // InputFileLimit spaces plus the JSON around them make the file just larger than the limit.
    file << "{\"formula\": \"" << std::string(InputFileLimit, ' ') << "\"}";
  }
  EXPECT_EQ(ReadSceneFile(big).Error, big + ": the file is larger than 16 MB");
  const std::string missing = (folder / "none.json").string();
  EXPECT_EQ(ReadSceneFile(missing).Error, missing + ": No such file or directory");

  // Saved whole: what was there before stays when the folder is gone.
  std::string error;
  // Writing into a missing subfolder must fail and fill error with the system's message.
  EXPECT_FALSE(WriteSceneFile(TScene(), (folder / "no" / "s.json").string(), error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  ASSERT_TRUE(WriteSceneFile(TScene(), (folder / "s.json").string(), error)) << error;
  EXPECT_TRUE(ReadSceneFile((folder / "s.json").string()).Read);
  // The folder is removed only at the end, and an assertion that stops the test earlier leaves it
  // behind.
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tsurf
