/*
 * Draws the rows of the layer list and turns input on them into queued commands, while the
 * document itself is taken as const. A pass resets the row records, flattens the layer tree into
 * display rows and draws these; the clipping-line hit test reads the records and so has to come
 * after the rows. Drags, the eye sweep and an unfinished rename outlast a pass in the context's
 * temporary memory under fixed keys, so one row can finish a gesture that another began. Within a
 * row the small controls are registered before the row, and their click flags keep it from also
 * being selected.
 */
#include "interface/panels/layers/layer_rows.hpp"
#include "interface/kit/mask_thumbs/mask_thumbs.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "color/blend.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/gradient/editor.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/panels/layers/layer_transfer.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/registry/menu_doors.hpp"
#include "interface/panels/shared_ops.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/panels/smart_ui/smart_ui.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/events.hpp"
#include "ui/input.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {

namespace {
namespace layer_rows_impl {

const ui::Id kRecordsId = ui::Id::from_salt("layer-row-records");
const ui::Id kRenameId = ui::Id::from_salt("layer-rename");
const ui::Id kSweepId = ui::Id::from_salt("layer-eye-sweep");
// The key belongs to layer_transfer, so both places address the same entry. The value is the bare
// std::uint64_t of the layer id, and readers must ask for exactly that type.
const ui::Id kDragId = layer_transfer::row_drag_key();
const ui::Id kFxDragId = ui::Id::from_salt("fx-drag");

json::Value id_value(LayerId id) { return json::Value(static_cast<unsigned long long>(id.value)); }

json::Value object(std::initializer_list<std::pair<const std::string, json::Value>> members) {
  return json::Value(json::Object(members));
}

bool any_lock(const Layer& l) { return l.locks.transparency || l.locks.position || l.locks.all; }
bool has_effects(const Layer& l) { return !l.effects->items.empty(); }

// A negative `d` shrinks the rectangle; the drop outlines use -1 to stay inside the row.
ui::Rect grown(ui::Rect r, float d) { return {r.min - ui::Vec2{d, d}, r.max + ui::Vec2{d, d}}; }
// Inside with every edge included.
bool inside(ui::Rect r, ui::Vec2 p) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}
ui::Rect square(ui::Vec2 c, float side) {
  return {{c.x - side / 2, c.y - side / 2}, {c.x + side / 2, c.y + side / 2}};
}
float radius_of(float r) { return std::min(std::round(r), 255.0f); }

// Draws with the text's vertical middle at the given point and returns the lower right corner of
// what was drawn.
ui::Vec2 text_at_left_centre(ui::Painter& p, ui::Vec2 left_centre, std::string_view s, float size,
                             ui::Color32 c) {
  const ui::Vec2 sz = ui::Painter::text_size(s, size);
  const ui::Rect r = p.text({left_centre.x, left_centre.y - sz.y / 2}, s, size, c);
  return r.max;
}

// The keys held with this pass's click: those of its last primary-button event (press or
// release), else the pass's state. A key let go right after the click may come in the same
// pass as the release; the pass's state then no longer holds it, the event still does.
ui::Modifiers mods_of(ui::Context& ctx) {
  const std::vector<ui::Event>& events = ctx.input().events;
  // Newest first, so when a press and its release arrive in one pass the release's modifiers
  // count.
  for (auto it = events.rbegin(); it != events.rend(); ++it)
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&*it); b && b->button == ui::PointerButton::Primary)
      return b->modifiers;
  return ctx.input().modifiers;
}

// The current area's visible clip rectangle.
ui::Rect window_clip() {
  const ImRect c = ImGui::GetCurrentWindow()->ClipRect;
  return {{c.Min.x, c.Min.y}, {c.Max.x, c.Max.y}};
}

}  // namespace layer_rows_impl
}  // namespace

using namespace layer_rows_impl;

// ---- Displayed rows and the group disclosure ------------------------------------------

namespace layer_tree_ui {
namespace {
// Lists are stored bottom to top and shown top to bottom, hence the reverse walk. [Background,
// Group{A, B}] gives Group at depth 0, B and A at depth 1, then Background at depth 0.
void rec(const LayerList& list, std::size_t depth, bool show_all,
         std::vector<DisplayRow>& out) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    out.push_back({depth, &*it});
    // A collapsed group still gets its own row, but its children are left out unless `show_all` is
    // set.
    if (const auto* g = it->content.get_if<LayerContent::Group>(); g && (show_all || g->expanded))
      rec(g->children, depth + 1, show_all, out);
  }
}
}  // namespace

// The rows hold pointers into `doc`, so they are valid only until its layer lists change. Queueing
// commands instead of running them keeps them usable for a whole pass.
std::vector<DisplayRow> display_rows(const Document& doc, bool show_all) {
  std::vector<DisplayRow> out;
  rec(doc.layers, 0, show_all, out);
  return out;
}

// Draws a group's triangle at `x` and moves `x` past it; for other layers it leaves `x` alone.
// Returns true when clicked, so that layer_row() doesn't take the same click as a selection.
bool disclosure(ui::Ui& ui, ui::Rect row, float& x, const Layer& layer, Pending& pending) {
  const auto* g = layer.content.get_if<LayerContent::Group>();
  if (!g) return false;
  const Tokens tk = Tokens::get(ui.ctx());
  // The target is wider than the triangle and as tall as the row, and is cut to the visible area
  // so that a row scrolled partly away can't be clicked through its hidden part.
  const ui::Rect hit = ui::Rect{{x - 2, row.min.y}, {x + 14, row.max.y}}.intersect(window_clip());
  const ui::Response r = ui.interact(hit, ui.make_id("disclosure").with(layer.id.value), ui::Sense::click_only());
  const float cx = x + 6, cy = (row.min.y + row.max.y) / 2;
  const ui::Color32 c = r.hovered ? tk.text : tk.icon;
  ui::Painter p = ui.paint();
  if (g->expanded)
    p.triangle({cx - 3.5f, cy - 2.1f}, {cx + 3.5f, cy - 2.1f}, {cx, cy + 2.1f}, c);
  else
    p.triangle({cx - 2.1f, cy - 3.5f}, {cx + 2.1f, cy}, {cx - 2.1f, cy + 3.5f}, c);
  // Done before the click is looked at, so the thumbnail and name keep their place in the pass
  // that toggles the group.
  x += 14;
  const std::string key = shortcuts::pretty("Alt");
  if (r.hovered)
    ImGui::SetTooltip("%s", i18n::fmt(i18n::t(g->expanded ? "Collapse group  ({key}-click: all groups)"
                                                           : "Expand group  ({key}-click: all groups)"),
                                      {{"key", key}})
                                .c_str());
  ui.report(r, ui::Role::Button,
            std::string(i18n::t(g->expanded ? "Collapse" : "Expand")) + " group " + layer.name);
  if (!r.clicked) return false;
  // Sends the wanted state and not a toggle. With Alt held "all" is true, and that one state is
  // meant for all groups.
  pending.emplace_back("layer.setExpanded", object({{"layer", id_value(layer.id)},
                                                    {"expanded", json::Value(!g->expanded)},
                                                    {"all", json::Value(mods_of(ui.ctx()).alt)}}));
  return true;
}

}  // namespace layer_tree_ui

// ---- Row records, indicators, renaming -------------------------------------------------

