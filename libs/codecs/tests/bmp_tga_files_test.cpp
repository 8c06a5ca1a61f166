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

fs::path data(const std::string& name) {
  return fs::path(BREVANTO_CODECS_TEST_DATA) / name;
}

enum class Oracle { Magick, Pillow };

// The oracle's RGBA pixels, 8 bits a sample. ImageMagick 6 keeps a Targa's pixels in file
// order and reports the descriptor's origin as the orientation, which -auto-orient applies.
std::optional<ft::Raw> oracle_rgba(Oracle oracle, const fs::path& p, Format format) {
  if (oracle == Oracle::Pillow) return ft::pillow_dump(p, "RGBA");
  const std::string in = (format == Format::Tga ? "tga:" : "") + p.string() + "[0]";
  const auto size = testing::run_tool({ft::kConvert, in, "-format", "%w %h", "info:"},
                                      {.errors = testing::ToolErrors::Discarded});
  ft::Raw raw;
  if (size.status != 0 || std::sscanf(size.out.c_str(), "%u %u", &raw.width, &raw.height) != 2)
    return std::nullopt;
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
  if (!ft::have(ft::kConvert) || !ft::have(ft::kPython))
    BREVANTO_TOOL_MISSING() << "ImageMagick and Pillow are needed";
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
    const auto theirs =
        oracle_rgba(oracle, magick && !magick_reads.empty() ? magick_reads : p, format);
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
        ADD_FAILURE() << "pixel " << i / 4 << " channel " << i % 4 << ": ours " << int(ours.data[i])
                      << ", theirs " << int(theirs->bytes[i]);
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
  expect_as_read_by(data("bmp_rgb24_with_palette.bmp"), Format::Bmp,
                    {Oracle::Magick, Oracle::Pillow});
}

// The ten files with the 56-byte header (its masks in the header, alpha among them).
TEST(RealBmp, FiftySixByteHeadersOpen) {
  expect_as_read_by(data("bmp_v3_56byte_header_565.bmp"), Format::Bmp, {Oracle::Magick});
  for (const char* name : {"V3_R5_G6_B5_Top_Down", "V3_A1_R5_G5_B5", "V3_A1_R5_G5_B5_Top_Down",
                           "V3_A4_R4_G4_B4", "V3_A4_R4_G4_B4_Top_Down", "V3_X4_R4_G4_B4",
                           "V3_X4_R4_G4_B4_Top_Down", "V3_X8_R8_G8_B8", "V3_X8_R8_G8_B8_Top_Down"})
    expect_as_read_by(data(std::string("bmpsuite/") + name + ".bmp"), Format::Bmp,
                      {Oracle::Magick});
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
      ASSERT_EQ(std::memcmp(&mirrored->data[(y * plain->width + x) * 4],
                            &plain->data[(y * plain->width + plain->width - 1 - x) * 4], 4),
                0)
          << x << "," << y;
}

// Index i of the pixels is entry i - first of the map.
TEST(RealTga, ColourMapsFromAFirstIndexAboveZero) {
  expect_as_read_by(data("tga_colour_map_first_index.tga"), Format::Tga,
                    {Oracle::Magick, Oracle::Pillow});
}

// A true-colour image that carries a colour map it does not use. ImageMagick refuses it
// ("invalid colormap index") and Pillow reads its pixels as if they started elsewhere, so
// ImageMagick reads the same file without the map.
TEST(RealTga, TrueColourWithAnUnusedColourMapOpens) {
  const fs::path p = data("targa/b5-unused-cmap.tga");
  Bytes plain = ft::read_file(p);
  ASSERT_EQ(plain[1], 1);
  const std::size_t map = 18 + plain[0], map_bytes = std::size_t{plain[5]} * ((plain[7] + 7u) / 8);
  plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(map),
              plain.begin() + static_cast<std::ptrdiff_t>(map + map_bytes));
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

// ---- Refusals ----------------------------------------------------------------------------

