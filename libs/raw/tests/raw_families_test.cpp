// The decoders of CR2, NEF, ARW, PEF and other TIFF/EP raws, ORF, RW2 and RAF over files
// written at test time by raw_writer.py from the families' layouts: the sensor samples the
// writer put in come back, one table of edge cases per family with each error and warning
// text, and LibRaw's and dcraw's readings of the files they accept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/image.hpp"
#include "raw/cr2.hpp"
#include "raw/decode.hpp"
#include "raw/identify.hpp"
#include "raw/nefc.hpp"
#include "raw/orf.hpp"
#include "raw/preview.hpp"
#include "raw/raf.hpp"
#include "raw/rw2.hpp"
#include "raw/sony.hpp"
#include "raw/tiffep.hpp"

namespace brevanto::raw_test {
namespace {

using raw::RawError;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Kind = RawError::Kind;

// One file produced by the writer script together with the values it must decode to. The samples
// come from a second file the script leaves beside it, so the expected values never pass through
// the decoders under test.
struct Written {
  Bytes file;
  std::vector<std::uint16_t> samples;
  // Kept because the LibRaw and dcraw test hands the file to external programs, which need a name
  // on disk rather than bytes in memory.
  fs::path path;
};

// Runs the writer script with an output path and the JSON description, then reads back two files:
// the raw file at that path and the expected samples at the same path plus ".u16". The status
// check is an EXPECT because a fatal gtest assertion cannot be used in a function that returns a
// value; after a failed run the test continues with whatever could be read.
Written write(const std::string& json) {
  // The counter gives each call in this process its own name, so a test holding two written files,
  // or a tool's output named after one of them, does not overwrite another's.
  static int serial = 0;
  const fs::path path = testing::process_temp_dir() / ("raw-family-" + std::to_string(serial++) + ".bin");
  const auto run = testing::python_oracle(BREVANTO_RAW_WRITER, {path.string(), json});
  EXPECT_EQ(run.status, 0) << json;
  Written w;
  w.path = path;
  w.file = testing::read_file_bytes<Bytes>(path);
  const Bytes s = testing::read_file_bytes<Bytes>(path.string() + ".u16");
  w.samples.resize(s.size() / 2);
  // The sample file is little-endian whatever byte order the raw file uses: bytes 0x34 0x12 become
  // 0x1234. Assembling the value by hand keeps this independent of the host's byte order.
  for (std::size_t i = 0; i < w.samples.size(); ++i) w.samples[i] = std::uint16_t(s[2 * i] | s[2 * i + 1] << 8);
  return w;
}

// Shortcut for tests that need nothing but the decoding result. The written bytes and expected
// samples are destroyed on return, so tests that compare against them call write and raw::decode
// themselves.
raw::Result<raw::sensor::Sensor> decode_json(const std::string& json) {
  const Written w = write(json);
  return raw::decode(w.file, {});
}


// Looks for an exact match of the whole text, so a changed wording counts as a missing warning.
bool has_warning(const raw::sensor::Sensor& s, const std::string& text) {
  return std::find(s.warnings.begin(), s.warnings.end(), text) != s.warnings.end();
}

// The accepting side of each family: every row must be identified, decoded and returned sample for
// sample. Refusals and metadata are covered by the per-family tests further down.
TEST(RawFamilies, WrittenFilesDecodeToTheirSamples) {
  struct Case {
    const char* json;
    std::uint8_t format;
    std::size_t width, height;
  };
  // CR2 slices are a count, the width of that many slices, and the width of the last one, and
  // together they must cover the row: 2 x 40 + 56 = 136, 64 x 1 + 32 = 96, 3 x 32 + 32 = 128. The
  // zero-width slice in [1,0,96] adds nothing. RW2 widths are whole blocks, 40 = 4 x 10 at 12 bits
  // and 45 = 5 x 9 at 14 bits. The RW2 row with cut 10000 must still return its full frame; cut
  // 20000 on the same frame is refused in RawOrfRw2.EdgeCases.
  const Case cases[] = {
      {R"({"family":"cr2"})", raw::kCr2, 96, 72},
      {R"({"family":"cr2","pattern":"GBRG","seed":2})", raw::kCr2, 96, 72},
      {R"({"family":"cr2","width":136,"slices":[2,40,56],"precision":12})", raw::kCr2, 136, 72},
      {R"({"family":"cr2","slices":[1,40,50,6]})", raw::kCr2, 96, 72},
      {R"({"family":"cr2","slices":[64,1,32]})", raw::kCr2, 96, 72},
      {R"({"family":"cr2","slices":[1,0,96]})", raw::kCr2, 96, 72},
      {R"({"family":"cr2","components":4,"width":128,"slices":[3,32,32]})", raw::kCr2, 128, 72},
      {R"({"family":"nef"})", raw::kNef, 64, 24},
      {R"({"family":"nef","bits":12,"le":true,"maker_le":true})", raw::kNef, 64, 24},
      {R"({"family":"nef","bits":12,"version":[68,16]})", raw::kNef, 64, 24},
      {R"({"family":"nef","bits":12,"version":[68,32]})", raw::kNef, 64, 24},
      {R"({"family":"nef","bits":14,"version":[68,64],"width":40,"height":9})", raw::kNef, 40, 9},
      {R"({"family":"nef","predictors":[16380,16380,16380,16380],"indices":[16383,16370,16000,16383],"set":[[5,16390],[77,16999]]})", raw::kNef,
       64, 24},
      {R"({"family":"arw"})", raw::kArw, 64, 16},
      {R"({"family":"arw","strips":1,"width":96,"height":5,"curve":[1000,2000,3000,4000]})", raw::kArw, 96, 5},
      {R"({"family":"arw","file_type":null})", raw::kArw, 64, 16},
      {R"({"family":"tiffep"})", raw::kPef, 48, 32},
      {R"({"family":"tiffep","le":false,"make":"RICOH IMAGING COMPANY, LTD.","model":"PENTAX K-1"})", raw::kPef, 48,
       32},
      {R"({"family":"tiffep","make":"SONY","model":"DSLR-A900","bits":12})", raw::kArw, 48, 32},
      {R"({"family":"tiffep","make":"SONY","model":"ILCE-7RM3","ljpeg":true,"extra":[[28672,3,[3]]]})", raw::kArw, 48,
       32},
      {R"({"family":"tiffep","make":"Hasselblad","model":"X1D","cfa":null,"exif_cfa":[2,0,2,0,1,2,0,1]})",
       raw::kTiffEp, 48, 32},
      {R"({"family":"orf"})", raw::kOrf, 40, 30},
      {R"({"family":"orf","signature":"MMOR"})", raw::kOrf, 40, 30},
      {R"({"family":"orf","signature":"IIRS","maker":"OLYMP"})", raw::kOrf, 40, 30},
      {R"({"family":"orf","maker":"OLYMP","undefined_subdir":true})", raw::kOrf, 40, 30},
      {R"({"family":"rw2"})", raw::kRw2, 40, 12},
      {R"({"family":"rw2","bits":14,"width":45})", raw::kRw2, 45, 12},
      {R"({"family":"rw2","width":1000,"height":40})", raw::kRw2, 1000, 40},
      {R"({"family":"rw2","width":1000,"height":40,"cut":10000})", raw::kRw2, 1000, 40},
      {R"({"family":"raf"})", raw::kRaf, 36, 24},
      {R"({"family":"raf","mode":"le16"})", raw::kRaf, 36, 24},
      {R"({"family":"raf","mode":"p12","bits":12})", raw::kRaf, 36, 24},
      {R"({"family":"raf","mode":"p14","bits":14})", raw::kRaf, 36, 24},
      {R"({"family":"raf","mode":"p14","bits":14,"width":37,"height":5})", raw::kRaf, 37, 5},
      {R"({"family":"raf","cfa_len":0,"xtrans":[1,1,0,1,1,2,1,1,2,1,1,0,2,0,1,0,2,1,1,1,2,1,1,0,1,1,0,1,1,2,0,2,1,2,0,1]})",
       raw::kRaf, 36, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Written w = write(c.json);
    // identify is called on its own, before decoding, so that a wrong guess of the family shows up
    // separately from a decoding failure.
    EXPECT_EQ(raw::identify(w.file), c.format);
    const auto frame = raw::decode(w.file, {});
    // Fatal, because the checks below dereference the result, which holds no frame after an error.
    ASSERT_TRUE(frame.has_value()) << frame.error().message();
    EXPECT_EQ(frame->format, c.format);
    EXPECT_EQ(frame->width, c.width);
    EXPECT_EQ(frame->height, c.height);
    EXPECT_EQ(frame->samples_per_pixel, 1u);
    // Sizes are compared first so a wrong frame size is reported as two numbers; the comparison
    // below would just say false, without printing thousands of samples.
    ASSERT_EQ(frame->data.size(), w.samples.size());
    EXPECT_TRUE(frame->data == w.samples);
    ASSERT_TRUE(frame->cfa.has_value());
  }
}

// ---------------------------------------------------------------------------------------
// Nikon and Sony compressed data.

TEST(RawNikonSony, SonyBlocksAndToneTables) {
  // A block as its 128-bit value: max, min, their indices and the 7-bit offsets in order.
  const auto block = [](std::uint32_t mx, std::uint32_t mn, std::uint32_t imax, std::uint32_t imin,
                        const std::vector<std::uint32_t>& offsets) {
    // The fields are packed from the low end: maximum in bits 0 to 10, minimum in 11 to 21, index
    // of the maximum in 22 to 25, index of the minimum in 26 to 29. The indices are widened to 64
    // bits before shifting because a 4-bit value shifted by 26 still fits, but the combined value
    // is wider than 32 bits once the offsets follow.
    unsigned __int128 v = mx | (mn << 11) | (std::uint64_t(imax) << 22) | (std::uint64_t(imin) << 26);
    unsigned at = 30;
    for (std::uint32_t o : offsets) {
      // From bit 30 there is room for exactly 14 offsets: 30 + 14 x 7 = 128. A fifteenth would
      // start at bit 128 and is dropped, which the block with equal indices below relies on.
      if (at + 7 <= 128) v |= static_cast<unsigned __int128>(o) << at;
      at += 7;
    }
    // Low half first, the order in which decode_block takes its two arguments.
    return std::pair<std::uint64_t, std::uint64_t>{std::uint64_t(v), std::uint64_t(v >> 64)};
  };
  {
    // The widest range: 7-bit offsets reach 127, so a range of 2047 needs them scaled by 16 (127 x
    // 16 = 2032), where a scale of 8 would stop at 1016. The two extremes occupy positions 0 and
    // 1, and the 14 offsets fill the remaining ones.
    const auto [lo, hi] = block(2047, 0, 0, 1, std::vector<std::uint32_t>(14, 3));
    const auto v = raw::sony::decode_block(lo, hi);
    EXPECT_EQ(v[0], 2047);
    EXPECT_EQ(v[1], 0);
    for (int i = 2; i < 16; ++i) EXPECT_EQ(v[i], 48) << i;  // sh 4: 3 x 16
  }
  {
    // A range of 10 fits in 7 bits unscaled, so an offset of 5 gives 90 + 5 = 95. The extremes sit
    // in the middle here, which shows that offsets skip those positions instead of overwriting
    // them.
    const auto [lo, hi] = block(100, 90, 3, 4, std::vector<std::uint32_t>(14, 5));
    const auto v = raw::sony::decode_block(lo, hi);
    EXPECT_EQ(v[3], 100);
    EXPECT_EQ(v[4], 90);
    EXPECT_EQ(v[0], 95);  // sh 0
  }
  {
    // Both indices name position 15, which leaves 15 positions for the 14 offsets that fit in a
    // block. Position 14 therefore gets an offset of zero, that is the minimum 1000, and at
    // position 15 the maximum wins over the minimum. The others follow the scale of 4: position 0
    // is 1000 + 1 x 4 = 1004 and position 13 is 1000 + 14 x 4 = 1056.
    std::vector<std::uint32_t> offs;
    for (std::uint32_t i = 0; i < 15; ++i) offs.push_back(i + 1);
    const auto [lo, hi] = block(1500, 1000, 15, 15, offs);
    const auto v = raw::sony::decode_block(lo, hi);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(v[i], 1000 + ((i + 1) << 2)) << i;  // sh 2 for a range of 500
    EXPECT_EQ(v[14], 1000);
    EXPECT_EQ(v[15], 1500);
  }
  // The expected values can be reproduced by doubling the 11-bit code, dividing the knots by 4 and
  // doubling the step at each knot. Code 1000 becomes 2000, still in the first segment with step
  // 1. Code 2047 becomes 4094, past the knots 2000, 2500 and 3000: 2000 + 500 x 2 + 500 x 4 + 1094
  // x 8 = 13752.
  const std::uint32_t k1[] = {8000, 10000, 12000, 16384};
  const auto t1 = raw::sony::tone_table(k1);
  ASSERT_TRUE(t1.has_value());
  EXPECT_EQ((*t1)[1000], 2000);
  EXPECT_EQ((*t1)[2047], 13752);
  // Early knots make the curve steep, and the same sum runs far beyond 14 bits at the last code,
  // so the table has to saturate at 16383.
  const std::uint32_t k2[] = {1000, 2000, 3000, 4000};
  EXPECT_EQ((*raw::sony::tone_table(k2))[2047], 16383);
  // Knots must not go backwards; here the second lies below the first.
  const std::uint32_t bad[] = {3000, 2000, 4000, 5000};
  EXPECT_FALSE(raw::sony::tone_table(bad).has_value());
  // One past 16384, which the first table above accepts as its last knot.
  const std::uint32_t over[] = {1000, 2000, 3000, 16385};
  EXPECT_FALSE(raw::sony::tone_table(over).has_value());
}

TEST(RawNikonSony, HuffmanStreamsOfTheNikonTrees) {
  // The lossy 12-bit tree gives symbol 255 the code 11111110: it is assigned but invalid.
  const Bytes invalid{0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // The arguments are data, width, height, bit depth, curve and the four starting predictors.
  // Passing a curve selects the lossy tree, while nullopt in the calls below stands for lossless
  // data. The curve's zeros do not matter, since the very first code already stops the decoder.
  const auto r = raw::nefc::decode(invalid, 4, 2, 12, std::vector<std::uint16_t>(4097, 0), {0, 0, 0, 0});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), RawError::malformed("NEF: invalid Huffman code in row 0"));
  // The depth is refused with the same bytes that reach the Huffman decoder above, so this error
  // has to come before any code is read.
  const auto b16 = raw::nefc::decode(invalid, 4, 2, 16, std::nullopt, {0, 0, 0, 0});
  EXPECT_EQ(b16.error(), RawError::unsupported("Nikon compressed NEF with 16-bit samples"));
  EXPECT_EQ(raw::nefc::decode(invalid, 0, 2, 14, std::nullopt, {}).error(), RawError::malformed("NEF image is empty"));
  // Three bytes are 24 bits for 16 pixels, too little to be worth decoding; the size check answers
  // before the bit reader starts.
  EXPECT_EQ(raw::nefc::decode(Bytes(3), 4, 4, 14, std::nullopt, {}).error(),
            RawError::malformed("NEF: 3 bytes of compressed data for 4x4 pixels"));
  // The lossless 14-bit tree's code for a zero difference is 111110: every sample keeps the
  // predictor, here above 16383, so each one is clamped and counted.
  Bytes zeros;
  {
    // Packs 6-bit codes most significant bit first. Only the low "held" bits of the accumulator
    // are still pending; older bits drift upwards and are cut off by the cast to a byte. 4096
    // codes of 6 bits are 24576 bits, exactly 3072 bytes, so no partial byte is left to flush
    // after the loop.
    std::uint64_t acc = 0;
    unsigned held = 0;
    for (int i = 0; i < 64 * 64; ++i) {
      acc = acc << 6 | 0x3E, held += 6;
      while (held >= 8) zeros.push_back(std::uint8_t(acc >> (held - 8))), held -= 8;
    }
  }
  // With zero differences the predictors never come back into range, so the count equals the
  // frame, 64 x 64 = 4096, and the file is refused as corrupt.
  const auto over = raw::nefc::decode(zeros, 64, 64, 14, std::nullopt, {20000, 20000, 20000, 20000});
  EXPECT_EQ(over.error(), RawError::malformed("NEF: 4096 decoded values out of range"));
  // The same stream read as a 16 x 1 frame has at most 16 values out of range. That few are
  // tolerated: the result is returned with the value clamped to 16383. The unused rest of the
  // stream is no error either.
  const auto few = raw::nefc::decode(zeros, 16, 1, 14, std::nullopt, {20000, 20000, 100, 100});
  ASSERT_TRUE(few.has_value()) << few.error().message();
  EXPECT_EQ((*few)[0], 16383);
}

TEST(RawNikonSony, DataEndingEarly) {
  // Missing bytes read as zero bits until a row ends more than 64 bits past the data.
  const auto r = decode_json(R"({"family":"nef","cut":40})");
  // The row at which the data runs out depends on the encoded length of the samples, so the
  // message is checked by its beginning and end. The 24 is the writer's default NEF height.
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::Malformed);
  EXPECT_TRUE(r.error().detail.starts_with("NEF: compressed data ends in row ")) << r.error().detail;
  EXPECT_TRUE(r.error().detail.ends_with(" of 24")) << r.error().detail;
  // Seven missing bytes are 56 bits, inside the 64-bit allowance, so the file decodes. The damage
  // is confined to the end of the stream: the comparison leaves out the last 64 samples, one row
  // at the default width.
  const Written w = write(R"({"family":"nef","cut":7})");
  const auto ok = raw::decode(w.file, {});
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  // Everything before the last row is unchanged.
  EXPECT_TRUE(std::equal(w.samples.begin(), w.samples.end() - 64, ok->data.begin()));
}

TEST(RawNikonSony, EdgeCases) {
  // A row without an error must decode; a row with one must fail with exactly that kind and text.
  struct Case {
    const char* json;
    std::optional<RawError> error;
  };
  // The hand-written tables are two version bytes, four 16-bit predictors, a 16-bit point count
  // and the points. Nine bytes end inside the predictors and 11 inside the count. The two 14-byte
  // tables hold one point: the one that claims 1 is refused as a curve of one point, the one that
  // claims 9 as too short. With predictors of 20000 the whole 64 x 24 frame is out of range, hence
  // 1536. A cut of 2 bytes stays within the reader's allowance. 6000 / 32 = 187.5 is not a whole
  // number of column groups.
  const Case cases[] = {
      {R"({"family":"nef","linearization":false})",
       RawError::unsupported("Nikon compressed NEF without a linearization table (maker note 0x96)")},
      {R"({"family":"nef","bits":12,"version":[68,32],"point_count":683,"point_fill":0,"encode":false})",
       RawError::unsupported("Nikon compressed NEF: 683-point curve for 12-bit data")},
      {R"({"family":"nef","table":[68,48,0,0,0,0,0,0,0,0,0,0]})",
       RawError::unsupported("Nikon compressed NEF version 0x44 0x30")},
      {R"({"family":"nef","table":[68,16,0,0,0,0,0,0,0,0,0,1,0,5]})",
       RawError::malformed("NEF linearization curve of 1 points")},
      {R"({"family":"nef","table":[70,48,0,0,0,0,0,0,0]})", RawError::malformed("NEF linearization table too short (9 bytes)")},
      {R"({"family":"nef","table":[68,16,0,0,0,0,0,0,0,0,0]})",
       RawError::malformed("NEF linearization table too short (11 bytes)")},
      {R"({"family":"nef","table":[68,16,0,0,0,0,0,0,0,0,0,9,0,5]})",
       RawError::malformed("NEF linearization table too short (14 bytes)")},
      {R"({"family":"nef","bits":12,"version":[68,32],"split_row":1234,"encode":false})",
       RawError::unsupported("Nikon \"lossy after split\" compressed NEF (split at row 1234)")},
      {R"({"family":"nef","bits":16,"encode":false})", RawError::unsupported("Nikon compressed NEF with 16-bit samples")},
      {R"({"family":"nef","cut":2})", std::nullopt},
      {R"({"family":"nef","indices":[20000],"predictors":[20000,20000,20000,20000],"width":64,"height":24})",
       RawError::malformed("NEF: 1536 decoded values out of range")},
      {R"({"family":"arw","stored_width":6000})",
       RawError::unsupported("Sony compressed ARW 6000 pixels wide (not a multiple of 32)")},
      {R"({"family":"arw","tone":false})",
       RawError::unsupported("Sony compressed ARW without a usable tone curve (0x7010)")},
      {R"({"family":"arw","curve":[1000,900,3000,4000]})",
       RawError::unsupported("Sony compressed ARW without a usable tone curve (0x7010)")},
      {R"({"family":"arw","short_strip":true})", RawError::malformed("compressed ARW strip is shorter than its rows")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto r = decode_json(c.json);
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.error) << r.error().message();
    } else {
      EXPECT_TRUE(r.has_value()) << r.error().message();
    }
  }
}

