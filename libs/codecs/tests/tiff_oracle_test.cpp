// The TIFF reader against outside writers and readers: files of every sample kind written
// by ImageMagick and tiffcp, read by us and compared with what Pillow or ImageMagick read
// from the same file; the same files cut short at many lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/tiff/tiff.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace tiff_oracle_test {

using codecs::ChannelLayout;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;

constexpr const char* kTiffcp = "/usr/bin/tiffcp";

enum class Oracle { PillowRgba, PillowCmyk, Magick16, Error };

struct Case {
  const char* name;
  // Made from "base.png" (37 x 23 RGBA) by convert, or from an earlier case's file by tiffcp.
  std::vector<std::string> argv;  // "IN" and "OUT" are replaced by paths
  Oracle oracle;
  ChannelLayout layout;
  SampleType sample;
  int tolerance = 0;
  const char* error = "";
};

std::vector<Case> cases() {
  const auto C = [](std::vector<std::string> a) {
    std::vector<std::string> v = {ft::kConvert, "IN"};
    v.insert(v.end(), a.begin(), a.end());
    v.push_back("OUT");
    return v;
  };
  const auto T = [](const char* from, std::vector<std::string> a) {
    std::vector<std::string> v = {kTiffcp};
    v.insert(v.end(), a.begin(), a.end());
    v.push_back(std::string("@") + from);
    v.push_back("OUT");
    return v;
  };
  using L = ChannelLayout;
  using S = SampleType;
  return {
      {"rgb8", C({"-alpha", "off", "-compress", "none"}), Oracle::PillowRgba, L::Rgb, S::U8},
      {"rgb8_lzw", C({"-alpha", "off", "-compress", "lzw"}), Oracle::PillowRgba, L::Rgb, S::U8},
      {"rgb8_zip_predictor", C({"-alpha", "off", "-compress", "zip", "-define", "tiff:predictor=2"}), Oracle::PillowRgba, L::Rgb, S::U8},
      {"rgba8_packbits", C({"-compress", "rle"}), Oracle::PillowRgba, L::Rgba, S::U8},
      {"rgba8_associated", C({"-define", "tiff:alpha=associated", "-compress", "none"}), Oracle::PillowRgba, L::Rgba, S::U8, 2},
      {"rgb8_tiles", C({"-alpha", "off", "-define", "tiff:tile-geometry=16x16", "-compress", "lzw"}), Oracle::PillowRgba, L::Rgb, S::U8},
      {"rgb8_planar", C({"-alpha", "off", "-interlace", "plane"}), Oracle::PillowRgba, L::Rgb, S::U8},
      {"gray8", C({"-alpha", "off", "-colorspace", "gray", "-compress", "zip"}), Oracle::PillowRgba, L::Gray, S::U8},
      {"graya8", C({"-colorspace", "gray", "-type", "GrayscaleAlpha"}), Oracle::PillowRgba, L::GrayA, S::U8},
      {"bilevel", C({"-alpha", "off", "-monochrome"}), Oracle::PillowRgba, L::Gray, S::U8},
      {"palette", C({"-alpha", "off", "-colors", "16", "-type", "Palette", "-compress", "none"}), Oracle::PillowRgba, L::Rgb, S::U8},
      {"cmyk8", C({"-alpha", "off", "-colorspace", "CMYK"}), Oracle::PillowCmyk, L::Cmyk, S::U8},
      {"rgb16", C({"-alpha", "off", "-depth", "16", "-compress", "zip"}), Oracle::Magick16, L::Rgb, S::U16},
      {"rgba16_lzw", C({"-depth", "16", "-compress", "lzw"}), Oracle::Magick16, L::Rgba, S::U16},
      {"gray16", C({"-alpha", "off", "-colorspace", "gray", "-depth", "16"}), Oracle::Magick16, L::Gray, S::U16},
      {"rgb_f32", C({"-alpha", "off", "-define", "quantum:format=floating-point", "-depth", "32"}), Oracle::Magick16, L::Rgb, S::F32, 1},
      {"rgba_f16", C({"-define", "quantum:format=floating-point", "-depth", "16"}), Oracle::Magick16, L::Rgba, S::F16, 40},
      {"bigtiff", T("rgb8_lzw", {"-8"}), Oracle::PillowRgba, L::Rgb, S::U8},
      {"big_endian_strips", T("rgb16", {"-B", "-r", "3", "-c", "lzw:2"}), Oracle::Magick16, L::Rgb, S::U16},
      {"planar_tiles", T("rgba8_packbits", {"-p", "separate", "-t", "-w", "16", "-l", "16", "-c", "zip"}), Oracle::PillowRgba, L::Rgba, S::U8},
      {"bigtiff_tiles_be", T("gray16", {"-8", "-B", "-t", "-w", "32", "-l", "16"}), Oracle::Magick16, L::Gray, S::U16},
      {"jpeg_ycbcr", T("rgb8", {"-c", "jpeg"}), Oracle::Error, L::Rgb, S::U8, 0, "Tiff: colour type YCbCr(8)"},
  };
}

