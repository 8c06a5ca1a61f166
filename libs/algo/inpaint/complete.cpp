// The completion driver: pyramid, per-level maps, the first initialisation (onion peel or
// membrane), the carried field, and the schedule of solver steps.
#include "algo/inpaint/complete.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/inpaint/membrane.hpp"
#include "algo/inpaint/solver.hpp"
#include "base/assert.hpp"
#include "base/parallel.hpp"
#include "base/splitmix.hpp"

namespace brevanto::inpaint {

namespace {

constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min();

struct Level {
  std::vector<float> image;
  std::vector<std::uint8_t> flags;
  std::size_t width = 0, height = 0;
};

struct Carried {
  std::vector<float> image;
  std::size_t width = 0, height = 0;
  std::vector<Pos> field;  // empty after a level without sources
};

std::size_t hole_extent(std::size_t width, std::size_t height, std::span<const std::uint8_t> flags) {
  std::size_t x0 = width, y0 = height, x1 = 0, y1 = 0;
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      if (flags[y * width + x] == 3) {
        x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
        y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
      }
  return x1 <= x0 ? 0 : std::max(x1 - x0, y1 - y0);
}

Level downsample(const Level& fine, std::size_t channels) {
  Level out;
  out.width = fine.width - fine.width / 2;
  out.height = fine.height - fine.height / 2;
  out.image.assign(out.width * out.height * channels, 0.0f);
  out.flags.assign(out.width * out.height, 0);
  std::vector<float> sum(channels);
  for (std::size_t y = 0; y < out.height; ++y)
    for (std::size_t x = 0; x < out.width; ++x) {
      std::fill(sum.begin(), sum.end(), 0.0f);
      int count = 0;
      bool hole = false, all_source = true;
      for (int k = 0; k < 4; ++k) {
        const std::size_t fx = 2 * x + (k & 1), fy = 2 * y + (k >> 1);
        if (fx >= fine.width || fy >= fine.height) continue;
        const std::size_t i = fy * fine.width + fx;
        const std::uint8_t f = fine.flags[i];
        if (f == 1 || f == 2) {
          for (std::size_t c = 0; c < channels; ++c) sum[c] += fine.image[i * channels + c];
          ++count;
        }
        if (f == 3) hole = true;
        if (f != 2) all_source = false;
      }
      const std::size_t o = y * out.width + x;
      if (count > 0)
        for (std::size_t c = 0; c < channels; ++c) out.image[o * channels + c] = sum[c] / static_cast<float>(count);
      out.flags[o] = hole ? 3 : count > 0 && all_source ? 2 : count > 0 ? 1 : 0;
    }
  return out;
}

// The mean squared difference over the k compared pixels between the values val and the
// patch whose centre's first sample is at base x channels, abandoned (+inf) once a partial
// mean passes limit, checked every fourth pixel. C fixes the channel count (0: channels).
template <std::size_t C>
float peel_mean(const float* image, std::size_t channels, const std::ptrdiff_t* lin, const float* val,
                std::size_t k, float kf, std::size_t base, float limit, bool strict) {
  const std::size_t ch = C == 0 ? channels : C;
  const float* origin = image + base * ch;
  float sum = 0.0f;
  for (std::size_t j = 0; j < k; ++j) {
    const float* sv = origin + lin[j];
    const float* tv = val + j * ch;
    for (std::size_t c = 0; c < ch; ++c) {
      const float d = tv[c] - sv[c];
      sum += d * d;
    }
    if ((j + 1) % 4 == 0) {
      const float partial = sum / kf;
      if (strict ? partial > limit : partial >= limit) return std::numeric_limits<float>::infinity();
    }
  }
  return sum / kf;
}

// The measures of four sources side by side: out when a partial mean passed the group's
// limit, else the largest partial mean met (-inf for none) and the mean.
struct PeelLanes {
  bool out[4] = {};
  float peak[4];
  float mean[4];
};

// peel_mean of three channels for four sources at once, one vector lane per source: each
// lane sums in the same order as the one-at-a-time measure, so its partial and final means
// are the same values. A partial mean only grows or turns NaN (which passes no limit), so
// a lane not out passes a tighter limit exactly when its largest partial does.
void peel_lanes3(const float* image, const std::ptrdiff_t* lin, const float* val, std::size_t k, float kf,
                 const std::size_t* bases, float limit, PeelLanes& lanes) {
  using Lanes = float __attribute__((vector_size(16)));
  const bool row = bases[1] == bases[0] + 1 && bases[2] == bases[0] + 2 && bases[3] == bases[0] + 3;
  const float* o0 = image + bases[0] * 3;
  const float* o1 = image + bases[1] * 3;
  const float* o2 = image + bases[2] * 3;
  const float* o3 = image + bases[3] * 3;
  using Masks = std::int32_t __attribute__((vector_size(16)));
  const float low = -std::numeric_limits<float>::infinity();
  Lanes sum{0.0f, 0.0f, 0.0f, 0.0f};
  Lanes peak{low, low, low, low};
  Masks out{0, 0, 0, 0};
  for (std::size_t j = 0; j < k; ++j) {
    const float* tv = val + j * 3;
    Lanes s0, s1, s2;
    if (row) {
      const float* q = o0 + lin[j];
      s0 = Lanes{q[0], q[3], q[6], q[9]};
      s1 = Lanes{q[1], q[4], q[7], q[10]};
      s2 = Lanes{q[2], q[5], q[8], q[11]};
    } else {
      const float *q0 = o0 + lin[j], *q1 = o1 + lin[j], *q2 = o2 + lin[j], *q3 = o3 + lin[j];
      s0 = Lanes{q0[0], q1[0], q2[0], q3[0]};
      s1 = Lanes{q0[1], q1[1], q2[1], q3[1]};
      s2 = Lanes{q0[2], q1[2], q2[2], q3[2]};
    }
    Lanes d = tv[0] - s0;
    sum += d * d;
    d = tv[1] - s1;
    sum += d * d;
    d = tv[2] - s2;
    sum += d * d;
    if ((j + 1) % 4 == 0) {
      // The peak and the out marks stay in vector registers; a NaN partial changes neither.
      const Lanes partial = sum / kf;
      peak = partial > peak ? partial : peak;
      out |= partial > limit;
      if ((out[0] & out[1] & out[2] & out[3]) != 0) break;
    }
  }
  const Lanes mean = sum / kf;
  for (std::size_t l = 0; l < 4; ++l) {
    lanes.out[l] = out[l] != 0;
    lanes.peak[l] = peak[l];
    lanes.mean[l] = mean[l];
  }
}

// Fills the hole pixels of a level that offers sources by peeling fronts of the hole from
// its edge inwards, each front pixel taking the centre of the source patch closest to its
// already-filled neighbourhood.
void onion_peel(Level& lv, std::size_t channels, std::int32_t r, const Solver& solver) {
  const std::size_t w = lv.width, h = lv.height, n = w * h;
  const auto wi = static_cast<std::int32_t>(w), hi = static_cast<std::int32_t>(h);
  std::vector<std::uint8_t> filled(n);
  for (std::size_t i = 0; i < n; ++i) filled[i] = lv.flags[i] == 1 || lv.flags[i] == 2;
  std::vector<std::int32_t> assigned(n, -1);
  std::vector<std::int32_t> source_index(n, -1);
  for (std::size_t k = 0; k < solver.sources.size(); ++k)
    source_index[static_cast<std::size_t>(solver.sources[k].y) * w + static_cast<std::size_t>(solver.sources[k].x)] =
        static_cast<std::int32_t>(k);
  const auto& sources = solver.sources;
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<std::size_t> front;
  std::vector<std::int32_t> chosen;
  for (;;) {
    front.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (lv.flags[i] != 3 || filled[i]) continue;
      const auto x = static_cast<std::int32_t>(i % w), y = static_cast<std::int32_t>(i / w);
      bool touches = false;
      for (std::int32_t dy = -1; dy <= 1 && !touches; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          const std::int32_t nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= wi || ny >= hi) continue;
          if (filled[static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx)]) {
            touches = true;
            break;
          }
        }
      if (touches) front.push_back(i);
    }
    if (front.empty()) return;
    chosen.assign(front.size(), -1);
    parallel::for_each_index(front.size(), 8, [&](std::size_t f) {
      const std::size_t i = front[f];
      const auto x = static_cast<std::int32_t>(i % w), y = static_cast<std::int32_t>(i / w);
      // The filled pixels of the window: offsets and values.
      std::vector<std::int32_t> off;
      std::vector<float> val;
      for (std::int32_t dy = -r; dy <= r; ++dy)
        for (std::int32_t dx = -r; dx <= r; ++dx) {
          const std::int32_t qx = x + dx, qy = y + dy;
          if (qx < 0 || qy < 0 || qx >= wi || qy >= hi) continue;
          const std::size_t q = static_cast<std::size_t>(qy) * w + static_cast<std::size_t>(qx);
          if (!filled[q]) continue;
          off.push_back(dx);
          off.push_back(dy);
          for (std::size_t c = 0; c < channels; ++c) val.push_back(lv.image[q * channels + c]);
        }
      const std::size_t k = off.size() / 2;
      const float kf = static_cast<float>(k);
      // Each compared pixel as a sample offset from a source centre's first sample.
      std::vector<std::ptrdiff_t> lin(k);
      for (std::size_t j = 0; j < k; ++j)
        lin[j] = (static_cast<std::ptrdiff_t>(off[2 * j + 1]) * static_cast<std::ptrdiff_t>(w) +
                  static_cast<std::ptrdiff_t>(off[2 * j])) *
                 static_cast<std::ptrdiff_t>(channels);
      const float* image = lv.image.data();
      auto mean_to = [&](const Pos& s, float limit, bool strict) {
        const std::size_t base = static_cast<std::size_t>(s.y) * w + static_cast<std::size_t>(s.x);
        if (channels == 3) return peel_mean<3>(image, channels, lin.data(), val.data(), k, kf, base, limit, strict);
        return peel_mean<0>(image, channels, lin.data(), val.data(), k, kf, base, limit, strict);
      };
      // A first bound from the neighbours' recorded sources, else every 16th source.
      float bound = inf;
      for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
          if (dx == 0 && dy == 0) continue;
          const std::int32_t nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= wi || ny >= hi) continue;
          const std::int32_t sidx = assigned[static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx)];
          if (sidx < 0) continue;
          const Pos cand{sources[static_cast<std::size_t>(sidx)].x - dx, sources[static_cast<std::size_t>(sidx)].y - dy};
          if (cand.x < 0 || cand.y < 0 || cand.x >= wi || cand.y >= hi) continue;
          if (source_index[static_cast<std::size_t>(cand.y) * w + static_cast<std::size_t>(cand.x)] < 0) continue;
          bound = std::min(bound, mean_to(cand, inf, true));
        }
      if (!(bound < inf))
        for (std::size_t s = 0; s < sources.size(); s += 16) bound = std::min(bound, mean_to(sources[s], inf, true));
      float best = inf;
      std::int32_t pick = -1;
      std::size_t s = 0;
      // Three-channel levels measure four sources at a time under the limit at the group's
      // start, which no later limit in the group exceeds; each then takes, in order, the
      // value the one-at-a-time measure gives under its own limit.
      if (channels == 3)
        for (; s + 4 <= sources.size(); s += 4) {
          std::size_t bases[4];
          for (std::size_t l = 0; l < 4; ++l)
            bases[l] = static_cast<std::size_t>(sources[s + l].y) * w + static_cast<std::size_t>(sources[s + l].x);
          PeelLanes lanes;
          peel_lanes3(image, lin.data(), val.data(), k, kf, bases, std::min(bound, best), lanes);
          for (std::size_t l = 0; l < 4; ++l) {
            const float limit = std::min(bound, best);
            const bool strict = pick >= 0 && best <= bound;
            const bool over = lanes.out[l] || (strict ? lanes.peak[l] > limit : lanes.peak[l] >= limit);
            const float d = over ? inf : lanes.mean[l];
            if (d < best) best = d, pick = static_cast<std::int32_t>(s + l);
          }
        }
      for (; s < sources.size(); ++s) {
        const float d = mean_to(sources[s], std::min(bound, best), pick >= 0 && best <= bound);
        if (d < best) best = d, pick = static_cast<std::int32_t>(s);
      }
      chosen[f] = pick;
    });
    for (std::size_t f = 0; f < front.size(); ++f) {
      const std::size_t i = front[f];
      const std::int32_t pick = chosen[f];
      const std::size_t from = pick >= 0 ? static_cast<std::size_t>(sources[static_cast<std::size_t>(pick)].y) * w +
                                               static_cast<std::size_t>(sources[static_cast<std::size_t>(pick)].x)
                                         : 0;
      for (std::size_t c = 0; c < channels; ++c) lv.image[i * channels + c] = lv.image[from * channels + c];
      assigned[i] = pick;
      filled[i] = 1;
    }
  }
}

}  // namespace

