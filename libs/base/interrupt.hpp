// The vocabulary of interruptible work: a check that answers true once the work should
// stop, a sink for the fraction of the work done (0..1), and the pair of both that long
// imports poll. Background jobs hand these to the work they run; readers take them
// without knowing who asks.
#pragma once

#include <functional>

namespace brevanto {

using InterruptCheck = std::function<bool()>;
using ProgressSink = std::function<void(float)>;

// The borrowed pair a long piece of work polls: a cancel check and a progress sink.
struct Interrupt {
  InterruptCheck cancelled;
  ProgressSink progress;

  // True once the work should stop; never without a check.
  bool stop_requested() const { return cancelled && cancelled(); }
  // Hands a finite fraction of the work done to the sink, if there is one.
  void report(float fraction) const;
};

namespace interrupt {
// Never cancels, ignores progress.
const Interrupt& never();
// The error a long operation returns when its cancel check answered true; it carries no
// data, and the caller's buffers are left as they were.
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
}  // namespace interrupt

}  // namespace brevanto
