// Files that end before their image does. A decoder either refuses them (when the file
// holds no pixel data at all, and PNG and WebP whenever their image data is cut) or gives
// the rows the file holds, zeros for the rest and the truncation warning; what it gives
// never depends on what the heap held before.
#include <gtest/gtest.h>

#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTiledRgbaFile.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace short_data_test {

using codecs::CodecError;
using codecs::DecodeWarning;
using codecs::Format;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
namespace ft = fixture_tools;

void le16(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void le32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void be32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The test picture: every sample nonzero, so a zero marks a pixel the file did not hold.
std::array<std::uint8_t, 3> rgb_at(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(10 + x * 20), static_cast<std::uint8_t>(15 + y * 30), 200};
}

// A file made of a header and rows of equal length in file order; `bottom_up` when the
// first row in the file is the image's last.
struct RowFile {
  Bytes bytes;
  std::size_t header = 0, row = 0;
  bool bottom_up = false;
};

constexpr std::uint32_t kW = 9, kH = 6;

RowFile bmp24() {
  RowFile f;
  f.row = (kW * 3 + 3) / 4 * 4;
  f.header = 54;
  f.bottom_up = true;
  Bytes& b = f.bytes;
  b = {'B', 'M'};
  le32(b, static_cast<std::uint32_t>(54 + f.row * kH));
  le32(b, 0);
  le32(b, 54);
  le32(b, 40);
  le32(b, kW);
  le32(b, kH);
  le16(b, 1);
  le16(b, 24);
  b.resize(54, 0);
  for (std::uint32_t r = 0; r < kH; ++r) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      const auto p = rgb_at(x, kH - 1 - r);
      b.insert(b.end(), {p[2], p[1], p[0]});
    }
    b.resize(54 + (r + 1) * f.row, 0);
  }
  return f;
}

