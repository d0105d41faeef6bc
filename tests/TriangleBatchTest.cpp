// The batch fill against the plain loop of DrawTriangle, one triangle after the other: the
// same picture to the byte, the same fault at the same triangle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "FakePanel.h"
#include "base/CoreShare.h"
#include "render/CornerPixel.h"
#include "render/Graph3d.h"
#include "run/SurfaceRun.h"
#include "surface/Surface.h"

namespace tsurf {
namespace {

using testing::TFakePanel;

constexpr std::int32_t Size = 500;

std::vector<std::uint8_t> PictureOf(const TDraw3D& draw) {
  return {draw.Image.Bytes(), draw.Image.Bytes() + draw.Image.BytesPerLine() * draw.Image.Height()};
}

// Step 10 of a run written out plainly: each vertex shaded and taken to world coordinates,
// each triangle handed to DrawTriangle in list order.
void DrawPlainly(const TSurfaceRun& run, TDraw3D& draw, double transparency) {
  const auto channel = [](std::uint8_t c, double intensity) {
    return static_cast<std::uint8_t>(std::trunc(static_cast<long double>(c) * intensity));
  };
  const TSurface& surface = run.Surface();
  for (std::int32_t t = 0; t < surface.TriangleCount; ++t) {
    const TSurfaceTriangle triangle = surface.Triangle(static_cast<std::size_t>(t));
    TColor colors[3];
    TVector3 corners[3];
    for (int slot = 0; slot < 3; ++slot) {
      const double intensity = std::fabs(TDraw3D::Intensity(triangle.Normal[slot], draw.Light));
      if (intensity >= 1e-6) {
        colors[slot] = {channel(draw.SurfaceColor.Red, intensity),
                        channel(draw.SurfaceColor.Green, intensity),
                        channel(draw.SurfaceColor.Blue, intensity)};
      }
      corners[slot] = run.GridToWorld(triangle.Vertex[slot]);
    }
    draw.DrawTriangle(corners[0], corners[1], corners[2], colors[0].Red, colors[0].Green,
                      colors[0].Blue, colors[1].Red, colors[1].Green, colors[1].Blue, colors[2].Red,
                      colors[2].Green, colors[2].Blue, transparency);
  }
}

struct TRunCase {
  const char* Name;
  TFakePanel Panel;
};

TEST(TriangleBatch, RunsDrawTheSamePictureAsThePlainLoop) {
  const char* const f3 = "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)";
  const TRunCase cases[] = {
      {"F3 at 101, transparent",
       TFakePanel().Set(TPanelField::Formula, f3).Set(TPanelField::NodalPoints, "101")},
      {"F3 at 101, opaque, from below", TFakePanel()
                                            .Set(TPanelField::Formula, f3)
                                            .Set(TPanelField::NodalPoints, "101")
                                            .Set(TPanelField::Transparency, "0")
                                            .Set(TPanelField::ViewAlfa, "200")
                                            .Set(TPanelField::ViewBeta, "-35")},
      {"sphere with the eye inside it: corners behind the eye",
       TFakePanel()
           .Set(TPanelField::Formula, "x^2+y^2+z^2-4")
           .Set(TPanelField::NodalPoints, "61")
           .Set(TPanelField::CenterDist, "1.5")
           .Set(TPanelField::Transparency, "35")},
      {"narrow window: most triangles off the picture",
       TFakePanel()
           .Set(TPanelField::Formula, "(x^2+y^2+z^2+3)^2-16*(x^2+y^2)")
           .Set(TPanelField::NodalPoints, "81")
           .Set(TPanelField::WindowX1, "-0.7")
           .Set(TPanelField::WindowX2, "0.9")
           .Set(TPanelField::WindowY1, "-0.6")
           .Set(TPanelField::WindowY2, "1")
           .Set(TPanelField::Transparency, "80")
           .SetShowAxes(true)},
      // A run refuses transparency beyond 100: its top end is the edge case left.
      {"light grazing, transparency 100",
       TFakePanel()
           .Set(TPanelField::Formula, "exp(-(x^2+y^2+z^2))*cos(4*x)*cos(4*y)+ln(1+z^2)-0.5")
           .Set(TPanelField::NodalPoints, "70")
           .Set(TPanelField::AlfaLight, "90")
           .Set(TPanelField::BetaLight, "0")
           .Set(TPanelField::Transparency, "100")},
      {"default cylinder, few triangles: one core", TFakePanel().SetShowAxes(true)},
  };
  for (const TRunCase& row : cases) {
    TDraw3D batch;
    TDraw3D plain;
    for (TDraw3D* draw : {&batch, &plain}) {
      draw->SurfaceColor = DefaultSurfaceColor;
      draw->InitImage(Size, Size);
      draw->InitMemoryImage(Size, Size);
    }
    TSurfaceRun batchRun;
    TSurfaceRun plainRun;
    ASSERT_EQ(batchRun.Plocha(row.Panel, batch).End, TRunEnd::Finished) << row.Name;
    // The plain picture on the drawing state that the same run leaves.
    ASSERT_EQ(plainRun.Plocha(row.Panel, plain).End, TRunEnd::Finished) << row.Name;
    plain.ClearImage(BackgroundColor.Red, BackgroundColor.Green, BackgroundColor.Blue);
    DrawPlainly(plainRun, plain, plainRun.Parameters().Transparency);
    if (row.Panel.ShowAxes()) plain.DrawAxes();
    EXPECT_EQ(PictureOf(batch), PictureOf(plain)) << row.Name;
  }
}

TEST(TriangleBatch, RunsThatChangeOnlyTheViewDrawAsFreshRuns) {
  const char* const f3 = "sin(3*x)*cos(3*y)+sin(3*y)*cos(3*z)+sin(3*z)*cos(3*x)";
  TFakePanel panel =
      TFakePanel().Set(TPanelField::Formula, f3).Set(TPanelField::NodalPoints, "101");
  // Each step changes the view a little more; the grid stays.
  const std::pair<TPanelField, const char*> steps[] = {
      {TPanelField::ViewAlfa, "40"},    {TPanelField::AlfaLight, "75"},
      {TPanelField::Transparency, "0"}, {TPanelField::CenterDist, "1.5"},
      {TPanelField::WindowX1, "-1"},    {TPanelField::ViewBeta, "-60"},
      {TPanelField::BetaLight, "-10"},  {TPanelField::Transparency, "35"},
  };
  TDraw3D reused;
  reused.SurfaceColor = DefaultSurfaceColor;
  reused.InitImage(Size, Size);
  reused.InitMemoryImage(Size, Size);
  TSurfaceRun run;
  ASSERT_EQ(run.Plocha(panel, reused).End, TRunEnd::Finished);
  int step = 0;
  for (const auto& [field, text] : steps) {
    panel.Set(field, text);
    // Halfway, the surface colour changes too.
    if (++step == 4) reused.SurfaceColor = {200, 30, 90};
    const TRunOutcome outcome = run.Plocha(panel, reused);
    ASSERT_EQ(outcome.End, TRunEnd::Finished) << text;
    EXPECT_EQ(outcome.Milliseconds.Sampling, 0) << text;

    TDraw3D fresh;
    fresh.SurfaceColor = reused.SurfaceColor;
    fresh.InitImage(Size, Size);
    fresh.InitMemoryImage(Size, Size);
    TSurfaceRun freshRun;
    ASSERT_EQ(freshRun.Plocha(panel, fresh).End, TRunEnd::Finished) << text;
    EXPECT_EQ(PictureOf(reused), PictureOf(fresh)) << "after " << text;
  }
}

// Triangles in world coordinates with their corner colours.
struct TWorldTriangle {
  TVector3 Corner[3];
  TColor Color[3];
};

// A picture of 40 x 40 pixels looking at the origin from (30, 20) degrees, the scene at a
// scale of unit. At a scale of 1 a corner just in front of the eye's plane lands beyond 32
// bits of pixels; at a scale near the double range a corner can fault instead.
constexpr double HugeUnit = 2e304;

void SetView(TDraw3D& draw, double unit) {
  draw.InitImage(40, 40);
  draw.InitMemoryImage(40, 40);
  draw.ClearImage(BackgroundColor.Red, BackgroundColor.Green, BackgroundColor.Blue);
  draw.SetWindow(-4 * unit, 4 * unit, -4 * unit, 4 * unit);
  draw.SetEye(draw.Eye, 30, 20, 15 * unit);
}

TVector3 Sum(double a, const TVector3& p, double b, const TVector3& q) {
  return {a * p.x + b * q.x, a * p.y + b * q.y, a * p.z + b * q.z};
}

// Corners that stop a triangle: ways to be left out, and faults.
struct TOddCorners {
  std::vector<TVector3> LeftOut;
  std::vector<TVector3> Faulting;
};

TOddCorners OddCorners(const TDraw3D& draw, double unit) {
  const TVector3 across{draw.ScreenMatrix[0][0], draw.ScreenMatrix[1][0], draw.ScreenMatrix[2][0]};
  TOddCorners odd{{Sum(2, draw.Eye, 0, across),  // behind the eye
                   draw.Eye},                    // at the eye
                  {}};
  if (unit == 1) {
    // Just in front of the eye's plane: a pixel far beyond 32 bits.
    odd.LeftOut.push_back(Sum(1 - 1e-12, draw.Eye, 1, across));
  } else {
    // Projects to a point beyond the double range.
    odd.Faulting.push_back(Sum(0.9, draw.Eye, 1e308, across));
    // In the picture plane, with a picture coordinate beyond the double range.
    odd.Faulting.push_back(Sum(1e308, across, 1e308, across));
  }
  return odd;
}

// Small triangles, and now and then an odd corner; faulting ones only from faultsFrom on.
std::vector<TWorldTriangle> RandomTriangles(const TDraw3D& draw, double unit, std::mt19937& random,
                                            std::size_t count, std::size_t faultsFrom) {
  std::uniform_real_distribution<double> place(-4, 4), reach(-0.6, 0.6);
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 299);
  const TOddCorners odd = OddCorners(draw, unit);
  std::vector<TWorldTriangle> triangles(count);
  for (std::size_t t = 0; t < count; ++t) {
    const TVector3 centre{place(random), place(random), place(random)};
    for (int k = 0; k < 3; ++k) {
      triangles[t].Corner[k] = {unit * (centre.x + reach(random)),
                                unit * (centre.y + reach(random)),
                                unit * (centre.z + reach(random))};
      triangles[t].Color[k] = {static_cast<std::uint8_t>(byte(random)),
                               static_cast<std::uint8_t>(byte(random)),
                               static_cast<std::uint8_t>(byte(random))};
      const std::size_t which = static_cast<std::size_t>(kind(random));
      if (which < odd.LeftOut.size()) triangles[t].Corner[k] = odd.LeftOut[which];
      const std::size_t faulting = which - odd.LeftOut.size();
      if (t >= faultsFrom && faulting < odd.Faulting.size()) {
        triangles[t].Corner[k] = odd.Faulting[faulting];
      }
    }
  }
  return triangles;
}

// Draws the triangles as a batch on both cores; the fault it ends with, if any.
std::optional<TFaultKind> DrawAsBatch(TDraw3D& draw, const std::vector<TWorldTriangle>& triangles,
                                      double transparency) {
  const TCornerProjector projector(draw);
  TCoreShare cores;
  try {
    draw.DrawTriangleBatch(
        triangles.size(),
        [&](int, std::size_t first, std::size_t count, TPreparedTriangle* out) {
          for (std::size_t t = 0; t < count; ++t) {
            const TWorldTriangle& triangle = triangles[first + t];
            TCornerPixel corners[3];
            for (int k = 0; k < 3; ++k) projector.ToPixel(triangle.Corner[k], corners[k]);
            out[t] = projector.Triangle(corners[0], corners[1], corners[2], triangle.Color[0],
                                        triangle.Color[1], triangle.Color[2]);
          }
        },
        transparency, &cores);
  } catch (const TFloatFault& fault) {
    return fault.Kind();
  }
  return std::nullopt;
}

std::optional<TFaultKind> DrawOneByOne(TDraw3D& draw, const std::vector<TWorldTriangle>& triangles,
                                       double transparency) {
  try {
    for (const TWorldTriangle& t : triangles) {
      draw.DrawTriangle(t.Corner[0], t.Corner[1], t.Corner[2], t.Color[0].Red, t.Color[0].Green,
                        t.Color[0].Blue, t.Color[1].Red, t.Color[1].Green, t.Color[1].Blue,
                        t.Color[2].Red, t.Color[2].Green, t.Color[2].Blue, transparency);
    }
  } catch (const TFloatFault& fault) {
    return fault.Kind();
  }
  return std::nullopt;
}

struct TListCase {
  const char* Name;
  double Unit;
  std::size_t Count;
  std::size_t FaultsFrom;  // Count for none
  double Transparency;
};

// Triangles in pixels, filled by the batch (bands of rows shared by both cores) and one
// after the other by FillTriangle on one core: the same bytes. Each row of the table asks
// for triangles of a size against the picture's: large ones cross many band borders, most
// small ones lie in one band, and every set has triangles reaching off the picture and
// ones without area (one pixel, a line).
struct TPixelCase {
  const char* Name;
  std::int32_t Width;
  std::int32_t Height;
  int Reach;  // a corner lies at most this far from the first
  std::size_t Count;
  double Transparency;
};

TEST(TriangleBatch, BandsOnBothCoresFillAsOneCoreDoes) {
  const TPixelCase cases[] = {
      {"small triangles, half transparent", 500, 500, 4, 40000, 0.5},
      {"small triangles, odd height, opaque", 301, 333, 5, 20000, 0},
      {"triangles across many bands, table blend", 120, 97, 90, 3000, 0.35000000000000003},
      {"picture of one row", 64, 1, 3, 4000, 0.5},
      {"picture of three rows, transparency beyond 1", 37, 3, 40, 2000, 1.75},
      {"tall narrow picture, odd height", 7, 1001, 300, 5000, 0.8},
      {"too few triangles for the second core", 50, 49, 20, 300, 0.5},
  };
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const TPixelCase& row : cases) {
    // The batch with a second core lent, and without one.
    TDraw3D batch;
    TDraw3D alone;
    TDraw3D plain;
    TCoreShare cores;
    for (TDraw3D* draw : {&batch, &alone, &plain}) {
      draw->InitImage(row.Width, row.Height);
      draw->InitMemoryImage(row.Width, row.Height);
      draw->ClearImage(BackgroundColor.Red, BackgroundColor.Green, BackgroundColor.Blue);
    }
    const TCornerProjector projector(batch);
    std::uniform_int_distribution<int> column(-1, row.Width), line(-1, row.Height),
        offset(-row.Reach, row.Reach), shape(0, 9);
    std::vector<TPreparedTriangle> triangles;
    for (std::size_t t = 0; t < row.Count; ++t) {
      TCornerPixel corners[3];
      corners[0].Pixel = {column(random), line(random)};
      // One in ten a single pixel, one in ten a line through the first corner.
      const int kind = shape(random);
      const TPixelPoint step{offset(random), offset(random)};
      for (int k = 1; k < 3; ++k) {
        const TPixelPoint apart{offset(random), offset(random)};
        corners[k].Pixel =
            kind == 0 ? corners[0].Pixel
            : kind == 1
                ? TPixelPoint{corners[0].Pixel.X + k * step.X, corners[0].Pixel.Y + k * step.Y}
                : TPixelPoint{corners[0].Pixel.X + apart.X, corners[0].Pixel.Y + apart.Y};
      }
      const auto color = [&] {
        return TColor{static_cast<std::uint8_t>(byte(random)),
                      static_cast<std::uint8_t>(byte(random)),
                      static_cast<std::uint8_t>(byte(random))};
      };
      triangles.push_back(
          projector.Triangle(corners[0], corners[1], corners[2], color(), color(), color()));
    }
    const auto filled = std::count_if(triangles.begin(), triangles.end(),
                                      [](const auto& t) { return t.End == TTriangleEnd::Fill; });
    EXPECT_GT(filled, 0) << row.Name;
    EXPECT_LT(filled, static_cast<std::ptrdiff_t>(row.Count)) << row.Name;

    const auto prepare = [&](int, std::size_t first, std::size_t n, TPreparedTriangle* out) {
      std::copy_n(triangles.begin() + static_cast<std::ptrdiff_t>(first), n, out);
    };
    batch.DrawTriangleBatch(triangles.size(), prepare, row.Transparency, &cores);
    alone.DrawTriangleBatch(triangles.size(), prepare, row.Transparency, nullptr);
    for (const TPreparedTriangle& t : triangles) {
      plain.FillTriangle(t.Corner[0], t.Corner[1], t.Corner[2], t.Color[0].Red, t.Color[0].Green,
                         t.Color[0].Blue, t.Color[1].Red, t.Color[1].Green, t.Color[1].Blue,
                         t.Color[2].Red, t.Color[2].Green, t.Color[2].Blue, row.Transparency);
    }
    EXPECT_EQ(PictureOf(batch), PictureOf(plain)) << row.Name;
    EXPECT_EQ(PictureOf(alone), PictureOf(plain)) << row.Name;
  }
}

