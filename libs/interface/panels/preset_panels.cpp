/*
 * Draws preset browsers, the gradients panel and gradient strips, and answers the menu ids of the
 * preset windows and dock tabs. A panel copies its presets into plain group views and passes them
 * to the browser, which draws them and returns events instead of running commands. The panel
 * handles selecting, applying and dropping itself and sends the remaining events to a shared
 * handler that turns them into commands under a prefix. Selection, sizes, toggled groups and the
 * one running rename persist in PresetUi, while the open menu and other short-lived marks sit in
 * the toolkit's temporary memory. Events must run only after that state is back in the app.
 */
#include "interface/panels/preset_panels.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/core/registry/dock_doors.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::preset_panels {

namespace {
namespace preset_panels_impl {

// The header and list row heights are used both to predict the tree's height and to draw it, so
// the two stay equal only while both read these constants.
constexpr float kHeader = 22.0f, kListRow = 24.0f, kFont = 11.5f, kMenuRow = 22.0f, kMenuWidth = 200.0f;
// One slot for all kinds: opening a menu replaces whichever was open, and the kind stored in it
// tells which browser draws it.
const ui::Id kMenuId = ui::Id::from_salt("preset-browser-menu");
const ui::Id kDoubleId = ui::Id::from_salt("preset-browser-double");

// The open context menu: of a group (its name) or of an item (its id, its name, its group).
struct Menu {
  // For a group, item and name stay empty and of_group is set. The position is filled in by
  // open_menu, so callers pass it empty.
  std::string kind, group, item, name;
  bool of_group = false;
  ui::Vec2 pos;
};

// Starts at the given x and centres vertically: a text 13 high with its centre at y 100 is drawn
// from y 93.5.
void text_at(ui::Ui& ui, ui::Vec2 left_centre, std::string_view text, ui::Color32 c, float size = kFont) {
  ui.ctx().fonts().note_text(text);
  const ui::Vec2 sz = ui::Painter::text_size(text, size);
  (void)ui.paint().text({left_centre.x, left_centre.y - sz.y / 2.0f}, text, size, c);
}

// A negative amount shrinks the rectangle, which the idle cell border uses to stay within its
// cell.
ui::Rect grown(ui::Rect r, float by) { return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}}; }
// All four edges count as inside, so a point on the border shared by two rectangles is in both and
// the first one tested wins.
bool inside(ui::Rect r, ui::Vec2 p) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; }

// Edits the name in state.rename and adds one event when Enter ends it with a name that is not
// blank. Escape or losing the focus drops the edit without an event. The caller must make sure
// that a rename is running, since the optional is dereferenced unchecked.
void rename_row(ui::Ui& ui, PresetUi& state, std::vector<Ev>& out, const Tokens& tk) {
  RenameEdit& r = *state.rename;
  ImGui::AlignTextToFramePadding();
  const std::string label(i18n::t("Name:"));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Vec2 size = ui::Painter::text_size(label, kFont);
  ImGui::Dummy(ImVec2(size.x, ImGui::GetFrameHeight()));
  text_at(ui, {at.x, at.y + ImGui::GetFrameHeight() / 2.0f}, label, tk.text_secondary);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(ui.available_rect().width() - 4.0f, 20.0f));
  // Each rename gets a field of its own (the toolkit keeps a field's editing state by its
  // identity): the serial moves on whenever one ends.
  ui::Context& ctx = ui.ctx();
  const std::uint64_t serial = ctx.memory().temp_or_default<std::uint64_t>(ui::Id::from_salt("preset-rename-serial"));
  const std::string field = "##preset-rename-" + std::to_string(serial);
  const ui::Id seen = ui::Id::from_salt("preset-rename-focused");
  // Until the field edits, it asks for the keyboard before it is drawn, and the keys typed
  // meanwhile wait for it (below): the first letter of the new name is neither lost nor
  // taken as a tool's shortcut.
  if (!ctx.memory().temp_or_default<bool>(seen)) ctx.request_focus(ui.make_id(field));
  const ui::Response f = ui.text_edit(field, r.text);
  // Whether the field is being edited, from the toolkit itself: a press elsewhere moves the
  // focus after the field was drawn, so the field may never be told it lost it. The frames
  // it was edited in are remembered.
  const bool editing = ImGui::IsItemActive();
  // Lost means edited in an earlier frame and not in this one. A field that has never been active
  // is neither editing nor lost, and only that case asks for the focus again and holds the keys.
  bool& had = ctx.memory().temp_or_default<bool>(seen);
  const bool lost = had && !editing;
  had = editing;
  if (!editing && !lost) {
    ctx.request_focus(f.id);
    ctx.hold_keyboard();
  }
  // Enter is tested apart from the lost focus, so a frame in which the field closes because of
  // Enter still commits the name.
  const bool enter = ctx.input().key_pressed(ui::Key::Enter);
  if (!enter && !lost && !ctx.input().key_pressed(ui::Key::Escape)) return;
  // Both marks are reset for the next rename: the focus mark so that it asks for the keyboard
  // again, the serial so that it gets a new field identity.
  ctx.memory().remove_temp<bool>(seen);
  ++ctx.memory().temp_or_default<std::uint64_t>(ui::Id::from_salt("preset-rename-serial"));
  // The text is moved out first because r refers into state.rename and dangles after the reset.
  const RenameEdit done = std::move(r);
  state.rename.reset();
  if (!enter) return;
  // A name of blanks alone ends the rename and keeps the old name. Otherwise the ends are trimmed:
  // "  Sky " has its first letter at 2 and its last at 4, which gives the 3 characters "Sky".
  const auto first = done.text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return;
  const std::string name = done.text.substr(first, done.text.find_last_not_of(" \t\r\n") - first + 1);
  // Group targets carry a "group:" prefix of 6 characters, so "group:Metals" renames the group
  // "Metals". Any other target is an item id.
  if (done.target.starts_with("group:"))
    out.push_back(Ev::of(Ev::Tag::RenameGroup, {}, name, done.target.substr(6)));
  else
    out.push_back(Ev::of(Ev::Tag::Rename, done.target, name));
}

