// Layer: one entry of a document's layer tree, with its identity, blending settings,
// masks, effects, label, the content of its kind and the data kept for writing PSD files
// back. A group holds its child layers inside its content, so the tree is a list of
// layers whose groups hold further lists, each bottom to top.
//
// A layer is a plain value. Copying it copies every field and every descendant and keeps
// every identifier; the surfaces inside it (content pixels, masks, caches, video frames)
// share their tiles and the retained PSD blocks share their bytes, so a copy costs
// records, never pixels. Layer::duplicate gives a copy fresh identifiers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "color/blend.hpp"
#include "color/color.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/blending.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/mask.hpp"
#include "doc/model/shared_bytes.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/text/text_layer.hpp"
#include "doc/content/vector_seam.hpp"
#include "doc/model/video.hpp"
#include "raster/surface.hpp"

namespace brevanto {

struct Layer;

namespace video {

// The frames of a video layer.
struct VideoData {
  std::vector<Surface> frames;                         // one per frame
  std::optional<std::vector<Surface>> original_frames;  // the unaltered frames
  VideoSource source;
  float fps = 0.0f;
  bool show_altered = false;

  // Frame counts only (never frame pixels): the numbers of frames, original_frames both
  // absent or both present with equal counts, then source, fps (IEEE) and show_altered.
  bool operator==(const VideoData& o) const;
};

}  // namespace video

// What a layer holds. Seven kinds, in this order; only Group nests layers.
struct LayerContent {
  using Raster = Surface;  // the layer's pixels

  struct Group {
    std::vector<Layer> children;  // bottom to top, like the root list
    bool expanded = false;        // shown open in the layer list
    std::optional<comps::Artboard> artboard;  // present when the group is an artboard

    // expanded, then the children pairwise by layer equality in order, then the artboard.
    bool operator==(const Group& o) const;
  };

  using Adjustment = brevanto::Adjustment;
  using Fill = brevanto::Fill;
  using Text = TextLayer;
  using Shape = ShapeLayer;
  using Smart = SmartObject;

  enum class Kind : std::uint8_t { Raster, Group, Adjustment, Fill, Text, Shape, Smart };

  // The variant order is Kind's order.
  std::variant<Raster, Group, Adjustment, Fill, Text, Shape, Smart> value;

  LayerContent() = default;
  LayerContent(Raster r) : value(std::move(r)) {}
  LayerContent(Group g) : value(std::move(g)) {}
  LayerContent(Adjustment a) : value(std::move(a)) {}
  LayerContent(Fill f) : value(std::move(f)) {}
  LayerContent(Text t) : value(std::move(t)) {}
  LayerContent(Shape s) : value(std::move(s)) {}
  LayerContent(Smart s) : value(std::move(s)) {}

  Kind kind() const { return static_cast<Kind>(value.index()); }

  // The same kind, then that kind's fields.
  bool operator==(const LayerContent&) const = default;
};

// The lower-case names by which stored forms and automation name the content kinds, in
// Kind order.
inline constexpr std::array<std::string_view, 7> kLayerKindNames{
    "raster", "group", "adjustment", "fill", "text", "shape", "smart"};

constexpr std::string_view kind_name(LayerContent::Kind k) {
  return kLayerKindNames[static_cast<std::size_t>(k)];
}

// The pixels of a fill layer rendered for one fill. The compositors use `surface` only
// while `fill` equals the layer's current fill.
struct FillCache {
  Fill fill;
  Surface surface;

  // The fills, then the surfaces.
  bool operator==(const FillCache&) const = default;
};

// A PSD tagged block of a layer kept uninterpreted for a later PSD write.
struct PsdBlock {
  std::array<std::uint8_t, 4> key{};
  SharedBytes data;

  // The key, then the block (the same block, or equal bytes).
  bool operator==(const PsdBlock& o) const {
    return key == o.key && shared_bytes_equal(data, o.data);
  }
};

struct Layer {
  LayerId id;
  std::string name;
  bool visible = true;
  Locks locks;
  BlendMode blend = BlendMode::Normal;
  float opacity = 1.0f;       // 0..1
  float fill_opacity = 1.0f;  // 0..1
  bool clipped = false;       // clipped to the layer below (clipping mask)
  std::optional<LayerMask> mask;
  std::optional<VectorMask> vector_mask;
  Effects effects;
  LabelColor label = LabelColor::None;
  LayerContent content;
  std::vector<PsdBlock> psd_blocks;  // in file order
  std::optional<std::uint32_t> psd_id;
  std::optional<FillCache> fill_cache;
  std::optional<std::uint64_t> link_group;  // layers with equal values are linked
  // Colour channels left out of blending: bit 0 the mode's first channel (grey or red),
  // bit 1 the second, bit 2 the third.
  std::uint32_t excluded_channels = 0;
  blend_if::BlendIf blend_if;
  advanced::AdvancedBlending advanced;
  std::optional<video::VideoData> video;

  // A new layer: a fresh id from NEXT_ID, the name and content given, every other field
  // at its default (visible, Normal, opacities 1, no locks, masks, effects, label, link,
  // excluded channels, Blend If ranges or PSD data; the default advanced blending).
  static Layer create(std::string_view name, LayerContent content);
  // A pixel layer over an empty surface of `format`: no tiles, default pixel all zero.
  static Layer raster(std::string_view name, PixelFormat format);

  // A copy with fresh identifiers for the layer and every descendant, no psd_id anywhere.
  Layer duplicate() const;
  // Gives this layer and every descendant, in walk order (a group before its children,
  // children bottom to top), a fresh id from NEXT_ID and clears their psd_id. Nothing
  // else changes; link_group values stay.
  void reassign_ids();

  // The layer's own pixels, or null: a pixel layer's surface always; the cached rendering
  // of a text, shape or smart-object layer when it has one; never for a group, an
  // adjustment or a fill layer (a fill layer's fill_cache is not its own pixels).
  const Surface* surface() const;

  // Field by field, stopping at the first difference: the plain fields (visible,
  // opacities, clipped, excluded_channels, id), name, locks, blend, mask, vector_mask,
  // effects, label, content, psd_blocks, psd_id, fill_cache, link_group, blend_if,
  // advanced, video. Floats by IEEE comparison, so a layer holding a NaN is not equal to
  // itself.
  bool operator==(const Layer& o) const;
};

}  // namespace brevanto
