// Working objects lent from range to range of a data-parallel loop.
//
// A loop body that needs working buffers makes them once per range, and a range is often a
// single tile: buffers made and freed per range are fresh pages every time, faulted in at
// their first touch, and their release (the heap trimmed, a large block unmapped) stalls
// the process's other threads. Spares<T> keeps the objects of finished ranges for the next
// ones:
//
//   parallel::Spares<Scratch> spares;
//   parallel::for_ranges(n, 1, [&](std::size_t begin, std::size_t end) {
//     const auto scratch = spares.take();  // a finished range's object, or a new T
//     ... use *scratch ...
//   });                                    // the loan gives its object back as it ends
//
// - An object is lent to one holder at a time. It comes with whatever its last holder left
//   in it: a body must not depend on its contents.
// - At most as many objects are made as loans are held at once (the ranges that run side
//   by side); they are freed with the Spares, after the loop. A loan must not outlive it.
// - take() and the return of a loan are thread-safe. Making a new T may throw
//   (std::bad_alloc), as making it in the body would; a return never throws (an object that
//   finds no room on the list is freed).
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace brevanto::parallel {

template <class T>
class Spares {
 public:
  // One object lent to its holder until the loan ends.
  class Loan {
   public:
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    ~Loan() { owner_.give(std::move(item_)); }
    T& operator*() const noexcept { return *item_; }
    T* operator->() const noexcept { return item_.get(); }

   private:
    friend class Spares;
    Loan(Spares& owner, std::unique_ptr<T> item) noexcept : owner_(owner), item_(std::move(item)) {}
    Spares& owner_;
    std::unique_ptr<T> item_;
  };

  Spares() = default;
  Spares(const Spares&) = delete;
  Spares& operator=(const Spares&) = delete;

  // A returned object when one is free, a new T otherwise.
  Loan take() {
    {
      const std::lock_guard hold(lock_);
      if (!free_.empty()) {
        std::unique_ptr<T> item = std::move(free_.back());
        free_.pop_back();
        return Loan(*this, std::move(item));
      }
    }
    return Loan(*this, std::make_unique<T>());
  }

 private:
  void give(std::unique_ptr<T> item) noexcept {
    const std::lock_guard hold(lock_);
    try {
      free_.push_back(std::move(item));
    } catch (...) {
      // No room for the entry: the object is freed with `item`.
    }
  }

  std::mutex lock_;
  std::vector<std::unique_ptr<T>> free_;
};

}  // namespace brevanto::parallel
