// The Canon CR2 decoder: the lossless JPEG raw image of the directory the header points to,
// its vertical slices put back side by side, the active area and the masked-border black
// from the maker note's sensor info, the colour-filter phase measured on the data, and the
// as-shot white balance of the maker note's colour data. Also the white-level estimate from
// a frame's highlight plateau the ORF and RAF decoders share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raw/error.hpp"
#include "raw/sensor.hpp"
#include "raw/tiff.hpp"

namespace brevanto::raw::cr2 {

Result<sensor::Sensor> decode(const tiff::Tiff& t, const Limits& limits);

// The directory at the value position of the first MakerNote entry, in `ifds` order.
std::optional<tiff::Ifd> maker_note(const tiff::Tiff& t, const std::vector<tiff::Ifd>& ifds);

// [red / green, 1, blue / green] from the colour data (tag 0x4001) of the maker note.
std::optional<std::array<double, 3>> as_shot_wb(const tiff::Tiff& t, std::span<const tiff::Entry> maker);

// Just under a highlight plateau holding at least 0.05 % of every n / 2000000-th sample,
// else 2^min(bits, 16) - 1.
float clip_level(std::span<const std::uint16_t> samples, std::uint32_t bits);

// The means of the four (row parity, column parity) bins of the rectangle, in the order
// (even, even), (even, odd), (odd, even), (odd, odd); absent when the rectangle is
// narrower or lower than 2, reaches past the data, or leaves a bin empty.
std::optional<std::array<float, 4>> masked_black(std::span<const std::uint16_t> samples, std::size_t stride,
                                                 std::size_t x, std::size_t y, std::size_t w, std::size_t h);

// A 2 x 2 black pattern reordered so that its first cell belongs to pixel (x, y); any other
// black description as it is.
sensor::BlackLevels realign_black(const sensor::BlackLevels& b, std::size_t x, std::size_t y);

// Whether red lies in the second row of the 2 x 2 pattern (true) or the first (false),
// from the diagonal pairs of the rectangle; absent when too few pairs can be used.
std::optional<bool> measured_red_row(std::span<const std::uint16_t> samples, std::size_t len, std::size_t stride,
                                     const sensor::Rect& area, double black, double white);

}  // namespace brevanto::raw::cr2
