/*
 * Merges bracketed exposures into one radiance image and maps that back to display range.
 * mtb_offset finds the shift between two frames and estimate_exposures their relative exposures;
 * merge calls neither and expects matching frames and opt.exposures from its caller. Inside merge,
 * sample_pixels picks positions for response_curve, whose curves turn pixel values into log
 * radiance; the frames are then averaged, ghosts replaced from the base image and the result
 * scaled to that image. Images are interleaved floats with four values per pixel, the fourth being
 * alpha. tone_map works in place on such linear pixels and leaves them sRGB encoded.
 */
#include "algo/exposure_merge/hdr.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "algo/filter/core/fxutil.hpp"
#include "algo/photo_util/par_rows.hpp"
#include "algo/photo_util/solve.hpp"
#include "color/srgb_curve.hpp"

namespace brevanto::hdr {

namespace {

// Mirrors the negative range so that integer order equals float order: -0.0 becomes -1, just below
// +0.0 at 0. The subtraction cannot overflow for negative i.
std::int32_t key32(float v) {
  std::int32_t i;
  std::memcpy(&i, &v, sizeof v);
  return i < 0 ? std::numeric_limits<std::int32_t>::min() - i - 1 : i;
}
std::int64_t key64(double v) {
  std::int64_t i;
  std::memcpy(&i, &v, sizeof v);
  return i < 0 ? std::numeric_limits<std::int64_t>::min() - i - 1 : i;
}
// std::sort needs a consistent order, which plain < does not give once a NaN is among the values.
bool less32(float a, float b) { return key32(a) < key32(b); }
bool less64(double a, double b) { return key64(a) < key64(b); }

inline float luma(const float* p) { return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2]; }
// The sRGB curve's power segment alone, for values past its linear part.
inline float lin(float v) { return std::pow((v + 0.055f) / 1.055f, 2.4f); }

// Sorts the caller's vector in place and takes the upper middle, so 1, 2, 3, 4 gives 3. The vector
// must not be empty.
double median64(std::vector<double>& v) {
  std::sort(v.begin(), v.end(), less64);
  return v[v.size() / 2];
}

}  // namespace

// The threshold map marks values above the median, which barely changes when the whole image gets
// brighter, so differently exposed frames can be compared. The exclusion map is 0 near the median,
// where noise flips the threshold. For 0.1, 0.5, 0.51, 0.9 the median is 0.51, the threshold 0 0 0
// 1 and the exclusion 1 0 0 1.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> bitmaps(std::span<const float> values) {
  std::vector<float> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end(), less32);
  const float median = sorted.empty() ? 0.0f : sorted[sorted.size() / 2];
  std::vector<std::uint8_t> threshold(values.size()), exclusion(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    threshold[i] = values[i] > median;
    exclusion[i] = std::fabs(values[i] - median) > 0.015686275f;
  }
  return {std::move(threshold), std::move(exclusion)};
}

std::vector<float> shrink(std::size_t width, std::size_t height, std::span<const float> v) {
  // An odd last column or row is dropped: 5 x 5 becomes 2 x 2.
  const std::size_t w = width / 2, h = height / 2;
  std::vector<float> out(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t a = 2 * y * width + 2 * x;
      out[y * w + x] = (v[a] + v[a + 1] + v[a + width] + v[a + width + 1]) * 0.25f;
    }
  return out;
}

std::pair<std::int32_t, std::int32_t> mtb_offset(std::size_t width, std::size_t height, std::span<const float> first,
                                                 std::span<const float> second, unsigned levels) {
  // Ends the recursion, also before the levels run out if the image has become too small to
  // compare.
  if (levels == 0 || width < 16 || height < 16) return {0, 0};
  const auto coarse = mtb_offset(width / 2, height / 2, shrink(width, height, first), shrink(width, height, second),
                                 levels - 1);
  // One pixel on the half-size image is two here. Each level then corrects by at most 1, so three
  // levels reach a shift of up to 7.
  const std::int64_t cx = 2 * std::int64_t(coarse.first), cy = 2 * std::int64_t(coarse.second);
  const auto [t1, e1] = bitmaps(first);
  const auto [t2, e2] = bitmaps(second);
  std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
  std::pair<std::int32_t, std::int32_t> out{0, 0};
  const auto W = std::int64_t(width), H = std::int64_t(height);
  for (std::int64_t dy = cy - 1; dy <= cy + 1; ++dy)
    for (std::int64_t dx = cx - 1; dx <= cx + 1; ++dx) {
      std::uint64_t count = 0;
      // Only the overlap is visited, so both indices stay in range. The offset maps second into
      // first: with dx = 2, column 2 of first meets column 0 of second.
      for (std::int64_t y = std::max<std::int64_t>(0, dy); y < std::min(H, H + dy); ++y)
        for (std::int64_t x = std::max<std::int64_t>(0, dx); x < std::min(W, W + dx); ++x) {
          const std::size_t a = std::size_t(y * W + x), b = std::size_t((y - dy) * W + (x - dx));
          // A difference counts only where neither frame is close to its median.
          count += (t1[a] != t2[b]) && e1[a] && e2[b];
        }
      if (count < best) best = count, out = {std::int32_t(dx), std::int32_t(dy)};
    }
  return out;
}

