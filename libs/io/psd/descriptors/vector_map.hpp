// Vector data of PSD layers and documents: the path-record stream (vector masks "vmsk" /
// "vsms", the outlines of shape layers, saved paths and the work path) to and from the
// document's Path; the stroke block "vstk" and the live-shape block "vogk"; the shape fill
// block "vscg"; and the reading and updating of a shape layer's whole block list.
//
// Coordinates travel as fractions of the canvas: writing divides by max(size, 1), reading
// multiplies by the size as given. Readers never fail in words: a payload outside the
// length limits, or one that does not decode, gives nothing. Every limit is checked before
// anything is allocated for the payload. Writers never fail.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/content/vector.hpp"
#include "doc/model/fill.hpp"
#include "psd/descriptor.hpp"
#include "psd/path.hpp"
#include "psd/tagged.hpp"

namespace brevanto::io::vector_map {

// A vector-mask payload holds at most 4,000,000 records after its 8-byte header; a saved
// path resource fewer than 4,000,000 records.
inline constexpr std::size_t kMaxVmskBytes = 104'000'033;
inline constexpr std::size_t kMaxPathResourceBytes = 104'000'026;

// ---- Path records ----

// The records of `path`: fill rule, initial fill (the path's `inverted`), then per subpath
// its length record and knots (at most 65535).
psd::PathData path_to_records(const Path& path, std::uint32_t width, std::uint32_t height);
// The path of a record stream: NonZero, inverted when the first initial-fill record says so.
Path path_from_records(const psd::PathData& records, std::uint32_t width, std::uint32_t height);
// path_from_records of the records stored in `bytes` (26 bytes each, a shorter tail
// ignored), read straight from them without the record and subpath lists between.
Path path_from_record_bytes(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height);

// A "vmsk" / "vsms" payload: the path (a first Subtract subpath read as an inverted path)
// and the block's whole flags word; none for a payload under 8 bytes or over the limit.
std::optional<std::pair<Path, std::uint32_t>> path_from_vmsk(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                                             std::uint32_t height);
// A "vmsk" payload: version 3, `flags` with bit 0 decided by the path, the records.
psd::Bytes vmsk_bytes(const Path& path, std::uint32_t flags, std::uint32_t width, std::uint32_t height);
// The payload of a layer's vector mask (bit 1 not linked, bit 2 disabled).
psd::Bytes vector_mask_bytes(const VectorMask& mask, std::uint32_t width, std::uint32_t height);
// Whether a kept payload still describes `mask` exactly (path, fill rule, enabled, linked).
bool vector_mask_block_matches(std::span<const std::uint8_t> bytes, const VectorMask& mask, std::uint32_t width,
                               std::uint32_t height);
// A saved-path or work-path resource: records from offset 0; none at the limit or above.
std::optional<Path> path_from_resource(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height);
// The bytes of a path resource.
psd::Bytes path_resource_bytes(const Path& path, std::uint32_t width, std::uint32_t height);

// ---- Stroke and live-shape blocks ----

// The "vstk" payload: the sixteen items, from the stroke or the no-stroke values.
psd::Bytes vstk_bytes(const std::optional<ShapeStroke>& stroke, bool has_fill, float resolution);
// The stroke of a "vstk" payload (none when "strokeEnabled" is not true) with the
// fill-enabled flag; nothing when the payload is not a readable descriptor.
std::optional<std::pair<std::optional<ShapeStroke>, bool>> parse_vstk(std::span<const std::uint8_t> bytes,
                                                                      float resolution);
// The "vogk" payload of a live shape; none for a polygon.
std::optional<psd::Bytes> vogk_bytes(const LiveShape& live, float resolution);
// The live shape of a "vogk" payload; none when unreadable, invalidated, transformed or of
// an unknown type.
std::optional<LiveShape> live_from_vogk(std::span<const std::uint8_t> bytes);
// The rectangle (x, y, width, height) of the first "keyOriginShapeBBox".
std::optional<std::array<double, 4>> rect_of(std::span<const psd::Item> items);
// The point ("Hrzn", "Vrtc") of the first item with `key`.
std::optional<std::array<double, 2>> point_of(std::span<const psd::Item> items, std::string_view key);

// ---- Shape layers ----

// The "vscg" payload: the fill key, then the versioned fill descriptor.
psd::Bytes vscg_bytes(const Fill& fill);
std::optional<Fill> fill_from_vscg(std::span<const std::uint8_t> bytes);
// Whether one of the list's fill blocks ("SoCo", "GdFl", "PtFl", "vscg") decodes.
bool has_fill_block(const std::vector<psd::TaggedBlock>& blocks);

// The payload of the layer's block with `key`, or none.
using BlockLookup = std::function<std::optional<std::span<const std::uint8_t>>(std::string_view key)>;
// Outline, fill, stroke and live shape from a layer's blocks, over what `shape` holds.
void shape_from_blocks(ShapeLayer& shape, const BlockLookup& block, std::uint32_t width, std::uint32_t height,
                       float resolution);
// Brings a shape layer's block list up to date: kept blocks that still describe the shape
// stay byte for byte, others are rewritten in place, missing ones appended (outline,
// fill, stroke, live shape in this order); a stale "vogk" is removed.
void shape_blocks(const ShapeLayer& shape, std::vector<psd::TaggedBlock>& blocks, std::uint32_t width,
                  std::uint32_t height, float resolution);

}  // namespace brevanto::io::vector_map