// Uncompressed (type 2) or run-length (type 10, one raw packet per row) 24-bit Targa,
// stored bottom-up.
RowFile tga24(bool rle) {
  RowFile f;
  f.row = kW * 3 + (rle ? 1 : 0);
  f.header = 18;
  f.bottom_up = true;
  Bytes& b = f.bytes;
  b = {0, 0, static_cast<std::uint8_t>(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  le16(b, kW);
  le16(b, kH);
  b.insert(b.end(), {24, 0});
  for (std::uint32_t r = 0; r < kH; ++r) {
    if (rle) b.push_back(kW - 1);
    for (std::uint32_t x = 0; x < kW; ++x) {
      const auto p = rgb_at(x, kH - 1 - r);
      b.insert(b.end(), {p[2], p[1], p[0]});
    }
  }
  return f;
}

// Every pixel a QOI_OP_RGB chunk; the 8-byte end marker follows the rows.
RowFile qoi_rgb() {
  RowFile f;
  f.row = kW * 4;
  f.header = 14;
  Bytes& b = f.bytes;
  b = {'q', 'o', 'i', 'f'};
  be32(b, kW);
  be32(b, kH);
  b.insert(b.end(), {3, 0});
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      const auto p = rgb_at(x, y);
      b.insert(b.end(), {0xFE, p[0], p[1], p[2]});
    }
  b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  return f;
}

// Run-length rows (each component one literal span); mantissas of the test picture with
// exponent 136, so the floats are the picture's byte values.
RowFile hdr_rle() {
  RowFile f;
  const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(kH) + " +X " +
                           std::to_string(kW) + "\n";
  f.bytes.assign(head.begin(), head.end());
  f.header = head.size();
  f.row = 4 + 4 * (1 + kW);
  for (std::uint32_t y = 0; y < kH; ++y) {
    f.bytes.insert(f.bytes.end(), {2, 2, 0, static_cast<std::uint8_t>(kW)});
    for (int c = 0; c < 4; ++c) {
      f.bytes.push_back(kW);
      for (std::uint32_t x = 0; x < kW; ++x) f.bytes.push_back(c == 3 ? 136 : rgb_at(x, y)[c]);
    }
  }
  return f;
}

// The first three samples of pixel (x, y) of a decoded 8-bit or float image, as bytes.
std::array<std::uint8_t, 3> decoded_rgb(const codecs::Image& img, std::uint32_t x, std::uint32_t y) {
  const unsigned ch = codecs::channels(img.layout);
  std::array<std::uint8_t, 3> out{};
  for (unsigned c = 0; c < 3; ++c) {
    const std::size_t i = (std::size_t{y} * img.width + x) * ch + c;
    if (img.sample == codecs::SampleType::F32) {
      float v;
      std::memcpy(&v, img.data.data() + i * 4, 4);
      out[c] = static_cast<std::uint8_t>(v);
    } else {
      out[c] = img.data[i];
    }
  }
  return out;
}

TEST(ShortData, RowsTheFileHoldsAreKeptTheRestIsZeroWithTheWarning) {
  struct Case {
    const char* name;
    Format format;
    RowFile file;
    std::size_t tail;  // bytes after the rows that a whole file keeps (QOI's end marker)
  };
  const Case cases[] = {
      {"bmp", Format::Bmp, bmp24(), 0},
      {"tga", Format::Tga, tga24(false), 0},
      {"tga rle", Format::Tga, tga24(true), 0},
      {"qoi", Format::Qoi, qoi_rgb(), 8},
      {"hdr", Format::Hdr, hdr_rle(), 0},
  };
  for (const Case& c : cases) {
    for (const std::uint32_t rows : {kH, 4u, 1u}) {
      SCOPED_TRACE(std::string(c.name) + ", rows kept: " + std::to_string(rows));
      Bytes cut(c.file.bytes.begin(), c.file.bytes.begin() + static_cast<std::ptrdiff_t>(c.file.header + rows * c.file.row));
      // A cut QOI keeps an end marker's worth of bytes after the rows, or the decoder would
      // take the last rows' bytes for one.
      if (c.tail > 0) cut.insert(cut.end(), c.tail, rows == kH ? 0 : 0x55);
      if (rows == kH) cut = c.file.bytes;
      const auto d = codecs::decode_as_with(c.format, cut, {});
      ASSERT_TRUE(d) << d.error().message();
      ASSERT_EQ(d->width, kW);
      ASSERT_EQ(d->height, kH);
      if (rows == kH) EXPECT_TRUE(d->warnings.empty());
      else EXPECT_EQ(d->warnings, std::vector<DecodeWarning>{DecodeWarning::truncated(c.format)});
      for (std::uint32_t y = 0; y < kH; ++y) {
        const std::uint32_t file_row = c.file.bottom_up ? kH - 1 - y : y;
        for (std::uint32_t x = 0; x < kW; ++x) {
          const auto expect = file_row < rows ? rgb_at(x, y) : std::array<std::uint8_t, 3>{};
          ASSERT_EQ(decoded_rgb(*d, x, y), expect) << "pixel " << x << "," << y;
        }
      }
    }
  }
}

Bytes prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

TEST(ShortData, FilesWithoutPixelDataAreRefused) {
  struct Case {
    const char* name;
    Format format;
    Bytes file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"tga header alone", Format::Tga, prefix(tga24(false).bytes, 18),
       "Tga: malformed data: the file holds no pixel data"},
      {"bmp header alone", Format::Bmp, prefix(bmp24().bytes, 54),
       "Bmp: malformed data: the file holds no pixel data"},
      {"qoi header and end marker", Format::Qoi,
       [] {
         Bytes b = prefix(qoi_rgb().bytes, 14);
         b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
         return b;
       }(),
       "Qoi: malformed data: the file holds no pixel data"},
      {"hdr header alone", Format::Hdr, prefix(hdr_rle().bytes, hdr_rle().header),
       "Hdr: malformed data: the pixel data ends early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = codecs::decode_as_with(c.format, c.file, {});
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), c.message);
  }
}

// A run-length BMP of 4 x 3 pixels over a four-colour palette (bits 8: RLE8, 4: RLE4),
// stored bottom-up, with `stream` as its pixel data.
Bytes rle_bmp(unsigned bits, const Bytes& stream) {
  Bytes b = {'B', 'M'};
  le32(b, static_cast<std::uint32_t>(70 + stream.size()));
  le32(b, 0);
  le32(b, 70);
  le32(b, 40);
  le32(b, 4);
  le32(b, 3);
  le16(b, 1);
  le16(b, bits);
  le32(b, bits == 8 ? 1 : 2);
  b.resize(46, 0);
  le32(b, 4);  // colours used
  b.resize(54, 0);
  b.insert(b.end(), {0, 0, 0, 0, /* 1: red */ 0, 0, 250, 0, /* 2: green */ 0, 240, 0, 0, /* 3: blue */ 230, 0, 0, 0});
  b.insert(b.end(), stream.begin(), stream.end());
  return b;
}

