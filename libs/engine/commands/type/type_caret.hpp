// Geometric questions about type layers, for callers that edit text from outside the
// interface: the character under a document point ("type.hitTest"), the caret of a
// character position in document pixels ("type.caret") and the caret after a word, line
// or text-end move ("type.navigate"). Queries: they change nothing and record nothing.
//
// Each answer lays the layer out through the shared text engine (locked for that one
// layout) and maps between the layout's text space and document pixels by the layer's
// transform, so rotated, scaled and vertical type are answered alike.
//
// Messages (invalid parameters of the command unless noted): "missing `x`", "missing `y`",
// "`x` must be a finite number", "`y` must be a finite number", "missing `index`",
// "`index` must be a character index", "`layer` must be a layer id", "index {index} is
// past the end of the text ({count} characters)", "layer {id} is {article} {kind} layer,
// not a type layer", "no type layer under the point", "the caret is not a finite point",
// "missing `move`", "move {move} must be wordPrev, …"; Failed "no active layer"; "no
// active document"; NoSuchLayer.
#pragma once

#include <vector>

namespace brevanto {

struct CommandSpec;

namespace type_caret_cmds {

// The family's rows: "type.hitTest", "type.caret", "type.navigate".
std::vector<CommandSpec> specs();

}  // namespace type_caret_cmds
}  // namespace brevanto
