// Adjustment settings from command parameters: the entry through which the adjustment
// commands and the parameter readers turn a kind id and its parameters into settings.
//
// The settings start at the kind's defaults (the base settings, when given, if they are
// of that kind). Levels and Curves read their keys (the space from the keys; Levels the
// five points of the composite, "gray" and the space's channel objects, Curves "points"
// or "gray" for the composite and the space's channel curves; Cmyk's "black"), and so do
// Brightness/Contrast, Exposure, Vibrance, Color Balance, Posterize, Threshold, Photo
// Filter, Black & White, Hue/Saturation, Channel Mixer and Gradient Map; Color Lookup and
// Selective Color through their own readers (adjust_cmds::lookup_from_params and
// selective_from_params). Each kind's keys are a record of adjust_records
// (adjust_records.hpp), read with commands::read_keys, the one parameter reader.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "color/color.hpp"
#include "doc/adjust/adjustment.hpp"
#include "engine/model/adjustment_table.hpp"
#include "format/store/input_file.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto::adjust_params {

// The kind ids of the sixteen kinds that have one, in kind order (from the adjustment
// table).
inline constexpr const auto& kKindIds = commands::kKindIdsByKind;

// The tone space the parameters address: "cyan", "magenta", "yellow" or "black" give
// Cmyk; "a" or "b" Lab; "lightness" without "red", "green" or "blue" Lab; any of those
// three Rgb; else the starting space when there is one, else the document mode's (CMYK
// Cmyk, Lab Lab, every other Rgb). A key holding null counts as absent.
adjust::ToneSpace space_of(const json::Value& params, std::optional<adjust::ToneSpace> start,
                           ColorMode mode);

// The default settings of the kind with this id, or nothing for an unknown id.
std::optional<adjust::Adjustment> defaults_of(std::string_view kind_id);

// Settings of kind `kind_id` read from `params` (an object, or null for none), starting
// from `base` when it is of that kind. Refuses an unknown kind id and parameters that are
// neither an object nor null: InvalidParams ("adjustment `{kind}`", "params must be an
// object"), then ("adjustment", "unknown adjustment kind `{kind}`").
// Color Lookup's "file" is read within `roots` (adjust_cmds::lookup_from_params).
// A given key whose JSON type is not its own is refused with the record reader's "invalid
// type" text for `command` (the running command's id; the kind's id when empty), naming
// the key; a rule's own text keeps the id "adjustment `{kind}`".
std::expected<adjust::Adjustment, EngineError> from_params(
    std::string_view kind_id, const json::Value& params,
    const std::optional<adjust::Adjustment>& base, ColorMode mode,
    const file_cmds::ReadRoots& roots = file_cmds::kReadAnywhere, std::string_view command = {});

// The settings written as the parameters of their command, in the keys from_params reads
// (the kind's name is not written): stored floats widened exactly, except Levels points
// (times 255) and curve points to two decimals, Levels gamma to three, Photo Filter density
// and Channel Mixer rows (in percent) to one, the Threshold level to a whole level;
// colours "#rrggbb"; the Posterize count an integer; non-finite numbers null. Levels and
// Curves write the channel keys of their space (Lab: the lightness slot at the top level);
// Color Lookup only its interpolation and dither; Invert and Unsupported nothing.
json::Value to_params(const adjust::Adjustment& a);

// One Levels channel as its five keys: the points times 255 to two decimals, gamma to three.
json::Value levels_obj(const adjust::LevelsChannel& c);

// The members of `params` that set adjustment values: a copy of the object without
// "layer", "channel", "coalesce", "targetChannel" and the members whose name begins
// "__"; an empty object when the params are not an object.
json::Value user_keys(const json::Value& params);

}  // namespace brevanto::adjust_params