// ---------------------------------------------------------------------------------------
// TIFF/EP.

TEST(RawTiffEp, EdgeCases) {
  using raw::sensor::Rect;
  {
    // Four ways of having no usable colour filter pattern, each with its own message. The same
    // photometric value gives a Sony-specific refusal or the general "no CFA image" depending on
    // the make and the extra tag. A CFA image whose pattern is absent is a different error from
    // one whose pattern is present but not 2 x 2.
    const auto r = decode_json(R"({"family":"tiffep","photometric":34892,"make":"SONY","cfa":null,"extra":[[28672,3,[3]]]})");
    EXPECT_EQ(r.error(), RawError::unsupported("Sony reduced-size (M / S) lossless ARW"));
    const auto p = decode_json(R"({"family":"tiffep","photometric":34892,"cfa":null})");
    EXPECT_EQ(p.error(), RawError::unsupported("PEF: no CFA image found"));
    const auto n = decode_json(R"({"family":"tiffep","cfa":null})");
    EXPECT_EQ(n.error(), RawError::unsupported("PEF: CFA pattern not recorded"));
    const auto x = decode_json(R"({"family":"tiffep","cfa_dim":[2,3],"cfa":[0,1,2,1,2,0]})");
    EXPECT_EQ(x.error(), RawError::unsupported("2x3 non-Bayer CFA"));
  }
  {
    // NEF padding columns: the last 6 columns constant in every row go; in 80 % of the rows
    // nothing goes.
    const auto a = decode_json(R"({"family":"nef","width":256,"height":10,"black_columns":6})");
    // 256 - 6 = 250. The padding leaves the active area and the crop, while the frame keeps its
    // stored width of 256: the samples are not trimmed, so row strides stay as they were.
    ASSERT_TRUE(a.has_value()) << a.error().message();
    EXPECT_EQ(a->active_area, (Rect{0, 0, 250, 10}));
    EXPECT_EQ(a->crop, (Rect{0, 0, 250, 10}));
    EXPECT_EQ(a->width, 256u);
    // 256 - 7 = 249 would cut a 2 x 2 filter cell in half, so the width goes down to the even 248
    // and one good column is given up.
    const auto b = decode_json(R"({"family":"nef","width":256,"height":10,"black_columns":7})");
    EXPECT_EQ(b->active_area, (Rect{0, 0, 248, 10}));
    // Constant in 8 of the 10 rows is not enough: a single row with real values in those columns
    // shows that they hold image data.
    const auto c = decode_json(R"({"family":"nef","width":256,"height":10,"black_columns":6,"black_rows":8})");
    EXPECT_EQ(c->active_area, (Rect{0, 0, 256, 10}));
    EXPECT_TRUE(c->warnings.empty());
  }
  {
    struct Black {
      const char* json;
      std::vector<float> values;
      bool warning;
    };
    // Tag 50714 wins over 29456 when both are present. The four values of 29456 come in the order
    // red, green, green, blue and are laid out along the file's own pattern: with cfa [1,2,0,1]
    // the cells are green, blue, red, green, so 500, 510, 520, 530 become 510, 530, 500, 520.
    // Three values there are ignored and the warning appears. The 12-bit NEF row divides by 4, 600
    // to 150.
    const Black blacks[] = {
        {R"({"family":"tiffep","make":"SONY","extra":[[50714,3,[600]],[29456,3,[512,512,512,512]]]})", {600}, false},
        {R"({"family":"tiffep","make":"SONY","extra":[[29456,3,[512,512,512,512]]]})", {512, 512, 512, 512}, false},
        {R"({"family":"tiffep","make":"SONY","cfa":[1,2,0,1],"extra":[[29456,3,[500,510,520,530]]]})",
         {510, 530, 500, 520}, false},
        {R"({"family":"tiffep","make":"SONY","extra":[[29456,3,[512,512,512]]]})", {0}, true},
        {R"({"family":"arw","sony_black":[512,512,512]})", {512}, false},
        {R"({"family":"nef"})", {0}, false},
        {R"({"family":"nef","bits":12,"nikon_black":[600,600,600,600]})", {150, 150, 150, 150}, false},
    };
    for (const Black& b : blacks) {
      SCOPED_TRACE(b.json);
      const auto r = decode_json(b.json);
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(r->black.values, b.values);
      // The warning text starts with the format's name, so it is built from the decoded format
      // instead of being repeated in each row.
      const std::string name(raw::format_name(r->format));
      EXPECT_EQ(has_warning(*r, name + ": black level not recorded in a documented tag; assumed 0"), b.warning);
    }
  }
  {
    // White levels: WhiteLevel, else just under a plateau of at least 0.05 % of the samples,
    // else the bit depth's maximum.
    // 14-bit samples in 16-bit words: 0.1 % of them at 15000, or a single brightest sample.
    std::string plateau = R"({"family":"tiffep","width":100,"height":100,"bits_per_sample":14,"samples":[)";
    std::string flat = plateau;
    for (int i = 0; i < 10000; ++i) {
      // The plateau file has 15000 at ten of its 10000 samples and everything else below 14000.
      // The flat file has a single 14000 above values below 10000. The product spreads the
      // remaining values over the range without random numbers, and the last sample closes the
      // JSON array.
      plateau += std::to_string(i % 1000 == 7 ? 15000 : (i * 7919) % 14000) + (i + 1 < 10000 ? "," : "]}");
      flat += std::to_string(i == 5 ? 14000 : (i * 7919) % 10000) + (i + 1 < 10000 ? "," : "]}");
    }
    const auto p = decode_json(plateau);
    ASSERT_TRUE(p.has_value()) << p.error().message();
    // White is put half a percent under the plateau, 15000 x 0.995 = 14925, so that samples
    // scattered just below saturation still count as clipped.
    EXPECT_FLOAT_EQ(p->white_level[0], 14925.0f);
    const auto f = decode_json(flat);
    // One sample in 10000 is no plateau, so white falls back to the 14-bit maximum 2^14 - 1.
    EXPECT_FLOAT_EQ(f->white_level[0], 16383.0f);
    // A single recorded value is used for the three colours, and it takes precedence over what the
    // samples suggest.
    const auto wl = decode_json(R"({"family":"tiffep","extra":[[50717,3,[15000]]]})");
    EXPECT_EQ(wl->white_level, (std::array<float, 3>{15000, 15000, 15000}));
    // The estimate tested directly around its threshold. A completely flat frame is one big
    // plateau at its own maximum: 100 x 0.995 = 99.5.
    std::vector<std::uint16_t> none(10000, 100);
    EXPECT_FLOAT_EQ(float(raw::tiffep::estimated_white(none, 14)), 99.5f);
    none[77] = 5000;  // one sample in 10000 is below 0.05 %
    EXPECT_FLOAT_EQ(float(raw::tiffep::estimated_white(none, 14)), 16383.0f);
    for (std::size_t i = 78; i < 81; ++i) none[i] = 5000;  // four in 10000
    EXPECT_FLOAT_EQ(float(raw::tiffep::estimated_white(none, 14)), 16383.0f);
    // The threshold itself is included: with five samples at 5000 the plateau counts, and white
    // becomes 5000 x 0.995 = 4975.
    none[81] = 5000;  // five: 0.05 %
    EXPECT_FLOAT_EQ(float(raw::tiffep::estimated_white(none, 14)), 4975.0f);
  }
  {
    // The gains are divided by green: 2000 / 1024 = 1.953125 and 1600 / 1024 = 1.5625. In the next
    // file red and blue are about a tenth of green, which is rejected as implausible and leaves
    // the balance unset instead of guessed.
    const auto a = decode_json(R"({"family":"tiffep","make":"SONY","extra":[[29459,3,[2000,1024,1024,1600]]]})");
    ASSERT_TRUE(a->camera_wb.has_value());
    EXPECT_EQ(*a->camera_wb, (raw::color::Vec3{1.953125, 1, 1.5625}));
    const auto b = decode_json(R"({"family":"tiffep","make":"SONY","extra":[[29459,3,[100,1024,1024,100]]]})");
    EXPECT_FALSE(b->camera_wb.has_value());
    // The Nikon pair is red then blue, already relative to green, so green is filled in as 1.
    const auto n = decode_json(R"({"family":"nef","nikon_wb":[2.25,1.5]})");
    EXPECT_EQ(*n->camera_wb, (raw::color::Vec3{2.25, 1, 1.5}));
  }
  {
    struct Crop {
      const char* json;
      Rect crop;
    };
    // Origins and sizes are rounded and then cut to the frame: 50 + 48 passes 96, leaving 96 - 50
    // = 46 columns; 12.5 and 3.4 round to 13 and 3, and 50 rows from row 3 are cut to 48 - 3 = 45.
    // An origin with one value, or one beyond the frame, cannot be repaired, so the whole frame is
    // used.
    const Crop crops[] = {
        {R"({"family":"tiffep","width":96,"height":48,"extra":[[50719,3,[12,12]],[50720,3,[48,24]]]})", {12, 12, 48, 24}},
        {R"({"family":"tiffep","width":96,"height":48,"extra":[[50719,3,[50,12]],[50720,3,[48,24]]]})", {50, 12, 46, 24}},
        {R"({"family":"tiffep","width":96,"height":48,"extra":[[50719,5,[12.5,3.4]],[50720,3,[48,50]]]})", {13, 3, 48, 45}},
        {R"({"family":"tiffep","width":96,"height":48,"extra":[[50719,3,[12]],[50720,3,[48,24]]]})", {0, 0, 96, 48}},
        {R"({"family":"tiffep","width":96,"height":48,"extra":[[50719,3,[100,12]],[50720,3,[48,24]]]})", {0, 0, 96, 48}},
    };
    for (const Crop& c : crops) {
      SCOPED_TRACE(c.json);
      const auto r = decode_json(c.json);
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(r->crop, c.crop);
    }
    const auto o = decode_json(R"({"family":"tiffep","orientation":6})");
    EXPECT_EQ(o->orientation, 6);
    // TIFF orientations run from 1 to 8; any other value is treated as upright instead of failing
    // the file.
    const auto o9 = decode_json(R"({"family":"tiffep","orientation":9})");
    EXPECT_EQ(o9->orientation, 1);
  }
}

