/*
 * Turns a document and a pane's settings into preview pixels in two steps: one renders a reduced
 * sRGB copy as floats, the other puts such floats through the web optimiser and returns the
 * decoded result with the file bytes. The size calculation comes first, because the render must
 * match it exactly and its ratio relates the proxy to the full output. Nothing is kept between
 * calls, and failures travel back as message strings.
 */
#include "interface/files/file_ui/web_preview.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/image_assets/web_document.hpp"
#include "engine/commands/image_assets/web_optimize.hpp"
#include "engine/commands/image_assets/web_settings.hpp"
#include "interface/files/file_ui/file_fields.hpp"

namespace brevanto::interface::file_ui {

namespace {

// Round to the nearest whole number, halves away from zero.
double web_round(double v) { return std::round(v); }

// The clamp comes before the cast because converting an out-of-range double to an unsigned integer
// is undefined. It also keeps thin images alive: 10000 × 2 scales by 0.064, and the height of
// 0.128 becomes 1.
std::uint32_t web_side(double v) {
  // At least 1; a side beyond 32 bits cannot come from a 32-bit document at 1000 %.
  return static_cast<std::uint32_t>(std::clamp(web_round(v), 1.0, 4294967295.0));
}

}  // namespace

WebProxy web_proxy(std::uint32_t doc_width, std::uint32_t doc_height, const json::Value* percent) {
  double p = 100.0;
  if (percent != nullptr)
    if (const json::Number* n = percent->if_number()) p = std::max(n->as_f64(), 1.0);
  const double w = p / 100.0 * doc_width, h = p / 100.0 * doc_height;
  const double longer = std::max(w, h);
  // Capping the factor at 1 keeps small outputs at their own size. A 4000 × 3000 document at 50 %
  // gives 2000 × 1500, k = 0.32 and a 640 × 480 proxy.
  const double k = longer > 0.0 ? std::min(640.0 / longer, 1.0) : 1.0;
  WebProxy out;
  out.width = web_side(w * k);
  out.height = web_side(h * k);
  // Uses the unrounded output area over the rounded proxy area, so the rounding of the sides is
  // compensated: 3,000,000 / 307,200 = 9.765625 in that example.
  out.ratio = (w * h) / std::max(static_cast<double>(out.width) * out.height, 1.0);
  return out;
}

json::Object web_variant(const json::Object& settings, int d) {
  json::Object out = settings;
  const auto f = settings.find("format");
  const std::string format = f != settings.end() && f->second.is_string() ? *f->second.if_string() : "jpeg";
  if (format == "jpeg") {
    // Quality 60 gives 30 for d = 2 and 15 for d = 4. A missing or non-string format also lands
    // here, but "format" itself is not written to the result.
    out["quality"] = json::Value(static_cast<long long>(std::max(web_round(number_of(settings, "quality", 60.0) / d), 1.0)));
  } else if (format == "gif" || format == "png8") {
    out["colors"] = json::Value(static_cast<long long>(std::max(web_round(number_of(settings, "colors", 128.0) / d), 2.0)));
  } else {
    out["format"] = json::Value(d == 2 ? "png8" : "gif");
    out["colors"] = json::Value(256 / d);
  }
  return out;
}

namespace {

// Indexed by the numeric value of the settings' format in web_encode, so the order must follow
// that enum.
constexpr std::string_view kWebFormatNames[] = {"GIF", "PNG-8", "PNG-24", "JPEG", "WBMP"};

}  // namespace

std::uint8_t web_byte(float v) {
  // Written as a negated comparison so that NaN returns 0 too and never reaches lround.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(static_cast<double>(v) * 255.0));
}

std::expected<WebProxyPixels, std::string> web_proxy_pixels(std::shared_ptr<const Document> doc,
                                                            const json::Value* percent) {
  WebProxyPixels out;
  out.size = web_proxy(doc->width, doc->height, percent);
  // The export copy at the proxy size, converted to sRGB as the export is; only its size
  // and the sRGB conversion come from the settings.
  json::Object size;
  size["width"] = json::Value(static_cast<std::uint64_t>(out.size.width));
  size["height"] = json::Value(static_cast<std::uint64_t>(out.size.height));
  size["resample"] = json::Value("bilinear");
  web_cmds::WebSettings srgb;
  srgb.convert_to_srgb = true;
  auto copy = web_cmds::web_document(*doc, json::Value(std::move(size)), srgb);
  if (!copy) return std::unexpected(copy.error().message());
  const std::uint32_t w = copy->doc.width, h = copy->doc.height;
  // The caller gets out.size along with the pixels, so a copy of another size would make the ratio
  // and the row length wrong.
  if (w != out.size.width || h != out.size.height) return std::unexpected(std::string("the export copy has another size"));
  auto src = std::make_shared<const Document>(std::move(copy->doc));
  RenderResult r = render_tiled(src, Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, 256);
  if (!r) return std::unexpected(r.error().message());
  out.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) std::copy_n(r->pixels[i].data(), 4, &out.rgba[i * 4]);
  return out;
}

std::expected<WebEncoded, std::string> web_encode(std::span<const float> rgba, std::uint32_t width,
                                                  std::uint32_t height, const json::Object& settings) {
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4) return std::unexpected(std::string("pixel count mismatch"));
  auto s = web_cmds::WebSettings::from_params(json::Value(settings), "preview");
  if (!s) return std::unexpected(s.error().message());
  auto o = web_cmds::optimize(rgba, width, Rect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)},
                              *s, std::nullopt, std::nullopt, 72.0f, true);
  if (!o) return std::unexpected(o.error().message());
  WebEncoded out;
  out.rgba = std::move(o->preview);
  out.file = std::move(o->bytes);
  out.colors = o->palette_size;
  out.format = kWebFormatNames[static_cast<std::size_t>(s->format)];
  return out;
}

}  // namespace brevanto::interface::file_ui
