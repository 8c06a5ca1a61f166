// The display image of a document's channel view: single or partial colour channels, alpha
// channels, the quick mask and a layer mask, alone or as coloured overlays, rendered on the
// CPU and kept as one texture per document ("channel-view-<document id>"). The plain
// composite (every colour channel shown, no alpha channel, no quick mask shown, no layer
// mask requested) has no image: the canvas shows the composite itself.
//
// Images are 8-bit RGBA premultiplied, sampled every `step` document pixels (no filtering)
// so that the longer side stays within the texture limit (the GUI's largest side clamped
// to 256..4096). A cached image is patched where the document's last edit is known to have
// changed it, or, without that, where the tiles it samples (and, for colour channels, the
// composite's damage) differ from the document value it was made from while that value
// lives; else it is rendered again in full, into the buffers of the last image when the
// size is the same. The result equals a fresh full render. Surfaces are read at the
// sampled rows only; colour channels are taken from the composite rendered at the sampled
// rows alone when the image is sampled and no layer has effects, else in bands, one band
// held at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "doc/model/ids.hpp"
#include "geom/geom.hpp"

namespace brevanto {
struct Document;
struct ChannelView;
class Surface;
}  // namespace brevanto

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {

class BrevantoApp;

namespace channel_view {

// One document's cached image.
struct Entry {
  std::uint64_t texture = 0;
  std::uint64_t hash = 0;
  const void* token = nullptr;  // the document value the image was made from
  std::uint64_t revision = 0;
  std::uint32_t step = 1;
  bool valid = false;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> image;  // what the texture holds
  // The pixels of the last upload, shared with the texture manager until it is done.
  std::shared_ptr<std::vector<std::uint8_t>> patch;
  // The document value of `token` while anything else keeps it (the undo history).
  std::weak_ptr<const Document> source;
};
// By document identifier.
using Cache = std::map<std::uint64_t, Entry>;

// Whether the view shows the plain composite of the document.
bool is_plain(const Document& doc, const ChannelView& view);
// The cache key: 2 (colour channels in colour) or 1, then for every byte of the compact JSON
// text of the view, times the 64-bit FNV prime plus the byte.
std::uint64_t key_hash(const ChannelView& view, bool in_colour);
// The sampling step for a texture limit and document size.
std::uint32_t step_for(std::uint32_t max_texture_side, std::uint32_t width, std::uint32_t height);

// The first channel of a surface at every step-th pixel of every step-th row of `r`.
std::vector<float> sample(const Surface& s, const Rect& r, std::uint32_t step);
// A mask as an overlay in `rgb`: alpha (1 - v) * 0.5 with v clamped to 0..1, premultiplied.
std::vector<std::uint8_t> mask_px(const Surface& mask, const Rect& r, std::uint32_t step,
                                  std::array<float, 3> rgb);
// The display pixels of `r` (ceil(w / step) x ceil(h / step), rows top down), or nothing for
// an empty rectangle, the plain composite, or a view of only the active layer's mask when
// there is none.
std::optional<std::vector<std::uint8_t>> render(const std::shared_ptr<const Document>& doc,
                                                const ChannelView& view, const Rect& r,
                                                std::uint32_t step, bool in_colour,
                                                std::optional<LayerId> active);
// The same pixels written into `out`, row j of the image at out + j * stride bytes; false
// where render gives nothing.
bool render_into(const std::shared_ptr<const Document>& doc, const ChannelView& view, const Rect& r,
                 std::uint32_t step, bool in_colour, std::optional<LayerId> active, std::uint8_t* out,
                 std::size_t stride);
// Whether the view's image is opaque over the whole canvas: a channel or mask shown in grey
// or colour, with or without overlays (not overlays over the composite, nor a layer mask's
// overlay alone). The canvas's own composite is hidden under such an image.
bool covers_canvas(const Document& doc, const ChannelView& view, std::optional<LayerId> active);
// The texture to draw for the document at `index`, made or brought up to date; nothing when
// the index is out of range, the view is plain or there is nothing to show.
std::optional<std::uint64_t> ensure(BrevantoApp& app, ui::Context& ctx, std::size_t index,
                                    std::uint32_t max_texture_side);

}  // namespace channel_view
}  // namespace brevanto::interface
