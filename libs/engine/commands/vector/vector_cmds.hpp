// The document-path commands: "path.list", "path.info", "path.set", "path.delete",
// "path.rename" (saved paths and the work path), "path.toSelection" (Make Selection
// from Path), "select.toWorkPath" (Make Work Path: the selection traced into the work
// path) and "path.fill"; the transform, clipping-path and vector-mask rows of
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
//   "select.toWorkPath": Failed "no selection" (its enable test refuses first);
//   all: NoActiveDocument, Failed "no work path", "no path named "{name}"", "active layer
//     has no shape path or vector mask" (resolve_path, path_mut).
#pragma once

#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto::vector_cmds {

// The family's rows in registry order.
std::vector<CommandSpec> specs();

}  // namespace brevanto::vector_cmds
