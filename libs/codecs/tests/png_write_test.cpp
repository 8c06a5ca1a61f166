// The PNG writer: files accepted by pngcheck and read back by ImageMagick and Pillow with
// equal pixels, the chunk order, banded parallel image data that decodes like a single
// stream, and palette PNGs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "base/testing/outside_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "codecs/png/png.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace png_write_test {

using codecs::ChannelLayout;
using codecs::EncodeOptions;
using codecs::Format;
using codecs::Image;
using codecs::SampleType;
using L = ChannelLayout;
using S = SampleType;
namespace ft = fixture_tools;

constexpr const char* kPngcheck = "/usr/bin/pngcheck";
constexpr const char* kExiftool = "/usr/bin/exiftool";

// A picture with edges, gradients and varied alpha, so every filter type gets chosen.
Image picture(std::uint32_t w, std::uint32_t h, L l, S s, std::uint32_t seed = 1) {
  // One normalized float per channel, interleaved by pixel. The first factor is widened so the
  // product is not computed in 32 bits.
  std::vector<float> v(std::size_t{w} * h * codecs::channels(l));
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::size_t px = i / codecs::channels(l), c = i % codecs::channels(l);
    const std::size_t x = px % w, y = px / w;
    // The unsigned arithmetic wraps modulo 2^32, so a seed gives the same picture on each run.
    state = state * 1664525u + 1013904223u;
    // Uses the top byte of the state and gives 0 to 4 steps of 1/255.
    const float noise = static_cast<float>((state >> 24) % 5) / 255.0f;
    // Odd channels get a sloping ramp, even ones a blocky XOR pattern. At x = 10, y = 2, channel 1
    // is (30 + 4) % 97 = 34, so 34/96, and channel 0 is 10 ^ 2 = 8, so 8/255.
    v[i] = c % 2 ? static_cast<float>((x * 3 + y * (c + 1)) % 97) / 96.0f : static_cast<float>(((x ^ y) + c * 40) % 256) / 255.0f;
    // Both patterns can reach 1.0 by themselves, so the noise needs the clamp to stay in the
    // normalized range.
    v[i] = std::min(1.0f, v[i] + noise);
  }
  return *Image::from_normalized(w, h, l, s, v);
}

// One parsed chunk: its four-letter type and its body, without the length and CRC fields.
struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

// The chunks of a PNG file, with their CRCs checked.
std::vector<Chunk> chunks(const std::vector<std::uint8_t>& f) {
  std::vector<Chunk> out;
  // Starts after the 8-byte signature. A chunk takes at least 12 bytes, 4 each for length, type
  // and CRC, so a shorter remainder ends the loop.
  for (std::size_t at = 8; at + 12 <= f.size();) {
    // Big-endian length. The first byte is widened before the shift because a value of 0x80 or
    // more shifted by 24 would not fit in a signed int.
    const std::uint32_t len = (std::uint32_t{f[at]} << 24) | (f[at + 1] << 16) | (f[at + 2] << 8) | f[at + 3];
    Chunk c{std::string(f.begin() + at + 4, f.begin() + at + 8), {}};
    c.data.assign(f.begin() + at + 8, f.begin() + at + 8 + len);
    const std::uint32_t crc = (std::uint32_t{f[at + 8 + len]} << 24) | (f[at + 9 + len] << 16) | (f[at + 10 + len] << 8) | f[at + 11 + len];
    // The CRC covers type and body but not the length field, hence the start at at + 4 and the
    // size len + 4.
    EXPECT_EQ(crc, crc32(0, f.data() + at + 4, len + 4)) << c.type;
    out.push_back(std::move(c));
    // For a 13-byte IHDR at offset 8 this gives 8 + 12 + 13 = 33, where the next chunk begins.
    at += 12 + len;
  }
  return out;
}

// Joins the bodies of the IDAT chunks in file order. PNG lets one zlib stream be split at
// arbitrary points between them, so only the joined bytes form the stream.
std::vector<std::uint8_t> idat(const std::vector<std::uint8_t>& f) {
  std::vector<std::uint8_t> out;
  for (const auto& c : chunks(f))
    if (c.type == "IDAT") out.insert(out.end(), c.data.begin(), c.data.end());
  return out;
}

// Returns the tool's own output on failure, so comparing the result with "ok" prints the complaint
// in the test log.
std::string pngcheck(const std::filesystem::path& p) {
  const auto r = testing::run_tool({kPngcheck, "-q", p.string()}, {.errors = testing::ToolErrors::WithOutput});
  return r.status == 0 ? std::string("ok") : r.out;
}

