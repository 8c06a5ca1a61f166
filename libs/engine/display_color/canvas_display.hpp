// The display conversion of one document for one monitor: from the profile of the
// document's composite to the monitor profile in use, with the forms the two canvas roads
// take (RGBA8 pixels for the CPU road and previews; a lookup cube and, for a linear
// composite, sRGB-encoded float texels for the GPU canvas). Built and cached by the colour
// state (engine/model/color_state.hpp: canvas_display_for, display_transform_for,
// canvas_lut_with, display_signature_for).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/model/profile_names.hpp"

namespace brevanto {
struct Buffer;
namespace transform {
struct Transform;
}
}  // namespace brevanto

namespace brevanto::display_color {

struct CanvasDisplay {
  // The composite is linear light and is shown through its sRGB-encoded copy: the GPU
  // canvas stores the composite's sRGB encoding (texture_buffer).
  bool srgb_encoded = false;
  // The composite's profile (its sRGB-encoded copy when srgb_encoded) and the monitor's.
  color_cmds::SharedProfile source = nullptr;
  color_cmds::SharedProfile monitor = nullptr;
  // Source to monitor; absent when the conversion is an identity.
  std::shared_ptr<const transform::Transform> transform = nullptr;
  // Of the source and monitor content hashes, srgb_encoded and the transform's presence;
  // and of the source hash and srgb_encoded.
  std::uint64_t signature = 0;
  std::uint64_t source_signature = 0;

  // With srgb_encoded: a copy whose R, G and B are clamped to [0, 65504] (a non-number as
  // 0) and sRGB-encoded (12.92·c up to 0.0031308, else 1.055·c^(1/2.4) − 0.055), alpha
  // unchanged. Without it nothing: the buffer is used as it is.
  std::optional<Buffer> texture_buffer(const Buffer& buffer) const;
  // Width × height × 4 bytes for the buffer's rectangle (zero-filled, then filled from the
  // first min(pixel count, width × height) pixels), converted to the monitor profile in
  // chunks of at most 4 MiB, alpha carried over.
  std::vector<std::uint8_t> to_rgba8(const Buffer& buffer) const;
};

// Entry i: the 8-bit sRGB encoding of the linear value i / 65535. Built once.
const std::vector<std::uint8_t>& encode_table();

// The caches of the display conversions, one set per colour state: conversions by (the
// composite's expected space, the embedded profile's hash, the monitor's hash), and
// display transforms by (source hash, monitor hash, the proof key while proofing). Each
// holds at most 33 entries: a store into one holding more than 32 empties it first.
struct DisplayCaches {
  struct Impl;
  DisplayCaches();
  std::unique_ptr<Impl, void (*)(Impl*)> impl;
  std::size_t canvas_entries() const;
  std::size_t transform_entries() const;
};

}  // namespace brevanto::display_color