TEST(TriangleBatch, ListsEndAtTheFirstFaultWithEveryTriangleBeforeIt) {
  const TListCase cases[] = {
      {"short list, opaque", HugeUnit, 300, 200, 0},
      {"long list (both cores), half transparent", HugeUnit, 30000, 25000, 0.5},
      {"long list, fault in the first unit of work", HugeUnit, 30000, 3000, 0.5},
      {"long list, transparency beyond 1", HugeUnit, 30000, 20000, 1.75},
      {"long list without faults, pixels beyond 32 bits", 1, 30000, 30000, 0.35000000000000003},
      {"short list without faults, opaque", 1, 1000, 1000, 0},
  };
  std::mt19937 random(20261215);
  for (const TListCase& row : cases) {
    TDraw3D batch;
    TDraw3D plain;
    TDraw3D empty;
    for (TDraw3D* draw : {&batch, &plain, &empty}) SetView(*draw, row.Unit);
    const std::vector<TWorldTriangle> triangles =
        RandomTriangles(plain, row.Unit, random, row.Count, row.FaultsFrom);
    const auto batchFault = DrawAsBatch(batch, triangles, row.Transparency);
    const auto plainFault = DrawOneByOne(plain, triangles, row.Transparency);
    EXPECT_EQ(batchFault, plainFault) << row.Name;
    EXPECT_EQ(plainFault.has_value(), row.FaultsFrom < row.Count) << row.Name;
    EXPECT_EQ(PictureOf(batch), PictureOf(plain)) << row.Name;
    EXPECT_NE(PictureOf(plain), PictureOf(empty)) << row.Name;
  }
}

