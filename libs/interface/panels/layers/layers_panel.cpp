/*
 * Draws the layer list with the blend, lock and fill controls above it and a row of buttons below,
 * and turns input into commands. The drawing functions read a const document and append command
 * ids with their parameters to one Pending list; run_pending() works through it in order after the
 * drawing is done, so references to layers stay valid while rows are drawn. Null parameters send
 * an id through the menu route, while an object, even an empty one, sends it straight to the app.
 * layers() builds the whole panel, and layer_controls() reuses its two control rows for a single
 * layer. Drags live in the context's memory and are forgotten once the drop targets have had their
 * turn.
 */
#include "interface/panels/layers/layers_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "color/blend.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/blend_preview/blend_preview.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/labels/ellipsis.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/registry/menu_doors.hpp"
#include "interface/panels/layers/layer_rows.hpp"
#include "interface/panels/shared_ops.hpp"
#include "interface/panels/smart_ui/smart_ui.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/press_menu.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/keys.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

namespace {
namespace layers_panel_impl {

json::Value id_value(LayerId id) { return json::Value(static_cast<unsigned long long>(id.value)); }
std::string_view label_of(BlendMode m) { return brevanto::label(m); }

// The keys have to match those in filter_row(), since layer_list() compares the two as text. Fill
// layers share the adjustment key. A group gives an empty key, which no filter button adds, so
// group rows drop out while a filter is on.
std::string_view kind_key(const Layer& l) {
  switch (l.content.kind()) {
    case LayerContent::Kind::Raster: return "pixel";
    case LayerContent::Kind::Adjustment:
    case LayerContent::Kind::Fill: return "adjustment";
    case LayerContent::Kind::Text: return "type";
    case LayerContent::Kind::Shape: return "shape";
    case LayerContent::Kind::Smart: return "smart";
    case LayerContent::Kind::Group: break;
  }
  return {};
}

bool contains(const std::vector<LayerId>& ids, LayerId id) { return std::ranges::find(ids, id) != ids.end(); }

// Whether the layer or anything beneath it is isolated.
bool shows_isolated(const Layer& l, const std::vector<LayerId>& isolated) {
  if (contains(isolated, l.id)) return true;
  // The search goes down only: a group stays listed when something inside it is isolated, but a
  // layer is not kept because of the groups around it.
  if (const auto* g = l.content.get_if<LayerContent::Group>())
    for (const Layer& c : g->children)
      if (shows_isolated(c, isolated)) return true;
  return false;
}

// Draws the "Kind" chip, which takes no clicks, and five toggles. The toggles change the filter in
// the UI state at once instead of queueing a command, and as this runs before layer_list() the
// rows follow in the same frame. Several kinds may be on together, and a layer passes if it
// matches one of them; an empty list means no filtering.
void filter_row(BrevantoApp& app, ui::Ui& ui, const Tokens& tk) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, ImGui::GetStyle().ItemSpacing.y));
  const ui::Response chip = ui.allocate({64, 22}, ui::Sense::hover());
  ui::Painter p = ui.paint();
  const float radius = std::min(std::round(tk.radius_control), 255.0f);
  p.rect_filled(chip.rect, radius, tk.control);
  p.rect_stroke(chip.rect, radius, 1, tk.control_border);
  const float cy = chip.rect.center().y;
  icons::paint(p, {{chip.rect.min.x + 4, cy - 7}, {chip.rect.min.x + 18, cy + 7}}, "search", tk.text_faint, 11);
  const std::string_view kind = i18n::t("Kind");
  p.text({chip.rect.min.x + 22, cy - ui::Painter::text_size(kind, 11.5f).y / 2}, kind, 11.5f, tk.text_secondary);
  static constexpr std::array<std::array<std::string_view, 3>, 5> kKinds{{
      {"pixel", "image", "Filter for pixel layers"},
      {"adjustment", "adjustment-layer", "Filter for adjustment layers"},
      {"type", "type", "Filter for type layers"},
      {"shape", "square", "Filter for shape layers"},
      {"smart", "app-window", "Filter for smart objects"},
  }};
  std::vector<std::string>& filter = app.ui.layer_kind_filter;
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    ImGui::SameLine(0.0f, i == 0 ? 4.0f : 2.0f);
    const std::string_view key = kKinds[i][0];
    const bool on = std::ranges::find(filter, key) != filter.end();
    if (icons::button_with_icon_size(ui, kKinds[i][1], on, kKinds[i][2], 22, 11).clicked) {
      if (on)
        std::erase(filter, std::string(key));
      else
        filter.emplace_back(key);
    }
  }
  ImGui::PopStyleVar();
}

// The label left of a row's 80-point value field (it does not scrub the value yet).
void value_label(ui::Ui& ui, std::string_view label, float width) {
  // Places the text to the left of the field from the right edge of the area: with that edge at
  // 300, a gap of 8 and a width of 50, the label starts at 162 and the field at 220. It is painted
  // without moving the layout cursor, so the caller has to position the field itself.
  const float g = ImGui::GetStyle().ItemSpacing.x, h = ImGui::GetFrameHeight();
  const ui::Vec2 at{ui.max_rect().max.x - 80 - g - width, ImGui::GetCursorScreenPos().y};
  const Tokens tk = Tokens::get(ui.ctx());
  const float size = ImGui::GetFontSize();
  ui.paint().text({at.x, at.y + (h - ui::Painter::text_size(label, size).y) / 2}, label, size, tk.text_secondary);
}

