/*
 * Counts each distinct colour of a BGR picture, keyed as red, green, blue from high byte to low,
 * and sorts the colours into one list. Repeated median cuts split that list into at most 256
 * contiguous boxes. Each box gives one palette entry, the rounded mean of its pixels. A map from
 * each colour to its box's index then turns every pixel into an index. The stop token is looked at
 * every 65536 pixels in both pixel passes and once before each cut.
 */
#include "files/MedianCut.h"

#include <algorithm>
#include <unordered_map>

namespace tsurf {
namespace {

// The cutting stops at this many boxes, one palette entry each, the most an 8-bit index can name.
constexpr std::size_t PaletteSize = 256;

// Pixels counted or mapped between two looks at the stop token: some milliseconds.
constexpr std::size_t PixelsBetweenChecks = std::size_t{1} << 16;

// One distinct colour in R, G, B order and how many pixels have it; sorting by Rgb therefore
// orders by red, then green, then blue.
struct TCounted {
  std::array<std::uint8_t, 3> Rgb;
  std::uint32_t Pixels;
};

// A box is a contiguous range of the colour list; a cut only reorders inside that range, so boxes
// never overlap and together cover the whole list.
struct TBox {
  std::size_t First;  // colours First .. End - 1 of the list
  std::size_t End;
  int WidestChannel = 0;
  int Width = 0;  // of that channel
};

// Finds the channel with the largest spread (high minus low) in the box. Starting at -1 lets a
// one-colour box take Width 0 on channel 0; an empty range keeps Width -1.
void Measure(const std::vector<TCounted>& colours, TBox& box) {
  box.Width = -1;
  for (int channel = 0; channel < 3; ++channel) {
    int low = 255, high = 0;
    for (std::size_t c = box.First; c < box.End; ++c) {
      low = std::min<int>(low, colours[c].Rgb[static_cast<std::size_t>(channel)]);
      high = std::max<int>(high, colours[c].Rgb[static_cast<std::size_t>(channel)]);
    }
    // The strict comparison keeps the lower channel on ties: red before green before blue.
    if (high - low > box.Width) {
      box.Width = high - low;
      box.WidestChannel = channel;
    }
  }
}

// Rounds sum / count to nearest, halves to even: sum 7, count 2 gives 3 rest 1, twiceRest 2 equals
// count and 3 is odd, so 4; sum 5, count 2 gives 2 and stays. count must not be zero.
std::uint8_t MeanByte(std::uint64_t sum, std::uint64_t count) {
  std::uint64_t mean = sum / count;
  const std::uint64_t twiceRest = 2 * (sum % count);
  if (twiceRest > count || (twiceRest == count && (mean & 1) != 0)) ++mean;
  return static_cast<std::uint8_t>(mean);
}

}  // namespace

TIndexedPicture ReduceColors(const TPicture& picture, const TStopToken* stop) {
  const std::size_t pixels =
      static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(picture.Height());
  // Pixels are stored B, G, R; the key puts red in the top byte so that it matches the keys
  // indexOf is built with from Rgb.
  const auto key = [&](std::size_t p) {
    const std::uint8_t* bgr = picture.Bytes() + 3 * p;
    return static_cast<std::uint32_t>(bgr[2]) << 16 | static_cast<std::uint32_t>(bgr[1]) << 8 |
           bgr[0];
  };
  std::unordered_map<std::uint32_t, std::uint32_t> counts;
  for (std::size_t p = 0; p < pixels; ++p) {
    // p = 0 is included, so the token is looked at before any counting.
    if (p % PixelsBetweenChecks == 0) CheckStop(stop);
    ++counts[key(p)];
  }
  std::vector<TCounted> colours;
  colours.reserve(counts.size());
  for (const auto& [rgb, count] : counts) {
    colours.push_back({{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                        static_cast<std::uint8_t>(rgb)},
                       count});
  }
  // In colour order, so that the result does not depend on the hash table's.
  std::sort(colours.begin(), colours.end(),
            [](const TCounted& a, const TCounted& b) { return a.Rgb < b.Rgb; });

  std::vector<TBox> boxes{{0, colours.size()}};
  Measure(colours, boxes[0]);
  while (boxes.size() < PaletteSize) {
    CheckStop(stop);
    // max_element returns the first of equal widths, so ties go to the earlier box and the result
    // is reproducible.
    const auto widest = std::max_element(
        boxes.begin(), boxes.end(), [](const TBox& a, const TBox& b) { return a.Width < b.Width; });
    // All boxes hold a single colour, so a picture of at most 256 distinct colours keeps every one
    // exactly.
    if (widest->Width <= 0) break;  // every box holds one colour
    TBox& box = *widest;
    const auto channel = static_cast<std::size_t>(box.WidestChannel);
    const auto first = colours.begin() + static_cast<std::ptrdiff_t>(box.First);
    const auto end = colours.begin() + static_cast<std::ptrdiff_t>(box.End);
    // The stable sort keeps colours equal on this channel in their previous order, so the cut does
    // not depend on the sort's internals.
    std::stable_sort(first, end, [channel](const TCounted& a, const TCounted& b) {
      return a.Rgb[channel] < b.Rgb[channel];
    });
    std::uint64_t total = 0;
    for (auto c = first; c != end; ++c) total += c->Pixels;
    // The cut goes after the colour at which half the box's pixels are reached, and leaves
    // a colour on either side.
    std::uint64_t below = 0;
    std::size_t cut = box.First;
    // Example, pixels 3, 1, 4 (total 8): 2 * 3 <= 8 takes the first, 2 * 4 <= 8 takes the second,
    // and cut + 1 < End stops before the third, so the lower box holds two colours and 4 pixels.
    while (cut + 1 < box.End && 2 * (below + colours[cut].Pixels) <= total)
      below += colours[cut++].Pixels;
    // With counts 10 and 1 the first colour alone passes half, leaving cut at First and the lower
    // box empty; First + 1 puts a colour on each side.
    if (cut == box.First) cut = box.First + 1;
    // box refers into boxes, so it is shrunk and measured before push_back, which may reallocate
    // the vector.
    TBox upper{cut, box.End};
    box.End = cut;
    Measure(colours, box);
    Measure(colours, upper);
    boxes.push_back(upper);
  }

  TIndexedPicture reduced;
  std::unordered_map<std::uint32_t, std::uint8_t> indexOf;
  for (const TBox& box : boxes) {
    std::uint64_t sums[3] = {}, count = 0;
    for (std::size_t c = box.First; c < box.End; ++c) {
      for (std::size_t channel = 0; channel < 3; ++channel) {
        sums[channel] += static_cast<std::uint64_t>(colours[c].Rgb[channel]) * colours[c].Pixels;
      }
      count += colours[c].Pixels;
      const auto& rgb = colours[c].Rgb;
      // This box's palette index is the palette's size before its entry is pushed below.
      indexOf[static_cast<std::uint32_t>(rgb[0]) << 16 | static_cast<std::uint32_t>(rgb[1]) << 8 |
              rgb[2]] = static_cast<std::uint8_t>(reduced.Palette.size());
    }
    reduced.Palette.push_back(
        {MeanByte(sums[0], count), MeanByte(sums[1], count), MeanByte(sums[2], count)});
  }
  reduced.Indices.resize(pixels);
  for (std::size_t p = 0; p < pixels; ++p) {
    if (p % PixelsBetweenChecks == 0) CheckStop(stop);
    // Every pixel's colour was counted and lies in some box, so each lookup finds an index already
    // set.
    reduced.Indices[p] = indexOf[key(p)];
  }
  return reduced;
}

}  // namespace tsurf
