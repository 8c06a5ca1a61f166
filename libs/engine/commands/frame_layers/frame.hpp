// Frames: a group whose layer mask has the shape of a rectangle or an ellipse, so that what
// the group holds shows only inside it. "layer.new.frame" makes one from the Frame tool's
// rectangle (empty, or holding one pixel layer); "layer.new.frameFromLayers" groups the
// selected layers and frames the group with the rectangle of its content, as one undo step
// that undoes the grouping too.
//
// Refusal texts:
//   layer.new.frame            InvalidParams "missing `x`" (and `y`, `width`, `height`), the
//                              32-bit range text of int_i32, "`width` and `height` must be
//                              1..=300000", "the frame is outside the 32-bit coordinate
//                              range", "`shape` must be "rectangle" or "ellipse"", "`layer`
//                              = {value} is not a layer id", "only a pixel layer (not the
//                              Background) can go in a frame"; Failed "New Frame would nest
//                              layers deeper than 100 groups"; NoSuchLayer
//   layer.new.frameFromLayers  the grouping's own errors unchanged; Failed "grouping did not
//                              return a layer"; NoActiveDocument, NoSuchLayer
//   enable tests               "no document open", "select a layer"
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
struct LayerMask;

namespace frame_cmds {

// The rectangle frame mask: hidden everywhere but `r`, which is fully revealed.
LayerMask clip_mask(const Rect& r);

// The ellipse frame mask of `r` over a canvas of the given size: each pixel of `r` inside
// the canvas reveals 1/16 per sample point (4 x 4 per pixel) inside the ellipse.
LayerMask ellipse_mask(const Rect& r, std::uint32_t width, std::uint32_t height);

std::optional<std::string> has_layer(const Session& s);

std::vector<CommandSpec> specs();

}  // namespace frame_cmds
}  // namespace brevanto
