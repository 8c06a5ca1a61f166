/*
 * Turns a rectangle of a float RGBA image into the bytes of a web file and, on request, the RGBA
 * bytes for a preview. Control enters at optimize, which checks the rectangle, copies it into a
 * dense array and branches on the format: JPEG and 24-bit PNG go to their encoders as bytes, WBMP
 * passes through a black-and-white conversion, and GIF and 8-bit PNG go to web_palette_file. That
 * path prepares the pixels, builds a palette from them and maps each pixel to an entry with
 * quantize_band, directly or in parallel bands through quantize_rows. Failures of the palette
 * builder and the codecs come back as an EngineError.
 */
#include "engine/commands/web/web_optimize.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "algo/quantize/bitmap.hpp"
#include "base/parallel.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "codecs/png/png.hpp"
#include "codecs/web/web.hpp"

namespace brevanto::web_cmds {

namespace {

EngineError web_codec_failure(const codecs::CodecError& e) { return EngineError::failed(e.message()); }

// NaN needs its own test because std::clamp would return it unchanged; here it becomes 0.
float web_clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// The rectangle's pixels copied into a dense array (four floats per pixel).
std::vector<float> web_rect_pixels(std::span<const float> pixels, std::size_t stride, const Rect& rect) {
  const std::size_t w = static_cast<std::size_t>(rect.width()), h = static_cast<std::size_t>(rect.height());
  std::vector<float> out(w * h * 4);
  for (std::size_t y = 0; y < h; ++y) {
    // The stride counts pixels, not floats: with stride 100, x0 = 10 and y0 = 2 the first row
    // starts at float (2 * 100 + 10) * 4 = 840. There is no bounds test here, so the caller must
    // have checked the rectangle.
    const float* src = pixels.data() + ((static_cast<std::size_t>(rect.y0) + y) * stride + static_cast<std::size_t>(rect.x0)) * 4;
    std::copy_n(src, w * 4, out.data() + y * w * 4);
  }
  return out;
}

// Flattened onto the matte as bytes, three per pixel.
std::vector<std::uint8_t> web_flat_rgb(std::span<const float> px, const std::array<float, 3>& matte) {
  const std::size_t n = px.size() / 4;
  std::vector<std::uint8_t> out(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    // A NaN alpha counts as 0, so such a pixel takes the matte colour.
    const float a = web_clamp01(px[i * 4 + 3]);
    for (std::size_t k = 0; k < 3; ++k)
      out[i * 3 + k] = quantize::unit_to_byte(px[i * 4 + k] * a + matte[k] * (1.0f - a));
  }
  return out;
}

std::vector<std::uint8_t> web_opaque_rgba(std::span<const std::uint8_t> rgb) {
  std::vector<std::uint8_t> out(rgb.size() / 3 * 4);
  for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
    std::copy_n(&rgb[i * 3], 3, &out[i * 4]);
    out[i * 4 + 3] = 255;
  }
  return out;
}

// A decoded 8-bit image as RGBA bytes; none for another shape.
std::optional<std::vector<std::uint8_t>> web_rgba_of(const codecs::Image& img) {
  // The layout and the exact data size are both tested before anything is copied. On nothing, the
  // JPEG preview falls back to the pixels as they were before encoding.
  if (img.sample != codecs::SampleType::U8) return std::nullopt;
  const std::size_t n = static_cast<std::size_t>(img.width) * img.height;
  if (img.layout == codecs::ChannelLayout::Rgb && img.data.size() == n * 3) return web_opaque_rgba(img.data);
  if (img.layout == codecs::ChannelLayout::Rgba && img.data.size() == n * 4) return img.data;
  if (img.layout == codecs::ChannelLayout::Gray && img.data.size() == n) {
    std::vector<std::uint8_t> out(n * 4, 255);
    for (std::size_t i = 0; i < n; ++i) out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = img.data[i];
    return out;
  }
  return std::nullopt;
}

std::expected<Optimized, EngineError> web_palette_file(std::vector<float> px, std::uint32_t w, std::uint32_t h,
                                                       const WebSettings& s, bool preview, Optimized out) {
  const std::size_t n = static_cast<std::size_t>(w) * h;
  // The transparency setting alone does not cost a palette entry; one is reserved only when at
  // least one pixel lies below half alpha. Alpha of exactly 0.5 counts as opaque.
  bool in_play = false;
  if (s.transparency)
    for (std::size_t i = 0; i < n && !in_play; ++i) in_play = px[i * 4 + 3] < 0.5f;
  // Prepared pixels: clear below half alpha (with transparency), the rest opaque, matted
  // unless transparency keeps the colour of a pixel without a matte.
  const std::array<float, 3> matte = s.matte.value_or(std::array<float, 3>{1.0f, 1.0f, 1.0f});
  std::size_t opaque = 0;
  for (std::size_t i = 0; i < n; ++i) {
    float* p = &px[i * 4];
    if (s.transparency && p[3] < 0.5f) {
      p[0] = p[1] = p[2] = p[3] = 0.0f;
      continue;
    }
    // With black at alpha 0.6 over a white matte, each channel becomes 0 * 0.6 + 1 * 0.4 = 0.4.
    // With transparency and no matte it stays 0. Either way alpha ends as exactly 0 or 1, which
    // the later half-alpha tests rely on.
    if (!s.transparency || s.matte) {
      const float a = web_clamp01(p[3]);
      for (int k = 0; k < 3; ++k) p[k] = p[k] * a + matte[static_cast<std::size_t>(k)] * (1.0f - a);
    }
    p[3] = 1.0f;
    ++opaque;
  }
  // Leaves room for the transparent entry added below: 16 colours become 15 built plus 1
  // transparent. The floor of 2 means that a request for 2 colours ends with up to 3 entries.
  const unsigned target = in_play ? std::max(s.colors - 1, 2u) : s.colors;
  std::vector<float> samples;
  // When every pixel is clear there is no opaque sample to collect, so the zeroed pixels
  // themselves are passed to keep the sample list from being empty.
  if (opaque == 0) {
    samples = px;
  } else {
    // Caps the samples at 2^20 by taking every k-th opaque pixel: 3,000,000 opaque pixels give k =
    // 2 + 1 = 3 and 1,000,000 samples. An Exact palette reads them all, since a skipped pixel
    // could hold a colour found nowhere else.
    const std::size_t k = s.palette != quantize::PaletteKind::Exact && opaque > (std::size_t{1} << 20) ? (opaque >> 20) + 1 : 1;
    samples.reserve((opaque / k + 1) * 4);
    std::size_t seen = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (px[i * 4 + 3] < 0.5f) continue;
      if (seen++ % k == 0) samples.insert(samples.end(), &px[i * 4], &px[i * 4] + 4);
    }
  }
  auto built = quantize::build_palette(samples, s.palette, target, quantize::ForcedColors::None);
  if (!built) return std::unexpected(EngineError::failed(built.error()));
  quantize::Palette pal = std::move(*built);
  if (s.web_snap > 0.0f) {
    // The tolerance is in byte steps: a web_snap of 0.05 gives 12, so a channel of 60 may move to
    // 51. One channel out of tolerance keeps the whole entry as it was. No byte is more than 25
    // from a multiple of 51, so a tolerance of 25 or more snaps every entry. Entries that become
    // equal are not merged.
    const int tol = std::min(static_cast<int>(s.web_snap * 255.0f), 255);
    for (quantize::Rgb8& c : pal) {
      quantize::Rgb8 snapped{};
      bool near = true;
      for (std::size_t k = 0; k < 3; ++k) {
        snapped[k] = static_cast<std::uint8_t>(std::min(std::lround(c[k] / 51.0) * 51, 255L));
        near = near && std::abs(static_cast<int>(c[k]) - snapped[k]) <= tol;
      }
      if (near) c = snapped;
    }
  }
  std::uint8_t transparent = 0;
  if (in_play) {
    // Indices are bytes, so at most 255 colours may stay before the transparent entry takes index
    // 255 at the latest. It is always the last entry, and its colour is just a copy of the first
    // one.
    if (pal.size() > 254) pal.resize(255);
    transparent = static_cast<std::uint8_t>(pal.size());
    pal.push_back(pal.front());
  }
  std::vector<std::uint8_t> rgb;
  rgb.reserve(pal.size() * 3);
  for (const quantize::Rgb8& c : pal) rgb.insert(rgb.end(), c.begin(), c.end());
  std::vector<std::uint8_t> indices(n);
  // Diffusion carries error from each row to the next, so it must run as one band from the top.
  // The other modes depend only on a pixel and its absolute position, so splitting tall images
  // into bands gives the same indices.
  if (s.dither != WebDither::Diffusion && h >= 128) quantize_rows(px, w, rgb, s.dither, s.dither_amount, in_play, transparent, indices);
  else indices = quantize_band(px, w, 0, rgb, s.dither, s.dither_amount, in_play, transparent);
  auto file = s.format == WebFormat::Png8
                  ? codecs::png::encode_indexed(w, h, indices, rgb, in_play, transparent)
                  : codecs::web::encode_gif_indexed(w, h, indices, rgb, in_play, transparent, s.interlaced);
  if (!file) return std::unexpected(web_codec_failure(file.error()));
  out.bytes = std::move(*file);
  out.palette_size = static_cast<std::uint32_t>(pal.size());
  if (preview) {
    out.preview.resize(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
      std::copy_n(&rgb[indices[i] * 3u], 3, &out.preview[i * 4]);
      out.preview[i * 4 + 3] = in_play && indices[i] == transparent ? 0 : 255;
    }
  }
  return out;
}

}  // namespace

