#include "files/PictureFile.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "files/OutputFile.h"

namespace tsurf {
namespace {

// The picture's rows in red, green, blue order, as both file formats store them.
std::vector<unsigned char> RgbRow(const TPicture& picture, std::int32_t y) {
  std::vector<unsigned char> row(picture.BytesPerLine());
  const std::uint8_t* source = picture.Row(y);
  for (std::size_t x = 0; x + 2 < row.size(); x += 3) {
    row[x] = source[x + 2];
    row[x + 1] = source[x + 1];
    row[x + 2] = source[x];
  }
  return row;
}

bool WritePpm(const TPicture& picture, std::FILE* file) {
  if (std::fprintf(file, "P6\n%d %d\n255\n", picture.Width(), picture.Height()) < 0) return false;
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    const auto row = RgbRow(picture, y);
    if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) return false;
  }
  return true;
}

bool WritePng(const TPicture& picture, std::FILE* file) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports its errors by longjmp; the row pointers live outside this frame. The
  // rows are the picture's own, in blue, green, red order, which libpng turns as it writes
  // each one (in its own row buffer, so the picture is only read).
  std::vector<png_bytep> rowPointers;
  for (std::int32_t y = 0; y < picture.Height(); ++y) {
    rowPointers.push_back(const_cast<png_bytep>(picture.Row(y)));
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()),
               static_cast<png_uint_32>(picture.Height()), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rowPointers.data());
  png_write_png(png, info, PNG_TRANSFORM_BGR, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool PictureFormatFromPath(const std::string& path, TPictureFormat& format) {
  const std::string extension = LowerExtension(path);
  if (extension == "png") {
    format = TPictureFormat::Png;
    return true;
  }
  if (extension == "ppm") {
    format = TPictureFormat::Ppm;
    return true;
  }
  return false;
}

bool WritePicture(const TPicture& picture, const std::string& path, TPictureFormat format,
                  std::string& error) {
  return WriteWholeFile(path, error, [&](std::FILE* file) {
    return format == TPictureFormat::Png ? WritePng(picture, file) : WritePpm(picture, file);
  });
}

bool WriteNamedPicture(const TPicture& picture, const std::string& path, std::string& error) {
  TPictureFormat format = TPictureFormat::Png;
  if (!PictureFormatFromPath(path, format)) format = TPictureFormat::Png;
  return WritePicture(picture, path, format, error);
}

}  // namespace tsurf
