// The Brushes tab and the preset list it shares with the brush picker.
#include "interface/panels/brush/tab.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include <cstdio>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/paint/brush_commit.hpp"
#include "interface/panels/brush/panel.hpp"
#include "interface/panels/brush/preview.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::brushes_tab {
namespace {

// Draws brush presets as a list, a grid or picker cards and turns clicks, menus, drags and renames
// into Action values, so no preset changes while rows are drawn. preset_list filters and groups
// the presets, draw_nodes and draw_run walk each group's folders down to the rows, and these
// append to one vector. That vector passes through view_actions with the panel state, and apply
// runs the commands commands_for makes of the result. The running drag, the menu's target and the
// layout log live in the context's memory between frames. A released drag must reach the rows
// before it is cleared.
constexpr std::size_t kMaxDepth = 32;

// What is being dragged in a preset list.
struct BrushDrag {
  // None means that no drag is running, so assigning a default BrushDrag ends one. A folder uses
  // both name (its group) and path, the other kinds name alone.
  enum class Kind : std::uint8_t { None, Preset, Group, Folder } kind = Kind::None;
  std::string name;  // the preset, or the group
  std::vector<std::string> path;  // a folder's
};
// The key holds no list id, so the lists drawn in one context share a single drag.
BrushDrag& drag_state(ui::Context& ctx) { return ctx.memory().temp_or_default<BrushDrag>(ui::Id::from_salt("brush-drag")); }

// The preset or header whose context menu is open.
struct MenuTarget {
  bool header = false;
  std::string name;  // the preset, or the group name
  // Empty for a group's own header and for a preset; a folder's header has at least one part here.
  std::vector<std::string> path;
  std::string label;
};

// What a list drew this frame, and what it last logged: a changed layout is logged (at
// debug level) so that a run can be followed and driven from outside, a line a row and
// then the line "list <id> rows: N" that ends it (logging::log_rows).
struct LayoutLog {
  std::vector<std::string> lines;
  std::string last;
};
// The list id is part of the key, so two lists drawn in one frame neither mix their lines nor
// compare against each other's last layout.
LayoutLog& layout_log(ui::Context& ctx, const std::string& list_id) {
  return ctx.memory().temp_or_default<LayoutLog>(ui::Id::from_salt("brush-list-layout:" + list_id));
}
// The position and size are rounded to whole units, so a shift that rounds to the same numbers
// does not count as a new layout in flush_layout.
void note_layout(ui::Context& ctx, const std::string& list_id, std::string_view kind, const std::string& name,
                 const ui::Rect& r) {
  char at[96];
  std::snprintf(at, sizeof at, " at %.0f,%.0f %.0fx%.0f", r.min.x, r.min.y, r.width(), r.height());
  layout_log(ctx, list_id).lines.push_back(std::string(kind) + " \"" + name + "\"" + at);
}
// Joins the frame's lines and logs them only if they differ from the last logged text, then
// empties them for the next frame. It has to run after the list's rows are drawn. Presets out of
// view are not noted, so scrolling changes the layout too.
void flush_layout(ui::Context& ctx, const std::string& list_id) {
  LayoutLog& l = layout_log(ctx, list_id);
  std::string joined;
  for (const std::string& line : l.lines) joined += line + "\n";
  if (joined != l.last) {
    std::vector<std::string> rows;
    for (const std::string& line : l.lines) rows.push_back("list " + list_id + " " + line);
    logging::log_rows(logging::Level::Debug, "brevanto_ui::brushes", "list " + list_id, rows);
    l.last = std::move(joined);
  }
  l.lines.clear();
}

// The right and bottom edges are outside, so a pointer on the edge shared by two touching rows
// belongs to one of them and a drop is not taken twice.
bool pointer_in(const ui::Rect& r) {
  const ImVec2 m = ImGui::GetIO().MousePos;
  return m.x >= r.min.x && m.x < r.max.x && m.y >= r.min.y && m.y < r.max.y;
}
bool released_this_frame() { return ImGui::IsMouseReleased(ImGuiMouseButton_Left); }

void text_at(ui::Ui& ui, ui::Vec2 at, float size, ui::Color32 c, const std::string& text, float max_width = 1e9f) {
  ui.ctx().fonts().note_text(text);
  std::string shown = text;
  // CalcTextSize measures at the current font size while the text is drawn at size, so widths are
  // scaled by the ratio of the two.
  const float k = size / ImGui::GetFontSize();
  while (shown.size() > 1 && ImGui::CalcTextSize(shown.c_str()).x * k > max_width) {
    // Bytes are removed until no partial UTF-8 sequence is left at the end: for a final two-byte
    // character, C3 A9, this line takes A9 and the lead-byte test below takes C3.
    shown.pop_back();
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xc0) == 0x80) shown.pop_back();
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xc0) shown.pop_back();
  }
  if (shown.size() < text.size()) shown += "\u2026";
  ui.painter()->AddText(ImGui::GetFont(), size, ImVec2(at.x, at.y), ui::to_toolkit_color(c), shown.c_str());
}

