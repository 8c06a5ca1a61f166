// Path records: the fixed 26-byte records (u16 selector, 24 data bytes) in which vector
// masks ("vmsk", "vsms") and saved paths store their outlines, the conversion between a
// record list and subpaths of Bezier knots, and the vector-mask block. Coordinates are
// fractions of the canvas width and height as signed 8.24 fixed point, vertical first.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "psd/io.hpp"

namespace brevanto::psd {

// Selectors: 0 closed length, 1 / 2 closed knot linked / unlinked, 3 open length, 4 / 5
// open knot linked / unlinked, 6 path fill rule, 7 clipboard, 8 initial fill rule.
struct PathRecord {
  std::uint16_t selector = 0;
  std::array<std::uint8_t, 24> data{};  // as stored
  bool operator==(const PathRecord&) const = default;
};

struct PsdPoint {
  double x = 0;  // horizontal
  double y = 0;  // vertical
  bool operator==(const PsdPoint&) const = default;
};

struct PsdKnot {
  PsdPoint before;
  PsdPoint anchor;
  PsdPoint after;
  bool linked = false;
  bool operator==(const PsdKnot&) const = default;
};

struct PsdSubpath {
  std::vector<PsdKnot> knots;
  std::uint16_t operation = 0xFFFF;  // as read; 0xFFFF when no length record came first
  bool closed = false;
  bool operator==(const PsdSubpath&) const = default;
};

struct PathData {
  std::vector<PathRecord> records;

  // The two fill-rule records, then per subpath its length record (count capped at
  // 65535) and at most 65535 knot records.
  static PathData from_subpaths(std::span<const PsdSubpath> subpaths, bool initial_fill_all);
  // The whole 26-byte records of the bytes, in order (a shorter tail is ignored).
  static PathData parse(std::span<const std::uint8_t> bytes);
  std::vector<PsdSubpath> subpaths() const;
  Bytes to_bytes() const;
  bool operator==(const PathData&) const = default;
};

struct VectorMaskBlock {
  std::uint32_t version = 3;
  std::uint32_t flags = 0;
  PathData path;
  Bytes to_bytes() const;
  bool operator==(const VectorMaskBlock&) const = default;
};

// v * 2^24 rounded half away from zero, saturated to i32, NaN as 0.
std::int32_t to_fixed_8_24(double v);

}  // namespace brevanto::psd
