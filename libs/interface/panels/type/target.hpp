// The text the type panels format, and the one road their changes take.
//
// While text is edited on the canvas the target is the layer under edit, with the
// session's selected range and its coalesce key, so that a change made in a panel merges
// into the session's undo step. Otherwise it is the selected type layers of the active
// document, whole: the active layer first when it is a type layer, then the other selected
// type layers in tree order. `format_target` is the one place that decides it.
//
// The panels keep no copy of what they edit: every frame they read the target's styles
// again (`styles_at`) and each change goes out at once as one "type.setStyle" command
// through BrevantoApp::run (`apply`); a refusal becomes the status message with the error
// flag.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "doc/text/text_model.hpp"

namespace brevanto {
struct TextLayer;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::type_panels {

// The type layers formatting acts on, an optional selected character range of the first
// of them and the edit session's coalesce key (both none while no session is open).
struct FormatTarget {
  std::vector<LayerId> layers;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
  std::optional<std::string> coalesce;
  bool operator==(const FormatTarget&) const = default;
};

// None without an active document or without a selected type layer.
std::optional<FormatTarget> format_target(const BrevantoApp& app);

// The first target layer's text content (none when there is no target).
const TextLayer* target_text(const BrevantoApp& app);

// The styles in force at the start of the target: at the start of the session's selected
// range, else at the start of the text of the first target layer.
struct Styles {
  text::CharStyle character;
  text::ParagraphStyle paragraph;
};
std::optional<Styles> styles_at(const BrevantoApp& app);

// The shown scale s of a text layer: sqrt(|a·d − b·c|) of its transform's linear part,
// computed in double precision and narrowed to 32 bits; 1 when that is not finite or not
// above 0.001, and 1 without a layer.
float shown_scale(const TextLayer* layer);

// The target's parameters for the formatting commands: {"layer": id} (with "range" when
// the target has one, and the session's "coalesce") for one layer, {"layers": [ids]} for
// several; none without a target.
std::optional<json::Object> formatting_params(const BrevantoApp& app);

// Runs "type.setStyle" with `keys` added to the target's parameters, and "coalesce" when
// given and no edit session supplies its own (one drag on a field makes one undo step). A refusal goes to the status message
// as an error. False when there is no target or the command failed.
bool apply(BrevantoApp& app, json::Object keys, std::optional<std::string> coalesce = std::nullopt);

// The kerning field's source style: with a session's collapsed caret at c > 0, the style
// of the character before the caret; else the style `styles_at` reads.
std::optional<text::CharStyle> kerning_source(const BrevantoApp& app);
// Sends a kerning value as the field's rules say: through `apply` for a selection or
// without a session; with a session's collapsed caret at c > 0 as "type.edit" of the
// pair [c − 1, c] alone (no coalesce key, a refusal dropped); nothing at c = 0.
void send_kerning(BrevantoApp& app, json::Value value);

// A colour as the type commands take it: "#" and two lower-case hexadecimal digits for
// red, green and blue, each clamped to 0..1 (NaN as 0), times 255, rounded halves away.
std::string hex_color(const std::array<float, 3>& rgb);

}  // namespace brevanto::interface::type_panels