// Run-length BMPs decode: runs, literal spans (padded to 16 bits), deltas that skip pixels
// (left zero), end of line and end of bitmap; a stream that stops early warns.
TEST(ShortData, RunLengthBmpsDecode) {
  // Rows from the top; 0 is a pixel the stream never set (or palette entry 0: also zero).
  using Rows = std::array<std::array<int, 4>, 3>;
  struct Case {
    const char* name;
    unsigned bits;
    Bytes stream;
    Rows want;
    bool truncated;
  };
  const Case cases[] = {
      // Bottom row: a run of 3 red, end of line; middle: the literal 2, 3, 1 (padded), end
      // of line; top: a delta of 2 pixels right, a run of 2 blue; end of bitmap.
      {"rle8", 8, {3, 1, 0, 0, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 2, 0, 2, 3, 0, 1},
       Rows{{{0, 0, 3, 3}, {2, 3, 1, 0}, {1, 1, 1, 0}}}, false},
      {"rle8 run past the row end is cut", 8, {9, 2, 0, 0, 0, 1}, Rows{{{0, 0, 0, 0}, {0, 0, 0, 0}, {2, 2, 2, 2}}}, false},
      {"rle8 cut short", 8, {4, 3, 0, 0, 2}, Rows{{{0, 0, 0, 0}, {0, 0, 0, 0}, {3, 3, 3, 3}}}, true},
      // RLE4: a run alternates its two nibbles; a literal span of 3 takes 2 bytes.
      {"rle4", 4, {4, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 0, 2, 0x33, 0, 1},
       Rows{{{3, 3, 0, 0}, {3, 1, 2, 0}, {1, 2, 1, 2}}}, false},
  };
  const std::array<std::array<std::uint8_t, 3>, 4> palette = {{{0, 0, 0}, {250, 0, 0}, {0, 240, 0}, {0, 0, 230}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = codecs::decode_with(rle_bmp(c.bits, c.stream), {});
    ASSERT_TRUE(d) << d.error().message();
    ASSERT_EQ(d->width, 4u);
    ASSERT_EQ(d->height, 3u);
    ASSERT_EQ(d->layout, codecs::ChannelLayout::Rgb);
    EXPECT_EQ(d->warnings.empty(), !c.truncated);
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < 4; ++x)
        EXPECT_EQ(decoded_rgb(*d, x, y), palette[c.want[y][x]]) << x << "," << y;
  }
}

