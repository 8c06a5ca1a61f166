// Type turned into vector outlines: "type.createWorkPath" makes the glyph outlines of a
// type layer the document's work path (the layer stays as it is) and "type.convertToShape"
// replaces the layer's content by a shape layer of the same outlines filled with the
// colour of its first run. The outlines are those the renderer draws: laid out at the
// document's resolution, placed by the layer's transform and bent by its warp.
//
// Refusal texts: Failed "no active layer", "no active document"; "type.createWorkPath"
// Failed "not a type layer" (also for a missing layer); "type.convertToShape" NoSuchLayer,
// Failed "not a type layer". Layer locks are not consulted.
#pragma once

#include <expected>

#include "base/json.hpp"
#include "doc/content/vector.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct Document;
struct TextLayer;

namespace type_extra_cmds {

// The outline path of `layer` in document pixels: one closed subpath per contour, cubic
// knots (quadratic segments raised exactly), each glyph's contours that wind like its
// largest one Combine and the others Subtract (Combine ones first); non-zero fill. A faux
// bold glyph (or one of an emboldened face) gives the eight copies the renderer draws, as
// one Combine subpath followed by Join subpaths, so the shape is as bold as the text.
// Locks the shared text engine for the layout only.
vector::Path text_path(const Document& doc, const TextLayer& layer);

std::expected<json::Value, EngineError> create_work_path(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> convert_to_shape(Session& s, const json::Value& params);

}  // namespace type_extra_cmds
}  // namespace brevanto
