#include "algo/filter/gallery/motion_gallery.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "algo/filter/core/fxutil.hpp"
#include "base/numeric.hpp"
#include "algo/filter/gallery/blur_gallery.hpp"

namespace brevanto::gallery {

namespace {

constexpr float kDeg = 0.017453292f;

// Mean of the accumulated samples, unpremultiplied.
void finish_mean(std::span<float> acc, float n, bool alpha) {
  for (float& v : acc) v /= n;
  fxutil::unpremul_px(acc, alpha);
}

// One bilinear sample added to `acc` by the rule of fxutil::add_sample_premul, for images of
// C channels (1 to 5) with the channel loops unrolled: the same operations in the same
// order, so the same bits. `area` is not empty.
template <std::size_t C>
inline void spin_sample(const image::Image& image, const Rect& area, bool alpha, float* acc, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  const float sx = std::clamp(x - 0.5f, static_cast<float>(area.x0), static_cast<float>(area.x1 - 1));
  const float sy = std::clamp(y - 0.5f, static_cast<float>(area.y0), static_cast<float>(area.y1 - 1));
  // floor without a library call: |s| <= 2^31 here, so the 64-bit truncation is exact.
  const auto floor_of = [](float v) {
    const auto t = static_cast<float>(static_cast<std::int64_t>(v));
    return t > v ? t - 1.0f : t;
  };
  const std::int32_t ix = sat_i32(floor_of(sx)), iy = sat_i32(floor_of(sy));
  const std::int32_t ix1 = std::min(ix + 1, area.x1 - 1), iy1 = std::min(iy + 1, area.y1 - 1);
  const float fx = sx - static_cast<float>(ix), fy = sy - static_cast<float>(iy);
  const std::int32_t tx[4] = {ix, ix1, ix, ix1}, ty[4] = {iy, iy, iy1, iy1};
  const float tw[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  const std::size_t width = image.width();
  for (int i = 0; i < 4; ++i) {
    const float w = tw[i];
    if (!(w > 0.0f)) continue;
    const float* px = image.samples.data() + (static_cast<std::size_t>(ty[i] - image.rect.y0) * width +
                                              static_cast<std::size_t>(tx[i] - image.rect.x0)) * C;
    if (!alpha || C < 2) {
      for (std::size_t k = 0; k < C; ++k) acc[k] += w * px[k];
      continue;
    }
    const float a = px[C - 1];
    for (std::size_t k = 0; k + 1 < C; ++k) acc[k] += w * a * px[k];
    acc[C - 1] += w * a;
  }
}

// A pin's values that do not depend on the pixel.
struct SpinPinFrame {
  float cx, cy, st, ct, rx, ry, phi, sx, sy, big;
};

// C = 1 .. 5: the unrolled sampler; C = 0: fxutil::add_sample_premul for any count (the
// rule itself, taken by spin_unplanned and by images of six to eight channels).
template <std::size_t C>
std::vector<float> spin_with(const image::Image& image, const Rect& target,
                             const KernelContext& context, std::span<const SpinPin> pins,
                             bool use_plans) {
  std::vector<float> out = image.crop(target);
  const std::size_t c = image.channels;
  const Rect k = Rect::intersect(image.rect, context.bounds);
  if (k.is_empty() || pins.empty() || c == 0 || c > 8) return out;
  const auto plans = use_plans ? spin_plan::prepare(pins) : std::nullopt;
  const GalleryFrame fr = gallery_frame(context.bounds);
  std::vector<SpinPinFrame> frames;
  frames.reserve(pins.size());
  for (const SpinPin& pin : pins) {
    const float th = std::isfinite(pin.angle) ? pin.angle * kDeg : 0.0f;
    frames.push_back({fr.x0 + fr.bw * pin.x, fr.y0 + fr.bh * pin.y, std::sin(th), std::cos(th),
                      std::fmax(pin.radiusX, 0.001f) * fr.scale, std::fmax(pin.radiusY, 0.001f) * fr.scale,
                      std::clamp(pin.blurAngle, 0.0f, 360.0f) * kDeg, pin.radiusX * fr.scale, pin.radiusY * fr.scale,
                      std::fmax(pin.radiusX, pin.radiusY)});
  }
  const std::size_t w = static_cast<std::size_t>(target.width());
  for (std::int64_t y = target.y0; y < target.y1; ++y)
    for (std::int64_t x = target.x0; x < target.x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      for (std::size_t pi = 0; pi < pins.size(); ++pi) {
        const SpinPinFrame& f = frames[pi];
        const float dx = px - f.cx, dy = py - f.cy;
        const float u = dx * f.ct + dy * f.st, v = dy * f.ct - dx * f.st;
        const float a = u / f.rx, b = v / f.ry;
        float r = std::sqrt(a * a + b * b);
        if (!std::isfinite(r)) r = std::numeric_limits<float>::infinity();
        if (!(r < 1.0f)) continue;
        const float phi = f.phi;
        const float rho = std::fmax(f.big * r * fr.scale, 0.0f);
        std::size_t n = 2;
        if (std::isfinite(rho) && std::isfinite(phi))
          n = static_cast<std::size_t>(std::clamp(std::ceil(phi * rho * 0.5f), 2.0f, 64.0f));
        std::array<float, 8> acc{};
        const bool planned = plans && pi < plans->size() &&
                             spin_plan::run_start(n) + n <= (*plans)[pi].pairs.size();
        const std::array<float, 2>* run = planned ? (*plans)[pi].pairs.data() + spin_plan::run_start(n) : nullptr;
        for (std::size_t j = 0; j < n; ++j) {
          float s, co;
          if (run != nullptr) {
            s = run[j][0];
            co = run[j][1];
          } else {
            const float pj = phi * (static_cast<float>(j) / static_cast<float>(n - 1) - 0.5f);
            s = std::sin(pj);
            co = std::cos(pj);
          }
          const float a2 = a * co - b * s, b2 = a * s + b * co;
          const float ox = f.sx * a2, oy = f.sy * b2;
          const float qx = f.cx + ox * f.ct - oy * f.st, qy = f.cy + ox * f.st + oy * f.ct;
          if constexpr (C == 0)
            fxutil::add_sample_premul(image, k, context.alpha, std::span<float>(acc.data(), c), qx, qy);
          else
            spin_sample<C>(image, k, context.alpha, acc.data(), qx, qy);
        }
        finish_mean(std::span<float>(acc.data(), c), static_cast<float>(n), context.alpha);
        const float t = std::clamp((r - 0.85f) / 0.14999998f, 0.0f, 1.0f);
        const float fade = 1.0f - t * t * (3.0f - 2.0f * t);
        float* o = out.data() + (static_cast<std::size_t>(y - target.y0) * w + static_cast<std::size_t>(x - target.x0)) * c;
        for (std::size_t q = 0; q < c; ++q) o[q] = o[q] + fade * (acc[q] - o[q]);
        break;
      }
    }
  return out;
}

}  // namespace

std::vector<float> path(const image::Image& image, const Rect& target,
                        const KernelContext& context, std::span<const BlurPath> paths) {
  struct Segment {
    std::size_t path;
    float ax, ay, bx, by, t0, t1;
  };
  const GalleryFrame fr = gallery_frame(context.bounds);
  std::vector<Segment> segs;
  for (std::size_t pi = 0; pi < paths.size(); ++pi) {
    const auto& pts = paths[pi].points;
    if (pts.size() < 2) continue;
    std::vector<std::array<float, 2>> px;
    for (const auto& p : pts) px.push_back({fr.x0 + fr.bw * p[0], fr.y0 + fr.bh * p[1]});
    std::vector<float> upto{0.0f};
    for (std::size_t i = 0; i + 1 < px.size(); ++i)
      upto.push_back(upto.back() + std::hypot(px[i + 1][0] - px[i][0], px[i + 1][1] - px[i][1]));
    const float len = std::fmax(upto.back(), 0.001f);
    for (std::size_t i = 0; i + 1 < px.size(); ++i)
      segs.push_back({pi, px[i][0], px[i][1], px[i + 1][0], px[i + 1][1], upto[i] / len, upto[i + 1] / len});
  }
  std::vector<float> out = image.crop(target);
  const std::size_t c = image.channels;
  const Rect k = Rect::intersect(image.rect, context.bounds);
  if (k.is_empty() || segs.empty() || c == 0 || c > 8) return out;
  const std::size_t w = static_cast<std::size_t>(target.width());
  for (std::int64_t y = target.y0; y < target.y1; ++y)
    for (std::int64_t x = target.x0; x < target.x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      float dxs = 0, dys = 0, ws = 0, vs = 0;
      for (const Segment& s : segs) {
        const float dx = s.bx - s.ax, dy = s.by - s.ay, ex = px - s.ax, ey = py - s.ay;
        const float l2 = std::fmax(dx * dx + dy * dy, 1e-6f);
        const float u = std::clamp((ex * dx + ey * dy) / l2, 0.0f, 1.0f);
        const float qx = ex - u * dx, qy = ey - u * dy;
        const float wt = 1.0f / (1.0f + (qx * qx + qy * qy));
        const float sl = std::sqrt(l2);
        dxs = dxs + wt * dx / sl;
        dys = dys + wt * dy / sl;
        ws = ws + wt;
        const BlurPath& bp = paths[s.path];
        vs = vs + wt * std::abs(bp.speed) *
                      (1.0f - (std::clamp(bp.taper, 0.0f, 100.0f) / 100.0f) * (s.t0 + u * (s.t1 - s.t0)));
      }
      const float r = vs / ws;
      if (!(r >= 0.5f)) continue;
      const float sn = std::sqrt(dxs * dxs + dys * dys);
      if (!(sn >= 1e-6f)) continue;
      const std::size_t n = static_cast<std::size_t>(std::clamp(std::ceil(r / 1.5f) + 1.0f, 2.0f, 64.0f));
      const float ux = dxs / sn, uy = dys / sn;
      std::array<float, 8> acc{};
      for (std::size_t i = 0; i < n; ++i) {
        const float xx = r * (static_cast<float>(i) / static_cast<float>(n - 1) - 0.5f);
        fxutil::add_sample_premul(image, k, context.alpha, std::span<float>(acc.data(), c), px + ux * xx, py + uy * xx);
      }
      finish_mean(std::span<float>(acc.data(), c), static_cast<float>(n), context.alpha);
      std::copy_n(acc.begin(), c,
                  out.begin() + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(y - target.y0) * w +
                                                             static_cast<std::size_t>(x - target.x0)) * c));
    }
  return out;
}

