// The per-level steps of patch-based completion: distances, costs, matching and the vote.
#include "algo/inpaint/solver.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include <immintrin.h>

#include "base/parallel.hpp"
#include "base/splitmix.hpp"

namespace brevanto::inpaint {

namespace {

constexpr std::size_t kParallelLevel = 16384;
constexpr std::int32_t kBandRows = 16;
// The vote's percentile is found by bits from this many finite costs on.
constexpr std::size_t kSelectByBits = 4096;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Calls row(y) for the rows [y0, y1), on the pool for levels of kParallelLevel pixels or
// more (width x height: the level's size).
template <class F>
void solver_rows(std::size_t width, std::size_t height, std::size_t y0, std::size_t y1, F&& row) {
  if (y1 <= y0) return;
  if (width * height >= kParallelLevel) {
    parallel::for_each_index(y1 - y0, 1, [&](std::size_t k) { row(y0 + k); });
  } else {
    for (std::size_t y = y0; y < y1; ++y) row(y);
  }
}

// The fitted gain and offset of one channel from its five moments over n pixels.
void solver_fit(const float* s5, float n, float gain_min, float gain_max, float bias, float& gain, float& offset) {
  const float mean_t = s5[0] / n, mean_s = s5[2] / n;
  const float var_t = std::max(s5[1] / n - mean_t * mean_t, 0.0f);
  const float var_s = std::max(s5[3] / n - mean_s * mean_s, 0.0f);
  gain = var_s > 1e-10f ? std::sqrt(var_t / var_s) : 1.0f;
  gain = std::clamp(gain, gain_min, gain_max);
  offset = std::clamp(mean_t - gain * mean_s, -bias, bias);
}

}  // namespace

namespace {

// A pixel's first three or four samples as vector lanes. A three-channel pixel before its
// patch row's last (more) loads four samples at once, the fourth being its right
// neighbour's first, inside the patch: lanes are independent and that lane is never read
// back, so the three lanes hold the same values either way.
using PixelLanes = float __attribute__((vector_size(16)));

template <std::size_t M>
[[gnu::always_inline]] inline PixelLanes pixel_lanes(const float* p, bool more) {
  if (M == 4 || more) {
    PixelLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  return PixelLanes{p[0], p[1], p[2], 0.0f};
}

// Adds one pixel pair's terms to the sums of `count` channels, five a channel: t, t², s,
// s², t·s.
inline void add_moments(float* acc, const float* t, const float* s, std::size_t count) {
  for (std::size_t c = 0; c < count; ++c) {
    float* q = acc + 5 * c;
    q[0] += t[c];
    q[1] += t[c] * t[c];
    q[2] += s[c];
    q[3] += s[c] * s[c];
    q[4] += t[c] * s[c];
  }
}

// The window sums of moments for M channels (0: any count up to 8, given as m). The sums
// build in locals, which the compiler keeps in registers for a fixed M (through the
// output pointer, which may alias the image, every addition went through memory); each
// sum takes its terms in the same order either way, so the values are the same bits.
template <std::size_t M>
std::size_t window_moments(const Solver& so, std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy,
                           float* sums, std::size_t m) {
  constexpr std::size_t kMax = M == 0 ? 8 : M;
  const std::size_t count = M == 0 ? m : M;
  float acc[5 * kMax] = {};
  std::size_t n = 0;
  const std::size_t width = so.width, channels = so.channels;
  const auto w = static_cast<std::int32_t>(so.width), h = static_cast<std::int32_t>(so.height);
  const std::int32_t radius = so.radius;
  const float* image = so.image.data();
  const std::uint8_t* flags = so.flags.data();
  if (so.full && x >= radius && x + radius < w && y >= radius && y + radius < h) {
    // The whole target patch is inside a level without excluded pixels: every offset
    // counts, and each patch row is one run of (2r + 1) pixels in both patches.
    const auto side = static_cast<std::size_t>(2 * radius + 1);
    if constexpr (M == 3 || M == 4) {
      // One vector lane per channel: each lane adds its terms in the same order as the
      // scalar sums, so the sums are the same bits.
      using Lanes = float __attribute__((vector_size(16)));
      Lanes a0{}, a1{}, a2{}, a3{}, a4{};
      for (std::int32_t dy = -radius; dy <= radius; ++dy) {
        const float* t =
            image + (static_cast<std::size_t>(y + dy) * width + static_cast<std::size_t>(x - radius)) * channels;
        const float* s =
            image + (static_cast<std::size_t>(sy + dy) * width + static_cast<std::size_t>(sx - radius)) * channels;
        for (std::size_t j = 0; j < side; ++j, t += channels, s += channels) {
          const Lanes tv = pixel_lanes<M>(t, j + 1 < side);
          const Lanes sv = pixel_lanes<M>(s, j + 1 < side);
          a0 += tv;
          a1 += tv * tv;
          a2 += sv;
          a3 += sv * sv;
          a4 += tv * sv;
        }
      }
      for (std::size_t c = 0; c < M; ++c) {
        sums[5 * c] = a0[c];
        sums[5 * c + 1] = a1[c];
        sums[5 * c + 2] = a2[c];
        sums[5 * c + 3] = a3[c];
        sums[5 * c + 4] = a4[c];
      }
      return side * side;
    }
    for (std::int32_t dy = -radius; dy <= radius; ++dy) {
      const float* t =
          image + (static_cast<std::size_t>(y + dy) * width + static_cast<std::size_t>(x - radius)) * channels;
      const float* s =
          image + (static_cast<std::size_t>(sy + dy) * width + static_cast<std::size_t>(sx - radius)) * channels;
      for (std::size_t j = 0; j < side; ++j, t += channels, s += channels) add_moments(acc, t, s, count);
    }
    std::copy(acc, acc + 5 * count, sums);
    return side * side;
  }
  for (std::int32_t dy = -radius; dy <= radius; ++dy) {
    const std::int32_t ty = y + dy;
    if (ty < 0 || ty >= h) continue;
    for (std::int32_t dx = -radius; dx <= radius; ++dx) {
      const std::int32_t tx = x + dx;
      if (tx < 0 || tx >= w) continue;
      const std::size_t ti = static_cast<std::size_t>(ty) * width + static_cast<std::size_t>(tx);
      if (flags[ti] == 0) continue;
      const std::size_t si = static_cast<std::size_t>(sy + dy) * width + static_cast<std::size_t>(sx + dx);
      add_moments(acc, image + ti * channels, image + si * channels, count);
      ++n;
    }
  }
  std::copy(acc, acc + 5 * count, sums);
  return n;
}

}  // namespace

namespace {

// The mean residual of the colour-fitted source from the moments of n pixels over m
// channels; +inf when nothing was compared.
float adapted_mean(const Solver& so, const float* sums, std::size_t n, std::size_t m) {
  if (n == 0) return kInf;
  const float nf = static_cast<float>(n);
  float total = 0.0f;
  for (std::size_t c = 0; c < m; ++c) {
    const float* q = sums + 5 * c;
    float gain, offset;
    solver_fit(q, nf, so.gain_min, so.gain_max, so.bias, gain, offset);
    total += gain * gain * q[3] + q[1] + nf * offset * offset - 2.0f * gain * q[4] - 2.0f * offset * q[0] +
             2.0f * gain * offset * q[2];
  }
  return std::max(total, 0.0f) / (nf * static_cast<float>(m));
}

// The moments of a whole target patch inside a level without excluded pixels, of M = 3 or
// 4 channels, split in two: the target's own sums (t, t²), the same for every source and
// made once a pixel, and the sums that involve the source (s, s², t·s). Each sum takes its
// terms in window_moments' order, so the values are the same bits.
using Lanes4 = float __attribute__((vector_size(16)));

struct TargetSums {
  Lanes4 t{}, tt{};
};

template <std::size_t M>
TargetSums target_sums(const Solver& so, std::int32_t x, std::int32_t y) {
  const std::size_t width = so.width, channels = so.channels;
  const std::int32_t radius = so.radius;
  const auto side = static_cast<std::size_t>(2 * radius + 1);
  TargetSums out;
  for (std::int32_t dy = -radius; dy <= radius; ++dy) {
    const float* t =
        so.image.data() + (static_cast<std::size_t>(y + dy) * width + static_cast<std::size_t>(x - radius)) * channels;
    for (std::size_t j = 0; j < side; ++j, t += channels) {
      const Lanes4 tv = pixel_lanes<M>(t, j + 1 < side);
      out.t += tv;
      out.tt += tv * tv;
    }
  }
  return out;
}

// adapted_mean of M = 3 or 4 channels whose five moments are the lanes of q0 .. q4 (lane
// c: channel c), the channels fitted side by side. Every lane takes solver_fit's and
// adapted_mean's operations in their order (std::max and std::clamp as their selects),
// and the channels' terms add up in channel order, so the value is the same bits.
template <std::size_t M>
[[gnu::always_inline]] inline float adapted_lanes(const Solver& so, Lanes4 q0, Lanes4 q1, Lanes4 q2, Lanes4 q3,
                                                  Lanes4 q4, std::size_t n) {
  using Masks = std::int32_t __attribute__((vector_size(16)));
  const float nf = static_cast<float>(n);
  const Lanes4 zero{}, one = zero + 1.0f;
  const auto max0 = [&](Lanes4 v) { return (v < zero) ? zero : v; };
  const auto clamp = [](Lanes4 v, float lo, float hi) {
    const Lanes4 vlo = Lanes4{} + lo, vhi = Lanes4{} + hi;
    return (v < vlo) ? vlo : ((vhi < v) ? vhi : v);
  };
  const Lanes4 mean_t = q0 / nf, mean_s = q2 / nf;
  const Lanes4 var_t = max0(q1 / nf - mean_t * mean_t);
  const Lanes4 var_s = max0(q3 / nf - mean_s * mean_s);
  const Masks spread = var_s > 1e-10f;
  const Lanes4 root = _mm_sqrt_ps(var_t / var_s);
  Lanes4 gain = spread ? root : one;
  gain = clamp(gain, so.gain_min, so.gain_max);
  const Lanes4 offset = clamp(mean_t - gain * mean_s, -so.bias, so.bias);
  const Lanes4 term = gain * gain * q3 + q1 + nf * offset * offset - 2.0f * gain * q4 - 2.0f * offset * q0 +
                      2.0f * gain * offset * q2;
  float total = 0.0f;
  for (std::size_t c = 0; c < M; ++c) total += term[c];
  return std::max(total, 0.0f) / (nf * static_cast<float>(M));
}

template <std::size_t M>
float adapted_with(const Solver& so, const TargetSums& ts, std::int32_t x, std::int32_t y, std::int32_t sx,
                   std::int32_t sy) {
  const std::size_t width = so.width, channels = so.channels;
  const std::int32_t radius = so.radius;
  const auto side = static_cast<std::size_t>(2 * radius + 1);
  const float* image = so.image.data();
  Lanes4 a2{}, a3{}, a4{};
  for (std::int32_t dy = -radius; dy <= radius; ++dy) {
    const float* t = image + (static_cast<std::size_t>(y + dy) * width + static_cast<std::size_t>(x - radius)) * channels;
    const float* s = image + (static_cast<std::size_t>(sy + dy) * width + static_cast<std::size_t>(sx - radius)) * channels;
    for (std::size_t j = 0; j < side; ++j, t += channels, s += channels) {
      const Lanes4 tv = pixel_lanes<M>(t, j + 1 < side);
      const Lanes4 sv = pixel_lanes<M>(s, j + 1 < side);
      a2 += sv;
      a3 += sv * sv;
      a4 += tv * sv;
    }
  }
  return adapted_lanes<M>(so, ts.t, ts.tt, a2, a3, a4, side * side);
}

// adapted_with of two sources at once, each with its own sums: the two chains of
// additions overlap in the pipeline, and each takes adapted_with's order, so both values
// are the same bits as two calls.
template <std::size_t M>
void adapted_pair(const Solver& so, const TargetSums& ts, std::int32_t x, std::int32_t y, Pos a, Pos b, float& da,
                  float& db) {
  const std::size_t width = so.width, channels = so.channels;
  const std::int32_t radius = so.radius;
  const auto side = static_cast<std::size_t>(2 * radius + 1);
  const float* image = so.image.data();
  Lanes4 a2{}, a3{}, a4{}, b2{}, b3{}, b4{};
  for (std::int32_t dy = -radius; dy <= radius; ++dy) {
    const float* t = image + (static_cast<std::size_t>(y + dy) * width + static_cast<std::size_t>(x - radius)) * channels;
    const float* sa =
        image + (static_cast<std::size_t>(a.y + dy) * width + static_cast<std::size_t>(a.x - radius)) * channels;
    const float* sb =
        image + (static_cast<std::size_t>(b.y + dy) * width + static_cast<std::size_t>(b.x - radius)) * channels;
    for (std::size_t j = 0; j < side; ++j, t += channels, sa += channels, sb += channels) {
      const bool more = j + 1 < side;
      const Lanes4 tv = pixel_lanes<M>(t, more);
      const Lanes4 av = pixel_lanes<M>(sa, more);
      const Lanes4 bv = pixel_lanes<M>(sb, more);
      a2 += av;
      a3 += av * av;
      a4 += tv * av;
      b2 += bv;
      b3 += bv * bv;
      b4 += tv * bv;
    }
  }
  da = adapted_lanes<M>(so, ts.t, ts.tt, a2, a3, a4, side * side);
  db = adapted_lanes<M>(so, ts.t, ts.tt, b2, b3, b4, side * side);
}

}  // namespace

TargetBox target_box(std::span<const std::uint8_t> target, std::size_t width, std::size_t height) {
  TargetBox b{width, 0, height, 0};
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = target.data() + y * width;
    std::size_t first = 0;
    for (std::uint64_t word = 0; first + 8 <= width; first += 8) {
      std::memcpy(&word, row + first, 8);
      if (word != 0) break;
    }
    while (first < width && row[first] == 0) ++first;
    if (first == width) continue;
    std::size_t last = width;
    for (std::uint64_t word = 0; last >= first + 8; last -= 8) {
      std::memcpy(&word, row + last - 8, 8);
      if (word != 0) break;
    }
    while (row[last - 1] == 0) --last;
    b.x0 = std::min(b.x0, first), b.x1 = std::max(b.x1, last);
    b.y0 = std::min(b.y0, y), b.y1 = y + 1;
  }
  return b;
}

TargetBox Solver::targets_box() const { return box ? *box : target_box(target, width, height); }

std::size_t Solver::moments(std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy, float* sums,
                            std::size_t m) const {
  if (m == 3) return window_moments<3>(*this, x, y, sx, sy, sums, m);
  if (m == 4) return window_moments<4>(*this, x, y, sx, sy, sums, m);
  if (m == 1) return window_moments<1>(*this, x, y, sx, sy, sums, m);
  return window_moments<0>(*this, x, y, sx, sy, sums, std::min<std::size_t>(m, 8));
}

float Solver::dist(std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy, float bound) const {
  const std::int32_t p = 2 * radius + 1;
  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
  if (adapts()) {
    const std::size_t m = std::min<std::size_t>(channels, 8);
    float sums[40];
    const std::size_t n = moments(x, y, sx, sy, sums, m);
    return adapted_mean(*this, sums, n, m);
  }
  const float xs = static_cast<float>(p * p) * static_cast<float>(channels);
  const float limit = bound * xs;
  float sum = 0.0f;
  if (full && x >= radius && x + radius < w && y >= radius && y + radius < h) {
    const std::size_t run = static_cast<std::size_t>(p) * channels;
    for (std::int32_t dy = -radius; dy <= radius; ++dy) {
      const float* t = image.data() + (static_cast<std::size_t>(y + dy) * width + static_cast<std::size_t>(x - radius)) * channels;
      const float* s = image.data() + (static_cast<std::size_t>(sy + dy) * width + static_cast<std::size_t>(sx - radius)) * channels;
      for (std::size_t k = 0; k < run; ++k) {
        const float d = t[k] - s[k];
        sum += d * d;
      }
      if (sum > limit) return kInf;
    }
    return sum / xs;
  }
  std::size_t count = 0;
  for (std::int32_t dy = -radius; dy <= radius; ++dy) {
    const std::int32_t ty = y + dy;
    if (ty < 0 || ty >= h) continue;
    for (std::int32_t dx = -radius; dx <= radius; ++dx) {
      const std::int32_t tx = x + dx;
      if (tx < 0 || tx >= w) continue;
      const std::size_t ti = static_cast<std::size_t>(ty) * width + static_cast<std::size_t>(tx);
      if (flags[ti] == 0) continue;
      const float* t = image.data() + ti * channels;
      const float* s = image.data() + (static_cast<std::size_t>(sy + dy) * width + static_cast<std::size_t>(sx + dx)) * channels;
      for (std::size_t c = 0; c < channels; ++c) {
        const float d = t[c] - s[c];
        sum += d * d;
      }
      count += channels;
    }
    if (sum > limit) return kInf;
  }
  return count == 0 ? kInf : sum / static_cast<float>(count);
}

bool Solver::costs(std::span<const Pos> field, std::span<float> cost) const {
  const TargetBox box = targets_box();
  solver_rows(width, height, box.y0, box.y1, [&](std::size_t y) {
    if (should_stop && should_stop()) return;
    for (std::size_t x = box.x0; x < box.x1; ++x) {
      const std::size_t i = y * width + x;
      if (!target[i]) continue;
      cost[i] = dist(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), field[i].x, field[i].y, kInf);
    }
  });
  return should_stop && should_stop();
}

