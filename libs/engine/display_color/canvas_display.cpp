#include "engine/display_color/canvas_display.hpp"

#include <cmath>

#include "compose/core/buffer.hpp"

namespace brevanto::display_color {

namespace {

float srgb_encode(float c) {
  c = c > 0.0f ? c : 0.0f;  // a non-number fails the test
  c = c < 65504.0f ? c : 65504.0f;
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

}  // namespace

std::optional<Buffer> CanvasDisplay::texture_buffer(const Buffer& buffer) const {
  if (!linear_composite) return std::nullopt;
  Buffer out = buffer;
  for (auto& p : out.pixels)
    for (int c = 0; c < 3; ++c) p[c] = srgb_encode(p[c]);
  return out;
}

}  // namespace brevanto::display_color