std::vector<std::int32_t> integral(std::size_t width, std::size_t height, std::span<const std::uint8_t> bytes) {
  const std::size_t stride = width + 1;
  std::vector<std::int32_t> t(stride * (height + 1), 0);
  for (std::size_t y = 0; y < height; ++y) {
    std::int32_t row = 0;
    for (std::size_t x = 0; x < width; ++x) {
      row += bytes[y * width + x];
      t[(y + 1) * stride + x + 1] = t[y * stride + x + 1] + row;
    }
  }
  return t;
}

std::vector<LevelPlan> plan(std::size_t width, std::size_t height, std::size_t extent, const CompletionParams& params) {
  const std::size_t r = std::max(params.radius, 1u), p = 2 * r + 1;
  std::vector<LevelPlan> levels{{width, height, extent}};
  for (;;) {
    const LevelPlan& last = levels.back();
    if (4 * p >= last.extent || last.width / 2 < 3 * p || last.height / 2 < 3 * p) break;
    levels.push_back({last.width - last.width / 2, last.height - last.height / 2, (last.extent + 1) / 2});
  }
  const std::size_t count = levels.size();
  for (std::size_t l = 0; l < count; ++l) {
    LevelPlan& lp = levels[l];
    const auto side = static_cast<std::int32_t>(std::min<std::size_t>(std::max(lp.width, lp.height), 0x7fffffff));
    if (l == count - 1) {
      lp.iterations = params.coarse_iterations;
      lp.passes = params.passes;
      lp.first_radius = lp.later_radius = side;
    } else if (lp.extent > params.quick_extent) {
      lp.iterations = 1;
      lp.passes = 1;
      lp.first_radius = lp.later_radius = 2;
    } else {
      const std::size_t shift = count - 1 - l;
      const unsigned base = shift >= 32 ? 0u : params.coarse_iterations >> shift;
      lp.iterations = std::max(base, params.min_iterations);
      lp.passes = params.passes;
      lp.first_radius = side;
      lp.later_radius = std::min<std::int32_t>(side, static_cast<std::int32_t>(4 * p));
    }
  }
  return levels;
}

