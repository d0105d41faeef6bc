#include "cast/FineCast.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "base/CoreShare.h"
#include "base/Numeric.h"
#include "render/Graph3d.h"

namespace tsurf {
namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

// A crossing changes a pixel by less than a quarter of a colour step once the light that
// still comes through is below this share: the rays stop there.
constexpr double LeastVisibleShare = 0.25 / 255;

// A part of a ray at most this many pixels wide is sampled; a longer one is halved while
// its enclosure holds 0.
constexpr double SampledWidths = 4;

// A region of at most this many pixels a side whose enclosure holds 0 goes ray by ray:
// F3's cast at 500 x 500 took 1.9 s of processor time so, against 3.9 s for single pixels
// and 4.0 s for 4 x 4, where enclosures of the sines cost some 15 sampled points each.
constexpr std::int32_t RayRegionSide = 2;

// What one pixel has gathered so far: colour in front, the share of what lies behind that
// still shows, and whether anything behind could change it.
struct TPixelState {
  Extended Color[3];  // blue, green, red
  Extended Share;
  double First;  // the ray parameter of the first crossing
  // The last sample of the ray, where the next part of it begins.
  double LastS;
  TPointValue LastF;
  bool Done;
  bool Hit;
};

// The view's pixel-to-ray map and the light, taken once per cast. A view of blocks maps
// each pixel (x, y) of its own to the centre of the block of block x block pixels of the
// picture at (x block, y block), and samples its rays as far apart as the block is wide.
class TCastView {
 public:
  TCastView(const TDraw3D& draw, const TSpaceBox& box, double transparency, std::int32_t block = 1)
      : draw_(draw), box_(box), block_(block) {
    transparency_ = std::clamp(transparency, 0.0, 1.0);
    eye_ = draw.Eye;
    for (int row = 0; row < 3; ++row) {
      across_[row] = draw.ScreenMatrix[row][0];
      up_[row] = draw.ScreenMatrix[row][1];
    }
    normalEye_ = Extended{draw.ViewNormal.x} * eye_.x + Extended{draw.ViewNormal.y} * eye_.y +
                 Extended{draw.ViewNormal.z} * eye_.z;
    // The width of a pixel on the picture plane; at ray parameter s it is s times that.
    pixelSize_ = std::max(1 / std::fabs(draw.ScaleX), 1 / std::fabs(draw.ScaleY)) * block;
  }

  // The ray through the centre of pixel (x, y): eye + s (direction), s = 1 on the picture
  // plane.
  TVector3 Direction(double x, double y) const {
    // Exactly x and y for single pixels.
    const double centre = 0.5 * (block_ - 1);
    const Extended u = (Extended{x * block_ + centre} - draw_.OffsetX) / draw_.ScaleX;
    const Extended v = (Extended{draw_.OffsetY} - (y * block_ + centre)) / draw_.ScaleY;
    return {static_cast<double>(u * across_[0] + v * up_[0] - eye_.x),
            static_cast<double>(u * across_[1] + v * up_[1] - eye_.y),
            static_cast<double>(u * across_[2] + v * up_[2] - eye_.z)};
  }

  TVector3 At(const TVector3& direction, double s) const {
    return {eye_.x + s * direction.x, eye_.y + s * direction.y, eye_.z + s * direction.z};
  }

  // Where a ray enters and leaves the box, and the part of it in front of the eye; empty
  // when it misses.
  bool Clip(const TVector3& direction, double& enter, double& leave) const {
    enter = 0;
    leave = Infinity;
    const double origin[3] = {eye_.x, eye_.y, eye_.z};
    const double along[3] = {direction.x, direction.y, direction.z};
    for (int axis = 0; axis < 3; ++axis) {
      if (along[axis] == 0) {
        if (origin[axis] < box_.Lower[axis] || origin[axis] > box_.Upper[axis]) return false;
        continue;
      }
      double s1 = (box_.Lower[axis] - origin[axis]) / along[axis];
      double s2 = (box_.Upper[axis] - origin[axis]) / along[axis];
      if (s1 > s2) std::swap(s1, s2);
      enter = std::max(enter, s1);
      leave = std::min(leave, s2);
    }
    return enter < leave;
  }

