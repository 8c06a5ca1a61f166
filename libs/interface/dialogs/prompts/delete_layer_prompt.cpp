/*
 * Puts a confirmation between the Layers panel's trash control and "layer.delete". install hooks
 * intercept in; it answers nullopt to leave a command alone, or opens a dialog whose record keeps
 * the document, the selection and the original parameters. body draws that record and updates its
 * "skip" value, and confirm checks that the record still fits the active document before running
 * the command. The choice not to be asked again is kept in the preferences, where the next
 * intercept looks for it.
 */
#include "interface/dialogs/prompts/delete_layer_prompt.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/files/prefs_sync/saving.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::delete_layer_prompt {

namespace {

// Only a boolean true under "skip" turns the question off; a missing entry or a value of another
// type means that the user is still asked.
bool delete_remembered_skip(const Session& s) {
  const auto it = s.prefs->dialogs.find(kRememberKey);
  if (it == s.prefs->dialogs.end()) return false;
  const json::Value* skip = it->second.find("skip");
  return skip != nullptr && skip->if_bool() != nullptr && *skip->if_bool();
}

// Used both to take the snapshot and to compare with it later. The arrays are compared element by
// element, so the order of the ids counts too.
json::Value delete_selected_ids(const DocState& st) {
  json::Array out;
  for (LayerId id : st.selected_layers()) out.emplace_back(id.value);
  return json::Value(std::move(out));
}

CommandResult delete_prompt_failure(std::string_view text) { return std::unexpected(std::string(i18n::t(text))); }

}  // namespace

// Goes by the presence of the key alone, whatever its value.
bool owns(const json::Object& record) { return record.contains("__deleteLayer"); }

Intercepted intercept(BrevantoApp& app, std::string_view id, const json::Value& params) {
  // 1. Only the Layers panel's trash control asks; automation never does.
  const ui_commands::CommandRow* row = ui_commands::find_row(id);
  if (row == nullptr || !row->has(ui_commands::kAsksFromTrash) || app.automation_input || !params.is_object())
    return std::nullopt;
  // The marker must be a boolean true; without it the deletion goes ahead unprompted.
  const json::Value* trash = params.find("__trash");
  if (trash == nullptr || trash->if_bool() == nullptr || !*trash->if_bool()) return std::nullopt;
  // 2, 3.
  const Session& s = *app.session;
  if (delete_remembered_skip(s)) return std::nullopt;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::nullopt;
  // These layers only word the question; the command later receives `params` unchanged. An
  // explicit "layer" number takes precedence over the selection.
  std::vector<LayerId> concerned;
  if (const json::Value* layer = params.find("layer"); layer != nullptr && layer->if_number() != nullptr &&
                                                       layer->if_number()->kind() == json::Number::Kind::PosInt)
    concerned.push_back(LayerId{*layer->if_number()->as_u64()});
  else
    concerned = st->selected_layers();
  if (concerned.empty()) return std::nullopt;
  // 4, 5. At most four names, of the layers that exist.
  std::string names;
  // Counts the names written, not the layers visited, so an id without a layer uses up none of the
  // four places. Six existing layers A to F give "Delete 6 layers? A, B, C, D".
  std::size_t named = 0;
  for (LayerId l : concerned) {
    if (named == 4) break;
    const Layer* layer = st->doc->layer(l);
    if (layer == nullptr) continue;
    if (named++ > 0) names += ", ";
    names += layer->name;
  }
  const std::string message =
      concerned.size() == 1
          ? i18n::fmt(i18n::t("Delete layer \u2018{name}\u2019?"), {{"name", names}})
          : i18n::fmt(i18n::t("Delete {count} layers? {names}"),
                      {{"count", std::to_string(concerned.size())}, {"names", names}});
  // 6, 7. One prompt at a time.
  if (std::any_of(app.ui.dialogs.begin(), app.ui.dialogs.end(), [](const Dialog& d) { return owns(d.fields); }))
    return CommandResult(json::Value(json::Object{{"confirmationPending", true}}));
  // "document" and "selected" are a snapshot that confirm compares with the state at that time,
  // and "params" is kept so that the same request can be run.
  json::Object record{{"__deleteLayer", true},
                      {"__command", "layer.delete"},
                      {"__label", "Delete Layer"},
                      {"message", message},
                      {"document", st->doc->id.value},
                      {"selected", delete_selected_ids(*st)},
                      {"params", params},
                      {"skip", false}};
  const std::uint64_t dialog = app.ui.open_dialog(DialogKind::Command, std::move(record));
  // Includes the new dialog's id, which the answer for an already open prompt above leaves out.
  return CommandResult(json::Value(json::Object{{"dialog", dialog}, {"confirmationPending", true}}));
}

