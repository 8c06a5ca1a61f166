// "paint.stroke": one brush stroke from a list of points, painted into the target plane of
// the active document (layer pixels, layer mask, Quick Mask or an alpha channel) as one
// undoable edit; the answer is the changed rectangle as "damage". A stroke painted live on
// the canvas and left in the session's live-commit slot is reused when nothing changed in
// between ("fromLive": true). The pieces the other stroke commands share: the target plane
// (stroke_target), the Pencil's auto erase, the stroke driver (stroke_with) and the answer
// (damage_json).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "paint/brush/settings.hpp"
#include "paint/dabs/dab.hpp"

namespace brevanto {

class Session;
class Surface;
struct CmykSpace;

struct LiveCommit;

namespace brush_cmds {

struct StrokeKeys;

struct StrokeTarget {
  bool has_layer = false;  // the layer's pixels or mask, not a channel or the Quick Mask
  LayerId layer;
  brush::BrushSettings brush;
  float zoom = 1.0f;
};

// Whether a mirror pass differs from the stroke, so that it is painted: some point, compared
// index by index over the shorter list, more than 1e-6 away in x or y.
bool pass_differs(std::span<const paint::StrokePoint> pass, std::span<const paint::StrokePoint> points);

// The handler of "paint.stroke" (its record, StrokeParams, read from the parameters).
std::expected<json::Value, EngineError> paint_stroke(Session& s, const json::Value& params);

// The plane the keys' "target" names, the layer ("layer", else the active layer) when it is
// a layer's, the brush adjusted for it (erasing a mask or channel paints the background
// colour) and the view zoom.
std::expected<StrokeTarget, EngineError> stroke_target(Session& s, const StrokeKeys& keys, float zoom,
                                                       brush::BrushSettings brush);

// The Pencil's auto erase: when the first point lies on the foreground colour (each of red,
// green and blue within 1.5/255), the brush paints the background colour.
void apply_auto_erase(brush::BrushSettings& brush, const Surface& target,
                      const std::optional<paint::StrokePoint>& first, const std::array<float, 4>& foreground,
                      const std::array<float, 4>& background);

// The stroke driver of "paint.stroke" and "paint.pencil": `params` are the parameters as
// given (for the live commit), `keys` the stroke's keys read from them.
std::expected<json::Value, EngineError> stroke_with(Session& s, std::string_view id, const json::Value& params,
                                                    const StrokeKeys& keys, float zoom, std::string_view label,
                                                    brush::BrushSettings brush,
                                                    std::span<const paint::StrokePoint> points, bool auto_erase);

// Takes the session's live commit out of its slot (leaving it empty whatever happens) and
// answers it when the command `id` may use it instead of painting: same command, document
// and revision, the stroke's `seed` (its record's "seed"), the same points and the same
// other parameters (`params` as given, but for "points" and "seed").
std::optional<LiveCommit> take_live_commit(Session& s, std::string_view id, const json::Value& params,
                                           std::optional<std::uint64_t> seed,
                                           std::span<const paint::StrokePoint> points);

// Sets the active document's damage to the rectangle and answers {"damage": [x, y, w, h]}.
json::Value damage_json(Session& s, const Rect& r);

// The active document's CMYK space (none without a document or an embedded profile).
std::shared_ptr<const CmykSpace> doc_cmyk_space(const Session& s);

}  // namespace brush_cmds
}  // namespace brevanto
