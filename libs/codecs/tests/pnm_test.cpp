// Netpbm and PFM: headers, plain and raw rasters, PAM tuple types and float maps read from
// hand-made bytes; every written layout and sample type read back exactly and accepted by
// netpbm's own pamfile and pfmtopam.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "codecs/pnm/pnm.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace pnm_test {

using codecs::ChannelLayout;
using codecs::Format;
using codecs::SampleType;
using L = ChannelLayout;
using S = SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;

// The literal's bytes, NULs included, without the terminating one.
template <std::size_t N>
Bytes text(const char (&s)[N]) {
  return Bytes(s, s + N - 1);
}
// The first argument is taken by value, so the caller's header bytes stay unchanged.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Samples in host byte order, the form decoded image data has. The raw files in the table hold the
// same values big-endian, so a missing swap in the reader would show.
Bytes u16s(std::initializer_list<std::uint16_t> v) {
  Bytes b;
  for (const auto x : v) {
    b.resize(b.size() + 2);
    std::memcpy(b.data() + b.size() - 2, &x, 2);
  }
  return b;
}
Bytes f32_le(std::initializer_list<float> v) {
  Bytes b;
  for (const float x : v) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, 4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  return b;
}
// The same with the highest byte first, for files with a positive scale: 1.0f becomes 3F 80 00 00.
Bytes f32_be(std::initializer_list<float> v) {
  Bytes b;
  for (const float x : v) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, 4);
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  return b;
}
// Expected pixel data for float images, which hold their samples in host order whichever order the
// file used.
Bytes f32_native(std::initializer_list<float> v) {
  Bytes b(v.size() * 4);
  std::memcpy(b.data(), std::data(v), b.size());
  return b;
}

// One row of the read table. The error string selects the branch: when it is set, the remaining
// fields are not looked at.
struct ReadCase {
  const char* name;
  Bytes file;
  std::string error;  // empty: the decode succeeds with the fields below
  std::uint32_t w = 0, h = 0;
  L layout = L::Gray;
  S sample = S::U8;
  Bytes data;
};

// Fills the fields an error row does not use, so such rows state only the input and the message.
ReadCase fail(const char* name, Bytes file, std::string error) {
  ReadCase c{name, std::move(file), std::move(error), 0, 0, L::Gray, S::U8, {}};
  return c;
}