void le16(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void le32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 4 x 2 BMP with an info header of `size` bytes (the fields of the 40-byte header as far
// as it reaches), `masks` after the fields and 64 bytes of pixels.
Bytes bmp(std::uint32_t size, unsigned bits, std::uint32_t compression,
          std::vector<std::uint32_t> masks = {}) {
  Bytes b = {'B', 'M'};
  le32(b, 0);
  le32(b, 0);
  le32(b, 14 + size + 4 * static_cast<std::uint32_t>(size == 40 ? masks.size() : 0));
  le32(b, size);
  le32(b, 4);
  le32(b, 2);
  le16(b, 1);
  le16(b, bits);
  le32(b, compression);
  b.resize(54, 0);
  for (const std::uint32_t m : masks) le32(b, m);
  b.resize(std::max<std::size_t>(b.size(), 14 + size), 0);
  b.resize(b.size() + 64, 0x55);
  return b;
}

Bytes tga(unsigned map_type, unsigned type, unsigned depth) {
  Bytes b = {0,
             static_cast<std::uint8_t>(map_type),
             static_cast<std::uint8_t>(type),
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             0,
             4,
             0,
             2,
             0,
             static_cast<std::uint8_t>(depth),
             0};
  b.resize(b.size() + 64, 0x55);
  return b;
}

// Each refusal names what in the file is not read, the same in the header pass and the
// decode.
TEST(BmpTgaRefusals, SayWhatTheFileHoldsThatIsNotRead) {
  struct Case {
    Format format;
    Bytes file;
    std::string message;
  };
  const Case cases[] = {
      {Format::Bmp, bmp(20, 24, 0),
       "Bmp: BMP files with a 20-byte header are not supported; save the file again as a standard "
       "BMP"},
      {Format::Bmp, bmp(40, 24, 4), "Bmp: BMP files holding a JPEG or PNG image are not supported"},
      {Format::Bmp, bmp(124, 32, 5),
       "Bmp: BMP files holding a JPEG or PNG image are not supported"},
      {Format::Bmp, bmp(64, 1, 3), "Bmp: Huffman-coded OS/2 BMP files are not supported"},
      {Format::Bmp, bmp(64, 24, 4), "Bmp: 24-bit run-length OS/2 BMP files are not supported"},
      {Format::Bmp, bmp(40, 24, 9), "Bmp: BMP compression type 9 is not supported"},
      {Format::Bmp, bmp(40, 64, 0), "Bmp: 64-bit BMP files are not supported"},
      {Format::Bmp, bmp(40, 8, 3, {0xE0, 0x1C, 0x03}),
       "Bmp: BMP bit masks on 8-bit pixels are not supported"},
      {Format::Bmp, bmp(40, 7, 0), "Bmp: malformed data: 7 bits per pixel is not a BMP pixel size"},
      {Format::Bmp, bmp(40, 4, 1),
       "Bmp: malformed data: the BMP's run-length coding does not match its 4 bits per pixel"},
      {Format::Bmp, bmp(40, 16, 3, {0x0F0F, 0x00F0, 0xF000}),
       "Bmp: malformed data: the BMP's colour bit masks are not contiguous"},
      {Format::Tga, tga(0, 32, 8), "Tga: Huffman-compressed Targa files are not supported"},
      {Format::Tga, tga(0, 7, 24), "Tga: malformed data: not a valid TGA header (image type 7)"},
      {Format::Tga, tga(2, 2, 24), "Tga: malformed data: not a valid TGA header (colour map type 2)"},
      {Format::Tga, tga(0, 0, 24), "Tga: malformed data: the Targa file holds no image"},
      {Format::Tga, tga(0, 1, 8), "Tga: malformed data: the colour-mapped Targa has no colour map"},
      {Format::Tga, tga(0, 2, 8),
       "Tga: malformed data: a Targa image of type 2 cannot have 8 bits per pixel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto d = codecs::decode_as_with(c.format, c.file, {});
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), c.message);
    const auto info = codecs::codec_for(c.format)->info(c.file, {});
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), d.error());
  }
  // An 8-bit file whose pixels start right after the header: no palette.
  EXPECT_EQ(codecs::decode_as_with(Format::Bmp, bmp(40, 8, 0), {}).error().message(),
            "Bmp: malformed data: the BMP has no colour palette");
  // A file that ends in the masks after a 40-byte header.
  Bytes cut = bmp(40, 32, 3, {0xFF0000, 0xFF00, 0xFF});
  cut.resize(55);
  EXPECT_EQ(codecs::decode_as_with(Format::Bmp, cut, {}).error().message(),
            "Bmp: malformed data: the BMP's bit masks are cut short");
}

}  // namespace bmp_tga_files_test
}  // namespace brevanto