void Solver::patchmatch(std::span<Pos> field, std::span<float> cost, std::uint64_t seed, std::uint64_t pass,
                        std::int32_t search_radius) const {
  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
  const std::size_t bands = (height + kBandRows - 1) / kBandRows;
  const std::int32_t s = pass % 2 == 0 ? 1 : -1;
  // Bands and columns outside the targets' box hold no target pixel: they draw nothing
  // and change nothing, so they are passed over.
  const TargetBox box = targets_box();
  if (box.x1 <= box.x0) return;
  const std::size_t band0 = box.y0 / kBandRows, band1 = std::min(bands, (box.y1 - 1) / kBandRows + 1);
  const auto bx0 = static_cast<std::int32_t>(box.x0), bx1 = static_cast<std::int32_t>(box.x1);
  const bool adapt = adapts();
  auto usable = [&](Pos c) {
    return c.x >= 0 && c.y >= 0 && c.x < w && c.y < h &&
           valid[static_cast<std::size_t>(c.y) * width + static_cast<std::size_t>(c.x)] != 0;
  };
  // One pixel of a band's scan: j counts the box columns in scan order; rng is the band's
  // generator as it stands before the pixel (a target pixel takes a fixed number of draws).
  auto pixel = [&](std::int32_t y, std::int32_t j, std::int32_t y_lo, std::int32_t y_hi, SplitMix64& rng) {
    const std::int32_t x = s > 0 ? j : bx1 - 1 - (j - bx0);
    const std::size_t i = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x);
    if (!target[i]) return;
    Pos c = field[i];
    float best = cost[i];
    // With colour adaptation a whole patch of three or four channels in a level without
    // excluded pixels takes its target's own sums once for all its candidates.
    const bool split = split_target && adapt && full && (channels == 3 || channels == 4) && x >= radius &&
                       x + radius < w && y >= radius && y + radius < h;
    TargetSums ts;
    if (split) ts = channels == 3 ? target_sums<3>(*this, x, y) : target_sums<4>(*this, x, y);
    auto measure = [&](Pos cand) {
      if (!split) return dist(x, y, cand.x, cand.y, best);
      return channels == 3 ? adapted_with<3>(*this, ts, x, y, cand.x, cand.y)
                           : adapted_with<4>(*this, ts, x, y, cand.x, cand.y);
    };
    auto propagate = [&](Pos cand) {
      if (!usable(cand) || cand == c) return;
      const float d = measure(cand);
      if (d < best) c = cand, best = d;
    };
    const bool has_left = x - s >= 0 && x - s < w, has_up = y - s >= y_lo && y - s < y_hi;
    Pos left{}, up{};
    if (has_left) {
      const Pos e = field[i - static_cast<std::size_t>(static_cast<std::ptrdiff_t>(s))];
      left = Pos{e.x + s, e.y};
    }
    if (has_up) {
      const Pos e = field[static_cast<std::size_t>(y - s) * width + static_cast<std::size_t>(x)];
      up = Pos{e.x, e.y + s};
    }
    // The random offsets, drawn whether or not their candidates are measured.
    std::int32_t offsets[2 * 32];
    std::size_t drawn = 0;
    for (std::int32_t kr = search_radius; kr > 0; kr /= 2) {
      const std::uint64_t span = 2 * static_cast<std::uint64_t>(kr) + 1;
      const std::uint64_t u1 = rng.next(), u2 = rng.next();
      offsets[2 * drawn] = static_cast<std::int32_t>(u1 % span) - kr;
      offsets[2 * drawn + 1] = static_cast<std::int32_t>(u2 % span) - kr;
      ++drawn;
    }
    if (!split) {
      if (has_left) propagate(left);
      if (has_up) propagate(up);
      for (std::size_t q = 0; q < drawn; ++q) {
        const std::int32_t dx = offsets[2 * q], dy = offsets[2 * q + 1];
        if (dx == 0 && dy == 0) continue;
        const Pos cand{c.x + dx, c.y + dy};
        if (!usable(cand)) continue;
        const float d = measure(cand);
        if (d < best) c = cand, best = d;
      }
    } else {
      // The same steps with the candidates measured two at a time: a pair is measured
      // from the field entry as it stands, and the second is measured again only when
      // the first replaced that entry (its candidate then moves with it). Measuring is
      // pure, so every comparison sees the value the one-at-a-time order sees.
      auto pair = [&](Pos a, Pos b, float& da, float& db) {
        if (channels == 3) return adapted_pair<3>(*this, ts, x, y, a, b, da, db);
        adapted_pair<4>(*this, ts, x, y, a, b, da, db);
      };
      if (has_left && usable(left) && !(left == c)) {
        if (has_up && usable(up)) {
          float dl, du;
          pair(left, up, dl, du);
          if (dl < best) c = left, best = dl;
          if (!(up == c) && du < best) c = up, best = du;
        } else {
          propagate(left);
        }
      } else if (has_up) {
        propagate(up);
      }
      // The next measured random candidate from q on, relative to the entry as it stands.
      auto next_from = [&](std::size_t q) {
        for (; q < drawn; ++q) {
          const std::int32_t dx = offsets[2 * q], dy = offsets[2 * q + 1];
          if (dx == 0 && dy == 0) continue;
          if (usable(Pos{c.x + dx, c.y + dy})) return q;
        }
        return drawn;
      };
      std::size_t q = next_from(0);
      while (q < drawn) {
        const Pos a{c.x + offsets[2 * q], c.y + offsets[2 * q + 1]};
        const std::size_t r2 = next_from(q + 1);
        if (r2 == drawn) {
          const float d = measure(a);
          if (d < best) c = a, best = d;
          break;
        }
        const Pos b{c.x + offsets[2 * r2], c.y + offsets[2 * r2 + 1]};
        float da, db;
        pair(a, b, da, db);
        if (da < best) {
          c = a, best = da;
          q = next_from(q + 1);
          continue;
        }
        if (db < best) c = b, best = db;
        q = next_from(r2 + 1);
      }
    }
    field[i] = c;
    cost[i] = best;
  };
  auto band_rng = [&](std::size_t b) {
    return SplitMix64{seed ^ (static_cast<std::uint64_t>(b) * 0x2545F4914F6CDD1DULL) ^ (pass << 40) ^
                      0x9E3779B97F4A7C15ULL};
  };
  auto band = [&](std::size_t b) {
    if (should_stop && should_stop()) return;
    SplitMix64 rng = band_rng(b);
    const std::int32_t y_lo = static_cast<std::int32_t>(b) * kBandRows;
    const std::int32_t y_hi = std::min(y_lo + kBandRows, h);
    for (std::int32_t k = 0; k < y_hi - y_lo; ++k) {
      const std::int32_t y = s > 0 ? y_lo + k : y_hi - 1 - k;
      for (std::int32_t j = bx0; j < bx1; ++j) pixel(y, j, y_lo, y_hi, rng);
    }
  };
  const bool parallel_level = width * height >= kParallelLevel;
  if (parallel_level && pipeline && parallel::concurrency() > 1) {
    // The rows of every band as a pipeline. A pixel reads, besides its own entries, only
    // the entries of its left neighbour (earlier in its row) and of its neighbour in the
    // band's previous row: so a row may run on its own thread as soon as the previous row
    // of its band has passed the same column. Rows are claimed in an order in which each
    // band's rows keep their scan order, so every row a worker waits for was claimed
    // before by a worker that is running it; each row's generator starts as many draws
    // into its band's sequence as the band's earlier rows take. The field and costs are
    // those of the bands one after the other.
    const std::uint64_t per_pixel = [&] {
      std::uint64_t d = 0;
      for (std::int32_t kr = search_radius; kr > 0; kr /= 2) d += 2;
      return d;
    }();
    struct Row {
      std::int32_t y = 0, y_lo = 0, y_hi = 0;
      std::uint64_t draws = 0;  // draws into the band's sequence before the row
      std::size_t above = std::numeric_limits<std::size_t>::max();  // the band's previous row, if any
    };
    // Rows in claim order: the first row of every band, then every band's second, and so
    // on, so that rows running side by side mostly belong to different bands and seldom
    // wait; a band's rows follow each other closely only when the bands are few.
    std::vector<Row> rows;
    const std::size_t band_count = band1 - band0;
    std::vector<std::uint64_t> drawn(band_count, 0);
    std::vector<std::size_t> last(band_count, 0);  // each band's row pushed last
    for (std::int32_t k = 0; k < kBandRows; ++k)
      for (std::size_t b = band0; b < band1; ++b) {
        const std::int32_t y_lo = static_cast<std::int32_t>(b) * kBandRows;
        const std::int32_t y_hi = std::min(y_lo + kBandRows, h);
        if (k >= y_hi - y_lo) continue;
        const std::int32_t y = s > 0 ? y_lo + k : y_hi - 1 - k;
        Row row{y, y_lo, y_hi, drawn[b - band0]};
        if (k > 0) row.above = last[b - band0];
        last[b - band0] = rows.size();
        rows.push_back(row);
        const std::uint8_t* t = target.data() + static_cast<std::size_t>(y) * width;
        drawn[b - band0] += per_pixel * static_cast<std::uint64_t>(std::count_if(
                                            t + box.x0, t + box.x1, [](std::uint8_t v) { return v != 0; }));
      }
    // Each row's count of finished columns, published every kStep columns and at its end.
    constexpr std::int32_t kStep = 4;
    struct alignas(64) Progress {
      std::atomic<std::int32_t> done{0};
    };
    std::vector<Progress> progress(rows.size());
    std::atomic<std::size_t> next{0};
    const std::int32_t columns = bx1 - bx0;
    auto publish = [](std::atomic<std::int32_t>& done, std::int32_t value) {
      done.store(value, std::memory_order_release);
    };
    auto worker = [&](std::size_t) {
      for (;;) {
        const std::size_t r = next.fetch_add(1, std::memory_order_relaxed);
        if (r >= rows.size()) return;
        const Row& row = rows[r];
        std::atomic<std::int32_t>& mine = progress[r].done;
        if (should_stop && should_stop()) {  // skipped: nothing written, nobody kept waiting
          publish(mine, columns);
          continue;
        }
        const std::atomic<std::int32_t>* above = row.above < rows.size() ? &progress[row.above].done : nullptr;
        std::int32_t seen = above == nullptr ? columns : 0;
        SplitMix64 rng = band_rng(static_cast<std::size_t>(row.y_lo / kBandRows));
        rng.state += row.draws * 0x9e3779b97f4a7c15ULL;  // a draw advances the state one step
        for (std::int32_t j = 0; j < columns; ++j) {
          // A short spin, then yields: a waiting thread leaves its core to others (the
          // row above may be waiting for one).
          for (unsigned spins = 0; seen <= j; ++spins) {
            seen = above->load(std::memory_order_acquire);
            if (seen > j) break;
            if (spins < 128) {
              _mm_pause();
            } else {
              std::this_thread::yield();
            }
          }
          pixel(row.y, bx0 + j, row.y_lo, row.y_hi, rng);
          if ((j + 1) % kStep == 0) publish(mine, j + 1);
        }
        publish(mine, columns);
      }
    };
    parallel::for_each_index(std::min(parallel::concurrency(), rows.size()), 1, worker);
  } else if (parallel_level) {
    parallel::for_each_index(band1 - band0, 1, [&](std::size_t k) { band(band0 + k); });
  } else {
    for (std::size_t b = band0; b < band1; ++b) band(b);
  }
}

