/*
 * Draws the clone source controls in a single pass and turns edits into commands. Each frame the
 * panel copies the active slot and the overlay settings out of the session, lets the widgets work
 * on local values, and runs a command once a value has changed. Slot selection and the transform
 * reset run on the spot; the other transform edits collect in one pending object sent after the
 * grid, and the overlay settings go last. The slot buttons take their tooltips from
 * clone_slot_tooltip, which reads the same slots.
 */
#include "interface/panels/presets/clone_source/clone_source_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/panels/preset_panels.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::preset_panels {

namespace {
namespace clone_source_panel_impl {

using presets::clone_source::CloneOverlay;
using presets::clone_source::CloneSource;
// The highest slot index. The stored active index and the tooltip's index are both clamped to it
// before they subscript clone_sources, and the slot row loops up to and including it.
constexpr std::size_t kLastSlot = 4;

// The modifier that sets a source, named as this platform's menus name it ("Alt" here, not
// the Command key's glyph).
std::string modifier() { return shortcuts::platform_text("Alt"); }

// A whole number without a sign on zero: 339.6 -> "340", -0.4 -> "0".
std::string whole(double v) {
  // std::round(-0.4) gives -0.0, which would print as "-0"; adding 0.0 makes it a plain zero. A
  // number too long for the buffer is cut at 31 characters.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", std::round(v) + 0.0);
  return buf;
}

// A text at `size` points in an 18 x 18 cell (the grid's labels), left-centred.
void cell_label(ui::Ui& ui, std::string_view text, ui::Vec2 at, ui::Color32 c) {
  ui.ctx().fonts().note_text(text);
  // The measured height centres the text in the cell: a text 14 high in a cell at y = 100 starts
  // at y = 102.
  const ui::Vec2 sz = ui::Painter::text_size(text, 11.5f);
  (void)ui.paint().text({at.x, at.y + (18.0f - sz.y) / 2.0f}, text, 11.5f, c);
}

// The active slot's source line.
std::string source_line(const BrevantoApp& app, const CloneSource& slot) {
  if (!slot.source) return i18n::fmt(i18n::t("Source: not set ({key}-click with Clone Stamp)"), {{"key", modifier()}});
  // The layer is looked up in the active document only. With no document open, or when that
  // document has no such layer, the line falls through to the plain "Source: set".
  if (slot.layer)
    if (const DocState* st = app.session->active_state(); st != nullptr && st->doc)
      if (const Layer* layer = st->doc->layer(*slot.layer)) return "Source: " + st->doc->name + " : " + layer->name;
  return "Source: set";
}

}  // namespace clone_source_panel_impl
}  // namespace

using namespace clone_source_panel_impl;

std::string clone_slot_tooltip(const BrevantoApp& app, std::size_t index) {
  const PresetState& p = presets::state_of(*app.session);
  // The clamp keeps the subscript in range; the number shown is the index as passed, counted from
  // one, so index 1 reads "Clone source 2".
  const CloneSource& slot = p.clone_sources[std::min(index, kLastSlot)];
  const std::string n = std::to_string(index + 1);
  if (!slot.source)
    return i18n::fmt(i18n::t("Clone source {n} ({key}-click with Clone Stamp to set)"), {{"n", n}, {"key", modifier()}});
  return "Clone source " + n + ": " + whole((*slot.source)[0]) + ", " + whole((*slot.source)[1]);
}

