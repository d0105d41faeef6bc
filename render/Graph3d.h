#pragma once
// The render target and every drawing operation: the 2-D scale window, perspective, light,
// the transparent triangle fill, lines and axes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/FreshMemory.h"
#include "base/Numeric.h"  // TFaultKind
#include "base/Vector3.h"
#include "render/Picture.h"
#include "render/ViewState.h"

namespace tsurf {

// A pixel point: column, then row.
struct TPixelPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

// How a triangle on its way to the picture ends: filled, left out (a corner not strictly in
// front of the eye, a pixel coordinate beyond 32 bits, a corner outside the picture when
// border triangles are dropped), filled clipped to the picture (reaching past its border),
// or ending the run with a fault: Fault plus the fault's kind, so that one byte tells both.
enum class TTriangleEnd : std::uint8_t { Fill, LeaveOut, Clip, Fault };

constexpr TTriangleEnd EndOfFault(TFaultKind kind) {
  return static_cast<TTriangleEnd>(static_cast<int>(TTriangleEnd::Fault) + static_cast<int>(kind));
}
constexpr bool IsFault(TTriangleEnd end) { return end >= TTriangleEnd::Fault; }
constexpr TFaultKind FaultOfEnd(TTriangleEnd end) {
  return static_cast<TFaultKind>(static_cast<int>(end) - static_cast<int>(TTriangleEnd::Fault));
}

// The steps of a corner on its way to its pixel, in the order in which a triangle takes all
// three corners through each: the caller's own steps (the surface run's shading and world
// coordinates), Project, ScreenCoords, then PixelX and PixelY. Reached: none stopped it.
enum class TCornerStep : std::uint8_t { Caller, Project, ScreenCoords, Pixel, Reached };

// Where one corner's way stopped and why; Pixel is valid once it reached the end.
struct TCornerPixel {
  TPixelPoint Pixel;
  TCornerStep StoppedAt = TCornerStep::Reached;
  TTriangleEnd End = TTriangleEnd::Fill;
};

// A triangle ready to be filled: its corners' pixels and colours, and how it ends.
struct TPreparedTriangle {
  TPixelPoint Corner[3];
  TColor Color[3];
  TTriangleEnd End = TTriangleEnd::Fill;
};

// Prepares triangles first .. first + count - 1 of a batch into out[0 .. count - 1], on core
// 0 or 1 (see TDraw3D::DrawTriangleBatch).
using TPrepareTriangles =
    std::function<void(int core, std::size_t first, std::size_t count, TPreparedTriangle* out)>;

class TCoreShare;

// The axes' colours: x, y, z.
inline constexpr TColor AxisColors[3] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}};

namespace detail {
struct TBlend;

// What the edges of the triangle being filled left on one row: its outermost pixels, and
// where the colours they got last are kept among the triangle's edge pixels. Each end is one
// key, the column times 2^32 plus the edge pixel's place (counted down for Left), so that
// the least Left and the greatest Right are the outermost pixels, and of two pixels in one
// column the later one, which the walk keeps.
struct TRowExtent {
  std::uint64_t Left;   // column x 2^32 + (2^32 - 1 - place)
  std::uint64_t Right;  // column x 2^32 + place
};

// The colour of one edge pixel, blue, green, red as the walk's single-precision values; the
// fourth lane is unused and lets a colour be stored as one 16-byte block.
struct alignas(16) TEdgeColor {
  float Lane[4];
};

// A core's working memory for the fill: one row end per row of the picture, room for the
// edge pixels of any triangle inside it, and for the colour bytes of one row and a word.
struct TFillScratch {
  TRowExtent* Rows;
  TEdgeColor* EdgeColors;
  std::uint8_t* SpanBytes;
};
}  // namespace detail

// The render target of a run: the view state it draws with, the picture it draws into, the
// scratch picture and the fill's working memory on both cores. A run owns it while it draws;
// a front end shows a copy of the finished picture (its front picture), never these bytes
// while a run may write them.
class TDraw3D : public TViewState {
 public:
  TDraw3D();
  ~TDraw3D();
  TDraw3D(TDraw3D&&) noexcept;
  TDraw3D& operator=(TDraw3D&&) noexcept;

