// The displayed document of a slot and its CPU canvas texture: display_doc asks the preview
// slots in their fixed order which document to show; ensure_texture keeps one toolkit
// texture per (document, display) holding a reduced composite of it, refreshed only over
// the rectangle damage_since proves changed ("rect"), else in whole ("full").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "geom/geom.hpp"
#include "interface/display/canvas_state/slots.hpp"

namespace brevanto {
struct Buffer;
}

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

// The document to show for an existing slot, with the live preview in progress applied,
// and its preview key.
Shown display_doc(BrevantoApp& app, std::size_t slot);

// The slot's recorded damage grown by the effect reach of its document: none when the
// whole document changed.
std::optional<Rect> slot_damage(const BrevantoApp& app, std::size_t slot);

// The reduction factor and texture size of a w x h document for a largest side.
struct TexturePlan {
  std::uint32_t factor = 1;
  std::uint32_t width = 1, height = 1;
};
TexturePlan texture_plan(std::uint32_t w, std::uint32_t h, std::uint32_t max_side = 4096);

// b's composite is that of a: the layers render alike and so do the document's settings,
// alpha channels and the quick mask aside unless a spot channel is among the channels.
bool same_composite(const Document& a, const Document& b);

// Premultiplied 8-bit RGBA of a composite (straight-alpha floats): each channel clamped to
// 0..1 (NaN as 0), colour multiplied by alpha, then * 255 + 0.5 truncated.
std::vector<std::uint8_t> display_image(const Buffer& buffer);
// The same bytes written into `kept` when it is of the size and no one else holds it any
// more, else into new bytes that `kept` then holds; returns them.
std::shared_ptr<const std::vector<std::uint8_t>> display_image_into(
    const Buffer& buffer, std::shared_ptr<std::vector<std::uint8_t>>& kept);

// The slot's CPU canvas texture brought up to date, with its scale (texels per document
// pixel); none when the slot does not exist or no texture could be made.
std::optional<std::pair<std::uint64_t, float>> ensure_texture(BrevantoApp& app, ui::Context& ctx,
                                                              std::size_t slot,
                                                              std::optional<std::uint32_t> display);

// The Navigator panel's thumbnail of a slot (at most 512 on a side). Without the GPU canvas
// it is the canvas texture itself. Otherwise it is rebuilt when the document object or the
// combined key changed, except while a move, patch or live-stroke preview of the document
// runs (kept stale until it ends) and, while an adjustment preview is shown, no more often
// than every 200 ms (a repaint is asked for when the wait ends). None for a closed slot.
std::optional<std::uint64_t> navigator_texture(BrevantoApp& app, ui::Context& ctx, std::size_t slot);
inline constexpr double kNavigatorAdjustWaitMs = 200.0;

// Drops the canvas caches (and their textures) of documents no longer open, the filter
// preview of such a document and the CPU road's filter preview textures the preview record
// no longer shows, and tells the GPU canvas which texture keys to keep.
void retain_gpu_documents(BrevantoApp& app, ui::Context* ctx);

}  // namespace brevanto::interface::canvas