TEST(RawTiffEp, BuiltInCameraCorrections) {
  // The JSON gives just make, model, size and a constant fill, so the crop, white level, matrices
  // and tone curve checked below have to come from data built into the library. The fill of 20000
  // lies above the expected white of 15520, which shows that white is not estimated from the
  // samples here.
  const auto d4 = decode_json(
      R"({"family":"tiffep","make":"NIKON CORPORATION","model":"NIKON D4","width":4992,"height":3292,"fill":20000})");
  ASSERT_TRUE(d4.has_value()) << d4.error().message();
  EXPECT_EQ(d4->format, raw::kNef);
  EXPECT_EQ(d4->crop, (raw::sensor::Rect{8, 6, 4928, 3280}));
  EXPECT_EQ(d4->white_level, (std::array<float, 3>{15520, 15520, 15520}));
  ASSERT_EQ(d4->calibrations.size(), 1u);
  EXPECT_EQ(d4->calibrations[0].temperature, 5003);
  EXPECT_EQ(d4->calibrations[0].color_matrix[4], 2.06898);
  ASSERT_TRUE(d4->calibrations[0].forward_matrix.has_value());
  EXPECT_EQ((*d4->calibrations[0].forward_matrix)[7], -0.269568);
  // Thirty-one points with the last pinned to (1, 1). The inner points are compared with a
  // tolerance because they are fractional floats; the end point must be exact.
  ASSERT_EQ(d4->tone_curve.size(), 31u);
  EXPECT_NEAR(d4->tone_curve[0].first, 0.00552427f, 1e-8);
  EXPECT_NEAR(d4->tone_curve[29].first, 0.840896f, 1e-6);
  EXPECT_FLOAT_EQ(d4->tone_curve[29].second, 0.970567f);
  EXPECT_EQ(d4->tone_curve[30], (std::pair<float, float>{1, 1}));
  EXPECT_TRUE(d4->warnings.empty());  // the black-level warning is removed
  // A body whose built-in entry supplies a crop but no calibration, so a missing part must not
  // invent matrices.
  const auto a7 = decode_json(R"({"family":"tiffep","make":"SONY","model":"ILCE-7","width":6048,"height":4024,"fill":9000})");
  ASSERT_TRUE(a7.has_value()) << a7.error().message();
  EXPECT_EQ(a7->crop, (raw::sensor::Rect{12, 12, 6000, 4000}));
  EXPECT_TRUE(a7->calibrations.empty());
  // The correction depends on the frame size as well as the model: the same camera name at 64 x 32
  // keeps its full frame, since a 6000 x 4000 crop would lie outside it.
  const auto other = decode_json(R"({"family":"tiffep","make":"SONY","model":"ILCE-7","width":64,"height":32})");
  EXPECT_EQ(other->crop, (raw::sensor::Rect{0, 0, 64, 32}));
}

