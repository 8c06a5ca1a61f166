/*
 * Draws the floating brush settings window and supplies helpers that name, group and reset
 * brushes. The window hands its body to the preset tab or to the settings tab. The latter
 * snapshots the session's brush, lets the section list, the section's controls and the reset
 * button edit a working copy, and passes both to commit_brush at the end of the frame. Sections
 * are known by index, which section_switch and section_lock turn into pointers into that copy.
 * Preset commands go through app.run at once, ahead of the commit, and their failures land in the
 * status line.
 */
#include "interface/panels/brush/panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

#include "base/json.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/panels/brush/preview.hpp"
#include "interface/panels/brush/sections.hpp"
#include "interface/panels/brush/tab.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/panels/brush/places.hpp"
#include "interface/tools/paint/brush_commit.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::brush_panel {

namespace {

using brush::BrushSettings;

// Success leaves the status line as it is, so a message already there is not wiped.
void status_of(BrevantoApp& app, const CommandResult& r) {
  if (r) return;
  app.ui.status = r.error();
  app.ui.status_is_error = true;
}

// Folds just A to Z, so "Soft" equals "soft", while the bytes of accented letters must match
// exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void gap(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

void tooltip(ui::Ui& ui, const ui::Response& r, std::string_view text) {
  if (!r.hovered || !ui.ctx().tooltip_due()) return;
  const std::string_view shown = i18n::t(text);
  // The text goes in as an argument with its length: a string_view need not end in a null, and a
  // percent sign in a translation must not be read as a format.
  ImGui::SetTooltip("%.*s", int(shown.size()), shown.data());
}

// The label of a section row, cut with "…" where it would come nearer than 22 points to the
// row's end; whether it was cut.
bool row_label(ui::Painter& p, ui::Vec2 at, float limit, std::string_view name, float size, ui::Color32 c) {
  std::string shown(name);
  bool cut = false;
  // The ellipsis is measured once something has been cut, so a name that just fits stays whole. If
  // nothing fits, the loop stops at an empty string and the ellipsis alone is drawn.
  while (!shown.empty() && at.x + ui::Painter::text_size(shown + (cut ? "\u2026" : ""), size).x > limit) {
    // Drop one UTF-8 character from the end.
    std::size_t end = shown.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(shown[end]) & 0xC0) == 0x80) --end;
    // The index has stepped back over continuation bytes to a lead byte. In "café", five bytes
    // long, it goes from 4 to 3, and both bytes of the last letter are dropped together.
    shown.resize(end);
    cut = true;
  }
  if (cut) shown += "\u2026";
  (void)p.text(at, shown, size, c);
  return cut;
}

