// The parameter schema of a command: what its parameter record's field list says about
// each field (name, kind of value, range, default, word list, whether it may be left out),
// from which the registry makes the summary text `command.list` reports and the registry
// fuzz test draws its parameters. A schema is made once per record type, from the record's
// `fields()` (commands/params/param_record.hpp), and lives for the process.
//
// The summary text: "{" the fields joined by "," "}", then " " and the record's note when
// it has one. A field reads
//     "name":<value>[=<default>][?][ (<note>)]
// where <value> is the field's own notation when its key gives one, else its range
// ("-150..150"), its word list ("\"a|b\"") or its kind ("bool", "i32", "u32", "u64", "id", "str",
// "json"); "=<default>" follows for a field with a default (v.opt) that is not optional,
// numbers shortest ("1", "0.5"), words quoted; "?" marks an optional value
// (std::optional), which has no default shown, unless the key's notation is marked bare.
// A record whose handler also takes members it does not list (a brush's fields) names them
// in its `kMore` text, shown after the fields inside the braces: {"a":bool?,…more}.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/param_key.hpp"

namespace brevanto::json {
class Value;
}

namespace brevanto::commands {

// The field key and the kinds of value (base/param_key.hpp).
using record::Param;

// What a key names that its command acts on, as its field kind declares it
// (commands/params/targets.hpp): such a key resolves against the session or is refused,
// never read as the active one.
enum class TargetKind : std::uint8_t { None, Layer, Layers, Channel, Path, Plane, Document, Preset };

struct ParamField {
  using Kind = record::ParamKind;
  std::string_view name;
  Kind kind = Kind::Json;
  std::optional<double> min;  // the inclusive range of a number, when it has one
  std::optional<double> max;
  std::vector<std::string_view> words;  // Words: the accepted words, in table order
  std::string default_text;             // as the summary shows it; empty: none shown
  bool required = false;                // v(...): no default
  bool optional = false;                // std::optional: may be left out, no default
  std::string_view shown;               // the key's own notation, else empty
  bool bare = false;                    // no "?" after the notation
  std::string_view note;
  std::string_view fallback;            // no default shown: what a form offers first
  bool length = false;                  // a distance in document pixels (Param::length)
  bool not_a_file = false;              // a file-like key whose value names no file (Param::not_a_file)
  std::uint64_t count = 0;              // IntGrid: the number of integers
  // The handler's own text for a value of another type (Param::refusal); empty: the
  // record reader's "invalid type" message.
  std::string_view refusal;
  // Param::own_type_rule: the handler refuses a value of another type with its own text.
  bool own_type_rule = false;
  // Json: the JSON types the field takes (Param::takes, record::json_type bits); 0: any
  // value, judged by the field's reader alone. With own_type_rule the handler refuses the
  // other types itself, with its own text.
  std::uint8_t takes = 0;
  // What the key names, when it names what the command acts on (its field kind).
  TargetKind target = TargetKind::None;
};

// A key naming what its command acts on, shown in the summary or not.
struct TargetKey {
  std::string_view name;
  TargetKind kind = TargetKind::None;
};

struct ParamSchema {
  std::vector<ParamField> fields;  // field-list order
  std::string_view note;           // after the braces; empty: none
  std::string_view more;           // the unlisted members, last inside the braces; empty: none
  std::string summary;             // summary_text of the above, made with the schema
  // The keys the record reads without showing them (v.hidden): not part of the summary
  // or of validation.
  std::vector<std::string_view> hidden;
  // Every key declared with a target field kind, in field-list order (hidden ones too).
  std::vector<TargetKey> targets;
};

// The summary text of a schema, as described above.
std::string summary_text(const ParamSchema& schema);

// The count of a grid notation "int[N]" (N decimal digits, optionally after one "+", within
// 64 bits); none for any other text.
std::optional<std::uint64_t> grid_count(std::string_view shown);

// What a set of JSON types expects, in the record reader's words for each type joined by
// " or ": "a boolean", "f64", "a string", "a sequence", "a map" ("f64 or a string").
std::string expected_text(std::uint8_t takes);

// The refusal of a member `key` of kind `kind` whose JSON type is not its field's, as the
// strict reading of command parameters gives it (commands/params/param_record.hpp); nothing
// when `value` passes. Null is how JSON holds a non-finite number and reads as left out,
// so it passes; so does any number for a number field (its range is the handler's to
// clamp or refuse). The texts:
//   Layer (an id naming what to act on), anything but a non-negative integer
//                                    "no such layer" (never read as the active layer)
//   Bool                             the record reader's "invalid type: …, expected a boolean"
//   Number, I32, U32, U64            "invalid type: …, expected f64" (i32, u32, u64)
//   Text, Words                      "invalid type: …, expected a string"
//   IntGrid                          "invalid type: …, expected a sequence"
//   Json                             a value of a type in `takes` ("expected " and
//                                    expected_text(takes)); any value when `takes` is 0
//                                    (its reader judges it)
// prefixed "`key`: " so that the caller sees which member was refused.
std::optional<std::string> type_refusal(ParamField::Kind kind, std::string_view key,
                                        const json::Value& value, std::uint8_t takes = 0);

// "`key`: invalid type: …, expected {expected}": the same refusal for a field read by hand
// whose type no kind names ("a string or a sequence", "a map"); the caller has judged that
// `value` (not null) is not of that type.
std::string invalid_type_text(std::string_view key, const json::Value& value, std::string_view expected);

// The first member of `params` (in the schema's field order) whose JSON type is not its
// field's, as type_refusal gives it; the fields whose handlers refuse such a value with a
// text of their own (a `refusal`, `own_type_rule`, a target kind) are left to them, and so are members
// the schema does not list. Nothing when every listed member passes or `params` is no
// object. The check dispatch makes for the rows that read their parameters by hand
// (kTypedParams), so that they refuse a value of another type as the record reader does.
// Without `every_kind`, only the fields of plain JSON values whose types are stated
// (`takes`) are judged: the check dispatch makes for every row with a schema, whatever
// reads its parameters.
std::optional<std::string> schema_type_refusal(const ParamSchema& schema, const json::Value& params,
                                               bool every_kind = true);

// Whether the schema declares `key`, as a field or as a hidden key; a field named with a
// placeholder, "part/<name>", declares every key that begins with the text before the "<".
bool declares(const ParamSchema& schema, std::string_view key);

// The first member of `params` (in the byte order of the names) that the schema does not
// declare and that is not one of `also` (the keys dispatch itself reads beside a command's
// own); nothing when every member is declared or `params` is no object. Dispatch refuses
// such a member as "unknown parameter `{name}`", except for a record whose `more` says
// that its handler reads other members by its own rules.
std::optional<std::string_view> undeclared_key(const ParamSchema& schema, const json::Value& params,
                                               std::initializer_list<std::string_view> also);

// The schema of a command without parameters: "{}".
const ParamSchema* no_params_schema();

// A number as the summary shows it: shortest round-trip form, no ".0" on whole values.
std::string summary_number(double v);

}  // namespace brevanto::commands
