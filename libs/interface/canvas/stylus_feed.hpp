// The canvas's stylus feed: the pen samples the tablet input writes (from the thread that
// reads the window's events) and the canvas reads once per frame, behind one mutex. A
// frame's pointer events take their pressure from the samples that came with them.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/tablet/tablet.hpp"

namespace brevanto::interface::stylus {

class StylusFeed {
 public:
  static constexpr std::size_t kMaxPending = 1024;
  // No sample: no pen data is current (the pen left, or a mouse moved). A sample is
  // normalised (pressure 0..1 with non-finite 1, tilts -90..90 with non-finite 0, rotation
  // modulo 360), becomes the current one and joins the pending queue, whose oldest sample
  // is dropped beyond 1024.
  void set(std::optional<tablet::Sample> sample);
  std::optional<tablet::Sample> current() const;
  // The pending samples, oldest first; the queue is empty afterwards.
  std::vector<tablet::Sample> take_pending();

 private:
  mutable std::mutex mu_;
  std::optional<tablet::Sample> current_;
  std::deque<tablet::Sample> pending_;
};

// The pressures of a frame's `n` press and drag events, in order, from the pen samples
// that arrived in the same frame. Samples of pressure 0 (the pen hovering before the
// press or after the release) are passed over while the frame has others. With m samples
// left, event i takes sample ⌊(i + 1) · m / n⌋ - 1 (at least the first): as many samples
// as events pair one to one, and the last event takes the last sample. Without samples
// every event takes the current sample's pressure, and 1 (a mouse) without a current one.
std::vector<float> pressures_for(std::size_t n, const std::vector<tablet::Sample>& samples,
                                 const std::optional<tablet::Sample>& current);

}  // namespace brevanto::interface::stylus
