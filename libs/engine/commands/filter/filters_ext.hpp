// The extended filter commands: the table that follows the core filters (Pixelate,
// Stylize, Distort, Render, Noise, Blur, Blur Gallery, Other, Video; 32 rows), the
// reading of their parameter records (filters::ext_records, each read once by the one
// parameter reader with the rules below, then turned into its FilterParams; the table of
// ids and readers is generated from the list of records), the reading of lights, pins
// and paths, the Relight command's own checks, and the displacement map of Displace.
//
// The readers never fail for a known id: a missing key or one of another JSON type takes
// its default, an out-of-range number is clamped, an unknown word takes its fallback
// (validation is what refuses such values). Their shared rules:
//   number  a JSON number to the nearest 32-bit float, else the default (no finite test);
//   integer a JSON number as a signed 64-bit integer (fractions halves away from zero,
//           saturated), clamped, stored unsigned (Tiles' count);
//   seed    "seed" as that integer, its low 32 bits (4294967296 gives 0, -1 4294967295;
//           unlike the core filters' seed, which clamps to 32 bits first);
//   word    an exact string of the enumeration, else its fallback;
//   flag    a JSON boolean, else the default (the strings "true" and "false" too);
//   colour  a 7-byte "#rrggbb" (a pair that is no hex byte gives 0; "+f" counts as "f"),
//           or an array of three or more numbers (alpha the fourth, else 1), else the
//           default.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algo/filter/core/filter_params.hpp"
#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

struct Document;
namespace image {
struct Image;
}

namespace filters_ext {

// The 32 extended rows in registry order.
std::vector<CommandSpec> specs();

// The settings of an extended filter id read from `params`; any other id goes on to the
// Filter Gallery's reader (gallery_cmds::params_for), whose answer is returned.
std::optional<FilterParams> params_for(std::string_view id, const json::Value& params);

// Whether the extended filter with this id paints with the session's colours (Fibers, Tiles,
// Pointillize: their records' kToolColours); false for any other id.
bool paints_with_tool_colours(std::string_view id);

// The shared rules above, one reader each.
float f(const json::Value& params, std::string_view key, float fallback);
std::int64_t seed(const json::Value& params);
std::array<float, 4> colour(const json::Value& params, std::string_view key,
                            const std::array<float, 4>& fallback);
// "undefinedAreas" (when a string, else `fallback`): "transparent", "repeat", else wrap.
UndefinedAreas undefined(const json::Value& params, std::string_view fallback);

// The list under the record's list key ("lights", "pins", "paths"): each element an
// object (missing keys their defaults, a key of the wrong JSON type drops the element,
// unknown keys ignored) or an array in field order (shorter: defaults; longer: dropped);
// nothing when the key is no array or no element reads.
template <class T>
std::optional<std::vector<T>> list(const json::Value& params);

// Relight's enable test: the filters' test, then (no channel targeted) the active layer's
// pixels or all lock: `the layer "{name}" is locked`.
std::optional<std::string> relight_enabled(const Session& s);
// One Relight number: absent gives the default; else a finite number within min..max, or
// InvalidParams "\"{key}\" must be finite", "\"{key}\" must be in {min}..{max}",
// "\"{key}\" must be a number".
std::expected<float, EngineError> relight_num(const json::Value& params, std::string_view key,
                                              float fallback, float min, float max);
// Relight: an object with its six numbers in range, then the filter runner.
CommandResult run_relight(Session& s, const json::Value& params);

// The displacement map of a document: the layer `layer` alone over its content bounds
// (the canvas when it has none), else the document's composite over the canvas; four
// channels. Nothing when the rendered area is empty.
std::optional<image::Image> map_from_document(const Document& doc, std::optional<LayerId> layer);

}  // namespace filters_ext
}  // namespace brevanto
