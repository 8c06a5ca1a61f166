// Reduced proxy documents: a copy of a document at 1/f of its size for an integer factor
// f, which renders far faster than the full document (zoomed-out canvas, dialog previews,
// large-document thumbnails). Only pixels are reduced, by point sampling: the pixels of
// layers, layer masks, fill caches, cached text, shape and smart-object renderings, alpha
// channels and the selection. The canvas shrinks to match and artboard rectangles are
// divided; every other setting (effects, vector masks, fills, guides, paths, feather
// radii, patterns, ...) stays in full-size units, so callers ask proxy_faithful whether
// the reduced copy still looks like the document.
#pragma once

#include <cstdint>

namespace brevanto {

struct Document;
struct Layer;
class Surface;

namespace proxy {

// Pixel sampling steps above this are clamped to it; the canvas is still divided by the
// full factor.
inline constexpr std::uint32_t kMaxSampleStep = 1'048'576;

// A complete copy of the document (pixel tiles shared with it) reduced by `factor`: the
// canvas becomes ceil(width / f) x ceil(height / f), every layer goes through
// shrink_layer, and alpha channels and the selection are downsampled. A factor of 0 or 1
// gives an unchanged copy.
Document proxy_document(const Document& doc, std::uint32_t factor);

// True when no layer of the tree, visible or not, has scale-sensitive settings: an
// enabled effect under an enabled effects switch, or an enabled vector mask.
bool proxy_faithful(const Document& doc);

// Reduces one layer in place: its layer mask's and fill cache's surfaces, its raster
// pixels or cached rendering, its artboard rectangle (each coordinate c becomes
// ceil(c / f)), and its children, bottom to top. A factor of 0 or 1 changes nothing.
void shrink_layer(Layer& layer, std::uint32_t factor);

// A point-sampled copy: reduced pixel (X, Y) holds the bytes of source pixel (t*X, t*Y),
// t = min(factor, kMaxSampleStep), with the source's format and default pixel. A factor of
// 0 or 1 gives a copy sharing every tile.
Surface downsample(const Surface& surface, std::uint32_t factor);

}  // namespace proxy
}  // namespace brevanto
