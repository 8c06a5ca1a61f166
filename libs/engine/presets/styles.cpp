/*
 * Holds the built-in layer styles as a JSON table, turns them into presets, and reads, writes and
 * looks up the session's styles. builtin() parses the table and passes each entry to
 * StylePreset::from_spec(), which skips what it cannot use. Stored presets take the stricter way
 * through read_stored(), where one bad effect fails the whole style. stored() writes the form that
 * read_stored() accepts, while to_json() gives a summary that cannot be read back. find_style()
 * searches the session's own groups and hands out a pointer into them.
 */
#include "engine/presets/styles.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "base/record.hpp"
#include "color/blend_names.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/effect_params.hpp"
#include "engine/presets/preset_state.hpp"

namespace brevanto::presets::styles {

namespace {

// The built-in styles in the compact notation: [group, [[name, [[kind, params], …], hollow?], …]].
constexpr std::string_view kBuiltin = R"~([
["Basics", [
  ["Default Style (None)", []],
  ["Drop Shadow", [["dropShadow", {"distance": 6, "size": 8, "opacity": 60}]]],
  ["Soft Shadow", [["dropShadow", {"distance": 2, "size": 16, "opacity": 45}]]],
  ["Black Stroke", [["stroke", {"size": 3, "color": "#000000", "position": "outside"}]]],
  ["White Stroke", [["stroke", {"size": 3, "color": "#ffffff", "position": "outside"}]]],
  ["Inner Shadow", [["innerShadow", {"distance": 4, "size": 6, "opacity": 55}]]],
  ["Outer Glow", [["outerGlow", {"size": 14, "color": "#ffe9a8", "opacity": 80}]]],
  ["Emboss", [["bevelEmboss", {"style": "emboss", "size": 4, "depth": 120}]]]]],
["Text Effects", [
  ["Neon Blue", [["colorOverlay", {"color": "#d8f4ff"}], ["innerGlow", {"color": "#3fb6ff", "size": 6, "opacity": 90, "blend": "normal"}],
                 ["outerGlow", {"color": "#1e90ff", "size": 22, "opacity": 90}]]],
  ["Neon Pink", [["colorOverlay", {"color": "#ffe1f3"}], ["innerGlow", {"color": "#ff4fb4", "size": 6, "opacity": 90, "blend": "normal"}],
                 ["outerGlow", {"color": "#ff2d95", "size": 22, "opacity": 90}]]],
  ["Chrome", [["gradientOverlay", {"from": "#3a3f47", "to": "#f4f6f8", "angle": 90}],
              ["bevelEmboss", {"style": "inner", "size": 6, "depth": 250, "soften": 1}],
              ["stroke", {"size": 1, "color": "#2a2d33", "position": "outside"}]]],
  ["Gold", [["gradientOverlay", {"from": "#8a5a12", "to": "#ffe08a", "angle": 90}], ["bevelEmboss", {"style": "inner", "size": 5, "depth": 180}],
            ["dropShadow", {"distance": 3, "size": 5, "opacity": 50}]]],
  ["Comic Outline", [["colorOverlay", {"color": "#ffd23f"}], ["stroke", {"size": 4, "color": "#111111", "position": "outside"}],
                     ["dropShadow", {"distance": 6, "size": 0, "opacity": 100, "angle": 135}]]],
  ["Letterpress", [["colorOverlay", {"color": "#5b6168"}], ["innerShadow", {"distance": 2, "size": 2, "opacity": 70}],
                   ["dropShadow", {"distance": 1, "size": 0, "color": "#ffffff", "opacity": 60, "blend": "screen", "angle": 90}]]],
  ["Hollow", [["stroke", {"size": 2, "color": "#222222", "position": "inside"}]], true]]],
["Buttons", [
  ["Glass", [["gradientOverlay", {"from": "#2b6cb0", "to": "#90cdf4", "angle": 90}],
             ["innerGlow", {"color": "#ffffff", "size": 6, "opacity": 45, "blend": "screen"}],
             ["bevelEmboss", {"style": "inner", "size": 8, "depth": 100, "soften": 4}], ["dropShadow", {"distance": 3, "size": 8, "opacity": 40}]]],
  ["Gel Green", [["gradientOverlay", {"from": "#1f7a3a", "to": "#7be495", "angle": 90}], ["innerShadow", {"distance": 2, "size": 5, "opacity": 35}],
                 ["bevelEmboss", {"style": "inner", "size": 10, "depth": 150, "soften": 6}]]],
  ["Pressed", [["colorOverlay", {"color": "#d7dbe0"}], ["innerShadow", {"distance": 3, "size": 6, "opacity": 60}],
               ["stroke", {"size": 1, "color": "#9aa1a9", "position": "inside"}]]],
  ["Pill Red", [["gradientOverlay", {"from": "#9b1c1c", "to": "#f87171", "angle": 90}], ["bevelEmboss", {"style": "pillow", "size": 6, "depth": 120}],
                ["dropShadow", {"distance": 2, "size": 4, "opacity": 45}]]],
  ["Flat Shadow", [["colorOverlay", {"color": "#3b82f6"}], ["dropShadow", {"distance": 5, "size": 0, "opacity": 35, "angle": 90}]]],
  ["Satin Plum", [["colorOverlay", {"color": "#7e3a8c"}], ["satin", {"color": "#1b0420", "opacity": 55, "size": 18, "distance": 14}],
                  ["bevelEmboss", {"style": "inner", "size": 4, "depth": 80}]]]]]
])~";

