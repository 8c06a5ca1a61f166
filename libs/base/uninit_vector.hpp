// A vector whose new elements are default-initialised where std::vector value-initialises
// them: for a trivial element type (float, an integer) `UninitVector<T> v(n)` and
// `v.resize(n)` allocate without writing a byte, so a large buffer that its producer writes
// in full costs no pass over its memory beforehand, and its pages are first touched by the
// threads that fill it. Reading an element before it is written is undefined, as for any
// uninitialised object: the producer must write every element it hands out. Elements
// constructed from values (copies, `assign`, `push_back`) are constructed as usual.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace brevanto {

template <class T>
class DefaultInitAllocator : public std::allocator<T> {
 public:
  using value_type = T;
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };

  DefaultInitAllocator() noexcept = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  // Construction without arguments leaves a trivial type unwritten.
  template <class U>
  void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U)) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const DefaultInitAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using UninitVector = std::vector<T, DefaultInitAllocator<T>>;

}  // namespace brevanto