  // The ray parameters between which any point of the box lies, by its depth along the
  // view normal; empty when the box lies wholly behind the eye.
  bool DepthRange(double& nearest, double& farthest) const {
    if (normalEye_ == 0) return false;
    nearest = Infinity;
    farthest = -Infinity;
    for (int corner = 0; corner < 8; ++corner) {
      const Extended depth =
          Extended{draw_.ViewNormal.x} * (corner & 1 ? box_.Upper[0] : box_.Lower[0]) +
          Extended{draw_.ViewNormal.y} * (corner & 2 ? box_.Upper[1] : box_.Lower[1]) +
          Extended{draw_.ViewNormal.z} * (corner & 4 ? box_.Upper[2] : box_.Lower[2]);
      const double s = static_cast<double>((normalEye_ - depth) / normalEye_);
      nearest = std::min(nearest, s);
      farthest = std::max(farthest, s);
    }
    // Rounding of the rays' own points: a little room on either side.
    const double room = (farthest - nearest) * 1e-9 + 1e-12;
    nearest = std::max(nearest - room, 0.0);
    farthest += room;
    return farthest > nearest;
  }

  const TSpaceBox& Box() const { return box_; }
  double PixelSize() const { return pixelSize_; }
  double Transparency() const { return transparency_; }
  const TDraw3D& Draw() const { return draw_; }
  std::int32_t Block() const { return block_; }

 private:
  const TDraw3D& draw_;
  TSpaceBox box_;
  std::int32_t block_;
  double transparency_ = 0;
  TVector3 eye_;
  double across_[3], up_[3];
  Extended normalEye_ = 0;
  double pixelSize_ = 0;
};

// A channel of the surface colour scaled by the light, cut toward zero, as the mesh
// picture shades its vertices.
std::uint8_t Shade(std::uint8_t channel, double intensity) {
  return static_cast<std::uint8_t>(std::trunc(static_cast<Extended>(channel) * intensity));
}

// The work of one core on one tile.
class TTileCaster {
 public:
  TTileCaster(const TRayFormula& formula, const TCastView& view, TPicture& image,
              TRayScratch& scratch, TCastCount& count)
      : formula_(formula), view_(view), image_(image), scratch_(scratch), count_(count) {}

  void Cast(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, double nearest,
            double farthest, double* firstCrossing) {
    tileX_ = x0;
    tileY_ = y0;
    width_ = x1 - x0 + 1;
    // The program for the tile's frustum: what the tile's box settles is left out of
    // every enclosure inside it.
    TSpaceBox tile;
    if (Frustum(x0, y0, x1, y1, nearest, farthest, tile)) {
      tileFormula_.emplace(formula_.PrunedFor(tile));
    } else {
      tileFormula_.emplace(formula_);
    }
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(y1 - y0 + 1),
                   TPixelState{{0, 0, 0}, 1, Infinity, -1, {}, false, false});
    Region(x0, y0, x1, y1, nearest, farthest);
    Finish(x0, y0, x1, y1, firstCrossing);
  }