float kth_smallest(std::span<const float> values, std::span<const std::size_t> counts, std::size_t stride,
                   std::size_t k, bool by_bits) {
  const std::size_t rows = counts.size();
  if (!by_bits) {
    std::vector<float> all;
    for (std::size_t j = 0; j < rows; ++j)
      all.insert(all.end(), values.begin() + static_cast<std::ptrdiff_t>(j * stride),
                 values.begin() + static_cast<std::ptrdiff_t>(j * stride + counts[j]));
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k), all.end());
    return all[k];
  }
  // A value's order key: its bits with the sign flipped, all of them for a negative value,
  // so that the keys rise as the values do.
  auto key_of = [](float v) {
    const auto u = std::bit_cast<std::uint32_t>(v);
    return (u & 0x80000000u) != 0 ? ~u : u | 0x80000000u;
  };
  // The key's bits 31..21, 20..10 and 9..0 in turn: the number of values in each bucket of
  // the next bits among those whose higher bits are the key's found so far.
  constexpr std::size_t kBuckets = 2048;
  std::uint32_t prefix = 0, mask = 0;
  std::vector<std::atomic<std::size_t>> hist(kBuckets);
  for (const int shift : {21, 10, 0}) {
    const std::uint32_t bucket_mask = shift == 0 ? 1023u : 2047u;
    for (auto& h : hist) h.store(0, std::memory_order_relaxed);
    parallel::for_ranges(rows, 16, [&](std::size_t begin, std::size_t end) {
      std::size_t local[kBuckets] = {};
      for (std::size_t j = begin; j < end; ++j) {
        const float* row = values.data() + j * stride;
        for (std::size_t i = 0; i < counts[j]; ++i) {
          const std::uint32_t key = key_of(row[i]);
          if ((key & mask) == prefix) ++local[(key >> shift) & bucket_mask];
        }
      }
      for (std::size_t b = 0; b < kBuckets; ++b)
        if (local[b] != 0) hist[b].fetch_add(local[b], std::memory_order_relaxed);
    });
    std::size_t b = 0;
    for (;; ++b) {
      const std::size_t n = hist[b].load(std::memory_order_relaxed);
      if (k < n) break;
      k -= n;
    }
    prefix |= static_cast<std::uint32_t>(b) << shift;
    mask |= bucket_mask << shift;
  }
  const std::uint32_t u = (prefix & 0x80000000u) != 0 ? prefix ^ 0x80000000u : ~prefix;
  return std::bit_cast<float>(u);
}

