#include "engine/jobs/job_ctx.hpp"

#include <bit>
#include <cmath>
#include <string>

namespace brevanto {

JobCtx::JobCtx() : shared_(std::make_shared<Shared>()) {}

void JobCtx::raise(float fraction) const {
  if (!std::isfinite(fraction)) return;
  // Below 0 (negative zero included, whose bits would compare above every fraction)
  // becomes +0; above 1 becomes 1.
  const float f = !(fraction > 0.0f) ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
  // For floats from +0 to 1 the unsigned order of the bits is the numeric order, so one
  // atomic maximum keeps the fraction from ever going back, whatever the report order.
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  std::uint32_t cur = shared_->progress.load(std::memory_order_relaxed);
  while (cur < bits &&
         !shared_->progress.compare_exchange_weak(cur, bits, std::memory_order_relaxed)) {
  }
}

void JobCtx::progress(std::string_view message, float fraction) const {
  raise(fraction);
  if (message.empty()) return;
  std::lock_guard lock(shared_->mu);
  if (shared_->message != message) shared_->message.assign(message);
}

Interrupt JobCtx::interrupt(std::string_view message, float from, float to) const {
  return Interrupt{[c = *this] { return c.is_cancelled(); },
                   [c = *this, m = std::string(message), from, to](float t) { c.progress(m, from + t * (to - from)); }};
}

std::string JobCtx::message() const {
  std::lock_guard lock(shared_->mu);
  return shared_->message;
}

float JobCtx::fraction() const {
  return std::bit_cast<float>(shared_->progress.load(std::memory_order_relaxed));
}

}  // namespace brevanto
