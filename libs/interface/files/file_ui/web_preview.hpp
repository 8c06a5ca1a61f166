// The Save for Web previews' pure rules: the proxy the panes are encoded from (at most 640
// pixels on its longer side, never larger than the output, with the pixel ratio that
// scales a proxy's encoded size up to the output's), and the settings of the 4-Up view's
// two variant panes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::interface::file_ui {

struct WebProxy {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  double ratio = 1.0;  // output pixels per proxy pixel
  bool operator==(const WebProxy&) const = default;
};
// From the document's size and the "percent" setting (a number, at least 1; 100 when it is
// missing or not a number).
WebProxy web_proxy(std::uint32_t doc_width, std::uint32_t doc_height, const json::Value* percent);

// The variant of the pane settings with divisor `d` (2 or 4): JPEG quality ÷ d (at least
// 1), GIF and PNG-8 colours ÷ d (at least 2), any other format PNG-8 with 128 colours
// (d = 2) or GIF with 64 (d = 4); every other key copied.
json::Object web_variant(const json::Object& settings, int d);

// ---- Pane pixels ------------------------------------------------------------------------


// The proxy the panes are encoded from: straight RGBA floats, four per pixel, rows top down.
struct WebProxyPixels {
  WebProxy size;
  std::vector<float> rgba;
};
// Renders the proxy of `doc` for the "percent" setting: the web export copy of the
// document (web_cmds::web_document: RGB, sRGB, resized bilinearly to the proxy size)
// composited with render_tiled in 256-pixel tiles. A failure as its message.
std::expected<WebProxyPixels, std::string> web_proxy_pixels(std::shared_ptr<const Document> doc,
                                                            const json::Value* percent);

// One channel of the unoptimised pane: clamped to 0..1 (NaN 0), × 255, halves away from zero.
std::uint8_t web_byte(float v);

// An encoded pane: the 8-bit straight RGBA pixels the written file decodes to, the file's
// bytes, its colour count when it has a palette, and the format's name.
struct WebEncoded {
  std::vector<std::uint8_t> rgba;
  std::vector<std::uint8_t> file;
  std::optional<std::uint32_t> colors;
  std::string format;
};
// Encodes proxy pixels with the pane's settings (web_cmds::WebSettings::from_params under
// "preview", then web_cmds::optimize with its preview): the pixels are what the written
// file shows (JPEG decoded again, GIF and PNG-8 through their palette). Settings that do
// not read or an encoding that fails give the message.
std::expected<WebEncoded, std::string> web_encode(std::span<const float> rgba, std::uint32_t width,
                                                  std::uint32_t height, const json::Object& settings);

}  // namespace brevanto::interface::file_ui
