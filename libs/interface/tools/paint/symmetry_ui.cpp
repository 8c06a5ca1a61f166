/*
 * Offers the painting symmetry menu, draws the symmetry's guide lines on the canvas and runs the
 * interactive transform of a preset symmetry. begin copies the document's preset into
 * app.canvas.tools.symmetry, pointer moves and turns that copy, and draw shows it in place of the
 * stored one. track then ends the transform: Enter sends the result through commit as
 * paint.setSymmetry, Escape drops it. Until then the document is unchanged, and both pointer and
 * track discard the transform once valid finds that its surroundings have changed.
 */
#include "interface/tools/paint/symmetry_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/symmetry/symmetry_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/registry/menu_doors.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/tools/vector/paths_panel.hpp"
#include "interface/kit/widgets/placed_fields.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::symmetry_ui {

namespace {

using paint::symmetry::PresetSymmetry;
using paint::symmetry::SymmetryMode;

// One table serves both the menu and commit: `value` is the mode name sent to paint.setSymmetry,
// while `label` is the text shown, after translation.
struct ModeRow {
  SymmetryMode mode;
  std::string_view value, label, icon;
};
constexpr ModeRow kModes[] = {{SymmetryMode::Vertical, "vertical", "Vertical", "symmetry-vertical"},
                              {SymmetryMode::Horizontal, "horizontal", "Horizontal", "symmetry-horizontal"},
                              {SymmetryMode::Dual, "dual", "Dual Axis", "symmetry-dual"},
                              {SymmetryMode::Diagonal, "diagonal", "Diagonal", "symmetry-diagonal"}};

bool painting_tool(Tool t) { return t == Tool::Brush || t == Tool::Pencil || t == Tool::Eraser; }

// Null covers three cases at once: no document state, no symmetry, and a symmetry of another kind,
// such as a path axis. The pointer leads into `st`, so it must not be kept beyond that state.
const PresetSymmetry* preset_of(const DocState* st) {
  if (st == nullptr || !st->symmetry) return nullptr;
  return std::get_if<PresetSymmetry>(&st->symmetry->kind);
}

// Exact comparison is right here, since `initial` is a plain copy of the stored preset: the
// slightest difference means the preset was changed after begin.
bool same(const PresetSymmetry& a, const PresetSymmetry& b) {
  return a.center == b.center && a.rotation == b.rotation && a.mode == b.mode;
}

// The transform holds only while the same document is active, the same tool is chosen,
// can_transform still agrees and the stored preset equals the one begin copied. Switching from the
// Brush to the Pencil is therefore enough to end it, though both are painting tools.
bool valid(const BrevantoApp& app, const canvas::SymmetryTransform& t) {
  const Session& s = *app.session;
  if (!s.active || *s.active != t.document_index || app.ui.tool != t.tool || !can_transform(app)) return false;
  const DocState* st = s.active_state();
  const PresetSymmetry* p = preset_of(st);
  return p != nullptr && same(*p, t.initial) && st->doc == t.document;
}

// The rotation handle: L along the first axis.
std::array<double, 2> handle_of(const PresetSymmetry& p, const Document& doc) {
  // The handle sits at 35 percent of the shorter side, so 280 pixels from the centre in a 1000 by
  // 800 document. The minimum of 1 keeps it off the centre in a tiny one.
  const double L = std::max(0.35 * std::min(double(doc.width), double(doc.height)), 1.0);
  const std::vector<std::array<double, 2>> dirs = p.directions();
  const std::array<double, 2> d = dirs.empty() ? std::array<double, 2>{1.0, 0.0} : dirs.front();
  return {p.center[0] + L * d[0], p.center[1] + L * d[1]};
}

// One row of the menu: a click-sensitive label, reported with its state.
// A menu row; a user's path name is shown as it is, never through the catalogue.
bool row(ui::Ui& ui, std::string_view label, std::string_view icon, bool enabled, bool selected, bool translate = true) {
  const Tokens tk = Tokens::get(ui.ctx());
  const std::string_view shown = translate ? i18n::t(label) : label;
  ImGui::BeginDisabled(!enabled);
  // The ID is hashed from the text with an explicit end, as a string_view need not be
  // null-terminated. Rows with the same text would collide, so a caller whose labels can repeat
  // pushes an ID of its own first.
  ImGui::PushID(shown.data(), shown.data() + shown.size());
  const ui::Response r = ui.allocate({220.0f, 24.0f}, ui::Sense::click_only());
  ImGui::PopID();
  ImGui::EndDisabled();
  ui::Painter p = ui.paint();
  if (selected) p.rect_filled(r.rect, 3.0f, tk.accent_soft);
  else if (r.hovered && enabled) p.rect_filled(r.rect, 3.0f, tk.control_hover);
  float x = r.rect.min.x + 8.0f;
  if (!icon.empty()) {
    icons::paint(p, {{x, r.rect.min.y + 4.0f}, {x + 16.0f, r.rect.min.y + 20.0f}}, icon, tk.icon, 14.0f);
    x += 22.0f;
  }
  const ui::Vec2 ts = ui::Painter::text_size(shown, 13.0f);
  (void)p.text({x, (r.rect.min.y + r.rect.max.y - ts.y) * 0.5f}, shown, 13.0f, enabled ? tk.text : tk.text_faint);
  ui::Response reported = r;
  reported.enabled = enabled;
  ui.report(reported, ui::Role::Button, shown, selected ? "selected" : "");
  // Drawn inside the options bar's frame: the bar logs where its rows went.
  widgets::place_field(ui.ctx(), "Symmetry \u203a " + std::string(label), r.rect);
  return r.clicked && enabled;
}

}  // namespace