// The open menu of this kind, if any: its rows, then closing on Escape or a press outside.
void context_menu(ui::Ui& ui, PresetUi& state, std::string_view kind, const std::vector<GroupView>& groups,
                  std::vector<Ev>& out) {
  ui::Context& ctx = ui.ctx();
  const Menu* open = ctx.memory().get_temp<Menu>(kMenuId);
  if (!open || open->kind != kind) return;
  // A copy, because choosing a row or pressing outside removes the stored menu while its values
  // are still needed for the rows.
  const Menu m = *open;
  if (ctx.input().key_pressed(ui::Key::Escape)) {
    ctx.memory().remove_temp<Menu>(kMenuId);
    return;
  }
  // The item's own group is left out, as moving it there would change nothing.
  std::vector<std::string> moves;
  if (!m.of_group)
    for (const GroupView& g : groups)
      if (g.name != m.group) moves.push_back(g.name);
  // Must equal the number of rows drawn below, because the size feeds both the placement and the
  // test for a press outside. An item has Rename, Delete and the "Move to" caption plus its
  // targets: with four groups that is 3 + 3 = 6 rows, 132 high before padding.
  const std::size_t rows = m.of_group ? 2 : 3 + moves.size();
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const ui::Vec2 size{kMenuWidth + 2 * style.WindowPadding.x, float(rows) * kMenuRow + 2 * style.WindowPadding.y};
  ui::AreaOptions options;
  options.order = ui::Order::Foreground;
  options.fixed_pos = canvas_popup::place({m.pos.x, m.pos.y}, size, {{0, 0}, {screen.x, screen.y}});
  options.frame = true;
  options.constrain = false;
  bool chosen = false;
  (void)ui.area(kMenuId, options, [&](ui::Ui& body) {
    // Without this the spacing between rows would make the menu taller than the size computed
    // above.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    auto row = [&](std::string_view label, bool enabled = true) {
      const bool hit = canvas_popup::menu_row(body, label, kMenuWidth, kMenuRow, enabled, false);
      chosen = chosen || hit;
      return hit;
    };
    if (m.of_group) {
      // Renaming adds no event here. It only fills state.rename, and the browser shows the name
      // field from the next frame on, since its rename row comes before this menu.
      if (row(i18n::t("Rename Group…"))) state.rename = RenameEdit{m.kind, "group:" + m.group, m.group};
      if (row(i18n::t("Delete Group"))) out.push_back(Ev::of(Ev::Tag::DeleteGroup, {}, {}, m.group));
    } else {
      if (row(i18n::t("Rename…"))) state.rename = RenameEdit{m.kind, m.item, m.name};
      if (row(i18n::t("Delete"))) out.push_back(Ev::of(Ev::Tag::Delete, m.item));
      (void)row(std::string(i18n::t("Move to")) + " ›", false);
      for (const std::string& g : moves)
        if (row("    " + g)) out.push_back(Ev::of(Ev::Tag::Move, m.item, {}, {}, g));
    }
    ImGui::PopStyleVar();
  });
  // Removed only after the area is drawn, so the row that was hit has already filed its event or
  // rename.
  if (chosen || canvas_popup::outside_pressed(ctx, kMenuId, ui::Rect::from_min_size(*options.fixed_pos, size)))
    ctx.memory().remove_temp<Menu>(kMenuId);
}

