// The document-path commands: "path.list", "path.info", "path.set", "path.delete",
// "path.rename" (saved paths and the work path), "path.toSelection" (Make Selection
// from Path), "select.toWorkPath" (Make Work Path: the selection traced into the work
// path), "path.fill", "path.stroke" (a brush stroke along every subpath with a copy of the
// current brush, through the brush commands' stroke renderer) and "select.convertToShape"
// (the selection traced as Make Work Path traces it, made a shape layer by the shape
// creation of "shape.create"); the transform, clipping-path and vector-mask rows of
// path_more.hpp are spliced in at their registry places. Paths travel in the forms of
// path_forms.hpp and are named as paths.hpp says. Each edit is one edit transaction with
// the command's history label; a refusal leaves the document and its history unchanged.
// The family's shape, shape clipboard and combine rows come from shape_cmds.hpp, in their
// places among these.
//
// Refusals:
//   "path.set": InvalidParams "missing `path`", the path reader's message, "unknown op `{op}`";
//   "path.rename": InvalidParams "missing `to`", "`to` cannot name the work path";
//     Failed "a path named "{to}" already exists";
//   "path.toSelection": InvalidParams "feather must be a number in 0..1000";
//   "select.toWorkPath", "select.convertToShape": Failed "no selection" (their enable test
//     refuses first); "select.convertToShape" also the refusals of "shape.create";
//   "path.fill", "path.stroke": Failed "Could not complete your request because the layer
//     "{name}" is locked", "Fill Path needs a pixel layer", "Stroke Path needs a pixel
//     layer", NoSuchLayer, "no active layer";
//   "path.stroke": InvalidParams "unknown tool `{tool}` (brush|pencil|eraser)", the brush
//     checks' messages ("brush size must be finite and at most 5000 px", ...);
//   all: NoActiveDocument, Failed "no work path", "no path named "{name}"", "active layer
//     has no shape path or vector mask" (resolve_path, path_mut).
#pragma once

#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto::vector_cmds {

// The family's rows in registry order.
std::vector<CommandSpec> specs();

}  // namespace brevanto::vector_cmds