std::vector<double> estimate_exposures(const std::vector<std::span<const float>>& images) {
  const std::size_t n = images.size();
  if (n == 0) return {};
  std::vector<double> mean(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t px = images[i].size() / 4;
    double sum = 0;
    for (std::size_t p = 0; p < px; ++p) sum += double(luma(&images[i][p * 4]));
    mean[i] = sum / double(std::max<std::size_t>(px, 1));
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  // Sorted from dark to bright, so each image is compared with its nearest neighbour in exposure,
  // where the two share the most usable tones. Results are still stored under the original
  // indices.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less64(mean[a], mean[b]); });
  std::vector<double> result(n, 1.0);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const std::size_t a = order[k], b = order[k + 1];
    const std::size_t count = std::min(images[a].size(), images[b].size()) / 4;
    std::vector<double> ratios;
    for (std::size_t p = 0; p < count; p += 7) {
      const float la = luma(&images[a][p * 4]), lb = luma(&images[b][p * 4]);
      // Both values must be clear of black and white, since a clipped pixel says nothing about the
      // ratio. The lower limit also keeps lin within the power part of the curve.
      if (la >= 0.08f && la < 0.92f && lb >= 0.08f && lb < 0.92f)
        ratios.push_back(double(lin(lb)) / double(std::max(lin(la), 1e-6f)));
    }
    // Exposures are chained from the darkest image at 1.0: ratios of 2 and 4 give 1, 2 and 8.
    // Without usable pixels one stop is assumed, and the floor of 1 keeps a brighter image from
    // getting the smaller exposure.
    result[b] = ratios.empty() ? 2.0 * result[a] : result[a] * std::max(median64(ratios), 1.0);
  }
  return result;
}

std::vector<std::size_t> sample_pixels(std::size_t width, std::size_t height, std::span<const float> image,
                                       std::size_t count) {
  if (count == 0) return {};
  // The grid spacing aims at about 40 candidates per wanted pixel. For 4000 x 3000 and a count of
  // 160, 12000000 / 6400 = 1875 and s = 43.
  const std::size_t s = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::sqrt(double(width * height / std::max<std::size_t>(40 * count, 1)))));
  const std::size_t wi = width > 4 ? (width - 4 + s - 1) / s : 0, hj = height > 4 ? (height - 4 + s - 1) / s : 0;
  std::array<std::vector<std::size_t>, 32> buckets;
  const auto L = [&](std::size_t x, std::size_t y) { return luma(&image[(y * width + x) * 4]); };
  for (std::size_t j = 0; j < hj; ++j)
    for (std::size_t i = 0; i < wi; ++i) {
      const std::size_t x = 2 + i * s, y = 2 + j * s;
      if (x + 2 >= width || y + 2 >= height) continue;
      const float c = L(x, y);
      // Takes only pixels whose neighbours two steps away look alike, so a small misalignment
      // between frames still reads the same tone. The negated test also drops NaN.
      if (!(std::fabs(L(x - 2, y) - c) < 0.04f && std::fabs(L(x + 2, y) - c) < 0.04f &&
            std::fabs(L(x, y - 2) - c) < 0.04f && std::fabs(L(x, y + 2) - c) < 0.04f))
        continue;
      const float b = c * 31.99f;
      const std::size_t k = (std::isnan(b) || b < 0) ? 0 : std::min<std::size_t>(static_cast<std::size_t>(b), 31);
      buckets[k].push_back(y * width + x);
    }
  std::vector<std::size_t> taken;
  // Each round takes one pixel from every brightness bucket that still has one, so rare tones are
  // represented beside common ones.
  for (std::size_t r = 0; taken.size() < count; ++r) {
    bool any = false;
    for (const auto& b : buckets) any = any || b.size() > r;
    if (!any) break;
    for (const auto& b : buckets) {
      if (b.size() <= r) continue;
      // Steps of 7 spread the picks over the bucket, which is filled from top to bottom: with 10
      // entries they are 0, 7, 4, 1 and so on. Entries can repeat, so duplicates are removed below
      // and the result may be shorter than count.
      taken.push_back(b[(7 * r) % b.size()]);
      if (taken.size() >= count) break;
    }
  }
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  return taken;
}

