/*
 * Passes the menu id "filter.filterGallery" to the routing shared by the layer workspaces and asks
 * for another frame only when that routing answered. An empty answer goes back unchanged, so the
 * command is left to whoever handles it next.
 */
#include "interface/workspaces/gallery/commands.hpp"

#include <array>

#include "interface/core/app.hpp"
#include "ui/context.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"

namespace brevanto::interface::gallery_ui {

namespace {

ui_commands::Answer gallery_row(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params) {
  ui_commands::Answer a = distort_ui::menu(app, id, params);
  // The window opens, changes or closes with the next frame.
  if (a) ctx.request_repaint();
  return a;
}

constexpr std::array<ui_commands::CommandRow, 1> kRows{{
    {"filter.filterGallery", gallery_row},
}};

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

}  // namespace brevanto::interface::gallery_ui