TEST(TriangleBatch, TheCornerThatStopsFirstDecidesAsInDrawTriangle) {
  std::mt19937 random(99);
  std::vector<TTriangleEnd> seen;
  for (const double unit : {1.0, HugeUnit}) {
    TDraw3D draw;
    SetView(draw, unit);
    // Dropped at the border, a triangle that paints nothing is left out.
    draw.Border = TBorder::Drop;
    const TCornerProjector projector(draw);
    const std::vector<TWorldTriangle> triangles = RandomTriangles(draw, unit, random, 2000, 0);
    for (const TWorldTriangle& triangle : triangles) {
      TCornerPixel corners[3];
      for (int k = 0; k < 3; ++k) projector.ToPixel(triangle.Corner[k], corners[k]);
      const TPreparedTriangle prepared =
          projector.Triangle(corners[0], corners[1], corners[2], triangle.Color[0],
                             triangle.Color[1], triangle.Color[2]);
      TDraw3D plain;
      TDraw3D empty;
      SetView(plain, unit);
      SetView(empty, unit);
      plain.Border = TBorder::Drop;
      // Opaque: a filled triangle paints at least its first corner's colour, which random
      // colours practically never make the background's.
      const auto fault = DrawOneByOne(plain, {triangle}, 0);
      const TTriangleEnd expected = fault                                  ? EndOfFault(*fault)
                                    : PictureOf(plain) != PictureOf(empty) ? TTriangleEnd::Fill
                                                                           : TTriangleEnd::LeaveOut;
      EXPECT_EQ(prepared.End, expected);
      seen.push_back(prepared.End);
    }
  }
  for (const TTriangleEnd end :
       {TTriangleEnd::Fill, TTriangleEnd::LeaveOut, EndOfFault(TFaultKind::Overflow)}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), end), seen.end()) << static_cast<int>(end);
  }
}

