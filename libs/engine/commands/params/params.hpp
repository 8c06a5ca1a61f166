// Command parameter readers: the one way every handler reads the common parameter forms
// (integers, ids, the target layer, colours, blend-mode names, adjustment kinds).
//
// The readers are lenient: a missing key, or a value of another JSON type, counts as
// absent and the caller applies its default. Only three refuse, with these texts:
//   int_i32      InvalidParams "`{key}` = {value} is outside the 32-bit coordinate range"
//                ({value} the rounded integer, or the number as given when it lies beyond
//                the signed 64-bit range)
//   u32_id       InvalidParams "`{key}` = {value} is not a valid id (0..=4294967295)"
//   layer_param  Failed        "no active layer"
// Numbers are converted without undefined behaviour: integers of 2^63 and more saturate,
// floats round half away from zero and saturate at the ends of the signed 64-bit range.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "color/blend.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
namespace adjust {
struct Adjustment;
}

namespace commands {

using Rgba = std::array<float, 4>;

// A JSON number as a signed 64-bit integer: negative integers unchanged, non-negative ones
// saturating at 2^63 - 1, floats rounded half away from zero and saturated.
std::int64_t number_as_i64(const json::Number& n);

// params[key] as a 64-bit integer; absent when params is not an object, the key is
// missing or its value is not a number. Never fails. (`int` in the command texts.)
std::optional<std::int64_t> int_(const json::Value& params, std::string_view key);

// As int_, refusing a value outside the signed 32-bit range. `id` only goes into the error.
std::expected<std::optional<std::int32_t>, EngineError> int_i32(std::string_view id,
                                                                const json::Value& params,
                                                                std::string_view key);

// A non-negative JSON integer up to 4294967295; anything else is refused, the value shown
// as compact JSON. The caller looks `value` up; `key` only goes into the message.
std::expected<std::uint32_t, EngineError> u32_id(std::string_view id, std::string_view key,
                                                 const json::Value& value);

// params "layer" when it is a non-negative integer (not checked for existence), else
// nothing: the one reading of the layer parameter.
std::optional<LayerId> layer_in(const json::Value& params);

// The refusal of a given params[key] that names no layer: a value that is neither null nor
// a non-negative integer is InvalidParams(id, "no such layer"), never read as the active
// layer. Nothing when the key is absent, null or an id (its existence is the caller's to
// check), or when params is no object.
std::optional<EngineError> layer_key_refusal(std::string_view id, const json::Value& params,
                                             std::string_view key = "layer");

// `layer` when given; otherwise the active layer of the active document, or Failed "no
// active layer".
std::expected<LayerId, EngineError> layer_or_active(const Session& s, std::optional<LayerId> layer);

// layer_in(params); otherwise the active layer of the active document, or Failed "no
// active layer".
std::expected<LayerId, EngineError> layer_param(const Session& s, const json::Value& params);

// params[key] as a colour: a hex text (parse_hex) or an array of three or more numbers
// (alpha 1 with exactly three, non-numbers 0, nothing clamped); the fallback otherwise,
// also when a component lies beyond the 32-bit float range.
Rgba color_param(const json::Value& params, std::string_view key, const Rgba& fallback);
// The same reading of a value already taken out of the parameters.
Rgba color_value(const json::Value& value, const Rgba& fallback);

// "#RRGGBB" or "#RRGGBBAA" (any number of leading '#', none required), each pair /255.
std::optional<Rgba> parse_hex(std::string_view text);

// The mode whose label or variant name equals `text` once both are lower-cased with every
// space, '-', '_', '(' and ')' removed; the first in mode order wins.
std::optional<BlendMode> blend_from_str(std::string_view text);

// The kind id of the adjustment ("levels", "hueSaturation", ...) from the kind table
// (model/adjustment_table.hpp); "invert" for the Unsupported kind, which has no id of its
// own.
std::string_view adjustment_kind(const adjust::Adjustment& a);

// Settings of kind `kind_id` from the params; the kind's defaults when the params are
// refused, an Invert adjustment when the kind is unknown. Never fails. Defined by the
// adjustment family, which reads the settings records (commands/adjust/adjust_params.cpp).
adjust::Adjustment adjustment_from_params(std::string_view kind_id, const json::Value& params);

}  // namespace commands
}  // namespace brevanto