// Draws the rows and edits the brush it is given in place: the box flips a section's switch, the
// lock flips its lock, and the row selects the section.
void section_list(BrevantoApp& app, ui::Ui& ui, BrushSettings& b) {
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 1.0f));
  for (std::size_t i = 0; i < brush_sections::kSectionCount; ++i) {
    const std::string_view name = i18n::t(brush_sections::section_name(i));
    // The box and the lock take the pointer before the row under them.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ui::Rect row_rect{{at.x, at.y}, {at.x + 150.0f, at.y + 23.0f}};
    // The same clamp as in settings_tab, so that a stored index above 12 highlights the section
    // whose controls are shown.
    const bool selected = i == std::min<std::size_t>(app.ui.brush_section, 12);
    // Logged under the untranslated name, so that the entry reads the same in whichever language
    // the interface runs.
    brush_places::log_place(ui.ctx(), "window section \"" + std::string(brush_sections::section_name(i)) + "\"", row_rect);
    ui::Painter p = ui.paint();
    const float radius = std::min(tk.radius_control, 255.0f);
    // Tested by rectangle because the row's own item is laid out after the box and the lock, while
    // the background has to be painted before them.
    const bool row_hovered = ImGui::IsMouseHoveringRect(at, ImVec2(row_rect.max.x, row_rect.max.y)) &&
                             ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (selected)
      p.rect_filled(row_rect, radius, tk.accent_soft);
    else if (row_hovered)
      p.rect_filled(row_rect, radius, tk.control_hover);
    // Null where a section has no switch (0 and 11) or no lock (0), so both pointers are tested
    // before use.
    bool* on = section_switch(b, i);
    bool* lock = section_lock(b, i);
    const float mid = (row_rect.min.y + row_rect.max.y) * 0.5f;
    bool box_clicked = false, lock_clicked = false;
    if (on != nullptr) {
      // A 13 point square centred 12 points into the row: it spans 5.5 to 18.5, clear of the
      // label, which starts at 26.
      const ui::Rect box{{row_rect.min.x + 12.0f - 6.5f, mid - 6.5f}, {row_rect.min.x + 12.0f + 6.5f, mid + 6.5f}};
      const ui::Response br = ui.interact(box, ui::Id::from_salt("brush-sec-box").with(std::uint64_t(i)),
                                          ui::Sense::click_only());
      ui.report(br, ui::Role::CheckBox, i18n::fmt(i18n::t("Enable {name}"), {{"name", std::string(name)}}),
                *on ? "true" : "false");
      if (*on) {
        p.rect_filled(box, 2.0f, tk.accent);
        const ui::Color32 white = ui::Color32::opaque(255, 255, 255);
        const ui::Vec2 a{box.min.x + 3.0f, mid + 0.5f}, m{(box.min.x + box.max.x) * 0.5f - 1.0f, box.max.y - 3.5f},
            e{box.max.x - 3.0f, box.min.y + 3.5f};
        p.line(a, m, 1.6f, white);
        p.line(m, e, 1.6f, white);
      } else {
        p.rect_stroke(box, 2.0f, 1.2f, tk.text_secondary);
      }
      if (br.clicked) {
        *on = !*on;
        box_clicked = true;
      }
    }
    // The lambda runs just when the lock exists, which is what lets it dereference the pointer
    // without a test of its own.
    const bool lock_hovered = lock != nullptr && [&] {
      const ui::Rect lr{{row_rect.max.x - 11.0f - 9.0f, mid - 9.0f}, {row_rect.max.x - 11.0f + 9.0f, mid + 9.0f}};
      const ui::Response l = ui.interact(lr, ui::Id::from_salt("brush-sec-lock").with(std::uint64_t(i)),
                                         ui::Sense::click_only());
      const std::string_view tip = *lock ? "Unlock: picking a preset replaces these settings"
                                         : "Lock: keep these settings when picking another preset";
      ui.report(l, ui::Role::Button, i18n::t(tip), *lock ? "locked" : "unlocked");
      tooltip(ui, l, tip);
      // A closed lock stays visible; an open one appears while the pointer is over the row, to
      // keep the list quiet.
      if (*lock || row_hovered || l.hovered)
        icons::paint(p, lr, *lock ? "lock" : "lock-open", *lock ? tk.text : tk.text_secondary, 12.0f);
      if (l.clicked) {
        *lock = !*lock;
        lock_clicked = true;
      }
      return l.hovered;
    }();
    (void)lock_hovered;
    // Back to the row's corner, so that the row's item covers the same rectangle as the box and
    // the lock drawn before it.
    ImGui::SetCursorScreenPos(at);
    ImGui::PushID(int(i));
    const ui::Response row = ui.allocate({150.0f, 23.0f}, ui::Sense::click_only());
    ImGui::PopID();
    const float size = 12.0f;
    // The first row has no box and starts at 6. Row 11 has none either, but keeps the indent so
    // that its label lines up with its neighbours.
    const float x = row.rect.min.x + (i == 0 ? 6.0f : 26.0f);
    const float th = ui::Painter::text_size(name, size).y;
    ui.ctx().fonts().note_text(name);
    // The label ends 22 points before the row's end, at 128 of 150, because the lock's area begins
    // at 130.
    const bool cut = row_label(p, {x, mid - th * 0.5f}, row.rect.max.x - 22.0f, name, size, tk.text);
    ui.report(row, ui::Role::Label, name, selected ? "selected" : "");
    if (cut) tooltip(ui, row, name);
    // A click on the box must not count as one on the row: unticking would be undone at once by
    // the line that turns the section on.
    if (row.clicked && !box_clicked && !lock_clicked) {
      const float px = ImGui::GetIO().MousePos.x;
      // A click on the label also turns the section on, but not off. Beyond 128 points, in the
      // lock's column, it just selects.
      if (on != nullptr && px <= row.rect.max.x - 22.0f) *on = true;
      app.ui.brush_section = std::uint32_t(i);
    } else if (box_clicked || lock_clicked) {
      // Changing a box or a lock selects its section too, so that the controls shown belong to
      // what was changed.
      app.ui.brush_section = std::uint32_t(i);
    }
    if (i == 0) gap(4.0f);
  }
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

