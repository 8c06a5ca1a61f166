// FITS decoding: BSCALE/BZERO and BLANK, the sample types chosen, row order, planes and
// colour cubes, extensions, header cards as text, and refusals. Hand-made files show one
// rule each; files written by cfitsio and by astropy (when installed) are the
// independent writers.
#include <gtest/gtest.h>

#include <fitsio.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "base/testing/outside_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "byte_mutator.hpp"
#include "codecs/decode.hpp"
#include "codecs/fits/fits.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace fits_test {

using codecs::ChannelLayout;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;

// One header of 80-character cards, END added, padded to 2880 bytes with spaces.
Bytes header(const std::vector<std::string>& cards) {
  // Every card is padded with 80 spaces and then cut to 80, so short text fills its card and
  // longer text loses its tail without an error. END goes in here, which means callers must not
  // list it themselves.
  std::string h;
  for (const std::string& c : cards) h += (c + std::string(80, ' ')).substr(0, 80);
  h += (std::string("END") + std::string(80, ' ')).substr(0, 80);
  // Rounds up to whole blocks: 4 cards plus END are 400 bytes and become 2880; 35 cards plus END
  // are exactly 2880 and stay so; one more card gives 5760.
  h.resize((h.size() + 2879) / 2880 * 2880, ' ');
  return Bytes(h.begin(), h.end());
}

// The key fills columns 1 to 8 (a longer one is cut), "= " follows, and the value is right-aligned
// to end at column 30: "8" gets 19 spaces before it. The min keeps the unsigned subtraction from
// wrapping when a value is longer than 20 characters; such a value simply runs on past column 30.
std::string card(const std::string& key, const std::string& value) {
  return (key + std::string(8, ' ')).substr(0, 8) + "= " + std::string(20 - std::min<std::size_t>(20, value.size()), ' ') + value;
}

// Big-endian samples of the given BITPIX, padded to 2880 bytes with zeros.
Bytes data(int bitpix, const std::vector<double>& values) {
  Bytes out;
  for (double v : values) {
    std::uint64_t raw = 0;
    // Bytes per sample; the sign of BITPIX only marks floating point, so -32 and 32 both give 4.
    unsigned w = static_cast<unsigned>(std::abs(bitpix) / 8);
    switch (bitpix) {
      case 8: raw = static_cast<std::uint8_t>(v); break;
      // Goes through the signed type first because converting a negative double straight to an
      // unsigned type is undefined. Here -5 becomes 0xFFFB and -32768 becomes 0x8000.
      case 16: raw = static_cast<std::uint16_t>(static_cast<std::int16_t>(v)); break;
      case 32: raw = static_cast<std::uint32_t>(static_cast<std::int32_t>(v)); break;
      case 64: raw = static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); break;
      case -32: raw = std::bit_cast<std::uint32_t>(static_cast<float>(v)); break;
      // Meant for -64, but any other BITPIX lands here too. The refusal case with BITPIX 12 passes
      // no values, so this loop never runs for it.
      default: raw = std::bit_cast<std::uint64_t>(v); break;
    }
    // Shifting out the most significant byte first gives big-endian output whatever the host's
    // byte order: 0xFFFB is written as FF, then FB.
    for (unsigned k = 0; k < w; ++k) out.push_back(static_cast<std::uint8_t>(raw >> (8 * (w - 1 - k))));
  }
  // With no values the size stays 0 and no block is added, so an image built with an empty list is
  // a header alone.
  out.resize((out.size() + 2879) / 2880 * 2880, 0);
  return out;
}

