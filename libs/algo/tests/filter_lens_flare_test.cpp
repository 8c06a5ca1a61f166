// Lens Flare's routine works a row of a block at a time, skips each ghost outside the columns
// its rim can reach and the ring and streak terms that come to +0: the same pixels, to the
// bit, as the flare summed pixel by pixel with every term at every pixel (written out below,
// the routine's earlier form), for every lens, brightness 10..300 %, sources inside and
// outside the canvas, tiles whose edges cut the blocks and the ghosts' rims, canvases far
// from the origin, and through the driver in 8 and 16 bits and float, RGB, Gray and CMYK.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
#include "algo/filter/render/lens_flare.hpp"
#include "algo/filter/render/pixel_rgba.hpp"
#include "algo/filter/render/render_kernels.hpp"
#include "filter_modes.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace filter_lens_flare_test {

namespace fk = filter_kinds;

struct Ghost {
  float pos, radius, r, g, b, intensity;
};

struct Lens {
  float g, hl, c, d, iw;
  bool streak;
  std::span<const Ghost> ghosts;
};

constexpr Ghost kZoom[] = {{0.35f, 10, 0.6f, 0.8f, 1.0f, 0.18f}, {0.6f, 26, 0.5f, 1.0f, 0.6f, 0.1f},
                           {0.85f, 6, 1.0f, 0.7f, 0.4f, 0.25f},  {1.25f, 40, 0.7f, 0.5f, 1.0f, 0.08f},
                           {1.5f, 16, 1.0f, 0.6f, 0.5f, 0.15f},  {1.9f, 70, 0.5f, 0.7f, 1.0f, 0.06f}};
constexpr Ghost kPrime35[] = {{0.7f, 18, 0.6f, 1.0f, 0.7f, 0.12f}, {1.4f, 30, 1.0f, 0.7f, 0.5f, 0.09f}};
constexpr Ghost kPrime105[] = {{0.5f, 14, 1.0f, 0.8f, 0.5f, 0.12f}, {1.6f, 50, 0.6f, 0.7f, 1.0f, 0.07f}};
constexpr Ghost kMovie[] = {{0.4f, 8, 0.5f, 0.7f, 1.0f, 0.2f}, {1.0f, 20, 0.4f, 0.6f, 1.0f, 0.12f},
                            {1.6f, 12, 0.5f, 0.8f, 1.0f, 0.16f}};

Lens lens_of(LensType t) {
  switch (t) {
    case LensType::Zoom: return {14, 90, 0.5f, 0, 0, false, kZoom};
    case LensType::Prime35: return {12, 70, 0.3f, 90, 6, false, kPrime35};
    case LensType::Prime105: return {22, 130, 0.8f, 0, 0, false, kPrime105};
    case LensType::MoviePrime: break;
  }
  return {10, 60, 0.2f, 0, 0, true, kMovie};
}

constexpr LensType kLenses[] = {LensType::Zoom, LensType::Prime35, LensType::Prime105, LensType::MoviePrime};

float sq(float v) { return v * v; }