 private:
  TPixelState& Pixel(std::int32_t x, std::int32_t y) {
    return pixels_[static_cast<std::size_t>(y - tileY_) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x - tileX_)];
  }

  bool AllDone(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    for (std::int32_t y = y0; y <= y1; ++y) {
      for (std::int32_t x = x0; x <= x1; ++x) {
        if (!Pixel(x, y).Done) return false;
      }
    }
    return true;
  }

  // The bounding box of the rays of pixels x0..x1, y0..y1 between ray parameters a and b,
  // cut to the box of the formula; false when nothing of it is left. The rays' points
  // are affine in the pixel's column, its row and the parameter each, so the box of the
  // eight corners holds them all.
  bool Frustum(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, double a,
               double b, TSpaceBox& frustum) const {
    for (int axis = 0; axis < 3; ++axis) {
      frustum.Lower[axis] = Infinity;
      frustum.Upper[axis] = -Infinity;
    }
    for (int corner = 0; corner < 4; ++corner) {
      const TVector3 direction = view_.Direction(corner & 1 ? x1 : x0, corner & 2 ? y1 : y0);
      for (const double s : {a, b}) {
        const TVector3 p = view_.At(direction, s);
        const double c[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; ++axis) {
          frustum.Lower[axis] = std::min(frustum.Lower[axis], c[axis]);
          frustum.Upper[axis] = std::max(frustum.Upper[axis], c[axis]);
        }
      }
    }
    const TSpaceBox& box = view_.Box();
    for (int axis = 0; axis < 3; ++axis) {
      // The rays' points are rounded: the box of the corners grows by a little.
      const double room = (frustum.Upper[axis] - frustum.Lower[axis]) * 1e-12 +
                          std::fabs(frustum.Upper[axis]) * 1e-15 + 1e-300;
      frustum.Lower[axis] = std::max(frustum.Lower[axis] - room, box.Lower[axis]);
      frustum.Upper[axis] = std::min(frustum.Upper[axis] + room, box.Upper[axis]);
      if (frustum.Lower[axis] > frustum.Upper[axis]) return false;
    }
    return true;
  }

  // The pixels x0..x1, y0..y1 between ray parameters a and b: proven empty by one
  // enclosure of the frustum's bounding box, or cut in depth or across, down to regions of
  // 2 x 2 pixels, which go ray by ray. Nearer parts go first, so that each pixel meets its
  // crossings in order.
  void Region(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, double a,
              double b) {
    if (AllDone(x0, y0, x1, y1)) return;
    TSpaceBox frustum;
    if (!Frustum(x0, y0, x1, y1, a, b, frustum)) return;
    if (x1 - x0 < RayRegionSide && y1 - y0 < RayRegionSide) {
      for (std::int32_t y = y0; y <= y1; ++y) {
        for (std::int32_t x = x0; x <= x1; ++x) Ray(x, y, a, b);
      }
      return;
    }
    ++count_.Enclosures;
    if (tileFormula_->Enclose(frustum).ExcludesZero()) return;

    // Cut along the longer of the depth and the width of the region where it is widest.
    const double across = std::max(x1 - x0 + 1, y1 - y0 + 1) * b * view_.PixelSize();
    const TVector3 middle = view_.Direction(0.5 * (x0 + x1), 0.5 * (y0 + y1));
    const double length =
        std::sqrt(middle.x * middle.x + middle.y * middle.y + middle.z * middle.z);
    if ((b - a) * length > across) {
      const double m = 0.5 * (a + b);
      Region(x0, y0, x1, y1, a, m);
      Region(x0, y0, x1, y1, m, b);
      return;
    }
    const std::int32_t xm = x0 + (x1 - x0) / 2, ym = y0 + (y1 - y0) / 2;
    Region(x0, y0, xm, ym, a, b);
    if (xm < x1) Region(xm + 1, y0, x1, ym, a, b);
    if (ym < y1) Region(x0, ym + 1, xm, y1, a, b);
    if (xm < x1 && ym < y1) Region(xm + 1, ym + 1, x1, y1, a, b);
  }

  struct TSample {
    double S;
    TPointValue F;
  };

  TSample Sample(const TVector3& direction, double s) {
    ++count_.PointValues;
    return {s, formula_.Value(view_.At(direction, s), scratch_)};
  }

  // The ray of pixel (x, y) between a and b, cut to the box. A part of it a few pixels
  // long is sampled a pixel's width apart, so that any stretch of one sign wider than the
  // pixel has a sample in it; a longer part whose enclosure holds 0 is halved first.
  void Ray(std::int32_t x, std::int32_t y, double a, double b) {
    const TVector3 direction = view_.Direction(x, y);
    double enter = 0, leave = 0;
    if (!view_.Clip(direction, enter, leave)) return;
    a = std::max(a, enter);
    b = std::min(b, leave);
    if (!(a < b)) return;
    const double length = std::sqrt(direction.x * direction.x + direction.y * direction.y +
                                    direction.z * direction.z);
    TPixelState& pixel = Pixel(x, y);
    struct TSegment {
      double A, B;
    };
    std::array<TSegment, 128> stack;
    std::size_t depth = 0;
    stack[depth++] = {a, b};
    while (depth > 0 && !pixel.Done) {
      const TSegment segment = stack[--depth];
      // Pixel widths along the segment, counted at its near end, where they are narrowest.
      const double widths = (segment.B - segment.A) * length / (segment.A * view_.PixelSize());
      if (widths > SampledWidths && depth + 2 <= stack.size()) {
        if (ExcludesZero(direction, segment.A, segment.B)) continue;
        const double m = 0.5 * (segment.A + segment.B);
        stack[depth++] = {m, segment.B};
        stack[depth++] = {segment.A, m};
        continue;
      }
      const int steps = std::max(1, static_cast<int>(std::ceil(widths)));
      TSample previous = pixel.LastS == segment.A ? TSample{pixel.LastS, pixel.LastF}
                                                  : Sample(direction, segment.A);
      for (int step = 1; step <= steps && !pixel.Done; ++step) {
        const TSample next =
            Sample(direction,
                   step == steps ? segment.B : segment.A + (segment.B - segment.A) * step / steps);
        Leaf(direction, previous, next, pixel);
        previous = next;
      }
      pixel.LastS = previous.S;
      pixel.LastF = previous.F;
    }
  }

  // Whether the enclosure of the ray's points between a and b excludes 0.
  bool ExcludesZero(const TVector3& direction, double a, double b) {
    const TVector3 p = view_.At(direction, a), q = view_.At(direction, b);
    TSpaceBox part;
    const double pc[3] = {p.x, p.y, p.z}, qc[3] = {q.x, q.y, q.z};
    const TSpaceBox& box = view_.Box();
    for (int axis = 0; axis < 3; ++axis) {
      const double room = std::fabs(pc[axis] - qc[axis]) * 1e-12 +
                          std::max(std::fabs(pc[axis]), std::fabs(qc[axis])) * 1e-15;
      part.Lower[axis] = std::max(std::min(pc[axis], qc[axis]) - room, box.Lower[axis]);
      part.Upper[axis] = std::min(std::max(pc[axis], qc[axis]) + room, box.Upper[axis]);
      if (part.Lower[axis] > part.Upper[axis]) return true;
    }
    ++count_.Enclosures;
    return tileFormula_->Enclose(part).ExcludesZero();
  }

  // A segment no wider than its pixel: its crossings, where f changes sign between
  // defined values. Where one end is undefined, the surface may end in between: the last
  // defined point before the undefined part is sought, and a change of sign up to it
  // is a crossing. Where both are, a few points between look for a defined part.
  void Leaf(const TVector3& direction, const TSample& start, const TSample& end,
            TPixelState& pixel) {
    if (start.F.Defined && end.F.Defined) {
      if ((start.F.Value < 0) != (end.F.Value < 0)) Crossing(direction, start, end, pixel);
      return;
    }
    if (start.F.Defined || end.F.Defined) {
      const TSample& defined = start.F.Defined ? start : end;
      TSample inside = defined, outside = start.F.Defined ? end : start;
      for (int halving = 0; halving < 40; ++halving) {
        const TSample middle = Sample(direction, 0.5 * (inside.S + outside.S));
        if (!middle.F.Defined) {
          outside = middle;
        } else if ((middle.F.Value < 0) != (defined.F.Value < 0)) {
          inside = middle;
          break;
        } else {
          inside = middle;
        }
      }
      if ((inside.F.Value < 0) != (defined.F.Value < 0)) {
        if (inside.S < defined.S) {
          Crossing(direction, inside, defined, pixel);
        } else {
          Crossing(direction, defined, inside, pixel);
        }
      }
      return;
    }
    constexpr int Probes = 4;
    TSample previous = start;
    for (int k = 1; k <= Probes && !pixel.Done; ++k) {
      const TSample next =
          k == Probes ? end : Sample(direction, start.S + (end.S - start.S) * k / Probes);
      if (previous.F.Defined && next.F.Defined && (previous.F.Value < 0) != (next.F.Value < 0)) {
        Crossing(direction, previous, next, pixel);
      } else if (previous.F.Defined != next.F.Defined) {
        Leaf(direction, previous, next, pixel);
      }
      previous = next;
    }
  }

  // The crossing between two samples of opposite sign, closed in by the Illinois variant of
  // the false position, lit and blended into the pixel.
  void Crossing(const TVector3& direction, TSample low, TSample high, TPixelState& pixel) {
    // A hundredth of a pixel along the ray is closer than the light can tell.
    const double tolerance = (high.S - low.S) * 1e-2;
    int side = 0;
    double fLow = low.F.Value, fHigh = high.F.Value;
    for (int step = 0; step < 16 && high.S - low.S > tolerance; ++step) {
      double s = low.S + (high.S - low.S) * (fLow / (fLow - fHigh));
      if (!(s > low.S && s < high.S)) s = 0.5 * (low.S + high.S);
      const TSample middle = Sample(direction, s);
      if (!middle.F.Defined) {
        // The surface stops here: the part with a value that keeps the change is kept.
        const TSample half = Sample(direction, 0.5 * (low.S + high.S));
        if (!half.F.Defined) break;
        if ((half.F.Value < 0) == (low.F.Value < 0))
          low = half, fLow = half.F.Value;
        else
          high = half, fHigh = half.F.Value;
        continue;
      }
      if ((middle.F.Value < 0) == (low.F.Value < 0)) {
        low = middle;
        fLow = middle.F.Value;
        if (side == -1) fHigh *= 0.5;
        side = -1;
      } else {
        high = middle;
        fHigh = middle.F.Value;
        if (side == 1) fLow *= 0.5;
        side = 1;
      }
    }
    const double s = std::fabs(low.F.Value) <= std::fabs(high.F.Value) ? low.S : high.S;
    if (!pixel.Hit) pixel.First = s;
    Light(view_.At(direction, s), pixel);
  }

  // The crossing's colour, lit from the formula's gradient as the mesh picture lights a
  // vertex from its normal, blended behind what the pixel has gathered.
  void Light(const TVector3& p, TPixelState& pixel) {
    ++count_.Crossings;
    ++count_.PointValues;
    const TVector3 gradient = formula_.Gradient(p);
    const TDraw3D& draw = view_.Draw();
    TColor color{0, 0, 0};
    const double largest =
        std::max({std::fabs(gradient.x), std::fabs(gradient.y), std::fabs(gradient.z)});
    if (largest > 0 && std::isfinite(largest)) {
      // The light's cosine does not depend on the normal's length; scaled to about 1 its
      // lengths cannot overflow.
      const TVector3 unit{gradient.x / largest, gradient.y / largest, gradient.z / largest};
      double intensity = 0;
      try {
        intensity = std::fabs(TDraw3D::Intensity(unit, draw.Light));
      } catch (const TFloatFault&) {
        intensity = 0;
      }
      if (intensity >= 1e-6) {
        TColor surface = draw.SurfaceColor;
        if (draw.TwoSided) {
          // The side toward decreasing f faces the eye: the inside.
          const Extended toward = Extended{gradient.x} * (Extended{draw.Eye.x} - p.x) +
                                  Extended{gradient.y} * (Extended{draw.Eye.y} - p.y) +
                                  Extended{gradient.z} * (Extended{draw.Eye.z} - p.z);
          if (toward < 0) surface = draw.InsideColor;
        }
        color = {Shade(surface.Red, intensity), Shade(surface.Green, intensity),
                 Shade(surface.Blue, intensity)};
      }
    }
    const Extended opacity = 1 - Extended{view_.Transparency()};
    pixel.Color[0] += pixel.Share * opacity * color.Blue;
    pixel.Color[1] += pixel.Share * opacity * color.Green;
    pixel.Color[2] += pixel.Share * opacity * color.Red;
    pixel.Share *= view_.Transparency();
    pixel.Hit = true;
    if (pixel.Share < LeastVisibleShare) pixel.Done = true;
  }

  // The tile's pixels with crossings, over the background the picture holds; a view of
  // blocks fills each block with its pixel.
  void Finish(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
              double* firstCrossing) {
    TPicture& image = image_;
    const std::int32_t block = view_.Block();
    for (std::int32_t y = y0; y <= y1; ++y) {
      for (std::int32_t x = x0; x <= x1; ++x) {
        const TPixelState& pixel = Pixel(x, y);
        if (firstCrossing) {
          firstCrossing[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Width()) +
                        static_cast<std::size_t>(x)] = pixel.First;
        }
        if (!pixel.Hit) continue;
        const std::int32_t right = std::min((x + 1) * block, image.Width());
        const std::int32_t bottom = std::min((y + 1) * block, image.Height());
        for (std::int32_t row = y * block; row < bottom; ++row) {
          for (std::int32_t column = x * block; column < right; ++column) {
            Blend(pixel, image.Row(row) + 3 * static_cast<std::size_t>(column));
          }
        }
      }
    }
  }

  static void Blend(const TPixelState& pixel, std::uint8_t* bytes) {
    for (int channel = 0; channel < 3; ++channel) {
      const Extended value = pixel.Color[channel] + pixel.Share * bytes[channel];
      const auto rounded = RoundHalfEven(value);
      bytes[channel] =
          static_cast<std::uint8_t>(std::clamp<std::int32_t>(rounded.value_or(0), 0, 255));
    }
  }

  const TRayFormula& formula_;
  const TCastView& view_;
  TPicture& image_;
  TRayScratch& scratch_;
  TCastCount& count_;
  std::int32_t tileX_ = 0, tileY_ = 0, width_ = 0;
  std::vector<TPixelState> pixels_;
  std::optional<TRayFormula> tileFormula_;
};

