// The content-aware fill driver: variants, the atlas, the completion and its fallback.
#include "algo/content_aware/fill.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "algo/inpaint/complete.hpp"
#include "algo/inpaint/membrane.hpp"
#include "base/assert.hpp"
#include "base/parallel.hpp"

namespace brevanto::content_aware {

namespace {

// Fills a hole by placing the picture at the top left of an atlas with its transformed copies
// stacked to the right, completing the atlas, then copying hole pixels back. variant_specs fixes
// the list and order of copies for both atlas_size and fill_with, and variant_size fixes their
// dimensions for both the sizing and the resampling, so the computed canvas and the actual layout
// agree. The size check comes before the copies are built. The remaining functions turn option
// names into settings, choose a sampling window, match levels and average a grid. This gap
// separates the picture from the copies and follows each copy vertically.
constexpr std::size_t kGap = 8;

// The variants fill_with makes, in order: (mirror, angle, scale).
struct VariantSpec {
  bool mirror;
  float angle;
  float scale;
};

// Transformations are never combined: mirroring, two angles and scaling give five separate copies,
// not their products. The order here is the stacking order in the atlas.
std::vector<VariantSpec> variant_specs(const FillSettings& settings) {
  std::vector<VariantSpec> out;
  if (settings.mirror) out.push_back({true, 0.0f, 1.0f});
  for (float a : settings.angles) out.push_back({false, a, 1.0f});
  if (settings.scale) {
    out.push_back({false, 0.0f, 0.8f});
    out.push_back({false, 0.0f, 1.25f});
  }
  return out;
}

// Whether any byte of the width x height hole has bit 0 set, rows scanned on the pool
// (the hole is usually a small part of the picture, so most rows are read whole).
bool any_hole(std::size_t width, std::size_t height, std::span<const std::uint8_t> hole) {
  std::atomic<bool> found{false};
  parallel::for_each_index(height, 16, [&](std::size_t y) {
    // Leaves just this row; rows that start after the flag is seen do no work. Relaxed order is
    // enough because the flag guards no other data.
    if (found.load(std::memory_order_relaxed)) return;
    const std::uint8_t* row = hole.data() + y * width;
    std::uint8_t bits = 0;
    for (std::size_t x = 0; x < width; ++x) bits |= row[x];
    if (bits & 1) found.store(true, std::memory_order_relaxed);
  });
  return found.load();
}

// The negated angle gives the inverse rotation, from an output position back to its source. A
// positive angle therefore turns the content clockwise when rows run downwards.
void angle_sin_cos(float angle, float& s, float& c) {
  const float theta = angle * -0.017453292f;
  s = std::sin(theta);
  c = std::cos(theta);
}

}  // namespace

std::string FillError::message() const {
  if (kind == Kind::Cancelled) return "cancelled";
  return "the sampling atlas would hold " + std::to_string(samples) + " samples, more than the " +
         std::to_string(kAtlasBudgetSamples) + " allowed";
}

std::pair<std::size_t, std::size_t> variant_size(std::size_t width, std::size_t height, float angle, float scale) {
  float s, c;
  angle_sin_cos(angle, s, c);
  const float sw = scale * static_cast<float>(width), sh = scale * static_cast<float>(height);
  // The bounding box of the scaled, rotated rectangle. A 100 x 50 view becomes 50 x 100 at 90
  // degrees and 107 x 67 at 10 degrees.
  const float wv = std::round(std::fabs(c) * sw + std::fabs(s) * sh);
  const float hv = std::round(std::fabs(s) * sw + std::fabs(c) * sh);
  // Sides beyond 2^52 (never met: the windows are bounded far below) are held there.
  auto side = [](float v) {
    // The negated comparison also catches NaN, so a side is at least 1.
    if (!(v >= 1.0f)) return std::size_t{1};
    return v < 4.5e15f ? static_cast<std::size_t>(v) : std::size_t{1} << 52;
  };
  return {side(wv), side(hv)};
}

// Works backwards: each output pixel is mapped to a source position and interpolated there, so the
// output has no holes from rounding. Positions outside the view, or with an unusable neighbour,
// keep mask 0.
Variant variant(const View& view, bool mirror, float angle, float scale) {
  float s, c;
  angle_sin_cos(angle, s, c);
  const auto [wv, hv] = variant_size(view.width, view.height, angle, scale);
  const std::size_t ch = view.channels, w = view.width, h = view.height;
  Variant out;
  out.width = wv;
  out.height = hv;
  out.pixels.resize(wv * hv * ch);
  out.mask.resize(wv * hv);
  const float wm = static_cast<float>(w) - 1.0f, hm = static_cast<float>(h) - 1.0f;
  // Rows on the pool; every pixel and mask byte of a row is written, masked-out ones zero.
  parallel::for_each_index(hv, 8, [&](std::size_t y) {
    float* pixels = out.pixels.data() + y * wv * ch;
    std::uint8_t* mask = out.mask.data() + y * wv;
    for (std::size_t x = 0; x < wv; ++x) {
      // Offsets are taken from the centre of the output and divided by the scale. For a width of
      // 100 at scale 1.25 the output is 125 wide, and x = 0 gives (0 - 62) / 1.25 = -49.6, so sx =
      // 49.5 - 49.6 = -0.1, which falls outside and stays masked.
      const float dx = (static_cast<float>(x) - (static_cast<float>(wv) - 1.0f) * 0.5f) / scale;
      const float dy = (static_cast<float>(y) - (static_cast<float>(hv) - 1.0f) * 0.5f) / scale;
      float sx = wm * 0.5f + c * dx - s * dy;
      const float sy = hm * 0.5f + s * dx + c * dy;
      // Flipping the source coordinate after the inverse rotation amounts to mirroring the view
      // before rotating it.
      if (mirror) sx = wm - sx;
      mask[x] = 0;
      std::fill_n(pixels + x * ch, ch, 0.0f);
      // Must come before the casts below, since converting a negative or NaN float to an unsigned
      // integer is undefined. The negated form rejects NaN, and an empty view fails here too,
      // before w - 1 or h - 1 can wrap.
      if (!(sy <= hm) || !(sx <= wm) || !(sy >= 0.0f) || !(sx >= 0.0f)) continue;
      const auto x0 = static_cast<std::size_t>(std::floor(sx)), y0 = static_cast<std::size_t>(std::floor(sy));
      // At the last column or row the neighbour would lie outside the view, so it is held at the
      // edge.
      const std::size_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
      const float tx = sx - static_cast<float>(x0), ty = sy - static_cast<float>(y0);
      const std::size_t i00 = y0 * w + x0, i10 = y0 * w + x1, i01 = y1 * w + x0, i11 = y1 * w + x1;
      // All four neighbours must be usable even when one has zero weight, so hole content cannot
      // bleed into a copy through interpolation.
      if (!view.usable[i00] || !view.usable[i10] || !view.usable[i01] || !view.usable[i11]) continue;
      for (std::size_t k = 0; k < ch; ++k) {
        const float p00 = view.pixels[i00 * ch + k], p10 = view.pixels[i10 * ch + k];
        const float p01 = view.pixels[i01 * ch + k], p11 = view.pixels[i11 * ch + k];
        const float top = p00 + tx * (p10 - p00);
        const float bottom = p01 + tx * (p11 - p01);
        pixels[x * ch + k] = top + ty * (bottom - top);
      }
      mask[x] = 1;
    }
  });
  return out;
}

// For a 100 x 50 picture with scaling on, the copies are 80 x 40 and 125 x 63. The width is 100 +
// 8 + 125 = 233 and the height is (40 + 8) + (63 + 8) = 119. The gap after the last copy is
// counted as well.
std::pair<std::uint64_t, std::uint64_t> atlas_size(std::size_t width, std::size_t height, const FillSettings& settings) {
  const std::vector<VariantSpec> specs = variant_specs(settings);
  if (specs.empty()) return {width, height};
  std::uint64_t widest = 0, stacked = 0;
  for (const VariantSpec& v : specs) {
    const auto [vw, vh] = variant_size(width, height, v.angle, v.scale);
    widest = std::max<std::uint64_t>(widest, vw);
    stacked += static_cast<std::uint64_t>(vh) + kGap;
  }
  return {static_cast<std::uint64_t>(width) + kGap + widest, std::max<std::uint64_t>(height, stacked)};
}

std::expected<std::uint64_t, FillError> atlas_samples(std::size_t width, std::size_t height, std::size_t channels,
                                                      const FillSettings& settings) {
  const auto [cw, ch] = atlas_size(width, height, settings);
  std::uint64_t pixels = 0, samples = 0;
  // Overflow is tested before the budget, because a wrapped product could look small enough to
  // pass.
  if (__builtin_mul_overflow(cw, ch, &pixels) || __builtin_mul_overflow(pixels, std::uint64_t{channels}, &samples))
    return std::unexpected(FillError{FillError::Kind::TooLarge, ~std::uint64_t{0}});
  if (samples > kAtlasBudgetSamples) return std::unexpected(FillError{FillError::Kind::TooLarge, samples});
  return samples;
}

std::expected<UninitVector<float>, FillError> fill_with(std::size_t width, std::size_t height, std::size_t channels,
                                                       std::span<const float> image, std::span<const std::uint8_t> hole,
                                                       std::span<const std::uint8_t> sample, const FillSettings& settings,
                                                       const Interrupt& callbacks) {
  const std::size_t n = width * height;
  BREVANTO_ASSERT(image.size() == n * channels, "fill image must be width x height x channels");
  BREVANTO_ASSERT(hole.size() == n && sample.size() == n, "fill masks must be width x height");
  const auto stop = [&] { return callbacks.stop_requested(); };
  const auto cancelled = std::unexpected(FillError{FillError::Kind::Cancelled, 0});
  // An empty hole returns a copy of the picture at once, ahead of the size check, without polling
  // for cancellation or reporting progress.
  if (!any_hole(width, height, hole)) return UninitVector<float>(image.begin(), image.end());

  // The atlas is sized before anything is built: pixels x channels in 64 bits.
  if (auto fits = atlas_samples(width, height, channels, settings); !fits) return std::unexpected(fits.error());
  const auto [cw, ch] = atlas_size(width, height, settings);

  inpaint::CompletionParams params;
  params.radius = 3;
  params.coarse_iterations = 10;
  params.min_iterations = 3;
  params.passes = 2;
  params.quick_extent = 192;
  params.seed = settings.seed;
  params.gain = {settings.color.gain_min, settings.color.gain_max};
  params.bias = settings.color.bias;

  const std::vector<VariantSpec> specs = variant_specs(settings);
  // Without variants the atlas is the picture itself, which the completion reads in place.
  const bool plain = specs.empty();
  std::vector<Variant> variants;
  if (!plain) {
    UninitVector<std::uint8_t> usable(n);
    parallel::for_ranges(n, 1 << 16, [&](std::size_t begin, std::size_t end) {
      // Reduces both masks to bit 0 and lets the hole win over the sample mask, so the copies hold
      // nothing taken from the hole.
      for (std::size_t i = begin; i < end; ++i) usable[i] = (sample[i] & 1) != 0 && (hole[i] & 1) == 0;
    });
    const View view{width, height, channels, image, usable};
    for (const VariantSpec& v : specs) variants.push_back(variant(view, v.mirror, v.angle, v.scale));
  }

  const std::size_t aw = static_cast<std::size_t>(cw), ah = static_cast<std::size_t>(ch);
  // Each atlas row is written once in full, on the pool: the picture's part (or zero below
  // it), the gap, the variant stacked at that row (or zero), zero beyond.
  std::vector<std::size_t> tops;
  // Start row of each copy, in rising order as the binary search below needs. Copies 40 and 63
  // high start at rows 0 and 48.
  for (std::size_t top = 0; const Variant& v : variants) tops.push_back(top), top += v.height + kGap;
  UninitVector<float> atlas;
  if (!plain) atlas.resize(aw * ah * channels);
  // Neither this buffer nor the atlas is zeroed on allocation, so the row loop has to write every
  // element, gaps and unused corners included.
  UninitVector<std::uint8_t> flags(aw * ah);
  parallel::for_each_index(ah, 16, [&](std::size_t y) {
    std::uint8_t* frow = flags.data() + y * aw;
    float* arow = plain ? nullptr : atlas.data() + y * aw * channels;
    if (y < height) {
      const std::uint8_t* hrow = hole.data() + y * width;
      const std::uint8_t* srow = sample.data() + y * width;
      // The hole is tested first, so a pixel in both masks gets 3. A sampled pixel gets 2, the
      // same value as a valid pixel of a copy, and the rest of the picture gets 1, which keeps it
      // distinct from the 0 of gaps and padding.
      for (std::size_t x = 0; x < width; ++x)
        frow[x] = (hrow[x] & 1) ? 3 : (srow[x] & 1) ? 2 : 1;
      if (!plain) std::copy_n(image.data() + y * width * channels, width * channels, arow);
    } else {
      // Below the picture (only an atlas with variants is taller than it).
      std::fill_n(frow, width, std::uint8_t{0});
      if (!plain) std::fill_n(arow, width * channels, 0.0f);
    }
    // Without copies the atlas is exactly as wide as the picture, so the row is complete, and arow
    // is null and must not reach the fills below.
    if (plain) return;
    std::size_t x = width;
    // Finds the first copy starting below this row; the one before it is the candidate. With
    // starts 0 and 48, row 45 selects copy 0 at vy = 45, which is past its 40 rows and therefore
    // gap, while row 48 selects copy 1 at vy = 0.
    const auto upper = std::upper_bound(tops.begin(), tops.end(), y);
    if (upper != tops.begin()) {
      const std::size_t k = static_cast<std::size_t>(upper - tops.begin()) - 1;
      const Variant& v = variants[k];
      const std::size_t vy = y - tops[k];
      if (vy < v.height) {
        const std::size_t x0 = width + kGap;
        std::fill(frow + width, frow + x0, std::uint8_t{0});
        std::fill(arow + width * channels, arow + x0 * channels, 0.0f);
        const std::uint8_t* mrow = v.mask.data() + vy * v.width;
        for (std::size_t i = 0; i < v.width; ++i) frow[x0 + i] = mrow[i] ? 2 : 0;
        std::copy_n(v.pixels.data() + vy * v.width * channels, v.width * channels, arow + x0 * channels);
        x = x0 + v.width;
      }
    }
    // x is still the picture's width when no copy crosses this row, so this also clears the gap
    // columns; otherwise it begins just after the copy.
    std::fill(frow + x, frow + aw, std::uint8_t{0});
    std::fill(arow + x * channels, arow + aw * channels, 0.0f);
  });
  // The copies now live in the atlas, so their buffers are released before the completion starts.
  variants.clear();
  if (stop()) return cancelled;

  // Passes the cancel check through and scales progress, so 0.5 is reported as 0.495 and 1 is kept
  // for the end. Non-finite values are dropped, because a NaN would pass through the clamp.
  const Interrupt wrapped{callbacks.cancelled, [&](float p) {
                            const float q = 0.99f * p;
                            if (std::isfinite(q) && callbacks.progress) callbacks.progress(std::clamp(q, 0.0f, 1.0f));
                          }};
  auto done = inpaint::complete_masked(aw, ah, channels, plain ? image : std::span<const float>(atlas),
                                       std::span<const std::uint8_t>(flags), params, wrapped);
  atlas = {};
  flags = {};
  // Two levels of result: no outer value means cancelled, while an outer value holding nothing
  // leads to the membrane fallback below.
  if (!done) return cancelled;
  UninitVector<float> result;
  if (!*done) {
    UninitVector<std::uint8_t> mask(n);
    parallel::for_ranges(n, 1 << 16, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) mask[i] = hole[i] & 1;
    });
    // The fallback works on the original picture and its own hole mask, not on the atlas, so its
    // result already has the picture's row width.
    auto smooth = poisson::membrane_fill_with(width, height, channels, image, mask, callbacks.cancelled);
    if (!smooth) return cancelled;
    result.resize(image.size());  // every sample written below, rows on the pool
    parallel::for_each_index(height, 16, [&](std::size_t y) {
      const std::size_t row = y * width * channels;
      std::copy_n(smooth->data() + row, width * channels, result.data() + row);
    });
  } else if (plain) {
    // The completion changes only the hole pixels of the picture it was given.
    result = std::move(**done);
  } else {
    const UninitVector<float>& filled = **done;
    result.resize(image.size());  // every sample written below
    parallel::for_each_index(height, 16, [&](std::size_t y) {
      std::copy_n(image.data() + y * width * channels, width * channels, result.data() + y * width * channels);
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t i = y * width + x;
        // The picture sits at the atlas origin, so coordinates match but row widths differ. With a
        // 233-wide atlas and a 100-wide picture, pixel (5, 2) is index 471 in the atlas and 205 in
        // the result.
        if (hole[i] & 1) std::copy_n(filled.data() + (y * aw + x) * channels, channels, result.data() + i * channels);
      }
    });
  }
  // A cancellation seen here discards the finished result, and the final progress of 1 is not
  // sent.
  if (stop()) return cancelled;
  if (callbacks.progress) callbacks.progress(1.0f);
  return result;
}

