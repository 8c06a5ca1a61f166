/*
 * Draws the undo history as one list and turns a click into commands that run only after the
 * drawing is finished. The list holds the undo entries followed by the redo stack read from its
 * end, so a row's distance from the current index is also the number of undo or redo steps to it.
 * While drawing, a footer click is recorded as a command name and a row click as a signed step.
 * Both are carried out through the application once the child windows are closed.
 */
#include "interface/panels/history_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/notices.hpp"
#include "interface/panels/shared_ops.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

namespace {

constexpr float kHistoryRow = 24.0f;
constexpr float kHistoryLabel = 12.0f;


// Gives a corner radius that is a whole number from 0 to 255. Infinite, NaN and negative inputs
// become 0, so a bad theme value draws square corners.
float history_radius(float r) { return std::min(std::round(std::isfinite(r) ? std::max(r, 0.0f) : 0.0f), 255.0f); }

// Here `x` is the left edge and `cy` the vertical centre of the text: half the measured height is
// subtracted to get its top.
void history_text(ui::Painter& p, float x, float cy, std::string_view text, ui::Color32 color) {
  const ui::Vec2 size = ui::Painter::text_size(text, kHistoryLabel);
  (void)p.text({x, cy - size.y / 2.0f}, text, kHistoryLabel, color);
}

// A strip of the available width laid out as one item without sensing (a sensing item
// would keep the hover from the buttons laid over it).
ui::Rect history_strip(ui::Ui& ui, float height) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ui.available_rect().width();
  // The dummy item moves the layout cursor past the strip, so whatever is laid over it has to set
  // its own position.
  ImGui::Dummy(ImVec2(width, height));
  return {{at.x, at.y}, {at.x + width, at.y + height}};
}

// The thumbnail is a 28 point square centred in the 38 point strip, which leaves 5 points above
// and below it. A document without layers shows only the frame and the name.
void history_doc_row(BrevantoApp& app, ui::Ui& ui, const Document& doc, const Tokens& tk) {
  const ui::Rect strip = history_strip(ui, 38.0f);
  ui::Painter p = ui.paint();
  const float left = strip.min.x, cy = (strip.min.y + strip.max.y) / 2.0f;
  const ui::Rect thumb{{left + 28.0f, cy - 14.0f}, {left + 56.0f, cy + 14.0f}};
  if (!doc.layers.empty()) {
    widgets::checker(p, thumb, 4.0f);
    const std::uint64_t tex = layer_thumb(app, ui.ctx(), doc, doc.layers.front());
    // A texture id of 0 draws nothing, so the checkerboard painted before it stays visible.
    if (tex != 0) p.image_rounded(tex, thumb, {0.0f, 0.0f}, {1.0f, 1.0f}, ui::Color32::opaque(255, 255, 255), 0.0f);
  }
  // The outline lies outside the thumbnail square.
  p.rect_stroke({{thumb.min.x - 1.0f, thumb.min.y - 1.0f}, {thumb.max.x + 1.0f, thumb.max.y + 1.0f}}, 0.0f, 1.0f,
                tk.separator);
  ui.ctx().fonts().note_text(doc.name);
  history_text(p, left + 64.0f, cy, doc.name, tk.text);
  p.line({strip.min.x, strip.max.y - 0.5f}, {strip.max.x, strip.max.y - 0.5f}, 1.0f,
         tk.separator);
}

struct HistoryButton {
  std::string_view icon, tooltip, command;
};
constexpr std::array<HistoryButton, 3> kHistoryFooter{{
    {"trash", "Delete current state", "history.deleteState"},
    {"scan", "Create new snapshot", ""},
    {"file-plus", "Create new document from current state", "history.newDocument"},
}};

// Returns the command of a clicked button, or nothing, and leaves running it to the caller.
std::optional<std::string_view> history_footer(BrevantoApp& app, ui::Ui& ui, const Tokens& tk) {
  const ui::Rect r = history_strip(ui, 23.0f);
  ui.paint().line({r.min.x - 8.0f, r.min.y + 0.5f}, {r.max.x + 8.0f, r.min.y + 0.5f}, 1.0f, tk.separator);
  std::optional<std::string_view> chosen;
  // Right to left: the first button sits at the right edge.
  float right = r.max.x;
  const float top = r.min.y + 1.0f, bottom = r.min.y + 31.0f;
  for (const HistoryButton& f : kHistoryFooter) {
    // `right` is the left edge of the button being placed, then moves 2 points on as a gap. With
    // the strip ending at 200, the buttons start at 174, 146 and 118.
    right -= 26.0f;
    ImGui::SetCursorScreenPos(ImVec2(right, (top + bottom) / 2.0f - 13.0f));
    right -= 2.0f;
    // An entry with an empty command is drawn disabled without asking the session about it.
    const bool enabled = !f.command.empty() && app.session->is_enabled(f.command);
    ImGui::BeginDisabled(!enabled);
    const ui::Response b = icons::button_with_icon_size(ui, f.icon, false, f.tooltip, 26.0f, 14.0f);
    ImGui::EndDisabled();
    if (enabled && b.clicked) chosen = f.command;
  }
  // The buttons moved the cursor, so it is put back under the strip.
  ImGui::SetCursorScreenPos(ImVec2(r.min.x, r.max.y));
  return chosen;
}

}  // namespace