// The common way of a corner checks its stores together at the end, and takes two corners
// side by side; every corner, odd ones among them, reaches the pixel or stops at the step
// and with the end that the checks one store at a time give.
TEST(TriangleBatch, CornersTakenTogetherEndAsCheckedOneByOne) {
  std::mt19937 random(31);
  std::size_t reached = 0, stopped = 0;
  for (const double unit : {1.0, HugeUnit}) {
    TDraw3D draw;
    SetView(draw, unit);
    const TCornerProjector projector(draw);
    std::vector<TVector3> corners;
    for (const TWorldTriangle& triangle : RandomTriangles(draw, unit, random, 300, 0)) {
      corners.insert(corners.end(), triangle.Corner, triangle.Corner + 3);
    }
    // Toward the eye's plane the pixel grows without bound: across 2^30, where the common
    // way hands over, and on beyond 32 bits.
    const TVector3 across{draw.ScreenMatrix[0][0], draw.ScreenMatrix[1][0],
                          draw.ScreenMatrix[2][0]};
    for (double gap = 1e-3; gap > 1e-13; gap /= 3) {
      corners.push_back(Sum(1 - gap, draw.Eye, unit, across));
    }
    std::shuffle(corners.begin(), corners.end(), random);
    const auto same = [&](const TCornerPixel& got, const TCornerPixel& want) {
      EXPECT_EQ(got.StoppedAt, want.StoppedAt);
      EXPECT_EQ(got.End, want.End);
      if (want.StoppedAt == TCornerStep::Reached) {
        EXPECT_EQ(got.Pixel.X, want.Pixel.X);
        EXPECT_EQ(got.Pixel.Y, want.Pixel.Y);
        ++reached;
      } else {
        ++stopped;
      }
    };
    for (std::size_t k = 0; k + 1 < corners.size(); ++k) {
      TCornerPixel want[2], one, pair[2];
      projector.CheckedToPixel(corners[k], want[0]);
      projector.CheckedToPixel(corners[k + 1], want[1]);
      projector.ToPixel(corners[k], one);
      projector.ToPixels(corners[k], corners[k + 1], pair[0], pair[1]);
      same(one, want[0]);
      same(pair[0], want[0]);
      same(pair[1], want[1]);
    }
  }
  EXPECT_GT(reached, 1000u);
  EXPECT_GT(stopped, 10u);
}

}  // namespace
}  // namespace tsurf
