// Alpha channel display info: the colour, opacity and kind (masked areas, selected areas,
// spot ink) of each saved channel, as image resource 1077 (a u32 version, then one 14-byte
// record per channel) or the older 1007 (the same records without the version). Records
// are: colour space u16, four u16 components, opacity u16 in percent, kind byte (0
// selected areas, 1 masked areas, 2 spot colour), one padding byte.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "doc/model/channel.hpp"
#include "psd/io.hpp"

namespace brevanto::io::channel_map {

// A PSD colour record as an RGB colour (fourth component 0, alpha 1): space 2 CMYK inks,
// 7 Lab, 8 grayscale; every other space (RGB, HSB, unknown) as c1..c3 / 65535.
Color decode_color(std::uint16_t space, std::array<std::uint16_t, 4> c);
// Resource 1077 for the channels in file order: version 1, then each channel's colour (its
// spot ink's for a spot channel) in RGB, its opacity (the solidity for a spot channel)
// and its kind.
psd::Bytes display_info(std::span<const AlphaChannel* const> channels);
// Applies the records to the channels in order (record i to channel i while both last);
// `versioned` for 1077. Short or odd-sized data gives fewer records; nothing fails.
void apply_display_info(std::span<const std::uint8_t> data, bool versioned, std::span<AlphaChannel> channels);

}  // namespace brevanto::io::channel_map
