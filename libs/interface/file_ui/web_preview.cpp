/*
 * Turns a document into the small images and encoded files behind the Save for Web panes.
 * web_proxy fixes a reduced size, web_proxy_pixels renders the document and samples it down to
 * that size as float RGBA, and web_encode writes those pixels in the chosen format and returns
 * both the file and the pixels to show. For JPEG and PNG-24 these pixels are decoded from the file
 * just written, so the pane shows what the encoding did. web_variant derives altered settings to
 * pass to the same encoder. The functions keep no state between calls, and failures in rendering
 * or encoding come back as text.
 */
#include "interface/file_ui/web_preview.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/png/png.hpp"
#include "codecs/web/web.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "compose/flatten/proxy.hpp"
#include "doc/model/document.hpp"

namespace brevanto::interface::file_ui {

namespace {

// Round to the nearest whole number, halves away from zero.
double web_round(double v) { return std::round(v); }

// A value of the wrong type counts as missing, so a malformed setting gives the default and not an
// error.
double web_number_or(const json::Object& o, std::string_view key, double fallback) {
  const auto it = o.find(key);
  if (it == o.end()) return fallback;
  const json::Number* n = it->second.if_number();
  return n != nullptr ? n->as_f64() : fallback;
}

std::uint32_t web_side(double v) {
  // At least 1; a side beyond 32 bits cannot come from a 32-bit document at 1000 %.
  return static_cast<std::uint32_t>(std::clamp(web_round(v), 1.0, 4294967295.0));
}

}  // namespace

WebProxy web_proxy(std::uint32_t doc_width, std::uint32_t doc_height, const json::Value* percent) {
  double p = 100.0;
  if (percent != nullptr)
    if (const json::Number* n = percent->if_number()) p = std::max(n->as_f64(), 1.0);
  // Sides are kept as fractions until the end. A 4000 x 2000 document at 100 % has k = 640 / 4000
  // = 0.16 and gives a 640 x 320 proxy; at 50 % the output is 2000 x 1000, k is 0.32 and the proxy
  // is the same size.
  const double w = p / 100.0 * doc_width, h = p / 100.0 * doc_height;
  const double longer = std::max(w, h);
  // Capping k at 1 keeps a small output at its own size. The test for zero avoids dividing by an
  // empty document's side; web_side then raises both sides to 1.
  const double k = longer > 0.0 ? std::min(640.0 / longer, 1.0) : 1.0;
  WebProxy out;
  out.width = web_side(w * k);
  out.height = web_side(h * k);
  // Computed from the rounded sides, not from k, because rounding can matter: 5000 x 3 gives a 640
  // x 1 proxy and a ratio of 15000 / 640 = 23.4375, where 1 / k² would be about 61. For 4000 x
  // 2000 the ratio is 39.0625.
  out.ratio = (w * h) / std::max(static_cast<double>(out.width) * out.height, 1.0);
  return out;
}

json::Object web_variant(const json::Object& settings, int d) {
  json::Object out = settings;
  const auto f = settings.find("format");
  // A missing format counts as JPEG, as in web_encode, so the variant stays a JPEG even though no
  // "format" key is added.
  const std::string format = f != settings.end() && f->second.is_string() ? *f->second.if_string() : "jpeg";
  if (format == "jpeg") {
    // A quality of 75 gives 38 for d = 2 and 19 for d = 4. The lower bound keeps quality 0 from
    // staying at 0.
    out["quality"] = json::Value(static_cast<long long>(std::max(web_round(web_number_or(settings, "quality", 60.0) / d), 1.0)));
  } else if (format == "gif" || format == "png8") {
    out["colors"] = json::Value(static_cast<long long>(std::max(web_round(web_number_or(settings, "colors", 128.0) / d), 2.0)));
  } else {
    out["format"] = json::Value(d == 2 ? "png8" : "gif");
    out["colors"] = json::Value(256 / d);
  }
  return out;
}

namespace {

std::string web_setting_text(const json::Object& o, std::string_view key, std::string_view fallback) {
  const auto it = o.find(key);
  return it != o.end() && it->second.is_string() ? *it->second.if_string() : std::string(fallback);
}

bool web_setting_bool(const json::Object& o, std::string_view key, bool fallback) {
  const auto it = o.find(key);
  if (it == o.end()) return fallback;
  const bool* b = it->second.if_bool();
  return b != nullptr ? *b : fallback;
}

// "#rrggbb" as bytes; "none" (or anything else) as none.
std::optional<std::array<std::uint8_t, 3>> web_matte(const json::Object& o) {
  const std::string m = web_setting_text(o, "matte", "#ffffff");
  // Only the seven-character form is read, so short forms such as "#fff" give none, and web_encode
  // then uses white.
  if (m.size() != 7 || m[0] != '#') return std::nullopt;
  std::array<std::uint8_t, 3> out{};
  for (int i = 0; i < 3; ++i) {
    unsigned v = 0;
    for (int j = 1; j <= 2; ++j) {
      // Channel i takes characters 2i + 1 and 2i + 2, which skips the "#". "#ff8000" gives 255,
      // 128, 0.
      const char c = m[static_cast<std::size_t>(i * 2 + j)];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(d);
    }
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  }
  return out;
}

// 8-bit RGB (or RGBA when `keep_alpha`) of straight float pixels; without alpha every pixel
// is composited over the matte.
std::vector<std::uint8_t> web_pixels8(std::span<const float> rgba, bool keep_alpha, std::array<std::uint8_t, 3> matte) {
  // The output has four bytes per pixel with alpha and three without; the caller must give the
  // encoder the matching layout.
  const std::size_t n = rgba.size() / 4, c = keep_alpha ? 4 : 3;
  std::vector<std::uint8_t> out(n * c);
  for (std::size_t i = 0; i < n; ++i) {
    const float* p = &rgba[i * 4];
    if (keep_alpha) {
      for (std::size_t k = 0; k < 4; ++k) out[i * 4 + k] = web_byte(p[k]);
      continue;
    }
    // NaN is replaced by hand because clamp would let it through. A pixel with NaN alpha becomes
    // pure matte.
    const float a = std::isnan(p[3]) ? 0.0f : std::clamp(p[3], 0.0f, 1.0f);
    for (std::size_t k = 0; k < 3; ++k) {
      const float v = std::isnan(p[k]) ? 0.0f : std::clamp(p[k], 0.0f, 1.0f);
      // Mixed as floats and rounded once at the end. Black at half alpha over a white matte gives
      // 0.5, stored as 128.
      out[i * 3 + k] = web_byte(v * a + static_cast<float>(matte[k]) / 255.0f * (1.0f - a));
    }
  }
  return out;
}

// The decoded file as 8-bit straight RGBA (gray and RGB made opaque).
std::expected<std::vector<std::uint8_t>, std::string> web_rgba8_of(const codecs::Image& img) {
  // The loop below reads one byte per sample, so any other sample type is refused before the data
  // is touched.
  if (img.sample != codecs::SampleType::U8) return std::unexpected(std::string("unexpected sample type"));
  // Widened before multiplying, so a large image does not overflow 32 bits.
  const std::size_t n = static_cast<std::size_t>(img.width) * img.height;
  std::vector<std::uint8_t> out(n * 4);
  const std::uint8_t* d = img.data.data();
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t* o = &out[i * 4];
    switch (img.layout) {
      case codecs::ChannelLayout::Gray: o[0] = o[1] = o[2] = d[i]; o[3] = 255; break;
      case codecs::ChannelLayout::GrayA: o[0] = o[1] = o[2] = d[i * 2]; o[3] = d[i * 2 + 1]; break;
      case codecs::ChannelLayout::Rgb: std::copy_n(d + i * 3, 3, o); o[3] = 255; break;
      case codecs::ChannelLayout::Rgba: std::copy_n(d + i * 4, 4, o); break;
      default: return std::unexpected(std::string("unexpected channel layout"));
    }
  }
  return out;
}

}  // namespace

