// The completion driver: pyramid, per-level maps, the first initialisation (onion peel or
// membrane), the carried field, and the schedule of solver steps.
#include "algo/inpaint/complete.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "algo/inpaint/membrane.hpp"
#include "algo/inpaint/solver.hpp"
#include "base/assert.hpp"
#include "base/parallel.hpp"
#include "base/splitmix.hpp"

namespace brevanto::inpaint {

namespace {

constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min();

// A pyramid level. The finest level's pixels are the result buffer, a copy of the caller's
// made while the coarsest level is first filled (nothing reads them before the finest
// level is solved), and its flags the caller's own; a coarser level's are made by
// downsample, every value written on the pool.
struct Level {
  std::span<float> image;               // the level's pixels: the result buffer, or coarse
  std::span<const float> pixels;        // what downsample reads: the caller's, or coarse
  std::span<const std::uint8_t> flags;  // the caller's flags, or own_flags
  std::size_t width = 0, height = 0;
  UninitVector<float> coarse;
  UninitVector<std::uint8_t> own_flags;
};

using Field = UninitVector<Pos>;
static_assert(std::is_trivially_default_constructible_v<Pos>, "a field is allocated without writing its entries");

// A width x height buffer whose pixels in the region [x0, x1) x [y0, y1) hold value,
// written by rows on the pool; the pixels outside it are left unset (their pages are
// never touched) and must never be read.
struct Region {
  std::size_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool holds(std::size_t x, std::size_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

template <class T>
UninitVector<T> region_buffer(std::size_t width, std::size_t height, const Region& region, T value) {
  UninitVector<T> out(width * height);
  parallel::for_each_index(region.y1 - region.y0, 8, [&](std::size_t k) {
    T* row = out.data() + (region.y0 + k) * width;
    std::fill(row + region.x0, row + region.x1, value);
  });
#if defined(__SANITIZE_ADDRESS__)
  // Under the address sanitizer a read of an unset pixel is reported.
  T* base = out.data();
  auto poison = [&](std::size_t begin, std::size_t end) {
    if (end > begin) __asan_poison_memory_region(base + begin, (end - begin) * sizeof(T));
  };
  if (region.y1 <= region.y0) {
    poison(0, width * height);
  } else {
    poison(0, region.y0 * width + region.x0);
    for (std::size_t y = region.y0; y + 1 < region.y1; ++y) poison(y * width + region.x1, (y + 1) * width + region.x0);
    poison((region.y1 - 1) * width + region.x1, width * height);
  }
#endif
  return out;
}

struct Carried {
  Level level;  // the solved level, its pixels in level.image
  std::size_t width = 0, height = 0;
  Field field;    // empty after a level without sources
  Region region;  // the field's entries that are set; the rest are unset
};

std::size_t hole_extent(std::size_t width, std::size_t height, std::span<const std::uint8_t> flags) {
  // Each row's first and last hole pixel, found on the pool, then their box.
  std::vector<std::size_t> first(height, width), last(height, 0);
  parallel::for_each_index(height, 16, [&](std::size_t y) {
    const std::uint8_t* row = flags.data() + y * width;
    const void* hit = std::memchr(row, 3, width);
    if (hit == nullptr) return;
    first[y] = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - row);
    std::size_t x = width;
    while (row[x - 1] != 3) --x;
    last[y] = x;
  });
  std::size_t x0 = width, y0 = height, x1 = 0, y1 = 0;
  for (std::size_t y = 0; y < height; ++y)
    if (first[y] < width) {
      x0 = std::min(x0, first[y]), x1 = std::max(x1, last[y]);
      y0 = std::min(y0, y), y1 = y + 1;
    }
  return x1 <= x0 ? 0 : std::max(x1 - x0, y1 - y0);
}

// The rows [row_begin, row_end) of downsample's output; C fixes the channel count (0: any
// count, given as channels).
template <std::size_t C>
void downsample_rows(const Level& fine, Level& out, std::size_t channels, std::size_t row_begin,
                     std::size_t row_end) {
  const std::size_t ch = C == 0 ? channels : C;
  std::vector<float> scratch(C == 0 ? channels : 0);
  float fixed[C == 0 ? 1 : C];
  float* sum = C == 0 ? scratch.data() : fixed;
  for (std::size_t y = row_begin; y < row_end; ++y)
    for (std::size_t x = 0; x < out.width; ++x) {
      std::fill(sum, sum + ch, 0.0f);
      int count = 0;
      bool hole = false, all_source = true;
      for (int k = 0; k < 4; ++k) {
        const std::size_t fx = 2 * x + (k & 1), fy = 2 * y + (k >> 1);
        if (fx >= fine.width || fy >= fine.height) continue;
        const std::size_t i = fy * fine.width + fx;
        const std::uint8_t f = fine.flags[i];
        if (f == 1 || f == 2) {
          for (std::size_t c = 0; c < ch; ++c) sum[c] += fine.pixels[i * ch + c];
          ++count;
        }
        if (f == 3) hole = true;
        if (f != 2) all_source = false;
      }
      const std::size_t o = y * out.width + x;
      for (std::size_t c = 0; c < ch; ++c) out.image[o * ch + c] = count > 0 ? sum[c] / static_cast<float>(count) : 0.0f;
      out.own_flags[o] = hole ? 3 : count > 0 && all_source ? 2 : count > 0 ? 1 : 0;
    }
}

Level downsample(const Level& fine, std::size_t channels) {
  Level out;
  out.width = fine.width - fine.width / 2;
  out.height = fine.height - fine.height / 2;
  out.coarse.resize(out.width * out.height * channels);
  out.own_flags.resize(out.width * out.height);
  out.image = out.coarse;
  out.pixels = out.coarse;
  out.flags = out.own_flags;
  // Every output pixel is its own; rows are shared on the pool.
  parallel::for_ranges(out.height, 8, [&](std::size_t row_begin, std::size_t row_end) {
    if (channels == 3) return downsample_rows<3>(fine, out, channels, row_begin, row_end);
    if (channels == 4) return downsample_rows<4>(fine, out, channels, row_begin, row_end);
    downsample_rows<0>(fine, out, channels, row_begin, row_end);
  });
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

// The least sum whose mean over kf (a positive count) is at least limit: the rounded
// quotient only grows with the sum, so a sum's mean reaches the limit exactly when the sum
// reaches this value. Sums are never negative, so a limit of 0 or less gives 0.
float reach_sum(float limit, float kf) {
  const float inf = std::numeric_limits<float>::infinity();
  if (!(limit > 0.0f)) return 0.0f;
  float t = limit * kf;
  if (t / kf >= limit) {
    for (float d = std::nextafter(t, -inf); d / kf >= limit; d = std::nextafter(t, -inf)) t = d;
  } else {
    do t = std::nextafter(t, inf);
    while (!(t / kf >= limit));
  }
  return t;
}

// The search of one front pixel takes a source when its mean is below the best so far and,
// while the best is above the bound, no partial mean checked every fourth pixel reaches the
// bound (peel_mean's rules). Running sums only grow (or turn NaN, which is never taken), so
// a source is not taken once its sum reaches reach_sum(best) after any pixel, nor once it
// reaches reach_sum(bound) within the first k4 pixels (k rounded down to a multiple of 4):
// then its last checked partial reaches the bound, and should the best have fallen to the
// bound meanwhile, its mean is not below the best. Both tests hold for every source of a
// group when made with the best at the group's start, which no later best exceeds.
//
// L sources side by side, one vector lane per source, each lane summing in the
// one-at-a-time order (so a lane's mean is the same value): out[l] when lane l reached
// reach_lo within the first k4 pixels or reach_hi anywhere, else mean[l] its mean. The
// sources' samples come from the level's channel planes (planes + c x plane_size), so the
// lanes of sources side by side in a row load as one run; lin holds pixel offsets.
using Lanes4 = float __attribute__((vector_size(16)));
using Masks4 = std::int32_t __attribute__((vector_size(16)));
using Lanes8 = float __attribute__((vector_size(32)));
using Masks8 = std::int32_t __attribute__((vector_size(32)));
constexpr std::size_t kPeelGroups = 2;

// The scan of peel_lanes_body; Rows: every group's sources lie side by side in a row.
template <std::size_t C, std::size_t L, std::size_t G, bool Rows, class Lanes, class Masks>
[[gnu::always_inline]] inline void peel_scan(const float* planes, std::size_t plane_size, const std::ptrdiff_t* lin,
                                             const float* val, std::size_t k, std::size_t k4,
                                             const std::size_t* bases, float reach_lo, float reach_hi, Lanes* sum,
                                             Masks* gone) {
  std::size_t j = 0;
  for (int phase = 0; phase < 2; ++phase) {
    const std::size_t end = phase == 0 ? k4 : k;
    Lanes at;
    for (std::size_t l = 0; l < L; ++l) at[l] = phase == 0 ? reach_lo : reach_hi;
    for (; j < end; ++j) {
      const float* tv = val + j * C;
      for (std::size_t c = 0; c < C; ++c) {
        const float* plane = planes + c * plane_size + lin[j];
#pragma GCC unroll 4
        for (std::size_t g = 0; g < G; ++g) {
          Lanes sv;
          if constexpr (Rows) {
            std::memcpy(&sv, plane + bases[g * L], sizeof sv);
          } else {
            for (std::size_t l = 0; l < L; ++l) sv[l] = plane[bases[g * L + l]];
          }
          const Lanes d = tv[c] - sv;
          sum[g] += d * d;
        }
      }
      // Every lane out: the lanes' all-ones marks, ANDed as 64-bit words.
      std::uint64_t all = ~std::uint64_t{0};
#pragma GCC unroll 4
      for (std::size_t g = 0; g < G; ++g) {
        gone[g] |= sum[g] >= at;
        std::uint64_t words[L / 2];
        std::memcpy(words, &gone[g], sizeof words);
        for (std::size_t q = 0; q < L / 2; ++q) all &= words[q];
      }
      if (all == ~std::uint64_t{0}) return;
    }
  }
}

// G groups of L sources go side by side (G x L lanes, in source order; the answer's bit l
// set when lane l is not out, mean[l] then its mean): each
// group's chain of additions is its own, so the groups overlap in the pipeline while every
// lane keeps its order. The reach values hold for every group of the call (made with the
// best at the call's start), as above.
template <std::size_t C, std::size_t L, std::size_t G, class Lanes, class Masks>
[[gnu::always_inline]] inline std::uint32_t peel_lanes_body(const float* planes, std::size_t plane_size,
                                                   const std::ptrdiff_t* lin, const float* val, std::size_t k,
                                                   std::size_t k4, float kf, const std::size_t* bases, float reach_lo,
                                                   float reach_hi, float* mean) {
  // The bases rise in raster order, so a group whose last lies L - 1 past its first is a run.
  bool rows = true;
  for (std::size_t g = 0; g < G; ++g) rows = rows && bases[g * L + L - 1] - bases[g * L] == L - 1;
  Lanes sum[G] = {};
  Masks gone[G] = {};
  if (rows) {
    peel_scan<C, L, G, true>(planes, plane_size, lin, val, k, k4, bases, reach_lo, reach_hi, sum, gone);
  } else {
    peel_scan<C, L, G, false>(planes, plane_size, lin, val, k, k4, bases, reach_lo, reach_hi, sum, gone);
  }
  std::uint32_t kept = 0;
  for (std::size_t g = 0; g < G; ++g) {
    const Lanes m = sum[g] / kf;
    std::memcpy(mean + g * L, &m, sizeof m);
    for (std::size_t l = 0; l < L; ++l) kept |= gone[g][l] == 0 ? std::uint32_t{1} << (g * L + l) : 0;
  }
  return kept;
}

using PeelLanesFn = std::uint32_t (*)(const float*, std::size_t, const std::ptrdiff_t*, const float*, std::size_t,
                                      std::size_t, float, const std::size_t*, float, float, float*);

template <std::size_t C, std::size_t G>
std::uint32_t peel_lanes4(const float* planes, std::size_t plane_size, const std::ptrdiff_t* lin, const float* val,
                          std::size_t k, std::size_t k4, float kf, const std::size_t* bases, float reach_lo,
                          float reach_hi, float* mean) {
  return peel_lanes_body<C, 4, G, Lanes4, Masks4>(planes, plane_size, lin, val, k, k4, kf, bases, reach_lo, reach_hi,
                                                  mean);
}

template <std::size_t C, std::size_t G>
[[gnu::target("avx2")]] std::uint32_t peel_lanes8(const float* planes, std::size_t plane_size,
                                                  const std::ptrdiff_t* lin, const float* val, std::size_t k,
                                                  std::size_t k4, float kf, const std::size_t* bases, float reach_lo,
                                                  float reach_hi, float* mean) {
  return peel_lanes_body<C, 8, G, Lanes8, Masks8>(planes, plane_size, lin, val, k, k4, kf, bases, reach_lo, reach_hi,
                                                  mean);
}

// Fills the hole pixels of a level that offers sources by peeling fronts of the hole from
// its edge inwards, each front pixel taking the centre of the source patch closest to its
// already-filled neighbourhood.
void onion_peel(Level& lv, std::size_t channels, std::int32_t r, const Solver& solver, bool in_lanes) {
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
  // The lanes read the sources from channel planes; source patches hold only source pixels,
  // which the peel never writes, so planes made once serve every ring.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  PeelLanesFn lanes_fn = nullptr, groups_fn = nullptr;
  if (in_lanes) {
    if (channels == 3) lanes_fn = avx2 ? &peel_lanes8<3, 1> : &peel_lanes4<3, 1>;
    if (channels == 4) lanes_fn = avx2 ? &peel_lanes8<4, 1> : &peel_lanes4<4, 1>;
    if (channels == 3) groups_fn = avx2 ? &peel_lanes8<3, kPeelGroups> : &peel_lanes4<3, kPeelGroups>;
    if (channels == 4) groups_fn = avx2 ? &peel_lanes8<4, kPeelGroups> : &peel_lanes4<4, kPeelGroups>;
  }
  std::vector<float> planes;
  std::vector<std::size_t> source_base;  // each source centre's pixel index
  if (lanes_fn != nullptr) {
    source_base.resize(sources.size());
    for (std::size_t k = 0; k < sources.size(); ++k)
      source_base[k] = static_cast<std::size_t>(sources[k].y) * w + static_cast<std::size_t>(sources[k].x);
    planes.resize(channels * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t c = 0; c < channels; ++c) planes[c * n + i] = lv.image[i * channels + c];
  }
  std::vector<std::size_t> front;
  std::vector<std::int32_t> chosen;
  // Hole pixels are targets, so a front lies inside the targets' box: only it is scanned,
  // in raster order.
  const TargetBox scan = solver.box ? *solver.box : TargetBox{0, w, 0, h};
  for (;;) {
    front.clear();
    for (std::size_t yy = scan.y0; yy < scan.y1; ++yy)
      for (std::size_t xx = scan.x0; xx < scan.x1; ++xx) {
        const std::size_t i = yy * w + xx;
        if (lv.flags[i] != 3 || filled[i]) continue;
        const auto x = static_cast<std::int32_t>(xx), y = static_cast<std::int32_t>(yy);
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
    parallel::for_each_index(front.size(), 1, [&](std::size_t f) {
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
      // Three- and four-channel levels measure eight sources at a time (four without AVX2),
      // the rest and the last few sources one at a time.
      const std::size_t width_lanes = lanes_fn == nullptr ? 0 : avx2 ? 8 : 4;
      const std::size_t k4 = k / 4 * 4;
      std::vector<std::ptrdiff_t> lin_pixels(k);
      for (std::size_t j = 0; j < k; ++j)
        lin_pixels[j] = static_cast<std::ptrdiff_t>(off[2 * j + 1]) * static_cast<std::ptrdiff_t>(w) +
                        static_cast<std::ptrdiff_t>(off[2 * j]);
      const float reach_bound = reach_sum(bound, kf);
      float reach_best = inf, reach_for = inf;  // reach_sum(reach_for), kept until the best falls
      // kPeelGroups groups of lanes a call while they last, then one group a call.
      // Only lanes not out can be taken (an out lane's distance counts as +inf).
      auto measure_lanes = [&](PeelLanesFn fn) {
        if (best != reach_for) reach_for = best, reach_best = reach_sum(best, kf);
        const float reach_hi = reach_best;
        const float reach_lo = best <= bound ? reach_hi : reach_bound;
        float mean[8 * kPeelGroups];
        for (std::uint32_t kept = fn(planes.data(), n, lin_pixels.data(), val.data(), k, k4, kf, source_base.data() + s,
                                     reach_lo, reach_hi, mean);
             kept != 0; kept &= kept - 1) {
          const auto l = static_cast<std::size_t>(std::countr_zero(kept));
          if (mean[l] < best) best = mean[l], pick = static_cast<std::int32_t>(s + l);
        }
      };
      if (width_lanes != 0) {
        for (; s + kPeelGroups * width_lanes <= sources.size(); s += kPeelGroups * width_lanes)
          measure_lanes(groups_fn);
        for (; s + width_lanes <= sources.size(); s += width_lanes) measure_lanes(lanes_fn);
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

namespace {

// One offset's pass of the row runs: source[i] stays 1 while every flag seen at i is a
// source's, hole[i] turns 1 at a hole's flag. The three rows never overlap. Sixteen bytes
// at a time as vectors, the rest one by one.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

void run_offset(const std::uint8_t* __restrict flags, std::uint8_t* __restrict source, std::uint8_t* __restrict hole,
                std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    Bytes16 v, s, h;
    std::memcpy(&v, flags + i, 16);
    std::memcpy(&s, source + i, 16);
    std::memcpy(&h, hole + i, 16);
    s &= reinterpret_cast<Bytes16>(v == 2) & 1;
    h |= reinterpret_cast<Bytes16>(v == 3) & 1;
    std::memcpy(source + i, &s, 16);
    std::memcpy(hole + i, &h, 16);
  }
  for (; i < count; ++i) {
    const std::uint8_t v = flags[i];
    source[i] &= static_cast<std::uint8_t>(v == 2);
    hole[i] |= static_cast<std::uint8_t>(v == 3);
  }
}

// The column passes' steps: a map row ORed or ANDed with a run row (never the same row).
template <bool Or>
void combine_row(std::uint8_t* __restrict out, const std::uint8_t* __restrict in, std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    Bytes16 a, b;
    std::memcpy(&a, out + i, 16);
    std::memcpy(&b, in + i, 16);
    a = Or ? (a | b) : (a & b);
    std::memcpy(out + i, &a, 16);
  }
  for (; i < count; ++i) out[i] = Or ? (out[i] | in[i]) : (out[i] & in[i]);
}

void or_row(std::uint8_t* out, const std::uint8_t* in, std::size_t count) { combine_row<true>(out, in, count); }
void and_row(std::uint8_t* out, const std::uint8_t* in, std::size_t count) { combine_row<false>(out, in, count); }

}  // namespace

std::optional<LevelMaps> level_maps(std::size_t width, std::size_t height, std::span<const std::uint8_t> flags,
                                    std::size_t radius, const InterruptCheck& should_stop) {
  BREVANTO_ASSERT(flags.size() == width * height, "level flags must be width x height");
  const std::size_t n = width * height, r = radius, p = 2 * r + 1;
  // Row by row: whether the row's run of p pixels centred on x lies inside and holds only
  // sources, and whether the run clipped to the row holds a hole pixel. Inside the row's
  // border of r pixels every run is whole: each of its p offsets is one pass along the
  // row, which vectorises; the border's clipped runs are counted one by one.
  UninitVector<std::uint8_t> run_source(n), run_hole(n);  // every byte written below
  parallel::for_each_index(height, 16, [&](std::size_t y) {
    const std::uint8_t* f = flags.data() + y * width;
    std::uint8_t* rs = run_source.data() + y * width;
    std::uint8_t* rh = run_hole.data() + y * width;
    auto border = [&](std::size_t x0, std::size_t x1) {
      for (std::size_t x = x0; x < x1; ++x) {
        std::uint8_t hole = 0;
        for (std::size_t q = x >= r ? x - r : 0; q < std::min(x + r + 1, width); ++q) hole |= f[q] == 3;
        rs[x] = 0;
        rh[x] = hole;
      }
    };
    const std::size_t edge = std::min(r, width);
    border(0, edge);
    border(std::max(edge, width - edge), width);
    if (width <= 2 * r) return;
    const std::size_t x1 = width - r;
    std::fill(rs + r, rs + x1, std::uint8_t{1});
    std::fill(rh + r, rh + x1, std::uint8_t{0});
    for (std::size_t d = 0; d < p; ++d) run_offset(f + d, rs + r, rh + r, x1 - r);  // f[x - r + d] for x
  });
  // Down the columns: valid where all p rows' runs are sources, target where any row of
  // the clipped window has a hole, polling the cancel check every 32 rows.
  LevelMaps maps;
  maps.valid.resize(n);  // every byte written below
  maps.target.resize(n);
  std::atomic<bool> stopped{false};
  parallel::for_each_index(height, 8, [&](std::size_t y) {
    if (y % 32 == 0 && should_stop && should_stop()) stopped.store(true, std::memory_order_relaxed);
    std::uint8_t* valid = maps.valid.data() + y * width;
    std::uint8_t* target = maps.target.data() + y * width;
    const std::size_t y0 = y >= r ? y - r : 0, y1 = std::min(y + r + 1, height);
    std::copy_n(run_hole.data() + y0 * width, width, target);
    for (std::size_t q = y0 + 1; q < y1; ++q) or_row(target, run_hole.data() + q * width, width);
    if (y < r || y + r >= height) {
      std::fill(valid, valid + width, std::uint8_t{0});
      return;
    }
    std::copy_n(run_source.data() + y0 * width, width, valid);
    for (std::size_t q = y0 + 1; q < y1; ++q) and_row(valid, run_source.data() + q * width, width);
  });
  if (stopped.load()) return std::nullopt;
  return maps;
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

namespace {

// What a level's solve needs of its flags alone: the maps, the number of valid centres
// before every row (h + 1 entries), whether no pixel is excluded, and the targets' box.
struct LevelSetup {
  UninitVector<std::uint8_t> valid, target;
  std::vector<std::size_t> row_start;
  bool full = false;
  TargetBox box{};
};

// The set-up of a level, rows on the pool; none when the cancel check answered true.
std::optional<LevelSetup> setup_level(const Level& lv, std::size_t radius, const InterruptCheck& should_stop) {
  const std::size_t w = lv.width, h = lv.height;
  std::optional<LevelMaps> maps = level_maps(w, h, lv.flags, radius, should_stop);
  if (!maps) return std::nullopt;
  LevelSetup out;
  out.valid = std::move(maps->valid);
  out.target = std::move(maps->target);
  out.row_start.assign(h + 1, 0);
  parallel::for_each_index(h, 64, [&](std::size_t y) {
    const std::uint8_t* v = out.valid.data() + y * w;
    out.row_start[y + 1] = static_cast<std::size_t>(std::count(v, v + w, std::uint8_t{1}));
  });
  for (std::size_t y = 0; y < h; ++y) out.row_start[y + 1] += out.row_start[y];
  out.full = std::memchr(lv.flags.data(), 0, lv.flags.size()) == nullptr;
  out.box = target_box(out.target, w, h);
  return out;
}

}  // namespace

Completion complete_with(std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
                         std::span<const std::uint8_t> mask, const CompletionParams& params,
                         const Interrupt& callbacks) {
  BREVANTO_ASSERT(mask.size() == width * height, "completion mask must be width x height");
  UninitVector<std::uint8_t> flags(mask.size());
  parallel::for_ranges(mask.size(), 1 << 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) flags[i] = static_cast<std::uint8_t>(mask[i] | 2);
  });
  return complete_masked(width, height, channels, image, flags, params, callbacks);
}

Completion complete_masked(std::size_t width, std::size_t height, std::size_t channels, std::span<const float> image,
                           std::span<const std::uint8_t> flags, const CompletionParams& params,
                           const Interrupt& callbacks) {
  BREVANTO_ASSERT(image.size() == width * height * channels, "completion image must be width x height x channels");
  BREVANTO_ASSERT(flags.size() == width * height, "completion flags must be width x height");
  const Interrupt& cb = callbacks;
  const std::size_t extent = hole_extent(width, height, flags);
  if (extent == 0) return UninitVector<float>(image.begin(), image.end());
  const auto r = static_cast<std::int32_t>(std::max(params.radius, 1u));
  const auto cancelled = std::unexpected(interrupt::Cancelled{});

  // The pyramid, finest first, following the plan.
  const std::vector<LevelPlan> levels_plan = plan(width, height, extent, params);
  // The result buffer: written once, by rows on the pool (copy_finest), before the finest
  // level is solved; until then downsample reads the caller's pixels.
  UninitVector<float> result(image.size());
  const std::size_t row_samples = width * channels;
  const auto copy_finest = [&] {
    parallel::for_each_index(height, 8, [&](std::size_t y) {
      std::copy_n(image.data() + y * row_samples, row_samples, result.data() + y * row_samples);
    });
  };
  std::vector<Level> pyramid;
  {
    Level finest;
    finest.image = result;
    finest.pixels = image;
    finest.flags = flags;
    finest.width = width, finest.height = height;
    pyramid.push_back(std::move(finest));
  }
  for (std::size_t l = 1;; ++l) {
    if (cb.stop_requested()) return cancelled;
    if (l >= levels_plan.size()) break;
    pyramid.push_back(downsample(pyramid.back(), channels));
  }
  const std::size_t count = pyramid.size();
  // A plan of one level fills the result buffer itself first; so does the plain route.
  const bool beside = params.beside_first_fill && count > 1;
  if (!beside) copy_finest();
  // The levels' set-ups made ahead (beside the first fill); a level without one makes its own.
  std::vector<std::optional<LevelSetup>> ready(count);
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

    // The maps: valid source centres and target pixels, and the number of valid centres
    // before every row. The list of the centres in raster order is made only where it is
    // used (the onion peel), each row's run written at its offset; a random draw of a
    // centre finds it from the rows' counts.
    Solver solver;
    std::vector<std::size_t> row_start;
    TargetBox box{};
    {
      std::optional<LevelSetup> setup = std::move(ready[li]);
      if (!setup) setup = setup_level(lv, static_cast<std::size_t>(r), cb.cancelled);
      if (!setup) return cancelled;
      solver.valid = std::move(setup->valid);
      solver.target = std::move(setup->target);
      row_start = std::move(setup->row_start);
      solver.full = setup->full;
      box = setup->box;
    }
    const std::size_t source_count = row_start[h];
    auto list_sources = [&] {
      solver.sources.resize(source_count);
      parallel::for_each_index(h, 64, [&](std::size_t y) {
        const std::uint8_t* v = solver.valid.data() + y * w;
        Pos* out = solver.sources.data() + row_start[y];
        for (std::size_t x = 0; x < w; ++x)
          if (v[x]) *out++ = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
      });
    };
    // The k-th valid centre in raster order (k below source_count).
    auto source_at = [&](std::size_t k) {
      const auto row = std::upper_bound(row_start.begin(), row_start.end(), k) - row_start.begin() - 1;
      const auto y = static_cast<std::size_t>(row);
      std::size_t left = k - row_start[y];
      const std::uint8_t* v = solver.valid.data() + y * w;
      std::size_t x = 0;
      for (;; ++x)
        if (v[x] && left-- == 0) break;
      return Pos{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    };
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

    // The initial image. Hole pixels are target pixels, inside the targets' box, and so
    // are the pixels that get a field entry.
    solver.box = box;
    const auto first_fill = [&] {
      if (source_count != 0) {
        list_sources();
        onion_peel(lv, channels, r, solver, params.peel_lanes);
        return;
      }
      std::vector<std::uint8_t> solve(n);
      for (std::size_t i = 0; i < n; ++i) solve[i] = lv.flags[i] != 1 && lv.flags[i] != 2;
      const std::vector<float> smooth = poisson::membrane_fill(w, h, channels, lv.image, solve);
      for (std::size_t i = 0; i < n; ++i)
        if (lv.flags[i] == 3) std::copy_n(smooth.data() + i * channels, channels, lv.image.data() + i * channels);
    };
    if (have_carried) {
      // Each hole pixel takes the coarser level's pixel above it, rows on the pool.
      parallel::for_each_index(box.y1 > box.y0 ? box.y1 - box.y0 : 0, 8, [&](std::size_t k) {
        const std::size_t y = box.y0 + k;
        const std::size_t cy = std::min(y / 2, carried.height - 1) * carried.width;
        for (std::size_t x = box.x0; x < box.x1; ++x) {
          const std::size_t i = y * w + x;
          if (lv.flags[i] != 3) continue;
          const std::size_t c = cy + std::min(x / 2, carried.width - 1);
          std::copy_n(carried.level.image.data() + c * channels, channels, lv.image.data() + i * channels);
        }
      });
    } else if (beside) {
      // The first fill of the coarsest level, the copy into the result buffer and the
      // finer levels' set-ups touch different buffers; side by side, the copy's and the
      // maps' rows take the threads the peel leaves idle at the end of every front.
      parallel::for_each_index(3, 1, [&](std::size_t k) {
        if (k == 0) return first_fill();
        if (k == 1) return copy_finest();
        for (std::size_t l = li; l-- > 0;) {
          ready[l] = setup_level(pyramid[l], static_cast<std::size_t>(r), cb.cancelled);
          if (!ready[l]) break;
        }
      });
    } else {
      first_fill();
    }
    done += static_cast<double>(n);
    if (source_count == 0) {
      if (li == 0) return std::optional<UninitVector<float>>{};
      carried = Carried{std::move(lv), w, h, {}, {}};
      have_carried = true;
      continue;
    }

    // The field: from the coarser field where it lands on a valid centre, else random.
    // Outside the target pixels it holds (0, 0), which no propagation can use. The steps
    // read the entries of target pixels and of their eight neighbours only, so the field
    // is set over the targets' box grown by a pixel and left unset beyond; the costs,
    // read at target pixels only, are set over the box.
    const bool some = box.x1 > box.x0;
    const Region box_region = some ? Region{box.x0, box.x1, box.y0, box.y1} : Region{};
    const Region grown = some ? Region{box.x0 - (box.x0 > 0), std::min(box.x1 + 1, w), box.y0 - (box.y0 > 0),
                                       std::min(box.y1 + 1, h)}
                              : Region{};
    Field field = region_buffer(w, h, grown, Pos{});
    bool seeded = false;
    {
      const SplitMix64 level_rng{params.seed ^ 0x9E3779B97F4A7C15ULL ^ (static_cast<std::uint64_t>(li) << 20)};
      const std::size_t ns = source_count;
      // The carried entry of target pixel (x, y), or none.
      auto carried_at = [&](std::size_t x, std::size_t y) -> std::optional<Pos> {
        if (carried.field.empty()) return std::nullopt;
        const std::size_t cx = std::min(x / 2, carried.width - 1), cy = std::min(y / 2, carried.height - 1);
        if (!carried.region.holds(cx, cy)) return std::nullopt;
        const Pos e = carried.field[cy * carried.width + cx];
        if (e.x == kNone) return std::nullopt;
        const Pos cand{static_cast<std::int32_t>(2 * static_cast<std::int64_t>(e.x) + static_cast<std::int64_t>(x) -
                                                 2 * static_cast<std::int64_t>(cx)),
                       static_cast<std::int32_t>(2 * static_cast<std::int64_t>(e.y) + static_cast<std::int64_t>(y) -
                                                 2 * static_cast<std::int64_t>(cy))};
        if (cand.x < 0 || cand.y < 0 || cand.x >= wi || cand.y >= hi ||
            !solver.valid[static_cast<std::size_t>(cand.y) * w + static_cast<std::size_t>(cand.x)])
          return std::nullopt;
        return cand;
      };
      if (params.seed_rows) {
        // Every target pixel without a carried entry takes one draw, in raster order. The
        // rows first take their carried entries and count their draws; then each row's
        // generator starts as many draws ahead as the rows above it take (a SplitMix64
        // state advances by one fixed step a draw), so the rows draw in parallel exactly
        // what one pass in raster order draws.
        const std::size_t rows = box.y1 > box.y0 ? box.y1 - box.y0 : 0;
        std::vector<std::uint64_t> draws(rows + 1, 0);
        std::atomic<bool> stopped{false}, any{false};
        parallel::for_each_index(rows, 4, [&](std::size_t k) {
          const std::size_t y = box.y0 + k;
          if (y % 32 == 0 && cb.stop_requested()) stopped.store(true, std::memory_order_relaxed);
          std::uint64_t count = 0;
          bool took = false;
          for (std::size_t x = box.x0; x < box.x1; ++x) {
            const std::size_t i = y * w + x;
            if (!solver.target[i]) continue;
            if (const std::optional<Pos> cand = carried_at(x, y)) {
              field[i] = *cand;
              took = true;
            } else {
              field[i] = Pos{kNone, kNone};
              ++count;
            }
          }
          draws[k + 1] = count;
          if (took) any.store(true, std::memory_order_relaxed);
        });
        if (stopped.load()) return cancelled;
        seeded = any.load();
        for (std::size_t k = 0; k < rows; ++k) draws[k + 1] += draws[k];
        parallel::for_each_index(rows, 4, [&](std::size_t k) {
          if (draws[k + 1] == draws[k]) return;
          const std::size_t y = box.y0 + k;
          SplitMix64 rng{level_rng.state + draws[k] * 0x9e3779b97f4a7c15ULL};
          for (std::size_t x = box.x0; x < box.x1; ++x) {
            const std::size_t i = y * w + x;
            if (solver.target[i] && field[i].x == kNone) field[i] = source_at(rng.next() % ns);
          }
        });
      } else {
        SplitMix64 rng = level_rng;
        for (std::size_t y = box.y0; y < box.y1; ++y) {
          if (y % 32 == 0 && cb.stop_requested()) return cancelled;
          for (std::size_t x = box.x0; x < box.x1; ++x) {
            const std::size_t i = y * w + x;
            if (!solver.target[i]) continue;
            if (const std::optional<Pos> cand = carried_at(x, y)) {
              field[i] = *cand;
              seeded = true;
            } else {
              field[i] = source_at(rng.next() % ns);
            }
          }
        }
      }
    }
    carried = {};
    UninitVector<float> cost = region_buffer(w, h, box_region, std::numeric_limits<float>::infinity());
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
    // The next finer level reads the set entries of target pixels only (any other counts
    // as none); the finest level's field goes nowhere.
    if (li != 0)
      parallel::for_each_index(grown.y1 - grown.y0, 8, [&](std::size_t k) {
        const std::size_t row = (grown.y0 + k) * w;
        for (std::size_t x = grown.x0; x < grown.x1; ++x)
          if (!solver.target[row + x]) field[row + x] = Pos{kNone, kNone};
      });
    else
      field = {};
    const double fraction = std::min(done / total, 1.0);
    cb.report(static_cast<float>(fraction));
    solver = Solver{};
    carried = Carried{std::move(lv), w, h, std::move(field), grown};
    have_carried = true;
  }
  carried = {};
  return std::optional<UninitVector<float>>{std::move(result)};
}

}  // namespace brevanto::inpaint
