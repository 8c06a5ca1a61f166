// OpenEXR writing: the header holds only the required attributes, the channels in name
// order with pLinear for A alone, samples bit for bit under every lossless compression.
// OpenEXR's own reader and its exrheader tool read the files back independently.
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <regex>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "codecs/exr/exr.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace exr_write_test {

using codecs::ChannelLayout;
using codecs::Format;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;
constexpr const char* kExrHeader = "/usr/bin/exrheader";

// A w x h image whose samples are distinct, with negative, infinite and NaN floats (and
// their half counterparts) among them.
codecs::Image picture(std::uint32_t w, std::uint32_t h, ChannelLayout l, SampleType s) {
  const std::size_t n = std::size_t{w} * h * codecs::channels(l);
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i) * 0.125f - 3.0f;
  const float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), -0.0f, -65504.0f, 1e-30f};
  for (std::size_t k = 0; k < std::size(special) && k * 7 < n; ++k) v[k * 7] = special[k];
  if (s == SampleType::F32) return *codecs::Image::from_f32(w, h, l, v);
  std::vector<std::uint16_t> bits(n);
  for (std::size_t i = 0; i < n; ++i) bits[i] = codecs::f32_to_f16(v[i]);
  if (n > 3) bits[3] = 0x7E01;  // a NaN with a payload
  return *codecs::Image::from_f16(w, h, l, bits);
}

struct Read {
  std::vector<std::string> attributes;  // header order (OpenEXR's map: name order)
  std::vector<std::string> channels;
  std::vector<bool> linear;
  std::vector<Imf::PixelType> types;
  int compression = -1;
  int width = 0, height = 0;
  std::vector<std::vector<std::uint8_t>> planes;  // in channel-list order
};

// OpenEXR's reading of a file.
Read read_back(const Bytes& file) {
  testing::TempDir dir;
  const auto path = dir.path / "a.exr";
  ft::write_file(path, file);
  Imf::InputFile in(path.c_str());
  const Imf::Header& h = in.header();
  Read r;
  for (auto it = h.begin(); it != h.end(); ++it) r.attributes.emplace_back(it.name());
  r.compression = h.compression();
  const auto dw = h.dataWindow();
  r.width = dw.max.x - dw.min.x + 1;
  r.height = dw.max.y - dw.min.y + 1;
  Imf::FrameBuffer fb;
  for (auto it = h.channels().begin(); it != h.channels().end(); ++it) {
    r.channels.emplace_back(it.name());
    r.linear.push_back(it.channel().pLinear);
    r.types.push_back(it.channel().type);
  }
  r.planes.resize(r.channels.size());
  for (std::size_t c = 0; c < r.channels.size(); ++c) {
    const std::size_t sz = r.types[c] == Imf::HALF ? 2 : 4;
    r.planes[c].resize(std::size_t(r.width) * r.height * sz);
    fb.insert(r.channels[c], Imf::Slice(r.types[c], reinterpret_cast<char*>(r.planes[c].data()), sz, sz * r.width));
  }
  in.setFrameBuffer(fb);
  in.readPixels(dw.min.y, dw.max.y);
  return r;
}

const std::vector<std::string> kRequired = {"channels",         "compression",        "dataWindow",        "displayWindow",
                                            "lineOrder",        "pixelAspectRatio",   "screenWindowCenter", "screenWindowWidth"};

