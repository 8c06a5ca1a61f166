// HEIF stills written by libheif's own heif-enc at test time (8-bit, 8-bit with alpha,
// 10-bit with alpha, grid images, a JPEG with an EXIF orientation) decoded against Pillow's reading of the
// source; image sequences and damaged files refused with their sentences.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/heif/heif.hpp"
#include "codecs/orientation.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace heif_test {

using codecs::ChannelLayout;
using codecs::Format;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;
namespace heif = codecs::heif;

constexpr const char* kHeifEnc = "/usr/bin/heif-enc";

struct Fixtures {
  ft::Raw source;            // Pillow's RGBA reading of the 37 x 23 source picture
  std::map<std::string, Bytes> files;
};

// Written once per process: "rgb8", "rgba8", "rgba10" (lossless, 4:4:4), "rotated" (a JPEG
// with EXIF orientation 6 through heif-enc), "even" (32 x 16).
const Fixtures* fixtures() {
  static const std::optional<Fixtures> made = []() -> std::optional<Fixtures> {
    if (!ft::have(kHeifEnc) || !ft::have(ft::kPython) || !ft::have(ft::kConvert)) return std::nullopt;
    testing::TempDir dir;
    auto p = [&](const char* n) { return (dir.path / n).string(); };
    if (!ft::py({"base", p("base.png")})) return std::nullopt;
    const std::vector<std::string> lossless = {"-L", "-p", "chroma=444"};
    auto enc = [&](std::vector<std::string> extra, const std::string& in, const std::string& out) {
      std::vector<std::string> argv = {kHeifEnc};
      argv.insert(argv.end(), extra.begin(), extra.end());
      argv.insert(argv.end(), {in, "-o", out});
      return ft::run(argv);
    };
    auto with = [&](std::vector<std::string> a, std::initializer_list<std::string> b) {
      a.insert(a.end(), b);
      return a;
    };
    Fixtures f;
    const bool ok = ft::run({ft::kConvert, p("base.png"), "PNG64:" + p("base16.png")}) &&
                    enc(with(lossless, {"--no-alpha"}), p("base.png"), p("rgb8.heic")) &&
                    enc(lossless, p("base.png"), p("rgba8.heic")) &&
                    enc(with(lossless, {"-b", "10"}), p("base16.png"), p("rgba10.heic")) &&
                    ft::py({"jpeg", p("rot.jpg"), "orientation=6", "quality=95"}) &&
                    enc({"-q", "95"}, p("rot.jpg"), p("rotated.heic")) &&
                    ft::run({ft::kConvert, p("base.png"), "-crop", "32x16+0+0", "+repage", p("even.png")}) &&
                    enc(lossless, p("even.png"), p("even.heic"));
    if (!ok) return std::nullopt;
    for (const char* n : {"rgb8", "rgba8", "rgba10", "rotated", "even"})
      f.files[n] = ft::read_file(dir.path / (std::string(n) + ".heic"));
    auto src = ft::pillow_dump(p("base.png"), "RGBA");
    if (!src) return std::nullopt;
    f.source = std::move(*src);
    return f;
  }();
  return made ? &*made : nullptr;
}

#define NEED_FIXTURES()                                                        \
  const Fixtures* fx = fixtures();                                            \
  if (fx == nullptr) GTEST_SKIP() << "heif-enc, ImageMagick or Pillow missing"

// The file's primary item is a grid (an 'infe' of type "grid" named by 'pitm').
bool primary_is_grid(const Bytes& b) {
  const std::string s(b.begin(), b.end());
  const std::size_t pitm = s.find("pitm");
  if (pitm == std::string::npos || pitm + 10 > s.size()) return false;
  const std::uint16_t id = static_cast<std::uint16_t>((std::uint8_t(s[pitm + 8]) << 8) | std::uint8_t(s[pitm + 9]));
  for (std::size_t at = s.find("infe"); at != std::string::npos; at = s.find("infe", at + 4)) {
    if (at + 16 > s.size() || s[at + 4] != 2) continue;  // version 2: 16-bit item id, then type at +12
    const std::uint16_t item = static_cast<std::uint16_t>((std::uint8_t(s[at + 8]) << 8) | std::uint8_t(s[at + 9]));
    if (item == id) return s.compare(at + 12, 4, "grid") == 0;
  }
  return false;
}

