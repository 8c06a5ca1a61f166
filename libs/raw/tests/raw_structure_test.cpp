// Identification, limits and errors, the TIFF structure reader, unpacking and the lossless
// JPEG decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <cstring>

#include "raw/error.hpp"
#include "raw/identify.hpp"
#include "raw/ljpeg.hpp"
#include "raw/sensor.hpp"
#include "raw/tiff.hpp"
#include "raw/tests/dng_writer.hpp"

namespace brevanto::raw_test {
namespace {

using raw::RawError;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Builds a file with a single directory from the given fields, little-endian unless `le` is false,
// so a test row states only the tags that matter to it.
Bytes tiff_with(std::vector<Field> fields, bool le = true) {
  TiffWriter w(le);
  IfdSpec ifd;
  ifd.fields = std::move(fields);
  return w.finish(ifd);
}

// Each row pairs a byte string with the code `identify` must give, and 255 stands for no match.
// The rows come in three kinds: fixed signatures, the same signatures one byte short, and
// one-directory TIFFs judged by tag values such as 262 (photometric interpretation) and 271
// (make).
TEST(RawIdentify, SignaturesAndDirectories) {
  using namespace std::string_view_literals;
  // The literal is split after `\x18` because a hex escape takes every hex digit that follows, and
  // the `f` of `ftyp` is one. The `sv` suffix keeps the leading zero bytes, where a plain C string
  // would end at the first.
  Bytes cr3 = text("\0\0\0\x18" "ftypcrx "sv);
  Bytes raf = text("FUJIFILMCCD-RAW");
  struct Case {
    Bytes bytes;
    std::uint8_t want;
  };
  // The cut rows fix the shortest accepted prefix: 12 bytes for `kCr3`, 15 for `kRaf`, 8 for
  // `kRw2`. In the directory rows the make is matched in lower case too, an unknown or absent make
  // with 32803 falls back to `kTiffEp`, and photometric 2 alone is no match, though with tag 28672
  // and the make SONY it gives `kArw`.
  const Case cases[] = {
      {Bytes(cr3.begin(), cr3.begin() + 11), 255},
      {cr3, raw::kCr3},
      {Bytes(raf.begin(), raf.begin() + 14), 255},
      {raf, raw::kRaf},
      {text("IIRS\x08\0\0\0"sv), raw::kOrf},
      {text("IIU\0\x08\0\0"sv), 255},
      {text("IIU\0\x08\0\0\0"sv), raw::kRw2},
      {text("MM\0*\0\0\0\x10" "CR\x02"sv), raw::kCr2},
      {text("II*\0\x10\0\0\0" "CR\x02"sv), raw::kCr2},
      {tiff_with({u16(262, {32803}), ascii(271, "om digital solutions")}), raw::kOrf},
      {tiff_with({u16(262, {32803}), ascii(271, "Nikon Corporation")}), raw::kNef},
      {tiff_with({u16(262, {34892}), ascii(271, "PENTAX")}, false), raw::kPef},
      {tiff_with({u16(262, {32803}), ascii(271, "Acme")}), raw::kTiffEp},
      {tiff_with({u16(262, {32803})}), raw::kTiffEp},
      {tiff_with({u16(262, {2})}), 255},
      {tiff_with({u16(262, {2}), u16(28672, {1}), ascii(271, "SONY")}), raw::kArw},
      {make_dng({}), raw::kDng},
      {text("GIF89a"), 255},
  };
  // The row index is streamed into the failure message, as the rows have no names.
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(raw::identify(cases[i].bytes), cases[i].want) << i;
}

// Each refused size passes the rules that come before the one it is meant to break, so the message
// shows which rule fired.
TEST(RawLimits, RulesInOrder) {
  const raw::Limits l;
  EXPECT_EQ(l.check(0, 10, 2).error(), RawError::malformed("zero-sized image 0x10"));
  EXPECT_EQ(l.check(262145, 1, 2).error(), RawError::limits("dimensions 262145x1 exceed 262144x262144"));
  // Both sides are under 262144 here, and only their product, 1.2 billion, is over 2^30.
  EXPECT_EQ(l.check(40000, 30000, 2).error(), RawError::limits("1200000000 pixels exceed 1073741824"));
  // 65536 x 16384 is exactly 2^30 pixels, which the pixel rule still lets through. At 22 bytes
  // each that makes 23622320128 bytes, over the limit of 2^33.
  EXPECT_EQ(l.check(65536, 16384, 22).error(), RawError::limits("23622320128 bytes exceed 8589934592"));
  EXPECT_TRUE(l.check(6000, 4000, 26).has_value());
  EXPECT_EQ(RawError::not_raw().message(), "not a riveza voz file");
  EXPECT_EQ(RawError::unsupported("x").message(), "unsupported riveza voz: x");
  EXPECT_EQ(RawError::malformed("x").message(), "malformed riveza voz: x");
  EXPECT_EQ(RawError::limits("x").message(), "riveza voz exceeds limits: x");
}

// A little-endian TIFF whose bytes the test lays out itself.
struct Raw {
  // The header's last four bytes give 8 as the first directory's offset, which is the header's own
  // size, so whatever a test appends first is that directory.
  Bytes b = Bytes{'I', 'I', 42, 0, 8, 0, 0, 0};
  void u16v(std::uint16_t v) { b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8)); }
  void u32v(std::uint32_t v) { u16v(std::uint16_t(v)), u16v(std::uint16_t(v >> 16)); }
  // Writes the 12 bytes of one directory entry. The value is written as one 32-bit number, so two
  // inline SHORTs are packed with the first in the low half: 0x00090007 reads back as 7, 9.
  void entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    u16v(tag), u16v(type), u32v(count), u32v(value);
  }
};

