#pragma once
// Allocators for the run's large buffers. On this machine the first touch of a fresh page
// costs about 10 microseconds per 4 KB (a megabyte 2.5 ms), so a buffer should be touched
// first by the core that fills it, and a zeroed one only where it is read.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace tsurf {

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
// comes from calloc, whose large blocks are fresh pages of zeros that are only touched
// where written, and a new element is not written again (all bits zero is 0 for every
// arithmetic type here).
template <typename T>
struct TZeroedAllocator {
  static_assert(std::is_arithmetic_v<T>, "only numbers read as zero from zeroed bytes");
  using value_type = T;
  TZeroedAllocator() = default;
  template <typename U>
  TZeroedAllocator(const TZeroedAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    void* memory = std::calloc(count, sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t) noexcept { std::free(memory); }
  void construct(T* place) noexcept { ::new (static_cast<void*>(place)) T; }
  template <typename... TArgs>
  void construct(T* place, TArgs&&... args) {
    ::new (static_cast<void*>(place)) T(std::forward<TArgs>(args)...);
  }
  friend bool operator==(const TZeroedAllocator&, const TZeroedAllocator&) = default;
};

}  // namespace tsurf
