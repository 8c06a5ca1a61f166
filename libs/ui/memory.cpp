/*
 * Turns the persisted slots into compact JSON text and back. The typed accessors look slots up by
 * the string key_text() builds, so load() refuses members whose names lack that shape. Loaded
 * slots hold plain JSON until a typed read converts them.
 */
#include "ui/memory.hpp"

#include <cctype>
#include <cstdio>

namespace brevanto::ui {

std::string Memory::key_text(Id id, std::string_view name) {
  char hex[9];
  // Padding to eight digits puts the slash at index 8, where load() checks for it.
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(id.value));
  std::string k(hex, 8);
  k += '/';
  k += name;
  return k;
}

std::string Memory::save() const {
  json::Object o;
  for (const auto& [k, s] : persisted_) {
    // While the loaded form is set, no typed read or insert has replaced it, and write is still
    // null.
    if (s.stored)
      o.emplace(k, *s.stored);
    else if (s.write && s.value.has_value())
      o.emplace(k, s.write(s.value));
  }
  return json::write_compact(json::Value(std::move(o)));
}

record::Status Memory::load(std::string_view text) {
  if (text.size() > max_text_bytes)
    return std::unexpected(record::custom("interface memory of " + std::to_string(text.size()) +
                                          " bytes is larger than the limit of " +
                                          std::to_string(max_text_bytes) + " bytes"));
  json::ParseOptions po;
  po.duplicate_keys = json::DuplicateKeys::Refuse;
  auto v = json::parse(text, po);
  if (!v) return std::unexpected(std::move(v.error()));
  const json::Object* o = v->if_object();
  if (!o) return std::unexpected(record::invalid_type(*v, "a map of persisted values"));
  std::map<std::string, Slot, std::less<>> loaded;
  for (const auto& [k, value] : *o) {
    // At least one character must follow the slash: "0000002a/f32" passes, "0000002a/" does not.
    bool ok = k.size() > 9 && k[8] == '/';
    for (std::size_t i = 0; ok && i < 8; ++i) ok = std::isxdigit(static_cast<unsigned char>(k[i]));
    if (!ok) {
      std::string msg = "invalid memory key ";
      json::append_quoted_name(msg, k);
      return std::unexpected(record::custom(std::move(msg)));
    }
    loaded[k].stored = value;
  }
  persisted_ = std::move(loaded);
  return {};
}

}  // namespace brevanto::ui
