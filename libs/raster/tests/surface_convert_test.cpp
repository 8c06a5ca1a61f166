// Whole-surface conversion and the RGBA and strided readers, checked pixel by pixel
// against the per-pixel rules of pixel.hpp (read_sample, convert_pixel, encode_pixel,
// to_rgba) in every pixel format.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "base/testing/scale.hpp"
#include "color/convert.hpp"
#include "color/pixel.hpp"
#include "raster/samples.hpp"
#include "raster/surface.hpp"
#include "test_util.hpp"

namespace brevanto {
namespace surface_convert_test {
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// Transforms of a made-up CMYK space, deliberately unlike the plain formula, so that a
// conversion that ignores the space (on any thread) gives visibly different values.
class ToSrgb : public ColorTransform {
 public:
  mutable std::atomic<int> calls{0};
  void eval_fast(std::span<const float> in, std::span<float> out) const override {
    calls.fetch_add(1, std::memory_order_relaxed);
    out[0] = 0.9f - 0.5f * in[0];
    out[1] = 0.8f - 0.5f * in[1];
    out[2] = 0.7f - 0.25f * (in[2] + in[3]);
  }
};
class FromSrgb : public ColorTransform {
 public:
  void eval_fast(std::span<const float> in, std::span<float> out) const override {
    out[0] = 0.5f * in[0];
    out[1] = 0.25f * in[1];
    out[2] = 0.75f * in[2];
    out[3] = 0.125f;
  }
};

std::shared_ptr<const CmykSpace> test_space(std::shared_ptr<ToSrgb> to = std::make_shared<ToSrgb>()) {
  return std::make_shared<const CmykSpace>(CmykSpace{std::move(to), std::make_shared<FromSrgb>(), 7});
}

// The decoded samples of one stored pixel, by the per-pixel rule.
std::vector<float> decode(const PixelFormat& f, std::span<const std::uint8_t> px) {
  std::vector<float> out(f.channels());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = read_sample(px, f.sample, i);
  return out;
}

// A surface with random bytes in a few runs of pixels (each tile's first and last rows,
// a block in the middle) of the given tiles, and a random default pixel.
Surface random_surface(PixelFormat f, std::mt19937& rng, std::initializer_list<TileCoord> at) {
  std::vector<float> d(f.channels());
  for (float& v : d) v = test::random_sample(rng);
  Surface s = Surface::with_default(f, d);
  std::uniform_int_distribution<int> byte(0, 255);
  for (TileCoord c : at) {
    const std::int32_t x = c.x * 256, y = c.y * 256;
    for (Rect r : {Rect{x, y, x + 64, y + 1}, Rect{x + 192, y + 255, x + 256, y + 256},
                   Rect{x + 100, y + 100, x + 108, y + 104}}) {
      std::vector<std::uint8_t> b(static_cast<std::size_t>(r.width() * r.height()) * f.bytes_per_pixel());
      for (auto& v : b) v = static_cast<std::uint8_t>(byte(rng));
      if (f.sample == SampleType::F32 && byte(rng) < 128) {
        // Mostly ordinary floats, so that the colour maths sees in-range values too.
        std::vector<float> fl(b.size() / 4);
        for (float& v : fl) v = test::random_sample(rng);
        std::memcpy(b.data(), fl.data(), b.size());
      }
      s.write_interleaved(r, b);
    }
  }
  return s;
}

// Every pixel of r in `out` equals the per-pixel conversion of the same pixel of `src`.
void expect_converted(const Surface& src, const Surface& out, const Rect& r) {
  const std::vector<std::uint8_t> a = src.to_interleaved(r);
  const std::vector<std::uint8_t> b = out.to_interleaved(r);
  const std::size_t sb = src.bytes_per_pixel(), tb = out.bytes_per_pixel();
  std::vector<std::uint8_t> want(tb);
  for (std::size_t i = 0; i < a.size() / sb; ++i) {
    const std::vector<float> v = convert_pixel(src.format, out.format, decode(src.format, {&a[i * sb], sb}));
    std::fill(want.begin(), want.end(), 0);
    encode_pixel(out.format, v, want);
    ASSERT_EQ(std::memcmp(&b[i * tb], want.data(), tb), 0)
        << "pixel " << i << " of " << r << " from " << test::format_name(src.format) << " to "
        << test::format_name(out.format);
  }
}

class ConvertTest : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(ConvertTest, EveryTargetFormatMatchesThePerPixelRule) {
  const PixelFormat f = GetParam();
  std::mt19937 rng(static_cast<unsigned>(f.channels() * 31 + f.bytes_per_pixel()));
  const Surface src = random_surface(f, rng, {{-1, 0}});
  const Surface before = src;
  // Every target at full scale. At a reduced scale each source takes a share of the
  // targets, shifted by its own place in the list, so that every target is still met.
  const std::vector<PixelFormat> formats = test::all_formats();
  const auto source = static_cast<std::size_t>(std::find(formats.begin(), formats.end(), f) - formats.begin());
  for (std::size_t k = 0; k < formats.size(); ++k) {
    if (!testing::keep_case(k, source)) continue;
    const PixelFormat& t = formats[k];
    const Surface out = src.convert(t);
    ASSERT_EQ(out.format, t);
    std::vector<std::uint8_t> def(t.bytes_per_pixel(), 0);
    encode_pixel(t, convert_pixel(f, t, src.default_pixel()), def);
    ASSERT_EQ(out.default_, def) << test::format_name(t);
    ASSERT_EQ(out.tiles.size(), 1u);
    ASSERT_TRUE(out.tiles.contains({-1, 0}));
    for (Rect r : {Rect{-256, 0, -192, 1}, Rect{-64, 255, 0, 256}, Rect{-156, 100, -148, 104},
                   Rect{-10, 50, 10, 51}})
      ASSERT_NO_FATAL_FAILURE(expect_converted(src, out, r));
  }
  EXPECT_EQ(src, before);
  EXPECT_EQ(src.tiles.find({-1, 0})->identity(), before.tiles.find({-1, 0})->identity());
}

// Every RGBA element equals to_rgba of the pixel read per pixel, with and without an
// installed CMYK space, over a rectangle spanning stored and absent tiles.
TEST_P(ConvertTest, RgbaReadersMatchThePerPixelRule) {
  const PixelFormat f = GetParam();
  std::mt19937 rng(static_cast<unsigned>(f.channels() * 7 + f.bytes_per_pixel()));
  const Surface s = random_surface(f, rng, {{-1, -1}, {0, 0}});
  const Rect r{-260, -4, 70, 3};  // tiles (-2..0, -1..0); (-2, *) and (-1, 0), (0, -1) absent
  const std::size_t n = static_cast<std::size_t>(r.width() * r.height());
  for (bool with_space : {false, true}) {
    std::optional<Restore> guard;
    if (with_space) guard.emplace(install_cmyk_space(test_space()));
    std::vector<std::array<float, 4>> got(n + 1, {7, 7, 7, 7});
    std::vector<std::array<std::uint8_t, 4>> got8(n + 1, {7, 7, 7, 7});
    s.read_rgba_into(r, got);
    s.read_rgba8_into(r, got8);
    std::size_t i = 0;
    std::vector<float> px(f.channels());
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x, ++i) {
        s.read_pixel(x, y, px);
        const std::array<float, 4> want = to_rgba(f, px);
        for (int c = 0; c < 4; ++c) {
          ASSERT_TRUE(test::same_bits(got[i][c], want[c])) << x << "," << y << " c" << c;
          ASSERT_EQ(got8[i][c], encode_sample_u8(want[c])) << x << "," << y << " c" << c;
        }
      }
    EXPECT_EQ(got[n], (std::array<float, 4>{7, 7, 7, 7}));  // nothing beyond w * h
    EXPECT_EQ(got8[n], (std::array<std::uint8_t, 4>{7, 7, 7, 7}));
  }
  std::array<std::array<float, 4>, 1> untouched{{{7, 7, 7, 7}}};
  s.read_rgba_into({5, 0, 5, 10}, untouched);
  s.read_rgba_into({5, 0, 1, 10}, untouched);
  EXPECT_EQ(untouched[0], (std::array<float, 4>{7, 7, 7, 7}));
}

TEST_P(ConvertTest, StridedRowMatchesReadPixel) {
  const PixelFormat f = GetParam();
  std::mt19937 rng(static_cast<unsigned>(f.channels() * 13 + f.bytes_per_pixel()));
  Surface s = random_surface(f, rng, {{-2, -1}, {0, 0}, {1, 0}});
  // Make the rows read below differ from pixel to pixel across the tile edges.
  std::vector<float> v(static_cast<std::size_t>(700) * f.channels());
  for (float& x : v) x = test::random_sample(rng);
  s.write_region({-700, -1, 0, 0}, v);
  s.write_region({0, 3, 700, 4}, v);
  std::vector<float> px(f.channels());
  for (std::int32_t y : {-1, 3})
    for (std::int32_t x0 : {250, -300, -5, 0})
      for (std::int32_t step : {-3, 0, 1, 3, 7, 300})
        for (std::size_t c = 0; c < f.channels(); ++c) {
          std::vector<float> out(90, 42.0f);
          s.sample_row_strided(y, x0, step, c, out);
          const std::int32_t st = std::max(step, 1);
          for (std::size_t k = 0; k < out.size(); ++k) {
            s.read_pixel(x0 + static_cast<std::int32_t>(k) * st, y, px);
            ASSERT_TRUE(test::same_bits(out[k], px[c]))
                << "y " << y << " x0 " << x0 << " step " << step << " k " << k << " c " << c;
          }
        }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ConvertTest, ::testing::ValuesIn(test::all_formats()),
                         [](const auto& info) { return test::format_name(info.param); });

TEST(ConvertEdgeTest, EmptySurfaceConvertsOnlyTheDefault) {
  const Surface s(kRgba8);
  const Surface g = s.convert({ColorMode::Grayscale, SampleType::U16, false});
  EXPECT_TRUE(g.tiles.empty());
  EXPECT_EQ(g.default_, (std::vector<std::uint8_t>{0, 0}));
  // A default without alpha gains alpha 1.
  const Surface rgb({ColorMode::Rgb, SampleType::U8, false});
  EXPECT_EQ(rgb.convert(kRgba8).default_, (std::vector<std::uint8_t>{0, 0, 0, 255}));
}

TEST(ConvertEdgeTest, AlphaIsDroppedAndRestored) {
  Surface s(kRgba8);
  s.write_interleaved({0, 0, 2, 1}, std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 70, 0});
  const Surface no_alpha = s.convert({ColorMode::Rgb, SampleType::U8, false});
  EXPECT_EQ(no_alpha.to_interleaved({0, 0, 2, 1}), (std::vector<std::uint8_t>{10, 20, 30, 50, 60, 70}));
  EXPECT_EQ(no_alpha.convert(kRgba8).to_interleaved({0, 0, 2, 1}),
            (std::vector<std::uint8_t>{10, 20, 30, 255, 50, 60, 70, 255}));
}

