#include "interface/workspaces/gallery/commands.hpp"

#include <array>

#include "interface/app.hpp"
#include "interface/not_built.hpp"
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

// Chosen without parameters, the vanishing-point filter would open its workspace of planes,
// which this build does not have; the command itself runs as given.
ui_commands::Answer vanishing_point_row(BrevantoApp&, ui::Context&, std::string_view, const json::Value& params) {
  const json::Object* o = params.if_object();
  if (!params.is_null() && (o == nullptr || !o->empty())) return std::nullopt;
  return CommandResult(std::unexpected(not_built("The Dudivavoz Ezada workspace")));
}

constexpr std::array<ui_commands::CommandRow, 2> kRows{{
    {"filter.filterGallery", gallery_row},
    {"filter.vanishingPoint", vanishing_point_row},
}};

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

}  // namespace brevanto::interface::gallery_ui
