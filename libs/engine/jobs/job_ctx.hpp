// JobCtx: what a background job's work sees — a stage message, a progress fraction that
// never decreases, and a cancel flag. A cheap handle to one shared record, cloned into
// the job's thread; every operation may run on any thread, also on several at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/interrupt.hpp"

namespace brevanto {

class JobCtx {
 public:
  JobCtx();

  // Reports a stage message (empty keeps the current one) and the fraction done. The
  // fraction is clamped to 0..1 (negative zero counts as below 0) and only ever raised;
  // NaN and infinities change nothing.
  void progress(std::string_view message, float fraction) const;
  std::string message() const;
  float fraction() const;
  bool is_cancelled() const { return shared_->cancelled.load(std::memory_order_relaxed); }
  void cancel() const { shared_->cancelled.store(true, std::memory_order_relaxed); }

  // Runs one stage from `start` to `end`: reports the message at `start`, then calls
  // work(interrupt, progress) where progress(t) reports start + t * (end - start).
  template <class W>
  decltype(auto) stage(std::string_view message, float start, float end, W&& work) const {
    progress(message, start);
    InterruptCheck interrupt = [s = shared_] { return s->cancelled.load(std::memory_order_relaxed); };
    ProgressSink sink = [c = *this, start, end](float t) { c.raise(start + t * (end - start)); };
    return std::forward<W>(work)(interrupt, sink);
  }

  // The interrupt a job hands to an interruptible routine: this job's cancel, and the
  // routine's fraction t reported under `message` as from + t * (to - from).
  Interrupt interrupt(std::string_view message, float from = 0.0f, float to = 1.0f) const;

  // True when both handles share one record.
  bool same(const JobCtx& o) const { return shared_ == o.shared_; }

 private:
  struct Shared {
    std::mutex mu;
    std::string message;
    std::atomic<std::uint32_t> progress{0};  // the bits of a float in 0..1
    std::atomic<bool> cancelled{false};
  };
  void raise(float fraction) const;
  std::shared_ptr<Shared> shared_;
};

}  // namespace brevanto
