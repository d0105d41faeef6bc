#pragma once
// The view window's pictures and drawing state, and every drawing operation: the 2-D scale
// window, perspective, light, the transparent triangle fill, lines and axes.

#include <cstdint>
#include <optional>
#include <vector>

#include "render/Picture.h"
#include "render/Vector3.h"

namespace tsurf {

// A pixel point: column, then row.
struct TPixelPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

// Colours travel as red, green, blue.
struct TColor {
  std::uint8_t Red = 0;
  std::uint8_t Green = 0;
  std::uint8_t Blue = 0;
  friend bool operator==(const TColor&, const TColor&) = default;
};

inline constexpr TColor DefaultSurfaceColor{10, 150, 255};

namespace detail {
// What the edges of the triangle being filled left on one row: its outermost pixels and the
// colour each got last, blue, green, red, as the walk's single-precision values.
struct TRowExtent {
  std::int32_t Left;
  std::int32_t Right;
  float LeftColor[3];
  float RightColor[3];
};
}  // namespace detail

class TDraw3D {
 public:
  // Drawing state, every field zero until written.
  TColor SurfaceColor{};
  double AlfaLight = 0;
  double BetaLight = 0;
  TVector3 Light{};
  double CenterDist = 0;
  TVector3 Eye{};
  TVector3 ViewNormal{};
  double ScaleX = 0;
  double ScaleY = 0;
  double OffsetX = 0;
  double OffsetY = 0;
  TVector3 AxisOrigin{};
  TVector3 AxisEndX{};
  TVector3 AxisEndY{};
  TVector3 AxisEndZ{};
  double ScreenMatrix[3][2]{};  // [row x, y, z][column u, v]
  double WindowX1 = 0;
  double WindowX2 = 0;
  double WindowY1 = 0;
  double WindowY2 = 0;
  double StepX = 0;
  double StepY = 0;
  double StepZ = 0;

  // The visible picture and the scratch picture of the triangle fill (white between fills).
  TPicture Image;
  TPicture MemoryImage;

  // Pictures and the 2-D scale window.
  void InitImage(std::int32_t width, std::int32_t height);
  void InitMemoryImage(std::int32_t width, std::int32_t height);
  void ClearImage(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  // Throws TFloatFault (division by zero) when X2 = X1 or Y2 = Y1.
  void SetWindow(double x1, double x2, double y1, double y2);
  // Pixel column of a picture-plane u, rounded half to even; empty when it does not fit a
  // signed 32-bit integer (the caller drops the triangle or line).
  std::optional<std::int32_t> PixelX(double u) const;
  std::optional<std::int32_t> PixelY(double v) const;

  // Viewing and projection. Angles in degrees: alfa turns in the xy-plane from +x toward +y,
  // beta rises toward +z. Writes eye (the caller passes Eye), ViewNormal and ScreenMatrix.
  void SetEye(TVector3& eye, double alfa, double beta, double dist);
  // The central projection of p onto the picture plane. Empty when p is not strictly in
  // front of the eye (t not finite or not above 0); such a corner is left out.
  std::optional<TVector3> Project(const TVector3& p) const;
  // Picture-plane coordinates of a projected point.
  void ScreenCoords(const TVector3& p, double& u, double& v) const;
  // These and the operations above throw TFloatFault (overflow) for a result beyond the
  // double range.
  static double DotProduct(const TVector3& a, const TVector3& b);
  static double VectorLength(const TVector3& a);

  // Lighting. Writes the unit vector toward the light, angles in degrees as for SetEye.
  void SetLight(TVector3& light, double alfa, double beta);
  // The cosine between normal (of any length) and direction, with its sign; 0 when either is
  // shorter than 1e-25.
  static double Intensity(const TVector3& normal, const TVector3& direction);

  // Triangle fill with transparency. Colours are given per corner; transparency is the old
  // picture's share of each blended byte (0 opaque, 1 unchanged), the blend clamped to
  // 0..255. DrawTriangle takes the corners in world coordinates and leaves the triangle out
  // when a corner is not strictly in front of the eye or its pixel coordinate does not fit
  // 32 bits; FillTriangle leaves it out when a corner lies outside Image (no clipping).
  // The fill keeps the edges' row ends apart from MemoryImage, which stays white.
  void DrawTriangle(const TVector3& p1, const TVector3& p2, const TVector3& p3,
                    std::uint8_t r1, std::uint8_t g1, std::uint8_t b1,
                    std::uint8_t r2, std::uint8_t g2, std::uint8_t b2,
                    std::uint8_t r3, std::uint8_t g3, std::uint8_t b3, double transparency);
  void FillTriangle(TPixelPoint s1, TPixelPoint s2, TPixelPoint s3,
                    std::uint8_t r1, std::uint8_t g1, std::uint8_t b1,
                    std::uint8_t r2, std::uint8_t g2, std::uint8_t b2,
                    std::uint8_t r3, std::uint8_t g3, std::uint8_t b3, double transparency);
  // The colour-interpolating walk of the fill's edges and spans, drawn into MemoryImage:
  // toward increasing column, the first end in its colour exactly, the rest accumulated in
  // single precision. Nothing is drawn when an end lies outside the picture.
  void ShadeLine(TPixelPoint s1, TPixelPoint s2, std::uint8_t r1, std::uint8_t g1,
                 std::uint8_t b1, std::uint8_t r2, std::uint8_t g2, std::uint8_t b2);

  // Lines and axes, opaque, straight into Image; ends as for DrawTriangle and FillTriangle.
  void DrawLine(const TVector3& p1, const TVector3& p2, std::uint8_t red, std::uint8_t green,
                std::uint8_t blue);
  void PlotLine(TPixelPoint s1, TPixelPoint s2, std::uint8_t red, std::uint8_t green,
                std::uint8_t blue);
  // Sets the axis points and draws x, y, z in red, green, blue, in this order.
  void DrawAxes();

 private:
  void PrepareBlend(double transparency);

  std::vector<detail::TRowExtent> rowExtents_;
  // Blended byte for scratch byte m over picture byte i at index m x 256 + i, for the
  // transparency whose bits are blendKey_.
  std::vector<std::uint8_t> blendTable_;
  std::uint64_t blendKey_ = 0;
};

}  // namespace tsurf
