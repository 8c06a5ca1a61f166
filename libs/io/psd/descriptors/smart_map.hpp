// Smart objects in PSD descriptors: the smart filters of a smart object (each filter one item
// of the "filterFXList" of its "filterFX" descriptor, Levels and Curves with their per-channel
// "Adjs" lists), the warp descriptor, the placement blocks "SoLd" and "PlLd", the smart-filter
// mask items of the filter-effects block, and the ids derived from content bytes.
//
// Readers never fail: a filter the program can't express is kept whole (lower-case hex of its
// descriptor under the command "psd.unsupportedFilter") and written back unchanged. Writers
// refuse one filter with a reason that the caller turns into a warning; JSON parameters ignore
// "layer" and every key beginning with "__".
//
// Two ids name a placed smart object: the source id ("Idnt", the linked-file record of its
// contents) and the placed id ("placed", the layer instance, also the id of its filter-mask
// item).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "color/blend.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/mask.hpp"
#include "geom/geom.hpp"
#include "geom/homography.hpp"
#include "geom/warp.hpp"
#include "psd/descriptor.hpp"
#include "psd/filter_effects.hpp"
#include "raster/surface.hpp"

namespace brevanto::io::smart_map {

using Bytes = std::vector<std::uint8_t>;

// The command of a kept filter item.
inline constexpr std::string_view kUnsupportedFilter = "psd.unsupportedFilter";
// The command of a Riveza Voz smart filter.
inline constexpr std::string_view kCameraRawFilter = "filter.cameraRaw";

// ---- Small helpers ----

// The finite number of the first item keyed `key` ("long", "doub" or "UntF"); none otherwise.
std::optional<double> px(std::span<const psd::Item> items, std::string_view key);
// Replaces the value of the first item with this key in place, or appends a new item (a
// 4-character code for a 4-byte key, a string id otherwise).
void set(psd::Descriptor& d, std::string_view key, psd::Value value);
// Two lower-case hex digits a byte; and back (either case), none for odd length or a non-digit.
std::string to_hex(std::span<const std::uint8_t> bytes);
std::optional<Bytes> from_hex(std::string_view text);
// The first 16 bytes of the BLAKE3 digest in lower-case hex, grouped 8-4-4-4-12.
std::string uuid_from(std::span<const std::uint8_t> bytes);
// The "blendOptions" object of a smart filter.
psd::Value blend_options(BlendMode mode, float opacity);

// ---- Levels and Curves parameters ----

// The "Adjs" list ("VlLs" of "Objc") of Levels (curves false) or Curves parameters, or the
// refusal: "parameters are not an object", "setting `{}` has no PSD equivalent",
// "a curve point is not [input, output]".
std::expected<psd::Value, std::string> adjustments(const json::Value& params, bool curves);
// The descriptors of the first "Adjs" list; none when it is missing or holds a non-"Objc".
std::optional<std::vector<psd::Descriptor>> adjustment_list(std::span<const psd::Item> items);
// "" for the composite, "red", "green", "blue"; none for any other channel reference.
std::optional<std::string> channel_key(std::span<const psd::Item> items);
std::optional<json::Value> levels_params(std::span<const psd::Item> items);
std::optional<json::Value> curves_params(std::span<const psd::Item> items);

// ---- Smart filters ----

// The item of one smart filter, or why it can't be written.
std::expected<psd::Descriptor, std::string> item_for_filter(const SmartFilter& filter);
// The smart filter of one item; an item it can't express is kept as "psd.unsupportedFilter".
SmartFilter filter_from_item(const psd::Descriptor& item);

// A smart object's filter stack as PSD keeps it.
struct FilterStack {
  std::vector<SmartFilter> filters;
  bool filters_enabled = true;
  bool mask_enabled = true;
  bool mask_linked = false;
  bool operator==(const FilterStack&) const = default;
};

// The "filterFX" descriptor; a refused filter is left out with the warning
// "layer \"{name}\": smart filter {command} was not written to PSD: {reason}".
psd::Descriptor filter_fx(const FilterStack& stack, std::string_view layer_name, std::vector<std::string>& warnings);
FilterStack filter_stack(const psd::Descriptor& d);

// ---- Warp descriptor ----

// The warp descriptor over a content of width x height; a custom warp of more than one patch
// is written as none with the warning "a custom warp with more than one patch was written to
// PSD without its warp".
psd::Value warp_desc(const std::optional<Warp>& warp, std::vector<std::string>& warnings, double width, double height);

// ---- Placement blocks ----

struct Placed {
  psd::Descriptor descriptor;          // as read, kept whole
  std::string source_id;               // "Idnt": the contents' linked-file record
  std::string placed_id;               // "placed": the layer instance; empty when absent
  std::optional<FilterStack> filters;  // from "filterFX"
  Affine transform;
};
// None for data shorter than 8 bytes, another tag than "soLD" or no readable descriptor.
std::optional<Placed> parse_sold(std::span<const std::uint8_t> data);

struct SmartPlacement {
  std::optional<Homography> perspective;
  std::optional<psd::Descriptor> filter_fx;
  std::string source_id;
  std::string placed_id;
  Affine transform;
  double width = 0.0;
  double height = 0.0;
  double resolution = 72.0;
  std::optional<Warp> warp;
};
// The content rectangle's corners in the document: top-left, top-right, bottom-right,
// bottom-left.
std::array<double, 8> quad_points(const SmartPlacement& p);
// The stored "Sz  " when both sides are above 0.
std::optional<std::pair<double, double>> stored_size(const psd::Descriptor& d);
// The "SoLd" payload, updating the kept descriptor when there is one.
Bytes sold_bytes(const psd::Descriptor* kept, const SmartPlacement& p, std::vector<std::string>& warnings);
// The "PlLd" payload.
Bytes plld_bytes(const SmartPlacement& p, std::vector<std::string>& warnings);

// ---- Smart-filter masks ----

// The filter-effects item of a smart object: its placed pixels as planes over their bounds
// joined with `bounds`, and the mask (white without one). None when the placed pixels are
// empty; the reason when a buffer can't be allocated.
std::expected<std::optional<psd::FilterEffectsItem>, std::string> feid_item(std::string_view id, const Surface& placed,
                                                                             const Surface* mask, const Rect& bounds,
                                                                             PixelFormat format);
// The filter mask an item holds: none for a missing or all-white mask; the error
// "the smart filter mask could not be decoded" or "the smart filter mask is {}-bit in a {}
// document".
std::expected<std::optional<LayerMask>, std::string> mask_from_item(const psd::FilterEffectsItem& item, SampleType sample,
                                                                    const FilterStack& stack);

}  // namespace brevanto::io::smart_map
