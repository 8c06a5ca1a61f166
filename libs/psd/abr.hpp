// ABR brush files in both layouts. Versions 1 and 2: u16 version, u16 brush count, then per
// brush u16 type, u32 length and the brush data (1 computed: misc u32, spacing, diameter,
// roundness, angle, hardness as u16; 2 sampled: misc u32, spacing u16, in version 2 a
// UTF-16 name, an anti-alias byte, 8 bytes of short bounds and a sample body). Versions 6 to
// 10: u16 version, u16 subversion (1 or 2), then "8BIM" sections: "samp" sampled tips,
// "desc" the brush settings descriptors ("Brsh" list), "patt" a pattern block, "phry" the
// folder hierarchy, "lPdc" skipped.
//
// A sample body is the bounds (top, left, bottom, right as i32), u16 depth (8 or 16), u8
// compression (0 raw, 1 RLE with two-byte row counts) and the samples to the end of the
// entry.
//
// Damage confined to one brush, tip or section is a warning and the rest still loads; the
// whole parse fails only on the version checks, on a file whose decoded samples (and
// zero-padded embedded pattern planes) would pass MAX_TOTAL_BYTES, and on a file with no
// readable brush at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "psd/descriptor.hpp"
#include "psd/io.hpp"
#include "psd/patterns.hpp"

namespace brevanto::psd::abr {

inline constexpr std::uint32_t MAX_EDGE = 8192;
inline constexpr std::uint64_t MAX_TOTAL_BYTES = 536870912;
inline constexpr std::size_t kMaxTips = 20000;
inline constexpr std::size_t kMaxBrushes = 20000;
inline constexpr std::size_t kMaxFolderDepth = 32;
inline constexpr std::size_t kMaxFolderName = 255;
inline constexpr std::uint64_t kMaxFolderBytes = 16777216;

struct AbrSample {
  std::string id;   // the tip's identifier in the section layout; empty in versions 1 and 2
  Bytes data;       // one plane, rows top to bottom; 16-bit samples big-endian
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t depth = 8;

  // Every sample as 0..1: byte / 255, or the big-endian 16-bit value / 65535.
  std::vector<float> to_unit() const;
  bool operator==(const AbrSample&) const = default;
};

// Defined outside LegacyBrush so that its variant is default-constructible inside the class.
struct LegacyComputed {
  std::uint16_t diameter = 0, roundness = 0, angle = 0, hardness = 0;
  bool operator==(const LegacyComputed&) const = default;
};
struct LegacySampled {
  AbrSample sample;
  bool operator==(const LegacySampled&) const = default;
};

struct LegacyBrush {
  using Computed = LegacyComputed;
  using Sampled = LegacySampled;
  std::string name;  // empty for computed brushes and in version 1
  std::variant<Computed, Sampled> kind;
  std::uint16_t spacing = 0;
  bool antialias = true;
  bool operator==(const LegacyBrush&) const = default;
};

struct AbrFile {
  std::vector<LegacyBrush> legacy;
  std::vector<AbrSample> samples;
  std::vector<patterns::PsdPattern> patterns;
  std::vector<Descriptor> brushes;
  // One folder path (outermost first) per entry of `brushes`; empty without a usable hierarchy.
  std::vector<std::vector<std::string>> folders;
  std::vector<std::string> warnings;
  std::uint16_t version = 0;
  std::uint16_t subversion = 0;
};

Result<AbrFile> parse(std::span<const std::uint8_t> bytes);
// What parse refuses from the first 16 bytes alone, with parse's own error: too short for
// its version, a version outside both families (1 and 2; 6 to 10), a subversion other than
// 1 or 2, a legacy file of no brushes or that ends after its count, a legacy file shorter
// than 16 bytes that the parse refuses (a truncated first brush), a section file without
// a first "8BIM" section. `head` is the file's start, at least its first 16 bytes when the
// file has them; what it accepts parse may still refuse.
Result<void> check_header(std::span<const std::uint8_t> head);
// One sample body from the cursor's position to the end of its bytes, its decoded size
// taken from `budget` first.
Result<AbrSample> read_sample_body(Reader& r, std::string id, patterns::DecodeBudget& budget);

}  // namespace brevanto::psd::abr