// Weighted least squares with 256 + N unknowns: the curve g(z) for each 8-bit value, then the log
// radiance of each sampled pixel. samples[i][j] is pixel j in image i and gives the equation g(z)
// - radiance(j) = log_exposures[i].
Curve response_curve(const std::vector<std::vector<std::uint8_t>>& samples, std::span<const double> log_exposures,
                     double lambda) {
  const std::size_t N = samples.empty() ? 0 : samples[0].size();
  const std::size_t n = 256 + N;
  photo_util::Normal ne = photo_util::Normal::create(n);
  auto& A = ne.ata;
  auto& B = ne.atb;
  // Mid-tones count most: 0 and 255 weigh 1, 127 and 128 weigh 128.
  const auto w = [](int z) { return double(std::min(z, 255 - z) + 1); };
  for (std::size_t i = 0; i < samples.size() && i < log_exposures.size(); ++i)
    for (std::size_t j = 0; j < std::min(N, samples[i].size()); ++j) {
      const int z = samples[i][j];
      const double w2 = w(z) * w(z), t = log_exposures[i];
      const std::size_t e = 256 + j, g = std::size_t(z);
      // Adds the equation straight into the normal matrix, with coefficient 1 for g(z) and -1 for
      // the pixel, so the large equation list need not be stored.
      A[g * n + g] += w2;
      A[e * n + e] += w2;
      A[g * n + e] -= w2;
      A[e * n + g] -= w2;
      B[g] += w2 * t;
      B[e] -= w2 * t;
    }
  // Adding one constant to the curve and to all radiances would fit equally well; pulling g(128)
  // to 0 removes that freedom and keeps the system solvable.
  A[128 * n + 128] += 10000.0;
  for (int z = 1; z <= 254; ++z) {
    // Asks for a second difference near zero, which smooths the curve and fills in values that no
    // sample hit. A larger lambda gives a smoother curve.
    const double c = std::sqrt(lambda) * (std::min(z, 255 - z) + 1);
    const std::size_t k[3] = {std::size_t(z - 1), std::size_t(z), std::size_t(z + 1)};
    const double a[3] = {c, -2.0 * c, c};
    for (int r = 0; r < 3; ++r)
      for (int q = 0; q < 3; ++q) A[k[r] * n + k[q]] += a[r] * a[q];
  }
  Curve g{};
  auto x = photo_util::solve_dense(n, std::move(A), std::move(B));
  if (!x) {
    // Without a solution the sRGB curve stands in; the constant brings its value at 128 to about
    // 0, as in the solved case.
    for (int z = 0; z < 256; ++z)
      g[std::size_t(z)] = double(std::log(std::max(srgb_decode_unclamped(float(z) / 255.0f), 1e-5f))) + 1.5331227708922206;
    return g;
  }
  for (std::size_t z = 0; z < 256; ++z) g[z] = (*x)[z];
  // Forces the curve to rise by working outwards from 128, which keeps its value. If g[127] came
  // out as 0.02 with g[128] = 0, it becomes -0.0001.
  for (int z = 127; z >= 0; --z) g[std::size_t(z)] = std::min(g[std::size_t(z)], g[std::size_t(z) + 1] - 0.0001);
  for (std::size_t z = 129; z < 256; ++z) g[z] = std::max(g[z], g[z - 1] + 0.0001);
  return g;
}