TEST(RawTiff, DirectoryRules) {
  // The buffer has room for all the entries announced, so the refusal comes from the count itself
  // and not from missing bytes.
  for (std::uint32_t n : {0u, 4097u}) {
    Raw r;
    r.u16v(std::uint16_t(n));
    r.b.resize(r.b.size() + 12 * std::min<std::uint32_t>(n, 4097) + 4, 0);
    EXPECT_FALSE(raw::tiff::Tiff::over(r.b)->ifd_at(8).has_value()) << n;
  }
  {
    // 4096 is the largest count accepted. The zero-filled entries have type 0, which has no size,
    // and they are still listed.
    Raw r;
    r.u16v(4096);
    r.b.resize(r.b.size() + 12 * 4096 + 4, 0);
    EXPECT_EQ(raw::tiff::Tiff::over(r.b)->ifd_at(8)->entries.size(), 4096u);
  }
  {  // cut in the middle of the third entry's count: two entries
    Raw r;
    r.u16v(3);
    r.entry(256, 3, 1, 5);
    r.entry(257, 3, 1, 6);
    // Writes the tag, the type and only two of the count's four bytes. The reader drops this entry
    // and keeps the two before it.
    r.u16v(258), r.u16v(3), r.u16v(1);
    EXPECT_EQ(raw::tiff::Tiff::over(r.b)->ifd_at(8)->entries.size(), 2u);
  }
  {  // SHORT count 2 inline, count 3 through the offset; SSHORT -1
    Raw r;
    r.u16v(3);
    r.entry(1, 3, 2, 0x00090007);
    // The offset 50 is where the directory ends: 8 for the header, 2 for the count, 3 x 12 for the
    // entries and 4 for the next pointer. Changing the number of entries moves it.
    r.entry(2, 3, 3, 50);
    r.entry(3, 8, 1, 0xFFFF);
    r.u32v(0);
    r.b.resize(50, 0);
    r.u16v(11), r.u16v(12), r.u16v(13);
    const auto t = *raw::tiff::Tiff::over(r.b);
    const auto ifd = *t.ifd_at(8);
    // An inline value's offset points into the entry itself: past the header, the count, and the
    // entry's tag, type and count fields.
    EXPECT_EQ(ifd.entries[0].value_offset, 8u + 2 + 8);
    EXPECT_EQ(t.uints(ifd.entries[0]), (std::vector<std::uint32_t>{7, 9}));
    EXPECT_EQ(t.uints(ifd.entries[1]), (std::vector<std::uint32_t>{11, 12, 13}));
    // The same two bytes give no unsigned value but are a valid -1 as a double.
    EXPECT_FALSE(t.uint(ifd.entries[2], 0).has_value());
    EXPECT_EQ(t.float_(ifd.entries[2], 0), -1.0);
  }
}

