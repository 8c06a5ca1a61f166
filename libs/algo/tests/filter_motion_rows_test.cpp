// Motion Blur's direct path (the tile routine and the driver around it) to the bit against
// its definition written out pixel by pixel: each output sample is 0 plus, tap by tap in
// list order, the tap's weight times the source (premultiplied under the alpha flag, 0
// outside the image), then colour divided by the summed alpha (0 where it is <= 1e-7).
// The table crosses angles whose taps are one row or one column of equal weights with ones
// that are not, short, odd and long distances (reaching past the image), tiles at the
// image's edges and inside it, widths that end rows in partial vectors, every channel count
// with and without alpha, the 8-, 16- and 32-bit surfaces and 1, 3 and 8 threads, and
// pictures mixing opaque and translucent rows.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "algo/filter/blur/motion.hpp"
#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/image.hpp"
#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"
#include "algo/tests/bit_compare.hpp"

namespace brevanto {
namespace filter_motion_rows_test {

namespace fk = filter_kinds;

image::Image random_image(Rect r, std::uint32_t c, unsigned seed, bool alpha) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f);
  image::Image img{{}, r, c};
  for (std::int64_t i = 0; i < r.width() * r.height(); ++i)
    for (std::uint32_t k = 0; k < c; ++k) {
      float v = u(rng);
      // Some pixels fully transparent, so the summed alpha meets the 1e-7 floor.
      if (alpha && k + 1 == c && v < 0.15f) v = 0.0f;
      img.samples.push_back(v);
    }
  return img;
}

// The definition, one pixel and one tap at a time.
std::vector<float> oracle(const image::Image& img, const Rect& tile, bool alpha, float angle, float distance) {
  const std::vector<blur::MotionTap> taps = blur::motion_taps(angle, distance);
  if (taps.empty()) return img.crop(tile);
  const std::size_t c = img.channels;
  const bool premul = alpha && c > 1;
  std::vector<float> out;
  out.reserve(c * static_cast<std::size_t>(tile.width() * tile.height()));
  std::vector<float> acc(c);
  for (std::int32_t y = tile.y0; y < tile.y1; ++y)
    for (std::int32_t x = tile.x0; x < tile.x1; ++x) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (const blur::MotionTap& t : taps) {
        const std::int64_t sx = std::int64_t{x} + t.dx, sy = std::int64_t{y} + t.dy;
        const bool inside = sx >= img.rect.x0 && sx < img.rect.x1 && sy >= img.rect.y0 && sy < img.rect.y1;
        const float* p = inside ? &img.samples[(static_cast<std::size_t>(sy - img.rect.y0) * img.width() +
                                                static_cast<std::size_t>(sx - img.rect.x0)) * c]
                                : nullptr;
        for (std::size_t i = 0; i < c; ++i) {
          float v = 0.0f;
          if (p) v = premul && i + 1 < c ? p[i] * p[c - 1] : p[i];
          acc[i] = acc[i] + t.weight * v;
        }
      }
      if (premul) {
        const float a = acc[c - 1];
        for (std::size_t i = 0; i + 1 < c; ++i) acc[i] = a > 1e-7f ? acc[i] / a : 0.0f;
      }
      out.insert(out.end(), acc.begin(), acc.end());
    }
  return out;
}

using algo_fixtures::bits_differing;

struct Reach {
  float angle, distance;
};

// 0 / 180 degrees give one row of equal weights, 90 / 270 one column; 30, 45 and 200 spread
// over rows and columns with unequal weights. Distance 60 reaches past the 48-pixel image.
const Reach kReaches[] = {{0, 1},   {0, 2},    {0, 20},  {0, 7},    {0, 60},  {180, 13},  {90, 1},
                          {90, 20}, {270, 7},  {-90, 60}, {30, 2},  {30, 20}, {45, 7},    {45, 60},
                          {200, 12.5f}, {-120, 21}, {0, 0.4f}};

TEST(MotionRows, TileRoutineEqualsTheDefinitionToTheBit) {
  const Rect image_rect{-7, -5, 41, 35};
  // Tiles at the image's corners and edges (their reach sticks out of it), a one-pixel
  // column, and a wide one inside (rows of 38 pixels: whole 64-float blocks, then 8-float
  // steps, then single floats for three channels).
  const Rect tiles[] = {{-7, -5, 15, 9}, {3, 8, 41, 35}, {20, 0, 21, 35}, {-2, 10, 36, 25}};
  for (const auto& [c, alpha] : std::vector<std::pair<std::uint32_t, bool>>{
           {1, false}, {2, true}, {3, false}, {4, true}, {4, false}, {5, true}}) {
    const image::Image img = random_image(image_rect, c, c * 7 + alpha, alpha);
    // Both vector widths (the wide one where the processor has it).
    for (const bool narrow : {false, true}) {
      std::optional<blur::detail::NarrowLanes> eight_lanes;
      if (narrow) eight_lanes.emplace();
      for (const Reach& k : kReaches)
        for (const Rect& tile : tiles) {
          SCOPED_TRACE(::testing::Message() << c << " channels, alpha " << alpha << ", angle " << k.angle
                                            << ", distance " << k.distance << ", tile " << tile.x0 << ","
                                            << tile.y0 << ", narrow " << narrow);
          EXPECT_EQ(bits_differing(blur::motion(img, tile, alpha, k.angle, k.distance),
                                   oracle(img, tile, alpha, k.angle, k.distance)),
                    0u);
        }
    }
  }
}

