// Taking the composite out of the compositor in three shapes: a flattened Surface in a
// given pixel format, a box-filtered reduced render, and document thumbnails. All of them
// render band by band through render_tiled_with with one context per call, so the float
// working set stays near one band (about 8 Mi pixels) whatever the canvas size; a reduced
// render whose boxes never straddle the 256-pixel tiles sums each tile's composite as it
// is made (render_tiles_with), holding no band at all.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "base/interrupt.hpp"
#include "color/color.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto {

struct Document;

// Rows per band for a band width: floor(8,388,608 / width) rounded up to a multiple of
// 256, and 256 when the width exceeds 8,388,608. A width of 0 counts as 1.
std::int64_t band_rows(std::int64_t width);

// Compositing options of the document renderers: with `onto_color` every pixel is laid
// over `color` (R, G, B) and made opaque; without it the render keeps its transparency.
struct CompositeOptions {
  bool onto_color = false;
  std::array<float, 3> color{1.0f, 1.0f, 1.0f};
  bool operator==(const CompositeOptions&) const = default;
};

// The whole canvas composited and converted into a new surface of `format`: Bitmap,
// Grayscale and Duotone take the grey value, CMYK the document's inks, Lab the scaled
// Lab triple, other modes R, G, B; alpha last when the format has one. With a background
// every pixel is first laid over it and becomes opaque. Tiles equal to the all-zero
// default pixel are pruned, each as soon as its row of tiles is written, so the call
// holds the surface's content plus one band whatever the canvas size (a large, mostly
// empty canvas costs no tiles). When the content's tiles cannot be allocated the call
// fails with OutOfMemory (TooLarge when a size overflows).
//
// A CMYK document converts back to CMYK with its own profile's space (not whatever the
// calling thread has), so that a flattened copy keeps the document's colours.
//
// The interrupt is read before each band and each block of rows written, and told the
// share of the rows done after each band; once it asks to stop, the rest is left undone
// and the caller, which reads it after, drops the surface.
std::expected<Surface, RenderError> flatten_to_surface(
    std::shared_ptr<const Document> doc, PixelFormat format,
    std::optional<std::array<float, 3>> background, const Interrupt& interrupt = interrupt::never());
// The same over `region` (clipped to the canvas) only, bands as wide as the clipped
// region; pixels outside it keep the all-zero default.
std::expected<Surface, RenderError> flatten_region_to_surface(std::shared_ptr<const Document> doc,
                                                              const Rect& region,
                                                              PixelFormat format,
                                                              const CompositeOptions& options,
                                                              const Interrupt& interrupt = interrupt::never());

// `source` reduced to out_width x out_height (each clamped to 1 .. the source side) with
// an alpha-weighted box filter; with `wanted`, only the output pixels whose boxes cover
// that source rectangle. The result's rect is in output pixels. Each output pixel sums its
// box's rows in order, each row's columns in order, whatever route the render takes.
RenderResult render_reduced_in_bands(std::shared_ptr<const Document> doc, const Rect& source,
                                     std::uint32_t out_width, std::uint32_t out_height,
                                     std::optional<Rect> wanted);

// Canvases of more than this many pixels (16384 x 16384) are shown reduced from a proxy.
inline constexpr std::uint64_t kHugeCanvasPixels = 268'435'456;

// The whole canvas reduced to out_width x out_height for display. Up to kHugeCanvasPixels,
// and for a document the proxy does not render faithfully, this is render_reduced_in_bands
// of the whole canvas. Above, the canvas is first point-sampled into a proxy reduced by the
// largest whole factor that keeps it at least as large as the output on both sides, and the
// proxy is box-filtered to the output: the work follows the output's size and the stored
// tiles, not the canvas's area. `composited`, when given, receives the number of pixels the
// compositor rendered.
RenderResult render_reduced_for_display(std::shared_ptr<const Document> doc, std::uint32_t out_width,
                                        std::uint32_t out_height, std::uint64_t* composited = nullptr);
// True when render_reduced_for_display renders `doc` at that output size from a proxy.
bool reduced_from_proxy(const Document& doc, std::uint32_t out_width, std::uint32_t out_height);

// The size of a document's thumbnail for a largest side of `max_size`, and the proxy
// reduction factor used when the document is large.
struct ThumbnailPlan {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t proxy_factor = 0;
  bool operator==(const ThumbnailPlan&) const = default;
};
ThumbnailPlan thumbnail_plan(std::uint32_t width, std::uint32_t height, std::uint32_t max_size);

// The thumbnail at {0, 0, width, height} of thumbnail_plan; documents above 16 Mi pixels
// are rendered from a reduced proxy when the proxy renders faithfully.
RenderResult thumbnail_buffer(std::shared_ptr<const Document> doc, std::uint32_t max_size);
// The same as 8-bit RGBA.
std::expected<Buffer::Rgba8, RenderError> thumbnail(std::shared_ptr<const Document> doc,
                                                    std::uint32_t max_size);

}  // namespace brevanto
