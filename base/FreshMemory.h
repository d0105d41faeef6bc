#pragma once
// The run's large buffers, of two kinds: tables that read as zero until written, zeroed
// once when they are made, and lists whose every element is written before it is read.
// On this machine the first touch of a fresh page costs about 10 microseconds per 4 KB (a
// megabyte 2.5 ms), so a buffer should be touched first by the core that fills it, and a
// zeroed one only where it is read. A large block is also advised onto 2 MB pages, whose
// first touch costs about 70 microseconds: 16 MB touched took 1.1 ms against 45-60 ms in
// 4 KB pages.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "base/Checks.h"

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

namespace detail {
// A block of count elements of size bytes each: fresh from the kernel from FreshBlockMin
// bytes on, else from calloc (zeroed) or malloc. Throws std::bad_alloc when it is not had,
// also for a count whose bytes do not fit a size_t.
void* AllocateBuffer(std::size_t count, std::size_t size, bool zeroed);
void FreeBuffer(void* block, std::size_t count, std::size_t size) noexcept;
}  // namespace detail

namespace detail {
// The elements of either kind of buffer below, as a container gives them out.
template <typename T>
class TBufferElements {
 public:
  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t index) { return data_[index]; }
  const T& operator[](std::size_t index) const { return data_[index]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 protected:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};
}  // namespace detail

// A table of numbers that reads as zero wherever nothing was written: its size is set once,
// when it is made, from pages of zeros that are only touched where written. Nothing sizes
// it again, so no element can come back holding what an earlier use left, unless Zero is
// skipped where a use must start from zeros.
template <typename T>
class TZeroedBuffer : public detail::TBufferElements<T> {
  static_assert(std::is_arithmetic_v<T>, "only numbers read as zero from zeroed bytes");

 public:
  TZeroedBuffer() = default;
  explicit TZeroedBuffer(std::size_t count) {
    this->data_ = static_cast<T*>(detail::AllocateBuffer(count, sizeof(T), true));
    this->size_ = count;
  }
  ~TZeroedBuffer() {
    if (this->data_ != nullptr) detail::FreeBuffer(this->data_, this->size_, sizeof(T));
  }
  TZeroedBuffer(TZeroedBuffer&& other) noexcept { *this = std::move(other); }
  TZeroedBuffer& operator=(TZeroedBuffer&& other) noexcept {
    std::swap(this->data_, other.data_);
    std::swap(this->size_, other.size_);
    return *this;
  }

  // Every element zero again (every page touched).
  void Zero() {
    if (this->size_ > 0) std::memset(this->data_, 0, this->size_ * sizeof(T));
  }
};

// A list whose elements its user writes before reading them, sized anew for each use:
// sizing leaves the elements unwritten, so that each page is first touched by the core
// that fills it. Sizing keeps no element's value, and in a checking build (base/Checks.h)
// it fills the elements with a pattern (bytes 0xA5), so that one read before it was
// written shows up as such instead of passing for what an earlier, larger use left there.
template <typename T>
class TUnwrittenBuffer : public detail::TBufferElements<T> {
  // Such elements begin their lives in the block as it comes (implicitly), and end them
  // without a destructor.
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "elements must live in raw memory");

 public:
  TUnwrittenBuffer() = default;
  ~TUnwrittenBuffer() { Release(); }
  TUnwrittenBuffer(TUnwrittenBuffer&& other) noexcept { *this = std::move(other); }
  TUnwrittenBuffer& operator=(TUnwrittenBuffer&& other) noexcept {
    std::swap(this->data_, other.data_);
    std::swap(this->size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }

  // count elements, none of them written. A block too small is given back before the new
  // one is had, so that nothing is copied and both are never held at once; a block large
  // enough is kept. Where the new block is not had, the buffer is left empty.
  void SizeUnwritten(std::size_t count) {
    if (count > capacity_) {
      Release();
      this->data_ = static_cast<T*>(detail::AllocateBuffer(count, sizeof(T), false));
      capacity_ = count;
    }
    this->size_ = count;
#if TSURF_CHECKING
    if (count > 0) std::memset(static_cast<void*>(this->data_), 0xA5, count * sizeof(T));
#endif
  }
  // No elements; the block stays for the next SizeUnwritten.
  void Clear() { this->size_ = 0; }
  // No elements and no block.
  void Release() noexcept {
    if (this->data_ != nullptr) detail::FreeBuffer(this->data_, capacity_, sizeof(T));
    this->data_ = nullptr;
    this->size_ = capacity_ = 0;
  }

 private:
  std::size_t capacity_ = 0;
};

}  // namespace tsurf
