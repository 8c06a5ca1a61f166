#include "interface/dialogs/command_forms.hpp"

#include <cstdlib>
#include <string>

#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "interface/app.hpp"
#include "interface/menus/router.hpp"

namespace brevanto::interface::command_forms {

bool has_form(std::string_view id) { return id.starts_with("select.modify."); }

std::optional<CommandResult> open(BrevantoApp& app, std::string_view id, const json::Value& params) {
  if (!has_form(id) || !menus::no_params(params)) return std::nullopt;
  const CommandSpec* spec = find(id);
  if (spec == nullptr || spec->schema == nullptr) return std::nullopt;
  json::Object record{{"__command", std::string(id)}, {"__label", std::string(spec->label)}, {"__form", true}};
  for (const commands::ParamField& f : spec->schema->fields) {
    if (f.default_text.empty()) continue;
    const std::string key(f.name);
    if (f.kind == commands::ParamField::Kind::Bool)
      record[key] = json::Value(f.default_text == "true");
    else if (f.kind == commands::ParamField::Kind::Number)
      record[key] = json::Value(std::strtod(f.default_text.c_str(), nullptr));
  }
  return json::Value(json::Object{{"dialog", app.ui.open_dialog(DialogKind::Command, std::move(record))}});
}

}  // namespace brevanto::interface::command_forms
