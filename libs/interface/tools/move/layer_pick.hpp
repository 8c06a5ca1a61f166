// The layer pick menu: at a point of the canvas it lists every layer with visible content
// there (the engine's "layer.pickAt" with "list", waited for when it answers with a job;
// no lock is held meanwhile) and selects the one chosen with "layer.select" through
// BrevantoApp::run. The canvas view opens it for a secondary press with the Move Tool or
// Cmd; it lives in CanvasState::popups.layer_menu and is drawn by show each frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "interface/kit/widgets/canvas_popup.hpp"

namespace brevanto {
class Session;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::layer_pick_ui {

// The layers under the document point: empty for a non-finite point and on any failure.
std::vector<std::pair<std::uint64_t, std::string>> layers_at(BrevantoApp& app, double x, double y);
// Opens the menu at the screen position when layers_at lists any; otherwise closes an
// open one. Whether a menu opened.
bool open(BrevantoApp& app, ui::Context& ctx, std::array<float, 2> pos, double x, double y);
void show(BrevantoApp& app, ui::Ui& ui);
void choose(BrevantoApp& app, std::uint64_t layer);

// The menu's width for the widest laid-out name (kept within 140..360 points) and its
// first-frame height (24 per item plus 12).
float menu_width(float widest_name, float button_padding_x);
float first_height(std::size_t items);

}  // namespace brevanto::interface::layer_pick_ui
