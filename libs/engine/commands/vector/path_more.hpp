// The rows of the path family beyond the saved-path commands: "path.transform" (Free
// Transform Path: a matrix, a four-corner distortion or numeric translate/scale/rotate of
// the work path, a saved path or a layer's path), the clipping path ("path.clippingPath.set",
// "path.clippingPath.clear") and the vector mask commands ("layer.vectorMask.*",
// "layer.rasterize.vectorMask"). Each edit
// is one edit transaction with the command's history label; a refusal changes nothing.
#pragma once

#include <expected>
#include <vector>

#include "doc/content/vector.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/homography.hpp"

namespace brevanto::vector_cmds {

// "path.transform", "path.clippingPath.set", "path.clippingPath.clear", in registry order.
std::vector<CommandSpec> transform_and_clipping_specs();

// "layer.vectorMask.add" … "layer.vectorMask.linked" (with "layer.rasterize.vectorMask"
// after "layer.vectorMask.delete"), in registry order.
std::vector<CommandSpec> vector_mask_specs();

// "layer.vectorMask.info", the family's last row.
CommandSpec vector_mask_info_spec();

namespace more {
// Every anchor and handle of the path mapped projectively, its structure kept; Failed
// "the distortion sends part of the path out of bounds" for a point that is not finite.
std::expected<vector::Path, EngineError> map_path(const vector::Path& path, const Homography& h);
}  // namespace more

}  // namespace brevanto::vector_cmds
