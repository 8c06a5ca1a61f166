// The stored records of layers in a native manifest: one LayerM per layer at every depth
// of the tree, its content as a ContentM tagged by "kind", and a smart object's source as
// a SmartSourceM tagged the same way. The records hold no pixels and no bytes: rasters are
// SurfaceM records and retained bytes are blobs named by their content.
//
// Records are objects written in field order and read with keys in any order, unknown keys
// skipped; when several values are wrong, the failure of the first in the object's key
// order is reported, else the first missing required key in field order. A 32-bit float
// beyond the float range is refused on reading, naming the field.
//
// A group's children are LayerM records nested in its content. Reading and writing recurse
// once per group level; the depth is bounded by the nesting limit of the parsed text that
// the records are read from and by the save's group-depth guard.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/record_fwd.hpp"
#include "color/blend.hpp"
#include "color/color.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/blending.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "doc/model/mode.hpp"
#include "doc/text/text_layer.hpp"
#include "doc/text/text_model.hpp"
#include "format/manifest/attachments.hpp"
#include "format/manifest/surface.hpp"
#include "geom/geom.hpp"
#include "geom/warp.hpp"

namespace brevanto::manifest {

template <>
struct StoredTraits<TextLayer> {
  static constexpr std::string_view name = "ContentM::Text";
  static constexpr bool finite_read = true;
  static TextLayer defaults();
};
template <>
struct StoredTraits<vector::ShapeLayer> {
  static constexpr std::string_view name = "ContentM::Shape";
  static constexpr bool finite_read = true;
  static vector::ShapeLayer defaults();
};

// Where a smart object's contents come from: the source's alternatives list, each by its
// own field list, {"kind": "embedded", "file_name", "blob"} (the blob naming the embedded
// file's bytes) or {"kind": "linked", "path"}. Every key required.
template <>
struct StoredTraits<SmartSource> {
  static constexpr std::string_view name = "SmartSourceM";
};
template <>
struct StoredTraits<SmartEmbedded> {
  static constexpr std::string_view name = "SmartSourceM::Embedded";
  static constexpr bool finite_read = false;
  static SmartEmbedded defaults();
};
template <>
struct StoredTraits<SmartLinked> {
  static constexpr std::string_view name = "SmartSourceM::Linked";
  static constexpr bool finite_read = false;
  static SmartLinked defaults();
};
using SmartSourceM = StoredAlternatives<SmartSource>;

template <>
struct StoredTraits<SmartObject> {
  static constexpr std::string_view name = "ContentM::Smart";
  static constexpr bool finite_read = true;
  static SmartObject defaults();
};

// A group by its own field list: "children" (bottom to top, each a LayerM) and "expanded"
// required; "artboard" null when none.
template <>
struct StoredTraits<LayerContent::Group> {
  static constexpr std::string_view name = "ContentM::Group";
  static constexpr bool finite_read = false;
  static LayerContent::Group defaults();
};

// What a layer holds (the stored form of its LayerContent): {"kind": name, ...the kind's
// keys}, the kinds in this order: "raster", "group", "adjustment", "fill", "text",
// "shape", "smart". An absent optional value is written as null, except a smart object's
// "perspective", which is left out.
struct ContentM {
  // "surface" required: the pixels stand under one key of their own.
  struct Raster {
    SurfaceM surface;
    bool operator==(const Raster&) const = default;
    template <class Self, class V>
    static void fields(Self& self, V& v);
  };
  using Group = Stored<LayerContent::Group>;
  // "adjustment" required: the adjustment record under one key.
  struct Adjustment {
    adjust::Adjustment adjustment;
    bool operator==(const Adjustment&) const = default;
    template <class Self, class V>
    static void fields(Self& self, V& v);
  };
  // "fill" required: the fill record under one key.
  struct Fill {
    brevanto::Fill fill;
    bool operator==(const Fill&) const = default;
    template <class Self, class V>
    static void fields(Self& self, V& v);
  };
  // A text layer by its own field list: "text", "font_family", "size_pt", "color" and
  // "transform" required; the runs default to none, the shape to point text, horizontal
  // lines and smooth anti-aliasing.
  using Text = Stored<TextLayer>;
  // A shape layer by its own field list: no key required; the path defaults to the empty
  // path.
  using Shape = Stored<vector::ShapeLayer>;
  // A smart object by its own field list: "source", "transform" and "smart_filters"
  // required; the filters enabled by default; "contents_id" none (0) when missing or null;
  // "perspective" exactly nine numbers, left out when absent.
  using Smart = Stored<SmartObject>;

  std::variant<Raster, Group, Adjustment, Fill, Text, Shape, Smart> value;

  bool operator==(const ContentM& o) const;

  void serialize(Sink& s) const;
  static record::Result<ContentM> deserialize(const json::Value& v,
                                              const record::ReadOptions& o = {});
  template <class V>
  static void alternatives(V& v);
};

// One layer: the layer's own field list (doc/model/document_fields.hpp), its content a
// ContentM, its mask a MaskM, its effects an EffectsM, its fill cache a FillCacheM, its
// video a VideoDataM and each PSD block the pair [key, blob] (the four-byte key as eight
// hex digits, then the blob holding the block's bytes). Required: "id", "name",
// "visible", "locks", "blend", "opacity", "fill_opacity", "clipped", "effects", "label",
// "content", "psd_blocks". The optional records ("mask", "vector_mask", "psd_id",
// "fill_cache", "link_group", "video") are written as null when absent;
// "excluded_channels" is left out when 0, "blend_if" when at its default and "advanced"
// when every option is at its default. Keys are read in key order (the first wrong value
// in the object is reported), the layer's own records as outside a content record.
template <>
struct StoredTraits<Layer> {
  static constexpr std::string_view name = "LayerM";
  static constexpr bool finite_read = true;
  static Layer defaults();
};
using LayerM = Stored<Layer>;
template <>
record::Result<LayerM> LayerM::deserialize(const json::Value& v, const record::ReadOptions& o);

template <>
struct StoredTraits<PsdBlock> {
  static constexpr std::string_view name = "PsdBlockM";
  static constexpr bool finite_read = false;
  static constexpr record::Positional positional = record::Positional::Tuple;
  static PsdBlock defaults();
};
using PsdBlockM = Stored<PsdBlock>;

// The stored content of a layer and the children of a group, read (an empty form when the
// record holds none) or made for writing.
const ContentM& content_of(const LayerM& layer);
ContentM& content_of(LayerM& layer);
const std::vector<LayerM>& children_of(const ContentM::Group& group);
std::vector<LayerM>& children_of(ContentM::Group& group);

}  // namespace brevanto::manifest
