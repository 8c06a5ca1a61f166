// The typed parameter readers every interface method of the control dispatcher shares. Each
// looks a member up by name; "absent" means the parameters are no object or lack the
// member. A reader answers absent (an empty optional), a value, or the error text that
// ends the request.
//
// Messages ("{}" filled with the key, or the label where a reader takes one):
//   bool_field      "{} must be a boolean"
//   uint_field      "{} must be a non-negative integer" (3.0 counts; saturates at 2^64 - 1)
//   num_field       "{} must be a finite number"
//   input_number    "{} must be a finite number", "{} must be between {} and {} (got {})"
//                   (numbers in their shortest decimal form: 2, not 2.0)
//   input_choice    "{} must be a string", "unknown {} `{}` ({})" (the choices joined by ", ")
//   input_object    "{} must be an object" (the label, or "params"), "unknown {} `{}`
//                   (fields: {})" ("field", or "{label} field"; the first offending member in
//                   name order; the allowed names joined by ", ")
//   input_modifiers "{} must be a boolean", and "modifiers." before it for a member of
//                   "modifiers"
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "ui/keys.hpp"

namespace brevanto::interface::control {

template <class T>
using Read = std::expected<std::optional<T>, std::string>;

// The names joined by ", ", as the messages list them.
std::string join_names(std::span<const std::string_view> names);

// The member `key` when `params` is an object that has it (null included).
const json::Value* member(const json::Value& params, std::string_view key);

Read<bool> bool_field(const json::Value& params, std::string_view key);
Read<std::uint64_t> uint_field(const json::Value& params, std::string_view key);
Read<double> num_field(const json::Value& params, std::string_view key);

// An inclusive range of input_number.
struct Range {
  double min = 0.0;
  double max = 0.0;
};
Read<double> input_number(const json::Value& params, std::string_view key, std::string_view label,
                          std::optional<Range> range = std::nullopt);
Read<std::string> input_choice(const json::Value& params, std::string_view key, std::string_view label,
                               std::span<const std::string_view> choices);
// A copy of the object without its null members. Without a label, null counts as {}.
std::expected<json::Object, std::string> input_object(const json::Value& value, std::optional<std::string_view> label,
                                                      std::span<const std::string_view> allowed);
// Checks the modifier names at the top level and in "modifiers"; the first error text.
std::optional<std::string> input_modifiers(const json::Value& params, std::span<const std::string_view> names);

// The modifiers a request holds: from its "modifiers" member when it has one (whatever its
// value), else from the parameters themselves; "ctrl", "command", "shift" and "alt", each
// only when it is the boolean true. The names are the modifiers of the keyboards with a Command key, mapped as every
// shortcut maps them (ui/keys.hpp): "command" is Ctrl, "ctrl" (Control) is Super.
ui::Modifiers modifiers_from(const json::Value& params);
// Whether the request holds the space bar ("space" read like the modifiers).
bool space_from(const json::Value& params);

}  // namespace brevanto::interface::control
