/*
 * Replaces each mapped pixel by its nearest palette colour and records the index. quantize checks
 * its input, builds one nearest-colour index and gathers the shared constants in a MapCall; then
 * either diffuse walks the image serially or quantize_with takes one row per parallel task. Both
 * ask settled first and call map_target only for the pixels it leaves open. Rows can run side by
 * side because each writes only its own slices of the pixels and indices.
 */
#include "algo/quantize/quantize.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "algo/quantize/bitmap.hpp"
#include "algo/quantize/nearest.hpp"
#include "base/parallel.hpp"

namespace brevanto::quantize {

namespace {

// NaN fails the first comparison and becomes 0.
float quantize_clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The per-call constants every row shares read-only.
struct MapCall {
  const Palette& palette;
  const nearest::Index& index;
  std::optional<std::uint8_t> transparent;
  float amplitude;
};

// Depends on nothing but its arguments, so the order in which rows run cannot change the noise.
// The low 16 bits are scaled to run from minus to plus half the amplitude.
float noise_offset(std::uint32_t x, std::uint32_t seed, float amplitude) {
  std::uint32_t h = (x * 0x8DA6B343u) ^ seed;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return (static_cast<float>(h & 0xFFFFu) / 65535.0f - 0.5f) * amplitude;
}

// Steps 2 to 4 of the per-pixel rule for a target colour already offset: the index, and
// the pixel rewritten.
std::uint8_t map_target(const MapCall& c, float* p, const std::array<float, 3>& target) {
  // Targets are 0..1 while the entries hold byte values, hence the factor 255.
  const std::size_t i = c.index.nearest({target[0] * 255.0f, target[1] * 255.0f, target[2] * 255.0f});
  const Rgb8& col = c.palette[i];
  p[0] = col[0] / 255.0f;
  p[1] = col[1] / 255.0f;
  p[2] = col[2] / 255.0f;
  if (c.transparent) p[3] = 1.0f;
  return static_cast<std::uint8_t>(i);
}

// Step 1: whether the pixel is settled without mapping (transparent index, or left alone).
bool settled(const MapCall& c, float* p, std::uint8_t& out) {
  if (!(p[3] < 0.5f)) return false;
  if (c.transparent) {
    out = *c.transparent;
    p[0] = p[1] = p[2] = p[3] = 0.0f;
    return true;
  }
  // Without a transparent index, alpha 0 settles the pixel and `out` keeps the 0 it was filled
  // with, while alpha 0.3 goes on to be mapped.
  return !(p[3] > 0.0f);
}

// One row of the None, Pattern and Noise kinds.
void quantize_with(const MapCall& c, DitherKind dither, std::span<float> row, std::span<std::uint8_t> out,
                   std::uint32_t y) {
  const std::uint32_t seed = (y * 0xD8163841u) ^ 0x8DBAE5D9u;
  for (std::size_t x = 0; x < out.size(); ++x) {
    float* p = &row[x * 4];
    if (settled(c, p, out[x])) continue;
    float offset = 0.0f;
    // The half step centres the pattern on zero: rank 0 gives -0.4921875 and rank 63 gives
    // +0.4921875 times the amplitude, so the average tone is not shifted.
    if (dither == DitherKind::Pattern)
      offset = c.amplitude * ((static_cast<float>(kBayer8[y % 8][x % 8]) + 0.5f) * 0.015625f - 0.5f);
    else if (dither == DitherKind::Noise)
      offset = noise_offset(static_cast<std::uint32_t>(x), seed, c.amplitude);
    out[x] = map_target(c, p, {quantize_clamp01(p[0] + offset), quantize_clamp01(p[1] + offset),
                               quantize_clamp01(p[2] + offset)});
  }
}

void diffuse(const MapCall& c, std::span<float> rgba, std::size_t width, std::span<std::uint8_t> out, float amount) {
  const std::size_t rows = rgba.size() / 4 / width;
  // The error for column x sits in cell x + 1. The spare cell at each end takes what the first and
  // last columns push outwards, so no edge tests are needed; those two cells are never read as
  // error.
  std::vector<std::array<float, 3>> cur(width + 2, {0, 0, 0}), next(width + 2, {0, 0, 0});
  for (std::size_t y = 0; y < rows; ++y) {
    cur = next;
    std::fill(next.begin(), next.end(), std::array<float, 3>{0, 0, 0});
    for (std::size_t x = 0; x < width; ++x) {
      float* p = &rgba[(y * width + x) * 4];
      std::uint8_t& idx = out[y * width + x];
      if (settled(c, p, idx)) continue;
      const std::array<float, 3> v{quantize_clamp01(p[0] + cur[x + 1][0]), quantize_clamp01(p[1] + cur[x + 1][1]),
                                   quantize_clamp01(p[2] + cur[x + 1][2])};
      idx = map_target(c, p, v);
      const Rgb8& col = c.palette[idx];
      for (std::size_t k = 0; k < 3; ++k) {
        // The error is measured from the clamped target, so whatever clamping cut off is not
        // passed on. At amount 1, a target of 0.6 mapped to 1.0 leaves -0.4, of which -0.175 goes
        // to the right.
        const float e = amount * (v[k] - static_cast<float>(col[k]) / 255.0f);
        cur[x + 2][k] += e * 7.0f * 0.0625f;
        next[x][k] += e * 3.0f * 0.0625f;
        next[x + 1][k] += e * 5.0f * 0.0625f;
        next[x + 2][k] += e * 0.0625f;
      }
    }
  }
}

}  // namespace

DitherKind dither_kind_from(unsigned n) { return n <= 3 ? static_cast<DitherKind>(n) : DitherKind::None; }

std::expected<std::vector<std::uint8_t>, std::string> quantize(std::span<float> rgba, std::size_t width,
                                                               const Palette& palette, DitherKind dither,
                                                               std::optional<std::uint8_t> transparent,
                                                               float amount) {
  // An index has to fit in one byte, which sets the upper limit.
  if (palette.empty() || palette.size() > 256)
    return std::unexpected("the palette has " + std::to_string(palette.size()) + " colours; mapping needs 1 to 256");
  const std::size_t count = rgba.size() / 4;
  if (width == 0 && count > 0) return std::unexpected(std::string("the row width is 0"));
  std::vector<nearest::Entry> entries(palette.size());
  for (std::size_t i = 0; i < palette.size(); ++i)
    entries[i] = {i, 0, {static_cast<float>(palette[i][0]), static_cast<float>(palette[i][1]),
                         static_cast<float>(palette[i][2])}};
  // The index refers to `entries` without owning them, so they must stay in place until mapping
  // ends.
  const nearest::Index index(entries);
  std::vector<std::uint8_t> out(count, 0);
  if (count == 0) return out;
  amount = amount > 0.0f ? (amount < 1.0f ? amount : 1.0f) : 0.0f;
  // At amount 1, 8 colours give 0.5 and 216 about 0.167; smaller palettes are held at 0.5.
  const float amplitude =
      amount * std::min(1.0f / std::max(std::cbrt(static_cast<float>(palette.size())), 1.0f), 0.5f);
  if (dither > DitherKind::Noise) dither = DitherKind::None;
  const MapCall call{palette, index, transparent, amplitude};
  if (dither == DitherKind::Diffusion) {
    diffuse(call, rgba, width, out, amount);
    return out;
  }
  // Rounded up so that a partial row counts: 10 pixels at width 4 make 3 rows, the last with 2
  // pixels.
  const std::size_t rows = (count + width - 1) / width;
  parallel::for_each_index(rows, 1, [&](std::size_t y) {
    const std::size_t first = y * width, n = std::min(width, count - first);
    quantize_with(call, dither, rgba.subspan(first * 4, n * 4), std::span<std::uint8_t>(out).subspan(first, n),
                  static_cast<std::uint32_t>(y));
  });
  return out;
}

}  // namespace brevanto::quantize
