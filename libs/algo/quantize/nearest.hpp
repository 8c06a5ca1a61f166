// The nearest-colour search tree: which of up to a few hundred candidate colours lies
// nearest a query colour, answered exactly as a linear scan in index order would answer it
// (the smallest squared distance (dx² + dy²) + dz² in single precision, ties to the
// smallest `index`), so callers may switch between the tree and a scan freely.
//
// The tree is the array: `partition` reorders the entries in place into an implicit k-d
// tree (a slice of more than 8 entries splits at its middle element, the two halves on
// either side are its subtrees; a slice of 8 or fewer is a leaf scanned in order) and sets
// the split axis of each node. No nodes, pointers or allocation.
//
// The callers' contract: entries are built in list order (`index` = position, `axis` = 0);
// the tree is used only above kTreeMinimum candidates whose coordinates are all finite,
// otherwise the unpartitioned array is scanned (`scan`), which gives the same answer. A
// query with a non-finite coordinate is not searched: its answer is index 0 (`nearest`).
// A partitioned array is read-only during searches, so any number of threads may search
// it at once, each with its own best pair; `partition` needs exclusive access.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <span>

namespace brevanto::quantize::nearest {

struct Entry {
  std::size_t index = 0;  // the candidate's position in the caller's list: the answer
  std::size_t axis = 0;   // the split axis (0, 1, 2) of a node; callers create entries with 0
  std::array<float, 3> point{};
};

// The best-so-far pair a search updates; callers start it at the largest finite float.
struct Best {
  float distance = std::numeric_limits<float>::max();
  std::size_t index = 0;
};

// Above this many candidates the tree pays; at or below it the callers scan.
inline constexpr std::size_t kTreeMinimum = 64;

// Rearranges the entries into the tree. Entries are moved, never otherwise changed.
void partition(std::span<Entry> entries);

// Updates `best` with the nearest candidate of a partitioned array that beats it (smaller
// distance, or equal distance and smaller index); a best pair already nearer than every
// candidate comes back unchanged.
void search(std::span<const Entry> entries, const std::array<float, 3>& query, Best& best);

// The linear scan of an unpartitioned array in array order, keeping the first strictly
// smaller distance.
void scan(std::span<const Entry> entries, const std::array<float, 3>& query, Best& best);

// The one question the callers ask: prepares `entries` (built in list order) for repeated
// queries, partitioning them when the tree applies; `use_tree` says which way `nearest`
// answers.
struct Index {
  std::span<Entry> entries;
  bool use_tree = false;
  explicit Index(std::span<Entry> e);
  // The index of the nearest candidate; 0 for a query with a non-finite coordinate or
  // without candidates.
  std::size_t nearest(const std::array<float, 3>& query) const;
};

}  // namespace brevanto::quantize::nearest
