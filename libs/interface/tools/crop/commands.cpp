#include "interface/tools/crop/commands.hpp"

#include <array>

#include "interface/tools/crop/crop_ui.hpp"

namespace brevanto::interface::crop_ui {

namespace {

// With a frame the user made pending, the crop it shows is committed; otherwise the
// command goes on as chosen.
ui_commands::Answer crop_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  if (!pending(app)) return std::nullopt;
  return commit(app);
}

constexpr std::array<ui_commands::CommandRow, 1> kRows{{
    {"image.crop", crop_row},
}};

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

}  // namespace brevanto::interface::crop_ui