namespace layer_row_ui {

// Has to run before the pass's first row: without it the records of earlier passes would remain
// and the clipping-line test would pair rows that are no longer there.
void begin(ui::Context& ctx) { ctx.memory().insert_temp(kRecordsId, std::vector<RowRects>{}); }

void record(ui::Context& ctx, RowRects row) {
  ctx.memory().temp_or_default<std::vector<RowRects>>(kRecordsId).push_back(std::move(row));
}

// Returns a copy, empty when nothing was recorded, so later writes to the temporary memory don't
// affect the caller.
std::vector<RowRects> recorded(ui::Context& ctx) {
  const auto* v = ctx.memory().get_temp<std::vector<RowRects>>(kRecordsId);
  return v ? *v : std::vector<RowRects>{};
}

// Places indicators from the right edge leftwards in the order given and reports where the name
// must end. With the row ending at 300 a lock of width 14 takes 276 to 290, and the next item ends
// at 272. If nothing is placed, the name may run to 290.
Layout layout(ui::Rect row, std::span<const std::pair<IndicatorKind, float>> items, float name_left) {
  Layout out;
  float x = row.max.x - 10;
  bool last_was_disclosure = false;
  for (const auto& [kind, width] : items) {
    // A width that is NaN or negative counts as zero; otherwise it would spoil the position of
    // everything placed after it.
    const float w = std::isnan(width) || width < 0 ? 0.0f : width;
    const float left = x - w;
    // The caption gives way when less than 64 points would remain for the name. With its left edge
    // at 212 and the name at 100 there are 212 - 4 - 100 = 108, so it stays; with the name at 160
    // there are 48, so it is dropped.
    if (kind == IndicatorKind::BlendCaption && left - 4 - name_left < 64) continue;
    out.placed.emplace_back(kind, ui::Rect{{left, row.min.y}, {x, row.max.y}});
    const bool tight = kind == IndicatorKind::EffectsLabel && last_was_disclosure;
    x = left - (tight ? 1.0f : 4.0f);
    last_was_disclosure = kind == IndicatorKind::EffectsDisclosure;
  }
  // Placement runs leftwards, so the last item placed is the leftmost one, and the name stops 4
  // points before it.
  out.name_limit = out.placed.empty() ? row.max.x - 10 : out.placed.back().second.min.x - 4;
  return out;
}

// The range check comes before the cast, so a number that is no blend mode gives an empty caption
// instead of an invalid enumerator.
std::string_view blend_caption(std::uint8_t mode) {
  return mode < kBlendModeCount ? label(static_cast<BlendMode>(mode)) : std::string_view{};
}

// Collects the indicators the layer needs with their measured widths, lets layout() place them,
// then paints those that were placed. The result carries the name's limit and whether the effects
// triangle took a click.
Indicators indicators(ui::Ui& ui, ui::Painter& p, ui::Rect row, const Layer& layer, bool expanded,
                      Pending& pending, float name_left) {
  constexpr float kCaptionSize = 10.5f, kFxSize = 11.0f;
  const Tokens tk = Tokens::get(ui.ctx());
  std::vector<std::pair<IndicatorKind, float>> items;
  // The order of these insertions is the order on screen from right to left, so the lock sits
  // outermost and the blend caption nearest the name.
  if (any_lock(layer)) items.emplace_back(IndicatorKind::Lock, 14.0f);
  if (has_effects(layer)) {
    items.emplace_back(IndicatorKind::EffectsDisclosure, 10.0f);
    items.emplace_back(IndicatorKind::EffectsLabel, ui::Painter::text_size("fx", kFxSize).x);
  }
  if (layer.link_group) items.emplace_back(IndicatorKind::Link, 14.0f);
  const auto mode = static_cast<std::uint8_t>(layer.blend);
  // Modes 0 and 1 get no caption. The text is kept in a string because it is measured here and
  // painted later, and both must use the same translation.
  const std::string caption(mode > 1 ? i18n::t(blend_caption(mode)) : std::string_view{});
  if (mode > 1) items.emplace_back(IndicatorKind::BlendCaption, ui::Painter::text_size(caption, kCaptionSize).x);
  Layout laid = layout(row, items, name_left);
  Indicators out{laid.placed, laid.name_limit, false};
  const float cy = (row.min.y + row.max.y) / 2;
  for (const auto& [kind, r] : laid.placed) {
    const ui::Vec2 c = r.center();
    switch (kind) {
      case IndicatorKind::Lock:
      case IndicatorKind::Link:
        icons::paint(p, square(c, 14), kind == IndicatorKind::Lock ? "lock" : "link-2", tk.text_faint, 12);
        break;
      case IndicatorKind::EffectsLabel: text_at_left_centre(p, {r.min.x, cy}, "fx", kFxSize, tk.text_secondary); break;
      case IndicatorKind::BlendCaption: text_at_left_centre(p, {r.min.x, cy}, caption, kCaptionSize, tk.text_faint); break;
      case IndicatorKind::EffectsDisclosure: {
        // Cut to the painter's clip for the same reason as the group triangle: a part that can't
        // be seen must not take clicks. The layer id keeps the widget's ID distinct from row to
        // row.
        const ui::Response d = ui.interact(r.intersect(p.clip()), ui.make_id("fx-disclosure").with(layer.id.value),
                                           ui::Sense::click_only());
        const ui::Color32 col = d.hovered ? tk.text : tk.icon;
        if (expanded)
          p.triangle({c.x - 3, c.y - 1.8f}, {c.x + 3, c.y - 1.8f}, {c.x, c.y + 1.8f}, col);
        else
          p.triangle({c.x - 1.8f, c.y - 3}, {c.x + 1.8f, c.y}, {c.x - 1.8f, c.y + 3}, col);
        if (d.hovered)
          ImGui::SetTooltip("%s", i18n::fmt(i18n::t(expanded ? "Hide the layer's effects  ({key}-click: all layers)"
                                                             : "Show the layer's effects  ({key}-click: all layers)"),
                                            {{"key", shortcuts::pretty("Alt")}})
                                      .c_str());
        ui.report(d, ui::Role::Button, i18n::t(expanded ? "Collapse" : "Expand"));
        if (d.clicked) {
          pending.emplace_back("layer.setEffectsExpanded",
                               object({{"layer", id_value(layer.id)},
                                       {"expanded", json::Value(!expanded)},
                                       {"all", json::Value(mods_of(ui.ctx()).alt)}}));
          // Reported to the row, which would otherwise also select the layer with this click.
          out.disclosure_clicked = true;
        }
        break;
      }
    }
  }
  return out;
}

// Gives the command that renames the layer, or nothing when the text is blank or, once trimmed,
// equals the name the rename started from.
std::optional<PendingCommand> Rename::commit_action() const {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string::npos) return std::nullopt;
  // For "  Sky " the first kept character is at 2 and the last at 4, so the length is 4 - 2 + 1 =
  // 3 and the result is "Sky".
  const std::string t = text.substr(first, text.find_last_not_of(kBlank) - first + 1);
  if (t == old_name) return std::nullopt;
  return PendingCommand{"layer.setProps", object({{"layer", id_value(layer)}, {"name", json::Value(t)}})};
}

// Hands out a copy. Changes to it take effect only when they are given back through store().
std::optional<Rename> rename(ui::Context& ctx) {
  const Rename* r = ctx.memory().get_temp<Rename>(kRenameId);
  return r ? std::optional<Rename>(*r) : std::nullopt;
}

// An empty optional removes the entry, so this function both saves and ends a rename.
void store(ui::Context& ctx, std::optional<Rename> r) {
  if (r)
    ctx.memory().insert_temp(kRenameId, std::move(*r));
  else
    ctx.memory().remove_temp<Rename>(kRenameId);
}

