// StateHolder<T>: the session's holder for the state records of subsystems that keep their
// own types (clipboards, colour state, presets, actions, ...). T may stay incomplete
// wherever the holder is only held or moved: the deleter comes with the value, from the
// code that knows T, so including the session does not pull in every subsystem's header.
#pragma once

#include <utility>

namespace brevanto {

template <class T>
class StateHolder {
 public:
  StateHolder() = default;
  StateHolder(const StateHolder&) = delete;
  StateHolder& operator=(const StateHolder&) = delete;
  StateHolder(StateHolder&& o) noexcept
      : p_(std::exchange(o.p_, nullptr)), del_(std::exchange(o.del_, nullptr)) {}
  StateHolder& operator=(StateHolder&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
      del_ = std::exchange(o.del_, nullptr);
    }
    return *this;
  }
  ~StateHolder() { reset(); }

  // Fills the holder with a new T; needs T complete.
  template <class... A>
  T& emplace(A&&... a) {
    reset();
    p_ = new T(std::forward<A>(a)...);
    del_ = [](T* p) { delete p; };
    return *p_;
  }
  void reset() {
    if (p_ != nullptr) del_(p_);
    p_ = nullptr;
    del_ = nullptr;
  }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_; }

 private:
  T* p_ = nullptr;
  void (*del_)(T*) = nullptr;
};

}  // namespace brevanto
