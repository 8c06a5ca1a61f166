// The sample layouts PSD planes and document surfaces differ by, shared by the PSD import
// and export: 16-bit Lab chroma scaled between the two neutral points.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace brevanto::io::psd_pixels {

// PSD keeps 16-bit Lab chroma neutral at 32768, the document at 32896: a and b of every
// whole pixel of native-endian samples scaled by 257/256 into the document (256/257 out),
// rounded half away from zero, at most 65535.
inline std::uint16_t lab16_chroma_sample(std::uint16_t v, bool to_document) {
  const double f = to_document ? 1.00390625 : 0.99610894941634241;
  return static_cast<std::uint16_t>(std::min(std::round(v * f), 65535.0));
}

inline void lab16_chroma(std::span<std::uint8_t> b, std::size_t channels, bool to_document) {
  if (channels < 3) return;
  for (std::size_t at = 0; at + channels * 2 <= b.size(); at += channels * 2)
    for (std::size_t c = 1; c <= 2; ++c) {
      std::uint8_t* p = b.data() + at + 2 * c;
      const std::uint16_t k = lab16_chroma_sample(static_cast<std::uint16_t>(p[0] | (p[1] << 8)), to_document);
      p[0] = static_cast<std::uint8_t>(k), p[1] = static_cast<std::uint8_t>(k >> 8);
    }
}

}  // namespace brevanto::io::psd_pixels
