// The ICC bytes of the built-in coated CMYK profile, kept in the program.
#pragma once

#include <cstdint>
#include <span>

namespace brevanto::builtin {
std::span<const std::uint8_t> coated_cmyk_bytes();
}  // namespace brevanto::builtin
