/*
 * Finds the sky on a reduced image and refines its edge at full size. select_sky reads the
 * rectangle at working_step, and sky_mask_low turns it into a 0/1 mask: likelihood scores the
 * pixels, the top rows seed a flood fill, and a mixture fitted to the filled colours adds separate
 * patches. Each tile then takes a window of that mask from Upsampler, filters it against the luma
 * of the same pixels and writes its own part of the shared coverage buffer. Tiles record failures
 * in one slot each, examined after the parallel loop.
 */
#include "algo/segment/sky.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "algo/matting/filters.hpp"
#include "algo/segment/cleanup.hpp"
#include "algo/segment/gmm.hpp"
#include "algo/segment/grid_cut.hpp"
#include "base/parallel.hpp"

namespace brevanto::segment::sky {

namespace {

constexpr double kWorkingPixels = 160000.0;
constexpr float kGrowStep = 0.12f;   // the largest colour step the region grows across
constexpr float kGapMargin = 0.1f;   // how far above the seed threshold a gap must score
constexpr std::size_t kMinRegion = 16;

float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

float luma(const Rgb& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// 0..100 as 0..1; NaN counts as 0.
float unit_of_percent(float v) { return std::fmin(std::fmax(v, 0.0f), 100.0f) / 100.0f; }

// The byte nearest 255 v (v in 0..1); NaN gives 0.
std::uint8_t coverage_byte(float v) {
  // The negated test also catches NaN, whose conversion to an integer would be undefined.
  if (!(v > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(std::round(255.0f * v), 255.0f));
}

// Orders scores ascending with NaN last, so that sorting never meets an unordered pair.
bool score_less(float a, float b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// A source that answers a halo with a pixel count other than the halo's (a broken
// sampler) fails the tile rather than being read out of bounds.
[[gnu::noinline]] Error wrong_size() { return Error::source("the pixel source answered a wrong size"); }

// Where a full-resolution column (or row) reads the working mask: the two working
// indices (clamped) and the weight of the second.
struct Tap {
  std::size_t i0, i1;
  float f;
};

// Maps pixel centres to pixel centres, hence the two halves. With s = 9, x = 4 gives u = 0, so
// working sample 0 counts fully; x = 0 gives u = -0.44, both indices clamp to 0 and the weight has
// no effect. Beyond the outermost working centres the mask is thus held constant.
Tap tap(std::int64_t x, std::uint32_t s, std::size_t size) {
  const double u = (static_cast<double>(x) + 0.5) / static_cast<double>(s) - 0.5;
  const double fu = std::floor(u);
  const auto last = static_cast<std::int64_t>(size) - 1;
  const auto k = static_cast<std::int64_t>(fu);
  return {static_cast<std::size_t>(std::clamp<std::int64_t>(k, 0, last)),
          static_cast<std::size_t>(std::clamp<std::int64_t>(k + 1, 0, last)), static_cast<float>(u - fu)};
}

// The working mask as floats over a window of the analysed rectangle, and the tiles cut
// from it.
struct Upsampler {
  // A reference, so the vector must outlive the Upsampler; select_sky keeps it as a local for the
  // whole tile loop.
  const std::vector<float>& mask;
  std::size_t width, height;
  std::uint32_t step;

  // 1 when every working sample the window's bilinear taps read is 1, 0 when all are 0,
  // -1 otherwise. Every value interpolated from equal samples is that sample exactly (the
  // interpolation is written a + f (b - a)), so a uniform window needs no upsampling.
  int uniform(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const {
    // Tap indices never decrease with x, so the first pixel's i0 and the last pixel's i1 bound
    // every sample the window can read. The window must hold at least one pixel.
    const std::size_t c0 = tap(x0, step, width).i0, c1 = tap(x1 - 1, step, width).i1;
    const std::size_t r0 = tap(y0, step, height).i0, r1 = tap(y1 - 1, step, height).i1;
    const float first = mask[r0 * width + c0];
    for (std::size_t r = r0; r <= r1; ++r)
      for (std::size_t c = c0; c <= c1; ++c)
        if (mask[r * width + c] != first) return -1;
    return first >= 1.0f ? 1 : 0;
  }

  std::vector<float> window(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const {
    const auto ww = static_cast<std::size_t>(x1 - x0), wh = static_cast<std::size_t>(y1 - y0);
    std::vector<Tap> cols(ww);
    for (std::size_t i = 0; i < ww; ++i) cols[i] = tap(x0 + static_cast<std::int64_t>(i), step, width);
    std::vector<float> out(ww * wh);
    for (std::size_t j = 0; j < wh; ++j) {
      const Tap r = tap(y0 + static_cast<std::int64_t>(j), step, height);
      const float* top = mask.data() + r.i0 * width;
      const float* bottom = mask.data() + r.i1 * width;
      for (std::size_t i = 0; i < ww; ++i) {
        const Tap& c = cols[i];
        const float a = top[c.i0] + c.f * (top[c.i1] - top[c.i0]);
        const float b = bottom[c.i0] + c.f * (bottom[c.i1] - bottom[c.i0]);
        out[j * ww + i] = a + r.f * (b - a);
      }
    }
    return out;
  }
};

}  // namespace

// Scores three kinds of sky and takes the strongest: blue, bright grey, and a warm one that cannot
// exceed 0.6. For (0.4, 0.6, 0.9) luma is 0.574 and all three ramps of the blue score are at 1, so
// the answer is 1.
float colour_prior(const Rgb& c) {
  const float r = c[0], g = c[1], b = c[2];
  const float y = luma(c);
  const float hi = std::max({r, g, b}), lo = std::min({r, g, b});
  const float sat = hi > 0.0001f ? (hi - lo) / hi : 0.0f;
  const float blue = smoothstep(0.02f, 0.12f, b - r) * smoothstep(-0.12f, 0.0f, b - g) * smoothstep(0.18f, 0.40f, y);
  const float grey = (1.0f - smoothstep(0.12f, 0.30f, sat)) * smoothstep(0.5f, 0.75f, y);
  const float warm = 0.6f * smoothstep(0.55f, 0.80f, y) * smoothstep(0.0f, 0.1f, r - b) *
                     (1.0f - smoothstep(0.05f, 0.25f, (g - b) - 0.2f));
  // fmax ignores a NaN operand, so the result is NaN just when all three scores are, and that
  // counts as no sky.
  const float best = std::fmax(std::fmax(blue, grey), warm);
  return std::isnan(best) ? 0.0f : best;
}

std::vector<float> likelihood(const RgbImage& image) {
  const std::size_t w = image.width, h = image.height, n = w * h;
  if (n == 0) return {};
  std::vector<float> y(n), mag(n);
  for (std::size_t i = 0; i < n; ++i) y[i] = luma(image.pixels[i]);
  for (std::size_t r = 0; r < h; ++r) {
    const float* up = y.data() + (r == 0 ? 0 : r - 1) * w;
    const float* mid = y.data() + r * w;
    const float* down = y.data() + std::min(r + 1, h - 1) * w;
    for (std::size_t c = 0; c < w; ++c) {
      const std::size_t l = c == 0 ? 0 : c - 1, rt = std::min(c + 1, w - 1);
      const float gx = (up[rt] + 2.0f * mid[rt] + down[rt]) - (up[l] + 2.0f * mid[l] + down[l]);
      const float gy = (down[l] + 2.0f * down[c] + down[rt]) - (up[l] + 2.0f * up[c] + up[rt]);
      // The Sobel weights add up to 4 on each side, two pixels apart, so dividing by 8 gives the
      // luma change per pixel: a ramp of 0.01 per column yields 0.01.
      mag[r * w + c] = std::sqrt(gx * gx + gy * gy) / 8.0f;
    }
  }
  // Mean gradient around the pixel: up to 0.015 the prior is kept whole, from 0.07 it is wiped
  // out, so blue but busy surfaces score low.
  const std::vector<float> texture = matting::box_mean(mag, w, h, 2);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = colour_prior(image.pixels[i]) * (1.0f - smoothstep(0.015f, 0.07f, texture[i]));
  return out;
}

// Threshold 50 gives 0.42. The warm score of colour_prior stops at 0.6, so settings above 80 leave
// sunset colours without seeds unless they also score as blue or grey.
float seed_threshold(float threshold) { return unit_of_percent(threshold) * 0.6f + 0.12f; }

std::uint32_t working_step(std::int64_t w, std::int64_t h) {
  // The product is taken in doubles, so it cannot overflow. For 4000 x 3000 the quotient is 75,
  // its root 8.66 and the step 9, which gives a 445 x 334 working image.
  const double s = std::ceil(std::sqrt(static_cast<double>(w) * static_cast<double>(h) / kWorkingPixels));
  return static_cast<std::uint32_t>(std::clamp(s, 1.0, 4294967295.0));
}

// The radius scales with the step because one working pixel spans that many full-size pixels.
// Softness 50 at step 9 gives radius 18, eps 0.0021 and half width 0.29; softness 0 at step 1
// gives 1, raised to 3.
EdgeParams edge_params(float softness, std::uint32_t step) {
  const float e = unit_of_percent(softness);
  const double r = std::ceil((2.0 * static_cast<double>(e) + 1.0) * static_cast<double>(step));
  return {std::max<std::int64_t>(3, static_cast<std::int64_t>(r)), 0.004f * e + 0.0001f, 0.42f * e + 0.08f};
}

std::optional<std::vector<std::uint8_t>> sky_mask_low(const RgbImage& image, float threshold) {
  const std::size_t w = image.width, h = image.height;
  if (w < 2 || h < 2) return std::nullopt;
  const std::size_t n = w * h;
  const std::vector<float> like = likelihood(image);
  const float t = seed_threshold(threshold);
  std::vector<std::uint8_t> mask(n, 0);
  std::vector<std::size_t> stack;
  // Seeds come from the top fortieth of the rows, at least one row. A 445 x 334 image has 8 such
  // rows, or 3560 pixels, and needs 178 seeds, 5%, to go on.
  const std::size_t band = w * std::max<std::size_t>(1, h / 40);
  for (std::size_t i = 0; i < band; ++i)
    if (like[i] > t) {
      mask[i] = 1;
      stack.push_back(i);
    }
  if (stack.size() * 20 < band) return std::nullopt;
  std::size_t region = stack.size();
  // The colour step is measured between the two neighbours, not from the seed, so the region can
  // follow a slow gradient across the sky but stops at a sudden change. Marking q before it is
  // pushed keeps a pixel from entering the stack twice. Both tests are negated so that NaN refuses
  // the pixel.
  const auto grow = [&](std::size_t p, std::size_t q) {
    if (mask[q] != 0 || !(like[q] > t)) return;
    if (!(std::sqrt(colour_dist2(image.pixels[p], image.pixels[q])) < kGrowStep)) return;
    mask[q] = 1;
    stack.push_back(q);
    ++region;
  };
  while (!stack.empty()) {
    const std::size_t p = stack.back();
    stack.pop_back();
    const std::size_t x = p % w, y = p / w;
    if (x > 0) grow(p, p - 1);
    if (x + 1 < w) grow(p, p + 1);
    if (y > 0) grow(p, p - w);
    if (y + 1 < h) grow(p, p + w);
  }
  // Sky seen through gaps: pixels well above the threshold whose colour the region's
  // mixture explains as well as 95% of the region's own colours.
  if (region >= kMinRegion) {
    std::vector<Rgb> colours;
    colours.reserve(region);
    for (std::size_t i = 0; i < n; ++i)
      if (mask[i] != 0) colours.push_back(image.pixels[i]);
    // The fit may give no model; the flood-filled region then goes on to cleaning as it is.
    const auto model = gmm::Gmm::fit_em(subsample(colours, 4000), 3, 3, 0.0001f);
    if (model) {
      const auto cost = [&](const Rgb& c) { return static_cast<float>(clamp_cost(-model->log_prob(c))); };
      std::vector<float> scores;
      for (const Rgb& c : subsample(colours, 2000)) scores.push_back(cost(c));
      std::sort(scores.begin(), scores.end(), score_less);
      const std::size_t m = scores.size();
      // Costs are sorted ascending, so with 2000 scores the cut is the one at index 1900, and a
      // gap pixel may cost no more than that.
      const float cut = scores[std::min(m - 1, m * 95 / 100)];
      const float gap = t + kGapMargin;
      // Additions go to a separate buffer so that the parallel ranges read an unchanged mask; they
      // are merged after the loop.
      std::vector<std::uint8_t> added(n, 0);
      parallel::for_ranges(n, 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
          added[i] = mask[i] == 0 && like[i] > gap && cost(image.pixels[i]) <= cut;
      });
      for (std::size_t i = 0; i < n; ++i) mask[i] |= added[i];
    }
  }
  std::vector<std::uint8_t> cleaned = clean_mask(mask, w, h, 0.002f, 0.01f);
  if (std::find(cleaned.begin(), cleaned.end(), 1) == cleaned.end()) return std::nullopt;
  return cleaned;
}

Expected<std::optional<selection::Region>> select_sky(Sampler& sampler, const Rect& rect, float threshold,
                                                      float softness) {
  const std::int64_t w = std::int64_t{rect.x1} - rect.x0, h = std::int64_t{rect.y1} - rect.y0;
  if (w < 4 || h < 4) return std::nullopt;
  const auto count = checked_count(w, h, 1);
  if (!count) return std::unexpected(count.error());
  const std::uint32_t s = working_step(w, h);
  try {
    auto image = sampler.rgb_scaled(rect, s);
    if (!image) return std::unexpected(std::move(image.error()));
    const auto low = sky_mask_low(*image, threshold);
    if (!low) return std::nullopt;
    std::vector<float> work(low->size());
    for (std::size_t i = 0; i < work.size(); ++i) work[i] = (*low)[i] != 0 ? 1.0f : 0.0f;
    const Upsampler up{work, image->width, image->height, s};
    const EdgeParams edge = edge_params(softness, s);
    // Rounded up, so 600 columns make 3 tiles, the last one 88 wide.
    const std::int64_t across = (w + kTile - 1) / kTile, down = (h + kTile - 1) / kTile;
    // The whole mask is allocated before any tile runs: a canvas too large for memory is
    // refused here, and tiles write their own disjoint parts of it.
    auto coverage = try_vector<std::uint8_t>(*count, 0);
    if (!coverage) return std::unexpected(coverage.error());
    // One slot for each tile, so tiles can report without a lock and an empty slot means success.
    auto failed = try_vector<std::optional<Error>>(static_cast<std::size_t>(across * down));
    if (!failed) return std::unexpected(failed.error());
    const auto bw = static_cast<std::size_t>(w);
    parallel::for_each_index(failed->size(), 1, [&](std::size_t ti) {
      const std::int64_t tx0 = static_cast<std::int64_t>(ti % static_cast<std::size_t>(across)) * kTile;
      const std::int64_t ty0 = static_cast<std::int64_t>(ti / static_cast<std::size_t>(across)) * kTile;
      const std::int64_t tx1 = std::min(w, tx0 + kTile), ty1 = std::min(h, ty0 + kTile);
      // The halo widens the tile by the filter radius, cut at the rectangle, so that pixels near
      // the tile's border are filtered together with their real neighbours.
      const std::int64_t hx0 = std::max<std::int64_t>(0, tx0 - edge.radius), hy0 = std::max<std::int64_t>(0, ty0 - edge.radius);
      const std::int64_t hx1 = std::min(w, tx1 + edge.radius), hy1 = std::min(h, ty1 + edge.radius);
      const auto fill = [&](std::uint8_t v) {
        for (std::int64_t y = ty0; y < ty1; ++y) {
          auto* row = coverage->data() + static_cast<std::size_t>(y) * bw;
          std::fill(row + tx0, row + tx1, v);
        }
      };
      // Caught inside the body so that a failed allocation becomes this tile's error instead of
      // leaving the parallel loop as an exception.
      try {
        // The halo is tested rather than the tile, because a mask edge just outside can still
        // reach into the tile through the filter. A uniform 0 writes nothing, as coverage starts
        // at zero.
        const int uniform = up.uniform(hx0, hy0, hx1, hy1);
        if (uniform >= 0) {
          if (uniform == 1) fill(255);
          return;
        }
        const std::vector<float> soft = up.window(hx0, hy0, hx1, hy1);
        // uniform also counts samples whose weight is 0. At step 1 all weights are 0, yet the next
        // sample is still compared, so a window can prove flat only once it is interpolated.
        const auto [lo, hi] = std::minmax_element(soft.begin(), soft.end());
        if (*lo >= 1.0f) return fill(255);
        if (*hi <= 0.0f) return;
        const Rect halo{static_cast<std::int32_t>(rect.x0 + hx0), static_cast<std::int32_t>(rect.y0 + hy0),
                        static_cast<std::int32_t>(rect.x0 + hx1), static_cast<std::int32_t>(rect.y0 + hy1)};
        auto px = sampler.rgb(halo);
        if (!px) {
          (*failed)[ti] = std::move(px.error());
          return;
        }
        const auto hw = static_cast<std::size_t>(hx1 - hx0), hh = static_cast<std::size_t>(hy1 - hy0);
        if (px->pixels.size() != hw * hh) {
          (*failed)[ti].emplace(wrong_size());
          return;
        }
        std::vector<float> guide(hw * hh);
        for (std::size_t i = 0; i < guide.size(); ++i) guide[i] = luma(px->pixels[i]);
        px->pixels = {};
        const std::vector<float> q =
            matting::guided_filter_gray(guide, soft, hw, hh, static_cast<std::size_t>(edge.radius), edge.eps);
        // Stretches the filtered edge around 0.5: softness 0 ramps over 0.42 to 0.58, softness 100
        // over 0 to 1.
        const float e0 = 0.5f - edge.half_width, e1 = 0.5f + edge.half_width;
        for (std::int64_t y = ty0; y < ty1; ++y) {
          auto* row = coverage->data() + static_cast<std::size_t>(y) * bw;
          // q covers the halo, so its rows start at hy0 and its columns at hx0; just the tile's
          // own pixels are copied out.
          const float* from = q.data() + static_cast<std::size_t>(y - hy0) * hw;
          for (std::int64_t x = tx0; x < tx1; ++x) row[x] = coverage_byte(smoothstep(e0, e1, from[x - hx0]));
        }
      } catch (const std::bad_alloc&) {
        (*failed)[ti] = Error::out_of_memory(0);
      } catch (const std::length_error&) {
        (*failed)[ti] = Error::too_large();
      }
    });
    // Slots are searched in tile order, so the error reported does not depend on which tile
    // finished first.
    for (auto& f : *failed)
      if (f) return std::unexpected(std::move(*f));
    failed->clear();
    return trim_region(selection::Region{std::move(*coverage), rect});
  } catch (const std::bad_alloc&) {
    // A bad_alloc does not carry the size requested, so the byte count is given as 0.
    return std::unexpected(Error::out_of_memory(0));
  }
}

}  // namespace brevanto::segment::sky
