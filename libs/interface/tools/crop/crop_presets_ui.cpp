/*
 * Draws the crop ratio dropdown and the bodies of the two preset dialogs, rebuilding them each
 * frame from the tool options and the preset library. In the dropdown a clicked row only records a
 * pick; once the popup has ended, the pick opens a dialog, applies a preset or writes a built-in
 * choice. The dialog bodies keep their state in the dialog's field object and write it back each
 * frame, which is where confirm reads it. A pick is an index into the option or preset list, so
 * both lists must stay unchanged between drawing and acting.
 */
#include "interface/tools/crop/crop_presets_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/tools/crop/crop_presets.hpp"
#include "interface/tools/crop/crop_size.hpp"
#include "interface/tools/crop/crop_size_fields.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::crop_presets {

namespace {

constexpr float kBoxWidth = 140.0f, kBoxHeight = 24.0f;
// The box and its rows take clicks but not the keyboard: after a pick the crop's keys
// (Enter, Escape, the letters) go to the canvas again.
constexpr ui::Sense kNoFocus{true, false, false};

// The dropdown's places for the end-to-end test ("crop ratio: <what> at ...").
void log_place(ui::Context& ctx, const std::string& what, ImVec2 min, ImVec2 max) {
  crop_size::log_place(ctx, "crop ratio: " + what, ui::Rect{{min.x, min.y}, {max.x, max.y}});
}

// A row for accessibility, with its highlight.
void describe(ui::Ui& ui, const ui::Response& r, const std::string& label, bool highlighted) {
  ui::AccessNode n;
  n.id = r.id;
  n.role = ui::Role::Button;
  n.label = label;
  n.rect = r.rect;
  n.enabled = r.enabled;
  n.selected = highlighted;
  ui.ctx().push_access_node(std::move(n));
}

// One selectable row of the popup; true when clicked.
bool row(ui::Ui& ui, const std::string& shown, bool highlighted, int id) {
  ui.ctx().fonts().note_text(shown);
  // ImGui derives an item's identity from its label, so two presets of one name, or a preset named
  // like a built-in ratio, would clash without the pushed id.
  ImGui::PushID(id);
  // By ImGui's default a clicked Selectable also closes the popup around it, so callers need not
  // close it.
  const bool clicked = ImGui::Selectable(shown.c_str(), highlighted);
  ImGui::PopID();
  // This and the item rectangles below describe the item drawn last, so nothing else may be drawn
  // after the Selectable before them.
  describe(ui, ui.last_item(kNoFocus, false), shown, highlighted);
  if (crop_size::places_logged()) log_place(ui.ctx(), "row " + shown, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  return clicked;
}

// Keeps the order of clicking and does not look at the library; names without a preset are dropped
// later by delete_names.
std::vector<std::string> selected_names(const json::Object& fields) {
  std::vector<std::string> out;
  if (const auto it = fields.find("selected"); it != fields.end())
    if (const json::Array* a = it->second.if_array())
      for (const json::Value& v : *a)
        if (const std::string* s = v.if_string()) out.push_back(*s);
  return out;
}

void new_body(ui::Ui& ui, json::Object& fields) {
  ui::Context& ctx = ui.ctx();
  const auto it = fields.find("name");
  std::string name = it != fields.end() && it->second.if_string() != nullptr ? *it->second.if_string() : std::string();
  const std::string label(i18n::t("Name:"));
  ui.label(label);
  ImGui::SameLine();
  // The first frame gives the field the keyboard with its whole text selected, so that
  // typing replaces the proposed name.
  const ui::Id done = ui::Id::from_salt("crop-preset-new.focused").with(std::uint64_t(ImGui::GetID("##crop-preset-name")));
  // Only the presence of the entry counts. Asking for the focus on every frame would hold the
  // keyboard in this field.
  if (ctx.memory().get_temp<bool>(done) == nullptr) {
    ctx.memory().insert_temp(done, true);
    // Offset 0 means the next widget, so this must stay ahead of the InputText call.
    ImGui::SetKeyboardFocusHere(0);
  }
  ctx.fonts().note_text(name);
  ImGui::SetNextItemWidth(260.0f);
  (void)ImGui::InputText("##crop-preset-name", &name, ImGuiInputTextFlags_AutoSelectAll);
  ui.report(ui.last_item(ui::Sense::click_only(), true), ui::Role::TextInput, label, name);
  // The text is stored untrimmed, as trimming during the edit would swallow a space typed between
  // two words; new_name trims it on confirm.
  fields["name"] = json::Value(name);
}

void delete_body(BrevantoApp& app, ui::Ui& ui, json::Object& fields) {
  ui.label(i18n::t("Select the crop presets to delete:"));
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  std::vector<std::string> selected = selected_names(fields);
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::PushStyleColor(ImGuiCol_Border, ui::to_toolkit_color(tk.control_border));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(2.0f, 2.0f));
  const auto presets = user_presets(app);
  // Each row takes 22 points plus 4 for the padding, kept between 64 and 220: 2 presets give 48
  // and so 64, 5 give 114, and 10 give 224 and so 220, where the list scrolls.
  const float rows = std::max(64.0f, 22.0f * float(presets.size()) + 4.0f);
  ImGui::BeginChild("##crop-preset-delete", ImVec2(0.0f, std::min(220.0f, rows)), true);
  int id = 0;
  for (const auto& [name, f] : presets) {
    // Selection goes by name, so presets that share a name light up and toggle together. A click
    // changes the list during the loop: rows below show it in this frame, rows above in the next.
    const bool on = std::find(selected.begin(), selected.end(), name) != selected.end();
    ui.ctx().fonts().note_text(name);
    ImGui::PushID(id++);
    const bool clicked = ImGui::Selectable(name.c_str(), on, 0, ImVec2(0.0f, 22.0f));
    ImGui::PopID();
    describe(ui, ui.last_item(ui::Sense::click_only(), false), name, on);
    if (clicked) {
      // The modifiers the toolkit saw with the click (Ctrl is the command modifier here).
      const ImGuiIO& io = ImGui::GetIO();
      click_row(selected, name, io.KeyShift || io.KeyCtrl);
    }
  }
  // ImGui wants EndChild whatever BeginChild returned, and the two pops must balance the pushes
  // above.
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  json::Array out;
  for (const std::string& n : selected) out.emplace_back(n);
  // Written even without a click, so after this body has run "selected" is an array of strings.
  fields["selected"] = json::Value(std::move(out));
}

}  // namespace