TEST(HeifDecode, HeifEncFilesDecodeWithinTheCodecsError) {
  NEED_FIXTURES();
  struct Case { const char* name; ChannelLayout layout; SampleType sample; int tolerance; };
  // Lossless coding of YCbCr 4:4:4: the only error is the RGB to YCbCr rounding.
  const Case cases[] = {
      {"rgb8", ChannelLayout::Rgb, SampleType::U8, 3},
      {"rgba8", ChannelLayout::Rgba, SampleType::U8, 3},
      {"rgba10", ChannelLayout::Rgba, SampleType::U16, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes& file = fx->files.at(c.name);
    EXPECT_EQ(codecs::detect(file), Format::Heif);
    const auto probe = heif::probe(file);
    ASSERT_TRUE(probe.has_value()) << probe.error().text;
    EXPECT_EQ(probe->has_alpha, c.layout == ChannelLayout::Rgba);
    EXPECT_EQ(probe->high_depth, c.sample == SampleType::U16);
    const auto img = codecs::decode(file);
    ASSERT_TRUE(img.has_value()) << img.error().message();
    ASSERT_EQ(img->width, 37u);
    ASSERT_EQ(img->height, 23u);
    ASSERT_EQ(img->layout, c.layout);
    ASSERT_EQ(img->sample, c.sample);
    const unsigned ch = codecs::channels(c.layout);
    int worst = 0, worst_alpha = 0;
    for (std::size_t px = 0; px < std::size_t{37} * 23; ++px) {
      for (unsigned k = 0; k < ch; ++k) {
        const int want = fx->source.bytes[px * 4 + k];
        int got;
        if (c.sample == SampleType::U16) {
          std::uint16_t v;
          std::memcpy(&v, img->data.data() + (px * ch + k) * 2, 2);
          got = (v + 128) / 257;  // back to 8 bits
        } else {
          got = img->data[px * ch + k];
        }
        (k == 3 ? worst_alpha : worst) = std::max(k == 3 ? worst_alpha : worst, std::abs(got - want));
      }
    }
    EXPECT_LE(worst, c.tolerance);
    EXPECT_LE(worst_alpha, 1) << "alpha is coded losslessly as its own plane";
  }
}

TEST(HeifDecode, GridImagesAreAssembled) {
  NEED_FIXTURES();
  // heif-enc stores a picture of odd size as a grid of coded tiles cut to 37 x 23.
  const Bytes& grid = fx->files.at("rgba8");
  ASSERT_TRUE(primary_is_grid(grid)) << "heif-enc no longer writes this picture as a grid";
  const auto probe = heif::probe(grid);
  ASSERT_TRUE(probe.has_value()) << probe.error().text;
  EXPECT_EQ(probe->width, 37u);
  EXPECT_EQ(probe->height, 23u);
  const auto img = heif::decode(grid, {});
  ASSERT_TRUE(img.has_value()) << img.error().text;
  EXPECT_EQ(img->pixels.size(), std::size_t{37} * 23 * 4);
  EXPECT_EQ(img->width, 37u);
  // A grid descriptor claiming a far larger canvas than the image declares is refused
  // before libheif allocates that canvas.
  Bytes huge = grid;
  const std::string s(huge.begin(), huge.end());
  const std::size_t idat = s.find("idat");
  ASSERT_NE(idat, std::string::npos);
  ASSERT_EQ(huge[idat + 5] & 1, 0) << "16-bit descriptor fields expected";
  for (const std::size_t at : {idat + 8, idat + 10}) huge[at] = huge[at + 1] = 0x7F;
  const auto refused = heif::decode(huge, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(heif::err(refused.error()).message(),
            "Heif: malformed data: the grid's size 32639x32639 differs from the image's declared size 37x23");
  const auto even = codecs::decode(fx->files.at("even"));
  ASSERT_TRUE(even.has_value()) << even.error().message();
  EXPECT_EQ(even->width, 32u);
  EXPECT_EQ(even->height, 16u);
}

// heif-enc keeps the JPEG's EXIF orientation 6 and writes no rotation property: the
// pixels stay as coded (HEIF's own transforms decide) and the EXIF block is made upright
// so that nothing turns them again; with keep_orientation the block stays as stored.
TEST(HeifDecode, ExifOrientationFollowsThePixels) {
  NEED_FIXTURES();
  const Bytes& file = fx->files.at("rotated");
  const auto probe = heif::probe(file);
  ASSERT_TRUE(probe.has_value()) << probe.error().text;
  EXPECT_EQ(probe->stored_width, 37u);
  EXPECT_EQ(probe->stored_height, 23u);
  EXPECT_EQ(probe->width, 37u);
  EXPECT_EQ(probe->height, 23u);
  const auto raw = heif::decode(file, {});
  ASSERT_TRUE(raw.has_value()) << raw.error().text;
  ASSERT_TRUE(raw->exif.has_value());
  EXPECT_EQ(codecs::exif_orientation(*raw->exif), 6) << "the block starts at its TIFF header";
  const auto turned = codecs::decode(file);
  ASSERT_TRUE(turned.has_value()) << turned.error().message();
  EXPECT_EQ(turned->width, 37u);
  EXPECT_EQ(turned->height, 23u);
  ASSERT_TRUE(turned->metadata.exif.has_value());
  EXPECT_EQ(codecs::exif_orientation(*turned->metadata.exif), 1);
  codecs::Limits keep;
  keep.keep_orientation = true;
  const auto stored = codecs::decode_with(file, keep);
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  ASSERT_TRUE(stored->metadata.exif.has_value());
  EXPECT_EQ(codecs::exif_orientation(*stored->metadata.exif), 6);
  EXPECT_EQ(stored->data, turned->data);
}

TEST(HeifDecode, PixelLimitRefusesBeforeDecoding) {
  NEED_FIXTURES();
  const Bytes& file = fx->files.at("rgb8");
  const auto direct = heif::decode(file, {100, true});
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error().kind, heif::HeifError::Kind::Limit);
  EXPECT_EQ(heif::err(direct.error()).message(), "limit exceeded: image of 37x23 pixels exceeds the limit of 100 pixels");
  codecs::Limits small;
  small.max_pixels = 850;
  const auto routed = codecs::decode_with(file, small);
  ASSERT_FALSE(routed.has_value());
  EXPECT_EQ(routed.error().message(), "limit exceeded: 851 pixels exceed max 850");
  small.max_pixels = 851;
  EXPECT_TRUE(codecs::decode_with(file, small).has_value());
}

Bytes box(const char* type, const Bytes& payload) {
  const std::uint32_t n = static_cast<std::uint32_t>(payload.size() + 8);
  Bytes b = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
             static_cast<std::uint8_t>(n)};
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

TEST(HeifDecode, RefusalsAndDamageGiveTheirMessages) {
  // A sequence: brands msf1/heic, a movie box and no 'meta'.
  Bytes seq = box("ftyp", {'m', 's', 'f', '1', 0, 0, 0, 0, 'm', 's', 'f', '1', 'h', 'e', 'i', 'c'});
  const Bytes moov = box("moov", box("mvhd", Bytes(100, 0)));
  seq.insert(seq.end(), moov.begin(), moov.end());
  ASSERT_EQ(codecs::detect(seq), Format::Heif);
  const auto p = heif::probe(seq);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error(), (heif::HeifError{heif::HeifError::Kind::Unsupported, heif::kSequenceText}));
  EXPECT_EQ(codecs::decode(seq).error().message(),
            "Heif: this file holds an image sequence; only HEIF still images can be opened");

  const Fixtures* fx = fixtures();
  if (fx == nullptr) GTEST_SKIP() << "heif-enc missing; damaged-file cases skipped";
  const Bytes& good = fx->files.at("rgba10");
  for (const std::size_t keep : {std::size_t{20}, std::size_t{200}, good.size() / 2, good.size() - 40}) {
    SCOPED_TRACE(keep);
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep));
    const auto r = codecs::decode(cut);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().kind == codecs::CodecError::Kind::Malformed ||
                r.error().kind == codecs::CodecError::Kind::Unsupported) << r.error().message();
    EXPECT_TRUE(r.error().message().starts_with("Heif: ")) << r.error().message();
  }
  // A later call on good bytes is unaffected.
  EXPECT_TRUE(codecs::decode(good).has_value());
}

}  // namespace heif_test
}  // namespace brevanto