namespace spin_plan {

std::optional<std::vector<Plan>> prepare(std::span<const SpinPin> pins) {
  if (pins.size() > kMaxPins) return std::nullopt;
  try {
    std::vector<Plan> plans;
    plans.reserve(pins.size());
    for (const SpinPin& pin : pins) {
      const float beta = std::clamp(pin.blurAngle, 0.0f, 360.0f) * kDeg;
      Plan p;
      p.pairs.reserve(kPairs);
      for (std::size_t n = 2; n <= 64; ++n)
        for (std::size_t k = 0; k < n; ++k) {
          const float a = beta * (static_cast<float>(k) / static_cast<float>(n - 1) - 0.5f);
          p.pairs.push_back({std::sin(a), std::cos(a)});
        }
      plans.push_back(std::move(p));
    }
    return plans;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace spin_plan

std::vector<float> spin(const image::Image& image, const Rect& target,
                        const KernelContext& context, std::span<const SpinPin> pins) {
  switch (image.channels) {
    case 1: return spin_with<1>(image, target, context, pins, true);
    case 2: return spin_with<2>(image, target, context, pins, true);
    case 3: return spin_with<3>(image, target, context, pins, true);
    case 4: return spin_with<4>(image, target, context, pins, true);
    case 5: return spin_with<5>(image, target, context, pins, true);
    default: return spin_with<0>(image, target, context, pins, true);
  }
}

std::vector<float> spin_unplanned(const image::Image& image, const Rect& target,
                                  const KernelContext& context, std::span<const SpinPin> pins) {
  return spin_with<0>(image, target, context, pins, false);
}

}  // namespace brevanto::gallery
