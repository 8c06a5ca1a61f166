#include "paint/tile/mips.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    std::size_t x = 0;
#if defined(__SSE2__)
    // Four outputs at a time: the even and odd columns of eight inputs, summed in the same
    // order as below, so the bits do not depend on the path.
    for (; x + 4 <= full_x; x += 4) {
      const __m128 a0 = _mm_loadu_ps(r0 + 2 * x), b0 = _mm_loadu_ps(r0 + 2 * x + 4);
      const __m128 a1 = _mm_loadu_ps(r1 + 2 * x), b1 = _mm_loadu_ps(r1 + 2 * x + 4);
      const __m128 s0 = _mm_add_ps(_mm_shuffle_ps(a0, b0, _MM_SHUFFLE(2, 0, 2, 0)),
                                   _mm_shuffle_ps(a0, b0, _MM_SHUFFLE(3, 1, 3, 1)));
      const __m128 s1 = _mm_add_ps(_mm_shuffle_ps(a1, b1, _MM_SHUFFLE(2, 0, 2, 0)),
                                   _mm_shuffle_ps(a1, b1, _MM_SHUFFLE(3, 1, 3, 1)));
      _mm_storeu_ps(o + x, _mm_mul_ps(_mm_add_ps(s0, s1), _mm_set1_ps(0.25f)));
    }
#endif
    for (; x < full_x; ++x)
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
  const std::uint16_t* in = tile.data.data();
  float* out = base.values.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight samples at a time; the division is the same correctly rounded one.
  const __m128i zero = _mm_setzero_si128();
  const __m128 scale = _mm_set1_ps(65535.0f);
  for (; i + 8 <= tile.data.size(); i += 8) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_ps(out + i, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(s, zero)), scale));
    _mm_storeu_ps(out + i + 4, _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(s, zero)), scale));
  }
#endif
  for (; i < tile.data.size(); ++i) out[i] = static_cast<float>(in[i]) / 65535.0f;
  m.levels.push_back(std::move(base));
  while (m.levels.back().width > 1 || m.levels.back().height > 1)
    m.levels.push_back(halve(m.levels.back()));
  return m;
}

}  // namespace brevanto::tile
