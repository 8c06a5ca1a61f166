// Moving the vector content of a layer: the counterpart of commands::translate_layer for
// shape paths, live shapes and linked vector masks.
#pragma once

#include <cstdint>

namespace brevanto {

struct Document;
struct Layer;

namespace vector_cmds {

// Moves the layer's vector content, and for a group that of every descendant, by
// (dx, dy): a linked vector mask's path, and a shape layer's path and live shape (then
// rendered again over `doc`'s canvas); `doc` is an unchanged copy of the document the
// layer lies in. Pixels, masks and the rest are the caller's to move.
void translate_vectors(const Document& doc, Layer& layer, std::int32_t dx, std::int32_t dy);

}  // namespace vector_cmds
}  // namespace brevanto
