/*
 * Checks how an image format is found from a name or from leading and trailing bytes, what each
 * format is said to support, and how size limits, errors and warnings are worded. The lookup and
 * limit tests run tables of inputs against an expected format or message, with many rows paired so
 * that one input just meets a rule and its neighbour just misses it. Small builders assemble the
 * signature bytes, and their arguments can contradict the data on purpose. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/error.hpp"
#include "codecs/format.hpp"
#include "codecs/options.hpp"

namespace brevanto {
namespace format_test {

using codecs::Format;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
// `a` is taken by value, so the caller's left operand stays unchanged and calls can be nested.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A bare extension, a file name and a path are all accepted, in any letter case. The part after
// the last dot decides, so "file.tar.jpg" is JPEG and "x.jpg.gz" is nothing; without a dot the
// last path component is used, as in "dir/png". Spaces are not trimmed: "pfm " finds no format.
TEST(FormatRegistry, ExtensionTable) {
  struct Case { const char* in; std::optional<Format> out; };
  const Case cases[] = {
      {"PNG", Format::Png},        {"photo.Png", Format::Png},      {"dir/png", Format::Png},
      {"photo.JPG", Format::Jpeg}, {"dir/file.tar.jpg", Format::Jpeg}, {"C:\\x\\y.jpg", Format::Jpeg},
      {"jfif", Format::Jpeg},      {"HEIC", Format::Heif},          {"hif", Format::Heif},
      {"x.apng", Format::Png},     {"a.dib", Format::Bmp},          {"a.vst", Format::Tga},
      {"a.pfm", Format::Pnm},      {"a.fts", Format::Fits},         {"a.exr", Format::OpenExr},
      {"x.jpg.gz", std::nullopt},  {"name.", std::nullopt},         {"", std::nullopt},
      {"pfm ", std::nullopt},      {"jpg/", std::nullopt},          {"photo.j\xC3\xA9g", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(codecs::from_extension(c.in), c.out) << c.in;
}

// Builds the 18 header bytes alone, with no pixels, for a 10 x 10 image. Only the low byte of each
// 16-bit field is set, so map_len and the other arguments must stay below 256 or they are cut.
Bytes tga_header(unsigned map_type, unsigned type, unsigned map_len, unsigned entry, unsigned depth, unsigned desc) {
  Bytes h(18, 0);
  h[1] = static_cast<std::uint8_t>(map_type);
  h[2] = static_cast<std::uint8_t>(type);
  h[5] = static_cast<std::uint8_t>(map_len);
  h[7] = static_cast<std::uint8_t>(entry);
  h[12] = 10;
  h[14] = 10;
  h[16] = static_cast<std::uint8_t>(depth);
  h[17] = static_cast<std::uint8_t>(desc);
  return h;
}

// Used to shorten a header by one byte; an n above the current size would append zeros instead.
Bytes first_n(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// `size` goes into the big-endian length field as given and is not computed from `brands`, so a
// box can claim to end before its last brand. `brands` starts with the major brand and the
// four-byte minor version: with one compatible brand behind them the true size is 8 + 12 = 20.
Bytes ftyp(std::uint32_t size, std::string_view brands) {
  Bytes b = {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
             static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  return cat(cat(b, bytes_of("ftyp")), bytes_of(brands));
}

TEST(FormatRegistry, SignatureTable) {
  using namespace std::string_view_literals;
  const Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  // The footer text is 17 characters plus its NUL, 18 bytes, so it fills the end of the buffer
  // from offset 12. The 0xEE filler in front makes no plausible header, leaving the ending to
  // identify the file.
  Bytes tga_footer(30, 0xEE);
  // The sv suffix keeps NUL bytes inside a literal; converted from a plain char pointer, the text
  // would stop at the first one.
  const Bytes footer = bytes_of("TRUEVISION-XFILE.\0"sv);
  std::copy(footer.begin(), footer.end(), tga_footer.end() - 18);
  Bytes exr_tga = tga_header(0, 2, 0, 0, 24, 0);
  exr_tga[0] = 0x76; exr_tga[1] = 0x2F; exr_tga[2] = 0x31; exr_tga[3] = 0x01;
  Bytes late_brand = ftyp(80, "xxxx\0\0\0\0"sv);
  for (int i = 0; i < 13; ++i) late_brand = cat(late_brand, bytes_of("zzzz"));
  late_brand = cat(late_brand, bytes_of("heic"));  // the brand starts at byte 64
  struct Case { const char* name; Bytes in; std::optional<Format> out; };
  // Several rows fix the order of the checks. "bm ftyp" is 20 bytes long and begins with BM,
  // enough for the BMP rule that accepts 14 bytes, yet the ftyp brand wins. In "avif wins" a
  // compatible brand outranks the major brand mif1, and "heic" in the minor version's place counts
  // for nothing.
  const std::vector<Case> cases = {
      {"png", png, Format::Png},
      {"png short", Bytes(png.begin(), png.begin() + 7), std::nullopt},
      {"jpeg two bytes", {0xFF, 0xD8}, std::nullopt},
      {"jpeg", {0xFF, 0xD8, 0xFF}, Format::Jpeg},
      {"tiff le", bytes_of("II*\0"sv), Format::Tiff},
      {"bigtiff be", bytes_of("MM\0+"sv), Format::Tiff},
      {"webp", bytes_of("RIFF\0\0\0\0WEBP"sv), Format::WebP},
      {"webp short", bytes_of("RIFF\0\0\0\0WEB"sv), std::nullopt},
      {"riff other", bytes_of("RIFF\0\0\0\0WAVE"sv), std::nullopt},
      {"gif", bytes_of("GIF89a"), Format::Gif},
      {"qoi", bytes_of("qoif"), Format::Qoi},
      {"hdr nine", bytes_of("#?RADIANC"), std::nullopt},
      {"hdr rgbe", bytes_of("#?RGBE"), Format::Hdr},
      {"hdr radiance", bytes_of("#?RADIANCE"), Format::Hdr},
      {"ftyp size 8 stops at 12", ftyp(8, "xxxx\0\0\0\0heic"sv), std::nullopt},
      {"ftyp size 20", ftyp(20, "xxxx\0\0\0\0heic"sv), Format::Heif},
      {"ftyp brand at 64 unseen", late_brand, std::nullopt},
      {"avif wins", ftyp(20, "mif1\0\0\0\0avif"sv), Format::Avif},
      {"minor version is no brand", ftyp(16, "xxxxheic"sv), std::nullopt},
      {"bm ftyp", cat(bytes_of("BM\0\0ftypheic"sv), Bytes(8, 0)), Format::Heif},
      {"bmp", cat(bytes_of("BM"), Bytes(12, 0)), Format::Bmp},
      {"bmp 13", cat(bytes_of("BM"), Bytes(11, 0)), std::nullopt},
      {"ico zero", {0, 0, 1, 0, 0, 0}, std::nullopt},
      {"ico one", {0, 0, 1, 0, 1, 0}, Format::Ico},
      {"ico five bytes", {0, 0, 1, 0, 1}, std::nullopt},
      {"pnm", bytes_of("P6 "), Format::Pnm},
      {"pnm vt", bytes_of("P6\v"), std::nullopt},
      {"pnm 8", bytes_of("P8\n"), std::nullopt},
      {"pfm", bytes_of("Pf\n"), Format::Pnm},
      {"fits", bytes_of("SIMPLE  ="), Format::Fits},
      {"fits no =", bytes_of("SIMPLE  "), std::nullopt},
      {"tga 18", tga_header(0, 2, 0, 0, 24, 0), Format::Tga},
      {"tga 17", first_n(tga_header(0, 2, 0, 0, 24, 0), 17), std::nullopt},
      {"tga rgb depth 8", tga_header(0, 2, 0, 0, 8, 0), std::nullopt},
      {"tga gray 16", tga_header(0, 3, 0, 0, 16, 0), Format::Tga},
      {"tga gray 24", tga_header(0, 3, 0, 0, 24, 0), std::nullopt},
      {"tga mapped no map", tga_header(1, 1, 0, 24, 8, 0), std::nullopt},
      {"tga mapped", tga_header(1, 1, 5, 24, 8, 0), Format::Tga},
      // A map on a true-colour or grey image, which does not use it.
      {"tga true colour, unused map", tga_header(1, 2, 5, 24, 24, 0), Format::Tga},
      {"tga grey rle, unused map", tga_header(1, 11, 5, 16, 8, 0), Format::Tga},
      {"tga unused map of no entries", tga_header(1, 2, 0, 24, 24, 0), std::nullopt},
      {"tga descriptor 64", tga_header(0, 2, 0, 0, 24, 64), std::nullopt},
      {"tga footer", tga_footer, Format::Tga},
      {"exr before tga", exr_tga, Format::OpenExr},
      {"empty", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(codecs::detect(c.in), c.out) << c.name;
}

// The two names serve different texts: the printed name prefixes errors, as in "OpenExr: malformed
// data", and the display name appears in warnings, as in "Radiance HDR data ends early".
TEST(FormatRegistry, CapsAndNames) {
  EXPECT_EQ(codecs::printed_name(Format::OpenExr), "OpenExr");
  EXPECT_EQ(codecs::display_name(Format::Hdr), "Radiance HDR");
  EXPECT_EQ(codecs::display_name(Format::Pnm), "Netpbm");
  const auto& jpeg = codecs::caps(Format::Jpeg);
  EXPECT_TRUE(jpeg.decode && jpeg.encode && jpeg.icc && jpeg.lossy);
  EXPECT_FALSE(jpeg.alpha || jpeg.text);
  // Has to stop the test on failure, because the next line reads index 2.
  ASSERT_EQ(jpeg.layouts.size(), 3u);
  EXPECT_EQ(jpeg.layouts[2], codecs::ChannelLayout::Cmyk);
  const auto& avif = codecs::caps(Format::Avif);
  // AVIF is recognized by its signature although it can be neither read nor written here.
  EXPECT_FALSE(avif.decode || avif.encode);
  EXPECT_TRUE(codecs::caps(Format::Heif).decode && !codecs::caps(Format::Heif).encode);
  EXPECT_EQ(codecs::caps(Format::OpenExr).samples[0], codecs::SampleType::F16);
  EXPECT_TRUE(codecs::caps(Format::Fits).text);
}

// Limits are inclusive: 262144 * 4096 is exactly 1073741824 pixels and passes, while 65536 * 16385
// is 65536 pixels over. A zero side is reported before an oversized one, as 0 x 300000 shows. In
// the last row 4 * (2^63 - 1) does not fit 64 bits, and the byte count is held at the largest
// value instead of wrapping to a small one.
TEST(CodecErrors, LimitsTable) {
  codecs::Limits d;
  codecs::Limits small;
  // With 100 bytes allowed, 5 * 5 * 4 fits exactly and 5 * 5 * 5 = 125 does not.
  small.max_alloc = 100;
  struct Case { const codecs::Limits* l; std::uint32_t w, h; std::uint64_t bpp; const char* msg; };
  const Case cases[] = {
      {&d, 262144, 4096, 1, nullptr},
      {&d, 262145, 1, 1, "limit exceeded: dimensions 262145x1 exceed max 262144x262144"},
      {&d, 1, 262145, 1, "limit exceeded: dimensions 1x262145 exceed max 262144x262144"},
      {&d, 65536, 16385, 1, "limit exceeded: 1073807360 pixels exceed max 1073741824"},
      {&d, 0, 5, 1, "invalid image: zero-sized image 0x5"},
      {&d, 0, 300000, 1, "invalid image: zero-sized image 0x300000"},
      {&small, 5, 5, 4, nullptr},
      {&small, 5, 5, 5, "limit exceeded: 125 bytes exceed max_alloc 100"},
      {&d, 2, 2, UINT64_MAX / 2, "limit exceeded: 18446744073709551615 bytes exceed max_alloc 8589934592"},
  };
  for (const Case& c : cases) {
    const auto r = c.l->check_bytes(c.w, c.h, c.bpp);
    // A null message marks a row that must be accepted.
    if (c.msg == nullptr) {
      EXPECT_TRUE(r) << c.w << "x" << c.h;
    } else {
      // The error may be read only from a failed result, so a wrongly accepted row ends the test
      // here.
      ASSERT_FALSE(r) << c.msg;
      EXPECT_EQ(r.error().message(), c.msg);
    }
  }
  // The pixel count alone is allowed, as in the first row; four channels of four bytes push it
  // past the default allocation limit of 8 GiB.
  EXPECT_FALSE(d.check(262144, 4096, codecs::ChannelLayout::Rgba, codecs::SampleType::F32));  // 16 GiB
}

// The sentences are compared in full, so a change of wording has to be made here too.
TEST(CodecErrors, MessagesAndWarnings) {
  using codecs::CodecError;
  using codecs::DecodeWarning;
  EXPECT_EQ(CodecError::unrecognized().message(), "unrecognized image format");
  EXPECT_EQ(CodecError::unsupported(Format::Heif, "encoding is not available in this build").message(),
            "Heif: encoding is not available in this build");
  EXPECT_EQ(CodecError::malformed(Format::OpenExr, "part index 3 is out of range (2 parts)").message(),
            "OpenExr: malformed data: part index 3 is out of range (2 parts)");
  EXPECT_EQ(CodecError::encode(Format::Tiff, "x").message(), "Tiff: encode failed: x");
  // Frame, page and part counts are optional: nullopt selects a sentence without a number, for
  // files whose count is not known.
  EXPECT_EQ(DecodeWarning::frames(12).message(), "only the first of 12 frames was imported");
  EXPECT_EQ(DecodeWarning::frames(std::nullopt).message(), "only the first frame of the animation was imported");
  EXPECT_EQ(DecodeWarning::pages(3).message(), "only the first of 3 pages was imported");
  EXPECT_EQ(DecodeWarning::pages(std::nullopt).message(), "only the first page of the file was imported");
  EXPECT_EQ(DecodeWarning::exr_parts(2).message(), "only one of 2 EXR parts was imported");
  EXPECT_EQ(DecodeWarning::exr_parts(std::nullopt).message(), "only one EXR part of the file was imported");
  EXPECT_EQ(DecodeWarning::truncated(Format::Jpeg).message(),
            "JPEG data ends early (the file is truncated or damaged); part of the image is missing");
  // rfind with position 0 can match only at the start, so this compares the beginning and leaves
  // the rest of the sentence open.
  EXPECT_EQ(DecodeWarning::truncated(Format::Hdr).message().rfind("Radiance HDR data ends early", 0), 0u);
  EXPECT_EQ(DecodeWarning::deep(Format::OpenExr, 7).message(),
            "OpenEXR deep data was composited into a flat image (up to 7 samples per pixel); per-pixel depth is "
            "not kept");
}

}  // namespace format_test
}  // namespace brevanto