// Only one layer can be renamed at a time. Calling this again for the same layer keeps the typed
// text; for another layer it replaces the state and returns the earlier rename's commit, which the
// caller has to queue.
std::optional<PendingCommand> start_rename(ui::Context& ctx, LayerId layer, std::string_view name) {
  const std::optional<Rename> prev = rename(ctx);
  if (prev && prev->layer == layer) return std::nullopt;
  panels::forget_idle_text_edit(ctx);  // the field starts afresh, its whole name selected
  store(ctx, Rename{std::string(name), std::string(name), layer, ctx.pass_number(), false});
  return prev ? prev->commit_action() : std::nullopt;
}

// Clears the state in either case; `commit` decides whether the typed name is turned into a
// command or dropped.
std::optional<PendingCommand> end_rename(ui::Context& ctx, bool commit) {
  std::optional<Rename> r = rename(ctx);
  store(ctx, std::nullopt);
  return r && commit ? r->commit_action() : std::nullopt;
}

// rename_field() renews the pass number whenever it draws. A rename last drawn in pass 100 counts
// as active in 100 and 101 and no longer in 102, so one whose row has disappeared stops counting.
bool rename_active(ui::Context& ctx) {
  const std::optional<Rename> r = rename(ctx);
  return r && r->pass + 1 >= ctx.pass_number();
}

// Called for a row whether or not it is being renamed, and does nothing unless the stored rename
// is for this layer. It works on a copy of the state, so a path that keeps editing has to store it
// again.
std::optional<PendingCommand> rename_field(ui::Ui& ui, LayerId layer, ui::Rect rect) {
  ui::Context& ctx = ui.ctx();
  std::optional<Rename> r = rename(ctx);
  if (!r || r->layer != layer) return std::nullopt;
  const std::string label = "##layer-rename-field" + std::to_string(layer.value);
  const ui::Id id = ui.make_id(label);
  // Asked for again in each pass until the field has once had the focus.
  if (!r->focused) ctx.request_focus(id);
  // The field is laid over the row at a fixed place. Putting the cursor back afterwards keeps it
  // from shifting the rows below.
  const ImVec2 keep = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y));
  ImGui::SetNextItemWidth(rect.width());
  // Vertical padding that centres the text: a field 22 high with a font size of 13 gets 4.5 above
  // and below.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, std::max(0.0f, (rect.height() - ImGui::GetFontSize()) / 2)));
  const ui::Response f = ui.text_edit(label, r->text);
  ImGui::PopStyleVar();
  ImGui::SetCursorScreenPos(keep);
  const std::uint64_t started = r->pass;
  r->pass = ctx.pass_number();
  const ui::InputState& in = ctx.input();
  if (!r->focused) {
    // The field takes the keyboard in a following pass; until it has had it once, only a
    // field that never gets it (after a few passes) counts as left.
    if (f.has_focus) {
      // From the next pass on, a field without focus means that the user left it. Before this flag
      // is set, a missing focus just means it hasn't arrived.
      r->focused = true;
    } else if (ctx.pass_number() > started + 4) {
      store(ctx, std::nullopt);
      return r->commit_action();
    }
    store(ctx, std::move(r));
    return std::nullopt;
  }
  // Tested before the commit below, because Escape can also take the focus from the field, and the
  // lost focus would then commit the text that was to be discarded.
  if (in.key_pressed(ui::Key::Escape)) {
    store(ctx, std::nullopt);
    return std::nullopt;
  }
  // Clicking elsewhere keeps the new name just as Enter and Tab do.
  if (in.key_pressed(ui::Key::Enter) || in.key_pressed(ui::Key::Tab) || !f.has_focus) {
    // The state is cleared before the commit is returned, so the following pass can't commit the
    // same text again.
    store(ctx, std::nullopt);
    return r->commit_action();
  }
  store(ctx, std::move(r));
  return std::nullopt;
}

// Returns the text unchanged if it fits, a shortened form if it doesn't, and nothing when there
// are fewer than 8 points. The negated comparison sends a NaN width to that last case too.
std::optional<std::string> truncated(std::string_view text, float size, float max_width) {
  if (!(max_width >= 8.0f)) return std::nullopt;
  if (ui::Painter::text_size(text, size).x <= max_width) return std::string(text);
  // The longest prefix (whole UTF-8 sequences) that fits with the ellipsis.
  std::string best = "…";
  // Tries ever longer prefixes and stops at the first that is too wide. If not even one character
  // fits beside the ellipsis, the ellipsis alone is returned.
  for (std::size_t i = 1; i <= text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx. If the byte at the cut is one, the cut
    // would split a character: "é" is two bytes, so in "éa" i = 1 is skipped and i = 2 is tried.
    if (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    std::string cand = std::string(text.substr(0, i)) + "…";
    if (ui::Painter::text_size(cand, size).x > max_width) break;
    best = std::move(cand);
  }
  return best;
}

// Fits the document's proportions into the slot and gives the matching part of a square texture. A
// 200 x 100 document in a 34 x 34 slot has s = (1, 0.5): the rectangle is 34 x 17, centred, with v
// running from 0.25 to 0.75.
Fit fitted(ui::Rect slot, std::uint32_t doc_width, std::uint32_t doc_height) {
  // A size of zero counts as 1, which keeps the divisions below defined.
  const float w = std::max<float>(1, doc_width), h = std::max<float>(1, doc_height), m = std::max(w, h);
  const ui::Vec2 s{w / m, h / m};
  const ui::Vec2 size{std::max(1.0f, slot.width() * s.x), std::max(1.0f, slot.height() * s.y)};
  return {{slot.center() - size * 0.5f, slot.center() + size * 0.5f},
          {0.5f - s.x / 2, 0.5f - s.y / 2},
          {0.5f + s.x / 2, 0.5f + s.y / 2}};
}

}  // namespace layer_row_ui

// ---- One row ----------------------------------------------------------------------------