Completion complete_with(std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
                         std::span<const std::uint8_t> mask, const CompletionParams& params,
                         const Interrupt& callbacks) {
  BREVANTO_ASSERT(mask.size() == width * height, "completion mask must be width x height");
  std::vector<std::uint8_t> flags(mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i) flags[i] = static_cast<std::uint8_t>(mask[i] | 2);
  return complete_masked(width, height, channels, image, flags, params, callbacks);
}

Completion complete_masked(std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
                           std::span<const std::uint8_t> flags, const CompletionParams& params,
                           const Interrupt& callbacks) {
  BREVANTO_ASSERT(image.size() == width * height * channels, "completion image must be width x height x channels");
  BREVANTO_ASSERT(flags.size() == width * height, "completion flags must be width x height");
  const Interrupt& cb = callbacks;
  const std::size_t extent = hole_extent(width, height, flags);
  if (extent == 0) return std::vector<float>(image.begin(), image.end());
  const auto r = static_cast<std::int32_t>(std::max(params.radius, 1u));
  const std::int32_t p = 2 * r + 1;
  const auto cancelled = std::unexpected(interrupt::Cancelled{});

  // The pyramid, finest first, following the plan.
  const std::vector<LevelPlan> levels_plan = plan(width, height, extent, params);
  std::vector<Level> pyramid;
  pyramid.push_back({std::vector<float>(image.begin(), image.end()), std::vector<std::uint8_t>(flags.begin(), flags.end()),
                     width, height});
  for (std::size_t l = 1;; ++l) {
    if (cb.stop_requested()) return cancelled;
    if (l >= levels_plan.size()) break;
    pyramid.push_back(downsample(pyramid.back(), channels));
  }
  const std::size_t count = pyramid.size();
  double total = 0.0;
  for (const Level& lv : pyramid) total += static_cast<double>(lv.width) * static_cast<double>(lv.height);
  total = std::max(total, 1.0);
  double done = 0.0;

  Carried carried;
  bool have_carried = false;
  for (std::size_t li = count; li-- > 0;) {
    if (cb.stop_requested()) return cancelled;
    Level lv = std::move(pyramid[li]);
    pyramid.pop_back();
    const LevelPlan& lp = levels_plan[li];
    const std::size_t w = lv.width, h = lv.height, n = w * h;
    const auto wi = static_cast<std::int32_t>(w), hi = static_cast<std::int32_t>(h);

    // The maps: valid source centres and target pixels from summed-area tables.
    Solver solver;
    {
      std::vector<std::uint8_t> hole(n), source(n);
      bool full = true;
      for (std::size_t i = 0; i < n; ++i) {
        hole[i] = lv.flags[i] == 3;
        source[i] = lv.flags[i] == 2;
        if (lv.flags[i] == 0) full = false;
      }
      const std::vector<std::int32_t> hi_t = integral(w, h, hole), si_t = integral(w, h, source);
      const std::size_t stride = w + 1;
      auto box = [&](const std::vector<std::int32_t>& t, std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1) {
        return t[y1 * stride + x1] - t[y0 * stride + x1] - t[y1 * stride + x0] + t[y0 * stride + x0];
      };
      solver.valid.assign(n, 0);
      solver.target.assign(n, 0);
      for (std::int32_t y = 0; y < hi; ++y) {
        if (y % 32 == 0 && cb.stop_requested()) return cancelled;
        for (std::int32_t x = 0; x < wi; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
          if (r <= x && x + r < wi && r <= y && y + r < hi &&
              box(si_t, static_cast<std::size_t>(x - r), static_cast<std::size_t>(y - r), static_cast<std::size_t>(x + r + 1),
                  static_cast<std::size_t>(y + r + 1)) == p * p) {
            solver.valid[i] = 1;
          }
          const auto x0 = static_cast<std::size_t>(std::max(x - r, 0)), y0 = static_cast<std::size_t>(std::max(y - r, 0));
          const auto x1 = static_cast<std::size_t>(std::min(x + r + 1, wi)), y1 = static_cast<std::size_t>(std::min(y + r + 1, hi));
          solver.target[i] = box(hi_t, x0, y0, x1, y1) != 0;
        }
      }
      // The valid centres in raster order, the list sized once.
      solver.sources.reserve(static_cast<std::size_t>(std::count(solver.valid.begin(), solver.valid.end(), 1)));
      for (std::size_t i = 0; i < n; ++i)
        if (solver.valid[i])
          solver.sources.push_back({static_cast<std::int32_t>(i % w), static_cast<std::int32_t>(i / w)});
      solver.full = full;
    }
    solver.image = lv.image;
    solver.flags = lv.flags;
    solver.should_stop = cb.cancelled;
    solver.progress = cb.progress;
    solver.width = w;
    solver.height = h;
    solver.channels = channels;
    solver.radius = r;
    solver.gain_min = params.gain[0];
    solver.gain_max = params.gain[1];
    solver.bias = params.bias;

    // The initial image.
    if (have_carried) {
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
          const std::size_t i = y * w + x;
          if (lv.flags[i] != 3) continue;
          const std::size_t c = std::min(y / 2, carried.height - 1) * carried.width + std::min(x / 2, carried.width - 1);
          std::copy_n(carried.image.data() + c * channels, channels, lv.image.data() + i * channels);
        }
    } else if (!solver.sources.empty()) {
      onion_peel(lv, channels, r, solver);
    } else {
      std::vector<std::uint8_t> solve(n);
      for (std::size_t i = 0; i < n; ++i) solve[i] = lv.flags[i] != 1 && lv.flags[i] != 2;
      const std::vector<float> smooth = poisson::membrane_fill(w, h, channels, lv.image, solve);
      for (std::size_t i = 0; i < n; ++i)
        if (lv.flags[i] == 3) std::copy_n(smooth.data() + i * channels, channels, lv.image.data() + i * channels);
    }
    done += static_cast<double>(n);
    if (solver.sources.empty()) {
      if (li == 0) return std::optional<std::vector<float>>{};
      carried = Carried{std::move(lv.image), w, h, {}};
      have_carried = true;
      continue;
    }

    // The field: from the coarser field where it lands on a valid centre, else random.
    std::vector<Pos> field(n);
    bool seeded = false;
    {
      SplitMix64 rng{params.seed ^ 0x9E3779B97F4A7C15ULL ^ (static_cast<std::uint64_t>(li) << 20)};
      const std::size_t ns = solver.sources.size();
      for (std::size_t y = 0; y < h; ++y) {
        if (y % 32 == 0 && cb.stop_requested()) return cancelled;
        for (std::size_t x = 0; x < w; ++x) {
          const std::size_t i = y * w + x;
          if (!solver.target[i]) continue;
          if (!carried.field.empty()) {
            const std::size_t cx = std::min(x / 2, carried.width - 1), cy = std::min(y / 2, carried.height - 1);
            const Pos e = carried.field[cy * carried.width + cx];
            if (e.x != kNone) {
              const Pos cand{static_cast<std::int32_t>(2 * static_cast<std::int64_t>(e.x) + static_cast<std::int64_t>(x) -
                                                       2 * static_cast<std::int64_t>(cx)),
                             static_cast<std::int32_t>(2 * static_cast<std::int64_t>(e.y) + static_cast<std::int64_t>(y) -
                                                       2 * static_cast<std::int64_t>(cy))};
              if (cand.x >= 0 && cand.y >= 0 && cand.x < wi && cand.y < hi &&
                  solver.valid[static_cast<std::size_t>(cand.y) * w + static_cast<std::size_t>(cand.x)]) {
                field[i] = cand;
                seeded = true;
                continue;
              }
            }
          }
          field[i] = solver.sources[rng.next() % ns];
        }
      }
    }
    carried = {};
    std::vector<float> cost(n, std::numeric_limits<float>::infinity());
    if (seeded) {
      if (solver.costs(field, cost)) return cancelled;
      solver.vote(field, cost);
    }
    for (unsigned t = 0; t < lp.iterations; ++t) {
      if (solver.costs(field, cost)) return cancelled;
      const std::int32_t radius = t == 0 ? lp.first_radius : lp.later_radius;
      for (unsigned pass = 0; pass < lp.passes; ++pass) {
        if (cb.stop_requested()) return cancelled;
        solver.patchmatch(field, cost, params.seed + 1000 * static_cast<std::uint64_t>(li) + t,
                          static_cast<std::uint64_t>(t) * lp.passes + pass, radius);
      }
      if (cb.stop_requested()) return cancelled;
      solver.vote(field, cost);
      if (cb.stop_requested()) return cancelled;
    }
    for (std::size_t i = 0; i < n; ++i)
      if (!solver.target[i]) field[i] = Pos{kNone, kNone};
    const double fraction = std::min(done / total, 1.0);
    cb.report(static_cast<float>(fraction));
    solver = Solver{};
    carried = Carried{std::move(lv.image), w, h, std::move(field)};
    have_carried = true;
  }
  return std::optional<std::vector<float>>{std::move(carried.image)};
}

}  // namespace brevanto::inpaint
