// The stages that look at neighbourhoods: dehaze (a dark-channel haze model estimated on a
// proxy grid of at most 768 cells along the longer side), detail (guided luminance noise
// reduction, blurred colour differences, unsharp masking with a halo limit and an edge
// mask) and the superellipse vignette.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "algo/camera_raw/develop.hpp"
#include "algo/camera_raw/filters.hpp"
#include "algo/camera_raw/stage_math.hpp"
#include "algo/photo_util/par_rows.hpp"

namespace brevanto::camera_raw {

using namespace stage;

// Haze is modelled as v = J·T + A·(1 − T), with A the haze colour and T the transmission. The
// proxy grid supplies both, and the last step inverts the formula for each pixel. The pixels are
// changed in place, so everything read from them must be gathered before that step starts.
void dehaze(std::span<Rgba> pixels, std::size_t width, std::size_t height, float amount) {
  if (width == 0 || height == 0) return;
  // 1. and 2. The proxy grid and its colours.
  const std::size_t f = std::max<std::size_t>((std::max(width, height) + 767) / 768, 1);
  // Rounded up, so the last column or row may cover fewer pixels than the others. 6000 × 4000
  // pixels give f = 6767 / 768 = 8 and a grid of 750 × 500 cells.
  const std::size_t sw = (width + f - 1) / f, sh = (height + f - 1) / f, n = sw * sh;
  std::vector<std::array<float, 3>> cell(n, {0, 0, 0});
  std::vector<std::uint32_t> count(n, 0);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      const Rgba& p = pixels[y * width + x];
      auto& c = cell[(y / f) * sw + x / f];
      for (int k = 0; k < 3; ++k) c[k] += clampf(p[k], 0.0f, 1.0f);
      ++count[(y / f) * sw + x / f];
    }
  for (std::size_t i = 0; i < n; ++i) {
    const float k = static_cast<float>(std::max<std::uint32_t>(count[i], 1));
    for (float& v : cell[i]) v /= k;
  }
  // 3. and 4. The dark channel.
  const std::size_t pr = std::max<std::size_t>(std::max(sw, sh) / 60, 2);
  Plane d0(n);
  for (std::size_t i = 0; i < n; ++i) d0[i] = std::min({cell[i][0], cell[i][1], cell[i][2]});
  const Plane dark = min_filter(d0, sw, sh, pr);
  // 5. The haze colour: the mean of the k cells with the largest dark values.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Being stable, the sort keeps cells with equal keys in index order, so ties always pick the
  // same cells.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return total_key(dark[a]) > total_key(dark[b]);
  });
  // One cell in a thousand, at least one: 375000 cells give k = 375.
  const std::size_t k = std::max<std::size_t>(n / 1000, 1);
  const float kf = static_cast<float>(k);
  float A[3] = {0, 0, 0};
  for (std::size_t j = 0; j < k; ++j)
    for (int c = 0; c < 3; ++c) A[c] += cell[order[j]][c] / kf;
  // A is a divisor below, so it gets a floor. Written this way round, the test also turns a NaN
  // into 0.2.
  for (float& a : A) a = a > 0.2f ? a : 0.2f;
  // 6. to 8. The transmission, refined by the guided filter on the proxy's grey.
  Plane nd(n), grey(n);
  for (std::size_t i = 0; i < n; ++i) {
    nd[i] = std::min({cell[i][0] / A[0], cell[i][1] / A[1], cell[i][2] / A[2]});
    grey[i] = luma(cell[i][0], cell[i][1], cell[i][2]);
  }
  const Plane dn = min_filter(nd, sw, sh, pr);
  Plane t_raw(n);
  // A cell brighter than A in all three channels has dn above 1, which can push this below zero.
  // The clamp of T at the end takes care of that.
  for (std::size_t i = 0; i < n; ++i) t_raw[i] = 1.0f - 0.95f * dn[i];
  const Plane t = guided(grey, t_raw, sw, sh, 2 * pr, 0.001f);
  // 9. Application.
  const float ff = static_cast<float>(f);
  const float xmax = static_cast<float>(sw - 1), ymax = static_cast<float>(sh - 1);
  rows(pixels, width, [&](std::size_t y, std::span<Rgba> row) {
    // Maps pixel centres to cell centres. With f = 8, row 12 gives 12.5 / 8 − 0.5 = 1.0625: cell
    // row 1 with weight 0.0625 for row 2. Row 0 would give −0.4375 and is held at 0.
    const float gy = clampf((static_cast<float>(y) + 0.5f) / ff - 0.5f, 0.0f, ymax);
    const auto y0 = static_cast<std::size_t>(std::floor(gy));
    const std::size_t y1 = std::min(y0 + 1, sh - 1);
    const float fy = gy - static_cast<float>(y0);
    for (std::size_t x = 0; x < row.size(); ++x) {
      const float gx = clampf((static_cast<float>(x) + 0.5f) / ff - 0.5f, 0.0f, xmax);
      const auto x0 = static_cast<std::size_t>(std::floor(gx));
      const std::size_t x1 = std::min(x0 + 1, sw - 1);
      const float fx = gx - static_cast<float>(x0);
      const float top = t[y0 * sw + x0] + fx * (t[y0 * sw + x1] - t[y0 * sw + x0]);
      const float bottom = t[y1 * sw + x0] + fx * (t[y1 * sw + x1] - t[y1 * sw + x0]);
      // The lower limit keeps the division by T from amplifying a difference to A more than
      // tenfold.
      const float T = clampf(top + fy * (bottom - top), 0.1f, 1.0f);
      Rgba& p = row[x];
      for (int c = 0; c < 3; ++c) {
        const float v = p[c];
        // With A = 0.8, v = 0.6 and T = 0.5, an amount of 1 gives 0.8 − 0.2 / 0.5 = 0.4. An amount
        // of −1 moves v towards A by 0.5 · (1 − 0.25) = 0.375 of the gap, to 0.675; the smaller T
        // is, the stronger the added haze.
        if (amount >= 0.0f)
          p[c] = v + amount * (A[c] + (v - A[c]) / T - v);
        else
          p[c] = v + (A[c] - v) * (-amount) * 0.5f * (1.0f - 0.5f * T);
      }
    }
  });
}

