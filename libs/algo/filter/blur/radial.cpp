/*
 * Blurs an image by averaging bilinear samples along an arc around a centre or a line toward it,
 * by two routes. radial works out the points of each pixel afresh and averages them in
 * average_samples; Plan::for_area tabulates the offsets first, and Plan::dispatch then hands each
 * tile to the dispatch_rows instance for its channel count. Both routes take centre, strength and
 * step cap from radial_generator and repeat the same arithmetic, so a formula changed on one side
 * must change on the other. A plan has to cover the area its tiles come from, because its table
 * stops at the step count of that area's farthest pixel.
 */
#include "algo/filter/blur/radial.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/core/image_sample.hpp"
#include "base/cpu_clones.hpp"

namespace brevanto::blur {

std::vector<float> average_samples(const image::Image& image, const Rect& target, bool alpha,
                                   parallel::FunctionRef<void(float, float, PointList&)> generator) {
  const std::size_t c = image.channels;
  const std::size_t w = static_cast<std::size_t>(target.width()), h = static_cast<std::size_t>(target.height());
  std::vector<float> out(c * w * h, 0.0f);
  if (c == 0 || w == 0 || h == 0) return out;
  // A single channel has no colour to weight, so the alpha flag takes effect from two channels up;
  // alpha is the last channel.
  const bool has_alpha = alpha && c >= 2;
  parallel::for_each_index(h, 1, [&](std::size_t j) {
    PointList points;
    std::vector<float> sample(c), acc(c);
    const std::int64_t y = target.y0 + static_cast<std::int64_t>(j);
    for (std::size_t i = 0; i < w; ++i) {
      const std::int64_t x = target.x0 + static_cast<std::int64_t>(i);
      // RadialGenerator only appends, so without this the points of earlier pixels in the row
      // would join the mean.
      points.clear();
      generator(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, points);
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (const auto& [px, py] : points) {
        image.sample(image::EdgeMode::Zero, image.rect, alpha, sample, px, py);
        if (has_alpha) {
          const float a = sample[c - 1];
          // Weighting by alpha keeps faint samples from tinting the result: colour 0.8 at alpha 1
          // and 0.2 at alpha 0.25 sum to 0.85 over an alpha sum of 1.25, which gives 0.68 and not
          // the plain mean 0.5.
          for (std::size_t k = 0; k + 1 < c; ++k) acc[k] += a * sample[k];
          acc[c - 1] += a;
        } else {
          for (std::size_t k = 0; k < c; ++k) acc[k] += sample[k];
        }
      }
      // With no points the divisor is 1, so the pixel stays 0 instead of becoming 0 times
      // infinity, a NaN.
      const float inv = 1.0f / static_cast<float>(std::max<std::size_t>(points.size(), 1));
      float* o = out.data() + (j * w + i) * c;
      for (std::size_t k = 0; k < c; ++k) o[k] = acc[k] * inv;
      if (has_alpha) fxutil::unpremul_px({o, c}, true);
    }
  });
  return out;
}

// Appends the m + 1 points for one pixel centre, spacing them by distance so that far pixels get
// more. Spin at amount 10 has k of about 0.1745, so a pixel 100 away gives 17.45, rounded up to 18
// steps and 19 points.
void RadialGenerator::operator()(float px, float py, PointList& points) const {
  const float hx = px - cx, jy = py - cy;
  const float l = std::sqrt(hx * hx + jy * jy);
  const float v = l * k;
  // The clamp comes before the integer cast, which is undefined for NaN or values out of range.
  // The floor of 1 also keeps jf / mf from being 0 / 0 at the centre itself, where the distance is
  // 0.
  const float steps = std::isnan(v) ? 1.0f : std::fmin(std::fmax(std::ceil(v), 1.0f), cap);
  const auto m = static_cast<std::uint32_t>(steps);
  const float mf = static_cast<float>(m);
  for (std::uint32_t j = 0; j <= m; ++j) {
    const float jf = static_cast<float>(j);
    if (zoom) {
      // The factor falls from 1, the pixel itself, to 1 - k. Amount 100 gives k = 0.5, so the last
      // point lies halfway to the centre.
      const float f = 1.0f - k * jf / mf;
      points.emplace_back(cx + hx * f, cy + jy * f);
    } else {
      // Runs from -k/2 to k/2, so an amount of 90 sweeps from 45 degrees on one side of the pixel
      // to 45 on the other.
      const float angle = k * (jf / mf - 0.5f);
      const float s = std::sin(angle), co = std::cos(angle);
      points.emplace_back(cx + hx * co - jy * s, cy + jy * co + hx * s);
    }
  }
}

// Turns the user's settings into the values both routes share. The centre fractions are not
// clamped, so a centre may lie outside the bounds; with x0 = 10, width 200 and fraction 0.5, cx is
// 110. Empty bounds count as size 0, which puts a finite centre at their x0, y0.
RadialGenerator radial_generator(const Rect& bounds, RadialMethod method, RadialQuality quality,
                                 float amount, float center_x, float center_y) {
  RadialGenerator g;
  // std::fmax returns its other operand for NaN, so a NaN amount becomes 0 here.
  const float a = std::fmin(std::fmax(amount, 0.0f), 100.0f);
  const float bw = bounds.is_empty() ? 0.0f : static_cast<float>(bounds.width());
  const float bh = bounds.is_empty() ? 0.0f : static_cast<float>(bounds.height());
  g.cx = static_cast<float>(bounds.x0) + center_x * bw;
  g.cy = static_cast<float>(bounds.y0) + center_y * bh;
  g.zoom = method == RadialMethod::Zoom;
  g.k = g.zoom ? a / 200.0f : a * 0.017453292f;
  constexpr float kCaps[] = {64.0f, 256.0f, 4096.0f};
  // The remainder keeps the index inside the table even for a value that is no enumerator.
  g.cap = kCaps[static_cast<std::size_t>(quality) % 3];
  return g;
}

std::vector<float> radial(const image::Image& image, const Rect& tile, const KernelContext& context,
                          RadialMethod method, RadialQuality quality, float amount, float center_x,
                          float center_y) {
  // The centre comes from the context's bounds and not from the tile, so neighbouring tiles blur
  // about the same point and meet without seams.
  const RadialGenerator g = radial_generator(context.bounds, method, quality, amount, center_x, center_y);
  return average_samples(image, tile, context.alpha,
                         [&g](float x, float y, PointList& points) { g(x, y, points); });
}

}  // namespace brevanto::blur

