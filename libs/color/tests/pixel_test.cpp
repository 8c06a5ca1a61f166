/*
 * Checks the pixel layer at three levels: bytes to and from normalized floats, float pixels to and
 * from RGBA, and whole-pixel conversion between formats. The encoding tests feed bytes or floats
 * through read_sample, encode_pixel and the single-sample encoders, and compare exact codes and
 * byte order. The RGBA tests run tables of known colours, with and without alpha. The conversion
 * tests then take to_rgba and from_rgba as the reference for convert_pixel, so a fault in those
 * two shows up in the tables rather than in the pair sweep.
 */
#include "color/pixel.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "color/convert.hpp"

namespace brevanto {
namespace pixel_test {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The pair sweep in AllFormatPairs uses this list for both source and target, so a mode left out
// here is not swept in either direction.
constexpr std::array<ColorMode, 8> kModes{ColorMode::Bitmap, ColorMode::Grayscale,
                                          ColorMode::Indexed, ColorMode::Rgb,
                                          ColorMode::Cmyk, ColorMode::Lab,
                                          ColorMode::Multichannel, ColorMode::Duotone};

// Bit-for-bit float equality (NaN equals NaN of the same payload).
::testing::AssertionResult same_bits(float a, float b) {
  // Comparing the bits is also stricter than == for zeros: 0 and -0 compare equal as floats but
  // differ here.
  if (std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " vs " << b;
}

// ---- Encoding ---------------------------------------------------------------------

TEST(PixelEncoding, EveryU8CodeRoundTrips) {
  const PixelFormat f{ColorMode::Grayscale, SampleType::U8, false};
  for (unsigned k = 0; k < 256; ++k) {
    const std::array<std::uint8_t, 1> in{static_cast<std::uint8_t>(k)};
    // The decoded value times 255 may land slightly below k in single precision, so the round trip
    // relies on the encoder rounding to nearest; truncation could lose a code.
    const float v = read_sample(in, SampleType::U8, 0);
    std::array<std::uint8_t, 1> out{};
    encode_pixel(f, std::array{v}, out);
    ASSERT_EQ(out[0], k);
  }
}

TEST(PixelEncoding, EveryU16CodeRoundTrips) {
  const PixelFormat f{ColorMode::Grayscale, SampleType::U16, false};
  for (unsigned k = 0; k < 65536; ++k) {
    // Low byte first: k = 258 is stored as {2, 1}.
    const std::array<std::uint8_t, 2> in{static_cast<std::uint8_t>(k & 0xff),
                                         static_cast<std::uint8_t>(k >> 8)};
    const float v = read_sample(in, SampleType::U16, 0);
    // The decoded float must be the correctly rounded quotient itself. A decoder that is off in
    // the last bit fails here even if the encoder would still recover k.
    ASSERT_EQ(v, static_cast<float>(k) / 65535.0f);
    std::array<std::uint8_t, 2> out{};
    encode_pixel(f, std::array{v}, out);
    ASSERT_EQ(out, in) << k;
  }
}

TEST(PixelEncoding, ClampRoundAndNaN) {
  struct Case {
    float v;
    std::uint8_t u8;
    std::uint16_t u16;
  };
  // Each row gives one input and its code at both depths. 0.5 scales to 127.5 and 32767.5, so both
  // round up, to 128 and 32768. 0.0019 scales to about 0.48 and 124.5165, giving 0 and 125, while
  // 0.002 scales to 0.51 and 131.07, giving 1 and 131. 1/255 is 257 at 16 bits because 65535 / 255
  // = 257. NaN has to become 0, whereas the infinities clamp to the ends.
  const Case cases[] = {
      {-0.2f, 0, 0},       {1.7f, 255, 65535},       {kNaN, 0, 0},
      {0.5f, 128, 32768},  {1.0f / 255.0f, 1, 257},  {kInf, 255, 65535},
      {-kInf, 0, 0},       {0.0f, 0, 0},             {1.0f, 255, 65535},
      {-0.0f, 0, 0},       {0.0019f, 0, 125},        {0.002f, 1, 131},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_sample_u8(c.v), c.u8) << c.v;
    EXPECT_EQ(encode_sample_u16(c.v), c.u16) << c.v;
  }
  // Nearest code, halves upward, against a double-precision oracle away from the halves.
  for (int i = 0; i <= 10000; ++i) {
    const float v = static_cast<float>(i) / 10000.0f;
    // The oracle starts from the float v, not from i / 10000 in double, so both sides round the
    // same input. v stays within 0..1, so the oracle needs no clamp.
    const double exact = static_cast<double>(v) * 255.0;
    const double frac = exact - std::floor(exact);
    // Near a half the single-precision product may round onto or across it and pick the other
    // code. For example i = 5000 gives exactly 127.5 and is skipped; the table above covers that
    // value.
    if (std::abs(frac - 0.5) < 1e-4) continue;
    EXPECT_EQ(encode_sample_u8(v), static_cast<int>(std::floor(exact + 0.5))) << v;
  }
}

TEST(PixelEncoding, LittleEndianLayout) {
  const PixelFormat u16{ColorMode::Grayscale, SampleType::U16, true};
  std::array<std::uint8_t, 4> b16{};
  // 0.5 encodes to 32768, which is 0x8000, so its bytes are 00 80. The alpha sample follows the
  // grey one.
  encode_pixel(u16, std::array{0.5f, 1.0f}, b16);
  EXPECT_EQ(b16, (std::array<std::uint8_t, 4>{0x00, 0x80, 0xff, 0xff}));

  const PixelFormat f32{ColorMode::Grayscale, SampleType::F32, false};
  std::array<std::uint8_t, 4> b32{};
  // 1.0f has the bit pattern 0x3f800000, stored from its lowest byte up.
  encode_pixel(f32, std::array{1.0f}, b32);
  EXPECT_EQ(b32, (std::array<std::uint8_t, 4>{0x00, 0x00, 0x80, 0x3f}));
  EXPECT_EQ(read_sample(b32, SampleType::F32, 0), 1.0f);
}

TEST(PixelEncoding, F32IsStoredUnchanged) {
  const PixelFormat f{ColorMode::Rgb, SampleType::F32, true};
  // Values outside 0..1, a NaN and an infinity, which the integer encoders would clamp or zero.
  // The check below compares bits because NaN never equals itself.
  const std::array<float, 4> in{1.5f, -0.25f, kNaN, -kInf};
  std::array<std::uint8_t, 16> bytes{};
  encode_pixel(f, in, bytes);
  for (std::size_t i = 0; i < in.size(); ++i)
    EXPECT_TRUE(same_bits(read_sample(bytes, SampleType::F32, i), in[i])) << i;
}

TEST(PixelEncoding, WritesOnlyMinOfGivenAndFormatSamples) {
  // More samples than the format holds: only the format's count is written.
  const PixelFormat rgb{ColorMode::Rgb, SampleType::U8, false};
  std::array<std::uint8_t, 5> out;
  out.fill(0xAA);
  // The span covers just the three bytes of one pixel, while five samples are given. The 0xAA
  // filler behind it reveals a write that runs on.
  encode_pixel(rgb, std::array{0.0f, 0.5f, 1.0f, 1.0f, 1.0f}, std::span(out).first(3));
  EXPECT_EQ(out, (std::array<std::uint8_t, 5>{0, 128, 255, 0xAA, 0xAA}));

  // Fewer samples than the format holds: the rest of the pixel is left alone.
  const PixelFormat cmyka{ColorMode::Cmyk, SampleType::U16, true};
  // Four inks and alpha at two bytes each make ten bytes. The two samples given fill the first
  // four, so six bytes of filler must survive.
  std::vector<std::uint8_t> px(cmyka.bytes_per_pixel(), 0xAA);
  encode_pixel(cmyka, std::array{1.0f, 0.0f}, px);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{0xff, 0xff, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
}

TEST(PixelEncoding, ReadSampleIndexesBySamples) {
  const std::array<std::uint8_t, 6> bytes{0x01, 0x00, 0x00, 0x01, 0xff, 0xff};
  EXPECT_EQ(read_sample(bytes, SampleType::U16, 0), 1.0f / 65535.0f);
  // The index counts samples, not bytes: U16 sample 1 is bytes 2 and 3, 00 01, which is 256. Read
  // as U8, index 4 is byte 4, 0xff.
  EXPECT_EQ(read_sample(bytes, SampleType::U16, 1), 256.0f / 65535.0f);
  EXPECT_EQ(read_sample(bytes, SampleType::U16, 2), 1.0f);
  EXPECT_EQ(read_sample(bytes, SampleType::U8, 4), 1.0f);
  // A sample type outside the three is read as F32.
  const std::array<std::uint8_t, 4> one{0x00, 0x00, 0x80, 0x3f};
  EXPECT_EQ(read_sample(one, static_cast<SampleType>(7), 0), 1.0f);
}

// ---- Mode to RGBA and back ------------------------------------------------------------
//
// These tables assume no CMYK space is installed and no engine supplies the built-in
// transforms, so CMYK goes through the plain formula.

TEST(PixelRgba, ToRgbaByMode) {
  // A tolerance of 0 makes EXPECT_NEAR demand equality. The colour list must hold exactly the
  // mode's colour samples, without alpha, since the loop appends alpha and checks the total
  // against channels().
  struct Case {
    ColorMode mode;
    std::vector<float> colour;
    std::array<float, 3> rgb;
    float tol;
  };
  // The stored a and b samples are offset by 128 and divided by 255, so this is the neutral value,
  // not 0.5.
  const float n = 128.0f / 255.0f;
  const Case cases[] = {
      {ColorMode::Bitmap, {0.25f}, {0.25f, 0.25f, 0.25f}, 0},
      {ColorMode::Grayscale, {0.2f}, {0.2f, 0.2f, 0.2f}, 0},
      {ColorMode::Duotone, {1.5f}, {1.5f, 1.5f, 1.5f}, 0},
      {ColorMode::Indexed, {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}, 0},
      {ColorMode::Rgb, {-0.5f, 0.2f, 2.0f}, {-0.5f, 0.2f, 2.0f}, 0},
      {ColorMode::Multichannel, {0.7f, 0.8f, 0.9f}, {0.7f, 0.8f, 0.9f}, 0},
      // (1 - c)(1 - k) per channel, unclamped for out-of-range inks.
      {ColorMode::Cmyk, {0.2f, 0.4f, 0.6f, 0.5f}, {0.4f, 0.3f, 0.2f}, 1e-7f},
      {ColorMode::Cmyk, {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 0},
      {ColorMode::Cmyk, {-1.0f, 0.0f, 0.0f, 0.0f}, {2.0f, 1.0f, 1.0f}, 0},
      // L 50, a = b = 0: mid grey (lcms2 gives 118.9133 / 255).
      {ColorMode::Lab, {0.5f, n, n}, {0.46633f, 0.46633f, 0.46633f}, 1e-4f},
      {ColorMode::Lab, {1.0f, n, n}, {1.0f, 1.0f, 1.0f}, 1e-6f},
      {ColorMode::Lab, {0.0f, n, n}, {0.0f, 0.0f, 0.0f}, 1e-6f},
  };
  for (const Case& c : cases) {
    for (bool alpha : {false, true}) {
      const PixelFormat f{c.mode, SampleType::U8, alpha};
      std::vector<float> px = c.colour;
      if (alpha) px.push_back(0.5f);
      ASSERT_EQ(px.size(), f.channels());
      const auto rgba = to_rgba(f, px);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgba[i], c.rgb[i], c.tol) << to_string(f) << i;
      // A format without alpha must read as opaque.
      EXPECT_EQ(rgba[3], alpha ? 0.5f : 1.0f) << to_string(f);
    }
  }
}

TEST(PixelRgba, FromRgbaByMode) {
  struct Case {
    ColorMode mode;
    std::array<float, 3> rgb;
    std::vector<float> colour;
    float tol;
  };
  const float n = 128.0f / 255.0f;
  // The weights appear alone for pure red and pure green. In the CMYK rows black must go wholly to
  // K with the other inks at 0, and {1, 0.5, 0} has a full channel, so K is 0 and the inks are the
  // complements 0, 0.5 and 1.
  const Case cases[] = {
      {ColorMode::Grayscale, {1.0f, 1.0f, 1.0f}, {1.0f}, 0},
      {ColorMode::Grayscale, {1.0f, 0.0f, 0.0f}, {0.299f}, 0},
      {ColorMode::Duotone, {0.0f, 1.0f, 0.0f}, {0.587f}, 0},
      // No threshold for Bitmap, no clamp.
      {ColorMode::Bitmap, {0.5f, 0.5f, 0.5f}, {0.5f}, 1e-7f},
      {ColorMode::Bitmap, {2.0f, 2.0f, 2.0f}, {2.0f}, 1e-6f},
      {ColorMode::Indexed, {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}, 0},
      {ColorMode::Rgb, {-1.0f, 0.5f, 3.0f}, {-1.0f, 0.5f, 3.0f}, 0},
      {ColorMode::Multichannel, {0.4f, 0.5f, 0.6f}, {0.4f, 0.5f, 0.6f}, 0},
      {ColorMode::Cmyk, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, 0},
      {ColorMode::Cmyk, {1.0f, 0.5f, 0.0f}, {0.0f, 0.5f, 1.0f, 0.0f}, 0},
      {ColorMode::Lab, {1.0f, 1.0f, 1.0f}, {1.0f, n, n}, 2e-6f},
      {ColorMode::Lab, {0.0f, 0.0f, 0.0f}, {0.0f, n, n}, 0},
  };
  for (const Case& c : cases) {
    for (bool alpha : {false, true}) {
      const PixelFormat f{c.mode, SampleType::F32, alpha};
      const std::array<float, 4> rgba{c.rgb[0], c.rgb[1], c.rgb[2], 0.25f};
      const std::vector<float> v = from_rgba(f, rgba);
      ASSERT_EQ(v.size(), f.channels()) << to_string(f);
      for (std::size_t i = 0; i < c.colour.size(); ++i)
        EXPECT_NEAR(v[i], c.colour[i], c.tol) << to_string(f) << i;
      if (alpha) {
        EXPECT_EQ(v.back(), 0.25f);
      }

      // The scratch form writes the same samples and nothing past them.
      std::array<float, 6> scratch;
      // The widest format here is CMYK with alpha, five samples, so at least one of the six slots
      // keeps the marker. No case produces -7.
      scratch.fill(-7.0f);
      const std::size_t k = from_rgba_into(f, rgba, scratch);
      ASSERT_EQ(k, f.channels());
      for (std::size_t i = 0; i < k; ++i) EXPECT_TRUE(same_bits(scratch[i], v[i]));
      for (std::size_t i = k; i < scratch.size(); ++i) EXPECT_EQ(scratch[i], -7.0f);
    }
  }
}

TEST(PixelRgba, GreyWeightsAreExact) {
  // (0.299 r + 0.587 g) + 0.114 b summed in that order in single precision.
  const float r = 0.3f, g = 0.6f, b = 0.9f;
  // Float addition is not associative, so another grouping may change the last bit, and the
  // comparison below is on bits.
  const float expect = (0.299f * r + 0.587f * g) + 0.114f * b;
  const auto v = from_rgba({ColorMode::Grayscale, SampleType::U8, false}, {r, g, b, 1.0f});
  EXPECT_TRUE(same_bits(v[0], expect));
}

// ---- convert_pixel ------------------------------------------------------------------

TEST(PixelConvert, AllFormatPairs) {
  // A representative pixel per mode, colour samples then alpha 0.75.
  auto sample_pixel = [](PixelFormat f) {
    std::vector<float> px;
    // Gives 0.1, 0.3, 0.5, 0.7 in turn. The samples differ from each other and from alpha, so
    // swapped channels are noticed.
    for (std::size_t i = 0; i < channels(f.mode); ++i) px.push_back(0.1f + 0.2f * i);
    if (f.alpha) px.push_back(0.75f);
    return px;
  };
  const SampleType types[] = {SampleType::U8, SampleType::U16, SampleType::F32};
  // Eight modes, two alpha settings and three sample types give 48 formats, hence 2304 pairs.
  for (ColorMode fm : kModes)
    for (bool fa : {false, true})
      for (ColorMode tm : kModes)
        for (bool ta : {false, true})
          for (SampleType fs : types)
            for (SampleType ts : types) {
              const PixelFormat from{fm, fs, fa}, to{tm, ts, ta};
              const auto px = sample_pixel(from);
              const auto out = convert_pixel(from, to, px);
              // Must stop the test on a mismatch, because the checks below index out up to nc.
              ASSERT_EQ(out.size(), to.channels()) << to_string(from) << " -> " << to_string(to);
              const std::size_t nc = channels(tm);
              if (ta) {
                EXPECT_EQ(out[nc], fa ? 0.75f : 1.0f);
              }
              if (fm == tm) {
                // Same mode: colour samples copied whatever the sample types.
                for (std::size_t i = 0; i < nc; ++i) EXPECT_EQ(out[i], px[i]);
              } else {
                // Otherwise the colour goes through straight RGBA.
                const auto via = from_rgba({tm, ts, false}, to_rgba(from, px));
                // The reference is built without alpha, so only the nc colour samples are
                // compared. Equality is on bits: convert_pixel may not take a shortcut that rounds
                // differently.
                for (std::size_t i = 0; i < nc; ++i) EXPECT_TRUE(same_bits(out[i], via[i]));
              }
            }
}

// Colours stay straight and unquantized. Grey 0.2 with alpha 0.5 gives 0.2 in each channel, not
// 0.1, and 0.1 passes through U8 formats unchanged although 25.5 is no 8-bit code. In the last
// case the surplus 0.9 must not be mistaken for alpha: the source format has none, so the result
// is 1.
TEST(PixelConvert, KnownValues) {
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  const PixelFormat rgb8{ColorMode::Rgb, SampleType::U8, false};
  EXPECT_EQ(convert_pixel(rgba8, rgb8, std::array{0.1f, 0.2f, 0.3f, 0.4f}),
            (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(convert_pixel(rgb8, rgba8, std::array{0.1f, 0.2f, 0.3f}),
            (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
  EXPECT_EQ(convert_pixel({ColorMode::Grayscale, SampleType::U16, true}, rgba8,
                          std::array{0.2f, 0.5f}),
            (std::vector<float>{0.2f, 0.2f, 0.2f, 0.5f}));
  EXPECT_EQ(convert_pixel(rgb8, {ColorMode::Grayscale, SampleType::F32, false},
                          std::array{1.0f, 0.0f, 0.0f}),
            (std::vector<float>{0.299f}));
  // Indexed and Rgb are different modes, so the value goes through RGBA unchanged.
  EXPECT_EQ(convert_pixel({ColorMode::Indexed, SampleType::U8, false}, rgba8,
                          std::array{0.1f, 0.2f, 0.3f}),
            (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
  // Same mode, more than the format's samples given: only the format's are used.
  EXPECT_EQ(convert_pixel({ColorMode::Cmyk, SampleType::U8, false},
                          {ColorMode::Cmyk, SampleType::F32, true},
                          std::array{0.1f, 0.2f, 0.3f, 0.4f, 0.9f}),
            (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 1.0f}));
}

}  // namespace
}  // namespace brevanto