// Indexed by the position of the alternative held in Effect::value, so the order here must match
// the order of that variant's alternatives. The lookup has no bounds check: a new kind of effect
// needs its label at the same position.
constexpr std::array<std::string_view, 10> kLabels{"Drop Shadow",      "Inner Shadow",    "Outer Glow", "Inner Glow",
                                                   "Stroke",           "Color Overlay",   "Gradient Overlay",
                                                   "Pattern Overlay",  "Satin",           "Bevel & Emboss"};

}  // namespace

std::string_view effect_label(const effects::Effect& e) { return kLabels[e.value.index()]; }

// Each list element is [kind, params?]. Elements that are no array, are empty, start with
// something other than text, or yield no effect are skipped, and the style is still returned,
// perhaps with no effects at all, as for "Default Style (None)". A hollow style gets a fill
// opacity of 0; otherwise the fill is left unset, which is not the same as 0.
StylePreset StylePreset::from_spec(std::string name, const json::Value& list, bool hollow) {
  StylePreset out{std::move(name), {}, std::nullopt, hollow ? std::optional<float>(0.0f) : std::nullopt};
  if (const json::Array* a = list.if_array())
    for (const json::Value& e : *a) {
      const json::Array* spec = e.if_array();
      const std::string* kind = spec != nullptr && !spec->empty() ? (*spec)[0].if_string() : nullptr;
      if (kind == nullptr) continue;
      // An element without parameters, such as ["satin"], passes a default-constructed value in
      // their place.
      if (auto fx = layer_style::effect_from_params(*kind, spec->size() > 1 ? (*spec)[1] : json::Value()))
        out.effects.push_back(std::move(*fx));
    }
  return out;
}

// A summary for display: effects are reduced to their labels, and the key is "fillOpacity" where
// the stored form has "fill_opacity".
json::Value StylePreset::to_json() const {
  json::Array labels;
  for (const effects::Effect& e : effects) labels.push_back(json::Value(effect_label(e)));
  json::Value fill;
  // The fraction becomes a whole percentage. Rounding hides the float's inexactness: 0.35f times
  // 100 is slightly below 35 and comes out as 35. An unset or non-finite fill leaves the value as
  // constructed.
  if (fill_opacity && std::isfinite(*fill_opacity)) fill = json::Value(std::round(static_cast<double>(*fill_opacity) * 100.0));
  return json::Value(json::Object{{"blend", blend ? json::Value(label(*blend)) : json::Value()},
                                  {"effects", json::Value(std::move(labels))},
                                  {"fillOpacity", std::move(fill)},
                                  {"name", json::Value(name)}});
}

// Keeps every effect in full, unlike to_json(), so that read_stored() can rebuild the preset.
json::Value stored(const StylePreset& p) {
  json::Array list;
  for (const effects::Effect& e : p.effects) list.push_back(record::to_value(e));
  // Emplaced: a braced list's const elements would copy the effects' values whole.
  json::Object o;
  o.emplace("blend", p.blend ? record::to_value(*p.blend) : json::Value());
  o.emplace("effects", json::Value(std::move(list)));
  // Written as the fraction itself, unrounded. Widening a float to double is exact, so casting it
  // back in read_stored() gives the same value.
  o.emplace("fill_opacity", p.fill_opacity ? json::Value(static_cast<double>(*p.fill_opacity)) : json::Value());
  o.emplace("name", json::Value(p.name));
  return json::Value(std::move(o));
}

