#pragma once
// Allocators for the run's large buffers. On this machine the first touch of a fresh page
// costs about 10 microseconds per 4 KB (a megabyte 2.5 ms), so a buffer should be touched
// first by the core that fills it, and a zeroed one only where it is read. A large block is
// also advised onto 2 MB pages, whose first touch costs about 70 microseconds: 16 MB touched
// took 1.1 ms against 45-60 ms in 4 KB pages.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace tsurf {

// From this size on a block comes straight from the kernel as fresh zeroed pages, aligned
// and advised for 2 MB pages. Below it the pages saved would not pay for the memory that a
// 2 MB page holds beyond the block.
inline constexpr std::size_t FreshBlockMin = std::size_t{512} << 10;

// count bytes of zeros from the kernel (count >= FreshBlockMin), untouched; throws
// std::bad_alloc when the address space or the memory is not there.
void* AllocateFreshBlock(std::size_t count);
// Returns a block of AllocateFreshBlock(count) to the kernel.
void FreeFreshBlock(void* block, std::size_t count) noexcept;

// Whether count elements of T make a fresh block: the allocators below take it to the
// kernel and back, and smaller ones their own way. Throws std::bad_alloc for a count whose
// bytes do not fit a size_t.
template <typename T>
bool IsFreshBlock(std::size_t count) {
  if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
  return count * sizeof(T) >= FreshBlockMin;
}

// For lists that are written whole right after they are sized: a new element is left
// unwritten instead of zeroed, so that its page is first touched by the core that fills it.
template <typename T>
struct TUnwrittenAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TUnwrittenAllocator<U>;
  };
  TUnwrittenAllocator() = default;
  template <typename U>
  TUnwrittenAllocator(const TUnwrittenAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) {
    if (IsFreshBlock<T>(count)) return static_cast<T*>(AllocateFreshBlock(count * sizeof(T)));
    return std::allocator<T>::allocate(count);
  }
  void deallocate(T* memory, std::size_t count) noexcept {
    if (IsFreshBlock<T>(count)) return FreeFreshBlock(memory, count * sizeof(T));
    std::allocator<T>::deallocate(memory, count);
  }
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... TArgs>
  void construct(U* place, TArgs&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<TArgs>(args)...);
  }
};

// For tables of numbers that must read as zero where nothing was written yet: the memory
// comes from calloc or, for a large block, from the kernel, as fresh pages of zeros that
// are only touched where written, and a new element is not written again (all bits zero
// is 0 for every arithmetic type here).
template <typename T>
struct TZeroedAllocator {
  static_assert(std::is_arithmetic_v<T>, "only numbers read as zero from zeroed bytes");
  using value_type = T;
  TZeroedAllocator() = default;
  template <typename U>
  TZeroedAllocator(const TZeroedAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (IsFreshBlock<T>(count)) return static_cast<T*>(AllocateFreshBlock(count * sizeof(T)));
    void* memory = std::calloc(count, sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t count) noexcept {
    if (IsFreshBlock<T>(count)) return FreeFreshBlock(memory, count * sizeof(T));
    std::free(memory);
  }
  void construct(T* place) noexcept { ::new (static_cast<void*>(place)) T; }
  template <typename... TArgs>
  void construct(T* place, TArgs&&... args) {
    ::new (static_cast<void*>(place)) T(std::forward<TArgs>(args)...);
  }
  friend bool operator==(const TZeroedAllocator&, const TZeroedAllocator&) = default;
};

}  // namespace tsurf
