// What the warp family's files share: a smart object's placement as a 3 x 3 matrix, the
// projective map of one point, and the handlers the rows name.
#pragma once

#include <array>
#include <expected>
#include <string_view>

#include "base/json.hpp"
#include "engine/commands/warp/warp_cmds.hpp"
#include "geom/homography.hpp"

namespace brevanto {
struct SmartObject;
}

namespace brevanto::warp_cmds {

// The perspective placement as it is, or the affine one as rows [a, c, e], [b, d, f],
// [0, 0, 1].
Homography placement_of(const SmartObject& so);

// The point mapped with the division by the third row.
Point project(const Homography& h, const Point& p);

// The four split commands and "edit.transform.warpGrid" (warp_params.cpp).
std::expected<json::Value, EngineError> split(Session& s, const json::Value& params, std::string_view id,
                                              SplitMode mode);
std::expected<json::Value, EngineError> grid(Session& s, const json::Value& params);

}  // namespace brevanto::warp_cmds
