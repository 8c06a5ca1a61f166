// "paint.pencil", "paint.mixerBrush" and "paint.colorReplacement": the stroke commands that
// share the points and brush parameters of "paint.stroke" but paint differently. The Pencil
// is the brush stroke with a hard, aliased brush (or the Block brush, a 16-screen-pixel
// square whatever the zoom) and auto erase; the Mixer Brush mixes the paint loaded in the
// session's reservoir with what it picks up; Color Replacement recolours layer pixels near
// a sampled colour. Each is one undoable edit answering {"damage": [x, y, w, h]}.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"
#include "paint/brush/settings.hpp"
#include "paint/dabs/dab.hpp"
#include "paint/replace/replace.hpp"

namespace brevanto {

class Session;

namespace brush_cmds {

// What a colour replacement stroke paints with, shared with live colour replacement.
struct ColorReplacementSetup {
  std::vector<paint::StrokePoint> points;
  brush::BrushSettings brush;
  replace::ReplacementOptions options;
  LayerId layer;
};

struct PencilParams;

// The Pencil's brush: the resolved brush made hard and aliased, or the Block brush.
std::expected<brush::BrushSettings, EngineError> pencil_brush(Session& s, const PencilParams& params);
// The same from the parameters as JSON, read through the Pencil's record.
std::expected<brush::BrushSettings, EngineError> pencil_brush(Session& s, const json::Value& params);
// A colour replacement stroke's setup from its parameters, read through its record.
std::expected<ColorReplacementSetup, EngineError> color_replacement_setup(Session& s, const json::Value& params);

// The refusal of a mixer or colour replacement stroke whose dabs cover too large an area to
// read at once (Failed "the stroke covers too large an area"); none when it fits.
std::optional<EngineError> stroke_area_refusal(const paint::Stroke& stroke);

// The three commands' registry rows, in family order (after "paint.stroke").
std::vector<CommandSpec> special_specs();

}  // namespace brush_cmds
}  // namespace brevanto
