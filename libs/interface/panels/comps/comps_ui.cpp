// The Layer Comps panel (comps_ui.hpp): the rows and the footer drawn with the toolkit, the
// decisions taken by comps_model.
#include "interface/panels/comps/comps_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "doc/model/document.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/panels/comps/comps_model.hpp"
#include "interface/kit/tokens.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/memory.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::comps_ui {

namespace {

// The height of the Last Document State row and of each comp row.
constexpr float kRow = 26.0f;
// The rows' and buttons' places as last logged (the toolkit's memory keeps them).
const ui::Id kPlacesId = ui::Id::from_salt("layer-comps-places");

// Builds one line of the places log. Coordinates are cut to whole points, so a shift that stays
// within the same point leaves the text equal and causes no new log entry.
std::string place(std::string_view kind, std::string_view label, const ui::Rect& r) {
  return "\n  " + std::string(kind) + " \"" + std::string(label) + "\" at " + std::to_string(int(r.min.x)) + "," +
         std::to_string(int(r.min.y)) + " " + std::to_string(int(r.width())) + "x" + std::to_string(int(r.height()));
}

// Scales alpha together with the colour components, so the result fades instead of just darkening.
// k has to stay within 0..1, because a product above 255 would wrap in the cast to a byte. At k
// 0.5 a component of 200 becomes 100.
ui::Color32 scaled(ui::Color32 c, float k) {
  const auto m = [k](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * k)); };
  return {m(c.r), m(c.g), m(c.b), m(c.a)};
}

// Centres the text vertically on cy by its measured height; x is the left edge.
void text_mid(ui::Painter& p, float x, float cy, std::string_view text, float size, ui::Color32 color) {
  const ui::Vec2 s = ui::Painter::text_size(text, size);
  (void)p.text({x, cy - s.y / 2.0f}, text, size, color);
}

// The text goes through "%s" because comp comments are user text, and a percent sign in them would
// otherwise be read as a format.
void tooltip(ui::Context& ctx, const std::string& text) {
  if (ctx.tooltip_due()) ImGui::SetTooltip("%s", text.c_str());
}

// Whether the pointer is over `r`, cut to the clip rectangle, with nothing above the panel.
bool over(const ui::Rect& r, const ui::Rect& clip) {
  // A control scrolled partly out of the list reacts only on its visible part. One scrolled out
  // entirely gives an empty or inverted rectangle, which the size test below turns into false.
  const ui::Rect cut = r.intersect(clip);
  return cut.min.x < cut.max.x && cut.min.y < cut.max.y &&
         ImGui::IsMouseHoveringRect(ImVec2(cut.min.x, cut.min.y), ImVec2(cut.max.x, cut.max.y));
}

// The 12-point frame is drawn in either case; an empty `check` leaves it without a mark. Its
// centre lies 14 points from the row's left edge, so it fits inside the 24-point check column.
void check_box(ui::Painter& p, const ui::Rect& row, const Tokens& tk, std::optional<ui::Color32> check) {
  const float cx = row.min.x + 14.0f, cy = row.center().y;
  const ui::Rect box{{cx - 6.0f, cy - 6.0f}, {cx + 6.0f, cy + 6.0f}};
  p.rect_stroke(box, 2.0f, 1.0f, tk.text_faint);
  if (check) icons::paint(p, box, "check", *check, 10.0f);
}

}  // namespace

