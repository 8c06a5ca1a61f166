// The per-level steps of the non-local completion: source centres, target cells, patch
// distances, costs, matching passes, the vote and the best copy.
#include "algo/nonlocal/solver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/splitmix.hpp"

namespace brevanto::nonlocal {

namespace {

// Marks a cell without a usable match, which the vote and the best copy skip. Passed as the bound
// of dist it makes the limit infinite, so the sum is never cut short.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::int32_t kBandRows = 16;

// Calls row(y) for every row, on the pool for levels of kParallelLevel pixels or more.
template <class F>
void nl_rows(std::size_t width, std::size_t height, F&& row) {
  // Workers may run rows in any order and at the same time, so row(y) must write only data
  // belonging to row y.
  if (width * height >= kParallelLevel) {
    parallel::for_each_index(height, 1, row);
  } else {
    for (std::size_t y = 0; y < height; ++y) row(y);
  }
}

// A random offset of reach k: (a mod (2k + 1)) - k and (b mod (2k + 1)) - k.
Pos nl_offset(SplitMix64& rng, std::int32_t k) {
  // The span is odd, so the offsets lie evenly around zero: k = 3 gives span 7, remainders 0 to 6
  // and offsets -3 to 3. k must not be negative.
  const std::uint64_t span = 2 * static_cast<std::uint64_t>(k) + 1;
  const std::uint64_t a = rng.next(), b = rng.next();
  return Pos{static_cast<std::int32_t>(a % span) - k, static_cast<std::int32_t>(b % span) - k};
}

}  // namespace

bool all_finite(const float* v, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    if (!std::isfinite(v[k])) return false;
  return true;
}

float upper_quartile(std::vector<float> values) {
  if (values.empty()) return 1.0f;
  // Eight values give position 6, the seventh smallest; a single value gives position 0.
  // nth_element reorders only this function's own copy.
  const std::size_t k = std::min(values.size() * 3 / 4, values.size() - 1);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  // The floor keeps the vote's division defined when the costs are all zero, as they are for
  // perfect matches.
  return std::max(values[k], 1e-6f);
}

Sources valid_sources(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask, std::int32_t r) {
  Sources out;
  out.valid.assign(width * height, 0);
  const std::size_t r2 = 2 * static_cast<std::size_t>(r);
  // With r = 3 a level needs at least 7 pixels each way; a 7 x 7 level then has the single
  // candidate centre (3, 3). Smaller levels return all flags 0 and an empty list.
  if (!(r2 < height && r2 < width)) return out;
  const std::size_t stride = width + 1;
  // The extra first row and column stay zero, so the four-corner difference below needs no special
  // case at the top and left borders.
  std::vector<std::int32_t> sat(stride * (height + 1), 0);
  for (std::size_t y = 0; y < height; ++y) {
    std::int32_t row = 0;
    for (std::size_t x = 0; x < width; ++x) {
      row += mask[y * width + x];
      sat[(y + 1) * stride + x + 1] = sat[y * stride + x + 1] + row;
    }
  }
  const auto ru = static_cast<std::size_t>(r);
  // The bound is tested as y + ru < height because the sizes are unsigned and a subtraction could
  // wrap around.
  for (std::size_t y = ru; y + ru < height; ++y)
    for (std::size_t x = ru; x + ru < width; ++x) {
      // The corners are half-open: for r = 1 at x = 1, x0 = 0 and x1 = 3 cover columns 0 to 2. The
      // sum is zero exactly when no mask pixel is set in the patch.
      const std::size_t x0 = x - ru, y0 = y - ru, x1 = x + ru + 1, y1 = y + ru + 1;
      const std::int32_t sum = sat[y1 * stride + x1] - sat[y0 * stride + x1] - sat[y1 * stride + x0] + sat[y0 * stride + x0];
      if (sum != 0) continue;
      out.valid[y * width + x] = 1;
      out.list.push_back(Pos{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    }
  return out;
}

std::vector<std::uint8_t> target_cells(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
                                       std::int32_t r) {
  // A patch centred at q holds pixel p exactly when q lies in the square of the same radius around
  // p, so stamping a square over each hole pixel marks the right cells. Overlapping stamps just
  // write 1 again.
  std::vector<std::uint8_t> t(width * height, 0);
  const auto ru = static_cast<std::size_t>(r);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      if (mask[y * width + x] == 0) continue;
      // Comparing before subtracting avoids unsigned wrap-around: r = 3 at x = 2 gives x0 = 0 and
      // x1 = 5. Both ends are inclusive, hence the + 1 in the fill.
      const std::size_t x0 = x > ru ? x - ru : 0, x1 = std::min(x + ru, width - 1);
      const std::size_t y0 = y > ru ? y - ru : 0, y1 = std::min(y + ru, height - 1);
      for (std::size_t yy = y0; yy <= y1; ++yy) std::fill(t.begin() + static_cast<std::ptrdiff_t>(yy * width + x0),
                                                         t.begin() + static_cast<std::ptrdiff_t>(yy * width + x1 + 1), 1);
    }
  return t;
}

float Solver::dist(std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy, const std::uint8_t* known,
                   float bound) const {
  const std::int32_t p = 2 * radius + 1;
  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
  // The bound is a mean, so it is scaled to compare with the running sum: 5 channels, radius 3 and
  // bound 0.1 give 0.1 x 245 = 24.5. A clipped patch compares fewer values but keeps this
  // full-size limit, so it stops later at worst and still only when its mean would exceed the
  // bound.
  const float limit = bound * static_cast<float>(channels) * static_cast<float>(p * p);
  const float* f = features.data();
  float sum = 0.0f;
  std::size_t count = 0;
  // Only the target patch is tested against the borders. The source patch is read unchecked in
  // both branches, so (sx, sy) has to be a valid centre.
  if (known == nullptr && x >= radius && x + radius < w && y >= radius && y + radius < h) {
    // The whole patch is inside: each patch row is one run of C (2r + 1) floats in both.
    const std::size_t run = static_cast<std::size_t>(p) * channels;
    for (std::int32_t dy = -radius; dy <= radius; ++dy) {
      const float* t = f + (static_cast<std::size_t>(y + dy) * width + static_cast<std::size_t>(x - radius)) * channels;
      const float* s = f + (static_cast<std::size_t>(sy + dy) * width + static_cast<std::size_t>(sx - radius)) * channels;
      for (std::size_t k = 0; k < run; ++k) {
        const float d = t[k] - s[k];
        sum += d * d;
      }
      count += run;
      // A NaN sum fails this comparison and runs on to the end, where it is turned into +inf.
      if (sum > limit) return kInf;
    }
  } else {
    for (std::int32_t dy = -radius; dy <= radius; ++dy) {
      const std::int32_t ty = y + dy;
      if (ty < 0 || ty >= h) continue;
      for (std::int32_t dx = -radius; dx <= radius; ++dx) {
        const std::int32_t tx = x + dx;
        if (tx < 0 || tx >= w) continue;
        const std::size_t ti = static_cast<std::size_t>(ty) * width + static_cast<std::size_t>(tx);
        if (known != nullptr && known[ti] == 0) continue;
        const float* t = f + ti * channels;
        const float* s = f + (static_cast<std::size_t>(sy + dy) * width + static_cast<std::size_t>(sx + dx)) * channels;
        for (std::size_t c = 0; c < channels; ++c) {
          const float d = t[c] - s[c];
          sum += d * d;
        }
        count += channels;
      }
      if (known == nullptr && sum > limit) return kInf;
    }
  }
  // Happens when no target pixel under the patch is known yet; dividing would give 0 / 0.
  if (count == 0) return kInf;
  const float r = sum / static_cast<float>(count);
  return std::isnan(r) ? kInf : r;
}

// patchmatch trusts the costs it is given, and the vote changes the features they were measured
// on, so costs from before a vote no longer describe the field. Entries of target cells must be
// valid centres; other entries are not read.
void Solver::refresh_costs(std::span<const Pos> field, std::span<float> costs) const {
  nl_rows(width, height, [&](std::size_t y) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t i = y * width + x;
      costs[i] = target[i] ? dist(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), field[i].x, field[i].y,
                                  nullptr, kInf)
                           : kInf;
    }
  });
}

