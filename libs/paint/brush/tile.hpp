// Grey bitmaps of sampled brush tips and texture patterns, and their stored forms.
//
// A GrayTile is written {"width": w, "height": h, "data": Base64}, the samples as two bytes
// each, low byte first. It is read from that object (keys in any order, unknown keys
// skipped) or from the array [width, height, data], where "data" is the Base64 text or
// an array of numbers 0..1 (each v becoming min(trunc(clamp(v, 0, 1) * 65535 + 0.5), 65535)).
// Messages besides the record reader's ("missing field `width`", "invalid length 2,
// expected struct GrayTileIn with 3 elements", ...):
//     invalid base64 in tile data
//     data did not match any variant of untagged enum DataIn
//     tile data has 2 samples, expected 3×1         (width × height is 0 or another count)
// An odd trailing decoded byte is dropped. The sample count is judged from the size the
// Base64 text decodes to before anything is decoded, so a tile whose stated size does not
// match its data allocates nothing.
//
// A StoredTile names a tip kept in the brush-preset store: its key, full size and a small
// preview. Once the store has loaded the tip, its full tile is attached in memory; the
// full tile is never written or read. It is read from {"key", "width", "height",
// "preview"} (all required) or [key, width, height, preview].
//
// Whoever needs the pixels of a stored tile takes the full tile when attached and the
// preview otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_fwd.hpp"

namespace brevanto::tile {

struct GrayTile {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> data;  // row-major, one sample per pixel; 65535 full coverage

  bool operator==(const GrayTile&) const = default;

  // Width > 0, height > 0 and one sample per pixel: a tile that can be painted with.
  bool usable() const {
    return width > 0 && height > 0 && data.size() == std::uint64_t{width} * height;
  }

  // A tile from values 0..1, each becoming min(trunc(clamp(v, 0, 1) * 65535 + 0.5), 65535),
  // a NaN becoming 0. One value per pixel is the caller's obligation ("GrayTile size
  // mismatch" aborts otherwise).
  static GrayTile from_f32(std::uint32_t width, std::uint32_t height,
                           std::span<const float> values);

  // A reduced copy no larger than `max_side` (0 counts as 1) on either side: the tile is
  // cut into g × g blocks, g = max(ceil(max(width, height) / max_side), 1), smaller at the
  // right and bottom edges, each block's truncated integer mean rounded to 8-bit precision
  // (a multiple of 257). A tile within the side keeps its size and is only rounded. An
  // unusable tile gives a 1 × 1 tile of 0.
  GrayTile preview(std::uint32_t max_side) const;

  void serialize(Sink& s) const;
  static record::Result<GrayTile> deserialize(const json::Value& v, const record::ReadOptions& o);
};

// The sample of a value 0..1 (see from_f32).
inline std::uint16_t sample_from_unit(float v) {
  if (!(v > 0.0f)) return 0;  // NaN and v <= 0
  if (v >= 1.0f) return 65535;
  // v * 65535 + 0.5 < 65535.5, so truncation never exceeds 65535.
  return static_cast<std::uint16_t>(v * 65535.0f + 0.5f);
}

// Tiles held by records are shared and read-only.
using SharedTile = std::shared_ptr<const GrayTile>;

// Reads a GrayTile into a new shared tile.
record::Status read_shared(const json::Value& v, SharedTile& out, const record::ReadOptions& o);

struct StoredTile {
  std::string key;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  SharedTile preview;  // written as an empty 0 × 0 tile while unset
  SharedTile full;     // attached by the store; never written or read

  void serialize(Sink& s) const;
  static record::Result<StoredTile> deserialize(const json::Value& v,
                                                const record::ReadOptions& o);

  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The tile's Base64 codec (base/base64.hpp).
std::string b64_encode(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> b64_decode(std::string_view text);

}  // namespace brevanto::tile
