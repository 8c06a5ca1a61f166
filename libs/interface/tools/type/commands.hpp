// The type tool's command rows (interface/core/registry/commands.hpp): "type.editText" opens an
// edit session on the active layer; while a session is open, Edit > Cut, Copy, Paste and
// Select > All act on its text (the rows below, which the menus' rows of those ids call).
#pragma once

#include <span>

#include "interface/core/registry/commands.hpp"

namespace brevanto::interface::type_tool {

std::span<const ui_commands::CommandRow> command_rows();
// Cut, copy, paste and select all of the open session's text; nothing without a session.
ui_commands::Answer cut_row(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params);
ui_commands::Answer copy_row(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params);
ui_commands::Answer paste_row(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params);
ui_commands::Answer select_all_row(BrevantoApp& app, ui::Context& ctx, std::string_view id,
                                   const json::Value& params);

// Paste Lorem Ipsum while a session is open: the placeholder at the caret (the selection's
// start), merged into the session's undo step, the caret after it. Nothing without a session.
ui_commands::Answer paste_lorem(BrevantoApp& app);

}  // namespace brevanto::interface::type_tool