// Answers the blend mode under the pointer in the open list, if any.
std::optional<BlendMode> blend_row(ui::Ui& ui, const Layer& layer, bool background, bool pro, Pending& pending) {
  ImGui::BeginDisabled(background);
  const std::string label(i18n::t(pro ? "Opacity:" : "Opacity"));
  const float w = body_text_width(ui, label);
  const float g = ImGui::GetStyle().ItemSpacing.x, a = ui.available_rect().width();
  // The label is shown only if the mode box keeps at least 80 points beside it. With a label of 50
  // and a gap of 8 the limit is 242: at that width 162 are reserved and the box gets 80. One point
  // narrower, the label goes, 88 are reserved, and the box gets 153.
  const bool wide = a >= w + 80 + 2 * g + 16 + 80;
  const float reserve = wide ? (g + 80) + (w + g + 16) : g + 80;
  std::vector<std::pair<BlendMode, std::string_view>> entries;
  if (layer.content.kind() == LayerContent::Kind::Group) entries.emplace_back(BlendMode::PassThrough, label_of(BlendMode::PassThrough));
  // Steps through the modes by their numeric value, so the list follows the order of the
  // enumeration, and a mode whose value lies outside Normal to Luminosity is not added here.
  for (auto m = static_cast<std::uint8_t>(BlendMode::Normal); m <= static_cast<std::uint8_t>(BlendMode::Luminosity); ++m)
    entries.emplace_back(static_cast<BlendMode>(m), label_of(static_cast<BlendMode>(m)));
  if (layer.blend > BlendMode::Luminosity) entries.emplace_back(layer.blend, label_of(layer.blend));
  BlendMode mode = layer.blend;
  const ImVec2 box_at = ImGui::GetCursorScreenPos();
  const float box_width = std::max(a - reserve, 40.0f);
  // Built from the same name as the dropdown below, so that the Escape check at the end asks about
  // that dropdown's list.
  const ui::Id list = press_menu::combo_popup_id(ui, "blend");
  const auto chosen = widgets::dropdown_with(ui, "blend", mode, entries, true, box_width);
  color_dialogs::log_place(ui.ctx(), "blend mode box",
                           {{box_at.x, box_at.y}, {box_at.x + box_width, box_at.y + ImGui::GetFrameHeight()}});
  // The mode travels as its untranslated label, so the command depends on that text and not on the
  // language shown. If the dropdown reports several changes in one frame, each is queued in turn.
  for (BlendMode m : chosen.changes)
    pending.emplace_back("layer.setProps", json::Value(json::Object{{"layer", id_value(layer.id)}, {"blend", json::Value(label_of(m))}}));
  ImGui::SameLine();
  // The layer stores a fraction and the field edits a percentage: 0.5 is shown as 50.
  float v = layer.opacity * 100.0f;
  if (wide) value_label(ui, label, w);
  ImGui::SetCursorScreenPos(ImVec2(ui.max_rect().max.x - 80, ImGui::GetCursorScreenPos().y));
  const widgets::PopupFieldResponse f = widgets::popup_value_field(ui, label, v, {0, 100}, "%", 80);
  if (f.changed) pending.push_back(pct_action(layer.id, "opacity", f.gesture, v));
  ImGui::EndDisabled();
  // Escape closes the open list without a choice, wherever the pointer is, and is spent
  // here so nothing behind the list sees it; the preview ends with the list.
  if (ImGui::IsPopupOpen(list.value, ImGuiPopupFlags_None) &&
      ui.ctx().input().consume_key(ui::Modifiers::none(), ui::Key::Escape)) {
    // The argument is the number of popups to keep. Passing the depth this code is drawn at closes
    // the list and whatever is above it, but leaves open a popup that itself contains these
    // controls.
    ImGui::ClosePopupToLevel(ImGui::GetCurrentContext()->BeginPopupStack.Size, true);
    return std::nullopt;
  }
  return chosen.hovered;
}

void lock_row(ui::Ui& ui, const Layer& layer, bool background, bool pro, Pending& pending) {
  // Queues just the lock keys it is given. A click in the pro row names one lock with its flipped
  // value, while the single button's unlock names all five.
  const auto set_locks = [&](json::Object locks) {
    pending.emplace_back("layer.setProps", json::Value(json::Object{{"layer", id_value(layer.id)}, {"locks", json::Value(std::move(locks))}}));
  };
  if (pro) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
    const std::array<std::tuple<std::string_view, std::string_view, std::string_view, bool>, 5> kLocks{{
        {"transparency", "grid-3x3", "Lock transparent pixels", layer.locks.transparency},
        {"pixels", "brush", "Lock image pixels", layer.locks.pixels},
        {"position", "move", "Lock position", layer.locks.position},
        {"artboard", "scan", "Prevent auto-nesting in and out of Artboards and Frames", layer.locks.artboard},
        {"all", "lock", "Lock all", layer.locks.all},
    }};
    for (std::size_t i = 0; i < kLocks.size(); ++i) {
      if (i > 0) ImGui::SameLine();
      const auto& [key, icon, tip, on] = kLocks[i];
      if (icons::button_with_icon_size(ui, icon, on, tip, 20, 10).clicked) set_locks({{std::string(key), json::Value(!on)}});
    }
    ImGui::PopStyleVar();
  } else {
    // The single button shows three of the locks but acts on five. A layer with only its pixels
    // locked shows the open icon, and a click then clears that lock instead of setting "all".
    const bool shown = layer.locks.transparency || layer.locks.position || layer.locks.all;
    const bool any = shown || layer.locks.pixels || layer.locks.artboard;
    if (icons::button_with_icon_size(ui, shown ? "lock" : "lock-open", shown, "Lock layer", 22, 11).clicked) {
      // The background is not unlocked through its lock flags: the click asks for it to be turned
      // into a layer, with null parameters so that it takes the menu route.
      if (background)
        pending.emplace_back("layer.new.layerFromBackground", json::Value());
      else if (any)
        set_locks({{"transparency", false}, {"pixels", false}, {"position", false}, {"artboard", false}, {"all", false}});
      else
        set_locks({{"all", true}});
    }
  }
  ImGui::SameLine();
  // Only the fill field is disabled for the background. The lock buttons above stay live, as the
  // single button is the way to convert it.
  ImGui::BeginDisabled(background);
  const std::string label(i18n::t(pro ? "Fill:" : "Fill"));
  float v = layer.fill_opacity * 100.0f;
  value_label(ui, label, body_text_width(ui, label));
  ImGui::SetCursorScreenPos(ImVec2(ui.max_rect().max.x - 80, ImGui::GetCursorScreenPos().y));
  const widgets::PopupFieldResponse f = widgets::popup_value_field(ui, label, v, {0, 100}, "%", 80);
  if (f.changed) pending.push_back(pct_action(layer.id, "fill", f.gesture, v));
  ImGui::EndDisabled();
}

