// Surface: conversion to another pixel format and the RGBA and strided readers.
#include <algorithm>
#include <cstring>
#include <memory>

#include "base/assert.hpp"
#include "base/parallel.hpp"
#include "color/convert.hpp"
#include "color/pixel.hpp"
#include "raster/samples.hpp"
#include "raster/surface.hpp"

namespace brevanto {

using raster_detail::decode_samples;
using raster_detail::encode_samples;
using raster_detail::pixel_offset;
using raster_detail::u8_to_float;
using raster_detail::width_of;

namespace {

// Converts the pixels of one tile from format s to format t (the same-mode rule, else
// through RGBA), exactly as convert_pixel does, without a vector per pixel.
void convert_tile(PixelFormat s, PixelFormat t, const std::uint8_t* src, std::uint8_t* dst) {
  const std::size_t sch = s.channels(), tch = t.channels();
  const std::size_t sbpp = s.bytes_per_pixel(), tbpp = t.bytes_per_pixel();
  const std::size_t nc = channels(s.mode);
  const bool same_mode = s.mode == t.mode;
  std::array<float, 5> in{};
  std::array<float, 5> out{};
  for (std::size_t i = 0; i < kTilePixels; ++i) {
    decode_samples(src + i * sbpp, s.sample, sch, in.data());
    if (same_mode) {
      std::copy_n(in.begin(), nc, out.begin());
      if (t.alpha) out[nc] = s.alpha ? in[nc] : 1.0f;
    } else {
      from_rgba_into(t, to_rgba(s, in), out);
    }
    encode_samples(out.data(), t.sample, tch, dst + i * tbpp);
  }
}

}  // namespace

std::expected<Surface, AllocationError> Surface::convert_impl(PixelFormat target,
                                                              bool fallible) const {
  const std::vector<float> def = convert_pixel(format, target, default_pixel());
  Surface out = with_default(target, def);

  // Every result tile is obtained first, in map order, so that an allocation failure is
  // reported before any work is done and the partial result is simply dropped.
  struct Job {
    const std::uint8_t* src;
    std::uint8_t* dst;
  };
  std::vector<Job> jobs;
  jobs.reserve(tiles.size());
  for (const auto& [c, t] : tiles) {
    std::span<std::uint8_t> dst;
    if (fallible) {
      auto r = out.try_tile_mut(c.x, c.y);
      if (!r) return std::unexpected(r.error());
      dst = *r;
    } else {
      dst = out.tile_mut(c.x, c.y);
    }
    jobs.push_back({t.data().data(), dst.data()});
  }

  // One tile per task at the finest. CMYK pixels convert through the calling thread's
  // CMYK space, which the driver carries into every task.
  const PixelFormat source = format;
  parallel::for_each_index(jobs.size(), 1, [&](std::size_t i) {
    convert_tile(source, target, jobs[i].src, jobs[i].dst);
  });
  return out;
}

Surface Surface::convert(PixelFormat target) const { return std::move(*convert_impl(target, false)); }

std::expected<Surface, AllocationError> Surface::try_convert(PixelFormat target) const {
  return convert_impl(target, true);
}

// ---- RGBA readers -------------------------------------------------------------------------

namespace {

// Converts a run of n pixels of tile bytes to straight RGBA floats.
void rgba_run(PixelFormat f, const std::uint8_t* src, std::size_t n, std::array<float, 4>* out) {
  const auto& lut = raster_detail::u8_to_float();
  if (f.sample == SampleType::U8 && f.alpha && f.mode == ColorMode::Rgb) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = src + 4 * i;
      out[i] = {lut[p[0]], lut[p[1]], lut[p[2]], lut[p[3]]};
    }
    return;
  }
  if (f.sample == SampleType::U8 && f.alpha && f.mode == ColorMode::Grayscale) {
    for (std::size_t i = 0; i < n; ++i) {
      const float g = lut[src[2 * i]];
      out[i] = {g, g, g, lut[src[2 * i + 1]]};
    }
    return;
  }
  if (f.sample == SampleType::U16 && f.mode == ColorMode::Rgb) {
    // 16-bit RGB (with or without alpha), the samples decoded as decode_samples does, in
    // place of a call a pixel; an RGB pixel without alpha is opaque, as to_rgba reads it.
    const std::size_t bpp = f.alpha ? 8 : 6;
    const auto sample = [](const std::uint8_t* p) {
      return decode_sample_u16(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    };
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = src + bpp * i;
      out[i] = {sample(p), sample(p + 2), sample(p + 4), f.alpha ? sample(p + 6) : 1.0f};
    }
    return;
  }
  if (f.sample == SampleType::U8 && f.mode == ColorMode::Cmyk) {
    // Each conversion evaluates a colour transform: a pixel with the same inks as the one
    // before it in the run reuses that result.
    const std::size_t bpp = f.alpha ? 5 : 4;
    std::array<float, 3> rgb{};
    const std::uint8_t* prev = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* p = src + bpp * i;
      if (!prev || std::memcmp(p, prev, 4) != 0)
        rgb = cmyk_to_rgb(lut[p[0]], lut[p[1]], lut[p[2]], lut[p[3]]);
      prev = p;
      out[i] = {rgb[0], rgb[1], rgb[2], f.alpha ? lut[p[4]] : 1.0f};
    }
    return;
  }
  const std::size_t ch = f.channels(), bpp = f.bytes_per_pixel();
  std::array<float, 5> s{};
  for (std::size_t i = 0; i < n; ++i) {
    decode_samples(src + bpp * i, f.sample, ch, s.data());
    out[i] = to_rgba(f, s);
  }
}

