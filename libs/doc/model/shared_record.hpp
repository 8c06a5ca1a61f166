// Records held behind a shared, immutable block and copied on write: what a layer keeps
// for its rarely present or rarely changed parts (masks, effects, caches, video frames,
// the records of the less common content kinds), so that copying a layer, and with it a
// document for undo, copies one pointer per part instead of the part.
//
// Shared<T> is empty or holds a value, and reads like std::optional<T>. SharedOrDefault<T>
// always holds a value; empty reads as T{}, so a part that is nearly always at its default
// costs no block at all.
//
// The sharing rule is the tiles' rule: a block that another holder can see is never
// modified. Copying a holder shares its block. Reading through a const holder never
// copies. A mutable access (the non-const operator*, operator-> and value()) first copies
// the value into a block of its own when the block is shared, so a write through one
// holder never changes what another holder reads. The reference it returns stays
// exclusive only until the holder is next copied.
//
// A holder may be declared as a member while T is incomplete: only the functions that
// read, write, compare or construct a value need T complete, and they are instantiated
// where they are used. Copying, moving, destroying and testing for emptiness do not.
#pragma once

#include <atomic>
#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/assert.hpp"
#include "base/sanitizers.hpp"

namespace brevanto {

// Whether T's operator== is reflexive: true for every value compared with itself. Records
// holding floats are not (a NaN is unequal to itself), so the default is false, and two
// holders sharing one block then still compare the value with itself. A record whose
// equality is reflexive may specialise this to true; two holders sharing one block then
// compare equal without reading it.
template <class T>
inline constexpr bool equality_is_reflexive = false;

namespace detail {

// The pointer both holders keep, and the copy-on-write step. Blocks are always made as
// non-const T, so writing to an exclusive block through the const pointer is defined.
template <class T>
class SharedBlock {
 protected:
  SharedBlock() noexcept = default;

  template <class... A>
  void make(A&&... a) {
    p_ = std::make_shared<T>(std::forward<A>(a)...);
  }

  // The block for writing, copied first when another holder shares it. Precondition: a
  // block is held.
  T& make_mut() {
#if defined(BREVANTO_THREAD_SANITIZER)
    // ThreadSanitizer does not model the fence below; under it every write copies, so no
    // block that another thread has read is ever written.
    make(std::as_const(*p_));
#else
    // Only holders reach a block, and copying this holder while it is written would be a
    // data race on the holder itself, so a count of 1 cannot rise under us. The acquire
    // fence orders this write after the reads of any holder on another thread whose
    // release brought the count down to 1.
    if (p_.use_count() == 1) {
      std::atomic_thread_fence(std::memory_order_acquire);
    } else {
      make(std::as_const(*p_));
    }
#endif
    return const_cast<T&>(*p_);
  }

  // Whether two holders are equal without reading their values: they hold one block
  // (or none) and T's equality is reflexive.
  bool same_block(const SharedBlock& o) const noexcept {
    return p_ == o.p_ && equality_is_reflexive<T>;
  }

  std::shared_ptr<const T> p_;
};

}  // namespace detail

// An optional record behind a shared block. Assignment from a value, from std::nullopt
// and from std::optional<T> mirror std::optional's.
template <class T>
class Shared : private detail::SharedBlock<T> {
  using Base = detail::SharedBlock<T>;
  using Base::p_;

 public:
  using value_type = T;

  Shared() noexcept = default;
  Shared(std::nullopt_t) noexcept {}
  template <class U = T>
    requires std::same_as<std::remove_cvref_t<U>, T>
  Shared(U&& v) {
    this->make(std::forward<U>(v));
  }
  template <class U>
    requires std::same_as<std::remove_cvref_t<U>, std::optional<T>>
  Shared(U&& o) {
    if (o) this->make(*std::forward<U>(o));
  }

  Shared& operator=(std::nullopt_t) noexcept {
    p_.reset();
    return *this;
  }
  template <class U = T>
    requires std::same_as<std::remove_cvref_t<U>, T>
  Shared& operator=(U&& v) {
    this->make(std::forward<U>(v));
    return *this;
  }
  template <class U>
    requires std::same_as<std::remove_cvref_t<U>, std::optional<T>>
  Shared& operator=(U&& o) {
    if (o) {
      this->make(*std::forward<U>(o));
    } else {
      p_.reset();
    }
    return *this;
  }

  bool has_value() const noexcept { return p_ != nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Reading: the value without copying it. Precondition: a value is held.
  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  // Writing: the value in a block of this holder's own (copy on write). Precondition: a
  // value is held.
  T& operator*() { return this->make_mut(); }
  T* operator->() { return &this->make_mut(); }

  // The same, aborting when empty.
  const T& value() const {
    BREVANTO_ASSERT(p_ != nullptr, "Shared::value called on an empty holder");
    return *p_;
  }
  T& value() {
    BREVANTO_ASSERT(p_ != nullptr, "Shared::value called on an empty holder");
    return this->make_mut();
  }

  // A new value in a block of its own, made from `a`.
  template <class... A>
  T& emplace(A&&... a) {
    auto block = std::make_shared<T>(std::forward<A>(a)...);
    T& out = *block;
    p_ = std::move(block);
    return out;
  }

  void reset() noexcept { p_.reset(); }

  // Both empty, or both holding equal values.
  friend bool operator==(const Shared& a, const Shared& b) {
    if (a.same_block(b)) return true;
    if (!a.p_ || !b.p_) return a.p_ == b.p_;
    return *a.p_ == *b.p_;
  }
  friend bool operator==(const Shared& a, std::nullopt_t) noexcept { return !a.p_; }
};

// A record that is always present, behind a shared block; no block stands for T{}.
template <class T>
class SharedOrDefault : private detail::SharedBlock<T> {
  using Base = detail::SharedBlock<T>;
  using Base::p_;

 public:
  using value_type = T;

  SharedOrDefault() noexcept = default;
  template <class U = T>
    requires std::same_as<std::remove_cvref_t<U>, T>
  SharedOrDefault(U&& v) {
    this->make(std::forward<U>(v));
  }

  template <class U = T>
    requires std::same_as<std::remove_cvref_t<U>, T>
  SharedOrDefault& operator=(U&& v) {
    this->make(std::forward<U>(v));
    return *this;
  }

  // Reading: the value (T{} when no block is held) without copying it.
  const T& operator*() const { return p_ ? *p_ : default_value(); }
  const T* operator->() const { return &**this; }
  // Writing: the value in a block of this holder's own (copy on write; a default value
  // gets its first block here).
  T& operator*() {
    if (!p_) this->make();
    return this->make_mut();
  }
  T* operator->() { return &**this; }

  // Back to the default value.
  void reset() noexcept { p_.reset(); }

  // The values compared, a missing block reading as T{}.
  friend bool operator==(const SharedOrDefault& a, const SharedOrDefault& b) {
    if (a.same_block(b)) return true;
    return *a == *b;
  }

 private:
  static const T& default_value() {
    static const T value{};
    return value;
  }
};

}  // namespace brevanto
