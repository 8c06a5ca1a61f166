// The stored forms of a swatch's kind and colour, and the conversion of a colour
// parameter's values into the stored ranges. The readers take the numbers as they are
// (32-bit floats; neither clamped nor checked): the ranges are what the swatch commands
// store.
//
// Stored colour: {"model", "values"} in either order (other members ignored) or the array
// [model, values]. "values" by model: "rgb", "hsb", "lab" exactly 3 numbers, "cmyk" 4,
// "gray" one number (not an array), "book" {"space": u16, "values": [4 × u16]} or
// [space, [4 × u16]], the words kept unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "base/json.hpp"

namespace brevanto::presets::swatches {

enum class SwatchKind : std::uint8_t { Process, Global, Spot };
enum class SwatchModel : std::uint8_t { Rgb, Hsb, Cmyk, Lab, Gray, Book };

struct SwatchColor {
  SwatchModel model = SwatchModel::Rgb;
  std::array<float, 4> values{};  // rgb, hsb, lab: 3; cmyk: 4; gray: 1
  std::uint16_t space = 0;        // book only
  std::array<std::uint16_t, 4> words{};  // book only
  bool operator==(const SwatchColor&) const = default;
};

// "process", "global" or "spot", or an object of exactly one of these members holding null.
std::expected<SwatchKind, std::string> read_kind(const json::Value& v);
std::expected<SwatchColor, std::string> read_color(const json::Value& v);
json::Value stored(const SwatchColor& c);

// A colour parameter's values (checked finite, of the model's count) in the stored ranges:
// rgb / 255, cmyk and gray / 100, saturation and brightness / 100, each clamped to 0..1;
// the hue modulo 360 (a negative remainder raised by 360); L clamped to 0..100, a and b to
// -128..127.
SwatchColor from_values(SwatchModel model, std::span<const float> values);

}  // namespace brevanto::presets::swatches
