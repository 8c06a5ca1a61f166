/*
 * Checks the numeric contract of codecs::Image and its sample helpers with small literal inputs
 * whose results can be worked out by hand. The tests go from buffer validation, through quantize
 * and the half-float pair, to convert, which is tested for sample values and for the side data it
 * keeps or drops. They share no state, so they can run in any order; make_f32 builds the float
 * images for the conversion tests. Sixteen-bit results are copied out of the byte buffer with
 * memcpy, so they are compared in the machine's own byte order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "codecs/image.hpp"

namespace brevanto {
namespace image_test {

using codecs::ChannelLayout;
using codecs::Image;
using codecs::SampleType;

TEST(ImageModel, FromRawChecksTheBufferSize) {
  auto bad = Image::from_raw(2, 2, ChannelLayout::Rgb, SampleType::U8, std::vector<std::uint8_t>(10));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid image: buffer has 10 bytes, expected 12 for 2x2 Rgb U8");
  // The pixel count alone, 4294967295 squared, still fits in 64 bits; the factor of 5 channels
  // times 4 bytes pushes it over. The size arithmetic must therefore be checked at each
  // multiplication, not just at width times height.
  auto huge = Image::from_raw(4294967295u, 4294967295u, ChannelLayout::CmykA, SampleType::F32, {});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "invalid image: image size overflows usize");
  auto ok = Image::from_raw(2, 2, ChannelLayout::Rgb, SampleType::U8, std::vector<std::uint8_t>(12, 7));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->data.size(), 12u);
  EXPECT_FALSE(ok->icc);
  EXPECT_TRUE(ok->warnings.empty());
}

// quantize against the rule computed independently in double precision.
TEST(ImageModel, QuantizeRoundsHalfAwayClampsAndMapsNaNToZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case { float v; unsigned u8; unsigned u16; };
  // Ties decide the rounding: 0.5 * 255 = 127.5 gives 128, 0.5 * 65535 = 32767.5 gives 32768, and
  // 1/510 lands on 0.5 and 128.5, giving 1 and 129. Truncation or round-half-to-even would fail at
  // least one of these.
  const Case cases[] = {{0.5f, 128, 32768}, {-0.1f, 0, 0}, {1.7f, 255, 65535}, {nan, 0, 0},
                        {0.0f, 0, 0},       {1.0f, 255, 65535}, {1.0f / 510.0f, 1, 129}};
  for (const Case& c : cases) {
    const float v[1] = {c.v};
    EXPECT_EQ(codecs::quantize(v, SampleType::U8)[0], c.u8) << c.v;
    const auto b = codecs::quantize(v, SampleType::U16);
    std::uint16_t u;
    std::memcpy(&u, b.data(), 2);
    EXPECT_EQ(u, c.u16) << c.v;
  }
  // Every U8 code round-trips through its normalized value.
  std::vector<float> all(256);
  // The division by 255 is inexact in float, so the round trip relies on quantize rounding to the
  // nearest code; truncation could fall one short.
  for (int i = 0; i < 256; ++i) all[i] = static_cast<float>(i) / 255.0f;
  const auto q = codecs::quantize(all, SampleType::U8);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(q[i], i);
}

TEST(ImageModel, HalfFloatConversionMatchesTheBinary16Rules) {
  struct Case { float v; std::uint16_t bits; };
  // 65504 is the largest finite half, and 65520 lies midway between it and 65536, so the tie
  // carries into infinity. 2.98e-8 is half the smallest subnormal and ties down to zero.
  // 1.00048828125 is midway between 0x3C00 and 0x3C01 and goes to the even code.
  const Case cases[] = {
      {1.0f, 0x3C00}, {-2.0f, 0xC000}, {65504.0f, 0x7BFF}, {65520.0f, 0x7C00} /* rounds up to inf */,
      {100000.0f, 0x7C00}, {5.960464477539063e-8f, 0x0001}, {2.9802322387695312e-8f, 0x0000} /* tie to even */,
      {0.33325195f, 0x3555}, {1.0009765625f, 0x3C01}, {1.00048828125f, 0x3C00} /* tie to even */,
      {std::numeric_limits<float>::infinity(), 0x7C00}};
  for (const Case& c : cases) {
    EXPECT_EQ(codecs::f32_to_f16(c.v), c.bits) << c.v;
  }
  EXPECT_EQ(codecs::f16_to_f32(0x3555), 0.33325195f);
  EXPECT_EQ(codecs::f16_to_f32(0x0001), 5.960464477539063e-8f);
  EXPECT_EQ(codecs::f16_to_f32(0xFBFF), -65504.0f);
  // Only NaN-ness is checked, which leaves the payload bits free.
  EXPECT_TRUE(std::isnan(codecs::f16_to_f32(codecs::f32_to_f16(std::numeric_limits<float>::quiet_NaN()))));
  // Exhaustive round trip of every finite half value.
  for (unsigned h = 0; h < 0x10000; ++h) {
    // An exponent of all ones means infinity or NaN, so those codes are skipped. Subnormals and
    // negative zero (0x8000) stay in the loop and must come back bit for bit.
    if ((h & 0x7C00) == 0x7C00) continue;
    ASSERT_EQ(codecs::f32_to_f16(codecs::f16_to_f32(static_cast<std::uint16_t>(h))), h) << h;
  }
}

