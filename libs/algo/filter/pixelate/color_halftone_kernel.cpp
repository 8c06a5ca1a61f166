#include "algo/filter/pixelate/color_halftone_kernel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "algo/filter/core/context.hpp"
#include "color/pixel.hpp"

namespace brevanto::pixelate {

namespace screen {

constexpr std::size_t kMaxColour = 8;
// At most this many cells per channel are cached; beyond it radii are computed each time.
constexpr std::int64_t kMaxCells = 262144;
constexpr float kPi = 3.1415927f;

// A float as a whole number clamped to about 2^40, NaN giving 0: beyond any window, and far
// from overflowing the 64-bit arithmetic the cell indices use.
std::int64_t floor_sat(float v) {
  if (!(v == v)) return 0;
  const double f = std::floor(std::clamp(static_cast<double>(v), -1.0e12, 1.0e12));
  return static_cast<std::int64_t>(f);
}

// Everything one channel's dots need: the valid window, the grid pitch and the rotation.
struct Dots {
  const image::Image& in;
  Rect valid;  // source window within bounds, not empty
  PixelFormat lab;
  bool is_lab, cmyk, alpha;
  std::size_t channels;
  float c, q, ox, oy;

  // The pixel under (x, y), each coordinate clamped into the valid window.
  const float* pixel(float x, float y) const {
    const std::int64_t px = std::clamp<std::int64_t>(floor_sat(x), valid.x0, valid.x1 - 1);
    const std::int64_t py = std::clamp<std::int64_t>(floor_sat(y), valid.y0, valid.y1 - 1);
    return in.samples.data() + channels * (in.width() * static_cast<std::size_t>(py - in.rect.y0) +
                                           static_cast<std::size_t>(px - in.rect.x0));
  }
  // Channel k of a pixel (of its sRGB form in Lab).
  float value(const float* p, std::size_t k) const {
    if (!is_lab) return p[k];
    std::array<float, kMaxColour> buf{};
    std::copy_n(p, std::min(channels, kMaxColour), buf.begin());
    return to_rgba(lab, buf)[k];
  }

  // The radius of the dot of channel k centred at (x, y): a disc whose area is the ink times
  // the cell area up to an ink of pi/4, then growing linearly to half the cell diagonal. The
  // ink is that of the mean of five samples; with alpha it is an area mean (colour weighted
  // by alpha, divided by the mean alpha, 0 where that is at most 1e-7), so colour left under
  // transparent pixels never sizes a dot.
  float radius(float x, float y, std::size_t k) const {
    const float* p[5] = {pixel(x, y), pixel(x - q, y - q), pixel(x + q, y - q), pixel(x - q, y + q),
                         pixel(x + q, y + q)};
    float m;
    if (alpha) {
      float sum = p[0][channels - 1] * value(p[0], k), area = p[0][channels - 1];
      for (int i = 1; i < 5; ++i) {
        sum += p[i][channels - 1] * value(p[i], k);
        area += p[i][channels - 1];
      }
      const float mean_alpha = area / 5.0f;
      m = mean_alpha > 1e-7f ? (sum / 5.0f) / mean_alpha : 0.0f;
    } else {
      float sum = value(p[0], k);
      for (int i = 1; i < 5; ++i) sum += value(p[i], k);
      m = sum / 5.0f;
    }
    m = std::fmin(std::fmax(m, 0.0f), 1.0f);
    const float ink = cmyk ? m : 1.0f - m;
    if (ink <= 0.7853982f) return c * std::sqrt(ink / kPi);
    return c * ((ink - 0.7853982f) / 0.21460181f * 0.20710677f + 0.5f);
  }
};

// The radii of one channel's cells that can touch the tile, each computed on first use.
struct Cache {
  std::int64_t i0 = 0, j0 = 0, w = 0, h = 0;
  std::vector<float> r;  // NaN until computed
  bool holds(std::int64_t i, std::int64_t j) const { return i >= i0 && i < i0 + w && j >= j0 && j < j0 + h; }
};

}  // namespace screen

std::vector<float> color_halftone(const image::Image& in, const Rect& tile, const KernelContext& cx,
                                  const std::array<float, 4>& angles, float max_radius) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  const Rect valid = Rect::intersect(in.rect, cx.bounds);
  if (c == 0 || tile.is_empty() || valid.is_empty()) return out;
  const bool alpha = cx.alpha && c >= 2;
  const bool is_lab = cx.mode == ColorMode::Lab;
  const std::size_t colour = is_lab ? 3 : alpha ? c - 1 : c;
  if (colour == 0 || colour > screen::kMaxColour || (is_lab && c < 3)) return out;
  const float R = max_radius >= 1.0f ? max_radius : 1.0f;  // NaN gives 1 too
  const float pitch = R * 1.4142135f;
  const screen::Dots dots{in, valid, PixelFormat{ColorMode::Lab, SampleType::F32, alpha}, is_lab,
                          cx.mode == ColorMode::Cmyk, alpha, c, pitch, pitch / 4.0f,
                          static_cast<float>(cx.bounds.x0), static_cast<float>(cx.bounds.y0)};
  const float reach = R + 0.5f;

