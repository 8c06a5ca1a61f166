// The memory the program keeps for reuse at its default settings: a sixteenth of the
// default memory preference (8192 MiB) for the pool of large blocks, the tile pool and the
// freed blocks the allocator's heaps keep, as the session sets them when it starts. A
// benchmark that times what the program does includes this header, so that its cases run
// with the pools the program has rather than the allocator's bare defaults.
#pragma once

#include <cstdint>

#include "raster/tile.hpp"

namespace brevanto::bench {

inline constexpr std::uint64_t kProgramKeptBytes = std::uint64_t{512} << 20;

inline bool keep_blocks_as_the_program_does() {
  set_kept_block_budgets(kProgramKeptBytes);
  return true;
}

// Applied once, before any case runs.
[[maybe_unused]] inline const bool g_program_blocks_kept = keep_blocks_as_the_program_does();

}  // namespace brevanto::bench