std::uint8_t web_byte(float v) {
  // Written as a negated comparison so that NaN also gives 0. Above it, 0.5 becomes 127.5 and
  // rounds to 128.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(static_cast<double>(v) * 255.0));
}

std::expected<WebProxyPixels, std::string> web_proxy_pixels(std::shared_ptr<const Document> doc,
                                                            const json::Value* percent) {
  WebProxyPixels out;
  out.size = web_proxy(doc->width, doc->height, percent);
  // A whole-number reduction made before rendering, so that large documents cost less to render.
  // It is used only when proxy_faithful accepts the document. For 4000 x 3000 and a 640 x 480
  // proxy both divisions give 6. When the proxy is larger than the document they give 0, and the
  // lower bound restores 1.
  std::uint32_t f = 1;
  if (proxy::proxy_faithful(*doc))
    f = std::max<std::uint32_t>(1, std::min(doc->width / out.size.width, doc->height / out.size.height));
  std::shared_ptr<const Document> src = doc;
  if (f > 1) src = std::make_shared<const Document>(proxy::proxy_document(*doc, f));
  const Rect whole{0, 0, static_cast<std::int32_t>(src->width), static_cast<std::int32_t>(src->height)};
  RenderResult r = render_tiled(src, whole, 256);
  if (!r) return std::unexpected(r.error().message());
  // Taken from src, which may be the reduced document, since the rendered pixels have its size.
  // The 64-bit type leaves room for the products in the sampling below.
  const std::uint64_t sw = src->width, sh = src->height, pw = out.size.width, ph = out.size.height;
  out.rgba.resize(pw * ph * 4);
  // Point sampling at the centre of each proxy pixel.
  for (std::uint64_t y = 0; y < ph; ++y) {
    // The integer form of (y + 0.5) * sh / ph. With 10 source rows and 4 proxy rows it picks rows
    // 1, 3, 6 and 8. When the proxy is the larger, source rows repeat.
    const std::uint64_t sy = std::min((2 * y + 1) * sh / (2 * ph), sh - 1);
    for (std::uint64_t x = 0; x < pw; ++x) {
      const std::uint64_t sx = std::min((2 * x + 1) * sw / (2 * pw), sw - 1);
      const Px& p = r->pixels[sy * sw + sx];
      std::copy_n(p.data(), 4, &out.rgba[(y * pw + x) * 4]);
    }
  }
  return out;
}