// Places the menu at the pointer, or at the default position when there is no pointer.
void open_menu(ui::Context& ctx, Menu m) {
  m.pos = ctx.input().pointer_pos().value_or(ui::Vec2{});
  ctx.memory().insert_temp(kMenuId, std::move(m));
  canvas_popup::mark_open(ctx, kMenuId);
}

// The item whose drag ended and where. It is handed up to the browser because the target may be
// the header of a group that has not been drawn yet.
struct Drop {
  std::string item;
  ui::Vec2 pos;
};

// The items of one open group.
void items_block(ui::Ui& ui, ui::Id scroll, std::string_view kind, std::size_t g, const GroupView& group, float s,
                 const std::string* selected, const PaintItem& paint_item, const Tokens& tk, std::vector<Ev>& out,
                 std::optional<Drop>& drop) {
  ui::Context& ctx = ui.ctx();
  // The smallest slider step is the list: size 20 gives rows with names, 21 already gives a grid.
  const bool list = s <= 20.5f;
  const float w = ui.available_rect().width();
  const std::size_t n = group.items.size();
  // Each cell takes its size plus a gap of 4. A width of 240 at size 40 gives 236 / 44, so 5
  // columns; a panel narrower than one cell still gets one, which keeps the row division from
  // dividing by zero.
  const std::size_t cols = list ? 1 : std::max<std::size_t>(1, std::size_t(std::floor((w - 4.0f) / (s + 4.0f))));
  const float cw = list ? w : s, ch = list ? kListRow : s, gap = list ? 0.0f : 4.0f, inset = list ? 0.0f : 8.0f;
  // Rounds up: 12 items in 5 columns need 3 rows, and an empty group needs none.
  const std::size_t rows = (n + cols - 1) / cols;
  // The block is laid out without sensing: a sensing item would keep the hover from the
  // cells laid over it.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(w, float(rows) * (ch + gap) + 2.0f));
  ui::Painter p = ui.paint();
  for (std::size_t i = 0; i < n; ++i) {
    const ItemView& it = group.items[i];
    const ui::Vec2 tl{origin.x + inset + float(i % cols) * (cw + gap), origin.y + float(i / cols) * (ch + gap)};
    const ui::Rect cell{tl, {tl.x + cw, tl.y + ch}};
    // Built from positions rather than names, so two items with the same name still react
    // separately.
    const ui::Id id = scroll.with(kind).with(std::uint64_t(g)).with(std::uint64_t(i));
    const ui::Response r = ui.interact(cell, id, ui::Sense::click_and_drag());
    const bool sel = selected != nullptr && *selected == it.id;
    ui.report(r, ui::Role::Button, it.name, sel ? "selected" : "");
    if (list) {
      if (sel) p.rect_filled(cell, 0.0f, tk.row_selected);
      else if (r.hovered) p.rect_filled(cell, 2.0f, widgets::scale_color(tk.control_hover, 0.5f));
      if (paint_item) paint_item(p, {{tl.x + 24.0f, tl.y + 2.0f}, {tl.x + 44.0f, tl.y + 22.0f}}, g, i);
      text_at(ui, {tl.x + 52.0f, cell.center().y}, it.name, tk.text);
    } else {
      if (paint_item) paint_item(p, cell, g, i);
      if (sel) p.rect_stroke(grown(cell, 1.0f), 2.0f, 2.0f, tk.accent);
      else if (r.hovered) p.rect_stroke(grown(cell, 0.5f), 2.0f, 1.0f, tk.text_secondary);
      else p.rect_stroke(grown(cell, -0.5f), 2.0f, 1.0f, tk.separator);
      // Only grid cells need the tooltip, as list rows already show the name.
      if (r.hovered && ctx.tooltip_due()) {
        ctx.fonts().note_text(it.name);
        ImGui::SetTooltip("%s", it.name.c_str());
      }
    }
    // The release that ends a double click is not a further click.
    const std::uint64_t* twice = ctx.memory().get_temp<std::uint64_t>(kDoubleId);
    // The first click of a double click arrives as Select, then the pair as Activate. The cell's
    // id is kept so that a click reported for it afterwards is swallowed once and the mark
    // cleared.
    if (r.double_clicked) {
      out.push_back(Ev::of(Ev::Tag::Activate, it.id));
      ctx.memory().insert_temp<std::uint64_t>(kDoubleId, id.value);
    } else if (r.clicked && twice != nullptr && *twice == id.value) {
      ctx.memory().remove_temp<std::uint64_t>(kDoubleId);
    } else if (r.clicked) {
      out.push_back(Ev::of(Ev::Tag::Select, it.id));
    }
    const std::optional<ui::Vec2> at = ctx.input().pointer_pos();
    if (r.dragged && at) {
      // The foreground list lies above all windows and is not clipped by the scroll area, so the
      // marker follows the pointer out to the canvas.
      ImDrawList* top = ImGui::GetForegroundDrawList();
      ui::Painter marker(top, nullptr, &ctx);
      const ui::Rect sq{{at->x - 14.0f, at->y - 14.0f}, {at->x + 14.0f, at->y + 14.0f}};
      marker.rect_filled(sq, 3.0f, widgets::scale_color(tk.inset, 0.8f));
      marker.rect_stroke(sq, 3.0f, 1.0f, tk.accent);
      const ui::Vec2 ps = ui::Painter::text_size("+", 16.0f);
      (void)marker.text({at->x - ps.x / 2.0f, at->y - ps.y / 2.0f}, "+", 16.0f, tk.accent);
    }
    // Letting go over the item's own cell is not a drop, so a small slip while pressing moves
    // nothing.
    if (r.drag_stopped && at && !inside(cell, *at)) drop = Drop{it.id, *at};
    if (r.secondary_clicked) open_menu(ctx, {std::string(kind), group.name, it.id, it.name, false, {}});
  }
}

}  // namespace preset_panels_impl
}  // namespace

