// BMP and Targa files written by other programs, read as ImageMagick (and, where it reads
// them right, Pillow) reads them: the good files of the BMP suite, the Targa conformance
// suite, and files that once opened wrongly or not at all (sources in data/SOURCES.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/codec.hpp"
#include "codecs/decode.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace bmp_tga_files_test {

using codecs::ChannelLayout;
using codecs::Format;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
namespace ft = fixture_tools;

fs::path data(const std::string& name) { return fs::path(BREVANTO_CODECS_TEST_DATA) / name; }

enum class Oracle { Magick, Pillow };

// The oracle's RGBA pixels, 8 bits a sample. ImageMagick 6 keeps a Targa's pixels in file
// order and reports the descriptor's origin as the orientation, which -auto-orient applies.
std::optional<ft::Raw> oracle_rgba(Oracle oracle, const fs::path& p, Format format) {
  if (oracle == Oracle::Pillow) return ft::pillow_dump(p, "RGBA");
  const std::string in = (format == Format::Tga ? "tga:" : "") + p.string() + "[0]";
  const auto size = testing::run_tool({ft::kConvert, in, "-format", "%w %h", "info:"}, {.errors = testing::ToolErrors::Discarded});
  ft::Raw raw;
  if (size.status != 0 || std::sscanf(size.out.c_str(), "%u %u", &raw.width, &raw.height) != 2) return std::nullopt;
  std::vector<std::string> argv = {ft::kConvert, in};
  if (format == Format::Tga) argv.push_back("-auto-orient");
  for (const char* a : {"-depth", "8", "rgba:-"}) argv.push_back(a);
  const auto r = testing::run_tool(argv, {.errors = testing::ToolErrors::Discarded});
  if (r.status != 0) return std::nullopt;
  raw.bytes.assign(r.out.begin(), r.out.end());
  return raw;
}

// Channels that ImageMagick 6 widens to 8 bits by a shift, not to the full range (4 bits of
// 15 give 240, one alpha bit gives 128): of those only the top bits are compared, the
// bits the file holds.
struct Narrow {
  const char* file;
  std::array<unsigned, 4> bits;  // compared in red, green, blue, alpha
};
constexpr Narrow kShiftedByMagick[] = {
    {"V3_A4_R4_G4_B4.bmp", {4, 4, 4, 4}}, {"V3_A4_R4_G4_B4_Top_Down.bmp", {4, 4, 4, 4}},
    {"V3_X4_R4_G4_B4.bmp", {4, 4, 4, 8}}, {"V3_X4_R4_G4_B4_Top_Down.bmp", {4, 4, 4, 8}},
    {"V5_A1_R5_G5_B5.bmp", {8, 8, 8, 1}},
};

// The file decodes without a warning to the oracles' pixels within 1/255. `magick_reads`
// is the file ImageMagick is given, when it is another one with the same pixels.
void expect_as_read_by(const fs::path& p, Format format, std::initializer_list<Oracle> oracles,
                       const fs::path& magick_reads = {}) {
  SCOPED_TRACE(p.filename().string());
  if (!ft::have(ft::kConvert) || !ft::have(ft::kPython)) BREVANTO_TOOL_MISSING() << "ImageMagick and Pillow are needed";
  const Bytes bytes = ft::read_file(p);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(codecs::detect(bytes), format);
  const auto img = codecs::decode_as_with(format, bytes, {});
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_TRUE(img->warnings.empty()) << img->warnings[0].message();
  const auto info = codecs::codec_for(format)->info(bytes, {});
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(*info, (codecs::ImageInfo{img->width, img->height, img->layout, img->sample}));
  const codecs::Image ours = img->convert(ChannelLayout::Rgba, SampleType::U8);
  for (const Oracle oracle : oracles) {
    SCOPED_TRACE(oracle == Oracle::Magick ? "ImageMagick" : "Pillow");
    const bool magick = oracle == Oracle::Magick;
    const auto theirs = oracle_rgba(oracle, magick && !magick_reads.empty() ? magick_reads : p, format);
    ASSERT_TRUE(theirs) << "the oracle could not read the file";
    ASSERT_EQ(ours.width, theirs->width);
    ASSERT_EQ(ours.height, theirs->height);
    ASSERT_EQ(ours.data.size(), theirs->bytes.size());
    std::array<unsigned, 4> bits = {8, 8, 8, 8};
    if (magick)
      for (const Narrow& n : kShiftedByMagick)
        if (p.filename() == n.file) bits = n.bits;
    std::size_t bad = 0;
    for (std::size_t i = 0; i < ours.data.size(); ++i) {
      const unsigned drop = 8 - bits[i % 4];
      const int a = ours.data[i] >> drop, b = theirs->bytes[i] >> drop;
      if (std::abs(a - b) > (drop == 0 ? 1 : 0) && ++bad <= 5)
        ADD_FAILURE() << "pixel " << i / 4 << " channel " << i % 4 << ": ours " << int(ours.data[i]) << ", theirs "
                      << int(theirs->bytes[i]);
    }
    EXPECT_EQ(bad, 0u) << "of " << ours.data.size() << " samples";
  }
}

