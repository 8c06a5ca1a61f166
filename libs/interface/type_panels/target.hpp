// The text the type panels format, and the one road their changes take.
//
// Until the on-canvas type edit session lands, the target is the selected type layers of
// the active document, whole: the active layer first when it is a type layer, then the
// other selected type layers in tree order. `format_target` is the one place that decides
// it, so the edit session can answer there with its layer and selected range instead.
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

// The type layers formatting acts on, and an optional selected character range of the
// first of them (none while no edit session supplies one).
struct FormatTarget {
  std::vector<LayerId> layers;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
  bool operator==(const FormatTarget&) const = default;
};

// None without an active document or without a selected type layer.
std::optional<FormatTarget> format_target(const BrevantoApp& app);

// The first target layer's text content (none when there is no target).
const TextLayer* target_text(const BrevantoApp& app);

// The styles in force at the start of the target: the first character run's style and
// the first paragraph run's style of the first target layer.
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
// the target has one) for one layer, {"layers": [ids]} for several; none without a target.
std::optional<json::Object> formatting_params(const BrevantoApp& app);

// Runs "type.setStyle" with `keys` added to the target's parameters, and "coalesce" when
// given (one drag on a field makes one undo step). A refusal goes to the status message
// as an error. False when there is no target or the command failed.
bool apply(BrevantoApp& app, json::Object keys, std::optional<std::string> coalesce = std::nullopt);

// A colour as the type commands take it: "#" and two lower-case hexadecimal digits for
// red, green and blue, each clamped to 0..1 (NaN as 0), times 255, rounded halves away.
std::string hex_color(const std::array<float, 3>& rgb);

}  // namespace brevanto::interface::type_panels