// Rotations are in degrees, the two angles in radians. Shift snaps the resulting rotation, not the
// amount turned: from 10 degrees, a turn of 22 gives 32, which snaps to 30. The result may lie
// outside a full turn; the jump of 360 when atan2 passes from pi to -pi is also left in, for
// stored_rotation to fold away.
double rotation_of(double start_rotation, double press_angle, double angle_now, bool shift) {
  double r = start_rotation + (angle_now - press_angle) * 180.0 / std::numbers::pi;
  if (shift) r = std::round(r / 15.0) * 15.0;
  return r;
}

bool acceptable(double x, double y, double rotation) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(rotation) && std::abs(x) <= 1e6 && std::abs(y) <= 1e6;
}

// Folds into 0 up to but not including 360. remainder gives -180 to 180, so 370 becomes 10, and
// 270 becomes -90 and then 270 again. The last test catches a tiny negative value, which rounds to
// exactly 360 when 360 is added.
double stored_rotation(double r) {
  double out = std::remainder(r, 360.0);
  if (out < 0.0) out += 360.0;
  return out >= 360.0 ? 0.0 : out;
}

// Besides gating begin and the menu row, this is asked again by valid, so a dialog or a canvas
// drag that starts during a transform makes the next pointer or track call discard it. An unset
// job_in_view counts as no job.
bool can_transform(const BrevantoApp& app) {
  if (!painting_tool(app.ui.tool) || app.canvas.tools.drag) return false;
  if (preset_of(app.session->active_state()) == nullptr) return false;
  if (app.ui.transform || !app.ui.dialogs.empty()) return false;
  if (app.seams.job_in_view && app.seams.job_in_view(const_cast<BrevantoApp&>(app))) return false;
  return true;
}

// The rows that carry the symmetry tool's trait; nothing for the others.
std::optional<bool> is_enabled(const BrevantoApp& app, std::string_view id) {
  const ui_commands::CommandRow* row = ui_commands::find_row(id);
  if (row == nullptr || !row->has(ui_commands::kSymmetryTool)) return std::nullopt;
  return can_transform(app);
}

// Returns the error text, or nullopt on success. `initial` stays as the reference that valid
// compares with, and only `current` is edited.
std::optional<std::string> begin(BrevantoApp& app) {
  if (!can_transform(app)) return std::string("no preset symmetry available to transform");
  const DocState* st = app.session->active_state();
  const PresetSymmetry* p = preset_of(st);
  if (p == nullptr) return std::string("no preset symmetry");
  canvas::SymmetryTransform t;
  t.initial = t.current = *p;
  t.document = st->doc;
  t.document_index = *app.session->active;
  t.tool = app.ui.tool;
  app.canvas.tools.symmetry = std::move(t);
  return std::nullopt;
}