// A drag that starts on a row or header; its drop is judged by the targets.
void start_drag(ui::Context& ctx, const ui::Response& r, BrushDrag d) {
  if (r.drag_started) drag_state(ctx) = std::move(d);
}

// The context menu of the list, opened by a secondary click on a preset or a header.
void context_menu(ui::Ui& ui, const std::string& list_id, std::vector<Action>& out) {
  ui::Context& ctx = ui.ctx();
  // The popup stays open for many frames after the click that opened it, so its target is read
  // back from memory instead of being passed in.
  MenuTarget& t = ctx.memory().temp_or_default<MenuTarget>(ui::Id::from_salt("brush-list-menu:" + list_id));
  const std::string popup = "brush-list-menu##" + list_id;
  // EndPopup may be called only when BeginPopup returned true, hence the return before anything
  // else is drawn.
  if (!ImGui::BeginPopup(popup.c_str())) return;
  ui::Ui menu(ctx, ImGui::GetCurrentWindow());
  auto item = [&](std::string_view label) {
    const std::string text(i18n::t(label));
    ctx.fonts().note_text(text);
    const bool chosen = ImGui::MenuItem(text.c_str());
    menu.report(menu.last_item(ui::Sense::click_only(), false), ui::Role::Button, text);
    return chosen;
  };
  if (t.header) {
    // The new text is left empty here; rename_bar fills it with the present name when it first
    // draws.
    if (item("Rename Group\u2026")) out.push_back(StartRename{RenameState{t.name, t.path, "", true}});
    if (item("Delete Group")) out.push_back(DeleteGroup{t.name, t.path});
  } else {
    if (item("Rename Brush\u2026")) out.push_back(StartRename{RenameState{t.name, {}, "", false}});
    if (item("Delete Brush")) out.push_back(Delete{t.name});
  }
  ImGui::EndPopup();
}

// Stores the target before the popup opens, so context_menu finds it when it draws in the same
// frame. ImGui derives a popup's id from the current window and ID stack, so this call and
// context_menu must both run inside the list's child window, with the same popup string.
void open_menu(ui::Context& ctx, const std::string& list_id, MenuTarget target) {
  ctx.memory().temp_or_default<MenuTarget>(ui::Id::from_salt("brush-list-menu:" + list_id)) = std::move(target);
  ImGui::OpenPopup(("brush-list-menu##" + list_id).c_str());
}

// What the drawing functions need of one group, built anew for each group and frame. The reference
// members point at preset_list's arguments, so a GroupCtx must not outlive that call. label is the
// text shown and used in view keys, while group is the name that move, rename and delete actions
// carry.
struct GroupCtx {
  const std::optional<std::string>& current;
  std::string label;
  std::string group;
  const std::vector<brush::BrushPreset>& presets;
  const BrushesPanelState& state;
  const ListOptions& options;
  bool searching = false;
};

// Draws the header of a group (empty path) or of a folder in it and handles its clicks, its own
// drag and drops onto it. count is the number shown at the right edge; under a search it covers
// the matches only.
void group_header(ui::Ui& ui, const GroupCtx& g, const std::vector<std::string>& path, bool open,
                  std::size_t count, std::vector<Action>& out) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const float width = std::max(ui.available_rect().width(), 1.0f);
  const ui::Response r = ui.allocate({width, 24.0f}, ui::Sense::click_and_drag());
  const std::string name = path.empty() ? g.label : path.back();
  ui.report(r, ui::Role::Button, name, open ? "open" : "closed");
  note_layout(ctx, g.options.id, "header", name, r.rect);
  // Each folder level moves the content 16 to the right: a group's header starts at 4, a folder
  // two levels down at 4 + 32 = 36. The row's rectangle keeps the full width, so the whole line
  // stays clickable.
  const float x0 = r.rect.min.x + 4.0f + 16.0f * float(std::min(path.size(), kMaxDepth));
  const float cy = (r.rect.min.y + r.rect.max.y) / 2.0f;
  ui::Painter p = ui.paint();
  if (r.hovered) p.rect_filled(r.rect, std::min(std::round(tk.radius_control), 255.0f), tk.control_hover);
  icons::paint(p, {{x0, cy - 7.0f}, {x0 + 14.0f, cy + 7.0f}}, open ? "chevron-down" : "chevron-right", tk.text_secondary, 12.0f);
  icons::paint(p, {{x0 + 18.0f, cy - 8.0f}, {x0 + 34.0f, cy + 8.0f}}, open ? "folder-open" : "folder", tk.icon, 14.0f);
  text_at(ui, {x0 + 40.0f, cy - 7.0f}, 12.0f, tk.text, name);
  const std::string n = std::to_string(count);
  const float k = 11.0f / ImGui::GetFontSize();
  text_at(ui, {r.rect.max.x - 8.0f - ImGui::CalcTextSize(n.c_str()).x * k, cy - 6.0f}, 11.0f, tk.text_faint, n);
  if (r.clicked) out.push_back(ToggleFolder{folder_view_key(g.label, path)});
  if (r.secondary_clicked) open_menu(ctx, g.options.id, MenuTarget{true, g.group, path, g.label});
  start_drag(ctx, r, path.empty() ? BrushDrag{BrushDrag::Kind::Group, g.group, {}} : BrushDrag{BrushDrag::Kind::Folder, g.group, path});
  // Drops: a preset into this group or folder; a group before another group; a folder
  // before a sibling folder.
  const BrushDrag& d = drag_state(ctx);
  // The drag's own header passes this test as well; the sibling and group_drop conditions below
  // are what keep it from being dropped on itself.
  if (d.kind == BrushDrag::Kind::None || !pointer_in(r.rect)) return;
  // The dragged folder must be in the same group, at the same depth and under the same parent: A/C
  // may drop on A/B, but X/C may not. The test for an empty path comes first because path.end() -
  // 1 needs at least one part.
  const bool sibling = d.kind == BrushDrag::Kind::Folder && !path.empty() && d.name == g.group &&
                       d.path.size() == path.size() && d.path != path &&
                       std::equal(path.begin(), path.end() - 1, d.path.begin());
  const bool group_drop = d.kind == BrushDrag::Kind::Group && path.empty() && d.name != g.group;
  if (d.kind == BrushDrag::Kind::Preset) p.rect_stroke(r.rect, std::min(std::round(tk.radius_control), 255.0f), 1.5f, tk.accent);
  else if (group_drop || sibling) p.line({r.rect.min.x + 4.0f, r.rect.min.y}, {r.rect.max.x - 4.0f, r.rect.min.y}, 2.0f, tk.accent);
  if (!released_this_frame()) return;
  // The index is left unset because a header names a destination but no position among its
  // presets.
  if (d.kind == BrushDrag::Kind::Preset) out.push_back(Move{d.name, g.group, path, std::nullopt});
  else if (group_drop) out.push_back(MoveGroup{d.name, {}, g.group});
  else if (sibling) out.push_back(MoveGroup{d.name, d.path, path.back()});
}

