/*
 * Renders the leaf values and the braces of a record's debug text, and turns the tag of a tagged
 * variant into the index of its alternative. The DebugFields constructor opens the text, label
 * starts each entry, and finish has to be called last because no destructor closes the brace.
 */
#include "base/fields.hpp"

#include <cmath>

namespace brevanto::record {

void append_debug_f32(std::string& out, float v) {
  // NaN and the infinities are caught first because JSON numbers cannot spell them.
  if (std::isnan(v))
    out += "NaN";
  else if (std::isinf(v))
    out += v < 0 ? "-inf" : "inf";
  else
    json::append_f32(out, v);
}

void append_debug_f64(std::string& out, double v) {
  if (std::isnan(v))
    out += "NaN";
  else if (std::isinf(v))
    out += v < 0 ? "-inf" : "inf";
  else
    json::append_f64(out, v);
}

void append_debug_bool(std::string& out, bool v) {
  out += v ? "true" : "false";
}

void append_debug_text(std::string& out, std::string_view text) {
  json::append_string(out, text);
}

DebugFields::DebugFields(std::string& out, std::string_view name) : out_(out) {
  out_ += name;
  out_ += " { ";
}

void DebugFields::label(std::string_view key) {
  // The separator precedes later entries, so none trails; without fields the text is "Name {  }",
  // with two spaces.
  if (!first_) out_ += ", ";
  first_ = false;
  out_ += key;
  out_ += ": ";
}

void DebugFields::finish() {
  out_ += " }";
}

namespace alt_detail {

Result<std::size_t> read_tag(const json::Value& tag, std::span<const std::string_view> names,
                             std::string_view type_name, TagForm form, const ReadOptions& o) {
  if (form == TagForm::EnumField) {
    std::vector<EnumEntry> entries;
    entries.reserve(names.size());
    // Entries keep the order of names, so an index into them also fits names.
    for (std::string_view n : names) entries.push_back({n, {}});
    return read_enum_index(tag, type_name, entries, o);
  }
  if (const std::string* name = tag.if_string()) {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == *name) return i;
    return std::unexpected(unknown_variant(*name, names));
  }
  // Under TagForm::Name an integer falls through to the type error below, as 1.5 does under either
  // form.
  if (const json::Number* n = tag.if_number();
      n && n->is_integer() && form == TagForm::NameOrPosition) {
    const std::optional<std::uint64_t> i = n->as_u64();
    // With four names, 3 passes and 4 is refused.
    if (!i || *i >= names.size())
      return std::unexpected(
          invalid_value(tag, "variant index 0 <= i < " + std::to_string(names.size()), o));
    return static_cast<std::size_t>(*i);
  }
  return std::unexpected(invalid_type(tag, "variant identifier", o));
}

}  // namespace alt_detail

}  // namespace brevanto::record
