#include "compose/core/scratch.hpp"

#include <algorithm>
#include <cstring>

#include "base/sanitizers.hpp"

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
  const std::size_t had = v.size();
  v.resize(n);
  // Storage grown back within its capacity holds what an earlier user left there: the
  // sanitizer pass fills the grown part with all-ones bytes, like a new block (see
  // PixelAllocator), so that a pixel the producer never writes shows as NaN.
  if (n > had && address_sanitizer_linked()) {
    std::memset(static_cast<void*>(v.data() + had), 0xFF, (n - had) * sizeof(Px));
  }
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
