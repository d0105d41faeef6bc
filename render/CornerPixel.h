#pragma once
// Triangle corners to pixels for the batch fill: DrawTriangle's Project, ScreenCoords,
// PixelX and PixelY for one corner at a time, with the view's constants taken once, and
// the decision of how a prepared triangle ends.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "base/Numeric.h"
#include "render/Graph3d.h"

namespace tsurf {

class TCornerProjector {
 public:
  // Takes the view (Eye, ViewNormal, ScreenMatrix, the 2-D scale window) and the picture's
  // size from draw; they must not change while the projector is used.
  explicit TCornerProjector(const TDraw3D& draw)
      : eye_(draw.Eye),
        normal_(draw.ViewNormal),
        numerator_(-(static_cast<Extended>(draw.ViewNormal.x) * draw.Eye.x +
                     static_cast<Extended>(draw.ViewNormal.y) * draw.Eye.y +
                     static_cast<Extended>(draw.ViewNormal.z) * draw.Eye.z)),
        scaleX_(draw.ScaleX),
        scaleY_(draw.ScaleY),
        offsetX_(draw.OffsetX),
        offsetY_(draw.OffsetY),
        width_(draw.Image.Width()),
        height_(draw.Image.Height()),
        border_(draw.Border) {
    std::copy_n(&draw.ScreenMatrix[0][0], 6, &matrix_[0][0]);
  }

  // The pixel of a corner in world coordinates, or the step at which it stopped: left out
  // when not strictly in front of the eye or beyond 32 bits, or a fault of Project or
  // ScreenCoords. Each value is computed and stored as those operations do.
  void ToPixel(const TVector3& p, TCornerPixel& corner) const {
    const TReach reach = Reach(p);
    if (reach.Within) return Reached(reach, corner);
    CheckedToPixel(p, corner);
  }

  // ToPixel of two corners. One corner's way is a chain of some twenty dependent x87
  // steps with a division amid them; two chains side by side keep the processor busy
  // while either waits.
  void ToPixels(const TVector3& p0, const TVector3& p1, TCornerPixel& corner0,
                TCornerPixel& corner1) const {
    const TReach reach0 = Reach(p0);
    const TReach reach1 = Reach(p1);
    if (reach0.Within) {
      Reached(reach0, corner0);
    } else {
      CheckedToPixel(p0, corner0);
    }
    if (reach1.Within) {
      Reached(reach1, corner1);
    } else {
      CheckedToPixel(p1, corner1);
    }
  }

  // ToPixel step by step, each stored value checked as it is stored.  // ToPixel step by step, each
  // stored value checked as it is stored.
  void CheckedToPixel(const TVector3& p, TCornerPixel& corner) const {
    corner.StoppedAt = TCornerStep::Project;
    const Extended fromEyeX = static_cast<Extended>(p.x) - eye_.x;
    const Extended fromEyeY = static_cast<Extended>(p.y) - eye_.y;
    const Extended fromEyeZ = static_cast<Extended>(p.z) - eye_.z;
    const Extended denominator = fromEyeX * normal_.x + fromEyeY * normal_.y + fromEyeZ * normal_.z;
    // In the eye's plane, behind the eye, or t underflowed to 0: left out, as by Project.
    if (denominator == 0) return LeaveOut(corner);
    const Extended quotient = numerator_ / denominator;
    if (!(quotient > 0)) return LeaveOut(corner);
    double t, qx, qy, qz;
    if (!Stored(quotient, t, corner)) return;
    if (!(t > 0)) return LeaveOut(corner);
    if (!Stored(fromEyeX * t + eye_.x, qx, corner) || !Stored(fromEyeY * t + eye_.y, qy, corner) ||
        !Stored(fromEyeZ * t + eye_.z, qz, corner)) {
      return;
    }

    corner.StoppedAt = TCornerStep::ScreenCoords;
    double u, v;
    if (!Stored(static_cast<Extended>(matrix_[0][0]) * qx +
                    static_cast<Extended>(matrix_[1][0]) * qy +
                    static_cast<Extended>(matrix_[2][0]) * qz,
                u, corner) ||
        !Stored(static_cast<Extended>(matrix_[0][1]) * qx +
                    static_cast<Extended>(matrix_[1][1]) * qy +
                    static_cast<Extended>(matrix_[2][1]) * qz,
                v, corner)) {
      return;
    }

    corner.StoppedAt = TCornerStep::Pixel;
    const auto x = RoundHalfEven(static_cast<Extended>(scaleX_) * u + offsetX_);
    const auto y =
        RoundHalfEven(static_cast<Extended>(offsetY_) - static_cast<Extended>(scaleY_) * v);
    if (!x || !y) return LeaveOut(corner);
    corner.Pixel = {*x, *y};
    corner.StoppedAt = TCornerStep::Reached;
    corner.End = TTriangleEnd::Fill;
  }