// A preset's click, double click, context menu, drag and drop on it.
void preset_interactions(ui::Ui& ui, const ui::Response& r, const GroupCtx& g, const brush::BrushPreset& p,
                         bool vertical, std::vector<Action>& out) {
  ui::Context& ctx = ui.ctx();
  // A double click is tested first, so a frame that reports both kinds of click yields one action
  // and not two.
  if (r.double_clicked) out.push_back(SelectIfChanged{p.name});
  else if (r.clicked) out.push_back(Select{p.name});
  if (r.secondary_clicked) open_menu(ctx, g.options.id, MenuTarget{false, p.name, {}, {}});
  start_drag(ctx, r, BrushDrag{BrushDrag::Kind::Preset, p.name, {}});
  const BrushDrag& d = drag_state(ctx);
  // A preset is no target for itself, and group or folder drags are accepted by headers only.
  if (d.kind != BrushDrag::Kind::Preset || d.name == p.name || !pointer_in(r.rect)) return;
  const ImVec2 m = ImGui::GetIO().MousePos;
  // The half of the item under the pointer picks the side. In a row from y 100 to 144 the middle
  // is 122, so 121 drops before the preset and 122 after it. Tiles set side by side are split left
  // and right instead.
  const bool after = vertical ? m.y >= (r.rect.min.y + r.rect.max.y) / 2.0f : m.x >= (r.rect.min.x + r.rect.max.x) / 2.0f;
  const Tokens tk = Tokens::get(ctx);
  ui::Painter paint = ui.paint();
  if (vertical) {
    const float y = after ? r.rect.max.y : r.rect.min.y;
    paint.line({r.rect.min.x, y}, {r.rect.max.x, y}, 2.0f, tk.accent);
  } else {
    const float x = after ? r.rect.max.x : r.rect.min.x;
    paint.line({x, r.rect.min.y}, {x, r.rect.max.y}, 2.0f, tk.accent);
  }
  if (!released_this_frame()) return;
  // drop_target turns the neighbour and the side into a group, folder and index; when it finds no
  // destination the release does nothing.
  if (auto dest = drop_target(g.presets, d.name, p.name, after))
    out.push_back(Move{d.name, dest->group, dest->folder, dest->index});
}

brush_preview::Ink ink_of(ui::Color32 c) { return {c.r, c.g, c.b, c.a}; }

// Centres the tip in the cell as a square of the given side. The texture is requested at a fixed
// 36 and stretched to that side, so the size factor changes the drawn square and not the picture
// asked for. Without a texture the cell stays empty.
void tip_image(ui::Ui& ui, const brush::BrushPreset& p, ui::Rect cell, float side) {
  const Tokens tk = Tokens::get(ui.ctx());
  const brush_preview::Handle tex = brush_preview::tip_texture(
      ui.ctx(), "brushes-tip:" + p.name, p.brush.tip, {p.brush.hardness, p.brush.angle, p.brush.roundness}, 36,
      ink_of(tk.text));
  if (!tex) return;
  const float cx = (cell.min.x + cell.max.x) / 2.0f, cy = (cell.min.y + cell.max.y) / 2.0f;
  ui.paint().image_rounded(tex->id, {{cx - side / 2.0f, cy - side / 2.0f}, {cx + side / 2.0f, cy + side / 2.0f}}, {0, 0}, {1, 1},
                           ui::Color32::opaque(255, 255, 255), 0.0f);
}

