/*
 * Maps the Layer Style command ids to opening the dialog on one page. All rows share one handler
 * that takes the page from the id itself, so another row needs only an id with the common prefix.
 */
#include "interface/dialogs/layer_style/commands.hpp"

#include <array>
#include <string>

#include "interface/core/app.hpp"
#include "interface/dialogs/layer_style/layer_style_dialog.hpp"

namespace brevanto::interface::layer_style {

namespace {

constexpr std::string_view kPrefix = "layer.layerStyle.";

ui_commands::Answer open_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  // Answering nullopt leaves a call with parameters to the engine command of the same id.
  if (!ui_commands::no_params(params)) return std::nullopt;
  // Cutting the prefix turns "layer.layerStyle.dropShadow" into the page "dropShadow". An id
  // shorter than the prefix would make substr throw.
  const std::optional<std::uint64_t> dialog = open(app, id.substr(kPrefix.size()));
  if (!dialog) return CommandResult(std::unexpected(std::string("no active layer")));
  return CommandResult(json::Value(json::Object{{"dialog", json::Value(*dialog)}}));
}

constexpr std::array<ui_commands::CommandRow, 11> kRows{{
    {"layer.layerStyle.blendingOptions", open_row},
    {"layer.layerStyle.dropShadow", open_row},
    {"layer.layerStyle.innerShadow", open_row},
    {"layer.layerStyle.outerGlow", open_row},
    {"layer.layerStyle.innerGlow", open_row},
    {"layer.layerStyle.stroke", open_row},
    {"layer.layerStyle.colorOverlay", open_row},
    {"layer.layerStyle.gradientOverlay", open_row},
    {"layer.layerStyle.patternOverlay", open_row},
    {"layer.layerStyle.satin", open_row},
    {"layer.layerStyle.bevelEmboss", open_row},
}};

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

}  // namespace brevanto::interface::layer_style
