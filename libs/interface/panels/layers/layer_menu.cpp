// The context menus of the Layers panel's rows (a layer row's and its effect rows'), and
// the panel's own entry in its group menu. They are popups of the list's window, opened by
// a secondary click and drawn after the rows; like the rows they only queue commands.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <optional>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/menu_doors.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/kit/widgets/menu_item.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/registry/menu_tables.hpp"
#include "interface/panels/layers/layer_rows.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::layer_menu_ui {

namespace {

// OpenPopup and BeginPopup hash this name with the current window's ID stack, so both calls stay
// in frame(), at the same level; a call from inside another ID scope would address a different
// popup.
constexpr const char* kPopup = "layer-context-menu";
// Key of the pending or open menu in the context's temporary memory. There is one slot, so a new
// request replaces the menu before it.
const ui::Id kOpenId = ui::Id::from_salt("layer-context-menu-open");

// The open menu: its layer, mode and kind, and the pass that asked to open it.
struct OpenMenu {
  // Kept as an id and looked up again in each pass, because the layer can be deleted while its
  // menu is open.
  LayerId layer;
  // True when the menu stands for the whole selection. Commands are then queued without first
  // selecting the clicked layer, which would reduce the selection to that one layer.
  bool plural = false;
  bool effects = false;
  // Compared with the current pass number in frame(): equal means the popup still has to be
  // opened, older means it has been opened and may since have closed.
  std::uint64_t pass = 0;
};

json::Value id_value(LayerId id) { return json::Value(static_cast<unsigned long long>(id.value)); }

// A menu body's frame: at least `min_width` wide, at most as tall as the visible work
// area less the menu margins and 10 points (never under 120), scrolling beyond that.
void frame_next(ui::Context& ctx, float min_width) {
  // With a visible height of 800 and a vertical window padding of 8 this gives 800 - 16 - 10 =
  // 774. A work area of 100 would give 74, so the floor of 120 applies.
  const float h =
      std::max(work_area::visible_rect(ctx).height() - 2.0f * ImGui::GetStyle().WindowPadding.y - 10.0f, 120.0f);
  // ImGui applies these constraints to the next window begun, so nothing that begins another
  // window may come between this call and the popup or submenu it is meant for.
  ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, 0.0f), ImVec2(FLT_MAX, h));
}

// A command counts as known when the registry finds it or when the menu table has a row with its
// id. items() leaves out entries that are in neither.
bool known(std::string_view id) {
  if (find(id) != nullptr) return true;
  return std::ranges::any_of(menus::MENU_TABLE, [&](const menus::MenuRow& r) { return r.id == id; });
}

// Null when no document is active, when the document has no active layer, or when the lookup of
// the active id finds nothing.
const Layer* active_layer(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  return st && st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
}

// The label colour that carries the check mark.
std::optional<LabelColor> current_colour(const BrevantoApp& app, const Layer& layer, bool plural) {
  // Returns nullopt when no row should carry the mark. That differs from LabelColor::None, which
  // marks the "No Color" row. Labels Red, Red give Red; Red, Blue give nullopt at the second
  // layer.
  if (!plural) return layer.label;
  const DocState* st = app.session->active_state();
  if (!st) return std::nullopt;
  std::optional<LabelColor> out;
  for (LayerId id : st->selected_layers()) {
    const Layer* l = st->doc->layer(id);
    // An id that the document doesn't find has no say in the result; if none is found, the result
    // stays nullopt.
    if (!l) continue;
    if (out && *out != l->label) return std::nullopt;
    out = l->label;
  }
  return out;
}

}  // namespace

