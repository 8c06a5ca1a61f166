/*
 * Registers one command row whose handler passes the call on to menu(), giving the context as a
 * pointer. The row table is a namespace-scope constant, so the span handed out stays valid.
 */
#include "interface/dialogs/camera_raw/commands.hpp"

#include <array>

#include "interface/dialogs/camera_raw/automation.hpp"
#include "interface/dialogs/camera_raw/dialog.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::camera_raw_ui {

namespace {

ui_commands::Answer row(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params) {
  return menu(app, &ctx, id, params);
}

constexpr std::array<ui_commands::CommandRow, 1> kCameraRawRows{{
    {kCommandId, row},
}};

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kCameraRawRows; }

}  // namespace brevanto::interface::camera_raw_ui