void settings_tab(BrevantoApp& app, ui::Ui& ui) {
  const Tokens tk = Tokens::get(ui.ctx());
  BrushToolState& state = brush_state(*app.session);
  // Kept unchanged to the end of the function, where commit_brush needs the brush as it stood
  // before this frame's edits.
  const BrushSettings snapshot = state.brush;
  BrushSettings working = snapshot;
  // Read before the list is drawn, so a section clicked in this frame has its controls shown in
  // the next.
  const std::size_t section = std::min<std::size_t>(app.ui.brush_section, 12);
  section_list(app, ui, working);
  ImGui::SameLine(0.0f, 0.0f);
  {
    const ui::Response sep = ui.allocate({9.0f, 482.0f}, ui::Sense::hover());
    ui.paint().line({sep.rect.min.x + 4.5f, sep.rect.min.y}, {sep.rect.min.x + 4.5f, sep.rect.max.y}, 1.0f,
                    tk.separator);
  }
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::BeginGroup();
  widgets::text_item(ui, i18n::t(brush_sections::section_name(section)), 12.5f, tk.text, true);
  gap(6.0f);
  std::optional<std::string> picked;
  {
    ImGui::PushID("brush-section");
    // The section's index is part of the ids, so equally labelled controls of two sections do not
    // share state, and each section's child window keeps its own scroll position.
    ImGui::PushID(int(section));
    // Taken from the working copy after the list has run, so ticking a box enables the controls in
    // the same frame.
    bool* on = section_switch(working, section);
    if (ImGui::BeginChild("body", ImVec2(350.0f, 450.0f), false, ImGuiWindowFlags_NoBackground)) {
      ui::Ui body(ui.ctx(), ImGui::GetCurrentWindow());
      ImGui::PushItemWidth(336.0f);
      ImGui::BeginGroup();
      // The controls of a section that is switched off stay visible but disabled; a section
      // without a switch is not disabled here.
      ImGui::BeginDisabled(on != nullptr && !*on);
      ImGui::Dummy(ImVec2(336.0f, 0.0f));
      picked = brush_sections::section_body(body, working, section, state.brush_presets, state.picked_preset);
      ImGui::EndDisabled();
      ImGui::EndGroup();
      ImGui::PopItemWidth();
    }
    // The toolkit wants EndChild even when BeginChild returned false, so it stands outside the
    // condition.
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::PopID();
  }
  ImGui::EndGroup();
  // The pick is not copied into the working brush: the command sets it by name, and a failure
  // shows in the status line.
  if (picked) status_of(app, app.run("brush.presets.setCurrent", json::Object{{"name", *picked}}));
  gap(6.0f);
  widgets::hairline(ui);
  gap(6.0f);
  // Remembered because the strip, its buttons and the closing spacer are all placed from this
  // corner.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Painted only: the footer buttons over it take the pointer.
  ui::Response strip;
  strip.rect = {{at.x, at.y}, {at.x + 488.0f, at.y + 76.0f}};
  brush_places::log_place(ui.ctx(), "window strip", strip.rect);
  ui::Painter p = ui.paint();
  p.rect_filled(strip.rect, std::min(tk.radius_control, 255.0f), tk.inset);
  // Drawn from the working copy, so the stroke shows this frame's edits before they are committed.
  const brush_preview::Handle tex = brush_preview::stroke_texture(ui.ctx(), "settings-strip", working, 488, 76,
                                                                  {tk.text.r, tk.text.g, tk.text.b, tk.text.a});
  // Without a texture the plain inset background stays.
  if (tex) p.image_rounded(tex->id, strip.rect, {0, 0}, {1, 1}, ui::Color32::opaque(255, 255, 255), 0.0f);
  ImGui::SetCursorScreenPos(at);
  ImGui::BeginGroup();
  if (icons::button_with_icon_size(ui, "square-plus", false, "Create new brush from these settings", 24.0f, 12.0f)
          .clicked)
    status_of(app, app.run("brush.presets.save", json::Object{{"name", new_preset_name(state.brush_presets)},
                                                               {"brush", brush::to_value(working)}}));
  // Reset touches the working copy alone; the commit at the end carries it to the session like an
  // edit made by hand.
  if (icons::button_with_icon_size(ui, "undo-2", false, "Reset the brush to the defaults", 24.0f, 12.0f).clicked)
    working = reset_brush(working);
  // Fetched again because the commands run above may have changed the presets or the picked name.
  const BrushToolState& now = brush_state(*app.session);
  // A picked name is not enough: its preset may have been removed or renamed since, and then there
  // is nothing to update.
  const bool can_update =
      now.picked_preset && std::ranges::any_of(now.brush_presets, [&](const brush::BrushPreset& pr) {
        return ascii_iequal(pr.name, *now.picked_preset);
      });
  ImGui::BeginDisabled(!can_update);
  if (icons::button_with_icon_size(ui, "check", false, "Update the current brush with these settings", 24.0f, 12.0f)
          .clicked)
    status_of(app, app.run("brush.presets.update", json::Object{{"brush", brush::to_value(working)}}));
  ImGui::EndDisabled();
  ImGui::EndGroup();
  ImGui::SetCursorScreenPos(ImVec2(at.x, strip.rect.max.y));
  // Painting takes up no layout space, and moving the cursor alone does not extend the window, so
  // this empty item makes the strip's width and height count.
  ImGui::Dummy(ImVec2(488.0f, 0.0f));
  // Stands last so that the list, the section's controls and the reset button go into one commit.
  paint_tool::commit_brush(app, ui.ctx(), snapshot, working);
}