void Solver::vote(std::span<const Pos> field, std::span<const float> cost) {
  // Only target pixels vote and every hole pixel is one, so the work and its buffers keep
  // to the target pixels' bounding box: a small hole in a large level touches no more.
  const TargetBox box = targets_box();
  const std::size_t bx0 = box.x0, bx1 = box.x1, by0 = box.y0, by1 = box.y1;
  if (bx1 <= bx0) return;
  const std::size_t bw = bx1 - bx0, bh = by1 - by0;
  auto local = [&](std::size_t i) { return (i / width - by0) * bw + (i % width - bx0); };
  const bool adapt = adapts();
  const std::size_t m = std::min<std::size_t>(channels, 8);
  // By rows: each row's finite target costs (at the row's offset, counted), the row of the
  // image the new values start from, and with colour adaptation each target pixel's
  // fitted (gain, offset) per channel, (1, 0) where none is fitted.
  UninitVector<float> finite(bw * bh);
  std::vector<std::size_t> finite_count(bh, 0);
  UninitVector<float> next(bw * bh * channels);
  UninitVector<float> transform(adapt ? bw * bh * channels * 2 : 0);
  solver_rows(width, height, by0, by1, [&](std::size_t y) {
    const std::size_t row = (y - by0) * bw;
    std::size_t count = 0;
    for (std::size_t x = bx0; x < bx1; ++x) {
      const std::size_t i = y * width + x;
      if (target[i] && std::isfinite(cost[i])) finite[row + count++] = cost[i];
    }
    finite_count[y - by0] = count;
    std::copy_n(image.data() + (y * width + bx0) * channels, bw * channels, next.data() + row * channels);
    if (!adapt) return;
    float* t = transform.data() + 2 * row * channels;
    for (std::size_t k = 0; k < bw * channels; ++k) t[2 * k] = 1.0f, t[2 * k + 1] = 0.0f;
    float sums[40];
    for (std::size_t x = bx0; x < bx1; ++x) {
      const std::size_t i = y * width + x;
      if (!target[i] || !std::isfinite(cost[i])) continue;
      const std::size_t cnt =
          moments(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), field[i].x, field[i].y, sums, m);
      if (cnt == 0) continue;
      const std::size_t li = row + (x - bx0);
      for (std::size_t c = 0; c < m; ++c)
        solver_fit(sums + 5 * c, static_cast<float>(cnt), gain_min, gain_max, bias,
                   transform[2 * (li * channels + c)], transform[2 * (li * channels + c) + 1]);
    }
  });
  // The scale: the 75th-percentile finite cost of the target pixels (the k-th smallest of
  // the costs, whatever their order).
  // Found by bits on the pool when there are many.
  std::size_t finite_total = 0;
  for (std::size_t k = 0; k < bh; ++k) finite_total += finite_count[k];
  float denominator = 2.0f;
  if (finite_total != 0) {
    const std::size_t k = std::min(3 * finite_total / 4, finite_total - 1);
    denominator = 2.0f * std::max(kth_smallest(finite, finite_count, bw, k, finite_total >= kSelectByBits), 1e-6f);
  }
  finite = {};
  UninitVector<float> weight(bw * bh);
  solver_rows(width, height, by0, by1, [&](std::size_t y) {
    float* out = weight.data() + (y - by0) * bw;
    for (std::size_t x = bx0; x < bx1; ++x) {
      const std::size_t i = y * width + x;
      out[x - bx0] = target[i] && std::isfinite(cost[i]) ? std::max(std::exp(-cost[i] / denominator), 1e-8f) : 0.0f;
    }
  });

  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
  const auto qx0 = static_cast<std::int32_t>(bx0), qx1 = static_cast<std::int32_t>(bx1);
  const auto qy0 = static_cast<std::int32_t>(by0), qy1 = static_cast<std::int32_t>(by1);
  // One row's hole pixels; C fixes the channel count (0: any, the sums in a buffer), the
  // box index taken from the row and column directly.
  // One hole pixel x of row y: its weighted sums over the matched patches covering it.
  auto gather = [&]<std::size_t C>(std::int32_t x, std::int32_t y, std::int32_t dy, std::int32_t dx, float* acc,
                                   float& total) __attribute__((always_inline)) {
    const std::size_t ch = C == 0 ? channels : C;
    const std::int32_t qx = x + dx, qy = y + dy;
    if (qx < 0 || qx >= w || qx < qx0 || qx >= qx1) return;
    const std::size_t q = static_cast<std::size_t>(qy) * width + static_cast<std::size_t>(qx);
    const std::size_t lq = static_cast<std::size_t>(qy - qy0) * bw + static_cast<std::size_t>(qx - qx0);
    if (weight[lq] == 0.0f) return;
    const std::size_t si = static_cast<std::size_t>(field[q].y - dy) * width + static_cast<std::size_t>(field[q].x - dx);
    const float* sv = image.data() + si * ch;
    const float wq = weight[lq];
    if (adapt) {
      const float* t = transform.data() + 2 * lq * ch;
#pragma GCC unroll 4
      for (std::size_t c = 0; c < ch; ++c) acc[c] += wq * (t[2 * c] * sv[c] + t[2 * c + 1]);
    } else {
#pragma GCC unroll 4
      for (std::size_t c = 0; c < ch; ++c) acc[c] += wq * sv[c];
    }
    total += wq;
  };
  // One row's hole pixels; C fixes the channel count (0: any, the sums in a buffer), the
  // box index taken from the row and column directly. With pair_pixels, three- and
  // four-channel rows take their hole pixels two at a time: the two pixels' sums are
  // their own chains, each in the one-at-a-time order, so the values are the same bits.
  auto vote_row = [&]<std::size_t C>(std::size_t yu) {
    const std::size_t ch = C == 0 ? channels : C;
    std::vector<float> scratch(C == 0 ? channels : 0);
    const auto y = static_cast<std::int32_t>(yu);
    auto store = [&](std::int32_t x, const float* sums, float total) {
      if (total > 0.0f) {
        float* out = next.data() + local(yu * width + static_cast<std::size_t>(x)) * ch;
        for (std::size_t c = 0; c < ch; ++c) out[c] = sums[c] / total;
      }
    };
    for (std::int32_t x = qx0; x < qx1; ++x) {
      const std::size_t p = yu * width + static_cast<std::size_t>(x);
      if (flags[p] != 3) continue;
      if constexpr (C != 0) {
        std::int32_t xb = x + 1;
        if (pair_pixels)
          while (xb < qx1 && flags[yu * width + static_cast<std::size_t>(xb)] != 3) ++xb;
        if (pair_pixels && xb < qx1) {
          // The sums in locals, which stay in registers.
          float acc[C] = {}, acc_b[C] = {};
          float total = 0.0f, total_b = 0.0f;
          for (std::int32_t dy = -radius; dy <= radius; ++dy) {
            const std::int32_t qy = y + dy;
            if (qy < 0 || qy >= h || qy < qy0 || qy >= qy1) continue;
            for (std::int32_t dx = -radius; dx <= radius; ++dx) {
              gather.template operator()<C>(x, y, dy, dx, acc, total);
              gather.template operator()<C>(xb, y, dy, dx, acc_b, total_b);
            }
          }
          store(x, acc, total);
          store(xb, acc_b, total_b);
          x = xb;
          continue;
        }
      }
      float fixed[C == 0 ? 1 : C] = {};
      float* acc = C == 0 ? scratch.data() : fixed;
      std::fill(acc, acc + ch, 0.0f);
      float total = 0.0f;
      for (std::int32_t dy = -radius; dy <= radius; ++dy) {
        const std::int32_t qy = y + dy;
        if (qy < 0 || qy >= h || qy < qy0 || qy >= qy1) continue;
        for (std::int32_t dx = -radius; dx <= radius; ++dx) gather.template operator()<C>(x, y, dy, dx, acc, total);
      }
      store(x, acc, total);
    }
  };
  solver_rows(width, height, by0, by1, [&](std::size_t yu) {
    if (should_stop && should_stop()) return;
    if (channels == 3) return vote_row.template operator()<3>(yu);
    if (channels == 4) return vote_row.template operator()<4>(yu);
    vote_row.template operator()<0>(yu);
  });
  solver_rows(width, height, by0, by1, [&](std::size_t y) {
    std::copy_n(next.data() + (y - by0) * bw * channels, bw * channels, image.data() + (y * width + bx0) * channels);
  });
}

}  // namespace brevanto::inpaint