// ---------------------------------------------------------------------------------------
// CR2.

TEST(RawCr2, MeasurementsOfTheFrame) {
  // clip_level of 12-bit data whose maximum 4000 is reached by 1 % / 0.01 % of the samples.
  std::vector<std::uint16_t> v(100000);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::uint16_t(i % 3000);
  // Every hundredth sample becomes 4000, 1000 of 100000 or 1 %, over a background that ends at
  // 2999. That is a plateau, so the level is 4000 x 0.995 = 3980.
  for (std::size_t i = 0; i < 1000; ++i) v[i * 100] = 4000;
  EXPECT_FLOAT_EQ(raw::cr2::clip_level(v, 12), 3980.0f);
  // The same positions are rewritten so that ten samples, 0.01 %, keep 4000 and the others drop to
  // 1. Too few for a plateau, the result is the 12-bit maximum 4095.
  for (std::size_t i = 0; i < 1000; ++i) v[i * 100] = i % 100 == 0 ? 4000 : 1;
  EXPECT_FLOAT_EQ(raw::cr2::clip_level(v, 12), 4095.0f);
  // Without samples there is nothing to measure and the depth decides. A frame of zeros in the
  // next check does not count as clipped at zero either, and its 18-bit depth is limited to 65535,
  // the largest value a 16-bit sample can hold.
  EXPECT_FLOAT_EQ(raw::cr2::clip_level({}, 14), 16383.0f);
  EXPECT_FLOAT_EQ(raw::cr2::clip_level(std::vector<std::uint16_t>(10, 0), 18), 65535.0f);
  // Realigning a 2 x 2 black to an active area starting at (143, 51).
  raw::sensor::BlackLevels b;
  // The four values are stored row by row. An odd left and an odd top move the cell by one in both
  // directions, so each value swaps with its diagonal neighbour: 2047 with 2048 and 2049 with
  // 2046. An even origin changes nothing, and a single uniform value has nothing to move.
  b.values = {2047, 2049, 2046, 2048}, b.rows = b.cols = 2;
  EXPECT_EQ(raw::cr2::realign_black(b, 143, 51).values, (std::vector<float>{2048, 2046, 2049, 2047}));
  EXPECT_EQ(raw::cr2::realign_black(b, 2, 4).values, b.values);
  EXPECT_EQ(raw::cr2::realign_black(raw::sensor::BlackLevels::uniform(5), 1, 1).values, std::vector<float>{5});
  // masked_black: four bins of a 4 x 4 rectangle; a rectangle past the data gives nothing.
  std::vector<std::uint16_t> m(8 * 8);
  // Each sample is 100 times its bin plus x + y, so a mean shows both the bin and the positions
  // that went into it. Over columns and rows 2 to 5, even coordinates average 3 and odd ones 4,
  // which gives 6, 107, 207 and 308.
  for (std::size_t y = 0; y < 8; ++y)
    for (std::size_t x = 0; x < 8; ++x) m[y * 8 + x] = std::uint16_t(100 * (2 * (y % 2) + x % 2) + x + y);
  const auto mb = raw::cr2::masked_black(m, 8, 2, 2, 4, 4);
  ASSERT_TRUE(mb.has_value());
  EXPECT_EQ(*mb, (std::array<float, 4>{6, 107, 207, 308}));
  // A rectangle one sample across reaches just two of the four bins, so no complete set of blacks
  // exists and nothing is returned. The next one starts at 6 and would end at 10, past the 8
  // available.
  EXPECT_FALSE(raw::cr2::masked_black(m, 8, 2, 2, 1, 4).has_value());
  EXPECT_FALSE(raw::cr2::masked_black(m, 8, 2, 6, 4, 4).has_value());
}