// The effect rows under a layer: the "Effects" header, then one row per effect.
void effect_rows(ui::Ui& ui, const Layer& layer, std::size_t depth, const Tokens& tk, Pending& pending) {
  // Indexed by the position of the effect's type in its variant, so the order here has to stay
  // that of the variant's alternatives. Moving an entry would give an effect the wrong label and
  // open the wrong style page.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kEffects{{
      {"Drop Shadow", "dropShadow"}, {"Inner Shadow", "innerShadow"}, {"Outer Glow", "outerGlow"},
      {"Inner Glow", "innerGlow"}, {"Stroke", "stroke"}, {"Color Overlay", "colorOverlay"},
      {"Gradient Overlay", "gradientOverlay"}, {"Pattern Overlay", "patternOverlay"}, {"Satin", "satin"},
      {"Bevel & Emboss", "bevelEmboss"}}};
  const Effects& fx = *layer.effects;
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  // Row 0 is the header and row k stands for item k - 1, so three effects make four rows. The
  // header shows and switches the flag of the whole set, the others their own item's.
  for (std::size_t k = 0; k <= fx.items.size(); ++k) {
    const bool enabled = k == 0 ? fx.enabled : fx.items[k - 1].enabled();
    const auto [label, key] = k == 0 ? std::pair<std::string_view, std::string_view>{"Effects", "blendingOptions"}
                                     : kEffects[fx.items[k - 1].value.index()];
    const ui::Rect avail = ui.available_rect();
    const ui::Rect row = ui::Rect::from_min_size(avail.min, {avail.width(), 22});
    // Advances the layout by the row's height without registering an item; the interaction is
    // declared separately below with explicit ids.
    ImGui::ItemSize(ImRect(row.min.x, row.min.y, row.max.x, row.max.y));
    const ui::Id id = ui.make_id("fx-row").with(layer.id.value).with(static_cast<std::uint64_t>(k));
    const ui::Rect eye{row.min, {std::min(row.min.x + 30, row.max.x), row.max.y}};
    // The eye has its own id inside the row's area, so that a click on the first 30 points can be
    // told from a click on the rest.
    const ui::Response e = ui.interact(eye, id.with("eye"), ui::Sense::click_only());
    const ui::Response r = ui.interact(row, id, ui::Sense::click_and_drag());
    if (r.drag_started) start_fx_drag(ui.ctx(), layer.id, k == 0 ? std::nullopt : std::optional<std::size_t>(k - 1));
    if (r.secondary_clicked) layer_menu_ui::open(ui.ctx(), layer.id, false, true);
    // The text starts 64 points in, plus 14 for each level of nesting: 92 at depth 2. Effect names
    // are moved a further 16 so that they sit under the header's name.
    const float x = row.min.x + 64 + 14.0f * static_cast<float>(depth), cy = row.center().y;
    // Rows outside the visible part skip just their painting. Their space and their interaction
    // are handled above, so the scroll height does not depend on what is in view.
    if (row.max.y >= clip.Min.y && row.min.y <= clip.Max.y) {
      ui::Painter p = ui.paint();
      if (r.hovered) {
        const auto m = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * 0.35f)); };
        p.rect_filled(row, 0, {m(tk.control_hover.r), m(tk.control_hover.g), m(tk.control_hover.b), m(tk.control_hover.a)});
      }
      if (tk.pro) p.line({row.min.x + 30, row.min.y}, {row.min.x + 30, row.max.y}, 1, tk.separator);
      if (enabled) icons::paint(p, ui::Rect::from_min_size({row.min.x + 6, cy - 9}, {18, 18}), "eye", tk.icon, 12);
      if (k == 0) icons::paint(p, {{x - 19, cy - 7}, {x - 5, cy + 7}}, "sparkles", tk.text_secondary, 11);
      const float left = k == 0 ? x : x + 16;
      if (const auto shown = layer_row_ui::truncated(i18n::t(label), 11.5f, row.max.x - 10 - left))
        p.text({left, cy - ui::Painter::text_size(*shown, 11.5f).y / 2}, *shown, 11.5f,
               enabled ? tk.text_secondary : tk.text_faint);
    }
    ui.report(r, ui::Role::Button, i18n::t(label));
    // The eye is tested first, so a quick pair of clicks on it does not also open the style
    // dialog. Without an "index" the command addresses the whole set; with one it addresses a
    // single effect, so the second effect sends 1.
    if (e.clicked) {
      json::Object o{{"layer", id_value(layer.id)}, {"visible", json::Value(!enabled)}};
      if (k > 0) o.emplace("index", json::Value(static_cast<unsigned long long>(k - 1)));
      pending.emplace_back("layer.setEffectsVisible", json::Value(std::move(o)));
    } else if (r.double_clicked) {
      pending.emplace_back("layer.layerStyle." + std::string(key), json::Value());
    }
  }
}