// Works on luma and two colour differences, and writes the pixels only at the end. Noise reduction
// comes before sharpening, so that the sharpener does not amplify noise that is about to be
// removed. ps scales the filter sizes.
void detail(std::span<Rgba> pixels, std::size_t width, std::size_t height, const CameraRaw& s,
            float ps) {
  // The negated comparisons treat a NaN amount as switched off.
  if (!(s.noise_luminance > 0) && !(s.noise_color > 0) && !(s.sharpen_amount > 0)) return;
  const std::size_t n = width * height;
  const std::size_t maxdim = std::max(width, height);
  const float maxdim_f = static_cast<float>(maxdim);
  // 1. Split.
  Plane Y(n), Cb(n), Cr(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Rgba& p = pixels[i];
    Y[i] = luma(p[0], p[1], p[2]);
    Cb[i] = p[2] - Y[i];
    Cr[i] = p[0] - Y[i];
  }
  // 2. Luminance noise reduction.
  if (s.noise_luminance > 0) {
    const float nl = s.noise_luminance / 100.0f;
    const float rf = std::round(ps * (1.0f + 3.0f * nl));
    // With ps = 1 and nl = 0.5, rf is round(2.5) = 3. The test rf > 0 also keeps a NaN out of the
    // integer conversion, and the radius never falls below 1 unless the image is empty.
    const std::size_t radius =
        std::min(std::max<std::size_t>(rf > 0 ? static_cast<std::size_t>(rf) : 0, 1), maxdim);
    const float q = 0.06f * nl;
    // Y guides itself: where its local variance is well below the last argument it is smoothed,
    // and where it is well above, as at edges, it is kept. nl = 0.5 gives 0.03² plus a small term
    // that keeps the value positive.
    const Plane Ys = guided(Y, Y, width, height, radius, q * q + 0.000001f);
    // Even a detail of 100 brings back only half of what the filter removed.
    const float keep = s.noise_luminance_detail / 100.0f * 0.5f;
    for (std::size_t i = 0; i < n; ++i) Y[i] = Ys[i] + (Y[i] - Ys[i]) * keep;
  }
  // 3. Colour noise reduction.
  if (s.noise_color > 0) {
    const float sigma =
        std::min(std::fmax(ps * s.noise_color / 100.0f * 6.0f, 0.3f), std::max(maxdim_f, 0.3f));
    const Plane Cbs = gauss(Cb, width, height, sigma), Crs = gauss(Cr, width, height, sigma);
    const float k = s.noise_color_detail / 100.0f * 0.3f;
    for (std::size_t i = 0; i < n; ++i) {
      Cb[i] = Cbs[i] + (Cb[i] - Cbs[i]) * k;
      Cr[i] = Crs[i] + (Cr[i] - Crs[i]) * k;
    }
  }
  // 4. Sharpening.
  if (s.sharpen_amount > 0) {
    const float sigma = std::min(std::fmax(ps * clampf(s.sharpen_radius, 0.5f, 3.0f), 0.3f),
                                 std::max(maxdim_f, 0.3f));
    const Plane Yb = gauss(Y, width, height, sigma);
    Plane mask;
    if (s.sharpen_masking > 0) {
      // The gradient is taken from a blurred copy, so that fine grain does not register as edges.
      const Plane Ym = gauss(Y, width, height, std::fmax(ps, 0.5f));
      mask = edge_mask(Ym, width, height, s.sharpen_masking / 100.0f * 0.08f);
    }
    // Below a detail of −10 the halo limit would turn negative: it stops at 0.
    const float lim = std::fmax(0.03f + 0.3f * s.sharpen_detail / 100.0f, 0.0f);
    const float hw = 0.5f + 0.5f * s.sharpen_detail / 100.0f;
    const float gain = 1.2f * s.sharpen_amount / 100.0f;
    for (std::size_t i = 0; i < n; ++i) {
      const float m = mask.empty() ? 1.0f : mask[i];
      // The difference is limited before the gain. With detail 0 and amount 100, a pixel moves by
      // at most 0.03 · 0.5 · 1.2 = 0.018; with detail 100, by 0.33 · 1 · 1.2 = 0.396.
      Y[i] = Y[i] + hw * clampf(Y[i] - Yb[i], -lim, lim) * gain * m;
    }
  }
  // 5. Recombine.
  for (std::size_t i = 0; i < n; ++i) {
    Rgba& p = pixels[i];
    const float R = Y[i] + Cr[i], B = Y[i] + Cb[i];
    p[0] = R;
    p[2] = B;
    // Solves Y = 0.2126 R + 0.7152 G + 0.0722 B for green, so a change in the colour differences
    // alone leaves the luma as it was.
    p[1] = (Y[i] - 0.2126f * R - 0.0722f * B) / 0.7152f;
  }
}

