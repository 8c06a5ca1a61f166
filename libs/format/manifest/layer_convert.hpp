// Conversion between layers and their manifest records, both directions, with the group
// nesting guard.
//
// Saving (layer_m) cannot fail. Every surface goes through surface_m and every byte block
// (embedded smart-object contents, retained PSD data, PSD tagged blocks) through
// Sink::blob; the record keeps only the names the sink returns. Sink calls come depth
// first in a fixed order per layer:
//   1. the content: a group's children one by one (their whole subtrees) before anything
//      of the group itself; a smart object's contents bytes, then its cache surface, its
//      "psd_raw" bytes and its filter-mask surface; a text or shape layer's cache surface,
//      then its "psd_raw" bytes;
//   2. the mask surface;
//   3. the effects' "psd_raw" bytes;
//   4. the bytes of each PSD block, in order;
//   5. the fill-cache surface;
//   6. every edited video frame, then every original frame.
//
// Loading (Loader::layer, Loader::content, loader side in layer_convert.cpp) stops at the
// first failure and returns it unchanged; nothing of a partly built layer or tree
// survives. A layer's records are loaded in this order: the content (a group's children
// one by one, each with its subtree), the mask, the fill cache, the PSD blocks, then the
// layer's identifier, then the effects' "psd_raw" bytes and the video frames (their counts
// matched first). The only
// repairs: a smart object's perspective with a non-finite value and its warp with an
// invalid Bezier mesh are dropped silently.
//
// Identifiers on loading (the smart object's by its load rule, stored_convert.hpp): every
// layer identifier and every stored smart-object contents identifier (0 or null stands for
// none) goes through Loader::assign_id (kept only when the load keeps identifiers and
// no other record of the load claimed the value first; else fresh from NEXT_ID).
// layer_ids maps each stored layer identifier to the new one (the layer converted last
// wins); contents_ids maps stored contents identifiers, so smart objects that shared
// contents when saved share them after loading. A linked smart object stored without a
// contents identifier takes a fresh one shared by every linked object of the same
// non-empty path (linked_contents); other smart objects without one take a fresh one
// each. Layers are built in post-order (a group's children bottom to top and depth first,
// then the group), so fresh identifiers rise in that order. Link groups are copied as
// stored.
//
// Messages:
//   FormatError::LimitExceeded "layer groups nested deeper than 100"
//       check_nesting, Loader::layer, max_ids
//   FormatError::Corrupt "video original frame count differs from edited frame count"
//   FormatError::Corrupt "bad 4-byte key `{key}`" / "bad hex `{key}`"  (PSD block keys)
//   anything Loader::surface or the Fetch reports, unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "format/format_error.hpp"
#include "format/manifest/attachments.hpp"
#include "format/manifest/convert.hpp"
#include "format/manifest/layer.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {
struct Effects;
struct FillCache;
struct Layer;
struct LayerMask;
namespace video {
struct VideoData;
}
}  // namespace brevanto

namespace brevanto::convert {

// The deepest group level at which a layer may lie: top-level layers lie at depth 0, the
// children of a group at depth d lie at d + 1. A group at this depth may exist only empty.
inline constexpr std::uint64_t kMaxGroupDepth = 100;

// True when `layers`, lying at `depth`, is non-empty deeper than kMaxGroupDepth, or when a
// group among them (the first such, in list order) has children that are too deep at
// depth + 1. Recursion stops one level below the limit, so any tree can be tested.
bool too_deep_at(const LayerList& layers, std::uint64_t depth);

// LimitExceeded "layer groups nested deeper than 100" when too_deep_at(layers, 0). The
// writer runs it on the document's layers before the first layer_m call.
std::expected<void, FormatError> check_nesting(const LayerList& layers);

// The record of a layer with its whole subtree. Precondition: the tree passed
// check_nesting (a layer deeper than kMaxGroupDepth aborts).
manifest::LayerM layer_m(const Layer& layer, Sink& sink);

// Raises `max` (never lowers it) to the highest layer identifier and stored smart-object
// contents identifier in `layers` (lying at `depth`) and every group below them, leaving
// out identifiers above `limit`. Refuses a non-empty list deeper than kMaxGroupDepth with
// LimitExceeded "layer groups nested deeper than 100" before looking into it.
std::expected<void, FormatError> max_ids(const std::vector<manifest::LayerM>& layers,
                                         std::uint64_t depth, std::uint64_t& max,
                                         std::uint64_t limit = UINT64_MAX);

}  // namespace brevanto::convert
