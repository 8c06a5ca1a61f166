/*
 * Draws the two preset dialogs and turns their buttons and OK into commands. Each body reads its
 * state from the JSON fields, lets the widgets change local copies and writes these back at the
 * end of the draw. The manager asks for the names anew each time and runs rename and delete at
 * once, by position in that list. The exchange dialog acts on OK: an export is computed before the
 * save dialog is asked for, while an import runs in a callback once a file is chosen.
 */
#include "interface/dialogs/prefs/presets_ui.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::prefs_ui {

namespace presets_dialogs {

// One command serves three uses: with a kind alone it answers the list of names, with an "action"
// it renames or deletes.
constexpr std::string_view kManagerId = "edit.presets.presetManager";
// Its "action" picks the direction; "kinds" lists what to exchange, and an import also carries the
// file's text as "data".
constexpr std::string_view kExchangeId = "edit.presets.exportImportPresets";

std::string text_or(const json::Object& f, std::string_view key, std::string_view fallback) {
  const auto it = f.find(key);
  return it != f.end() && it->second.if_string() != nullptr ? *it->second.if_string()
                                                            : std::string(fallback);
}
// A boolean field: only the boolean false unticks.
bool ticked(const json::Object& f, std::string_view key) {
  const auto it = f.find(key);
  return it == f.end() || it->second != json::Value(false);
}
// A missing field, a value that is not a number and a number that does not fit an unsigned
// integer, such as -1, all read as position 0.
std::size_t position_or_zero(const json::Object& f, std::string_view key) {
  const auto it = f.find(key);
  const json::Number* n = it != f.end() ? it->second.if_number() : nullptr;
  const std::optional<std::uint64_t> v = n != nullptr ? n->as_u64() : std::nullopt;
  return v ? static_cast<std::size_t>(*v) : 0u;
}

// The names of a kind, or none when the answer is anything but an array of texts.
std::vector<std::string> preset_names(Session& s, const std::string& kind) {
  std::vector<std::string> names;
  const auto r = s.execute(kManagerId, json::Value(json::Object{{"kind", json::Value(kind)}}));
  if (!r) return names;
  // The list is looked up in the answer under the kind's own name, as in {"patterns": [...]}.
  const json::Value* list = r->find(kind);
  if (list == nullptr || list->if_array() == nullptr) return names;
  for (const json::Value& v : *list->if_array()) {
    // One entry that is not text discards the whole list. Skipping it would shift the later names,
    // and rename and delete send the position as the preset's index.
    if (v.if_string() == nullptr) return {};
    names.push_back(*v.if_string());
  }
  return names;
}

// The text is translated in here, so callers pass the English words.
void secondary_label(const Tokens& tk, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_secondary));
  ImGui::TextUnformatted(std::string(i18n::t(text)).c_str());
  ImGui::PopStyleColor();
}

// An empty text counts as blank too, as nothing is found in it.
bool blank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace presets_dialogs

using namespace presets_dialogs;

void presets_body(BrevantoApp& app, ui::Ui& ui, json::Object& f) {
  const Tokens tk = Tokens::get(ui.ctx());
  std::string kind = text_or(f, "kind", "brushes");
  secondary_label(tk, "Preset Type");
  ImGui::SameLine();
  const std::vector<std::pair<std::string, std::string>> kinds{
      {"brushes", std::string(i18n::t("Brushes"))},
      {"customShapes", std::string(i18n::t("Custom Shapes"))},
      {"patterns", std::string(i18n::t("Patterns"))}};
  (void)widgets::dropdown(ui, "preset-kind", kind, kinds, 180.0f);
  // Asked after the drop-down, so a newly chosen kind shows its own presets in the same draw.
  const std::vector<std::string> names = preset_names(*app.session, kind);
  // A kept position may lie past the end of the list, for example after a change to a kind with
  // fewer presets. It is not clamped; listed below turns the buttons off instead.
  std::size_t selected = position_or_zero(f, "selected");
  std::string new_name = text_or(f, "newName", "");
  // The list grows with 22 points a row plus 4 and then scrolls: 5 names take 114 points, 12 would
  // take 268 and are held at 260. An empty list gets 24 for its one line of text.
  ImGui::BeginChild(
      "##preset-list",
      ImVec2(0.0f, names.empty() ? 24.0f : std::min(260.0f, 22.0f * float(names.size()) + 4.0f)),
      false);
  if (names.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_faint));
    ImGui::TextUnformatted(std::string(i18n::t("No presets of this type.")).c_str());
    ImGui::PopStyleColor();
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The toolkit derives an item's identity from its label, so two presets of the same name need
    // the index to tell them apart.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(names[i].c_str(), i == selected)) {
      selected = i;
      // Choosing a preset puts its name in the text field, so a rename starts from the present
      // name.
      new_name = names[i];
    }
    ui.report(ui.last_item(ui::Sense::click_only(), false), ui::Role::Button, names[i]);
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::SetNextItemWidth(200.0f);
  ImGui::InputText("##preset-name", &new_name);
  ui.report(ui.last_item(ui::Sense::click_only(), true), ui::Role::TextInput, i18n::t("Name"), new_name);
  const bool listed = selected < names.size();
  ImGui::SameLine();
  ImGui::BeginDisabled(!listed || blank(new_name));
  // The conditions are tested again beside the click, so the command does not depend on how the
  // button behaves while disabled. The names were read earlier in this draw, so the new name
  // appears at the next one.
  if (widgets::secondary_button(ui, i18n::t("Rename")).clicked && listed && !blank(new_name))
    (void)app.run(kManagerId, json::Value(json::Object{{"action", json::Value("rename")},
                                                       {"kind", json::Value(kind)},
                                                       {"index", json::Value(selected)},
                                                       {"newName", json::Value(new_name)}}));
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(!listed);
  // The position is kept after a delete, so it then points at the preset that followed. Deleting
  // the last of three leaves position 2 in a list of two, and both buttons go grey until another
  // row is chosen.
  if (widgets::secondary_button(ui, i18n::t("Delete")).clicked && listed)
    (void)app.run(kManagerId, json::Value(json::Object{{"action", json::Value("delete")},
                                                       {"kind", json::Value(kind)},
                                                       {"index", json::Value(selected)}}));
  ImGui::EndDisabled();
  if (kind == "brushes") {
    ImGui::SameLine();
    if (widgets::secondary_button(ui, i18n::t("Load…")).clicked)
      (void)file_dialog::open_dialog_file(app);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", std::string(i18n::t("Import brushes (.abr)")).c_str());
  }
  // Written back on every draw, changed or not, which also replaces a missing or mistyped field by
  // its proper form.
  f.insert_or_assign("kind", json::Value(kind));
  f.insert_or_assign("selected", json::Value(selected));
  f.insert_or_assign("newName", json::Value(new_name));
}

