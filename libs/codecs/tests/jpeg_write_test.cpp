// The JPEG writer: what we write reads back in ImageMagick and Pillow within the expected
// error, CMYK keeps its inks through our reader and ImageMagick's, and the segments
// (density, EXIF, XMP, ICC) come out upright and in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace jpeg_write_test {

using codecs::ChannelLayout;
using codecs::EncodeOptions;
using codecs::Format;
using codecs::Image;
using codecs::SampleType;
using L = ChannelLayout;
using S = SampleType;
namespace ft = fixture_tools;
using Bytes = std::vector<std::uint8_t>;

// Synthetic pictures are encoded in memory and the resulting bytes are judged in three ways: by
// walking the marker segments, by decoding them again with our own reader, and by handing them to
// outside programs through a temporary directory. Pixel checks use a signal-to-noise floor because
// JPEG is lossy, while headers, metadata and streamed output are compared exactly. The later tests
// call the JPEG functions directly to pin down size limits, error texts, row-by-row input and the
// metadata size rules. Where a test mixes in-process checks with an outside tool, the tool may
// come last, so the earlier checks have already run when it is absent.
constexpr const char* kExiftool = "/usr/bin/exiftool";

// A smooth, photo-like picture (JPEG's home ground).
Image smooth(std::uint32_t w, std::uint32_t h, L l) {
  const unsigned ch = codecs::channels(l);
  Bytes px(std::size_t{w} * h * ch);
  // The wave has amplitude 100 around 127.5, so values stay between 27 and 227 and the cast to a
  // byte can't wrap. The frequencies depend on the channel, so swapped or merged channels would
  // lower the score.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (unsigned c = 0; c < ch; ++c)
        px[(std::size_t{y} * w + x) * ch + c] = static_cast<std::uint8_t>(
            127.5 + 100 * std::sin(0.05 * (x + 1.0) * (c + 1) + 0.07 * y) * std::cos(0.03 * y * (c + 2)));
  return *Image::from_raw(w, h, l, S::U8, std::move(px));
}

// Peak signal-to-noise ratio in decibels over all the bytes. The floor of 40 used by the tests
// means a mean squared error of at most 65025 / 10000, about 6.5, or roughly 2.5 levels per
// sample.
double psnr(const Bytes& a, const Bytes& b) {
  // Buffers of different sizes score 0, so a wrong picture size or channel count fails the floor
  // instead of reading past the end.
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (std::size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // Identical buffers would divide by zero below; 99 stands for a perfect match and passes the
  // floor.
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (se / a.size()));
}

// The payload leaves out the marker and the two length bytes, so offsets into it are two less than
// offsets counted from the length field.
struct Segment {
  std::uint8_t marker;
  Bytes payload;
};

// The marker segments before the first scan.
std::vector<Segment> segments(const Bytes& f) {
  std::vector<Segment> out;
  // Starts at 2 to step over the start-of-image marker, which has no length field.
  for (std::size_t at = 2; at + 4 <= f.size() && f[at] == 0xFF;) {
    const std::uint8_t m = f[at + 1];
    // The length is big-endian and counts its own two bytes. The payload therefore runs from at +
    // 4 to at + 2 + len, and the next marker follows directly.
    const std::size_t len = (std::size_t{f[at + 2]} << 8) | f[at + 3];
    out.push_back({m, Bytes(f.begin() + at + 4, f.begin() + at + 2 + len)});
    // The scan header is kept as the last entry. Entropy-coded data comes after it and can't be
    // walked by lengths.
    if (m == 0xDA) break;
    at += 2 + len;
  }
  return out;
}

// Gives the first match, or null when there is none. The pointer leads into the vector passed in,
// so callers keep that vector in a named variable for as long as they use the result.
const Segment* find(const std::vector<Segment>& s, std::uint8_t marker) {
  for (const auto& x : s)
    if (x.marker == marker) return &x;
  return nullptr;
}

