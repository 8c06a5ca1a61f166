// FITS writing: the header cards and their columns, the data unit bottom row first in
// big-endian samples, the metadata entries as value, HIERARCH and commentary cards, the
// float range that lets our reader keep float values as they stand. fitsverify and astropy
// read the files back independently.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "codecs/fits/fits.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace fits_write_test {

using codecs::ChannelLayout;
using codecs::Format;
using codecs::SampleType;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;
namespace fc = codecs::fits_codec;
constexpr const char* kFitsVerify = "/usr/bin/fitsverify";

// The header's cards up to and including END, trailing spaces removed.
std::vector<std::string> cards_of(const Bytes& file) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at + 80 <= file.size(); at += 80) {
    std::string c(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 80));
    c.erase(c.find_last_not_of(' ') + 1);
    out.push_back(c);
    if (c == "END") break;
  }
  return out;
}

std::string card80(const Bytes& file, std::size_t index) {
  return std::string(file.begin() + static_cast<std::ptrdiff_t>(index * 80),
                     file.begin() + static_cast<std::ptrdiff_t>(index * 80 + 80));
}

codecs::Image gray16(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint16_t> v(std::size_t{w} * h);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);
  v[0] = 0;
  v[1] = 65535;
  return *codecs::Image::from_u16(w, h, ChannelLayout::Gray, v);
}

TEST(FitsWrite, SixteenBitGrayHeaderAndSizes) {
  const codecs::Image im = gray16(640, 480);
  const auto file = codecs::encode(im, Format::Fits, {});
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->size(), 2880u + 616320u);
  EXPECT_EQ(cards_of(*file), (std::vector<std::string>{
                                 "SIMPLE  =                    T",
                                 "BITPIX  =                   16",
                                 "NAXIS   =                    2",
                                 "NAXIS1  =                  640",
                                 "NAXIS2  =                  480",
                                 "BZERO   =                32768",
                                 "BSCALE  =                    1",
                                 "ROWORDER= 'BOTTOM-UP'",
                                 "END",
                             }));
  // The header block is space-padded, the data unit zero-padded.
  EXPECT_EQ((*file)[2879], ' ');
  for (std::size_t i = 2880 + 614400; i < file->size(); ++i) ASSERT_EQ((*file)[i], 0) << i;
  // The top row's first samples (0 and 65,535) are the last row of the data unit.
  const std::size_t top = 2880 + 479u * 640 * 2;
  EXPECT_EQ((Bytes{(*file)[top], (*file)[top + 1], (*file)[top + 2], (*file)[top + 3]}), (Bytes{0x80, 0x00, 0x7F, 0xFF}));
  const auto back = codecs::decode_with(*file, {});
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->sample, SampleType::U16);
  EXPECT_EQ(back->data, im.data);
}

TEST(FitsWrite, ColumnsOfValueCards) {
  const auto file = codecs::encode(gray16(3, 2), Format::Fits, {});
  ASSERT_TRUE(file);
  EXPECT_EQ(card80(*file, 0)[29], 'T');
  const std::string roworder = card80(*file, 7);
  EXPECT_EQ(roworder.substr(0, 10), "ROWORDER= ");
  EXPECT_EQ(roworder[10], '\'');
  EXPECT_EQ(roworder.substr(10, 11), "'BOTTOM-UP'");
}

// Each plane in turn, bottom row first: an 8-bit RGB image and a float gray one, against
// the samples picked out of the image by hand.
TEST(FitsWrite, PlanesBottomRowFirst) {
  Bytes rgb(4 * 3 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const codecs::Image im = *codecs::Image::from_raw(4, 3, ChannelLayout::Rgb, SampleType::U8, rgb);
  const auto file = codecs::encode(im, Format::Fits, {});
  ASSERT_TRUE(file);
  const auto cards = cards_of(*file);
  EXPECT_EQ(cards[2], "NAXIS   =                    3");
  EXPECT_EQ(cards[5], "NAXIS3  =                    3");
  Bytes want;
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t r = 3; r-- > 0;)
      for (std::size_t x = 0; x < 4; ++x) want.push_back(rgb[(r * 4 + x) * 3 + c]);
  EXPECT_EQ(Bytes(file->begin() + 2880, file->begin() + 2880 + 36), want);
  EXPECT_EQ(file->size(), 5760u);
  const auto back = codecs::decode_with(*file, {});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, im.data);

  const std::vector<float> f = {0.5f, -1.25f, 3.0f, 0.0f};
  const auto ff = codecs::encode(*codecs::Image::from_f32(2, 2, ChannelLayout::Gray, f), Format::Fits, {});
  ASSERT_TRUE(ff);
  const std::uint32_t first = std::bit_cast<std::uint32_t>(3.0f);  // the bottom row's first sample
  EXPECT_EQ((Bytes((ff->begin() + 2880), ff->begin() + 2884)),
            (Bytes{static_cast<std::uint8_t>(first >> 24), static_cast<std::uint8_t>(first >> 16),
                   static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first)}));
}