TEST(ConvertEdgeTest, DepthChangesWithinAMode) {
  constexpr PixelFormat g8{ColorMode::Grayscale, SampleType::U8, false};
  constexpr PixelFormat g16{ColorMode::Grayscale, SampleType::U16, false};
  std::vector<std::uint8_t> all(256);
  for (int k = 0; k < 256; ++k) all[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k);
  const Surface s = Surface::from_interleaved(g8, {0, 0, 256, 1}, all);
  const Surface wide = s.convert(g16);
  const std::vector<std::uint8_t> w = wide.to_interleaved({0, 0, 256, 1});
  for (int k = 0; k < 256; ++k)
    ASSERT_EQ(w[2 * k] | (w[2 * k + 1] << 8), k * 257) << k;
  EXPECT_EQ(wide.convert(g8).to_interleaved({0, 0, 256, 1}), all);

  constexpr PixelFormat gf{ColorMode::Grayscale, SampleType::F32, false};
  Surface f(gf);
  f.write_pixel(0, 0, std::array<float, 1>{1.5f});
  EXPECT_EQ(f.convert(g8).to_interleaved({0, 0, 1, 1}), std::vector<std::uint8_t>{255});
  EXPECT_EQ(f.convert({ColorMode::Grayscale, SampleType::F32, true}).read_region({0, 0, 1, 1}),
            (std::vector<float>{1.5f, 1.0f}));
}