// Builds the rows of a layer's menu in display order; an empty Entry stands for a separator. For a
// plural menu `layer` is just the clicked one, so its kind and mask are not consulted, as the
// other selected layers may differ.
std::vector<Entry> entries(const Layer& layer, bool plural, bool has_selection) {
  using K = LayerContent::Kind;
  std::vector<Entry> e{{"Blending Options…", "layer.layerStyle.blendingOptions"},
                       {},
                       {plural ? "Duplicate Layers" : "Duplicate Layer", "layer.duplicate"},
                       {plural ? "Delete Layers" : "Delete Layer", "layer.delete"}};
  if (!plural) e.push_back({"Group from Layers…", "layer.groupLayers"});
  e.insert(e.end(), {{},
                     {"Quick Export As PNG", "layer.quickExportAsPng"},
                     {"Export As…", "layer.exportAs"},
                     {},
                     {"Artboard from Layers…", "layer.new.artboardFromLayers"},
                     {"Frame from Layers…", "layer.new.frameFromLayers"},
                     {},
                     {"Convert to Smart Object", "layer.smartObjects.convertToSmartObject"}});
  const K kind = layer.content.kind();
  // The plural case comes first because a selection can mix kinds: it gets the general rasterize
  // command, while a single layer gets the one for its content, and a smart object two further
  // entries.
  if (plural) {
    e.push_back({"Rasterize Layers", "layer.rasterize.layer"});
  } else if (kind == K::Smart) {
    e.insert(e.end(), {{"Edit Contents", "layer.smartObjects.editContents"},
                       {"Convert to Layers", "layer.smartObjects.convertToLayers"},
                       {"Rasterize Layer", "layer.rasterize.smartObject"}});
  } else {
    e.push_back(kind == K::Text    ? Entry{"Rasterize Type", "layer.rasterize.type"}
                : kind == K::Shape ? Entry{"Rasterize Layer", "layer.rasterize.shape"}
                : kind == K::Fill  ? Entry{"Rasterize Layer", "layer.rasterize.fillContent"}
                                   : Entry{"Rasterize Layer", "layer.rasterize.layer"});
  }
  // A plural menu offers this without looking at the effects, since a selected layer other than
  // the clicked one may have some.
  if (plural || !layer.effects->items.empty()) e.push_back({"Rasterize Layer Style", "layer.rasterize.layerStyle"});
  e.push_back({});
  // A plural menu offers to add a mask even if the clicked layer has one. With a pixel selection
  // the new mask reveals that selection, otherwise the whole layer.
  if (plural || !layer.mask) {
    e.push_back({"Add Layer Mask", has_selection ? "layer.layerMask.revealSelection" : "layer.layerMask.revealAll"});
  } else {
    // Both labels lead to the same command id; the label alone tells which way the switch will go.
    e.insert(e.end(), {{layer.mask->enabled ? "Disable Layer Mask" : "Enable Layer Mask", "layer.layerMask.enabled"},
                       {"Apply Layer Mask", "layer.layerMask.apply"},
                       {"Delete Layer Mask", "layer.layerMask.delete"}});
  }
  // This entry follows the clicked layer's own state in the plural menu too.
  e.push_back(layer.clipped ? Entry{"Release Clipping Mask", "layer.releaseClippingMask"}
                            : Entry{"Create Clipping Mask", "layer.createClippingMask"});
  e.insert(e.end(), {{},
                     {"Link Layers", "layer.linkLayers"},
                     {"Select Linked Layers", "layer.selectLinkedLayers"},
                     {},
                     {"Copy Layer Style", "layer.layerStyle.copyLayerStyle"},
                     {"Paste Layer Style", "layer.layerStyle.pasteLayerStyle"},
                     {"Clear Layer Style", "layer.layerStyle.clear"},
                     {},
                     plural ? Entry{"Merge Layers", "layer.mergeLayers"} : Entry{"Merge Down", "layer.mergeDown"},
                     {"Merge Visible", "layer.mergeVisible"},
                     {"Flatten Image", "layer.flattenImage"}});
  return e;
}