// The flare pixel by pixel: every term evaluated at every pixel, in the routine's order.
std::vector<float> flare_per_pixel(const image::Image& in, const Rect& tile, const KernelContext& cx, LensType lens,
                                   float brightness, float center_x, float center_y) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  if (c == 0 || tile.is_empty()) return out;
  const Lens l = lens_of(lens);
  const Rect& b = cx.bounds;
  const float cw = static_cast<float>(std::max<std::int64_t>(b.width(), 0)), ch = static_cast<float>(std::max<std::int64_t>(b.height(), 0));
  const float diag = static_cast<float>(std::sqrt(static_cast<double>(cw) * cw + static_cast<double>(ch) * ch));
  const float s = std::max(diag, 1.0f) / 1000.0f;
  const float beta = std::clamp(brightness, 10.0f, 300.0f) / 100.0f;
  const float ox = static_cast<float>(b.x0) + center_x * cw, oy = static_cast<float>(b.y0) + center_y * ch;
  const float mx = static_cast<float>(b.x0) + 0.5f * cw, my = static_cast<float>(b.y0) + 0.5f * ch;
  const float ax = mx - ox, ay = my - oy;
  const float sg = s * l.g, shl = s * l.hl, sd = s * l.d, siw = s * l.iw;
  const PixelFormat f{cx.mode, SampleType::F32, cx.alpha};
  const bool rgb = cx.mode == ColorMode::Rgb && c == f.channels();
  const std::size_t w = static_cast<std::size_t>(tile.width());
  for (std::int32_t y = tile.y0; y < tile.y1; ++y) {
    for (std::int32_t x = tile.x0; x < tile.x1; ++x) {
      float* px = out.data() + c * (static_cast<std::size_t>(y - tile.y0) * w + static_cast<std::size_t>(x - tile.x0));
      const float pxx = static_cast<float>(x) + 0.5f, pyy = static_cast<float>(y) + 0.5f;
      const float dx = pxx - ox, dy = pyy - oy;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float ce = sq(d / sg);
      const float core = (ce < 88.0f ? std::exp(-ce) : 0.0f) + 0.35f * std::exp(-d / shl);
      float fr = core, fg = 0.95f * core, fb = 0.85f * core;
      const float th = std::atan2(dy, dx);
      const float ra = std::pow(0.5f + 0.5f * std::sin(12.0f * th), 8.0f);
      const float rb = std::pow(0.5f + 0.5f * std::sin(7.0f * th + 1.3f), 12.0f);
      const float rays = 0.6f * l.c * (ra + 0.6f * rb) * std::exp(-d / (1.6f * shl));
      fr += rays;
      fg += rays;
      fb += rays;
      if (l.streak) {
        const float st = std::exp(-std::fabs(dx) / (450.0f * s)) * std::exp(-std::fabs(dy) / (2.5f * s));
        fr += 0.5f * st;
        fg += 0.7f * st;
        fb += st;
      }
      if (sd > 0) {
        fr += 0.18f * std::exp(-sq((d - 1.04f * sd) / siw));
        fg += 0.18f * std::exp(-sq((d - sd) / siw));
        fb += 0.18f * std::exp(-sq((d - 0.96f * sd) / siw));
      }
      for (const Ghost& g : l.ghosts) {
        const float gx = ox + 2.0f * g.pos * ax, gy = oy + 2.0f * g.pos * ay;
        const float qx = pxx - gx, qy = pyy - gy;
        const float q = std::sqrt(qx * qx + qy * qy) / (s * g.radius);
        if (q >= 0.85f && q < 1.2f) {
          const float v = (0.4f * q + 0.6f) * g.intensity;
          fr += g.r * v;
          fg += g.g * v;
          fb += g.b * v;
        }
      }
      const float flare[3] = {fr, fg, fb};
      if (rgb) {
        for (int i = 0; i < 3; ++i)
          px[i] = 1.0f - (1.0f - px[i]) * (1.0f - std::clamp(beta * flare[i], 0.0f, 1.0f));
        continue;
      }
      std::array<float, 4> rgba = render::pixel_rgba(f, px, c);
      for (int i = 0; i < 3; ++i)
        rgba[i] = 1.0f - (1.0f - rgba[i]) * (1.0f - std::clamp(beta * flare[i], 0.0f, 1.0f));
      render::store_rgba(f, px, c, rgba, true);
    }
  }
  return out;
}

// Equal to the bit (a NaN, a negative zero and every payload counted).
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The first sample whose bits differ, for the failure message.
std::string first_difference(const std::vector<float>& got, const std::vector<float>& want, std::size_t channels,
                             const Rect& r) {
  if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0) {
      const std::size_t p = i / channels, w = static_cast<std::size_t>(r.width());
      return "pixel (" + std::to_string(r.x0 + static_cast<std::int64_t>(p % w)) + ", " +
             std::to_string(r.y0 + static_cast<std::int64_t>(p / w)) + ") sample " + std::to_string(i % channels) + ": " +
             std::to_string(got[i]) + " for " + std::to_string(want[i]);
    }
  return "none";
}

// Smooth samples with a few dark, white and transparent pixels, in [0, 1].
image::Image picture(const Rect& r, std::uint32_t channels, unsigned seed) {
  image::Image img{{}, r, channels};
  img.samples.reserve(channels * img.width() * img.height());
  for (std::int64_t y = r.y0; y < r.y1; ++y)
    for (std::int64_t x = r.x0; x < r.x1; ++x)
      for (std::uint32_t k = 0; k < channels; ++k) {
        const std::uint64_t h = static_cast<std::uint64_t>(x * 7 + y * 13 + k * 5 + seed);
        float v = 0.5f + 0.45f * std::sin(0.11f * static_cast<float>(x) + static_cast<float>(k + seed)) *
                             std::cos(0.07f * static_cast<float>(y));
        if (h % 17 == 0) v = 0.0f;
        if (h % 23 == 0) v = 1.0f;
        img.samples.push_back(v);
      }
  return img;
}

