/*
 * Stores a filter form's values in the preferences under the command's id and puts them back into
 * a later form of that command. Both directions check each value against the command's schema
 * through rememberable(), so a stored value that no longer fits is skipped and the form keeps the
 * one it had.
 */
#include "interface/dialogs/filter/memory.hpp"

#include <cmath>
#include <string>

#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"

namespace brevanto::interface::filter_dialog {

namespace {

// Both ends are inclusive and a missing bound is open. With no bounds even a NaN passes, hence the
// separate finiteness test for Number fields.
bool in_range(const commands::ParamField& f, double v) {
  return (!f.min || v >= *f.min) && (!f.max || v <= *f.max);
}

// The pointer leads into the schema's own field list, so it must not outlive that schema.
const commands::ParamField* field_of(const CommandSpec& spec, std::string_view key) {
  if (spec.schema == nullptr) return nullptr;
  for (const commands::ParamField& f : spec.schema->fields)
    if (f.name == key) return &f;
  return nullptr;
}

}  // namespace

bool rememberable(const commands::ParamField& field, const json::Value& value) {
  using Kind = commands::ParamField::Kind;
  switch (field.kind) {
    case Kind::Bool:
      return value.if_bool() != nullptr;
    case Kind::I32:
    case Kind::U32:
    case Kind::U64: {
      const json::Number* n = value.if_number();
      // A number stored as floating point is refused for a whole-number field even when its value
      // is whole, such as 5.0.
      if (n == nullptr || n->kind() == json::Number::Kind::Float) return false;
      // Integers beyond the signed 64-bit range are not taken.
      if (n->kind() == json::Number::Kind::PosInt && !n->as_i64()) return false;
      return in_range(field, n->as_f64());
    }
    case Kind::Number: {
      const json::Number* n = value.if_number();
      if (n == nullptr) return false;
      const double v = n->as_f64();
      return std::isfinite(v) && in_range(field, v);
    }
    case Kind::Words: {
      const std::string* s = value.if_string();
      if (s == nullptr) return false;
      for (std::string_view w : field.words)
        if (w == *s) return true;
      return false;
    }
    // Kinds without a case above are neither stored nor restored.
    default:
      return false;
  }
}

void remember(BrevantoApp& app, std::string_view id, const json::Object& record) {
  if (!record.contains("__filter") || record.contains("__spec")) return;
  const CommandSpec* spec = find(id);
  if (spec == nullptr) return;
  json::Object kept;
  for (const auto& [key, value] : record) {
    if (key.starts_with("__")) continue;
    if (const commands::ParamField* f = field_of(*spec, key); f != nullptr && rememberable(*f, value))
      kept.insert_or_assign(key, value);
  }
  // With nothing to keep, the entry stored earlier stays as it is.
  if (kept.empty()) return;
  app.session->edit_prefs([&](prefs::Preferences& p) {
    // Replaces the whole entry rather than merging, so a field left out this time loses its older
    // value. The move empties `kept`, so the edit may run only once.
    p.dialogs.insert_or_assign(std::string(id), json::Value(std::move(kept)));
  });
}

void seed_remembered(const BrevantoApp& app, std::string_view id, json::Object& record) {
  const CommandSpec* spec = find(id);
  if (spec == nullptr) return;
  const auto& dialogs = app.session->prefs->dialogs;
  const auto it = dialogs.find(id);
  if (it == dialogs.end() || it->second.if_object() == nullptr) return;
  for (const auto& [key, value] : *it->second.if_object()) {
    if (key.starts_with("__")) continue;
    const auto at = record.find(key);
    // Only keys the form already has are filled, so its defaults must be in the record before this
    // runs.
    if (at == record.end()) continue;
    const commands::ParamField* f = field_of(*spec, key);
    if (f == nullptr || !rememberable(*f, value)) continue;
    // A number field of the form holds a floating-point value, so that it drags as one.
    const json::Number* n = value.if_number();
    at->second = n != nullptr && f->kind == commands::ParamField::Kind::Number ? json::Value(n->as_f64()) : value;
  }
}

}  // namespace brevanto::interface::filter_dialog