namespace {

// The merge weight: 0 at black and white, greatest at 127.5.
inline double hat(double z) { return z <= 127.5 ? z : 255.0 - z; }

inline double curve_at(const Curve& g, float v) {
  const float z = 255.0f * std::clamp(v, 0.0f, 1.0f);
  // Capping at 254 keeps k + 1 inside the table: v = 1 gives k = 254 and f = 1, hence g[255].
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(std::floor(z)), 254);
  const double f = double(z) - double(k);
  return (1 - f) * g[k] + f * g[k + 1];
}

}  // namespace

Merged merge(std::size_t width, std::size_t height, const std::vector<std::span<const float>>& images,
             const MergeOptions& opt) {
  Merged out;
  const std::size_t n = images.size(), px = width * height;
  // Too few exposures return an empty result, so callers must check pixels before use.
  if (n == 0 || opt.exposures.size() < n) return out;
  std::vector<double> t(n);
  for (std::size_t i = 0; i < n; ++i) t[i] = std::log(std::max(opt.exposures[i], 1e-12));
  // 2. The base image.
  if (opt.ghost_base && *opt.ghost_base < n) {
    out.base = *opt.ghost_base;
  } else {
    std::size_t best = 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t c = 0;
      for (std::size_t p = 0; p < px; p += 3) {
        const float l = luma(&images[i][p * 4]);
        c += l >= 0.1f && l < 0.9f;
      }
      // On equal counts the later image wins because of >=.
      if (i == 0 || c >= best) best = c, out.base = i;
    }
  }
  // 3. The response curves.
  if (opt.response_curves) {
    out.curves = *opt.response_curves;
  } else {
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return less64(opt.exposures[a], opt.exposures[b]); });
    // The positions come from the image of middle exposure and are then read in all images, since
    // an equation pair needs the same pixel at several exposures.
    const auto picks = sample_pixels(width, height, images[order[n / 2]], 160);
    for (int c = 0; c < 3; ++c) {
      std::vector<std::vector<std::uint8_t>> samples(n);
      for (std::size_t i = 0; i < n; ++i)
        for (const std::size_t p : picks)
          samples[i].push_back(static_cast<std::uint8_t>(
              std::min(static_cast<int>(std::clamp(images[i][p * 4 + std::size_t(c)], 0.0f, 1.0f) * 255.0f), 255)));
      out.curves[std::size_t(c)] = response_curve(samples, t, 40.0);
    }
  }
  // 4. Radiance.
  out.pixels.assign(px * 4, 0.0f);
  std::size_t lo_t = 0, hi_t = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (t[i] < t[lo_t]) lo_t = i;
    if (t[i] > t[hi_t]) hi_t = i;
  }
  // Each row writes only its own part of the output and the inputs are just read, so rows can run
  // in parallel.
  photo_util::par_rows(std::span<float>(out.pixels), width * 4, [&](std::size_t row, std::span<float> dst) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t p = row * width + x;
      for (std::size_t c = 0; c < 3; ++c) {
        double sh = 0, sum = 0, raw = 0;
        for (std::size_t i = 0; i < n; ++i) {
          const float value = images[i][p * 4 + c];
          const float v = std::clamp(value, 0.0f, 1.0f);
          const double h = hat(255.0 * double(v));
          sh += h;
          // Curve minus log exposure is this image's own estimate of the log radiance. If the
          // exposure doubles and the curve value rises by 0.693, both images agree and the average
          // is unchanged.
          sum += h * (curve_at(out.curves[c], v) - t[i]);
          raw += double(value);
        }
        double radiance;
        if (sh > 1e-6) {
          radiance = std::exp(sum / sh);
        } else {
          // The weights vanish when the value is black or white in all images. A bright pixel then
          // takes the shortest exposure, which clips least, and a dark one the longest.
          const std::size_t pick = n == 1 ? 0 : (raw / double(n) > 0.5 ? lo_t : hi_t);
          radiance = std::exp(curve_at(out.curves[c], images[pick][p * 4 + c]) - t[pick]);
        }
        dst[x * 4 + c] = static_cast<float>(radiance);
      }
      float a = 0.0f;
      for (std::size_t i = 0; i < n; ++i) a = std::max(a, images[i][p * 4 + 3]);
      dst[x * 4 + 3] = a;
    }
  });
  // 5. Ghost removal towards the base image.
  if (opt.remove_ghosts && n > 1) {
    std::vector<float> mask(px, 0.0f);
    photo_util::par_rows(std::span<float>(mask), width, [&](std::size_t row, std::span<float> dst) {
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t p = row * width + x;
        double sh = 0, se = 0, se2 = 0;
        for (std::size_t i = 0; i < n; ++i) {
          const float* q = &images[i][p * 4];
          const double h = std::max(hat(255.0 * double(luma(q))), 0.0);
          // Near black and white the curve is unreliable, and a clipped value would look like
          // motion.
          if (h < 20) continue;
          double e = 0;
          for (std::size_t c = 0; c < 3; ++c) e += 0.33 * (curve_at(out.curves[c], q[c]) - t[i]);
          sh += h, se += h * e, se2 += h * e * e;
        }
        // The weighted spread of the log radiance between the images. Two equally weighted images
        // pass 0.35 when they differ by more than 0.7, about a factor of 2. With a single usable
        // image the spread is 0.
        const double measure = sh > 0 ? std::sqrt(std::max(se2 / sh - (se / sh) * (se / sh), 0.0)) : 0.0;
        dst[x] = measure > 0.35 ? 1.0f : 0.0f;
      }
    });
    const float sigma = std::max(float(std::max(width, height)) / 200.0f, 2.0f);
    fxutil::gauss_blur_n(mask, width, height, 1, sigma);
    std::size_t ghosts = 0;
    for (float& m : mask) {
      // Widens the blurred mask: a value of 1/3 or more becomes a full replacement, and the soft
      // edge lies below that.
      m = std::min(3.0f * m, 1.0f);
      ghosts += m > 0.5f;
    }
    out.ghost_fraction = double(ghosts) / double(std::max<std::size_t>(px, 1));
    const auto& base = images[out.base];
    for (std::size_t p = 0; p < px; ++p) {
      const float m = mask[p];
      if (!(m > 0)) continue;
      for (std::size_t c = 0; c < 3; ++c)
        out.pixels[p * 4 + c] = static_cast<float>((1 - m) * double(out.pixels[p * 4 + c]) +
                                                   m * std::exp(curve_at(out.curves[c], base[p * 4 + c]) - t[out.base]));
    }
  }
  // 6. Output scale from the base image's well-exposed tones.
  const double eb = opt.exposures[out.base];
  for (std::size_t c = 0; c < 3; ++c) {
    std::vector<double> ratios;
    for (std::size_t p = 0; p < px; p += 37) {
      const float b = images[out.base][p * 4 + c];
      const float o = out.pixels[p * 4 + c];
      // Compares the linear base value with the merged one at the same exposure, using mid-tones
      // only. For a linear value of 0.2, eb = 2 and o = 0.1 the ratio is 1.
      if (b >= 0.15f && b < 0.85f && o > 0) ratios.push_back(double(lin(b)) / (eb * double(o)));
    }
    // Each channel's curve has its own free constant from pinning g(128), so each needs its own
    // factor; the median ignores outliers such as ghosts. Multiplying by eb brings the output to
    // the base image's brightness.
    const double factor = ratios.empty() ? 1.0 : median64(ratios);
    for (std::size_t p = 0; p < px; ++p)
      out.pixels[p * 4 + c] = static_cast<float>(double(out.pixels[p * 4 + c]) * factor * eb);
  }
  // 7. The dynamic range in stops.
  std::vector<float> ls;
  for (std::size_t p = 0; p < px; p += 13)
    if (out.pixels[p * 4 + 3] > 0) ls.push_back(std::max(luma(&out.pixels[p * 4]), 1e-9f));
  if (!ls.empty()) {
    std::sort(ls.begin(), ls.end(), less32);
    const std::size_t k = ls.size();
    // The ratio of the 99.9th to the 1st percentile, so single extreme pixels do not set the
    // range. With 500 samples these are entries 499 and 5. The floor of 1e-9 above keeps the ratio
    // finite.
    out.stops = std::log2(double(ls[static_cast<std::size_t>(0.999 * double(k))]) / double(ls[k / 100]));
  }
  return out;
}

