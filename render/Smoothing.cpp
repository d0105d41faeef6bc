#include "render/Smoothing.h"

#include <cassert>
#include <vector>

namespace tsurf {

void AverageBlocks(const TPicture& large, std::int32_t factor, TPicture& small) {
  assert(factor >= 1 && large.Width() % factor == 0 && large.Height() % factor == 0);
  if (factor == 1) {
    small = large;
    return;
  }
  small.SetSize(large.Width() / factor, large.Height() / factor);
  const auto count = static_cast<std::uint32_t>(factor * factor);
  std::vector<std::uint32_t> sums(small.BytesPerLine());
  for (std::int32_t y = 0; y < small.Height(); ++y) {
    sums.assign(sums.size(), 0);
    for (std::int32_t row = 0; row < factor; ++row) {
      const std::uint8_t* source = large.Row(y * factor + row);
      for (std::size_t x = 0; x < sums.size(); x += 3) {
        for (std::int32_t column = 0; column < factor; ++column, source += 3) {
          sums[x] += source[0];
          sums[x + 1] += source[1];
          sums[x + 2] += source[2];
        }
      }
    }
    std::uint8_t* target = small.Row(y);
    for (std::size_t x = 0; x < sums.size(); ++x) {
      // The mean in whole numbers: a remainder of exactly half the count goes to the even
      // neighbour, as every rounding of a picture byte does.
      std::uint32_t mean = sums[x] / count;
      const std::uint32_t twiceRest = 2 * (sums[x] % count);
      if (twiceRest > count || (twiceRest == count && (mean & 1) != 0)) ++mean;
      target[x] = static_cast<std::uint8_t>(mean);
    }
  }
}

}  // namespace tsurf