TEST(RawCr2, EdgeCases) {
  using raw::sensor::Rect;
  struct Case {
    const char* json;
    std::optional<RawError> error;
    // Expected as both active area and crop; unused in rows that expect an error.
    Rect area;
    const char* pattern;  // RGGB or GBRG
    std::vector<std::string> warnings;
  };
  const std::string phase = "CR2 colour filter phase could not be measured; assumed red/green in the first row";
  const std::string no_mask = "no masked sensor area; black level assumed to be 0";
  // The recorded borders are inclusive, so rows 8 to 71 make 64, and a right border of 600 is cut
  // to the frame, 96 - 24 = 72. A left margin of 12 is too narrow to measure black from. Where the
  // samples are a flat 2048 the filter phase cannot be measured: a known model id then supplies
  // GBRG, and an unknown one falls back to RGGB with a warning. Slices of 40 + 50 = 90 do not
  // cover 96 columns.
  const Case cases[] = {
      {R"({"family":"cr2"})", {}, {24, 8, 72, 64}, "RGGB", {}},
      {R"({"family":"cr2","pattern":"GBRG"})", {}, {24, 8, 72, 64}, "GBRG", {}},
      {R"({"family":"cr2","info":[34,96,72,1,1,24,8,600,71]})", {}, {24, 8, 72, 64}, "RGGB", {}},
      {R"({"family":"cr2","left":12})", {}, {12, 8, 84, 64}, "RGGB", {no_mask}},
      {R"({"family":"cr2","sensor_info":false})", {}, {0, 0, 96, 72}, "RGGB", {no_mask}},
      {R"({"family":"cr2","samples":[2048],"width":96,"height":72,"model_id":2147484240})", {}, {24, 8, 72, 64}, "GBRG", {}},
      {R"({"family":"cr2","samples":[2048],"width":96,"height":72,"model_id":12345})", {}, {24, 8, 72, 64}, "RGGB", {phase}},
      {R"({"family":"cr2","slices":[1,40,50]})", RawError::malformed("CR2 slices do not match the JPEG frame"), {}, "", {}},
      {R"({"family":"cr2","no_offset":true})", RawError::malformed("CR2 raw data offset missing"), {}, "", {}},
      {R"({"family":"cr2","offset":99999999})", RawError::malformed("CR2 raw data lies outside the file"), {}, "", {}},
      {R"({"family":"cr2","raw_ifd":99999999})", RawError::malformed("CR2 raw IFD is missing"), {}, "", {}},
      {R"({"family":"cr2","subsampled":true})", RawError::unsupported("Canon sRAW / mRAW"), {}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto r = decode_json(c.json);
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.error) << r.error().message();
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->active_area, c.area);
    EXPECT_EQ(r->crop, c.area);
    EXPECT_EQ(r->cfa, raw::sensor::Cfa::bayer(c.pattern));
    EXPECT_EQ(r->warnings, c.warnings);
  }
  // The black of the masked columns 4..11 over the active rows, realigned to (24, 8).
  const Written w = write(R"({"family":"cr2"})");
  const auto r = raw::decode(w.file, {});
  ASSERT_TRUE(r.has_value());
  // Repeats the black measurement independently from the writer's samples. The bins are numbered
  // by absolute row and column parity, which agrees with the decoder's realigned order because the
  // active origin (24, 8) is even in both directions. Each bin collects 8 x 64 / 4 = 128 samples.
  std::array<double, 4> sum{}, n{};
  for (std::size_t y = 8; y < 72; ++y)
    for (std::size_t x = 4; x < 12; ++x) sum[2 * (y % 2) + x % 2] += w.samples[y * 96 + x], ++n[2 * (y % 2) + x % 2];
  ASSERT_EQ(r->black.values.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(r->black.values[k], float(sum[k] / n[k])) << k;
  EXPECT_EQ(r->make, "Canon");
  EXPECT_EQ(r->model, "Canon EOS 5D Mark II");
  // The scene's brightest red repeats along its diagonals: a plateau just under which white lies.
  EXPECT_FLOAT_EQ(r->white_level[0], float(*std::max_element(w.samples.begin(), w.samples.end()) * 0.995));
  // This file carries no white balance and its size and model bring no built-in matrices, so both
  // stay empty rather than being filled with defaults.
  EXPECT_FALSE(r->camera_wb.has_value());
  EXPECT_TRUE(r->calibrations.empty());
}

TEST(RawCr2, AsShotWhiteBalance) {
  struct Case {
    const char* json;
    std::optional<raw::color::Vec3> wb;
  };
  // Each entry is an index with red, green, green, blue levels, divided by green. Where two sets
  // are listed the expected result comes from the second: 1100 / 1024, not 2000 / 1000. A red gain
  // of 9 is rejected. So is [200,100,100,200], although a gain of 2 is accepted elsewhere in this
  // table for red and for blue; a rejected balance does not stop the file from decoding.
  const Case cases[] = {
      {R"({"family":"cr2","wb":[[63,[2000,1000,1000,1500]]]})", raw::color::Vec3{2.0, 1.0, 1.5}},
      {R"({"family":"cr2","wb":[[63,[2000,1000,1200,1500]],[71,[1100,1024,1024,2048]]]})",
       raw::color::Vec3{1100.0 / 1024, 1.0, 2.0}},
      {R"({"family":"cr2","wb":[[25,[400,200,200,200]],[34,[1024,1024,1024,1024]]]})", raw::color::Vec3{1, 1, 1}},
      {R"({"family":"cr2","wb":[[63,[9000,1000,1000,1000]]]})", std::nullopt},
      {R"({"family":"cr2","wb":[[63,[200,100,100,200]]]})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto r = decode_json(c.json);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->camera_wb, c.wb);
  }
}

// ---------------------------------------------------------------------------------------
// ORF and RW2.

TEST(RawOrfRw2, EdgeCases) {
  using raw::sensor::Rect;
  struct Case {
    const char* json;
    std::optional<RawError> error;
  };
  // RW2 rows must consist of whole 16-byte blocks, 10 pixels of 12 bits or 9 of 14 bits: 5184 / 10
  // and 50 / 9 leave a remainder, while 5190 is 519 blocks and decodes. An ORF strip one byte
  // shorter than its 16-bit samples need is taken as compressed and refused, not read as
  // truncated.
  const Case errors[] = {
      {R"({"family":"rw2","raw_format":4})",
       RawError::unsupported("Panasonic RW2 raw format 4 (vendor-compressed) is not decoded yet")},
      {R"({"family":"rw2","raw_format":null})",
       RawError::unsupported("Panasonic RW2 raw format unknown (vendor-compressed) is not decoded yet")},
      {R"({"family":"rw2","stored_width":5184})",
       RawError::unsupported("Panasonic RW2 5184 pixels wide (not whole 10-pixel blocks)")},
      {R"({"family":"rw2","bits":14,"width":45,"stored_width":50})",
       RawError::unsupported("Panasonic RW2 50 pixels wide (not whole 9-pixel blocks)")},
      {R"({"family":"rw2","width":5190,"height":2})", std::nullopt},
      {R"({"family":"rw2","width":1000,"height":40,"cut":20000})", RawError::malformed("RW2 raw data is truncated")},
      {R"({"family":"rw2","cfa":null})", RawError::unsupported("Panasonic RW2 without a CFA pattern")},
      {R"({"family":"rw2","cfa":5})", RawError::unsupported("Panasonic RW2 without a CFA pattern")},
      {R"({"family":"rw2","offset":99999999})", RawError::malformed("RW2 raw data lies outside the file")},
      {R"({"family":"orf","short_by":1,"compression":1})",
       RawError::unsupported("Olympus compressed (or packed) ORF is not decoded")},
      {R"({"family":"orf","compression":6})", RawError::unsupported("Olympus compressed (or packed) ORF is not decoded")},
      {R"({"family":"orf","cfa":[0,1,1,1]})", RawError::unsupported("ORF: non-Bayer CFA")},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE(c.json);
    const auto r = decode_json(c.json);
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.error) << r.error().message();
    } else {
      EXPECT_TRUE(r.has_value()) << r.error().message();
    }
  }
  {
    // White is limited per colour to the 12-bit maximum. The black is recorded per colour and
    // spread over the RGGB cell, so the green 141 appears twice.
    const auto r = decode_json(R"({"family":"rw2"})");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->white_level, (std::array<float, 3>{4000, 4095, 4095}));  // 4500 is above 12 bits
    EXPECT_EQ(r->black.values, (std::vector<float>{140, 141, 141, 142}));
    EXPECT_EQ(*r->camera_wb, (raw::color::Vec3{2.0, 1.0, 1.5}));
    EXPECT_EQ(r->crop, (Rect{2, 2, 36, 8}));
    EXPECT_EQ(r->make, "Panasonic");
    // The right border 5000 is cut to the frame, 40 - 8 = 32 columns. With a border missing
    // altogether, as in the file after this one, the crop is the whole frame.
    const auto g = decode_json(R"({"family":"rw2","cfa":2,"black":null,"left":8,"right":5000})");
    EXPECT_EQ(g->cfa, raw::sensor::Cfa::bayer("GRBG"));
    EXPECT_EQ(g->crop, (Rect{8, 2, 32, 8}));
    EXPECT_EQ(g->warnings, std::vector<std::string>{"RW2: black level not recorded; assumed 0"});
    const auto m = decode_json(R"({"family":"rw2","left":null})");
    EXPECT_EQ(m->crop, (Rect{0, 0, 40, 12}));
    // With every data bit set, each pixel must reach exactly its maximum. A block has spare bits,
    // 128 - 10 x 12 = 8 or 128 - 9 x 14 = 2, and a wrong pixel width or position would draw on
    // them or lose data.
    const auto ones12 = decode_json(R"({"family":"rw2","all_ones":true})");
    EXPECT_EQ(ones12->data, std::vector<std::uint16_t>(40 * 12, 4095));
    const auto ones14 = decode_json(R"({"family":"rw2","all_ones":true,"bits":14,"width":36})");
    EXPECT_EQ(ones14->data, std::vector<std::uint16_t>(36 * 12, 16383));
  }
  {
    // The first 8 bytes of the data are stored at 8184, the next 8 at 8192.
    Bytes file(16384, 0);
    file[8184] = 0x05;  // pixel 0 = 5
    // The topmost bit of the block belongs to no pixel: ten 12-bit pixels end at bit 119. The last
    // pixel must therefore stay 0.
    file[8192 + 7] = 0x80;  // bit 127
    const auto px = raw::rw2::unpack(file, 0, 10, 1, 12);
    EXPECT_EQ(px[0], 5);
    EXPECT_EQ(px[9], 0);  // bits 108..119
    // Byte 14 of the block holds bits 112 to 119, so 0xF0 sets 116 to 119. Counted from the last
    // pixel's start at bit 108 these are its bits 8 to 11, which gives 0xF00.
    file[8192 + 6] = 0xF0;  // bits 116..119
    EXPECT_EQ(raw::rw2::unpack(file, 0, 10, 1, 12)[9], 0xF00);
  }
  {
    struct Orf {
      const char* json;
      float white;
      bool shifted;
    };
    // The white level follows the recorded valid bits, 2^12 - 1 or 2^16 - 1, and the data must
    // match the writer's samples with or without a shift in the stored words.
    const Orf orfs[] = {
        {R"({"family":"orf","valid_bits":12,"shift":4})", 4095, true},
        {R"({"family":"orf","valid_bits":12,"shift":0})", 4095, false},
        {R"({"family":"orf","valid_bits":16,"shift":0})", 65535, false},
    };
    for (const Orf& o : orfs) {
      SCOPED_TRACE(o.json);
      const Written w = write(o.json);
      const auto r = raw::decode(w.file, {});
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(r->white_level[0], o.white);
      EXPECT_EQ(r->data, w.samples);
    }
    // The gains are relative to the recorded scale: 512 / 256 = 2 and 384 / 256 = 1.5. The second
    // file doubles both the levels and the scale and must give the same balance. A red level of 50
    // in the third is too low to be believed.
    const auto wb = decode_json(R"({"family":"orf","wb":[512,384],"wb_scale":256})");
    EXPECT_EQ(*wb->camera_wb, (raw::color::Vec3{2.0, 1.0, 1.5}));
    const auto wb2 = decode_json(R"({"family":"orf","wb":[1024,768],"wb_scale":512})");
    EXPECT_EQ(*wb2->camera_wb, (raw::color::Vec3{2.0, 1.0, 1.5}));
    const auto wb3 = decode_json(R"({"family":"orf","wb":[50,384]})");
    EXPECT_FALSE(wb3->camera_wb.has_value());
    // The width is cut at the frame's edge, 40 - 16 = 24, while the origin and height are kept.
    const auto crop = decode_json(R"({"family":"orf","crop":[16,4,10000,20]})");
    EXPECT_EQ(crop->crop, (Rect{16, 4, 24, 20}));
    const auto nb = decode_json(R"({"family":"orf","black":null})");
    EXPECT_EQ(nb->warnings, std::vector<std::string>{"ORF: black level not recorded; assumed 0"});
    // The recorded blacks 256 to 259 are in red, green, green, blue order. With a green, red,
    // blue, green pattern they are rearranged to 257, 256, 259, 258, so each value stays with its
    // colour.
    const auto bl = decode_json(R"({"family":"orf","cfa":[1,0,2,1]})");
    EXPECT_EQ(bl->black.values, (std::vector<float>{257, 256, 259, 258}));
    EXPECT_EQ(bl->make, "OLYMPUS IMAGING CORP.");
    EXPECT_EQ(bl->model, "E-M5");
    // The other maker note header, with its subdirectories stored as untyped bytes, must lead to
    // the same black and balance values.
    const auto olymp = decode_json(R"({"family":"orf","maker":"OLYMP","undefined_subdir":true,"wb":[512,384]})");
    EXPECT_EQ(olymp->black.values, (std::vector<float>{256, 257, 258, 259}));
    EXPECT_EQ(*olymp->camera_wb, (raw::color::Vec3{2.0, 1.0, 1.5}));
  }
}