struct Made {
  std::filesystem::path path;
  Bytes bytes;
};

// Every case's file, written once per process; an empty map when the tools are missing.
const std::map<std::string, Made>& made() {
  static testing::TempDir dir;
  static const std::map<std::string, Made> all = [] {
    std::map<std::string, Made> out;
    if (!ft::have(ft::kPython) || !ft::have(ft::kConvert) || !ft::have(kTiffcp)) return out;
    const auto base = dir.path / "base.png";
    if (!ft::py({"base", base.string()})) return out;
    for (const Case& c : cases()) {
      std::vector<std::string> argv = c.argv;
      const auto path = dir.path / (std::string(c.name) + ".tif");
      for (std::string& a : argv) {
        if (a == "IN") a = base.string();
        else if (a == "OUT") a = path.string();
        else if (a.starts_with("@")) a = (dir.path / (a.substr(1) + ".tif")).string();
      }
      if (!ft::run(argv)) continue;
      out[c.name] = {path, ft::read_file(path)};
    }
    return out;
  }();
  return all;
}

// Our image as 16-bit RGBA (for comparison with ImageMagick's).
std::vector<std::uint16_t> rgba16(const codecs::Image& img) {
  const codecs::Image c = img.convert(ChannelLayout::Rgba, SampleType::U16);
  std::vector<std::uint16_t> v(c.data.size() / 2);
  std::memcpy(v.data(), c.data.data(), c.data.size());
  return v;
}

class TiffOracle : public ::testing::TestWithParam<Case> {};

TEST_P(TiffOracle, ReadsAsTheOutsideReaderDoes) {
  const Case& c = GetParam();
  const auto it = made().find(c.name);
  if (it == made().end()) GTEST_SKIP() << "ImageMagick, tiffcp or Pillow could not write the file";
  const auto ours = codecs::decode(it->second.bytes);
  if (c.oracle == Oracle::Error) {
    ASSERT_FALSE(ours);
    EXPECT_EQ(ours.error().message(), c.error);
    return;
  }
  ASSERT_TRUE(ours) << ours.error().message();
  EXPECT_EQ(ours->width, 37u);
  EXPECT_EQ(ours->height, 23u);
  EXPECT_EQ(ours->layout, c.layout);
  EXPECT_EQ(ours->sample, c.sample);
  EXPECT_TRUE(ours->warnings.empty());
  std::size_t off = 0;
  int worst = 0;
  if (c.oracle == Oracle::Magick16) {
    const auto theirs = ft::magick_rgba16(it->second.path);
    ASSERT_TRUE(theirs);
    const auto mine = rgba16(*ours);
    ASSERT_EQ(theirs->bytes.size(), mine.size() * 2);
    for (std::size_t i = 0; i < mine.size(); ++i) {
      std::uint16_t t;
      std::memcpy(&t, theirs->bytes.data() + 2 * i, 2);
      const int d = std::abs(int{t} - int{mine[i]});
      if (d > worst) {
        worst = d;
        off = i;
      }
    }
  } else {
    const auto theirs = ft::pillow_dump(it->second.path, c.oracle == Oracle::PillowCmyk ? "CMYK" : "RGBA");
    ASSERT_TRUE(theirs);
    const Bytes mine = c.oracle == Oracle::PillowCmyk ? ours->data : ours->to_rgba8();
    ASSERT_EQ(theirs->bytes.size(), mine.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
      const int d = std::abs(int{theirs->bytes[i]} - int{mine[i]});
      if (d > worst) {
        worst = d;
        off = i;
      }
    }
  }
  EXPECT_LE(worst, c.tolerance) << "largest difference at sample " << off;
}

INSTANTIATE_TEST_SUITE_P(Kinds, TiffOracle, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every file cut short at many lengths: an image (with the data-ends-early warning when
// strips were lost) or an error, never a crash.
TEST(TiffOracleHostile, TruncatedFilesGiveErrorsOrWarnings) {
  if (made().empty()) GTEST_SKIP() << "ImageMagick, tiffcp or Pillow are needed";
  std::size_t warned = 0, failed = 0;
  for (const auto& [name, m] : made()) {
    for (std::size_t cut = 0; cut < m.bytes.size(); cut += 1 + m.bytes.size() / 97) {
      const Bytes part(m.bytes.begin(), m.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      const auto r = codecs::decode(part);
      if (!r) {
        ++failed;
        EXPECT_FALSE(r.error().message().empty());
      } else if (!r->warnings.empty()) {
        ++warned;
      }
      (void)codecs::tiff::fuzz_pages(part);
    }
  }
  // The writers put the directory after the strips, so most cuts lose it.
  EXPECT_GT(failed, 0u);
  RecordProperty("warned", static_cast<int>(warned));
}

}  // namespace tiff_oracle_test
}  // namespace brevanto
