// Edit › Fill… and Edit › Stroke…: modal Command dialogs whose whole state is their field
// map, confirmed by one "edit.fill" or "edit.stroke" command through BrevantoApp::run.
//
// Fill ("__fill"): Contents (foreground, background, color, contentAware, pattern,
// history, black, gray, white) with the second row of its contents (the colour swatch, the
// pattern choice, Color Adaptation), then the Blending section. OK remembers the seven
// settings under "edit.fill" in the preferences' "dialogs" map before the command runs.
//
// Stroke ("__stroke"): width, colour, location and the Blending section; OK runs the
// command and, when it succeeded, remembers the six parameters under "edit.stroke".
//
// Both dialogs store the active document's id ("__document") when they open and refuse at
// OK with "the target document is no longer active" when another document (or none) is
// active then, so that a dialog never edits a document it was not opened on.
#pragma once

#include <array>
#include <cstdint>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::fill_ui {

// (value, label) of the Contents dropdown, in its order.
const std::vector<std::pair<std::string, std::string>>& contents();

json::Object fields(BrevantoApp& app);
std::uint64_t open(BrevantoApp& app);
bool owns(const json::Object& fields);
void body(BrevantoApp& app, ui::Ui& ui, json::Object& fields);
json::Object params(const json::Object& fields);
CommandResult confirm(BrevantoApp& app, const json::Object& fields);
// The swatch's colour of a "color" text: each pair read on its own, unreadable as 0.
std::array<std::uint8_t, 3> swatch_color(const json::Object& fields);

}  // namespace brevanto::interface::fill_ui

namespace brevanto::interface::stroke_ui {

// (value, label) of the Location dropdown, in its order.
const std::vector<std::pair<std::string, std::string>>& locations();
// What the Width row stores for the box's value: rounded, halves away from zero; null
// when not finite.
json::Value stored_width(float value);
// The Color row's swatch colour: the "color" text read as fill_ui::swatch_color reads it
// (the first character not examined).
std::array<std::uint8_t, 3> swatch_color(const json::Object& fields);

json::Object fields(BrevantoApp& app);
std::uint64_t open(BrevantoApp& app);
bool owns(const json::Object& fields);
void body(BrevantoApp& app, ui::Ui& ui, json::Object& fields);
json::Object params(const json::Object& fields);
CommandResult confirm(BrevantoApp& app, const json::Object& fields);

}  // namespace brevanto::interface::stroke_ui
