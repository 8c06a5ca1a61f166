// StandIn<T, Tag>: a value the build fixes, which a test may replace on its own thread.
//
// Some services are filled by libraries not built yet: the code that uses one reads the
// build's value (a constant table whose entries are empty until their library lands) and
// does its documented fallback for an empty entry. Tests that exercise the filled path
// stand in for the missing library with a Scope, which replaces the value for the calling
// thread only while it lives; scopes nest, each restoring the one before. Other threads
// (background jobs, the data-parallel pool) keep seeing the build's value, and production
// code never makes a scope, so no process-wide state changes. `Tag` keeps the stand-ins
// of two services of the same type apart.
#pragma once

#include <utility>

namespace brevanto {

template <class T, class Tag>
class StandIn {
 public:
  // The calling thread's value: the innermost live scope's, else `built`.
  static const T& get(const T& built) { return top_ != nullptr ? *top_ : built; }

  class Scope {
   public:
    explicit Scope(T value) : value_(std::move(value)), previous_(top_) { top_ = &value_; }
    ~Scope() { top_ = previous_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    T value_;
    const T* previous_;
  };

 private:
  static inline thread_local const T* top_ = nullptr;
};

}  // namespace brevanto
