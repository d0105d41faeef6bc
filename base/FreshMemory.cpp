#include "base/FreshMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace tsurf {

namespace {

constexpr std::size_t LargePage = std::size_t{2} << 20;

std::size_t WholeLargePages(std::size_t count) {
  return (count + LargePage - 1) / LargePage * LargePage;
}

}  // namespace

void* AllocateFreshBlock(std::size_t count) {
  if (count > SIZE_MAX - 2 * LargePage) throw std::bad_alloc();
  const std::size_t length = WholeLargePages(count);
  // Mapped one large page longer, then trimmed to a 2 MB boundary at both ends: the kernel
  // backs only whole aligned 2 MB ranges with a large page.
  void* mapped =
      mmap(nullptr, length + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + LargePage - 1) & ~(std::uintptr_t{LargePage} - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  if (const std::size_t after = start + LargePage - aligned; after > 0) {
    munmap(reinterpret_cast<void*>(aligned + length), after);
  }
  void* block = reinterpret_cast<void*>(aligned);
  // Only advice: where the kernel has no large pages free, or none enabled, the block is
  // backed by small ones as before. A last part of less than 512 KB stays in small pages,
  // so that a large page never holds more than 1.5 MB beyond the block.
  const std::size_t advised = (count + 3 * LargePage / 4) / LargePage * LargePage;
  if (advised > 0) madvise(block, advised, MADV_HUGEPAGE);
  return block;
}

void FreeFreshBlock(void* block, std::size_t count) noexcept {
  munmap(block, WholeLargePages(count));
}

namespace detail {

void* AllocateBuffer(std::size_t count, std::size_t size, bool zeroed) {
  if (count > SIZE_MAX / size) throw std::bad_alloc();
  const std::size_t bytes = count * size;
  if (bytes >= FreshBlockMin) return AllocateFreshBlock(bytes);
  // One byte at least, so that an empty buffer still holds a block of its own.
  void* block =
      zeroed ? std::calloc(count == 0 ? 1 : count, size) : std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void FreeBuffer(void* block, std::size_t count, std::size_t size) noexcept {
  const std::size_t bytes = count * size;
  if (bytes >= FreshBlockMin) return FreeFreshBlock(block, bytes);
  std::free(block);
}

}  // namespace detail

}  // namespace tsurf