using namespace preset_panels_impl;

// Turns float channels into bytes with the colour premultiplied by alpha. Zero, negative and NaN
// channels become 0, and values above 1 become 255.
ui::Color32 c32(float r, float g, float b, float a) {
  auto byte = [](float v) {
    if (!(v > 0.0f)) return std::uint8_t{0};
    return static_cast<std::uint8_t>(std::round(std::min(v, 1.0f) * 255.0f));
  };
  const unsigned al = byte(a);
  if (al == 0) return {};
  auto pm = [al](std::uint8_t c) {
    if (al == 255) return c;
    // Divides by 255 with rounding and without a division. For c 200 and alpha 128, t is 25728;
    // adding t >> 8, which is 100, and shifting again gives 100, the rounded value of 200 * 128 /
    // 255.
    const unsigned t = unsigned(c) * al + 128u;
    return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
  };
  return {pm(byte(r)), pm(byte(g)), pm(byte(b)), static_cast<std::uint8_t>(al)};
}

// A cancelled command returns false without reaching the popup report, so it shows no error.
// Callers read the result's value only after a true answer.
bool report(BrevantoApp& app, const CommandResult& r) {
  if (!r && r.error() == "cancelled") return false;
  return canvas_popup::report(app, r);
}

// Draws one kind's rename row, group tree, footer and menu, and returns what the user did in this
// frame. Apart from starting renames and changing sizes and toggled groups, it leaves all changes
// to the caller.
std::vector<Ev> browser(ui::Ui& ui, PresetUi& state, std::string_view kind, const std::vector<GroupView>& groups,
                        const BrowserOpts& opts, const PaintItem& paint_item) {
  std::vector<Ev> out;
  const Tokens tk = Tokens::get(ui.ctx());
  const auto size_it = state.sizes.find(kind);
  const float s = size_it == state.sizes.end() ? 40.0f : size_it->second;
  // The state holds a single rename for all kinds, so the field is shown only in the browser it
  // belongs to.
  if (state.rename && state.rename->kind == kind) rename_row(ui, state, out, tk);
  const auto sel_it = state.selected.find(kind);
  // Points into state.selected and is used down to the trash button, so nothing in between may
  // change that map. New selections travel as events instead.
  const std::string* selected = sel_it == state.selected.end() ? nullptr : &sel_it->second;

  // The tree's height is known before it is drawn: the scroll area is no taller.
  const bool swatches = kind == "swatches";
  std::vector<bool> open(groups.size());
  float content = 0.0f;
  const float width = ui.available_rect().width();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const bool dflt = g == 0 || swatches;
    // The toggled set holds only departures from the default, which is open for the first group
    // and for every group of swatches. A first group found in the set is therefore closed, a later
    // gradient group found in it is open.
    open[g] = dflt != state.toggled.contains(std::string(kind) + "/" + groups[g].name);
    content += kHeader + 2.0f;
    if (!open[g]) continue;
    const bool list = s <= 20.5f;
    const std::size_t cols = list ? 1 : std::max<std::size_t>(1, std::size_t(std::floor((width - 4.0f) / (s + 4.0f))));
    const std::size_t rows = (groups[g].items.size() + cols - 1) / cols;
    // Repeats the layout of items_block, whose 2 below the rows plus the item spacing of 2 make
    // the 4 here. Change both together. At size 40, 12 items in 5 columns add 3 * 44 + 4 = 136 to
    // the header's 24.
    content += float(rows) * (list ? kListRow : s + 4.0f) + 4.0f;
  }
  const ui::Id scroll = ui::Id::from_salt("preset-scroll").with(kind);
  std::vector<std::pair<ui::Rect, std::string>> headers;
  std::optional<Drop> drop;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 2.0f));
  // The upper bound is raised to at least 24 because std::clamp needs its bounds in order. Content
  // taller than the bound scrolls.
  const float height = std::clamp(content, 24.0f, std::max(opts.max_height, 24.0f));
  // ImGui requires EndChild whether or not BeginChild returns true, so it stands outside this
  // block.
  if (ImGui::BeginChild(ImGuiID(scroll.value), ImVec2(width, height), false, ImGuiWindowFlags_NoBackground)) {
    ui::Ui tree(ui.ctx(), ImGui::GetCurrentWindow());
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const GroupView& group = groups[g];
      ImGui::PushID(int(g));
      const ui::Response h = tree.allocate({tree.available_rect().width(), kHeader}, ui::Sense::click_only());
      ImGui::PopID();
      ui::Painter p = tree.paint();
      if (h.hovered) p.rect_filled(h.rect, 2.0f, widgets::scale_color(tk.control_hover, 0.5f));
      const float cy = h.rect.center().y, left = h.rect.min.x;
      icons::paint(p, {{left + 4.0f, cy - 5.0f}, {left + 14.0f, cy + 5.0f}}, open[g] ? "chevron-down" : "chevron-right",
                   tk.text_secondary, 10.0f);
      icons::paint(p, {{left + 28.0f, cy - 6.0f}, {left + 40.0f, cy + 6.0f}}, open[g] ? "folder-open" : "folder", tk.icon,
                   12.0f);
      text_at(tree, {left + 46.0f, cy}, group.name, tk.text);
      tree.report(h, ui::Role::Button, group.name, open[g] ? "open" : "closed");
      if (h.clicked) {
        const std::string key = std::string(kind) + "/" + group.name;
        // Erasing reports whether the key was there, so one line flips the group. The open flags
        // were taken before drawing, so the change shows in the next frame.
        if (!state.toggled.erase(key)) state.toggled.insert(key);
      }
      if (h.secondary_clicked) open_menu(ui.ctx(), {std::string(kind), group.name, {}, {}, true, {}});
      headers.emplace_back(h.rect, group.name);
      if (open[g]) items_block(tree, scroll, kind, g, group, s, selected, paint_item, tk, out, drop);
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  // Decided once all headers are known. A header under the pointer moves the item to that group,
  // otherwise a point within the drop rectangle becomes DropAt, and a release anywhere else is
  // ignored.
  if (drop) {
    const auto hit = std::ranges::find_if(headers, [&](const auto& h) { return inside(h.first, drop->pos); });
    if (hit != headers.end()) out.push_back(Ev::of(Ev::Tag::Move, drop->item, {}, {}, hit->second));
    else if (inside(opts.drop_rect, drop->pos)) out.push_back(Ev::of(Ev::Tag::DropAt, drop->item, {}, {}, {}, drop->pos));
  }

  // The footer: the size slider at the left, then from the right edge leftwards trash, plus
  // and folder-plus.
  ImGui::Dummy(ImVec2(1.0f, 4.0f));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float right = at.x + ui.available_rect().width();
  float v = s;
  ImGui::SetNextItemWidth(90.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, 2.0f));
  // Whole pixels: the value reads "40", not "40.000", and two digits stay clear of the handle.
  (void)ImGui::SliderFloat(("##preset-size-" + std::string(kind)).c_str(), &v, 20.0f, 96.0f, "%.0f");
  // Describes the item submitted last, so nothing may be drawn between the slider and this call.
  const ui::Response slider = ui.last_item(ui::Sense::click_and_drag(), false);
  ui.report(slider, ui::Role::Slider, "##preset-size-" + std::string(kind), std::to_string(std::lround(v)));
  ImGui::PopStyleVar();
  if (slider.hovered && ui.ctx().tooltip_due()) ImGui::SetTooltip("%s", std::string(i18n::t("Thumbnail size (smallest: list)")).c_str());
  // A value that is not finite is never stored, since the column count is computed from it. The
  // new size takes effect in the next frame.
  if (std::isfinite(v) && std::abs(v - s) > 0.01f) state.sizes.insert_or_assign(std::string(kind), v);
  const float y = at.y;
  // Buttons are 24 wide with gaps of 2, counted from the right edge: with the edge at 300 they
  // start at 276, 250 and 224.
  ImGui::SetCursorScreenPos(ImVec2(right - 24.0f, y));
  const bool trash = icons::button_with_icon_size(ui, "trash", false, "Delete", 24.0f, 12.0f).clicked;
  ImGui::SetCursorScreenPos(ImVec2(right - 50.0f, y));
  const bool plus = icons::button_with_icon_size(ui, "plus", false, opts.new_tip, 24.0f, 12.0f).clicked;
  ImGui::SetCursorScreenPos(ImVec2(right - 76.0f, y));
  const bool folder = icons::button_with_icon_size(ui, "folder-plus", false, "Create new group", 24.0f, 12.0f).clicked;
  if (folder) out.push_back(Ev::of(Ev::Tag::NewGroup));
  if (plus) out.push_back(Ev::of(Ev::Tag::New));
  // Without a selection the trash button does nothing.
  if (trash && selected != nullptr) out.push_back(Ev::of(Ev::Tag::Delete, *selected));
  // Comes after the tree, so a menu opened by a right click above is found in the same frame.
  context_menu(ui, state, kind, groups, out);
  return out;
}