namespace panels {

// Builds the parameters of a layer drop. Dragging one of several selected layers moves them
// together as "layers"; dragging a layer outside the selection, or the only selected one, sends
// just that one as "layer".
json::Value layer_drop_payload(LayerId dragged, LayerId target, std::string_view position,
                               std::span<const LayerId> selected) {
  json::Object o{{"target", id_value(target)}, {"position", json::Value(position)}};
  if (selected.size() > 1 && std::ranges::find(selected, dragged) != selected.end()) {
    json::Array ids;
    for (LayerId id : selected) ids.push_back(id_value(id));
    o.emplace("layers", json::Value(std::move(ids)));
  } else {
    o.emplace("layer", id_value(dragged));
  }
  return json::Value(std::move(o));
}

// Compares addresses, so `layer` has to be the object inside `doc`; a copy of the bottom layer
// would give false.
bool is_background(const Document& doc, const Layer& layer) {
  return !doc.layers.empty() && &doc.layers.front() == &layer && layer.name == "Background" &&
         layer.locks.transparency && layer.content.kind() == LayerContent::Kind::Raster;
}

// Tells whether a drop would move the background or put something beneath it. The bottom layer
// counts as one by its name, its transparency lock and its raster content; without such a layer
// nothing is refused.
bool background_drop_refused(const LayerList& layers, const json::Value& params,
                             LayerId target, std::string_view position, bool copy) {
  if (layers.empty()) return false;
  const Layer& bottom = layers.front();
  if (bottom.name != "Background" || !bottom.locks.transparency ||
      bottom.content.kind() != LayerContent::Kind::Raster)
    return false;
  const auto names_bottom = [&](const json::Value* v) {
    return v && v->if_number() && v->if_number()->as_u64() == bottom.id.value;
  };
  // Copying leaves the background where it is, so it may be the source of a copy. The test on the
  // target below applies to copies as well.
  if (!copy) {
    if (names_bottom(params.find("layer"))) return true;
    if (const json::Value* ls = params.find("layers"); ls && ls->if_array())
      for (const json::Value& v : *ls->if_array())
        if (names_bottom(&v)) return true;
  }
  return target == bottom.id && position == "below";
}

// Commands of one sweep carry the same "coalesce" text, for example "layer-eye-sweep:512" for a
// sweep that began in pass 512, so they can be recognised as belonging together.
PendingCommand eye_sweep(LayerId layer, bool visible, std::uint64_t sweep) {
  return {"layer.setProps", object({{"layer", id_value(layer)},
                                    {"visible", json::Value(visible)},
                                    {"coalesce", json::Value("layer-eye-sweep:" + std::to_string(sweep))}})};
}

std::optional<LayerId> dragged_layer(ui::Context& ctx) {
  const auto* v = ctx.memory().get_temp<std::uint64_t>(kDragId);
  return v ? std::optional<LayerId>(LayerId{*v}) : std::nullopt;
}
// Ends a layer drag and an effects drag alike, so a caller needn't know which of them was going
// on.
void forget_drag(ui::Context& ctx) {
  ctx.memory().remove_temp<std::uint64_t>(kDragId);
  forget_fx_drag(ctx);
}

// Without an effect index the drag stands for the layer's effects as a whole, as when it starts
// from the "fx" label; fx_drop_action() then leaves "effect" out of its parameters.
void start_fx_drag(ui::Context& ctx, LayerId layer, std::optional<std::size_t> effect) {
  ctx.memory().insert_temp(kFxDragId, FxDrag{layer, effect});
}
std::optional<FxDrag> fx_drag(ui::Context& ctx) {
  const FxDrag* d = ctx.memory().get_temp<FxDrag>(kFxDragId);
  return d ? std::optional<FxDrag>(*d) : std::nullopt;
}
void forget_fx_drag(ui::Context& ctx) { ctx.memory().remove_temp<FxDrag>(kFxDragId); }

PendingCommand fx_drop_action(LayerId from, std::optional<std::size_t> effect, LayerId to, bool copy) {
  json::Object o{{"from", id_value(from)}, {"to", id_value(to)}, {"copy", json::Value(copy)}};
  if (effect) o.emplace("effect", json::Value(static_cast<unsigned long long>(*effect)));
  return {"layer.layerStyle.transferEffects", json::Value(std::move(o))};
}

namespace {
namespace layer_row_impl {

// Indexed by the enumerator's number, so the order here must follow LabelColor and the table must
// grow with it. It is not the order of the colour menu.
ui::Color32 stripe_colour(LabelColor c) {
  static constexpr std::array<ui::Color32, 12> kStripes{
      ui::Color32{},
      ui::Color32::opaque(0x9f, 0x2f, 0x30), ui::Color32::opaque(0x93, 0x4f, 0x0c),
      ui::Color32::opaque(0x99, 0x78, 0x0c), ui::Color32::opaque(0x4e, 0x71, 0x2e),
      ui::Color32::opaque(0x41, 0x5b, 0x87), ui::Color32::opaque(0x5d, 0x3f, 0x8e),
      ui::Color32::opaque(0x57, 0x57, 0x57), ui::Color32::opaque(0x0b, 0x54, 0x4f),
      ui::Color32::opaque(0x36, 0x34, 0x8e), ui::Color32::opaque(0x98, 0x1b, 0x51),
      ui::Color32::opaque(0x71, 0x0f, 0x74)};
  return kStripes[static_cast<std::size_t>(c)];
}

std::string kind_caption(const Layer& l) {
  switch (l.content.kind()) {
    case LayerContent::Kind::Group: {
      // Counts the direct children; layers inside nested groups aren't included.
      const auto n = l.content.get<LayerContent::Group>().children.size();
      return i18n::trn(i18n::CURRENT, n, "Group · {n} layer", "Group · {n} layers");
    }
    case LayerContent::Kind::Adjustment: return std::string(i18n::t("Adjustment"));
    case LayerContent::Kind::Fill: return std::string(i18n::t("Fill"));
    case LayerContent::Kind::Text: return std::string(i18n::t("Type"));
    case LayerContent::Kind::Shape: return std::string(i18n::t("Shape"));
    case LayerContent::Kind::Smart: return std::string(i18n::t("Smart Object"));
    case LayerContent::Kind::Raster: break;
  }
  return {};
}

// The thumbnail square by content, and its frame.
void thumbnail(BrevantoApp& app, ui::Ui& ui, ui::Painter& p, const Document& doc, const Layer& layer,
               ui::Rect sq, bool active, const Tokens& tk, bool pro) {
  using K = LayerContent::Kind;
  const K kind = layer.content.kind();
  const Fill* fill = layer.content.get_if<LayerContent::Fill>();
  // Fills are tested before the content kind, because a fill layer can show a pattern, a colour or
  // a gradient. One that none of these branches paints reaches the icon branch further down.
  if (fill && std::holds_alternative<Fill::Pattern>(fill->value)) {
    p.rect_filled(sq, 6, ui::Color32::opaque(0x80, 0x80, 0x80));
  } else if (fill && std::holds_alternative<Fill::Solid>(fill->value)) {
    // A colour chip: the swatch over a checkerboard, a band with a pointer at its foot.
    const Color& colour = std::get<Fill::Solid>(fill->value).color;
    p.rect_filled(sq, pro ? 0.0f : radius_of(tk.radius_control), tk.inset);
    // For a thumbnail of 34 the chip is 23.8 wide and the band at its foot 5.78 high. The minimum
    // of 2 keeps the band visible in very small thumbnails.
    const float t = sq.width(), side = 0.7f * t, band = std::max(0.17f * t, 2.0f);
    const ui::Vec2 c{sq.center().x, sq.center().y - 0.08f * t};
    const ui::Rect sw = square(c, side);
    const ui::Rect area{sw.min, {sw.max.x, sw.max.y - band}};
    // Painted first so that a translucent colour shows the pattern through it.
    widgets::checker(p, area, 3.0f);
    const auto rgb = colour.to_rgb();
    const auto u8 = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    const std::uint8_t a = u8(colour.alpha);
    // Premultiplies a channel by alpha using integers, rounding the division by 255. With v = 255
    // and a = 128, t = 32640 + 128 = 32768, and (32768 + 128) >> 8 = 128.
    const auto pm = [a](std::uint8_t v) {
      const unsigned t = v * a + 128;
      return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
    };
    p.rect_filled(area, 0, {pm(u8(rgb[0])), pm(u8(rgb[1])), pm(u8(rgb[2])), a});
    p.rect_stroke(grown(sw, 1), 0, 1, tk.text);
    p.line({sw.min.x, area.max.y}, {sw.max.x, area.max.y}, 1, tk.text);
    p.triangle({c.x, area.max.y + 1}, {c.x - 0.6f * band, sw.max.y}, {c.x + 0.6f * band, sw.max.y}, tk.text);
  } else if (fill && gradient_ui::paint_thumbnail(ui.ctx(), p, layer.id, *fill, sq)) {
    // The gradient's own thumbnail, rendered when the fill changes.
  } else if (kind == K::Group || kind == K::Adjustment || kind == K::Fill) {
    p.rect_filled(sq, 6, tk.inset);
    icons::paint(p, sq, kind == K::Group ? "folder" : "contrast", tk.icon, 18);
  } else if (kind == K::Text) {
    p.rect_filled(sq, pro ? 0.0f : 6.0f, pro ? ui::Color32::opaque(0xde, 0xde, 0xde) : ui::Color32::opaque(0xec, 0xec, 0xec));
    icons::paint(p, sq, "type", ui::Color32::opaque(0x28, 0x28, 0x28), 20);
  } else if (sq.intersect(p.clip()).width() > 0 && sq.intersect(p.clip()).height() > 0) {
    // Raster, shape and smart layers get here. The branch requires a visible part of the square,
    // so no thumbnail is requested for one that is scrolled away.
    const layer_row_ui::Fit fit = layer_row_ui::fitted(sq, doc.width, doc.height);
    widgets::checker(p, fit.rect, 5.0f);
    const std::uint64_t tex = layer_thumb(app, ui.ctx(), doc, layer);
    p.image_rounded(tex, fit.rect, fit.uv0, fit.uv1, ui::Color32::opaque(255, 255, 255), 0.0f);
  }
  // The frame is drawn just outside the square and so doesn't cover the picture's edge.
  if (pro)
    p.rect_stroke(grown(sq, 1), 0, 1, ui::Color32::opaque(0x14, 0x14, 0x14));
  else
    p.rect_stroke(grown(sq, active ? 1.5f : 1.0f), 5, active ? 1.5f : 1.0f, active ? tk.text : tk.control_border);
  // Comes last so that the badge lies on top of the thumbnail and its frame.
  smart_ui::thumb_badge(p, layer, sq, tk);
}

}  // namespace layer_row_impl
}  // namespace

ui::Rect layer_row(BrevantoApp& app, ui::Ui& ui, const Document& doc, const Layer& layer,
                   std::size_t depth, RowFlags flags, Pending& pending) {
  using namespace layer_row_impl;
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const bool pro = tk.pro != 0;
  const ui::InputState& in = ctx.input();
  // Taken from the click event where there is one, so that an Alt or Shift let go right after the
  // click still counts in the choices below.
  const ui::Modifiers mods = mods_of(ctx);
  const std::optional<ui::Vec2> pointer = in.pointer_pos();
  const bool released = in.pointer_released(ui::PointerButton::Primary);

  // 1. The row's rectangle, the area's full width.
  const ui::Rect avail = ui.available_rect();
  const ui::Rect row = ui::Rect::from_min_size(avail.min, {std::max(avail.width(), 1.0f), pro ? 32.0f : 46.0f});
  // Advances ImGui's layout by the full row height. It comes before the early return for rows out
  // of sight; otherwise the rows after them would move up and the list's scroll height would
  // shrink.
  ImGui::ItemSize(ImRect(row.min.x, row.min.y, row.max.x, row.max.y));
  const ui::Id row_id = ui.make_id("layer-row").with(layer.id.value);
  const float cy = row.center().y;

  // 3. Drop of a dragged layer onto this row; the dragged layer's name follows the pointer,
  // in front of everything.
  if (pointer && dragged_layer(ctx) == layer.id) {
    // This precedes the visibility test on purpose: the dragged row may have been scrolled out of
    // the list while its name still follows the pointer.
    ui::Painter ghost(ImGui::GetForegroundDrawList(), ctx.paint_recorder(), &ctx);
    const ui::Vec2 at = *pointer + ui::Vec2{14, 10};
    const ui::Vec2 sz = ui::Painter::text_size(layer.name, 12);
    ghost.rect_filled({at - ui::Vec2{6, 3}, at + sz + ui::Vec2{6, 3}}, radius_of(tk.radius_control), tk.window);
    ghost.text(at, layer.name, 12, tk.text);
  }
  if (const std::optional<LayerId> dragged = dragged_layer(ctx); dragged && pointer && inside(row, *pointer)) {
    // Without an active document the selection is empty, and the drop then concerns the dragged
    // layer alone.
    const std::vector<LayerId> sel = app.session->docs.empty() || !app.session->active
                                         ? std::vector<LayerId>{}
                                         : app.session->docs[*app.session->active].selected_layers();
    const bool own = *dragged == layer.id;
    const bool in_selection = std::ranges::find(sel, *dragged) != sel.end();
    // The pointer's height within the row as a fraction. At 18 of 46 points t is about 0.39, which
    // means "into" for a group and "above" for other layers.
    const float t = (pointer->y - row.min.y) / row.height();
    std::optional<std::string_view> position;
    if (!own) {
      const bool group = layer.content.kind() == LayerContent::Kind::Group;
      position = group && t >= 0.3f && t < 0.7f ? "into" : t < 0.5f ? "above" : "below";
    } else if (mods.alt && !(sel.size() >= 2 && in_selection)) {
      // A layer can be dropped on its own row only as a copy, with Alt, and not while it is
      // dragged as part of a larger selection. In other cases no position is set and nothing is
      // drawn or queued.
      position = t < 0.5f ? "above" : "below";
    }
    if (position) {
      json::Value payload = layer_drop_payload(*dragged, layer.id, *position, sel);
      // Covers both the mark and the command, so a refused drop shows no line. On its own row the
      // layer is merely being copied, and the check is passed over.
      if (own || !background_drop_refused(doc.layers, payload, layer.id, *position, mods.alt)) {
        ui::Painter p = ui.paint();
        if (*position == "into")
          p.rect_stroke(grown(row, -1), radius_of(tk.radius_control), 2, tk.accent);
        else
          p.line({row.min.x, *position == "above" ? row.min.y : row.max.y},
                 {row.max.x, *position == "above" ? row.min.y : row.max.y}, 2, tk.accent);
        if (released) {
          // The payload was just built as an object, so if_object() can't be null here.
          if (mods.alt) payload.if_object()->insert_or_assign("copy", json::Value(true));
          pending.emplace_back("layer.moveTo", std::move(payload));
        }
      }
    }
  }

  // 4. Dragged effects dropped onto another layer's row.
  if (const std::optional<FxDrag> fx = fx_drag(ctx); fx && fx->layer != layer.id && pointer && inside(row, *pointer)) {
    ui.paint().rect_stroke(grown(row, -1), radius_of(tk.radius_control), 2, tk.accent);
    // The outline is shown during the whole hover, while the command is queued only in the pass in
    // which the button is released.
    if (released) pending.push_back(fx_drop_action(fx->layer, fx->effect, layer.id, mods.alt));
  }

  // 7. Culling: a row outside the visible part does nothing more, unless it is a group or
  // its rename field is live.
  const ui::Rect clip = window_clip();
  const ui::Rect seen = row.intersect(clip);
  const std::optional<layer_row_ui::Rename> renaming = layer_row_ui::rename(ctx);
  // A row being renamed is drawn even when out of sight, because its field has to run in order to
  // notice Enter, Escape or the loss of focus.
  const bool renaming_this = renaming && renaming->layer == layer.id;
  if (!(seen.width() > 0 && seen.height() > 0) && layer.content.kind() != LayerContent::Kind::Group &&
      !renaming_this)
    return row;

  ui::Painter p = ui.paint();
  // Matched by the pop_clip() after the captions. A return added between the two would leave the
  // clip on the painter. The extra point leaves room for outlines at the row's edge.
  p.push_clip(grown(row, 1).intersect(clip));
  // 8. Background.
  const bool hovered = pointer && row.contains(*pointer) && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const ui::Color32 half = widgets::scale_color(tk.control_hover, 0.5f);
  if (pro) {
    if (flags.selected)
      p.rect_filled(row, 0, tk.row_selected);
    else if (hovered)
      p.rect_filled(row, 0, half);
  } else if (flags.selected) {
    p.rect_filled(row, radius_of(tk.radius_menu), tk.control_hover);
    p.rect_stroke(row, radius_of(tk.radius_menu), 1, tk.control_border);
  } else if (hovered) {
    p.rect_filled(row, radius_of(tk.radius_menu), half);
  }
  if (layer.label != LabelColor::None)
    p.rect_filled({row.min, {std::min(row.min.x + 30, row.max.x), row.max.y}}, 0, stripe_colour(layer.label));
  if (pro) {
    p.line({row.min.x + 30, row.min.y}, {row.min.x + 30, row.max.y}, 1, tk.separator);
    p.line({row.min.x, row.max.y}, {row.max.x, row.max.y}, 1, tk.separator);
  }

  // 9. The eye, with its sweep.
  bool eye_took_click = false;
  {
    const ui::Rect eye_rect = ui::Rect::from_min_size({row.min.x + 6, cy - 11}, {22, 22});
    // Registered before the row's own widget, which covers the same area, so that the eye gets its
    // click and its drag.
    const ui::Response eye = ui.interact(eye_rect, ui.make_id("eye").with(layer.id.value), ui::Sense::click_and_drag());
    if (layer.visible)
      icons::paint(p, {row.min, {row.min.x + 30, row.max.y}}, "eye",
                   layer.label != LabelColor::None ? ui::Color32::opaque(0xe2, 0xe2, 0xe2) : tk.icon, 15);
    ui.report(eye, ui::Role::Button, i18n::t(layer.visible ? "Hide layer" : "Show layer"));
    auto& mem = ctx.memory();
    // The first layer is switched to the opposite of its state, and that result becomes the target
    // for the rows crossed afterwards. It enters the visited list at once and so isn't switched
    // back.
    if (eye.drag_started) {
      const std::uint64_t sweep = ctx.pass_number();
      pending.push_back(eye_sweep(layer.id, !layer.visible, sweep));
      mem.insert_temp(kSweepId, EyeSweep{{layer.id}, sweep, !layer.visible});
    } else if (EyeSweep* s = mem.get_temp<EyeSweep>(kSweepId)) {
      if (!in.pointer_down(ui::PointerButton::Primary)) {
        mem.remove_temp<EyeSweep>(kSweepId);
      } else if (pointer) {
        // Tests the stretch the pointer covered in this pass and not just its end. With rows 46
        // high, a jump from y = 10 to y = 100 touches the rows at 0, 46 and 92, and none is
        // skipped.
        const float dy = ImGui::GetIO().MouseDelta.y;
        const float a = std::min(pointer->y - dy, pointer->y), b = std::max(pointer->y - dy, pointer->y);
        // A layer is handled once in a sweep, so moving back over it changes nothing.
        if (b >= row.min.y && a < row.max.y && std::ranges::find(s->visited, layer.id) == s->visited.end()) {
          // A layer that already has the wanted state gets no command, yet it is still noted as
          // visited.
          if (layer.visible != s->visible) pending.push_back(eye_sweep(layer.id, s->visible, s->id));
          s->visited.push_back(layer.id);
        }
      }
    }
    if (eye.clicked) {
      // Remembered because the row beneath can report the same click; without it, toggling
      // visibility would also select the layer.
      eye_took_click = true;
      if (mods.alt)
        pending.emplace_back("layer.showOnly", object({{"layer", id_value(layer.id)}}));
      else
        pending.emplace_back("layer.setProps", object({{"layer", id_value(layer.id)}, {"visible", json::Value(!layer.visible)}}));
    }
  }

  // 10. Indent, disclosure, clip mark, thumbnail.
  const bool locked = any_lock(layer);
  const bool group = layer.content.kind() == LayerContent::Kind::Group;
  // An estimate of the width that everything but the thumbnails, the indent and the name needs. It
  // is made before anything is placed, since the thumbnail size and the indent depend on it.
  const float reserved = (group ? 48.0f : 34.0f) + (layer.clipped ? 12.0f : 0.0f) + (locked ? 28.0f : 10.0f) +
                         (has_effects(layer) ? 28.0f : 0.0f) + (layer.link_group ? 18.0f : 0.0f);
  float thumb = pro ? 24.0f : 34.0f;
  const float masks = (layer.mask ? 1.0f : 0.0f) + (layer.vector_mask ? 1.0f : 0.0f);
  // How far the row is too narrow to leave 64 points for the name. A plain layer with a 34-point
  // thumbnail needs 34 + 6 + 64 + 44 = 148, so a row of 130 lacks 18.
  const float overflow = thumb + 6 + masks * (thumb + 18) + 64 + reserved - row.width();
  // The shortage is shared among the layer's thumbnail and those of its masks, down to 14 points
  // each. In that example one thumbnail carries it all and shrinks to 16.
  if (overflow > 0) thumb = std::min(thumb, std::max(std::min(thumb, 14.0f), thumb - overflow / (masks + 1)));
  // Deep nesting stops indenting before it eats the name. In a row of 200 a plain layer at depth 5
  // wants 70 but gets 200 - 84 - 64 = 52.
  const float indent = std::min(static_cast<float>(depth) * 14.0f,
                                std::max(0.0f, row.width() - (reserved + thumb + 6 + masks * (thumb + 18)) - 64));
  float x = row.min.x + 34 + indent;
  // Takes `x` by reference: a group's thumbnail starts 14 points further right than that of
  // another layer at the same depth.
  const bool disclosure_clicked = layer_tree_ui::disclosure(ui, row, x, layer, pending);
  if (layer.clipped) {
    text_at_left_centre(p, {x, cy}, "↳", 13, tk.text_faint);
    x += 12;
  }
  const ui::Rect thumb_rect = ui::Rect::from_min_size({x, cy - thumb / 2}, {thumb, thumb});
  thumbnail(app, ui, p, doc, layer, thumb_rect, flags.active, tk, pro);
  x = thumb_rect.max.x + 6;
  // The masks' link buttons and thumbnails beside it.
  const mask_thumbs_ui::Painted masks_painted =
      mask_thumbs_ui::paint(app, ui, p, clip, doc, layer, x, pending, cy, thumb, tk);
  std::optional<ui::Rect> mask_rect, vector_rect;
  for (const auto& [kind, r] : masks_painted.thumbs) (kind == mask_thumbs_ui::MaskKind::Vector ? vector_rect : mask_rect) = r;
  x -= 2.0f;  // the name starts 6 points after the last thumbnail, as after the layer's own
  // The target brackets on the active row: the image edits go to.
  if (flags.active) {
    // A vector mask goes before a layer mask. If the targeted mask has no thumbnail on this row,
    // the brackets fall back to the layer's own.
    const ui::Rect target = app.ui.vector_mask_targeted && vector_rect ? *vector_rect
                            : app.ui.mask_targeted && mask_rect        ? *mask_rect
                                                                       : thumb_rect;
    mask_thumbs_ui::paint_brackets(p, target, tk.text);
  }

  // 11. Indicators.
  const auto* st = app.session->active ? &app.session->docs[*app.session->active] : nullptr;
  // The document lists the collapsed layers, so one that isn't in the list is expanded, as are all
  // when no document is active.
  const bool fx_expanded = !st || std::ranges::find(st->fx_collapsed, layer.id) == st->fx_collapsed.end();
  const layer_row_ui::Indicators ind = layer_row_ui::indicators(ui, p, row, layer, fx_expanded, pending, x);
  for (const auto& [kind, r] : ind.placed)
    if (kind == layer_row_ui::IndicatorKind::EffectsLabel &&
        ui.interact(r.intersect(clip), ui.make_id("fx-badge").with(layer.id.value), ui::Sense::drag_only()).drag_started)
      start_fx_drag(ctx, layer.id, std::nullopt);

  // 12. Name and caption.
  const bool caption_shown = !pro && layer.content.kind() != LayerContent::Kind::Raster;
  const float name_size = pro ? 12.0f : 13.0f;
  std::optional<ui::Rect> name_rect;
  // When there is too little room no name is drawn and name_rect stays empty; a double-click then
  // can't start a rename from here.
  if (const auto shown = layer_row_ui::truncated(layer.name, name_size, ind.name_limit - x)) {
    const ui::Vec2 sz = ui::Painter::text_size(*shown, name_size);
    // With a caption the name moves up by 7, and the caption's middle sits 8 below the row's
    // centre.
    const float ny = caption_shown ? cy - 7 : cy;
    name_rect = p.text({x, ny - sz.y / 2}, *shown, name_size, layer.visible ? tk.text : tk.text_faint);
  }
  if (caption_shown)
    if (const auto cap = layer_row_ui::truncated(kind_caption(layer), 11, ind.name_limit - x))
      text_at_left_centre(p, {x, cy + 8}, *cap, 11, tk.text_faint);
  p.pop_clip();

  // 13. Record.
  layer_row_ui::record(ctx, {ind.placed, layer.id, row, name_rect});
  // Only rows that passed the visibility test are recorded and logged, so a hidden row that isn't
  // a group is absent from both.
  color_dialogs::log_place(ctx, "layer row: " + layer.name, row);

  // The row's own widget, after the eye and the disclosures so that they keep their clicks.
  const ui::Response r = ui.interact(row, row_id, ui::Sense::click_and_drag());
  // What is placed over the row later (its rename field, the clipping line) takes the pointer.
  ImGui::SetItemAllowOverlap();
  ui.report(r, ui::Role::Button, layer.name, flags.selected ? "selected" : "");
  // A drag that began on the eye is a sweep and must not start moving the layer.
  if (r.drag_started && !eye_took_click) {
    ctx.memory().insert_temp(kDragId, layer.id.value);
    // The same drag may carry the layers to another document's tab.
    (void)layer_transfer::begin(app, ctx, layer.id, std::nullopt);
  }
  // The menu is plural only if the clicked row belongs to a multiple selection. A secondary click
  // on a row outside it gets the single form, whose commands select that layer first.
  if (r.secondary_clicked) layer_menu_ui::open(ctx, layer.id, flags.multiple && flags.selected, false);

  // 14. Clicks and double-clicks.
  const ui::Vec2 at = r.interact_pointer_pos.value_or(pointer.value_or(row.center()));
  const bool on_thumb = inside(grown(thumb_rect, 2), at);
  const bool on_mask = mask_rect && inside(grown(*mask_rect, 2), at);
  const bool on_vector = vector_rect && inside(grown(*vector_rect, 2), at);
  const mask_thumbs_ui::MaskKind on_kind = mask_thumbs_ui::hit(masks_painted.thumbs, at);
  const bool modified = mods.command() || mods.alt || mods.shift;
  // Clicks that a smaller control took are excluded first. Then a modified click on a mask
  // thumbnail is kept from the selection branch, where Command or Shift would change which layers
  // are selected.
  if (r.clicked && !eye_took_click && !disclosure_clicked && !ind.disclosure_clicked && !masks_painted.link_clicked &&
      on_kind != mask_thumbs_ui::MaskKind::None && modified) {
    // A modified click on a mask thumbnail: load it as the selection, show it, or switch it.
    if (mods.command())
      pending.emplace_back("select.loadSelection", mask_thumbs_ui::load_params(layer, on_kind, mods));
    else if (auto c = mask_thumbs_ui::click_command(layer, on_kind, mods))
      pending.push_back(std::move(*c));
  } else if (r.clicked && !eye_took_click && !disclosure_clicked && !ind.disclosure_clicked && !masks_painted.link_clicked) {
    if (mods.command() && on_thumb) {
      // Shift and Alt together have to be tested before either alone, or "intersect" could not be
      // reached.
      const std::string_view op = mods.shift && mods.alt ? "intersect" : mods.shift ? "add" : mods.alt ? "subtract" : "new";
      pending.emplace_back("select.loadSelection", object({{"channel", json::Value("transparency")},
                                                           {"layer", id_value(layer.id)},
                                                           {"operation", json::Value(op)}}));
    } else {
      const std::string_view mode = mods.command() ? "toggle" : mods.shift ? "range" : "replace";
      // Queued ahead of the target commands below, so that these apply to the newly chosen layer.
      pending.emplace_back("layer.select", object({{"layer", id_value(layer.id)}, {"mode", json::Value(mode)}}));
      if (st && st->channel_view.shown_mask == layer.id && on_thumb)
        pending.emplace_back("view.layerMask", object({{"layer", id_value(layer.id)}, {"mode", json::Value("off")}}));
      // Decides what edits go to. An adjustment or fill clicked off its thumbnail targets its mask
      // if it has one. A click on the layer's thumbnail, or on a row that wasn't active, targets
      // the layer. A click elsewhere on the active row leaves the target alone.
      const auto kind = layer.content.kind();
      if (on_vector) {
        app.ui.paths_selection = "layer";
        pending.emplace_back("ui.vectorMaskTarget", json::Value(true));
      } else if (on_mask) {
        app.ui.mask_target_layer.reset();
        pending.emplace_back("ui.maskTarget", json::Value(true));
      } else if ((kind == LayerContent::Kind::Adjustment || kind == LayerContent::Kind::Fill) && !on_thumb && layer.mask)
        pending.emplace_back("ui.maskTarget", json::Value(true));
      else if (on_thumb || !flags.active)
        pending.emplace_back("ui.maskTarget", json::Value(false));
    }
  }
  if (r.double_clicked && !eye_took_click && !disclosure_clicked && !ind.disclosure_clicked) {
    using K = LayerContent::Kind;
    const K kind = layer.content.kind();
    // Tested before the name and the thumbnails: a double-click on the background converts it into
    // an ordinary layer wherever it lands, and never starts a rename.
    if (is_background(doc, layer)) {
      pending.emplace_back("layer.new.layerFromBackground", json::Value(json::Object{}));
    } else if (name_rect && at.x >= name_rect->min.x - 2 && at.x <= name_rect->max.x + 2 &&
               inside(grown(row, 2), at)) {
      // As in the menu, the returned command commits a rename left open on another layer.
      if (auto c = layer_row_ui::start_rename(ctx, layer.id, layer.name)) pending.push_back(std::move(*c));
    } else if (on_mask || on_vector) {
      pending.emplace_back(on_mask ? "ui.maskTarget" : "ui.vectorMaskTarget", json::Value(true));
      // Opens the selection workspace when the preference asks for it and the command is
      // available. If either fails, the properties are shown instead.
      if (on_mask && app.session->prefs->tools.double_click_layer_mask_launches_select_and_mask &&
          menu_doors::is_enabled(app, "select.selectAndMask"))
        pending.emplace_back("select.selectAndMask", json::Value());
      else
        pending.emplace_back("ui.properties", json::Value(true));
    } else {
      // On the thumbnail the content kind picks the editor; a double-click elsewhere, or on a
      // raster or group thumbnail, falls through to the blending options.
      const std::string_view id = on_thumb && (kind == K::Adjustment || kind == K::Fill || kind == K::Shape)
                                      ? "layer.layerContentOptions"
                                  : on_thumb && kind == K::Smart ? "layer.smartObjects.editContents"
                                  : on_thumb && kind == K::Text  ? "type.editText"
                                                                 : "layer.layerStyle.blendingOptions";
      // An unavailable command is dropped quietly here, so it isn't queued only to be turned down
      // later.
      if (menu_doors::is_enabled(app, id)) pending.emplace_back(std::string(id), json::Value());
    }
  }

  // 15. The rename field over the name.
  const float name_x = x;
  // Placed after the row's widget, which allows overlap, so the field gets the pointer. It starts
  // 3 points before the name and reaches at least 40 past its start, even when the indicators
  // leave less room.
  if (auto c = layer_row_ui::rename_field(
          ui, layer.id, {{name_x - 3, cy - 11}, {std::max(ind.name_limit, name_x + 40), cy + 11}}))
    pending.push_back(std::move(*c));
  return row;
}

}  // namespace panels

}  // namespace brevanto::interface

