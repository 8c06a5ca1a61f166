#include "interface/dialogs/command_forms.hpp"

#include <string>

#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "interface/app.hpp"
#include "interface/menus/router.hpp"
#include "interface/view_cmds/form_body.hpp"

namespace brevanto::interface::command_forms {

namespace {

// A row of the Filter menu's families whose label promises a dialog.
bool filter_row(const CommandSpec& spec) {
  return spec.menu.size() >= 2 && spec.menu.front() == "Filter" && spec.label.ends_with("\u2026");
}

}  // namespace

std::optional<json::Object> form_record(std::string_view id) {
  const CommandSpec* spec = find(id);
  if (spec == nullptr || spec->schema == nullptr) return std::nullopt;
  const bool filter = filter_row(*spec);
  if (!filter && !spec->has(kAsksInForm)) return std::nullopt;
  json::Object record{{"__command", std::string(id)}, {"__label", std::string(spec->label)}, {"__form", true}};
  if (filter) {
    record.insert_or_assign("__filter", true);
    record.insert_or_assign("__preview", true);
  }
  json::Object choices;
  json::Object labels;
  bool any = false;
  for (const commands::ParamField& f : spec->schema->fields) {
    // A field without a default shown offers what its record names for a form to start at
    // (for a word field, the word its command reads when the key is left out); a field the
    // command may go without, or needs, has a row only then.
    const bool fallback = f.default_text.empty() && !f.fallback.empty();
    if ((f.required || f.optional) && !fallback) continue;
    if (f.default_text.empty() && !fallback) continue;
    const bool word = f.kind == commands::ParamField::Kind::Words || f.kind == commands::ParamField::Kind::Text;
    std::expected<json::Value, json::Error> value = json::Value(std::string(f.fallback));
    if (!fallback || !word) value = json::parse(fallback ? f.fallback : f.default_text);
    if (!value) continue;
    // A length in document pixels says so beside its label.
    if (f.shown == "px") labels.insert_or_assign(std::string(f.name), view_cmds::label_of(f.name) + " (px)");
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
  if (!labels.empty()) record.insert_or_assign("__labels", json::Value(std::move(labels)));
  return record;
}

Intercepted open(BrevantoApp& app, std::string_view id, const json::Value& params) {
  if (!menus::no_params(params)) return std::nullopt;
  std::optional<json::Object> record = form_record(id);
  if (!record) return std::nullopt;
  return json::Value(json::Object{{"dialog", app.ui.open_dialog(DialogKind::Command, std::move(*record))}});
}

}  // namespace brevanto::interface::command_forms
