// Fill layer content: the frame a fill is laid out over, and the pixels of a solid,
// gradient or pattern fill over a region, for the compositor (through the render
// context, with the document's depth and CMYK inks) and for export (plain RGB).
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "compose/core/buffer.hpp"
#include "geom/geom.hpp"
#include "raster/allocation_error.hpp"

namespace brevanto {

struct Ctx;
struct Fill;
struct Layer;
struct PreparedPatterns;
namespace pattern {
struct Pattern;
}

// The frame the layer's fill is laid out over, starting from `rect`. A gradient fill
// that is not aligned with the layer uses `rect` unchanged; every other layer narrows it
// to the content of a hide-by-default pixel mask and to the whole-pixel control bounds
// of a non-inverted vector mask (only enabled masks count). A narrowing that would leave
// nothing is skipped.
Rect fill_frame(const Layer& layer, const Rect& rect);

// The fill over `region`, laid out over `frame`, as straight RGBA: a solid's colour in
// every pixel; a pattern's prepared tile placed over the frame (transparent when the
// pattern is missing); a gradient quantized to `levels` where it dithers. TooLarge /
// OutOfMemory when the region's pixels cannot be allocated.
std::expected<Buffer, AllocationError> render_fill(const Fill& fill, const Rect& region,
                                                   const Rect& frame,
                                                   const PreparedPatterns& patterns,
                                                   std::optional<float> levels);

// A fill layer's fill over `region` for export: laid out over the layer's frame within
// `region`, patterns prepared from `patterns` in RGB, never quantized.
std::expected<Buffer, AllocationError> render_fill_content(
    const Layer& layer, const Fill& fill, const Rect& region,
    const std::vector<pattern::Pattern>& patterns);

// A fill layer's fill over `rect` as the compositor shows it: laid out over the frame of
// the context's canvas; in CMYK documents solid and gradient fills go through the
// document's inks at its depth; elsewhere dithered gradients are quantized to the depth
// (255 levels for 8-bit, 32768 for 16-bit, none for 32-bit float). Nothing when the
// pixels cannot be allocated.
std::optional<Buffer> render_fill_for_layer(const Layer& layer, const Fill& fill,
                                            const Rect& rect, const Ctx& ctx);

}  // namespace brevanto
