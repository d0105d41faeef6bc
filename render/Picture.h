#pragma once
// A W x H picture of 24-bit pixels: three bytes blue, green, red, rows packed without
// padding, row 0 on top. The Qt view window shows these bytes as they are.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tsurf {

class TPicture {
 public:
  // Resizes the picture; every byte becomes 255 (white), as for a newly sized bitmap.
  void SetSize(std::int32_t width, std::int32_t height);

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::size_t BytesPerLine() const { return static_cast<std::size_t>(width_) * 3; }

  std::uint8_t* Row(std::int32_t y) {
    return bytes_.data() + static_cast<std::size_t>(y) * BytesPerLine();
  }
  const std::uint8_t* Row(std::int32_t y) const {
    return bytes_.data() + static_cast<std::size_t>(y) * BytesPerLine();
  }
  const std::uint8_t* Bytes() const { return bytes_.data(); }
  std::uint8_t* Bytes() { return bytes_.data(); }

 private:
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace tsurf
