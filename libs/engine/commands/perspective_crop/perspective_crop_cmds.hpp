// Perspective Crop, "image.perspectiveCrop": four corners drawn around something seen in
// perspective are mapped onto an upright width x height canvas; every layer, mask, alpha
// channel and the selection are resampled through the mapping, the quick mask is removed,
// the document's geometry (paths, guides, shapes, placements) follows the mapping's affine
// approximation, all as one undo step "Perspective Crop" (analysis_cmds::compound), with
// fill, text, shape and smart-object layers rasterized first in the same step.
//
// Refusals, all InvalidParams of "image.perspectiveCrop" unless said otherwise:
//   "`corners` must be four [x, y] points: top-left, top-right, bottom-right, bottom-left"
//   "corner [{x}, {y}] must be finite and within ±10000000 px"
//   "the corners must form a convex quadrilateral at least 1 px in area, in order top-left,
//    top-right, bottom-right, bottom-left (clockwise on screen)"
//   "`{key}` = {value} must be a number of pixels from 1 to 300000"
//   "the output would be {n} px on a side; the limit is 300000"
//   "`resolution` = {value} must be a number of pixels per inch from 1 to 10000"
//   "`interpolation` = {value} must be "bicubic", "bilinear" or "nearest""
//   "the corners don't define a perspective"
//   NoActiveDocument; the resampling budget's refusal; rasterizing's errors; Failed "not
//   enough memory for … the document was not changed".
// On every failure after the checks the document, its history and its layer selection are
// as they were.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <vector>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"
#include "base/interrupt.hpp"
#include "geom/geom.hpp"
#include "geom/homography.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {

class Session;
class Surface;
struct CommandSpec;
struct Layer;

namespace transform {
enum class Interp : std::uint8_t;  // algo/transform/warp.hpp
}

namespace perspective_crop_cmds {

struct PerspectiveCropParams {
  static constexpr std::string_view kNotAnObject =
      "`corners` must be four [x, y] points: top-left, top-right, bottom-right, bottom-left";
  std::optional<json::Value> corners;
  std::optional<json::Value> width;
  std::optional<json::Value> height;
  std::optional<json::Value> resolution;
  std::optional<json::Value> interpolation;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{
            .key = "corners", .own_type_rule = true, .takes = record::json_type::sequence},
        self.corners);
    v.opt(
        commands::Param{.key = "width", .own_type_rule = true, .takes = record::json_type::number},
        self.width);
    v.opt(
        commands::Param{.key = "height", .own_type_rule = true, .takes = record::json_type::number},
        self.height);
    v.opt(
        commands::Param{
            .key = "resolution", .own_type_rule = true, .takes = record::json_type::number},
        self.resolution);
    v.opt(
        commands::Param{
            .key = "interpolation", .own_type_rule = true, .takes = record::json_type::string},
        self.interpolation);
  }
};

// The registry row.
std::vector<CommandSpec> specs();

// The affine approximation of the mapping of `quad` onto the width x height canvas: the
// mean horizontal and vertical sides go to (width, 0) and (0, height), the centroid to the
// canvas centre; the identity for a degenerate quad.
Affine mean_affine(const Quad& quad, double width, double height);

// A one-channel surface (a mask, an alpha channel, the selection) resampled through `h`
// within `out`, blending into its own default value outside the quad and at its soft edge.
std::expected<Surface, EngineError> warp_gray(const Surface& surface, const Homography& h,
                                              transform::Interp interp, const Rect& out);

// Every layer of the tree resampled in place within `out`: pixels through the mapping (the
// Background filled with the background colour where the quad reaches beyond the image),
// pixel masks over their default, fill caches dropped; groups from an explicit work list.
// The cancel is read before each layer and between the bands of tile rows its pixels are
// warped in (a cancel answers EngineError::cancelled), and the share of the layers done is
// reported after each band and each layer, each report above the one before.
std::expected<void, EngineError> warp_layers(LayerList& layers, const Homography& h,
                                             transform::Interp interp, const Rect& out,
                                             const std::array<float, 4>& background, const Interrupt& interrupt);

// "image.perspectiveCrop".
std::expected<json::Value, EngineError> perspective_crop(Session& s, const PerspectiveCropParams& p);

}  // namespace perspective_crop_cmds
}  // namespace brevanto
