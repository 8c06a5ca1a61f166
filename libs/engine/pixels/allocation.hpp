// Fallible buffers: float vectors sized from image dimensions, allocated without stopping
// the process. An oversized or refused request becomes EngineError::Failed with
//   "not enough memory for {purpose} (requested size overflowed); the document was not changed"
//   "not enough memory for {purpose} (not enough memory for {bytes} bytes); the document was
//    not changed"
// Callers run on an edit transaction's copy, which is dropped with the error, so the
// document itself is unchanged as the text says.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/session/engine_error.hpp"

namespace brevanto {

class Surface;
struct Rect;

namespace allocation {

// The largest count whose byte size (n * 4) fits a signed 64-bit value.
inline constexpr std::uint64_t kMaxFloats = 4'611'686'018'427'387'903ull;

// The error for a size that cannot be represented.
EngineError error(std::string_view purpose);
// The tile bytes an edit that rewrites `pixels` pixels of `bytes_per_pixel` bytes holds: the
// new tiles beside the old ones the undo history keeps, twice the plane's bytes; nothing
// when that overflows 64 bits. What an edit counts before it starts (with its working
// buffers, where it has any), beside what its document holds (engine/pixels/edit_room.hpp).
std::optional<std::uint64_t> rewritten_tile_bytes(std::uint64_t pixels, std::uint64_t bytes_per_pixel);
// The same with the edit's working buffers of `working_bytes` a pixel beside the tiles.
std::optional<std::uint64_t> edit_bytes(std::uint64_t pixels, std::uint64_t bytes_per_pixel,
                                        std::uint64_t working_bytes);
// Nothing when `need` bytes fit the memory limit of `limit_mib` MiB (the Memory usage
// preference); else the refusal an edit gives before it starts: Failed "{label} needs about
// {N} MiB, more than the memory limit of {M} MiB (Preferences › Performance › Memory usage
// (MB))", N rounded up.
std::expected<void, EngineError> within_memory_limit(std::string_view label, std::uint64_t need,
                                                     std::uint64_t limit_mib);
// An empty vector with room for n floats; n = 0 allocates nothing.
std::expected<std::vector<float>, EngineError> capacity(std::uint64_t n, std::string_view purpose);
// n copies of value.
std::expected<std::vector<float>, EngineError> filled(std::uint64_t n, std::string_view purpose,
                                                      float value);
// The region buffer of r (w * h * channels floats, row by row), filled from the surface;
// empty when x1 <= x0 or y1 <= y0.
std::expected<std::vector<float>, EngineError> read_region(const Surface& surface, const Rect& r,
                                                           std::string_view purpose);

}  // namespace allocation
}  // namespace brevanto