// While a layer or effects drag runs, a pointer near or beyond the list's top or bottom
// edge scrolls it (up to 600 points per second).
void edge_scroll(ui::Context& ctx) {
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  const float h = clip.GetHeight(), dt = ImGui::GetIO().DeltaTime;
  const auto p = ctx.input().pointer_pos();
  // Does nothing for an empty list area, a frame without elapsed time, a missing or non-finite
  // pointer, or a pointer to the left or right of the list. Past this point the divisions by the
  // band are by a positive number.
  if (!(clip.GetWidth() > 0 && h > 0 && dt > 0) || !p || !std::isfinite(p->x) || !std::isfinite(p->y) ||
      p->x < clip.Min.x || p->x > clip.Max.x)
    return;
  // The sensitive band is a quarter of the list's height, at most 32 points: a list 80 tall has
  // bands of 20, so its middle half stays still.
  const float band = std::min(0.25f * h, 32.0f);
  // Positive near the top, negative near the bottom, and full strength at the edge or beyond. With
  // the top at 100 and a band of 32, a pointer at 116 gives 0.5, hence 0.5 * 520 + 80 = 340 points
  // per second.
  const float v = std::clamp((band + clip.Min.y - p->y) / band, 0.0f, 1.0f) -
                  std::clamp((band + p->y - clip.Max.y) / band, 0.0f, 1.0f);
  if (v == 0) return;
  const float speed = (std::abs(v) * 520 + 80) * (v > 0 ? 1.0f : -1.0f);
  // Caps the frame time, so that after a stall the list jumps by at most 30 points.
  const float step = speed * std::min(dt, 0.05f);
  if (step == 0) return;
  ImGui::SetScrollY(std::max(0.0f, ImGui::GetScrollY() - step));
  // A pointer held still produces no input, so the next frame has to be asked for or the scrolling
  // would stop.
  ctx.request_repaint();
}

// A drop in the gap above row `target` (or below the last row).
void drop_zone(ui::Ui& ui, ui::Rect zone, LayerId dragged, LayerId target, ui::Rect target_row, bool above,
               const std::vector<LayerId>& selected, const Tokens& tk, Pending& pending) {
  // When several layers are dragged together, the gap belonging to the dragged layer itself is no
  // target: it shows no line and takes no drop.
  if (target == dragged && selected.size() >= 2 && contains(selected, dragged)) return;
  const auto p = ui.ctx().input().pointer_pos();
  if (!p || p->x < zone.min.x || p->x > zone.max.x || p->y < zone.min.y || p->y > zone.max.y) return;
  const float y = above ? target_row.min.y : target_row.max.y;
  ui.paint().line({target_row.min.x, y}, {target_row.max.x, y}, 2, tk.accent);
  // The line is drawn in each frame the pointer is in the gap, but the move is queued just in the
  // frame of the release.
  if (!ui.ctx().input().pointer_released(ui::PointerButton::Primary)) return;
  json::Value payload = layer_drop_payload(dragged, target, above ? "above" : "below", selected);
  // Alt is read at the release, not at the start of the drag. The payload has to be a JSON object,
  // as its pointer is used unchecked.
  if (ui.ctx().input().modifiers.alt) payload.if_object()->insert_or_assign("copy", json::Value(true));
  pending.emplace_back("layer.moveTo", std::move(payload));
}

// The reveal request: when the active layer changed within the same document, its
// collapsed enclosing groups open and the list scrolls to it.
std::optional<LayerId> reveal_request(ui::Context& ctx, const Document& doc, const DocState& st, std::size_t index,
                                      Pending& pending) {
  // What the previous frame saw. `had` tells "no active layer" apart from a layer id, so going
  // from none to one counts as a change.
  struct Seen {
    bool had = false;
    LayerId layer;
    std::size_t doc = 0;
  };
  const ui::Id id = ui::Id::from_salt("layers-panel-active");
  const Seen* before = ctx.memory().get_temp<Seen>(id);
  std::optional<LayerId> out;
  // The first frame and a switch to another document do not count as a change, so the list keeps
  // its scroll position then. Both just record a new starting point.
  if (before && before->doc == index && st.active_layer && (!before->had || before->layer != *st.active_layer)) {
    if (const auto path = doc.path_of(*st.active_layer)) {
      const LayerList* list = &doc.layers;
      // Stops before the last index, which is the layer itself: for the path 2, 0, 1 it visits the
      // group at 2 and the group at 0 inside it. Everything visited encloses another layer, which
      // is why its content can be taken as a group unchecked.
      for (std::size_t i = 0; i + 1 < path->size(); ++i) {
        const Layer& g = (*list)[(*path)[i]];
        const auto& grp = g.content.get<LayerContent::Group>();
        if (!grp.expanded)
          pending.emplace_back("layer.setExpanded", json::Value(json::Object{{"layer", id_value(g.id)}, {"expanded", json::Value(true)}}));
        list = &grp.children;
      }
    }
    out = st.active_layer;
  }
  // Stored in every call, whether or not something changed, and last, because `before` refers to
  // the entry that is replaced here.
  ctx.memory().insert_temp(id, Seen{st.active_layer.has_value(), st.active_layer.value_or(LayerId{}), index});
  return out;
}

