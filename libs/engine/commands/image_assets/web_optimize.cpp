/*
 * Turns one rectangle of float pixels into the bytes of a web image. optimize checks the
 * rectangle, copies it into a dense array of its own and branches on the format; JPEG, PNG-24 and
 * WBMP are encoded there, while GIF and PNG-8 continue in web_palette_file, which builds a palette
 * and calls map_to_palette. Because the work is done on that copy, the in-place rewriting of the
 * palette mapping does not reach the caller's pixels. The profile, XMP and resolution are used by
 * the JPEG and PNG-24 branches only. A failing step returns its error instead of a partial file.
 */
#include "engine/commands/image_assets/web_optimize.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "algo/quantize/bitmap.hpp"
#include "algo/quantize/quantize.hpp"
#include "base/parallel.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "codecs/png/png.hpp"
#include "codecs/web_export/web.hpp"

namespace brevanto::web_cmds {

namespace {

EngineError web_codec_failure(const codecs::CodecError& e) { return EngineError::failed(e.message()); }

// NaN is handled first because std::clamp would let it through; as an alpha it then counts as
// fully clear.
float web_clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// The rectangle's pixels copied into a dense array (four floats per pixel).
std::vector<float> web_rect_pixels(std::span<const float> pixels, std::size_t stride, const Rect& rect) {
  const std::size_t w = static_cast<std::size_t>(rect.width()), h = static_cast<std::size_t>(rect.height());
  std::vector<float> out(w * h * 4);
  for (std::size_t y = 0; y < h; ++y) {
    // Offsets count floats, four to a pixel: with a stride of 100 and a rectangle starting at x
    // 10, y 5, the first row begins at (5 * 100 + 10) * 4 = 2040. Nothing is checked here;
    // optimize has already confirmed that the rectangle fits.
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
    const float a = web_clamp01(px[i * 4 + 3]);
    // The colours are straight, not premultiplied, so alpha weights them here: black at alpha 0.25
    // on a white matte gives 0 * 0.25 + 1 * 0.75 = 0.75 before the conversion to a byte.
    for (std::size_t k = 0; k < 3; ++k)
      out[i * 3 + k] = quantize::unit_to_byte(px[i * 4 + k] * a + matte[k] * (1.0f - a));
  }
  return out;
}

// Widens three bytes per pixel to four with full alpha, the layout previews use.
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
  if (img.sample != codecs::SampleType::U8) return std::nullopt;
  const std::size_t n = static_cast<std::size_t>(img.width) * img.height;
  // The byte count is compared with the pixel count for each layout, so the loops that follow can
  // index the data without further checks.
  if (img.layout == codecs::ChannelLayout::Rgb && img.data.size() == n * 3) return web_opaque_rgba(img.data);
  if (img.layout == codecs::ChannelLayout::Rgba && img.data.size() == n * 4) return img.data;
  if (img.layout == codecs::ChannelLayout::Gray && img.data.size() == n) {
    std::vector<std::uint8_t> out(n * 4, 255);
    for (std::size_t i = 0; i < n; ++i) out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = img.data[i];
    return out;
  }
  return std::nullopt;
}

// Works in a fixed order: settle which pixels are clear, build the palette from the opaque ones,
// snap it, append the transparent entry, then map and encode. px is taken by value because it is
// rewritten twice, first by the preparation and then by the mapping. out arrives with its size and
// extension filled in and leaves with the bytes, palette size and optional preview added.
std::expected<Optimized, EngineError> web_palette_file(std::vector<float> px, std::uint32_t w, std::uint32_t h,
                                                       const WebSettings& s, bool preview, Optimized out) {
  const std::size_t n = static_cast<std::size_t>(w) * h;
  bool in_play = false;
  if (s.transparency)
    for (std::size_t i = 0; i < n && !in_play; ++i) in_play = px[i * 4 + 3] < 0.5f;
  // Prepared pixels: clear below half alpha (with transparency), the rest opaque, matted
  // unless transparency keeps the colour of a pixel without a matte.
  const std::array<float, 3> matte = s.matte.value_or(std::array<float, 3>{1.0f, 1.0f, 1.0f});
  // Counts the pixels that stay visible; the palette is sampled from them, so cleared pixels do
  // not spend entries on a colour nobody sees.
  std::size_t opaque = 0;
  for (std::size_t i = 0; i < n; ++i) {
    float* p = &px[i * 4];
    // This is the same test that set in_play, so a cleared pixel exists exactly when a transparent
    // entry will be added.
    if (s.transparency && p[3] < 0.5f) {
      p[0] = p[1] = p[2] = p[3] = 0.0f;
      continue;
    }
    // A red of 0.4 at alpha 0.75 on a white matte becomes 0.4 * 0.75 + 1 * 0.25 = 0.55. With
    // transparency on and no matte the colour is left alone and just the alpha is made full.
    if (!s.transparency || s.matte) {
      const float a = web_clamp01(p[3]);
      for (int k = 0; k < 3; ++k) p[k] = p[k] * a + matte[static_cast<std::size_t>(k)] * (1.0f - a);
    }
    p[3] = 1.0f;
    ++opaque;
  }
  // One entry is held back for transparency: a request for 32 colours builds 31 and adds the clear
  // one. The floor of 2 keeps two real colours for the smallest requests.
  const unsigned target = in_play ? std::max(s.colors - 1, 2u) : s.colors;
  std::vector<float> samples;
  // With nothing opaque there would be no samples at all, so the cleared pixels themselves are
  // handed to the builder.
  if (opaque == 0) {
    samples = px;
  } else {
    // Large images are thinned to at most 2^20 samples by taking one opaque pixel in k: 3,000,000
    // opaque pixels give k = 2 + 1 = 3 and 1,000,000 samples. The exact palette is exempt, since a
    // skipped pixel could hold a colour found nowhere else.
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
    // The tolerance is in byte steps: 0.05 gives 12. No byte is further than 25 from a multiple of
    // 51, so from about 0.1 upwards every entry snaps.
    const int tol = std::min(static_cast<int>(s.web_snap * 255.0f), 255);
    for (quantize::Rgb8& c : pal) {
      quantize::Rgb8 snapped{};
      bool near = true;
      for (std::size_t k = 0; k < 3; ++k) {
        // The web levels are multiples of 51: a channel of 60 rounds to 51, 9 steps away, and
        // passes a tolerance of 12. All three channels must pass, otherwise the entry keeps its
        // own colour. Entries that land on the same colour stay separate.
        snapped[k] = static_cast<std::uint8_t>(std::min(std::lround(c[k] / 51.0) * 51, 255L));
        near = near && std::abs(static_cast<int>(c[k]) - snapped[k]) <= tol;
      }
      if (near) c = snapped;
    }
  }
  std::uint8_t transparent = 0;
  if (in_play) {
    // Trimming to 255 leaves index 255, the last one a byte can hold, for the transparent entry.
    // With 31 colours that entry gets index 31. It is appended after snapping and repeats the
    // first colour, so only its index tells it apart.
    if (pal.size() > 254) pal.resize(255);
    transparent = static_cast<std::uint8_t>(pal.size());
    pal.push_back(pal.front());
  }
  std::vector<std::uint8_t> rgb;
  rgb.reserve(pal.size() * 3);
  for (const quantize::Rgb8& c : pal) rgb.insert(rgb.end(), c.begin(), c.end());
  // px holds palette colours after this call, so the encoder and the preview work from the
  // indices.
  auto mapped = map_to_palette(px, w, pal, s.dither, s.dither_amount,
                               in_play ? std::optional<std::uint8_t>(transparent) : std::nullopt);
  if (!mapped) return std::unexpected(std::move(mapped.error()));
  const std::vector<std::uint8_t>& indices = *mapped;
  auto file = s.format == WebFormat::Png8
                  ? codecs::png::encode_indexed(w, h, indices, rgb, in_play, transparent)
                  : codecs::web::encode_gif_indexed(w, h, indices, rgb, in_play, transparent, s.interlaced);
  if (!file) return std::unexpected(web_codec_failure(file.error()));
  out.bytes = std::move(*file);
  out.palette_size = static_cast<std::uint32_t>(pal.size());
  // Rebuilt from the indices and the palette, which are exactly what was given to the encoder, so
  // no decoding is needed.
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

std::expected<std::vector<std::uint8_t>, EngineError> map_to_palette(std::span<float> rgba, std::size_t width,
                                                                     const quantize::Palette& palette,
                                                                     WebDither dither, float amount,
                                                                     std::optional<std::uint8_t> transparent) {
  // The settings' dither kinds are the mapping's, in the same order.
  const auto kind = quantize::dither_kind_from(static_cast<unsigned>(dither));
  auto indices = quantize::quantize(rgba, width, palette, kind, transparent, amount);
  if (!indices) return std::unexpected(EngineError::failed(indices.error()));
  return std::move(*indices);
}

std::expected<Optimized, EngineError> optimize(std::span<const float> pixels, std::size_t stride, const Rect& rect,
                                               const WebSettings& s, std::optional<std::span<const std::uint8_t>> icc,
                                               std::optional<std::string_view> xmp, float ppi, bool preview) {
  if (rect.is_empty()) return std::unexpected(EngineError::failed("empty slice"));
  // Counts whole rows only, and a zero stride gives no rows instead of a division by zero, so the
  // bounds test below then rejects the rectangle.
  const std::size_t rows = stride == 0 ? 0 : pixels.size() / 4 / stride;
  // The negative corners are tested before the casts, since a negative value cast to std::size_t
  // would become huge.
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
      // A quality of 0 is raised to 1 before it reaches the encoder. The profile goes in only when
      // the settings ask for it.
      auto file = codecs::web::encode_jpeg_rgb8(out.width, out.height, rgb, std::max<std::uint8_t>(s.quality, 1),
                                                s.progressive, s.optimized, s.embed_icc ? icc : std::nullopt, ppi,
                                                true, xmp);
      if (!file) return std::unexpected(web_codec_failure(file.error()));
      out.bytes = std::move(*file);
      if (preview) {
        // The preview comes from decoding the finished file, so it shows the compression losses.
        // If the decoding fails or gives an unexpected shape or size, the flattened pixels stand
        // in and the export still succeeds.
        std::optional<std::vector<std::uint8_t>> back;
        if (auto img = codecs::decode(out.bytes)) back = web_rgba_of(*img);
        out.preview = back && back->size() == rgb.size() / 3 * 4 ? std::move(*back) : web_opaque_rgba(rgb);
      }
      return out;
    }
    case WebFormat::Png24: {
      // Looks for a single pixel that is not fully opaque. Without one, or with transparency off,
      // the file is written as RGB, one channel smaller; the matte is applied in that case only.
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
        // The weights add up to 1, so a white pixel stays 1 and a neutral grey keeps its value.
        grey[i] = 0.299f * flat(0) + 0.587f * flat(1) + 0.114f * flat(2);
      }
      quantize::BitmapOptions bo;
      bo.method = s.dither == WebDither::None      ? quantize::BitmapMethod::Threshold
                  : s.dither == WebDither::Pattern ? quantize::BitmapMethod::Pattern
                                                   : quantize::BitmapMethod::Diffusion;
      // Writes its result back into grey, which is why the bits are read from that array
      // afterwards.
      quantize::to_bitmap(grey, out.width, bo);
      std::vector<std::uint8_t> bits(n);
      // A set bit is white, as the preview below also takes it.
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
  // Reached only when the format holds a value outside the enumeration.
  return std::unexpected(EngineError::failed("unknown web format"));
}

}  // namespace brevanto::web_cmds