// Maps each pixel to a palette index, row by row from the left. The palette holds three bytes per
// entry. first_row is the band's position in the full image, which keeps the pattern and the noise
// continuous across bands.
std::vector<std::uint8_t> quantize_band(std::span<const float> rgba, std::size_t width, std::size_t first_row,
                                        std::span<const std::uint8_t> palette, WebDither dither, float amount,
                                        bool has_transparent, std::uint8_t transparent) {
  const std::size_t count = rgba.size() / 4, rows = count / std::max<std::size_t>(width, 1);
  const std::size_t entries = palette.size() / 3;
  amount = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);
  const std::size_t opaque_entries = has_transparent && entries > 0 ? entries - 1 : entries;
  // The dither offset shrinks as the palette grows, roughly the gap between colours spread evenly
  // over a cube: at full amount 216 opaque entries give 1/6 and 27 give 1/3. With 8 or fewer it
  // stays at the cap of 0.5.
  const float spread =
      amount * std::min(1.0f / std::max(std::cbrt(static_cast<float>(opaque_entries)), 1.0f), 0.5f);
  // One slot for each colour at 6 bits per channel. 0xFFFF marks an empty slot and cannot clash
  // with an index, which must fit a byte.
  std::vector<std::uint16_t> cache(std::size_t{1} << 18, 0xFFFF);
  const bool diffuse = dither == WebDither::Diffusion;
  std::vector<std::array<float, 3>> cur, next;
  // One spare cell at each end lets the first and last pixels push error sideways without a bounds
  // test. The spare cells are never read, so that error is dropped.
  if (diffuse) cur.assign(width + 2, {0, 0, 0}), next.assign(width + 2, {0, 0, 0});
  std::vector<std::uint8_t> out(rows * width);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint32_t r = static_cast<std::uint32_t>(first_row + y);
    if (diffuse && y > 0) {
      std::swap(cur, next);
      std::fill(next.begin(), next.end(), std::array<float, 3>{0, 0, 0});
    }
    for (std::size_t x = 0; x < width; ++x) {
      const float* p = &rgba[(y * width + x) * 4];
      std::uint8_t& idx = out[y * width + x];
      if (has_transparent && p[3] < 0.5f) {
        // Skipping the rest means that a clear pixel neither uses the error that reached it nor
        // passes it on.
        idx = transparent;
        continue;
      }
      float c[3] = {p[0], p[1], p[2]};
      if (diffuse) {
        for (int k = 0; k < 3; ++k) c[k] += cur[x + 1][static_cast<std::size_t>(k)];
      } else if (dither == WebDither::Pattern) {
        // All three channels get the same offset, so the pattern changes brightness rather than
        // hue. A table value of 0 gives about -0.49 * spread, and 32 gives almost none.
        const float d = spread * ((quantize::kBayer8[r % 8][x % 8] + 0.5f) / 64.0f - 0.5f);
        for (float& v : c) v += d;
      } else if (dither == WebDither::Noise) {
        // The noise is a hash of the column and the absolute row, not a random generator, so
        // repeated runs and any band split give identical output.
        const std::uint32_t seed = (r * 0xD8163841u) ^ 0x2545F491u;
        std::uint32_t hsh = (static_cast<std::uint32_t>(x) * 0x8DA6B343u) ^ seed;
        hsh ^= hsh >> 13;
        hsh *= 0x5BD1E995u;
        hsh ^= hsh >> 15;
        hsh &= 0xFFFFu;
        const float d = spread * (static_cast<float>(hsh) / 65535.0f - 0.5f);
        for (float& v : c) v += d;
      }
      std::uint8_t b[3];
      for (int k = 0; k < 3; ++k) {
        c[k] = web_clamp01(c[k]);
        b[k] = quantize::unit_to_byte(c[k]);
      }
      // Bytes 200, 100, 50 reduce to 50, 25, 12 and give the key 50 * 4096 + 25 * 64 + 12 =
      // 206412.
      const std::size_t key = (static_cast<std::size_t>(b[0] >> 2) << 12) | (static_cast<std::size_t>(b[1] >> 2) << 6) | (b[2] >> 2);
      if (cache[key] == 0xFFFF) {
        // The search uses the middle of the cell (202, 102, 50 for that example) rather than the
        // pixel's own colour. The cached answer therefore does not depend on which pixel came
        // first, and separate caches per band agree. Equal distances go to the lower index.
        const int cr = (b[0] & ~3) + 2, cg = (b[1] & ~3) + 2, cb = (b[2] & ~3) + 2;
        int best = -1;
        std::uint16_t best_i = 0;
        for (std::size_t e = 0; e < entries; ++e) {
          // The transparent entry carries a real colour, so without this test opaque pixels could
          // match it and turn clear.
          if (has_transparent && e == transparent) continue;
          const int dr = cr - palette[e * 3], dg = cg - palette[e * 3 + 1], db = cb - palette[e * 3 + 2];
          const int d = dr * dr + dg * dg + db * db;
          if (best < 0 || d < best) best = d, best_i = static_cast<std::uint16_t>(e);
        }
        cache[key] = best_i;
      }
      idx = static_cast<std::uint8_t>(cache[key]);
      if (diffuse) {
        for (std::size_t k = 0; k < 3; ++k) {
          // The error is measured from the clamped colour, which keeps it from growing without
          // limit, and is scaled by the amount, so 0 gives plain nearest colours. The shares are
          // 7, 3, 5 and 1 sixteenths: an error of 0.5 sends 0.21875 to the right neighbour.
          const float e = amount * (c[k] - palette[idx * 3u + k] / 255.0f);
          cur[x + 2][k] += e * 7.0f * 0.0625f;
          next[x][k] += e * 3.0f * 0.0625f;
          next[x + 1][k] += e * 5.0f * 0.0625f;
          next[x + 2][k] += e * 1.0f * 0.0625f;
        }
      }
    }
  }
  return out;
}