  // How the triangle of these corners ends, as DrawTriangle and FillTriangle decide it,
  // with its corners and colours (colour k belongs to corner k).
  TPreparedTriangle Triangle(const TCornerPixel& c1, const TCornerPixel& c2, const TCornerPixel& c3,
                             TColor color1, TColor color2, TColor color3) const {
    TPreparedTriangle triangle{{c1.Pixel, c2.Pixel, c3.Pixel}, {color1, color2, color3}};
    // The triangle takes all corners through one step before the next, and stops at the
    // first corner that stops: the earliest step decides, then the lowest corner.
    const TCornerPixel* first = &c1;
    if (c2.StoppedAt < first->StoppedAt) first = &c2;
    if (c3.StoppedAt < first->StoppedAt) first = &c3;
    if (first->StoppedAt != TCornerStep::Reached) {
      triangle.End = first->End;
      return triangle;
    }
    // A triangle reaching outside the picture by one pixel is clipped to it, or left out
    // whole when border triangles are dropped; one wholly outside has nothing to draw.
    const std::int32_t minX = std::min({c1.Pixel.X, c2.Pixel.X, c3.Pixel.X});
    const std::int32_t maxX = std::max({c1.Pixel.X, c2.Pixel.X, c3.Pixel.X});
    const std::int32_t minY = std::min({c1.Pixel.Y, c2.Pixel.Y, c3.Pixel.Y});
    const std::int32_t maxY = std::max({c1.Pixel.Y, c2.Pixel.Y, c3.Pixel.Y});
    const bool inside = minX >= 0 && maxX < width_ && minY >= 0 && maxY < height_;
    const bool meets = maxX >= 0 && minX < width_ && maxY >= 0 && minY < height_;
    triangle.End = inside                              ? TTriangleEnd::Fill
                   : meets && border_ == TBorder::Clip ? TTriangleEnd::Clip
                                                       : TTriangleEnd::LeaveOut;
    return triangle;
  }

 private:
  static void LeaveOut(TCornerPixel& corner) { corner.End = TTriangleEnd::LeaveOut; }

  // Within this reach a pixel coordinate rounds to a 32-bit integer as RoundHalfEven does.
  static constexpr Extended PixelReach = 0x1p30L;
  static std::int32_t WholeInReach(Extended value) {
    const Extended rounded = (value + 0x1.8p63L) - 0x1.8p63L;
    return static_cast<std::int32_t>(static_cast<double>(rounded));
  }

  // A corner's pixel coordinates before rounding, and whether its way is that of nearly
  // every corner: every stored value finite, t positive, the pixel well within 32 bits.
  // Then X and Y are those of CheckedToPixel, whose checks all pass.
  struct TReach {
    Extended X;
    Extended Y;
    bool Within;
  };

  // The values of CheckedToPixel with its checks taken together at the end, without a
  // branch on the way (a division by 0 gives what fails them).
  TReach Reach(const TVector3& p) const {
    const Extended fromEyeX = static_cast<Extended>(p.x) - eye_.x;
    const Extended fromEyeY = static_cast<Extended>(p.y) - eye_.y;
    const Extended fromEyeZ = static_cast<Extended>(p.z) - eye_.z;
    const Extended denominator = fromEyeX * normal_.x + fromEyeY * normal_.y + fromEyeZ * normal_.z;
    const Extended quotient = numerator_ / denominator;
    const double t = static_cast<double>(quotient);
    const double qx = static_cast<double>(fromEyeX * t + eye_.x);
    const double qy = static_cast<double>(fromEyeY * t + eye_.y);
    const double qz = static_cast<double>(fromEyeZ * t + eye_.z);
    const double u = static_cast<double>(static_cast<Extended>(matrix_[0][0]) * qx +
                                         static_cast<Extended>(matrix_[1][0]) * qy +
                                         static_cast<Extended>(matrix_[2][0]) * qz);
    const double v = static_cast<double>(static_cast<Extended>(matrix_[0][1]) * qx +
                                         static_cast<Extended>(matrix_[1][1]) * qy +
                                         static_cast<Extended>(matrix_[2][1]) * qz);
    const Extended x = static_cast<Extended>(scaleX_) * u + offsetX_;
    const Extended y = static_cast<Extended>(offsetY_) - static_cast<Extended>(scaleY_) * v;
    // The sum is infinite or not a number when any term is (or, rarely, when finite terms
    // overflow it, which only sends the corner the checked way).
    const bool within =
        AllHold(denominator != 0, quotient > 0, t > 0, std::isfinite(t + qx + qy + qz + u + v),
                std::fabs(x) < PixelReach, std::fabs(y) < PixelReach);
    return {x, y, within};
  }

  static void Reached(const TReach& reach, TCornerPixel& corner) {
    corner.Pixel = {WholeInReach(reach.X), WholeInReach(reach.Y)};
    corner.StoppedAt = TCornerStep::Reached;
    corner.End = TTriangleEnd::Fill;
  }

  // Stores value as StoreDouble does, its fault noted in corner instead of thrown: a view
  // in which every vertex overflows would otherwise unwind once per vertex.
  static bool Stored(Extended value, double& stored, TCornerPixel& corner) {
    stored = static_cast<double>(value);
    const std::optional<TFaultKind> fault = StoreFault(stored);
    if (fault) corner.End = EndOfFault(*fault);
    return !fault;
  }

  TVector3 eye_;
  TVector3 normal_;
  Extended numerator_;  // kept in extended, as Project forms it
  double matrix_[3][2];
  double scaleX_;
  double scaleY_;
  double offsetX_;
  double offsetY_;
  std::int32_t width_;
  std::int32_t height_;
  TBorder border_;
};

}  // namespace tsurf
