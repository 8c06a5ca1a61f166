#include "interface/dialogs/host/command_forms.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "cms/builtin/builtin.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/color/soft_proof.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/dialogs/filter/fields.hpp"
#include "interface/dialogs/filter/memory.hpp"
#include "interface/dialogs/view_cmds/form_body.hpp"

namespace brevanto::interface::command_forms {

namespace {

// A row of the Filter menu's families whose label promises a dialog, or a row at the top of
// the Filter menu that asks in the form (Lens Correction).
bool filter_row(const CommandSpec& spec) {
  return !spec.menu.empty() && spec.menu.front() == "Filter" && spec.label.ends_with("\u2026") &&
         (spec.menu.size() >= 2 || spec.has(kAsksInForm));
}

constexpr std::pair<std::string_view, std::string_view> kColourKeys[] = {
    {"workingRgb", "Working RGB"}, {"workingCmyk", "Working CMYK"}, {"policyRgb", "RGB policy"},
    {"policyCmyk", "CMYK policy"}, {"policyGray", "Gray policy"},   {"bpc", "Black point compensation"}};
constexpr std::pair<std::string_view, std::string_view> kColourWords[] = {
    {"perceptual", "Perceptual"},
    {"relative", "Relative colorimetric"},
    {"saturation", "Saturation"},
    {"absolute", "Absolute colorimetric"},
    {"preserve", "Preserve embedded profiles"},
    {"convert", "Convert to working space"},
    {"working", "Working space"},
    {"working-cmyk", "Working CMYK"},
    {"none", "Don't color manage"},
    {"auto", "Automatic"}};

// The label of a choice of a colour form: a word of the table, a path's file name without
// its extension, a built-in profile's description (by its lower-case id), else the
// generic label.
std::string colour_word(std::string_view w) {
  for (const auto& [word, label] : kColourWords)
    if (w == word) return std::string(label);
  if (const std::size_t slash = w.rfind('/'); slash != std::string_view::npos) {
    std::string_view name = w.substr(slash + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    return std::string(name);
  }
  const bool id = w.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ ") == std::string_view::npos;
  if (const std::optional<builtin::Builtin> b = builtin::from_id(w); b && id) return std::string(builtin::description(*b));
  return view_cmds::label_of(w);
}

}  // namespace

std::optional<json::Object> form_record(std::string_view id, bool as_filter) {
  const CommandSpec* spec = find(id);
  if (spec == nullptr || spec->schema == nullptr) return std::nullopt;
  const bool filter = as_filter || filter_row(*spec);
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
    // A filter's kernel opens as the identity; a document field (of any form) at "None". A grid too long
    // to draw cell by cell is left to what the user types.
    if (filter && f.kind == commands::ParamField::Kind::IntGrid) {
      if (f.count <= filter_dialog::kGridCellLimit)
        record.insert_or_assign(std::string(f.name), filter_dialog::identity_kernel(f.count));
      any = true;
      continue;
    }
    if (f.kind == commands::ParamField::Kind::Json && f.shown == "doc") {
      record.insert_or_assign(std::string(f.name), json::Value(-1));
      any = true;
      continue;
    }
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

json::Object summary_record(std::string_view summary, json::Object fields) {
  json::Object record{{"__form", true}};
  json::Object choices;
  // One "key":spec entry at a time; a spec ends at the next comma outside quotes.
  std::size_t at = summary.find('"');
  while (at != std::string_view::npos) {
    const std::size_t key_end = summary.find('"', at + 1);
    if (key_end == std::string_view::npos || key_end + 1 >= summary.size() || summary[key_end + 1] != ':') break;
    const std::string key(summary.substr(at + 1, key_end - at - 1));
    std::size_t end = key_end + 2;
    for (bool quoted = false; end < summary.size() && (quoted || (summary[end] != ',' && summary[end] != '}')); ++end)
      if (summary[end] == '"') quoted = !quoted;
    const std::string_view spec = summary.substr(key_end + 2, end - key_end - 2);
    // A word list's "=" comes after its closing quote (a word itself may hold one).
    std::size_t eq = spec.rfind('=');
    if (spec.starts_with('"') && eq != std::string_view::npos && eq < spec.find('"', 1)) eq = std::string_view::npos;
    const std::string_view given = eq == std::string_view::npos ? std::string_view() : spec.substr(eq + 1);
    const std::string_view shape = spec.substr(0, std::min(eq, spec.size()));
    json::Value value(std::string{});
    if (shape.starts_with('"')) {
      json::Array words;
      // The words run to the closing quote; a remark after it ("(or a path to an .icc file)")
      // is no word.
      const std::size_t close = shape.find('"', 1);
      std::string_view list = shape.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
      for (std::size_t bar; !list.empty(); list = bar == std::string_view::npos ? "" : list.substr(bar + 1)) {
        bar = list.find('|');
        words.emplace_back(std::string(list.substr(0, bar)));
      }
      if (!words.empty()) value = words.front();
      choices.insert_or_assign(key, json::Value(std::move(words)));
      if (given.size() >= 2 && given.front() == '"') value = json::Value(std::string(given.substr(1, given.size() - 2)));
    } else if (shape == "bool") {
      value = json::Value(given == "true");
    } else if (shape == "int") {
      // A whole number drags as one; its range is the command's to clamp.
      const auto start = json::parse(given);
      const json::Number* n = start ? start->if_number() : nullptr;
      const std::optional<std::int64_t> whole = n != nullptr && n->is_integer() ? n->as_i64() : std::nullopt;
      value = json::Value(static_cast<long long>(whole.value_or(0)));
    } else if (const std::size_t dots = shape.find(".."); dots != std::string_view::npos) {
      const auto low = json::parse(shape.substr(0, dots));
      const auto start = json::parse(given.empty() ? shape.substr(0, dots) : given);
      if (start && start->if_number() != nullptr) value = json::Value(start->if_number()->as_f64());
      else if (low && low->if_number() != nullptr) value = json::Value(low->if_number()->as_f64());
    }
    record.insert_or_assign(key, std::move(value));
    at = end < summary.size() ? summary.find('"', end) : std::string_view::npos;
  }
  if (!choices.empty()) record.insert_or_assign("__choices", json::Value(std::move(choices)));
  for (auto& [key, value] : fields) record.insert_or_assign(key, std::move(value));
  return record;
}

std::uint64_t open_with_spec(BrevantoApp& app, std::string_view command, std::string_view label,
                             std::string_view summary, json::Object initial) {
  json::Array fixed_keys;
  for (const auto& [key, value] : initial)
    if (!key.starts_with("__")) fixed_keys.emplace_back(key);
  initial.insert_or_assign("__command", std::string(command));
  initial.insert_or_assign("__label", std::string(label));
  initial.insert_or_assign("__filter", true);
  initial.insert_or_assign("__preview", true);
  initial.insert_or_assign("__spec", std::string(summary));
  if (!fixed_keys.empty()) initial.insert_or_assign(std::string(view_cmds::kFixedKey), json::Value(std::move(fixed_keys)));
  return app.ui.open_dialog(DialogKind::Command, summary_record(summary, std::move(initial)));
}

void colour_labels(json::Object& record) {
  json::Object labels;
  if (const auto it = record.find("__labels"); it != record.end() && it->second.is_object()) labels = *it->second.if_object();
  for (const auto& [key, label] : kColourKeys)
    if (record.contains(std::string(key))) labels.insert_or_assign(std::string(key), json::Value(std::string(label)));
  if (!labels.empty()) record.insert_or_assign("__labels", json::Value(std::move(labels)));
  const auto choices = record.find("__choices");
  if (choices == record.end() || !choices->second.is_object()) return;
  json::Object named;
  for (const auto& [key, list] : *choices->second.if_object()) {
    const auto at = record.find(key);
    const std::string* current = at != record.end() ? at->second.if_string() : nullptr;
    json::Array entries;
    bool listed = false;
    const auto add = [&](const std::string& w) {
      listed = listed || (current != nullptr && *current == w);
      entries.emplace_back(json::Value(json::Array{json::Value(w), json::Value(colour_word(w))}));
    };
    if (const json::Array* words = list.if_array())
      for (const json::Value& o : *words) {
        const json::Array* pair = o.if_array();
        if (const std::string* w = o.if_string()) add(*w);
        else if (pair != nullptr && !pair->empty() && (*pair)[0].is_string()) add(*(*pair)[0].if_string());
      }
    // A stored profile path (or any stored word the list lacks) is one more choice, so the
    // form shows what is in force rather than nothing.
    if (current != nullptr && !current->empty() && !listed) add(*current);
    named.insert_or_assign(key, json::Value(std::move(entries)));
  }
  record.insert_or_assign("__choices", json::Value(std::move(named)));
}

void seed_proof_setup(BrevantoApp& app, json::Object& record) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return;
  const color_cmds::ProofView proof = app.session->color->proof(st->doc->id);
  record.insert_or_assign("profile", json::Value(proof.profile_name));
  record.insert_or_assign("intent", json::Value(std::string(color_cmds::intent_word(proof.intent))));
  record.insert_or_assign("bpc", json::Value(proof.bpc));
  record.insert_or_assign("simulatePaper", json::Value(proof.simulate_paper));
}

std::optional<std::uint64_t> open_parameters(BrevantoApp& app, std::string_view id,
                                            const std::function<void(json::Object&)>& adjust) {
  const CommandSpec* spec = find(id);
  if (spec == nullptr) return std::nullopt;
  json::Object record = summary_record(
      spec->params, json::Object{{"__command", std::string(id)}, {"__label", std::string(spec->label)}});
  if (std::none_of(record.begin(), record.end(), [](const auto& kv) { return !kv.first.starts_with("__"); }))
    return std::nullopt;
  if (adjust) adjust(record);
  return app.ui.open_dialog(DialogKind::Command, std::move(record));
}

Intercepted open(BrevantoApp& app, std::string_view id, const json::Value& params) {
  if (!ui_commands::no_params(params)) return std::nullopt;
  std::optional<json::Object> record = form_record(id);
  if (!record) return std::nullopt;
  if (record->contains("__filter")) filter_dialog::seed_remembered(app, id, *record);
  // A document field offers the open documents, in session order.
  const CommandSpec* spec = find(id);
  if (std::any_of(spec->schema->fields.begin(), spec->schema->fields.end(),
                                                  [](const commands::ParamField& f) { return f.shown == "doc"; })) {
    json::Array names;
    for (const DocState& st : app.session->docs) names.emplace_back(st.doc->name);
    record->insert_or_assign("__docs", json::Value(std::move(names)));
  }
  // Values taken from the document (Arbitrary rotation: the ruler's angle).
  if (const DocState* st = app.session->active_state()) filter_dialog::seed_from_document(*st->doc, id, *record);
  // The form acts on the document it was opened on (dialogs::confirm refuses another).
  if (const DocState* st = app.session->active_state()) record->insert_or_assign("__doc", st->doc->id.value);
  return json::Value(json::Object{{"dialog", app.ui.open_dialog(DialogKind::Command, std::move(*record))}});
}

}  // namespace brevanto::interface::command_forms
