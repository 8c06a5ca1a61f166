// The Select and Mask preview: the document the canvas shows while the workspace is open.
//
// preview_document builds it on a copy of the document reduced by the canvas's factor: the
// coverage of one of three branches (Show Edge: the band of half-width "radius" around the
// selection's edge, combined with the brush strokes; Show Original: the selection as it
// is; otherwise the refine result, "select.refineEdge" run on the reduced copy in a scratch
// session with every pixel length divided by the factor and "output" "selection") becomes
// the copy's selection, and the view mode makes it visible: veils of red, black or white
// over the layers, or the target layer's mask. A selection (or mask) whose default pixel is
// not 0 is read over the whole canvas, so what it reveals outside its stored tiles is kept.
//
// Everything here reads only its arguments and works on its own copies: it runs on the
// filter-preview worker thread as well as on the interface thread. The job handle passed in
// becomes the scratch session's, so that its holder can cancel a superseded run; a
// cancelled run gives no preview.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "algo/matting/brush.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "geom/geom.hpp"

namespace brevanto {
struct Color;
struct Document;
struct Layer;
class JobCtx;
class Surface;
}  // namespace brevanto

namespace brevanto::interface::select_mask_view {

// A selection's coverage over `region` (row-major, 0..1) and the value everywhere outside.
struct Coverage {
  std::vector<float> mask;
  Rect region;
  float outside = 0.0f;

  // Without a mask: nothing, the region (0, 0, 0, 0), outside 0. Otherwise outside is the
  // first channel of the mask's default pixel (clamped to 0..1); when that is 0 the region
  // is cut to the mask's content bounds ((0, 0, 0, 0) when they do not meet), else it is
  // kept whole.
  static Coverage read(const Surface* mask, const Rect& region);
};

// The one-channel 8-bit selection surface of a coverage: the default pixel the outside
// value, each value of the region stored as round(clamp(v, 0, 1) * 255).
Surface coverage_surface(const Coverage& c);

// The strokes of "refineStrokes" at 1/factor: points and sizes divided by the factor, each
// size at least 1; "size" 30 when not a number, subtract exactly for "mode" "subtract". None
// when an element is not an object with a "points" array or a point is not an array
// beginning with two numbers.
std::optional<std::vector<matting::brush::EdgeStroke>> scaled_strokes(const json::Array& strokes, std::uint32_t factor);

// The refine request at 1/factor: the workspace's parameters (an empty object when they are
// not one) without "__view", with "output" "selection" and "decontaminate" false; "radius"
// and "feather", when present, max(value, 0) / factor (a non-number counting 0); in each
// stroke object a numeric "size" max(size / factor, 1) and every number of each point
// divided by the factor. Results that are not finite are null.
json::Value refine_request(const json::Value& params, std::uint32_t factor);

// A solid-colour fill layer on top of a preview: a fresh id, the name, visible, the layer
// opacity given (fill opacity 1) and, when given, the mask (enabled, linked, density 1,
// feather 0).
Layer veil(std::string_view name, const Color& color, std::optional<Surface> mask, float opacity);

// The preview document for the request (the workspace's parameters with "__view" from
// request_params), or none: when the target layer cannot be made active in the scratch
// session, when the command refuses or its job fails or is cancelled, or when the job
// handle was cancelled.
std::shared_ptr<const Document> preview_document(const Document& doc, std::optional<LayerId> target,
                                                 const json::Value& params, std::uint32_t factor,
                                                 const std::optional<JobCtx>& job);

}  // namespace brevanto::interface::select_mask_view
