// The error of the fallible (try_) surface operations.
#pragma once

#include <cstdint>
#include <string>

namespace brevanto {

struct AllocationError {
  enum class Kind : std::uint8_t {
    // A size that cannot be computed or represented, or region data that does not match
    // its rectangle.
    TooLarge,
    // An allocation of `bytes` bytes failed.
    OutOfMemory,
  };

  Kind kind = Kind::TooLarge;
  std::uint64_t bytes = 0;  // meaningful for OutOfMemory only

  static AllocationError too_large() { return {Kind::TooLarge, 0}; }
  static AllocationError out_of_memory(std::uint64_t bytes) { return {Kind::OutOfMemory, bytes}; }

  // "requested surface allocation is too large" or "not enough memory to allocate N bytes".
  std::string message() const;

  bool operator==(const AllocationError&) const = default;
};

}  // namespace brevanto
