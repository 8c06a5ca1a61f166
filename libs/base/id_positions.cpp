#include "base/id_positions.hpp"

#include <limits>
#include <utility>

#include "base/splitmix.hpp"

namespace brevanto {

IdPositions::IdPositions(std::size_t count) : slots_(table_for(count)) {}

std::vector<IdPositions::Slot> IdPositions::table_for(std::size_t count) {
  // No list in memory comes near the bound; it only keeps the doubling from wrapping.
  constexpr std::size_t kMost = (std::numeric_limits<std::size_t>::max() >> 2) + 1;
  std::size_t n = 16;
  while (n / 2 < count && n < kMost) n *= 2;
  return std::vector<Slot>(n);
}

void IdPositions::place(std::uint64_t id, std::size_t position) noexcept {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = splitmix_mix(id) & mask;
  while (slots_[i].position != npos) i = (i + 1) & mask;
  slots_[i] = Slot{id, position};
}

bool IdPositions::insert(std::uint64_t id, std::size_t position) {
  if (slots_.empty() || size_ + 1 > slots_.size() / 2) {
    // Grown before the probe, so that the probe below always ends at a free slot.
    std::vector<Slot> old = std::exchange(slots_, table_for(size_ + 1));
    for (const Slot& s : old)
      if (s.position != npos) place(s.id, s.position);
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = splitmix_mix(id) & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.position == npos) {
      s = Slot{id, position};
      ++size_;
      return true;
    }
    if (s.id == id) return false;
  }
}

std::size_t IdPositions::find(std::uint64_t id) const noexcept {
  if (slots_.empty()) return npos;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = splitmix_mix(id) & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.position == npos) return npos;
    if (s.id == id) return s.position;
  }
}

}  // namespace brevanto
