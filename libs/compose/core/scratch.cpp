#include "compose/core/scratch.hpp"

#include <algorithm>

namespace brevanto::scratch {

namespace {

constexpr std::size_t kMaxKept = 8;
// Storage above 4 Mi pixels (64 MiB) is not kept: it belongs to an unusual request.
constexpr std::size_t kMaxKeptPixels = std::size_t{1} << 22;

thread_local std::vector<PxVector> t_free;

}  // namespace

PxVector take(std::size_t n) {
  PxVector v;
  if (!t_free.empty()) {
    v = std::move(t_free.back());
    t_free.pop_back();
  }
  v.resize(n);
  return v;
}

void give(PxVector&& v) {
  if (v.capacity() == 0 || v.capacity() > kMaxKeptPixels || t_free.size() >= kMaxKept) return;
  t_free.push_back(std::move(v));
}

Lease::Lease(const Rect& r, bool zero) {
  buffer.rect = r;
  buffer.pixels = take(static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height()));
  if (zero) std::fill(buffer.pixels.begin(), buffer.pixels.end(), Px{0.0f, 0.0f, 0.0f, 0.0f});
}

}  // namespace brevanto::scratch
