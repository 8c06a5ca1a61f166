// The brush picker's content: the brush's size and hardness, a search row with "Brush
// Settings…" and "New Brush Preset" buttons, the presets as cards (the preset list in
// picker mode) and a scale slider for the cards; its size rules and the requests it makes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "interface/panels/brush/tab_model.hpp"
#include "paint/brush/preset.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::brush_picker {

struct Settings {};
struct NewPreset {};
struct Import {};
// One request of the picker: an action of its preset list, or one of its buttons.
using Pick = std::variant<brushes_tab::Action, Settings, NewPreset, Import>;

// The picker's size from the remembered one and the space available: at least 230 × 170,
// at most the space less 40 (the lower limits win); 300 × 420 for a size that is not finite.
std::array<float, 2> clamp_size(std::array<float, 2> remembered, float available_w, float available_h);

// The grip in the bottom-right corner; the new size while it is dragged.
std::optional<std::array<float, 2>> resize_grip(ui::Ui& ui, ui::Rect popup, std::array<float, 2> size);

// Draws the content, editing the brush and the picker state in place; the frame's picks.
std::vector<Pick> body(ui::Ui& ui, brush::BrushSettings& brush, const std::vector<brush::BrushPreset>& presets,
                       const std::optional<std::string>& current, brushes_tab::BrushesPanelState& state, float width,
                       float height);

// Carries out the picks in order; true when the picker should close (a double click on a
// preset, Brush Settings…, Import).
bool apply(BrevantoApp& app, ui::Context& ctx, std::vector<Pick> picks);

// The picker's switches and scale as the preferences member "brushPicker" holds them:
// {"scale": number or null when not finite, "showName", "showStroke", "showTip"}.
json::Value stored_form(const brushes_tab::BrushesPanelState& state);
// Reads the member back into `state`: booleans into the switches, a finite number into the
// scale (raised to 0.15, lowered to 2); other members and types leave their field; when all
// three switches end up off, all three are turned on.
void restore(brushes_tab::BrushesPanelState& state, const json::Value& stored);
// Every frame: the first call restores the picker's state from the preferences; then,
// unless a pointer button is held (a slider drag is written once, after its release), a
// stored form that differs from the member replaces it and marks the preferences changed.
void persist(BrevantoApp& app, ui::Context& ctx);

}  // namespace brevanto::interface::brush_picker
