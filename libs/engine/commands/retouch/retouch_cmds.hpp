// The retouching tools as engine commands: the fourteen rows of the retouch table (Clone
// Stamp, Pattern Stamp, Healing Brush, Spot Healing, Patch, Content-Aware Move, Remove, the
// six dab tools and the History Brush), the stroke parsing they share, their enable test and
// the pixel routines they share (the composite of a region for sampling, the damage in
// JSON, mask dilation, the stroke's footprint clipped to the canvas).
//
// Retouch parameters are lenient: a key whose value has the wrong JSON type takes its
// default, numeric brush parameters are held within their ranges, and only unknown names
// and malformed points are refused, with invalid-parameters errors naming the command.
//
// Every brush-driven stroke samples the image as it was before the stroke: the whole
// footprint is sampled once, then blended once through the stroke's coverage. The
// footprint is clipped to the canvas grown by the brush's reach before anything is
// computed (a dab off the canvas changes nothing there), and a clipped footprint of more
// than kMaxStrokePixels pixels is refused, so no stroke allocates more than a bounded box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "color/blend.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "paint/brush/settings.hpp"
#include "paint/dabs/dab.hpp"
#include "paint/retouch/retouch.hpp"
#include "color/color.hpp"

namespace brevanto {

class Session;
struct Document;

namespace retouch_cmds {

struct StrokeFields;

// The most pixels a stroke's clipped footprint may hold (8192 x 8192).
inline constexpr std::int64_t kMaxStrokePixels = std::int64_t{1} << 26;

// Which pixels a clone or heal stroke samples.
enum class SampleLayer : std::uint8_t {
  Current = 0,          // the target surface itself
  CurrentAndBelow = 1,  // the composite with every layer above the target hidden
  All = 2,              // the composite of every visible layer
};

// A parsed stroke request: the stroke (points in the order given, the brush built by
// stroke_brush), the plane the "target" names and the layer whose pixels or mask it edits
// (none for an alpha channel or the Quick Mask).
struct StrokeRequest {
  paint::Stroke stroke;
  channel_cmds::Target plane;
  std::optional<LayerId> layer;
};

// A stroke's coverage over its footprint clipped to the canvas grown by the brush's reach.
struct StrokeCoverage {
  Rect rect;
  std::vector<float> coverage;  // row by row over rect, 0..1
};

// The fourteen rows in table order.
std::vector<CommandSpec> specs();

// Enable test of the retouch rows: "no document open", "no active layer", "active layer is
// {a|an} {Kind} layer, not a pixel layer"; a targeted alpha channel or Quick Mask passes.
std::optional<std::string> has_pixel_layer(const Session& s);

// The stroke of the parameters. InvalidParams: "missing `points`", "`points` is empty",
// "point coordinates must be finite and within ±1000000", validate_brush's texts; Failed
// "no active layer".
std::expected<StrokeRequest, EngineError> parse_brush(Session& s, const json::Value& params, std::string_view id);
// The same from a record already read.
std::expected<StrokeRequest, EngineError> parse_brush(Session& s, const StrokeFields& params, std::string_view id);
// The points of a "points" value as parse_brush reads them (elements that are no point
// skipped).
std::expected<std::vector<paint::StrokePoint>, EngineError> parse_points(const json::Value& points,
                                                                         std::string_view id);
// The brush a stroke paints with: `base` with "size", "hardness", "spacing", "opacity" and
// "flow" applied (held within their ranges) and the erase flag cleared. The canvas's drag
// preview calls it with the brush it previews, so that the preview matches the stroke.
brush::BrushSettings stroke_brush(const brush::BrushSettings& base, const json::Value& params);
brush::BrushSettings stroke_brush(const brush::BrushSettings& base, const StrokeFields& params);
// "sampleLayer": absent or not a string gives Current; an unknown word is refused.
std::expected<SampleLayer, EngineError> sample_layers(const json::Value& params, std::string_view id);
std::expected<SampleLayer, EngineError> sample_layer_of(const json::Value& value, std::string_view id);
// "mode": absent or not a string gives Normal; an unknown name is refused.
std::expected<BlendMode, EngineError> blend_param(const json::Value& params, std::string_view id);
std::expected<BlendMode, EngineError> blend_of(const json::Value& value, std::string_view id);
// The invalid-parameters error of the command.
EngineError bad(std::string_view id, std::string_view message);
// [x0, y0, width, height], width and height 0 when negative.
json::Value damage_json(const Rect& r);
// The bool a value holds, or `fallback` for another type.
bool bool_or(const json::Value& value, bool fallback);
// The number a value holds, or nothing for another type.
std::optional<double> number_or_none(const json::Value& value);

// The document's composite over `r` in `format` (hiding every layer above the target for
// CurrentAndBelow with a target layer). Failed with the compositor's refusal.
std::expected<paint::retouch::Region, EngineError> composite_region(const Document& doc, std::optional<LayerId> layer,
                                                                    SampleLayer choice, const Rect& r,
                                                                    PixelFormat format);
// The mask (bit 0 of each byte) dilated by a square of side 2 radius + 1, clipped to it.
std::vector<std::uint8_t> dilate(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
                                 std::size_t radius);

// The canvas grown by the reach of the brush's dabs (half its size, doubled margin for a
// sampled tip): every pixel a stroke of this brush can change on the canvas lies inside.
Rect stroke_area(const Document& doc, const brush::BrushSettings& brush);
// The refusal of a box of more than kMaxStrokePixels pixels: InvalidParams "stroke too
// large ({w}×{h} px, at most 67108864)".
std::optional<EngineError> refuse_huge(const Rect& r, std::string_view id);
// The stroke's coverage, computed only inside stroke_area and refused by refuse_huge.
std::expected<StrokeCoverage, EngineError> clipped_coverage(const paint::Stroke& stroke, const Document& doc,
                                                            std::string_view id);

}  // namespace retouch_cmds
}  // namespace brevanto