std::array<std::uint8_t, 4> rgba8_of(const std::array<float, 4>& v) {
  return {encode_sample_u8(v[0]), encode_sample_u8(v[1]), encode_sample_u8(v[2]),
          encode_sample_u8(v[3])};
}

}  // namespace

void Surface::read_rgba_into(const Rect& r, std::span<std::array<float, 4>> out) const {
  if (r.is_empty()) return;
  const std::size_t w = width_of(r);
  BREVANTO_ASSERT(out.size() / w >= static_cast<std::size_t>(r.height()),
                  "RGBA buffer shorter than the rectangle");
  const std::array<float, 4> def = to_rgba(format, default_pixel());
  const std::size_t bpp = bytes_per_pixel();
  for (TileCoord t : r.tiles()) {
    const Rect s = Rect::intersect(t.rect(), r);
    const std::size_t n = width_of(s);
    const TileRef* tile = tiles.find(t);
    for (std::int64_t y = s.y0; y < s.y1; ++y) {
      std::array<float, 4>* dst = out.data() + static_cast<std::size_t>(y - r.y0) * w +
                                  static_cast<std::size_t>(s.x0 - std::int64_t{r.x0});
      if (tile)
        rgba_run(format, tile->data().data() + pixel_offset(s.x0, y, bpp), n, dst);
      else
        std::fill_n(dst, n, def);
    }
  }
}

void Surface::read_rgba8_into(const Rect& r, std::span<std::array<std::uint8_t, 4>> out) const {
  if (r.is_empty()) return;
  const std::size_t w = width_of(r);
  BREVANTO_ASSERT(out.size() / w >= static_cast<std::size_t>(r.height()),
                  "RGBA buffer shorter than the rectangle");
  const std::array<std::uint8_t, 4> def = rgba8_of(to_rgba(format, default_pixel()));
  const std::size_t bpp = bytes_per_pixel();
  const bool direct = format.sample == SampleType::U8 && format.alpha && format.mode == ColorMode::Rgb;
  std::vector<std::array<float, 4>> scratch;  // one row run, reused for the whole call
  for (TileCoord t : r.tiles()) {
    const Rect s = Rect::intersect(t.rect(), r);
    const std::size_t n = width_of(s);
    const TileRef* tile = tiles.find(t);
    if (tile && !direct && scratch.size() < n) scratch.resize(n);
    for (std::int64_t y = s.y0; y < s.y1; ++y) {
      std::array<std::uint8_t, 4>* dst = out.data() + static_cast<std::size_t>(y - r.y0) * w +
                                         static_cast<std::size_t>(s.x0 - std::int64_t{r.x0});
      if (!tile) {
        std::fill_n(dst, n, def);
        continue;
      }
      const std::uint8_t* src = tile->data().data() + pixel_offset(s.x0, y, bpp);
      if (direct) {
        std::memcpy(dst, src, n * 4);
      } else {
        rgba_run(format, src, n, scratch.data());
        for (std::size_t i = 0; i < n; ++i) dst[i] = rgba8_of(scratch[i]);
      }
    }
  }
}

void Surface::sample_row_strided(std::int32_t y, std::int32_t x0, std::int32_t step,
                                 std::size_t c, std::span<float> out) const {
  BREVANTO_ASSERT(c < channels(), "sample index beyond the pixel's samples");
  const std::int64_t s = std::max<std::int32_t>(step, 1);
  const std::size_t bpp = bytes_per_pixel();
  const float def = read_sample(default_, format.sample, c);
  const std::size_t n = out.size();
  std::size_t k = 0;
  while (k < n) {
    const std::int64_t x = std::int64_t{x0} + static_cast<std::int64_t>(k) * s;
    if (x > INT32_MAX) {
      // Past the right edge of the plane: no tile can hold these positions.
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(k), out.end(), def);
      return;
    }
    const std::int64_t m = x & 255;
    const std::size_t run =
        std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(1, (256 - m + s - 1) / s)), n - k);
    const TileRef* tile = tiles.find(TileCoord::of_pixel(static_cast<std::int32_t>(x), y));
    if (!tile) {
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(k), run, def);
    } else {
      const std::span<const std::uint8_t> data = tile->data();
      if (format.sample == SampleType::U8) {
        // Bytes through the shared table, the values read_sample gives, without a call a pixel.
        const auto& lut = u8_to_float();
        const std::uint8_t* row = data.data() + pixel_offset(0, y, bpp) + c;
        for (std::size_t j = 0; j < run; ++j)
          out[k + j] = lut[row[static_cast<std::size_t>(m + static_cast<std::int64_t>(j) * s) * bpp]];
      } else {
        for (std::size_t j = 0; j < run; ++j) {
          const std::size_t off = pixel_offset(m + static_cast<std::int64_t>(j) * s, y, bpp);
          out[k + j] = read_sample(data.subspan(off, bpp), format.sample, c);
        }
      }
    }
    k += run;
  }
}

}  // namespace brevanto
