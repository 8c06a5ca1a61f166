// Layer: one entry of a document's layer tree, with its identity, blending settings,
// masks, effects, label, the content of its kind and the data kept for writing PSD files
// back. A group holds its child layers inside its content, so the tree is a list of
// layers whose groups hold further lists, each bottom to top.
//
// A layer is a plain value. Copying it copies every field and every descendant and keeps
// every identifier; the surfaces inside it (content pixels, masks, caches, video frames)
// share their tiles and the retained PSD blocks share their bytes, so a copy costs
// records, never pixels. The rarely present parts (the masks, effects, fill cache, video
// frames, an artboard, and the records of the content kinds other than pixels and groups)
// sit behind shared copy-on-write holders (doc/model/shared_record.hpp): a copy shares
// them, and the first write through a copy gives it its own. This header only declares
// their types; a user includes the header of each part it reads. Layer::duplicate gives a
// copy fresh identifiers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "color/blend.hpp"
#include "doc/model/blending.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/layer_list.hpp"
#include "doc/model/mask.hpp"
#include "doc/model/shared_bytes.hpp"
#include "doc/model/shared_record.hpp"
#include "raster/surface.hpp"

namespace brevanto {

struct Layer;

// The parts held behind shared holders, declared here and defined in their own headers:
// doc/adjust/adjustment.hpp, doc/model/fill.hpp, doc/model/fill_cache.hpp,
// doc/text/text_layer.hpp, doc/content/vector.hpp (shape layers and vector masks),
// doc/content/smart_object.hpp, doc/effects/effects.hpp, doc/model/annex.hpp (artboards)
// and doc/model/video.hpp.
namespace adjust {
struct Adjustment;
}
using Adjustment = adjust::Adjustment;
namespace vector {
struct ShapeLayer;
struct VectorMask;
}  // namespace vector
using vector::ShapeLayer;
using vector::VectorMask;
namespace comps {
struct Artboard;
}
namespace video {
struct VideoData;
}
struct Effects;
struct Fill;
struct FillCache;
struct SmartObject;
struct TextLayer;

// What a layer holds. Seven kinds, in this order; only Group nests layers.
struct LayerContent {
  using Raster = Surface;  // the layer's pixels

  // Copying a group shares its children's blocks (doc/model/layer_list.hpp), so it never
  // walks them; destroying one never recurses into its children: a tree nested any number
  // of levels deep is taken apart level by level from an explicit work list (layer.cpp),
  // so its depth is not limited by the call stack.
  struct Group {
    LayerList children;  // bottom to top, like the root list
    bool expanded = false;        // shown open in the layer list
    Shared<comps::Artboard> artboard;  // present when the group is an artboard

    Group() = default;
    Group(const Group& o);
    Group(Group&& o) noexcept = default;
    // A copy is made first, so `o` may live inside this group.
    Group& operator=(const Group& o);
    // The old children are kept until `o` has been moved from, so `o` may live inside
    // them.
    Group& operator=(Group&& o) noexcept;
    ~Group();

    // The field list (doc/model/document_fields.hpp).
    template <class Self, class V>
    static void fields(Self& self, V& v);

    // expanded, then the children pairwise by layer equality in order, then the artboard.
    bool operator==(const Group& o) const;
  };

  using Adjustment = brevanto::Adjustment;
  using Fill = brevanto::Fill;
  using Text = TextLayer;
  using Shape = ShapeLayer;
  using Smart = SmartObject;

  enum class Kind : std::uint8_t { Raster, Group, Adjustment, Fill, Text, Shape, Smart };

  // Whether T is one of the seven kinds' records.
  template <class T>
  static constexpr bool is_kind =
      std::is_same_v<T, Raster> || std::is_same_v<T, Group> || std::is_same_v<T, Adjustment> ||
      std::is_same_v<T, Fill> || std::is_same_v<T, Text> || std::is_same_v<T, Shape> ||
      std::is_same_v<T, Smart>;

  // How the variant holds the record of kind T: pixels and groups directly, the other
  // kinds behind a shared holder, which the constructor never leaves empty.
  template <class T>
  using Held = std::conditional_t<std::is_same_v<T, Raster> || std::is_same_v<T, Group>, T,
                                  Shared<T>>;

