// The Layer Style dialog's data, without the toolkit: pure functions on the dialog's field
// map. The dialog edits nothing while it is open; everything lives in its record's fields:
//   "layer"               the styled layer's id          "__document"  the document's id
//   "globalLight"         the document's angle at opening (null when not finite)
//   "pendingGlobalLight"  the angle chosen in the dialog, once a global-light effect moved
//   "preview"             the Preview box               "selected"    the page shown
//   "effects"             the effect instances: {"id": "fxN", "kind", "on", "params",
//                         "fx": the stored effect (from the layer or a preset; null when it
//                         does not hold finite numbers)}
//   "p:blendingOptions"   the Blending Options page      "channelNames", "patternList"
//   "contourPicker", "contourEditor", "__openColorPicker"  the open sub-controls
// Parameter values: fractions as percentages (rounded halves away from zero), angles and
// lengths as their floats, non-finite numbers as null, colours "#rrggbb", blend modes by
// their labels, contours as contour parameters.
//
// validate_params messages: "invalid layer style parameters: `p:blendingOptions` must be an
// object", "… `effects` must be an array", "… `effects[i]` must be an object",
// "… `effects[i].params` must be an object".
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "color/color.hpp"

namespace brevanto {
struct Layer;
namespace effects {
struct Effect;
}
}  // namespace brevanto

namespace brevanto::interface::layer_style {

inline constexpr std::string_view kBlendingKey = "p:blendingOptions";

// The 27 blend modes the pages offer, by label, in menu order.
inline constexpr std::array<std::string_view, 27> kBlendLabels{
    "Normal",      "Dissolve",     "Darken",      "Multiply",      "Color Burn", "Linear Burn", "Darker Color",
    "Lighten",     "Screen",       "Color Dodge", "Linear Dodge (Add)", "Lighter Color", "Overlay", "Soft Light",
    "Hard Light",  "Vivid Light",  "Linear Light", "Pin Light",    "Hard Mix",   "Difference",  "Exclusion",
    "Subtract",    "Divide",       "Hue",         "Saturation",    "Color",      "Luminosity"};

// ---- Parameter tables ------------------------------------------------------------------

enum class ParamKind : std::uint8_t { Slider, Colour, BlendMode, Choice, Checkbox, Angle, Pattern, Contour };

struct ParamOption {
  std::string_view value, label;
};

struct EffectParamSpec {
  std::string_view key;
  std::string_view label;
  ParamKind kind = ParamKind::Slider;
  float min = 0.0f, max = 0.0f;     // Slider
  std::string_view unit;            // Slider
  std::span<const ParamOption> options;  // Choice
  std::string_view anti_alias;      // Contour: the key of its anti-alias flag (may be empty)
};

// The table of a page: one of the ten kinds or "blendingOptions"; empty for anything else.
std::span<const EffectParamSpec> spec(std::string_view page);

// ---- The record --------------------------------------------------------------------------

// The first object of "effects" whose "id" is that text; nothing otherwise.
const json::Object* entry(const json::Object& fields, std::string_view id);
json::Object* entry_mut(json::Object& fields, std::string_view id);
// Writes one parameter of a page ("styles", "blendingOptions" or an instance id), keeping
// every global-light instance's "angle" equal to "pendingGlobalLight".
void set_param(json::Object& fields, std::string_view page, std::string_view key, json::Value value);
// The first structural failure of the fields, or nothing.
std::optional<std::string> validate_params(const json::Object& fields);

// "#rrggbb" of a colour (through RGB, each channel clamped, × 255 + 0.5, truncated).
std::string hex(const Color& c);
// The effect's stored form for "fx": null when it holds a number that is not finite (its
// JSON would carry nulls the engine cannot read back, refusing every later OK).
json::Value stored_form(const effects::Effect& effect);
// The parameter object of a stored effect, the kind's defaults underneath; "global" angles
// take `global_angle` when the effect uses the global light.
json::Object values_of(const effects::Effect& effect, float global_angle);
// A new instance of the kind with its defaults, switched on, after the last of its kind
// (else at the end), and selected; ids one past the largest "fxN".
void add_instance(json::Object& fields, std::string_view kind);
// ---- Effect list -----------------------------------------------------------------------

// The ten kinds of the effect list in its order, each with its English label.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kListKinds{{
    {"bevelEmboss", "Bevel & Emboss"},
    {"stroke", "Stroke"},
    {"innerShadow", "Inner Shadow"},
    {"innerGlow", "Inner Glow"},
    {"satin", "Satin"},
    {"colorOverlay", "Color Overlay"},
    {"gradientOverlay", "Gradient Overlay"},
    {"patternOverlay", "Pattern Overlay"},
    {"outerGlow", "Outer Glow"},
    {"dropShadow", "Drop Shadow"},
}};
// Whether a style may hold several instances of the kind (and its rows carry "+" and "−").
bool allows_several(std::string_view kind);