// Each angle adds a full copy to the atlas. For a 100 x 50 picture, "full" alone stacks copies of
// 100, 50 and 100 rows, giving an atlas of 208 x 274.
std::vector<float> rotation_level(std::string_view name) {
  if (name == "low") return {-10.0f, 10.0f};
  if (name == "medium") return {-20.0f, 20.0f};
  if (name == "high") return {-35.0f, 35.0f};
  if (name == "full") return {90.0f, 180.0f, 270.0f};
  return {};
}

ColorLimits color_level(std::string_view name) {
  // These exact values matter: level_transform compares them for equality to skip the matching
  // altogether.
  if (name == "none") return {1.0f, 1.0f, 0.0f};
  if (name == "high") return {0.8f, 1.25f, 0.08f};
  if (name == "veryHigh") return {0.67f, 1.5f, 0.14f};
  return {0.9f, 1.1f, 0.04f};
}

Rect sampling_window(const Rect& hole, const Rect& image) {
  if (hole.is_empty() || image.is_empty()) return Rect{0, 0, 0, 0};
  const std::int64_t dw = hole.width(), dh = hole.height();
  // The floor of 50 keeps small holes from getting tiny windows: a 20 x 20 hole gives 4 x 50 =
  // 200, and a 100 x 400 hole gives 4 x 200 = 800.
  const double side_f = std::round(4.0 * std::sqrt(static_cast<double>(std::max<std::int64_t>(dw, 50)) *
                                                    static_cast<double>(std::max<std::int64_t>(dh, 50))));
  const std::int64_t side = side_f >= 2147483647.0 ? 2147483647 : static_cast<std::int64_t>(side_f);
  auto axis = [&](std::int64_t d, std::int64_t h0, std::int64_t h1, std::int64_t i0, std::int64_t i1, std::int32_t& o0,
                  std::int32_t& o1) {
    // A long hole can exceed the computed side: 1000 x 10 gives a side of 894, so the horizontal
    // length becomes 1000. Each axis is settled separately, so the window need not be square.
    const std::int64_t len = std::max(d, side);
    if (len >= i1 - i0) {
      o0 = static_cast<std::int32_t>(i0);
      o1 = static_cast<std::int32_t>(i1);
      return;
    }
    // Centres the window, then shifts it inside without shrinking it. In an image spanning 0..1000
    // with length 200, a hole at 10..30 gives c = -80 and the window 0..200; a hole at 940..960
    // gives c = 850, held to 800, and the window 800..1000.
    const std::int64_t c = (h0 + h1 - len) / 2;
    const std::int64_t x0 = c < i0 ? i0 : std::min(c, i1 - len);
    o0 = static_cast<std::int32_t>(x0);
    o1 = static_cast<std::int32_t>(x0 + len);
  };
  Rect out{};
  axis(dw, hole.x0, hole.x1, image.x0, image.x1, out.x0, out.x1);
  axis(dh, hole.y0, hole.y1, image.y0, image.y1, out.y0, out.y1);
  return out;
}