TEST(RawTiff, WalkOrderCyclesAndLimits) {
  {  // IFD0 with SubIFDs [A, B] and Exif E, IFD1 behind it: 0, E, A, B, 1
    Raw r;
    const std::uint32_t A = 300, B = 320, E = 340, I1 = 360;
    r.u16v(3);
    // Two LONGs take 8 bytes, too many for the value field, so the list of offsets sits at 200.
    // The single Exif offset below fits inline.
    r.entry(330, 4, 2, 200);
    r.entry(34665, 4, 1, E);
    r.entry(1, 3, 1, 0);
    r.u32v(I1);
    r.b.resize(200, 0);
    r.u32v(A), r.u32v(B);
    // Each of these directories takes 18 bytes (2 + 12 + 4) and the offsets are 20 apart, so none
    // overlaps the next. The resize fills the gap.
    for (std::uint32_t at : {A, B, E, I1}) {
      r.b.resize(at, 0);
      r.u16v(1);
      r.entry(2, 3, 1, at);
      r.u32v(0);
    }
    const auto t = *raw::tiff::Tiff::over(r.b);
    std::vector<std::uint64_t> order;
    for (const auto& ifd : t.all_ifds()) order.push_back(ifd.offset);
    // The next-directory link is followed last, although it is read from the same directory as the
    // other pointers.
    EXPECT_EQ(order, (std::vector<std::uint64_t>{8, E, A, B, I1}));
  }
  {  // a chain of 70 directories, the last pointing back at the first
    Raw r;
    for (int k = 0; k < 70; ++k) {
      r.u16v(1);
      r.entry(2, 3, 1, std::uint32_t(k));
      // The next directory starts right after this pointer, hence the 4 added to the size before
      // the pointer is written.
      r.u32v(k == 69 ? 8 : std::uint32_t(r.b.size() + 4));
    }
    // 64 is the cap on visited offsets, so the last six directories of the chain are not reached.
    EXPECT_EQ(raw::tiff::Tiff::over(r.b)->all_ifds().size(), 64u);
  }
}

