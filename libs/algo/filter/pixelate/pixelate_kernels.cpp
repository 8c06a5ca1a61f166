/*
 * Computes a tile's pixels from a source window, either by choosing among four 3 x 3 block means
 * or by adding four offset pixels. Both filters start from the window cropped to the tile, return
 * that crop when the channel count does not suit their fixed buffers, and otherwise overwrite it
 * pixel by pixel. They share no state, so calls do not depend on each other.
 */
#include "algo/filter/pixelate/pixelate_kernels.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "algo/filter/core/fxutil.hpp"

namespace brevanto::pixelate {

namespace {

// Size of the per-pixel arrays below, which are indexed up to the channel count; larger pixels
// must leave early.
constexpr std::size_t kMax = 8;

bool inside(const Rect& r, std::int64_t x, std::int64_t y) {
  return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

// Call only after inside() holds: there is no bounds test, and a position above or left of the
// window would wrap in size_t.
const float* at(const image::Image& in, std::int64_t x, std::int64_t y) {
  return in.samples.data() + in.channels * (in.width() * static_cast<std::size_t>(y - in.rect.y0) +
                                            static_cast<std::size_t>(x - in.rect.x0));
}

}  // namespace

std::vector<float> facet(const image::Image& in, const Rect& tile, ColorMode mode, bool alpha) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  if (c == 0 || c > kMax || tile.is_empty()) return out;
  const bool weighted = alpha && c >= 2;
  // The brightness of every window pixel once, and that of the zero pixel read outside.
  const Rect& w = in.rect;
  std::vector<float> lum(in.width() * in.height());
  for (std::size_t i = 0; i < lum.size(); ++i)
    lum[i] = fxutil::luma(mode, alpha, std::span<const float>(in.samples.data() + c * i, c));
  const std::array<float, kMax> zero{};
  const float outside = fxutil::luma(mode, alpha, std::span<const float>(zero.data(), c));
  const auto tw = static_cast<std::size_t>(tile.width());
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
      std::array<float, kMax> best{};
      float best_var = 0.0f;
      for (int q = 0; q < 4; ++q) {
        // Bit 0 of q moves the block right and bit 1 moves it down: at x = 10, q = 0 covers 8 to
        // 10 and q = 1 covers 10 to 12.
        const std::int64_t bx = x - ((q & 1) ? 0 : 2), by = y - ((q & 2) ? 0 : 2);
        std::array<float, kMax> sum{};
        float ls = 0.0f, lq = 0.0f;
        for (std::int64_t yy = by; yy < by + 3; ++yy)
          for (std::int64_t xx = bx; xx < bx + 3; ++xx) {
            float l = outside;
            if (inside(w, xx, yy)) {
              const float* p = at(in, xx, yy);
              l = lum[in.width() * static_cast<std::size_t>(yy - w.y0) + static_cast<std::size_t>(xx - w.x0)];
              if (weighted) {
                const float a = p[c - 1];
                for (std::size_t k = 0; k + 1 < c; ++k) sum[k] += p[k] * a;
                sum[c - 1] += a;
              } else {
                for (std::size_t k = 0; k < c; ++k) sum[k] += p[k];
              }
            }
            ls += l;
            lq += l * l;
          }
        // The divisor stays 9 at the window's edge, where outside positions count as zeros. Eight
        // brightnesses of 0 and one of 0.9 give lm 0.1 and var 0.09 - 0.01 = 0.08.
        const float lm = ls / 9.0f;
        const float var = lq / 9.0f - lm * lm;
        if (q == 0 || var < best_var) {
          best_var = var;
          for (std::size_t k = 0; k < c; ++k) best[k] = sum[k] / 9.0f;
          if (weighted) {
            const float a = best[c - 1];
            // The ninths cancel: one opaque pixel of 0.6 among eight transparent ones gives 0.0667
            // / 0.111 = 0.6, at alpha 0.111.
            for (std::size_t k = 0; k + 1 < c; ++k) best[k] = a > 1e-7f ? best[k] / a : 0.0f;
          }
        }
      }
      float* o = out.data() + c * (tw * static_cast<std::size_t>(y - tile.y0) + static_cast<std::size_t>(x - tile.x0));
      std::copy_n(best.begin(), c, o);
    }
  return out;
}

std::vector<float> fragment(const image::Image& in, const Rect& tile, bool alpha) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  if (c == 0 || c > kMax || tile.is_empty()) return out;
  const bool weighted = alpha && c >= 2;
  const auto tw = static_cast<std::size_t>(tile.width());
  constexpr std::int64_t kOff[4][2] = {{-4, 0}, {4, 0}, {0, -4}, {0, 4}};
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
      std::array<float, kMax> acc{};
      for (const auto& d : kOff) {
        // A skipped neighbour's quarter is not made up for. With only two opaque neighbours
        // inside, 0.2 and 0.6, the weighted result is 0.2 / 0.5 = 0.4 at alpha 0.5.
        if (!inside(in.rect, x + d[0], y + d[1])) continue;
        const float* p = at(in, x + d[0], y + d[1]);
        if (weighted) {
          const float a = p[c - 1];
          for (std::size_t k = 0; k + 1 < c; ++k) acc[k] += p[k] * a * 0.25f;
          acc[c - 1] += a * 0.25f;
        } else {
          for (std::size_t k = 0; k < c; ++k) acc[k] += p[k] * 0.25f;
        }
      }
      if (weighted) {
        const float a = acc[c - 1];
        for (std::size_t k = 0; k + 1 < c; ++k) acc[k] = a > 1e-7f ? acc[k] / a : 0.0f;
      }
      float* o = out.data() + c * (tw * static_cast<std::size_t>(y - tile.y0) + static_cast<std::size_t>(x - tile.x0));
      std::copy_n(acc.begin(), c, o);
    }
  return out;
}

}  // namespace brevanto::pixelate
