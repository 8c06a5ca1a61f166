// Filter-effects blocks ("FXid", "FEid"): the pixel data of smart filters (each filter's
// mask and cached planes) as a list of items under text ids with still-compressed planes.
// Parsed at import, written back unchanged, and an item's mask decoded on demand.
//
// Block: u32 version (1..3), then segments: u64 length, the items back to back, zero
// padding to a multiple of 4 of the segment length. Item: Pascal id (no padding), u32
// version, u64 length L, then within L: rectangle (top, left, bottom, right), u32 depth,
// u32 channel count (at most 64), count + 2 plane slots (u32 flag, and when non-zero a
// plane); then in the segment, when anything is left: a mask flag byte and, when
// non-zero, the mask rectangle and plane. Plane: u64 length (counting the u16
// compression), the compression, the data.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "psd/io.hpp"
#include "psd/layer.hpp"

namespace brevanto::psd {

struct EffectsPlane {
  std::uint16_t compression = 0;  // 0 raw, 1 PackBits, 2 ZIP, 3 ZIP with prediction; others kept
  Bytes data;                     // still compressed

  // One plane of width x height at `depth` bits. The decoded size is compared with what
  // the stored bytes can yield before anything is decoded ("filter effects: plane larger
  // than its data can hold").
  Result<Bytes> decode(std::uint64_t width, std::uint64_t height, std::uint32_t depth) const;
  bool operator==(const EffectsPlane&) const = default;
};

struct FilterEffectsItem {
  std::string id;  // written as at most 255 bytes
  std::uint32_t version = 0;
  Rect rect;
  std::uint32_t depth = 8;
  std::uint32_t channel_count = 0;
  std::vector<std::optional<EffectsPlane>> planes;  // channel_count + 2 slots when read
  std::optional<std::pair<Rect, EffectsPlane>> mask;

  // The mask rectangle and its decoded bytes; absent without a mask, for a rectangle side
  // negative or above 300000, a depth beyond 16 bits, a decoded size beyond the decode cap
  // or the free-memory budget, or a failed decode.
  std::optional<std::pair<Rect, Bytes>> decoded_mask() const;
  // The same with the memory budget given.
  std::optional<std::pair<Rect, Bytes>> decoded_mask(std::uint64_t budget) const;
  bool operator==(const FilterEffectsItem&) const = default;
};

struct FilterEffects {
  std::uint32_t version = 3;
  std::vector<FilterEffectsItem> items;

  // Also the fuzz entry point of the block.
  static Result<FilterEffects> parse(std::span<const std::uint8_t> data);
  // One segment per item (one empty segment without items), each padded so that the
  // block's length is a multiple of 4.
  Bytes to_bytes() const;
  bool operator==(const FilterEffects&) const = default;
};

Result<EffectsPlane> read_plane(Reader& r);

// The bytes a decode may allocate now: the memory budget (half of the memory the system
// reports available), at most MAX_DECODED_BYTES.
std::uint64_t decode_memory_budget();

}  // namespace brevanto::psd