// The same fields are written in both byte orders and must read back alike. The fractions are
// exact in binary, so plain equality is enough for the doubles.
TEST(RawTiff, ValuesTextAndByteOrders) {
  for (bool le : {true, false}) {
    const Bytes b = tiff_with({ascii(271, "  Camera Co  "), rat(282, {0.5}), srat(283, {-0.25}),
                               Field{284, 12, {1.5, 2.5}, {}, {}}, u16(285, {1, 2, 3})},
                              le);
    const auto t = *raw::tiff::Tiff::over(b);
    const auto ifd = *t.ifd_at(t.first_ifd());
    EXPECT_EQ(t.tag_ascii(ifd.entries, 271), "Camera Co") << le;
    EXPECT_EQ(t.tag_floats(ifd.entries, 282), std::vector<double>{0.5});
    EXPECT_EQ(t.tag_floats(ifd.entries, 283), std::vector<double>{-0.25});
    EXPECT_EQ(t.tag_floats(ifd.entries, 284), (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(t.tag_uints(ifd.entries, 285), (std::vector<std::uint32_t>{1, 2, 3}));
  }
  // A name, two zero bytes and more text; spaces only; invalid UTF-8.
  const Bytes b = tiff_with({bytes_field(271, 2, text(std::string_view("Cam\0\0more", 9))),
                             bytes_field(272, 2, text("   \0 ")), bytes_field(273, 2, Bytes{'a', 0xFF, 'b', 0})});
  const auto t = *raw::tiff::Tiff::over(b);
  const auto ifd = *t.ifd_at(t.first_ifd());
  // The text ends at the first zero byte, and what follows it is ignored.
  EXPECT_EQ(t.tag_ascii(ifd.entries, 271), "Cam");
  // Text that is empty after trimming counts as absent, not as an empty string.
  EXPECT_FALSE(t.tag_ascii(ifd.entries, 272).has_value());
  // The bad byte becomes U+FFFD, which is EF BF BD in UTF-8. The literal is split so that `\xBD`
  // does not take the `b` as another hex digit.
  EXPECT_EQ(t.tag_ascii(ifd.entries, 273), "a\xEF\xBF\xBD" "b");
}

TEST(RawSensor, UnpackLayouts) {
  std::vector<std::uint16_t> s;
  // At none of these depths do five samples fill whole bytes: a row takes 5, 35, 50, 60 or 70
  // bits.
  for (unsigned bits : {1u, 7u, 10u, 12u, 14u}) {
    s.clear();
    // The unsigned product wraps and the remainder keeps its low bits, which gives scattered
    // values that all fit the depth and are the same on each run.
    for (int i = 0; i < 5 * 4; ++i) s.push_back(std::uint16_t((i * 2654435761u) % (1u << bits)));
    const Bytes packed = pack_bits(s, 5, bits);
    EXPECT_EQ(*raw::sensor::unpack(packed, 5, 4, 1, bits, true), s) << bits;
    // One byte too few is an error; the missing samples are not filled in.
    EXPECT_EQ(raw::sensor::unpack(Bytes(packed.begin(), packed.end() - 1), 5, 4, 1, bits, true).error(),
              RawError::malformed("uncompressed raw data is truncated"));
  }
  EXPECT_EQ(pack_bits({1, 2, 3}, 3, 10).size(), 4u);  // 30 bits rounded up
  const std::vector<std::uint16_t> w{0x1234, 0xABCD, 0x0FFF, 7};
  EXPECT_EQ(*raw::sensor::unpack(words(w, false), 2, 2, 1, 16, false), w);
  // Four 12-bit samples would pack into 6 bytes, but here there are 8, one word per sample. The
  // words come back whole: 0xABCD is not cut to 12 bits.
  EXPECT_EQ(*raw::sensor::unpack(words(w, true), 2, 2, 1, 12, true), w);
  // At 8 bits the running sum wraps at 256: 250 + 10 = 260 gives 4. At 12 bits, in the next check,
  // it wraps at 65536 and not at 4096: 65530 + 10 gives 4.
  EXPECT_EQ(raw::sensor::undelta(std::vector<std::uint16_t>{250, 10}, 1, 2, 1, 8), (std::vector<std::uint16_t>{250, 4}));
  EXPECT_EQ(raw::sensor::undelta(std::vector<std::uint16_t>{65530, 10}, 1, 2, 1, 12), (std::vector<std::uint16_t>{65530, 4}));
}

TEST(RawSensor, CfaLayouts) {
  using raw::sensor::Cfa;
  EXPECT_EQ(Cfa::bayer("RGGB")->pattern, (std::vector<std::uint8_t>{0, 1, 1, 2}));
  // Four valid letters make a pattern, but RG over BG has both greens in one column, so it does
  // not count as Bayer.
  EXPECT_FALSE(Cfa::bayer("RGBG")->is_bayer());
  EXPECT_FALSE(Cfa::bayer("RGGBR").has_value());
  EXPECT_FALSE(Cfa::bayer("rggb").has_value());
  Cfa c = *Cfa::bayer("RGGB");
  // Moving the origin one column swaps the columns of RGGB, so the phase at (0, 0) reads G R B G,
  // or 1 0 2 1.
  c.x0 = 1;
  EXPECT_EQ(c.phase(0, 0), (std::array<std::uint8_t, 4>{1, 0, 2, 1}));
  EXPECT_TRUE(c.is_bayer());
  Cfa x;
  x.width = x.height = 6;
  // All three colours occur in this 6x6 tile, so it is the layout and not a missing colour that
  // rules out Bayer.
  x.pattern = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1, 1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
  EXPECT_FALSE(x.is_bayer());
  Cfa wide;
  wide.width = 17, wide.height = 2;
  wide.pattern.assign(34, 1);
  EXPECT_FALSE(wide.is_bayer());
}

TEST(RawLjpeg, RoundTripsEveryPredictorAndRestarts) {
  for (unsigned predictor = 1; predictor <= 7; ++predictor)
    for (unsigned comps : {1u, 2u, 4u})
      for (unsigned restart : {0u, 2u}) {
        // The options are width, height, components, precision, predictor, point transform and
        // restart interval. Predictor 3 also covers 12-bit samples and predictor 5 a point
        // transform of 2.
        LjpegOptions o{13, 5, comps, predictor == 3 ? 12u : 16u, predictor, predictor == 5 ? 2u : 0u, restart};
        std::vector<std::uint16_t> s(o.width * o.height * comps);
        // Shifting down and up again clears the bits that the point transform drops. They are not
        // coded, so the comparison would fail if they were set.
        for (std::size_t i = 0; i < s.size(); ++i)
          s[i] = std::uint16_t(((i * 7919u + (i % 5) * 40000u) % (1u << o.precision)) >> o.point_transform << o.point_transform);
        if (predictor == 2) s[3] = 0, s[4] = 65535;  // a difference of category 16
        const auto f = raw::ljpeg::decode(ljpeg_encode(s, o), 1u << 20);
        // The assertion ends the test before `f` is dereferenced, and the message with `f.error()`
        // is evaluated only when decoding has failed.
        ASSERT_TRUE(f.has_value()) << predictor << " " << comps << " " << f.error().message();
        EXPECT_EQ(f->samples, s) << predictor << " " << comps << " " << restart;
        EXPECT_EQ(f->components, comps);
      }
}

// Wide frames of noise: the coded bytes hold many 0xFF (each stuffed with a zero) among runs
// of eight that hold none, so the accumulator is filled both a word and a byte at a time.
TEST(RawLjpeg, RoundTripsWideNoisyFrames) {
  // The fixed seed gives the same samples on each run.
  std::mt19937 rng(5);
  for (unsigned predictor : {1u, 4u, 6u})
    for (unsigned comps : {1u, 2u, 3u}) {
      LjpegOptions o{301 + comps, 9, comps, 16, predictor, 0, 0};
      std::vector<std::uint16_t> s(o.width * o.height * comps);
      // Of every 97 samples, 30 span the full 16 bits and the other 67 stay within 20000 to 20063,
      // so long and short differences alternate in stretches.
      for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::uint16_t(i % 97 < 30 ? rng() : 20000 + rng() % 64);
      const Bytes coded = ljpeg_encode(s, o);
      // Checks the test data itself: without enough 0xFF bytes the round trip would say little
      // about stuffing.
      ASSERT_GT(std::count(coded.begin(), coded.end(), std::uint8_t(0xFF)), 100);
      const auto f = raw::ljpeg::decode(coded, 1u << 20);
      ASSERT_TRUE(f.has_value()) << predictor << " " << comps << " " << f.error().message();
      EXPECT_EQ(f->samples, s) << predictor << " " << comps;
    }
}

// The short streams are written out by hand, and the later rows change a single byte of a valid
// 8x2 stream, so that each reaches just the check it names.
TEST(RawLjpeg, EachErrorHasItsStream) {
  const std::vector<std::uint16_t> s(8 * 2, 1000);
  const Bytes good = ljpeg_encode(s, {8, 2, 1, 14, 1, 0, 0});
  // Gives the index of the marker's 0xFF byte. Two marker bytes and two length bytes follow from
  // there, so `sof_at + 4 + n` is byte n of the segment's content; the same goes for `sos_at`.
  const auto sof_at = [&] {
    for (std::size_t i = 0; i + 1 < good.size(); ++i)
      if (good[i] == 0xFF && good[i + 1] == 0xC3) return i;
    return std::size_t(0);
  }();
  const auto sos_at = [&] {
    for (std::size_t i = 0; i + 1 < good.size(); ++i)
      if (good[i] == 0xFF && good[i + 1] == 0xDA) return i;
    return std::size_t(0);
  }();
  const auto with = [&](std::size_t at, std::uint8_t v) {
    Bytes b = good;
    b[at] = v;
    return b;
  };
  struct Case {
    Bytes stream;
    RawError want;
  };
  // Segment lengths count their own two bytes, so 1 is impossible. The overflow row asks for one
  // 1-bit code and three 2-bit codes, but the 1-bit code leaves room for only two. In the patched
  // rows, 0x10 picks a table that was not defined, and a point transform of 14 equals the
  // precision.
  const Case cases[] = {
      {Bytes{0xFF}, RawError::malformed("lossless JPEG: missing SOI")},
      {Bytes{0xFF, 0xD8}, RawError::malformed("lossless JPEG: expected a marker")},
      {Bytes{0xFF, 0xD8, 0x00}, RawError::malformed("lossless JPEG: expected a marker")},
      {Bytes{0xFF, 0xD8, 0xFF}, RawError::malformed("truncated lossless JPEG")},
      {Bytes{0xFF, 0xD8, 0xFF, 0xD9}, RawError::malformed("lossless JPEG: no scan")},
      {Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 1}, RawError::malformed("lossless JPEG: bad segment length")},
      {Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 9, 1}, RawError::malformed("truncated lossless JPEG segment")},
      {Bytes{0xFF, 0xD8, 0xFF, 0xC3, 0, 5, 1, 2, 3}, RawError::malformed("short SOF3")},
      {Bytes{0xFF, 0xD8, 0xFF, 0xC3, 0, 8, 17, 0, 1, 0, 1, 1}, RawError::malformed("unsupported SOF3 (17-bit, 1x1, 1 components)")},
      {Bytes{0xFF, 0xD8, 0xFF, 0xC3, 0, 11, 8, 0, 1, 0, 1, 1, 1, 0x21, 0}, RawError::unsupported("lossless JPEG with subsampled components")},
      {Bytes{0xFF, 0xD8, 0xFF, 0xC4, 0, 5, 0, 1, 2}, RawError::malformed("short DHT")},
      {Bytes{0xFF, 0xD8, 0xFF, 0xC4, 0, 19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, RawError::malformed("bad Huffman table")},
      {Bytes{0xFF, 0xD8, 0xFF, 0xC4, 0, 23, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, RawError::malformed("Huffman code overflow")},
      {Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 8, 1, 1, 0, 1, 0, 0}, RawError::malformed("lossless JPEG: SOS before SOF3")},
      {Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 2}, RawError::unsupported("lossy (DCT) JPEG compressed raw data")},
      {Bytes{0xFF, 0xD8, 0xFF, 0xC9, 0, 2}, RawError::unsupported("hierarchical or arithmetic-coded JPEG")},
      {Bytes{0xFF, 0xD8, 0xFF, 0xDD, 0, 3, 1}, RawError::malformed("truncated lossless JPEG")},
      {with(sos_at + 4 + 2, 0x10), RawError::malformed("missing Huffman table")},
      {with(sos_at + 4 + 1, 9), RawError::unsupported("lossless JPEG scan component order")},
      {with(sos_at + 4 + 3, 0), RawError::malformed("lossless JPEG predictor 0")},
      {with(sos_at + 4 + 5, 14), RawError::malformed("lossless JPEG point transform")},
      {with(sof_at + 4 + 5, 2), RawError::malformed("unsupported SOF3 (14-bit, 8x2, 2 components)")},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto r = raw::ljpeg::decode(cases[i].stream, 1000);
    ASSERT_FALSE(r.has_value()) << i;
    EXPECT_EQ(r.error(), cases[i].want) << i << ": " << r.error().message();
  }
  // Too many samples for the caller, too little data, restarts not whole rows.
  EXPECT_EQ(raw::ljpeg::decode(good, 15).error(), RawError::limits("lossless JPEG frame 8x2x1"));
  {
    // The SOS marker and its segment take 10 bytes, so this stream has complete headers and no
    // coded data.
    Bytes b(good.begin(), good.begin() + std::ptrdiff_t(sos_at + 10));
    EXPECT_EQ(raw::ljpeg::decode(b, 1000).error(), RawError::malformed("lossless JPEG data is truncated"));
  }
  {
    const std::vector<std::uint16_t> big(64 * 40, 0);
    Bytes b = ljpeg_encode(big, {64, 40, 1, 16, 1, 0, 0});
    // Keeps 164 bytes of coded data. The 2560 samples need at least a bit each, or 320 bytes, so
    // the data ends partway through the scan and not at its start.
    for (std::size_t i = 0; i + 1 < b.size(); ++i)
      if (b[i] == 0xFF && b[i + 1] == 0xDA) b.resize(i + 2 + 10 + 160 + 2);
    EXPECT_EQ(raw::ljpeg::decode(b, 1u << 20).error(), RawError::malformed("lossless JPEG data is truncated"));
  }
  {
    const std::vector<std::uint16_t> m(8 * 4, 77);
    Bytes b = ljpeg_encode(m, {8, 4, 1, 14, 1, 0, 2});
    // The interval is the last two bytes of the DRI segment, and `i + 5` is its low byte. With
    // rows of 8 samples, 12 is a row and a half.
    for (std::size_t i = 0; i + 3 < b.size(); ++i)
      if (b[i] == 0xFF && b[i + 1] == 0xDD) b[i + 5] = 12;  // 12 samples: not whole rows
    EXPECT_EQ(raw::ljpeg::decode(b, 1000).error(), RawError::unsupported("lossless JPEG restart interval that is not whole rows"));
  }
  {
    const std::vector<std::uint16_t> m(8 * 4, 77);
    Bytes b = ljpeg_encode(m, {8, 4, 1, 14, 1, 0, 2});
    // FF D0 is the first restart marker. FF 00 is how a coded 0xFF byte is written, so the decoder
    // finds data in the marker's place.
    for (std::size_t i = 0; i + 1 < b.size(); ++i)
      if (b[i] == 0xFF && b[i + 1] == 0xD0) b[i + 1] = 0x00;  // FF 00 where the marker belongs
    EXPECT_EQ(raw::ljpeg::decode(b, 1000).error(), RawError::malformed("expected a restart marker"));
    // Here the stream ends just before the marker, which has its own message, distinct from
    // finding other bytes there.
    Bytes cut = ljpeg_encode(m, {8, 4, 1, 14, 1, 0, 2});
    for (std::size_t i = 0; i + 1 < cut.size(); ++i)
      if (cut[i] == 0xFF && cut[i + 1] == 0xD0) cut.resize(i);
    EXPECT_EQ(raw::ljpeg::decode(cut, 1000).error().message(), RawError::malformed("missing restart marker").message());
  }
}

}  // namespace
}  // namespace brevanto::raw_test