void body(ui::Ui& ui, json::Object& record) {
  const auto m = record.find("message");
  const std::string text = m != record.end() && m->second.if_string() != nullptr
                               ? *m->second.if_string()
                               : std::string(i18n::t("Delete layer?"));
  ui.ctx().fonts().note_text(text);
  // A wrap position of 0 makes ImGui wrap at the window's right edge, so long layer names do not
  // run out of it.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  const auto s = record.find("skip");
  // A missing or non-boolean value reads as unticked, and the line after the checkbox stores a
  // proper boolean again.
  bool skip = s != record.end() && s->second.if_bool() != nullptr && *s->second.if_bool();
  (void)widgets::checkbox(ui, skip, "Don't show again");
  record["skip"] = skip;
}

CommandResult confirm(BrevantoApp& app, const json::Object& record) {
  Session& s = *app.session;
  // 1, 2. The prompt's document and layer selection must still be the active ones.
  const DocState* st = s.active_state();
  if (st == nullptr) return delete_prompt_failure("The document is closed");
  const auto doc = record.find("document");
  const json::Number* n = doc != record.end() ? doc->second.if_number() : nullptr;
  const auto selected = record.find("selected");
  // The number's kind is tested before as_u64 is dereferenced. A changed selection is refused
  // because the question named the layers of the earlier one.
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt || *n->as_u64() != st->doc->id.value ||
      selected == record.end() || selected->second != delete_selected_ids(*st))
    return delete_prompt_failure("The document or selected layers changed. Please request deletion again.");
  // 3.
  const auto command = record.find("__command");
  if (command == record.end() || command->second.if_string() == nullptr) return delete_prompt_failure("Missing delete command");
  // The record's command is only checked; what runs below is the literal "layer.delete".
  if (*command->second.if_string() != "layer.delete") return delete_prompt_failure("Invalid delete command");
  // 4. Past the prompt: run_command, so that it is not asked again.
  const auto params = record.find("params");
  CommandResult r = app.run_command("layer.delete", params != record.end() ? params->second : json::Value());
  // A failed deletion returns before the preference is touched, so the user will be asked again.
  if (!r) return r;
  // 5. "Don't show again" counts only now.
  const auto skip = record.find("skip");
  if (skip != record.end() && skip->second.if_bool() != nullptr && *skip->second.if_bool()) {
    s.edit_prefs([](prefs::Preferences& p) {
      p.dialogs.insert_or_assign(std::string(kRememberKey), json::Value(json::Object{{"skip", true}}));
    });
    // The layer is already gone at this point, so a failed save only sets the status line and the
    // deletion's own result is still returned.
    if (std::expected<void, std::string> saved = prefs_ui::save_preferences(app); !saved) {
      app.ui.status = i18n::fmt(i18n::t("Layer deleted, but confirmation preference could not be saved: {error}"),
                                {{"error", saved.error()}});
      app.ui.status_is_error = true;
    }
  }
  return r;
}

void install(Seams& seams) { seams.delete_layer_prompt = intercept; }

}  // namespace brevanto::interface::delete_layer_prompt
