// A vector whose new elements are default-initialised where std::vector value-initialises
// them: for a trivial element type (float, an integer, a pixel) `UninitVector<T> v(n)` and
// `v.resize(n)` allocate without writing a byte, so a large buffer that its producer writes
// in full costs no pass over its memory beforehand, and its pages are first touched by the
// threads that fill it. Reading an element before it is written is undefined, as for any
// uninitialised object: the producer must write every element it hands out. Elements
// constructed from values (copies, `assign`, `push_back`, `resize(n, v)`) are constructed as
// usual.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/block_pool.hpp"
#include "base/huge_pages.hpp"
#include "base/sanitizers.hpp"

namespace brevanto {

// The standard allocator, except that an element made without a value is
// default-initialised: resize(n) grows trivial elements without writing them, so an output
// whose every element its producer writes is not zero-filled first. Everything that passes
// a value (resize(n, v), assign, copies) writes it as usual. Large blocks are allocated
// with the huge page hint; blocks of block_pool::kMinBytes or more are made in the pool's size
// classes and come from and go back to the pool of large blocks (base/block_pool.hpp),
// which keeps none unless given a budget.
template <class T>
struct UninitAllocator : std::allocator<T> {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    T* p = nullptr;
    if (large(n)) {
      p = static_cast<T*>(block_pool::allocate(n * sizeof(T)));
    } else {
      p = std::allocator<T>::allocate(n);
      advise_huge_pages(p, n * sizeof(T));
    }
    // The sanitizer pass fills every new block with all-ones bytes (a NaN in every float),
    // so that a value its producer never writes changes the bits the tests compare instead
    // of reading as the zero a fresh page happens to hold. Asked at run time, once per
    // block: test code compiled without the sanitizer instantiates this too.
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (address_sanitizer_linked()) std::memset(static_cast<void*>(p), 0xFF, n * sizeof(T));
    }
    return p;
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (large(n)) {
      block_pool::release(p, n * sizeof(T));
      return;
    }
    std::allocator<T>::deallocate(p, n);
  }
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }

 private:
  // Blocks of block_pool::kMinBytes or more, in the default alignment, are the pool's.
  static constexpr bool large(std::size_t n) noexcept {
    if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      return false;
    } else {
      return n <= std::size_t(-1) / sizeof(T) && n * sizeof(T) >= block_pool::kMinBytes;
    }
  }
};

template <class T>
using UninitVector = std::vector<T, UninitAllocator<T>>;

}  // namespace brevanto
