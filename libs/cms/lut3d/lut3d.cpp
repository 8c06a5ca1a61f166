/*
 * Samples a colour transform at evenly spaced points of an RGB cube and keeps the results as RGBA
 * floats, with alpha fixed at 1. to_rgba8 then packs those entries into bytes in the same order,
 * so both forms share one layout.
 */
#include "cms/lut3d/lut3d.hpp"

#include "base/assert.hpp"
#include "cms/transform/transform.hpp"

namespace brevanto::lut3d {

Lut3d Lut3d::from_transform(const transform::Transform& t, std::size_t size) {
  BREVANTO_ASSERT(t.inputs == 3 && (t.outputs == 3 || t.outputs == 1),
                  "display LUTs need a 3\u21923 or 3\u21921 transform");
  BREVANTO_ASSERT(size >= 2, "LUT size");
  // An entry count whose bytes overflow would wrap to a small buffer that the loop below
  // then overruns; such a size is as much a caller's error as one below 2.
  std::size_t count = 0, bytes = 0;
  BREVANTO_ASSERT(!__builtin_mul_overflow(size, size, &count) &&
                      !__builtin_mul_overflow(count, size, &count) &&
                      !__builtin_mul_overflow(count, sizeof(std::array<float, 4>), &bytes),
                  "LUT size");
  Lut3d lut;
  lut.size = size;
  lut.entries.assign(size * size * size, {0.0f, 0.0f, 0.0f, 1.0f});
  const float last = static_cast<float>(size - 1);
  std::array<float, 3> in{};
  std::array<float, 3> out{};
  std::size_t e = 0;
  // Red varies fastest: entry e is r + size * (g + size * b), so with size 33 the point (1, 2, 0)
  // is entry 67.
  for (std::size_t b = 0; b < size; ++b)
    for (std::size_t g = 0; g < size; ++g)
      for (std::size_t r = 0; r < size; ++r, ++e) {
        in = {static_cast<float>(r) / last, static_cast<float>(g) / last,
              static_cast<float>(b) / last};
        // The span is as long as the transform's output; a single grey value is then repeated in
        // all three channels.
        t.pipeline.eval(in, std::span<float>(out.data(), t.outputs));
        lut.entries[e] = t.outputs == 3 ? std::array<float, 4>{out[0], out[1], out[2], 1.0f}
                                        : std::array<float, 4>{out[0], out[0], out[0], 1.0f};
      }
  return lut;
}

std::vector<std::uint8_t> Lut3d::to_rgba8() const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(entries.size() * 4);
  for (const auto& e : entries)
    for (float v : e) {
      // Written as a negation so that NaN also becomes 0 and never reaches the integer conversion.
      if (!(v > 0.0f)) {
        bytes.push_back(0);
        continue;
      }
      const float s = (v > 1.0f ? 1.0f : v) * 255.0f + 0.5f;
      bytes.push_back(s >= 255.0f ? 255 : static_cast<std::uint8_t>(s));
    }
  return bytes;
}

}  // namespace brevanto::lut3d
