/*
 * Hands pen samples from the thread that writes them to the frame that reads them, then spreads
 * their pressures over the frame's pointer events. Every access to the shared state holds the
 * mutex, and taking the queue empties it under the same lock, so no sample is delivered twice.
 */
#include "interface/canvas/stylus_feed.hpp"

#include <algorithm>

namespace brevanto::interface::stylus {

void StylusFeed::set(std::optional<tablet::Sample> sample) {
  std::lock_guard lock(mu_);
  if (!sample) {
    // The queue is kept, so samples from before the pen left still reach the next take_pending.
    current_.reset();
    return;
  }
  current_ = tablet::normalise(*sample);
  if (pending_.size() >= kMaxPending) pending_.pop_front();
  pending_.push_back(*current_);
}

std::optional<tablet::Sample> StylusFeed::current() const {
  std::lock_guard lock(mu_);
  return current_;
}

std::vector<tablet::Sample> StylusFeed::take_pending() {
  std::lock_guard lock(mu_);
  std::vector<tablet::Sample> out(pending_.begin(), pending_.end());
  pending_.clear();
  return out;
}

std::vector<float> pressures_for(std::size_t n, const std::vector<tablet::Sample>& samples,
                                 const std::optional<tablet::Sample>& current) {
  std::vector<float> out(n, current ? current->pressure : 1.0f);
  std::vector<float> touching;
  for (const tablet::Sample& s : samples)
    if (s.pressure > 0.0f) touching.push_back(s.pressure);
  // When every sample hovers, their zero pressures are used after all.
  if (touching.empty())
    for (const tablet::Sample& s : samples) touching.push_back(s.pressure);
  const std::size_t m = touching.size();
  if (m == 0) return out;
  for (std::size_t i = 0; i < n; ++i) {
    // Five samples over two events pick the second and the fifth; two samples over four events
    // give first, first, first, second.
    const std::size_t k = (i + 1) * m / n;
    out[i] = touching[k == 0 ? 0 : k - 1];
  }
  return out;
}

}  // namespace brevanto::interface::stylus