// Scales the tip picture with the brush size within limits: size 40 and above gives 1, size 20
// gives 0.5, size 12 and below gives 0.3. An infinite or NaN size counts as full size, which keeps
// NaN out of the rectangles.
float size_factor(const brush::BrushPreset& p) {
  const float f = std::isfinite(p.brush.size) ? p.brush.size / 40.0f : 1.0f;
  return std::clamp(f, 0.3f, 1.0f);
}

// The clamp comes before the cast because converting a float outside the range of long long is
// undefined.
std::string size_text(float size) {
  if (!std::isfinite(size)) return "0";
  return std::to_string(static_cast<long long>(std::round(std::clamp(size, -1e9f, 1e9f))));
}

// The comparison ignores ASCII case, as the delete button's test in show does; with nothing
// picked, no preset is current.
bool is_current(const GroupCtx& g, const brush::BrushPreset& p) {
  return g.current && unicode::ascii_equal_ignoring_case(*g.current, p.name);
}

void list_row(ui::Ui& ui, const GroupCtx& g, const brush::BrushPreset& p, float indent, std::vector<Action>& out) {
  const Tokens tk = Tokens::get(ui.ctx());
  const float width = std::max(ui.available_rect().width(), 1.0f);
  const ui::Response r = ui.allocate({width, 44.0f}, ui::Sense::click_and_drag());
  ui.report(r, ui::Role::Button, p.name, is_current(g, p) ? "true" : "false");
  // A row scrolled out of view has already taken its space and been reported, so the scroll range
  // stays right. Returning here saves the texture requests and also skips its clicks and drops.
  if (!ImGui::IsRectVisible(ImVec2(r.rect.min.x, r.rect.min.y), ImVec2(r.rect.max.x, r.rect.max.y))) return;
  note_layout(ui.ctx(), g.options.id, "preset", p.name, r.rect);
  // The indent is capped at half the row so that deep folders in a narrow panel do not push the
  // content out of it.
  const float left = r.rect.min.x + std::min(indent, r.rect.width() / 2.0f);
  ui::Painter paint = ui.paint();
  const float radius = std::min(std::round(tk.radius_control), 255.0f);
  if (is_current(g, p)) paint.rect_filled(r.rect, radius, tk.accent_soft);
  else if (r.hovered) paint.rect_filled(r.rect, radius, tk.control_hover);
  const ui::Rect cell{{left + 22.0f, r.rect.min.y + 2.0f}, {left + 58.0f, r.rect.min.y + 32.0f}};
  tip_image(ui, p, cell, size_factor(p) * 30.0f);
  const std::string size = size_text(p.brush.size);
  const float k9 = 9.0f / ImGui::GetFontSize();
  text_at(ui, {(cell.min.x + cell.max.x) / 2.0f - ImGui::CalcTextSize(size.c_str()).x * k9 / 2.0f, r.rect.max.y - 11.0f}, 9.0f,
          tk.text_faint, size);
  // The stroke takes what is left after 140 kept for the name and gaps, within 60 to 170. With no
  // indent, a row 300 wide gives 300 - 58 - 140 = 102, while one 400 wide would give 202 and is
  // held at 170.
  const float sw = std::round(std::clamp(r.rect.max.x - cell.max.x - 140.0f, 60.0f, 170.0f));
  // The width is part of the texture's name, so the same preset drawn at two widths does not share
  // one entry.
  const brush_preview::Handle stroke = brush_preview::stroke_texture(
      ui.ctx(), "brushes-stroke-" + std::to_string(int(sw)) + ":" + p.name, p.brush, std::uint32_t(sw), 36, ink_of(tk.text));
  if (stroke)
    paint.image_rounded(stroke->id, {{cell.max.x + 8.0f, r.rect.min.y + 4.0f}, {cell.max.x + 8.0f + sw, r.rect.min.y + 40.0f}},
                        {0, 0}, {1, 1}, ui::Color32::opaque(255, 255, 255), 0.0f);
  const float name_x = cell.max.x + 8.0f + sw + 12.0f;
  text_at(ui, {name_x, (r.rect.min.y + r.rect.max.y) / 2.0f - 7.0f}, 12.0f, tk.text, p.name, r.rect.max.x - 4.0f - name_x);
  preset_interactions(ui, r, g, p, true, out);
}