TEST(RawOrfRw2, CameraSettingsPreviewOfTheOlympusMakerNote) {
  struct Case {
    const char* json;
    std::size_t previews;
  };
  // The preview start 4294967280 is 16 below 2^32, so adding to it in 32 bits could wrap round to
  // a small offset that looks valid. It has to yield no preview.
  const Case cases[] = {
      {R"({"family":"orf","preview":[64,48]})", 1},
      {R"({"family":"orf","preview":[64,48],"maker":"OLYMP"})", 1},
      {R"({"family":"orf","preview":[64,48],"preview_start":4294967280})", 0},
      {R"({"family":"orf"})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Written w = write(c.json);
    // The previews point into the file's bytes instead of copying them, as the pointer comparison
    // below shows, so the written file must outlive the list.
    const auto list = raw::preview::embedded_previews(w.file);
    ASSERT_EQ(list.size(), c.previews);
    if (c.previews) {
      EXPECT_EQ(list[0].width, 64u);
      EXPECT_EQ(list[0].height, 48u);
      const auto t = raw::tiff::Tiff::over(w.file);
      const auto range = raw::orf::preview_range(*t);
      ASSERT_TRUE(range.has_value());
      EXPECT_EQ(list[0].data.data(), w.file.data() + range->first);
    }
    // A preview that is missing or out of range does not prevent the sensor data from being
    // decoded.
    EXPECT_TRUE(raw::decode(w.file, {}).has_value());
  }
}

// ---------------------------------------------------------------------------------------
// RAF.

TEST(RawRaf, EdgeCases) {
  struct Case {
    const char* json;
    std::optional<RawError> error;
  };
  // The byte count decides how samples are taken to be stored. A 36 x 24 frame has 864 pixels:
  // 1728 bytes at 16 bits, so 1500 matches no plain layout and is treated as compressed, while
  // 1080 is exactly 864 x 10 / 8 and is recognised as packed 10-bit. A colour of 3 makes the
  // X-Trans layout invalid, and four greens are no Bayer pattern.
  const Case errors[] = {
      {R"({"family":"raf","file_len":103})", RawError::malformed("RAF header is truncated")},
      {R"({"family":"raf","cfa_at":99999999})", RawError::malformed("RAF CFA region lies outside the file")},
      {R"({"family":"raf","cfa_at":108})",
       RawError::unsupported("Fujifilm RAF of an early FinePix / SuperCCD body (no CFA TIFF) is not decoded yet")},
      {R"({"family":"raf","count":1500})",
       RawError::unsupported("Fujifilm compressed RAF is not decoded (no public description of the format)")},
      {R"({"family":"raf","count":null})",
       RawError::unsupported("Fujifilm compressed RAF is not decoded (no public description of the format)")},
      {R"({"family":"raf","bits":10,"mode":"none","data_len":1080,"count":1080})",
       RawError::unsupported("Fujifilm RAF with packed 10-bit samples")},
      {R"({"family":"raf","bits_tag_value":18})", RawError::unsupported("RAF with 18-bit samples")},
      {R"({"family":"raf","bits":12,"bits_tag":false,"mode":"p12"})",
       RawError::unsupported("Fujifilm compressed RAF is not decoded (no public description of the format)")},
      {R"({"family":"raf","no_offset":true})", RawError::malformed("RAF has no strip offset")},
      {R"({"family":"raf","data_at":99999999})", RawError::malformed("RAF raw data lies outside the file")},
      {R"({"family":"raf","count":3000000,"data_at_from_end":100})", RawError::malformed("RAF raw data is truncated")},
      {R"({"family":"raf","bayer":null})", RawError::unsupported("Fujifilm RAF without a recognised CFA layout")},
      {R"({"family":"raf","bayer":[1,1,1,1]})", RawError::unsupported("Fujifilm RAF without a recognised CFA layout")},
      {R"({"family":"raf","xtrans":[3,1,0,1,1,2,1,1,2,1,1,0,2,0,1,0,2,1,1,1,2,1,1,0,1,1,0,1,1,2,0,2,1,2,0,1]})",
       RawError::unsupported("Fujifilm RAF without a recognised CFA layout")},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE(c.json);
    const auto r = decode_json(c.json);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), *c.error) << r.error().message();
  }
  {
    const auto r = decode_json(R"({"family":"raf"})");
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->black.values, std::vector<float>{1024.5f});
    EXPECT_EQ(r->cfa, raw::sensor::Cfa::bayer("RGGB"));  // record bytes 2, 1, 1, 0 reversed
    EXPECT_EQ(r->make, "FUJIFILM");
    EXPECT_EQ(r->model, "X-T3");
    EXPECT_EQ(r->orientation, 1);
    EXPECT_EQ(r->crop, (raw::sensor::Rect{0, 0, 36, 24}));
    EXPECT_TRUE(r->warnings.empty());
    // One negative value among the four discards the whole record: black becomes 0 with a warning,
    // not an average of the remaining three.
    const auto nb = decode_json(R"({"family":"raf","black":[1024,-2,1024,1024],"bayer":[3,0,2,7]})");
    EXPECT_EQ(nb->black.values, std::vector<float>{0});
    EXPECT_EQ(nb->warnings, std::vector<std::string>{"RAF: black level not recorded; assumed 0"});
    EXPECT_EQ(nb->cfa, raw::sensor::Cfa::bayer("GBRG"));  // 7, 2, 0, 3 modulo 4, 3 read as green
  }
  {
    // The tag holds green, red, blue: 604 / 302 = 2 and 453 / 302 = 1.5. It wins over the record,
    // whose red gain would have been 4.
    const auto a = decode_json(R"({"family":"raf","wb_tag":[302,604,453],"wb_record":[100,400,100,100]})");
    EXPECT_EQ(*a->camera_wb, (raw::color::Vec3{2.0, 1.0, 1.5}));
    // A red gain of 3000 / 302, nearly 10, is rejected, and the record is not consulted although
    // its values are plausible. The record, in green, red, green, blue order, counts just when the
    // tag is absent, as the next file shows.
    const auto b = decode_json(R"({"family":"raf","wb_tag":[302,3000,453],"wb_record":[100,200,100,150]})");
    EXPECT_FALSE(b->camera_wb.has_value());
    const auto c = decode_json(R"({"family":"raf","wb_record":[100,200,100,150]})");
    EXPECT_EQ(*c->camera_wb, (raw::color::Vec3{2.0, 1.0, 1.5}));
    // The recorded exposure is a fraction with the opposite sign: -2 / 3 means the image has to be
    // brightened by 2 / 3. A value of 30 / 2 = 15 stops is beyond belief and becomes 0.
    const auto e = decode_json(R"({"family":"raf","exposure":[-2,3]})");
    EXPECT_DOUBLE_EQ(e->baseline_exposure, 2.0 / 3.0);
    const auto f = decode_json(R"({"family":"raf","exposure":[30,2]})");
    EXPECT_EQ(f->baseline_exposure, 0.0);
    // The record lists top, left, height, width, vertical first, unlike Rect. The width of 100 is
    // cut to 36 - 4 = 32.
    const auto g = decode_json(R"({"family":"raf","crop":[2,4,10,100]})");
    EXPECT_EQ(g->crop, (raw::sensor::Rect{4, 2, 32, 10}));
    // With a blank model field in the header, the make, model and orientation come from the
    // embedded EXIF data. Without that either, as in the next file, the model stays unset instead
    // of being an empty string.
    const auto x = decode_json(R"({"family":"raf","exif":["FUJIFILM CORP","X-H2S",8],"model_field":"  "})");
    EXPECT_EQ(x->make, "FUJIFILM CORP");
    EXPECT_EQ(x->model, "X-H2S");
    EXPECT_EQ(x->orientation, 8);
    const auto y = decode_json(R"({"family":"raf","model_field":" "})");
    EXPECT_FALSE(y->model.has_value());
  }
  {
    // The 36 pattern bytes are stored back to front, like the four Bayer bytes above, so the first
    // row of the pattern is found at the end of the list.
    const std::string xt = R"({"family":"raf","xtrans":[0,1,2,0,1,2,1,1,1,1,1,1,2,0,1,2,0,1,1,1,1,1,1,1,0,2,1,0,2,1,1,1,1,1,1,2]})";
    const auto r = decode_json(xt);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    ASSERT_EQ(r->cfa->width, 6u);
    // Row 0 is bytes 35, 34, 33, 32, 31, 30.
    EXPECT_EQ(std::vector<std::uint8_t>(r->cfa->pattern.begin(), r->cfa->pattern.begin() + 6),
              (std::vector<std::uint8_t>{2, 1, 1, 1, 1, 1}));
  }
}

