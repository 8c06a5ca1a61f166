/*
 * Uses a ParamSchema in two ways: to write the summary text and to check a JSON parameter object.
 * For the text, summary_text walks the fields and append_value picks the notation of each value.
 * For the checks, schema_type_refusal walks the schema's fields and hands the values it finds to
 * type_refusal, while undeclared_key walks the object's members and asks declares about each. The
 * checks stop at the first offender, and an empty optional means that nothing was refused. The
 * schema is only read here.
 */
#include "engine/commands/params/schema.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "base/record.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/session.hpp"

namespace brevanto::commands {

namespace {

// The kind's own notation, for a field whose key gives none and that has no range or
// word list.
std::string_view kind_text(ParamField::Kind k) {
  switch (k) {
    case ParamField::Kind::Bool:
      return "bool";
    case ParamField::Kind::Number:
      return "number";
    case ParamField::Kind::I32:
      return "i32";
    case ParamField::Kind::U32:
      return "u32";
    case ParamField::Kind::U64:
      return "u64";
    case ParamField::Kind::Layer:
      return "id";
    case ParamField::Kind::Text:
      return "str";
    // append_value writes a word list itself, so Words does not arrive from there; Json shows as
    // "json", and so does an IntGrid with neither a notation nor a range.
    case ParamField::Kind::Words:
    case ParamField::Kind::Json:
    case ParamField::Kind::IntGrid:
      break;
  }
  return "json";
}

void append_value(std::string& out, const ParamField& f) {
  // The order is the precedence: the key's own notation hides a range, and a range hides a word
  // list or kind. A range needs both ends; a Number with only a minimum shows as "number".
  if (!f.shown.empty()) {
    out += f.shown;
  } else if (f.min && f.max) {
    out += summary_number(*f.min);
    out += "..";
    out += summary_number(*f.max);
  } else if (f.kind == ParamField::Kind::Words) {
    // One pair of quotes encloses the whole list, as in "a|b", not each word.
    out += '"';
    for (std::size_t i = 0; i < f.words.size(); ++i) {
      if (i > 0) out += '|';
      out += f.words[i];
    }
    out += '"';
  } else {
    out += kind_text(f.kind);
  }
}

}  // namespace

namespace json_type = record::json_type;

std::string expected_text(std::uint8_t takes) {
  // The order of this table, not that of the bits in `takes`, sets the order of the words: number
  // and string together always give "f64 or a string". A set of 0 gives an empty text, which
  // type_refusal avoids by returning earlier.
  static constexpr std::pair<std::uint8_t, std::string_view> kWords[] = {
      {json_type::boolean, "a boolean"},
      {json_type::number, "f64"},
      {json_type::string, "a string"},
      {json_type::sequence, "a sequence"},
      {json_type::map, "a map"}};
  std::string out;
  for (const auto& [type, word] : kWords) {
    if ((takes & type) == 0) continue;
    if (!out.empty()) out += " or ";
    out += word;
  }
  return out;
}

std::optional<std::uint64_t> grid_count(std::string_view shown) {
  if (!shown.starts_with("int[") || !shown.ends_with("]")) return std::nullopt;
  // The shortest text to get here is "int[]", so size() - 5 cannot wrap below zero. For "int[256]"
  // it takes 3 characters from position 4, "256".
  std::string_view digits = shown.substr(4, shown.size() - 5);
  // std::from_chars accepts no leading '+', so one is removed by hand; a second one fails the
  // digit test below.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // All characters are digits by now, so what this catches is overflow, as with
  // 18446744073709551616.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

std::string summary_number(double v) {
  char buf[64];
  // Without a format argument std::to_chars writes the shortest text that reads back as the same
  // double, well within 64 characters. It adds no terminating zero, hence the string built from
  // the range up to `end`.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("NaN");
}

std::string summary_text(const ParamSchema& schema) {
  std::string out = "{";
  // A field "radius" with range 0 to 250 and default text "5" comes out as "radius":0..250=5.
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    const ParamField& f = schema.fields[i];
    if (i > 0) out += ',';
    json::append_string(out, f.name);
    out += ':';
    append_value(out, f);
    if (!f.default_text.empty()) {
      out += '=';
      out += f.default_text;
    }
    if (f.optional && !f.bare) out += '?';
    if (!f.note.empty()) {
      out += " (";
      out += f.note;
      out += ')';
    }
  }
  if (!schema.more.empty()) {
    // The comma is left out when no field precedes, so a schema with only a `more` text does not
    // open with one.
    if (!schema.fields.empty()) out += ',';
    out += schema.more;
  }
  out += '}';
  if (!schema.note.empty()) {
    out += ' ';
    out += schema.note;
  }
  return out;
}

const ParamSchema* no_params_schema() { return schema_of<NoParams>(); }

std::string_view running_id(const Session& s) { return s.running_command(); }

std::optional<std::string> type_refusal(ParamField::Kind kind, std::string_view key,
                                        const json::Value& value, std::uint8_t takes) {
  using Kind = ParamField::Kind;
  // Tested before the kind, so a null id passes too. The Json case also relies on it: its last
  // branch takes whatever is left to be a map.
  if (value.is_null()) return std::nullopt;
  // Cases that break out of the switch have failed and set this for the common message at the end;
  // passing values, Layer and Json return on their own.
  std::string_view expected;
  switch (kind) {
    case Kind::Layer: {
      // An id naming what to act on: anything but a non-negative integer names no layer,
      // and is never read as the active one.
      const json::Number* n = value.if_number();
      // This text goes out without the key prefix the other refusals carry.
      if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::string("no such layer");
      return std::nullopt;
    }
    case Kind::Bool:
      if (value.if_bool() != nullptr) return std::nullopt;
      expected = "a boolean";
      break;
    case Kind::Number:
    case Kind::I32:
    case Kind::U32:
    case Kind::U64:
      // Any number passes: its range is the handler's to clamp or refuse.
      if (value.if_number() != nullptr) return std::nullopt;
      // Only the wording depends on the number kind: 3.7 passes for an I32 field, while "3" is
      // refused with "expected i32".
      expected = kind == Kind::Number ? "f64" : kind == Kind::I32 ? "i32" : kind == Kind::U32 ? "u32" : "u64";
      break;
    case Kind::Text:
    case Kind::Words:
      if (value.if_string() != nullptr) return std::nullopt;
      expected = "a string";
      break;
    case Kind::IntGrid:
      if (value.if_array() != nullptr) return std::nullopt;
      expected = "a sequence";
      break;
    case Kind::Json: {
      if (takes == 0) return std::nullopt;
      // Maps the value to a single type bit. With `takes` holding number and string, true gives
      // the boolean bit, the two share nothing, and the value is refused as not "f64 or a string".
      const std::uint8_t type = value.if_bool() != nullptr     ? json_type::boolean
                                : value.if_number() != nullptr ? json_type::number
                                : value.if_string() != nullptr ? json_type::string
                                : value.if_array() != nullptr  ? json_type::sequence
                                                               : json_type::map;
      if ((takes & type) != 0) return std::nullopt;
      return invalid_type_text(key, value, expected_text(takes));
    }
  }
  return invalid_type_text(key, value, expected);
}

std::string invalid_type_text(std::string_view key, const json::Value& value, std::string_view expected) {
  return "`" + std::string(key) + "`: " + record::invalid_type(value, expected).msg;
}

std::optional<std::string> schema_type_refusal(const ParamSchema& schema, const json::Value& params,
                                               bool every_kind) {
  if (!params.is_object()) return std::nullopt;
  for (const ParamField& field : schema.fields) {
    // A key naming what to act on is judged by its resolution, in its kind's one form.
    if (!field.refusal.empty() || field.own_type_rule || field.target != TargetKind::None) continue;
    // In the narrower check a field passes unjudged unless it is Json with stated types.
    if (!every_kind && (field.kind != ParamField::Kind::Json || field.takes == 0)) continue;
    const json::Value* v = params.find(field.name);
    // A missing key is no type error, even for a required field; this check does not report it.
    if (v == nullptr) continue;
    if (std::optional<std::string> refusal = type_refusal(field.kind, field.name, *v, field.takes))
      return refusal;
  }
  return std::nullopt;
}

bool declares(const ParamSchema& schema, std::string_view key) {
  // A field named "part/<name>" declares every key that begins "part/".
  const auto declared = [key](const ParamField& f) {
    // For "part/<name>" the "<" is at 5, so keys are compared with "part/", and "part/" alone
    // matches too. A name with "<" that does not end in ">" declares nothing, not even itself.
    const std::size_t open = f.name.find('<');
    return open == std::string_view::npos ? f.name == key
                                          : f.name.ends_with('>') && key.starts_with(f.name.substr(0, open));
  };
  // Hidden keys are compared whole; a placeholder has no effect among them.
  return std::any_of(schema.fields.begin(), schema.fields.end(), declared) ||
         std::find(schema.hidden.begin(), schema.hidden.end(), key) != schema.hidden.end();
}

std::optional<std::string_view> undeclared_key(const ParamSchema& schema, const json::Value& params,
                                               std::initializer_list<std::string_view> also) {
  const json::Object* o = params.if_object();
  if (o == nullptr) return std::nullopt;
  for (const auto& member : *o) {
    // The result is a view of the member's own name, so it must not be used after `params` is
    // gone.
    const std::string_view name = member.first;
    if (!declares(schema, name) && std::find(also.begin(), also.end(), name) == also.end()) return name;
  }
  return std::nullopt;
}

}  // namespace brevanto::commands