// The OS/2 core header's palette of 3-byte entries is read whole: 2 entries of a 1-bit
// file (black text on white), 256 of an 8-bit one.
TEST(RealBmp, CoreHeaderPalettesAreReadWhole) {
  expect_as_read_by(data("bmp_os2_core_1bit.bmp"), Format::Bmp, {Oracle::Magick, Oracle::Pillow});
  expect_as_read_by(data("bmpsuite/pal8os2.bmp"), Format::Bmp, {Oracle::Magick, Oracle::Pillow});
}

TEST(RealBmp, TwentyFourBitsWithAPaletteOpen) {
  expect_as_read_by(data("bmp_rgb24_with_palette.bmp"), Format::Bmp, {Oracle::Magick, Oracle::Pillow});
}

// The ten files with the 56-byte header (its masks in the header, alpha among them).
TEST(RealBmp, FiftySixByteHeadersOpen) {
  expect_as_read_by(data("bmp_v3_56byte_header_565.bmp"), Format::Bmp, {Oracle::Magick});
  for (const char* name : {"V3_R5_G6_B5_Top_Down", "V3_A1_R5_G5_B5", "V3_A1_R5_G5_B5_Top_Down", "V3_A4_R4_G4_B4",
                           "V3_A4_R4_G4_B4_Top_Down", "V3_X4_R4_G4_B4", "V3_X4_R4_G4_B4_Top_Down", "V3_X8_R8_G8_B8",
                           "V3_X8_R8_G8_B8_Top_Down"})
    expect_as_read_by(data(std::string("bmpsuite/") + name + ".bmp"), Format::Bmp, {Oracle::Magick});
}

// Descriptor bit 4: the first pixel of each row in the file is the rightmost.
TEST(RealTga, RightToLeftFilesOpenUnmirrored) {
  expect_as_read_by(data("tga_right_to_left_top.tga"), Format::Tga, {Oracle::Magick});
  expect_as_read_by(data("targa/bottom_right.tga"), Format::Tga, {Oracle::Magick});
  // The same pixels stored left to right, top row first, give the same picture.
  const auto mirrored = codecs::decode(ft::read_file(data("tga_right_to_left_top.tga")));
  const auto plain = codecs::decode(ft::read_file(data("targa/top_left.tga")));
  ASSERT_TRUE(mirrored && plain);
  for (std::uint32_t y = 0; y < plain->height; ++y)
    for (std::uint32_t x = 0; x < plain->width; ++x)
      ASSERT_EQ(std::memcmp(&mirrored->data[(y * plain->width + x) * 4], &plain->data[(y * plain->width + plain->width - 1 - x) * 4], 4), 0)
          << x << "," << y;
}

// Index i of the pixels is entry i - first of the map.
TEST(RealTga, ColourMapsFromAFirstIndexAboveZero) {
  expect_as_read_by(data("tga_colour_map_first_index.tga"), Format::Tga, {Oracle::Magick, Oracle::Pillow});
}

// A true-colour image that carries a colour map it does not use. ImageMagick refuses it
// ("invalid colormap index") and Pillow reads its pixels as if they started elsewhere, so
// ImageMagick reads the same file without the map.
TEST(RealTga, TrueColourWithAnUnusedColourMapOpens) {
  const fs::path p = data("targa/b5-unused-cmap.tga");
  Bytes plain = ft::read_file(p);
  ASSERT_EQ(plain[1], 1);
  const std::size_t map = 18 + plain[0], map_bytes = std::size_t{plain[5]} * ((plain[7] + 7u) / 8);
  plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(map), plain.begin() + static_cast<std::ptrdiff_t>(map + map_bytes));
  std::fill(plain.begin() + 1, plain.begin() + 2, 0);
  std::fill(plain.begin() + 3, plain.begin() + 8, 0);
  testing::TempDir dir;
  ft::write_file(dir.path / "no_map.tga", plain);
  expect_as_read_by(p, Format::Tga, {Oracle::Magick}, dir.path / "no_map.tga");
}

TEST(BmpSuite, FilesMatchImageMagick) {
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(data("bmpsuite"))) {
    expect_as_read_by(e.path(), Format::Bmp, {Oracle::Magick});
    ++files;
  }
  EXPECT_EQ(files, 51u);
}

// The conformance suite and the four pixel orders; the unused map is above.
TEST(TargaSuite, FilesMatchImageMagick) {
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(data("targa"))) {
    if (e.path().filename() == "b5-unused-cmap.tga") continue;
    expect_as_read_by(e.path(), Format::Tga, {Oracle::Magick});
    ++files;
  }
  EXPECT_EQ(files, 14u);
}

}  // namespace bmp_tga_files_test
}  // namespace brevanto