// The shorter list for an effect row. It doesn't depend on the layer; availability is settled in
// items().
std::vector<Entry> effects_entries() {
  return {{"Blending Options…", "layer.layerStyle.blendingOptions"},
          {},
          {"Copy Layer Style", "layer.layerStyle.copyLayerStyle"},
          {"Paste Layer Style", "layer.layerStyle.pasteLayerStyle"},
          {"Clear Layer Style", "layer.layerStyle.clear"},
          {},
          {"Global Light…", "layer.layerStyle.globalLight"},
          {"Create Layer", "layer.layerStyle.createLayer"},
          {"Hide All Effects", "layer.layerStyle.hideAllEffects"},
          {"Scale Effects…", "layer.layerStyle.scaleEffects"}};
}

// The commands that act on one layer: these, and the layer mask's except the four that
// make a mask for each selected layer.
constexpr std::string_view kSingleLayer[] = {"layer.layerStyle.blendingOptions", "layer.layerStyle.copyLayerStyle",
                                             "layer.exportAs", "layer.quickExportAsPng"};
constexpr std::string_view kMaskFamily = "layer.layerMask.";
constexpr std::string_view kMaskPerLayer[] = {"layer.layerMask.revealAll", "layer.layerMask.revealSelection",
                                              "layer.layerMask.hideAll", "layer.layerMask.hideSelection"};

// Decides which commands a plural menu greys out. "layer.layerMask.apply" has the mask prefix and
// is not among the four exceptions, so it is true; "layer.layerMask.revealAll" is an exception and
// "layer.delete" has no such prefix, so both are false.
bool single_layer_only(std::string_view id) {
  if (std::ranges::find(kSingleLayer, id) != std::end(kSingleLayer)) return true;
  return id.starts_with(kMaskFamily) && std::ranges::find(kMaskPerLayer, id) == std::end(kMaskPerLayer);
}

// Draws the list and queues what is chosen. Nothing runs here: the commands go to `pending`, so
// `layer` and the document stay as they are for the rest of the drawing.
void items(BrevantoApp& app, ui::Ui& ui, LayerId layer, bool plural, std::span<const Entry> list, Pending& pending) {
  const Layer* active = active_layer(app);
  // is_enabled() is given no layer, so it can't answer for a row other than the active one. For
  // such a row the entries are shown enabled, and the layer is selected before the command.
  const bool elsewhere = !plural && (!active || active->id != layer);
  // Starting as true suppresses a separator at the top of the menu.
  bool after_separator = true;
  for (const Entry& e : list) {
    if (e.id.empty()) {
      if (!after_separator) ImGui::Separator();
      after_separator = true;
      continue;
    }
    // Skipping before the flag is cleared matters: if a whole group of entries is unknown, the
    // separators on either side of it collapse into one.
    if (!known(e.id)) continue;
    after_separator = false;
    const bool enabled = plural ? !single_layer_only(e.id) && menu_doors::is_enabled(app, e.id)
                                : elsewhere || menu_doors::is_enabled(app, e.id);
    if (!widgets::menu_item(ui, i18n::t(e.label), enabled)) continue;
    // The command below carries no parameters and so can't name its layer. The selection has to be
    // queued ahead of it.
    if (!plural) pending.emplace_back("layer.select", json::Value(json::Object{{"layer", id_value(layer)}}));
    pending.emplace_back(std::string(e.id), json::Value());
    ImGui::CloseCurrentPopup();
  }
}