// Runs the editing events that all kinds share, as "{prefix}.edit" with an action or as
// "{prefix}.new". The state is changed only after a command succeeds, and new_params is used for
// New alone.
void generic(BrevantoApp& app, std::string_view kind, std::string_view prefix, const Ev& ev, const json::Value& new_params) {
  using Tag = Ev::Tag;
  const std::string edit = std::string(prefix) + ".edit";
  PresetUi& st = app.ui.presets;
  auto run = [&](json::Object params) { return app.run(edit, json::Value(std::move(params))); };
  auto text_member = [](const json::Value& v, std::string_view key) {
    const json::Value* m = v.find(key);
    const std::string* t = m ? m->if_string() : nullptr;
    return t ? std::optional<std::string>(*t) : std::nullopt;
  };
  switch (ev.tag) {
    case Tag::Rename:
      if (report(app, run({{"action", "rename"}, {"preset", ev.item}, {"name", ev.name}}))) {
        // The selection is kept by the preset's name here, so it has to follow the rename or it
        // would point at a name that is gone.
        const auto it = st.selected.find(kind);
        if (it != st.selected.end() && it->second == ev.item) it->second = ev.name;
      }
      break;
    case Tag::Delete:
      if (report(app, run({{"action", "delete"}, {"preset", ev.item}}))) st.selected.erase(std::string(kind));
      break;
    case Tag::Move: (void)report(app, run({{"action", "move"}, {"preset", ev.item}, {"to", ev.to}})); break;
    case Tag::RenameGroup: (void)report(app, run({{"action", "renameGroup"}, {"group", ev.group}, {"name", ev.name}})); break;
    case Tag::DeleteGroup: (void)report(app, run({{"action", "deleteGroup"}, {"group", ev.group}})); break;
    case Tag::NewGroup: {
      const CommandResult r = run({{"action", "newGroup"}, {"name", "Group"}});
      if (!report(app, r)) break;
      // The name comes from the command's answer, not from the "Group" that was sent, and the
      // rename then starts on that group at once.
      const std::string g = text_member(*r, "group").value_or("");
      st.rename = RenameEdit{std::string(kind), "group:" + g, g};
      break;
    }
    case Tag::New: {
      const CommandResult r = app.run(std::string(prefix) + ".new", new_params);
      if (!report(app, r)) break;
      // The answer names the new preset under "name" or, when that member is missing, under
      // "pattern". A member that is not text gives an empty name.
      const std::string name =
          (r->find("name") != nullptr ? text_member(*r, "name") : text_member(*r, "pattern")).value_or("");
      st.selected.insert_or_assign(std::string(kind), name);
      if (prefix != "pattern.presets") st.rename = RenameEdit{std::string(kind), name, name};
      break;
    }
    // These mean something different in each panel, so the panel has to handle them before calling
    // this.
    case Tag::Select:
    case Tag::Activate:
    case Tag::DropAt: break;
  }
}