std::vector<std::pair<float, float>> level_transform(std::size_t channels, std::span<const float> from,
                                                     std::span<const float> to, const ColorLimits& limits) {
  // Starts as the identity for each channel, which is what the early returns hand back when there
  // are no limits to use or either side has no complete pixel.
  std::vector<std::pair<float, float>> out(channels, {1.0f, 0.0f});
  if (channels == 0) return out;
  const bool none = limits.gain_min == 1.0f && limits.gain_max == 1.0f;
  if (none && limits.bias == 0.0f) return out;
  const float g_hi = none ? 1.0f : limits.gain_max;
  const std::size_t na = from.size() / channels, nb = to.size() / channels;
  if (na == 0 || nb == 0) return out;
  for (std::size_t c = 0; c < channels; ++c) {
    double sa = 0, qa = 0, sb = 0, qb = 0;
    for (std::size_t i = 0; i < na; ++i) {
      const double v = from[i * channels + c];
      sa += v, qa += v * v;
    }
    for (std::size_t i = 0; i < nb; ++i) {
      const double v = to[i * channels + c];
      sb += v, qb += v * v;
    }
    const float fna = static_cast<float>(na), fnb = static_cast<float>(nb);
    const float mean_a = static_cast<float>(sa) / fna;
    // Rounding can push the variance of nearly constant samples slightly below zero, which would
    // make the square root below NaN.
    const float var_a = std::max(static_cast<float>(qa) / fna - mean_a * mean_a, 0.0f);
    const float mean_b = static_cast<float>(sb) / fnb;
    float k = 1.0f;
    // A flat source has no spread to stretch, so the gain stays at 1 before clamping instead of
    // dividing by almost zero.
    if (var_a > 1e-10f) k = std::sqrt(std::max(static_cast<float>(qb) / fnb - mean_b * mean_b, 0.0f) / var_a);
    // std::clamp needs gain_min to be no greater than the upper limit, and a bias limit that is
    // not negative.
    const float gain = std::clamp(k, limits.gain_min, g_hi);
    // Uses the gain after clamping, so the offset makes up for what the gain could not reach. With
    // limits (0.9, 1.1, 0.04), mean 0.4 and deviation 0.1 mapped to 0.5 and 0.2 want a gain of 2,
    // get 1.1, then want 0.5 - 0.44 = 0.06 and get 0.04.
    const float bias = std::clamp(mean_b - mean_a * gain, -limits.bias, limits.bias);
    out[c] = {gain, bias};
  }
  return out;
}

