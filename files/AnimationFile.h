#pragma once
// Writing an animation: one picture per frame (a printf-style number in the name), an
// animated lossless WebP (libwebp's animation encoder) or an animated GIF (giflib, colours
// reduced per frame by median cut, no dithering). Nothing reaches the named
// files before the last frame is in: a run that ends the animation early, or a stop while
// frames are encoded or the files written, leaves every earlier file as it was.

#include <cstdint>
#include <memory>
#include <string>

#include "files/PictureFile.h"
#include "render/Picture.h"
#include "run/RunControl.h"

namespace tsurf {

enum class TAnimationFormat { PictureSequence, WebP, Gif };

// The format a path asks for: .webp, .gif, or a .png or .ppm name with exactly one
// printf-style whole number (%d, %03d; %% stands for itself) for the frame's number, from
// 0. False for any other path.
bool AnimationFormatFromPath(const std::string& path, TAnimationFormat& format);

// The name of frame k of a picture sequence: the path with the number put in.
std::string SequenceFramePath(const std::string& path, int frame);

class TAnimationWriter {
 public:
  virtual ~TAnimationWriter() = default;
  // Takes the next frame, width x height as every frame; false with error set when it
  // could not (the animation is then to be dropped). A stop, when given, ends it early
  // by TRunStopped, and the animation is to be dropped.
  virtual bool AddFrame(const TPicture& picture, std::string& error,
                        const TStopToken* stop = nullptr) = 0;
  // Writes the files whole; false with error set ("path: reason") when one could not be
  // written. A stop before the files take their names ends it by TRunStopped with every
  // file as it was. A writer destroyed before Finish leaves nothing behind.
  virtual bool Finish(std::string& error, const TStopToken* stop = nullptr) = 0;
};

// A writer for frames shown framesPerSecond times a second (1 to 100).
std::unique_ptr<TAnimationWriter> OpenAnimation(const std::string& path, TAnimationFormat format,
                                                int framesPerSecond);

}  // namespace tsurf