TEST(JpegWrite, OraclesReadWithinTheExpectedError) {
  if (!ft::have(ft::kConvert) || !ft::have(ft::kPython)) BREVANTO_TOOL_MISSING() << "ImageMagick or Python is missing";
  testing::TempDir dir;
  struct Case {
    L l;
    bool subsample;
    const char* pillow_mode;
  };
  for (const Case c : {Case{L::Rgb, true, "RGB"}, Case{L::Rgb, false, "RGB"}, Case{L::Gray, true, "L"}}) {
    const Image img = smooth(160, 96, c.l);
    EncodeOptions o;
    o.jpeg_quality = 90;
    o.jpeg_subsample = c.subsample;
    const auto bytes = codecs::encode(img, Format::Jpeg, o);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    const auto path = dir.path / "q90.jpg";
    ft::write_file(path, *bytes);
    const auto pil = ft::pillow_dump(path, c.pillow_mode);
    ASSERT_TRUE(pil.has_value());
    EXPECT_GE(psnr(pil->bytes, img.data), 40.0) << c.pillow_mode << " subsample " << c.subsample;
    const auto magick = ft::magick_rgba16(path);
    ASSERT_TRUE(magick.has_value());
    // The ImageMagick dump has four channels, so the source is widened to RGBA before the two are
    // compared.
    const Image rgba = img.convert(L::Rgba, S::U8);
    Bytes m8(magick->bytes.size() / 2);
    for (std::size_t i = 0; i < m8.size(); ++i) m8[i] = magick->bytes[2 * i + 1];  // high byte of LE 16-bit
    EXPECT_GE(psnr(m8, rgba.data), 40.0) << c.pillow_mode << " subsample " << c.subsample;
    // Sampling factors of the frame header: 2x2 luma only for subsampled RGB.
    const auto segs = segments(*bytes);
    const Segment* sof = find(segs, 0xC0);
    ASSERT_NE(sof, nullptr);
    // The frame header payload holds precision, height, width and component count in bytes 0 to 5,
    // then three bytes per component. Byte 7 is thus the first component's sampling, horizontal
    // factor in the high half. Gray has no chroma to reduce and stays at 0x11 even with
    // subsampling on.
    EXPECT_EQ(sof->payload[7], c.l == L::Rgb && c.subsample ? 0x22 : 0x11);
  }
}

