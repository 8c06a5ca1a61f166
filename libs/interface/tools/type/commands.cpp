/*
 * Connects command ids to the type tool's edit session. The cut, copy, paste and select-all rows
 * answer nullopt when no session is open, and an empty JSON object once they have acted on one.
 * Pasting placeholder text first finishes a running box drag, then sends an engine command and
 * puts the caret where the reply says.
 */
#include "interface/tools/type/commands.hpp"

#include <algorithm>
#include <array>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/type/box_transform.hpp"
#include "interface/tools/type/keys.hpp"
#include "interface/tools/type/road.hpp"
#include "interface/tools/type/session.hpp"
#include "interface/tools/type/type_state.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::type_tool {

namespace {

ui_commands::Answer edit_text_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  if (auto r = edit_active(app); !r) return CommandResult(std::unexpected(std::move(r.error())));
  return CommandResult(json::Value(json::Object{}));
}

std::optional<bool> edit_text_enabled(const BrevantoApp& app, std::string_view) {
  const DocState* st = app.session->active_state();
  // The document, the active layer's id and the layer itself may each be missing; the row is then
  // disabled, as it is for a layer that is not text.
  const Layer* l = st != nullptr && st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  return l != nullptr && l->content.kind() == LayerContent::Kind::Text;
}

// While text is edited on the canvas, Paste Lorem Ipsum goes in at the caret and joins the
// session's undo step; otherwise it runs with its own defaults.
ui_commands::Answer paste_lorem_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  return paste_lorem(app);
}

constexpr std::array<ui_commands::CommandRow, 2> kRows{{
    {"type.editText", edit_text_row, edit_text_enabled},
    {"type.pasteLoremIpsum", paste_lorem_row},
}};

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

namespace {
// The empty object marks a row that acted, as distinct from nullopt.
CommandResult done() { return CommandResult(json::Value(json::Object{})); }
}  // namespace

ui_commands::Answer cut_row(BrevantoApp& app, ui::Context& ctx, std::string_view, const json::Value&) {
  if (!app.type.session) return std::nullopt;
  cut_selection(app, ctx);
  return done();
}

ui_commands::Answer copy_row(BrevantoApp& app, ui::Context& ctx, std::string_view, const json::Value&) {
  if (!app.type.session) return std::nullopt;
  (void)copy_selection(app, ctx);
  return done();
}

ui_commands::Answer paste_row(BrevantoApp& app, ui::Context& ctx, std::string_view, const json::Value&) {
  if (!app.type.session) return std::nullopt;
  // The shell reads the clipboard and hands its text over as a paste event.
  ctx.send_viewport_cmd(ui::viewport::Paste{});
  return done();
}

ui_commands::Answer select_all_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value&) {
  if (!app.type.session) return std::nullopt;
  select_all(app);
  return done();
}

ui_commands::Answer paste_lorem(BrevantoApp& app) {
  if (!session_layer_alive(app)) return std::nullopt;
  // A pending box transform is sent before the text changes. finish() can also end the session
  // through cancel_stale(), so the session is tested again before it is dereferenced.
  finish(app);
  if (!app.type.session) return std::nullopt;
  const TypeEditSession& s = *app.type.session;
  CommandResult r = send(app, "type.pasteLoremIpsum",
                         json::Object{{"layer", s.layer.value},
                                      {"at", std::min(s.caret, s.anchor)},
                                      {"coalesce", s.key}});
  // The session is looked up anew after the command instead of through s. Caret and anchor get the
  // same value, which leaves no selection; a reply without a usable number leaves both alone.
  if (r && app.type.session)
    if (const json::Value* c = r->find("caret"); c != nullptr && c->if_number() != nullptr)
      if (const auto n = c->if_number()->as_u64()) app.type.session->caret = app.type.session->anchor = *n;
  return r;
}

}  // namespace brevanto::interface::type_tool