// The fidelity plan: gray with alpha is written gray, 16-bit floats as 32-bit floats; the
// writer itself refuses what the plan never asks for.
TEST(FitsWrite, PlanAndRefusals) {
  const codecs::Image ga = *codecs::Image::from_raw(2, 1, ChannelLayout::GrayA, SampleType::U8, Bytes{10, 255, 20, 0});
  const auto a = codecs::encode(ga, Format::Fits, {});
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(cards_of(*a)[1], "BITPIX  =                    8");
  EXPECT_EQ(cards_of(*a)[2], "NAXIS   =                    2");
  const std::vector<std::uint16_t> halves = {0x3C00, 0x3800, 0};
  const codecs::Image half = *codecs::Image::from_f16(1, 1, ChannelLayout::Rgb, halves);
  const auto b = codecs::encode(half, Format::Fits, {});
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(cards_of(*b)[1], "BITPIX  =                  -32");
  struct Case {
    ChannelLayout l;
    SampleType s;
    const char* want;
  };
  const Case cases[] = {
      {ChannelLayout::GrayA, SampleType::U8, "Fits: encode failed: FITS cannot store GrayA"},
      {ChannelLayout::Cmyk, SampleType::U16, "Fits: encode failed: FITS cannot store Cmyk"},
      {ChannelLayout::Gray, SampleType::F16, "Fits: encode failed: unsupported sample F16"},
  };
  for (const Case& c : cases) {
    const auto r = fc::encode(ga, c.l, c.s, true);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
}

TEST(FitsWrite, TextHelpers) {
  struct Lit {
    const char* text;
    bool want;
  };
  const Lit lits[] = {{"T", true},    {"F", true},     {"42", true},   {"-1.5", true}, {"3E-7", true},
                      {"2.0D3", true}, {"+7", true},    {"", false},    {"2.5 km", false}, {"1 2", false},
                      {"inf", false}, {"0x10", false}, {"--1", false}, {"E", false},   {"1e999", false}};
  for (const Lit& l : lits) EXPECT_EQ(fc::literal(l.text), l.want) << l.text;
  EXPECT_EQ(fc::ascii("a\tb\xC3\xA9" "c\xE2\x82\xAC" "d\xFF"), "a?b?c?d?");
  EXPECT_EQ(fc::quoted("ab", 70), "'ab      '");
  EXPECT_EQ(fc::quoted("it's", 70), "'it''s   '");
  EXPECT_EQ(fc::quoted("abcdefghijkl", 10), "'abcdefgh'");
  EXPECT_EQ(fc::quoted("abcdefg'", 10), "'abcdefg '");
}

TEST(FitsWrite, MetadataEntries) {
  codecs::Image im = *codecs::Image::from_raw(1, 1, ChannelLayout::Gray, SampleType::U8, Bytes{7});
  const std::string long_value(150, 'h');
  im.metadata.text = {
      {"Author", "Ann"},
      {"OBSERVER", "Edwin Hubble"},
      {"BITPIX", "99"},
      {"NAXIS2", "5"},
      {"history", long_value},
      {"EXPTIME", "2.5"},
      {"DISTANCE", "2.5 km"},
      {"OBJECT", "it's"},
      {"PLACE", "K\xC3\xB6ln"},
      {"Long note", std::string(70, 'n')},
      {"comment", ""},
  };
  const auto file = codecs::encode(im, Format::Fits, {});
  ASSERT_TRUE(file);
  const auto cards = cards_of(*file);
  const std::vector<std::string> want = {
      "HIERARCH Author = 'Ann     '",
      "OBSERVER= 'Edwin Hubble'",
      "HISTORY " + long_value.substr(0, 72),
      "HISTORY " + long_value.substr(72, 72),
      "HISTORY " + long_value.substr(144),
      "EXPTIME =                  2.5",
      "DISTANCE= '2.5 km  '",
      "OBJECT  = 'it''s   '",
      "PLACE   = 'K?ln    '",
      "COMMENT Long note = " + std::string(60, 'n'),
      "COMMENT " + std::string(10, 'n'),
      "COMMENT",
      "END",
  };
  ASSERT_GE(cards.size(), 6u);  // SIMPLE, BITPIX, NAXIS, NAXIS1, NAXIS2, ROWORDER
  EXPECT_EQ(std::vector<std::string>(cards.begin() + 6, cards.end()), want);
  // Without the metadata flag only the structure is written.
  codecs::EncodeOptions plain;
  plain.keep_metadata = false;
  const auto bare = codecs::encode(im, Format::Fits, plain);
  ASSERT_TRUE(bare);
  EXPECT_EQ(cards_of(*bare).size(), 7u);
}

// Float data keeps its values through our reader, however large: the writer states the
// range, and a reader that scales floats by their maximum finds it stated. A file without
// the range keeps the reader's scaling.
TEST(FitsWrite, FloatRangeReadsBackUnscaled) {
  const std::vector<float> v = {0.0f, 4.0f, -0.5f, 1.5f, std::numeric_limits<float>::quiet_NaN(), 3.25f};
  const auto file = codecs::encode(*codecs::Image::from_f32(3, 2, ChannelLayout::Gray, v), Format::Fits, {});
  ASSERT_TRUE(file);
  const auto cards = cards_of(*file);
  EXPECT_EQ(cards[6], "DATAMIN =                 -0.5");
  EXPECT_EQ(cards[7], "DATAMAX =                    4");
  const auto back = codecs::decode_with(*file, {});
  ASSERT_TRUE(back) << back.error().message();
  const auto got = back->to_f32_samples();
  ASSERT_TRUE(got);
  for (std::size_t i = 0; i < v.size(); ++i)
    if (!std::isnan(v[i])) {
      EXPECT_EQ((*got)[i], v[i]) << i;
    }
  EXPECT_TRUE(back->metadata.text.empty());

  // The same file with DATAMAX blanked out (the card made a blank card) is scaled as before.
  Bytes stripped = *file;
  std::fill(stripped.begin() + 7 * 80, stripped.begin() + 8 * 80, ' ');
  const auto scaled = codecs::decode_with(stripped, {});
  ASSERT_TRUE(scaled);
  EXPECT_FLOAT_EQ((*scaled->to_f32_samples())[1], 4.0f / 65535.0f);
}

// fitsverify finds no error in the files written, and astropy reads the planes bottom row
// first with BZERO applied, and the HIERARCH, COMMENT and HISTORY cards.
TEST(FitsWrite, FitsVerifyAndAstropyReadTheFiles) {
  const bool verify = ft::have(kFitsVerify);
  const bool astropy = ft::run({ft::kPython, "-c", "import astropy, numpy"});
  if (!verify && !astropy) BREVANTO_TOOL_MISSING() << "fitsverify and astropy are missing (fitsverify, python3-astropy)";
  testing::TempDir dir;
  const std::vector<std::uint16_t> samples = {0, 1, 2, 65535, 32768, 5};
  codecs::Image u16 = *codecs::Image::from_u16(3, 2, ChannelLayout::Gray, samples);
  u16.metadata.text = {{"Author", "Ann"}, {"COMMENT", "made here"}, {"HISTORY", "step one"}, {"EXPTIME", "2.5"}};
  std::vector<std::uint8_t> rgb(2 * 2 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 20);
  const codecs::Image images[] = {
      u16,
      *codecs::Image::from_raw(2, 2, ChannelLayout::Rgb, SampleType::U8, rgb),
      *codecs::Image::from_f32(2, 1, ChannelLayout::Gray, std::vector<float>{-2.0f, 4.0f}),
  };
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < std::size(images); ++k) {
    const auto file = codecs::encode(images[k], Format::Fits, {});
    ASSERT_TRUE(file);
    paths.push_back((dir.path / ("f" + std::to_string(k) + ".fits")).string());
    ft::write_file(paths.back(), *file);
  }
  if (verify)
    for (const std::string& p : paths) {
      const auto run = testing::run_tool({kFitsVerify, "-q", p}, {.errors = testing::ToolErrors::WithOutput});
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_TRUE(run.out.starts_with("verification OK: ")) << run.out;
    }
  if (!astropy) return;
  static constexpr const char* kScript = R"PY(
import sys
from astropy.io import fits
for p in sys.argv[1:]:
    with fits.open(p) as f:
        h = f[0].header
        d = f[0].data
        print(d.dtype.kind, d.shape, d.ravel().tolist())
        if 'Author' in h: print(h['Author'], h['EXPTIME'], list(h['COMMENT']), list(h['HISTORY']))
)PY";
  std::vector<std::string> argv = {ft::kPython, "-c", kScript};
  argv.insert(argv.end(), paths.begin(), paths.end());
  const auto run = testing::run_tool(argv, {.errors = testing::ToolErrors::WithOutput});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "u (2, 3) [65535, 32768, 5, 0, 1, 2]\n"
            "Ann 2.5 ['made here'] ['step one']\n"
            "u (3, 2, 2) [120, 180, 0, 60, 140, 200, 20, 80, 160, 220, 40, 100]\n"
            "f (1, 2) [-2.0, 4.0]\n");
}

}  // namespace fits_write_test
}  // namespace brevanto