std::expected<WebEncoded, std::string> web_encode(std::span<const float> rgba, std::uint32_t width,
                                                  std::uint32_t height, const json::Object& settings) {
  // The helpers index the pixels by these sides, so a mismatch is refused before any format is
  // tried.
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4) return std::unexpected(std::string("pixel count mismatch"));
  WebEncoded out;
  const std::string format = web_setting_text(settings, "format", "jpeg");
  const std::array<std::uint8_t, 3> matte = web_matte(settings).value_or(std::array<std::uint8_t, 3>{255, 255, 255});
  const auto codec_text = [](const codecs::CodecError& e) { return e.message(); };
  if (format == "jpeg") {
    out.format = "JPEG";
    const double q = web_number_or(settings, "quality", 60.0);
    // Phrased so that NaN fails as well, before the value is rounded into a byte.
    if (!(q >= 0.0 && q <= 100.0)) return std::unexpected(std::string("quality must be 0 to 100"));
    // JPEG holds no alpha, so transparent areas take the matte colour here.
    const std::vector<std::uint8_t> rgb = web_pixels8(rgba, false, matte);
    auto file = codecs::web::encode_jpeg_rgb8(width, height, rgb, static_cast<std::uint8_t>(std::lround(q)),
                                              web_setting_bool(settings, "progressive", false),
                                              web_setting_bool(settings, "optimized", true), std::nullopt, 72.0f,
                                              false, std::nullopt);
    if (!file) return std::unexpected(codec_text(file.error()));
    // Decoding the new file gives the pane the real compression losses at this quality.
    auto img = codecs::jpeg::decode(*file, codecs::Limits{});
    if (!img) return std::unexpected(codec_text(img.error()));
    auto px = web_rgba8_of(*img);
    if (!px) return std::unexpected(px.error());
    out.rgba = std::move(*px);
    // The file is moved out last, because the decoder above reads from it.
    out.file = std::move(*file);
  } else if (format == "png24") {
    out.format = "PNG-24";
    const bool alpha = web_setting_bool(settings, "transparency", true);
    // The same flag picks the layout and the bytes per pixel from web_pixels8; if the two
    // differed, the data would not fit the image.
    const codecs::ChannelLayout layout = alpha ? codecs::ChannelLayout::Rgba : codecs::ChannelLayout::Rgb;
    auto img = codecs::Image::from_raw(width, height, layout, codecs::SampleType::U8, web_pixels8(rgba, alpha, matte));
    if (!img) return std::unexpected(codec_text(img.error()));
    codecs::EncodeOptions opt;
    opt.png_interlace = web_setting_bool(settings, "interlaced", false);
    opt.embed_icc = false;
    opt.keep_metadata = false;
    auto file = codecs::png::encode(*img, codecs::SampleType::U8, layout, opt);
    if (!file) return std::unexpected(codec_text(file.error()));
    auto back = codecs::png::decode(*file, codecs::Limits{});
    if (!back) return std::unexpected(codec_text(back.error()));
    auto px = web_rgba8_of(*back);
    if (!px) return std::unexpected(px.error());
    out.rgba = std::move(*px);
    out.file = std::move(*file);
  } else if (format == "wbmp") {
    // One bit per pixel: white where the matted luminance (Rec. 601) reaches half.
    out.format = "WBMP";
    const std::vector<std::uint8_t> rgb = web_pixels8(rgba, false, matte);
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(width) * height);
    out.rgba.resize(bits.size() * 4);
    for (std::size_t i = 0; i < bits.size(); ++i) {
      const double l = 0.299 * rgb[i * 3] + 0.587 * rgb[i * 3 + 1] + 0.114 * rgb[i * 3 + 2];
      // Pure green has a luminance of about 149.7 and turns white, while pure red at about 76.2
      // turns black.
      bits[i] = l >= 127.5 ? 1 : 0;
      const std::uint8_t v = bits[i] != 0 ? 255 : 0;
      // The preview is filled from the bits directly, so this format needs no decoding step.
      out.rgba[i * 4] = out.rgba[i * 4 + 1] = out.rgba[i * 4 + 2] = v;
      out.rgba[i * 4 + 3] = 255;
    }
    auto file = codecs::web::encode_wbmp(width, height, bits);
    if (!file) return std::unexpected(codec_text(file.error()));
    out.file = std::move(*file);
    out.colors = 2;
  } else if (format == "gif" || format == "png8") {
    return std::unexpected(std::string("palette previews are not available in this build"));
  } else {
    // Reached by any format text outside the five names. A missing format does not get here, since
    // it was read as "jpeg".
    return std::unexpected("unknown variant `" + format + "`, expected one of `gif`, `png8`, `png24`, `jpeg`, `wbmp`");
  }
  return out;
}

}  // namespace brevanto::interface::file_ui
