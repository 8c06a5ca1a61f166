// The type panels' host: the ids that open and close the Type Styles and Glyphs windows
// and the Check Spelling window (`handles`, `menu`), the windows drawn each frame
// (`windows`), the dock bodies of the Character and Paragraph tabs, and the folder's
// command rows and panel descriptors.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/core/registry/panels.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::type_panels {

// Whether the id is one of the six window ids ("type.panels.characterStyles",
// "window.panel.characterStyles", the paragraph and glyphs pairs). "edit.checkSpelling" is
// not among them.
bool handles(std::string_view id);

// The interface's answer to a type panel id: none when the id is not handled here (the
// command then goes on to the engine), else the reply or an error text.
std::optional<CommandResult> menu(BrevantoApp& app, std::string_view id, const json::Value& params);

// The command rows' answer (menu under the rows' signature).
ui_commands::Answer invoke_row(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params);

// Draws whichever of the three windows is open, once per frame.
void windows(BrevantoApp& app, ui::Ui& root);

// The Character and Paragraph tabs' bodies.
void character_body(BrevantoApp& app, ui::Ui& ui, ui::Rect area);
void paragraph_body(BrevantoApp& app, ui::Ui& ui, ui::Rect area);

// The folder's panel descriptors (the Character and Paragraph tabs) and command rows
// ("edit.checkSpelling").
std::span<const ui_panels::PanelDescriptor> panel_descriptors();
std::span<const ui_commands::CommandRow> command_rows();

// Puts the windows among the floating panel windows of the drawing pass.
void install(Seams& seams);

}  // namespace brevanto::interface::type_panels