// The premise of the skipped ring and streak terms: the maths library's exponential of -104
// and below is +0.
TEST(LensFlareRows, TheExponentialOfMinus104IsPositiveZero) {
  for (const float e : {104.0f, 104.5f, 200.0f, 1e30f}) {
    const float v = std::exp(-e);
    EXPECT_EQ(v, 0.0f) << e;
    EXPECT_FALSE(std::signbit(v)) << e;
  }
}

// Every lens, brightness and source over a canvas whose size cuts the routine's 256-pixel
// blocks, whole and in tiles that cut it anew, the canvas at the origin and far from it.
TEST(LensFlareRows, EqualPixelByPixelSumsToTheBit) {
  const struct {
    const char* what;
    Rect bounds;
  } canvases[] = {{"300 x 48 at the origin", Rect{0, 0, 300, 48}},
                  {"263 x 71 off the origin", Rect{-37, 11, 226, 82}},
                  {"far from the origin", Rect{1000003, -2000017, 1000003 + 290, -2000017 + 40}}};
  const float brightness[] = {10, 55, 100, 233, 300};
  const std::array<float, 2> centres[] = {{0.5f, 0.5f},  {0.3f, 0.35f}, {-0.5f, -0.5f},
                                          {1.5f, 0.2f},  {0.1f, 1.5f},  {0.77f, -0.31f}};
  std::size_t round = 0;
  for (const auto& cv : canvases) {
    const image::Image img = picture(cv.bounds, 4, 3);
    const KernelContext cx{cv.bounds, ColorMode::Rgb, true};
    for (const LensType lens : kLenses)
      for (const auto& ctr : centres) {
        const float b = brightness[round++ % std::size(brightness)];
        SCOPED_TRACE(std::string(cv.what) + ", lens " + std::to_string(static_cast<int>(lens)) + ", brightness " +
                     std::to_string(b) + ", centre " + std::to_string(ctr[0]) + ", " + std::to_string(ctr[1]));
        const std::vector<float> want = flare_per_pixel(img, img.rect, cx, lens, b, ctr[0], ctr[1]);
        const std::vector<float> got = render::lens_flare(img, img.rect, cx, lens, b, ctr[0], ctr[1]);
        ASSERT_TRUE(same_bits(got, want)) << first_difference(got, want, 4, img.rect);
        // Tiles of 61 x 17 from a corner off the grid: every block and tile edge falls elsewhere.
        for (std::int32_t y = cv.bounds.y0 + 5; y < cv.bounds.y1; y += 17)
          for (std::int32_t x = cv.bounds.x0 + 9; x < cv.bounds.x1; x += 61) {
            const Rect t{x, y, std::min(x + 61, cv.bounds.x1), std::min(y + 17, cv.bounds.y1)};
            const std::vector<float> part = render::lens_flare(img, t, cx, lens, b, ctr[0], ctr[1]);
            ASSERT_TRUE(same_bits(part, flare_per_pixel(img, t, cx, lens, b, ctr[0], ctr[1]))) << "tile at " << x << ", " << y;
          }
      }
  }
}