void grid_tile(ui::Ui& ui, const GroupCtx& g, const brush::BrushPreset& p, float k, std::vector<Action>& out) {
  const Tokens tk = Tokens::get(ui.ctx());
  const ui::Response r = ui.allocate({k, k + 6.0f}, ui::Sense::click_and_drag());
  ui.report(r, ui::Role::Button, p.name, is_current(g, p) ? "true" : "false");
  if (!ImGui::IsRectVisible(ImVec2(r.rect.min.x, r.rect.min.y), ImVec2(r.rect.max.x, r.rect.max.y))) return;
  note_layout(ui.ctx(), g.options.id, "preset", p.name, r.rect);
  ui::Painter paint = ui.paint();
  if (is_current(g, p)) {
    paint.rect_filled(r.rect, 3.0f, tk.accent_soft);
    paint.rect_stroke(r.rect, 3.0f, 1.0f, tk.accent);
  } else if (r.hovered) {
    paint.rect_filled(r.rect, 3.0f, tk.control_hover);
  }
  // The tip area is the tile less 14, which leaves room for the size text below. A tile of 52 has
  // an area of 38, and a brush of size 20 is drawn 19 wide in its middle.
  const float side = (k - 14.0f) * size_factor(p);
  const float cy = r.rect.min.y + 4.0f + (k - 14.0f) / 2.0f;
  tip_image(ui, p, {{r.rect.min.x, cy - side / 2.0f}, {r.rect.max.x, cy + side / 2.0f}}, side);
  const std::string size = size_text(p.brush.size);
  const float k9 = 9.5f / ImGui::GetFontSize();
  text_at(ui, {(r.rect.min.x + r.rect.max.x) / 2.0f - ImGui::CalcTextSize(size.c_str()).x * k9 / 2.0f, r.rect.max.y - 12.0f},
          9.5f, tk.text_secondary, size);
  if (r.hovered && ui.ctx().tooltip_due()) ImGui::SetTooltip("%s", p.name.c_str());
  preset_interactions(ui, r, g, p, false, out);
}

// A picker card: the tip, the name and the stroke as the switches say.
void picker_card(ui::Ui& ui, const GroupCtx& g, const brush::BrushPreset& p, float w, float s, std::vector<Action>& out) {
  const Tokens tk = Tokens::get(ui.ctx());
  const BrushesPanelState& st = g.state;
  // With only the tip shown the cards are treated as tiles: they get their own height, and drops
  // go to the left or right instead of above or below.
  const bool tip_only = st.show_tip && !st.show_name && !st.show_stroke;
  // The tip adds height only when no stroke is shown, since it otherwise sits beside the stroke.
  // At scale 1, tip, stroke and name give 40 + 18 = 58, and so do tip and name; with all three
  // switches off the card keeps 18 so that it can still be clicked.
  const float h = tip_only ? 60.0f * s : std::max((st.show_stroke ? 40.0f : 0.0f) + (st.show_name ? 18.0f : 0.0f) +
                                                      (st.show_tip && !st.show_stroke ? 40.0f * s : 0.0f), 18.0f);
  const ui::Response r = ui.allocate({w, h}, ui::Sense::click_and_drag());
  ui.report(r, ui::Role::Button, p.name, is_current(g, p) ? "true" : "false");
  if (!ImGui::IsRectVisible(ImVec2(r.rect.min.x, r.rect.min.y), ImVec2(r.rect.max.x, r.rect.max.y))) return;
  note_layout(ui.ctx(), g.options.id, "preset", p.name, r.rect);
  ui::Painter paint = ui.paint();
  if (is_current(g, p)) paint.rect_filled(r.rect, 3.0f, tk.accent_soft);
  else if (r.hovered) paint.rect_filled(r.rect, 3.0f, tk.control_hover);
  float x = r.rect.min.x + 4.0f;
  if (st.show_tip) {
    const float side = std::min(h, 40.0f * s) - 4.0f;
    tip_image(ui, p, {{x, r.rect.min.y + 2.0f}, {x + side, r.rect.min.y + 2.0f + side}}, side * size_factor(p));
    x += side + 6.0f;
  }
  if (st.show_stroke) {
    // The stroke fills the width the tip leaves. The lower bound of 1 keeps the value valid for
    // the unsigned conversion below when the card is very narrow.
    const float sw = std::max(std::round(r.rect.max.x - x - 4.0f), 1.0f);
    const brush_preview::Handle stroke = brush_preview::stroke_texture(
        ui.ctx(), "brushes-stroke-" + std::to_string(int(sw)) + ":" + p.name, p.brush, std::uint32_t(sw), 36, ink_of(tk.text));
    if (stroke)
      paint.image_rounded(stroke->id, {{x, r.rect.min.y + 2.0f}, {x + sw, r.rect.min.y + 38.0f}}, {0, 0}, {1, 1},
                          ui::Color32::opaque(255, 255, 255), 0.0f);
  }
  if (st.show_name) text_at(ui, {x, r.rect.max.y - 16.0f}, 12.0f, tk.text, p.name, r.rect.max.x - x - 4.0f);
  preset_interactions(ui, r, g, p, !tip_only, out);
}