TEST(ConvertEdgeTest, TryConvertReportsTheFailedTileAndDropsThePartialResult) {
  Surface s(kRgba8);
  for (std::int32_t x : {0, 300, 600}) s.write_pixel(x, 0, std::array<float, 4>{1, 0, 0, 1});
  const Surface before = s;
  constexpr PixelFormat target{ColorMode::Cmyk, SampleType::U16, true};
  {
    detail::FailPixelAllocations fail(1);
    auto r = s.try_convert(target);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AllocationError::out_of_memory(kTilePixels * 10));
    EXPECT_EQ(r.error().message(), "not enough memory to allocate 655360 bytes");
  }
  EXPECT_EQ(s, before);
  auto ok = s.try_convert(target);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, s.convert(target));
}

// Pool tasks convert CMYK through the caller's space: every tile, whichever worker ran
// it, matches the per-pixel rule evaluated on the calling thread.
TEST(ConvertEdgeTest, ParallelConversionUsesTheCallersCmykSpace) {
  std::mt19937 rng(99);
  const Restore guard = install_cmyk_space(test_space());
  const Surface rgb = random_surface({ColorMode::Rgb, SampleType::F32, false}, rng,
                                     {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1},
                                      {0, 2}, {1, 2}, {2, 2}, {3, 2}});
  const Surface cmyk = rgb.convert({ColorMode::Cmyk, SampleType::U16, false});
  const Surface back = cmyk.convert({ColorMode::Rgb, SampleType::U8, true});
  for (const auto& [c, t] : rgb.tiles) {
    const Rect r = c.rect();
    for (Rect overlap : {Rect{r.x0, r.y0, r.x0 + 64, r.y0 + 1}, Rect{r.x0 + 100, r.y0 + 100, r.x0 + 108, r.y0 + 104}}) {
      ASSERT_NO_FATAL_FAILURE(expect_converted(rgb, cmyk, overlap));
      ASSERT_NO_FATAL_FAILURE(expect_converted(cmyk, back, overlap));
    }
  }
}

