/*
 * Turns menu commands that arrive without parameters into dialogs. Each row first tests for
 * parameters and answers nothing when there are some, which leaves the command to the engine;
 * otherwise it opens its dialog and answers with the id. The table at the end ties the command
 * names to these functions and is all that other code gets to see.
 */
#include "interface/dialogs/colors/commands.hpp"

#include <array>

#include "interface/core/app.hpp"
#include "interface/dialogs/colors/fill_dialog.hpp"
#include "interface/dialogs/colors/fill_layers.hpp"
#include "interface/dialogs/color_range/color_range.hpp"

namespace brevanto::interface::color_dialogs {

namespace {

CommandResult opened(std::uint64_t id) { return json::Value(json::Object{{"dialog", json::Value(id)}}); }

ui_commands::Answer fill_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!ui_commands::no_params(params)) return std::nullopt;
  return opened(fill_ui::open(app));
}

ui_commands::Answer stroke_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!ui_commands::no_params(params)) return std::nullopt;
  return opened(stroke_ui::open(app));
}

// The openers are tried in turn and each yields nothing when it does not apply, so the first that
// opens decides the answer. If none does, the command is passed on like one with parameters.
ui_commands::Answer content_options_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!ui_commands::no_params(params)) return std::nullopt;
  if (const std::optional<std::uint64_t> picker = solid_fill_ui::open(app)) return opened(*picker);
  if (const std::optional<std::uint64_t> picker = shape_fill_ui::open(app)) return opened(*picker);
  if (const std::optional<std::uint64_t> dialog = pattern_fill_ui::open(app)) return opened(*dialog);
  return std::nullopt;
}

ui_commands::Answer new_pattern_fill_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!ui_commands::no_params(params)) return std::nullopt;
  // A failure to open is given as the command's own error. Returning nothing here would hand the
  // command to the engine instead.
  const auto dialog = pattern_fill_ui::open_new(app);
  if (!dialog) return CommandResult(std::unexpected(dialog.error()));
  return opened(*dialog);
}

// Select › Color Range… without parameters opens its dialog; with parameters the command
// runs as given.
ui_commands::Answer color_range_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!ui_commands::no_params(params)) return std::nullopt;
  return opened(color_range_ui::open(app));
}

// The array length is fixed in the type, so a new row needs the count raised as well.
constexpr std::array<ui_commands::CommandRow, 5> kRows{{
    {"edit.fill", fill_row},
    {"edit.stroke", stroke_row},
    {"layer.layerContentOptions", content_options_row},
    {"layer.newFillLayer.pattern", new_pattern_fill_row},
    {"select.colorRange", color_range_row},
}};

}  // namespace

// The span points into a table with static storage and stays valid for the whole run.
std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

}  // namespace brevanto::interface::color_dialogs
