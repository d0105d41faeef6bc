/*
 * Writes a picture to a PNG or PPM file, with the format chosen from the path's extension.
 * PictureFormatFromPath maps the lowercased extension to a format. WritePicture opens the file and
 * passes it to WritePng or WritePpm. Both writers take their rows from RgbRow, which reorders the
 * picture's blue, green, red bytes into red, green, blue. WritePicture then flushes and closes the
 * file, and any failure comes back as "path: reason". Any format other than Png is written as PPM.
 */
#include "cli/io/PictureFile.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace tsurf {
namespace {

// Closes the file on every early return; the success path releases it first so that fclose's own
// result can be checked.
struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

// Takes the text after the last dot, lowercased, or empty when there is no dot or the dot lies
// before the last slash: "out/pic.PNG" gives "png", "a.b/pic" gives "".
std::string LowerExtension(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// The picture's rows in red, green, blue order, as both file formats store them.
std::vector<unsigned char> RgbRow(const TPicture& picture, std::int32_t y) {
  std::vector<unsigned char> row(picture.BytesPerLine());
  const std::uint8_t* source = picture.Row(y);
  // Steps one three-byte pixel at a time; the x + 2 bound keeps every pixel wholly inside the row.
  for (std::size_t x = 0; x + 2 < row.size(); x += 3) {
    row[x] = source[x + 2];
    row[x + 1] = source[x + 1];
    row[x + 2] = source[x];
  }
  return row;
}

bool WritePpm(const TPicture& picture, std::FILE* file) {
  // Binary PPM header: P6, width and height, then 255 as the largest sample, followed by the raw
  // rows from top to bottom.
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
  // libpng reports its errors by longjmp; the rows live outside this frame.
  std::vector<std::vector<unsigned char>> rows;
  for (std::int32_t y = 0; y < picture.Height(); ++y) rows.push_back(RgbRow(picture, y));
  std::vector<png_bytep> rowPointers;
  for (auto& row : rows) rowPointers.push_back(row.data());
  // A libpng error jumps back here with setjmp returning nonzero; both structs are freed and the
  // write fails.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()),
               static_cast<png_uint_32>(picture.Height()), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rowPointers.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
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
  // Clearing errno first means the messages below report only a cause set during this call.
  errno = 0;
  TFile file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = format == TPictureFormat::Png ? WritePng(picture, file.get())
                                                     : WritePpm(picture, file.get());
  // Flushing here makes a write error such as a full disk show up before the close.
  const bool flushed = std::fflush(file.get()) == 0 && !std::ferror(file.get());
  if (!written || !flushed) {
    // libpng and fwrite can fail without setting errno, so "write failed" stands in for the
    // reason.
    error = path + ": " + (errno ? std::strerror(errno) : "write failed");
    return false;
  }
  // release hands the file over so the deleter does not close it a second time.
  if (std::fclose(file.release()) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tsurf
