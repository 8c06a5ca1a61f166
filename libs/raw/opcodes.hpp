// DNG opcode lists (OpcodeList1..3, big-endian whatever the TIFF's byte order): the GainMap
// opcodes of OpcodeList2 are kept as gain maps for development to multiply in; every other
// opcode, and gain maps of the other two lists, are named in a warning and skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brevanto::raw::opcodes {

struct GainMap {
  std::vector<float> gains;  // points_v x points_h x map_planes, row by row
  std::size_t top = 0, left = 0, bottom = 0, right = 0, plane = 0, planes = 0, row_pitch = 0, col_pitch = 0,
              points_v = 0, points_h = 0;
  double spacing_v = 0, spacing_h = 0, origin_v = 0, origin_h = 0;
  std::size_t map_planes = 0;

  // The map row at vertical position v (0 at the top of the image area, 1 at its bottom),
  // for plane p: `points_h` gains.
  std::vector<float> row(std::size_t p, double v) const;
};

// The GainMap of one opcode's parameter bytes, or nothing when any check fails.
std::optional<GainMap> gain_map(std::span<const std::uint8_t> params);

// Reads list number `list` (1, 2, 3) from its bytes, appending its warnings; the gain
// maps of the list (only OpcodeList2's are applied, the others are dropped with a warning).
std::vector<GainMap> read_list(std::span<const std::uint8_t> bytes, int list, std::vector<std::string>& warnings);

}  // namespace brevanto::raw::opcodes