// Builds an image one row high, with the width taken from the sample count. The values must form
// whole pixels, because the division drops a remainder and the result is dereferenced unchecked.
Image make_f32(ChannelLayout l, std::vector<float> v) {
  const unsigned c = codecs::channels(l);
  return *Image::from_f32(static_cast<std::uint32_t>(v.size() / c), 1, l, v);
}

TEST(ImageModel, ConvertFollowsTheNaiveFormulas) {
  struct Case {
    const char* name;
    ChannelLayout from;
    std::vector<float> in;
    ChannelLayout to;
    std::vector<std::uint8_t> out_u8;
  };
  // Black to CMYK must give pure K, although the usual division by 1 - K would be 0/0 there. For
  // cmyka, red is (1 - 0.5) * (1 - 0) = 0.5, stored as 128, and alpha 0.25 becomes 64. Gray uses
  // luma weights: 0.2126 * 255 gives 54 for red and 0.7152 * 255 gives 182 for green. Dropping
  // alpha does not blend the colour with a background.
  const Case cases[] = {
      {"cmyk black to rgb", ChannelLayout::Cmyk, {0, 0, 0, 1}, ChannelLayout::Rgb, {0, 0, 0}},
      {"rgb white to cmyk", ChannelLayout::Rgb, {1, 1, 1}, ChannelLayout::Cmyk, {0, 0, 0, 0}},
      {"rgb black to cmyk", ChannelLayout::Rgb, {0, 0, 0}, ChannelLayout::Cmyk, {0, 0, 0, 255}},
      {"rgb red to cmyk", ChannelLayout::Rgb, {1, 0, 0}, ChannelLayout::Cmyk, {0, 255, 255, 0}},
      {"transparent white stays white", ChannelLayout::GrayA, {1, 0}, ChannelLayout::Gray, {255}},
      {"gray to rgba", ChannelLayout::Gray, {0.5f}, ChannelLayout::Rgba, {128, 128, 128, 255}},
      {"rgba to graya keeps alpha", ChannelLayout::Rgba, {1, 0, 0, 0.5f}, ChannelLayout::GrayA, {54, 128}},
      {"cmyka to rgba", ChannelLayout::CmykA, {0.5f, 0, 1, 0, 0.25f}, ChannelLayout::Rgba, {128, 255, 0, 64}},
      {"rgb green to gray", ChannelLayout::Rgb, {0, 1, 0}, ChannelLayout::Gray, {182}},
  };
  for (const Case& c : cases) {
    const Image out = make_f32(c.from, c.in).convert(c.to, SampleType::U8);
    EXPECT_EQ(out.layout, c.to) << c.name;
    EXPECT_EQ(out.data, c.out_u8) << c.name;
  }
}

