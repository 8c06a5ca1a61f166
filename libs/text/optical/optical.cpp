/*
 * Derives a kerning value for two glyphs from the shape of the space between them. Cache::pair
 * gets a profile of each glyph, made by flattening its outline and measuring the side space in
 * horizontal bands, and pair_stats reduces the facing sides to two numbers. Those are compared
 * with the same numbers for a reference letter beside itself. Profiles and references are kept
 * under one key for the font data, face and coordinates, so later pairs reuse them.
 */
#include "text/optical/optical.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/siphash.hpp"

namespace brevanto::text::optical {

// Adds no segment; the start point is kept for close.
void Flatten::move_to(float x, float y) {
  start_x = current_x = x;
  start_y = current_y = y;
}

void Flatten::line_to(float x, float y) {
  segments.push_back({current_x, current_y, x, y});
  current_x = x;
  current_y = y;
}

// The start is copied because line_to moves the current point at each step. At k = 4 the weights
// are 0.25, 0.5 and 0.25; at k = 8 u is 0, so the curve ends exactly on its end point.
void Flatten::quad_to(float cx, float cy, float x, float y) {
  const float x0 = current_x, y0 = current_y;
  for (int k = 1; k <= 8; ++k) {
    const float t = static_cast<float>(k) / 8.0f;
    const float u = 1.0f - t;
    line_to(u * u * x0 + 2.0f * u * t * cx + t * t * x, u * u * y0 + 2.0f * u * t * cy + t * t * y);
  }
}

void Flatten::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  const float x0 = current_x, y0 = current_y;
  for (int k = 1; k <= 12; ++k) {
    const float t = static_cast<float>(k) / 12.0f;
    const float u = 1.0f - t;
    // The cubic Bernstein weights: at k = 6 they are 0.125, 0.375, 0.375 and 0.125.
    const float a = u * u * u, b = 3.0f * u * u * t, c = 3.0f * u * t * t, d = t * t * t;
    line_to(a * x0 + b * c1x + c * c2x + d * x, a * y0 + b * c1y + c * c2y + d * y);
  }
}

void Flatten::close() {
  // Without this edge, a band crossing the gap would miss one side of the contour.
  if (current_x != start_x || current_y != start_y) line_to(start_x, start_y);
  current_x = start_x;
  current_y = start_y;
}

std::optional<Profile> profile(const parser::Face& face, std::span<const std::int16_t> coords,
                               std::uint32_t glyph) {
  const std::uint32_t units = face.units_per_em();
  if (units == 0) return std::nullopt;
  const float upem = static_cast<float>(units);
  std::vector<float> normalized(coords.size());
  // Coordinates are 2.14 fixed point: 8192 becomes 0.5.
  for (std::size_t i = 0; i < coords.size(); ++i) normalized[i] = static_cast<float>(coords[i]) / 16384.0f;
  const parser::Instance instance = face.instance(normalized);
  float advance = instance.advance(glyph);
  if (!std::isfinite(advance)) advance = 0.0f;
  Flatten flat;
  if (!instance.outline(glyph, flat)) return std::nullopt;

  Profile p;
  for (std::size_t i = 0; i < kBands; ++i) {
    // The centre height of band i, from a quarter em below the baseline upwards. At 1000 units per
    // em band 0 lies near -237 and band 47 near 987.
    const float y = upem * ((static_cast<float>(i) + 0.5f) * 1.25f / 48.0f - 0.25f);
    float xmin = std::numeric_limits<float>::infinity();
    float xmax = -std::numeric_limits<float>::infinity();
    for (const auto& [x0, y0, x1, y1] : flat.segments) {
      // Each segment includes its lower end but not its upper, so a vertex where an outline passes
      // through y counts once. Horizontal segments never match, so the division below is never by
      // zero.
      if ((y0 <= y && y < y1) || (y1 <= y && y < y0)) {
        const float x = x0 + (x1 - x0) * (y - y0) / (y1 - y0);
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
      }
    }
    // A band that no segment crosses keeps infinite limits and gets no sides, which pair_stats
    // skips.
    if (std::isfinite(xmin) && std::isfinite(xmax)) {
      p.left[i] = xmin / upem;
      // The space from the rightmost ink to the advance, in ems: an advance of 600 and ink to 550
      // at 1000 units give 0.05. Ink past the advance makes it negative.
      p.right[i] = advance / upem - xmax / upem;
    }
  }
  p.advance = advance / upem;
  return p;
}

