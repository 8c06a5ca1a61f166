// The keys of a parameter record's fields: what a field list says about a field beyond its
// C++ type (its range, its notation, its word list), and the field types whose presence
// matters beside their value. They are plain values, so that a record can be declared in
// any component (a filter's parameters beside its kind, in the algorithms) and be read,
// summarised and checked by the command parameters' reader and schema above it
// (engine/commands/params/param_record.hpp, schema.hpp), which say what each key means.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace brevanto::record {

// The JSON types a field of plain JSON values (ParamKind::Json) takes, as a set of these
// bits; none (0) leaves every value to the field's reader. A given value of a type outside
// the set is refused with the record reader's message (engine/commands/params/schema.hpp
// type_refusal); null still reads as left out.
namespace json_type {
inline constexpr std::uint8_t boolean = 1u << 0;
inline constexpr std::uint8_t number = 1u << 1;
inline constexpr std::uint8_t string = 1u << 2;
inline constexpr std::uint8_t sequence = 1u << 3;
inline constexpr std::uint8_t map = 1u << 4;
}  // namespace json_type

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
  // read as the field's type.
  std::string_view refusal{};
  // For a field whose summary shows no default: the value a parameter form offers first
  // (not part of the summary); for a word field, the word the command reads when the key
  // is left out.
  std::string_view fallback{};
  // A distance in document pixels (a radius, an offset, a cell size): a preview made on a
  // copy reduced by a factor divides it by that factor, so that it looks as the full result
  // will at that scale. Not part of the summary.
  bool length = false;
  // A key spelt as scripts' file keys are ("path", "output", …) whose value names no file
  // (a preference path, a saved path's name): a script file leaves it as written instead
  // of resolving it against its folder. Not part of the summary.
  bool not_a_file = false;
  // The handler refuses a value of another type with a text of its own (Open As' missing
  // "path"), so the command parameters' strict reading leaves such a value to it.
  bool own_type_rule = false;
  // For a key of a target field kind (engine/commands/params/targets.hpp) whose command
  // words a refusal its own way: `refusal` is the text of a value of another form; `unknown`
  // the text of a value of the right form that names nothing (a document index past the
  // open ones, "{index}" standing for the index) or, for a list of layers, of an element
  // that is no layer id. Empty: the kind's own texts.
  std::string_view unknown{};
  // For a field of plain JSON values: the JSON types it takes (json_type bits); a given
  // value of another type is refused with the record reader's message, or by the handler
  // with its own text when `own_type_rule` is set. 0: any value, judged by its reader.
  std::uint8_t takes = 0;
};

// The kind of value a field takes, as its schema records it. IntGrid: a list of integers
// of a fixed count (a convolution kernel), shown "int[N]".
enum class ParamKind : std::uint8_t { Bool, Number, I32, U32, U64, Layer, Text, Words, Json, IntGrid };

// A field whose presence matters beside its value: `given` is true when the key is in the
// parameters, whatever its value (null included), and `value` holds what T reads from it.
// The summary shows it as T.
//
// When the key's Param gives a `refusal`, a value other than null that does not read as T
// leaves that text in `refused`: the handler refuses with it (InvalidParams of its
// command) where it checks that field, so the command's checks keep their order. (A text
// rather than the error itself: GCC 12 takes an optional error inside a record for
// maybe-uninitialised.)
// `taken` tells whether `value` was read from the key (false when it was left out, null,
// or of another type).
template <class T>
struct Given {
  bool given = false;
  T value{};
  std::string_view refused{};  // empty: not refused
  bool taken = false;
};

}  // namespace brevanto::record
