// The JSON forms of vector data that the path commands exchange: a point, and a whole path
// as the commands answer it. A point is [x, y] (further elements ignored) or an object with
// numeric "x" and "y"; the path form is {"fillRule": "nonzero"|"evenodd", "inverted": bool,
// "subpaths": [{"closed", "knots": [{"anchor", "in", "out", "smooth"}], "op"}]}, every knot
// in the object form with all three points, a coordinate that is not finite written as null.
#pragma once

#include <optional>

#include "base/json.hpp"
#include "geom/geom.hpp"

namespace brevanto {

namespace vector {
struct Path;
}

namespace vector_cmds {

// The point the value holds, or nothing when it is no point.
std::optional<Point> pt(const json::Value& value);

// The path in its answer form (keys sorted, as every JSON object keeps them).
json::Value path_json(const vector::Path& path);

}  // namespace vector_cmds
}  // namespace brevanto