TEST(ExrWrite, ChannelsAndAttributesPerLayout) {
  struct Case {
    ChannelLayout layout;
    std::vector<std::string> names;  // file order
    std::vector<std::size_t> from;   // the image channel each file channel holds
  };
  const Case cases[] = {
      {ChannelLayout::Gray, {"Y"}, {0}},
      {ChannelLayout::GrayA, {"A", "Y"}, {1, 0}},
      {ChannelLayout::Rgb, {"B", "G", "R"}, {2, 1, 0}},
      {ChannelLayout::Rgba, {"A", "B", "G", "R"}, {3, 2, 1, 0}},
  };
  for (const Case& c : cases)
    for (const SampleType s : {SampleType::F16, SampleType::F32}) {
      const codecs::Image im = picture(5, 3, c.layout, s);
      const auto file = codecs::exr::encode(im, s, c.layout, 3);
      ASSERT_TRUE(file) << file.error().message();
      const Read r = read_back(*file);
      EXPECT_EQ(r.attributes, kRequired);
      EXPECT_EQ(r.channels, c.names);
      EXPECT_EQ(r.compression, 3);
      EXPECT_EQ(r.width, 5);
      EXPECT_EQ(r.height, 3);
      const std::size_t n = codecs::channels(c.layout), sz = codecs::bytes_per_sample(s);
      for (std::size_t k = 0; k < r.channels.size(); ++k) {
        EXPECT_EQ(r.linear[k], r.channels[k] == "A") << r.channels[k];
        EXPECT_EQ(r.types[k], s == SampleType::F16 ? Imf::HALF : Imf::FLOAT);
        for (std::size_t p = 0; p < 15; ++p)
          ASSERT_EQ(std::memcmp(&r.planes[k][p * sz], &im.data[(p * n + c.from[k]) * sz], sz), 0) << r.channels[k] << " " << p;
      }
    }
}

// Every lossless compression gives back the very bits, NaN payloads, infinities and
// negative zero included, both through OpenEXR's reader and through ours.
TEST(ExrWrite, LosslessCompressionsReadBackBitForBit) {
  for (const std::uint8_t compression : {0, 1, 2, 3, 4})
    for (const SampleType s : {SampleType::F16, SampleType::F32}) {
      const codecs::Image im = picture(37, 41, ChannelLayout::Rgba, s);
      const auto file = codecs::exr::encode(im, s, ChannelLayout::Rgba, compression);
      ASSERT_TRUE(file) << file.error().message();
      const Read r = read_back(*file);
      EXPECT_EQ(r.compression, compression);
      const std::size_t sz = codecs::bytes_per_sample(s);
      const std::size_t from[] = {3, 2, 1, 0};
      for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t p = 0; p < 37 * 41; ++p)
          ASSERT_EQ(std::memcmp(&r.planes[k][p * sz], &im.data[(p * 4 + from[k]) * sz], sz), 0)
              << int(compression) << " " << r.channels[k] << " " << p;
      const auto back = codecs::decode_with(*file, {});
      ASSERT_TRUE(back) << back.error().message();
      EXPECT_EQ(back->layout, ChannelLayout::Rgba);
      EXPECT_EQ(back->sample, s);
      EXPECT_EQ(back->data, im.data) << int(compression);
    }
}

// A 2 x 1 Rgba half image: channels A, B, G, R, ZIP, one chunk, read back bit for bit.
TEST(ExrWrite, TwoPixelHalfImageIsOneZipChunk) {
  const codecs::Image im = picture(2, 1, ChannelLayout::Rgba, SampleType::F16);
  const auto file = codecs::encode(im, Format::OpenExr, {});
  ASSERT_TRUE(file) << file.error().message();
  const Read r = read_back(*file);
  EXPECT_EQ(r.channels, (std::vector<std::string>{"A", "B", "G", "R"}));
  EXPECT_EQ(r.compression, 3);
  const auto parts = codecs::exr_info(*file, {});
  ASSERT_TRUE(parts) << parts.error().message();
  ASSERT_EQ(parts->size(), 1u);
  EXPECT_FALSE((*parts)[0].name.has_value());
  // Magic, version 2 with no flags; the offset table has one entry, right after the header.
  EXPECT_EQ((std::vector<std::uint8_t>(file->begin(), file->begin() + 8)),
            (std::vector<std::uint8_t>{0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0}));
  const auto back = codecs::decode_with(*file, {});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, im.data);
}

