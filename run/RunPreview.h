#pragma once
// The picture a run shows before it ends (the fine picture's coarse pass and its tiles as
// they are refined): the run offers copies as it draws, a front end takes the newest from
// its own thread whenever it looks.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "render/Picture.h"
#include "render/ViewState.h"

namespace tsurf {

class TRunPreview {
 public:
  struct TShown {
    std::uint64_t Run = 0;  // the number of the run that offered it (TRunControl::Number)
    TPicture Picture;
  };

  // From the run: the picture as it stands now, replacing any not taken yet.
  void Offer(std::uint64_t run, const TPicture& picture);
  // The newest picture offered since the last Take; empty when none came.
  std::optional<TShown> Take();

 private:
  std::mutex mutex_;
  TShown shown_;
  bool fresh_ = false;
};

class TDraw3D;

// The pictures a fine cast shows (TCastControl::Shown), offered with the axes over them as
// the finished picture will have them, at most every PreviewMilliseconds and always the
// first, so that copying keeps off the cast's way.
class TCastPreview {
 public:
  static constexpr int PreviewMilliseconds = 40;

  // With axes, draws them (and their names with labels) into draw's picture, which holds
  // only background, to learn their pixels, and clears it again to background.
  TCastPreview(TRunPreview& preview, std::uint64_t run, TDraw3D& draw, TColor background, bool axes,
               bool labels);
  void Shown(const TPicture& picture);

 private:
  TRunPreview& preview_;
  std::uint64_t run_;
  struct TAxisPixel {
    std::size_t Offset;  // of its first byte
    std::uint8_t Bytes[3];
  };
  std::vector<TAxisPixel> axes_;
  TPicture picture_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace tsurf
