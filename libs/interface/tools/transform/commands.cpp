#include "interface/tools/transform/commands.hpp"

#include <array>

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/transform/path_target.hpp"
#include "interface/tools/transform/transform_tool.hpp"

namespace brevanto::interface::transform_tool {

namespace {

ui_commands::Answer transform_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return menu_answer(app, id, params);
}

const Layer* transform_layer(const BrevantoApp& app) {
  const DocState* d = app.session->active_state();
  if (d == nullptr || !d->active_layer) return nullptr;
  return d->doc->layer(*d->active_layer);
}

// During a session the plain modes are on except while it warps; else with an active layer
// or a targeted path.
std::optional<bool> transform_enabled(const BrevantoApp& app, std::string_view) {
  if (app.ui.transform) return !app.ui.transform->warp;
  return transform_layer(app) != nullptr || free_transform_path(app).has_value();
}

// Warp starts from a layer or a targeted path, or turns a running transform of a layer, the
// selection or a path into a warp (a mask or channel is never warped).
std::optional<bool> warp_enabled(const BrevantoApp& app, std::string_view) {
  if (const auto& t = app.ui.transform) return !t->warp && !t->target;
  return transform_layer(app) != nullptr || free_transform_path(app).has_value();
}

// In a warp session the splits edit its mesh; outside one the engine decides.
std::optional<bool> split_enabled(const BrevantoApp& app, std::string_view) {
  if (const auto& t = app.ui.transform) return t->warp.has_value();
  return std::nullopt;
}

// A copy is transformed only from outside a session.
std::optional<bool> transform_copy_enabled(const BrevantoApp& app, std::string_view) {
  return !app.ui.transform && transform_layer(app) != nullptr;
}

// Chosen without parameters, each starts a Free Transform session on the canvas (or, in a
// session, changes its mode); Free Transform Copy transforms a copy of the layer; Warp
// starts or switches to warp mode, and the splits and the grid edit the session's warp.
constexpr std::array<ui_commands::CommandRow, 13> kRows{{
    {"edit.freeTransform", transform_row, transform_enabled},
    {"edit.transform.scale", transform_row, transform_enabled},
    {"edit.transform.rotate", transform_row, transform_enabled},
    {"edit.transform.skew", transform_row, transform_enabled},
    {"edit.transform.distort", transform_row, transform_enabled},
    {"edit.transform.perspective", transform_row, transform_enabled},
    {"edit.freeTransformCopy", transform_row, transform_copy_enabled},
    {"edit.transform.warp", transform_row, warp_enabled},
    {"edit.transform.splitWarpCrosswise", transform_row, split_enabled},
    {"edit.transform.splitWarpHorizontally", transform_row, split_enabled},
    {"edit.transform.splitWarpVertically", transform_row, split_enabled},
    {"edit.transform.removeWarpSplit", transform_row, split_enabled},
    {"edit.transform.warpGrid", transform_row, split_enabled},
}};

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

}  // namespace brevanto::interface::transform_tool