// The layer list in its scroll area, `height` points tall.
void layer_list(BrevantoApp& app, ui::Ui& outer, const Document& doc, const DocState& st, float height,
                std::optional<LayerId> reveal, const Tokens& tk, Pending& pending) {
  ui::Context& ctx = outer.ctx();
  const std::vector<std::string>& filter = app.ui.layer_kind_filter;
  ImGui::BeginChild("layer-list", ImVec2(0.0f, height), false, ImGuiWindowFlags_NoBackground);
  {
    ui::Ui ui(ctx, ImGui::GetCurrentWindow());
    const ui::InputState& in = ctx.input();
    // 1-3. A stale effects drag goes; a drag near the edges scrolls.
    if (!in.pointer_down(ui::PointerButton::Primary) && !in.pointer_released(ui::PointerButton::Primary))
      forget_fx_drag(ctx);
    const std::optional<LayerId> dragged = dragged_layer(ctx);
    if (dragged || fx_drag(ctx)) edge_scroll(ctx);
    layer_row_ui::begin(ctx);
    const std::vector<LayerId> selected = st.selected_layers();
    std::vector<std::pair<LayerId, ui::Rect>> rects;
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    for (const layer_tree_ui::DisplayRow& row : layer_tree_ui::display_rows(doc, !filter.empty())) {
      const Layer& l = *row.layer;
      // Rows skipped here are not recorded in `rects`, so the gaps computed for drops lie between
      // rows that are actually shown.
      if (!st.isolated.empty() && !shows_isolated(l, st.isolated)) continue;
      if (!filter.empty() && std::ranges::find(filter, kind_key(l)) == filter.end()) continue;
      const RowFlags flags{contains(selected, l.id), st.active_layer == l.id, selected.size() >= 2};
      const ui::Rect r = layer_row(app, ui, doc, l, row.depth, flags, pending);
      // Only the layer's own row is recorded. The effect and filter rows drawn below it therefore
      // fall into the gap before the next layer, and a drop on them lands above that next layer.
      rects.emplace_back(l.id, r);
      // Scrolls just as far as needed: a row hidden above is aligned with the top of the list, one
      // hidden below with the bottom. The half point of tolerance keeps rounding from moving a row
      // that already fits. Positions are made relative to the window, as ImGui expects.
      if (reveal == l.id && (r.min.y < clip.Min.y - 0.5f || r.max.y > clip.Max.y + 0.5f))
        ImGui::SetScrollFromPosY(r.min.y < clip.Min.y ? r.min.y - ImGui::GetWindowPos().y
                                                      : r.max.y - ImGui::GetWindowPos().y, r.min.y < clip.Min.y ? 0.0f : 1.0f);
      if (!l.effects->items.empty() && !contains(st.fx_collapsed, l.id)) effect_rows(ui, l, row.depth, tk, pending);
      smart_ui::filter_rows(app, ui, l, row.depth, tk, pending);
    }
    // 6. The gaps between rows, and the space under the last one, take drops.
    if (dragged && !rects.empty()) {
      for (std::size_t i = 1; i < rects.size(); ++i)
        drop_zone(ui, {{rects[i - 1].second.min.x, rects[i - 1].second.max.y}, {rects[i - 1].second.max.x, rects[i].second.min.y}},
                  *dragged, rects[i].first, rects[i].second, true, selected, tk, pending);
      const ui::Rect last = rects.back().second;
      // The last zone runs to the bottom of the visible list. If the last row already ends below
      // that, the maximum leaves an empty zone instead of an inverted one.
      drop_zone(ui, {{last.min.x, last.max.y}, {last.max.x, std::max(last.max.y, clip.Max.y)}}, *dragged,
                rects.back().first, last, false, selected, tk, pending);
    }
    // 7. The clipping line between sibling rows.
    clip_line_ui::show(ui, doc, pending);
    // The context menu of a row, opened by a secondary click.
    layer_menu_ui::frame(app, ui, doc, pending);
    // 8. A rename whose row was not drawn this frame ends with its commit.
    if (const auto r = layer_row_ui::rename(ctx)) {
      // This has to follow the loop over the rows, as it looks for the renamed layer among those
      // recorded. A filter or a collapsed group can take its row away while the name is being
      // edited.
      const auto rows = layer_row_ui::recorded(ctx);
      if (std::ranges::none_of(rows, [&](const layer_row_ui::RowRects& rr) { return rr.layer == r->layer; }))
        if (auto c = layer_row_ui::end_rename(ctx, true)) pending.push_back(std::move(*c));
    }
  }
  ImGui::EndChild();
}

void menu_button_chevron(ui::Ui& ui, const ui::Response& b, const Tokens& tk) {
  ui::Painter p = ui.paint();
  icons::paint(p, {{b.rect.max.x - 11, b.rect.max.y - 10}, {b.rect.max.x - 2, b.rect.max.y - 1}}, "chevron-down",
               tk.text_secondary, 8);
}