// Where the "Brushes" tab lies, logged at debug level when it moves, so that a run can be
// followed and driven from outside.
void log_tab_place(ui::Context& ctx, ImVec2 a, ImVec2 b) {
  brush_places::log_place(ctx, "window tab \"Brushes\"", ui::Rect{{a.x, a.y}, {b.x, b.y}});
}

}  // namespace

// Gives the lowest free number: with "Brush 1" and "Brush 3" present it returns "Brush 2". The
// comparison is exact, so "brush 1" does not block "Brush 1". The loop ends because a finite list
// cannot hold each number.
std::string new_preset_name(const std::vector<brush::BrushPreset>& presets) {
  for (std::uint64_t n = 1;; ++n) {
    std::string name = "Brush " + std::to_string(n);
    if (std::ranges::none_of(presets, [&](const brush::BrushPreset& p) { return p.name == name; })) return name;
  }
}

// Groups come in the order they first appear and hold indexes into the given list, which go stale
// once that list changes. Presets with groups "Dry", none, "Dry" give "Dry" with 0 and 2, then "My
// Brushes" with 1. A preset whose group is really called "My Brushes" joins the ungrouped ones.
std::vector<std::pair<std::string, std::vector<std::size_t>>> grouped_presets(
    const std::vector<brush::BrushPreset>& presets) {
  std::vector<std::pair<std::string, std::vector<std::size_t>>> out;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const std::string key = presets[i].group.empty() ? std::string("My Brushes") : presets[i].group;
    auto at = std::ranges::find(out, key, &std::pair<std::string, std::vector<std::size_t>>::first);
    // The iterator is replaced by the one insert returns, as growing the vector invalidates the
    // old one.
    if (at == out.end()) at = out.insert(out.end(), {key, {}});
    at->second.push_back(i);
  }
  return out;
}

// Starts from a default brush and carries over the colours, the smoothing and the section locks;
// other fields take their default values.
BrushSettings reset_brush(const BrushSettings& working) {
  BrushSettings b;
  b.color = working.color;
  b.background = working.background;
  b.smoothing = working.smoothing;
  b.locks = working.locks;
  return b;
}

// The pointer leads into the given brush and is good for as long as that brush lives. The indexes
// have to keep the order of brush_sections::section_name, or a box would switch another section
// than its label says. Sections 0 and 11 have no switch and give null, as does an index out of
// range.
bool* section_switch(BrushSettings& b, std::size_t i) {
  switch (i) {
    case 1: return &b.shape_dynamics.enabled;
    case 2: return &b.scattering.enabled;
    case 3: return &b.texture.enabled;
    case 4: return &b.dual_brush.enabled;
    case 5: return &b.color_dynamics.enabled;
    case 6: return &b.transfer.enabled;
    case 7: return &b.pose.enabled;
    case 8: return &b.noise;
    case 9: return &b.wet_edges;
    case 10: return &b.build_up;
    case 12: return &b.protect_texture;
    default: return nullptr;
  }
}

