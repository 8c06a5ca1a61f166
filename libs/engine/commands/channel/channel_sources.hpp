// Channel sources and planes: a channel of an open document named by JSON (a colour
// channel or the composite, an alpha or spot channel, the Quick Mask, the selection, a
// layer's transparency, layer mask or vector mask) read into planes, one 32-bit float per
// pixel of the whole canvas, row by row, nominally 0..1; and planes written back into
// one-channel surfaces and one-layer grayscale documents. Reading never clamps; writing
// does. Nothing here changes a document or the session.
//
// Plane sizes are counted in 64 bits (width × height × planes); a size that cannot be
// allocated is the fallible buffers' "not enough memory for reading a channel (…)" error,
// never an abort.
//
// Refusals (EngineError::Failed unless named):
//   "no open document {index}"                    a "document" at or past the open ones
//   NoActiveDocument                              no document to read from
//   InvalidParams (id) "source document \"{name}\" is {w}×{h}; it must match the target size"
//   InvalidParams (id) "unknown `channel`"        a "channel" that names nothing
//   InvalidParams (id) "the source has no channels"
//   NoSuchLayer                                   a layer id not in the document
//   "layer \"{name}\" has no pixels"              composite or colour read of such a layer
//   "no colour channel {i}", "no alpha channel {i}", "not in Quick Mask mode"
//   "transparency needs a layer", "layer mask needs a layer", "vector mask needs a layer"
//   "layer \"{name}\" has no mask", "layer \"{name}\" has no vector mask"
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "color/color.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
class Surface;
struct Document;

namespace channel_cmds {

using Plane = std::vector<float>;
using Planes = std::vector<Plane>;

// What a "channel" value means.
struct ChannelRef {
  enum class Kind : std::uint8_t {
    Composite, Color, Alpha, QuickMask, Selection, Transparency, LayerMask, VectorMask
  };
  Kind kind = Kind::Composite;
  std::uint64_t index = 0;  // of Color and Alpha
  bool operator==(const ChannelRef&) const = default;
};

// The composite name and the colour channel names of a document mode, by its pixel mode
// (Bitmap and Duotone as Grayscale, Indexed and Multichannel as RGB).
std::string_view composite_name(ColorMode mode);
std::span<const std::string_view> color_channel_names(ColorMode mode);

// The source description under `key`, or built from the flat members prefix + "Document",
// "Layer", "Channel", "Invert" (empty strings, null and a "merged" layer skipped); nothing
// when none is there.
std::optional<json::Value> source_spec(const json::Value& params, std::string_view key,
                                       std::string_view prefix);

// The open document a source description's "document" names (rounded half away from zero),
// the active one when it names none.
std::expected<std::size_t, EngineError> doc_index(const Session& s, const json::Value& spec);

// The channel a "channel" value names in `doc`: {"color": n}, {"alpha": n}, an unsigned
// integer (an alpha channel), the kind words (ASCII case ignored), the mode's composite
// and colour channel names (case ignored), then the document's channel names (exact).
std::optional<ChannelRef> parse_ref(const json::Value& value, const Document& doc);

// The layer's pixels (or the composite's, without a layer) over the canvas as
// interleaved samples in the document pixel format; `samples` per pixel.
struct NativePixels {
  std::vector<float> data;
  std::size_t samples = 0;
};
std::expected<NativePixels, EngineError> native_pixels(const std::shared_ptr<const Document>& doc,
                                                       std::optional<LayerId> layer);

// The planes of one reference over the whole canvas: one per colour channel of the pixel
// mode for Composite, one otherwise.
std::expected<Planes, EngineError> ref_planes(const std::shared_ptr<const Document>& doc,
                                              std::optional<LayerId> layer,
                                              std::optional<LayerId> active, const ChannelRef& ref);

// ref_planes reduced to one plane (0.299 R + 0.587 G + 0.114 B of a composite).
std::expected<Plane, EngineError> gray_plane(const std::shared_ptr<const Document>& doc,
                                             std::optional<LayerId> layer,
                                             std::optional<LayerId> active, const ChannelRef& ref);

// A source description resolved against the session: the document it reads (a snapshot,
// so the planes may be read on another thread while the session goes on), the layer, the
// document's active layer and the channel, and whether the planes are inverted.
struct SourceRead {
  std::shared_ptr<const Document> doc;
  std::optional<LayerId> layer;
  std::optional<LayerId> active;
  ChannelRef ref;
  bool invert = false;
};

// A source description resolved for command `id`, with the refusals that need only its
// words and the open documents (the document, its size, the channel and layer names); a
// spec that is not an object names the active document's merged composite.
std::expected<SourceRead, EngineError> resolve_source(const Session& s, const json::Value& spec,
                                                      std::string_view id);

// The planes a resolved source reads (one gray plane when `gray`), inverted when asked;
// touches nothing but its snapshot.
std::expected<Planes, EngineError> read_source(const SourceRead& source, std::string_view id, bool gray);

// The planes of a source description read for command `id` (one gray plane when
// `gray`), inverted when its "invert" is true: resolve_source, then read_source.
std::expected<Planes, EngineError> source(const Session& s, const json::Value& spec,
                                          std::string_view id, bool gray);

// The "mask" source of a command's parameters resolved; none without one (no "channel",
// or "channel": "none").
std::expected<std::optional<SourceRead>, EngineError> resolve_mask(const Session& s, const json::Value& params,
                                                                   std::string_view id);
// The resolved mask read as one gray plane; none without one.
std::expected<std::optional<Plane>, EngineError> read_mask(const std::optional<SourceRead>& mask,
                                                           std::string_view id);

// The "mask" source of a command's parameters as one gray plane; none without one (no
// "channel", or "channel": "none").
std::expected<std::optional<Plane>, EngineError> mask_plane(const Session& s,
                                                            const json::Value& params,
                                                            std::string_view id);

// The first channel of `surface` over `rect`.
std::expected<Plane, EngineError> read_plane(const Surface& surface, const Rect& rect);

// A new surface of one-channel `format` holding the plane (clamped to 0..1) over `rect`,
// pruned so that areas of 0 store no tiles.
std::expected<Surface, EngineError> plane_surface(std::span<const float> plane, const Rect& rect,
                                                  PixelFormat format);

// A new one-layer grayscale document (not opened) of the template's size, depth and
// resolution whose locked "Background" layer holds the plane, opaque.
std::expected<Document, EngineError> gray_document(std::string_view name, const Document& like,
                                                   std::span<const float> plane);

}  // namespace channel_cmds
}  // namespace brevanto
