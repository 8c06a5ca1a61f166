#include "interface/panels/commands.hpp"

#include <array>

#include "interface/panels/preset_panels.hpp"

namespace brevanto::interface::panels {

namespace {

ui_commands::Answer preset_window(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return preset_panels::menu(app, id, params);
}

// The preset panels' windows and their dock tabs: shown or hidden ({"show": a Boolean}, or
// the other way round), checked while they show.
constexpr std::array<ui_commands::CommandRow, 6> kRows{{
    {"window.panel.styles", preset_window, nullptr, preset_panels::checked, ui_commands::Match::Exact, ui_commands::kPanel},
    {"window.panel.shapes", preset_window, nullptr, preset_panels::checked, ui_commands::Match::Exact, ui_commands::kPanel},
    {"window.panel.toolPresets", preset_window, nullptr, preset_panels::checked, ui_commands::Match::Exact, ui_commands::kPanel},
    {"window.panel.cloneSource", preset_window, nullptr, preset_panels::checked, ui_commands::Match::Exact, ui_commands::kPanel},
    {"window.panel.gradients", preset_window, nullptr, preset_panels::checked, ui_commands::Match::Exact, ui_commands::kPanel},
    {"window.panel.patterns", preset_window, nullptr, preset_panels::checked, ui_commands::Match::Exact, ui_commands::kPanel},
}};

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

}  // namespace brevanto::interface::panels
