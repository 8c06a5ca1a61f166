#include "algo/filter/gallery/motion_gallery.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/gallery/blur_gallery.hpp"

namespace brevanto::gallery {

namespace {

constexpr float kDeg = 0.017453292f;

// Mean of the accumulated samples, unpremultiplied.
void finish_mean(std::span<float> acc, float n, bool alpha) {
  for (float& v : acc) v /= n;
  fxutil::unpremul_px(acc, alpha);
}

std::vector<float> spin_with(const image::Image& image, const Rect& target,
                             const KernelContext& context, std::span<const SpinPin> pins,
                             bool use_plans) {
  std::vector<float> out = image.crop(target);
  const std::size_t c = image.channels;
  const Rect k = Rect::intersect(image.rect, context.bounds);
  if (k.is_empty() || pins.empty() || c == 0 || c > 8) return out;
  const auto plans = use_plans ? spin_plan::prepare(pins) : std::nullopt;
  const GalleryFrame fr = gallery_frame(context.bounds);
  const std::size_t w = static_cast<std::size_t>(target.width());
  for (std::int64_t y = target.y0; y < target.y1; ++y)
    for (std::int64_t x = target.x0; x < target.x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      for (std::size_t pi = 0; pi < pins.size(); ++pi) {
        const SpinPin& pin = pins[pi];
        const float cx = fr.x0 + fr.bw * pin.x, cy = fr.y0 + fr.bh * pin.y;
        const float th = std::isfinite(pin.angle) ? pin.angle * kDeg : 0.0f;
        const float st = std::sin(th), ct = std::cos(th);
        const float dx = px - cx, dy = py - cy;
        const float u = dx * ct + dy * st, v = dy * ct - dx * st;
        const float rx = std::fmax(pin.radiusX, 0.001f) * fr.scale, ry = std::fmax(pin.radiusY, 0.001f) * fr.scale;
        const float a = u / rx, b = v / ry;
        float r = std::sqrt(a * a + b * b);
        if (!std::isfinite(r)) r = std::numeric_limits<float>::infinity();
        if (!(r < 1.0f)) continue;
        const float phi = std::clamp(pin.blurAngle, 0.0f, 360.0f) * kDeg;
        const float rho = std::fmax(std::fmax(pin.radiusX, pin.radiusY) * r * fr.scale, 0.0f);
        std::size_t n = 2;
        if (std::isfinite(rho) && std::isfinite(phi))
          n = static_cast<std::size_t>(std::clamp(std::ceil(phi * rho * 0.5f), 2.0f, 64.0f));
        std::array<float, 8> acc{};
        const bool planned = plans && pi < plans->size() &&
                             spin_plan::run_start(n) + n <= (*plans)[pi].pairs.size();
        for (std::size_t j = 0; j < n; ++j) {
          float s, co;
          if (planned) {
            s = (*plans)[pi].pairs[spin_plan::run_start(n) + j][0];
            co = (*plans)[pi].pairs[spin_plan::run_start(n) + j][1];
          } else {
            const float pj = phi * (static_cast<float>(j) / static_cast<float>(n - 1) - 0.5f);
            s = std::sin(pj);
            co = std::cos(pj);
          }
          const float a2 = a * co - b * s, b2 = a * s + b * co;
          const float ox = pin.radiusX * fr.scale * a2, oy = pin.radiusY * fr.scale * b2;
          fxutil::add_sample_premul(image, k, context.alpha, std::span<float>(acc.data(), c),
                                    cx + ox * ct - oy * st, cy + ox * st + oy * ct);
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
  return spin_with(image, target, context, pins, true);
}

std::vector<float> spin_unplanned(const image::Image& image, const Rect& target,
                                  const KernelContext& context, std::span<const SpinPin> pins) {
  return spin_with(image, target, context, pins, false);
}

}  // namespace brevanto::gallery