// ImageMagick's RLE8 BMP read by us as ImageMagick reads it.
TEST(ShortData, RunLengthBmpFromImageMagick) {
  if (!ft::have(ft::kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick missing";
  testing::TempDir dir;
  const std::string bmp = (dir.path / "r.bmp").string();
  ASSERT_TRUE(ft::run({ft::kConvert, "-size", "37x23", "gradient:red-blue", "-colors", "16", "-type", "Palette",
                       "-compress", "RLE", "BMP3:" + bmp}));
  const Bytes file = ft::read_file(bmp);
  ASSERT_EQ(file[30], 1) << "ImageMagick no longer writes RLE8 here";
  const auto d = codecs::decode(file);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_TRUE(d->warnings.empty());
  const auto raw = testing::run_tool({ft::kConvert, bmp, "-depth", "8", "rgb:-"});
  ASSERT_EQ(raw.status, 0);
  ASSERT_EQ(d->width, 37u);
  EXPECT_EQ(d->data, Bytes(raw.out.begin(), raw.out.end()));
}

// A GIF whose image data stops partway gives the rows it holds, transparent rows after
// them and the warning; one that stops before its first row is refused.
TEST(ShortData, CutGifKeepsItsFirstRows) {
  // Noisy enough that the image data spans many 255-byte sub-blocks.
  std::vector<std::uint8_t> rgba(128 * 96 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 2654435761u >> 13);
  const auto image = codecs::Image::from_raw(128, 96, codecs::ChannelLayout::Rgba, codecs::SampleType::U8, rgba);
  const auto gif = codecs::encode(*image, Format::Gif, {});
  ASSERT_TRUE(gif);
  ASSERT_GT(gif->size(), 1500u);
  const auto whole = codecs::decode(*gif);
  ASSERT_TRUE(whole);
  const auto cut = codecs::decode(prefix(*gif, gif->size() * 2 / 3));
  ASSERT_TRUE(cut) << cut.error().message();
  EXPECT_EQ(cut->warnings, std::vector<DecodeWarning>{DecodeWarning::truncated(Format::Gif)});
  const std::size_t row = 128 * 4;
  EXPECT_TRUE(std::equal(cut->data.begin(), cut->data.begin() + row, whole->data.begin()));
  EXPECT_TRUE(std::all_of(cut->data.end() - row, cut->data.end(), [](std::uint8_t v) { return v == 0; }));
  // Up to the first image's LZW code size: no image data at all.
  const Bytes& b = *gif;
  std::size_t pos = 13 + ((b[10] & 0x80) ? 3u << ((b[10] & 7) + 1) : 0);
  while (pos < b.size() && b[pos] == 0x21) {  // extensions: label, sub-blocks, terminator
    for (pos += 2; pos < b.size() && b[pos] != 0;) pos += 1 + b[pos];
    ++pos;
  }
  ASSERT_EQ(b[pos], 0x2C);
  pos += 10 + ((b[pos + 9] & 0x80) ? 3u << ((b[pos + 9] & 7) + 1) : 0) + 1;
  EXPECT_FALSE(codecs::decode(prefix(b, pos)));
}

// ---- Output independent of the heap ------------------------------------------------------

Bytes exr_file(const fs::path& path, bool tiled) {
  std::vector<Imf::Rgba> px(16 * 16);
  for (int i = 0; i < 256; ++i) px[i] = Imf::Rgba(0.25f + i / 512.0f, 0.5f, 0.75f, 1.0f);
  if (tiled) {
    Imf::TiledRgbaOutputFile out(path.c_str(), 16, 16, 4, 4, Imf::ONE_LEVEL, Imf::ROUND_DOWN, Imf::WRITE_RGBA);
    out.setFrameBuffer(px.data(), 1, 16);
    out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
  } else {
    Imf::RgbaOutputFile out(path.c_str(), 16, 16, Imf::WRITE_RGBA);
    out.setFrameBuffer(px.data(), 1, 16);
    out.writePixels(16);
  }
  return ft::read_file(path);
}

// Whole files of every format the decoder reads, made here: our writers, OpenEXR (scan
// lines and tiles), and the hand-made rows above.
std::map<std::string, Bytes> whole_files(const fs::path& dir) {
  std::map<std::string, Bytes> whole;
  std::vector<std::uint8_t> rgba(64 * 48 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  const auto image = codecs::Image::from_raw(64, 48, codecs::ChannelLayout::Rgba, codecs::SampleType::U8, rgba);
  const auto rgb = image->convert(codecs::ChannelLayout::Rgb, codecs::SampleType::U8);
  const auto floats = rgb.convert(codecs::ChannelLayout::Rgb, codecs::SampleType::F32);
  struct Written {
    const char* name;
    Format format;
    const codecs::Image* image;
  };
  for (const Written& w : {Written{"png", Format::Png, &*image}, Written{"jpg", Format::Jpeg, &rgb},
                           Written{"webp", Format::WebP, &*image}, Written{"gif", Format::Gif, &*image},
                           Written{"bmp", Format::Bmp, &*image}, Written{"tga", Format::Tga, &*image},
                           Written{"qoi", Format::Qoi, &*image}, Written{"ico", Format::Ico, &*image},
                           Written{"pam", Format::Pnm, &*image}, Written{"hdr", Format::Hdr, &floats},
                           Written{"pfm", Format::Pnm, &floats}}) {
    auto bytes = codecs::encode(*w.image, w.format, {});
    EXPECT_TRUE(bytes) << w.name << ": " << bytes.error().message();
    if (bytes) whole[w.name] = std::move(*bytes);
  }
  whole["exr"] = exr_file(dir / "s.exr", false);
  whole["tiled.exr"] = exr_file(dir / "t.exr", true);
  whole["raw.tga"] = tga24(false).bytes;
  whole["raw.bmp"] = bmp24().bytes;
  whole["rle.tga"] = tga24(true).bytes;
  whole["raw.qoi"] = qoi_rgb().bytes;
  whole["rle.hdr"] = hdr_rle().bytes;
  whole["rle8.bmp"] = rle_bmp(8, {3, 1, 0, 0, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 2, 0, 2, 3, 0, 1});
  whole["rle4.bmp"] = rle_bmp(4, {4, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 0, 2, 0x33, 0, 1});
  return whole;
}

// Every file cut at half and at 95 % of its length fails, carries the truncation warning,
// or (when the cut spared all the pixel data, such as a PNG's end chunk alone) decodes to
// the whole file's pixels: none decodes with pixels missing and no word said.
TEST(ShortData, NoCutFileDecodesWithoutAWord) {
  testing::TempDir dir;
  for (const auto& [name, bytes] : whole_files(dir.path)) {
    const auto all = codecs::decode(bytes);
    ASSERT_TRUE(all) << name;
    for (const std::size_t n : {bytes.size() / 2, bytes.size() * 95 / 100}) {
      SCOPED_TRACE(name + " cut at " + std::to_string(n));
      const auto d = codecs::decode(std::span<const std::uint8_t>(bytes.data(), n));
      if (!d) continue;
      const bool warned =
          std::find(d->warnings.begin(), d->warnings.end(), DecodeWarning::truncated(*codecs::detect(bytes))) !=
          d->warnings.end();
      EXPECT_TRUE(warned || d->data == all->data);
    }
  }
}

// A PNG cut at each place between its chunks and inside them. The decoder reads the image
// data only whole: a file cut anywhere before the last image data chunk ends is refused with
// the decoder's own error (never a crash, never an image with pixels silently missing),
// and one that lost only what follows the image data decodes to every pixel, no warning.
TEST(ShortData, PngCutAtEachChunkIsRefusedUntilItsImageDataIsWhole) {
  if (!ft::have(ft::kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  testing::TempDir dir;
  const fs::path png = dir.path / "noise.png";
  // Noise does not compress, so ImageMagick writes its data in several IDAT chunks.
  ASSERT_TRUE(ft::run({ft::kConvert, "-size", "200x150", "xc:", "+noise", "Random", "-depth", "8", "-strip",
                       ("PNG24:" + png.string())}));
  const Bytes whole = ft::read_file(png);
  // Where each chunk begins.
  std::vector<std::pair<std::string, std::size_t>> chunks;
  for (std::size_t pos = 8; pos + 8 <= whole.size();) {
    const std::uint32_t len = std::uint32_t{whole[pos]} << 24 | std::uint32_t{whole[pos + 1]} << 16 |
                              std::uint32_t{whole[pos + 2]} << 8 | whole[pos + 3];
    chunks.emplace_back(std::string(reinterpret_cast<const char*>(whole.data() + pos + 4), 4), pos);
    pos += 12 + std::size_t{len};
  }
  auto first = [&](const std::string& type, int nth = 0) {
    for (const auto& [t, at] : chunks)
      if (t == type && nth-- == 0) return at;
    ADD_FAILURE() << "no " << type << " chunk";
    return whole.size();
  };
  ASSERT_GE(std::count_if(chunks.begin(), chunks.end(), [](const auto& c) { return c.first == "IDAT"; }), 2)
      << "the fixture needs several image data chunks";

  // ImageMagick's own reading of the pixels is the oracle for the whole image.
  const auto pixels = testing::run_tool({ft::kConvert, png.string(), "-depth", "8", "rgb:-"},
                                        {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(pixels.status, 0);
  ASSERT_EQ(pixels.out.size(), std::size_t{200} * 150 * 3);

  struct Cut {
    const char* where;
    std::size_t at;
    const char* refusal;  // nullptr: decodes whole
  };
  const std::size_t idat = first("IDAT");
  const Cut cuts[] = {
      {"before IHDR", 8, "Png: malformed data: unexpected end of file"},
      {"inside IHDR", 8 + 8 + 6, "Png: malformed data: unexpected end of file"},
      {"before the first IDAT", idat, "Png: malformed data: unexpected end of file"},
      {"inside the first IDAT", idat + 8 + 16000, "Png: malformed data: unexpected end of file"},
      {"between two IDATs", first("IDAT", 1), "Png: malformed data: unexpected end of file"},
      {"inside IEND", first("IEND") + 6, nullptr},
      {"before IEND", first("IEND"), nullptr},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(std::string(c.where) + " (" + std::to_string(c.at) + " of " + std::to_string(whole.size()) +
                 " bytes)");
    const auto d = codecs::decode(std::span<const std::uint8_t>(whole.data(), c.at));
    if (c.refusal != nullptr) {
      ASSERT_FALSE(d.has_value());
      EXPECT_EQ(d.error().message(), c.refusal);
      continue;
    }
    ASSERT_TRUE(d.has_value()) << d.error().message();
    EXPECT_TRUE(d->warnings.empty());
    ASSERT_EQ(d->layout, codecs::ChannelLayout::Rgb);
    EXPECT_TRUE(d->data == Bytes(pixels.out.begin(), pixels.out.end())) << "the pixels differ from ImageMagick's";
  }
}

// The decode tool run over `args` with fresh heap blocks filled with the byte `fill`: the
// C library fills them with MALLOC_PERTURB_'s byte; the sanitizer's allocator, which
// replaces it, with malloc_fill_byte (every byte of every block here).
testing::ToolRun under_fill(const std::vector<std::string>& args, const char* fill) {
  testing::ToolSetup setup;
  setup.env = std::vector<std::string>{
      address_sanitizer_linked() ? std::string("ASAN_OPTIONS=max_malloc_fill_size=2147483647:malloc_fill_byte=") + fill
                                 : std::string("MALLOC_PERTURB_=") + fill};
  return testing::run_tool(args, setup);
}

// The files above cut at 30 bytes, at half and at 95 % of their length, decoded by the tool
// under two allocator fill bytes: each output line must be the same in both runs.
TEST(ShortData, TruncatedFilesDecodeAlikeWhateverTheHeapHeld) {
  const auto tool = testing::tool_beside_tests("brevanto_codecs_decode_tool");
  ASSERT_TRUE(tool) << "brevanto_codecs_decode_tool was not built";
  testing::TempDir dir;
  const std::map<std::string, Bytes> whole = whole_files(dir.path);
  std::vector<std::string> args = {tool->string()};
  for (const auto& [name, bytes] : whole)
    for (const std::size_t n : {std::size_t{30}, bytes.size() / 2, bytes.size() * 95 / 100}) {
      const fs::path p = dir.path / (std::to_string(n) + "." + name);
      ft::write_file(p, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size()))));
      args.push_back(p.string());
    }
  const auto first = under_fill(args, "85"), second = under_fill(args, "170");
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(second.status, 0);
  ASSERT_FALSE(first.out.empty());
  EXPECT_EQ(first.out, second.out);
}

// ---- ZIP chunks whose zlib stream ends early --------------------------------------------

// A ZIP-compressed EXR of 16 x 48 pixels (three chunks of 16 lines), or tiled in 4 x 4
// tiles, every pixel its own colour.
Bytes zip_exr(const fs::path& path, bool tiled) {
  const int w = 16, h = tiled ? 16 : 48;
  std::vector<Imf::Rgba> px(static_cast<std::size_t>(w * h));
  for (int i = 0; i < w * h; ++i) px[static_cast<std::size_t>(i)] = Imf::Rgba(0.25f + i / 1024.0f, 0.5f, 0.75f, 1.0f);
  if (tiled) {
    Imf::TiledRgbaOutputFile out(path.c_str(), w, h, 4, 4, Imf::ONE_LEVEL, Imf::ROUND_DOWN, Imf::WRITE_RGBA, 1,
                                 Imath::V2f(0, 0), 1, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
    out.setFrameBuffer(px.data(), 1, w);
    out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
  } else {
    Imf::RgbaOutputFile out(path.c_str(), w, h, Imf::WRITE_RGBA, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y,
                            Imf::ZIP_COMPRESSION);
    out.setFrameBuffer(px.data(), 1, w);
    out.writePixels(h);
  }
  return ft::read_file(path);
}

// The file with the data of its chunk number `chunk` (in the offset table) replaced by a
// whole zlib stream of no bytes, padded to the data's size with zeros: it inflates without
// an error, short of the pixels' bytes.
Bytes with_empty_zlib_chunk(Bytes b, std::size_t chunk, bool tiled) {
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t{b.at(at)} | std::uint32_t{b.at(at + 1)} << 8 | std::uint32_t{b.at(at + 2)} << 16 |
           std::uint32_t{b.at(at + 3)} << 24;
  };
  std::size_t at = 8;  // the attributes: name, type, size, value; a lone NUL ends them
  while (b.at(at) != 0) {
    const std::size_t type_at = static_cast<std::size_t>(std::find(b.begin() + at, b.end(), 0) - b.begin()) + 1;
    const std::size_t size_at = static_cast<std::size_t>(std::find(b.begin() + type_at, b.end(), 0) - b.begin()) + 1;
    at = size_at + 4 + u32(size_at);
  }
  const std::size_t offset = u32(at + 1 + 8 * chunk);
  const std::size_t size_at = offset + (tiled ? 16 : 4), data = size_at + 4;
  const std::size_t size = u32(size_at);
  const Bytes empty = {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  EXPECT_GT(size, empty.size());
  std::fill(b.begin() + static_cast<std::ptrdiff_t>(data), b.begin() + static_cast<std::ptrdiff_t>(data + size), 0);
  std::copy(empty.begin(), empty.end(), b.begin() + static_cast<std::ptrdiff_t>(data));
  return b;
}

// A chunk whose zlib stream ends before its pixels' bytes leaves those pixels undecoded:
// they are zero (not what OpenEXR's buffer held), every other pixel is the whole file's,
// and a warning says how many rows; decoded under two allocator fill bytes the output is
// the same.
TEST(ShortData, ZipChunksThatInflateShortAreZeroWithAWarning) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    bool tiled;
    std::size_t chunk;
    std::uint32_t x0, y0, x1, y1;  // the chunk's pixels, exclusive ends
  };
  const Case cases[] = {
      {"first-lines.exr", false, 0, 0, 0, 16, 16},
      {"middle-lines.exr", false, 1, 0, 16, 16, 32},
      {"tile.exr", true, 5, 4, 4, 8, 8},  // tile (1, 1)
  };
  const auto tool = testing::tool_beside_tests("brevanto_codecs_decode_tool");
  ASSERT_TRUE(tool) << "brevanto_codecs_decode_tool was not built";
  std::vector<std::string> args = {tool->string()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes whole = zip_exr(dir.path / (std::string("whole-") + c.name), c.tiled);
    const Bytes damaged = with_empty_zlib_chunk(whole, c.chunk, c.tiled);
    ft::write_file(dir.path / c.name, damaged);
    args.push_back((dir.path / c.name).string());
    const auto all = codecs::decode(whole);
    ASSERT_TRUE(all) << all.error().message();
    ASSERT_TRUE(all->warnings.empty());
    const auto d = codecs::decode(damaged);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(d->warnings, std::vector<DecodeWarning>{DecodeWarning::rows_undecoded(Format::OpenExr, c.y1 - c.y0)});
    ASSERT_EQ(d->data.size(), all->data.size());
    const std::size_t px = d->bytes_per_pixel();
    for (std::uint32_t y = 0; y < d->height; ++y)
      for (std::uint32_t x = 0; x < d->width; ++x) {
        const std::size_t i = (std::size_t{y} * d->width + x) * px;
        const Bytes got(d->data.begin() + static_cast<std::ptrdiff_t>(i), d->data.begin() + static_cast<std::ptrdiff_t>(i + px));
        const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
        const Bytes want = inside ? Bytes(px, 0)
                                  : Bytes(all->data.begin() + static_cast<std::ptrdiff_t>(i),
                                          all->data.begin() + static_cast<std::ptrdiff_t>(i + px));
        ASSERT_EQ(got, want) << x << "," << y;
      }
  }
  const auto first = under_fill(args, "85"), second = under_fill(args, "170");
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.out, second.out);
}

}  // namespace short_data_test
}  // namespace brevanto
