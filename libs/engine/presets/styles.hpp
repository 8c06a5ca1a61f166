// Style presets: a named list of layer effects, optionally with a blend mode and a fill
// opacity, that "style.presets.apply" puts on layers in one step. The library keeps them
// in named groups (PresetState::styles); names need not be unique, look-ups take the
// first match.
//
// Stored form (the items of a style group in the preferences file): {"name", "effects":
// [the effects' own stored forms], "blend": BlendMode variant name or null,
// "fill_opacity": 0..1 or null}, or the array [name, effects, blend?, fill_opacity?].
// Summary form (command results): {"name", "effects": [display labels], "blend": the
// blend mode's label or null, "fillOpacity": whole percent as a float, or null}.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "color/blend.hpp"
#include "doc/effects/effect.hpp"
#include "engine/presets/groups.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {
class Session;
}

namespace brevanto::presets::styles {

struct StylePreset {
  std::string name;
  std::vector<effects::Effect> effects;
  std::optional<BlendMode> blend;
  std::optional<float> fill_opacity;
  bool operator==(const StylePreset&) const = default;

  // From the compact notation [[kind, params], …] (layer_style::effect_from_params):
  // elements of another shape and unknown kinds are dropped; no blend mode; fill opacity
  // 0 when `hollow`, else none.
  static StylePreset from_spec(std::string name, const json::Value& effects, bool hollow = false);
  json::Value to_json() const;
};

// "Drop Shadow", "Inner Shadow", … "Bevel & Emboss", in the effects' variant order.
std::string_view effect_label(const effects::Effect& e);

json::Value stored(const StylePreset& p);
// The first problem fails the whole preset, with its text.
std::expected<StylePreset, std::string> read_stored(const json::Value& v);

// "Basics", "Text Effects" and "Buttons": 22 styles.
Groups<StylePreset> builtin();
// The session's style groups.
Groups<StylePreset>& groups_of(Session& s);

// The style "preset" names (trimmed, "missing `preset`"), in the groups "group" names when
// it is a non-blank string; else "no style \"{}\" (see style.presets.list)". A "preset"
// or "group" given as another value than a text names none: "no style {value} (see
// style.presets.list)", "no style group {value} (see style.presets.list)". Errors are
// InvalidParams of `id`.
std::expected<const StylePreset*, EngineError> find_style(Session& s, const std::optional<json::Value>& preset,
                                                          const std::optional<json::Value>& group, std::string_view id);

}  // namespace brevanto::presets::styles