std::string closed_text(const ToolOptions& o, const std::optional<std::string>& matched) {
  if (matched) return *matched;
  if (o.crop_ratio == "whr" && o.crop_resolution_unit == "px/in")
    for (const crop_size::SizePreset& p : crop_size::kCropSizePresets)
      if (o.crop_width == p.width && o.crop_height == p.height && o.crop_resolution == p.resolution)
        return std::string(i18n::t(p.label));
  const auto options = crop_size::dropdown_options();
  for (const auto& [key, label] : options)
    if (key == o.crop_ratio) return std::string(i18n::t(label));
  // Needs at least one dropdown option, as does options.back() in dropdown.
  return std::string(i18n::t(options[0].second));
}

void click_row(std::vector<std::string>& selected, const std::string& name, bool additive) {
  if (!additive) {
    selected = {name};
    return;
  }
  // From {A, B}, an additive click on B leaves {A} and one on C gives {A, B, C}; a plain click on
  // C gives {C}.
  if (const auto it = std::find(selected.begin(), selected.end(), name); it != selected.end())
    selected.erase(it);
  else
    selected.push_back(name);
}

void dropdown(BrevantoApp& app, ui::Ui& ui) {
  ui::Context& ctx = ui.ctx();
  ToolOptions& o = app.ui.tool_options;
  const auto options = crop_size::dropdown_options();
  const auto presets = user_presets(app);
  // The position is kept instead of the name, so of two presets with the same name only the
  // matching row is highlighted. As in matched, the last match wins.
  std::optional<std::size_t> matched_at;
  for (std::size_t i = 0; i < presets.size(); ++i)
    if (matches(o, presets[i].second)) matched_at = i;
  const std::string shown =
      closed_text(o, matched_at ? std::optional(presets[*matched_at].first) : std::optional<std::string>());
  // The closed box: the themed surface, the text and the chevron.
  const ui::Response box = ui.allocate({kBoxWidth, kBoxHeight}, kNoFocus);
  const Tokens tk = Tokens::get(ctx);
  {
    ui::Painter paint = ui.paint();
    const float radius = std::min(std::round(tk.radius_control), 255.0f);
    paint.rect_filled(box.rect, radius, box.hovered ? tk.control_hover : tk.control);
    if (tk.classic == 0) paint.rect_stroke(box.rect, radius, 1.0f, tk.control_border);
    ctx.fonts().note_text(shown);
    // The right 18 points belong to the chevron, so a long preset name is cut there. Of the box's
    // 140 points, 116 are left for text after the 6 point inset.
    ImGui::PushClipRect(ImVec2(box.rect.min.x, box.rect.min.y), ImVec2(box.rect.max.x - 18.0f, box.rect.max.y), true);
    const ui::Vec2 ts = ui::Painter::text_size(shown, 12.0f);
    paint.text({box.rect.min.x + 6.0f, box.rect.center().y - ts.y / 2.0f}, shown, 12.0f, tk.text);
    ImGui::PopClipRect();
  }
  widgets::chevron_icon(ui, {{box.rect.max.x - 18.0f, box.rect.min.y}, box.rect.max}, tk.text, false);
  ui.report(box, ui::Role::Button, shown);
  log_place(ctx, "box", ImVec2(box.rect.min.x, box.rect.min.y), ImVec2(box.rect.max.x, box.rect.max.y));
  if (box.clicked) ImGui::OpenPopup("crop-ratio-popup");
  // Position and size limits apply to the next window begun, so they must come before BeginPopup.
  // Setting them each frame keeps the popup under the box.
  ImGui::SetNextWindowPos(ImVec2(box.rect.min.x, box.rect.max.y + 2.0f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(kBoxWidth, 0.0f), ImVec2(FLT_MAX, 420.0f));
  // EndPopup may be called only when BeginPopup returned true, hence the early return.
  if (!ImGui::BeginPopup("crop-ratio-popup")) return;
  // The popup is a window of its own: its widgets sense the pointer there.
  ui::Ui pop(ui.ctx(), ImGui::GetCurrentWindow());
  // Only the frame's last click counts.
  enum class Pick { None, Option, Preset, New, Delete };
  Pick pick = Pick::None;
  std::size_t picked = 0;
  int id = 0;
  // Stops one short of the end, because the last option is drawn after the presets: with 5
  // options, 0 to 3 come here and 4 below. A built-in row is highlighted only when no preset
  // matches.
  for (std::size_t i = 0; i + 1 < options.size(); ++i)
    if (row(pop, std::string(i18n::t(options[i].second)), !matched_at && options[i].first == o.crop_ratio, id++))
      pick = Pick::Option, picked = i;
  for (std::size_t i = 0; i < presets.size(); ++i)
    if (row(pop, presets[i].first, matched_at == i, id++)) pick = Pick::Preset, picked = i;
  if (row(pop, std::string(i18n::t(options.back().second)), false, id++)) pick = Pick::Option, picked = options.size() - 1;
  ImGui::Separator();
  // These are the same conditions open_new and open_delete start with, so a row is disabled when
  // its dialog would refuse to open.
  const bool can_new = savable(o).has_value(), can_delete = !presets.empty();
  ImGui::BeginDisabled(!can_new);
  if (row(pop, std::string(i18n::t("New Crop Preset…")), false, id++)) pick = Pick::New;
  ImGui::EndDisabled();
  ImGui::BeginDisabled(!can_delete);
  if (row(pop, std::string(i18n::t("Delete Crop Preset…")), false, id++)) pick = Pick::Delete;
  ImGui::EndDisabled();
  ImGui::EndPopup();
  // Acting only after EndPopup means no row is still being drawn from the options while select
  // replaces them.
  switch (pick) {
    case Pick::None: return;
    case Pick::New: (void)open_new(app); return;
    // The dialog choices return at once, as they leave the ratio unchanged and need no
    // follow_ratio.
    case Pick::Delete: (void)open_delete(app); return;
    case Pick::Option:
      o.crop_ratio = std::string(options[picked].first);
      crop_size::chosen(app);
      break;
    case Pick::Preset:
      // A failure is shown in the status line, and the steps after the switch still run with
      // whatever ratio is then current.
      if (const CommandResult r = select(app, presets[picked].first); !r) {
        app.ui.status = r.error();
        app.ui.status_is_error = true;
      }
      break;
  }
  // Needed for a built-in option. After a preset it repeats what select did, with the same result,
  // since the pair depends only on the ratio text.
  follow_ratio(app.ui.tool_options);
  logging::log(logging::Level::Debug, "brevanto_ui::crop", "crop ratio chosen: " + app.ui.tool_options.crop_ratio);
}

void body(BrevantoApp& app, ui::Ui& ui, json::Object& fields) {
  if (fields.contains("__cropPresetNew")) new_body(ui, fields);
  else if (fields.contains("__cropPresetDelete")) delete_body(app, ui, fields);
}

}  // namespace brevanto::interface::crop_presets
