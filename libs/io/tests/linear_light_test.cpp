// OpenEXR and Radiance HDR files hold scene-linear values. Opened, they are tagged linear;
// saved again as Radiance HDR they give back their values, and saved in a display format
// they are encoded as sRGB (checked against the sRGB formula, computed here).
#include <gtest/gtest.h>

#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfRgba.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "base/testing/temp_dir.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "codecs/decode.hpp"
#include "doc/model/layer.hpp"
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

// An 8- or 16-bit document already in linear light (as a PNG with gAMA 1.0 opens) is not
// converted before an EXR is written, and its partly transparent pixels are written
// premultiplied all the same (OpenEXR's own reader sees colour times alpha), so that a
// save and reopen gives back every pixel.
TEST(LinearLight, LinearIntegerDocumentsKeepTheirPixelsThroughExr) {
  constexpr std::int32_t W = 6, H = 2;
  const float alphas[W] = {1.0f, 0.8f, 0.6f, 0.5f, 0.2f, 0.0f};
  struct Case {
    const char* what;
    SampleType depth;
    ColorMode mode;
    const profile::Profile& profile;
  };
  const Case cases[] = {
      {"8-bit linear sRGB", SampleType::U8, ColorMode::Rgb, builtin::profile(builtin::Builtin::LinearSrgb)},
      {"16-bit linear sRGB", SampleType::U16, ColorMode::Rgb, builtin::profile(builtin::Builtin::LinearSrgb)},
      {"8-bit linear grey", SampleType::U8, ColorMode::Grayscale, builtin::linear_gray()},
      {"16-bit linear grey", SampleType::U16, ColorMode::Grayscale, builtin::linear_gray()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document d = Document::create("l", W, H, c.mode, c.depth);
    d.icc_profile = std::make_shared<const std::vector<std::uint8_t>>(*c.profile.to_bytes());
    const std::size_t n = c.mode == ColorMode::Rgb ? 4 : 2;
    std::vector<float> px;
    for (std::int32_t y = 0; y < H; ++y)
      for (std::int32_t x = 0; x < W; ++x) {
        for (std::size_t k = 0; k + 1 < n; ++k) px.push_back(0.3f + 0.1f * static_cast<float>(k) + 0.2f * static_cast<float>(y));
        px.push_back(alphas[x]);
      }
    Surface s(PixelFormat{c.mode, c.depth, true});
    s.write_region(Rect{0, 0, W, H}, px);
    const std::vector<float> want = s.read_region(Rect{0, 0, W, H});
    d.layers.push_back(Layer::create("L", LayerContent(std::move(s))));

    const auto out = io::export_(d, "a.exr", {});
    ASSERT_TRUE(out) << out.error().message();
    const auto back = opened("a.exr", out->bytes);
    ASSERT_EQ(back.document.layers.size(), 1u);
    const Surface& got = back.document.layers[0].content.get<LayerContent::Raster>();
    ASSERT_EQ(got.channels(), n);
    const std::vector<float> values = got.read_region(Rect{0, 0, W, H});
    ASSERT_EQ(values.size(), want.size());
    for (std::size_t i = 0; i < want.size(); i += n) {
      EXPECT_NEAR(values[i + n - 1], want[i + n - 1], 1e-6f) << "alpha of pixel " << i / n;
      if (want[i + n - 1] > 0.0f)
        for (std::size_t k = 0; k + 1 < n; ++k) EXPECT_NEAR(values[i + k], want[i + k], 1e-6f) << "pixel " << i / n;
    }

    // OpenEXR's reader: colour times alpha, within half precision (it reads halves).
    testing::TempDir dir;
    const std::string path = (dir.path / "a.exr").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out->bytes.data()), static_cast<std::streamsize>(out->bytes.size()));
    Imf::RgbaInputFile in(path.c_str());
    std::vector<Imf::Rgba> read(static_cast<std::size_t>(W * H));
    in.setFrameBuffer(read.data(), 1, W);
    in.readPixels(0, H - 1);
    for (std::size_t p = 0; p < read.size(); ++p) {
      const float a = want[p * n + n - 1];
      EXPECT_NEAR(static_cast<float>(read[p].a), a, 1e-3f);
      EXPECT_NEAR(static_cast<float>(read[p].r), want[p * n] * a, 1e-3f) << "pixel " << p;
    }
  }
}

}  // namespace linear_light_test
}  // namespace brevanto
