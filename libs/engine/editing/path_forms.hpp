// The JSON forms of vector data that the path commands exchange: a point, and a whole path
// as the commands answer it. A point is [x, y] (further elements ignored) or an object with
// numeric "x" and "y"; the path form is {"fillRule": "nonzero"|"evenodd", "inverted": bool,
// "subpaths": [{"closed", "knots": [{"anchor", "in", "out", "smooth"}], "op"}]}, every knot
// in the object form with all three points, a coordinate that is not finite written as null.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "geom/geom.hpp"

namespace brevanto {

namespace vector {
struct Path;
enum class PathOp : std::uint8_t;
}

namespace vector_cmds {

// The path form that the summaries of the commands taking a whole path end with.
inline constexpr std::string_view kPathFragment =
    R"(path: {"subpaths":[{"closed":bool=true,"op":"combine|subtract|intersect|exclude","knots":[[x,y] | )"
    R"({"anchor":[x,y],"in":[x,y],"out":[x,y],"smooth":bool}]}],"fillRule":"nonzero|evenodd","inverted":bool})";

// The point the value holds, or nothing when it is no point.
std::optional<Point> pt(const json::Value& value);

// The subpath operation a name gives, lower-cased first: "add", "union", "combine";
// "minus", "subtract"; "intersect"; "xor", "exclude"; "join". Anything else is none.
std::optional<vector::PathOp> op_from(std::string_view name);

// A path in the command form: {"subpaths": [{"knots": [[x, y] | {"anchor", "in"|"inCtrl"|
// "in_ctrl", "out"|"outCtrl"|"out_ctrl", "smooth"}], "op", "closed" (default true)}],
// "fillRule"|"fill_rule", "inverted"}, or the first refusal: "path needs `subpaths`",
// "subpath {i} needs `knots`", "knot {i}.{j}: expected [x, y]", "knot {i}.{j}: missing
// anchor", "subpath {i}: unknown op `{name}`". Nothing partial is returned.
std::expected<vector::Path, std::string> parse_path(const json::Value& value);

// The path in its answer form (keys sorted, as every JSON object keeps them).
json::Value path_json(const vector::Path& path);

}  // namespace vector_cmds
}  // namespace brevanto
