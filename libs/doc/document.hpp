// Document: the in-memory layered document that every command, reader, writer,
// compositor and panel works on: canvas size, resolution, colour mode and depth, the
// layer tree, and everything kept beside the layers.
//
// A document is a plain value with no behaviour beyond its records. The session keeps
// each open document behind a std::shared_ptr<const Document>, edits a copy and swaps the
// copy in whole; the undo history keeps earlier documents the same way. That works
// because copying is cheap: a copy duplicates every record but shares every tile and
// every retained byte block (ICC profile, EXIF, PSD resources and blocks) by reference
// count, and keeps every identifier, its own and its layers'.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/color.hpp"
#include "doc/annex.hpp"
#include "doc/channel.hpp"
#include "doc/ids.hpp"
#include "doc/layer.hpp"
#include "doc/mode.hpp"
#include "doc/pattern.hpp"
#include "doc/shared_bytes.hpp"
#include "doc/text_styles.hpp"
#include "doc/vector_seam.hpp"
#include "doc/video.hpp"
#include "raster/surface.hpp"

namespace brevanto {

// A PSD image resource kept for a later PSD write.
struct PsdResource {
  std::uint16_t id = 0;
  std::string name;
  SharedBytes data;

  bool operator==(const PsdResource& o) const {
    return id == o.id && name == o.name && shared_bytes_equal(data, o.data);
  }
};

// A PSD global tagged block kept for a later PSD write.
struct PsdGlobalBlock {
  std::array<std::uint8_t, 4> signature{};
  std::array<std::uint8_t, 4> key{};
  SharedBytes data;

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
  std::vector<Layer> layers;  // the root list, bottom to top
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
};

// The surface mode a document mode stores its pixel layers in: Bitmap and Duotone in
// Grayscale, Indexed and Multichannel in Rgb, the others in their own mode.
ColorMode storage_mode(ColorMode document_mode);

}  // namespace brevanto