// The footer's buttons, right to left.
void footer(BrevantoApp& app, ui::Ui& ui, const Document& doc, const DocState& st, const Layer* active,
            const Tokens& tk, Pending& pending) {
  ui::Context& ctx = ui.ctx();
  const bool pro = tk.pro != 0;
  const ui::Modifiers mods = ctx.input().modifiers;
  const ui::Rect avail = ui.available_rect();
  // The strip takes its space without sensing, so that its buttons keep the pointer.
  const ui::Rect strip = ui::Rect::from_min_size(avail.min, {avail.width(), pro ? 23.0f : 21.0f});
  ImGui::Dummy(ImVec2(strip.width(), strip.height()));
  ui.paint().line({strip.min.x - 8, strip.min.y + 0.5f}, {strip.max.x + 8, strip.min.y + 0.5f}, 1, tk.separator);
  // The buttons are placed by absolute position, so the cursor below the strip is saved here and
  // restored at the end.
  const ImVec2 keep = ImGui::GetCursorScreenPos();
  float right = strip.max.x;
  // Centres the 26-point buttons in the strip, but both strip heights are smaller than that, so
  // the clamp applies and they start one point below its top.
  const float top = strip.min.y + 1 + std::max(0.0f, (strip.height() - 1 - 26) / 2);
  // Moves one slot to the left and has to be called once before each button. From a right edge of
  // 300 the first button starts at 274, and after a gap of 2 the second at 246.
  const auto place = [&]() {
    right -= 26;
    ImGui::SetCursorScreenPos(ImVec2(right, top));
    right -= 2;
  };
  const std::optional<LayerId> dragged = dragged_layer(ctx);
  const std::vector<LayerId> selected = st.selected_layers();
  const bool released = ctx.input().pointer_released(ui::PointerButton::Primary);
  // A dragged layer dropped on one of the first three buttons.
  const auto drop = [&](const ui::Response& b, std::string_view id) {
    const auto pointer = ctx.input().pointer_pos();
    if (!dragged || !pointer || !(pointer->x >= b.rect.min.x && pointer->x <= b.rect.max.x &&
                                  pointer->y >= b.rect.min.y && pointer->y <= b.rect.max.y))
      return;
    ui.paint().rect_stroke(b.rect, std::min(std::round(tk.radius_control), 255.0f), 2, tk.accent);
    if (!released) return;
    // A dragged layer that belongs to the selection is not named, which leaves the choice of
    // layers to the command. One outside the selection is named, so that the command acts on it
    // and not on what happens to be selected.
    if (contains(selected, *dragged))
      pending.emplace_back(std::string(id), json::Value(json::Object{}));
    else
      pending.emplace_back(std::string(id), json::Value(json::Object{{"layer", id_value(*dragged)}}));
  };

  // 1. Delete: the targeted mask, else the layers (through the confirmation unless Alt).
  std::string_view del_label = "Delete layer", del_id = "layer.delete";
  // A targeting flag counts just when the active layer really has that mask; otherwise the button
  // falls back to deleting layers. The vector mask is tested first.
  if (active && app.ui.vector_mask_targeted && active->vector_mask) {
    del_label = "Delete Vector Mask";
    del_id = "layer.vectorMask.delete";
  } else if (active && app.ui.mask_targeted && active->mask) {
    del_label = "Delete Layer Mask";
    del_id = "layer.layerMask.delete";
  }
  place();
  const ui::Response trash = icons::button_with_icon_size(ui, "trash", false, del_label, 26, 14);
  if (trash.clicked) {
    // Mask deletion and Alt send empty parameters. A plain click adds the "__trash" mark, which is
    // how it differs from the same command sent by a drop on this button.
    if (del_id != "layer.delete" || mods.alt)
      pending.emplace_back(std::string(del_id), json::Value(json::Object{}));
    else
      pending.emplace_back("layer.delete", json::Value(json::Object{{"__trash", json::Value(true)}}));
  }
  drop(trash, "layer.delete");
  // 2. New layer.
  place();
  const ui::Response add = icons::button_with_icon_size(
      ui, "square-plus", false, shortcuts::tip_label(app, "Create a new layer", "layer.new.layer"), 26, 14);
  if (add.clicked) pending.emplace_back("layer.new.layer", json::Value(json::Object{}));
  drop(add, "layer.duplicate");
  // 3. New group; with Shift and an active layer the selection is grouped.
  place();
  const ui::Response grp = icons::button_with_icon_size(ui, "folder", false, "Create a new group", 26, 14);
  if (grp.clicked)
    pending.emplace_back(mods.shift && active ? "layer.groupLayers" : "layer.new.group", json::Value(json::Object{}));
  drop(grp, "layer.groupLayers");
  // 4. The fill and adjustment menu.
  place();
  const ui::Response adj = icons::button_with_icon_size(ui, "adjustment-layer", false, "Create new fill or adjustment layer", 26, 14);
  menu_button_chevron(ui, adj, tk);
  press_menu::show(ui, adj, [&](ui::Ui& m, press_menu::PressMenu& pm) {
    ImGui::Dummy(ImVec2(190.0f, 0.0f));
    constexpr std::string_view kPrefix = "layer.newAdjustmentLayer.";
    const auto item = [&](std::string_view label, std::string_view id) {
      if (pm.chosen(m, m.button(label))) {
        pending.emplace_back(std::string(id), json::Value(json::Object{}));
        ImGui::CloseCurrentPopup();
      }
    };
    // Built from the command registry, so an adjustment command registered under this prefix
    // appears here without a change to the panel. The items keep the registry's order.
    for (const CommandSpec& spec : registry().specs) {
      if (!spec.id.starts_with(kPrefix)) continue;
      item(std::string(labels::without_ellipsis(i18n::t(spec.label))), spec.id);
    }
    ImGui::Separator();
    item(i18n::t("Solid Color…"), "layer.newFillLayer.solidColor");
    item(i18n::t("Gradient…"), "layer.newFillLayer.gradient");
  });
  // 5. Mask: a pixel mask from the selection or the whole layer, else a vector mask.
  std::string mask_tip = i18n::fmt(i18n::t("Add a mask  (from the selection; {key} inverts)"), {{"key", shortcuts::pretty("Alt")}});
  std::optional<std::string_view> mask_id;
  // The first press gives a pixel mask and the next a vector mask. With a selection and Alt the
  // pixel mask is "hideSelection"; without either it is "revealAll". A layer that has both masks,
  // a shape layer with a pixel mask, and no active layer leave `mask_id` empty, which disables the
  // button.
  if (active && !active->mask) {
    if (doc.selection)
      mask_id = mods.alt ? "layer.layerMask.hideSelection" : "layer.layerMask.revealSelection";
    else
      mask_id = mods.alt ? "layer.layerMask.hideAll" : "layer.layerMask.revealAll";
  } else if (active) {
    mask_tip = i18n::t("Add vector mask");
    if (!active->vector_mask && active->content.kind() != LayerContent::Kind::Shape)
      mask_id = mods.alt ? "layer.vectorMask.hideAll" : "layer.vectorMask.revealAll";
  }
  place();
  ImGui::BeginDisabled(!mask_id);
  // The second test guards the dereference below and does not rely on a disabled button reporting
  // no click.
  if (icons::button_with_icon_size(ui, "layer-mask", false, mask_tip, 26, 14).clicked && mask_id)
    pending.emplace_back(std::string(*mask_id), json::Value(json::Object{}));
  ImGui::EndDisabled();
  // 6. The layer style menu, through the menu road of the Layer menu's items.
  place();
  // Drawn by hand because its face is text and not an icon, so hover fill, tooltip and
  // accessibility report have to be supplied here too.
  const ui::Response fx = ui.allocate({26, 26}, ui::Sense::click_only());
  {
    ui::Painter p = ui.paint();
    if (fx.hovered) p.rect_filled(fx.rect, std::min(std::round(tk.radius_control), 255.0f), tk.control_hover);
    const ui::Vec2 sz = ui::Painter::text_size("fx", 15);
    p.text(fx.rect.center() - sz * 0.5f, "fx", 15, tk.icon);
    menu_button_chevron(ui, fx, tk);
    if (fx.hovered) ImGui::SetTooltip("%s", std::string(i18n::t("Add a layer style")).c_str());
    ui.report(fx, ui::Role::Button, i18n::t("Add a layer style"));
  }
  press_menu::show(ui, fx, [&](ui::Ui& m, press_menu::PressMenu& pm) {
    ImGui::Dummy(ImVec2(180.0f, 0.0f));
    const auto item = [&](std::string label, std::string_view page) {
      if (pm.chosen(m, m.button(label))) {
        pending.emplace_back("layer.layerStyle." + std::string(page), json::Value());
        ImGui::CloseCurrentPopup();
      }
    };
    item(std::string(i18n::t("Blending Options…")), "blendingOptions");
    ImGui::Separator();
    // The order here is just that of the menu. Unlike the table in effect_rows(), nothing indexes
    // it, so entries may be moved freely.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kPages{{
        {"Bevel & Emboss", "bevelEmboss"}, {"Stroke", "stroke"}, {"Inner Shadow", "innerShadow"},
        {"Inner Glow", "innerGlow"}, {"Satin", "satin"}, {"Color Overlay", "colorOverlay"},
        {"Gradient Overlay", "gradientOverlay"}, {"Pattern Overlay", "patternOverlay"},
        {"Outer Glow", "outerGlow"}, {"Drop Shadow", "dropShadow"}}};
    for (const auto& [label, page] : kPages) item(std::string(i18n::t(label)) + "…", page);
  });
  // 7. Link layers.
  place();
  // Asks with the same empty parameters that the click sends, so the button is enabled exactly
  // when the session gives no reason against that command.
  const bool can_link = !app.session->disabled_reason_with("layer.linkLayers", json::Value(json::Object{}));
  ImGui::BeginDisabled(!can_link);
  if (icons::button_with_icon_size(ui, "link-2", false, "Link layers", 26, 14).clicked && can_link)
    pending.emplace_back("layer.linkLayers", json::Value(json::Object{}));
  ImGui::EndDisabled();
  ImGui::SetCursorScreenPos(keep);
}