TEST(PnmRead, FilesAndErrorsTable) {
  // Samples are scaled by (v x 255 + maxval / 2) / maxval in integers: with maxval 7, 3 gives (765
  // + 3) / 7 = 109. Above maxval 255 the target is 65535, so 500 of 1000 gives 32768. In PBM a 1
  // is black and becomes 0, while PAM's BLACKANDWHITE keeps 1 as white. P4 rows are padded to
  // whole bytes: ten pixels take two, and the last 6 bits are ignored. Exactly one whitespace byte
  // separates a raw header from its raster, so a second one is already a sample.
  const std::vector<ReadCase> cases = {
      {"p5 header on one line", text("P5 2 2 255 \x01\x02\x03\x04"), "", 2, 2, L::Gray, S::U8, {1, 2, 3, 4}},
      {"p5 tab then newline: newline is the first sample", text("P5 2 1 255\t\n\x07\x09"), "", 2, 1, L::Gray, S::U8,
       {10, 7}},
      fail("p5 tab then newline, raster short", text("P5 2 2 255\t\n\x07\x09"), "Pnm: malformed data: truncated raster"),
      {"p2 comment, maxval 15", text("P2\n# made by hand\n2 1\n15\n0 15\n"), "", 2, 1, L::Gray, S::U8, {0, 255}},
      {"p2 maxval 7 rounds", text("P2 3 1 7 1 3 4"), "", 3, 1, L::Gray, S::U8, {36, 109, 146}},
      {"p3 plain pixmap", text("P3 1 1 255 10 20 30"), "", 1, 1, L::Rgb, S::U8, {10, 20, 30}},
      {"p5 maxval 1000 is 16-bit", text("P5 2 1 1000 \x01\xF4\x03\xE8"), "", 2, 1, L::Gray, S::U16, u16s({32768, 65535})},
      {"p6 maxval 65535 kept", text("P6 1 1 65535 \x12\x34\xAB\xCD\x00\x01"), "", 1, 1, L::Rgb, S::U16,
       u16s({0x1234, 0xABCD, 1})},
      fail("maxval 0", text("P5 1 1 0 \x00"), "Pnm: malformed data: invalid maxval 0"),
      fail("maxval 65536", text("P5 1 1 65536 \x00"), "Pnm: malformed data: invalid maxval 65536"),
      fail("p2 sample above maxval", text("P2 1 1 15 16"), "Pnm: malformed data: sample exceeds maxval"),
      fail("p5 sample above maxval", text("P5 1 1 100 \x65"), "Pnm: malformed data: sample exceeds maxval"),
      {"p1 digits without spaces", text("P1 3 1 010"), "", 3, 1, L::Gray, S::U8, {255, 0, 255}},
      fail("p1 bad digit", text("P1 2 1 02"), "Pnm: malformed data: invalid PBM digit"),
      fail("p1 short", text("P1 2 2 0 1 0"), "Pnm: malformed data: truncated raster"),
      {"p4 width 10 ignores padding", cat(text("P4 10 2 "), {0x80, 0x7F, 0x40, 0xC0}), "", 10, 2, L::Gray, S::U8,
       {0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255, 255, 0, 0}},
      fail("p4 one byte short", cat(text("P4 10 2 "), {0x80, 0x7F, 0x40}), "Pnm: malformed data: truncated raster"),
      {"pam cmyk", text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n\x01\x02\x03\x04"), "", 1, 1,
       L::Cmyk, S::U8, {1, 2, 3, 4}},
      {"pam blackandwhite is not inverted", text("P7 WIDTH 2 HEIGHT 1 DEPTH 1 MAXVAL 1 TUPLTYPE BLACKANDWHITE ENDHDR\n\x00\x01"),
       "", 2, 1, L::Gray, S::U8, {0, 255}},
      {"pam repeated field keeps the last", text("P7\nWIDTH 9\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nENDHDR\n\x05\x06"),
       "", 1, 1, L::GrayA, S::U8, {5, 6}},
      fail("pam depth 5 without tuple type", text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n\x01\x02\x03\x04\x05"),
       "Pnm: PAM tuple type  with depth 5"),
      fail("pam tuple types joined", text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nTUPLTYPE ALPHA\nENDHDR\n1234"),
       "Pnm: PAM tuple type RGB ALPHA with depth 4"),
      fail("pam tuple type case matters", text("P7 WIDTH 1 HEIGHT 1 DEPTH 3 MAXVAL 255 TUPLTYPE rgb ENDHDR\n123"),
       "Pnm: PAM tuple type rgb with depth 3"),
      fail("pam missing maxval", text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nENDHDR\n\x01"), "Pnm: malformed data: incomplete PAM header"),
      fail("pam unknown field", text("P7\nWIDTH 1\nColor 3\n"), "Pnm: malformed data: unknown PAM header field"),
      fail("pam tuple type not utf-8", text("P7\nTUPLTYPE \xFF\xFE\n"), "Pnm: malformed data: bad TUPLTYPE"),
      fail("pam no ENDHDR", text("P7\nWIDTH 1\n"), "Pnm: malformed data: unexpected end of header"),
      fail("pf scale zero", cat(text("Pf\n1 1\n0.0\n"), f32_le({1.0f})), "Pnm: malformed data: invalid PFM scale"),
      fail("pf scale nan", cat(text("Pf\n1 1\nnan\n"), f32_le({1.0f})), "Pnm: malformed data: invalid PFM scale"),
      fail("pf scale with junk", cat(text("Pf\n1 1\n-1.0x\n"), f32_le({1.0f})), "Pnm: malformed data: invalid PFM scale"),
      {"pf little-endian, bottom row first", cat(text("Pf\n1 2\n-1.0\n"), f32_le({1.0f, 2.0f})), "", 1, 2, L::Gray,
       S::F32, f32_native({2.0f, 1.0f})},
      {"PF big-endian, scale magnitude ignored", cat(text("PF 1 1 +4.5 "), f32_be({0.25f, -3.0f, 7.5f})), "", 1, 1,
       L::Rgb, S::F32, f32_native({0.25f, -3.0f, 7.5f})},
      fail("pf raster short", cat(text("Pf 2 1 -1 "), f32_le({1.0f})), "Pnm: malformed data: truncated raster"),
      fail("not netpbm", text("Q5 1 1 255 \x01"), "Pnm: malformed data: not a Netpbm file"),
      fail("one byte", text("P"), "Pnm: malformed data: not a Netpbm file"),
      fail("unknown subtype", text("P8 1 1 255 \x01"), "Pnm: malformed data: unknown Netpbm subtype"),
      fail("header ends", text("P5 1 1"), "Pnm: malformed data: unexpected end of header"),
      fail("signed width", text("P5 -1 1 255 \x01"), "Pnm: malformed data: invalid integer in header"),
      fail("width overflows 32 bits", text("P5 4294967296 1 255 \x01"), "Pnm: malformed data: invalid integer in header"),
      {"plus sign accepted", text("P5 +1 1 255 \x2A"), "", 1, 1, L::Gray, S::U8, {42}},
      fail("comment glued to maxval", text("P5 1 1 255#x\n\x01"), "Pnm: malformed data: missing whitespace after header"),
      fail("vertical tab is not whitespace", text("P5 1 1 255\x0B\x01"), "Pnm: malformed data: invalid integer in header"),
      fail("zero width", text("P5 0 1 255 "), "invalid image: zero-sized image 0x1"),
      fail("huge size refused before reading", text("P6 200000 200000 65535 "),
       "limit exceeded: 40000000000 pixels exceed max 1073741824"),
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Names the format instead of detecting it, so that inputs with a wrong signature, such as
    // "Q5" or a lone "P", still reach this reader and produce its own message.
    const auto img = codecs::decode_as_with(Format::Pnm, c.file, codecs::Limits{});
    if (!c.error.empty()) {
      // Must stop the test here, because the next line reads an error that exists only when the
      // decode failed.
      ASSERT_FALSE(img.has_value());
      EXPECT_EQ(img.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(img.has_value()) << img.error().message();
    EXPECT_EQ(img->width, c.w);
    EXPECT_EQ(img->height, c.h);
    EXPECT_EQ(img->layout, c.layout);
    EXPECT_EQ(img->sample, c.sample);
    EXPECT_EQ(img->data, c.data);
    // The header-only query has to agree with the full decode. It is checked only for files that
    // decode.
    const auto info = codecs::pnm::info(c.file, codecs::Limits{});
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(*info, (codecs::ImageInfo{c.w, c.h, c.layout, c.sample}));
  }
}

// Every sample value of the type appears somewhere in a small image (seeded pattern).
codecs::Image pattern(std::uint32_t w, std::uint32_t h, L l, S s) {
  // Sized from layout and sample type: 5 x 3 CmykA at 16 bits takes 15 x 5 x 2 = 150 bytes.
  Bytes data(std::size_t{w} * h * codecs::channels(l) * codecs::bytes_per_sample(s));
  if (s == S::F32) {
    for (std::size_t i = 0; i < data.size() / 4; ++i) {
      // Runs from -2 to 96 / 13 - 2, about 5.4, so a writer that clamped to 0..1 would fail the
      // round trip.
      const float v = static_cast<float>(i % 97) / 13.0f - 2.0f;  // HDR and negative values too
      std::memcpy(data.data() + 4 * i, &v, 4);
    }
  } else {
    // A fixed seed, so equal arguments give equal pixels. The header test relies on this when it
    // builds its source image a second time.
    std::uint32_t x = 12345;
    for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  }
  return *codecs::Image::from_raw(w, h, l, s, std::move(data));
}

TEST(PnmWrite, SpecimenHeaders) {
  const auto rgba = codecs::encode(pattern(1, 1, L::Rgba, S::U16), Format::Pnm, {});
  ASSERT_TRUE(rgba.has_value());
  const std::string head = "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  // One RGBA pixel of 16-bit samples adds 4 x 2 = 8 bytes to the header.
  ASSERT_EQ(rgba->size(), head.size() + 8);
  EXPECT_EQ(std::string(rgba->begin(), rgba->begin() + static_cast<std::ptrdiff_t>(head.size())), head);
  const codecs::Image src = pattern(1, 1, L::Rgba, S::U16);
  // The image holds the low byte first on a little-endian host, so the file's first raster byte is
  // the source's second.
  EXPECT_EQ((*rgba)[head.size()], src.data[1]) << "16-bit samples are written big-endian";
  EXPECT_EQ((*rgba)[head.size() + 1], src.data[0]);

  // The sample 2.0 lies above the normal range and has to be stored unchanged.
  const auto gray = codecs::encode(*codecs::Image::from_f32(2, 1, L::Gray, std::vector<float>{1.0f, 2.0f}), Format::Pnm, {});
  ASSERT_TRUE(gray.has_value());
  // The negative scale in the header marks the raster as little-endian.
  EXPECT_EQ(*gray, cat(text("Pf\n2 1\n-1.0\n"), f32_le({1.0f, 2.0f})));
  // One column of two rows, the smallest picture in which the row order shows: 1.0 is the top row
  // and is written last.
  const auto two_rows = codecs::encode(*codecs::Image::from_f32(1, 2, L::Gray, std::vector<float>{1.0f, 2.0f}), Format::Pnm, {});
  ASSERT_TRUE(two_rows.has_value());
  EXPECT_EQ(*two_rows, cat(text("Pf\n1 2\n-1.0\n"), f32_le({2.0f, 1.0f}))) << "bottom row first";

  const auto p5 = codecs::encode(pattern(3, 2, L::Gray, S::U8), Format::Pnm, {});
  ASSERT_TRUE(p5.has_value());
  // The header is 3 + 4 + 4 = 11 bytes; the raster after it is left out of the comparison.
  EXPECT_EQ(std::string(p5->begin(), p5->begin() + 11), "P5\n3 2\n255\n");

  // PFM has only a one-channel and a three-channel form, so four channels are refused even though
  // the source image itself is valid.
  EXPECT_EQ(codecs::pnm::encode(pattern(1, 1, L::Rgba, S::U8), S::F32, L::Rgba).error().message(),
            "Pnm: encode failed: PFM cannot store Rgba");
  EXPECT_EQ(codecs::pnm::encode(pattern(1, 1, L::Rgb, S::U8), S::F16, L::Rgb).error().message(),
            "Pnm: encode failed: unsupported sample F16");
}

// What netpbm itself reads from our file: pamfile's description, or for PFM the PAM that
// pfmtopam makes of it.
std::string netpbm_reading(const std::filesystem::path& file, bool pfm) {
  if (pfm) {
    // The converted PAM arrives on standard output with its binary raster. Cutting at ENDHDR
    // leaves only the readable header fields.
    const auto r = testing::run_tool({"/usr/bin/pfmtopam", file.string()}, {.errors = testing::ToolErrors::Discarded});
    // The failure text matches none of the expected descriptions, so the caller's search fails and
    // prints it.
    if (r.status != 0) return "pfmtopam failed";
    return r.out.substr(0, r.out.find("ENDHDR"));
  }
  const auto r = testing::run_tool({"/usr/bin/pamfile", file.string()}, {.errors = testing::ToolErrors::Discarded});
  if (r.status != 0) return "pamfile failed";
  // Drops the file name that pamfile puts before the colon, as the temporary path differs between
  // runs. Without a colon, npos + 1 wraps to 0 and the whole output is returned.
  return r.out.substr(r.out.find(':') + 1);
}

TEST(PnmWrite, EveryLayoutRoundTripsExactlyAndNetpbmAgrees) {
  // Only looked up here. The round trips below do not need the tools, so the missing-tool report
  // waits until after the loop.
  const bool tools = ft::have("/usr/bin/pamfile") && ft::have("/usr/bin/pfmtopam");
  testing::TempDir dir;
  struct Case { L layout; S sample; const char* netpbm; };
  // Two layouts, Gray and Rgb, are tested as float because PFM has no others. The layouts with
  // alpha or CMYK are expected as PAM, the plain ones as PGM or PPM.
  const Case cases[] = {
      {L::Gray, S::U8, "\tPGM raw, 5 by 3  maxval 255\n"},
      {L::Gray, S::U16, "\tPGM raw, 5 by 3  maxval 65535\n"},
      {L::Rgb, S::U8, "\tPPM raw, 5 by 3  maxval 255\n"},
      {L::Rgb, S::U16, "\tPPM raw, 5 by 3  maxval 65535\n"},
      {L::GrayA, S::U8, "\tPAM, 5 by 3 by 2 maxval 255\n    Tuple type: GRAYSCALE_ALPHA\n"},
      {L::Rgba, S::U16, "\tPAM, 5 by 3 by 4 maxval 65535\n    Tuple type: RGB_ALPHA\n"},
      {L::Cmyk, S::U8, "\tPAM, 5 by 3 by 4 maxval 255\n    Tuple type: CMYK\n"},
      {L::CmykA, S::U16, "\tPAM, 5 by 3 by 5 maxval 65535\n    Tuple type: CMYK_ALPHA\n"},
      {L::Gray, S::F32, "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 1\n"},
      {L::Rgb, S::F32, "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(codecs::printed_name(c.layout)) + " " + std::string(codecs::printed_name(c.sample)));
    const codecs::Image src = pattern(5, 3, c.layout, c.sample);
    const auto bytes = codecs::encode(src, Format::Pnm, {});
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
    // The written signature must also be recognized, since the decode that follows is not told the
    // format.
    EXPECT_EQ(codecs::detect(*bytes), Format::Pnm);
    const auto back = codecs::decode(*bytes);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(back->layout, c.layout);
    EXPECT_EQ(back->sample, c.sample);
    // Compares the raw bytes, so floats must survive bit for bit, with no tolerance.
    EXPECT_EQ(back->data, src.data);
    // Leaves out only the comparison with netpbm; the checks above have already run for this case.
    if (!tools || dir.path.empty()) continue;
    const auto file = dir.path / "x.pnm";
    ft::write_file(file, *bytes);
    const std::string reading = netpbm_reading(file, c.sample == S::F32);
    // Searches for a part instead of comparing the whole, because the PFM descriptions stop before
    // the remaining header lines of pfmtopam.
    EXPECT_NE(reading.find(c.netpbm), std::string::npos) << reading;
  }
  if (!tools) BREVANTO_TOOL_MISSING() << "netpbm's pamfile or pfmtopam is missing; round trips checked without it";
}

TEST(PnmRead, NetpbmWrittenFilesDecode) {
  if (!ft::have("/usr/bin/pamfile") || !ft::have("/usr/bin/pnmtopng") || !ft::have(ft::kPython))
    BREVANTO_TOOL_MISSING() << "netpbm or Python missing";
  // A 16-bit PGM written by pgmramp, a plain PPM by pnmtoplainpnm: our pixels against
  // Pillow's reading of the PNG that netpbm makes of the same file.
  testing::TempDir dir;
  const auto ramp = dir.path / "ramp.pgm";
  // A horizontal ramp 9 wide and 4 high. Its maxval of 1000 is above 255, so it takes two bytes
  // per sample, and is not 65535, so our reader has to rescale it.
  const auto r = testing::run_tool({"/usr/bin/pgmramp", "-lr", "-maxval", "1000", "9", "4"},
                                   {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(r.status, 0);
  ft::write_file(ramp, Bytes(r.out.begin(), r.out.end()));
  const auto png = testing::run_tool({"/usr/bin/pnmtopng", ramp.string()}, {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(png.status, 0);
  const auto png_path = dir.path / "ramp.png";
  ft::write_file(png_path, Bytes(png.out.begin(), png.out.end()));
  const auto ours = codecs::decode(Bytes(r.out.begin(), r.out.end()));
  ASSERT_TRUE(ours.has_value()) << ours.error().message();
  // The loop below reads two bytes per sample, so another sample type must stop the test first.
  ASSERT_EQ(ours->sample, S::U16);
  // Mode "I" gives one 32-bit integer per pixel, hence 9 x 4 x 4 = 144 bytes in the size check.
  const auto theirs = ft::pillow_dump(png_path, "I");
  ASSERT_TRUE(theirs.has_value());
  ASSERT_EQ(theirs->bytes.size(), std::size_t{9} * 4 * 4);
  for (std::size_t i = 0; i < 36; ++i) {
    std::uint16_t a;
    std::int32_t b;
    std::memcpy(&a, ours->data.data() + 2 * i, 2);
    std::memcpy(&b, theirs->bytes.data() + 4 * i, 4);
    // The tolerance of 1 covers different rounding: 500 of 1000 is exactly 32767.5, which may go
    // either way.
    EXPECT_NEAR(a, b, 1) << i;  // both scale maxval 1000 to 65535
  }
}

// A raw raster is converted straight into the image's buffer: a 4-byte-per-sample
// intermediate of this 17 MB image would be 67 MB, above the 64 MiB single-allocation
// ceiling of the sanitizer build (mutation_test.cpp), which would stop the test there.
TEST(PnmRead, LargeRasterNeedsOnlyTheImageBuffer) {
  const std::uint32_t side = 4100;
  // The size is spelled out in the header text and has to be changed together with side.
  Bytes file = text("P5 4100 4100 200\n");
  // Fills the raster with the maxval, 200, which decodes to 255. The last sample is then set to
  // 100, so the end of the buffer can be told from the rest.
  file.resize(file.size() + std::size_t{side} * side, 200);
  file.back() = 100;
  codecs::Limits limits;
  // 4100 x 4100 = 16,810,000 bytes. A second buffer of whatever size counted against the limit
  // would make the decode fail.
  limits.max_alloc = std::uint64_t{side} * side;  // exactly the image
  const auto img = codecs::decode_as_with(Format::Pnm, file, limits);
  ASSERT_TRUE(img.has_value()) << img.error().message();
  ASSERT_EQ(img->data.size(), std::size_t{side} * side);
  EXPECT_EQ(img->data.front(), 255);
  EXPECT_EQ(img->data.back(), 128);  // (100 x 255 + 100) / 200
  // One byte less must be refused, which shows that the limit is really applied to the image
  // buffer and that the success above was an exact fit.
  limits.max_alloc -= 1;
  EXPECT_FALSE(codecs::decode_as_with(Format::Pnm, file, limits).has_value());
}

}  // namespace pnm_test
}  // namespace brevanto
