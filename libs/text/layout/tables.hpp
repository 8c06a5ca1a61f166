// The few font tables the layout reads itself, beside what HarfBuzz shapes: whether GSUB
// lists a small-capitals feature, the vertical origin of a glyph (VORG, or vhea and vmtx
// for the top side bearing) and the OS/2 cap height.
//
// Font tables are outside input. Every offset, count and length is checked in 64-bit
// arithmetic against the table's size before a byte is read; a table too short for what
// its header claims counts as absent, and the caller takes its fallback.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace brevanto::text::layout {

using Bytes = std::span<const std::uint8_t>;

// True when the GSUB table's FeatureList has a record tagged `smcp`. The table must be at
// least 10 bytes, the FeatureList offset (byte 6) non-zero and inside the table, and the
// FeatureCount's records (6 bytes each, after the 2-byte count) inside it too; otherwise
// the table counts as absent (false).
bool gsub_has_smcp(Bytes gsub);

// The VORG origin of a glyph in font units: its own metric when listed, else the table's
// default. None when the table is under 8 bytes or its metrics array does not fit.
std::optional<std::int16_t> vorg_origin(Bytes vorg, std::uint32_t glyph);

// The top side bearing of a glyph from vmtx, with the count of long metrics from vhea.
// None when vhea is under 36 bytes, it counts no long metric, or the glyph's entry lies
// outside vmtx.
std::optional<std::int16_t> vmtx_top_bearing(Bytes vhea, Bytes vmtx, std::uint32_t glyph);

// sCapHeight of an OS/2 table of version 2 or later (at least 90 bytes); else none.
std::optional<std::int16_t> os2_cap_height(Bytes os2);

}  // namespace brevanto::text::layout