void Solver::patchmatch(std::span<Pos> field, std::span<float> costs, std::uint64_t seed, std::uint64_t pass,
                        bool reverse, std::int32_t reach) const {
  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
  // Rounded up so that the last rows get a band of their own: 40 rows make 3 bands, the last with
  // 8 rows.
  const std::size_t bands = (height + kBandRows - 1) / kBandRows;
  const std::int32_t f = reverse ? -1 : 1;
  auto band = [&](std::size_t b) {
    // A skipped band keeps its matches and costs from before the pass, so the two still agree with
    // each other.
    if (stopped()) return;
    SplitMix64 rng{seed ^ 0x9E3779B97F4A7C15ULL ^ (static_cast<std::uint64_t>(b) * 0x2545F4914F6CDD1DULL) ^
                   (pass << 40)};
    const std::int32_t y_lo = static_cast<std::int32_t>(b) * kBandRows;
    const std::int32_t y_hi = std::min(y_lo + kBandRows, h);
    for (std::int32_t k = 0; k < y_hi - y_lo; ++k) {
      const std::int32_t y = reverse ? y_hi - 1 - k : y_lo + k;
      for (std::int32_t j = 0; j < w; ++j) {
        const std::int32_t x = reverse ? w - 1 - j : j;
        const std::size_t i = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
        if (!target[i]) continue;
        Pos m = field[i];
        float e = costs[i];
        // m and e change together, so e stays the cost of m. Passing e as the bound lets dist give
        // up on a candidate that cannot win, and the strict comparison keeps the current match on
        // ties or when both are +inf; a cell's cost therefore never rises in a pass.
        auto tryit = [&](Pos cand) {
          if (!valid_centre(cand)) return;
          const float d = dist(x, y, cand.x, cand.y, nullptr, e);
          if (d < e) m = cand, e = d;
        };
        // The neighbour at x - f was visited just before in this pass. Its match is shifted by one
        // pixel so that both cells keep the same offset: going forward, if x = 9 matches 40, then
        // x = 10 tries 41; in reverse, if x = 11 matches 40, then x = 10 tries 39.
        if (x - f >= 0 && x - f < w) {
          const Pos n = field[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x - f)];
          const Pos cand{n.x + f, n.y};
          if (!(cand == m)) tryit(cand);
        }
        // Rows of another band may be being written by another worker, so the vertical neighbour
        // is used only inside this band.
        if (y - f >= y_lo && y - f < y_hi) {
          const Pos n = field[static_cast<std::size_t>(y - f) * width + static_cast<std::size_t>(x)];
          const Pos cand{n.x, n.y + f};
          if (!(cand == m)) tryit(cand);
        }
        // A reach of 8 tries reaches 8, 4, 2 and 1, and a reach of 0 skips the search. Each offset
        // starts from the current m, so a success at a wide reach moves the centre of the narrower
        // ones.
        for (std::int32_t kr = reach; kr > 0; kr /= 2) {
          const Pos o = nl_offset(rng, kr);
          if (o.x == 0 && o.y == 0) continue;
          tryit(Pos{m.x + o.x, m.y + o.y});
        }
        field[i] = m;
        costs[i] = e;
      }
    }
  };
  if (width * height >= kParallelLevel) {
    parallel::for_each_index(bands, 1, band);
  } else {
    for (std::size_t b = 0; b < bands; ++b) band(b);
  }
}

