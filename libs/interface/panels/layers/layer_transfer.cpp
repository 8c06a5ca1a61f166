/*
 * Carries layers from one open document to another while the primary button is held. A single
 * Transfer record links the steps: begin() stores it, over_tab() makes one from a live Move drag
 * when a tab is reached, drop() takes it out and runs the copy command, and settle() ends whatever
 * is still armed. over_tab() has to come before settle() within a frame, since settle() disarms on
 * a release and a later drop() would find nothing. The record names its source by document id, and
 * drop_params() turns that into an index at the moment of the copy.
 */
#include "interface/panels/layers/layer_transfer.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/doc_index.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/core/ui_state.hpp"
#include "shell/logging/logging.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/i18n/lang.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/move/move_state.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/memory.hpp"
#include "ui/painter.hpp"

namespace brevanto::interface::layer_transfer {

namespace {

ui::Id transfer_key() { return ui::Id::from_salt("layer-transfer"); }

json::Value rounded(double v) {
  const double r = std::round(v);  // halves away from zero
  if (!std::isfinite(r)) return json::Value();
  return r < 0 ? json::Value(static_cast<std::int64_t>(r)) : json::Value(static_cast<std::uint64_t>(r));
}

}  // namespace

ui::Id row_drag_key() { return ui::Id::from_salt("layer-drag"); }

bool begin(BrevantoApp& app, ui::Context& ctx, LayerId layer, std::optional<std::array<double, 2>> origin) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return false;
  Transfer t;
  const std::vector<LayerId> selected = st->selected_layers();
  const bool in_selection = std::ranges::find(selected, layer) != selected.end();
  const bool active_selected =
      st->active_layer && std::ranges::find(selected, *st->active_layer) != selected.end();
  // With A and B selected and B active, dragging A takes both, while dragging an unselected C
  // takes C alone. Walking the tree instead of copying the selection is what puts the layers in
  // tree order.
  if (st->active_layer == layer || (in_selection && active_selected)) {
    // In layer-tree order, a group before its contents.
    for (const Document::WalkEntry& e : st->doc->walk())
      if (std::ranges::find(selected, e.layer->id) != selected.end()) t.layers.push_back(e.layer->id);
  }
  // Guarantees at least one layer, which the front() call below relies on.
  if (t.layers.empty()) t.layers.push_back(layer);
  if (t.layers.size() == 1) {
    const Layer* l = st->doc->layer(t.layers.front());
    t.label = l != nullptr ? l->name : std::string();
  } else {
    t.label = i18n::trn(i18n::CURRENT, t.layers.size(), "{n} layer", "{n} layers");
  }
  // An id still finds the right document if the list of open documents shifts during the drag,
  // where an index would not.
  t.source = st->doc->id;
  t.origin = origin;
  ctx.memory().insert_temp(transfer_key(), std::move(t));
  return true;
}

// Hands out a copy, so drop() can clear the stored record and go on reading its own.
std::optional<Transfer> get(ui::Context& ctx) {
  const Transfer* t = ctx.memory().get_temp<Transfer>(transfer_key());
  return t != nullptr ? std::optional<Transfer>(*t) : std::nullopt;
}

void clear(ui::Context& ctx) { ctx.memory().remove_temp<Transfer>(transfer_key()); }

bool move_drag_transferable(const BrevantoApp& app) {
  const canvas::ToolInput& ti = app.canvas.tools;
  if (!ti.drag || ti.drag->tool != Tool::Move || ti.drag->kind != canvas::DragKind::ToolDrag) return false;
  const DocState* st = app.session->active_state();
  if (st == nullptr || app.ui.transform || ti.guide.state != 2) return false;
  return !st->doc->selection && !st->floating;
}

std::optional<ui::Vec2> pointer_if_armed(const BrevantoApp& app, ui::Context& ctx) {
  if (!get(ctx) && !move_drag_transferable(app)) return std::nullopt;
  return ctx.input().pointer_pos();
}