std::string_view history_icon(std::string_view label) {
  // The order decides when a label contains several parts: "Fill Layer" gets "layers" because
  // "Layer" is tested before "Fill". "Deselect" needs its own entry because its lower-case
  // "select" does not match "Select".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kContains{{
      {"Brush", "brush"},
      {"Eraser", "brush"},
      {"Layer", "layers"},
      {"Select", "square-dashed"},
      {"Marquee", "square-dashed"},
      {"Deselect", "square-dashed"},
      {"Lasso", "square-dashed"},
      {"Fill", "paint-bucket"},
  }};
  for (const auto& [part, icon] : kContains)
    if (label.find(part) != std::string_view::npos) return icon;
  return label == "Open" ? "image" : "sliders-horizontal";
}

void history(BrevantoApp& app, ui::Ui& outer, ui::Rect area) {
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  // Clicks are only noted while the rows are drawn. Running a command inside the loop could change
  // the history that this frame is still showing.
  std::optional<std::string_view> command;
  std::int64_t step = 0;
  if (ImGui::BeginChild("history-panel", ImVec2(area.width(), area.height()), false, flags)) {
    ui::Ui ui(outer.ctx(), ImGui::GetCurrentWindow());
    const DocState* st = app.session->active_state();
    if (st == nullptr) {
      empty(ui, "No document");
      // ImGui needs EndChild after every BeginChild, so this early return has to close the window
      // itself.
      ImGui::EndChild();
      return;
    }
    const Tokens tk = Tokens::get(ui.ctx());
    const bool pro = tk.pro != 0;
    std::vector<std::string> rows = st->history.entries();
    // The newest undo entry is the current state; with no entries this is -1 and no row is
    // highlighted.
    const std::int64_t current = std::int64_t(rows.size()) - 1;
    // The stack's last element is the next state to redo, hence the reverse walk. Entries Open,
    // Brush and a stack of Fill, Crop give the rows Open, Brush, Crop, Fill with `current` 1.
    for (auto it = st->history.redo_.rbegin(); it != st->history.redo_.rend(); ++it) rows.push_back(it->label);
    history_doc_row(app, ui, *st->doc, tk);
    const float reserve = pro ? 23.0f + ImGui::GetStyle().ItemSpacing.y : 0.0f;
    const float left_h = ui.available_rect().height() - reserve;
    // The list is at least 40 points tall, except that in the Pro look it yields to the
    // footer, which stays in a short body (the history group at its smallest height).
    // (A child of height 0 would take all the height left: one point at least.)
    const float floor = pro ? std::clamp(left_h, 1.0f, 40.0f) : 40.0f;
    // A height that is not finite falls back to 40. With 25 points left, the Pro look gives a list
    // of 25 and the other look one of 40.
    const float list_h = std::max(std::isfinite(left_h) ? left_h : 40.0f, floor);
    const float width = ui.available_rect().width();
    if (ImGui::BeginChild("history-list", ImVec2(width, list_h), false, ImGuiWindowFlags_NoBackground)) {
      ui::Ui list(outer.ctx(), ImGui::GetCurrentWindow());
      const float row_w = std::max(list.available_rect().width(), 64.0f);
      for (std::int64_t i = 0; i < std::int64_t(rows.size()); ++i) {
        const std::string& label = rows[std::size_t(i)];
        // The row index is the id, since several states may carry the same label.
        ImGui::PushID(int(i));
        const ui::Response r = list.allocate({row_w, kHistoryRow}, ui::Sense::click_only());
        ImGui::PopID();
        ui::Painter p = list.paint();
        // The current row keeps its highlight under the pointer; the hover tint is for the other
        // rows.
        if (i == current) {
          if (pro) p.rect_filled(r.rect, 0.0f, tk.row_selected);
          else p.rect_filled(r.rect, history_radius(tk.radius_control), tk.accent_soft);
        } else if (r.hovered) {
          p.rect_filled(r.rect, 0.0f, widgets::scale_color(tk.control_hover, 0.5f));
        }
        const bool redo = i > current;
        const float cy = (r.rect.min.y + r.rect.max.y) / 2.0f;
        const float cx = r.rect.min.x + 42.0f;
        icons::paint(p, {{cx - 8.0f, cy - 8.0f}, {cx + 8.0f, cy + 8.0f}}, history_icon(label),
                     redo ? tk.text_faint : tk.icon, 12.0f);
        list.ctx().fonts().note_text(label);
        history_text(p, r.rect.min.x + 58.0f, cy, label, redo ? tk.text_faint : tk.text);
        list.report(r, ui::Role::Button, label, i == current ? "current" : redo ? "redo" : "undo");
        // Negative above the current row and positive below it; a click on the current row gives 0
        // and runs nothing.
        if (r.clicked) step = i - current;
      }
      // The list keeps its height when its rows are fewer (the footer stays at the bottom).
      ImGui::Dummy(ImVec2(64.0f, std::max(64.0f - float(rows.size()) * kHistoryRow, 0.0f)));
    }
    ImGui::EndChild();
    if (pro) command = history_footer(app, ui, tk);
  }
  ImGui::EndChild();
  // Nothing runs while a transform or warp session is open.
  if (app.ui.transform) return;
  if (command) {
    const CommandResult r = app.run(*command, json::Object{});
    if (!r) notices::post(app, r.error(), {}, 1);
  }
  // A step of -2 runs "edit.undo" twice. The first failure ends the loop, leaving the history at
  // the state reached so far.
  for (std::int64_t n = 0; n < std::abs(step); ++n)
    if (!app.run(step < 0 ? "edit.undo" : "edit.redo", json::Object{})) break;
}

}  // namespace brevanto::interface::panels
