#include "files/AnimationFile.h"

#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "files/MedianCut.h"
#include "files/OutputFile.h"

namespace tsurf {
namespace {

// Where the one number conversion of a sequence's name starts and ends, or false.
bool FindFrameNumber(const std::string& path, std::size_t& start, std::size_t& end) {
  int conversions = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') continue;
    if (i + 1 < path.size() && path[i + 1] == '%') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    if (j < path.size() && path[j] == '0') ++j;
    const std::size_t digits = j;
    while (j < path.size() && j - digits < 2 && std::isdigit(static_cast<unsigned char>(path[j])))
      ++j;
    if (j >= path.size() || path[j] != 'd') return false;
    start = i;
    end = j + 1;
    ++conversions;
    i = j;
  }
  return conversions == 1;
}

// The picture's pixels as red, green, blue bytes, rows packed.
std::vector<std::uint8_t> RgbBytes(const TPicture& picture) {
  std::vector<std::uint8_t> rgb(picture.BytesPerLine() *
                                static_cast<std::size_t>(picture.Height()));
  const std::uint8_t* source = picture.Bytes();
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = source[i + 2];
    rgb[i + 1] = source[i + 1];
    rgb[i + 2] = source[i];
  }
  return rgb;
}

// Time from the start to frame k in units of 1 / perSecond seconds (milliseconds for
// WebP, hundredths for GIF), rounded to the nearest, so that rounding never accumulates.
int FrameStart(int frame, int framesPerSecond, int perSecond) {
  return static_cast<int>((static_cast<std::int64_t>(frame) * perSecond * 2 + framesPerSecond) /
                          (2 * framesPerSecond));
}

// Writes bytes to path whole, unless a stop comes first: then path is left as it was and
// the stop ends the writing by TRunStopped.
bool WriteUnlessStopped(const std::string& path, const std::uint8_t* bytes, std::size_t size,
                        std::string& error, const TStopToken* stop) {
  const bool written = WriteWholeFile(path, error, [&](std::FILE* file) {
    // The bytes reach the disk first, which may take long, so that only the rename comes
    // after the last look at the stop; a stop until then keeps the old file.
    return std::fwrite(bytes, 1, size, file) == size && std::fflush(file) == 0 &&
           ::fsync(::fileno(file)) == 0 && (!stop || stop->Cause() == TStopCause::None);
  });
  if (!written) CheckStop(stop);
  return written;
}

class TSequenceWriter : public TAnimationWriter {
 public:
  TSequenceWriter(std::string path, TPictureFormat format)
      : path_(std::move(path)), format_(format) {}
  ~TSequenceWriter() override {
    for (const auto& temporary : temporaries_) ::unlink(temporary.c_str());
  }

  bool AddFrame(const TPicture& picture, std::string& error, const TStopToken* stop) override {
    CheckStop(stop);
    const std::string target = SequenceFramePath(path_, static_cast<int>(temporaries_.size()));
    // Each frame waits beside its file under a name of its own until the last is in.
    std::string pattern = target + ".tsurf-frame-XXXXXX";
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
      error = target + ": " + std::strerror(errno);
      return false;
    }
    ::close(descriptor);
    temporaries_.push_back(pattern);
    targets_.push_back(target);
    return WritePicture(picture, pattern, format_, error);
  }

  // All or nothing: each name's old file is kept under a second name (a hard link beside
  // it) until every frame has taken its name, so that a rename failing half way puts back
  // every old file and removes every new one. The frames reached the disk as they were
  // written (ReplaceFile).
  bool Finish(std::string& error, const TStopToken* stop) override {
    CheckStop(stop);
    const std::size_t count = temporaries_.size();
    std::vector<std::string> kept(count);  // empty where the name held nothing
    const auto dropKept = [&] {
      for (const std::string& old : kept) {
        if (!old.empty()) ::unlink(old.c_str());
      }
    };
    for (std::size_t k = 0; k < count; ++k) {
      struct stat status;
      // A folder of that name fails the rename below, which puts everything back.
      if (::lstat(targets_[k].c_str(), &status) != 0 || S_ISDIR(status.st_mode)) continue;
      kept[k] = temporaries_[k] + ".old";
      if (::link(targets_[k].c_str(), kept[k].c_str()) != 0) {
        error = targets_[k] + ": " + std::strerror(errno);
        kept[k].clear();
        dropKept();
        return false;
      }
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (std::rename(temporaries_[k].c_str(), targets_[k].c_str()) == 0) continue;
      error = targets_[k] + ": " + std::strerror(errno);
      for (std::size_t j = 0; j < k; ++j) {
        if (kept[j].empty()) {
          ::unlink(targets_[j].c_str());
        } else if (std::rename(kept[j].c_str(), targets_[j].c_str()) == 0) {
          kept[j].clear();
        }
      }
      dropKept();
      // The destructor removes the frames not yet renamed.
      temporaries_.erase(temporaries_.begin(),
                         temporaries_.begin() + static_cast<std::ptrdiff_t>(k));
      return false;
    }
    temporaries_.clear();
    dropKept();
    std::string synced;
    for (const std::string& target : targets_) {
      const std::string folder = target.substr(0, target.find_last_of('/') + 1);
      if (folder == synced && !synced.empty()) continue;
      SyncFolderOf(target);
      synced = folder;
    }
    return true;
  }

 private:
  std::string path_;
  TPictureFormat format_;
  std::vector<std::string> temporaries_;
  std::vector<std::string> targets_;
};

