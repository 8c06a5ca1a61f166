// Gradient presets: a named list of colour stops (a fixed RGB colour, or the foreground or
// background colour at the time of use) and opacity stops; the stop order every sorted list
// of stops follows; sampling a resolved stop list; the stored form (preferences file), the
// command form (results) and the parameter form (commands); the conversions into concrete
// stops for the Gradient tool, gradient fill layers and previews; the built-in groups.
//
// The record neither clamps nor sorts; every consumer clamps locations and opacities to
// 0..1 and sorts with sort_stops: ascending by location in the IEEE total order (negative
// NaNs, -inf, negatives, -0, +0, positives, +inf, positive NaNs), stable.
//
// Parameter errors are EngineError InvalidParams of the calling command:
//   "missing `stops`", "a gradient needs at least 2 colour stops",
//   "stops are [location, \"#rrggbb\"|\"foreground\"|\"background\"]", "bad stop colour `{text}`",
//   "`transparency` is [[location, opacity %], …]", "too many opacity stops (max 1024)",
//   "an opacity stop is [location 0..1, opacity 0..100]", "opacity stops are numbers".
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "color/color.hpp"
#include "engine/presets/groups.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto::presets::gradients {

using Rgb = std::array<float, 3>;
using Rgba4 = std::array<float, 4>;
using Resolved = std::vector<std::pair<float, Rgba4>>;
using OpacityStops = std::vector<std::pair<float, float>>;

struct StopColor {
  enum class Kind : std::uint8_t { Foreground, Background, Rgb };
  Kind kind = Kind::Rgb;
  Rgb rgb{};  // Rgb only
  static StopColor foreground() { return {Kind::Foreground, {}}; }
  static StopColor background() { return {Kind::Background, {}}; }
  bool operator==(const StopColor&) const = default;
};

inline constexpr std::size_t kMaxStops = 1024;

struct GradientPreset {
  std::string name;
  std::vector<std::pair<float, StopColor>> stops;
  OpacityStops opacity;
  bool operator==(const GradientPreset&) const = default;

  // Evenly spaced Rgb stops from "#rrggbb" texts, no opacity stops.
  static GradientPreset create(std::string name, std::initializer_list<std::string_view> hex_texts);
  // The sorted (location, rgba) stops: locations clamped, foreground and background taken
  // from the given colours, alpha from the opacity stops (apply_opacity); without colour
  // stops the foreground at 0 and the background at 1.
  Resolved resolve(const Rgb& foreground, const Rgb& background) const;
  // The colour stops (alpha 1) and the opacity stops (clamped, sorted; empty when all are
  // within 1e-6 of 1) of a document gradient fill.
  std::pair<ColorStops, OpacityStops> fill_stops(const Rgb& foreground, const Rgb& background) const;
  // The resolved stops as document colours, the opacity in their alpha.
  ColorStops doc_stops(const Rgb& foreground, const Rgb& background) const;
  // The command form: {"name", "stops": [[t, "#rrggbb"|"foreground"|"background"]],
  // "transparency": [[t, whole percent]]}.
  json::Value to_json() const;
};

// The sort key of the stop order: the bits as a signed integer, the low 31 inverted for a
// set sign bit.
inline std::int32_t order_key(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  return bits < 0 ? bits ^ 0x7fffffff : bits;
}
template <class T>
void sort_stops(std::vector<std::pair<float, T>>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return order_key(a.first) < order_key(b.first); });
}

Rgba4 lerp4(const Rgba4& a, const Rgba4& b, float f);
// The value of a sorted stop list at t: nothing for an empty list; the first value at or
// before the first stop; linear between the neighbours of the first stop at or after t
// (factor 1 for equal locations); the last value past the end or for NaN.
std::optional<Rgba4> sample(const Resolved& stops, float t);

// Red, green, blue 0..1 of a text checked to hold six hexadecimal digits after its
// leading '#'s (a pair that does not read gives 0).
Rgb hex(std::string_view text);
// "foreground", "background" or six hexadecimal digits after any leading '#'s.
std::expected<StopColor, EngineError> stop_color_text(std::string_view text, std::string_view id);

// The parameter form: a preset named `name` from "stops" (bare colour texts spaced evenly,
// or [location, colour] pairs; locations clamped, sorted) and "transparency".
std::expected<GradientPreset, EngineError> from_params(std::string name, const std::optional<json::Value>& stops,
                                                       const std::optional<json::Value>& transparency,
                                                       std::string_view id);
// Nothing without "transparency", else its stops (location clamped, percent / 100 clamped),
// sorted.
std::expected<std::optional<OpacityStops>, EngineError> transparency_param(const std::optional<json::Value>& value,
                                                                          std::string_view id);
// The preset with its opacity stops replaced when "transparency" is given.
std::expected<GradientPreset, EngineError> with_transparency(GradientPreset preset,
                                                             const std::optional<json::Value>& transparency,
                                                             std::string_view id);
// The opacity stops folded into sorted colour stops' alpha, sampled four times per span
// between the distinct stop positions (and 0 and 1), then once at 1.
Resolved apply_opacity(Resolved stops, const OpacityStops& opacity);

// The stored form {"name", "stops": [[t, colour]], "opacity": [[t, o]]} (colour
// "foreground", "background" or {"rgb": [r, g, b]}), and its reader (object or
// [name, stops, opacity?] array; the first problem fails the whole preset, with its text).
json::Value stored(const GradientPreset& p);
std::expected<GradientPreset, std::string> read_stored(const json::Value& v);

// "Foreground to Background": the session's first current gradient.
GradientPreset foreground_to_background();
// The ten built-in groups, 56 presets.
Groups<GradientPreset> builtin();

}  // namespace brevanto::presets::gradients
