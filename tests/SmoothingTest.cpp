/*
 * Checks the block averaging behind antialiasing in two ways. AverageBlocks is fed small pictures
 * whose one block of K x K values has a known mean, rounded half to even. The command-line tests
 * first draw a gyroid at K times the size, then draw it again with --antialias K. Each K x K block
 * of the large file, averaged here, must match the smoothed file byte for byte. The last test
 * checks which factors and picture sizes the option refuses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "RenderCommand.h"
#include "render/Smoothing.h"

namespace tsurf {
namespace {

// One block of K x K values (the same in all three channels) and its mean as a byte.
struct TBlockRow {
  const char* Name;
  std::int32_t Factor;
  std::vector<std::uint8_t> Values;
  std::uint8_t Mean;
};

// Means traced for two rows: {1, 1, 2, 2} sums to 6, and 6 / 4 = 1.5 rounds to the even 2; sixteen
// values 2 and 3, eight of each, sum to 40, and 40 / 16 = 2.5 rounds to the even 2.
const TBlockRow BlockRows[] = {
    {"HalfGoesDownToEven", 2, {0, 0, 1, 1}, 0},
    {"HalfGoesUpToEven", 2, {1, 1, 2, 2}, 2},
    {"ThreeQuartersUp", 2, {0, 1, 1, 1}, 1},
    {"QuarterDown", 2, {0, 0, 0, 1}, 0},
    {"NearTheTop", 2, {254, 255, 255, 255}, 255},
    {"NineValues", 3, {1, 1, 1, 1, 2, 2, 2, 2, 1}, 1},
    {"NineValuesJustOverHalf", 3, {0, 0, 0, 0, 1, 1, 1, 1, 2}, 1},
    {"SixteenHalfDownToEven", 4, {2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3}, 2},
    {"SixteenHalfUpToEven", 4, {5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6}, 6},
    {"SixteenAllWhite", 4, std::vector<std::uint8_t>(16, 255), 255},
};

TEST(Smoothing, EachBlockIsItsMeanRoundedHalfToEven) {
  for (const auto& row : BlockRows) {
    // The block is the second of two side by side, so that a block's place counts too.
    TPicture large;
    // Pixels are three bytes each, so block pixel x of row y sits at byte 3 * (Factor + x).
    large.SetSize(2 * row.Factor, row.Factor);
    for (std::int32_t y = 0; y < row.Factor; ++y) {
      for (std::int32_t x = 0; x < row.Factor; ++x) {
        const std::uint8_t value = row.Values[static_cast<std::size_t>(y * row.Factor + x)];
        std::uint8_t* pixel = large.Row(y) + 3 * (row.Factor + x);
        pixel[0] = value;
        pixel[1] = value;
        pixel[2] = value;
        // Only the first channel of the left block is written, so only byte 0 of the small picture
        // is checked there.
        large.Row(y)[3 * x] = 7;
      }
    }
    TPicture small;
    AverageBlocks(large, row.Factor, small);
    ASSERT_EQ(small.Width(), 2) << row.Name;
    ASSERT_EQ(small.Height(), 1) << row.Name;
    EXPECT_EQ(small.Row(0)[0], 7) << row.Name;
    // Bytes 3 to 5 are the second small pixel's three channels, all built from the same values.
    EXPECT_EQ(small.Row(0)[3], row.Mean) << row.Name;
    EXPECT_EQ(small.Row(0)[5], row.Mean) << row.Name;
    EXPECT_EQ(small.Row(0)[4], row.Mean) << row.Name;
  }
}

using SmoothingCli = testing::TRenderCommandTest;

const std::vector<std::string> Gyroid = {
    "--formula", "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)", "--axes"};

// Takes the arguments by value so each call returns a fresh list with more appended.
std::vector<std::string> With(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

TEST_F(SmoothingCli, AntialiasOneIsThePlainPicture) {
  ASSERT_EQ(Render(With(Gyroid, {"-o", File("plain.png")})).Status, 0);
  ASSERT_EQ(Render(With(Gyroid, {"--antialias", "1", "-o", File("one.png")})).Status, 0);
  // A factor of 1 must yield byte-identical output, not merely an equal-looking picture.
  EXPECT_TRUE(testing::ReadFile(File("plain.png")) == testing::ReadFile(File("one.png")));
}

// The smoothed picture against the picture drawn at K times the size, averaged here in
// another way: the mean in double, rounded by the current (half to even) mode.
TEST_F(SmoothingCli, AntialiasAveragesThePictureDrawnAtKTimesTheSize) {
  for (const int factor : {2, 3}) {
    const std::string size = std::to_string(160 * factor) + "x" + std::to_string(120 * factor);
    ASSERT_EQ(Render(With(Gyroid, {"--size", size, "-o", File("large.ppm")})).Status, 0);
    const auto smoothed = Render(With(Gyroid, {"--size", "160x120", "--antialias",
                                               std::to_string(factor), "-o", File("smooth.ppm")}));
    ASSERT_EQ(smoothed.Status, 0) << smoothed.Err;
    const auto large = PpmAsBgr(File("large.ppm"), 160 * factor, 120 * factor);
    const auto small = PpmAsBgr(File("smooth.ppm"), 160, 120);
    int differing = 0, mixed = 0;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 160; ++x) {
        for (int c = 0; c < 3; ++c) {
          double sum = 0;
          for (int row = 0; row < factor; ++row) {
            for (int column = 0; column < factor; ++column) {
              sum += large[static_cast<std::size_t>(
                  ((y * factor + row) * 160 * factor + x * factor + column) * 3 + c)];
            }
          }
          // Under the default rounding mode, std::nearbyint rounds 2.5 to 2 and 3.5 to 4, matching
          // the half-to-even rule.
          const double mean = std::nearbyint(sum / (factor * factor));
          const auto byte = small[static_cast<std::size_t>((y * 160 + x) * 3 + c)];
          if (byte != mean) ++differing;
          // A block counts as mixed when its sum differs from its top-left value times K squared,
          // meaning its pixels are not all alike.
          if (sum !=
              large[static_cast<std::size_t>(((y * factor) * 160 * factor + x * factor) * 3 + c)] *
                  factor * factor)
            ++mixed;
        }
      }
    }
    EXPECT_EQ(differing, 0) << factor;
    // Without enough mixed blocks, uniform blocks would match trivially and the comparison would
    // prove little.
    EXPECT_GT(mixed, 1000) << factor;  // edges were indeed smoothed
  }
}

TEST_F(SmoothingCli, OtherFactorsAndTooLargeDrawingsAreRefused) {
  // Zero, five, fractions, non-numbers, negatives and the empty string all get the same message.
  for (const char* bad : {"0", "5", "2.5", "x", "-1", ""}) {
    const auto result = Render({"--antialias", bad, "-o", File("bad.png")});
    EXPECT_EQ(result.Status, 1) << bad;
    EXPECT_NE(result.Err.find("--antialias needs a whole number in 1..4"), std::string::npos)
        << bad << ": " << result.Err;
  }
  // The refusal follows the drawn size: 4000 x 3 by 100 x 3 gives 12000 x 300.
  const auto large = Render({"--size", "4000x100", "--antialias", "3", "-o", File("bad.png")});
  EXPECT_EQ(large.Status, 1);
  EXPECT_NE(large.Err.find("--antialias 3 would draw 12000x300 pixels"), std::string::npos)
      << large.Err;
  // A refused run must leave no output file behind.
  EXPECT_FALSE(std::filesystem::exists(File("bad.png")));
}

}  // namespace
}  // namespace tsurf
