#include "interface/workspaces/wide_angle/wide_angle_ui.hpp"

#include <array>
#include <string>

#include "interface/not_built.hpp"

namespace brevanto::interface::wide_angle_ui {

namespace {

constexpr std::string_view kWideAngleId = "filter.adaptiveWideAngle";

// Without parameters: the workspace's refusal; with them, the engine's command.
ui_commands::Answer workspace_row(BrevantoApp&, ui::Context&, std::string_view, const json::Value& params) {
  if (!ui_commands::no_params(params)) return std::nullopt;
  return CommandResult(std::unexpected(not_built("The Adaptive Wide Angle workspace")));
}

constexpr std::array<ui_commands::CommandRow, 1> kRows{{
    {kWideAngleId, workspace_row},
}};

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

}  // namespace brevanto::interface::wide_angle_ui