void take_back_duplicate(BrevantoApp& app, const canvas::MoveDragState& md) {
  if (!md.duplicated) return;
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  // The duplicate is the last step only while nothing changed the document since it: then
  // one undo takes it back. Otherwise undoing would take away another edit, so the copies
  // go by their ids.
  if (st->revision == md.revision_after && st->history.undo_.size() == md.undo_before + 1) {
    // Taken back, the duplicate leaves no step to redo: the source's history reads as it
    // did before the drag.
    if (app.session->undo() && app.session->active) app.session->docs[*app.session->active].history.clear_redo();
    return;
  }
  // The active state is looked up again for each copy because the delete before it may have
  // changed the document. A copy that is already gone is passed over.
  for (const LayerId id : md.copies)
    if (app.session->active_state() != nullptr && app.session->active_state()->doc->layer(id) != nullptr)
      (void)app.run("layer.delete", json::Object{{"layer", id.value}});
}

void over_tab(BrevantoApp& app, ui::Context& ctx, std::size_t tab) {
  Session& s = *app.session;
  if (!get(ctx)) {
    // A Move-tool drag of layers reaching another document's tab becomes a transfer.
    if (!move_drag_transferable(app) || !s.active || *s.active == tab) return;
    const DocState* st = s.active_state();
    if (st == nullptr || !st->active_layer) return;
    // Kept as a fallback: taking back a duplicate can change the active layer or leave none.
    const LayerId before = *st->active_layer;
    canvas::ToolInput& ti = app.canvas.tools;
    // The start point has to be read before the reset on the next line destroys the drag that
    // holds it.
    const std::array<double, 2> origin = ti.drag->start;
    ti.drag.reset();
    canvas::MoveToolState& move = canvas::move_ui::state_of(ti);
    move.preview.reset();
    // Empties the tool's drag record and keeps its contents for the take-back, so the tool holds
    // no drag while the undo or the deletes run.
    const canvas::MoveDragState md = std::exchange(move.drag, {});
    take_back_duplicate(app, md);
    // Read afresh, since the take-back may have replaced the state that `st` points to.
    const DocState* now = s.active_state();
    const LayerId layer = now != nullptr && now->active_layer ? *now->active_layer : before;
    if (!begin(app, ctx, layer, origin)) return;
  }
  if (tab < s.docs.size() && s.active != tab) {
    (void)s.set_active(tab);
    ctx.memory().remove_temp<std::uint64_t>(row_drag_key());
  }
  // No position is passed, so a drop on a tab is placed by canvas size and not by the pointer.
  if (ctx.input().pointer_released(ui::PointerButton::Primary)) drop(app, ctx, tab, std::nullopt);
}

// Answers none when the source is no longer open, when it is the target itself, or when `target`
// is past the last document. Otherwise the parameters hold exactly one of "offset", "at" and
// "center".
std::optional<json::Value> drop_params(const BrevantoApp& app, const Transfer& t, std::size_t target,
                                       std::optional<std::array<double, 2>> at, bool shift) {
  const Session& s = *app.session;
  const std::optional<std::size_t> source = doc_index(s, t.source);
  if (!source || target == *source || target >= s.docs.size()) return std::nullopt;
  json::Array layers;
  for (LayerId id : t.layers) layers.emplace_back(id.value);
  json::Object params{{"document", static_cast<std::uint64_t>(target)},
                      {"source", static_cast<std::uint64_t>(*source)},
                      {"layers", std::move(layers)}};
  // A Move drag sends the distance travelled: from (10, 20) to (110.4, 50) gives the offset [100,
  // 30]. A row drag has no start point in the document and sends the pointer position unrounded.
  // Shift ignores the position and falls to the size comparison, as a drop on a tab does.
  if (at && !shift) {
    if (t.origin)
      params.emplace("offset", json::Array{rounded((*at)[0] - (*t.origin)[0]), rounded((*at)[1] - (*t.origin)[1])});
    else
      params.emplace("at", json::Array{json::Value((*at)[0]), json::Value((*at)[1])});
  } else {
    const Document& from = *s.docs[*source].doc;
    const Document& to = *s.docs[target].doc;
    params.emplace("center", from.width != to.width || from.height != to.height);
  }
  return json::Value(std::move(params));
}