// Expects stops in rising order of position, as the first and last are taken for the ends. An
// empty list paints nothing.
void paint_gradient(ui::Painter& p, ui::Rect rect, const std::vector<std::pair<float, std::array<float, 4>>>& stops) {
  // Intersecting with the current clip keeps cells that are half scrolled away from painting
  // outside the list.
  p.push_clip(rect.intersect(p.clip()));
  if (std::ranges::any_of(stops, [](const auto& st) { return st.second[3] < 0.999f; }))
    widgets::checker(p, rect, std::clamp(rect.height() / 4.0f, 3.0f, 8.0f));
  std::vector<std::pair<float, std::array<float, 4>>> all = stops;
  // Extends the end colours to the edges. On a width of 200, stops at 0.25 and 0.75 give flat
  // colour up to 50, a blend up to 150 and flat colour again; a single stop fills the whole strip.
  if (!all.empty() && all.front().first > 0.0f) all.insert(all.begin(), {0.0f, all.front().second});
  if (!all.empty() && all.back().first < 1.0f) all.push_back({1.0f, all.back().second});
  const auto x = [&](float t) { return rect.min.x + rect.width() * std::clamp(t, 0.0f, 1.0f); };
  const auto colour = [](const std::array<float, 4>& c) { return c32(c[0], c[1], c[2], c[3]); };
  for (std::size_t i = 1; i < all.size(); ++i) {
    const ui::Color32 a = colour(all[i - 1].second), b = colour(all[i].second);
    const float x0 = x(all[i - 1].first), x1 = x(all[i].first);
    // Two stops at the same position span no width and are skipped, which leaves a hard edge
    // between their colours.
    if (x1 > x0) p.quad({{x0, rect.min.y}, {x1, rect.max.y}}, {a, b, b, a});
  }
  p.pop_clip();
}

