// Random brush settings for the round-trip and mutation tests: every variant of the tip
// shape, pattern, mask mode, control and blend mode, floats of every finite class.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>

#include "paint/brush/brush_records.hpp"
#include "paint/brush/settings.hpp"

namespace brevanto::brush_testing {

// One generator feeds every draw, so a seed and a sequence of calls determine the brushes. Adding,
// removing or reordering a draw changes everything generated after it, and with it the brushes
// that a fixed seed gives in the tests.
class RandomBrush {
 public:
  explicit RandomBrush(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t bits() { return rng_(); }
  bool coin() { return (rng_() & 1) != 0; }
  // Gives 0 to n − 1; n must not be 0, since the remainder would then be undefined.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }

  // A finite float: small values, whole numbers, extremes, subnormals or any bits.
  float f32() {
    // Case 0 runs from −10 to 10 in steps of 0.01: a draw of 0 gives −10 and 2000 gives 10. Case 3
    // gives 1 to 1000 times the smallest subnormal, which is still subnormal.
    switch (below(6)) {
      case 0: return static_cast<float>(below(2001)) / 100.0f - 10.0f;
      case 1: return static_cast<float>(below(100000));
      case 2: return coin() ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
      case 3: return std::numeric_limits<float>::denorm_min() * static_cast<float>(1 + below(1000));
      case 4: return coin() ? 0.0f : -0.0f;
      default: {
        float f;
        // Infinities and NaNs are drawn again, because stored brushes cannot hold them. They are
        // one bit pattern in 256, so the loop rarely repeats.
        do f = std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
        while (!std::isfinite(f));
        return f;
      }
    }
  }

  // Casts a table index to the enumerator, so E must be numbered from 0 without gaps and have as
  // many table entries as enumerators.
  template <class E>
  E pick() {
    return static_cast<E>(below(record::EnumInfo<E>::entries.size()));
  }

  tile::SharedTile gray_tile() {
    const auto w = static_cast<std::uint32_t>(1 + below(5));
    const auto h = static_cast<std::uint32_t>(1 + below(4));
    // The sample count must equal width times height; a tile breaking that would not read back.
    std::vector<std::uint16_t> d(std::size_t{w} * h);
    for (auto& s : d) s = static_cast<std::uint16_t>(rng_());
    return std::make_shared<const tile::GrayTile>(tile::GrayTile{w, h, std::move(d)});
  }

  // A stored tile without an attached full tile (one with it is written as pixels).
  tile::StoredTile stored() {
    // Half the keys contain a newline, a quote and a non-ASCII letter, to exercise string
    // escaping. The stated size is random and need not match the preview's.
    return tile::StoredTile{"key-" + std::to_string(below(1000)) + (coin() ? "\n\"é" : ""),
                            static_cast<std::uint32_t>(rng_()), static_cast<std::uint32_t>(rng_()),
                            gray_tile(), nullptr};
  }

  brush::TipShape tip() {
    switch (below(3)) {
      case 0: return {};
      case 1: return brush::TipShape{brush::TipShape::Sampled{gray_tile()}};
      default: return brush::TipShape{stored()};
    }
  }

  brush::Pattern pattern() {
    switch (below(3)) {
      case 0:
        return brush::Pattern{brush::ProceduralPattern{pick<brush::PatternStyle>(),
                                                      static_cast<std::uint32_t>(rng_()),
                                                      static_cast<std::uint32_t>(rng_())}};
      case 1: return brush::Pattern{brush::Pattern::Tile{gray_tile()}};
      default: return brush::Pattern{stored()};
    }
  }

  brush::Dynamic dynamic() {
    return {f32(), pick<brush::Control>(), static_cast<std::uint32_t>(rng_()), f32()};
  }

  // The sections are filled by position, so these lists must follow the field order in the
  // structs. A field added at the end of a struct would silently keep its default here, and two
  // neighbours of the same type could be swapped without a compile error.
  brush::BrushSettings settings() {
    brush::BrushSettings b;
    b.size = f32();
    b.hardness = f32();
    b.spacing = f32();
    b.spacing_enabled = coin();
    b.opacity = f32();
    b.flow = f32();
    b.pressure_size = coin();
    b.pressure_opacity = coin();
    for (float& c : b.color) c = f32();
    for (float& c : b.background) c = f32();
    b.erase = coin();
    b.mode = static_cast<BlendMode>(below(kBlendModeCount));
    b.tip = tip();
    b.angle = f32();
    b.roundness = f32();
    b.flip_x = coin();
    b.flip_y = coin();
    b.aliased = coin();
    b.square = coin();
    b.shape_dynamics = {coin(), dynamic(), f32(), dynamic(), dynamic(), coin(), coin(), coin()};
    b.scattering = {coin(), dynamic(), coin(), static_cast<std::uint32_t>(rng_()), dynamic()};
    b.texture = {coin(), pattern(), coin(), f32(), f32(), f32(), coin(),
                 pick<brush::MaskMode>(), f32(), dynamic()};
    b.dual_brush = {coin(), pick<brush::MaskMode>(), tip(), f32(), f32(), f32(), f32(), f32(),
                    f32(), coin(), static_cast<std::uint32_t>(rng_()), coin()};
    b.color_dynamics = {coin(), coin(), dynamic(), f32(), f32(), f32(), f32()};
    b.transfer = {coin(), dynamic(), dynamic(), dynamic(), dynamic()};
    b.pose = {coin(), f32(), f32(), f32(), f32(), coin(), coin(), coin()};
    b.noise = coin();
    b.wet_edges = coin();
    b.build_up = coin();
    b.build_up_rate = f32();
    b.smoothing = {f32(), coin(), coin(), coin(), coin()};
    b.protect_texture = coin();
    b.locks = {coin(), coin(), coin(), coin(), coin(), coin(),
               coin(), coin(), coin(), coin(), coin(), coin()};
    b.mixer = {f32(), f32(), f32(), f32(), coin()};
    // Half the seeds lie within 2 of the 64-bit maximum, where a double can no longer hold every
    // integer, so a reader that went through floating point would change them.
    b.seed = coin() ? rng_() : std::numeric_limits<std::uint64_t>::max() - below(3);
    return b;
  }

 private:
  std::mt19937_64 rng_;
};

}  // namespace brevanto::brush_testing