// True means the event is used up. An open transform takes every event, even a press that misses
// both handles, so no stroke starts beneath it; with none open, or one just discarded, the event
// is left to others.
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m) {
  std::optional<canvas::SymmetryTransform>& open = app.canvas.tools.symmetry;
  if (!open) return false;
  if (!valid(app, *open)) {
    open.reset();
    return false;
  }
  canvas::SymmetryTransform& t = *open;
  const std::optional<canvas::ViewXform> view = canvas::ViewXform::active(app);
  // The view's scale is the zoom over the display scale: handles are hit within 8 points.
  const double zoom_over_scale = view ? double(view->scale) : 1.0;
  // Turns the 8 points into document pixels: 4 at a scale of 2, 16 at 0.5. The floor of 0.001
  // keeps a zero scale from dividing.
  const double r = 8.0 / std::max(zoom_over_scale, 0.001);
  const auto& c = t.current.center;
  using Kind = canvas::ToolEvent::Kind;
  if (e.kind == Kind::Press) {
    const std::array<double, 2> h = handle_of(t.current, *t.document);
    // The centre is tested first, so it wins when the view is zoomed out so far that the two hit
    // circles overlap.
    if (std::hypot(e.x - c[0], e.y - c[1]) <= r) {
      t.drag = canvas::SymmetryTransform::Drag::Move;
      t.press = {e.x, e.y};
      t.press_centre = c;
    } else if (std::hypot(e.x - h[0], e.y - h[1]) <= r) {
      t.drag = canvas::SymmetryTransform::Drag::Rotate;
      // For a rotation `press` holds the pointer's angle and the starting rotation, not a position
      // as it does for a move; the drag branch below must read it the same way.
      t.press = {std::atan2(e.y - c[1], e.x - c[0]), t.current.rotation};
      t.press_centre = c;
    } else {
      t.drag = canvas::SymmetryTransform::Drag::Idle;
    }
    return true;
  }
  if (e.kind == Kind::Drag) {
    double x = c[0], y = c[1], rot = t.current.rotation;
    if (t.drag == canvas::SymmetryTransform::Drag::Move) {
      // The centre keeps its offset from the pointer instead of jumping to it: grabbed at x 103
      // with the centre at 100, a drag to 153 gives 150. Working from the press rather than the
      // last event keeps errors from adding up.
      x = e.x + t.press_centre[0] - t.press[0];
      y = e.y + t.press_centre[1] - t.press[1];
    } else if (t.drag == canvas::SymmetryTransform::Drag::Rotate) {
      rot = rotation_of(t.press[1], t.press[0], std::atan2(e.y - c[1], e.x - c[0]), m.shift);
    } else {
      return true;
    }
    // A candidate that fails is dropped whole, so the last good centre and rotation stay.
    if (acceptable(x, y, rot)) {
      t.current.center = {x, y};
      t.current.rotation = stored_rotation(rot);
    }
    return true;
  }
  // Any other kind of event ends the handle's drag but leaves the transform open for further
  // adjustment.
  t.drag = canvas::SymmetryTransform::Drag::Idle;
  return true;
}

void track(BrevantoApp& app, ui::Context& ctx) {
  std::optional<canvas::SymmetryTransform>& open = app.canvas.tools.symmetry;
  if (!open) return;
  if (!valid(app, *open)) {
    open.reset();
    return;
  }
  // With a popup open, Escape and Enter are left to it; otherwise closing a menu would also cancel
  // or commit the transform.
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return;
  if (ctx.input().consume_key(ui::Modifiers::none(), ui::Key::Escape)) {
    open.reset();
    return;
  }
  if (ctx.input().consume_key(ui::Modifiers::none(), ui::Key::Enter)) commit(app);
}

void commit(BrevantoApp& app) {
  // The slot is emptied before the command runs, so the transform is already closed when the
  // preset changes, and a second call finds nothing to send.
  std::optional<canvas::SymmetryTransform> t = std::exchange(app.canvas.tools.symmetry, std::nullopt);
  if (!t) return;
  const PresetSymmetry& p = t->current;
  std::string_view mode = "vertical";
  for (const ModeRow& r : kModes)
    if (r.mode == p.mode) mode = r.value;
  // A candidate is only taken within ±1,000,000, so the centre sent is always in range.
  const double x = std::clamp(p.center[0], -1e6, 1e6), y = std::clamp(p.center[1], -1e6, 1e6);
  (void)app.run("paint.setSymmetry",
                json::Object{{"mode", std::string(mode)},
                             {"center", json::Array{json::Value(x), json::Value(y)}},
                             {"rotation", std::isfinite(p.rotation) ? json::Value(p.rotation) : json::Value(nullptr)}});
}