// Unlike the browser, this shows the running rename whatever its kind.
std::vector<Ev> rename_field(ui::Ui& ui, PresetUi& state) {
  std::vector<Ev> out;
  if (state.rename) rename_row(ui, state, out, Tokens::get(ui.ctx()));
  return out;
}

void gradients_panel(BrevantoApp& app, ui::Ui& outer, ui::Rect area) {
  constexpr std::string_view kind = "gradients";
  Session& s = *app.session;
  const PresetState& ps = presets::state_of(s);
  // Copies, so that the groups shown and the indices given to the paint callback belong to the
  // same data for the whole frame.
  const auto groups_copy = ps.gradients;
  const auto current = ps.gradient;
  const presets::gradients::Rgb fg{s.tool.foreground[0], s.tool.foreground[1], s.tool.foreground[2]};
  const presets::gradients::Rgb bg{s.tool.background[0], s.tool.background[1], s.tool.background[2]};
  std::vector<GroupView> groups;
  for (const auto& g : groups_copy) {
    GroupView& v = groups.emplace_back();
    v.name = g.name;
    // The name serves as the id too, so the events below carry names that the commands accept as
    // "preset".
    for (const auto& it : g.items) v.items.push_back({it.name, it.name});
  }
  ui::Context& ctx = outer.ctx();
  const Tokens tk = Tokens::get(ctx);
  std::vector<Ev> events;
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild("gradients-panel", ImVec2(area.width(), area.height()), false, flags)) {
    ui::Ui ui(ctx, ImGui::GetCurrentWindow());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ui::Rect strip{{at.x, at.y}, {at.x + ui.available_rect().width(), at.y + 18.0f}};
    ImGui::Dummy(ImVec2(strip.width(), 18.0f + 4.0f));
    ui::Painter p = ui.paint();
    paint_gradient(p, strip, current.resolve(fg, bg));
    p.rect_stroke({{strip.min.x + 0.5f, strip.min.y + 0.5f}, {strip.max.x - 0.5f, strip.max.y - 0.5f}}, 2.0f, 1.0f, tk.separator);
    BrowserOpts opts;
    opts.new_tip = std::string(i18n::t("Create new gradient"));
    opts.drop_rect = app.canvas_rect;
    // With the rulers shown, their 16 pixels at the top and left of the canvas do not accept a
    // drop.
    if (app.ui.menu_facts.rulers) opts.drop_rect.min = opts.drop_rect.min + ui::Vec2{16.0f, 16.0f};
    // Leaves 40 for the footer, within 90 to 260: a remaining height of 200 gives the tree up to
    // 160.
    opts.max_height = std::clamp(ui.available_rect().height() - 40.0f, 90.0f, 260.0f);
    // The state is out of the app while the browser works on it, and app.ui.presets is empty until
    // it is moved back, so the callback must not read it.
    PresetUi state = std::exchange(app.ui.presets, PresetUi{});
    events = browser(ui, state, kind, groups, opts, [&](ui::Painter& cell_p, ui::Rect cell, std::size_t g, std::size_t i) {
      if (g < groups_copy.size() && i < groups_copy[g].items.size())
        paint_gradient(cell_p, cell, groups_copy[g].items[i].resolve(fg, bg));
    });
    app.ui.presets = std::move(state);
  }
  ImGui::EndChild();
  // Runs after the state has been moved back: the handlers write to app.ui.presets, and anything
  // written earlier would be overwritten.
  for (const Ev& e : events) {
    switch (e.tag) {
      case Ev::Tag::Select:
        app.ui.presets.selected.insert_or_assign(std::string(kind), e.item);
        (void)report(app, app.run("gradient.presets.select", json::Value(json::Object{{"preset", e.item}})));
        break;
      case Ev::Tag::Activate:
      // Dropping on the canvas applies the gradient just as a double click does; the drop position
      // is not passed on.
      case Ev::Tag::DropAt:
        app.ui.presets.selected.insert_or_assign(std::string(kind), e.item);
        (void)report(app, app.run("gradient.presets.apply", json::Value(json::Object{{"preset", e.item}})));
        break;
      default: generic(app, kind, "gradient.presets", e, json::Value(json::Object{{"name", "Custom"}})); break;
    }
  }
}

