#pragma once
// Writing a picture to a file: PNG through libpng, or binary PPM (P6).

#include <string>

#include "render/Picture.h"

namespace tsurf {

enum class TPictureFormat { Png, Ppm };

// The format a path's extension asks for (.png or .ppm, any case); false for another one.
bool PictureFormatFromPath(const std::string& path, TPictureFormat& format);

// Writes the picture; on failure returns false and sets error to the path and the reason.
bool WritePicture(const TPicture& picture, const std::string& path, TPictureFormat format,
                  std::string& error);
// WritePicture in the format the name asks for, and PNG for a name that asks for neither:
// the desktop program saves under whatever name the user typed.
bool WriteNamedPicture(const TPicture& picture, const std::string& path, std::string& error);

}  // namespace tsurf
