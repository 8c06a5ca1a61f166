// Statistics of straight RGBA float pixels for the raw development dialog's tone histogram
// and clipping warnings: 256 bins per channel on the nominal 0..1 scale and counters of the
// pixels and values that did not fit it. Every counter saturates at the largest 64-bit value
// instead of wrapping.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace brevanto::histogram {

struct RgbHistogram {
  std::array<std::uint64_t, 256> red{};
  std::array<std::uint64_t, 256> green{};
  std::array<std::uint64_t, 256> blue{};
  std::uint64_t samples = 0;      // pixels that went into the bins
  std::uint64_t transparent = 0;  // skipped: alpha at or below 0
  std::uint64_t invalid = 0;      // skipped: a component is not finite
  std::array<std::uint64_t, 3> underflow{};   // values below 0 (R, G, B)
  std::array<std::uint64_t, 3> overflow{};    // values above 1
  std::array<std::uint64_t, 3> shadows{};     // values at or below 0 (clipped shadows)
  std::array<std::uint64_t, 3> highlights{};  // values at or above 1 (clipped highlights)

  bool operator==(const RgbHistogram&) const = default;

  // The counts of `pixels` (four floats per pixel, R, G, B, A). Tests per pixel, in order: a
  // non-finite alpha counts as invalid, an alpha at or below 0 as transparent, a non-finite
  // colour component as invalid; otherwise the pixel is a sample and each channel value c
  // counts in shadows (c <= 0), highlights (c >= 1), underflow (c < 0, then read as 0) or
  // overflow (c > 1), and in bin floor(min(c, 1) * 255 + 0.5).
  static RgbHistogram from_rgba(std::span<const std::array<float, 4>> pixels);
};

}  // namespace brevanto::histogram
