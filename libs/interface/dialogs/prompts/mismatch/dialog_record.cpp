/*
 * Merges a kind tag, a label and the caller's values into one record and moves it into a new
 * Command dialog.
 */
#include "interface/dialogs/prompts/mismatch/dialog_record.hpp"

#include <utility>

#include "interface/core/app.hpp"

namespace brevanto::interface::prefs_ui {

std::uint64_t open_kind(BrevantoApp& app, std::string_view kind, std::string_view label, const json::Value& values) {
  json::Object fields{{"__prefsui", json::Value(kind)}, {"__label", json::Value(label)}};
  // Values are merged last, so a "__label" among them replaces the argument; a non-object adds
  // nothing.
  if (const json::Object* v = values.if_object())
    for (const auto& [k, value] : *v) fields.insert_or_assign(k, value);
  return app.ui.open_dialog(DialogKind::Command, std::move(fields));
}

}  // namespace brevanto::interface::prefs_ui
