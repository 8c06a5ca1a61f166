// The Artboard section of the Properties panel: the size preset, the board's width and
// height, its position and its background, each edit sent as one "layer.artboard.set" (a
// scrub of a field pair coalesces into one undo step). The requests are built apart from the
// drawing, so that tests need no window.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/layer.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::artboard_ui {

// The preset entries (value, English label): "Custom" first with the empty value, then the
// engine's size presets.
const std::vector<std::pair<std::string, std::string>>& preset_entries();
// The background entries (value, English label): white, black, transparent, "Other…".
const std::vector<std::pair<std::string, std::string>>& background_entries();
// The value of a stored background ("white", "black", "transparent" or "custom").
std::string background_value(const comps::ArtboardBackground& b);
// A colour as "#rrggbb": converted to sRGB, each channel clamped to 0..1, times 255 plus a
// half, truncated.
std::string hex_of(const Color& c);
// The request of a background picked in the dropdown: {"layer", "background"}, and for
// "custom" "color" (the current custom colour, or "#ffffff" when the background is not yet
// custom).
json::Value background_request(std::uint64_t layer, std::string_view value, const comps::ArtboardBackground& current);
// The request of a changed field pair: {"layer", a: round(x), b: round(y), "coalesce":
// "artboard-{layer}-{suffix}"} (a value that is not finite is null).
json::Value pair_request(std::uint64_t layer, std::string_view a, double x, std::string_view b, double y,
                         std::string_view suffix);

// Draws the section for an artboard group (nothing for any other layer) and runs the edit
// it asks for; a refusal goes to the status line as an error.
void properties(BrevantoApp& app, ui::Ui& ui, const Layer& layer);

}  // namespace brevanto::interface::artboard_ui