// Draws the list and the footer in nested child windows, while clicks are gathered in `slot` and
// `clicked`. Both take effect only after the drawing, so every row of a frame shows the same
// document state. A later write to `slot` replaces an earlier one.
void panel(BrevantoApp& app, ui::Ui& outer, ui::Rect area) {
  const Tokens tk = Tokens::get(outer.ctx());
  const DocState* st = app.session->active_state();
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  if (st == nullptr) {
    const std::string none(i18n::t("No document"));
    outer.ctx().fonts().note_text(none);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_faint));
    ImGui::TextUnformatted(none.c_str());
    ImGui::PopStyleColor();
    return;
  }
  // The shared pointer is copied so that this snapshot, and the comp references taken from it in
  // the loop, stay alive for the whole function, even after a command has replaced the session's
  // document.
  const std::shared_ptr<const Document> doc = st->doc;
  // Worked out before the rows are drawn, so Update and Delete act on the comp highlighted in this
  // frame.
  const std::optional<std::uint32_t> current = current_comp(*doc, app.selected_comp);
  std::optional<Command> slot;
  std::optional<std::uint32_t> clicked;
  std::string places;
  bool made_new = false;  // the slot holds the new-comp command
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild("layer-comps-panel", ImVec2(area.width(), area.height()), false, flags)) {
    // The child window needs its own Ui, since `outer` still belongs to the window around it.
    ui::Ui ui(outer.ctx(), ImGui::GetCurrentWindow());
    const float available = ui.available_rect().height();
    // The list takes the available height less 70, between 80 and 320; in a dock group too
    // short for that the list gives way, so that the footer below it stays reachable: below
    // the list come an item gap, 4 points, another gap and the 24-point footer. (A child of
    // height 0 would take all the room, so it keeps at least one point.)
    const float below = 2.0f * ImGui::GetStyle().ItemSpacing.y + 4.0f + 24.0f;
    // With an item spacing of 4, `below` is 36. 300 points available give a list of 230 (300 -
    // 70), while 90 available give 54 (90 - 36), as the minimum of 80 would push the footer out.
    const float height = std::min(std::clamp(available - 70.0f, 80.0f, 320.0f), std::max(1.0f, available - below));
    const float width = ui.available_rect().width();
    if (ImGui::BeginChild("layer-comps-list", ImVec2(width, height), false, ImGuiWindowFlags_NoBackground)) {
      ui::Ui body(outer.ctx(), ImGui::GetCurrentWindow());
      // Without spacing the rows touch, so there are no dead strips between them. The matching pop
      // stands inside the same branch, so the style stack stays balanced when the list is not
      // drawn.
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
      const float row_width = body.available_rect().width();
      ui::Painter p = body.paint();
      const ui::Rect clip = p.clip();
      // The Last Document State row.
      {
        const ui::Response r = body.allocate({row_width, kRow}, ui::Sense::click_only());
        // While no comp is applied, this row carries the highlight and the check mark, and a click
        // on it yields no command because last_state_click needs an applied comp.
        const bool none_applied = !doc->last_applied_comp;
        if (none_applied)
          p.rect_filled(r.rect, 0.0f, tk.row_selected);
        else if (r.hovered)
          p.rect_filled(r.rect, 0.0f, scaled(tk.control_hover, 0.5f));
        check_box(p, r.rect, tk, none_applied ? std::optional(tk.icon) : std::nullopt);
        const std::string label(i18n::t("Last Document State"));
        body.ctx().fonts().note_text(label);
        text_mid(p, r.rect.min.x + 30.0f, r.rect.center().y, label, 12.0f, tk.text_secondary);
        body.report(r, ui::Role::Button, label);
        if (r.clicked)
          if (auto c = last_state_click(*doc)) slot = std::move(c);
        // Half a point above the bottom edge, the one-point line falls wholly inside the row and
        // the next row's fill does not cover half of it.
        p.line({r.rect.min.x, r.rect.max.y - 0.5f}, {r.rect.max.x, r.rect.max.y - 0.5f}, 1.0f, tk.separator);
      }
      if (doc->layer_comps.empty()) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        const std::string hint(
            i18n::t("Capture the visibility, position and style of every layer with + below, then switch between versions."));
        body.ctx().fonts().note_text(hint);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_faint));
        ImGui::TextWrapped("%s", hint.c_str());
        ImGui::PopStyleColor();
      }
      for (const comps::LayerComp& comp : doc->layer_comps) {
        // Ids made within the row are keyed by the comp's id, so comps with equal names stay
        // apart.
        ImGui::PushID(static_cast<int>(comp.id));
        const ui::Response r = body.allocate({row_width, kRow}, ui::Sense::click_only());
        // The row has a single response for its whole width, so a click on a toggle or on the
        // warning is a row click too. This flag keeps such a click from also selecting or applying
        // the comp.
        bool consumed = false;
        const float cy = r.rect.center().y;
        if (current == comp.id)
          p.rect_filled(r.rect, 0.0f, tk.row_selected);
        else if (r.hovered)
          p.rect_filled(r.rect, 0.0f, scaled(tk.control_hover, 0.5f));
        check_box(p, r.rect, tk, doc->last_applied_comp == comp.id ? std::optional(tk.accent) : std::nullopt);
        // The centres lie 22 points apart and the hit squares are 20 wide, which leaves 2 points
        // between neighbours, so one press can hit at most one toggle. The leftmost square ends 68
        // points from the right edge.
        for (const Toggle& t : kToggles) {
          const float cx = r.rect.max.x - t.from_right;
          const ui::Rect hit{{cx - 10.0f, cy - 10.0f}, {cx + 10.0f, cy + 10.0f}};
          const bool flag = flag_of(*doc, comp.id, t.key);
          if (over(hit, clip)) {
            p.rect_filled(hit, 3.0f, tk.control_hover);
            tooltip(body.ctx(), toggle_tooltip(i18n::t(t.label), flag));
            if (r.clicked) {
              slot = toggle_command(comp.id, t.key, flag);
              consumed = true;
            }
          }
          icons::paint(p, hit, t.icon, flag ? tk.icon : scaled(tk.text_faint, 0.45f), 13.0f);
        }
        // Checked against the current document in every frame, so the warning follows layer
        // deletions and undo without any stored state.
        const std::size_t missing = comp.missing_layers(*doc).size();
        float name_x = r.rect.min.x + 30.0f;
        if (missing > 0) {
          const ui::Rect warn{{r.rect.min.x + kWarningAt - 7.0f, cy - 7.0f}, {r.rect.min.x + kWarningAt + 7.0f, cy + 7.0f}};
          icons::paint(p, warn, "triangle-alert", tk.warning, 12.0f);
          if (over(warn, clip)) {
            tooltip(body.ctx(), warning_tooltip(missing));
            if (r.clicked) {
              slot = warning_command();
              consumed = true;
            }
          }
          // The icon spans 30 to 44 points from the left edge, so the name moves from 30 to 48 to
          // clear it.
          name_x += 18.0f;
        }
        if (!comp.name.empty()) {
          body.ctx().fonts().note_text(comp.name);
          // Keeping 80 points free on the right leaves 12 between the name and the outermost
          // toggle. In a row 250 wide the name wraps at 140 points, or at 122 beside a warning;
          // the floor of 20 keeps the width positive in a very narrow panel.
          const float wrap = std::max(r.rect.max.x - 80.0f - name_x, 20.0f);
          ImFont* font = ImGui::GetFont();
          const ImVec2 size = font->CalcTextSizeA(12.0f, FLT_MAX, wrap, comp.name.c_str());
          ImGui::GetWindowDrawList()->AddText(font, 12.0f, ImVec2(name_x, cy - size.y / 2.0f),
                                              ui::to_toolkit_color(tk.text), comp.name.c_str(), nullptr, wrap);
        }
        if (!comp.comment.empty() && r.hovered) tooltip(body.ctx(), comp.comment);
        body.report(r, ui::Role::Button, comp.name);
        places += place("row", comp.name, r.rect);
        // Any unconsumed click selects the comp, wherever it lands in the row. Whether it also
        // applies the comp depends on where the button went down, not where it was released, hence
        // the stored press position.
        if (r.clicked && !consumed) {
          clicked = comp.id;
          if (auto c = row_click(comp.id, ImGui::GetIO().MouseClickedPos[0].x, r.rect.min.x)) slot = std::move(c);
        }
        if (r.double_clicked && !consumed) slot = row_double_click(comp.id);
        p.line({r.rect.min.x, r.rect.max.y - 0.5f}, {r.rect.max.x, r.rect.max.y - 0.5f}, 1.0f, scaled(tk.separator, 0.5f));
        ImGui::PopID();
      }
      ImGui::PopStyleVar();
    }
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // The footer: previous and next on the left; update, new and delete from the right edge.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, 0.0f));
    // Draws one footer button, adds its place to the log text and returns whether it was clicked.
    const auto button = [&](std::string_view icon, std::string_view tip) {
      const ui::Response b = icons::button_with_icon_size(ui, icon, false, tip, 24.0f, 12.0f);
      places += place("button", tip, b.rect);
      return b.clicked;
    };
    if (button("chevrons-left", "Apply previous selected layer comp"))
      if (auto c = previous_click(*doc)) slot = std::move(c);
    ImGui::SameLine();
    if (button("chevrons-right", "Apply next selected layer comp"))
      if (auto c = next_click(*doc)) slot = std::move(c);
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Three 24-point buttons and two 2-point gaps take 76 points: with the right edge at 260 the
    // group starts at 184. In a narrow panel the maximum lets the group follow the Next button
    // instead of covering it.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - 3 * 24.0f - 2 * 2.0f));
    // The three results are collected first, because the buttons are drawn in a different order
    // from the one in which they write the slot.
    const bool update = button("rotate-cw", "Update layer comp (visibility, position and appearance)");
    ImGui::SameLine();
    const bool create = button("file-plus", "Create new layer comp");
    ImGui::SameLine();
    const bool remove = button("trash", "Delete layer comp");
    ImGui::PopStyleVar();
    // The writers' order: delete, new, update.
    if (remove)
      if (auto c = delete_click(current)) slot = std::move(c);
    if (create) slot = new_click();
    made_new = create;
    if (update) {
      if (auto c = update_click(current)) slot = std::move(c);
      made_new = false;
    }
  }
  // The toolkit requires EndChild even when BeginChild returned false, so this call and the one
  // for the list stand outside their branches.
  ImGui::EndChild();
  // The places, logged (debug) when they change, for the program's own tests.
  ui::Memory& memory = outer.ctx().memory();
  const std::string* logged = memory.get_temp<std::string>(kPlacesId);
  if (logged == nullptr || *logged != places) {
    memory.insert_temp(kPlacesId, places);
    logging::log(logging::Level::Debug, "brevanto_ui::comps", "panel" + places);
  }
  // The selection is stored even when the click produced no command, and before any command runs.
  if (clicked) app.selected_comp = clicked;
  if (!slot) return;
  const CommandResult r = app.run(slot->id, slot->params);
  if (!r) {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
  if (made_new) {
    // The state is fetched again because `doc` is still the snapshot from before the command. The
    // selection then moves to the comp which the resulting document names as last applied.
    const DocState* after = app.session->active_state();
    app.selected_comp = after != nullptr ? after->doc->last_applied_comp : std::nullopt;
  }
}

std::span<const ui_panels::PanelDescriptor> panel_descriptors() {
  // Static storage keeps the returned span valid after the call.
  static constexpr ui_panels::PanelDescriptor kPanels[] = {{"layerComps", "Layer Comps", {}, panel}};
  return kPanels;
}

}  // namespace brevanto::interface::comps_ui
