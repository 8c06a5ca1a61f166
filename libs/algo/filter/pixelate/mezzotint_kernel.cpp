/*
 * Turns each colour sample into 0 or 1 by comparing it with a hashed threshold. mezzotint walks
 * the tile's crop, gives each pixel its absolute coordinates and asks mezzo_threshold for one
 * value per channel. Patterns come from feeding the hash coordinates that stay equal across a dot,
 * line or stroke. No state is kept between pixels, so they can be computed in any order.
 */
#include "algo/filter/pixelate/mezzotint_kernel.hpp"

#include <algorithm>
#include <array>

#include "algo/filter/core/lattice_hash.hpp"
#include "color/convert.hpp"
#include "color/pixel.hpp"

namespace brevanto::pixelate {

namespace {

// Division rounded toward minus infinity, on 64 bits so that x + y + o cannot overflow;
// the quotient goes back to the 32-bit lattice as its two's-complement bits.
std::int32_t mezzo_floor_div(std::int64_t a, std::int64_t n) {
  // Plain division truncates toward zero, which would make the cell around 0 wider than the
  // others. With n = 3, a = -1 and a = -3 both give -1, and a = -4 gives -2.
  const std::int64_t q = a >= 0 ? a / n : -((-a + n - 1) / n);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(q)));
}

std::int32_t mezzo_wrap(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

}  // namespace

float mezzo_threshold(MezzotintType type, std::int32_t x, std::int32_t y, std::uint32_t c, std::uint32_t seed) {
  const auto H = [seed](std::int32_t a, std::int32_t b, std::uint32_t k) {
    return noise::unit_hash(noise::lattice_key(a, b, seed, k));
  };
  switch (type) {
    case MezzotintType::FineDots: return H(x, y, c);
    // The arithmetic shift also floors negatives, so the 2 x 2 dots continue evenly across 0: x =
    // -2 and -1 share cell -1.
    case MezzotintType::MediumDots: return H(x >> 1, y >> 1, c);
    case MezzotintType::GrainyDots:
      return 0.5f * H(x, y, c) + 0.5f * H(mezzo_floor_div(x, 3), mezzo_floor_div(y, 3), c + 7);
    case MezzotintType::CoarseDots: return H(mezzo_floor_div(x, 3), mezzo_floor_div(y, 3), c);
    case MezzotintType::ShortLines:
    case MezzotintType::MediumLines:
    case MezzotintType::LongLines: {
      // The offset is hashed from the row alone, so segments keep length L while their breaks
      // differ between rows. With L = 6 and a hash of 0.5, o is 3: x = 0 to 2 fall in segment 0, x
      // = 3 to 8 in segment 1.
      const std::int64_t L = type == MezzotintType::ShortLines ? 6 : type == MezzotintType::MediumLines ? 14 : 32;
      // The product is below L, so the truncation is a small whole number.
      const auto o = static_cast<std::int64_t>(static_cast<float>(L) * H(0, y, c + 40));
      return H(mezzo_floor_div(std::int64_t{x} + o, L), y, c);
    }
    case MezzotintType::ShortStrokes:
    case MezzotintType::MediumStrokes:
    case MezzotintType::LongStrokes: {
      const std::int64_t L = type == MezzotintType::ShortStrokes ? 5 : type == MezzotintType::MediumStrokes ? 10 : 20;
      // x - y is constant along a stroke, while x + y grows by 2 per pixel, so L = 10 gives
      // strokes of 5 pixels.
      const std::int32_t diag = mezzo_wrap(std::int64_t{x} - y);
      const auto o = static_cast<std::int64_t>(static_cast<float>(L) * H(diag, 0, c + 50));
      return H(mezzo_floor_div(std::int64_t{x} + y + o, L), diag, c + 60);
    }
  }
  return H(x, y, c);
}

std::vector<float> mezzotint(const image::Image& in, const Rect& tile, ColorMode mode, bool alpha,
                             MezzotintType type, std::uint32_t seed) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  if (c == 0 || tile.is_empty()) return out;
  const bool has_alpha = alpha && c >= 2;
  const std::size_t colour = alpha ? c - 1 : c;  // none in a layout of only alpha
  const auto tw = static_cast<std::size_t>(tile.width());
  const PixelFormat lab{ColorMode::Lab, SampleType::F32, alpha};
  for (std::size_t k = 0; k * c < out.size(); ++k) {
    // Absolute coordinates keep the pattern continuous across tiles. In a tile 4 wide at (10, 20),
    // k = 5 is pixel (11, 21).
    const auto x = static_cast<std::int32_t>(tile.x0 + static_cast<std::int64_t>(k % tw));
    const auto y = static_cast<std::int32_t>(tile.y0 + static_cast<std::int64_t>(k / tw));
    float* p = out.data() + k * c;
    if (mode == ColorMode::Lab && colour > 0) {
      std::array<float, 8> buf{};
      std::copy_n(p, std::min<std::size_t>(c, 8), buf.begin());
      const auto rgba = to_rgba(lab, buf);
      float bits[3];
      for (std::uint32_t ch = 0; ch < 3; ++ch)
        bits[ch] = rgba[ch] > mezzo_threshold(type, x, y, ch, seed) ? 1.0f : 0.0f;
      const auto l = srgb_to_lab(bits[0], bits[1], bits[2]);
      const float stored[4] = {l[0] / 100.0f, (l[1] + 128.0f) / 255.0f, (l[2] + 128.0f) / 255.0f, rgba[3]};
      // Only as many channels as the layout has, at most four.
      for (std::size_t i = 0; i < std::min<std::size_t>(c, 3); ++i) p[i] = stored[i];
      if (has_alpha && c >= 4) p[3] = stored[3];
      continue;
    }
    // The comparison is strict and thresholds lie in [0, 1), so a sample of 0 stays 0 and a sample
    // of 1 stays 1.
    for (std::size_t ch = 0; ch < colour; ++ch)
      p[ch] = p[ch] > mezzo_threshold(type, x, y, static_cast<std::uint32_t>(ch), seed) ? 1.0f : 0.0f;
  }
  return out;
}

}  // namespace brevanto::pixelate