TEST(ImageModel, ConvertAddsOpaqueAlphaBytewiseAndKeepsHdrInHalfFloat) {
  // The two bytes of each sample differ, so swapped bytes or a detour through 8 bits would show.
  const std::uint16_t g[2] = {0x1234, 0xABCD};
  const Image gray = *Image::from_u16(2, 1, ChannelLayout::Gray, g);
  const Image ga = gray.convert(ChannelLayout::GrayA, SampleType::U16);
  std::uint16_t s[4];
  ASSERT_EQ(ga.data.size(), 8u);
  std::memcpy(s, ga.data.data(), 8);
  EXPECT_EQ(s[0], 0x1234);
  EXPECT_EQ(s[1], 0xFFFF);
  EXPECT_EQ(s[2], 0xABCD);
  EXPECT_EQ(s[3], 0xFFFF);

  // One value above 1, one beyond the half range and one negative: F16 keeps 3.5 and -1 and turns
  // 70000 into infinity, while U8 clamps them to 255, 255 and 0.
  const Image hdr = make_f32(ChannelLayout::Rgb, {3.5f, 70000.0f, -1.0f});
  const Image half = hdr.convert(ChannelLayout::Rgb, SampleType::F16);
  std::uint16_t h[3];
  std::memcpy(h, half.data.data(), 6);
  EXPECT_EQ(codecs::f16_to_f32(h[0]), 3.5f);
  EXPECT_EQ(h[1], 0x7C00);
  EXPECT_EQ(codecs::f16_to_f32(h[2]), -1.0f);
  EXPECT_EQ(hdr.convert(ChannelLayout::Rgb, SampleType::U8).data, (std::vector<std::uint8_t>{255, 255, 0}));
  EXPECT_FALSE(hdr.convert(ChannelLayout::Rgb, SampleType::U8).to_f32_samples());
  EXPECT_EQ(*hdr.to_f32_samples(), (std::vector<float>{3.5f, 70000.0f, -1.0f}));
}

TEST(ImageModel, ProfileIsKeptOnlyWithinAColourFamily) {
  Image rgb = make_f32(ChannelLayout::Rgb, {0.1f, 0.2f, 0.3f});
  // These bytes are no real ICC profile, so convert has to carry them along as they are.
  rgb.icc = std::vector<std::uint8_t>{1, 2, 3};
  rgb.metadata.text.emplace_back("k", "v");
  EXPECT_FALSE(rgb.convert(ChannelLayout::Gray, SampleType::U8).icc);
  const Image rgba = rgb.convert(ChannelLayout::Rgba, SampleType::U8);
  EXPECT_EQ(rgba.icc, rgb.icc);
  EXPECT_EQ(rgba.metadata, rgb.metadata);
}

// A PNG's gamma and chromaticities describe its colour: they stay with the image through a
// conversion within its colour family and through turning it upright, like its profile.
TEST(Image, FileGammaStaysThroughConversionAndOrientation) {
  Image im = *Image::from_raw(3, 2, ChannelLayout::Rgb, SampleType::U8, std::vector<std::uint8_t>(18, 7));
  im.file_gamma = 1.0;
  im.chromaticities = std::array<double, 8>{0.3, 0.3, 0.6, 0.3, 0.3, 0.6, 0.1, 0.1};
  const Image wide = im.convert(ChannelLayout::Rgba, SampleType::U16);
  EXPECT_EQ(wide.file_gamma, im.file_gamma);
  EXPECT_EQ(wide.chromaticities, im.chromaticities);
  // Gray leaves the RGB family, so the gamma must be dropped here.
  const Image gray = im.convert(ChannelLayout::Gray, SampleType::U8);
  EXPECT_FALSE(gray.file_gamma);
  // Orientation is applied to a copy, which keeps im intact for the comparisons below.
  const auto turned = Image(im).oriented(6);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->file_gamma, im.file_gamma);
  EXPECT_EQ(turned->chromaticities, im.chromaticities);
}

}  // namespace image_test
}  // namespace brevanto