// Follows the numbering of section_switch, but 11 does have a lock here, so that row shows a lock
// without a box. Section 0 gives null.
bool* section_lock(BrushSettings& b, std::size_t i) {
  brush::SectionLocks& l = b.locks;
  switch (i) {
    case 1: return &l.shape_dynamics;
    case 2: return &l.scattering;
    case 3: return &l.texture;
    case 4: return &l.dual_brush;
    case 5: return &l.color_dynamics;
    case 6: return &l.transfer;
    case 7: return &l.pose;
    case 8: return &l.noise;
    case 9: return &l.wet_edges;
    case 10: return &l.build_up;
    case 11: return &l.smoothing;
    case 12: return &l.protect_texture;
    default: return nullptr;
  }
}

void window(BrevantoApp& app, ui::Ui& root) {
  ui::Context& ctx = root.ctx();
  // Remembers in the toolkit's memory whether the window was shown in the last frame, so that its
  // opening can be told from its staying open.
  bool& was = ctx.memory().temp_or_default<bool>(ui::Id::from_salt("brush-settings-shown"));
  const bool open = app.ui.panels.brush_settings;
  const bool first = open && !was;
  // Updated before the early return, so that closing clears it and the next opening is placed
  // afresh.
  was = open;
  if (!open) return;
  const Tokens tk = Tokens::get(ctx);
  ui::AreaOptions o;
  if (first) {
    // Without a canvas area the display's width stands in; the height may be 0 because the
    // placement does not read it.
    const ui::Rect a = app.canvas_area ? *app.canvas_area : ui::Rect{{0, 0}, {ImGui::GetIO().DisplaySize.x, 0}};
    // Set in the opening frame alone, so the window can be dragged afterwards. A canvas from 0 to
    // 1600 puts its left edge at 1030; one 500 wide would give -70, so the limit of 8 holds.
    o.fixed_pos = ui::Vec2{std::max(a.max.x - 540.0f - 30.0f, a.min.x + 8.0f), a.min.y + 24.0f};
  }
  o.movable = true;
  o.frame = true;
  o.focus_on_appearing = false;
  bool close = false;
  // Pushed before the area so that they shape the window itself, then popped first thing in its
  // body so that nested windows and controls do not inherit them. The counts there, 2 colours and
  // 3 variables, must match the pushes here.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10.0f, 10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, tk.radius_window);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_toolkit_color(tk.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::to_toolkit_color(tk.separator));
  (void)root.area(ui::Id::from_salt("brush-settings-window"), o, [&](ui::Ui& ui) {
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // Holds the width at 540 for both tabs, so the window does not narrow on a switch; the cursor
    // then returns to the top.
    ImGui::Dummy(ImVec2(540.0f, 0.0f));
    ImGui::SetCursorScreenPos(top);
    if (widgets::pill_tab(ui, "Brush Settings", app.ui.brush_settings_tab == BrushSettingsTab::Settings).clicked)
      app.ui.brush_settings_tab = BrushSettingsTab::Settings;
    ImGui::SameLine();
    if (widgets::pill_tab(ui, "Brushes", app.ui.brush_settings_tab == BrushSettingsTab::Brushes).clicked)
      app.ui.brush_settings_tab = BrushSettingsTab::Brushes;
    // Has to follow the tab directly, as the toolkit gives the rectangle of the last item.
    log_tab_place(ctx, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::SameLine();
    // Placed from the window's corner and not after the tabs, so the 20 point button ends at 540
    // however wide the translated tab names are.
    ImGui::SetCursorScreenPos(ImVec2(top.x + 540.0f - 20.0f, top.y + 2.0f));
    close = icons::button_with_icon_size(ui, "x", false, "Close", 20.0f, 10.0f).clicked;
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 26.0f));
    gap(6.0f);
    widgets::hairline(ui);
    gap(6.0f);
    // Tested after the tabs have been drawn, so a click on one changes the contents in the same
    // frame.
    if (app.ui.brush_settings_tab == BrushSettingsTab::Brushes)
      brushes_tab::show(app, ui);
    else
      settings_tab(app, ui);
  });
  if (close) app.ui.panels.brush_settings = false;
}

}  // namespace brevanto::interface::brush_panel
