#include "interface/transform_tool/commands.hpp"

#include <array>

#include "interface/transform_tool/transform_tool.hpp"

namespace brevanto::interface::transform_tool {

namespace {

ui_commands::Answer transform_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return menu_answer(app, id, params);
}

// Chosen without parameters, each starts a Free Transform session on the canvas (or, in a
// session, changes its mode); Free Transform Copy transforms a copy of the layer.
constexpr std::array<ui_commands::CommandRow, 7> kRows{{
    {"edit.freeTransform", transform_row},
    {"edit.transform.scale", transform_row},
    {"edit.transform.rotate", transform_row},
    {"edit.transform.skew", transform_row},
    {"edit.transform.distort", transform_row},
    {"edit.transform.perspective", transform_row},
    {"edit.freeTransformCopy", transform_row},
}};

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

}  // namespace brevanto::interface::transform_tool