// Through the registry: integers become FLOAT, CMYK becomes RGB(A), and neither the ICC
// profile nor the XMP packet reaches the file.
TEST(ExrWrite, RegistryPlanAndDroppedMetadata) {
  codecs::Image u8 = *codecs::Image::from_raw(2, 2, ChannelLayout::Rgb, SampleType::U8, Bytes(12, 200));
  u8.icc = Bytes(300, 1);
  u8.metadata.xmp = "<x:xmpmeta/>";
  u8.metadata.text.emplace_back("Title", "t");
  const auto a = codecs::encode(u8, Format::OpenExr, {});
  ASSERT_TRUE(a) << a.error().message();
  const Read ra = read_back(*a);
  EXPECT_EQ(ra.channels, (std::vector<std::string>{"B", "G", "R"}));
  EXPECT_EQ(ra.types, (std::vector<Imf::PixelType>{Imf::FLOAT, Imf::FLOAT, Imf::FLOAT}));
  EXPECT_EQ(ra.attributes, kRequired);
  float v;
  std::memcpy(&v, ra.planes[0].data(), 4);
  EXPECT_FLOAT_EQ(v, 200.0f / 255.0f);
  const codecs::Image cmyka = *codecs::Image::from_raw(1, 1, ChannelLayout::CmykA, SampleType::U16, Bytes(10, 0));
  const auto b = codecs::encode(cmyka, Format::OpenExr, {});
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(read_back(*b).channels, (std::vector<std::string>{"A", "B", "G", "R"}));
}

TEST(ExrWrite, Refusals) {
  const codecs::Image im = picture(2, 2, ChannelLayout::Rgb, SampleType::F32);
  struct Case {
    SampleType s;
    ChannelLayout l;
    std::uint8_t compression;
    const char* want;
  };
  const Case cases[] = {
      {SampleType::F32, ChannelLayout::Cmyk, 3, "OpenExr: encode failed: unsupported layout Cmyk"},
      {SampleType::F32, ChannelLayout::CmykA, 3, "OpenExr: encode failed: unsupported layout CmykA"},
      {SampleType::U16, ChannelLayout::Rgb, 3, "OpenExr: encode failed: unsupported sample U16"},
      {SampleType::U8, ChannelLayout::Rgb, 3, "OpenExr: encode failed: unsupported sample U8"},
      {SampleType::F32, ChannelLayout::Rgb, 200, "OpenExr: encode failed: unknown compression 200"},
  };
  for (const Case& c : cases) {
    const auto r = codecs::exr::encode(im, c.s, c.l, c.compression);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
}

// exrheader lists exactly the required attributes and the channels in name order.
TEST(ExrWrite, ExrHeaderShowsOnlyTheListedAttributes) {
  if (!ft::have(kExrHeader)) BREVANTO_TOOL_MISSING() << "exrheader is missing (openexr)";
  testing::TempDir dir;
  const auto path = dir.path / "a.exr";
  const auto file = codecs::exr::encode(picture(4, 2, ChannelLayout::GrayA, SampleType::F16), SampleType::F16,
                                        ChannelLayout::GrayA, 4);
  ASSERT_TRUE(file);
  ft::write_file(path, *file);
  const auto run = testing::run_tool({kExrHeader, path.string()}, {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(run.status, 0);
  std::vector<std::string> attributes;
  const std::regex attribute(R"(^(\w+) \(type \w+\))");
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    if (std::smatch m; std::regex_search(line, m, attribute)) attributes.push_back(m[1]);
  // exrheader reads through OpenEXR's multi-part reader, which gives a single-part file
  // that has no "type" attribute the one its version field implies; the file holds none.
  std::erase(attributes, "type");
  EXPECT_EQ(attributes, kRequired) << run.out;
  const std::string_view type_attribute("type\0string", 12);
  EXPECT_EQ(std::search(file->begin(), file->end(), type_attribute.begin(), type_attribute.end()), file->end());
  EXPECT_NE(run.out.find("A, 16-bit floating-point, sampling 1 1, plinear"), std::string::npos) << run.out;
  const auto y = run.out.find("Y, 16-bit floating-point, sampling 1 1");
  ASSERT_NE(y, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("plinear", y), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("piz"), std::string::npos) << run.out;
}

}  // namespace exr_write_test
}  // namespace brevanto
