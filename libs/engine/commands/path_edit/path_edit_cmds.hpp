// Anchor and handle editing: "path.moveAnchors", "path.moveHandle", "path.bendSegment",
// "path.convertPoint", "path.addAnchor" and "path.deleteAnchor", which the direct
// selection and anchor tools send when a gesture ends. Each reads its own parameters
// first, then the target ("name": a saved path, the work path, or "layer": the shape
// layer's path or else the layer's vector mask, the layer from "layer" or the active
// one), applies one edit of vector/edit.hpp inside one edit transaction with the row's
// label, and answers {"name", "path"} with the edited path (plus "anchor" for Add Anchor
// Point and "subpathRemoved" for Delete Anchor Point). A shape layer's edited path becomes
// a free path (its live-shape parameters and the raw outline an imported file gave it
// are dropped) and its pixels are rendered again over the canvas. Any refusal leaves the
// document and its history unchanged.
//
// Refusals, checked in this order:
//   InvalidParams(id) "missing `subpath` index", "missing `knot` index" (not a JSON
//     unsigned integer), "`t` must be strictly between 0 and 1" (add) or "`t` must be
//     between 0 and 1" (bend), "`handle` must be "in" or "out"", "missing `to`",
//     "`to` must be [x, y] with finite numbers of magnitude at most 1000000" (and `out`),
//     "`move` must be [dx, dy] with finite numbers of magnitude at most 1000000",
//     "`anchors` must list [subpath, knot] pairs", "each anchor is [subpath, knot]";
//   Failed "no active layer" (name "layer" without a layer), "shape layer is locked";
//   NoActiveDocument; NoSuchLayer; Failed "active layer has no shape path or vector
//     mask", "no work path", "no path named "{name}"";
//   InvalidParams(id) with the edit's own message ("no knot 3 in subpath 0", ...).
#pragma once

#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto::path_edit_cmds {

// The six rows in registry order.
std::vector<CommandSpec> specs();

}  // namespace brevanto::path_edit_cmds
