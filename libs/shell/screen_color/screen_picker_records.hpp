// What one screen capture hands the canvas's colour picker: each captured monitor as opaque
// 8-bit RGBA with its geometry and profile, or "cancelled".
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace brevanto::screen_picker {

struct ScreenImage {
  std::optional<std::size_t> monitor;  // index into the window shell's monitor list
  std::vector<std::uint8_t> pixels;    // width × height × 4: R, G, B, 255; rows top first
  std::optional<std::vector<std::uint8_t>> icc;
  float bounds[4] = {0, 0, 0, 0};  // x, y, width, height in global desktop coordinates
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Cancelled {};

// The images in the order of the system's monitor list, or cancelled.
using Capture = std::variant<std::vector<ScreenImage>, Cancelled>;

}  // namespace brevanto::screen_picker