// Small tiles straddling each ghost's inner and outer rim, above, below and to each side of
// its centre, on canvases small, large and far from the origin: the pixels where the ghost's
// test turns, and the rounding of its distance, decide.
TEST(LensFlareRows, GhostRimsEqualPixelByPixelSumsToTheBit) {
  // The last two lie where floats are 0.25 and 2 apart: pixel positions round there.
  const Rect canvases[] = {Rect{0, 0, 64, 48}, Rect{0, 0, 4000, 3000}, Rect{-20000, 5000, 40000, 45000},
                           Rect{3000000, 1000000, 3000000 + 60000, 1000000 + 80000},
                           Rect{20000000, -9000000, 20000000 + 50000, -9000000 + 30000}};
  const std::array<double, 2> dirs[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0.6, -0.8}};
  const std::array<float, 2> centres[] = {{0.3f, 0.35f}, {-0.5f, 1.5f}, {1.2f, 0.1f}};
  for (const Rect& bounds : canvases)
    for (const LensType lens : kLenses)
      for (const auto& ctr : centres) {
        const Lens l = lens_of(lens);
        const float cw = static_cast<float>(bounds.width()), ch = static_cast<float>(bounds.height());
        const float diag = static_cast<float>(std::sqrt(static_cast<double>(cw) * cw + static_cast<double>(ch) * ch));
        const float s = std::max(diag, 1.0f) / 1000.0f;
        const float ox = static_cast<float>(bounds.x0) + ctr[0] * cw, oy = static_cast<float>(bounds.y0) + ctr[1] * ch;
        const float ax = static_cast<float>(bounds.x0) + 0.5f * cw - ox, ay = static_cast<float>(bounds.y0) + 0.5f * ch - oy;
        const KernelContext cx{bounds, ColorMode::Rgb, false};
        for (const Ghost& g : l.ghosts) {
          const double gx = ox + 2.0f * g.pos * ax, gy = oy + 2.0f * g.pos * ay, sr = s * g.radius;
          for (const double rim : {0.85, 1.2})
            for (const auto& dir : dirs) {
              const auto at = [](double v) { return static_cast<std::int32_t>(std::floor(v)); };
              const std::int32_t x = at(gx + dir[0] * rim * sr) - 6, y = at(gy + dir[1] * rim * sr) - 6;
              const Rect t{x, y, x + 13, y + 13};
              SCOPED_TRACE("bounds " + std::to_string(bounds.x0) + ", " + std::to_string(bounds.y0) + " lens " +
                           std::to_string(static_cast<int>(lens)) + " ghost at " + std::to_string(g.pos) + " rim " +
                           std::to_string(rim) + " tile at " + std::to_string(x) + ", " + std::to_string(y));
              const image::Image img = picture(t, 3, 9);
              const std::vector<float> want = flare_per_pixel(img, t, cx, lens, 180, ctr[0], ctr[1]);
              const std::vector<float> got = render::lens_flare(img, t, cx, lens, 180, ctr[0], ctr[1]);
              ASSERT_TRUE(same_bits(got, want)) << first_difference(got, want, 3, t);
            }
        }
      }
}

// Through the driver, in 256-pixel tiles and in 64-pixel ones: the surface it returns holds
// the pixel-by-pixel flare of the samples it read, stored in the surface's sample type, for
// 8 and 16 bits and float, RGB with and without alpha, Gray and CMYK.
TEST(LensFlareRows, DriverRunsEqualPixelByPixelSumsInEverySampleTypeToTheBit) {
  const PixelFormat formats[] = {{ColorMode::Rgb, SampleType::U8, true},        {ColorMode::Rgb, SampleType::U16, true},
                                 {ColorMode::Rgb, SampleType::F32, true},       {ColorMode::Rgb, SampleType::U8, false},
                                 {ColorMode::Grayscale, SampleType::U16, true}, {ColorMode::Cmyk, SampleType::U8, true},
                                 {ColorMode::Cmyk, SampleType::F32, false}};
  const Rect bounds{0, 0, 300, 90};
  const fk::LensFlare settings[] = {{100, 0.5f, 0.5f, LensType::Zoom},    {300, 0.2f, 0.7f, LensType::Prime35},
                                    {10, 0.9f, 0.1f, LensType::Prime105}, {120, 0.6f, 0.4f, LensType::MoviePrime},
                                    {250, -0.5f, 1.5f, LensType::Zoom},   {75, 1.5f, -0.2f, LensType::MoviePrime}};
  unsigned seed = 1;
  for (const PixelFormat& f : formats) {
    const Surface src = filter_modes::surface_of(f, bounds, seed++);
    const image::Image read{src.read_region(bounds), bounds, static_cast<std::uint32_t>(f.channels())};
    for (const fk::LensFlare& k : settings) {
      SCOPED_TRACE("mode " + std::to_string(static_cast<int>(f.mode)) + " type " +
                   std::to_string(static_cast<int>(f.sample)) + " alpha " + std::to_string(f.alpha) + " lens " +
                   std::to_string(static_cast<int>(k.lens)));
      const std::vector<float> flare = flare_per_pixel(read, bounds, KernelContext{bounds, f.mode, f.alpha}, k.lens,
                                                       k.brightness, k.centerX, k.centerY);
      Surface stored(f);
      stored.write_region(bounds, flare);
      const std::vector<float> want = stored.read_region(bounds);
      const FilterResult big = apply(src, k, bounds, bounds, nullptr);
      const FilterResult small = apply_tiled(src, k, bounds, bounds, nullptr, 64, std::nullopt);
      ASSERT_TRUE(big && small);
      const std::vector<float> got_big = big->read_region(bounds), got_small = small->read_region(bounds);
      EXPECT_TRUE(same_bits(got_big, want)) << first_difference(got_big, want, f.channels(), bounds);
      EXPECT_TRUE(same_bits(got_small, want)) << first_difference(got_small, want, f.channels(), bounds);
    }
  }
}

}  // namespace filter_lens_flare_test
}  // namespace brevanto
