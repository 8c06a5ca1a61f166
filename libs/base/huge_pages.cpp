#include "base/huge_pages.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "base/parallel.hpp"

namespace brevanto {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
constexpr std::size_t kHugePageHint = std::size_t{8} << 20;

}  // namespace

void advise_huge_pages(void* p, std::size_t bytes) noexcept {
  if (p == nullptr || bytes < kHugePageHint) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (last > first)
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint only
}

void populate_pages(void* p, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  if (p == nullptr || bytes < kHugePageHint) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  // Pieces end on 2 MiB boundaries, so no two threads fault the same huge page; the first
  // starts at the block's first small page (madvise wants a page-aligned start).
  const std::uintptr_t first = begin & ~(std::uintptr_t{4095});
  const std::uintptr_t end = begin + bytes;
  const std::uintptr_t base = first & ~(kHugePage - 1);
  const std::size_t pieces = static_cast<std::size_t>((end - base + kHugePage - 1) / kHugePage);
  parallel::for_each_index(pieces, 1, [&](std::size_t k) {
    const std::uintptr_t a = std::max(first, base + k * kHugePage);
    const std::uintptr_t b = std::min(end, base + (k + 1) * kHugePage);
    if (b > a) madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE);  // a hint only
  });
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace brevanto