namespace brevanto::radial {

// Builds the table for the pixels of area. Tiles passed to dispatch later must lie inside it: a
// pixel farther out would have its steps cut to plan.g and no longer match the direct path.
std::optional<Plan> Plan::for_area(const Rect& bounds, RadialMethod method, RadialQuality quality,
                                   const Rect& area, const InterruptCheck& should_stop,
                                   float amount, float center_x, float center_y) {
  // Has to come before radial_generator, whose clamp would turn a NaN or infinite amount into an
  // ordinary one.
  if (!std::isfinite(amount) || !std::isfinite(center_x) || !std::isfinite(center_y)) return std::nullopt;
  if (should_stop && should_stop()) return std::nullopt;
  const blur::RadialGenerator gen = blur::radial_generator(bounds, method, quality, amount, center_x, center_y);
  // Finite fractions can still overflow: 1e38 times a width of 1000 is infinite in a float.
  if (!std::isfinite(gen.cx) || !std::isfinite(gen.cy)) return std::nullopt;
  Plan plan;
  plan.cx = gen.cx, plan.cy = gen.cy, plan.k = gen.k, plan.zoom = gen.zoom;
  // The largest step count: K times the farthest corner pixel centre.
  const float xs[2] = {static_cast<float>(area.x0) + 0.5f, static_cast<float>(area.x1 == INT32_MIN ? area.x1 : area.x1 - 1) + 0.5f};
  // The upper edges are exclusive, so 0..100 gives centres 0.5 and 99.5. INT32_MIN is left as it
  // is because subtracting 1 would overflow.
  const float ys[2] = {static_cast<float>(area.y0) + 0.5f, static_cast<float>(area.y1 == INT32_MIN ? area.y1 : area.y1 - 1) + 0.5f};
  float far = 0.0f;
  // Distance from a point is greatest at a corner of a rectangle, so four corners are enough to
  // bound all the pixels.
  for (float x : xs)
    for (float y : ys) {
      const float u = x - gen.cx, o = y - gen.cy;
      far = std::fmax(far, std::sqrt(o * o + u * u));
    }
  const float e = gen.k * far;
  plan.g = std::isnan(e) ? 1u : static_cast<std::uint32_t>(std::fmin(std::fmax(std::ceil(e), 1.0f), gen.cap));
  const std::uint64_t g = plan.g;
  try {
    // Row n holds n + 1 pairs, so g rows hold g(g + 3)/2: for g = 3, 2 + 3 + 4 = 9. Reserving it
    // all here keeps the appends below from reallocating outside the try block.
    plan.offsets.reserve(static_cast<std::size_t>(g * (g + 3) / 2));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  // Rows must be appended in rising n, since dispatch_rows computes where a row starts from n
  // alone.
  for (std::uint32_t n = 1; n <= plan.g; ++n) {
    if (should_stop && should_stop()) return std::nullopt;
    const float nf = static_cast<float>(n);
    for (std::uint32_t j = 0; j <= n; ++j) {
      const float jf = static_cast<float>(j);
      if (plan.zoom) {
        plan.offsets.emplace_back(0.0f, 1.0f - plan.k * jf / nf);
      } else {
        const float angle = plan.k * (jf / nf - 0.5f);
        // Sine first, cosine second; dispatch_rows unpacks them in that order as p and q. Zoom
        // uses only the second slot.
        plan.offsets.emplace_back(std::sin(angle), std::cos(angle));
      }
    }
  }
  // radial_plan discards a plan without this flag, so it is set once the table is complete.
  plan.direct = true;
  return plan;
}

namespace {

// The tile loop of Plan::dispatch for images of CH channels (0: any count, every point
// through Image::sample). Points whose bilinear window lies inside the image take the
// inline sampler, the rest Image::sample; both give the same bits.
template <std::size_t CH>
BREVANTO_CPU_CLONES_TEMPLATE bool dispatch_rows(const Plan& plan, const image::Image& image, const Rect& tile,
                                                bool alpha, const InterruptCheck& should_stop, float* out) {
  const std::size_t c = CH == 0 ? image.channels : CH;
  const std::size_t w = static_cast<std::size_t>(tile.width()), h = static_cast<std::size_t>(tile.height());
  const bool has_alpha = alpha && c >= 2;
  const float cx = plan.cx, cy = plan.cy, k = plan.k, g = static_cast<float>(plan.g);
  const bool zoom = plan.zoom;
  // A known channel count keeps the sample and the sums in local arrays, which the compiler
  // holds in registers across the taps (sums in heap memory were stored and reloaded at
  // every tap); any other count uses buffers of the image's size.
  typedef float V4 __attribute__((vector_size(16)));
  // An array cannot have length 0, so the any-count instance gets one unused slot and works in the
  // vectors instead.
  constexpr std::size_t kSlots = CH == 0 ? 1 : CH;
  float sample_fixed[kSlots] = {}, acc_fixed[kSlots] = {};
  std::vector<float> sample_buf(CH == 0 ? c : 0), acc_buf(CH == 0 ? c : 0);
  float* sample = CH == 0 ? sample_buf.data() : sample_fixed;
  float* acc = CH == 0 ? acc_buf.data() : acc_fixed;
  const image::InsideSampler<CH == 0 ? 1 : CH> inside(image, image.rect);
  for (std::size_t j = 0; j < h; ++j) {
    // Polls on rows 0, 8, 16 and so on. A stop leaves the rows already written in out, so its
    // contents are not a finished tile when this returns false.
    if (j % 8 == 0 && should_stop && should_stop()) return false;
    const float py = static_cast<float>(tile.y0 + static_cast<std::int64_t>(j)) + 0.5f;
    for (std::size_t i = 0; i < w; ++i) {
      const float px = static_cast<float>(tile.x0 + static_cast<std::int64_t>(i)) + 0.5f;
      // The direct path's arithmetic: the same distance, step count and point formulas.
      const float u = px - cx, o = py - cy;
      const float l = std::sqrt(u * u + o * o);
      const float v = l * k;
      // Capping at g instead of the quality's cap changes nothing inside the planned area, because
      // g is the capped step count of its farthest pixel.
      const float steps = std::isnan(v) ? 1.0f : std::fmin(std::fmax(std::ceil(v), 1.0f), g);
      const auto n = static_cast<std::uint64_t>(steps);
      // Rows 1 to n - 1 hold 2 + 3 + ... + n pairs. For n = 3 that is 5, so row 3 occupies entries
      // 5 to 8.
      const std::uint64_t start = (n - 1) * (n + 2) / 2;
      // Stops before reading past the table; a default-constructed Plan, with no offsets, fails
      // here at its first pixel.
      if (start + n + 1 > plan.offsets.size()) return false;
      for (std::size_t kk = 0; kk < c; ++kk) acc[kk] = 0.0f;
      V4 sum4 = {0.0f, 0.0f, 0.0f, 0.0f};
      const std::pair<float, float>* offsets = plan.offsets.data() + start;
      for (std::uint64_t t = 0; t <= n; ++t) {
        const auto [p, q] = offsets[t];
        // The terms stand in the same order as in RadialGenerator, since regrouping float
        // additions could change the last bits.
        const float x = zoom ? cx + u * q : cx + u * q - o * p;
        const float y = zoom ? cy + o * q : cy + o * q + u * p;
        if constexpr (CH == 0) {
          image.sample(image::EdgeMode::Zero, image.rect, alpha, std::span<float>(sample, c), x, y);
        } else if (!inside.sample(alpha, x, y, sample)) {
          image.sample(image::EdgeMode::Zero, image.rect, alpha, std::span<float>(sample, c), x, y);
        }
        if constexpr (CH == 4) {
          // The four sums as one vector: colour lanes add a * sample, the alpha lane a * 1,
          // which is a, as the scalar sums do.
          V4 v;
          std::memcpy(&v, sample, sizeof v);
          if (has_alpha) {
            const float a = v[3];
            v[3] = 1.0f;
            sum4 = sum4 + a * v;
          } else {
            sum4 = sum4 + v;
          }
        } else if (has_alpha) {
          const float a = sample[c - 1];
          for (std::size_t kk = 0; kk + 1 < c; ++kk) acc[kk] += a * sample[kk];
          acc[c - 1] += a;
        } else {
          for (std::size_t kk = 0; kk < c; ++kk) acc[kk] += sample[kk];
        }
      }
      // Brings the vector sums back into acc so that the division below serves all channel counts.
      if constexpr (CH == 4) std::memcpy(acc, &sum4, sizeof sum4);
      const float inv = 1.0f / static_cast<float>(n + 1);
      float* dst = out + (j * w + i) * c;
      for (std::size_t kk = 0; kk < c; ++kk) dst[kk] = acc[kk] * inv;
      if (has_alpha) fxutil::unpremul_px({dst, c}, true);
    }
  }
  return true;
}

}  // namespace

// Checks that out has exactly the tile's size before any row writes through its raw pointer, then
// picks an instance with a fixed channel count for 1 to 5 channels and the general one for more.
bool Plan::dispatch(const image::Image& image, const Rect& tile, bool alpha,
                    const InterruptCheck& should_stop, std::span<float> out) const {
  const std::size_t c = image.channels;
  const std::size_t w = static_cast<std::size_t>(tile.width()), h = static_cast<std::size_t>(tile.height());
  if (out.size() != c * w * h) return false;
  if (c == 0) return true;
  switch (c) {
    case 1: return dispatch_rows<1>(*this, image, tile, alpha, should_stop, out.data());
    case 2: return dispatch_rows<2>(*this, image, tile, alpha, should_stop, out.data());
    case 3: return dispatch_rows<3>(*this, image, tile, alpha, should_stop, out.data());
    case 4: return dispatch_rows<4>(*this, image, tile, alpha, should_stop, out.data());
    case 5: return dispatch_rows<5>(*this, image, tile, alpha, should_stop, out.data());
    default: return dispatch_rows<0>(*this, image, tile, alpha, should_stop, out.data());
  }
}

}  // namespace brevanto::radial