  // The visible picture and the scratch picture of ShadeLine (white between fills). The fill
  // keeps its edges apart and never touches MemoryImage; ShadeLine makes it at Image's size
  // when nothing sized it before.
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
  // 32 bits; FillTriangle clips a triangle reaching past Image's border to it (Border Clip)
  // or leaves it out (Drop).
  // The fill keeps the edges' row ends apart from MemoryImage, which stays white.
  void DrawTriangle(const TVector3& p1, const TVector3& p2, const TVector3& p3, std::uint8_t r1,
                    std::uint8_t g1, std::uint8_t b1, std::uint8_t r2, std::uint8_t g2,
                    std::uint8_t b2, std::uint8_t r3, std::uint8_t g3, std::uint8_t b3,
                    double transparency);
  void FillTriangle(TPixelPoint s1, TPixelPoint s2, TPixelPoint s3, std::uint8_t r1,
                    std::uint8_t g1, std::uint8_t b1, std::uint8_t r2, std::uint8_t g2,
                    std::uint8_t b2, std::uint8_t r3, std::uint8_t g3, std::uint8_t b3,
                    double transparency);
  // The colour-interpolating walk of the fill's edges and spans, drawn into MemoryImage:
  // toward increasing column, the first end in its colour exactly, the rest accumulated in
  // single precision. Nothing is drawn when an end lies outside the picture.
  void ShadeLine(TPixelPoint s1, TPixelPoint s2, std::uint8_t r1, std::uint8_t g1, std::uint8_t b1,
                 std::uint8_t r2, std::uint8_t g2, std::uint8_t b2);

  // Many triangles, with the picture exactly as DrawTriangle would leave it called for each
  // in turn, on both cores. TCornerProjector (render/CornerPixel.h) takes the corners to
  // pixels and prepares each triangle.
  // Draws triangles 0 .. count - 1 of a list. prepare writes the prepared form of
  // consecutive ranges of the list; it is called from both cores at once, for different
  // ranges, must not throw, and may stop after a triangle that ends in a fault (the rest of
  // its range is then not read). The triangles are filled in list order, the picture shared
  // between the cores by rows, so that with transparency every pixel gets its layers in
  // the order of the list. The first triangle that ends in a fault ends the batch: every
  // triangle before it is in the picture, and its fault is thrown (TFloatFault).
  // cores is the second core the caller lends (null: this thread does it all).
  void DrawTriangleBatch(std::size_t count, const TPrepareTriangles& prepare, double transparency,
                         TCoreShare* cores);
  // Gives back the batch's room for prepared triangles; the next batch sizes it anew.
  void ReleaseBatchMemory();

  // Lines and axes, opaque, straight into Image; ends as for DrawTriangle and FillTriangle,
  // a line reaching past the border clipped or left out as Border says.
  void DrawLine(const TVector3& p1, const TVector3& p2, std::uint8_t red, std::uint8_t green,
                std::uint8_t blue);
  void PlotLine(TPixelPoint s1, TPixelPoint s2, std::uint8_t red, std::uint8_t green,
                std::uint8_t blue);
  // Sets the axis points and draws x, y, z in AxisColors, in this order.
  void DrawAxes();
  // Writes the names "x", "y" and "z" of the axes DrawAxes set, each in its axis's colour
  // just beyond the axis's end, opaque, straight into Image; pixels outside the picture are
  // left out. A name whose axis has an end not strictly in front of the eye, or a pixel
  // beyond 32 bits, is left out with the line.
  void DrawAxisLabels();
  // The glyph of letter (render/AxisLabels.h) with its top left pixel at corner, clipped at
  // the picture's edge.
  void PlotGlyph(char letter, TPixelPoint corner, TColor color);

 private:
  // PlotLine's pixels of the line from s1 to s2 (s1.X <= s2.X) that lie inside Image.
  void PlotClippedLine(TPixelPoint s1, TPixelPoint s2, std::uint8_t red, std::uint8_t green,
                       std::uint8_t blue);
  // The blend for transparency; its table is made anew only when the transparency changed.
  detail::TBlend PrepareBlend(double transparency);
  // The fill's working memory on one core (0 or 1), sized for Image.
  detail::TFillScratch FillScratch(int core);

  std::vector<detail::TRowExtent> rowExtents_[2];
  std::vector<detail::TEdgeColor> edgeColors_[2];
  std::vector<std::uint8_t> spanBytes_[2];
  // The batch's prepared triangles, written first by the cores that prepare them, and per
  // chunk of them the rows they fill.
  TUnwrittenBuffer<TPreparedTriangle> batch_;
  std::vector<std::int32_t> chunkRows_;
  std::vector<std::int64_t> rowCoverage_[2];
  // Blended byte for scratch byte m over picture byte i at index m x 256 + i, for the
  // transparency whose bits are blendKey_.
  std::vector<std::uint8_t> blendTable_;
  std::uint64_t blendKey_ = 0;
};

}  // namespace tsurf
