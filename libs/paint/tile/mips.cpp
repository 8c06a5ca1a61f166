#include "paint/tile/mips.hpp"

#include "base/assert.hpp"
#include "paint/brush/tile.hpp"

namespace brevanto::tile {

namespace {

// The next level of `src`: 2 × 2 means, halves and single pixels at odd edges. The sums
// are taken in one fixed order so that every build gives the same bits.
MipLevel halve(const MipLevel& src) {
  const std::size_t w = src.width, h = src.height;
  MipLevel dst;
  dst.width = w - w / 2;
  dst.height = h - h / 2;
  dst.values.resize(dst.width * dst.height);
  const std::size_t full_x = w / 2;  // output columns with two source columns
  const std::size_t full_y = h / 2;  // output rows with two source rows
  const float* in = src.values.data();
  float* out = dst.values.data();
  for (std::size_t y = 0; y < full_y; ++y) {
    const float* r0 = in + 2 * y * w;
    const float* r1 = r0 + w;
    float* o = out + y * dst.width;
    for (std::size_t x = 0; x < full_x; ++x)
      o[x] = ((r0[2 * x] + r0[2 * x + 1]) + (r1[2 * x] + r1[2 * x + 1])) * 0.25f;
    if (full_x < dst.width) o[full_x] = (r0[w - 1] + r1[w - 1]) * 0.5f;
  }
  if (full_y < dst.height) {
    const float* r0 = in + (h - 1) * w;
    float* o = out + full_y * dst.width;
    for (std::size_t x = 0; x < full_x; ++x) o[x] = (r0[2 * x] + r0[2 * x + 1]) * 0.5f;
    if (full_x < dst.width) o[full_x] = r0[w - 1];
  }
  return dst;
}

}  // namespace

Mips Mips::create(const GrayTile& tile) {
  BREVANTO_ASSERT(tile.usable(), "Mips of an unusable tile");
  Mips m;
  MipLevel base;
  base.width = tile.width;
  base.height = tile.height;
  base.values.resize(tile.data.size());
  for (std::size_t i = 0; i < tile.data.size(); ++i)
    base.values[i] = static_cast<float>(tile.data[i]) / 65535.0f;
  m.levels.push_back(std::move(base));
  while (m.levels.back().width > 1 || m.levels.back().height > 1)
    m.levels.push_back(halve(m.levels.back()));
  return m;
}

}  // namespace brevanto::tile