namespace brevanto::interface::clip_line_ui {

namespace {
// The list that holds the layer the path names, and the layer's index in it.
const LayerList* parent_list(const Document& doc, const Document::IndexPath& path) {
  const LayerList* list = &doc.layers;
  // Goes through every index but the last, which names the layer itself. For {2, 0, 1} it enters
  // layer 2, then that group's child 0, and returns the children there; index 1 in them is the
  // layer.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    // An index out of range, or a step into something that isn't a group, means that the path
    // doesn't fit the document, and the result is null.
    if (path[i] >= list->size()) return nullptr;
    const auto* g = (*list)[path[i]].content.get_if<LayerContent::Group>();
    if (!g) return nullptr;
    list = &g->children;
  }
  return list;
}
}  // namespace

// Turns a click on the line into commands. Clipping takes one command; releasing takes several,
// because clipped layers stacked above the released one are released along with it.
Pending ClipLine::commands(const Document& doc, std::string_view key) const {
  const auto id = [](LayerId l) { return json::Value(static_cast<unsigned long long>(l.value)); };
  if (!clipped) return {{"layer.createClippingMask", json::Value(json::Object{{"layer", id(layer)}})}};
  std::vector<LayerId> chain{layer};
  // Higher indices lie higher in the stack. In [A, B clipped, C clipped, D] a release of B also
  // takes C and stops at D. If the path can't be resolved, the chain is just the layer itself.
  if (const auto path = doc.path_of(layer))
    if (const LayerList* list = parent_list(doc, *path))
      for (std::size_t i = path->back() + 1; i < list->size() && (*list)[i].clipped; ++i) chain.push_back((*list)[i].id);
  Pending out;
  // The shared key marks these releases as parts of a single action.
  for (LayerId l : chain)
    out.emplace_back("layer.releaseClippingMask", json::Value(json::Object{{"layer", id(l)}, {"coalesce", json::Value(key)}}));
  // Comes last and makes the clicked layer the sole selection, whichever layers the releases
  // touched.
  out.emplace_back("layer.select", json::Value(json::Object{{"layer", id(layer)}, {"mode", json::Value("replace")}}));
  return out;
}