std::uint64_t face_key(std::uint64_t data_id, std::uint32_t face_index, std::span<const std::int16_t> coords) {
  siphash::Hasher13 h(0, 0);
  h.write_u64(data_id);
  h.write_u32(face_index);
  for (const std::int16_t c : coords) {
    const auto v = static_cast<std::uint16_t>(c);
    // Written low byte first, so the key does not depend on the machine's byte order.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)};
    h.write(bytes);
  }
  return h.finish();
}

std::optional<PairStats> pair_stats(const Profile& left, const Profile& right) {
  std::array<float, kBands> gaps{};
  std::size_t n = 0;
  // Only bands where both glyphs have ink count. Their gaps are packed at the front of the array,
  // and the unused zeros behind n must stay out of the minimum.
  for (std::size_t i = kFirstPairBand; i < kBands; ++i)
    if (left.right[i] && right.left[i]) gaps[n++] = *left.right[i] + *right.left[i];
  if (n == 0) return std::nullopt;
  const float lowest = *std::min_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(n));
  float excess = 0.0f;
  // The cap keeps one wide-open band from dominating the mean. Gaps of 0.10, 0.12 and 0.20 give
  // excesses of 0, 0.02 and 0.04, a mean of 0.02.
  for (std::size_t i = 0; i < n; ++i) excess += std::min(gaps[i] - lowest, 0.04f);
  return PairStats{lowest, excess / static_cast<float>(n)};
}

std::optional<Profile> Cache::get(std::uint64_t key, const parser::Face& face, std::span<const std::int16_t> coords,
                                  std::uint32_t glyph) {
  // The whole map is dropped once it is over the limit. Profiles are returned by value, so one
  // that a caller already holds survives this.
  if (profiles_.size() > kMaxProfiles) profiles_.clear();
  const ProfileKey k{key, glyph};
  if (const auto found = profiles_.find(k); found != profiles_.end()) return found->second;
  std::optional<Profile> p = profile(face, coords, glyph);
  // A glyph without a profile is stored too, so its outline is not tried again while the entry
  // lasts.
  profiles_.emplace(k, p);
  return p;
}

// The first of o, O, n, H that the character map gives a glyph whose profile has a band
// among 6 … 47 with both sides, set next to itself.
Cache::Reference Cache::reference(std::uint64_t key, const parser::Face& face, std::span<const std::int16_t> coords) {
  if (const auto found = references_.find(key); found != references_.end()) return found->second;
  Reference r;
  if (face.table(parser::make_tag("cmap")).size() >= 4) {
    for (const char32_t letter : {U'o', U'O', U'n', U'H'}) {
      const std::optional<std::uint32_t> glyph = face.glyph(letter);
      if (!glyph) continue;
      const std::optional<Profile> p = get(key, face, coords, *glyph);
      if (!p) continue;
      const std::optional<PairStats> s = pair_stats(*p, *p);
      if (!s) continue;
      r = {true, s->min_gap, s->mean_excess};
      break;
    }
  }
  // A search that found no usable letter is also remembered, with found left unset.
  references_.emplace(key, r);
  return r;
}

std::optional<float> Cache::pair(std::uint64_t data_id, std::span<const std::uint8_t> bytes,
                                 std::uint32_t face_index, std::span<const std::int16_t> coords,
                                 std::uint32_t left, std::uint32_t right) {
  const std::optional<parser::Face> face = parser::Face::open(bytes, face_index);
  if (!face) return std::nullopt;
  // The key is built from data_id and not from the bytes, so a caller must not use one data_id for
  // different font data.
  const std::uint64_t key = face_key(data_id, face_index, coords);
  const std::optional<Profile> a = get(key, *face, coords, left);
  if (!a) return std::nullopt;
  const std::optional<Profile> b = get(key, *face, coords, right);
  if (!b) return std::nullopt;
  const std::optional<PairStats> g = pair_stats(*a, *b);
  if (!g) return std::nullopt;
  const Reference r = reference(key, *face, coords);
  if (!r.found) return std::nullopt;
  // Gaps wider than the reference give a negative value, in thousandths of an em. With minimum
  // gaps of 0.08 for the reference and 0.12 for the pair and equal excesses, the terms are
  // -0.0215, -0.0033, 0 and +0.0032, about -21.6 in all.
  const float k = 1000.0f * (0.5384f * (r.min_gap - g->min_gap) - 0.0033f +
                             0.5526f * (r.mean_excess - g->mean_excess) -
                             0.1612f * (std::min(r.min_gap, 0.1f) - std::min(g->min_gap, 0.1f)));
  // Tested before the clamp, which would let NaN through and turn an infinity into a full 400.
  if (!std::isfinite(k)) return 0.0f;
  return std::clamp(k, -400.0f, 400.0f);
}

}  // namespace brevanto::text::optical
