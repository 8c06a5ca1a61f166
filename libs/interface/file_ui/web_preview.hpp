// The Save for Web previews' pure rules: the proxy the panes are encoded from (at most 640
// pixels on its longer side, never larger than the output, with the pixel ratio that
// scales a proxy's encoded size up to the output's), and the settings of the 4-Up view's
// two variant panes.
#pragma once

#include <cstdint>

#include "base/json.hpp"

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

}  // namespace brevanto::interface::file_ui
