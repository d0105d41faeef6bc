// The pictures and the 2-D scale window of the view window.

#include <algorithm>
#include <cstring>

#include "base/Numeric.h"
#include "render/Graph3d.h"

namespace tsurf {

void TPicture::SetSize(std::int32_t width, std::int32_t height) {
  width = std::max<std::int32_t>(width, 0);
  height = std::max<std::int32_t>(height, 0);
  // Sized first: a size that finds no memory leaves the picture as it was, whole.
  bytes_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 255);
  width_ = width;
  height_ = height;
}

void TDraw3D::InitImage(std::int32_t width, std::int32_t height) { Image.SetSize(width, height); }

void TDraw3D::InitMemoryImage(std::int32_t width, std::int32_t height) {
  MemoryImage.SetSize(width, height);
}

void TDraw3D::ClearImage(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  if (Image.Height() == 0) return;
  std::uint8_t* pixel = Image.Row(0);
  for (std::int32_t x = 0; x < Image.Width(); ++x, pixel += 3) {
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
  }
  // The other rows copy the first, many bytes at a time.
  for (std::int32_t y = 1; y < Image.Height(); ++y) {
    std::memcpy(Image.Row(y), Image.Row(0), Image.BytesPerLine());
  }
}

void TDraw3D::SetWindow(double x1, double x2, double y1, double y2) {
  ScaleX = StoreDouble(Divide(Image.Width(), static_cast<Extended>(x2) - x1));
  ScaleY = StoreDouble(Divide(Image.Height(), static_cast<Extended>(y2) - y1));
  OffsetX = StoreDouble(-static_cast<Extended>(x1) * ScaleX);
  OffsetY = StoreDouble(static_cast<Extended>(y2) * ScaleY);
}

std::optional<std::int32_t> TDraw3D::PixelX(double u) const {
  // The sum stays extended until it is rounded to the pixel.
  return RoundHalfEven(static_cast<Extended>(ScaleX) * u + OffsetX);
}

std::optional<std::int32_t> TDraw3D::PixelY(double v) const {
  return RoundHalfEven(static_cast<Extended>(OffsetY) - static_cast<Extended>(ScaleY) * v);
}

}  // namespace tsurf
