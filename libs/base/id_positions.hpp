// The first position of each 64-bit id in a list, kept in one open-addressing table: built
// in one pass and one allocation, each lookup one short probe sequence. For the loops that
// look every layer of a document up among as many entries (a layer comp's, the tree's own
// ids), where a sorted copy costs a sort and a bisection a lookup and a node-based hash map
// an allocation an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevanto {

class IdPositions {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  IdPositions() = default;
  // Room for `count` ids before the table grows.
  explicit IdPositions(std::size_t count);

  // Notes `position` for `id` unless the id is noted already: the first position stays.
  // Returns whether the id was new. `position` must not be npos.
  bool insert(std::uint64_t id, std::size_t position);
  // The position noted for `id`, or npos.
  std::size_t find(std::uint64_t id) const noexcept;
  bool contains(std::uint64_t id) const noexcept { return find(id) != npos; }
  // The number of distinct ids noted.
  std::size_t size() const noexcept { return size_; }

 private:
  struct Slot {
    std::uint64_t id = 0;
    std::size_t position = npos;  // npos: the slot is free
  };
  // A table of 2^k slots with k the least for which `count` ids fill at most half of it.
  static std::vector<Slot> table_for(std::size_t count);
  void place(std::uint64_t id, std::size_t position) noexcept;

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace brevanto
