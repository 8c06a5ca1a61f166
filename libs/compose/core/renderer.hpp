// The tiled composite renderer: the compositor's front door. It renders the composite of
// a document over any rectangle into a Buffer, cutting the rectangle into square tiles
// rendered in parallel on the shared pool, and walks layer lists bottom to top, handing
// each visible layer with the layers clipped to it to the layer pipeline. It also
// renders a single layer on its own and composites artboard groups inside their
// artboard.
//
// The render entry points refuse, with an error instead of a result, what they cannot
// render safely: layer trees nested deeper than kMaxGroupDepth groups (each level of
// nesting is a level of recursion on a pool thread's stack) and regions whose pixels
// cannot be allocated.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "base/parallel.hpp"
#include "compose/core/buffer.hpp"
#include "geom/geom.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {

struct Ctx;
struct Document;
struct Layer;
namespace comps {
struct Artboard;
}

// Groups may nest this deep (a layer inside that many groups); deeper trees are refused.
inline constexpr std::size_t kMaxGroupDepth = 100;

struct RenderError {
  enum class Kind : std::uint8_t {
    TooDeep,      // groups nested deeper than kMaxGroupDepth
    TooLarge,     // the region's size overflows
    OutOfMemory,  // the pixels could not be allocated
  };
  Kind kind = Kind::TooLarge;
  std::uint64_t bytes = 0;  // for OutOfMemory

  // "layer groups are nested more than 100 deep", "requested size overflowed",
  // "not enough memory to render (N bytes)".
  std::string message() const;
  bool operator==(const RenderError&) const = default;
};

using RenderResult = std::expected<Buffer, RenderError>;

// The composite of the document over region, in tiles of tile_size (every caller passes
// 256), with a fresh context and pattern set.
RenderResult render_tiled(std::shared_ptr<const Document> doc, const Rect& region,
                          std::int32_t tile_size);
// The context render_tiled builds for the document (its prepared patterns included), for
// callers that render it in several pieces with render_tiled_with.
std::unique_ptr<Ctx> render_context_for(std::shared_ptr<const Document> doc);
// The same with a context the caller built for this document (Ctx::for_doc) and may
// reuse across calls, so its caches carry over.
RenderResult render_tiled_with(const Document& doc, const Rect& region, std::int32_t tile_size,
                               const Ctx& ctx);
// The composite of render_tiled_with, tile by tile: each tile_size x tile_size tile of the
// region (from its corner) is composited into a buffer of its own and handed to `use`, on
// the pool, several at once and in no fixed order, instead of being copied into one
// output. A tile's pixels are those render_tiled_with gives it. The same refusals.
std::expected<void, RenderError> render_tiles_with(const Document& doc, const Rect& region,
                                                   std::int32_t tile_size, const Ctx& ctx,
                                                   parallel::FunctionRef<void(const Buffer&)> use);
// render_tiled over the canvas with tile size 256.
RenderResult flatten(std::shared_ptr<const Document> doc);
// One layer (a group with its children) alone over transparency, with the single-layer
// context, on the calling thread.
RenderResult render_layer(const Layer& layer, const Rect& region);

// Composites a layer list (bottom to top) onto buf in place. `top` for the document's
// root list (and render_layer); `isolated` when the list is a group rendered on its own
// transparent buffer.
void composite_stack_at(LayerSpan layers, Buffer& buf, const Ctx& ctx, bool top,
                        bool isolated);

// A group with artboard settings: its background and content drawn inside the artboard
// rectangle only.
void composite_artboard(const Layer& group, const comps::Artboard& artboard,
                        LayerSpan clipped, Buffer& buf, const Ctx& ctx,
                        bool isolated);

}  // namespace brevanto