  std::array<float, screen::kMaxColour> sn{}, cs{};
  std::array<screen::Cache, screen::kMaxColour> cache;
  for (std::size_t k = 0; k < colour; ++k) {
    const float theta = angles[std::min<std::size_t>(k, 3)] * 0.017453292f;
    sn[k] = std::sin(theta);
    cs[k] = std::cos(theta);
    // The cells whose dots can reach the tile: the rotated tile corners, a margin of two.
    float umin = INFINITY, umax = -INFINITY, vmin = INFINITY, vmax = -INFINITY;
    bool finite = std::isfinite(pitch);
    for (const std::int32_t y : {tile.y0, tile.y1 - 1})
      for (const std::int32_t x : {tile.x0, tile.x1 - 1}) {
        const float px = static_cast<float>(x) + 0.5f - dots.ox, py = static_cast<float>(y) + 0.5f - dots.oy;
        const float u = (px * cs[k] + py * sn[k]) / pitch, v = (py * cs[k] - px * sn[k]) / pitch;
        finite = finite && std::isfinite(u) && std::isfinite(v) && std::fabs(u) <= 4.0e6f && std::fabs(v) <= 4.0e6f;
        umin = std::fmin(umin, u), umax = std::fmax(umax, u), vmin = std::fmin(vmin, v), vmax = std::fmax(vmax, v);
      }
    if (!finite) continue;
    screen::Cache& ch = cache[k];
    ch.i0 = screen::floor_sat(umin) - 2;
    ch.j0 = screen::floor_sat(vmin) - 2;
    ch.w = screen::floor_sat(umax) - screen::floor_sat(umin) + 5;
    ch.h = screen::floor_sat(vmax) - screen::floor_sat(vmin) + 5;
    if (ch.w * ch.h > screen::kMaxCells) {
      ch.w = ch.h = 0;
      continue;
    }
    ch.r.assign(static_cast<std::size_t>(ch.w * ch.h), NAN);
  }

  const auto tw = static_cast<std::size_t>(tile.width());
  std::array<float, screen::kMaxColour> val{};
  for (std::int32_t y = tile.y0; y < tile.y1; ++y)
    for (std::int32_t x = tile.x0; x < tile.x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f - dots.ox, py = static_cast<float>(y) + 0.5f - dots.oy;
      for (std::size_t k = 0; k < colour; ++k) {
        const float s = sn[k], co = cs[k];
        const float u = px * co + py * s, v = py * co - px * s;
        const std::int64_t i0 = screen::floor_sat(u / pitch), j0 = screen::floor_sat(v / pitch);
        float coverage = 0.0f;
        for (std::int64_t j = j0 - 1; j <= j0 + 1; ++j)
          for (std::int64_t i = i0 - 1; i <= i0 + 1; ++i) {
            const float cu = (static_cast<float>(i) + 0.5f) * pitch, cv = (static_cast<float>(j) + 0.5f) * pitch;
            const float du = u - cu, dv = v - cv;
            const float d = std::sqrt(du * du + dv * dv);
            if (!(d < reach)) continue;
            screen::Cache& ch = cache[k];
            float r;
            const bool cached = ch.holds(i, j);
            float* slot = cached ? &ch.r[static_cast<std::size_t>((j - ch.j0) * ch.w + (i - ch.i0))] : nullptr;
            if (cached && !std::isnan(*slot)) {
              r = *slot;
            } else {
              r = dots.radius(co * cu - s * cv + dots.ox, co * cv + s * cu + dots.oy, k);
              if (cached) *slot = r;
            }
            float cover = std::fmin(std::fmax(r - d + 0.5f, 0.0f), 1.0f);
            cover = std::fmin(cover, screen::kPi * r * r);
            coverage = std::fmax(coverage, cover);
          }
        val[k] = dots.cmyk ? coverage : 1.0f - coverage;
      }
      float* o = out.data() + c * (tw * static_cast<std::size_t>(y - tile.y0) + static_cast<std::size_t>(x - tile.x0));
      if (!is_lab) {
        std::copy_n(val.begin(), colour, o);
        continue;
      }
      std::array<float, screen::kMaxColour> back{};
      const std::size_t got = from_rgba_into(dots.lab, {val[0], val[1], val[2], alpha ? o[c - 1] : 1.0f}, back);
      std::copy_n(back.begin(), std::min(got, c), o);
    }
  return out;
}

}  // namespace brevanto::pixelate