void quantize_rows(std::span<const float> rgba, std::size_t width, std::span<const std::uint8_t> palette,
                   WebDither dither, float amount, bool has_transparent, std::uint8_t transparent,
                   std::span<std::uint8_t> indices) {
  const std::size_t rows = width == 0 ? 0 : rgba.size() / 4 / width;
  // Rounds up so that a short last band is kept: 130 rows make 3 bands of 64, 64 and 2 rows. Each
  // band writes only its own stretch of indices, so the parallel calls need no lock.
  const std::size_t bands = (rows + 63) / 64;
  parallel::for_each_index(bands, 1, [&](std::size_t b) {
    const std::size_t y0 = b * 64, y1 = std::min(rows, y0 + 64);
    const auto band = quantize_band(rgba.subspan(y0 * width * 4, (y1 - y0) * width * 4), width, y0, palette, dither,
                                    amount, has_transparent, transparent);
    std::copy(band.begin(), band.end(), indices.begin() + static_cast<std::ptrdiff_t>(y0 * width));
  });
}

std::expected<Optimized, EngineError> optimize(std::span<const float> pixels, std::size_t stride, const Rect& rect,
                                               const WebSettings& s, std::optional<std::span<const std::uint8_t>> icc,
                                               std::optional<std::string_view> xmp, float ppi, bool preview) {
  if (rect.is_empty()) return std::unexpected(EngineError::failed("empty slice"));
  const std::size_t rows = stride == 0 ? 0 : pixels.size() / 4 / stride;
  // The tests for negative values come first: in a non-empty rectangle they ensure that x1 and y1
  // are positive before the casts to an unsigned type. x1 and y1 are exclusive, so they may equal
  // the image size.
  if (rect.x0 < 0 || rect.y0 < 0 || static_cast<std::size_t>(rect.x1) > stride || static_cast<std::size_t>(rect.y1) > rows)
    return std::unexpected(EngineError::failed("the slice lies outside the image"));
  Optimized out;
  out.width = static_cast<std::uint32_t>(rect.width());
  out.height = static_cast<std::uint32_t>(rect.height());
  out.extension = web_format_extension(s.format);
  std::vector<float> px = web_rect_pixels(pixels, stride, rect);
  const std::array<float, 3> matte = s.matte.value_or(std::array<float, 3>{1.0f, 1.0f, 1.0f});
  switch (s.format) {
    case WebFormat::Jpeg: {
      const std::vector<std::uint8_t> rgb = web_flat_rgb(px, matte);
      auto file = codecs::web::encode_jpeg_rgb8(out.width, out.height, rgb, std::max<std::uint8_t>(s.quality, 1),
                                                s.progressive, s.optimized, s.embed_icc ? icc : std::nullopt, ppi,
                                                true, xmp);
      if (!file) return std::unexpected(web_codec_failure(file.error()));
      out.bytes = std::move(*file);
      if (preview) {
        // The preview is decoded from the finished file so that it shows the compression losses.
        // If decoding fails or the size differs, the flattened pixels are used instead.
        std::optional<std::vector<std::uint8_t>> back;
        if (auto img = codecs::decode(out.bytes)) back = web_rgba_of(*img);
        out.preview = back && back->size() == rgb.size() / 3 * 4 ? std::move(*back) : web_opaque_rgba(rgb);
      }
      return out;
    }
    case WebFormat::Png24: {
      // Alpha is written only when transparency is on and some pixel is below full alpha.
      // Otherwise the pixels are flattened and stored as three channels, which makes a smaller raw
      // image. With alpha kept, the matte is not used.
      bool alpha = false;
      if (s.transparency)
        for (std::size_t i = 3; i < px.size() && !alpha; i += 4) alpha = px[i] < 1.0f;
      std::vector<std::uint8_t> bytes;
      if (alpha) {
        bytes.resize(px.size());
        std::transform(px.begin(), px.end(), bytes.begin(), quantize::unit_to_byte);
      } else {
        bytes = web_flat_rgb(px, matte);
      }
      const codecs::ChannelLayout layout = alpha ? codecs::ChannelLayout::Rgba : codecs::ChannelLayout::Rgb;
      auto img = codecs::Image::from_raw(out.width, out.height, layout, codecs::SampleType::U8, bytes);
      if (!img) return std::unexpected(web_codec_failure(img.error()));
      if (xmp) img->metadata.xmp = std::string(*xmp);
      if (icc) img->icc = std::vector<std::uint8_t>(icc->begin(), icc->end());
      img->metadata.resolution = std::pair{ppi, ppi};
      codecs::EncodeOptions opt;
      opt.png_interlace = s.interlaced;
      auto file = codecs::png::encode(*img, codecs::SampleType::U8, layout, opt);
      if (!file) return std::unexpected(web_codec_failure(file.error()));
      out.bytes = std::move(*file);
      if (preview) out.preview = alpha ? std::move(bytes) : web_opaque_rgba(bytes);
      return out;
    }
    case WebFormat::Wbmp: {
      // Flattened onto the matte, reduced to luma and made black and white by the bitmap
      // conversion: threshold without dithering, the ordered pattern for pattern, error
      // diffusion for diffusion and noise (the amount is not used).
      const std::size_t n = px.size() / 4;
      std::vector<float> grey(n);
      for (std::size_t i = 0; i < n; ++i) {
        const float a = web_clamp01(px[i * 4 + 3]);
        const auto flat = [&](std::size_t k) { return px[i * 4 + k] * a + matte[k] * (1.0f - a); };
        grey[i] = 0.299f * flat(0) + 0.587f * flat(1) + 0.114f * flat(2);
      }
      quantize::BitmapOptions bo;
      bo.method = s.dither == WebDither::None      ? quantize::BitmapMethod::Threshold
                  : s.dither == WebDither::Pattern ? quantize::BitmapMethod::Pattern
                                                   : quantize::BitmapMethod::Diffusion;
      quantize::to_bitmap(grey, out.width, bo);
      std::vector<std::uint8_t> bits(n);
      // A bit of 1 stands for white, as the preview below shows it; a value of exactly 0.5 becomes
      // black.
      for (std::size_t i = 0; i < n; ++i) bits[i] = grey[i] > 0.5f ? 1 : 0;
      auto file = codecs::web::encode_wbmp(out.width, out.height, bits);
      if (!file) return std::unexpected(web_codec_failure(file.error()));
      out.bytes = std::move(*file);
      out.palette_size = 2;
      if (preview) {
        out.preview.resize(n * 4);
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint8_t v = bits[i] != 0 ? 255 : 0;
          out.preview[i * 4] = out.preview[i * 4 + 1] = out.preview[i * 4 + 2] = v;
          out.preview[i * 4 + 3] = 255;
        }
      }
      return out;
    }
    case WebFormat::Gif:
    case WebFormat::Png8: return web_palette_file(std::move(px), out.width, out.height, s, preview, std::move(out));
  }
  // Reached only when the format holds a value outside the cases above, since each of them
  // returns.
  return std::unexpected(EngineError::failed("unknown web format"));
}

}  // namespace brevanto::web_cmds