void presets_io_body(ui::Ui& ui, json::Object& f) {
  const Tokens tk = Tokens::get(ui.ctx());
  std::string action = text_or(f, "action", "export");
  bool brushes = ticked(f, "brushes"), shapes = ticked(f, "customShapes");
  secondary_label(tk, "Action");
  ImGui::SameLine();
  const std::vector<std::pair<std::string, std::string>> actions{
      {"export", std::string(i18n::t("Export Presets"))},
      {"import", std::string(i18n::t("Import Presets"))}};
  (void)widgets::dropdown(ui, "presets-io", action, actions, 180.0f);
  (void)widgets::checkbox(ui, brushes, "Brushes");
  (void)widgets::checkbox(ui, shapes, "Custom Shapes");
  // The checkboxes and the drop-down changed local copies, so without these writes the choices
  // would be lost at the next draw.
  f.insert_or_assign("brushes", json::Value(brushes));
  f.insert_or_assign("customShapes", json::Value(shapes));
  f.insert_or_assign("action", json::Value(action));
}

CommandResult confirm_presets_io(BrevantoApp& app, const json::Object& f) {
  // With both boxes unticked the array is empty and is still sent; the command decides what that
  // means.
  json::Array kinds;
  if (ticked(f, "brushes")) kinds.emplace_back("brushes");
  if (ticked(f, "customShapes")) kinds.emplace_back("customShapes");
  const auto action = f.find("action");
  // Only the text "import" imports; a missing field or any other value exports.
  if (action != f.end() && action->second == json::Value("import")) {
    // The callback runs after this function has returned, so it holds its own copy of kinds.
    return file_dialog::pick_file_bytes(
        app,
        [kinds](BrevantoApp& a, const std::string& name,
                std::vector<std::uint8_t> bytes) -> CommandResult {
          const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          // The bytes travel as a JSON text, which has to be well-formed UTF-8, so a binary file
          // is refused by name before the command runs.
          if (!utf8::is_well_formed(text)) return std::unexpected(name + " is not a preset file");
          return a.run(kExchangeId,
                       json::Value(json::Object{{"action", json::Value("import")},
                                                {"kinds", json::Value(kinds)},
                                                {"data", json::Value(std::string(text))}}));
        });
  }
  // The export runs before a file is asked for, so a failure is reported without a save dialog,
  // and the file holds the presets as they were at OK.
  const CommandResult exported = app.run(
      kExchangeId,
      json::Value(json::Object{{"action", json::Value("export")}, {"kinds", json::Value(kinds)}}));
  if (!exported) return exported;
  const json::Value* data = exported->find("data");
  // Without "data" in the answer the text written is JSON null. The callback below takes over this
  // text, as it outlives the function.
  std::string bytes = json::write_pretty(data != nullptr ? *data : json::Value());
  return file_dialog::pick_save(
      app, "Presets.qvpresets",
      [bytes = std::move(bytes)](BrevantoApp& a, const std::string& path) -> CommandResult {
        // The writer is a replaceable service and may be unset; calling an empty function would
        // throw.
        if (!a.services.write_file) return std::unexpected(std::string("no writer configured"));
        // A value from the writer is the error message; no value means the file was written.
        if (auto failed = a.services.write_file(path, bytes)) return std::unexpected(*failed);
        a.ui.status = "Exported presets to " + path;
        return json::Value(json::Object{{"path", json::Value(path)}});
      });
}

}  // namespace brevanto::interface::prefs_ui
