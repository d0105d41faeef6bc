/*
 * Tests the animation feature at several levels: the text of each frame's value, median-cut colour
 * reduction, and writers stopped partway. It also runs the command line to check that each
 * animated frame equals a plain render with that frame's value, that WebP frames decode exactly
 * and GIF frames closely, that a faulting frame leaves earlier files untouched, and that bad
 * options are refused with a message naming the fault. The command-line tests use the
 * TRenderCommandTest fixture, where File names a path inside the test's directory.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RenderCommand.h"
#include "files/AnimationFile.h"
#include "files/MedianCut.h"
#include "run/Animation.h"

namespace tsurf {
namespace {

// One case: an animation, a frame number within it, and the text that frame must show.
struct TFrameTextRow {
  const char* Name;
  TAnimation Animation;
  int Frame;
  const char* Text;
};

// The rows expect frame f of K to show From + (To − From)·f/K. For example, frame 23 of 24 over
// 0..360 gives 345, and frame 1 of 4 over 0..10 gives 2.5, which angles round half to even to "2"
// while the light angle keeps "2.5".
const TFrameTextRow FrameTextRows[] = {
    {"FirstFrameIsFrom", {TAnimatedInput::Alfa, 0, 360, 24}, 0, "0"},
    {"LoopStepsWithoutRepeating", {TAnimatedInput::Alfa, 0, 360, 24}, 23, "345"},
    {"AngleHalfDownToEven", {TAnimatedInput::Alfa, 0, 10, 4}, 1, "2"},
    {"AngleHalfUpToEven", {TAnimatedInput::Alfa, 0, 10, 4}, 3, "8"},
    {"NegativeAngleHalfToEven", {TAnimatedInput::Beta, -45, 45, 4}, 1, "-22"},
    {"LightAngleKeepsItsFraction", {TAnimatedInput::LightAlfa, 0, 10, 4}, 1, "2.5"},
    {"ParameterShortestText", {TAnimatedInput::ParameterA, 0, 1, 3}, 1, "0.3333333333333333"},
    {"DistanceShortestText", {TAnimatedInput::Dist, 10, 20, 3}, 2, "16.666666666666668"},
    {"SumOfTenthsAsTheDoubleIs", {TAnimatedInput::ParameterB, 0.1, 0.3, 2}, 1, "0.2"},
    {"DownwardAndSmall", {TAnimatedInput::Transparency, 1, 0, 8}, 7, "0.125"},
};

TEST(Animation, EachFrameTypesItsValueAsThePanelHoldsIt) {
  for (const auto& row : FrameTextRows) {
    EXPECT_EQ(FrameText(row.Animation, row.Frame), row.Text) << row.Name;
  }
  // Names must match exactly: a trailing space or an unknown name gives nullopt.
  EXPECT_EQ(AnimatedInputOfName("Light-Alfa"), TAnimatedInput::LightAlfa);
  EXPECT_EQ(AnimatedInputOfName("D"), TAnimatedInput::ParameterD);
  EXPECT_EQ(AnimatedInputOfName("gamma"), std::nullopt);
  EXPECT_EQ(AnimatedInputOfName("alfa "), std::nullopt);
}

// A picture of at most 256 colours keeps them; one of more gets 256, each pixel the colour
// of its box and near its own.
TEST(Animation, MedianCutKeepsFewColoursAndReducesMany) {
  // Fills the picture with channel 0 = 4x, channel 1 = 4y and channel 2 = 7, giving 4096 distinct
  // colours. The check compares channel 0 with Blue, so bytes are stored blue, green, red.
  TPicture picture;
  picture.SetSize(64, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      std::uint8_t* p = picture.Row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x * 4), p[1] = static_cast<std::uint8_t>(y * 4), p[2] = 7;
    }
  }
  // Reduces the colours and returns the palette size. Along the way it asserts that no channel of
  // any pixel moved more than largestError from its source.
  const auto check = [&](int largestError) {
    const TIndexedPicture reduced = ReduceColors(picture);
    EXPECT_LE(reduced.Palette.size(), 256u);
    int worst = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const TColor colour =
            reduced.Palette.at(reduced.Indices[static_cast<std::size_t>(y * 64 + x)]);
        const std::uint8_t* p = picture.Row(y) + 3 * x;
        worst = std::max({worst, std::abs(colour.Blue - p[0]), std::abs(colour.Green - p[1]),
                          std::abs(colour.Red - p[2])});
      }
    }
    EXPECT_LE(worst, largestError);
    return reduced.Palette.size();
  };
  EXPECT_EQ(check(6), 256u);  // 4096 colours in a 64 x 64 square: boxes of 4 x 4, 12 wide
  // Channel 1 becomes y/16, which runs 0..3, so the picture holds 64 × 4 = 256 colours and each
  // must survive with no error.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) picture.Row(y)[3 * x + 1] = static_cast<std::uint8_t>(y / 16);
  EXPECT_EQ(check(0), 256u);  // 64 x 4 colours exactly
}

// A picture of many colours: more than a GIF frame holds.
TPicture ManyColours(std::uint8_t red) {
  // Fills 64×48 pixels with channel 0 = 4x and channel 1 = 5y, giving 3072 colours for any one
  // red.
  TPicture picture;
  picture.SetSize(64, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      std::uint8_t* p = picture.Row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x * 4), p[1] = static_cast<std::uint8_t>(y * 5), p[2] = red;
    }
  }
  return picture;
}

using AnimationWriter = testing::TRenderCommandTest;

// A stop while an animation's frames are encoded (the GIF's colour step among them) or
// while its file is written ends the writing with nothing written: every earlier file keeps
// its bytes, and no file is left beside them.
TEST_F(AnimationWriter, AStopLeavesEveryEarlierFileAsItWas) {
  // The token is stopped before the call, so ReduceColors must throw at once.
  TStopToken stopped;
  stopped.RequestStop();
  EXPECT_THROW(ReduceColors(ManyColours(9), &stopped), TRunStopped);

  const struct {
    const char* Path;
    TAnimationFormat Format;
    std::vector<std::string> Files;
  } rows[] = {
      {"old.gif", TAnimationFormat::Gif, {"old.gif"}},
      {"old.webp", TAnimationFormat::WebP, {"old.webp"}},
      {"f_%02d.png", TAnimationFormat::PictureSequence, {"f_00.png", "f_01.png"}},
  };
  for (const auto& row : rows) {
    const std::string path = File(row.Path).string();
    std::string error;
    {
      // Writes a complete two-frame animation first, so the earlier files exist with known bytes.
      // The writer is destroyed when its scope closes, before the bytes are read.
      const auto earlier = OpenAnimation(path, row.Format, 10);
      for (int frame = 0; frame < 2; ++frame) ASSERT_TRUE(earlier->AddFrame(ManyColours(1), error));
      ASSERT_TRUE(earlier->Finish(error)) << error;
    }
    std::vector<std::string> bytes;
    for (const std::string& name : row.Files) bytes.push_back(testing::ReadFile(File(name)));
    // Returns the directory's entries sorted, so an extra file left by a stopped writer shows up
    // as a difference.
    const auto files = [&] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(File(""))) {
        names.push_back(entry.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> before = files();

    // Stopped while a frame is encoded, and while the file is finished.
    for (const bool whileFinishing : {false, true}) {
      {
        // The first frame is added without a token. Only the second frame, or Finish, sees the
        // stop.
        const auto writer = OpenAnimation(path, row.Format, 10);
        ASSERT_TRUE(writer->AddFrame(ManyColours(200), error));
        TStopToken stop;
        if (whileFinishing) {
          // In the finishing case, the second frame is added while the token is still live, and
          // the stop comes just before Finish.
          ASSERT_TRUE(writer->AddFrame(ManyColours(100), error, &stop));
          stop.RequestStop();
          EXPECT_THROW(writer->Finish(error, &stop), TRunStopped) << row.Path;
        } else {
          stop.RequestStop();
          EXPECT_THROW(writer->AddFrame(ManyColours(100), error, &stop), TRunStopped) << row.Path;
        }
      }
      // The check comes after the writer is destroyed, so cleanup on destruction is part of what
      // must leave no trace.
      EXPECT_EQ(files(), before) << row.Path;
      for (std::size_t k = 0; k < row.Files.size(); ++k) {
        EXPECT_TRUE(testing::ReadFile(File(row.Files[k])) == bytes[k]) << row.Files[k];
      }
    }
  }
}

class AnimationCli : public testing::TRenderCommandTest {
 protected:
  // Arguments common to every command-line run here; RenderWith appends the test's own arguments
  // after them.
  std::vector<std::string> Base() const {
    return {"--formula", "x^2+y^2-z^2-a", "--param", "a=0.5", "--size", "120x90", "--axes"};
  }
  testing::TCommandResult RenderWith(std::vector<std::string> more) {
    std::vector<std::string> arguments = Base();
    arguments.insert(arguments.end(), more.begin(), more.end());
    return Render(arguments);
  }
  // Gives the name that the pattern f_%02d.ppm yields for a frame, e.g. f_03.ppm for frame 3.
  std::string FramePath(int frame) const {
    char name[32];
    std::snprintf(name, sizeof name, "f_%02d.ppm", frame);
    return File(name);
  }
};

struct TAnimatedRow {
  const char* Animate;
  int Frames;
  const char* Option;  // the plain run's option for the frame's text
};

// Each row gives an --animate range, a frame count, and the option a plain run uses to set the
// same value.
const TAnimatedRow AnimatedRows[] = {
    {"alfa=0:360", 5, "--alfa"},
    {"beta=-80:80", 3, "--beta"},
    {"light-beta=90:0", 3, "--light-beta"},
    {"dist=8:20", 3, "--dist"},
    {"transparency=0:100", 3, "--transparency"},
    {"a=-1:1.1", 4, "--param"},
    {"c=1:2", 2, "--param"},
};

TEST_F(AnimationCli, EachFrameIsThePlainRunWithItsValue) {
  for (const auto& row : AnimatedRows) {
    // Removes frames left by an earlier row, so that the exists check after the loop sees only
    // this row's files.
    for (int frame = 0; frame < 8; ++frame) std::filesystem::remove(FramePath(frame));
    // The animated run and each plain run pass the same formula arguments, so only the animated
    // value differs between them.
    const auto animated =
        RenderWith({"--formula", "x^2+y^2-c*z^2-a", "--animate", row.Animate, "--frames",
                    std::to_string(row.Frames), "-o", File("f_%02d.ppm"), "--stats"});
    ASSERT_EQ(animated.Status, 0) << row.Animate << ": " << animated.Err;
    // The input's name is the text before '='; for example, "a=-1:1.1" gives "a".
    const std::string name(row.Animate, std::string(row.Animate).find('='));
    const auto animation = TAnimation{*AnimatedInputOfName(name), 0, 0, row.Frames};
    for (int frame = 0; frame < row.Frames; ++frame) {
      TAnimation stepped = animation;
      // Parses From and To from the range text, e.g. −1 and 1.1 for the parameter row, so that
      // FrameText gives the value the animation used for this frame.
      const std::string range = std::string(row.Animate).substr(name.size() + 1);
      stepped.From = std::strtod(range.c_str(), nullptr);
      stepped.To = std::strtod(range.substr(range.find(':') + 1).c_str(), nullptr);
      const std::string text = FrameText(stepped, frame);
      // --param takes name=value; the other options take the bare value.
      const std::string value = std::string(row.Option) == "--param" ? name + "=" + text : text;
      const auto plain =
          RenderWith({"--formula", "x^2+y^2-c*z^2-a", row.Option, value, "-o", File("plain.ppm")});
      ASSERT_EQ(plain.Status, 0) << plain.Err;
      // Each frame must match the plain render byte for byte.
      EXPECT_TRUE(testing::ReadFile(FramePath(frame)) == testing::ReadFile(File("plain.ppm")))
          << row.Animate << " frame " << frame << " (" << value << ")";
    }
    EXPECT_FALSE(std::filesystem::exists(FramePath(row.Frames)));
    // One --stats line per frame; the view's frames reuse the first frame's grid.
    std::size_t lines = 0, reused = 0;
    // Counts the newlines in standard output, one per frame's --stats line.
    for (std::size_t at = 0; (at = animated.Out.find('\n', at)) != std::string::npos; ++at) ++lines;
    for (std::size_t at = 0;
         (at = animated.Out.find("\"polygonising\":0,", at)) != std::string::npos; ++at)
      ++reused;
    EXPECT_EQ(lines, static_cast<std::size_t>(row.Frames)) << row.Animate;
    const bool view = ChangesOnlyTheView(*AnimatedInputOfName(name));
    // When only the view changes, every frame after the first reports zero polygonising. Otherwise
    // no frame does.
    EXPECT_EQ(reused, view ? static_cast<std::size_t>(row.Frames - 1) : 0u) << row.Animate;
  }
}

TEST_F(AnimationCli, WebPFramesDecodeToExactlyThePictureFrames) {
  // Renders the same six frames as pictures first, to serve as the reference.
  ASSERT_EQ(RenderWith({"--animate", "alfa=0:360", "--frames", "6", "--antialias", "2", "-o",
                        File("f_%02d.ppm")})
                .Status,
            0);
  // At 10 frames per second each frame lasts 100 ms.
  const auto webp = RenderWith({"--animate", "alfa=0:360", "--frames", "6", "--antialias", "2",
                                "--fps", "10", "-o", File("turn.webp")});
  ASSERT_EQ(webp.Status, 0) << webp.Err;
  const std::string bytes = testing::ReadFile(File("turn.webp"));
  WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  ASSERT_TRUE(WebPAnimDecoderOptionsInit(&options));
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  ASSERT_NE(decoder, nullptr);
  WebPAnimInfo info;
  ASSERT_TRUE(WebPAnimDecoderGetInfo(decoder, &info));
  EXPECT_EQ(info.frame_count, 6u);
  EXPECT_EQ(info.canvas_width, 120u);
  EXPECT_EQ(info.canvas_height, 90u);
  int frame = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    std::uint8_t* rgba = nullptr;
    int timestamp = 0;
    ASSERT_TRUE(WebPAnimDecoderGetNext(decoder, &rgba, &timestamp));
    EXPECT_EQ(timestamp, (frame + 1) * 100);  // when the frame ends, in milliseconds
    const std::vector<std::uint8_t> expected = PpmAsBgr(FramePath(frame), 120, 90);
    int differing = 0;
    for (std::size_t p = 0; p < 120 * 90; ++p) {
      // PpmAsBgr returns blue, green, red per pixel, hence the crossed indices. Every decoded
      // pixel must also have alpha 255.
      differing += rgba[4 * p] != expected[3 * p + 2] || rgba[4 * p + 1] != expected[3 * p + 1] ||
                   rgba[4 * p + 2] != expected[3 * p] || rgba[4 * p + 3] != 255;
    }
    EXPECT_EQ(differing, 0) << "frame " << frame;
    ++frame;
  }
  EXPECT_EQ(frame, 6);
  WebPAnimDecoderDelete(decoder);
}

TEST_F(AnimationCli, TheGifOpensWithItsFramesCloseToThePictureFrames) {
  // Renders the reference pictures of the parameter sweep a = −0.5..2 over five frames.
  ASSERT_EQ(RenderWith({"--animate", "a=-0.5:2", "--frames", "5", "-o", File("f_%02d.ppm")}).Status,
            0);
  ASSERT_EQ(
      RenderWith({"--animate", "a=-0.5:2", "--frames", "5", "--fps", "4", "-o", File("family.gif")})
          .Status,
      0);
  int failure = 0;
  GifFileType* gif = DGifOpenFileName(File("family.gif").c_str(), &failure);
  ASSERT_NE(gif, nullptr) << GifErrorString(failure);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  EXPECT_EQ(gif->ImageCount, 5);
  EXPECT_EQ(gif->SWidth, 120);
  EXPECT_EQ(gif->SHeight, 90);
  for (int frame = 0; frame < gif->ImageCount; ++frame) {
    const SavedImage& image = gif->SavedImages[frame];
    GraphicsControlBlock control;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, frame, &control), GIF_OK);
    // At 4 frames per second each frame shows for 25 hundredths of a second.
    EXPECT_EQ(control.DelayTime, 25);
    ASSERT_NE(image.ImageDesc.ColorMap, nullptr);
    const std::vector<std::uint8_t> expected = PpmAsBgr(FramePath(frame), 120, 90);
    long error = 0;
    for (std::size_t p = 0; p < 120 * 90; ++p) {
      const GifColorType colour = image.ImageDesc.ColorMap->Colors[image.RasterBits[p]];
      error += std::abs(colour.Red - expected[3 * p + 2]) +
               std::abs(colour.Green - expected[3 * p + 1]) +
               std::abs(colour.Blue - expected[3 * p]);
    }
    // The mean absolute error per channel over all pixels must stay below one level.
    EXPECT_LT(static_cast<double>(error) / (120 * 90 * 3), 1.0) << "frame " << frame;
  }
  DGifCloseFile(gif, &failure);
}

TEST_F(AnimationCli, AFaultingFrameEndsTheAnimationAndLeavesEarlierFilesAlone) {
  // Seeds files that the failing runs must not touch.
  for (const char* name : {"old.webp", "old.gif", "f_00.ppm", "f_01.ppm"}) {
    std::ofstream(File(name)) << "earlier";
  }
  for (const char* output : {"old.webp", "old.gif", "f_%02d.ppm"}) {
    // exp(300.25 x 3) is beyond the double range: the last frame faults.
    const auto result = Render(
        {"--formula", "exp(a*x)-2", "--animate", "a=1:400", "--frames", "4", "-o", File(output)});
    // A run that faults while rendering exits with status 2, unlike the refusals below, which exit
    // with 1.
    EXPECT_EQ(result.Status, 2) << output;
    EXPECT_NE(result.Err.find("tsurf-render: Floating point overflow."), std::string::npos)
        << result.Err;
    // Frame 3 of 4 over 1..400 takes a = 1 + 399·3/4 = 300.25, the value named in the message.
    EXPECT_NE(result.Err.find("the animation ended at frame 3 of 4 (a = 300.25)"),
              std::string::npos)
        << result.Err;
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // Nothing of the faulted runs remains: no new frame file and no partial animation, only the
  // seeded files and the fixture's stdin, stdout and stderr.
  EXPECT_EQ(names, (std::vector<std::string>{"f_00.ppm", "f_01.ppm", "old.gif", "old.webp",
                                             "stderr", "stdin", "stdout"}));
  for (const char* name : {"old.webp", "old.gif", "f_00.ppm", "f_01.ppm"}) {
    EXPECT_EQ(testing::ReadFile(File(name)), "earlier") << name;
  }
}

// Each bad command line must exit with status 1, and its error output must contain the row's
// message.
TEST_F(AnimationCli, BadAnimationsAreRefusedNamingWhatIsWrong) {
  const struct {
    std::vector<std::string> Arguments;
    const char* Message;
  } rows[] = {
      {{"--animate", "gamma=0:1", "--frames", "3", "-o", "x.gif"}, "--animate needs NAME=FROM:TO"},
      {{"--animate", "alfa=0", "--frames", "3", "-o", "x.gif"}, "--animate needs NAME=FROM:TO"},
      {{"--animate", "alfa=0:x", "--frames", "3", "-o", "x.gif"}, "--animate needs NAME=FROM:TO"},
      {{"--animate", "alfa=0:1e10", "--frames", "3", "-o", "x.gif"},
       "--animate needs NAME=FROM:TO"},
      {{"--animate", "alfa=0:90", "-o", "x.gif"}, "--animate needs --frames K"},
      {{"--frames", "3", "-o", "x.png"}, "--frames goes with --animate"},
      {{"--animate", "alfa=0:90", "--frames", "1", "-o", "x.gif"},
       "--frames needs a whole number in 2..3600"},
      {{"--animate", "alfa=0:90", "--frames", "3601", "-o", "x.gif"},
       "--frames needs a whole number in 2..3600"},
      {{"--animate", "alfa=0:90", "--frames", "3", "--fps", "0", "-o", "x.gif"},
       "--fps needs a whole number in 1..100"},
      {{"--animate", "alfa=0:90", "--frames", "3", "-o", "x.png"},
       "an animation must be a .webp or .gif file"},
      {{"--animate", "alfa=0:90", "--frames", "3", "-o", "f_%d_%d.png"}, "an animation must be"},
      {{"--animate", "alfa=0:90", "--frames", "3", "-o", "f_%d.webp"}, "an animation must be"},
      {{"--animate", "alfa=0:90", "--frames", "3"}, "-o: an animation must be"},
      {{"--animate", "alfa=0:90", "--frames", "3", "-o", "x.gif", "--mesh", "x.ply"},
       "--animate writes pictures only"},
  };
  for (const auto& row : rows) {
    const auto result = Render(row.Arguments);
    EXPECT_EQ(result.Status, 1) << row.Message;
    EXPECT_NE(result.Err.find(row.Message), std::string::npos) << result.Err;
  }
}

}  // namespace
}  // namespace tsurf
