// The filter commands: the core filter table, the reading of a filter command's
// parameters into one FilterParams, and the one runner every pixel filter command ends
// in (run_filter): validation, settings, target (a pixel layer, a mask or channel plane,
// or a smart object), an edit job on the session's job machinery, one undo step labelled
// with the filter's name.
//
// Every core command's parameters are a record with one field list (filter_records.hpp):
// the summary `command.list` shows, the rules dispatch checks before the handler runs
// (filter_rules.hpp) and the reading below (the one parameter reader, which never refuses
// a filter record's fields) all come from it; the table of ids and readers is generated
// from the list of records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algo/filter/core/filter_params.hpp"
#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

class Surface;

namespace filters {

// The 31 core entries in registry order (the 30 filters, then "filter.lastFilter").
std::vector<CommandSpec> specs();

// The settings of the filter command `id` read from `params` (an object; anything else
// reads as one without members), or nothing when no filter has that id. Never fails
// otherwise: a missing member or one of another JSON type takes its default, an
// out-of-range number is clamped (validation is what refuses such values).
std::optional<FilterParams> params_for(std::string_view id, const json::Value& params);

// The fixed label and settings of the six commands without parameters of their own
// ("filter.blur.blur" … "filter.noise.despeckle"), else nothing.
std::optional<std::pair<std::string_view, FilterParams>> preset(std::string_view id);

// The single-value readers of the records, each reading one JSON value:
// f: a JSON number as a 32-bit float, else the default;
// i: a JSON number as a signed 32-bit integer (halves away from zero, clamped), else the
//    default;
// seed: an unsigned integer up to 4294967295 as it is, any other number as i and taken
//    as the same 32 bits, else 0;
// preserve: true exactly for the string "roundness";
// undefined: "transparent" and "repeat" as named, anything else wrap.
float f(const json::Value& params, std::string_view key, float fallback);
std::int32_t i(const json::Value& params, std::string_view key, std::int32_t fallback);
std::uint32_t seed(const json::Value& params);
bool preserve(const json::Value& params);
UndefinedAreas undefined(const json::Value& params);

// For the filters that paint with the session's colours (Fibers, Tiles, Pointillize): sets
// "foreground" and "background" of the parameter object to the session's colours (four
// numbers each) where they are not given. Other ids and non-objects are left alone.
void inject_colours(const Session& s, std::string_view id, json::Value& params);

// The runner: validation, settings, target, job, undo step (see the file comment).
// Answers {"layer", "filter"} when the work ran at once, {"job": n} when a background job
// was started; the refusals of validation, "unknown filter {id}", "no active layer", the
// lock and kind refusals, the filter driver's refusals (Failed with their reason) and
// Cancelled.
CommandResult run_filter(Session& s, std::string_view id, const json::Value& params);

// The schema of the keys run_filter reads beside a filter's own ("layer", "target"): a row
// that runs through it declares them (commands::declare_keys_of).
const commands::ParamSchema* routing_schema();

// Enable test of every filter command: a targeted Quick Mask or alpha channel, an active
// pixel layer or a smart object with rendered pixels; else "no document open", "no
// active layer" or "filters need a pixel layer (active layer is {a|an} {Kind} layer)".
std::optional<std::string> has_filterable_layer(const Session& s);

// The newest journal entry that is a filter command, with its parameters less "layer".
std::optional<std::pair<std::string, json::Value>> last_filter(
    const std::deque<JournalEntry>& journal);

// Puts the alpha of `saved` back into `result` wherever their tiles differ (tiles
// compared by identity), then prunes `result`. Nothing unless both have the same format
// and it has alpha.
void keep_alpha(const Surface& saved, Surface& result);

}  // namespace filters
}  // namespace brevanto