// Inks survive a save: the file holds inverted samples with the APP14 colour-transform marker (its
// identifier "Adobe" is the format's), which
// both our reader and ImageMagick undo.
TEST(JpegWrite, CmykKeepsItsInks) {
  Image img = smooth(64, 40, L::Cmyk);
  EncodeOptions o;
  o.jpeg_quality = 95;
  const auto bytes = codecs::encode(img, Format::Jpeg, o);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  const auto segs = segments(*bytes);
  const Segment* adobe = find(segs, 0xEE);
  ASSERT_NE(adobe, nullptr);
  EXPECT_EQ(std::string(adobe->payload.begin(), adobe->payload.begin() + 5), "Adobe");
  // The transform flag is the last byte of the APP14 payload.
  EXPECT_EQ(adobe->payload.back(), 0);  // transform 0: stored as CMYK
  const Segment* sof = find(segs, 0xC0);
  ASSERT_NE(sof, nullptr);
  EXPECT_EQ(sof->payload[5], 4);  // four components
  // Sampling bytes sit at 7, 10, 13 and 16. All four inks keep full resolution, although the
  // options leave subsampling at its default.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(sof->payload[7 + 3 * c], 0x11);

  // Both ends must agree on the inversion: if only one side applied it, each ink v would come back
  // as 255 - v and the score would collapse.
  const auto back = codecs::decode(*bytes);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->layout, L::Cmyk);
  EXPECT_GE(psnr(back->data, img.data), 40.0);
  // Not inverted: a no-ink pixel stays near 0.
  Image blank = *Image::from_raw(8, 8, L::Cmyk, S::U8, Bytes(8 * 8 * 4, 0));
  const auto blank_back = codecs::decode(*codecs::encode(blank, Format::Jpeg, o));
  ASSERT_TRUE(blank_back.has_value());
  EXPECT_LE(*std::max_element(blank_back->data.begin(), blank_back->data.end()), 2);

  if (!ft::have(ft::kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is missing";
  testing::TempDir dir;
  ft::write_file(dir.path / "cmyk.jpg", *bytes);
  // Raw interleaved 8-bit CMYK on standard output has the same byte order as the image data, so it
  // can be compared without parsing.
  const auto r = testing::run_tool({ft::kConvert, (dir.path / "cmyk.jpg").string(), "-depth", "8", "cmyk:-"},
                                   {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(r.status, 0);
  EXPECT_GE(psnr(Bytes(r.out.begin(), r.out.end()), img.data), 40.0);
}

// The TIFF part is 32 bytes: an 8-byte header, a 2-byte entry count, one 12-byte entry, a 4-byte
// link and an empty 6-byte IFD1. Offsets count from the "MM", so IFD1 lies at 8 + 2 + 12 + 4 = 26.
// The orientation is a 16-bit value and fills the first half of its 4-byte field.
Bytes exif_block(std::uint16_t orientation, std::size_t pad = 0) {
  // "Exif\0\0", big-endian TIFF, IFD0 with Orientation and a link to a thumbnail IFD1.
  Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
             static_cast<std::uint8_t>(orientation >> 8), static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 26,
             0, 0, 0, 0, 0, 0};
  // Padding goes behind IFD1, where no directory points, so it changes the size and nothing else.
  b.resize(b.size() + pad, 0);
  return b;
}

TEST(JpegWrite, SegmentsInOrderAndUpright) {
  Image img = smooth(24, 16, L::Rgb);
  // Orientation 6 asks for a quarter turn. The pixels handed over count as upright already, so the
  // writer has to reset the tag here and in the XMP below.
  img.metadata.exif = exif_block(6);
  img.metadata.xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6\"/></rdf:RDF></x:xmpmeta>";
  img.metadata.resolution = std::pair{299.6f, 72.4f};
  // A profile this long can't fit one segment: a payload holds 65533 bytes, 14 of them taken by
  // the ICC identifier and chunk numbers. 100000 bytes therefore need two.
  img.icc = Bytes(100000, 0);
  for (std::size_t i = 0; i < img.icc->size(); ++i) (*img.icc)[i] = static_cast<std::uint8_t>(i * 7);
  const auto bytes = codecs::encode(img, Format::Jpeg, {});
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
  const auto segs = segments(*bytes);
  std::vector<std::string> order;
  for (const auto& s : segs) {
    if (s.marker == 0xE0) order.push_back("JFIF");
    // EXIF and XMP share the APP1 marker; the first payload byte tells "Exif" from the XMP
    // namespace address.
    if (s.marker == 0xE1) order.push_back(s.payload[0] == 'E' ? "EXIF" : "XMP");
    // The 12-byte ICC identifier comes first, then the chunk's number, counted from 1, and the
    // number of chunks.
    if (s.marker == 0xE2) order.push_back("ICC" + std::to_string(s.payload[12]) + "/" + std::to_string(s.payload[13]));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"JFIF", "EXIF", "XMP", "ICC1/2", "ICC2/2"}));
  const Segment* jfif = find(segs, 0xE0);
  ASSERT_NE(jfif, nullptr);
  // Byte 7 is the density unit, 1 for dots per inch, followed by two big-endian 16-bit densities.
  // 299.6 rounds to 300, which is 0x012C, and 72.4 to 72.
  EXPECT_EQ(Bytes(jfif->payload.begin() + 7, jfif->payload.begin() + 12), (Bytes{1, 0x01, 0x2C, 0, 72}));  // dpi 300 x 72

  const auto back = codecs::decode(*bytes);
  ASSERT_TRUE(back.has_value());
  // Had orientation 6 stayed in the file, a reader that honours it would report a width of 16.
  EXPECT_EQ(back->width, 24u);  // stored upright: not turned again
  EXPECT_EQ(back->icc, img.icc);

  if (!ft::have(kExiftool)) BREVANTO_TOOL_MISSING() << "exiftool is missing";
  testing::TempDir dir;
  ft::write_file(dir.path / "meta.jpg", *bytes);
  // With -s3 and -n the tool prints bare numeric values, one to a line, so the two orientations
  // are the first four characters of the output.
  const auto r = testing::run_tool({kExiftool, "-s3", "-n", "-EXIF:Orientation", "-XMP-tiff:Orientation",
                                    "-EXIF:XResolution", "-EXIF:YResolution", "-ICC_Profile:ProfileCMMType",
                                    "-IFD1:all", (dir.path / "meta.jpg").string()},
                                   {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(r.status, 0);
  // Orientation 1 in both, resolution stamped into EXIF, no thumbnail directory.
  EXPECT_EQ(r.out.substr(0, 4), "1\n1\n") << r.out;
  const auto icc = testing::run_tool({kExiftool, "-s3", "-b", "-ICC_Profile", (dir.path / "meta.jpg").string()},
                                     {.errors = testing::ToolErrors::Discarded});
  EXPECT_TRUE(Bytes(icc.out.begin(), icc.out.end()) == *img.icc) << "ICC read back by exiftool";
}

TEST(JpegWrite, OptionsTable) {
  const Image base = smooth(16, 16, L::Rgb);
  // Every call starts from a fresh copy of the base picture and default options, so no case leaks
  // into the next. A failed encode isn't reported here; the result is dereferenced directly.
  auto with = [&](auto&& change) {
    Image img = base;
    EncodeOptions o;
    change(img, o);
    return *codecs::encode(img, Format::Jpeg, o);
  };
  // Quality 0 is 1; 100 and above are 100.
  EXPECT_EQ(with([](Image&, EncodeOptions& o) { o.jpeg_quality = 0; }),
            with([](Image&, EncodeOptions& o) { o.jpeg_quality = 1; }));
  EXPECT_EQ(with([](Image&, EncodeOptions& o) { o.jpeg_quality = 255; }),
            with([](Image&, EncodeOptions& o) { o.jpeg_quality = 100; }));
  struct Density {
    std::pair<float, float> res;
    Bytes want;  // unit, x, y
  };
  // A value below one on either axis gives up the whole density for unit 0 and 1 x 1, even though
  // 300 alone would be valid. Values too large for 16 bits are held at 65535.
  for (const auto& d : {Density{{0.5f, 300.0f}, {0, 0, 1, 0, 1}}, Density{{100000.0f, 100000.0f}, {1, 0xFF, 0xFF, 0xFF, 0xFF}}}) {
    const auto f = with([&](Image& img, EncodeOptions&) { img.metadata.resolution = d.res; });
    const auto segs = segments(f);
    const Segment* jfif = find(segs, 0xE0);
    ASSERT_NE(jfif, nullptr);
    EXPECT_EQ(Bytes(jfif->payload.begin() + 7, jfif->payload.begin() + 12), d.want);
  }
  // With the metadata switch off: no EXIF, no XMP, default density; the profile follows
  // its own switch.
  const auto off = with([](Image& img, EncodeOptions& o) {
    img.metadata.exif = exif_block(1);
    img.metadata.xmp = "<x/>";
    img.metadata.resolution = std::pair{300.0f, 300.0f};
    img.icc = Bytes(200, 3);
    o.keep_metadata = false;
  });
  const auto segs = segments(off);
  // No APP1 at all, which covers EXIF and XMP together.
  EXPECT_EQ(find(segs, 0xE1), nullptr);
  ASSERT_NE(find(segs, 0xE2), nullptr);
  // The JFIF segment itself is still written; unit 0 shows that the 300 x 300 was not used.
  EXPECT_EQ(find(segs, 0xE0)->payload[7], 0);
}

TEST(JpegWrite, SizeLimitIsTheLibrarys) {
  // One row is enough to reach the limit on width while the buffer stays small.
  const Image ok = *Image::from_raw(65500, 1, L::Gray, S::U8, Bytes(65500, 9));
  EXPECT_TRUE(codecs::jpeg::encode(ok, S::U8, L::Gray, {}).has_value());
  const Image wide = *Image::from_raw(65501, 1, L::Gray, S::U8, Bytes(65501, 9));
  EXPECT_EQ(codecs::jpeg::encode(wide, S::U8, L::Gray, {}).error().message(),
            "Jpeg: encode failed: JPEG dimensions are limited to 65500");
  // JPEG has no alpha channel, and this function refuses the layout rather than dropping the
  // alpha.
  const Image rgba = *Image::from_raw(2, 2, L::Rgba, S::U8, Bytes(16, 9));
  EXPECT_EQ(codecs::jpeg::encode(rgba, S::U8, L::Rgba, {}).error().message(),
            "Jpeg: encode failed: unsupported layout Rgba");
}

// Rows handed over a block at a time give the file of the whole buffer, byte for byte,
// whatever the blocks (one row, a few, uneven, all at once), for gray and RGB, 4:2:0 and
// 4:4:4, with density, EXIF, XMP and a profile; a reader's reason or a block of the wrong
// size stops the encoding.
TEST(JpegWrite, RowsAsTheyComeWriteTheFileOfTheWholeBuffer) {
  for (const L layout : {L::Gray, L::Rgb}) {
    // Neither 61 nor 43 is a multiple of 8 or 16, so the right and bottom edges need partly filled
    // blocks in both sampling modes.
    Image img = smooth(61, 43, layout);
    img.metadata.resolution = std::pair{300.0f, 150.0f};
    img.metadata.exif = exif_block(1);
    img.metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    img.icc = Bytes(300, 7);
    const std::size_t row = std::size_t{img.width} * codecs::channels(layout);
    for (const bool subsample : {true, false}) {
      EncodeOptions o;
      o.jpeg_quality = 77;
      o.jpeg_subsample = subsample;
      const auto whole = codecs::jpeg::encode(img, S::U8, layout, o);
      ASSERT_TRUE(whole.has_value());
      // The header keeps size, layout, metadata and profile but no pixels, so encode_rows can only
      // get them through the callback.
      Image header = img;
      header.data.clear();
      // 16 matches the height of a 4:2:0 block row, 7 and 42 straddle such rows, and 43 is the
      // full height.
      for (const std::uint32_t block : {1u, 7u, 16u, 42u, 43u}) {
        std::vector<std::uint32_t> asked;
        const codecs::jpeg::RowReader rows =
            [&](std::uint32_t y) -> std::expected<std::span<const std::uint8_t>, std::string> {
          asked.push_back(y);
          // The last block is cut to the rows that are left: with blocks of 16, the calls at 0, 16
          // and 32 return 16, 16 and 11 rows.
          const std::uint32_t n = std::min(block, img.height - y);
          return std::span<const std::uint8_t>(img.data).subspan(y * row, n * row);
        };
        const auto streamed = codecs::jpeg::encode_rows(header, o, rows);
        ASSERT_TRUE(streamed.has_value()) << streamed.error().message();
        EXPECT_TRUE(*streamed == *whole) << codecs::printed_name(layout) << " block " << block;
        // Each row is asked for once, at the start of each block.
        std::vector<std::uint32_t> starts;
        for (std::uint32_t y = 0; y < img.height; y += block) starts.push_back(y);
        EXPECT_EQ(asked, starts) << block;
      }
    }
    // A reason stops it; so does a block that is not whole rows, or runs past the end.
    Image header = img;
    header.data.clear();
    const auto stopped = codecs::jpeg::encode_rows(
        header, {}, [&](std::uint32_t y) -> std::expected<std::span<const std::uint8_t>, std::string> {
          // Rows 0 and 10 are delivered and the third call fails, so the error arrives with
          // encoding under way. The reader's text must come through behind the usual prefix.
          if (y >= 20) return std::unexpected(std::string("the band could not be rendered"));
          return std::span<const std::uint8_t>(img.data).subspan(y * row, 10 * row);
        });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().message(), "Jpeg: encode failed: the band could not be rendered");
    const Bytes more(row * 44, 9);
    // One byte over a row isn't a whole number of rows; 44 rows are whole but one more than the
    // picture has.
    for (const std::size_t bytes : {row + 1, row * 44}) {
      const auto odd = codecs::jpeg::encode_rows(
          header, {}, [&](std::uint32_t) -> std::expected<std::span<const std::uint8_t>, std::string> {
            return std::span<const std::uint8_t>(more).first(bytes);
          });
      ASSERT_FALSE(odd.has_value()) << bytes;
      EXPECT_EQ(odd.error().message(), "Jpeg: encode failed: rows of the wrong size") << bytes;
    }
  }
  // Sizes beyond the library's and layouts it does not take are refused before any row.
  Image wide;
  // No pixels are set, since the refusal has to come from width, height and layout alone. The
  // callback fails the test if it is ever called.
  wide.width = 65501;
  wide.height = 1;
  wide.layout = L::Rgb;
  const codecs::jpeg::RowReader never = [](std::uint32_t) -> std::expected<std::span<const std::uint8_t>, std::string> {
    ADD_FAILURE() << "a row was asked for";
    return std::unexpected(std::string("no"));
  };
  EXPECT_EQ(codecs::jpeg::encode_rows(wide, {}, never).error().message(),
            "Jpeg: encode failed: JPEG dimensions are limited to 65500");
  wide.width = 2;
  wide.layout = L::Rgba;
  EXPECT_EQ(codecs::jpeg::encode_rows(wide, {}, never).error().message(), "Jpeg: encode failed: unsupported layout Rgba");
}

TEST(JpegWrite, MetadataSegmentsFitOrAreLeftOut) {
  // EXIF: 65527 bytes of TIFF structure fit (payload 65533), 65528 do not.
  const Bytes with_header = exif_block(1);
  // Drops the 6-byte "Exif" identifier. exif_segment takes the block with or without it and must
  // give the same segment for both.
  const Bytes bare(with_header.begin() + 6, with_header.end());
  EXPECT_EQ(codecs::jpeg::exif_segment(bare, std::nullopt), codecs::jpeg::exif_segment(with_header, std::nullopt));
  // The builder's TIFF part is 32 bytes before padding, so this pads it to exactly 65527. With the
  // identifier that makes 65533, the 65535 a length field can hold less its own two bytes.
  Bytes fits = exif_block(1, 65527 - 32);
  Bytes over = exif_block(1, 65528 - 32);
  ASSERT_EQ(fits.size(), 65527u + 6);
  EXPECT_EQ(codecs::jpeg::exif_segment(fits, std::nullopt)->size(), 65533u);
  EXPECT_FALSE(codecs::jpeg::exif_segment(over, std::nullopt).has_value());

  // Longer than a whole segment, so a packet containing it can only be written if the element
  // around it is removed.
  const std::string bulk(70000, 'a');
  const std::string head = "<x:xmpmeta><rdf:Description>";
  const std::string tail = "<dc:title>t</dc:title></rdf:Description></x:xmpmeta>";
  struct Case {
    const char* name;
    std::string packet;
    std::optional<std::string> want;  // the packet written, none: left out
  };
  const std::string ancestors = "<photoshop:DocumentAncestors><rdf:Bag><rdf:li>" + bulk + "</rdf:li></rdf:Bag></photoshop:DocumentAncestors>";
  // Removal is tried only on packets that are too large, which is why the small one keeps its
  // TextLayers. Elements match by local name under any prefix. If the packet is still too large
  // afterwards, or the element never closes, the whole packet is left out rather than cut short.
  const Case cases[] = {
      {"ancestors removed", head + ancestors + tail, head + tail},
      {"two prefixes", head + ancestors + "<ps2:DocumentAncestors a=\"1\">x</ps2:DocumentAncestors>" + tail, head + tail},
      {"self-closing text layers", head + "<photoshop:TextLayers/>" + "<p:x>" + bulk + "</p:x>" + tail, std::nullopt},
      {"small stays whole", head + "<photoshop:TextLayers/>" + tail, head + "<photoshop:TextLayers/>" + tail},
      {"unclosed stays", head + "<photoshop:DocumentAncestors>" + bulk + tail, std::nullopt},
      {"no such element", head + bulk + tail, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto seg = codecs::jpeg::xmp_segment(c.packet, std::nullopt);
    ASSERT_EQ(seg.has_value(), c.want.has_value()) << c.name;
    if (!seg) continue;
    // The identifier is 28 characters and a closing zero byte. The explicit length keeps that
    // zero, which a plain string literal would lose.
    EXPECT_EQ(std::string(seg->begin(), seg->begin() + 29), std::string("http://ns.adobe.com/xap/1.0/\0", 29)) << c.name;
    EXPECT_EQ(std::string(seg->begin() + 29, seg->end()), *c.want) << c.name;
  }
  // The removal itself, on small texts: self-closing, nested, not a start tag, unclosed.
  struct Cut {
    std::string in, out;
  };
  // A match needs an opening bracket and the complete name: the bare text "a:TextLayers" and the
  // longer name TextLayersX both stay. Without an end tag the text comes back unchanged.
  for (const auto& c : {Cut{"a<p:TextLayers/>b", "ab"}, Cut{"a<p:TextLayers x='1'>y</p:TextLayers>b", "ab"},
                        Cut{"a:TextLayers<p:TextLayersX/>b", "a:TextLayers<p:TextLayersX/>b"},
                        Cut{"<p:TextLayers>open", "<p:TextLayers>open"}})
    EXPECT_EQ(codecs::jpeg::remove_xmp_elements(c.in, "TextLayers"), c.out) << c.in;
}

}  // namespace jpeg_write_test
}  // namespace brevanto
