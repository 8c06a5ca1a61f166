// The Character and Paragraph panel keys ("font", "size", "color", "align", ...): their
// one vocabulary, applied to a character or paragraph style, the range checks the type
// commands run before they change anything, and the choice of the type layers a
// formatting command works on.
//
// Numbers are read as doubles; a 32-bit float field takes the nearest single-precision
// value, and percent keys are divided by 100. A key whose value has a type the key does
// not take changes nothing and does not count as applied.
//
// Messages (invalid parameters of the calling command unless noted):
//   "kerning must be between -1000 and 10000 (1/1000 em)"
//   "kerning must be a number (1/1000 em) or \"metrics\", \"optical\" or \"off\""
//   "size must be between 0.1 and 1296 pt"
//   "tracking must be between -1000 and 10000 (1/1000 em)"
//   "`{key}` must be a finite number" (a number that becomes an infinity as a float)
//   Failed: "layers must be an array of layer IDs", "layers must contain layer IDs",
//   "select a type layer", "layer {id} is {article} {kind} layer, not a type layer".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "doc/text/text_model.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
struct Layer;

namespace commands {
struct SettingKey;
}

namespace type_cmds {

// Applies the character keys of `props` to `style` in the keys' fixed order; whether a
// key was applied. Props that are not an object change nothing. "fontStyle" locks the
// shared text engine for its face lookup: never call this while holding that lock.
bool apply_char_props(text::CharStyle& style, const json::Value& props);

// The same for the paragraph keys.
bool apply_para_props(text::ParagraphStyle& style, const json::Value& props);

// The check of a "kerning" member of `params`; nothing when absent or good.
std::optional<std::string> check_kerning(const json::Value& params);

// The range checks of "size" and "tracking" in `props`.
std::optional<std::string> check_size_tracking(const json::Value& props);

// The family of "font" (or of "family" when "font" is missing) in `props`: a name that is
// blank, or that no family of the font database has (letter case aside), is refused.
// Waits for the font scan and locks the shared text engine: never call it holding that lock.
std::optional<std::string> check_font(const json::Value& props);
// Only the blank-name part of check_font: for new and edited type, whose family may be one
// a document brought that is not installed (it is listed as missing and drawn with the
// fallback, never refused), but never an empty name that draws nothing.
std::optional<std::string> check_font_named(const json::Value& props);

// The range of a "baselineShift" key its record gives (the Character panel's ±1296 pt): a
// number outside it is refused. A value that is not a finite float is left to check_finite.
std::optional<std::string> check_baseline_shift(const commands::SettingKey& key);

// The finite rule of the float fields: a number of a character key (and, with
// `paragraph`, of a paragraph key) that is not finite once narrowed to the field's float
// (percent keys after their division) is refused, naming the key ("variations.wght" for
// an axis value).
std::optional<std::string> check_finite(const json::Value& props, bool paragraph);

// A number read into a 32-bit float field; nothing unless finite after narrowing.
std::optional<float> finite_f32(const json::Value& v);

// The square root of |a·d − b·c| of the linear part, as a float, when finite and above
// 0.001; 1 otherwise.
float shown_scale(const Affine& transform);

// Failed "layer {id} is {article} {kind} layer, not a type layer".
EngineError not_a_type_layer(const Layer& layer);

// The type layers a formatting command works on: "layer" (or, with "range" and no
// "layers", the active layer), else the ids of "layers", else the selected layers,
// skipping layers that are not type layers.
std::expected<std::vector<LayerId>, EngineError> format_targets(const Session& s, const json::Value& params);

// Enable test: nothing when the selection gives a format target, else the reason.
std::optional<std::string> has_format_target(const Session& s);

}  // namespace type_cmds
}  // namespace brevanto