// Adds no padding of its own. Parts from header() and data() already end on a 2880-byte boundary,
// which is what puts the next header where a FITS reader looks for it.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A primary image: SIMPLE, BITPIX, the axes, then the extra cards.
Bytes image(int bitpix, std::vector<int> axes, const std::vector<double>& values, std::vector<std::string> extra = {}) {
  // The axes are given in FITS order, fastest first: {2, 1, 3} is 2 wide, 1 high, 3 planes. The
  // number of values is not checked against the axes, and the refusal cases use that to declare
  // huge images without building them.
  std::vector<std::string> cards = {card("SIMPLE", "T"), card("BITPIX", std::to_string(bitpix)),
                                    card("NAXIS", std::to_string(axes.size()))};
  for (std::size_t i = 0; i < axes.size(); ++i) cards.push_back(card("NAXIS" + std::to_string(i + 1), std::to_string(axes[i])));
  cards.insert(cards.end(), extra.begin(), extra.end());
  return cat({header(cards), data(bitpix, values)});
}

// The index counts samples, not pixels. Anything other than U8 and U16 is read as a 4-byte float,
// so this helper fits only images of those two types or F32. The memcpy takes the bytes in host
// order and needs no alignment.
double sample(const codecs::Image& im, std::size_t i) {
  switch (im.sample) {
    case SampleType::U8: return im.data[i];
    case SampleType::U16: {
      std::uint16_t v;
      std::memcpy(&v, &im.data[i * 2], 2);
      return v;
    }
    default: {
      float v;
      std::memcpy(&v, &im.data[i * 4], 4);
      return v;
    }
  }
}

// Keeps the order of the decoded buffer: top row first, and within a pixel one sample per channel.
std::vector<double> samples(const codecs::Image& im) {
  std::vector<double> out;
  for (std::size_t i = 0; i < std::size_t{im.width} * im.height * codecs::channels(im.layout); ++i) out.push_back(sample(im, i));
  return out;
}

