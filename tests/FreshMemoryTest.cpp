#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "base/FreshMemory.h"

namespace tsurf {
namespace {

// Sizes about the two thresholds: the fresh-block size and a whole large page, with a tail
// short of the advised part and one beyond it.
const std::size_t BlockSizes[] = {FreshBlockMin - 1,
                                  FreshBlockMin,
                                  FreshBlockMin + 1,
                                  (std::size_t{2} << 20) - 1,
                                  std::size_t{2} << 20,
                                  (std::size_t{2} << 20) + 4096,
                                  (std::size_t{5} << 20) + 12345};

TEST(FreshMemory, ZeroedBlocksReadAsZeroAgainAfterAnEarlierBlockWasWritten) {
  for (const std::size_t bytes : BlockSizes) {
    SCOPED_TRACE(bytes);
    for (int round = 0; round < 2; ++round) {
      std::vector<std::uint8_t, TZeroedAllocator<std::uint8_t>> block(bytes);
      for (std::size_t k = 0; k < bytes; k += 997) ASSERT_EQ(block[k], 0) << k;
      ASSERT_EQ(block.back(), 0);
      // Written to its last byte, so that a block cut short would fault here.
      std::fill(block.begin(), block.end(), std::uint8_t{0xA5});
    }
  }
}

TEST(FreshMemory, AListGrowingPastTheFreshBlockSizeKeepsItsEntries) {
  std::vector<std::uint64_t, TUnwrittenAllocator<std::uint64_t>> list;
  const std::size_t count = 3 * FreshBlockMin / sizeof(std::uint64_t);
  for (std::size_t k = 0; k < count; ++k) list.push_back(k * 2654435761u);
  for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(list[k], k * 2654435761u) << k;
  list.clear();
  list.shrink_to_fit();
  EXPECT_EQ(list.capacity(), 0u);
}

TEST(FreshMemory, AnImpossibleBlockIsRefusedAsAnyAllocationIs) {
  EXPECT_THROW(AllocateFreshBlock(SIZE_MAX - 4096), std::bad_alloc);
  std::vector<double, TZeroedAllocator<double>> grid;
  EXPECT_THROW(grid.resize(std::size_t{1} << 58), std::bad_alloc);
}

}  // namespace
}  // namespace tsurf