void color_menu(BrevantoApp& app, ui::Ui& ui, const Layer& layer, bool plural, Pending& pending) {
  static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 12> kRows{{
      {"No Color", 0}, {"Red", 0xfc5d5b}, {"Orange", 0xf79744}, {"Yellow", 0xdcd64b}, {"Green", 0x85dc6a},
      {"Seafoam", 0x1c8488}, {"Blue", 0x78adf6}, {"Indigo", 0x544be7}, {"Magenta", 0xcc1a7e},
      {"Fuchsia", 0xb014c0}, {"Violet", 0x9176d5}, {"Gray", 0x9c9c9c}}};
  // Parallel to kRows: index i must mean the same colour in both tables, because the row's name
  // and swatch come from one and the command's value from the other.
  static constexpr std::array<LabelColor, 12> kColours{
      LabelColor::None,    LabelColor::Red,    LabelColor::Orange, LabelColor::Yellow,
      LabelColor::Green,   LabelColor::Seafoam, LabelColor::Blue,  LabelColor::Indigo,
      LabelColor::Magenta, LabelColor::Fuchsia, LabelColor::Violet, LabelColor::Gray};
  const std::optional<LabelColor> current = current_colour(app, layer, plural);
  const Tokens tk = Tokens::get(ui.ctx());
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (i == 1) ImGui::Separator();
    const std::string_view cid = label_color_id(kColours[i]);
    const std::string label(i18n::tr_ctx(i18n::CURRENT, "layerLabel", kRows[i].first));
    // ImGui doesn't display text after "##" but does hash it, so the selectable shows no label and
    // still has an ID of its own. The visible label is painted by hand below.
    const std::string hidden = "##label-" + std::string(cid);
    const bool chosen = ImGui::Selectable(hidden.c_str(), false, 0, ImVec2(0.0f, 16.0f));
    // Bound to the submenu's window, which is current between BeginMenu and EndMenu, so the cells
    // are painted there and not in the parent menu.
    ui::Ui popup(ui.ctx(), ImGui::GetCurrentWindow());
    // Reads ImGui's last item, so it must follow the Selectable with no other item in between.
    const ui::Response r = popup.last_item(ui::Sense::click_only(), false);
    const bool on = current == kColours[i];
    popup.report(r, ui::Role::Button, label, on ? "selected" : "");
    // The cells: a check cell 14 x 16, a swatch cell 16 x 16, then the label.
    const ui::Rect check = ui::Rect::from_min_size(r.rect.min, {14.0f, 16.0f});
    // From the row's left edge the check takes 0 to 14, the swatch 18 to 34, and the label starts
    // at 40.
    const ui::Rect cell = ui::Rect::from_min_size({check.max.x + 4.0f, r.rect.min.y}, {16.0f, 16.0f});
    ui::Painter p = popup.paint();
    if (on) icons::paint(p, check, "check", tk.icon, 14.0f);
    const float radius = std::min(std::round(tk.radius_control), 255.0f);
    if (i == 0) {
      p.rect_stroke(cell, radius, 1.0f, tk.text_secondary);
      const ui::Vec2 c = cell.center();
      p.line({c.x - 4, c.y - 4}, {c.x + 4, c.y + 4}, 1.0f, tk.text_secondary);
      p.line({c.x + 4, c.y - 4}, {c.x - 4, c.y + 4}, 1.0f, tk.text_secondary);
    } else {
      // Packed as 0xRRGGBB; each cast keeps the low byte after the shift, so 0xfc5d5b gives 0xfc,
      // 0x5d and 0x5b.
      const std::uint32_t rgb = kRows[i].second;
      p.rect_filled(cell, radius,
                    ui::Color32::opaque(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                        static_cast<std::uint8_t>(rgb)));
    }
    const float size = ImGui::GetFontSize();
    p.text({cell.max.x + 6.0f, r.rect.center().y - ui::Painter::text_size(label, size).y / 2.0f}, label, size, tk.text);
    if (!chosen) continue;
    // A plural choice names no layer, leaving the selection intact. A single choice selects the
    // clicked layer first and also names it in the command.
    if (plural) {
      pending.emplace_back("layer.setLabelColor", json::Value(json::Object{{"color", json::Value(cid)}}));
    } else {
      pending.emplace_back("layer.select", json::Value(json::Object{{"layer", id_value(layer.id)}}));
      pending.emplace_back("layer.setLabelColor",
                           json::Value(json::Object{{"layer", id_value(layer.id)}, {"color", json::Value(cid)}}));
    }
    ImGui::CloseCurrentPopup();
  }
}