// Both accepted forms are first reduced to four pointers into v, so the checks after that are
// written once. Name and effects are required; blend and fill may be missing or null, and both
// mean unset. The first problem ends the read.
std::expected<StylePreset, std::string> read_stored(const json::Value& v) {
  const json::Value *name = nullptr, *list = nullptr, *blend = nullptr, *fill = nullptr;
  if (v.is_object()) {
    name = v.find("name");
    list = v.find("effects");
    blend = v.find("blend");
    fill = v.find("fill_opacity");
    if (name == nullptr) return std::unexpected(std::string("style: missing field `name`"));
    if (list == nullptr) return std::unexpected(std::string("style: missing field `effects`"));
  } else if (const json::Array* a = v.if_array(); a != nullptr && a->size() >= 2 && a->size() <= 4) {
    name = &(*a)[0];
    list = &(*a)[1];
    // A short array leaves these pointers null, just as a missing key does in the object form.
    blend = a->size() > 2 ? &(*a)[2] : nullptr;
    fill = a->size() > 3 ? &(*a)[3] : nullptr;
  } else {
    return std::unexpected(std::string("a style is {\"name\", \"effects\", \"blend\"?, \"fill_opacity\"?} or [name, effects, blend?, fill_opacity?]"));
  }
  const std::string* n = name->if_string();
  if (n == nullptr) return std::unexpected(std::string("style: invalid type: `name` is not a string"));
  // The name is read before the other members so that their errors can say which style failed.
  const std::string where = "style \"" + *n + "\": ";
  StylePreset p{*n, {}, std::nullopt, std::nullopt};
  auto fx = effects::read_effect_list(*list);
  if (!fx) return std::unexpected(where + fx.error().msg);
  p.effects = std::move(*fx);
  if (blend != nullptr && !blend->is_null()) {
    auto mode = record::read_value<BlendMode>(*blend);
    if (!mode) return std::unexpected(where + mode.error().msg);
    p.blend = *mode;
  }
  if (fill != nullptr && !fill->is_null()) {
    const json::Number* f = fill->if_number();
    if (f == nullptr) return std::unexpected(where + "invalid type: `fill_opacity` is not a number");
    // A number outside the range is pulled in rather than refused: 1.7 becomes 1 and -0.2 becomes
    // 0. A value that is not a number still fails the style.
    p.fill_opacity = std::clamp(static_cast<float>(f->as_f64()), 0.0f, 1.0f);
  }
  return p;
}

Groups<StylePreset> builtin() {
  // Parsed once, on the first call, and kept for later ones. The dereferences here and in the
  // loops check nothing, so the literal must stay valid JSON of exactly the nesting described
  // above it.
  static const json::Value table = *json::parse(kBuiltin);
  Groups<StylePreset> out;
  for (const json::Value& g : *table.if_array()) {
    const json::Array& pair = *g.if_array();
    Group<StylePreset> group{*pair[0].if_string(), {}};
    for (const json::Value& st : *pair[1].if_array()) {
      const json::Array& s = *st.if_array();
      // The mere presence of a third element makes a style hollow; its value is not looked at, so
      // false would count as well. In the table only "Hollow" has one.
      group.items.push_back(StylePreset::from_spec(*s[0].if_string(), s[1], s.size() > 2));
    }
    out.push_back(std::move(group));
  }
  return out;
}

// Goes through state_of(), which makes the state on first use, so even a lookup needs a session
// that may be modified.
Groups<StylePreset>& groups_of(Session& s) { return state_of(s).styles; }

// The returned pointer refers to an item inside the session's groups, not to a copy. It must not
// be kept across a change to the style collection, which may move or remove the item.
std::expected<const StylePreset*, EngineError> find_style(Session& s, const std::optional<json::Value>& preset,
                                                          const std::optional<json::Value>& group, std::string_view id) {
  // A style named by a value that is no text names none: refused as not found.
  if (auto why = target_refusal(preset, "no style", id, " (see style.presets.list)")) return std::unexpected(std::move(*why));
  auto name = req_str(preset, "preset", id);
  if (!name) return std::unexpected(std::move(name.error()));
  // A "group" that is no text names no group: refused rather than read as every group.
  if (group && !group->is_null() && !group->is_string())
    return std::unexpected(bad(id, "no style group " + json::write_compact(*group) + " (see style.presets.list)"));
  // Bound by reference on purpose: with a copy, the pointer returned below would dangle as soon as
  // the function ends.
  const Groups<StylePreset>& groups = groups_of(s);
  // The result is a pair of indices, group first and item second.
  const auto at = find(groups, *name, opt_str(group));
  if (!at) return std::unexpected(bad(id, "no style \"" + *name + "\" (see style.presets.list)"));
  return &groups[at->first].items[at->second];
}

}  // namespace brevanto::presets::styles