// The panel's own actions among its pending ids (the "ui." ids its rows queue): targeting
// the active layer's vector mask or layer mask (true) or neither (false), and showing the
// Properties panel in front of its group.
void target_vector_mask(BrevantoApp& app, const json::Value& params) {
  // Missing parameters or a value that is not a boolean count as false.
  const bool on = params.if_bool() && *params.if_bool();
  app.ui.vector_mask_targeted = on;
  // At most one of the two masks is targeted, so setting either flag clears the other. Both are
  // written before the sync, which would otherwise run with the old pair.
  app.ui.mask_targeted = false;
  app.sync_mask_targets();
}
void target_layer_mask(BrevantoApp& app, const json::Value& params) {
  const bool on = params.if_bool() && *params.if_bool();
  app.ui.vector_mask_targeted = false;
  app.ui.mask_targeted = on;
  app.sync_mask_targets();
}
void show_properties(BrevantoApp& app, const json::Value&) {
  app.ui.panels.properties = true;
  app.ui.dock_tabs.properties = 0;
}

struct PanelAction {
  std::string_view id;
  void (*run)(BrevantoApp&, const json::Value& params);
};
// These ids have to match the text the rows queue. An id missing here would go on to the menus or
// to the app as if it were a command.
constexpr std::array<PanelAction, 3> kPanelActions{{
    {"ui.vectorMaskTarget", target_vector_mask},
    {"ui.maskTarget", target_layer_mask},
    {"ui.properties", show_properties},
}};