// The directory-level refusals of every family, one crafted file each.
TEST(RawFamilies, DirectoryErrors) {
  struct Case {
    const char* json;
    RawError error;
  };
  // "drop" leaves a tag out of the directory and "tags" replaces or adds one, so each file differs
  // from a readable one in a single respect, apart from the RAF rows that also need IFD0 to lose
  // its link to the raw directory. The exact text matters because it shows which check stopped the
  // file.
  const Case cases[] = {
      {R"({"family":"nef","drop":[256]})", RawError::malformed("raw image has no width")},
      {R"({"family":"nef","drop":[257]})", RawError::malformed("raw image has no height")},
      {R"({"family":"nef","tags":[[277,3,[3]]]})", RawError::unsupported("Nikon compressed NEF with 3 samples per pixel")},
      {R"({"family":"nef","drop":[273]})", RawError::malformed("NEF: no image data")},
      {R"({"family":"nef","tags":[[273,4,[99999999]]]})", RawError::malformed("raw data lies outside the file")},
      {R"({"family":"arw","drop":[256]})", RawError::malformed("raw image has no width")},
      {R"({"family":"arw","drop":[257]})", RawError::malformed("raw image has no height")},
      {R"({"family":"arw","strips":1,"tags":[[273,4,[99999999]]]})",
       RawError::malformed("compressed ARW data lies outside the file")},
      {R"({"family":"tiffep","spp":3,"tags":[[277,3,[3]]]})", RawError::unsupported("CFA data with 3 samples per pixel")},
      {R"({"family":"cr2","first_ifd":99999999})", RawError::malformed("CR2 has no IFD0")},
      {R"({"family":"orf","first_ifd":99999999})", RawError::malformed("ORF has no IFD0")},
      {R"({"family":"orf","drop":[279]})", RawError::malformed("ORF IFD0 has no readable strip byte counts")},
      {R"({"family":"orf","drop":[33421,33422]})", RawError::unsupported("ORF: CFA pattern not recorded")},
      {R"({"family":"rw2","first_ifd":99999999})", RawError::malformed("RW2 has no IFD0")},
      {R"({"family":"rw2","drop":[2]})", RawError::malformed("RW2 has no sensor width")},
      {R"({"family":"rw2","drop":[3]})", RawError::malformed("RW2 has no sensor height")},
      {R"({"family":"rw2","tags":[[10,3,[10]]]})", RawError::unsupported("Panasonic RW2 with 10-bit samples")},
      {R"({"family":"rw2","drop":[280]})", RawError::malformed("RW2 has no raw data offset")},
      {R"({"family":"raf","ifd0_drop":[61440]})", RawError::malformed("RAF CFA TIFF has no IFD0")},
      {R"({"family":"raf","ifd0_tags":[[1,3,[1]]],"ifd0_drop":[61440]})", RawError::malformed("RAF without a Fuji raw IFD")},
      {R"({"family":"raf","fuji_at":99999})", RawError::malformed("RAF Fuji raw IFD is unreadable")},
      {R"({"family":"raf","drop":[61441]})", RawError::malformed("RAF has no raw width")},
      {R"({"family":"raf","drop":[61442]})", RawError::malformed("RAF has no raw height")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto r = decode_json(c.json);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error) << r.error().message();
  }
}

// ---------------------------------------------------------------------------------------
// Other readers of the same files.

// The "Image size:" line of raw-identify -v and dcraw -i -v, trimmed.
std::string reported_size(const std::string& out) {
  // The label is 11 characters long, so the search for the value starts right behind its colon. An
  // output without the label gives an empty string, which then fails the comparison with the
  // expected size.
  const std::size_t at = out.find("Image size:");
  if (at == std::string::npos) return {};
  const std::size_t b = out.find_first_not_of(' ', at + 11), e = out.find('\n', at);
  return out.substr(b, e - b);
}

// Reads a binary 16-bit PGM: four header fields separated by white space (magic, width, height,
// maximum) and then the samples. The header must contain no comment lines, whose words would be
// counted as fields.
std::vector<std::uint16_t> read_pgm16(const fs::path& p) {
  const Bytes b = testing::read_file_bytes<Bytes>(p);
  std::size_t pos = 0, fields = 0;
  while (fields < 4 && pos < b.size()) {
    while (pos < b.size() && std::isspace(b[pos])) ++pos;
    while (pos < b.size() && !std::isspace(b[pos])) ++pos;
    ++fields;
  }
  // Exactly one white space byte ends the header. Skipping more would eat samples whose first byte
  // happens to have the value of a space or a newline.
  ++pos;
  std::vector<std::uint16_t> out;
  // PGM stores the high byte first, the reverse of the writer's sample file.
  for (; pos + 1 < b.size(); pos += 2) out.push_back(std::uint16_t(b[pos] << 8 | b[pos + 1]));
  return out;
}

