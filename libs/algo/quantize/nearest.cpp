/*
 * Answers nearest-point queries over an array owned by the caller, either by walking it as an
 * implicit k-d tree or by scanning it. The Index constructor chooses once and partitions if
 * needed; nearest then sends each query to search or scan. Both measure with the same distance
 * function and hand their result on in a Best pair. Since partition moves entries about, the
 * answer is the stored index, not a place in the array.
 */
#include "algo/quantize/nearest.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace brevanto::quantize::nearest {

namespace {

// partition and search must stop at the same slice size: search takes the middle element of a
// longer slice as its split node, and partition puts one there only above this size.
constexpr std::size_t kLeaf = 8;

float nearest_distance(const Entry& e, const std::array<float, 3>& q) {
  const float dx = e.point[0] - q[0], dy = e.point[1] - q[1], dz = e.point[2] - q[2];
  return (dx * dx + dy * dy) + dz * dz;
}

void nearest_offer(const Entry& e, const std::array<float, 3>& q, Best& best) {
  const float d = nearest_distance(e, q);
  if (d < best.distance || (d == best.distance && e.index < best.index)) best = {d, e.index};
}

// A float's IEEE total-order key (negative values reversed, -0 before +0, NaN at the ends).
std::int32_t nearest_total_key(float v) {
  const std::int32_t b = std::bit_cast<std::int32_t>(v);
  return b < 0 ? static_cast<std::int32_t>(b ^ 0x7fffffff) : b;
}

// The total order of a value and then of its extent comparisons: IEEE total order.
bool nearest_total_ge(float a, float b) { return nearest_total_key(a) >= nearest_total_key(b); }

bool finite_bits(float v) { return (std::bit_cast<std::uint32_t>(v) & 0x7f800000u) != 0x7f800000u; }

}  // namespace

void partition(std::span<Entry> entries) {
  // The recursion is on both halves; its depth is about log2(n / 8), a handful of levels
  // for the palettes this serves.
  if (entries.size() <= kLeaf) return;
  std::array<float, 3> lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::max()};
  std::array<float, 3> hi{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                          -std::numeric_limits<float>::max()};
  for (const Entry& e : entries)
    for (std::size_t a = 0; a < 3; ++a) {
      lo[a] = std::fmin(lo[a], e.point[a]);
      hi[a] = std::fmax(hi[a], e.point[a]);
    }
  const std::array<float, 3> extent{hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
  // The >= comparisons let the later axis win a tie, so three equal extents choose axis 1 and then
  // axis 2.
  std::size_t axis = nearest_total_ge(extent[1], extent[0]) ? 1 : 0;
  if (nearest_total_ge(extent[2], extent[axis])) axis = 2;
  const std::size_t mid = entries.size() / 2;
  // Comparing indices on equal coordinates makes the order strict, so it is determined which side
  // of the middle each duplicate lands on.
  std::nth_element(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(mid), entries.end(),
                   [axis](const Entry& a, const Entry& b) {
                     const std::int32_t ka = nearest_total_key(a.point[axis]), kb = nearest_total_key(b.point[axis]);
                     return ka != kb ? ka < kb : a.index < b.index;
                   });
  entries[mid].axis = axis;
  partition(entries.first(mid));
  partition(entries.subspan(mid + 1));
}

void search(std::span<const Entry> entries, const std::array<float, 3>& query, Best& best) {
  while (entries.size() > kLeaf) {
    const std::size_t mid = entries.size() / 2;
    const Entry& node = entries[mid];
    nearest_offer(node, query, best);
    const float diff = query[node.axis] - node.point[node.axis];
    const std::span<const Entry> before = entries.first(mid), after = entries.subspan(mid + 1);
    const std::span<const Entry> near = diff > 0.0f ? after : before;
    const std::span<const Entry> far = diff > 0.0f ? before : after;
    if (!near.empty()) search(near, query, best);
    // Everything on the far side is at least |diff| away. Equality must not prune: with a best
    // distance of 9 and diff 3, an equally near entry with a smaller index may still be there.
    if (far.empty() || diff * diff > best.distance) return;
    entries = far;
  }
  for (const Entry& e : entries) nearest_offer(e, query, best);
}

void scan(std::span<const Entry> entries, const std::array<float, 3>& query, Best& best) {
  for (const Entry& e : entries) {
    const float d = nearest_distance(e, query);
    if (d < best.distance) best = {d, e.index};
  }
}

Index::Index(std::span<Entry> e) : entries(e) {
  use_tree = entries.size() > kTreeMinimum && std::all_of(entries.begin(), entries.end(), [](const Entry& x) {
               return finite_bits(x.point[0]) && finite_bits(x.point[1]) && finite_bits(x.point[2]);
             });
  if (use_tree) partition(entries);
}

std::size_t Index::nearest(const std::array<float, 3>& query) const {
  // Such a query gives only infinite or NaN distances, which never beat the starting best, so 0 is
  // also what a scan would return.
  if (!finite_bits(query[0]) || !finite_bits(query[1]) || !finite_bits(query[2])) return 0;
  Best best;
  if (use_tree) search(entries, query, best);
  else scan(entries, query, best);
  return best.index;
}

}  // namespace brevanto::quantize::nearest