namespace {
namespace preset_panels_impl {

// The preset windows' flags by command id; the dock tabs are 2 (Gradients) and 3 (Patterns).
using WindowFlag = std::pair<std::string_view, bool PresetUi::Windows::*>;
// Member pointers let the same row serve the live flags and a copy. The three functions below all
// look ids up here, so a new window needs only its flag and one row.
constexpr WindowFlag kWindowFlags[] = {
    {"window.panel.styles", &PresetUi::Windows::styles},
    {"window.panel.shapes", &PresetUi::Windows::shapes},
    {"window.panel.toolPresets", &PresetUi::Windows::tool_presets},
    {"window.panel.cloneSource", &PresetUi::Windows::clone_source},
};
using DockTab = std::pair<std::string_view, std::uint32_t>;
constexpr DockTab kDockTabs[] = {
    {"window.panel.gradients", 2},
    {"window.panel.patterns", 3},
};

// The pointer leads into w and is valid only as long as w is; an unknown id gives null.
bool* window_flag(PresetUi::Windows& w, std::string_view id) {
  const auto* at = std::ranges::find(kWindowFlags, id, &WindowFlag::first);
  return at != std::end(kWindowFlags) ? &(w.*(at->second)) : nullptr;
}
std::optional<std::uint32_t> dock_tab(std::string_view id) {
  const auto* at = std::ranges::find(kDockTabs, id, &DockTab::first);
  if (at == std::end(kDockTabs)) return std::nullopt;
  return at->second;
}

}  // namespace preset_panels_impl
}  // namespace

bool handles(std::string_view id) {
  // A throwaway set of flags: only whether the id is found matters, not the flag's value.
  PresetUi::Windows w;
  return window_flag(w, id) != nullptr || dock_tab(id).has_value();
}

// Shows or hides by the boolean "show", or toggles when it is missing or not a boolean, and
// answers with the resulting "visible". An id found in neither table gives no result, so the
// caller can tell it was not handled here.
std::optional<CommandResult> menu(BrevantoApp& app, std::string_view id, const json::Value& params) {
  const json::Value* show = params.is_object() ? params.find("show") : nullptr;
  const std::optional<bool> given = show && show->if_bool() ? std::optional<bool>(*show->if_bool()) : std::nullopt;
  const auto answer = [](bool visible) { return CommandResult(json::Value(json::Object{{"visible", visible}})); };
  if (bool* flag = window_flag(app.ui.presets.windows, id)) {
    *flag = given.value_or(!*flag);
    return answer(*flag);
  }
  const std::optional<std::uint32_t> tab = dock_tab(id);
  if (!tab) return std::nullopt;
  std::uint32_t& active = dock_doors::selected_tab(app.ui.dock_tabs, dock::Group::Color);
  // A tab counts as visible only when its panel is on, it is the active tab and the group is not
  // collapsed. Toggling Gradients while Patterns is active therefore switches to tab 2 instead of
  // hiding the group.
  const bool visible = app.ui.panels.color && active == *tab && !app.ui.dock_layout.is_collapsed(dock::Group::Color);
  const bool now = given.value_or(!visible);
  if (now) {
    active = *tab;
    dock_doors::reveal(app, dock::Group::Color);
  } else if (active == *tab) {
    app.ui.panels.color = false;
  }
  return answer(now);
}

std::optional<bool> checked(const BrevantoApp& app, std::string_view id) {
  // The app is const here and window_flag needs flags it could change, so the lookup works on a
  // copy.
  PresetUi::Windows w = app.ui.presets.windows;
  if (bool* flag = window_flag(w, id)) return *flag;
  const std::optional<std::uint32_t> tab = dock_tab(id);
  if (!tab) return std::nullopt;
  return app.ui.panels.color && dock_doors::selected_tab(app.ui.dock_tabs, dock::Group::Color) == *tab;
}

}  // namespace brevanto::interface::preset_panels