// Draws presets that stand next to each other with no folder between them, as rows or in columns.
// An empty run returns at once, so draw_nodes can call it before every folder without checking.
void draw_run(ui::Ui& ui, const GroupCtx& g, const std::vector<const brush::BrushPreset*>& run, float indent,
              std::vector<Action>& out) {
  if (run.empty()) return;
  const float avail = ui.available_rect().width();
  // The picker ignores the list view setting and always draws cards.
  if (!g.options.picker && g.state.view == BrushesView::List) {
    for (const brush::BrushPreset* p : run) list_row(ui, g, *p, indent, out);
    return;
  }
  GridLayout lay;
  float gap_x = 3.0f, gap_y = 3.0f, w = g.options.cell;
  if (g.options.picker) {
    lay = picker_layout(avail, indent, g.state.picker_scale, g.state.show_name, g.state.show_stroke, g.state.show_tip);
    gap_x = 1.0f;
    w = lay.width;
  } else {
    lay = grid_layout(avail, indent, g.options.margin, g.options.cell);
  }
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gap_x, gap_y));
  const float x0 = ImGui::GetCursorScreenPos().x;
  // The loop advances by lay.columns, so both layout functions must give at least 1 or it would
  // never end.
  for (std::size_t i = 0; i < run.size(); i += lay.columns) {
    // ImGui puts each new line back at the window's left edge, so the start offset is set again
    // for every line. It is rounded to 1/32: 10.02 becomes 10.03125.
    ImGui::SetCursorScreenPos(ImVec2(x0 + std::round(lay.start * 32.0f) / 32.0f, ImGui::GetCursorScreenPos().y));
    for (std::size_t j = i; j < std::min(run.size(), i + lay.columns); ++j) {
      if (j > i) ImGui::SameLine();
      if (g.options.picker) picker_card(ui, g, *run[j], w, std::max(g.state.picker_scale, 0.15f), out);
      else grid_tile(ui, g, *run[j], g.options.cell, out);
    }
  }
  ImGui::PopStyleVar();
  // Undoes the last line's offset, so the next header starts at the left edge again.
  ImGui::SetCursorScreenPos(ImVec2(x0, ImGui::GetCursorScreenPos().y));
}

// Draws one level of the folder tree and calls itself for open folders. Presets are gathered in
// run and drawn together, because a grid needs all neighbours at once to fill its lines.
void draw_nodes(ui::Ui& ui, const GroupCtx& g, const std::vector<Node>& nodes, std::size_t depth, std::vector<Action>& out) {
  std::vector<const brush::BrushPreset*> run;
  const float indent = 16.0f * float(depth);
  for (const Node& n : nodes) {
    if (!n.is_folder()) {
      run.push_back(n.preset);
      continue;
    }
    // The presets gathered so far go out before the folder's header, which keeps the order of the
    // nodes.
    draw_run(ui, g, run, indent, out);
    run.clear();
    const std::string key = folder_view_key(g.label, n.path);
    // collapsed lists only closed folders, so a new folder starts open. A search opens everything
    // without touching that list, and the old view returns when the search is cleared.
    const bool open = g.searching || std::find(g.state.collapsed.begin(), g.state.collapsed.end(), key) == g.state.collapsed.end();
    group_header(ui, g, n.path, open, n.count, out);
    // Paths are cut to 32 parts in preset_list, so the deepest folder is drawn at depth 31 and its
    // presets at depth 32; the limit bounds the recursion without hiding them.
    if (open && depth < kMaxDepth) draw_nodes(ui, g, n.children, depth + 1, out);
  }
  draw_run(ui, g, run, indent, out);
}

// The rename bar; true when the rename ended this frame.
bool rename_bar(ui::Ui& ui, BrushesPanelState& state, std::vector<Action>& out) {
  // This refers into state.rename, which therefore has to stay set until the function returns; the
  // caller resets it.
  RenameState& r = *state.rename;
  if (r.text.empty()) r.text = r.folder.empty() ? r.name : r.folder.back();
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_secondary));
  ImGui::TextUnformatted(std::string(i18n::t(r.is_group ? "Group name" : "Brush name")).c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(ui.available_rect().width() - 140.0f, 60.0f));
  const ui::Response f = ui.text_edit("##brush-rename", r.text);
  // Gives the field the keyboard as soon as the bar appears. The frame in which it loses focus is
  // left out, so that Enter or a click on a button can be handled first.
  if (!f.has_focus && !f.lost_focus) ui.ctx().request_focus(f.id);
  ImGui::SameLine();
  const bool ok = ImGui::Button(std::string(i18n::t("OK")).c_str(), ImVec2(52.0f, 0.0f));
  ImGui::SameLine();
  const bool cancel = ImGui::Button(std::string(i18n::t("Cancel")).c_str(), ImVec2(60.0f, 0.0f));
  // Enter ends the edit, so it shows as lost focus together with the key press; Enter pressed
  // elsewhere does not confirm the rename.
  const bool enter = f.lost_focus && ImGui::IsKeyPressed(ImGuiKey_Enter);
  if (ok || enter) {
    out.push_back(Rename{r.name, r.folder, r.text, r.is_group});
    return true;
  }
  return cancel || ImGui::IsKeyPressed(ImGuiKey_Escape);
}

