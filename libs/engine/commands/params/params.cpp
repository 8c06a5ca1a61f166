/*
 * Turns loosely typed JSON parameters into the values handlers work with: integers, ids, a target
 * layer, colours and blend modes. Signed integers go through number_as_i64, so int_i32 tests its
 * range on a value that is already rounded and saturated. A target layer is read in two steps:
 * layer_in looks only at the JSON, then layer_or_active falls back to the session. Hex texts and
 * number arrays meet in color_param, which gives up the whole colour for the fallback when it
 * cannot use it. Nothing is kept between calls.
 */
#include "engine/commands/params/params.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "base/numeric.hpp"
#include "base/record.hpp"
#include "base/unicode_case.hpp"
#include "color/blend_names.hpp"
#include "engine/model/adjustment_table.hpp"
#include "engine/session/session.hpp"

namespace brevanto::commands {

namespace {

// Lower-case ASCII letters, drop ' ', '-', '_', '(' and ')'; everything else stays.
std::string blend_key(std::string_view text) {
  // Both sides of a comparison must pass through here: "Linear Dodge (Add)" and "linear_dodge-add"
  // both become "lineardodgeadd".
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '-' && c != '_' && c != '(' && c != ')') out.push_back(c);
  return unicode::ascii_lower(out);
}

// One hex pair as the platform's unsigned parser reads it: an optional leading '+', then
// hexadecimal digits only.
std::optional<unsigned> hex_pair(std::string_view pair) {
  // The first character is read unchecked, so `pair` must not be empty; parse_hex passes exactly
  // two characters, which also keeps the result within 255.
  std::size_t i = 0;
  if (pair[0] == '+') i = 1;
  if (i == pair.size()) return std::nullopt;
  unsigned v = 0;
  for (; i < pair.size(); ++i) {
    const char c = pair[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    // "7F" gives 7, then 7 * 16 + 15 = 127; "+F" gives 15.
    v = v * 16 + d;
  }
  return v;
}


}  // namespace

std::int64_t number_as_i64(const json::Number& n) { return json::saturated_i64(n); }

// Whether number_as_i64 takes the number (after rounding) without clamping it.
bool fits_i64(const json::Number& n) {
  switch (n.kind()) {
    case json::Number::Kind::NegInt:
      return true;
    case json::Number::Kind::PosInt:
      return n.as_u64() &&
             *n.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    case json::Number::Kind::Float:
      break;
  }
  // The lower bound is inclusive because -2^63 is exact as a double. The upper one is exclusive
  // because 2^63 - 1 is not: it would round up to 2^63, which no longer fits. NaN fails both
  // comparisons and so does not fit.
  const double r = std::round(n.as_f64());
  return r >= -9223372036854775808.0 && r < 9223372036854775808.0;
}

std::optional<std::int64_t> int_(const json::Value& params, std::string_view key) {
  const json::Value* v = params.find(key);
  if (!v) return std::nullopt;
  const json::Number* n = v->if_number();
  if (!n) return std::nullopt;
  return number_as_i64(*n);
}

std::expected<std::optional<std::int32_t>, EngineError> int_i32(std::string_view id,
                                                                const json::Value& params,
                                                                std::string_view key) {
  const std::optional<std::int64_t> v = int_(params, key);
  // An absent value is a success holding an empty optional, which callers must tell apart from the
  // error case.
  if (!v) return std::optional<std::int32_t>{};
  if (*v < std::numeric_limits<std::int32_t>::min() ||
      *v > std::numeric_limits<std::int32_t>::max()) {
    // The rounded value, unless reading it as a 64-bit integer had to clamp it: then the
    // number as the caller gave it, not a bound the caller never wrote.
    const json::Value& given = *params.find(key);
    std::string msg;
    json::append_quoted_name(msg, key);
    // 3000000000.4 is reported as 3000000000, while 1e30 does not fit 64 bits and is written as
    // the JSON number itself.
    msg += " = " +
           (fits_i64(*given.if_number()) ? std::to_string(*v) : json::write_compact(given)) +
           " is outside the 32-bit coordinate range";
    return std::unexpected(EngineError::invalid_params(id, msg));
  }
  return std::optional<std::int32_t>(static_cast<std::int32_t>(*v));
}

std::expected<std::uint32_t, EngineError> u32_id(std::string_view id, std::string_view key,
                                                 const json::Value& value) {
  std::uint32_t out = 0;
  if (record::read(value, out)) return out;
  std::string msg;
  json::append_quoted_name(msg, key);
  msg += " = " + json::write_compact(value) + " is not a valid id (0..=4294967295)";
  return std::unexpected(EngineError::invalid_params(id, msg));
}

std::optional<LayerId> layer_in(const json::Value& params) {
  // The kind is tested before as_u64 is dereferenced. A number held as Float is not taken, even a
  // whole one. A value of the wrong form looks the same as a missing one here, so layer_param
  // would go on to the active layer; layer_key_refusal is what tells the two apart.
  if (const json::Value* v = params.find("layer"))
    if (const json::Number* n = v->if_number(); n && n->kind() == json::Number::Kind::PosInt)
      return LayerId{*n->as_u64()};
  return std::nullopt;
}

std::expected<LayerId, EngineError> layer_param(const Session& s, const json::Value& params) {
  return layer_or_active(s, layer_in(params));
}

std::optional<EngineError> layer_key_refusal(std::string_view id, const json::Value& params, std::string_view key) {
  const json::Value* v = params.find(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  const json::Number* n = v->if_number();
  // The same test as in layer_in, so a value let through here as an id is also read as one there;
  // the two have to change together.
  if (n != nullptr && n->kind() == json::Number::Kind::PosInt) return std::nullopt;
  return EngineError::invalid_params(id, "no such layer");
}

std::expected<LayerId, EngineError> layer_or_active(const Session& s, std::optional<LayerId> layer) {
  if (layer) return *layer;
  const DocState* st = s.active_state();
  // No active document and a document without an active layer end in the same error.
  if (!st || !st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
  return *st->active_layer;
}

Rgba color_value(const json::Value& value, const Rgba& fallback) {
  // Wrapping the value in a one-member object lets color_param apply its rules, so the two
  // readings cannot drift apart.
  json::Object o;
  o.emplace("c", value);
  return color_param(json::Value(std::move(o)), "c", fallback);
}

Rgba color_param(const json::Value& params, std::string_view key, const Rgba& fallback) {
  const json::Value* v = params.find(key);
  if (!v) return fallback;
  if (const std::string* text = v->if_string()) return parse_hex(*text).value_or(fallback);
  const json::Array* a = v->if_array();
  if (!a || a->size() < 3) return fallback;
  // Alpha starts at 1 and is overwritten only when the loop reaches a fourth element.
  Rgba out{0.0f, 0.0f, 0.0f, 1.0f};
  // Elements after the fourth are ignored.
  const std::size_t n = a->size() == 3 ? 3 : 4;
  for (std::size_t i = 0; i < n; ++i) {
    // Starts at 0 for each component, so [1, "x", 0.5] becomes {1, 0, 0.5, 1}.
    float c = 0.0f;
    // The record reader takes every number kind to the nearest 32-bit float; anything
    // else leaves the component at 0. A number beyond the 32-bit float range (which the
    // reader refuses) would be an infinity that renders as nothing and can never be
    // saved: such a colour is unusable, like a text that does not parse.
    if ((*a)[i].is_number() && !record::read((*a)[i], c)) return fallback;
    if (!std::isfinite(c)) return fallback;
    out[i] = c;
  }
  return out;
}

std::optional<Rgba> parse_hex(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  // Counted after the '#' signs are gone, this guarantees hex_pair full pairs. Three-digit
  // shorthand such as "#abc" is refused.
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  Rgba out{0.0f, 0.0f, 0.0f, 1.0f};
  // Three or four rounds: "#FF8000" gives 1, 128/255 (about 0.502) and 0, and alpha keeps its 1.
  for (std::size_t i = 0; i * 2 < text.size(); ++i) {
    const auto v = hex_pair(text.substr(i * 2, 2));
    if (!v) return std::nullopt;
    out[i] = static_cast<float>(*v) / 255.0f;
  }
  return out;
}

std::optional<BlendMode> blend_from_str(std::string_view text) {
  const std::string key = blend_key(text);
  const auto& entries = record::EnumInfo<BlendMode>::entries;
  // The position in the table is cast to the mode, so entries must stand in enum order, counting
  // from 0 without gaps.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (blend_key(entries[i].label) == key || blend_key(entries[i].name) == key)
      return static_cast<BlendMode>(i);
  return std::nullopt;
}

std::string_view adjustment_kind(const adjust::Adjustment& a) {
  // The kind's numeric value indexes the id table, so the table's order must follow the enum; the
  // bounds check sends a kind past its end to "invert".
  const auto i = static_cast<std::size_t>(a.kind());
  return i < kKindIdsByKind.size() ? kKindIdsByKind[i] : "invert";
}

}  // namespace brevanto::commands