// Through the driver: the filtered surface equals the source with the definition's samples
// written over the area, on 8-, 16- and 32-bit surfaces, grey without alpha and RGB with
// it, whatever the thread count. The area is several driver tiles, so that tiles meet
// inside it and at the surface's edges.
TEST(MotionRows, DriverEqualsTheDefinitionOnEveryDepthAndThreadCount) {
  const Rect area{0, 0, 520, 280};
  for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32})
    for (const bool rgb : {false, true}) {
      const PixelFormat f{rgb ? ColorMode::Rgb : ColorMode::Grayscale, depth, rgb};
      const std::uint32_t c = rgb ? 4 : 1;
      Surface s = Surface::with_default(f, std::vector<float>(c, 0.0f));
      s.write_region(area, random_image(area, c, 11 + c, rgb).samples);
      // The image the driver reads: the stored samples, and the surface's zero default
      // around them.
      const image::Image stored{s.read_region(Rect{-100, -100, 700, 400}), Rect{-100, -100, 700, 400}, c};
      for (const Reach k : {Reach{0, 20}, Reach{90, 9}, Reach{30, 20}, Reach{200, 45}}) {
        Surface want = s;
        want.write_region(area, oracle(stored, area, rgb, k.angle, k.distance));
        for (const std::size_t threads : {1, 3, 8}) {
          SCOPED_TRACE(::testing::Message() << "depth " << static_cast<int>(depth) << ", rgb " << rgb << ", angle "
                                            << k.angle << ", distance " << k.distance << ", threads " << threads);
          const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
          const auto got = apply(s, fk::MotionBlur{k.angle, k.distance}, area, area, nullptr);
          ASSERT_TRUE(got);
          EXPECT_EQ(bits_differing(got->read_region(area), want.read_region(area)), 0u);
        }
      }
    }
}

// Opaque pixels take a shortcut (a row whose alphas are all exactly 1 is read as it is
// instead of premultiplied, and eight pixels whose summed alphas are all exactly 1 are not
// divided): the same bits as the definition, which multiplies and divides every pixel.
// Rows all opaque, translucent, opaque but for one pixel, and opaque on their left half
// only; at 0 degrees (weights summing to exactly 1, so opaque neighbourhoods skip the
// division), 30 and 45 degrees (sums just off 1) and 90 degrees.
image::Image mixed_opacity(Rect r, std::uint32_t c, unsigned seed) {
  image::Image img = random_image(r, c, seed, true);
  const std::size_t w = static_cast<std::size_t>(r.width());
  for (std::size_t y = 0; y < static_cast<std::size_t>(r.height()); ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float& a = img.samples[(y * w + x) * c + c - 1];
      switch (y % 4) {
        case 0: a = 1.0f; break;
        case 1: break;
        case 2: a = x == (y * 7) % w ? 0.5f : 1.0f; break;
        default: a = x < w / 2 ? 1.0f : a; break;
      }
    }
  return img;
}

const Reach kOpacityReaches[] = {{0, 20}, {0, 7}, {30, 20}, {45, 7}, {90, 9}};

TEST(MotionRows, OpaqueShortcutEqualsTheDefinitionToTheBit) {
  const Rect image_rect{0, 0, 70, 48};
  // Tiles whose grown rows the image holds whole (read in place) and tiles at its edges.
  const Rect tiles[] = {{21, 12, 49, 36}, {0, 0, 70, 48}, {3, 20, 67, 30}};
  for (const std::uint32_t c : {2u, 4u}) {
    const image::Image img = mixed_opacity(image_rect, c, 40 + c);
    for (const bool narrow : {false, true}) {
      std::optional<blur::detail::NarrowLanes> eight_lanes;
      if (narrow) eight_lanes.emplace();
      for (const Reach& k : kOpacityReaches)
        for (const Rect& tile : tiles) {
          SCOPED_TRACE(::testing::Message() << c << " channels, angle " << k.angle << ", distance " << k.distance
                                            << ", tile " << tile.x0 << "," << tile.y0 << ", narrow " << narrow);
          EXPECT_EQ(bits_differing(blur::motion(img, tile, true, k.angle, k.distance),
                                   oracle(img, tile, true, k.angle, k.distance)),
                    0u);
        }
    }
  }
}

TEST(MotionRows, DriverOpaqueShortcutOnEveryDepth) {
  const Rect area{0, 0, 300, 96};
  for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    const PixelFormat f{ColorMode::Rgb, depth, true};
    Surface s = Surface::with_default(f, std::vector<float>(4, 0.0f));
    s.write_region(area, mixed_opacity(area, 4, 77).samples);
    const Rect around{-40, -40, 340, 136};
    const image::Image stored{s.read_region(around), around, 4};
    // The alphas the surface holds are exactly 1 where they were written as 1.
    ASSERT_EQ(stored.samples[(40 * static_cast<std::size_t>(around.width()) + 40) * 4 + 3], 1.0f);
    for (const Reach& k : kOpacityReaches) {
      SCOPED_TRACE(::testing::Message() << "depth " << static_cast<int>(depth) << ", angle " << k.angle
                                        << ", distance " << k.distance);
      Surface want = s;
      want.write_region(area, oracle(stored, area, true, k.angle, k.distance));
      const auto got = apply(s, fk::MotionBlur{k.angle, k.distance}, area, area, nullptr);
      ASSERT_TRUE(got);
      EXPECT_EQ(bits_differing(got->read_region(area), want.read_region(area)), 0u);
    }
  }
}

}  // namespace filter_motion_rows_test
}  // namespace brevanto