// Takes the list by value, since parameters are moved out of it. Entries run in the order they
// were queued, so a later one meets the document as the earlier ones left it. The panel's own ids
// are looked up first, which lets them carry null parameters without being taken for menu items.
void run_pending(BrevantoApp& app, ui::Context& ctx, Pending pending) {
  for (auto& [id, params] : pending) {
    if (const auto action = std::ranges::find(kPanelActions, std::string_view(id), &PanelAction::id);
        action != kPanelActions.end()) {
      action->run(app, params);
    } else if (params.is_null()) {
      (void)canvas_popup::report(app, menu_doors::invoke(app, ctx, id, json::Value()));
    } else {
      // A refused command says why on the status line, as the menus' and the canvas's do.
      (void)canvas_popup::report(app, app.run(id, std::move(params)));
    }
  }
}

}  // namespace layers_panel_impl
}  // namespace

void layers(BrevantoApp& app, ui::Ui& outer, ui::Rect area) {
  using namespace layers_panel_impl;
  ui::Context& ctx = outer.ctx();
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  Pending pending;
  // ImGui wants EndChild() even when this returns false, so the call stands outside the block.
  // Nothing is queued in that case.
  if (ImGui::BeginChild("layers-panel", ImVec2(area.width(), area.height()), false, flags)) {
    ui::Ui ui(ctx, ImGui::GetCurrentWindow());
    const Tokens tk = Tokens::get(ctx);
    const bool pro = tk.pro != 0;
    Session& s = *app.session;
    if (!s.active || *s.active >= s.docs.size()) {
      empty(ui, "No document");
    } else {
      // The state is copied so that the commands run below cannot pull it from under the rows.
      const DocState& st = s.docs[*s.active];
      // Holding the document keeps `active` and the layer references used by the rows alive to the
      // end of this block, even if the session moves on to a newer document.
      const std::shared_ptr<const Document> doc = st.doc;
      // Null also when the active id is not found in the document; the control rows are then left
      // out, and the footer falls back to what needs no active layer.
      const Layer* active = st.active_layer ? doc->layer(*st.active_layer) : nullptr;
      if (pro) {
        filter_row(app, ui, tk);
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
      }
      if (active) {
        const bool background = is_background(*doc, *active);
        const std::optional<BlendMode> hovered = blend_row(ui, *active, background, pro, pending);
        // Called with an empty mode too, so that the preview learns when the pointer has left the
        // list.
        blend_preview::update(app, ctx, st, active->id, hovered);
        ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, 4.0f - ImGui::GetStyle().ItemSpacing.y)));
        lock_row(ui, *active, background, pro, pending);
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
      }
      // The footer's height plus one item gap. With 400 points available and a gap of 4, the pro
      // layout reserves 27 and the list gets 373. With 60 or less to spare the list is passed 0,
      // which ImGui reads as the rest of the window.
      const float reserve = (pro ? 23.0f : 21.0f) + ImGui::GetStyle().ItemSpacing.y;
      const float avail = ui.available_rect().height();
      const std::optional<LayerId> reveal = reveal_request(ctx, *doc, st, *s.active, pending);
      layer_list(app, ui, *doc, st, avail > reserve + 60 ? avail - reserve : 0.0f, reveal, tk, pending);
      footer(app, ui, *doc, st, active, tk, pending);
      // The drag ends in the first frame with a release, once every drop target saw it.
      if (ctx.input().pointer_released(ui::PointerButton::Primary)) forget_drag(ctx);
    }
  }
  ImGui::EndChild();
  // Runs after the child window is closed, so a command that opens a popup or changes the document
  // does so outside the panel's drawing.
  run_pending(app, ctx, std::move(pending));
}

void layer_controls(BrevantoApp& app, ui::Ui& ui, const Layer& layer) {
  using namespace layers_panel_impl;
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  const std::shared_ptr<const Document> doc = st->doc;
  // The layer is looked up again by id in the active document, and the controls use that one. The
  // argument may come from elsewhere, and nothing is drawn if the active document has no such
  // layer.
  const Layer* held = doc->layer(layer.id);
  if (held == nullptr) return;
  const bool pro = Tokens::get(ui.ctx()).pro != 0;
  Pending pending;
  const bool background = is_background(*doc, *held);
  // The mode under the pointer is ignored here, so passing over the list in this place starts no
  // preview on the canvas.
  blend_row(ui, *held, background, pro, pending);
  lock_row(ui, *held, background, pro, pending);
  run_pending(app, ui.ctx(), std::move(pending));
}

}  // namespace brevanto::interface::panels