// What the two animations written as one file share: the path, the rate, the frames taken
// so far, and a failure that names the path.
class TAnimatedFileWriter : public TAnimationWriter {
 protected:
  TAnimatedFileWriter(std::string path, int framesPerSecond)
      : path_(std::move(path)), fps_(framesPerSecond) {}
  bool Fail(const std::string& reason, std::string& error) const {
    error = path_ + ": " + reason;
    return false;
  }

  std::string path_;
  int fps_;
  int frames_ = 0;
};

class TWebPWriter : public TAnimatedFileWriter {
 public:
  TWebPWriter(std::string path, int framesPerSecond)
      : TAnimatedFileWriter(std::move(path), framesPerSecond) {}
  ~TWebPWriter() override { WebPAnimEncoderDelete(encoder_); }

  bool AddFrame(const TPicture& picture, std::string& error, const TStopToken* stop) override {
    CheckStop(stop);
    if (!encoder_) {
      WebPAnimEncoderOptions options;
      if (!WebPAnimEncoderOptionsInit(&options))
        return Fail("the WebP encoder could not start", error);
      options.anim_params.loop_count = 0;  // for ever
      encoder_ = WebPAnimEncoderNew(picture.Width(), picture.Height(), &options);
      if (!encoder_) return Fail("the WebP encoder could not start", error);
    }
    WebPConfig config;
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 6)) {
      return Fail("the WebP encoder could not start", error);
    }
    config.exact = 1;
    WebPPicture frame;
    if (!WebPPictureInit(&frame)) return Fail("the WebP encoder could not start", error);
    frame.use_argb = 1;
    frame.width = picture.Width();
    frame.height = picture.Height();
    const std::vector<std::uint8_t> rgb = RgbBytes(picture);
    const bool added =
        WebPPictureImportRGB(&frame, rgb.data(), static_cast<int>(picture.BytesPerLine())) &&
        WebPAnimEncoderAdd(encoder_, &frame, FrameStart(frames_, fps_, 1000), &config);
    WebPPictureFree(&frame);
    CheckStop(stop);
    if (!added) return Fail(WebPAnimEncoderGetError(encoder_), error);
    ++frames_;
    return true;
  }

  bool Finish(std::string& error, const TStopToken* stop) override {
    CheckStop(stop);
    WebPData data;
    WebPDataInit(&data);
    if (!encoder_ ||
        !WebPAnimEncoderAdd(encoder_, nullptr, FrameStart(frames_, fps_, 1000), nullptr) ||
        !WebPAnimEncoderAssemble(encoder_, &data)) {
      return Fail(encoder_ ? WebPAnimEncoderGetError(encoder_) : "no frames", error);
    }
    // The bytes go with the writer whatever ends the writing.
    const std::unique_ptr<WebPData, void (*)(WebPData*)> assembled(&data, WebPDataClear);
    return WriteUnlessStopped(path_, data.bytes, data.size, error, stop);
  }

 private:
  WebPAnimEncoder* encoder_ = nullptr;
};

// giflib writes through this into memory, so that the file is written whole at the end.
int AppendGifBytes(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* buffer = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  buffer->insert(buffer->end(), bytes, bytes + count);
  return count;
}

class TGifWriter : public TAnimatedFileWriter {
 public:
  TGifWriter(std::string path, int framesPerSecond)
      : TAnimatedFileWriter(std::move(path), framesPerSecond) {}
  ~TGifWriter() override {
    if (gif_) EGifCloseFile(gif_, nullptr);
  }

