#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>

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

TEST(FreshMemory, ZeroedBuffersReadAsZeroAgainAfterAnEarlierBufferWasWritten) {
  for (const std::size_t bytes : BlockSizes) {
    SCOPED_TRACE(bytes);
    for (int round = 0; round < 2; ++round) {
      TZeroedBuffer<std::uint8_t> block(bytes);
      ASSERT_EQ(block.size(), bytes);
      for (std::size_t k = 0; k < bytes; k += 997) ASSERT_EQ(block[k], 0) << k;
      ASSERT_EQ(block[bytes - 1], 0);
      // Written to its last byte, so that a block cut short would fault here.
      std::fill(block.begin(), block.end(), std::uint8_t{0xA5});
    }
  }
}

TEST(FreshMemory, AZeroedBufferZeroedAgainReadsAsZeroAndMovesWhole) {
  for (const std::size_t bytes : {std::size_t{100}, (std::size_t{2} << 20) + 4096}) {
    TZeroedBuffer<std::uint32_t> table(bytes / 4);
    std::fill(table.begin(), table.end(), 7u);
    TZeroedBuffer<std::uint32_t> moved(std::move(table));
    EXPECT_EQ(table.size(), 0u);
    ASSERT_EQ(moved.size(), bytes / 4);
    EXPECT_TRUE(std::all_of(moved.begin(), moved.end(), [](std::uint32_t v) { return v == 7; }));
    moved.Zero();
    EXPECT_TRUE(std::all_of(moved.begin(), moved.end(), [](std::uint32_t v) { return v == 0; }));
  }
}

TEST(FreshMemory, AnUnwrittenBufferSizedPastTheFreshBlockSizeHoldsWhatIsWrittenThere) {
  TUnwrittenBuffer<std::uint64_t> list;
  EXPECT_TRUE(list.empty());
  for (const std::size_t count : {std::size_t{1000}, 3 * FreshBlockMin / sizeof(std::uint64_t),
                                  std::size_t{10}, 5 * FreshBlockMin / sizeof(std::uint64_t)}) {
    list.SizeUnwritten(count);
    ASSERT_EQ(list.size(), count);
    for (std::size_t k = 0; k < count; ++k) list[k] = k * 2654435761u;
    for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(list[k], k * 2654435761u) << k;
  }
  list.Clear();
  EXPECT_TRUE(list.empty());
  list.Release();
  EXPECT_EQ(list.data(), nullptr);
}

// A list sized again after a larger use: what the larger use wrote must not come back as
// if it were this use's. A release build leaves the bytes as they are (the user writes
// each element first); a checking build hands back the pattern, so that an element read
// before it is written is seen.
TEST(FreshMemory, AnUnwrittenBufferSizedAgainHandsBackNoEarlierValueInACheckingBuild) {
  if (!TSURF_CHECKING) GTEST_SKIP() << "only a checking build marks unwritten elements";
  for (const std::size_t wide : BlockSizes) {
    SCOPED_TRACE(wide);
    TUnwrittenBuffer<std::uint8_t> list;
    list.SizeUnwritten(wide);
    std::fill(list.begin(), list.end(), std::uint8_t{1});
    for (const std::size_t narrow : {wide, wide / 3, std::size_t{1}}) {
      list.Clear();
      list.SizeUnwritten(narrow);
      ASSERT_TRUE(std::all_of(list.begin(), list.end(), [](std::uint8_t b) { return b == 0xA5; }))
          << narrow;
      std::fill(list.begin(), list.end(), std::uint8_t{2});
    }
  }
}

TEST(FreshMemory, AnImpossibleBlockIsRefusedAsAnyAllocationIs) {
  EXPECT_THROW(AllocateFreshBlock(SIZE_MAX - 4096), std::bad_alloc);
  EXPECT_THROW(TZeroedBuffer<double>(std::size_t{1} << 58), std::bad_alloc);
  EXPECT_THROW(TZeroedBuffer<double>(SIZE_MAX / 4), std::bad_alloc);
  TUnwrittenBuffer<double> list;
  list.SizeUnwritten(10);
  EXPECT_THROW(list.SizeUnwritten(std::size_t{1} << 58), std::bad_alloc);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace tsurf