// Draws the dragged item's name in a small window beside the pointer. NoInputs keeps that window
// from taking the hover away from the rows beneath it.
void drag_label(ui::Ui& ui, const ListOptions& options) {
  ui::Context& ctx = ui.ctx();
  BrushDrag& d = drag_state(ctx);
  if (d.kind == BrushDrag::Kind::None) return;
  ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // A group's stored name can be empty, in which case the label shows the words used for that
  // group.
  const std::string text = d.kind == BrushDrag::Kind::Preset ? d.name
                           : d.kind == BrushDrag::Kind::Group ? (d.name.empty() ? std::string("My Brushes") : d.name)
                           : (d.path.empty() ? std::string() : d.path.back());
  const ImVec2 m = ImGui::GetIO().MousePos;
  ImGui::SetNextWindowPos(ImVec2(m.x + 12.0f, m.y + 8.0f));
  const std::string id = "brush-drag-label##" + options.id;
  if (ImGui::Begin(id.c_str(), nullptr,
                   ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoDecoration |
                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
    ui.ctx().fonts().note_text(text);
    ImGui::TextUnformatted(text.c_str());
  }
  // Unlike EndPopup, End must be called whatever Begin returned.
  ImGui::End();
}

}  // namespace

// The tab and the picker use separate ids, so a search, a view or a rename in one does not show in
// the other.
BrushesPanelState& tab_state(ui::Context& ctx) {
  return ctx.memory().temp_or_default<BrushesPanelState>(ui::Id::from_salt("brushes-tab-state"));
}
BrushesPanelState& picker_state(ui::Context& ctx) {
  return ctx.memory().temp_or_default<BrushesPanelState>(ui::Id::from_salt("brush-picker-state"));
}

std::vector<Action> preset_list(ui::Ui& ui, const std::vector<brush::BrushPreset>& presets,
                                const std::optional<std::string>& current, BrushesPanelState& state,
                                const ListOptions& options) {
  std::vector<Action> out;
  if (state.rename) {
    // The Rename action holds its own copies of the names, so the state can be dropped before the
    // action is carried out.
    if (rename_bar(ui, state, out)) state.rename.reset();
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
  }
  const std::string search = unicode::to_lower(utf8::trim_white_space(state.search));
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::BeginChild(options.id.c_str(), ImVec2(std::max(ui.available_rect().width(), 1.0f), options.max_height), false);
  {
    // The rows belong to the scrolled child window.
    ui::Ui inner(ui.ctx(), ImGui::GetCurrentWindow());
    // Shadows the outer ui on purpose: drawing through that one would place the rows in the parent
    // window, outside the scrolled area.
    ui::Ui& ui = inner;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1.0f));
    std::vector<std::pair<std::string, std::vector<std::size_t>>> groups;
    for (std::size_t i = 0; i < presets.size(); ++i) {
      const std::string label = group_label(presets[i]);
      // Groups keep the order in which their labels first appear, and presets of one group need
      // not be adjacent: labels A, B, A give A with 0 and 2, then B with 1.
      auto at = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == label; });
      if (at == groups.end()) at = groups.insert(groups.end(), {label, {}});
      at->second.push_back(i);
    }
    for (const auto& [label, indices] : groups) {
      std::vector<std::size_t> kept;
      // The search looks at the preset's name only, in lower case on both sides; a group whose
      // presets all fail it loses its header too.
      for (std::size_t i : indices)
        if (search.empty() || unicode::to_lower(presets[i].name).find(search) != std::string::npos) kept.push_back(i);
      if (kept.empty()) continue;
      GroupCtx g{current, label, group_name(label, presets), presets, state, options, !search.empty()};
      const bool open = g.searching || std::find(state.collapsed.begin(), state.collapsed.end(), label) == state.collapsed.end();
      group_header(ui, g, {}, open, kept.size(), out);
      if (!open) continue;
      std::vector<Entry> entries;
      for (std::size_t i : kept) {
        std::vector<std::string> folder = presets[i].folder;
        if (folder.size() > kMaxDepth) folder.resize(kMaxDepth);
        // Entries point into presets, so the vector must not change until the list is drawn.
        entries.push_back({std::move(folder), &presets[i]});
      }
      draw_nodes(ui, g, level(std::move(entries), {}), 0, out);
      ImGui::Dummy(ImVec2(0.0f, 2.0f));
    }
    if (presets.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_faint));
      ImGui::TextUnformatted(std::string(i18n::t("No brush presets")).c_str());
      ImGui::PopStyleColor();
    }
    // Drawn after the rows, so a menu that a row opened this frame appears at once, and before
    // EndChild, so that the popup's id matches.
    context_menu(ui, options.id, out);
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
  flush_layout(ui.ctx(), options.id);
  drag_label(ui, options);
  // A released drag ends here, after every target had its look at it.
  if (released_this_frame()) drag_state(ui.ctx()) = BrushDrag{};
  // The collected actions go through view_actions together with the panel state, and what it
  // returns is left for the caller to apply.
  return view_actions(state, std::move(out));
}

