// Layer comps and artboards in PSD files. The comps live in image resource 1065 (a
// versioned descriptor listing each comp's id, name, comment and flags) and in each
// layer's "shmd" item "cmls" (the layer's visibility and offset in every comp); an
// artboard is a group's "artb" ("artd", "abdd") block. Comp positions are stored as
// offsets from the layer's anchor, the top-left corner of its comps::comp_bounds when
// those are not empty; the document keeps absolute positions. Pure functions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "doc/annex/comps.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/channel.hpp"
#include "psd/descriptor.hpp"
#include "psd/metadata.hpp"

namespace brevanto {
struct Document;
struct Layer;
}  // namespace brevanto

namespace brevanto::io::comps_map {

struct Setting {
  std::optional<std::pair<std::int64_t, std::int64_t>> offset;
  std::vector<std::int32_t> comps;
  std::optional<bool> visible;
};

struct DecodedComps {
  std::vector<comps::LayerComp> comps;
  std::optional<comps::LayerComp> last_document_state;
  std::optional<std::uint32_t> last_applied_comp;
  std::vector<std::string> warnings;
};

// The comps of resource 1065 (none: no comps) with the states the layers' "cmls" items
// give them, over the document's layers in walk order.
DecodedComps decode_comps(std::optional<std::span<const std::uint8_t>> resource, const Document& doc);
// Whether the document's comps still equal what its retained 1065 and "cmls" items
// decode to.
bool comps_unchanged(const Document& doc);
// Resource 1065, or none without comps.
std::optional<psd::Bytes> write_comps_resource(const Document& doc);
// A layer's "cmls" data, or none without comps.
std::optional<psd::Bytes> write_cmls(std::span<const comps::LayerComp> comps,
                                     const std::optional<comps::LayerComp>& last_document_state, const Layer& layer,
                                     std::int32_t psd_layer_id);
psd::Value setting_value(std::uint32_t comp_id, const comps::CompLayerState* state,
                         std::optional<std::pair<std::int32_t, std::int32_t>> anchor);

// The items of a layer's "shmd" block. Layer blocks are written with an even length, so
// an odd-length block comes back with one zero byte inside its length (up to three after
// a 4-byte alignment): zero bytes that no item claims are taken as that padding.
psd::Result<std::vector<psd::MetadataItem>> parse_shmd_padded(std::span<const std::uint8_t> data);

std::optional<comps::Artboard> parse_artboard(std::span<const std::uint8_t> bytes);
// The artboard block, padded to an even length.
psd::Bytes write_artboard(const comps::Artboard& artboard, std::span<const std::int32_t> guides);
// The indices (vertical guides first, then horizontal ones) of the guides strictly inside.
std::vector<std::int32_t> guides_in(const Guides& guides, const Rect& rect);

}  // namespace brevanto::io::comps_map
