/*
 * Draws each size field as a themed surface with a frameless ImGui editor on top, and changes the
 * stored text only when an edit ends. Until then the unfinished text stays in the context's
 * temporary memory, so code reading ToolOptions sees the last committed value. fields() lines the
 * controls up on one middle line and passes each text its normaliser; chosen() serves the other
 * route, where a picked key fills the same texts and the frame then follows.
 */
#include "interface/tools/crop/crop_size_fields.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/tools/crop/crop_size.hpp"
#include "interface/tools/crop/crop_ui.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::crop_size {

namespace {

constexpr float kFieldWidth = 64.0f, kFieldHeight = 24.0f;

// The next item of the row, vertically centred on the row's middle like the bar's others.
void next_in_row(float mid, float height) {
  // SameLine first returns the cursor to the row and sets its x; only the y is then replaced, for
  // an item of this height.
  ImGui::SameLine(0.0f, 8.0f);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, std::round(mid - height * 0.5f)));
}

}  // namespace

bool places_logged() {
  const logging::AppLogger* l = logging::installed();
  return l != nullptr && l->enabled(logging::Level::Debug, "brevanto_ui::crop");
}

void log_place(ui::Context& ctx, std::string_view what, ui::Rect r) {
  if (!places_logged()) return;
  char place[96];
  std::snprintf(place, sizeof place, " at %d,%d %dx%d", int(std::lround(r.min.x)), int(std::lround(r.min.y)),
                int(std::lround(r.width())), int(std::lround(r.height())));
  const std::string line = std::string(what) + place;
  // One remembered line per control, held by reference so that the assignment below updates the
  // memory. Calls in every frame thus log only a changed place.
  std::string& last = ctx.memory().temp_or_default<std::string>(ui::Id::from_salt("crop-options.placed").with(what));
  if (line == last) return;
  last = line;
  logging::log(logging::Level::Debug, "brevanto_ui::crop", line);
}

bool text_field(ui::Ui& ui, std::string_view id, std::string& stored, std::string_view hint, Normalise normalise) {
  ui::Context& ctx = ui.ctx();
  const std::string label = "##" + std::string(id);
  // ImGui's id includes its current id stack, so fields of the same name in different windows keep
  // separate edits.
  const ui::Id key = ui::Id::from_salt("crop-size.editing").with(std::uint64_t(ImGui::GetID(label.c_str())));
  std::string text = stored;
  // The unfinished edit takes precedence, because `stored` still holds the old value and the typed
  // text is needed in the frame where the focus goes.
  if (const std::string* editing = ctx.memory().get_temp<std::string>(key)) text = *editing;
  // The field's surface, then a frameless editor inset 4 points across and 2 down.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Rect rect{{at.x, at.y}, {at.x + kFieldWidth, at.y + kFieldHeight}};
  const Tokens tk = Tokens::get(ctx);
  ui::Painter paint = ui.paint();
  const float radius = std::min(std::round(tk.radius_control), 255.0f);
  paint.rect_filled(rect, radius, tk.control);
  if (tk.classic == 0) paint.rect_stroke(rect, radius, 1.0f, tk.control_border);
  const std::string shown_hint(i18n::t(hint));
  ctx.fonts().note_text(shown_hint);
  ctx.fonts().note_text(text);
  ImGui::SetCursorScreenPos(ImVec2(at.x + 4.0f, at.y + 2.0f));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  // Centres the text in the 20 points left by the vertical inset: a 13 point font gets 3.5 above
  // and below. A font taller than that gets no padding rather than a negative one.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(0.0f, std::max(0.0f, (kFieldHeight - 4.0f - ImGui::GetFontSize()) * 0.5f)));
  ImGui::SetNextItemWidth(kFieldWidth - 8.0f);
  (void)ImGui::InputTextWithHint(label.c_str(), shown_hint.c_str(), &text);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  // Has to follow the editor directly, as it describes the last item. The rectangle is then
  // widened from the inset editor to the whole field.
  ui::Response r = ui.last_item(ui::Sense::click_only(), true);
  r.rect = rect;
  ui.report(r, ui::Role::TextInput, hint, text);
  if (places_logged()) log_place(ctx, "crop field " + std::string(id), rect);
  // Both states are read before the Dummy below, which becomes ImGui's last item in the editor's
  // place.
  const bool active = ImGui::IsItemActive();
  const bool left = ImGui::IsItemDeactivated();
  // The row keeps its place: the field takes exactly its rectangle.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(kFieldWidth, kFieldHeight));
  if (active) {
    ctx.memory().insert_temp(key, text);
    return false;
  }
  ctx.memory().remove_temp<std::string>(key);
  if (!left) return false;
  std::string next = normalise(text, stored);
  // Compared after normalising, so retyping "5" over "5 in" is no change.
  if (next == stored) return false;
  stored = std::move(next);
  logging::log(logging::Level::Debug, "brevanto_ui::crop", "crop field " + std::string(id) + ": " + stored);
  return true;
}

bool fields(ToolOptions& o, ui::Ui& ui) {
  // The row's middle: where the first field is placed by the caller.
  const float mid = ImGui::GetCursorScreenPos().y + kFieldHeight * 0.5f;
  bool changed = text_field(ui, "crop-width", o.crop_width, "Width", normalize_length);
  next_in_row(mid, 22.0f);
  // The texts are swapped whole, units included: "4 in" and "6 cm" become "6 cm" and "4 in". Under
  // another ratio choice a click does nothing.
  if (icons::button_with_icon_size(ui, "arrow-left-right", false, "Swaps height and width", 22.0f, 11.0f).clicked &&
      o.crop_ratio == "whr") {
    std::swap(o.crop_width, o.crop_height);
    changed = true;
  }
  next_in_row(mid, kFieldHeight);
  // The field is called before `|| changed` is looked at; the other way round, an earlier change
  // would skip drawing it for a frame.
  changed = text_field(ui, "crop-height", o.crop_height, "Height", normalize_length) || changed;
  next_in_row(mid, kFieldHeight);
  changed = text_field(ui, "crop-resolution", o.crop_resolution, "Resolution", normalize_resolution) || changed;
  next_in_row(mid, kFieldHeight);
  static const std::vector<std::pair<std::string, std::string_view>> kUnits{{"px/in", "px/in"}, {"px/cm", "px/cm"}};
  // The dropdown edits a copy, because set_resolution_unit needs the old unit to convert the
  // number; with the new one already stored it would return at once.
  std::string unit = o.crop_resolution_unit;
  if (!widgets::dropdown_with(ui, "crop-resolution-unit", unit, kUnits, false, 64.0f).changes.empty()) {
    set_resolution_unit(o, unit);
    changed = true;
  }
  return changed;
}

void chosen(BrevantoApp& app) {
  ToolOptions& o = app.ui.tool_options;
  std::optional<std::array<double, 3>> document;
  if (const DocState* st = app.session->active_state())
    document = std::array<double, 3>{double(st->doc->width), double(st->doc->height), double(st->doc->resolution)};
  // Expanding comes first, so that the ratio is applied from the filled size fields and not from a
  // preset key. Without an active document `document` is empty.
  expand_choice(o, document);
  crop_ui::apply_ratio(app);
}

}  // namespace brevanto::interface::crop_size