TEST(RawFamilies, LibRawAndDcrawReadTheSameSamplesAndSize) {
  // Both LibRaw programs are required for this test. dcraw is optional and is checked for inside
  // the loop, after the LibRaw comparisons.
  if (!fs::exists("/usr/bin/raw-identify") || !fs::exists("/usr/bin/unprocessed_raw"))
    BREVANTO_TOOL_MISSING() << "libraw-bin is needed";
  struct Case {
    const char* json;
    const char* family;
  };
  const Case cases[] = {
      {R"({"family":"cr2"})", "Canon"},
      {R"({"family":"nef"})", "Nikon"},
      {R"({"family":"nef","bits":12,"version":[68,32]})", "Nikon"},
      {R"({"family":"nef","bits":12,"le":true,"maker_le":true})", "Nikon"},
      {R"({"family":"tiffep"})", "Pentax"},
  };
  // (LibRaw and dcraw read the written ORF as Olympus-compressed data and report it
  // corrupted, and refuse the synthetic ARW, RW2 and RAF files, so those have no second
  // reader here.)
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Written w = write(c.json);
    const auto frame = raw::decode(w.file, {});
    ASSERT_TRUE(frame.has_value()) << frame.error().message();
    const auto id = testing::run_tool({"/usr/bin/raw-identify", "-v", w.path.string()}, {.errors = testing::ToolErrors::WithOutput});
    EXPECT_NE(id.out.find(std::string("Camera: ") + c.family), std::string::npos) << id.out;
    const auto ur = testing::run_tool({"/usr/bin/unprocessed_raw", w.path.string()}, {.errors = testing::ToolErrors::WithOutput});
    ASSERT_EQ(ur.status, 0) << ur.out;
    // unprocessed_raw puts its output next to the input, with ".pgm" added to the full file name.
    const auto theirs = read_pgm16(w.path.string() + ".pgm");
    ASSERT_EQ(theirs.size(), frame->data.size());
    EXPECT_TRUE(theirs == frame->data);
    const std::string size = std::to_string(frame->width) + " x " + std::to_string(frame->height);
    EXPECT_EQ(reported_size(id.out), size) << id.out;
    // Without dcraw the LibRaw checks above still count; just the rest of this round is skipped.
    if (!fs::exists("/usr/bin/dcraw")) continue;
    const auto dc = testing::run_tool({"/usr/bin/dcraw", "-i", "-v", w.path.string()}, {.errors = testing::ToolErrors::WithOutput});
    EXPECT_EQ(reported_size(dc.out), size) << dc.out;
    const fs::path pgm = w.path.string() + ".dcraw.pgm";
    // A shell is needed to redirect the image that -c sends to standard output. -D asks for the
    // sensor values without scaling or interpolation and -4 for 16-bit samples. The separate
    // ".dcraw.pgm" name keeps LibRaw's output intact. The paths stand in single quotes, so the
    // temporary directory must not contain one.
    ASSERT_EQ(testing::run_tool({"/bin/sh", "-c", "/usr/bin/dcraw -D -4 -c '" + w.path.string() + "' > '" + pgm.string() + "'"}).status, 0);
    EXPECT_TRUE(read_pgm16(pgm) == frame->data);
  }
}

// Small files whose directories claim frames far beyond the limits are refused before any
// frame buffer is made; claims within the limits but beyond the data fail on the data.
TEST(RawFamilies, SmallFilesClaimingHugeFramesStayWithinTheirLimits) {
  struct Case {
    const char* json;
    RawError error;
  };
  // 200000 x 150000 is 3 x 10^10 pixels, above the limit of 2^30, and must be refused by number
  // alone. 30000 x 30000 is 9 x 10^8, below it, so those files get further and fail because their
  // data is too short. The ARW claim uses 32000 columns to remain a multiple of 32 and reach the
  // strip check. In the ORF row the strip length is compared first, hence its different message.
  const Case cases[] = {
      {R"({"family":"nef","tags":[[256,4,[200000]],[257,4,[150000]]]})",
       RawError::limits("30000000000 pixels exceed 1073741824")},
      {R"({"family":"nef","tags":[[256,4,[30000]],[257,4,[30000]]]})",
       RawError::malformed("* bytes of compressed data for 30000x30000 pixels")},
      {R"({"family":"arw","tags":[[256,4,[200000]],[257,4,[150000]]]})",
       RawError::limits("30000000000 pixels exceed 1073741824")},
      {R"({"family":"arw","strips":1,"tags":[[256,4,[32000]],[257,4,[30000]],[278,4,[30000]]]})",
       RawError::malformed("compressed ARW strip is shorter than its rows")},
      {R"({"family":"rw2","tags":[[2,3,[65530]],[3,3,[65535]]]})", RawError::limits("4294508550 pixels exceed 1073741824")},
      {R"({"family":"rw2","tags":[[2,3,[30000]],[3,3,[30000]]]})", RawError::malformed("RW2 raw data is truncated")},
      {R"({"family":"raf","tags":[[61441,4,[200000]],[61442,4,[150000]]]})",
       RawError::limits("30000000000 pixels exceed 1073741824")},
      {R"({"family":"raf","tags":[[61441,4,[30000]],[61442,4,[30000]],[61448,4,[1800000000]]]})",
       RawError::malformed("RAF raw data is truncated")},
      {R"({"family":"orf","tags":[[256,4,[200000]],[257,4,[150000]]]})",
       RawError::unsupported("Olympus compressed (or packed) ORF is not decoded")},
      {R"({"family":"tiffep","tags":[[256,4,[200000]],[257,4,[150000]]]})",
       RawError::limits("30000000000 pixels exceed 1073741824")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Written w = write(c.json);
    // Confirms that the written files really are small, so the claimed frames cannot be backed by
    // data.
    EXPECT_LT(w.file.size(), 20000u);
    const auto r = raw::decode(w.file, {});
    ASSERT_FALSE(r.has_value());
    // A leading asterisk marks a message with a varying number: the kind, the "NEF: " prefix and
    // the text behind the asterisk are compared instead of the whole.
    if (c.error.detail.starts_with("*")) {  // the byte count of the written stream varies
      EXPECT_EQ(r.error().kind, c.error.kind);
      EXPECT_TRUE(r.error().detail.starts_with("NEF: ")) << r.error().detail;
      EXPECT_TRUE(r.error().detail.ends_with(c.error.detail.substr(1))) << r.error().detail;
    } else {
      EXPECT_EQ(r.error(), c.error) << r.error().message();
    }
  }
  // A CR2 whose lossless JPEG frame header claims 65535 x 65535 samples of two components.
  Written cr2 = write(R"({"family":"cr2","width":48,"height":24,"left":16,"top":4,"slices":[1,20,28]})");
  // Finds the lossless JPEG frame header by its marker FF C3. After the marker come two length
  // bytes and the precision, so the height is at offsets 5 and 6 and the width at 7 and 8. The
  // loop bound keeps offset 8 inside the file, and stopping at the first match leaves later bytes
  // of the compressed data alone.
  for (std::size_t i = 16; i + 8 < cr2.file.size(); ++i)
    if (cr2.file[i] == 0xFF && cr2.file[i + 1] == 0xC3) {
      cr2.file[i + 5] = cr2.file[i + 6] = cr2.file[i + 7] = cr2.file[i + 8] = 0xFF;
      break;
    }
  const auto r = raw::decode(cr2.file, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::Malformed) << r.error().message();  // the slices no longer divide the frame
}

// Damages good files in many small ways and opens each of them. No result is expected of a single
// damaged file; the test fails if the process dies on one, which is also when a sanitizer build
// would report a bad access.
TEST(RawFamilies, MutatedFilesNeverCrash) {
  const char* seeds[] = {
      R"({"family":"cr2","width":48,"height":24,"left":16,"top":4,"slices":[1,20,28]})",
      R"({"family":"nef","width":32,"height":8})",
      R"({"family":"nef","bits":12,"version":[68,32],"width":32,"height":8})",
      R"({"family":"arw","width":32,"height":4})",
      R"({"family":"tiffep","width":16,"height":8})",
      R"({"family":"orf","width":16,"height":8})",
      R"({"family":"orf","width":16,"height":8,"maker":"OLYMP"})",
      R"({"family":"rw2","width":20,"height":4})",
      R"({"family":"raf","width":12,"height":6})",
      R"({"family":"raf","width":12,"height":6,"mode":"p14"})",
  };
  // A xorshift generator with a fixed start value gives the same damage on every run, so a crash
  // can be reproduced. The state must not be zero, because the generator would then return nothing
  // but zeros.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto next = [&] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  int decoded = 0, total = 0;
  for (const char* json : seeds) {
    const Written w = write(json);
    // A seed that did not decode would be turned away early in each round, and its mutations would
    // exercise little of the decoder.
    ASSERT_TRUE(raw::decode(w.file, {}).has_value()) << json;
    for (int k = 0; k < 150; ++k) {
      Bytes b = w.file;
      const int flips = 1 + int(next() % 8);
      for (int f = 0; f < flips; ++f) {
        // The vector is never empty, because truncation below keeps at least 8 bytes, so the
        // remainder is always defined.
        const std::size_t at = next() % b.size();
        // Four kinds of damage: a random byte, a single flipped bit, a byte of 0xFF, which makes
        // counts and offsets large, and a truncation at the chosen position. Later edits of the
        // same round work on the already shortened file.
        switch (next() % 4) {
          case 0: b[at] = std::uint8_t(next()); break;
          case 1: b[at] ^= std::uint8_t(1u << (next() % 8)); break;
          case 2: b[at] = 0xFF; break;
          default: b.resize(std::max<std::size_t>(at, 8)); break;
        }
      }
      decoded += raw::fuzz_open(b);
      ++total;
    }
  }
  // Some damaged files must still open; if none did, the rounds would be testing just the early
  // refusals.
  EXPECT_GT(decoded, 0);
  // 10 seeds x 150 rounds. The number has to be changed together with the seed list or the round
  // count.
  EXPECT_EQ(total, 1500);
}

}  // namespace
}  // namespace brevanto::raw_test
