/*
 * Reads request parameters into typed values and builds the error texts for those that do not fit.
 * Nearly everything goes through member(), which separates an absent member from a present one;
 * the typed readers then check kind, finiteness and range. Modifiers take two steps:
 * input_modifiers checks them strictly, then modifiers_from and space_from read them leniently, so
 * a caller that wants bad input refused has to run the check first.
 */
#include "interface/program/control/readers.hpp"

#include <cmath>
#include <limits>

#include "interface/kit/widgets/readouts.hpp"

namespace brevanto::interface::control {

namespace {

// Never fails: an absent member, a number 1 or the string "true" all count as false.
bool is_true(const json::Value& params, std::string_view key) {
  const json::Value* v = member(params, key);
  return v != nullptr && v->if_bool() != nullptr && *v->if_bool();
}

// The object the modifiers are read from: "modifiers" when present, else the parameters.
const json::Value& modifier_source(const json::Value& params) {
  const json::Value* m = member(params, "modifiers");
  return m != nullptr ? *m : params;
}

}  // namespace

std::string join_names(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// A member that is present but null gives a pointer to the null value and not nullptr, so the
// typed readers refuse it, unless input_object has dropped it beforehand.
const json::Value* member(const json::Value& params, std::string_view key) {
  return params.is_object() ? params.find(key) : nullptr;
}

Read<bool> bool_field(const json::Value& params, std::string_view key) {
  const json::Value* v = member(params, key);
  if (v == nullptr) return std::nullopt;
  if (v->if_bool() == nullptr) return std::unexpected(std::string(key) + " must be a boolean");
  return *v->if_bool();
}

Read<std::uint64_t> uint_field(const json::Value& params, std::string_view key) {
  const json::Value* v = member(params, key);
  if (v == nullptr) return std::nullopt;
  const json::Number* n = v->if_number();
  const std::string refusal = std::string(key) + " must be a non-negative integer";
  if (n == nullptr) return std::unexpected(refusal);
  // Whole numbers are taken directly, because a double would lose digits above 2^53. Only numbers
  // stored as floating point go on to the tests below: 1e3 gives 1000, 2.5 is refused.
  if (n->kind() == json::Number::Kind::PosInt) return *n->as_u64();
  if (n->kind() == json::Number::Kind::NegInt) return std::unexpected(refusal);
  const double d = n->as_f64();
  if (!std::isfinite(d) || d < 0.0 || std::floor(d) != d) return std::unexpected(refusal);
  // Saturating: 2^64 and above are the largest value.
  if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

Read<double> num_field(const json::Value& params, std::string_view key) {
  return input_number(params, key, key);
}

Read<double> input_number(const json::Value& params, std::string_view key, std::string_view label,
                          std::optional<Range> range) {
  const json::Value* v = member(params, key);
  if (v == nullptr) return std::nullopt;
  const json::Number* n = v->if_number();
  // Finiteness has to be tested before the range: a NaN compares false with both bounds and would
  // pass as within them.
  if (n == nullptr || !std::isfinite(n->as_f64())) return std::unexpected(std::string(label) + " must be a finite number");
  const double d = n->as_f64();
  if (range && (d < range->min || d > range->max))
    return std::unexpected(std::string(label) + " must be between " + canvas::shortest_decimal(range->min) + " and " +
                           canvas::shortest_decimal(range->max) + " (got " + canvas::shortest_decimal(d) + ")");
  return d;
}

// The comparison is exact, including case.
Read<std::string> input_choice(const json::Value& params, std::string_view key, std::string_view label,
                               std::span<const std::string_view> choices) {
  const json::Value* v = member(params, key);
  if (v == nullptr) return std::nullopt;
  if (v->if_string() == nullptr) return std::unexpected(std::string(label) + " must be a string");
  for (std::string_view c : choices)
    if (*v->if_string() == c) return std::string(c);
  return std::unexpected("unknown " + std::string(label) + " `" + *v->if_string() + "` (" + join_names(choices) + ")");
}

std::expected<json::Object, std::string> input_object(const json::Value& value, std::optional<std::string_view> label,
                                                      std::span<const std::string_view> allowed) {
  // With a label, null is not let through here and ends as "must be an object".
  if (value.is_null() && !label) return json::Object{};
  const json::Object* o = value.if_object();
  if (o == nullptr) return std::unexpected(std::string(label ? *label : "params") + " must be an object");
  json::Object out;
  for (const auto& [name, v] : *o) {
    bool known = false;
    for (std::string_view a : allowed) known = known || a == name;
    // The name is tested before the value, so an unknown member is refused even when it is null;
    // an allowed null member is just left out.
    if (!known)
      return std::unexpected("unknown " + (label ? std::string(*label) + " field" : std::string("field")) + " `" + name +
                             "` (fields: " + join_names(allowed) + ")");
    if (!v.is_null()) out.emplace(name, v);
  }
  return out;
}

// An empty result means that all is well. Top-level names are checked even when "modifiers" is
// present and will be read in their place. A null flag is refused at the top level but accepted
// inside "modifiers", since input_object drops it before the second loop.
std::optional<std::string> input_modifiers(const json::Value& params, std::span<const std::string_view> names) {
  for (std::string_view n : names)
    if (auto b = bool_field(params, n); !b) return b.error();
  const json::Value* m = member(params, "modifiers");
  if (m == nullptr) return std::nullopt;
  auto checked = input_object(*m, "modifiers", names);
  if (!checked) return checked.error();
  const json::Value inner(std::move(*checked));
  for (std::string_view n : names)
    if (auto b = bool_field(inner, n); !b) return "modifiers." + b.error();
  return std::nullopt;
}

// The two sources are never merged: {"modifiers": {}, "shift": true} holds no shift.
ui::Modifiers modifiers_from(const json::Value& params) {
  const json::Value& from = modifier_source(params);
  ui::Modifiers m;
  m.ctrl = is_true(from, "command");
  m.super_ = is_true(from, "ctrl");
  m.shift = is_true(from, "shift");
  m.alt = is_true(from, "alt");
  return m;
}

bool space_from(const json::Value& params) { return is_true(modifier_source(params), "space"); }

}  // namespace brevanto::interface::control