void drop(BrevantoApp& app, ui::Context& ctx, std::size_t target, std::optional<std::array<double, 2>> at) {
  const std::optional<Transfer> t = get(ctx);
  if (!t) return;
  // Disarmed before the copy is attempted, so a refused copy does not leave the transfer armed for
  // the next frame.
  clear(ctx);
  const bool shift = ctx.input().modifiers.shift;
  std::optional<json::Value> params = drop_params(app, *t, target, at, shift);
  if (!params) return;
  // The copy as the engine gets it, so that a run can be replayed from the log.
  logging::log(logging::Level::Info, "brevanto_ui::layer_transfer",
               "transfer runs layer.copyToDocument " + json::write_compact(*params));
  // The parameters are moved away here, so the log line has to be written first.
  CommandResult r = app.run("layer.copyToDocument", std::move(*params));
  if (!r) {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
}

void ghost(ui::Context& ctx, std::string_view label, ui::Vec2 pointer) {
  const Tokens tk = Tokens::get(ctx);
  ui::Painter p(ImGui::GetForegroundDrawList(), ctx.paint_recorder(), &ctx);
  const ui::Vec2 size = ui::Painter::text_size(label, 12.0f);
  const ui::Vec2 at{pointer.x + 12.0f, pointer.y - 10.0f};
  // The text sits 8 points in from the sides and 4 from the top: a label 60 by 14 gets a box 76 by
  // 22.
  const ui::Rect box = ui::Rect::from_min_size(at, {size.x + 16.0f, size.y + 8.0f});
  // Scales alpha together with the colour channels, so 200 becomes 190 in each of the four.
  auto scaled = [](ui::Color32 c) {
    auto f = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 0.95f)); };
    return ui::Color32{f(c.r), f(c.g), f(c.b), f(c.a)};
  };
  const float radius = std::min(std::round(tk.radius_control), 255.0f);
  p.rect_filled(box, radius, scaled(tk.raised_fill));
  p.rect_stroke(box, radius, 1.0f, tk.accent);
  (void)p.text({box.min.x + 8.0f, box.min.y + 4.0f}, label, 12.0f, tk.text);
}

void settle(BrevantoApp& app, ui::Context& ctx) {
  const std::optional<Transfer> t = get(ctx);
  if (!t) return;
  const ui::InputState& in = ctx.input();
  const DocState* st = app.session->active_state();
  // A release is handled before the button test below, because in the frame of a release the
  // button may already read as up and the drop would be lost.
  if (in.pointer_released(ui::PointerButton::Primary)) {
    // Released over another document's canvas: the layers go to the pointer.
    if (const auto pos = in.pointer_pos(); pos && st != nullptr && st->doc->id != t->source && app.session->active)
      if (const auto view = canvas::ViewXform::active(app); view && view->screen.contains(*pos)) {
        const Point at = view->to_doc({pos->x, pos->y});
        drop(app, ctx, *app.session->active, std::array<double, 2>{at.x, at.y});
        return;
      }
    clear(ctx);
    return;
  }
  // Catches a button that went up without its release being seen here, which would otherwise leave
  // the transfer armed.
  if (!in.pointer_down(ui::PointerButton::Primary)) {
    clear(ctx);
    return;
  }
  if (const auto pos = in.pointer_pos(); pos && st != nullptr && st->doc->id != t->source) ghost(ctx, t->label, *pos);
}

}  // namespace brevanto::interface::layer_transfer
