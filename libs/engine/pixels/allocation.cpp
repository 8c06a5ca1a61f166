/*
 * Estimates the memory an edit needs and allocates float buffers, turning overflow and refused
 * allocations into errors. The estimates build up from rewritten_tile_bytes to edit_bytes, and
 * within_memory_limit compares such a figure with a limit in MiB. Buffers go from read_region
 * through filled to capacity, where the memory is actually obtained.
 */
#include "engine/pixels/allocation.hpp"

#include <limits>
#include <new>
#include <string>

#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto::allocation {

namespace {

// Both messages below end with this promise, so callers must get their buffers before they modify
// the document.
constexpr std::string_view kUnchanged = "; the document was not changed";

EngineError refused(std::string_view purpose, std::uint64_t bytes) {
  return EngineError::failed("not enough memory for " + std::string(purpose) +
                             " (not enough memory for " + std::to_string(bytes) + " bytes)" +
                             std::string(kUnchanged));
}

}  // namespace

EngineError error(std::string_view purpose) {
  return EngineError::failed("not enough memory for " + std::string(purpose) +
                             " (requested size overflowed)" + std::string(kUnchanged));
}

std::optional<std::uint64_t> rewritten_tile_bytes(std::uint64_t pixels, std::uint64_t bytes_per_pixel) {
  std::uint64_t plane = 0, both = 0;
  if (__builtin_mul_overflow(pixels, bytes_per_pixel, &plane) || __builtin_mul_overflow(plane, std::uint64_t{2}, &both))
    return std::nullopt;
  return both;
}

// With 1000 pixels, 4 bytes per pixel and 12 working bytes, the tiles take 8000 and the working
// data 12000, 20000 in all. Overflow at any step gives nothing rather than a wrapped, too small
// figure.
std::optional<std::uint64_t> edit_bytes(std::uint64_t pixels, std::uint64_t bytes_per_pixel,
                                        std::uint64_t working_bytes) {
  const std::optional<std::uint64_t> tiles = rewritten_tile_bytes(pixels, bytes_per_pixel);
  std::uint64_t working = 0, both = 0;
  if (!tiles || __builtin_mul_overflow(pixels, working_bytes, &working) || __builtin_add_overflow(*tiles, working, &both))
    return std::nullopt;
  return both;
}

std::expected<void, EngineError> within_memory_limit(std::string_view label, std::uint64_t need,
                                                     std::uint64_t limit_mib) {
  // The division comes first so that converting the limit to bytes can't wrap round. A need
  // exactly equal to the limit passes.
  if (limit_mib <= std::numeric_limits<std::uint64_t>::max() / 1048576 && need <= limit_mib * 1048576) return {};
  // Rounds up, so a need one byte over a 100 MiB limit reads as 101 MiB and not as the limit
  // itself.
  return std::unexpected(EngineError::failed(std::string(label) + " needs about " +
                                             std::to_string(need / 1048576 + (need % 1048576 != 0 ? 1 : 0)) +
                                             " MiB, more than the memory limit of " + std::to_string(limit_mib) +
                                             " MiB (Preferences \u203a Performance \u203a Memory usage (MB))"));
}

std::expected<std::vector<float>, EngineError> capacity(std::uint64_t n, std::string_view purpose) {
  if (n > kMaxFloats) return std::unexpected(error(purpose));
  std::vector<float> v;
  if (n == 0) return v;
  if (n > v.max_size()) return std::unexpected(refused(purpose, n * 4));
  // The one place a refused allocation is turned into a value: operator new reports it
  // by throwing, and nothing else here can throw.
  try {
    // Reserves without changing the size: the vector comes back empty, with room for n floats.
    v.reserve(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return std::unexpected(refused(purpose, n * 4));
  } catch (const std::length_error&) {
    return std::unexpected(refused(purpose, n * 4));
  }
  return v;
}

std::expected<std::vector<float>, EngineError> filled(std::uint64_t n, std::string_view purpose,
                                                      float value) {
  auto v = capacity(n, purpose);
  if (!v) return v;
  // The room is already reserved, so this can't reallocate and throw outside the handler in
  // capacity.
  v->assign(static_cast<std::size_t>(n), value);
  return v;
}

std::expected<std::vector<float>, EngineError> read_region(const Surface& surface, const Rect& r,
                                                           std::string_view purpose) {
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(r.width()),
                             static_cast<std::uint64_t>(r.height()), &n) ||
      __builtin_mul_overflow(n, static_cast<std::uint64_t>(surface.channels()), &n))
    return std::unexpected(error(purpose));
  // Zeroed first, so a sample the read doesn't write is 0. An empty rectangle returns an empty
  // buffer without touching the surface.
  auto buf = filled(n, purpose, 0.0f);
  if (!buf) return buf;
  if (n > 0) surface.read_region_into(r, *buf);
  return buf;
}

}  // namespace brevanto::allocation
