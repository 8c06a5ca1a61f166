// Pattern records and the containers that carry them: .pat files ("8BPT", u16 version,
// u32 count, the records back to back), pattern blocks (the PSD global blocks "Patt",
// "Pat2", "Pat3" and the pattern section of ABR files: u32 length, record, zero padding to
// a multiple of 4), and one record with its virtual memory array list. Byte work only:
// planes come out as the channel codec decodes them, big-endian samples, rows top to
// bottom, 1-bit rows padded to whole bytes with the leftmost pixel in the top bit.
//
// Record: u32 version 1, u32 mode, u16 height, u16 width (both ignored on reading), the
// name as a u32 count of UTF-16 units (the terminating 0 included, at most 65536) and the
// units, a Pascal id, for mode 2 a 768-byte colour table and an optional u32 that is not 3,
// u32 list version 3, u32 list length, the list: the pattern rectangle (top, left, bottom,
// right as i32), a u32 channel count (at most 64), then up to count + 2 arrays (u32
// written, u32 length, u32 depth, rectangle, u16 depth, u8 compression, data).
//
// Memory: every plane a record zero-pads (a channel smaller than the pattern) is charged to
// a decoded-bytes budget shared by the whole file (or a caller's, such as an ABR file's)
// before it is allocated, so a tiny file naming a 1 x 1 channel inside a 30000 x 30000 pattern fails
// with "pattern planes exceed the decoded-bytes budget" instead of reserving gigabytes.
// Entries beyond the mode's colour channels and one alpha are never decoded or placed.
//
// Every parse is all or nothing; the errors are those of the PsdError texts quoted in the
// source beside each check.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "psd/compression.hpp"
#include "psd/io.hpp"

namespace brevanto::psd::patterns {

inline constexpr std::uint32_t kMaxPatternSide = 30000;
inline constexpr std::uint32_t kMaxChannels = 64;
inline constexpr std::uint32_t kMaxNameUnits = 65536;
inline constexpr std::uint32_t kMaxFileRecords = 100000;
// The decoded-bytes budget of one .pat file or pattern block read on its own: 512 MiB, the
// bound of an ABR file's samples, which its patterns share.
inline constexpr std::uint64_t kFileBudget = std::uint64_t{1} << 29;

struct PsdPattern {
  std::string name;
  std::string id;
  std::vector<Bytes> planes;  // one per colour channel the mode requires
  std::optional<Bytes> color_table;  // 768 bytes, indexed patterns only
  std::optional<Bytes> alpha;
  std::uint32_t mode = 3;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t depth = 8;
  bool operator==(const PsdPattern&) const = default;
};

// What a file may still allocate for decoded planes; charge refuses, before anything is
// allocated, a request larger than what is left.
struct DecodeBudget {
  std::uint64_t left = kFileBudget;
  Result<void> charge(std::uint64_t bytes);
};

// The colour planes mode `mode` requires: 3 for RGB (3) and Lab (9), 4 for CMYK (4), else 1.
std::uint32_t required_planes(std::uint32_t mode);

Result<std::vector<PsdPattern>> parse_pat_file(std::span<const std::uint8_t> bytes);
Result<std::vector<PsdPattern>> parse_pattern_block(std::span<const std::uint8_t> bytes);
// The same, charging the caller's budget (an ABR file's pattern section).
Result<std::vector<PsdPattern>> parse_pattern_block(std::span<const std::uint8_t> bytes, DecodeBudget& budget);
Result<Bytes> write_pattern_block(std::span<const PsdPattern> patterns);
Result<Bytes> write_pat_file(std::span<const PsdPattern> patterns);

// One record at the cursor, which ends past the whole array list.
Result<PsdPattern> read_pattern(Reader& r, DecodeBudget& budget);
Result<void> write_pattern(const PsdPattern& pattern, Bytes& out);

// A decoded channel of `source` placed at (x, y) into a plane of `target`; the decoded
// buffer is consumed (it is the plane itself when it covers the target).
Result<Bytes> place_channel_plane(Bytes decoded, const PlaneLayout& source, std::uint64_t x, std::uint64_t y,
                                  const PlaneLayout& target);
// A zero-filled buffer, or LimitExceeded "not enough memory for the padded pattern channel".
Result<Bytes> zeroed_pattern_plane(std::uint64_t length);

}  // namespace brevanto::psd::patterns