// Uses a summed-area table, so the cost per cell does not depend on the window size.
std::vector<float> box_mean(std::size_t width, std::size_t height, std::span<const float> values) {
  const std::size_t stride = width + 1;
  // The extra zero row and column let windows touching the top or left edge use the same formula.
  // Doubles limit the error when large sums are subtracted.
  std::vector<double> sat(stride * (height + 1), 0.0);
  for (std::size_t y = 0; y < height; ++y) {
    double row = 0.0;
    for (std::size_t x = 0; x < width; ++x) {
      row += values[y * width + x];
      // Each entry adds this row's running sum to the entry above, so rows must be filled from top
      // to bottom.
      sat[(y + 1) * stride + x + 1] = sat[y * stride + x + 1] + row;
    }
  }
  std::vector<float> out(width * height);
  for (std::size_t y = 0; y < height; ++y) {
    // Bounds are half-open, y - 3 up to but excluding y + 4, which makes seven rows away from the
    // edges.
    const std::size_t y0 = y >= 3 ? y - 3 : 0, y1 = std::min(y + 4, height);
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t x0 = x >= 3 ? x - 3 : 0, x1 = std::min(x + 4, width);
      // The top-left block is subtracted twice, so it is added back once.
      const double s = sat[y1 * stride + x1] - sat[y0 * stride + x1] - sat[y1 * stride + x0] + sat[y0 * stride + x0];
      // Divides by the clipped cell count: a corner of a 10 x 10 grid averages 4 x 4 = 16 cells,
      // not 49.
      out[y * width + x] = static_cast<float>(s / static_cast<double>((x1 - x0) * (y1 - y0)));
    }
  }
  return out;
}

}  // namespace brevanto::content_aware
