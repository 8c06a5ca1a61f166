// Document: the in-memory layered document that every command, reader, writer,
// compositor and panel works on: canvas size, resolution, colour mode and depth, the
// layer tree, and everything kept beside the layers.
//
// A document is a plain value with no behaviour beyond its records. The session keeps
// each open document behind a std::shared_ptr<const Document>, edits a copy and swaps the
// copy in whole; the undo history keeps earlier documents the same way. That works
// because copying is cheap: a copy duplicates the records it holds directly, shares the
// layer tree's blocks (doc/model/layer_list.hpp) and the layers' rarely present parts
// (masks, effects, caches, the less common content kinds) until one side writes them,
// shares every tile and every retained byte block (ICC profile, EXIF, PSD resources and
// blocks) by reference count, and keeps every identifier, its own and its layers'. An
// edit that reaches a layer for writing copies only the block holding it; reads through
// const access copy nothing.
//
// This header only declares Layer (doc/model/layer.hpp defines it), so that a change to
// the layer record recompiles only the code that reads layers. The members that copy,
// move and destroy the layer list are therefore defined in document.cpp; a source
// that reads or builds layers includes doc/model/layer.hpp itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/color.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/channel.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/layer_list.hpp"
#include "doc/model/mask.hpp"
#include "doc/model/mode.hpp"
#include "doc/model/pattern.hpp"
#include "doc/model/shared_bytes.hpp"
#include "doc/text/text_styles.hpp"
#include "doc/content/vector_seam.hpp"
#include "doc/model/video.hpp"
#include "raster/surface.hpp"

namespace brevanto {

struct Layer;

// A PSD image resource kept for a later PSD write.
struct PsdResource {
  std::uint16_t id = 0;
  std::string name;
  SharedBytes data;

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  bool operator==(const PsdResource& o) const {
    return id == o.id && name == o.name && shared_bytes_equal(data, o.data);
  }
};

// A PSD global tagged block kept for a later PSD write.
struct PsdGlobalBlock {
  std::array<std::uint8_t, 4> signature{};
  std::array<std::uint8_t, 4> key{};
  SharedBytes data;

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  bool operator==(const PsdGlobalBlock& o) const {
    return signature == o.signature && key == o.key && shared_bytes_equal(data, o.data);
  }
};

// The document metadata carried through reads and writes. Lists keep file order.
struct Metadata {
  std::optional<std::string> xmp;                      // the XMP packet
  SharedBytes exif;                                    // the EXIF block; null when absent
  std::vector<std::pair<std::string, std::string>> text;  // key and value
  std::vector<PsdResource> psd_resources;
  std::vector<PsdGlobalBlock> psd_global_blocks;

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  // Field by field in this order; blocks as the same block or equal bytes.
  bool operator==(const Metadata& o) const {
    return xmp == o.xmp && shared_bytes_equal(exif, o.exif) && text == o.text &&
           psd_resources == o.psd_resources && psd_global_blocks == o.psd_global_blocks;
  }
};

// The light direction of layer effects set to use the global light, in degrees.
struct GlobalLight {
  float angle = 120.0f;
  float altitude = 30.0f;

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  bool operator==(const GlobalLight&) const = default;
};

struct Document {
  DocId id;
  std::string name;
  std::uint32_t width = 0;   // canvas width in pixels
  std::uint32_t height = 0;  // canvas height in pixels
  float resolution = 72.0f;  // pixels per inch
  ColorMode mode = ColorMode::Rgb;
  SampleType depth = SampleType::U8;
  SharedBytes icc_profile;  // the embedded profile, byte for byte; null: none embedded
  LayerList layers;  // the root list, bottom to top (shared blocks: doc/model/layer_list.hpp)
  std::vector<AlphaChannel> channels;  // alpha and spot channels, in order
  Guides guides;
  std::optional<Surface> selection;  // the selection mask; absent: nothing selected
  Metadata metadata;
  GlobalLight global_light;
  std::vector<NamedPath> paths;  // saved paths
  std::optional<Path> work_path;
  std::optional<ClippingPath> clipping_path;
  std::optional<AlphaChannel> quick_mask;  // present while Quick Mask mode is on
  bool quick_mask_unselected = false;
  std::vector<pattern::Pattern> patterns;  // the patterns layers and effects refer to
  std::optional<mode::ColorTable> color_table;  // the palette of an Indexed document
  std::optional<mode::Duotone> duotone;         // the inks of a Duotone document
  std::vector<comps::LayerComp> layer_comps;
  std::optional<std::uint32_t> last_applied_comp;  // id of the comp applied last
  std::optional<comps::LayerComp> last_document_state;  // "Last Document State"
  Measurement measurement;
  std::vector<Note> notes;
  text_styles::TextStyles text_styles;
  Slices slices;
  Variables variables;
  std::optional<video::Timeline> timeline;

  // Every field at its default: no id (0), no name, a 0 x 0 canvas, no layers. Copies
  // keep every identifier. Defined in document.cpp, where Layer is complete.
  Document();
  Document(const Document& o);
  Document(Document&& o) noexcept;
  Document& operator=(const Document& o);
  Document& operator=(Document&& o) noexcept;
  ~Document();

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  // A new document: a fresh id from NEXT_ID, the arguments stored unchanged (sizes are
  // not validated; 0 is kept), no layers, and every other field at its default:
  // resolution 72, global light 120 / 30, no profile, empty lists, nothing optional.
  static Document create(std::string_view name, std::uint32_t width, std::uint32_t height,
                         ColorMode mode, SampleType depth);