float Solver::vote(std::span<const Pos> field, std::span<const float> costs, bool uniform) {
  const std::size_t n = width * height;
  std::vector<float> finite;
  for (std::size_t i = 0; i < n; ++i)
    if (target[i] && std::isfinite(costs[i])) finite.push_back(costs[i]);
  // A cost equal to the quartile gets weight exp(-0.5), about 0.61. Cells without a finite cost
  // are left out, since they would push the quartile to infinity and flatten the weights.
  const float denominator = 2.0f * upper_quartile(std::move(finite));
  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
  const std::size_t ch = channels;
  auto results = per_hole_cell<std::vector<float>>([&](std::int32_t x, std::int32_t y) -> std::optional<std::vector<float>> {
    std::vector<float> acc(ch, 0.0f);
    float total = 0.0f;
    for (std::int32_t dy = -radius; dy <= radius; ++dy) {
      const std::int32_t qy = y + dy;
      if (qy < 0 || qy >= h) continue;
      for (std::int32_t dx = -radius; dx <= radius; ++dx) {
        const std::int32_t qx = x + dx;
        if (qx < 0 || qx >= w) continue;
        const std::size_t q = static_cast<std::size_t>(qy) * width + static_cast<std::size_t>(qx);
        if (!target[q] || !std::isfinite(costs[q])) continue;
        // The hole pixel sits at (-dx, -dy) from q, so the proposal sits there from q's match: x =
        // 10 and dx = 2 look at q = 12, and a match at 50 proposes 48. With a valid centre that
        // pixel is in a hole-free patch, so known pixels are averaged and not earlier guesses.
        const std::int32_t px = field[q].x - dx, py = field[q].y - dy;
        if (!inside(px, py)) continue;
        const float* sv = features.data() + (static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px)) * ch;
        if (!all_finite(sv, ch)) continue;
        // The exponential can underflow to zero for very poor matches; the floor keeps the total
        // positive when a pixel has no better ones.
        const float wq = uniform ? 1.0f : std::max(std::exp(-costs[q] / denominator), 1e-8f);
        for (std::size_t c = 0; c < ch; ++c) acc[c] += wq * sv[c];
        total += wq;
      }
    }
    // Without a value the pixel is absent from the results and keeps its previous features.
    if (!(total > 0.0f)) return std::nullopt;
    for (std::size_t c = 0; c < ch; ++c) acc[c] /= total;
    // Huge finite samples can overflow the sums: such a mean is no value.
    if (!all_finite(acc.data(), ch)) return std::nullopt;
    return acc;
  });
  double change = 0.0;
  std::size_t count = 0;
  for (const auto& [i, v] : results) {
    float* dst = features.data() + i * ch;
    // The change has to be summed before the copy below overwrites the old values. The texture
    // channels are rewritten too but not counted.
    for (std::size_t c = 0; c < colour_channels; ++c) change += std::fabs(static_cast<double>(v[c]) - dst[c]);
    count += colour_channels;
    std::copy(v.begin(), v.end(), dst);
  }
  // Zero is also returned when no pixel was rewritten, for instance after a cancel, so it does not
  // by itself prove that the fill has settled.
  return count == 0 ? 0.0f : static_cast<float>(change / static_cast<double>(count));
}

