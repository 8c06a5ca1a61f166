// The settings of adjustment layers as PSD files keep them: one tagged block per layer,
// named by a 4-character key ("levl", "curv", "hue2" ...), holding either a fixed
// big-endian layout or an action descriptor, translated to the document's Adjustment and
// back.
//
// Nothing here fails: a block that can't be read (unknown key, too short, a version not
// known, an unreadable descriptor, a value the model can't hold) becomes
// adjust::Unsupported, which keeps the key and the payload and is written back unchanged.
// Writers quantise as the layouts do: levels to 1/255, curve points to 1/255, gradient
// locations to 1/4096 and colours to 1/65535; integers are rounded half away from zero and
// clamped to their field.
//
// `parse` needs the colour mode of the document the block came from as a mode class: 0
// RGB, 1 Grayscale, 2 CMYK, 3 Lab, 4 any other mode. Levels and Curves are fixed up by it
// (the black channel belongs to CMYK only; Grayscale copies its one channel into all
// three; other modes keep identity channels).
//
// Color Lookup reads only lookups that embed a CUBE, 3DL or LOOK table and writes a CUBE
// table; lookups built on a colour profile are refused with a reason that `read_lookup`
// gives for the import's warning. Gradient Map stops are baked into plain linear stops when
// the file's midpoints, smoothness or blending space would not render so otherwise.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doc/adjust/adjustment.hpp"
#include "psd/io.hpp"

namespace brevanto::io::adjust_map {

// A tagged block as `write` gives it: the key and the payload (the PSD library adds the
// signature and length).
struct Block {
  psd::Code key{};
  psd::Bytes data;
  bool operator==(const Block&) const = default;
};

// The adjustment that a block of `key` holds; `cged` is the payload of the same layer's
// "CgEd" block when it has one (Brightness/Contrast reads its settings from there).
Adjustment parse(psd::Code key, std::span<const std::uint8_t> payload,
                 std::optional<std::span<const std::uint8_t>> cged, std::uint8_t mode_class);

// The blocks that carry the adjustment, in storing order: "brit" then "CgEd" for
// Brightness/Contrast, one block for every other kind; an Unsupported adjustment gives its
// kept block back, or nothing when its key is not exactly four bytes of UTF-8.
std::vector<Block> write(const Adjustment& a);

// The Unsupported adjustment keeping a block: the key as UTF-8 (invalid bytes as U+FFFD)
// and a copy of the payload.
Adjustment unsupported(psd::Code key, std::span<const std::uint8_t> payload);

// A "clrL" payload as a Color Lookup, or the plain-language reason it can't be read (one
// of "the block is truncated", "unknown version N", "unreadable settings (...)", the
// colour-profile refusal, "its LUT data is empty", "its F LUT can't be read (...)").
std::expected<adjust::ColorLookup, std::string> read_lookup(std::span<const std::uint8_t> payload);
// `read_lookup` without the reason.
std::optional<adjust::ColorLookup> parse_lookup(std::span<const std::uint8_t> payload);

}  // namespace brevanto::io::adjust_map