// Calls cast(x0, y0, x1, y1, core) for each tile of a width x height picture, row by row
// from the top, on this thread and the second core lent (see ShareUnits).
void ShareTiles(TCoreShare* cores, std::int32_t width, std::int32_t height,
                const std::function<void(std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                         std::int32_t y1, int core)>& cast) {
  const std::int32_t tilesAcross = (width + CastTileSide - 1) / CastTileSide;
  const std::int32_t tilesDown = (height + CastTileSide - 1) / CastTileSide;
  const auto tiles = static_cast<std::size_t>(tilesAcross) * static_cast<std::size_t>(tilesDown);
  ShareUnits(cores, tiles, [&](std::size_t tile, int core) {
    const auto across = static_cast<std::int32_t>(tile % static_cast<std::size_t>(tilesAcross));
    const auto down = static_cast<std::int32_t>(tile / static_cast<std::size_t>(tilesAcross));
    const std::int32_t x0 = across * CastTileSide, y0 = down * CastTileSide;
    cast(x0, y0, std::min(x0 + CastTileSide, width) - 1, std::min(y0 + CastTileSide, height) - 1,
         core);
  });
}

}  // namespace

TCastCount CastFinePicture(const TRayFormula& formula, const TSpaceBox& box, double transparency,
                           TDraw3D& draw, const TCastControl& control) {
  TCastCount total;
  const TCastView view(draw, box, transparency);
  double nearest = 0, farthest = 0;
  const std::int32_t width = draw.Image.Width(), height = draw.Image.Height();
  if (control.FirstCrossing) {
    std::fill(
        control.FirstCrossing,
        control.FirstCrossing + static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
        Infinity);
  }
  if (view.Transparency() >= 1 || width == 0 || height == 0 ||
      !view.DepthRange(nearest, farthest)) {
    return total;
  }
  const std::int64_t tiles = CastTileCount(width, height);
  TRayScratch scratch[2];
  TCastCount counts[2];
  // The picture shown while the cast goes: the coarse pass's blocks, each refined tile
  // copied over its blocks as it comes. The picture cast stays the background's until
  // its own tiles come, so that it is the exact picture whether shown or not.
  std::optional<TPicture> shown;
  std::mutex shownMutex;
  if (control.Shown) {
    shown.emplace(draw.Image);
    const TCastView coarse(draw, box, transparency, CoarseBlockSide);
    ShareTiles(control.Cores, (width + CoarseBlockSide - 1) / CoarseBlockSide,
               (height + CoarseBlockSide - 1) / CoarseBlockSide,
               [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, int core) {
                 TTileCaster caster(formula, coarse, *shown, scratch[core], counts[core]);
                 caster.Cast(x0, y0, x1, y1, nearest, farthest, nullptr);
                 if (control.Progress) control.Progress(0, tiles);
               });
    control.Shown(*shown);
  }
  std::atomic<std::int64_t> done{0};
  ShareTiles(control.Cores, width, height,
             [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, int core) {
               TTileCaster caster(formula, view, draw.Image, scratch[core], counts[core]);
               caster.Cast(x0, y0, x1, y1, nearest, farthest, control.FirstCrossing);
               if (shown) {
                 // The other core may write its own tile of draw.Image meanwhile, never
                 // these bytes; shown is written and read under the lock only.
                 const std::lock_guard lock(shownMutex);
                 for (std::int32_t y = y0; y <= y1; ++y) {
                   std::memcpy(shown->Row(y) + 3 * static_cast<std::size_t>(x0),
                               draw.Image.Row(y) + 3 * static_cast<std::size_t>(x0),
                               3 * static_cast<std::size_t>(x1 - x0 + 1));
                 }
                 control.Shown(*shown);
               }
               const std::int64_t finished = done.fetch_add(1, std::memory_order_relaxed) + 1;
               if (control.Progress) control.Progress(finished, tiles);
             });
  for (const TCastCount& count : counts) {
    total.Crossings += count.Crossings;
    total.Enclosures += count.Enclosures;
    total.PointValues += count.PointValues;
  }
  return total;
}

}  // namespace tsurf
