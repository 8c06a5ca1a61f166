// What dispatch asks of the filter commands before any handler runs: the check of a
// command's parameters against the rules its parameter record gives. A row with the
// kStrictParams trait takes only its record's fields (each by its rule: a range, an
// integer up to a maximum, a word list or a boolean), "layer", "target" and "coalesce";
// a row with kChoiceParams has its word fields checked and nothing else; every other row
// passes. The rules come from the record's schema, never from a table
// of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {
namespace commands {
struct ParamField;
}
namespace filters {
namespace validation {

// One field's rule. Range: a finite JSON number in min..max ("a number in {min}..{max}",
// the bounds shortest; "a finite number" for the whole finite range). UpTo: a JSON
// number held as an unsigned integer not above up_to ("an integer in 0..{max}"). OneOf: a
// string equal to one of the words ("one of {words}", as written). Boolean: true or false
// ("a boolean").
struct Rule {
  enum class Kind : std::uint8_t { Range, UpTo, OneOf, Boolean };
  Kind kind = Kind::Range;
  double min = 0.0;
  double max = 0.0;
  std::uint64_t up_to = 0;
  std::string words;

  // The rule of a record field: a boolean, a seed (UpTo 4294967295), a word list, else a
  // range (its key's, the whole finite range without one).
  static Rule of(const commands::ParamField& field);
  bool accepts(const json::Value& v) const;
  std::string expected() const;
};

// Nothing, or the InvalidParams error of the first member (in byte order of the names)
// that breaks its rule: "params must be a JSON object", "`{name}` must be {expected}",
// "`layer` must be an unsigned layer id", "`target` must be pixels, mask, quickMask or
// {"channel":index}", "`coalesce` must be a string", "unknown parameter `{name}`".
// Null parameters and commands without the trait pass. A row with kChoiceParams instead
// has only its word fields checked, in field order, when the parameters are an object with
// members: "`{name}` must be one of {words}"; other members pass.
std::optional<EngineError> validate_params(std::string_view id, const json::Value& params);

}  // namespace validation
}  // namespace filters
}  // namespace brevanto
