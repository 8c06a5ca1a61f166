// The generic filter dialog (see filter_form.hpp).
#include "interface/filter_dialog/filter_form.hpp"

#include <string>

#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "interface/app.hpp"

namespace brevanto::interface::filter_dialog {

std::optional<json::Object> form_record(std::string_view id) {
  const CommandSpec* spec = find(id);
  // The rows of the Filter menu's families (Filter › Blur …); the commands at the menu's
  // top (Liquify, the Filter Gallery, the lens corrections) have workspaces of their own.
  if (spec == nullptr || spec->schema == nullptr || spec->menu.size() < 2 || spec->menu.front() != "Filter" ||
      !spec->label.ends_with("\u2026"))
    return std::nullopt;
  json::Object record{{"__command", std::string(id)},
                      {"__label", std::string(spec->label)},
                      {"__form", true},
                      {"__filter", true},
                      {"__preview", true}};
  json::Object choices;
  bool any = false;
  for (const commands::ParamField& f : spec->schema->fields) {
    if (f.default_text.empty() || f.required || f.optional) continue;
    auto value = json::parse(f.default_text);
    if (!value) continue;
    // A number field drags as a decimal even when its default is whole.
    if (f.kind == commands::ParamField::Kind::Number)
      if (const json::Number* n = value->if_number()) *value = json::Value(n->as_f64());
    if (f.kind == commands::ParamField::Kind::Words) {
      json::Array words;
      for (std::string_view w : f.words) words.emplace_back(std::string(w));
      choices.insert_or_assign(std::string(f.name), json::Value(std::move(words)));
    }
    record.insert_or_assign(std::string(f.name), std::move(*value));
    any = true;
  }
  if (!any) return std::nullopt;
  if (!choices.empty()) record.insert_or_assign("__choices", json::Value(std::move(choices)));
  return record;
}

Intercepted open_form(BrevantoApp& app, std::string_view id, const json::Value& params) {
  const json::Object* given = params.if_object();
  if (given != nullptr && !given->empty()) return std::nullopt;
  if (!params.is_null() && given == nullptr) return std::nullopt;
  std::optional<json::Object> record = form_record(id);
  if (!record) return std::nullopt;
  return json::Value(json::Object{{"dialog", app.ui.open_dialog(DialogKind::Command, std::move(*record))}});
}

}  // namespace brevanto::interface::filter_dialog