  // The variant order is Kind's order. Read and write the records through get_if, get and
  // visit, which see through the holders.
  std::variant<Raster, Group, Held<Adjustment>, Held<Fill>, Held<Text>, Held<Shape>, Held<Smart>>
      value;

  LayerContent() = default;
  // The content of the kind whose record `r` is.
  template <class T>
    requires is_kind<std::remove_cvref_t<T>>
  LayerContent(T&& r)
      : value(std::in_place_type<Held<std::remove_cvref_t<T>>>, std::forward<T>(r)) {}

  Kind kind() const { return static_cast<Kind>(value.index()); }

  // The record of kind T, or null when the content is of another kind. The non-const
  // form gives the record for writing: a shared one is copied first.
  template <class T>
  const T* get_if() const {
    const auto* h = std::get_if<Held<T>>(&value);
    return h ? &unheld(*h) : nullptr;
  }
  template <class T>
  T* get_if() {
    auto* h = std::get_if<Held<T>>(&value);
    return h ? &unheld(*h) : nullptr;
  }

  // The same for a content known to be of kind T; another kind throws
  // std::bad_variant_access, like std::get.
  template <class T>
  const T& get() const {
    return unheld(std::get<Held<T>>(value));
  }
  template <class T>
  T& get() {
    return unheld(std::get<Held<T>>(value));
  }

  // f(record) for the record of the content's kind. The const form reads it without
  // copying; the non-const form gives it for writing, copying a shared one first.
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit([&f](const auto& h) -> decltype(auto) { return f(unheld(h)); }, value);
  }
  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit([&f](auto& h) -> decltype(auto) { return f(unheld(h)); }, value);
  }

  // The same kind, then that kind's fields (layer.cpp, where every kind is complete).
  bool operator==(const LayerContent&) const;

 private:
  template <class T>
  static const T& unheld(const T& r) {
    return r;
  }
  template <class T>
  static T& unheld(T& r) {
    return r;
  }
  template <class T>
  static const T& unheld(const Shared<T>& h) {
    return *h;
  }
  template <class T>
  static T& unheld(Shared<T>& h) {
    return *h;
  }
};

// The lower-case names by which stored forms and automation name the content kinds, in
// Kind order.
inline constexpr std::array<std::string_view, 7> kLayerKindNames{
    "raster", "group", "adjustment", "fill", "text", "shape", "smart"};

constexpr std::string_view kind_name(LayerContent::Kind k) {
  return kLayerKindNames[static_cast<std::size_t>(k)];
}

// A PSD tagged block of a layer kept uninterpreted for a later PSD write.
struct PsdBlock {
  std::array<std::uint8_t, 4> key{};
  SharedBytes data;

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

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
  Shared<LayerMask> mask;
  Shared<VectorMask> vector_mask;
  SharedOrDefault<Effects> effects;
  LabelColor label = LabelColor::None;
  LayerContent content;
  std::vector<PsdBlock> psd_blocks;  // in file order
  std::optional<std::uint32_t> psd_id;
  Shared<FillCache> fill_cache;
  std::optional<std::uint64_t> link_group;  // layers with equal values are linked
  // Colour channels left out of blending: bit 0 the mode's first channel (grey or red),
  // bit 1 the second, bit 2 the third.
  std::uint32_t excluded_channels = 0;
  // Held by value: both are small, usually default, and their header is light.
  blend_if::BlendIf blend_if;
  advanced::AdvancedBlending advanced;
  Shared<video::VideoData> video;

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

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  // Field by field, stopping at the first difference: the plain fields (visible,
  // opacities, clipped, excluded_channels, id), name, locks, blend, mask, vector_mask,
  // effects, label, content, psd_blocks, psd_id, fill_cache, link_group, blend_if,
  // advanced, video. Floats by IEEE comparison, so a layer holding a NaN is not equal to
  // itself.
  bool operator==(const Layer& o) const;
};

}  // namespace brevanto

// The members of the layer list that need Layer complete.
#include "doc/model/layer_list_impl.hpp"  // IWYU pragma: export
