/*
 * Builds small image files, in memory or with outside programs, and checks what decoding them
 * yields: pixels, resolution, metadata blocks, warnings and refusals. The JPEG helpers nest:
 * libjpeg_write() makes the plain file, segment() frames a payload as a marker segment, the
 * helpers around it fill in JFIF, Exif, XMP or Photoshop payloads, and with_segments() splices the
 * results in. The tests share no state. One that needs an outside program asks for it before its
 * first use, so checks placed ahead of that point run without it. Error and warning texts are
 * compared literally, so rewording one in the codecs means changing it here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <cmath>
#include <cstring>

#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/codec.hpp"
#include "codecs/decode.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/orientation.hpp"
#include "codecs/via_image/via_image.hpp"
#include "fixture_tools.hpp"
#include "png_builder.hpp"
#include "tiff_builder.hpp"

namespace brevanto {
namespace decode_test {

using codecs::ChannelLayout;
using codecs::Format;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;

// A JPEG written by libjpeg itself: `components` 1 (gray), 3 (RGB) or 4 (CMYK input, stored
// as YCCK when `ycck`, else as CMYK), pixels from `px`, quality 100.
Bytes libjpeg_write(std::uint32_t w, std::uint32_t h, int components, const Bytes& px, bool ycck = false) {
  // The error handler must be in place before jpeg_create_compress, which can already report
  // errors, and must live as long as the compressor. The standard handler ends the process on a
  // fatal error, so there is no failure to return.
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // A null buffer and zero size tell jpeg_mem_dest to allocate the output itself. It may move the
  // buffer as it grows, so the pointer is good for use only after jpeg_finish_compress.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = components;
  // Has to be set before jpeg_set_defaults, which chooses the stored colour space from it.
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  // Either choice also makes libjpeg write the Adobe APP14 marker, whose transform value tells
  // YCCK from CMYK.
  if (components == 4) jpeg_set_colorspace(&c, ycck ? JCS_YCCK : JCS_CMYK);
  // Quality 100 brings the quantisation steps down to 1, so flat blocks survive exactly and the
  // tests can compare them for equality.
  jpeg_set_quality(&c, 100, TRUE);
  c.write_JFIF_header = FALSE;  // the tests add their own APP0
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < h) {
    // libjpeg takes a non-const row although it only reads it. px must hold w * h * components
    // bytes: at width 8 with 4 components, row 2 starts at byte 64. Writing a row advances
    // next_scanline, which ends the loop.
    JSAMPROW row = const_cast<JSAMPROW>(px.data() + std::size_t{c.next_scanline} * w * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // The bytes are copied out before the buffer is freed. Destroying the compressor does not
  // release that buffer, so it needs its own free.
  Bytes b(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return b;
}

// A single flat block. It decodes to 64 bytes of gray, the figure the max_alloc checks further
// down count on.
Bytes gray_jpeg(std::uint8_t v = 128) { return libjpeg_write(8, 8, 1, Bytes(64, v)); }

// The big-endian length counts its own two bytes but not the marker: a 14-byte payload is written
// with length 16. The field has 16 bits, so a payload may be at most 65533 bytes.
Bytes segment(std::uint8_t marker, const Bytes& payload) {
  Bytes s = {0xFF, marker, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
             static_cast<std::uint8_t>(payload.size() + 2)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

// Insertion starts at offset 2, just behind the start-of-image marker, and moves on by the size of
// what was inserted. Inserting at 2 each time would reverse the list, and several tests depend on
// its order.
Bytes with_segments(Bytes jpeg, const std::vector<Bytes>& segs) {
  std::size_t at = 2;
  for (const Bytes& s : segs) {
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), s.begin(), s.end());
    at += s.size();
  }
  return jpeg;
}

// The signature comes as a string_view because several contain NUL bytes; a plain C string would
// be cut at the first one.
Bytes sig(std::string_view s, const Bytes& rest) {
  Bytes b(s.begin(), s.end());
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// Version 1.2 with no thumbnail. Unit 0 gives just an aspect ratio, 1 means per inch and 2 per
// centimetre. The densities are big-endian, so 300 is written as 0x01 0x2C.
Bytes jfif(std::uint8_t unit, std::uint16_t x, std::uint16_t y) {
  return segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, unit, static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x),
                        static_cast<std::uint8_t>(y >> 8), static_cast<std::uint8_t>(y), 0, 0});
}

// Tags 282 and 283 are the horizontal and vertical resolution as rationals (type 5). Tag 296 is
// their unit as a short (type 3), where 2 means inch.
Bytes exif_res(std::uint32_t dpi) {
  tiff_builder::Tiff t;
  t.entries = {{282, 5, 1, t.rational(dpi, 1)}, {283, 5, 1, t.rational(dpi, 1)}, {296, 3, 1, t.u16(2)}};
  return t.bytes();
}

// Tag 274 is the orientation, a short from 1 (upright) to 8.
Bytes exif_orient(std::uint16_t o) {
  tiff_builder::Tiff t;
  t.entries = {{274, 3, 1, t.u16(o)}};
  return t.bytes();
}

// One value is written as a fraction and the other as a whole number ('300/1' and '300'), so a row
// using this passes only if both spellings are read.
std::string xmp_res(int dpi) {
  return "<x:xmpmeta><rdf:Description tiff:XResolution='" + std::to_string(dpi) + "/1' tiff:YResolution='" +
         std::to_string(dpi) + "'/></x:xmpmeta>";
}

// Shares marker 0xE1 with Exif; the signature at the start of the payload is what tells the two
// apart.
Bytes xmp_segment(std::string_view text) {
  using namespace std::string_view_literals;
  return segment(0xE1, sig("http://ns.adobe.com/xap/1.0/\0"sv, Bytes(text.begin(), text.end())));
}

// A single Photoshop resource, 0x03ED, with an empty name and 16 bytes of data. Each density is
// 16.16 fixed point, so 240 becomes 00 F0 00 00, and unit 1 means per inch.
Bytes psd_resources(std::uint16_t dpi) {
  using namespace std::string_view_literals;
  Bytes r = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16};
  const Bytes data = {static_cast<std::uint8_t>(dpi >> 8), static_cast<std::uint8_t>(dpi), 0, 0, 0, 1, 0, 1,
                      static_cast<std::uint8_t>(dpi >> 8), static_cast<std::uint8_t>(dpi), 0, 0, 0, 1, 0, 1};
  r.insert(r.end(), data.begin(), data.end());
  return segment(0xED, sig("Photoshop 3.0\0"sv, r));
}

// In JPEG the TIFF block follows a six-byte signature. The PNG tests put the same block into eXIf
// without it.
Bytes exif_segment(const Bytes& tiff) {
  using namespace std::string_view_literals;
  return segment(0xE1, sig("Exif\0\0"sv, tiff));
}

// Fixes which source wins when several give a resolution. For PNG the order is pHYs in metres,
// XMP, then Exif; for JPEG it is Photoshop resources, XMP, Exif, then JFIF, with the last JFIF
// segment counting. The competing sources hold different values, so the result shows which one was
// used.
TEST(Decode, ResolutionPriorityTable) {
  using png_builder::Png;
  auto png = [](std::optional<int> phys_unit, std::optional<std::string> xmp, std::optional<Bytes> exif) {
    Png p;
    p.ihdr(2, 2);
    // Pixels per metre: 2835 * 0.0254 = 72.009 and 5669 * 0.0254 = 143.9926. Unequal axes would
    // reveal a swap.
    if (phys_unit) p.phys(2835, 5669, static_cast<std::uint8_t>(*phys_unit));
    if (exif) p.chunk("eXIf", *exif);
    if (xmp) p.itext("XML:com.adobe.xmp", *xmp);
    p.gray_idat(2, 2, 1).end();
    return p.data;
  };
  // An empty want means the image must report no resolution at all, not a default one.
  struct Case { const char* name; Bytes file; std::optional<std::pair<float, float>> want; };
  // In the "jfif dpcm" row 300 per centimetre becomes 300 * 2.54 = 762 per inch. A unit of 0 gives
  // no resolution, so the PNG row with it moves on to XMP and the JPEG row ends with nothing.
  const Case cases[] = {
      {"png pHYs metre", png(1, std::nullopt, exif_res(50)), std::pair{72.009f, 143.9926f}},
      {"png pHYs unit 0 falls to xmp", png(0, xmp_res(300), exif_res(72)), std::pair{300.0f, 300.0f}},
      {"png xmp over exif", png(std::nullopt, xmp_res(300), exif_res(72)), std::pair{300.0f, 300.0f}},
      {"png exif alone", png(std::nullopt, std::nullopt, exif_res(72)), std::pair{72.0f, 72.0f}},
      {"png nothing", png(std::nullopt, std::nullopt, std::nullopt), std::nullopt},
      {"jpeg jfif dpcm", with_segments(gray_jpeg(), {jfif(2, 300, 300)}), std::pair{762.0f, 762.0f}},
      {"jpeg jfif unit 0", with_segments(gray_jpeg(), {jfif(0, 300, 300)}), std::nullopt},
      {"jpeg psd resources over all", with_segments(gray_jpeg(), {jfif(1, 96, 96), exif_segment(exif_res(72)), xmp_segment(xmp_res(300)), psd_resources(240)}), std::pair{240.0f, 240.0f}},
      {"jpeg xmp over exif", with_segments(gray_jpeg(), {jfif(1, 96, 96), exif_segment(exif_res(72)), xmp_segment(xmp_res(300))}), std::pair{300.0f, 300.0f}},
      {"jpeg exif over jfif", with_segments(gray_jpeg(), {jfif(1, 96, 96), exif_segment(exif_res(72))}), std::pair{72.0f, 72.0f}},
      {"jpeg later jfif wins", with_segments(gray_jpeg(), {jfif(1, 96, 96), jfif(1, 150, 150)}), std::pair{150.0f, 150.0f}},
  };
  for (const Case& c : cases) {
    auto img = codecs::decode(c.file);
    ASSERT_TRUE(img) << c.name << ": " << img.error().message();
    if (!c.want) {
      EXPECT_FALSE(img->metadata.resolution) << c.name;
      continue;
    }
    ASSERT_TRUE(img->metadata.resolution) << c.name;
    EXPECT_NEAR(img->metadata.resolution->first, c.want->first, 1e-3) << c.name;
    EXPECT_NEAR(img->metadata.resolution->second, c.want->second, 1e-3) << c.name;
  }
}

TEST(Decode, JpegMetadataSegments) {
  using namespace std::string_view_literals;
  // One numbered piece of a profile. Its two fill bytes repeat the sequence number in the
  // multi-piece rows, so the joined bytes show the order of assembly.
  auto icc = [](std::uint8_t seq, std::uint8_t total, std::uint8_t fill) {
    return segment(0xE2, sig("ICC_PROFILE\0"sv, {seq, total, fill, fill}));
  };
  struct Case { const char* name; std::vector<Bytes> segs; std::optional<Bytes> want; };
  // Pieces are joined by sequence number and not by file position. A gap, a duplicate or differing
  // totals drop the profile, while a lone piece is taken as it stands even when it claims to be 2
  // of 5. The picture must decode in each row.
  const Case cases[] = {
      {"out of order", {icc(1, 3, 1), icc(3, 3, 3), icc(2, 3, 2)}, Bytes{1, 1, 2, 2, 3, 3}},
      {"gap", {icc(1, 3, 1), icc(3, 3, 3)}, std::nullopt},
      {"single chunk of five", {icc(2, 5, 7)}, Bytes{7, 7}},
      {"disagreeing totals", {icc(1, 2, 1), icc(2, 3, 2)}, std::nullopt},
      {"duplicate", {icc(1, 2, 1), icc(1, 2, 1)}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto img = codecs::decode(with_segments(gray_jpeg(), c.segs));
    ASSERT_TRUE(img) << c.name;
    EXPECT_EQ(img->icc, c.want) << c.name;
  }
  // The two orientations make the blocks differ, which proves that the first Exif segment is the
  // one kept.
  const Bytes first = exif_orient(1), second = exif_orient(3);
  auto two = codecs::jpeg::scan_metadata(with_segments(gray_jpeg(), {exif_segment(first), exif_segment(second)}));
  EXPECT_EQ(two.exif, first);
  // The byte 0xFF cannot occur in UTF-8, so the first packet is passed over. The second is 7
  // characters plus 2 NULs, hence the explicit length 9, and the NULs must be trimmed.
  auto xmps = codecs::jpeg::scan_metadata(
      with_segments(gray_jpeg(), {xmp_segment("bad \xFF"), xmp_segment(std::string("<good/>\0\0", 9))}));
  EXPECT_EQ(xmps.xmp, "<good/>");
  EXPECT_EQ(two.frame_width, 8u);
  EXPECT_EQ(two.frame_components, 1u);
}

TEST(Decode, JpegTruncation) {
  if (!ft::have(ft::kPython)) BREVANTO_TOOL_MISSING() << "python3 with Pillow is needed";
  testing::TempDir dir;
  ASSERT_TRUE(ft::py({"jpeg", (dir.path / "a.jpg").string(), "quality=95"}));
  const Bytes full = ft::read_file(dir.path / "a.jpg");
  const Bytes sos_marker = {0xFF, 0xDA};
  // 0xFF 0xDA is the start-of-scan marker; the compressed data follows its short header.
  const auto sos = std::search(full.begin(), full.end(), sos_marker.begin(), sos_marker.end());
  ASSERT_NE(sos, full.end());
  const std::size_t scan = static_cast<std::size_t>(sos - full.begin());
  auto cut = [&](std::size_t n) { return Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)); };
  // Half of the scan is kept, which must give a full-size image with a warning and not an error.
  auto mid = codecs::decode(cut(scan + (full.size() - scan) / 2));
  ASSERT_TRUE(mid) << mid.error().message();
  ASSERT_EQ(mid->warnings.size(), 1u);
  EXPECT_EQ(mid->warnings[0].message(),
            "JPEG data ends early (the file is truncated or damaged); part of the image is missing");
  EXPECT_EQ(mid->width, 37u);
  auto whole_first = codecs::decode(full);
  ASSERT_TRUE(whole_first);
  // The blocks before the cut are decoded, not left blank: the top-left 8 x 8 pixels equal
  // those of the whole file.
  for (std::size_t y = 0; y < 8; ++y)
    for (std::size_t i = 0; i < 8 * 3; ++i)
      ASSERT_EQ(mid->data[y * 37 * 3 + i], whole_first->data[y * 37 * 3 + i]) << y << " " << i;
  // The cuts fall just after the start marker, right before the scan marker, and inside the scan
  // header (marker 2, length 2 and count 1 make 5 bytes). None leaves compressed data, so all
  // three must fail with the same text.
  for (std::size_t n : {std::size_t{3}, scan, scan + 5}) {
    auto early = codecs::decode(cut(n));
    ASSERT_FALSE(early) << n;
    EXPECT_EQ(early.error().message(), "Jpeg: malformed data: the file ends before any image data") << n;
  }
  auto whole = codecs::decode(full);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->warnings.empty());
  EXPECT_EQ(codecs::decode_as_with(Format::Jpeg, Bytes{0xFF, 0xD8}, {}).error().message(),
            "Jpeg: malformed data: the file ends before any image data");
}

TEST(Decode, JpegInkConventions) {
  // CMYK with the APP14 colour-transform marker stores inverted values: stored (255, 255, 255, 0) is black ink only.
  const Bytes cmyk_in(64 * 4, 0);
  Bytes stored_black;
  for (int i = 0; i < 64; ++i) stored_black.insert(stored_black.end(), {255, 255, 255, 0});
  auto cmyk = codecs::decode(libjpeg_write(8, 8, 4, stored_black));
  ASSERT_TRUE(cmyk);
  EXPECT_EQ(cmyk->layout, ChannelLayout::Cmyk);
  // Each channel comes back as 255 minus the stored value. The exact match is possible because the
  // block is flat and the quality is 100.
  EXPECT_EQ(Bytes(cmyk->data.begin(), cmyk->data.begin() + 4), (Bytes{0, 0, 0, 255}));
  // CMYK input (0, 0, 0, 255) is stored as YCCK (255, 128, 128, 255): no ink at all.
  Bytes k255;
  for (int i = 0; i < 64; ++i) k255.insert(k255.end(), {0, 0, 0, 255});
  const Bytes ycck_file = libjpeg_write(8, 8, 4, k255, true);
  auto ycck = codecs::decode(ycck_file);
  ASSERT_TRUE(ycck);
  EXPECT_EQ(ycck->layout, ChannelLayout::Cmyk);
  // Undoing the YCC step gives back the input (0, 0, 0, 255), and 255 minus each value is what is
  // expected here.
  EXPECT_EQ(Bytes(ycck->data.begin(), ycck->data.begin() + 4), (Bytes{255, 255, 255, 0}));
  // A varied YCCK picture against Pillow's reading (libjpeg's integer tables: within 1).
  if (!ft::have(ft::kPython)) BREVANTO_TOOL_MISSING() << "python3 with Pillow is needed";
  Bytes px;
  // Each channel follows its own pattern modulo 256, so swapped channels would show. Pixel 100 is
  // (188, 155, 84, 76): 700 - 512, 255 - 100, 340 - 256 and 1100 - 1024.
  for (int i = 0; i < 16 * 16; ++i)
    px.insert(px.end(), {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 3 + 40),
                         static_cast<std::uint8_t>((i * 11) % 256)});
  const Bytes file = libjpeg_write(16, 16, 4, px, true);
  testing::TempDir dir;
  ft::write_file(dir.path / "y.jpg", file);
  const auto oracle = ft::pillow_dump(dir.path / "y.jpg", "CMYK");
  ASSERT_TRUE(oracle);
  auto ours = codecs::decode(file);
  ASSERT_TRUE(ours);
  ASSERT_EQ(ours->data.size(), oracle->bytes.size());
  for (std::size_t i = 0; i < ours->data.size(); ++i)
    ASSERT_LE(std::abs(int(ours->data[i]) - int(oracle->bytes[i])), 1) << i;
}

TEST(Decode, ExifOrientationsMatchAutoOrient) {
  if (!ft::have(ft::kPython) || !ft::have(ft::kConvert)) BREVANTO_TOOL_MISSING() << "python3 with Pillow and ImageMagick are needed";
  testing::TempDir dir;
  // Covers the eight defined orientations, four of which swap width and height.
  for (int o = 1; o <= 8; ++o) {
    const auto path = dir.path / ("o" + std::to_string(o) + ".jpg");
    ASSERT_TRUE(ft::py({"jpeg", path.string(), "quality=95", "orientation=" + std::to_string(o)}));
    auto img = codecs::decode(ft::read_file(path));
    ASSERT_TRUE(img) << o;
    // Once the pixels are turned the tag must read 1, or the next reader of this Exif block would
    // turn them a second time.
    EXPECT_EQ(codecs::exif_orientation(*img->metadata.exif), 1) << o;
    // One run writes two things to standard output: a text line with the turned size, then the raw
    // 8-bit RGB pixels. Stray diagnostics in that stream would spoil the pixel count.
    const auto r = testing::run_tool({ft::kConvert, path.string(), "-auto-orient", "-format", "%w %h\n", "-write", "info:-",
                                      "-depth", "8", "rgb:-"},
                                     {.errors = testing::ToolErrors::Discarded});
    ASSERT_EQ(r.status, 0);
    unsigned w = 0, h = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%u %u", &w, &h), 2);
    EXPECT_EQ(img->width, w) << o;
    EXPECT_EQ(img->height, h) << o;
    // Only the first newline separates the two parts; later bytes of value 10 are pixel data.
    const std::string pixels = r.out.substr(r.out.find('\n') + 1);
    ASSERT_EQ(pixels.size(), img->data.size()) << o;
    int worst = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i)
      worst = std::max(worst, std::abs(int(static_cast<std::uint8_t>(pixels[i])) - int(img->data[i])));
    EXPECT_LE(worst, 1) << "orientation " << o;
  }
}

TEST(Decode, KeepOrientationAndTheSwappedLimit) {
  using png_builder::Png;
  Png p;
  // Orientation 6 is a quarter turn, so the stored 3 x 2 picture is 2 x 3 once upright.
  p.ihdr(3, 2).chunk("eXIf", exif_orient(6)).gray_idat(3, 2, 4).end();
  codecs::Limits keep;
  keep.keep_orientation = true;
  // With keep_orientation the pixels stay as stored and the tag stays 6, so a caller can still
  // apply the turn.
  auto kept = codecs::decode_with(p.data, keep);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->width, 3u);
  EXPECT_EQ(codecs::exif_orientation(*kept->metadata.exif), 6);
  auto turned = codecs::decode(p.data);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->width, 2u);
  EXPECT_EQ(codecs::exif_orientation(*turned->metadata.exif), 1);

  // The limits apply to the turned size. 200000 x 1 fits a maximum height of 150000, but
  // orientation 6 makes it 1 x 200000, which does not. The same picture with orientation 1 passes.
  codecs::Limits tall;
  tall.max_height = 150000;
  auto wide = [] { return *codecs::Image::from_raw(200000, 1, ChannelLayout::Gray, SampleType::U8, Bytes(200000)); };
  auto swapped = codecs::finish_decode(wide(), 6, tall);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().message(), "limit exceeded: dimensions 1x200000 exceed max 262144x150000");
  EXPECT_TRUE(codecs::finish_decode(wide(), 1, tall));
}

TEST(Decode, DispatchRefusalsAndHeaderLimits) {
  EXPECT_EQ(codecs::decode(Bytes{1, 2, 3, 4}).error().message(), "unrecognized image format");
  using namespace std::string_view_literals;
  // The box length 0x14 is 20, the size of the whole string. The literal is split after \x14
  // because the f that follows is a hex digit and would be read as part of the escape.
  const Bytes avif = sig("\0\0\0\x14" "ftypavif\0\0\0\0mif1"sv, {});
  EXPECT_EQ(codecs::detect(avif), Format::Avif);
  EXPECT_EQ(codecs::decode(avif).error().message(), "Avif: decoding is not available for this format");
  // The format asked for decides here, not the content: JPEG bytes get the Avif refusal, and as
  // Png they are malformed.
  EXPECT_EQ(codecs::decode_as_with(Format::Avif, gray_jpeg(), {}).error().message(),
            "Avif: decoding is not available for this format");
  EXPECT_EQ(codecs::decode_as_with(Format::Png, gray_jpeg(), {}).error().kind, codecs::CodecError::Kind::Malformed);
  // A little-endian TIFF whose directory at offset 8 has zero entries, so the first tag the
  // decoder requires is missing.
  EXPECT_EQ(codecs::decode(sig("II*\0\x08\0\0\0"sv, {0, 0, 0, 0, 0, 0})).error().message(),
            "Tiff: malformed data: missing or unreadable ImageWidth");

  // A PNG header of 20,000 x 20,000 gray is checked at 8 bytes per pixel.
  png_builder::Png huge;
  // 20000 * 20000 * 8 is 3200000000 bytes. The file has no image data, so the refusal has to come
  // from the header.
  huge.ihdr(20000, 20000, 0).end();
  codecs::Limits two_gb;
  two_gb.max_alloc = 2000000000;
  EXPECT_EQ(codecs::decode_with(huge.data, two_gb).error().message(),
            "limit exceeded: 3200000000 bytes exceed max_alloc 2000000000");
  // A BMP header of 70,000 x 70,000 is refused before any pixel is read.
  Bytes bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
  // Width and height, lowest byte first. Their product 4900000000 does not fit in 32 bits, so the
  // expected text also shows that the count did not wrap.
  for (std::uint32_t v : {70000u, 70000u}) for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  bmp.insert(bmp.end(), {1, 0, 24, 0});
  bmp.resize(64, 0);
  EXPECT_EQ(codecs::decode(bmp).error().message(), "limit exceeded: 4900000000 pixels exceed max 1073741824");
  // A GIF screen beyond the width limit.
  Bytes gif = sig("GIF89a"sv, {0xFF, 0xFF, 1, 0, 0, 0, 0, 0x3B});
  codecs::Limits narrow;
  narrow.max_width = 1000;
  EXPECT_EQ(codecs::decode_with(gif, narrow).error().message(), "limit exceeded: dimensions 65535x1 exceed max 1000x262144");
  // QOI and WebP headers as well.
  Bytes qoi = {'q', 'o', 'i', 'f', 0, 1, 0, 0, 0, 1, 0, 0, 4, 0};
  qoi.resize(40, 0);
  EXPECT_EQ(codecs::decode_with(qoi, narrow).error().message(), "limit exceeded: dimensions 65536x65536 exceed max 1000x262144");
  // JPEG and WebP are checked at their headers too (8 x 8 gray: 64 bytes).
  codecs::Limits tiny;
  tiny.max_alloc = 50;
  EXPECT_EQ(codecs::decode_with(gray_jpeg(), tiny).error().message(), "limit exceeded: 64 bytes exceed max_alloc 50");
  EXPECT_EQ(codecs::codec_for(Format::Jpeg)->info(gray_jpeg(), tiny).error().message(),
            "limit exceeded: 64 bytes exceed max_alloc 50");
  // The header pass refuses the same headers with the same errors.
  struct Same { Format f; const Bytes* file; const codecs::Limits* limits; };
  const codecs::Limits defaults;
  const Same same[] = {{Format::Png, &huge.data, &two_gb}, {Format::Bmp, &bmp, &defaults}, {Format::Gif, &gif, &narrow},
                       {Format::Qoi, &qoi, &narrow}};
  for (const Same& c : same) {
    const auto i = codecs::codec_for(c.f)->info(*c.file, *c.limits);
    ASSERT_FALSE(i) << codecs::printed_name(c.f);
    // The whole error is compared, kind and text, so a caller gets the same answer whether it asks
    // for the header or for the pixels.
    EXPECT_EQ(i.error(), codecs::decode_as_with(c.f, *c.file, *c.limits).error()) << codecs::printed_name(c.f);
  }
  // The lookup returns null for these two formats although detection knows them, so callers must
  // test the pointer before using it.
  EXPECT_EQ(codecs::codec_for(Format::Avif), nullptr);
  EXPECT_EQ(codecs::codec_for(Format::Tiff), nullptr);
}

// Builds a 1 x 1 GIF from a 13-byte header, an optional 6-byte colour table, an 8-byte control
// extension and 21 bytes per image. A cut of 0 keeps the whole file; another value is the length
// to keep.
Bytes gif_with(int images, bool trailer, bool gct, std::size_t cut = 0) {
  Bytes g = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, static_cast<std::uint8_t>(gct ? 0x80 : 0), 0, 0};
  if (gct) g.insert(g.end(), 6, 0);
  g.insert(g.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});
  for (int i = 0; i < images; ++i) {
    g.insert(g.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x80});
    g.insert(g.end(), 6, 0);                    // local colour table of 2 entries
    g.insert(g.end(), {2, 2, 0x44, 0x01, 0});   // LZW code size, one sub-block, terminator
  }
  if (trailer) g.push_back(0x3B);
  if (cut) g.resize(cut);
  return g;
}

TEST(Decode, GifFrameCount) {
  using codecs::via_image::gif_more_frames;
  // Reaching the trailer makes the count certain, so it is named. Without a trailer more images
  // might follow, and the text gives no number.
  EXPECT_EQ(gif_more_frames(gif_with(3, true, true))->message(), "only the first of 3 frames was imported");
  EXPECT_EQ(gif_more_frames(gif_with(2, false, false))->message(), "only the first frame of the animation was imported");
  const Bytes three = gif_with(3, true, false);
  // The file is 13 + 8 + 3 * 21 + 1 = 85 bytes. Dropping 20 leaves 65, two bytes into the third
  // image, so two whole images remain and the total is unknown.
  EXPECT_EQ(gif_more_frames(Bytes(three.begin(), three.end() - 20))->message(),
            "only the first frame of the animation was imported");
  EXPECT_FALSE(gif_more_frames(gif_with(1, true, true)));
  EXPECT_FALSE(gif_more_frames(gif_with(3, true, true, 16)));  // ends inside the global colour table
  // Ten bytes are fewer than the 13-byte header, and the signature is absent too.
  EXPECT_FALSE(gif_more_frames(Bytes(10, 0)));
  auto img = codecs::decode(gif_with(3, true, true));
  ASSERT_TRUE(img) << img.error().message();
  ASSERT_EQ(img->warnings.size(), 1u);
  EXPECT_EQ(img->warnings[0].message(), "only the first of 3 frames was imported");
}

TEST(Decode, RadianceHdrAgainstImageMagick) {
  if (!ft::have(ft::kPython) || !ft::have(ft::kConvert)) BREVANTO_TOOL_MISSING() << "python3 with Pillow and ImageMagick are needed";
  testing::TempDir dir;
  const auto base = dir.path / "base.png", hdr = dir.path / "x.hdr";
  ASSERT_TRUE(ft::py({"base", base.string(), "alpha=0"}));
  ASSERT_TRUE(ft::run({ft::kConvert, base.string(), hdr.string()}));
  auto img = codecs::decode(ft::read_file(hdr));
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(img->layout, ChannelLayout::Rgb);
  EXPECT_EQ(img->sample, SampleType::F32);
  // The file's values as stored (ImageMagick would otherwise encode its linear RGB as sRGB).
  const auto r = testing::run_tool({ft::kConvert, hdr.string(), "-set", "colorspace", "sRGB", "-endian", "LSB", "-depth", "32", "-define",
                                    "quantum:format=floating-point", "rgb:-"},
                                   {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(r.status, 0);
  const auto ours = *img->to_f32_samples();
  ASSERT_EQ(r.out.size(), ours.size() * 4);
  // The tool was asked for little-endian floats, so this plain copy expects a little-endian
  // machine.
  std::vector<float> theirs(ours.size());
  std::memcpy(theirs.data(), r.out.data(), r.out.size());
  // The allowance is 0.01 up to a value of 1 and one percent above it: 0.04 at 4.0. Radiance files
  // share one exponent among three 8-bit mantissas, so finer agreement cannot be expected.
  for (std::size_t i = 0; i < ours.size(); ++i)
    ASSERT_NEAR(ours[i], theirs[i], 0.01f * std::max(1.0f, theirs[i])) << i;
}

TEST(Decode, MetadataBlocksTravelWithTheImage) {
  using png_builder::Png;
  // Orientation 1 needs no turn and no change to the tag, so the block must come back byte for
  // byte.
  const Bytes exif = exif_orient(1);
  Png p;
  p.ihdr(2, 2).chunk("eXIf", exif).gray_idat(2, 2, 3).end();
  auto gray = codecs::decode(p.data);
  ASSERT_TRUE(gray) << gray.error().message();
  EXPECT_EQ(gray->metadata.exif, exif);
  EXPECT_FALSE(gray->icc);

  // Asked for only here so that the PNG checks above run on a machine without these tools.
  if (!ft::have("/usr/bin/cwebp") || !ft::have("/usr/bin/webpmux") || !ft::have(ft::kPython))
    BREVANTO_TOOL_MISSING() << "cwebp, webpmux and python3 with Pillow are needed";
  testing::TempDir dir;
  const auto d = [&](const char* n) { return (dir.path / n).string(); };
  // Pillow embeds a little-cms sRGB profile in iCCP.
  ASSERT_TRUE(ft::py({"icc", d("icc.png")}));
  auto png = codecs::decode(ft::read_file(d("icc.png")));
  ASSERT_TRUE(png) << png.error().message();
  const Bytes rgb_profile = ft::read_file(d("icc.png.icc"));
  // An ICC header alone is 128 bytes, so this rules out an empty or stub profile before it serves
  // as the expected value.
  ASSERT_GT(rgb_profile.size(), 128u);
  EXPECT_EQ(png->icc, rgb_profile);

  ASSERT_TRUE(ft::py({"base", d("base.png")}));
  ASSERT_TRUE(ft::run({"/usr/bin/cwebp", "-quiet", "-lossless", d("base.png"), "-o", d("a.webp")}));
  codecs::Limits small;
  small.max_alloc = 100;  // 37 x 23 RGBA needs 3404 bytes
  EXPECT_EQ(codecs::decode_with(ft::read_file(d("a.webp")), small).error().message(),
            "limit exceeded: 3404 bytes exceed max_alloc 100");
  // Exif says 200 and the XMP below says 300, so the resolution at the end tells which block it
  // came from.
  Bytes tiff_exif = exif_res(200);
  ft::write_file(d("e.exif"), tiff_exif);
  const std::string xmp = "<x:xmpmeta tiff:XResolution='300' tiff:YResolution='300'/>";
  ft::write_file(d("x.xmp"), Bytes(xmp.begin(), xmp.end()));
  // Each run reads the previous output and writes a new file, so d.webp ends up with all three
  // blocks.
  ASSERT_TRUE(ft::run({"/usr/bin/webpmux", "-set", "exif", d("e.exif"), d("a.webp"), "-o", d("b.webp")}));
  ASSERT_TRUE(ft::run({"/usr/bin/webpmux", "-set", "icc", d("icc.png.icc"), d("b.webp"), "-o", d("c.webp")}));
  ASSERT_TRUE(ft::run({"/usr/bin/webpmux", "-set", "xmp", d("x.xmp"), d("c.webp"), "-o", d("d.webp")}));
  auto webp = codecs::decode(ft::read_file(d("d.webp")));
  ASSERT_TRUE(webp) << webp.error().message();
  EXPECT_EQ(webp->metadata.exif, tiff_exif);
  EXPECT_EQ(webp->icc, rgb_profile);
  EXPECT_EQ(webp->metadata.xmp, xmp);
  // The finishing step takes the XMP resolution before the EXIF one.
  ASSERT_TRUE(webp->metadata.resolution);
  EXPECT_EQ(webp->metadata.resolution->first, 300.0f);
}

}  // namespace decode_test
}  // namespace brevanto