void vignette(std::span<Rgba> pixels, std::size_t width, std::size_t height, const CameraRaw& s) {
  if (s.vignette_amount == 0) return;
  const float amount = s.vignette_amount / 100.0f;
  const float rho = clampf(s.vignette_roundness, -100, 100) / 100.0f;
  const float mu = clampf(s.vignette_midpoint, 0, 100) / 100.0f;
  const float phi = clampf(s.vignette_feather, 0, 100) / 100.0f;
  const float eta = clampf(s.vignette_highlights, 0, 100) / 100.0f;
  const float cx = static_cast<float>(width) / 2.0f, cy = static_cast<float>(height) / 2.0f;
  const float lo = std::min(cx, cy), hi = std::max(cx, cy);
  // At roundness 0 the half-axes follow the frame, at 1 they form a circle on the shorter side.
  // For 3000 × 2000 and rho = 0.5, e is 1250, giving half-axes of 1250 and 1000.
  const float e = lo + (hi - lo) * (1.0f - rho);
  float ax, ay;
  if (rho < 0) {
    ax = cx, ay = cy;
  } else {
    ax = cx < cy ? cx : e;
    ay = cy > cx ? e : cy;
  }
  // An exponent of 2 is an ellipse; negative roundness raises it to as much as 8, close to a
  // rectangle.
  const float p = 2.0f + 6.0f * std::fmax(-rho, 0.0f);
  const float r0 = 1.0f - 0.8f * mu;
  const float inner = r0 * (1.0f - phi / 2.0f);
  // The added 0.02 keeps outer above inner when the feather is 0; otherwise the falloff below
  // would divide by zero. mu = phi = 0.5 gives r0 = 0.6, inner = 0.45 and outer = 0.82.
  const float outer = r0 + phi / 2.0f * (1.4f - r0) + 0.02f;
  const bool paint = s.vignette_style == "paintOverlay";
  const bool color_priority = s.vignette_style == "colorPriority";
  rows(pixels, width, [&](std::size_t y, std::span<Rgba> row) {
    const float dy = std::pow(std::fabs((static_cast<float>(y) + 0.5f - cy) / ay), p);
    for (std::size_t x = 0; x < row.size(); ++x) {
      const float dx = std::pow(std::fabs((static_cast<float>(x) + 0.5f - cx) / ax), p);
      const float d = std::pow(dx + dy, 1.0f / p);
      const float F = smoothstep(clampf((d - inner) / (outer - inner), 0.0f, 1.0f));
      if (!(F > 0.0f)) continue;
      Rgba& px = row[x];
      const float L = clampf(luma(px[0], px[1], px[2]), 0.0f, 1.0f);
      if (paint) {
        const float w = F * std::fabs(amount);
        const float N = amount < 0 ? 0.0f : 1.0f;
        for (int c = 0; c < 3; ++c) px[c] = px[c] + w * (N - px[c]);
        continue;
      }
      // The amount acts in stops: at full falloff, −1 multiplies by 1/4 and +1 by 4.
      float M = std::exp2(2.0f * amount * F);
      // When darkening, pixels with a luma above 0.6 have their factor pulled back towards 1, the
      // more so the brighter they are.
      if (amount < 0 && eta > 0)
        M = M + (1.0f - M) * smoothstep(clampf((L - 0.6f) / (1.0f - 0.6f), 0.0f, 1.0f)) * eta;
      if (color_priority) {
        // Adding one offset to all three channels keeps the differences between them, which the
        // multiplication in the other branch would scale too.
        const float add = L * M - L;
        for (int c = 0; c < 3; ++c) px[c] += add;
      } else {
        for (int c = 0; c < 3; ++c) px[c] *= M;
      }
    }
  });
}

}  // namespace brevanto::camera_raw
