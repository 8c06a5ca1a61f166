// Brush-tip files: one sampled grey tile (a brush tip, a dual tip, a texture pattern or the
// preview of one of these) as stored in the preset store's "tips" folder.
//
// Layout, little-endian, a 15-byte header without gaps:
//     0  6  "QVTIP1"
//     6  1  sample depth, 8 or 16
//     7  4  width
//    11  4  height
//    15     one zlib stream of the samples in tile order: at depth 8 one byte per sample
//           (the value / 257), at depth 16 two bytes per sample
// Bytes after the end of the zlib stream are ignored.
//
// decode_tip_max checks in this order, the first failure giving its text:
//     fewer than 15 bytes                          "truncated tip header"
//     magic is not "QVTIP1"                        "not a Brevanto tip"
//     a side 0 or above max_side                   "bad tip size {w}×{h}"
//     w × h above 67,108,864                       "tip too large ({w}×{h})"
//     depth neither 8 nor 16                       "unsupported tip depth {d}"
//     the stream does not inflate                  "tip data: {zlib's text}"
//     inflated length is not the expected one      "tip data has {n} bytes, expected {e}"
// The inflater never produces more than expected + 1 bytes, whatever the stream holds.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "paint/brush/tile.hpp"

namespace brevanto::preset_store {

// The most samples any stored tile may have (8192 × 8192), whatever its side bound.
inline constexpr std::uint64_t kMaxTipSamples = 67'108'864;
// Side bounds of full tiles and of previews.
inline constexpr std::uint32_t kMaxTipSide = 16384;
inline constexpr std::uint32_t kMaxPreviewSide = 96;

// The whole tip file: depth 8 when every sample is a multiple of 257 (a tile without
// samples too), else 16; compressed at zlib level 1 in chunks of 4096 samples. An empty
// result when the compressor fails, which writers treat as an unusable tip.
std::vector<std::uint8_t> encode_tip(const tile::GrayTile& tile);

// The tile a tip file holds, both sides at most `max_side`, or why the bytes are not one.
std::expected<tile::GrayTile, std::string> decode_tip_max(std::span<const std::uint8_t> bytes,
                                                          std::uint32_t max_side);

// The content key: the first 32 of the 64 lower-case hexadecimal digits of the BLAKE3
// digest of width (4 bytes), height (4 bytes) and every sample (2 bytes), little-endian.
// It depends on the tile alone, never on the depth its file uses.
std::string tip_hash(const tile::GrayTile& tile);

}  // namespace brevanto::preset_store