// ImageMagick's and Pillow's reading of what we write equals the source pixels, and
// pngcheck finds nothing wrong, across layouts, depths, interlacing and compression.
TEST(PngWrite, OraclesReadWhatWeWrite) {
  if (!ft::have(kPngcheck) || !ft::have(ft::kConvert) || !ft::have(ft::kPython))
    BREVANTO_TOOL_MISSING() << "pngcheck, ImageMagick or Python is missing";
  testing::TempDir dir;
  struct Case {
    L l;
    S s;
    bool interlace;
    std::uint8_t compression;
    const char* pillow_mode;  // null: ImageMagick only (16-bit)
  };
  // Each compression setting from 0 to 3 occurs twice and interlacing alternates, so both
  // interlace modes are seen with 8-bit and 16-bit samples.
  const Case cases[] = {
      {L::Gray, S::U8, false, 2, "L"},    {L::GrayA, S::U8, true, 3, "LA"},   {L::Rgb, S::U8, false, 0, "RGB"},
      {L::Rgba, S::U8, true, 1, "RGBA"},  {L::Rgba, S::U8, false, 3, "RGBA"}, {L::Gray, S::U16, true, 2, nullptr},
      {L::Rgb, S::U16, false, 1, nullptr}, {L::Rgba, S::U16, true, 0, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Neither 29 nor 17 is a multiple of 8, so the interlaced files also have incomplete 8x8
    // blocks at the right and bottom edges.
    const Image img = picture(29, 17, c.l, c.s);
    EncodeOptions o;
    o.png_interlace = c.interlace;
    o.png_compression = c.compression;
    const auto bytes = codecs::encode(img, Format::Png, o);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    const auto path = dir.path / ("c" + std::to_string(n++) + ".png");
    ft::write_file(path, *bytes);
    const std::string label = std::string(codecs::printed_name(c.l)) + " " + std::string(codecs::printed_name(c.s));
    EXPECT_EQ(pngcheck(path), "ok") << label;
    const auto magick = ft::magick_rgba16(path);
    ASSERT_TRUE(magick.has_value()) << label;
    // ImageMagick's reading is taken as 16-bit RGBA whatever the file holds, so the source is
    // converted to that form first: 29 x 17 x 8 = 3944 bytes.
    const Image want16 = img.convert(L::Rgba, S::U16);
    ASSERT_EQ(magick->bytes.size(), want16.data.size()) << label;
    EXPECT_TRUE(magick->bytes == want16.data) << label;  // little-endian host, as asked of convert
    if (c.pillow_mode) {
      // Pillow is asked for the file's own mode, so here the bytes are compared with the source
      // without a conversion.
      const auto pil = ft::pillow_dump(path, c.pillow_mode);
      ASSERT_TRUE(pil.has_value()) << label;
      EXPECT_TRUE(pil->bytes == img.data) << label;
    }
  }
}

// Large images go through parallel bands that join into one zlib stream: its filtered
// bytes and Adler-32 equal a single pass's, and it decodes to the same pixels.
TEST(PngWrite, BandedImageDataDecodesLikeOneStream) {
  struct Case {
    std::uint32_t w, h;
    L l;
    S s;
    std::uint8_t compression;
    bool banded;
  };
  // The second and third cases sit on both sides of the threshold: 2048 x 2048 = 4,194,304 bytes
  // is banded, one row less is not. Rows of 6000 bytes give 87 to a band, as 512 KiB / 6000 =
  // 87.4; a row of 131072 x 4 bytes is 512 KiB by itself.
  const Case cases[] = {
      {1000, 1000, L::Rgb, S::U16, 3, true},  // 6,000,000 bytes: 12 bands of 87 rows, the last of 43
      {2048, 2048, L::Gray, S::U8, 2, true},  // exactly 4 MiB
      {2048, 2047, L::Gray, S::U8, 2, false},
      {131072, 33, L::Rgba, S::U8, 1, true},  // one row per band
      {2048, 2048, L::Gray, S::U8, 0, false}, // stored output stays one stream
  };
  testing::TempDir dir;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The sizes are fixed by the banding threshold; a smaller test scale runs fewer cases.
    if (!testing::keep_case(i)) continue;
    const Case& c = cases[i];
    const Image img = picture(c.w, c.h, c.l, c.s, c.w + c.h);
    EncodeOptions o;
    o.png_compression = c.compression;
    const auto file = codecs::encode(img, Format::Png, o);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    const auto data = idat(*file);
    // The single-stream image data of the same pixels, by the same filter rule.
    std::vector<std::uint8_t> px = img.data;
    // PNG stores 16-bit samples big-endian, while the image holds them in the little-endian order
    // of the host. Without the swap the reference stream would describe other pixels.
    if (c.s == S::U16)
      for (std::size_t i = 0; i + 1 < px.size(); i += 2) std::swap(px[i], px[i + 1]);
    const std::size_t row = std::size_t{c.w} * img.bytes_per_pixel();
    // Maps the option's four settings to zlib levels 0, 1, 6 and 9. It has to match the encoder's
    // own mapping, since the unbanded cases are compared byte for byte.
    const int level = c.compression == 0 ? 0 : c.compression == 1 ? 1 : c.compression == 2 ? 6 : 9;
    const auto single = codecs::png::single_idat(px, c.h, row, static_cast<unsigned>(img.bytes_per_pixel()), level,
                                                 c.compression != 0);
    ASSERT_TRUE(single.has_value());
    const std::string label = std::to_string(c.w) + "x" + std::to_string(c.h);
    // Checks both directions: an unbanded file must equal the reference exactly, and a banded one
    // must differ, which shows that the large image really took the other path.
    EXPECT_EQ(data != *single, c.banded) << label;
    if (c.banded) {
      std::size_t idat_chunks = 0;
      for (const auto& ch : chunks(*file)) idat_chunks += ch.type == "IDAT";
      EXPECT_EQ(idat_chunks, 1u) << label;
      // Second byte of the zlib header, which depends on the level. The header read as a
      // big-endian number must be divisible by 31: 0x7801 = 30721 = 31 x 991.
      const std::uint8_t flg = c.compression == 1 ? 0x01 : c.compression == 2 ? 0x9C : 0xDA;
      EXPECT_EQ(data[0], 0x78);
      EXPECT_EQ(data[1], flg) << label;
      // The checksum is taken over the uncompressed filtered bytes, so it must agree although the
      // compressed bytes differ.
      EXPECT_TRUE(std::equal(data.end() - 4, data.end(), single->end() - 4)) << label << ": Adler-32";
      // Size within a few percent of one stream.
      EXPECT_LT(data.size(), single->size() * 106 / 100) << label;
    }
    const auto back = codecs::decode(*file);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_TRUE(back->data == img.data) << label;
    // pngcheck is an extra here: without it the comparisons above still run.
    if (c.w == 1000 && ft::have(kPngcheck)) {
      ft::write_file(dir.path / "banded.png", *file);
      EXPECT_EQ(pngcheck(dir.path / "banded.png"), "ok");
    }
  }
}