std::vector<Assignment> Solver::copy_best(std::span<const Pos> field, std::span<const float> costs) {
  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
  struct Pick {
    std::size_t source;
    float cost;
  };
  auto picks = per_hole_cell<Pick>([&](std::int32_t x, std::int32_t y) -> std::optional<Pick> {
    std::optional<Pick> best;
    for (std::int32_t dy = -radius; dy <= radius; ++dy) {
      const std::int32_t qy = y + dy;
      if (qy < 0 || qy >= h) continue;
      for (std::int32_t dx = -radius; dx <= radius; ++dx) {
        const std::int32_t qx = x + dx;
        if (qx < 0 || qx >= w) continue;
        const std::size_t q = static_cast<std::size_t>(qy) * width + static_cast<std::size_t>(qx);
        if (!target[q] || !std::isfinite(costs[q])) continue;
        const std::int32_t px = field[q].x - dx, py = field[q].y - dy;
        if (!inside(px, py)) continue;
        // The strict comparison keeps the first of several equally cheap matches, which makes the
        // choice repeatable.
        if (!best || costs[q] < best->cost)
          best = Pick{static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px), costs[q]};
      }
    }
    return best;
  });
  std::vector<Assignment> out;
  out.reserve(picks.size());
  for (const auto& [i, pick] : picks) {
    // All channels are copied, texture included, because the seam steps read a hole pixel's
    // activity from its own texture channels.
    std::copy_n(features.data() + pick.source * channels, channels, features.data() + i * channels);
    out.push_back(Assignment{i, pick.source, pick.cost});
  }
  return out;
}

}  // namespace brevanto::nonlocal