// The rows show how the type follows from the scaled values. Stored 255 with BZERO 10 is 265, too
// big for U8, so the image is U16; -5 fits no unsigned type, so it is F32. Float output is kept
// when the largest value is at most 1, divided by 65535 when it is at most that, and otherwise
// divided by the largest value: 50000 beside 100000 gives 0.5.
TEST(FitsDecode, ScalingSampleTypesAndRowOrder) {
  struct Case {
    const char* what;
    Bytes file;
    ChannelLayout layout;
    SampleType type;
    std::vector<double> want;  // top row first
    // Empty by default, so a row that names no warning also asserts that none was given.
    std::vector<std::string> warnings = {};
  };
  // Apart from the 2 x 2 case, the rows using this card are one pixel high, so there the row order
  // cannot affect the result.
  const std::string top = card("ROWORDER", "'TOP-DOWN'");
  // The cube rows store whole planes one after another, while the result is interleaved: planes
  // {1, 2}, {10, 20}, {100, 200} come out as 1, 10, 100, 2, 20, 200. Only exactly three planes
  // count as colour; a 3 x 2 stack is six planes and gives the first as gray.
  const Case cases[] = {
      {"u16 through BZERO", image(16, {2, 1}, {-32768, 32767}, {card("BZERO", "32768"), card("BSCALE", "1.0")}),
       ChannelLayout::Gray, SampleType::U16, {0, 65535}},
      {"u8 bottom-up", image(8, {2, 2}, {1, 2, 3, 4}), ChannelLayout::Gray, SampleType::U8, {3, 4, 1, 2}},
      {"top-down keeps order", image(8, {2, 2}, {1, 2, 3, 4}, {top}), ChannelLayout::Gray, SampleType::U8, {1, 2, 3, 4}},
      {"lower-case top-down", image(8, {1, 2}, {1, 2}, {card("ROWORDER", "'top-down'")}), ChannelLayout::Gray,
       SampleType::U8, {1, 2}},
      {"BOTTOM-UP flips", image(8, {1, 2}, {1, 2}, {card("ROWORDER", "'BOTTOM-UP'")}), ChannelLayout::Gray,
       SampleType::U8, {2, 1}},
      {"u8 with BZERO 10 is u16", image(8, {2, 1}, {0, 255}, {card("BZERO", "10")}), ChannelLayout::Gray, SampleType::U16,
       {10, 265}},
      {"float in 0..1 kept", image(-32, {3, 1}, {0, 0.25, 1}, {top}), ChannelLayout::Gray, SampleType::F32, {0, 0.25, 1}},
      {"float up to 4095 over 65535", image(-32, {2, 1}, {4095, 1}, {top}), ChannelLayout::Gray, SampleType::F32,
       {4095.0 / 65535, 1.0 / 65535}},
      {"float up to 100000 over itself", image(-64, {2, 1}, {100000, 50000}, {top}), ChannelLayout::Gray,
       SampleType::F32, {1, 0.5}},
      {"negative i16 goes float", image(16, {2, 1}, {-5, 1000}, {top}), ChannelLayout::Gray, SampleType::F32,
       {-5.0 / 65535, 1000.0 / 65535}},
      {"BSCALE D exponent", image(16, {2, 1}, {1, 2}, {top, card("BSCALE", "5.0D-1")}), ChannelLayout::Gray,
       SampleType::F32, {0.5, 1}},
      {"BLANK is 0", image(32, {3, 1}, {7, -1, 9}, {top, card("BLANK", "-1")}), ChannelLayout::Gray, SampleType::F32,
       {7.0 / 65535, 0, 9.0 / 65535}},
      {"NaN is 0", image(-32, {2, 1}, {NAN, 0.5}, {top}), ChannelLayout::Gray, SampleType::F32, {0, 0.5}},
      {"i64", image(64, {2, 1}, {3, 70000}, {top}), ChannelLayout::Gray, SampleType::F32, {3 / 70000.0, 1}},
      {"three planes are RGB", image(8, {2, 1, 3}, {1, 2, 10, 20, 100, 200}), ChannelLayout::Rgb, SampleType::U8,
       {1, 10, 100, 2, 20, 200}},
      {"four planes: first as gray", image(8, {2, 1, 4}, {1, 2, 3, 4, 5, 6, 7, 8}), ChannelLayout::Gray, SampleType::U8,
       {1, 2}, {"only the first of 4 pages was imported"}},
      {"3 x 2 cube: gray", image(8, {1, 1, 3, 2}, {1, 2, 3, 4, 5, 6}), ChannelLayout::Gray, SampleType::U8, {1},
       {"only the first of 6 pages was imported"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Naming the format tests the FITS decoder directly, without relying on decode_with to
    // recognise the file.
    auto im = codecs::decode_as_with(codecs::Format::Fits, c.file, {});
    ASSERT_TRUE(im) << im.error().message();
    EXPECT_EQ(im->layout, c.layout);
    EXPECT_EQ(im->sample, c.type);
    const auto got = samples(*im);
    // Must stop the test on a mismatch, since the loop below indexes c.want by the size of got.
    ASSERT_EQ(got.size(), c.want.size());
    // The tolerance covers float rounding of fractions such as 4095 / 65535; whole-number samples
    // are still told apart.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-7) << i;
    std::vector<std::string> warnings;
    for (const auto& w : im->warnings) warnings.push_back(w.message());
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST(FitsDecode, ExtensionImageAndTextCards) {
  // NAXIS 0 means no data block follows, so the next header starts straight after this one.
  const Bytes primary = header({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0"), card("EXTEND", "T"),
                                card("ORIGIN", "'lab'") + " / who wrote it", "COMMENT   made by hand",
                                "HIERARCH ESO DET CHIP = 3", "        spare words", "         "});
  // A table to be stepped over: 4 x 1000 bytes of data, not a multiple of 2880. A reader that
  // skipped 4000 bytes instead of 5760 would miss the header of the image behind it.
  const Bytes table = header({card("XTENSION", "'BINTABLE'"), card("BITPIX", "8"), card("NAXIS", "2"), card("NAXIS1", "4"),
                              card("NAXIS2", "1000"), card("PCOUNT", "0"), card("GCOUNT", "1")});
  const Bytes table_data(2880 * 2, 0);  // 4000 bytes rounded up
  const Bytes ext = cat({header({card("XTENSION", "'IMAGE   '"), card("BITPIX", "16"), card("NAXIS", "2"),
                                 card("NAXIS1", "2"), card("NAXIS2", "1"), card("PCOUNT", "0"), card("GCOUNT", "1"),
                                 card("OBJECT", "'M31'"), card("EXPTIME", "1.5E+01"), "HISTORY reduced"}),
                         data(16, {5, 6})});
  auto im = codecs::decode_with(cat({primary, table, table_data, ext}), {});
  ASSERT_TRUE(im) << im.error().message();
  EXPECT_EQ(samples(*im), (std::vector<double>{5, 6}));
  // Text follows file order, primary header before the image's own, with repeated keys kept.
  // Quotes and the "/" remark are dropped, a card with a blank keyword becomes a COMMENT, a wholly
  // blank card gives nothing, and numbers keep their spelling, as in 1.5E+01.
  const std::vector<std::pair<std::string, std::string>> text = {
      {"ORIGIN", "lab"}, {"COMMENT", "made by hand"}, {"ESO DET CHIP", "3"}, {"COMMENT", "spare words"},
      {"OBJECT", "M31"}, {"EXPTIME", "1.5E+01"},      {"HISTORY", "reduced"}};
  EXPECT_EQ(im->metadata.text, text);
}

TEST(FitsDecode, Refusals) {
  const Bytes ok = image(8, {2, 2}, {1, 2, 3, 4});
  // Takes the header block only; the loop then turns END into XND, leaving a full block of cards
  // with no terminator.
  Bytes no_end(ok.begin(), ok.begin() + 2880);
  for (std::size_t i = 0; i + 3 <= no_end.size(); ++i)
    if (no_end[i] == 'E' && no_end[i + 1] == 'N' && no_end[i + 2] == 'D') no_end[i] = 'X';
  // The ZIMAGE card is what marks this binary table as a compressed image; without it the file
  // would just hold no image.
  const Bytes fpack = cat({header({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0")}),
                           header({card("XTENSION", "'BINTABLE'"), card("BITPIX", "8"), card("NAXIS", "2"),
                                   card("NAXIS1", "8"), card("NAXIS2", "1"), card("ZIMAGE", "T")}),
                           Bytes(2880, 0)});
  struct Case {
    const char* what;
    Bytes file;
    std::string error;
  };
  // The oversized rows carry no pixel data, yet expect a limit error and not "truncated data", so
  // the limits must be checked from the header first. 200000 x 200000 passes the limit on each
  // side but its 40000000000 pixels do not pass the total. The "truncated" row keeps the header
  // and 2 of the 4 pixels.
  const Case cases[] = {
      {"no END", no_end, "Fits: malformed data: header ends before END"},
      {"no SIMPLE", cat({header({card("BITPIX", "8"), card("NAXIS", "2")}), Bytes(2880, 0)}), "Fits: malformed data: missing SIMPLE"},
      {"fpack", fpack, "Fits: tile-compressed FITS (fpack) is not supported; decompress it with funpack first"},
      {"no image", header({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0")}),
       "Fits: malformed data: the file holds no image"},
      {"bad BITPIX", image(12, {1, 1}, {}), "Fits: malformed data: invalid BITPIX 12"},
      {"no BITPIX", header({card("SIMPLE", "T"), card("NAXIS", "2"), card("NAXIS1", "1"), card("NAXIS2", "1")}),
       "Fits: malformed data: missing BITPIX"},
      {"NAXIS 1000", header({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "1000")}),
       "Fits: malformed data: invalid NAXIS 1000"},
      {"missing NAXIS2", header({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "2"), card("NAXIS1", "1")}),
       "Fits: malformed data: missing NAXIS2"},
      {"truncated", Bytes(ok.begin(), ok.begin() + 2882), "Fits: malformed data: truncated data"},
      {"width over 32 bits", header({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "2"), card("NAXIS1", "4294967296"),
                                     card("NAXIS2", "1")}),
       "limit exceeded: width 4294967296"},
      {"huge", image(8, {300000, 300000}, {}), "limit exceeded: dimensions 300000x300000 exceed max 262144x262144"},
      {"over max_alloc before reading", image(-64, {200000, 200000}, {}), "limit exceeded: 40000000000 pixels exceed max 1073741824"},
      {"header overflow", header({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "2"), card("NAXIS1", "9223372036854775807"),
                                  card("NAXIS2", "9223372036854775807")}),
       "limit exceeded: width 9223372036854775807"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto im = codecs::decode_as_with(codecs::Format::Fits, c.file, {});
    ASSERT_FALSE(im);
    EXPECT_EQ(im.error().message(), c.error);
  }
  // A 16-bit image that turns out to need floats is held to the limits at 4 bytes a sample.
  codecs::Limits limits;
  // Exactly two U16 samples. The positive image needs 4 bytes and passes, which shows the limit is
  // inclusive; the one holding -5 becomes F32, needs 8 and is refused.
  limits.max_alloc = 2 * 2;
  const Bytes negative = image(16, {2, 1}, {-5, 1000});
  EXPECT_TRUE(codecs::decode_as_with(codecs::Format::Fits, image(16, {2, 1}, {5, 1000}), limits));
  EXPECT_EQ(codecs::decode_as_with(codecs::Format::Fits, negative, limits).error().message(),
            "limit exceeded: 8 bytes exceed max_alloc 4");
}

// ---- Independent writers ----------------------------------------------------------------

TEST(FitsDecode, WrittenByCfitsio) {
  // cfitsio writes unsigned 16-bit data as signed values with BZERO 32768.
  void* mem = nullptr;
  std::size_t size = 0;
  // cfitsio calls do nothing once status is nonzero, so the single check after fits_close_file
  // covers all the calls before it.
  int status = 0;
  fitsfile* f = nullptr;
  ASSERT_EQ(fits_create_memfile(&f, &mem, &size, 2880, std::realloc, &status), 0);
  long axes[2] = {3, 2};
  fits_create_img(f, USHORT_IMG, 2, axes, &status);
  std::uint16_t px[6] = {0, 1, 65535, 40000, 32768, 7};  // bottom row first, as FITS stores it
  fits_write_img(f, TUSHORT, 1, 6, px, &status);
  fits_write_key_str(f, "OBSERVER", "someone", "", &status);
  fits_close_file(f, &status);
  ASSERT_EQ(status, 0);
  // Closing a memory file leaves its buffer with the caller, so the bytes are copied out before
  // free, which pairs with the realloc handed to cfitsio.
  const Bytes file(static_cast<std::uint8_t*>(mem), static_cast<std::uint8_t*>(mem) + size);
  std::free(mem);
  auto im = codecs::decode_with(file, {});
  ASSERT_TRUE(im) << im.error().message();
  EXPECT_EQ(im->sample, SampleType::U16);
  // The second stored row comes first because the file has no ROWORDER card and is read bottom-up.
  EXPECT_EQ(samples(*im), (std::vector<double>{40000, 32768, 7, 0, 1, 65535}));
  ASSERT_FALSE(im->metadata.text.empty());
  // cfitsio puts comment cards of its own in a new primary header, so only the last entry, the key
  // written last, is compared.
  EXPECT_EQ(im->metadata.text.back(), (std::pair<std::string, std::string>{"OBSERVER", "someone"}));
}

TEST(FitsDecode, WrittenByAstropy) {
  // numpy lists axes slowest first, so shape (3, 2, 4) is written as NAXIS1 4, NAXIS2 2, NAXIS3 3:
  // three planes, hence RGB. The image sits in an extension behind a primary header without data.
  static constexpr const char* kScript = R"PY(
import sys, numpy as np
from astropy.io import fits
out = sys.argv[1]
cube = np.arange(2 * 3 * 4, dtype='>f4').reshape(3, 2, 4) * 100.0
primary = fits.PrimaryHDU()
primary.header['TELESCOP'] = 'T1'
ext = fits.ImageHDU(cube)
ext.header['ROWORDER'] = 'TOP-DOWN'
fits.HDUList([primary, ext]).writeto(out)
)PY";
  // Checked before the astropy probe below, which itself runs python.
  if (!ft::have(ft::kPython)) BREVANTO_TOOL_MISSING() << "python3 is missing";
  testing::TempDir dir;
  const std::string out = (dir.path / "a.fits").string();
  if (!ft::run({ft::kPython, "-c", "import astropy, numpy"})) BREVANTO_TOOL_MISSING() << "astropy is missing (python3-astropy)";
  ASSERT_TRUE(ft::run({ft::kPython, "-c", kScript, out}));
  auto im = codecs::decode_with(ft::read_file(out), {});
  ASSERT_TRUE(im) << im.error().message();
  EXPECT_EQ(im->layout, ChannelLayout::Rgb);
  EXPECT_EQ(im->width, 4u);
  EXPECT_EQ(im->height, 2u);
  // Value v * 100 of plane p, row r, column x, v = (p * 2 + r) * 4 + x; largest 2300, so over 65535.
  const auto got = samples(*im);
  // The cube counts plane by plane, the result pixel by pixel: p = 1, r = 0, x = 2 is got[7] and
  // holds v = 10, so 1000 / 65535. TOP-DOWN lets r count from the top without a flip.
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < 4; ++x)
      for (int p = 0; p < 3; ++p)
        EXPECT_NEAR(got[(std::size_t(r) * 4 + x) * 3 + p], ((p * 2 + r) * 4 + x) * 100.0 / 65535, 1e-7);
  EXPECT_EQ(im->metadata.text.front(), (std::pair<std::string, std::string>{"TELESCOP", "T1"}));
}

// Mutated files through the fuzz entry point: every input gives an image or an error,
// never a crash or an allocation past the limits (the sanitizer build watches).
TEST(FitsDecode, MutatedFilesGiveImagesOrErrors) {
  const std::vector<Bytes> seeds = {
      image(16, {4, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -12}, {card("BZERO", "32768"), card("BLANK", "9")}),
      image(-32, {2, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {card("ROWORDER", "'TOP-DOWN'")}),
      image(64, {3, 1, 2}, {1, 2, 3, 4, 5, 6}, {card("BSCALE", "2.5D0")}),
      cat({header({card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0"), "HIERARCH A B = 1"}),
           header({card("XTENSION", "'IMAGE'"), card("BITPIX", "8"), card("NAXIS", "2"), card("NAXIS1", "2"),
                   card("NAXIS2", "2"), card("PCOUNT", "0"), card("GCOUNT", "1")}),
           data(8, {1, 2, 3, 4})}),
  };
  // Each seed must decode unchanged; otherwise its mutations would start from a file already
  // refused and reach little of the decoder.
  for (const Bytes& s : seeds) ASSERT_TRUE(codecs::fuzz_decode(codecs::Format::Fits, s));
  // A fixed seed repeats the same mutations on every run, so a failure can be reproduced.
  std::mt19937_64 rng(0xF175u);
  const std::size_t rounds = testing::scaled(4000, 400);
  for (std::size_t i = 0; i < rounds; ++i) {
    const Bytes& seed = seeds[i % seeds.size()];
    // Card text is where FITS files go wrong: aim at the header's first cards.
    (void)codecs::fuzz_decode(codecs::Format::Fits, byte_mutator::mutate(seed, rng, 800));
  }
}

}  // namespace fits_test
}  // namespace brevanto
