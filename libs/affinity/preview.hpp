// The PNG thumbnail a .af* container carries in a record of its own, found from the
// container header and validated strictly (record, PNG structure, chunk checksums,
// dimensions) without decoding any pixels.
#pragma once

#include <cstdint>
#include <span>

#include "affinity/container.hpp"

namespace brevanto::affinity::preview {

struct Preview {
  std::span<const std::uint8_t> png;  // a range of the input
  std::uint32_t width = 0, height = 0;
};

constexpr std::uint32_t kMaxPng = 16777216;
constexpr std::uint32_t kMaxSide = 4096;

Result<Preview> preview(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::affinity::preview
