// The colour model: colour modes, sample types, pixel formats and colours. Their stored
// JSON forms are written and read with color/color_records.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/record_fwd.hpp"

namespace brevanto {

enum class ColorMode : std::uint8_t {
  Bitmap,
  Grayscale,
  Indexed,
  Rgb,
  Cmyk,
  Lab,
  Multichannel,
  Duotone,
};

inline constexpr std::array<std::uint8_t, 8> kModeChannels{1, 1, 3, 3, 4, 3, 3, 1};

// Number of colour channels of a mode (1 to 4).
constexpr std::size_t channels(ColorMode m) { return kModeChannels[static_cast<std::size_t>(m)]; }

enum class SampleType : std::uint8_t { U8, U16, F32 };

// Bytes of one sample: 1, 2 or 4.
constexpr std::size_t bytes(SampleType s) {
  return s == SampleType::U8 ? 1 : s == SampleType::U16 ? 2 : 4;
}
// Bit depth: 8, 16 or 32.
constexpr unsigned bit_depth(SampleType s) { return static_cast<unsigned>(bytes(s)) * 8; }

struct PixelFormat {
  ColorMode mode = ColorMode::Rgb;
  SampleType sample = SampleType::U8;
  bool alpha = false;

  // Samples per pixel: the mode's channels plus 1 with alpha.
  constexpr std::size_t channels() const { return brevanto::channels(mode) + (alpha ? 1 : 0); }
  constexpr std::size_t bytes_per_pixel() const { return channels() * bytes(sample); }

  bool operator==(const PixelFormat&) const = default;

  void serialize(Sink& s) const;
  static record::Result<PixelFormat> deserialize(const json::Value& v,
                                                 const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Color {
  ColorMode mode = ColorMode::Rgb;
  std::array<float, 4> c{0.0f, 0.0f, 0.0f, 0.0f};
  float alpha = 1.0f;

  // Field-wise, each float compared as a float (NaN equals nothing, 0 equals -0).
  bool operator==(const Color&) const = default;

  // The colour as an sRGB triple, alpha not included (defined with the conversions).
  std::array<float, 3> to_rgb() const;
  // The colour re-expressed for `target`, alpha carried over. Within the class Indexed,
  // Rgb, Multichannel (and for the same mode) the colour comes back unchanged; a colour
  // converted into Indexed or Multichannel from another mode comes back labelled Rgb.
  Color in_mode(ColorMode target) const;

  void serialize(Sink& s) const;
  static record::Result<Color> deserialize(const json::Value& v,
                                           const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// A list of colour stops: position, then colour. Stored as an array of two-element
// arrays; readers keep the order read and do not check positions.
using ColorStops = std::vector<std::pair<float, Color>>;
// An optional colour with a number (a spot channel's ink and solidity): null or a
// two-element array of the colour and the number.
using ColorAndAmount = std::optional<std::pair<Color, float>>;

// Debug text: "Rgb", "U16", "PixelFormat { mode: Rgb, sample: U8, alpha: true }",
// "Color { mode: Rgb, c: [1.0, 0.0, 0.0, 0.0], alpha: 1.0 }".
std::string to_string(ColorMode m);
std::string to_string(SampleType s);
std::string to_string(const PixelFormat& f);
std::string to_string(const Color& c);
std::ostream& operator<<(std::ostream& o, ColorMode m);
std::ostream& operator<<(std::ostream& o, SampleType s);
std::ostream& operator<<(std::ostream& o, const PixelFormat& f);
std::ostream& operator<<(std::ostream& o, const Color& c);

}  // namespace brevanto