void menu(BrevantoApp& app, ui::Ui& ui) {
  const DocState* st = app.session->active_state();
  const bool has = st != nullptr && st->symmetry;
  const PresetSymmetry* preset = preset_of(st);
  const ui::Response button =
      icons::button_with_icon_size(ui, "painting-symmetry", has, "Set painting symmetry options", 24.0f, 14.0f);
  widgets::place_field(ui.ctx(), "Painting Symmetry", button.rect);
  if (button.clicked) ImGui::OpenPopup("painting-symmetry-menu");
  if (!ImGui::BeginPopup("painting-symmetry-menu")) return;
  ui::Ui body(ui.ctx(), ImGui::GetCurrentWindow());
  // The choice is only noted while the popup is drawn and run after EndPopup, because a command
  // may change the document state that `st`, `preset` and the path rows are read from.
  std::optional<std::pair<std::string, json::Value>> chosen;
  bool transform = false;
  if (row(body, "Symmetry Off", {}, has && menu_doors::is_enabled(app, "paint.symmetryDisable"), !has))
    chosen = {{"paint.symmetryDisable", json::Object{}}};
  ImGui::Separator();
  // These rows send the mode alone; a centre and rotation are sent only by commit.
  for (const ModeRow& r : kModes)
    if (row(body, r.label, r.icon, menu_doors::is_enabled(app, "paint.setSymmetry"), preset != nullptr && preset->mode == r.mode))
      chosen = {{"paint.setSymmetry", json::Object{{"mode", std::string(r.value)}}}};
  // The document's paths as mirror axes: the saved paths, the Work Path, the active layer's
  // shape path or vector mask.
  if (st != nullptr) {
    const std::vector<paths_panel::PathEntry> paths = paths_panel::path_rows(*st->doc, st->active_layer);
    const SymmetryAxis* axis = st->symmetry ? std::get_if<SymmetryAxis>(&st->symmetry->kind) : nullptr;
    if (!paths.empty()) ImGui::Separator();
    const bool enabled = menu_doors::is_enabled(app, "paint.symmetryFromPath");
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const paths_panel::PathEntry& e = paths[i];
      // The key, not the shown name, is what the command receives and what the axis's source is
      // compared with to mark the current row.
      const std::string key = paths_panel::row_key(e);
      const bool work = e.kind == paths_panel::PathEntryKind::WorkPath;
      // Two paths can bear the same name, so the index keeps their row IDs apart.
      ImGui::PushID(int(i));
      if (row(body, work ? std::string_view("Work Path") : std::string_view(e.name), {}, enabled,
              axis != nullptr && axis->source == key, work))
        chosen = {{"paint.symmetryFromPath", json::Object{{"name", key}}}};
      ImGui::PopID();
    }
  }
  ImGui::Separator();
  if (row(body, "Transform Symmetry", {}, can_transform(app), false)) transform = true;
  // These rows are drawn by hand and, unlike ImGui's own menu items, do not close the popup when
  // clicked.
  if (chosen || transform) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  if (chosen) (void)app.run(chosen->first, std::move(chosen->second));
  if (transform) {
    const CommandResult r = menu_doors::invoke(app, ui.ctx(), "ui.symmetryTransform", json::Object{});
    if (!r) {
      app.ui.status = r.error();
      app.ui.status_is_error = true;
    }
  }
}

void draw(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& view) {
  const DocState* st = app.session->active_state();
  const std::optional<canvas::SymmetryTransform>& open = app.canvas.tools.symmetry;
  if (st == nullptr || (!painting_tool(app.ui.tool) && !open)) return;
  // A transform opened on another document is not shown over this one, which then gets its own
  // stored preset.
  const bool transforming = open && open->document == st->doc;
  const PresetSymmetry* shown = transforming ? &open->current : preset_of(st);
  if (shown == nullptr) return;
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Painter p = ui.paint();
  auto at = [&](const std::array<double, 2>& d) {
    const std::array<float, 2> s = view.to_screen({float(d[0]), float(d[1])});
    return ui::Vec2{s[0], s[1]};
  };
  for (const paint::symmetry::Segment& s : shown->segments(st->doc->width, st->doc->height))
    p.line(at(s.from), at(s.to), 1.0f, tk.accent);
  if (!transforming) return;
  const ui::Vec2 c = at(shown->center);
  // pointer hit-tests the same handle_of position, so the handle is grabbed where it is drawn.
  const ui::Vec2 h = at(handle_of(*shown, *st->doc));
  p.line(c, h, 1.0f, tk.accent);
  p.rect_filled({{c.x - 3.0f, c.y - 3.0f}, {c.x + 3.0f, c.y + 3.0f}}, 0.0f, tk.accent);
  p.rect_stroke({{c.x - 3.0f, c.y - 3.0f}, {c.x + 3.0f, c.y + 3.0f}}, 0.0f, 1.0f, tk.accent);
  p.circle_filled(h, 3.0f, tk.accent);
}

}  // namespace brevanto::interface::symmetry_ui