// One row of the effect list below the two fixed rows: a kind without instances (an empty
// `id`, drawn dimmed) or one instance of a kind.
struct ListRow {
  std::string kind;
  std::string id;     // empty for an absent kind
  bool on = false;    // "on" is the boolean true
  bool selected = false;
  bool plus = false;  // a "+" button
  bool minus = false; // a "−" button
  bool operator==(const ListRow&) const = default;
};
// The rows of the list in kind order, instances of a kind in "effects" order; entries that
// are not objects or have no string "id" are not listed; "effects" that is not an array lists
// every kind as absent.
std::vector<ListRow> list_rows(const json::Object& fields);
// "−" of an instance: removes every entry with that id; when it was selected, selects the
// first remaining instance of its kind, else "styles".
void remove_instance(json::Object& fields, std::string_view id);
// The checkbox of an instance: "on" becomes the opposite of its value (anything but true
// counting as off) and the instance is selected.
void toggle_instance(json::Object& fields, std::string_view id);

// The channel names of a colour mode ("R","G","B" / "C","M","Y","K" / "L","a","b" / "Gray").
std::vector<std::string> channel_names(ColorMode mode);
// Writes "p:blendingOptions" and "channelNames" from the layer.
void set_blending_fields(json::Object& fields, const Layer& layer, ColorMode mode);
// The field map of a layer before the document-level keys: "layer", "globalLight",
// "preview", the blending fields (RGB), "effects" and "selected" for the page.
json::Object initial_fields(const Layer& layer, std::optional<std::string_view> page, float global_angle);

// ---- Blend If ------------------------------------------------------------------------------

// A split slider's four values b0 ≤ b1 ≤ w0 ≤ w1 (black pair, white pair): the first four
// numbers of the array clamped to 0..255 and rounded, other places their defaults 0, 0, 255,
// 255, then put in order.
std::array<int, 4> blend_if_values(const json::Value& v);
// The handle a drag starting at value `at` grabs: the nearest (b0, b1, w0, w1 winning ties in
// that order); of a joined pair, the upper one when `at` lies strictly right of it.
std::size_t blend_if_grab(const std::array<int, 4>& v, double at);
// Handle k dragged to t (0..255): alone with Alt, else with its pair; the order kept around
// it.
std::array<int, 4> blend_if_drag(std::array<int, 4> v, std::size_t k, int t, bool alone);

// The parameters of "style.presets.new" for New Style…: "layer", "effects" (a [kind,
// params] pair for each instance that is on, its kind's defaults under its parameters),
// "blend" and "fillOpacity" of the Blending Options page (null when missing).
json::Value new_style_params(const json::Object& fields);

// ---- What OK sends ----------------------------------------------------------------------

struct StyleCommand {
  std::string id;
  json::Value params;
};

// The commands of the confirmation, in order: the blending options (without
// "blendIfChannel", with "layer") when the page has them, the replaced effect list always,
// and the global light when it changed; or the validation failure.
std::expected<std::vector<StyleCommand>, std::string> style_commands(const json::Object& fields);

// FNV-1a over "effects", "layer", "p:blendingOptions" and "pendingGlobalLight": each key's
// bytes, then its value's compact JSON.
std::uint64_t preview_hash(const json::Object& fields);

// ---- Contour file names ------------------------------------------------------------------

// "{name}.shc" for a contour named in a file: "/" and control characters replaced by "_",
// the name cut to whole characters within 251 bytes so the whole stays within 255, and
// "Custom" when nothing is left.
std::string proposed_shc_name(std::string_view name);

}  // namespace brevanto::interface::layer_style
