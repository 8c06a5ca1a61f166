/*
 * Blurs an image by a different amount at each pixel. The entry points tilt_shift, iris and field
 * first turn their settings into a map from pixel centre to sigma, then hand it to variable_blur,
 * which mixes a few evenly blurred copies. The maps are built from the context's bounds and take
 * absolute coordinates, so two tiles agree on the amount at any shared position. A largest sigma
 * under 0.3 returns a crop before variable_blur is reached, which keeps its levels apart.
 */
#include "algo/filter/gallery/blur_gallery.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "algo/filter/core/fxutil.hpp"

namespace brevanto::gallery {

// Sides are subtracted in 64 bits so that far-apart coordinates cannot overflow, and an inverted
// rectangle gets side 0. Bounds of 200 x 100 give scale 100; the floor of 1 lets the maps divide
// by it.
GalleryFrame gallery_frame(const Rect& b) {
  const float bw = b.x1 > b.x0 ? static_cast<float>(std::int64_t{b.x1} - b.x0) : 0.0f;
  const float bh = b.y1 > b.y0 ? static_cast<float>(std::int64_t{b.y1} - b.y0) : 0.0f;
  const float scale = bw > 0.0f && bh > 0.0f ? std::max(std::min(bw, bh), 1.0f) : 1.0f;
  return {static_cast<float>(b.x0), static_cast<float>(b.y0), bw, bh, scale};
}

namespace {

constexpr float kDegrees = 0.017453292f;

// NaN becomes 0 (the callers take the largest sigma with NaN passed over).
float sigma_of(float blur) {
  // A NaN fails both comparisons of the clamp and comes through it, hence the test on the result.
  const float s = std::clamp(blur, 0.0f, 500.0f) * 0.6f;
  return std::isnan(s) ? 0.0f : s;
}

}  // namespace

float smooth_step(float e0, float e1, float v) {
  // Equal edges would divide by zero below; v equal to e1 already counts as past the step.
  if (e1 <= e0) return v < e1 ? 0.0f : 1.0f;
  const float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

std::vector<float> variable_blur(const image::Image& image, const Rect& target, bool alpha,
                                 float sigma_max,
                                 parallel::FunctionRef<float(float, float)> amount) {
  const std::size_t c = image.channels;
  if (c == 0 || target.is_empty()) return {};
  const std::size_t iw = image.width(), ih = image.height();
  std::size_t total = 0;
  // The row offsets below rely on the sample count matching the rectangle and channels exactly.
  if (__builtin_mul_overflow(iw * c, ih, &total) || total != image.samples.size()) return {};
  // The target must lie inside the image (the driver reads every tile with its halo).
  if (target.x0 < image.rect.x0 || target.y0 < image.rect.y0 || target.x1 > image.rect.x1 ||
      target.y1 > image.rect.y1)
    return {};
  // Above zero each level doubles the one before: sigma_max 32 gives 0, 1, 2, 4, 8, 16, 32.
  const std::array<float, 7> lv{0.0f,           sigma_max / 32.0f, sigma_max / 16.0f, sigma_max / 8.0f,
                                sigma_max / 4.0f, sigma_max / 2.0f,  sigma_max};
  const std::size_t w = static_cast<std::size_t>(target.width()), h = static_cast<std::size_t>(target.height());
  std::vector<float> u(w * h);
  for (std::size_t n = 0; n < u.size(); ++n) {
    const float px = static_cast<float>(target.x0 + static_cast<std::int64_t>(n % w)) + 0.5f;
    const float py = static_cast<float>(target.y0 + static_cast<std::int64_t>(n / w)) + 0.5f;
    u[n] = std::clamp(amount(px, py), 0.0f, sigma_max);
  }
  // Share of level j in a pixel of amount a. With sigma_max 32 and a = 5, level 4 (sigma 8) gets
  // (5 - 4) / 4 = 0.25, level 3 (sigma 4) gets (8 - 5) / 4 = 0.75 and the others 0. An amount
  // equal to a level puts all its weight there.
  const auto weight = [&](std::size_t j, float a) -> float {
    constexpr float eps = 1e-6f;
    if (j > 0 && lv[j - 1] <= a && a <= lv[j]) return (a - lv[j - 1]) / std::max(lv[j] - lv[j - 1], eps);
    if (j < 6 && lv[j] <= a && a <= lv[j + 1]) return (lv[j + 1] - a) / std::max(lv[j + 1] - lv[j], eps);
    if (j == 6 && a >= lv[6]) return 1.0f;
    return 0.0f;
  };
  std::vector<float> p(image.samples.begin(), image.samples.end());
  // Blurring and mixing premultiplied values keeps the colour of transparent pixels from bleeding
  // into their neighbours.
  image::premultiply(p, c, alpha);
  std::vector<float> acc(w * h * c, 0.0f);
  std::vector<float> scratch;
  const std::size_t ox = static_cast<std::size_t>(std::int64_t{target.x0} - image.rect.x0);
  const std::size_t oy = static_cast<std::size_t>(std::int64_t{target.y0} - image.rect.y0);
  for (std::size_t j = 0; j < 7; ++j) {
    if (!std::any_of(u.begin(), u.end(), [&](float a) { return weight(j, a) > 0.0f; })) continue;
    // Level 0 reads the unblurred image directly. Both sources start at the image's corner, so ox
    // and oy fit either one and only the stride differs.
    const float* src = p.data();
    std::size_t stride = iw;
    if (j > 0) {
      // The block from the image's corner to one reach past the target.
      const auto radii = fxutil::gauss_radii(lv[j]);
      const std::int64_t reach = std::int64_t{radii[0]} + radii[1] + radii[2];
      const std::size_t bw = static_cast<std::size_t>(std::min<std::int64_t>(target.x1 + reach, image.rect.x1) - image.rect.x0);
      const std::size_t bh = static_cast<std::size_t>(std::min<std::int64_t>(target.y1 + reach, image.rect.y1) - image.rect.y0);
      scratch.resize(bw * bh * c);
      // Each level is copied afresh from p, since blurring the previous level's scratch again
      // would add up the sigmas.
      for (std::size_t y = 0; y < bh; ++y)
        std::copy_n(p.data() + y * iw * c, bw * c, scratch.data() + y * bw * c);
      fxutil::gauss_blur_n(scratch, bw, bh, c, lv[j]);
      src = scratch.data();
      stride = bw;
    }
    for (std::size_t n = 0; n < w * h; ++n) {
      const float q = weight(j, u[n]);
      if (!(q > 0.0f)) continue;
      // With w = 10, n = 23 is row 2, column 3 of the target; oy and ox move that to the image's
      // rows and columns.
      const float* s = src + ((n / w + oy) * stride + (n % w + ox)) * c;
      float* o = acc.data() + n * c;
      for (std::size_t k = 0; k < c; ++k) o[k] = o[k] + q * s[k];
    }
  }
  // Must wait until all levels are summed, because the weights mix premultiplied values. A lone
  // channel has no colour to divide.
  if (alpha && c > 1)
    for (std::size_t n = 0; n < w * h; ++n) fxutil::unpremul_px({acc.data() + n * c, c}, true);
  return acc;
}

TiltShiftMap TiltShiftMap::make(const Rect& bounds, float blur, float center_x, float center_y,
                                float angle, float focus, float transition) {
  const GalleryFrame fr = gallery_frame(bounds);
  TiltShiftMap m;
  m.cx = fr.x0 + fr.bw * center_x;
  m.cy = fr.y0 + fr.bh * center_y;
  const float theta = angle * kDegrees;
  m.sin_t = std::sin(theta);
  m.cos_t = std::cos(theta);
  m.sigma = sigma_of(blur);
  // std::max would return a NaN given as its first argument, so NaN is caught beforehand.
  m.lo = std::isnan(focus) ? 0.0f : std::max(focus, 0.0f);
  m.hi = m.lo + (std::isnan(transition) ? 0.001f : std::max(transition, 0.001f));
  m.scale = fr.scale;
  return m;
}

float TiltShiftMap::operator()(float px, float py) const {
  // (sin_t, cos_t) is the unit normal of the focus line, horizontal at angle 0. At scale 100,
  // focus 0.1 and transition 0.2, a pixel 20 away has d = 0.2, halfway up the ramp, and gets half
  // the sigma.
  const float d = std::abs((px - cx) * sin_t + (py - cy) * cos_t) / scale;
  return sigma * smooth_step(lo, hi, d);
}

IrisMap IrisMap::make(const Rect& bounds, std::span<const IrisPin> pins) {
  const GalleryFrame fr = gallery_frame(bounds);
  IrisMap m;
  for (const IrisPin& pin : pins) {
    // fmax ignores a NaN operand, so a pin with a NaN blur leaves the maximum alone.
    m.sigma_max = std::fmax(m.sigma_max, std::clamp(pin.blur, 0.0f, 500.0f) * 0.6f);
    const float theta = std::isfinite(pin.angle) ? pin.angle * kDegrees : 0.0f;
    // Values follow the field order of Pin. A NaN or non-positive radius becomes 0.001, so
    // operator() never divides by zero, and roundness 50 gives exponent 5. Feather stays below 1,
    // the outer edge of the ramp.
    m.pins.push_back({fr.x0 + fr.bw * pin.x, fr.y0 + fr.bh * pin.y, std::fmax(pin.radiusX, 0.001f) * fr.scale,
                      std::fmax(pin.radiusY, 0.001f) * fr.scale, std::sin(theta), std::cos(theta),
                      2.0f + 6.0f * std::clamp(pin.roundness, 0.0f, 100.0f) / 100.0f,
                      std::clamp(pin.feather, 0.0f, 0.999f), std::clamp(pin.blur, 0.0f, 500.0f) * 0.6f});
  }
  return m;
}

float IrisMap::operator()(float px, float py) const {
  // If every pin is passed over, this huge value is returned and variable_blur clamps it to
  // sigma_max.
  float best = std::numeric_limits<float>::max();
  for (const Pin& q : pins) {
    const float dx = px - q.cx, dy = py - q.cy;
    const float uu = dx * q.cos_t + dy * q.sin_t, vv = dy * q.cos_t - dx * q.sin_t;
    const float a = uu / q.rx, b = vv / q.ry;
    float r;
    // Outside the pin's bounding box the pixel is outside the shape for any exponent, so the
    // powers are skipped.
    if (std::abs(a) >= 1.0f || std::abs(b) >= 1.0f) {
      r = std::numeric_limits<float>::infinity();
    } else if (std::abs(q.p - 2.0f) < 0.001f) {
      r = std::sqrt(a * a + b * b);
    } else {
      // A larger exponent fills the corners: a = b = 0.6 gives r = 0.85 at exponent 2 but 0.65 at
      // 8.
      r = std::pow(std::pow(std::abs(a), q.p) + std::pow(std::abs(b), q.p), 1.0f / q.p);
    }
    // A NaN radius counts as outside, so such a pin cannot sharpen anything.
    if (!std::isfinite(r)) r = std::numeric_limits<float>::infinity();
    const float amount = q.sigma * smooth_step(q.f, 1.0f, r);
    if (amount < best) best = amount;  // a NaN amount is passed over
  }
  return best;
}

FieldMap FieldMap::make(const Rect& bounds, std::span<const FieldPin> pins) {
  const GalleryFrame fr = gallery_frame(bounds);
  FieldMap m;
  for (const FieldPin& pin : pins) {
    m.sigma_max = std::fmax(m.sigma_max, std::clamp(pin.blur, 0.0f, 500.0f) * 0.6f);
    m.pins.push_back({fr.x0 + fr.bw * pin.x, fr.y0 + fr.bh * pin.y, std::clamp(pin.blur, 0.0f, 500.0f) * 0.6f});
  }
  return m;
}

float FieldMap::operator()(float px, float py) const {
  float num = 0.0f, den = 0.0f;
  for (const Pin& q : pins) {
    const float dx = px - q.cx, dy = py - q.cy;
    // The added 1 caps the weight at 1 on the pin itself. Sigmas 0 and 30 at distances 0 and 3
    // weigh 1 and 0.1, giving 3 / 1.1 = 2.7.
    const float wi = 1.0f / (1.0f + dx * dx + dy * dy);
    num = num + q.sigma * wi;
    den = den + wi;
  }
  // Needs at least one pin, or this is 0 / 0; field() returns earlier for none.
  return num / den;
}

std::vector<float> tilt_shift(const image::Image& image, const Rect& target,
                              const KernelContext& context, float blur, float center_x,
                              float center_y, float angle, float focus, float transition) {
  const TiltShiftMap map =
      TiltShiftMap::make(context.bounds, blur, center_x, center_y, angle, focus, transition);
  if (image.channels == 0 || target.is_empty()) return {};
  // Sigma 0.3 corresponds to a blur value of 0.5.
  if (map.sigma < 0.3f) return image.crop(target);
  return variable_blur(image, target, context.alpha, map.sigma, map);
}

std::vector<float> iris(const image::Image& image, const Rect& target,
                        const KernelContext& context, std::span<const IrisPin> pins) {
  if (pins.empty()) return image.crop(target);
  const IrisMap map = IrisMap::make(context.bounds, pins);
  if (map.sigma_max < 0.3f) return image.crop(target);
  if (image.channels == 0 || target.is_empty()) return {};
  return variable_blur(image, target, context.alpha, map.sigma_max, map);
}

std::vector<float> field(const image::Image& image, const Rect& target,
                         const KernelContext& context, std::span<const FieldPin> pins) {
  if (pins.empty()) return image.crop(target);
  const FieldMap map = FieldMap::make(context.bounds, pins);
  if (image.channels == 0 || target.is_empty()) return {};
  if (map.sigma_max < 0.3f) return image.crop(target);
  return variable_blur(image, target, context.alpha, map.sigma_max, map);
}

}  // namespace brevanto::gallery
