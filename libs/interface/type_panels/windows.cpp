/*
 * Draws the Type Styles and Glyphs windows each frame from the open flags in the shared
 * `TypePanelsUi` state. Each window first asks `appears` whether it has just opened, then hands
 * its header and panel to `window` as a callback that may change those same flags. `open_spelling`
 * draws nothing: it runs the engine command and, on success, puts a new `SpellDialog` in that
 * state.
 */
#include "interface/type_panels/windows.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/i18n/catalog.hpp"
#include "interface/icons/icons.hpp"
#include "interface/not_built.hpp"
#include "interface/tokens.hpp"
#include "interface/type_panels/color_picker.hpp"
#include "interface/type_panels/glyphs.hpp"
#include "interface/type_panels/state.hpp"
#include "interface/type_panels/styles_panel.hpp"
#include "interface/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_panels {

namespace {

void vgap(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// The close button at the right end of a header row; true when clicked.
bool close_button(ui::Ui& ui, float body_width, float row_start) {
  ImGui::SameLine(row_start + body_width - 20.0f, 0.0f);
  return icons::button_with_icon_size(ui, "x", false, "Close", 20.0f, 10.0f).clicked;
}

// One floating window: no title bar, the theme's frame, placed at `place` when it first
// appears and movable after.
template <class Body>
void window(ui::Ui& root, std::string_view name, ui::Vec2 place, bool first, float margin, Body&& body) {
  ui::AreaOptions o;
  // The position is given on the first frame alone; fixing it on every frame would undo the user's
  // drags.
  if (first) o.fixed_pos = place;
  o.movable = true;
  o.frame = true;
  o.focus_on_appearing = false;
  const Tokens tk = Tokens::get(root.ctx());
  // ImGui reads padding and rounding when a window begins, so both are pushed before the area is
  // made. They stay in force during the body, and the pop count below must match the pushes.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, tk.radius_window);
  (void)root.area(ui::Id::from_salt("type-panels-window").with(name), o, body);
  ImGui::PopStyleVar(2);
}

// Whether a window appears this frame (and not the one before): it then takes its default
// place.
bool appears(ui::Context& ctx, std::string_view name, bool open) {
  // `was` refers to the stored flag, so writing it carries this frame's state to the next call.
  // For open values false, true, true, false, true the results are false, true, false, false,
  // true.
  bool& was = ctx.memory().temp_or_default<bool>(ui::Id::from_salt("type-panels-shown").with(name));
  const bool first = open && !was;
  was = open;
  return first;
}

void styles_window(BrevantoApp& app, ui::Ui& root, const ui::Rect& area) {
  TypePanelsUi& s = state(app);
  // Asked before the early return, because a closed frame must be recorded too; otherwise a
  // reopened window would not count as new and would miss its default place.
  const bool first = appears(root.ctx(), "styles", s.styles_open);
  if (!s.styles_open) return;
  // 314 is the 290 body, two margins of 8 and 8 left over at the edge. With an area from 0 to 1200
  // the window starts at 886; in an area 200 wide the sum is -114, and the lower bound puts it at
  // 8.
  const ui::Vec2 place{std::max(area.max.x - 314.0f, area.min.x + 8.0f), area.min.y + 40.0f};
  window(root, "Type Styles", place, first, 8.0f, [&](ui::Ui& ui) {
    const float start = ImGui::GetCursorPosX();
    ImGui::BeginGroup();
    if (widgets::pill_tab(ui, "Character Styles", s.styles_tab == Kind::Character).clicked &&
        s.styles_tab != Kind::Character) {
      s.styles_tab = Kind::Character;
      // Dropped on a real change of tab only; a click on the tab already shown keeps the open
      // options.
      s.style_options.reset();
    }
    ImGui::SameLine(0.0f, 4.0f);
    if (widgets::pill_tab(ui, "Paragraph Styles", s.styles_tab == Kind::Paragraph).clicked &&
        s.styles_tab != Kind::Paragraph) {
      s.styles_tab = Kind::Paragraph;
      s.style_options.reset();
    }
    // The rest of the body is still drawn this frame; the early return above takes effect on the
    // next one.
    if (close_button(ui, 290.0f, start)) s.styles_open = false;
    ImGui::EndGroup();
    widgets::hairline(ui);
    vgap(4.0f);
    ImGui::BeginGroup();
    // A spacer without height that keeps the group at least 290 wide, however narrow the panel's
    // content is.
    ImGui::Dummy(ImVec2(290.0f, 0.0f));
    styles_panel(app, ui, s.styles_tab == Kind::Paragraph);
    ImGui::EndGroup();
  });
}

void glyphs_window(BrevantoApp& app, ui::Ui& root, const ui::Rect& area) {
  TypePanelsUi& s = state(app);
  const bool first = appears(root.ctx(), "glyphs", s.glyphs_open);
  if (!s.glyphs_open) return;
  // The further 372 is this window's 340 body, its two margins and a gap of 16. With a right edge
  // at 1200 it spans 514 to 870, clear of the styles window at 886.
  const ui::Vec2 place{std::max(area.max.x - 314.0f - 372.0f, area.min.x + 8.0f), area.min.y + 40.0f};
  window(root, "Glyphs", place, first, 8.0f, [&](ui::Ui& ui) {
    const float start = ImGui::GetCursorPosX();
    ImGui::BeginGroup();
    widgets::text_item(ui, i18n::t("Glyphs"), 12.0f, Tokens::get(ui.ctx()).text);
    if (close_button(ui, 340.0f, start)) s.glyphs_open = false;
    ImGui::EndGroup();
    widgets::hairline(ui);
    vgap(4.0f);
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(340.0f, 0.0f));
    glyphs_panel(app, ui);
    ImGui::EndGroup();
  });
}

}  // namespace

void windows(BrevantoApp& app, ui::Ui& root) {
  const ui::Rect area = app.canvas_area.value_or(app.canvas_rect);
  // Pickers whose text style went away close first.
  (void)color_picker::prune(app);
  styles_window(app, root, area);
  glyphs_window(app, root, area);
  // Runs after both windows, so a close or tab click made in this frame is already in the state.
  sync_facts(app);
}

CommandResult open_spelling(BrevantoApp& app, bool all_layers) {
  const auto r =
      app.session->execute("edit.checkSpelling", json::Object{{"action", "list"}, {"allLayers", all_layers}});
  if (!r) {
    // Spell checking is the engine's command; without it the window has nothing to walk.
    if (r.error().kind == EngineError::Kind::UnknownCommand) return std::unexpected(not_built("Check Spelling"));
    return std::unexpected(r.error().message());
  }
  SpellDialog d;
  d.all_layers = all_layers;
  // Stored only after the command succeeded, and as a whole new record, so nothing of an earlier
  // session carries over.
  state(app).spelling = std::move(d);
  return json::Value(json::Object{{"dialog", "checkSpelling"}, {"misspellings", json::Array{}}});
}

}  // namespace brevanto::interface::type_panels
