// The View, Window and Type menu commands that change only the interface: View > Extras and
// the Show items, Print Size and 200 %, Fit Layer(s) on Screen, the pixel aspect ratios and
// their correction, Flip Horizontal, the Type menu's font preview size and language options,
// the Type > Panels rows, and the window arrangements that float or match views (the grid
// layouts, Snap To, screen modes and panel toggles have their rows in window/menus/commands.cpp).
//
// The flag rule: {"on": a Boolean} sets a flag, anything else inverts it; the answer is the
// new value. A Show item turned on turns Extras on too.
//
// Messages: "no document", "unknown Show item", "unknown arrangement {name}",
// "unhandled {id}".
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/registry/commands.hpp"

namespace brevanto::interface {
struct UiState;
}

namespace brevanto::interface::view_cmds {

// Whether the id is one of the module's commands (the View, Window and Type ids of the
// interface, those with rows elsewhere included).
bool handles(std::string_view id);
// Enabled or not, for an id the module handles; none otherwise.
std::optional<bool> is_enabled(const BrevantoApp& app, std::string_view id);
// The check mark of a toggle the module handles (none: no check mark).
std::optional<bool> checked(const BrevantoApp& app, std::string_view id);

// The flag of a Show item by name ("layerEdges", "pixelGrid", …); none for another name.
bool* show_slot(UiState& ui, std::string_view item);

// The horizontal pixel scale of a stored pixel-aspect text: a table id, or "custom:" and a
// number (up to a further ":"); 1 for anything else.
float pixel_aspect_ratio(std::string_view stored);

// The zoom of Print Size: the screen resolution over the document's (each at least 1),
// or 200 %: clamped to the document's smallest zoom (2 / its shorter side, 0.001 without
// pixels) and 128.
double clamp_zoom(double zoom, std::uint32_t width, std::uint32_t height);

// Fits the union of the selected layers' pixels (the whole canvas when there are none)
// into the canvas area; {"zoom", "bounds": [x0, y0, x1, y1]}.
CommandResult fit_layers(BrevantoApp& app);
// "view.fitArtboardOnScreen": the active view zoomed (artboard_ui::fit_zoom, clamped as
// Fit on Screen clamps) and centred on the board holding the active layer, else the topmost
// board. {"zoom", "artboard", "bounds": [x0, y0, x1, y1]}; "no document", "the document has
// no artboards" or "no artboard", the view unchanged.
CommandResult fit_artboard(BrevantoApp& app);

// Cascade and Float All in Windows, Float in Window and New Window for Document, the match
// commands, Consolidate All to Tabs and the grid layouts by name.
CommandResult arrange(BrevantoApp& app, std::string_view name);

// The interface rows of the module's commands that have none elsewhere.
std::span<const ui_commands::CommandRow> view_rows();

}  // namespace brevanto::interface::view_cmds