TEST(ConvertEdgeTest, CmykReaderConvertsARunOfEqualInksOnce) {
  auto to = std::make_shared<ToSrgb>();
  const Restore guard = install_cmyk_space(test_space(to));
  Surface s({ColorMode::Cmyk, SampleType::U8, true});
  s.fill_rect({0, 0, 10, 1}, std::array<float, 5>{0.2f, 0.4f, 0.6f, 0.1f, 1.0f});
  s.write_pixel(5, 0, std::array<float, 5>{0.2f, 0.4f, 0.6f, 0.1f, 0.5f});  // other alpha only
  std::vector<std::array<float, 4>> out(10);
  to->calls = 0;
  s.read_rgba_into({0, 0, 10, 1}, out);
  EXPECT_EQ(to->calls.load(), 2);  // the default pixel once, the row's inks once
  EXPECT_EQ(out[5][3], encode_sample_u8(0.5f) / 255.0f);
  EXPECT_EQ(out[4][3], 1.0f);
  EXPECT_EQ(out[0][0], 0.9f - 0.5f * (encode_sample_u8(0.2f) / 255.0f));
}

// A run of 8-bit samples encodes each sample as encode_sample_u8 does, on every length
// (the wide steps and the tail): NaN, infinities, signed zeros, the values just
// below and above each rounding boundary, and values spread past both ends of 0..1.
TEST(EncodeSamples, EightBitRunsEqualTheSampleRule) {
  std::vector<float> values{std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            0.0f, -0.0f, 1.0f, std::numeric_limits<float>::denorm_min(), -1e-30f, 2.0f, 1e30f};
  for (int k = 0; k < 256; ++k) {
    const float edge = (float(k) + 0.5f) / 255.0f;
    values.push_back(std::nextafter(edge, 0.0f));
    values.push_back(edge);
    values.push_back(std::nextafter(edge, 2.0f));
    values.push_back(float(k) / 255.0f);
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> spread(-0.25f, 1.25f);
  for (int i = 0; i < 20000; ++i) values.push_back(spread(rng));
  std::vector<std::uint8_t> got(values.size() + 1, 0xA5);
  raster_detail::encode_samples_u8(values.data(), values.size(), got.data());
  for (std::size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(int(got[i]), int(encode_sample_u8(values[i]))) << "value " << values[i] << " at " << i;
  EXPECT_EQ(got.back(), 0xA5) << "a byte past the run was written";
  for (std::size_t n = 0; n <= 40; ++n) {
    std::vector<std::uint8_t> run(n + 1, 0xA5);
    raster_detail::encode_samples_u8(values.data() + 3, n, run.data());
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(int(run[i]), int(encode_sample_u8(values[3 + i]))) << n;
    EXPECT_EQ(run[n], 0xA5) << n;
  }
}

// A run of 8-bit samples decodes each byte as decode_sample_u8 does, on every length (the
// wide steps, the short runs through the table and the tails), writing nothing past it.
TEST(DecodeSamples, EightBitRunsEqualTheSampleRule) {
  std::vector<std::uint8_t> bytes;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 256; ++k) bytes.push_back(std::uint8_t((k * 37 + r * 11) & 0xFF));
  for (std::size_t n = 0; n <= 70; ++n) {
    std::vector<float> got(n + 1, -7.0f);
    raster_detail::decode_samples_u8(bytes.data() + 5, n, got.data());
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(decode_sample_u8(bytes[5 + i])))
          << "byte " << int(bytes[5 + i]) << " at " << i << " of " << n;
    EXPECT_EQ(got[n], -7.0f) << n;
    std::vector<float> via(n + 1, -7.0f);
    raster_detail::decode_samples(bytes.data() + 5, SampleType::U8, n, via.data());
    EXPECT_EQ(via, got) << n;
  }
  std::vector<float> all(bytes.size());
  raster_detail::decode_samples_u8(bytes.data(), bytes.size(), all.data());
  for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(all[i], float(bytes[i]) / 255.0f) << i;
}

}  // namespace
}  // namespace brevanto
