#include "base/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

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

}  // namespace brevanto
