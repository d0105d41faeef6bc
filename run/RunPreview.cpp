/*
 * Passes fine-picture previews from the casting thread to whoever shows them. TRunPreview keeps
 * only the latest offer under a mutex and hands it out once per offer. TCastPreview records the
 * axis pixels once at construction, then throttles each shown picture, stamps the axes onto a copy
 * and offers that copy.
 */
#include "run/RunPreview.h"

#include <utility>

#include "render/Graph3d.h"

namespace tsurf {

void TRunPreview::Offer(std::uint64_t run, const TPicture& picture) {
  const std::lock_guard lock(mutex_);
  shown_.Run = run;
  // Assigned, the bytes of an offer not yet taken are reused.
  shown_.Picture = picture;
  fresh_ = true;
}

std::optional<TRunPreview::TShown> TRunPreview::Take() {
  const std::lock_guard lock(mutex_);
  // Take returns nothing until a new Offer sets fresh_ again, so the same offer is never taken
  // twice.
  if (!fresh_) return std::nullopt;
  fresh_ = false;
  return std::move(shown_);
}

TCastPreview::TCastPreview(TRunPreview& preview, std::uint64_t run, TDraw3D& draw,
                           TColor background, bool axes, bool labels)
    : preview_(preview), run_(run) {
  if (!axes) return;
  draw.DrawAxes();
  if (labels) draw.DrawAxisLabels();
  const TPicture& image = draw.Image;
  // Listed blue, green, red, in the order the picture stores a pixel's bytes.
  const std::uint8_t blank[3] = {background.Blue, background.Green, background.Red};
  const std::size_t size = image.BytesPerLine() * static_cast<std::size_t>(image.Height());
  for (std::size_t offset = 0; offset < size; offset += 3) {
    const std::uint8_t* bytes = image.Bytes() + offset;
    if (bytes[0] != blank[0] || bytes[1] != blank[1] || bytes[2] != blank[2]) {
      axes_.push_back({offset, {bytes[0], bytes[1], bytes[2]}});
    }
  }
  // The image is cleared so the cast starts from plain background. The axes return only through
  // the pixels saved in axes_.
  draw.ClearImage(background.Red, background.Green, background.Blue);
}

void TCastPreview::Shown(const TPicture& picture) {
  const auto now = std::chrono::steady_clock::now();
  // The first call always passes, because last_ is empty. Calls that come sooner than
  // PreviewMilliseconds after the last accepted one are dropped.
  if (last_ && now - *last_ < std::chrono::milliseconds(PreviewMilliseconds)) return;
  last_ = now;
  picture_ = picture;
  for (const TAxisPixel& pixel : axes_) {
    std::uint8_t* bytes = picture_.Bytes() + pixel.Offset;
    bytes[0] = pixel.Bytes[0];
    bytes[1] = pixel.Bytes[1];
    bytes[2] = pixel.Bytes[2];
  }
  preview_.Offer(run_, picture_);
}

}  // namespace tsurf
