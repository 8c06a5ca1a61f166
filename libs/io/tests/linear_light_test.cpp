// OpenEXR and Radiance HDR files hold scene-linear values. Opened, they are tagged linear;
// saved again as Radiance HDR they give back their values, and saved in a display format
// they are encoded as sRGB (checked against the sRGB formula, computed here).
#include <gtest/gtest.h>

#include <OpenEXR/ImfRgbaFile.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "base/testing/temp_dir.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "codecs/decode.hpp"
#include "io/export.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace linear_light_test {

using Bytes = std::vector<std::uint8_t>;
constexpr int kW = 16, kH = 4;

// Scene-linear values: a ramp over the mid-tones and shadows, 18 % grey, and values above 1.
float value_at(int x, int y, int c) {
  if (y == 3) return x < 8 ? 0.18f : 2.0f + 0.5f * c;
  return std::pow(static_cast<float>(x + 1) / kW, 1.0f + y) * (1.0f - 0.2f * c);
}

Bytes exr_of_values() {
  testing::TempDir dir;
  const std::string path = (dir.path / "linear.exr").string();
  {
    std::vector<Imf::Rgba> px;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) px.emplace_back(value_at(x, y, 0), value_at(x, y, 1), value_at(x, y, 2), 1.0f);
    Imf::RgbaOutputFile out(path.c_str(), kW, kH, Imf::WRITE_RGB);
    out.setFrameBuffer(px.data(), 1, kW);
    out.writePixels(kH);
  }
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The value as the half float the EXR stores.
float stored(float v) { return static_cast<float>(half(v)); }

float sample(const codecs::Image& img, int x, int y, int c) {
  float v;
  std::memcpy(&v, img.data.data() + ((static_cast<std::size_t>(y) * img.width + x) * codecs::channels(img.layout) + c) * 4, 4);
  return v;
}

// The sRGB encoding of a linear value: the standard piecewise curve, clamped to 0..1.
double srgb(float linear) {
  const double v = std::clamp(static_cast<double>(linear), 0.0, 1.0);
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

io::ImportResult opened(const char* name, const Bytes& bytes) {
  auto r = io::import(name, bytes, io::ImportOptions{100, io::interrupt::never()});
  EXPECT_TRUE(r) << r.error().message();
  return std::move(*r);
}

TEST(LinearLight, OpenedFilesAreTaggedLinear) {
  const Bytes linear_rgb = *builtin::profile(builtin::Builtin::LinearSrgb).to_bytes();
  const auto exr = opened("a.exr", exr_of_values());
  ASSERT_TRUE(exr.document.icc_profile);
  EXPECT_EQ(*exr.document.icc_profile, linear_rgb);
  const auto hdr_bytes = io::export_(exr.document, "a.hdr", {});
  ASSERT_TRUE(hdr_bytes) << hdr_bytes.error().message();
  const auto hdr = opened("a.hdr", hdr_bytes->bytes);
  ASSERT_TRUE(hdr.document.icc_profile);
  EXPECT_EQ(*hdr.document.icc_profile, linear_rgb);
}

// Open the EXR, save as HDR: the HDR's values are the EXR's within RGBE precision (each
// pixel's components share an exponent and keep 8-bit mantissas, so a component is exact
// to 1/128 of the pixel's largest one); save that HDR's document as HDR again: the same.
TEST(LinearLight, OpenThenSaveAsRadianceHdrKeepsTheValues) {
  const auto exr = opened("a.exr", exr_of_values());
  const auto first = io::export_(exr.document, "a.hdr", {});
  ASSERT_TRUE(first) << first.error().message();
  const auto hdr = codecs::decode(first->bytes);
  ASSERT_TRUE(hdr) << hdr.error().message();
  ASSERT_EQ(hdr->width, static_cast<std::uint32_t>(kW));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float most = 0;
      for (int c = 0; c < 3; ++c) most = std::max(most, stored(value_at(x, y, c)));
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(sample(*hdr, x, y, c), stored(value_at(x, y, c)), most / 128 + 1e-6f) << x << "," << y << "," << c;
    }
  const auto again = io::export_(opened("b.hdr", first->bytes).document, "b.hdr", {});
  ASSERT_TRUE(again) << again.error().message();
  const auto hdr2 = codecs::decode(again->bytes);
  ASSERT_TRUE(hdr2);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float most = 0;
      for (int c = 0; c < 3; ++c) most = std::max(most, sample(*hdr, x, y, c));
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(sample(*hdr2, x, y, c), sample(*hdr, x, y, c), most / 128 + 1e-6f);
    }
}

// Display formats: every sample (8-bit, or 16-bit for PNG) within 1/255 of the sRGB
// encoding of the EXR's value (values above 1 clip to full scale).
TEST(LinearLight, DisplayExportsAreSrgbEncoded) {
  const auto exr = opened("a.exr", exr_of_values());
  for (const char* target : {"a.png", "a.bmp", "a.tga", "a.webp"}) {
    SCOPED_TRACE(target);
    const auto out = io::export_(exr.document, target, {});
    ASSERT_TRUE(out) << out.error().message();
    const auto img = codecs::decode(out->bytes);
    ASSERT_TRUE(img) << img.error().message();
    ASSERT_TRUE(img->sample == codecs::SampleType::U8 || img->sample == codecs::SampleType::U16);
    EXPECT_FALSE(img->icc) << "a display export keeps no linear profile";
    const unsigned ch = codecs::channels(img->layout);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        for (int c = 0; c < 3; ++c) {
          const std::size_t i = (static_cast<std::size_t>(y) * kW + x) * ch + c;
          double got = 0;
          if (img->sample == codecs::SampleType::U8) {
            got = img->data[i] / 255.0;
          } else {
            std::uint16_t v;
            std::memcpy(&v, img->data.data() + i * 2, 2);
            got = v / 65535.0;
          }
          EXPECT_NEAR(got, srgb(stored(value_at(x, y, c))), 1.0 / 255) << x << "," << y << "," << c;
        }
  }
}

}  // namespace linear_light_test
}  // namespace brevanto
