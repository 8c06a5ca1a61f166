// Between the document's patterns and the PSD library's pattern records: the patterns of
// a PSD file's pattern blocks ("Patt", "Pat2", "Pat3") on opening, the blocks written again
// on saving (the file's own bytes when the patterns are unchanged, else one block rebuilt
// under the key of the document's sample type), and .pat pattern files.
//
// Modes: Grayscale, RGB, CMYK (samples inverted in the file) and Lab map to PSD modes 1,
// 3, 4 and 9; other document modes are written as RGB. On reading, Duotone, Bitmap,
// Multichannel and unknown modes become Grayscale from their first plane, Indexed becomes
// RGB through its colour table. Depth 16 reads as 16-bit, 32 as float, anything else (1
// unpacked, set bits black) as 8-bit.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/pattern.hpp"
#include "psd/patterns.hpp"

namespace brevanto::io::pattern_map {

// The patterns of the document's retained pattern blocks, in block and record order; a
// block that fails to parse and records that can't be represented are skipped.
std::vector<pattern::Pattern> from_global_blocks(const Document& doc);
// The global blocks the PSD export writes: the retained ones unchanged when they decode to
// the document's patterns, otherwise with the first pattern block replaced by a rebuilt
// one (later pattern blocks left out, or the new block appended when none was retained).
std::vector<PsdGlobalBlock> export_global_blocks(const Document& doc);

psd::patterns::PsdPattern to_psd(const pattern::Pattern& p);
std::optional<pattern::Pattern> from_psd(const psd::patterns::PsdPattern& record);

// "not a readable .pat file: {reason}" on failure.
std::expected<std::vector<pattern::Pattern>, std::string> read_pat(std::span<const std::uint8_t> bytes);
std::expected<std::vector<std::uint8_t>, std::string> write_pat(std::span<const pattern::Pattern> patterns);

}  // namespace brevanto::io::pattern_map
