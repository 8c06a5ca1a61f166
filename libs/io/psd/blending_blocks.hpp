// The small tagged blocks of a layer's blending settings: the advanced-blending blocks
// ("knko", "infx", "clbl", "tsly", "lmgm", "vmgm", each a value in its first byte), the
// channel restrictions ("brst", the excluded channel indices as big-endian u32s) and the
// master switch of the object-based effects block. Nothing here fails: short or malformed
// input reads as the defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "doc/model/blending.hpp"
#include "psd/tagged.hpp"

namespace brevanto::io::blocks {

// Sets the first byte of each advanced-blending block the list already holds (its data
// made at least 4 bytes long, longer data kept), in the order "knko", "infx", "clbl",
// "tsly", "lmgm", "vmgm"; a key the list lacks is appended as (value, 0, 0, 0) only when the
// value differs from its default. Never removes a block.
void put_advanced(const advanced::AdvancedBlending& a, std::vector<psd::TaggedBlock>& blocks);

// The "brst" data of an excluded-channel mask (bit i = channel i): each set bit's index
// as a big-endian u32, in increasing order; none for mask 0.
std::optional<psd::Bytes> brst_data(std::uint32_t mask);

// Whether an object-effects block ("lmfx", "lfx2", "lfxs": a u32 version, then a
// versioned descriptor) has its effects switched on: its "masterFXSwitch" when that is a
// Boolean; on for anything shorter, unreadable or without one.
bool effects_enabled(std::span<const std::uint8_t> data);

}  // namespace brevanto::io::blocks