// Builds 26 bytes: an 8-byte header, the entry count, one 12-byte entry and the offset of the next
// directory. A SHORT fills only the first half of the 4-byte value field, so two zero bytes follow
// it.
std::vector<std::uint8_t> exif_with_orientation(std::uint16_t orientation) {
  // Big-endian TIFF: IFD0 with Orientation, then no next directory.
  return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
          static_cast<std::uint8_t>(orientation >> 8), static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0};
}

TEST(PngWrite, ChunkOrderAndMetadata) {
  if (!ft::have(ft::kPython)) BREVANTO_TOOL_MISSING() << "Python is missing";
  testing::TempDir dir;
  // A real sRGB profile from Pillow: libpng drops profiles it finds malformed.
  ASSERT_TRUE(ft::py({"icc", (dir.path / "srgb.png").string()}));
  Image img = picture(8, 6, L::Rgb, S::U8);
  img.icc = ft::read_file(dir.path / "srgb.png.icc");
  // Pixels per inch, written to pHYs per metre: 300 / 0.0254 = 11811.02 becomes 11811 and 72 /
  // 0.0254 = 2834.6 becomes 2835.
  img.metadata.resolution = std::pair{300.0f, 72.0f};
  // Both the EXIF block and the XMP packet below say 6, so the value 1 read at the end can only
  // come from the writer changing them.
  img.metadata.exif = exif_with_orientation(6);
  // Covers the routes a text can take. Title and Author fit Latin-1 and become tEXt; the euro sign
  // in Price does not, so that one becomes iTXt. The control character and the euro sign in a
  // keyword make the writer leave those two entries out.
  img.metadata.text = {{"Title", "caf\xC3\xA9"}, {"Price", "10 \xE2\x82\xAC"}, {"Bad\x01key", "x"},
                       {"\xE2\x82\xAC", "euro key"}, {"Author", "me"}};
  img.metadata.xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6\"/></rdf:RDF></x:xmpmeta>";
  const auto file = codecs::encode(img, Format::Png, {});
  ASSERT_TRUE(file.has_value()) << file.error().message();
  std::vector<std::string> order;
  std::vector<std::string> texts;
  for (const auto& c : chunks(*file)) {
    order.push_back(c.type);
    if (c.type == "pHYs") {
      EXPECT_EQ(c.data, (std::vector<std::uint8_t>{0, 0, 0x2E, 0x23, 0, 0, 0x0B, 0x13, 1}));  // 11811, 2835 per metre
    }
    // Keeps at most the first 20 bytes, enough for the comparisons below, and copes with shorter
    // bodies.
    if (c.type == "tEXt" || c.type == "iTXt") texts.emplace_back(c.data.begin(), c.data.begin() + std::min<std::size_t>(c.data.size(), 20));
  }
  // The two tEXt chunks come before the iTXt ones, so Author is written ahead of Price although it
  // was added later. The last iTXt carries the XMP packet.
  EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "pHYs", "iCCP", "eXIf", "tEXt", "tEXt", "iTXt", "iTXt", "IDAT", "IEND"}));
  ASSERT_EQ(texts.size(), 4u);
  // The explicit length is needed because the string contains a NUL: 5 + 1 + 4 = 10 bytes.
  EXPECT_EQ(texts[0], std::string("Title\0caf\xE9", 10));  // Latin-1
  EXPECT_EQ(texts[1].substr(0, 7), std::string("Author\0", 7));
  // The five NULs are the keyword's terminator, the compression flag, the compression method, and
  // the ends of the empty language tag and translated keyword. The literal is split because "\01"
  // would be read as one octal escape.
  EXPECT_EQ(texts[2].substr(0, 11), std::string("Price\0\0\0\0\0" "1", 11));
  EXPECT_EQ(texts[3].substr(0, 18), std::string("XML:com.adobe.xmp\0", 18));

  // Our reader and exiftool both find upright metadata.
  const auto back = codecs::decode(*file);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->icc, img.icc);
  // Turning the picture for orientation 6 would swap its sides and give a width of 6.
  EXPECT_EQ(back->width, 8u);  // orientation 6 was not applied again
  if (!ft::have(kExiftool) || !ft::have(kPngcheck)) BREVANTO_TOOL_MISSING() << "exiftool or pngcheck is missing";
  ft::write_file(dir.path / "meta.png", *file);
  EXPECT_EQ(pngcheck(dir.path / "meta.png"), "ok");
  const auto r = testing::run_tool({kExiftool, "-s", "-s", "-s", "-n", "-EXIF:Orientation", "-XMP-tiff:Orientation",
                                    "-ICC_Profile:ProfileDescription", (dir.path / "meta.png").string()},
                                   {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(r.status, 0);
  // With -n the orientations are printed as numbers, first from EXIF and then from XMP.
  EXPECT_EQ(r.out, "1\n1\nsRGB built-in\n") << r.out;
  const auto res = testing::run_tool({kExiftool, "-s3", "-PixelsPerUnitX", "-PixelsPerUnitY", "-Title", "-Price",
                                      (dir.path / "meta.png").string()}, {.errors = testing::ToolErrors::Discarded});
  EXPECT_EQ(res.out, "11811\n2835\ncaf\xC3\xA9\n10 \xE2\x82\xAC\n");
}

TEST(PngWrite, MetadataSwitchesOffLeaveOnlyImageChunks) {
  Image img = picture(4, 4, L::Gray, S::U8);
  // Not a usable profile, which is fine because embed_icc is off and it must not reach the file.
  img.icc = std::vector<std::uint8_t>(50, 1);
  img.metadata.resolution = std::pair{72.0f, 72.0f};
  img.metadata.text = {{"Title", "x"}};
  EncodeOptions o;
  o.embed_icc = false;
  o.keep_metadata = false;
  std::vector<std::string> order;
  // The chunks own copies of their bytes, so the loop does not depend on the temporary encoded
  // file.
  for (const auto& c : chunks(*codecs::encode(img, Format::Png, o))) order.push_back(c.type);
  EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(PngWrite, RefusedLayoutsAndSamples) {
  const Image cmyk = picture(2, 2, L::Cmyk, S::U8);
  // The arguments decide what is refused, not the image: it is 8-bit Cmyk, while the messages name
  // the requested CmykA and F32.
  EXPECT_EQ(codecs::png::encode(cmyk, S::U8, L::CmykA, {}).error().message(), "Png: encode failed: unsupported layout CmykA");
  EXPECT_EQ(codecs::png::encode(cmyk, S::F32, L::Rgb, {}).error().message(), "Png: encode failed: unsupported sample F32");
}

TEST(PngWrite, IndexedFiles) {
  const std::vector<std::uint8_t> pal4 = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
  std::vector<std::uint8_t> idx(6 * 5);
  // The indices cycle through 0 to 3, so each palette entry is used and a palette with fewer than
  // 4 entries must be refused.
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint8_t>(i % 4);
  struct Case {
    std::uint32_t w, h;
    std::vector<std::uint8_t> idx, pal;
    bool transparent;
    std::uint8_t t_index;
    std::vector<std::uint8_t> trns;  // empty: no tRNS chunk
    const char* error;
  };
  const std::vector<std::uint8_t> two(30, 1);
  // tRNS holds one alpha per palette entry: index 3 of 4 gives 255, 255, 255, 0. Index 7 lies
  // outside the palette, so no chunk is written and the call still succeeds. A width of 0 is
  // refused although its empty index data matches 0 x 5. The refused palettes have one entry for
  // indices up to 3, 257 entries, and none.
  const Case cases[] = {
      {6, 5, two, {0, 0, 0, 255, 255, 255}, false, 0, {}, nullptr},
      {6, 5, idx, pal4, true, 3, {255, 255, 255, 0}, nullptr},
      {6, 5, idx, pal4, true, 7, {}, nullptr},
      {0, 5, {}, pal4, false, 0, {}, "invalid image: index data does not match the size"},
      {6, 4, idx, pal4, false, 0, {}, "invalid image: index data does not match the size"},
      {6, 5, idx, {1, 2, 3}, false, 0, {}, "invalid image: palette must have 1..=256 entries covering every index"},
      {6, 5, idx, std::vector<std::uint8_t>(257 * 3, 7), false, 0, {}, "invalid image: palette must have 1..=256 entries covering every index"},
      {6, 5, idx, {}, false, 0, {}, "invalid image: palette must have 1..=256 entries covering every index"},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    const auto r = codecs::png::encode_indexed(c.w, c.h, c.idx, c.pal, c.transparent, c.t_index);
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(r.has_value());
    const auto ch = chunks(*r);
    // IHDR, PLTE, IDAT and IEND are the minimum. The assertion also guards the indexing of the
    // first three chunks below.
    ASSERT_GE(ch.size(), 4u);
    // Bytes 0 to 7 of IHDR are width and height, so depth is byte 8 and colour type byte 9.
    EXPECT_EQ(ch[0].data[8], 8);   // bit depth 8 whatever the palette size
    EXPECT_EQ(ch[0].data[9], 3);   // indexed
    EXPECT_EQ(ch[1].type, "PLTE");
    EXPECT_EQ(ch[1].data, c.pal);
    // Without transparency the third chunk is not tRNS; it then counts as empty and must match an
    // empty expectation.
    EXPECT_EQ(ch[2].type == "tRNS" ? ch[2].data : std::vector<std::uint8_t>{}, c.trns);
    if (ft::have(ft::kPython)) {
      ft::write_file(dir.path / "p.png", *r);
      const auto pil = ft::pillow_dump(dir.path / "p.png", "RGB");
      ASSERT_TRUE(pil.has_value());
      // Pixel i must show the three bytes at 3 x its index in the palette. Reading as RGB leaves
      // the alpha out, so the transparent entry is compared by colour too.
      for (std::size_t i = 0; i < c.idx.size(); ++i)
        ASSERT_TRUE(std::equal(pil->bytes.begin() + i * 3, pil->bytes.begin() + i * 3 + 3, c.pal.begin() + c.idx[i] * 3));
      if (ft::have(kPngcheck)) {
        EXPECT_EQ(pngcheck(dir.path / "p.png"), "ok");
      }
    }
  }
}

}  // namespace png_write_test
}  // namespace brevanto