void apply(BrevantoApp& app, const std::vector<Action>& actions) {
  // A copy, because the commands run below may change the picked preset while the loop is still
  // going.
  const std::optional<std::string> current = brush_state(*app.session).picked_preset;
  for (auto& [id, params] : commands_for(actions, current)) {
    // A failed command does not stop the ones after it; if several fail, the status line keeps the
    // last message.
    const CommandResult r = app.run(id, std::move(params));
    if (!r) {
      app.ui.status = r.error();
      app.ui.status_is_error = true;
    }
  }
}

void show(BrevantoApp& app, ui::Ui& ui) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  BrushesPanelState& state = tab_state(ctx);
  BrushToolState& brushes = brush_state(*app.session);
  const brush::BrushSettings before = brushes.brush;
  brush::BrushSettings after = before;
  // Size: the slider works on the logarithm of the size, the field on pixels.
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_secondary));
  ImGui::TextUnformatted(std::string(i18n::t("Size")).c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  // Only the slider's position uses this value. A size below 1 or not finite is shown at the left
  // end, yet stays as it is in after until a control is moved.
  float log_size = std::log(std::max(std::isfinite(after.size) ? after.size : 1.0f, 1.0f));
  ImGui::SetNextItemWidth(400.0f);
  // The range is ln 1 = 0 to ln 5000 = 8.517193, which gives small sizes as much travel as large
  // ones. A position of 3.0 is e^3 = 20.09 and stores 20.
  if (ImGui::SliderFloat("##brushes-size", &log_size, 0.0f, 8.517193f, ""))
    after.size = std::clamp(std::round(std::exp(log_size)), 1.0f, 5000.0f);
  ImGui::SameLine();
  // Taken from after, so the field follows the slider within the same frame.
  int px = static_cast<int>(std::round(std::clamp(std::isfinite(after.size) ? after.size : 1.0f, 1.0f, 5000.0f)));
  ImGui::SetNextItemWidth(74.0f);
  if (ImGui::InputInt("px##brushes-size-field", &px, 0, 0)) after.size = float(std::clamp(px, 1, 5000));
  // Called every frame with both states; when no control reported a change, after still equals the
  // copy taken at the start.
  paint_tool::commit_brush(app, ctx, before, after);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // Search and the view switch.
  ImGui::SetNextItemWidth(420.0f);
  ImGui::InputTextWithHint("##brushes-search", std::string(i18n::t("Search Brushes")).c_str(), &state.search);
  ImGui::SameLine();
  if (icons::button_with_icon_size(ui, "align-justify", state.view == BrushesView::List, "List view", 24.0f, 12.0f).clicked)
    state.view = BrushesView::List;
  ImGui::SameLine();
  if (icons::button_with_icon_size(ui, "grid-2x2", state.view == BrushesView::Grid, "Grid view", 24.0f, 12.0f).clicked)
    state.view = BrushesView::Grid;
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  const std::vector<brush::BrushPreset> presets = brushes.brush_presets;  // commands may change the list
  // Copied for the same reason as the presets: preset_list and apply work on one fixed picture of
  // the frame.
  const std::optional<std::string> current = brushes.picked_preset;
  brushes_tab::apply(app, preset_list(ui, presets, current, state, ListOptions{"brush-presets", 400.0f, 52.0f, 20.0f, false}));
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  widgets::hairline(ui);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // The toolbar.
  BrushToolState& now = brush_state(*app.session);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_faint));
  ImGui::TextUnformatted((std::to_string(now.brush_presets.size()) + " presets").c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  // The picked name may belong to a preset that no longer exists, for instance after a delete in
  // the list above, so it is looked up in the present list.
  const bool can_delete = now.picked_preset && std::any_of(now.brush_presets.begin(), now.brush_presets.end(), [&](const auto& p) {
                            return unicode::ascii_equal_ignoring_case(p.name, *now.picked_preset);
                          });
  ImGui::BeginDisabled(!can_delete);
  // can_delete is tested again besides BeginDisabled, because the next line reads picked_preset,
  // which may be empty.
  if (icons::button_with_icon_size(ui, "trash", false, "Delete brush", 24.0f, 12.0f).clicked && can_delete)
    brushes_tab::apply(app, {Delete{*now.picked_preset}});
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (icons::button_with_icon_size(ui, "square-plus", false, "Create new brush from the current settings", 24.0f, 12.0f).clicked) {
    const CommandResult r = app.run("brush.presets.save", json::Object{{"name", brush_panel::new_preset_name(now.brush_presets)}});
    if (!r) app.ui.status = r.error();
  }
  ImGui::SameLine();
  if (icons::button_with_icon_size(ui, "folder-open", false, "Import Brushes\u2026 (.abr)", 24.0f, 12.0f).clicked)
    (void)file_dialog::open_dialog_file(app);
}

}  // namespace brevanto::interface::brushes_tab