// Finds the boundary between two neighbouring rows under `p`. `rows` has to be in display order,
// top first, and the ClipLine names the upper layer of the pair, the one that gets clipped or
// released.
std::optional<ClipLine> at(const Document& doc, std::span<const layer_row_ui::RowRects> rows, ui::Vec2 p) {
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const layer_row_ui::RowRects &u = rows[i - 1], &l = rows[i];
    // The zone ends at the leftmost indicator of either row, so an Alt-click on an effects
    // triangle still reaches that triangle.
    float right = l.row.max.x - 10;
    for (const auto* r : {&u, &l})
      for (const auto& [kind, rect] : r->indicators) right = std::min(right, rect.min.x);
    // With the lower row starting at y = 100 the zone runs from 96.5 to 105, a little further into
    // the lower row than into the upper.
    const ui::Rect zone{{l.row.min.x + 30, l.row.min.y - 3.5f}, {right, l.row.min.y + 5}};
    if (!(p.x >= zone.min.x && p.x <= zone.max.x && p.y >= zone.min.y && p.y <= zone.max.y)) continue;
    // Rows that meet on screen needn't be neighbours in the stack. They must share a parent list,
    // with the upper one directly above: {3, 1} over {3, 0} qualifies, while {3, 0} over {2}
    // differs in length and is passed over.
    const auto pu = doc.path_of(u.layer), pl = doc.path_of(l.layer);
    if (!pu || !pl || pu->size() != pl->size() || !std::equal(pu->begin(), pu->end() - 1, pl->begin()) ||
        pu->back() != pl->back() + 1)
      continue;
    const Layer* upper = doc.layer(u.layer);
    const auto* g = upper ? upper->content.get_if<LayerContent::Group>() : nullptr;
    // An open group with children has those rows beneath it, so its lower edge isn't the boundary
    // to its next sibling.
    if (!upper || (g && g->expanded && !g->children.empty())) continue;
    return ClipLine{u.layer, zone, upper->clipped};
  }
  return std::nullopt;
}

