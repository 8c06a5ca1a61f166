// Layer effects from their flat parameters: one vocabulary per effect kind ("size",
// "distance", "opacity" in percent, "angle" in degrees, "color" as "#rrggbb", "blend" by
// name …), laid over a fixed base record of the kind. A value of another JSON type than
// the key takes leaves the field as it was, and so does a number whose single-precision
// value is not finite (1e39 would store an infinity that no document or preset could be
// saved with); parameters that are not an object change nothing.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "color/color.hpp"
#include "doc/effects/effect.hpp"

namespace brevanto::layer_style {

// The kind names in the variant order of Effect: "dropShadow" … "bevelEmboss".
inline constexpr std::array<std::string_view, 10> kKindNames{
    "dropShadow", "innerShadow",     "outerGlow",      "innerGlow", "stroke",
    "colorOverlay", "gradientOverlay", "patternOverlay", "satin",     "bevelEmboss"};

// The display names of the kinds, in the same order: "Drop Shadow" … "Bevel & Emboss".
inline constexpr std::array<std::string_view, 10> kDisplayNames{
    "Drop Shadow",   "Inner Shadow",     "Outer Glow",      "Inner Glow", "Stroke",
    "Color Overlay", "Gradient Overlay", "Pattern Overlay", "Satin",      "Bevel & Emboss"};

// The position of a kind name in kKindNames (exact, case-sensitive), or nothing.
std::optional<std::size_t> kind_index(std::string_view kind);
// The kind name of the effect's variant.
std::string_view kind_of(const effects::Effect& effect);
// The factory parameter set of the kind (keys sorted, numbers integers); an empty object
// for an unknown kind.
json::Value effect_defaults(std::string_view kind);
// The JSON number whose decimal form is the shortest that reads back as the same
// single-precision value (0.3f is written 0.3); null for a value that is not finite.
json::Value short_(float x);

// The base record of the kind (matched exactly) with `params` laid over it; nothing for
// another kind. A pattern overlay's pattern reference stays unresolved.
std::optional<effects::Effect> effect_from_params(std::string_view kind, const json::Value& params);
// Lays the parameters present onto the effect, by its own kind.
void overlay_effect(effects::Effect& effect, const json::Value& params);
// params[key] as an RGB colour with alpha 1: a text of at least six characters after its
// leading '#'s (a pair that is not hexadecimal counts as 0), or an array of three or more
// components on the 0..1 scale (non-numbers 0); nothing otherwise.
std::optional<Color> color_of(const json::Value& params, std::string_view key);

}  // namespace brevanto::layer_style
