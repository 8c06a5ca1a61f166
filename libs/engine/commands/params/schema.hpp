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
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::commands {

// A field key with what the summary says beyond the record's own types: the inclusive
// range of a number, the notation of the value when its type does not tell it ("index",
// "text", "px"), a note in parentheses after the field, and the word list of a text.
struct Param {
  std::string_view key;
  double min = std::numeric_limits<double>::quiet_NaN();
  double max = std::numeric_limits<double>::quiet_NaN();
  std::string_view shown{};
  // The notation alone, without "?" for an optional value: the notation says how the value
  // may be left out (Image Size's "width":px, Crop's "angle":-3600..3600=0).
  bool bare = false;
  std::string_view note{};
  // The words a text field takes, "a|b|c", shown quoted; the handler refuses the others
  // with its own message (the reader takes any text).
  std::string_view words{};
  // For a Given field: the InvalidParams text of a value other than null that does not
  // read as the field's type (commands/params/param_record.hpp).
  std::string_view refusal{};
  // For a field whose summary shows no default: the value a parameter form offers first
  // (not part of the summary); for a word field, the word the command reads when the key
  // is left out.
  std::string_view fallback{};
  // A distance in document pixels (a radius, an offset, a cell size): a preview made on a
  // copy reduced by a factor divides it by that factor, so that it looks as the full result
  // will at that scale. Not part of the summary.
  bool length = false;
};

struct ParamField {
  enum class Kind : std::uint8_t { Bool, Number, I32, U32, U64, Layer, Text, Words, Json };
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
};

struct ParamSchema {
  std::vector<ParamField> fields;  // field-list order
  std::string_view note;           // after the braces; empty: none
  std::string_view more;           // the unlisted members, last inside the braces; empty: none
  std::string summary;             // summary_text of the above, made with the schema
  // The keys the record reads without showing them (v.hidden): not part of the summary
  // or of validation.
  std::vector<std::string_view> hidden;
};

// The summary text of a schema, as described above.
std::string summary_text(const ParamSchema& schema);

// The schema of a command without parameters: "{}".
const ParamSchema* no_params_schema();

// A number as the summary shows it: shortest round-trip form, no ".0" on whole values.
std::string summary_number(double v);

}  // namespace brevanto::commands