// Has to be called after the rows of the pass: it reads their records, and its widget must lie
// over theirs to take the click.
void show(ui::Ui& ui, const Document& doc, Pending& pending) {
  ui::Context& ctx = ui.ctx();
  const auto pointer = ctx.input().pointer_pos();
  // Works while Alt is held and stands aside during a drag, where Alt means copying.
  if (!ctx.input().modifiers.alt || !pointer || (ImGui::GetActiveID() != 0 && ImGui::IsMouseDragging(ImGuiMouseButton_Left)))
    return;
  const std::vector<layer_row_ui::RowRects> rows = layer_row_ui::recorded(ctx);
  const std::optional<ClipLine> line = at(doc, rows, *pointer);
  if (!line) return;
  // Cut to the visible area, since the zone reaches beyond the row and could stick out of the
  // list.
  const ui::Rect zone = line->zone.intersect(window_clip());
  if (!zone.contains(*pointer) || !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) return;
  const ui::Response r = ui.interact(zone, ui.make_id("clip-line"), ui::Sense::click_only());
  ui.report(r, ui::Role::Button, line->clipped ? "Release Clipping Mask" : "Create Clipping Mask");
  icons::cursor(ctx, line->clipped ? "clip-release" : "clip-below", *pointer, {0.625f, 2.0f / 3.0f}, 22);
  if (r.clicked) {
    // The pass number makes the key differ from one click to the next. Layer 7 clicked in pass 512
    // gives "clip-line:7:512", so two separate releases of one layer don't share a key.
    const std::string key = "clip-line:" + std::to_string(line->layer.value) + ":" + std::to_string(ctx.pass_number());
    for (PendingCommand& c : line->commands(doc, key)) pending.push_back(std::move(c));
  }
}

}  // namespace brevanto::interface::clip_line_ui