// Returns true when Rename was chosen. The caller starts the rename, because that can yield a
// command which commits the previous one.
bool show(BrevantoApp& app, ui::Ui& ui, const Layer& layer, bool plural, Pending& pending) {
  const DocState* st = app.session->active_state();
  items(app, ui, layer.id, plural, entries(layer, plural, st && st->doc->selection), pending);
  ImGui::Separator();
  bool rename = false;
  if (widgets::menu_item(ui, i18n::t("Rename Layer…"))) {
    rename = true;
    ImGui::CloseCurrentPopup();
  }
  // The submenu's button, reported from its place (the submenu's window takes the last item).
  const std::string colour(i18n::t("Color"));
  ui::Response button;
  button.rect = ui::Rect::from_min_size({ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y},
                                        {ImGui::GetContentRegionAvail().x, ImGui::GetTextLineHeight()});
  ui.report(button, ui::Role::Button, colour);
  frame_next(ui.ctx(), 170.0f);
  // The sub-menu stays within the work area of the window's monitor.
  const bool colours = [&] {
    // The guard lives until the lambda returns, so it covers the placing of the submenu's window
    // but not the drawing of its contents.
    const work_area::PopupsInWorkArea area(ui.ctx());
    return ImGui::BeginMenu(colour.c_str());
  }();
  if (colours) {
    color_menu(app, ui, layer, plural, pending);
    ImGui::EndMenu();
  }
  return rename;
}

void show_effects(BrevantoApp& app, ui::Ui& ui, const Layer& layer, Pending& pending) {
  const std::vector<Entry> list = effects_entries();
  items(app, ui, layer.id, false, list, pending);
}

// Stores the request without opening anything. frame() has to run later in the same pass: it opens
// the popup when the stored pass is the current one, and otherwise drops a request whose popup
// isn't open.
void open(ui::Context& ctx, LayerId layer, bool plural, bool effects) {
  ctx.memory().insert_temp(kOpenId, OpenMenu{layer, plural, effects, ctx.pass_number()});
}

void frame(BrevantoApp& app, ui::Ui& ui, const Document& doc, Pending& pending) {
  ui::Context& ctx = ui.ctx();
  const OpenMenu* m = ctx.memory().get_temp<OpenMenu>(kOpenId);
  if (!m) return;
  // A copy, because the pointer leads into the temporary memory, which the code below may write to
  // or erase from.
  const OpenMenu menu = *m;
  if (menu.pass == ctx.pass_number()) ImGui::OpenPopup(kPopup);
  const Layer* layer = doc.layer(menu.layer);
  frame_next(ctx, menu.effects ? 200.0f : 220.0f);
  if (!ImGui::BeginPopup(kPopup)) {
    // The popup has closed, so its state goes too. In the opening pass the state is kept, which
    // leaves the popup a further pass to appear.
    if (menu.pass != ctx.pass_number()) ctx.memory().remove_temp<OpenMenu>(kOpenId);
    return;
  }
  // The layer vanished while its menu was open. EndPopup is still due below, since BeginPopup
  // returned true.
  if (!layer) {
    ImGui::CloseCurrentPopup();
  } else if (menu.effects) {
    show_effects(app, ui, *layer, pending);
  } else if (show(app, ui, *layer, menu.plural, pending)) {
    // If another layer's rename was unfinished, its commit comes back from here and has to be
    // queued, or the typed name would be lost.
    if (auto c = layer_row_ui::start_rename(ctx, layer->id, layer->name)) pending.push_back(std::move(*c));
  }
  ImGui::EndPopup();
}

}  // namespace brevanto::interface::layer_menu_ui

namespace brevanto::interface::layer_row_ui {

// Unlike the row menus, this entry runs its command at once through the app and passes the result
// to canvas_popup::report. An absent disabled reason means the entry is enabled.
void panel_menu(BrevantoApp& app, ui::Ui& ui) {
  const bool enabled = !app.session->disabled_reason_with("layer.setExpanded", json::Value()).has_value();
  if (!widgets::menu_item(ui, i18n::t("Collapse All Groups"), enabled)) return;
  (void)canvas_popup::report(
      app, app.run("layer.setExpanded", json::Value(json::Object{{"all", json::Value(true)}, {"expanded", json::Value(false)}})));
  ImGui::CloseCurrentPopup();
}

}  // namespace brevanto::interface::layer_row_ui