void tone_map(std::span<float> pixels, std::size_t width, std::size_t height, const ToneMapMethod& method) {
  const std::size_t px = std::min(pixels.size() / 4, width * height);
  if (px == 0) return;
  // The log-average luminance of the visible pixels.
  float K = 1.0f;
  {
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t p = 0; p < px; ++p)
      if (pixels[p * 4 + 3] > 0) sum += std::log(double(std::max(luma(&pixels[p * 4]), 1e-6f))), ++count;
    if (count > 0) K = std::max(static_cast<float>(std::exp(sum / double(count))), 1e-6f);
  }
  const auto encode_all = [&](auto&& scale_of) {
    for (std::size_t p = 0; p < px; ++p) {
      float* q = &pixels[p * 4];
      // The factor must be taken before the loop overwrites q. One factor for all three channels
      // keeps their ratio up to the clamp.
      const float s = scale_of(q);
      for (int c = 0; c < 3; ++c) q[c] = srgb_encode_unclamped(std::clamp(s * q[c], 0.0f, 1.0f));
    }
  };
  if (const auto* local = std::get_if<tone::HdrToning>(&method)) {
    // Brings the log-average to 0.18 before the toning: for K = 0.36 the image is halved.
    const float k = 0.18f / K;
    for (std::size_t p = 0; p < px; ++p)
      for (int c = 0; c < 3; ++c) pixels[p * 4 + std::size_t(c)] *= k;
    tone::hdr_toning(pixels.first(px * 4), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                     *local);
    encode_all([](const float*) { return 1.0f; });
  } else if (const auto* eg = std::get_if<ExposureGamma>(&method)) {
    const float k = std::exp2(eg->exposure);
    // clamp would let a NaN through, so it is replaced first; the lower limit keeps 1 / g finite.
    const float g = std::clamp(std::isnan(eg->gamma) ? 0.1f : eg->gamma, 0.1f, 10.0f);
    for (std::size_t p = 0; p < px; ++p)
      for (int c = 0; c < 3; ++c) {
        float& v = pixels[p * 4 + std::size_t(c)];
        v = std::pow(srgb_encode_unclamped(std::clamp(k * v, 0.0f, 1.0f)), 1.0f / g);
      }
  } else if (std::holds_alternative<HighlightCompression>(method)) {
    const float a = 0.18f / K;
    encode_all([a](const float* q) {
      const float ls = a * luma(q);
      // Compresses the scaled luminance to ls / (1 + ls), so 1 becomes 0.5 and large values
      // approach 1. The result is the factor for the original pixel; near black it is 0 to avoid
      // dividing by ls.
      return ls > 1e-9f ? a * ((ls / (1 + ls)) / ls) : 0.0f;
    });
  } else {
    // Histogram equalisation of log luminance: a pixel's new brightness follows from the share of
    // visible pixels no brighter than its bin.
    std::vector<float> ell(px);
    float lo = std::numeric_limits<float>::max(), hi = -std::numeric_limits<float>::max();
    for (std::size_t p = 0; p < px; ++p) {
      ell[p] = std::log(std::max(luma(&pixels[p * 4]), 1e-7f));
      if (pixels[p * 4 + 3] > 0) lo = std::min(lo, ell[p]), hi = std::max(hi, ell[p]);
    }
    // A flat image has hi = lo, and the floor keeps the divisions by range defined.
    const float range = std::max(hi - lo, 1e-6f);
    std::vector<double> bins(1024, 0.0);
    double total = 0;
    for (std::size_t p = 0; p < px; ++p)
      if (pixels[p * 4 + 3] > 0) {
        const float r = 1023.0f * (ell[p] - lo) / range;
        bins[std::min<std::size_t>(r > 0 ? static_cast<std::size_t>(r) : 0, 1023)] += 1, total += 1;
      }
    std::vector<float> cdf(1024);
    double acc = 0;
    for (std::size_t i = 0; i < 1024; ++i) acc += bins[i], cdf[i] = static_cast<float>(acc / std::max(total, 1.0));
    for (std::size_t p = 0; p < px; ++p) {
      float* q = &pixels[p * 4];
      const float r = std::clamp((ell[p] - lo) / range, 0.0f, 1.0f);
      // The share is taken as an sRGB value and decoded, because the last step encodes again. A
      // grey pixel whose share is 0.5 thus ends near 0.5 in the output.
      const float T = srgb_decode_unclamped(cdf[std::min<std::size_t>(static_cast<std::size_t>(1023.0f * r), 1023)]);
      const float L = std::max(luma(q), 1e-7f);
      // Scaling by T / L moves the luminance to the target and keeps the colour ratios until a
      // channel hits the clamp.
      for (int c = 0; c < 3; ++c) q[c] = srgb_encode_unclamped(std::clamp(T * q[c] / L, 0.0f, 1.0f));
    }
  }
}

}  // namespace brevanto::hdr
