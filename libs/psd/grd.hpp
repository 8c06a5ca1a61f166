// GRD gradient files: "8BGR", a u16 version (only 5 is read) and a versioned action
// descriptor whose "GrdL" list holds the gradients (at most the first 10000 are looked at);
// and the conversion of one entry of a file's "GrdL" list (an action
// descriptor value) into a gradient record: its name, colour stops, transparency stops and
// noise flag. Keys are matched as four-character ids; "as a number" is the first item's
// "long", "comp", "doub" or "UntF" value when finite, else the default named.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "psd/descriptor.hpp"

namespace brevanto::psd {

struct GrdColor {
  // In the order of their codes 0 to 6.
  enum class Kind : std::uint8_t { Rgb, Hsb, Cmyk, Lab, Gray, Foreground, Background };
  Kind kind = Kind::Rgb;
  std::array<float, 4> c{};  // Rgb 0..1; Hsb degrees, 0..1, 0..1; Cmyk 0..1; Lab as read; Gray 0..1
  bool operator==(const GrdColor&) const = default;
};

struct GrdStop {
  GrdColor color;
  float location = 0;  // 0..1
  float midpoint = 0.5f;
  bool operator==(const GrdStop&) const = default;
};

struct GrdTransparencyStop {
  float location = 0;
  float opacity = 1;
  float midpoint = 0.5f;
  bool operator==(const GrdTransparencyStop&) const = default;
};

struct GrdGradient {
  std::string name;
  std::vector<GrdStop> stops;
  std::vector<GrdTransparencyStop> transparency;
  bool noise = false;
  bool operator==(const GrdGradient&) const = default;
};

namespace grd {

inline constexpr std::size_t kMaxGradients = 10000;

// The gradients of a file, never empty: "gradient file version {v} (only version 5)" and
// "the gradient file holds no gradients" besides the reader's own errors.
Result<std::vector<GrdGradient>> parse(std::span<const std::uint8_t> bytes);

// The number under `key` as a float; 0 when it is missing or not a finite number.
float f(const Descriptor& d, std::string_view key);
// One "GrdL" entry: an "Objc" with a "Grad" descriptor; none otherwise. At most the first
// 1000 values of its colour and transparency lists are looked at.
std::optional<GrdGradient> gradient_from_entry(const Value& entry);

}  // namespace grd

}  // namespace brevanto::psd