void clone_source_panel(BrevantoApp& app, ui::Ui& ui) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  // The session's values as they are at the start of the frame; changes show from the next.
  const PresetState& state = presets::state_of(*app.session);
  const std::size_t active = std::min(state.active_clone_source, kLastSlot);
  // The slot and the overlay are copied, so a command run halfway through the frame cannot change
  // the values that later widgets start from or that the overlay is compared with at the end.
  const CloneSource slot = state.clone_sources[active];
  const CloneOverlay overlay = state.clone_overlay;
  // Takes the result of each command run here, successful or not; report writes the status only
  // for a failure.
  const auto failed = [&](const CommandResult& r) { (void)report(app, r); };

  // 1. The slot row.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
  for (std::size_t i = 0; i <= kLastSlot; ++i) {
    if (i > 0) ImGui::SameLine();
    // The five buttons share one icon, so the pushed index gives each its own ImGui ID scope.
    // Every PushID needs its PopID in the same pass of the loop.
    ImGui::PushID(static_cast<int>(i));
    const ui::Response b =
        icons::button_with_icon_size(ui, "stamp", i == active, clone_slot_tooltip(app, i), 30.0f, 16.0f);
    ImGui::PopID();
    color_dialogs::log_place(ctx, "clone source: slot " + std::to_string(i + 1), b.rect);
    if (state.clone_sources[i].source) {
      // A dot marks a slot that has a source, 6 in from the button's bottom right corner: a button
      // ending at (130, 80) has its dot centred at (124, 74).
      const ui::Vec2 c{b.rect.max.x - 6.0f, b.rect.max.y - 6.0f};
      ui.paint().circle_filled(c, 2.5f, tk.accent);
    }
    // The command counts slots from zero, while the tooltip and the logged name count from one.
    if (b.clicked) failed(app.run("cloneSource.select", json::Value(json::Object{{"index", std::uint64_t(i)}})));
  }
  ImGui::PopStyleVar();
  // 2-3. The source line.
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  widgets::text_item(ui, source_line(app, slot), 11.0f, tk.text_secondary);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));

  // 5. The transform grid: label, field, label, field; 6 across and 4 down between cells.
  std::array<float, 2> offset{0.0f, 0.0f};
  // The offset shown is source minus anchor: source (120, 340) with anchor (100, 300) reads X 20
  // and Y 40. While either is unset, both fields read 0.
  if (slot.source && slot.anchor)
    offset = {static_cast<float>((*slot.source)[0] - (*slot.anchor)[0]),
              static_cast<float>((*slot.source)[1] - (*slot.anchor)[1])};
  float w = static_cast<float>(slot.width), h = static_cast<float>(slot.height);
  float rotation = static_cast<float>(slot.rotation);
  // Holds at most one edit. Each assignment below replaces the whole object, so when two controls
  // report a change in the same frame the later one in the code is sent.
  std::optional<json::Object> pending;
  const ui::Vec2 origin{ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y};
  constexpr float kGapX = 6.0f, kGapY = 4.0f, kRow = 24.0f, kLabel = 18.0f, kButton = 22.0f;
  // Left edges of the four columns: 0, 24, 102 and 156. The third is 48 wide because in the last
  // row it holds two 22-wide buttons with 4 between them, not just a label.
  const std::array<float, 4> col{0.0f, kLabel + kGapX, kLabel + kGapX + 72.0f + kGapX,
                                 kLabel + kGapX + 72.0f + kGapX + 2.0f * kButton + 4.0f + kGapX};
  // Rows are 28 apart (24 plus the gap of 4), so row 2 starts 56 below the origin.
  const auto place = [&](std::size_t c, std::size_t r) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x + col[c], origin.y + float(r) * (kRow + kGapY)));
  };
  // Labels are painted at a computed point instead of being laid out at the cursor; an 18-high
  // cell sits 3 below the top of its 24-high row.
  const auto label_at = [&](std::size_t c, std::size_t r, std::string_view text) {
    cell_label(ui, i18n::t(text), {origin.x + col[c], origin.y + float(r) * (kRow + kGapY) + (kRow - kLabel) / 2.0f},
               tk.text_secondary);
  };
  // Writes the edited number back through `v` and answers whether it changed in this frame.
  const auto field = [&](std::size_t c, std::size_t r, std::string_view key, float& v, widgets::Range range,
                         std::string_view unit, float width) {
    place(c, r);
    return widgets::value_field_box(ui, key, v, range, unit, std::nullopt, width, kRow, 0.0f).changed;
  };
  label_at(0, 0, "X:");
  // The X and Y results are held back because the offset is sent as a pair: changing X from 20 to
  // 25 while Y is 40 sends [25, 40].
  const bool x_changed = field(1, 0, "clone-offset-x", offset[0], {-30000.0f, 30000.0f}, "px", 72.0f);
  label_at(2, 0, "W:");
  if (field(3, 0, "clone-width", w, {-1000.0f, 1000.0f}, "%", 64.0f)) pending = json::Object{{"width", double(w)}};
  label_at(0, 1, "Y:");
  const bool y_changed = field(1, 1, "clone-offset-y", offset[1], {-30000.0f, 30000.0f}, "px", 72.0f);
  label_at(2, 1, "H:");
  if (field(3, 1, "clone-height", h, {-1000.0f, 1000.0f}, "%", 64.0f)) pending = json::Object{{"height", double(h)}};
  // An offset moves the source: without one there is nothing to move.
  if ((x_changed || y_changed) && slot.source)
    pending = json::Object{{"offset", json::Array{double(offset[0]), double(offset[1])}}};
  label_at(0, 2, "A:");
  if (field(1, 2, "clone-rotation", rotation, {-180.0f, 180.0f}, "°", 72.0f))
    pending = json::Object{{"rotation", double(rotation)}};
  place(2, 2);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
  // One down centres the 22-high buttons in the 24-high row.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y + 1.0f));
  if (icons::button_with_icon_size(ui, "arrow-left-right", slot.flip_h, "Flip Horizontal", kButton, 11.0f).clicked)
    pending = json::Object{{"flipH", !slot.flip_h}};
  ImGui::SameLine();
  // Runs at once, so it comes before any pending edit of the same frame.
  if (icons::button_with_icon_size(ui, "rotate-cw", false, "Reset Transform", kButton, 11.0f).clicked)
    failed(app.run("cloneSource.resetTransform", json::Value(json::Object{})));
  place(3, 2);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y + 1.0f));
  if (icons::button_with_icon_size(ui, "scaling", slot.flip_v, "Flip Vertical", kButton, 11.0f).clicked)
    pending = json::Object{{"flipV", !slot.flip_v}};
  ImGui::PopStyleVar();
  // The cells were placed by absolute position, so the cursor is moved below all three rows, 80
  // under the origin (3 x 24 + 2 x 4). The zero-height item then tells ImGui the grid's extent,
  // 220 wide (156 + 64).
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + 3.0f * kRow + 2.0f * kGapY));
  ImGui::Dummy(ImVec2(col[3] + 64.0f, 0.0f));
  // 6. One "cloneSource.set" for the active slot.
  if (pending) failed(app.run("cloneSource.set", json::Value(std::move(*pending))));

  // 7-8. The overlay.
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  widgets::hairline(ui);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // The widgets below write into this copy while `overlay` keeps the starting values, so comparing
  // the two at the end finds a change made by any of them.
  CloneOverlay edit = overlay;
  (void)widgets::checkbox(ui, edit.show, "Show Overlay");
  // An empty item 18 wide indents the row beneath the "Show Overlay" box.
  ImGui::Dummy(ImVec2(18.0f, 0.0f));
  ImGui::SameLine();
  widgets::text_item(ui, i18n::t("Opacity:"), 11.5f, tk.text_secondary);
  ImGui::SameLine();
  (void)widgets::value_field_box(ui, "clone-overlay-opacity", edit.opacity, {0.0f, 100.0f}, "%", std::nullopt, 56.0f,
                                 kRow, 0.0f);
  ImGui::SameLine();
  // Each pair is an untranslated blend word and the translated label shown for it; the command
  // receives the word held in edit.blend.
  const std::vector<std::pair<std::string, std::string>> modes{{"normal", std::string(i18n::t("Normal"))},
                                                               {"darken", std::string(i18n::t("Darken"))},
                                                               {"lighten", std::string(i18n::t("Lighten"))},
                                                               {"difference", std::string(i18n::t("Difference"))}};
  (void)widgets::dropdown_with(ui, "clone-overlay-mode", edit.blend, modes, true, 90.0f);
  ImGui::Dummy(ImVec2(18.0f, 0.0f));
  ImGui::SameLine();
  (void)widgets::checkbox(ui, edit.clipped, "Clipped");
  ImGui::SameLine();
  (void)widgets::checkbox(ui, edit.auto_hide, "Auto Hide");
  ImGui::SameLine();
  (void)widgets::checkbox(ui, edit.invert, "Invert");
  // 9. Any change sends all six settings.
  if (edit != overlay)
    failed(app.run("cloneSource.overlay", json::Value(json::Object{{"show", edit.show},
                                                                   {"opacity", double(edit.opacity)},
                                                                   {"clipped", edit.clipped},
                                                                   {"autoHide", edit.auto_hide},
                                                                   {"invert", edit.invert},
                                                                   {"blend", edit.blend}})));
}

}  // namespace brevanto::interface::preset_panels