  // A new document with one pixel layer "Background" (the document's id taken first,
  // then the layer's) whose transparency and position locks are set. Its surface has the
  // storage mode of the document's mode (Bitmap and Duotone: Grayscale; Indexed and
  // Multichannel: Rgb; the others their own), the document's depth and alpha, and holds
  // `background` (converted to sRGB, its own alpha kept) over the canvas rectangle.
  static Document with_background(std::string name, std::uint32_t width, std::uint32_t height,
                                  ColorMode mode, SampleType depth, const Color& background);

  // The surfaces whose tiles make up the document's pixel bytes in the undo history's
  // accounting, in walk order of the layer tree: for every layer its own surface
  // (Layer::surface) and its mask's surface; then every channel's surface; then the
  // Quick Mask channel's surface while Quick Mask is on. The selection, patterns, fill
  // caches and video frames do not count. A surface held twice is listed twice.
  std::vector<const Surface*> counted_surfaces() const;

  // Calls f(const TileRef&) for every stored tile of counted_surfaces(); a tile held by
  // several of them is visited once per holder.
  template <class F>
  void for_each_counted_tile(F&& f) const {
    for (const Surface* s : counted_surfaces())
      for (const auto& entry : s->tiles) f(entry.second);
  }

  // ---- Layer tree queries and edits (tree.cpp) ----------------------------------------
  //
  // Every list (the root list and each group's children) runs bottom to top. An index
  // path names one layer: its first index selects from the root list, each further one
  // from the children of the group reached so far; the empty path names nothing. Walk
  // order is depth first, each list from index 0 upwards, a group directly followed by
  // its own descendants. Lookups by id return the first match in walk order. Nothing
  // here fails loudly: unknown ids and invalid paths give nothing, false or clear locks,
  // and a refused edit leaves the tree unchanged. Returned pointers stay valid until the
  // tree is next edited.

  using IndexPath = std::vector<std::size_t>;

  struct WalkEntry {
    IndexPath path;
    std::size_t depth = 0;  // the number of enclosing groups: path length - 1
    const Layer* layer = nullptr;  // never null in a walk
  };

  // Every layer of the tree, in walk order.
  std::vector<WalkEntry> walk() const;
  // The number of layers in the tree, groups and all their descendants included.
  std::size_t layer_count() const;
  // The first layer in walk order with this id, or null.
  const Layer* layer(LayerId id) const;
  // The index path of layer(id), or nothing.
  std::optional<IndexPath> path_of(LayerId id) const;
  // layer(id) for changing in place, or null.
  Layer* layer_mut(LayerId id);
  // The layer the path names, or null when the path is empty or invalid.
  Layer* layer_at_mut(const IndexPath& path);
  // Puts `layer` into the anchor's own list directly above the anchor (at its index + 1);
  // with no anchor, or one that names no layer, on top of the root list. Returns the
  // inserted layer's id.
  LayerId insert_above(std::optional<LayerId> anchor, Layer layer);
  // Takes the layer out of its list, with all its descendants, or gives nothing.
  std::optional<Layer> remove(LayerId id);
  // Moves the layer `step` places within its own list (positive: up). A target outside
  // the list is refused, not clamped. True only when the layer moved.
  bool shift(LayerId id, std::int32_t step);
  // The locks in force on the layer the path names: each flag ORed over the enclosing
  // groups and the layer itself; prefixes that do not resolve add nothing.
  Locks locks_at(const IndexPath& path) const;
  // locks_at(path_of(id)); all clear when no layer has the id.
  Locks effective_locks(LayerId id) const;
  // The largest depth of any layer; 0 without groups or with only empty groups.
  std::size_t max_group_depth() const;
  // "<prefix> N" for the smallest N from 1 that no layer of the tree is named.
  std::string next_layer_name(std::string_view prefix) const;
  // The name for a copy of a layer named `name`: the base (the name without a trailing
  // " copy" or " copy N") followed by " copy", or by " copy 2", " copy 3", ..., the first
  // that no layer of the tree is named.
  std::string copy_name(std::string_view name) const;
  // A link group number no layer uses: 1 when none is used, else the largest plus 1
  // (the smallest free one should the largest be 2^64 - 1; nothing when all are taken).
  std::optional<std::uint64_t> unused_link_group() const;

  // One artboard: its group layer's name and id, and its settings. Valid until the tree
  // is next edited.
  struct ArtboardEntry {
    std::string_view name;
    LayerId id;
    const comps::Artboard* artboard = nullptr;
  };
  // The artboards: the groups of the root list that carry artboard settings, bottom of the
  // stack first. A nested group with artboard settings is no artboard.
  std::vector<ArtboardEntry> artboards() const;
  // ---- end of layer tree queries and edits --------------------------------------------
};

// The surface mode a document mode stores its pixel layers in: Bitmap and Duotone in
// Grayscale, Indexed and Multichannel in Rgb, the others in their own mode.
ColorMode storage_mode(ColorMode document_mode);

// The format of every raster layer the commands create in `doc`: the storage mode of its
// mode, its depth, with alpha. A new empty surface of it stores no tiles and is
// transparent.
PixelFormat layer_pixel_format(const Document& doc);

// The counted surfaces of one layer, as Document::counted_surfaces lists them: its own
// surface, then its mask's; appended to `out`.
void append_layer_surfaces(const Layer& l, std::vector<const Surface*>& out);
// The same for every layer of `root` and its descendants, in walk order (an explicit
// stack, so a deep tree cannot exhaust the call stack).
void append_tree_surfaces(const LayerList& root, std::vector<const Surface*>& out);

}  // namespace brevanto