  bool AddFrame(const TPicture& picture, std::string& error, const TStopToken* stop) override {
    CheckStop(stop);
    const int width = picture.Width(), height = picture.Height();
    if (!gif_ && !Start(width, height, error)) return false;
    // Each frame gets its own colours (files/MedianCut.h).
    TIndexedPicture reduced = ReduceColors(picture, stop);
    std::vector<GifByteType>& indices = reduced.Indices;
    GifColorType palette[256] = {};
    for (std::size_t c = 0; c < reduced.Palette.size(); ++c) {
      palette[c] = {reduced.Palette[c].Red, reduced.Palette[c].Green, reduced.Palette[c].Blue};
    }
    ColorMapObject* map = GifMakeMapObject(256, palette);
    const int start = FrameStart(frames_, fps_, 100), next = FrameStart(frames_ + 1, fps_, 100);
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = next - start;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t extensionLength = EGifGCBToExtension(&control, extension);
    bool written = map != nullptr &&
                   EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionLength),
                                    extension) == GIF_OK &&
                   EGifPutImageDesc(gif_, 0, 0, width, height, false, map) == GIF_OK;
    for (int row = 0; written && row < height; ++row) {
      written = EGifPutLine(gif_,
                            indices.data() +
                                static_cast<std::size_t>(row) * static_cast<std::size_t>(width),
                            width) == GIF_OK;
    }
    GifFreeMapObject(map);
    if (!written) return Fail(GifErrorString(gif_->Error), error);
    ++frames_;
    return true;
  }

  bool Finish(std::string& error, const TStopToken* stop) override {
    CheckStop(stop);
    if (!gif_) return Fail("no frames", error);
    int failure = 0;
    const int closed = EGifCloseFile(gif_, &failure);
    gif_ = nullptr;
    if (closed != GIF_OK) return Fail(GifErrorString(failure), error);
    return WriteUnlessStopped(path_, bytes_.data(), bytes_.size(), error, stop);
  }

 private:
  bool Start(int width, int height, std::string& error) {
    int failure = 0;
    gif_ = EGifOpen(&bytes_, AppendGifBytes, &failure);
    if (!gif_) return Fail(GifErrorString(failure), error);
    EGifSetGifVersion(gif_, true);
    // The application extension that makes viewers loop for ever.
    static const GifByteType Netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType Loop[] = {1, 0, 0};
    if (EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr) != GIF_OK ||
        EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif_, sizeof Netscape, Netscape) != GIF_OK ||
        EGifPutExtensionBlock(gif_, sizeof Loop, Loop) != GIF_OK ||
        EGifPutExtensionTrailer(gif_) != GIF_OK) {
      return Fail(GifErrorString(gif_->Error), error);
    }
    return true;
  }

  std::vector<std::uint8_t> bytes_;
  GifFileType* gif_ = nullptr;
};

}  // namespace

bool AnimationFormatFromPath(const std::string& path, TAnimationFormat& format) {
  const std::string extension = LowerExtension(path);
  std::size_t start = 0, end = 0;
  if (FindFrameNumber(path, start, end)) {
    TPictureFormat frames{};
    if (!PictureFormatFromPath(path, frames)) return false;
    format = TAnimationFormat::PictureSequence;
    return true;
  }
  if (path.find('%') != std::string::npos) return false;
  if (extension == "webp") {
    format = TAnimationFormat::WebP;
    return true;
  }
  if (extension == "gif") {
    format = TAnimationFormat::Gif;
    return true;
  }
  return false;
}

std::string SequenceFramePath(const std::string& path, int frame) {
  std::size_t start = 0, end = 0;
  if (!FindFrameNumber(path, start, end)) return path;
  char number[32];
  const std::string conversion = path.substr(start, end - start);
  std::snprintf(number, sizeof number, conversion.c_str(), frame);
  std::string name;
  // Every other %% stands for one %.
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i == start) {
      name += number;
      i = end - 1;
    } else if (path[i] == '%' && i + 1 < path.size() && path[i + 1] == '%') {
      name += '%';
      ++i;
    } else {
      name += path[i];
    }
  }
  return name;
}

std::unique_ptr<TAnimationWriter> OpenAnimation(const std::string& path, TAnimationFormat format,
                                                int framesPerSecond) {
  switch (format) {
    case TAnimationFormat::PictureSequence: {
      TPictureFormat frames = TPictureFormat::Png;
      PictureFormatFromPath(path, frames);
      return std::make_unique<TSequenceWriter>(path, frames);
    }
    case TAnimationFormat::WebP:
      return std::make_unique<TWebPWriter>(path, framesPerSecond);
    case TAnimationFormat::Gif:
      return std::make_unique<TGifWriter>(path, framesPerSecond);
  }
  return nullptr;
}

}  // namespace tsurf
