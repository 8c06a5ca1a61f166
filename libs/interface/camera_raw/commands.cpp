/*
 * Answers the one command that opens the Camera Raw dialog, through a single-row table that pairs
 * its id with a handler. Without parameters the handler opens the dialog by the plain road; with a
 * "smartFilter" object it opens it for the filter at that layer and index. Either way a failure
 * comes back as the error text, and success asks for a repaint and answers with the state of the
 * dialog.
 */
#include "interface/camera_raw/commands.hpp"

#include <array>

#include "doc/model/ids.hpp"
#include "interface/app.hpp"
#include "interface/camera_raw/dialog.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::camera_raw_ui {

namespace {

// The dialog's state, {"cameraRaw": {...}} once it is open.
CommandResult opened(BrevantoApp& app) {
  const CameraRawUi* st = find_state(app);
  json::Object o;
  // Without a dialog the answer still has its "cameraRaw" member, only empty.
  if (st && st->dialog) {
    o.emplace("name", json::Value(st->dialog->name));
    o.emplace("sourceSize", json::Value(json::Array{json::Value(st->dialog->source_size[0]), json::Value(st->dialog->source_size[1])}));
    o.emplace("proxySize", json::Value(json::Array{json::Value(st->dialog->proxy_size[0]), json::Value(st->dialog->proxy_size[1])}));
  }
  return json::Value(json::Object{{"cameraRaw", json::Value(std::move(o))}});
}

ui_commands::Answer row(BrevantoApp& app, ui::Context& ctx, std::string_view, const json::Value& params) {
  if (ui_commands::no_params(params)) {
    if (auto why = open(app, &ctx)) return CommandResult(std::unexpected(std::move(*why)));
    ctx.request_repaint();
    return opened(app);
  }
  const json::Object* o = params.if_object();
  const auto sf = o->find("smartFilter");
  // Parameters without "smartFilter" get no answer from this row, which differs from an error.
  if (sf == o->end()) return std::nullopt;
  const json::Value* layer = sf->second.find("layer");
  const json::Value* index = sf->second.find("index");
  // A missing member, one that is not a number and a number without an unsigned value all end as
  // nullopt, so one test below covers them.
  const auto l = layer && layer->if_number() ? layer->if_number()->as_u64() : std::nullopt;
  const auto i = index && index->if_number() ? index->if_number()->as_u64() : std::nullopt;
  if (!l || !i) return CommandResult(std::unexpected(std::string("smartFilter needs \"layer\" and \"index\"")));
  if (auto why = open_smart_filter(app, &ctx, LayerId{*l}, static_cast<std::size_t>(*i)))
    return CommandResult(std::unexpected(std::move(*why)));
  ctx.request_repaint();
  return opened(app);
}

constexpr std::array<ui_commands::CommandRow, 1> kCameraRawRows{{
    {kCommandId, row},
}};

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kCameraRawRows; }

}  // namespace brevanto::interface::camera_raw_ui
