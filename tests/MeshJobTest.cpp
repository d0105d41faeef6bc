#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FakePanel.h"
#include "RenderCommand.h"
#include "files/MeshJob.h"
#include "render/Graph3d.h"
#include "run/RunControl.h"
#include "run/SurfaceRun.h"

namespace tsurf {
namespace {

class MeshJob : public testing::TRenderCommandTest {
 protected:
  void SetUp() override {
    TRenderCommandTest::SetUp();
    TDraw3D draw;
    draw.InitImage(32, 32);
    draw.InitMemoryImage(32, 32);
    testing::TFakePanel panel;
    panel.Set(TPanelField::Formula, "x^2+y^2+z^2-4").Set(TPanelField::NodalPoints, "21");
    ASSERT_EQ(run_.Plocha(panel, draw).End, TRunEnd::Finished);
  }
  TSurfaceRun run_;
};

// What the desktop relies on beyond tsurf-render's texts: a stop leaves the earlier file,
// progress only grows and ends at 1, a file that cannot be written is named and nothing
// escapes as an exception.
TEST_F(MeshJob, StopProgressAndFailureEndTheJobWithTheFileAsItWas) {
  const struct {
    const char* Name;
    int Resolution;
    double Thickness;  // a fine shell is cut whole, apart from the streamed fine mesh
    bool Stop;
    bool MissingFolder;
    TMeshJobEnd End;
    const char* Said;
  } rows[] = {
      {"grid", 0, 0, false, false, TMeshJobEnd::Written, ": size "},
      {"fine", 24, 0, false, false, TMeshJobEnd::Written, ""},
      {"fine shell", 24, 0.6, false, false, TMeshJobEnd::Written, ": size "},
      {"fine, stopped", 24, 0, true, false, TMeshJobEnd::Stopped, ": no mesh written"},
      {"fine shell, stopped", 24, 0.6, true, false, TMeshJobEnd::Stopped, ": no mesh written"},
      {"grid, no folder", 0, 0, false, true, TMeshJobEnd::WriteFailed, ""},
      {"fine, no folder", 24, 0, false, true, TMeshJobEnd::WriteFailed, ""},
  };
  for (const auto& row : rows) {
    const std::string path = File(row.MissingFolder ? "none/m.stl" : "m.stl").string();
    std::ofstream(File("m.stl")) << "earlier";
    TMeshJobRequest request;
    request.Path = path;
    request.Format = TMeshFormat::Stl;
    request.Closure = TMeshClosure::ClosedAtBox;
    request.Resolution = row.Resolution;
    request.Thickness = row.Thickness;
    TStopToken stop;
    if (row.Stop) stop.RequestStop();
    std::vector<double> heard;
    const TMeshJobResult result =
        RunMeshJob(run_, request, &stop, [&](double done) { heard.push_back(done); });
    EXPECT_EQ(result.End, row.End) << row.Name;
    const bool written = row.End == TMeshJobEnd::Written;
    EXPECT_EQ(testing::ReadFile(File("m.stl")) == "earlier", !written) << row.Name;
    EXPECT_EQ(result.Figures.has_value(), row.End != TMeshJobEnd::Stopped) << row.Name;
    if (written) {
      ASSERT_FALSE(heard.empty()) << row.Name;
      EXPECT_EQ(heard.back(), 1.0) << row.Name;
      for (std::size_t i = 1; i < heard.size(); ++i) EXPECT_LE(heard[i - 1], heard[i]) << row.Name;
      EXPECT_GT(heard.size(), row.Resolution > 0 ? 3u : 2u) << row.Name;
      EXPECT_GT(result.Figures->Triangles, 0u) << row.Name;
    }
    // The path leads each text, so that a message box names the file.
    for (const TMeshJobMessage& message : result.Messages)
      EXPECT_TRUE(message.Text.starts_with(path)) << row.Name << ": " << message.Text;
    if (*row.Said) {
      ASSERT_EQ(result.Messages.size(), 1u) << row.Name;
      EXPECT_EQ(result.Messages[0].Text.substr(0, path.size() + std::string(row.Said).size()),
                path + row.Said)
          << row.Name;
    }
    if (!written) {
      EXPECT_FALSE(result.Messages.empty()) << row.Name;
    }
  }
}

// A simplification hears the stop as the cutting does, whichever mesh it works on, and
// leaves the earlier file; unstopped, it says what it kept and how far it strayed, in the
// box's units whatever the millimetres a unit becomes.
TEST_F(MeshJob, SimplificationStopsAndTellsItsDeviation) {
  for (const double scale : {1.0, 10.0}) {
    for (const int resolution : {0, 24}) {
      for (const bool stopped : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale << ", resolution " << resolution);
        std::ofstream(File("m.ply")) << "earlier";
        TMeshJobRequest request;
        request.Path = File("m.ply").string();
        request.Closure = TMeshClosure::ClosedAtBox;
        request.Resolution = resolution;
        request.MillimetresPerUnit = scale;
        request.Tolerance = 0.05;
        TStopToken stop;
        if (stopped) stop.RequestStop();
        const TMeshJobResult result = RunMeshJob(run_, request, &stop);
        EXPECT_EQ(result.End, stopped ? TMeshJobEnd::Stopped : TMeshJobEnd::Written);
        EXPECT_EQ(testing::ReadFile(File("m.ply")) == "earlier", stopped);
        if (stopped) continue;
        ASSERT_TRUE(result.Figures && result.Figures->Simplified);
        const TSimplifyFigures& simplified = *result.Figures->Simplified;
        EXPECT_LT(result.Figures->Triangles, simplified.TrianglesBefore / 2);
        // Near the tolerance, as a sphere's collapses go as far as they may.
        EXPECT_LE(simplified.Deviation, 0.05);
        EXPECT_GT(simplified.Deviation, 0.025);
        char told[64];
        std::snprintf(told, sizeof told, "measured deviation %.6g", simplified.Deviation);
        ASSERT_FALSE(result.Messages.empty());
        const std::string& text = result.Messages.back().Text;
        EXPECT_NE(text.find(": simplified within 0.05 of the cut mesh: "), std::string::npos)
            << text;
        EXPECT_TRUE(text.ends_with(told)) << text;
      }
    }
  }
}

}  // namespace
}  // namespace tsurf
