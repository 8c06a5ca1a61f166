// The shape layer commands: "shape.create", "shape.edit", "shape.info", "shape.rasterize";
// the shape fill and stroke clipboard ("path.style.copyFill", "path.style.copyStroke",
// "path.style.pasteFill", "path.style.pasteStroke"); and combining shapes (the four
// "layer.combineShapes.*" operation commands and "layer.combineShapes.mergeShapeComponents").
// Every change of a shape layer renders its pixels again over the canvas in the document's
// layer pixel format, as one edit transaction with the command's label; a refusal leaves
// the document and its history unchanged.
//
// Refusals (besides the readers' messages of style_forms.hpp and path_forms.hpp, which are
// InvalidParams of the command):
//   Failed "shape layer is locked" (pixels lock or lock-all, own or inherited);
//   Failed "layer {id} is {a|an} {Kind} layer, not a shape layer";
//   Failed "layer {id} is not a shape layer" ("shape.rasterize", merging);
//   InvalidParams kind "path" needs `path`, "unknown `op`" (create), "unknown op `{op}`",
//     "no such subpath", "this shape has no live-shape parameters; pass `kind` or `path`";
//   Failed "no shape fill copied", "no shape stroke copied", "shape has no fill", "shape
//     has no stroke", "active layer is not a shape layer";
//   Failed "a selected shape layer is locked", "shape too large to merge".
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

struct Document;
class Session;
namespace vector {
struct Path;
struct ShapeLayer;
}

namespace commands {
struct FamilyStateType;
}

namespace vector_cmds {

// The family's state in the session ("shapeClipboard"): the fill and the stroke last copied
// from a shape layer, each nothing before its first copy.
struct ShapeClipboard {
  std::optional<Fill> fill;
  std::optional<vector::ShapeStroke> stroke;
};
extern const commands::FamilyStateType kShapeClipboardType;
// The session's clipboard, made empty on first use; and for reading, null while nothing
// was made.
ShapeClipboard& shape_clipboard(Session& s);
const ShapeClipboard* shape_clipboard_if(const Session& s);

// The rows of the shape commands, of the fill and stroke clipboard and of combining
// shapes, each group in registry order.
std::vector<CommandSpec> shape_specs();
std::vector<CommandSpec> style_specs();
std::vector<CommandSpec> combine_specs();

// The shape creation of "shape.create" on its parameters: its reading, edit, refusals and
// answer (the new layer's shape info).
std::expected<json::Value, EngineError> create_shape(Session& s, const json::Value& params);

// The shape info object of a layer of the active document: {layer, name, kind, path, fill,
// stroke, live, bounds}.
std::expected<json::Value, EngineError> shape_info(const Session& s, LayerId layer);

// The active layer's shape, or "no document open", "no active layer", "active layer is
// not a shape layer".
std::expected<const vector::ShapeLayer*, std::string> active_shape(const Session& s);

// The path of the live shape the parameters describe ("kind", default "rect", and the
// live-shape keys), as the shape tools preview it while dragging; the live-shape reader's
// refusals as InvalidParams of "shape.create" ("path" is no live kind).
std::expected<vector::Path, EngineError> shape_path(const json::Value& params);

// Enable tests of the clipboard rows: active_shape's reason, then "shape has no fill",
// "shape has no stroke", "no shape fill copied", "no shape stroke copied".
std::optional<std::string> has_shape_fill(const Session& s);
std::optional<std::string> has_shape_stroke(const Session& s);
std::optional<std::string> can_paste_shape_fill(const Session& s);
std::optional<std::string> can_paste_shape_stroke(const Session& s);

}  // namespace vector_cmds
}  // namespace brevanto
