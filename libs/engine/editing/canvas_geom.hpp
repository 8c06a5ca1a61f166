// Carrying a document's non-pixel geometry through a change of the whole canvas given as
// one affine transform (x' = a x + c y + e, y' = b x + d y + f), and remapping every
// surface of a layer tree through a pixel map. None of these fail.
#pragma once

#include <vector>

#include "base/interrupt.hpp"
#include "engine/pixels/pixels.hpp"
#include "geom/geom.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {

struct Document;
struct Layer;

namespace canvas_geom {

// The bounding box of the four mapped corners, rounded half away from zero and clamped to
// -2^30..2^30-1; an empty rectangle comes back unchanged.
Rect map_rect(const Affine& t, const Rect& r);

// Saved paths and the work path; notes (position, and popup box as the bounding box of its
// mapped corners); every count mark; the ruler's start, end and protractor point; slice
// rectangles (map_rect); and guides: kept and mapped under scales, moves and mirrors,
// swapped between the lists under a quarter turn, removed under any other transform.
void transform_doc_marks(Document& doc, const Affine& t);

// One layer and, for a group, its subtree: vector mask (with `content`, or when not
// linked), effects reference point, fill cache (dropped without `content`, gradient
// remapped with it), artboard rectangle, fill-layer and shape gradients, and with
// `content` the text transform, the shape's path and live shape and a smart object's
// placement.
void transform_layer_geometry(Layer& layer, const Affine& t, bool content, float resolution);

// Every surface of the tree through the map: pixel mask, fill cache, pixels, the renders
// of text, shape and smart-object layers and a smart object's filter mask, groups
// recursively. The cancel is read and the share of surfaces done reported between
// surfaces; false when the cancel stopped the walk, with the tree partly moved.
bool remap_pixels(LayerList& layers, const pixels::PixelMap& map, const Interrupt& interrupt = interrupt::never());

// After a change of the canvas: renders the derived pixels of the layers again against
// `doc` (a snapshot of the document at its new geometry), groups included. Shape layers
// are rendered again over the canvas in the document's render format (Bitmap and Duotone
// as Grayscale, Indexed and Multichannel as RGB, with alpha). With `full`, text is laid
// out again through the text slot and smart objects rendered again through their slot
// (a failed render is ignored) when those slots are filled; without it they keep the
// pixels the caller moved or cropped with the other surfaces.
void refresh(const Document& doc, LayerList& layers, bool full);

// The pixel format derived layers are rendered in for `doc`.
PixelFormat render_format(const Document& doc);

}  // namespace canvas_geom
}  // namespace brevanto
