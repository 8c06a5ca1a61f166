// ICC profile reading, writing, stage lists and content hash on crafted profiles.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "cms/icc/profile.hpp"
#include "cms/icc/write.hpp"
#include "icc_builder.hpp"

namespace brevanto {
namespace icc_test {

namespace b = icc_builder;
using profile::Profile;

// Turns a parse into one string, so that a single comparison checks both acceptance and the exact
// error text.
std::string outcome(const b::Bytes& bytes) {
  const auto p = Profile::parse(bytes);
  return p ? std::string("ok") : p.error().message();
}

// Appends after the existing tags, so the first extra tag of an eight-tag profile gets directory
// index 8. With {} as the base, the extra tags are the whole directory.
b::Profile with(b::Profile p, std::vector<std::pair<std::string, b::Bytes>> extra) {
  for (auto& t : extra) p.tags.push_back(std::move(t));
  return p;
}

// The four device channels make a table with 3 device-side channels fail the channel check, which
// an RGB profile would let through.
b::Profile cmyk_with(const std::string& sig, b::Bytes body) {
  b::Profile p;
  p.cls = "prtr";
  p.space = "CMYK";
  p.pcs = "Lab ";
  p.tags = {{sig, std::move(body)}};
  return p;
}

b::Profile rgb_lut(const std::string& sig, b::Bytes body) {
  b::Profile p;
  p.tags = {{sig, std::move(body)}};
  return p;
}

// Stops after the 48-byte header, without tables. That is enough for cases whose dimensions must
// be refused before any table is read.
b::Bytes lut8_header(int i, int o, int g) {
  b::Bytes x;
  b::text4(x, "mft1");
  b::be32(x, 0);
  x.push_back(static_cast<std::uint8_t>(i));
  x.push_back(static_cast<std::uint8_t>(o));
  x.push_back(static_cast<std::uint8_t>(g));
  x.push_back(0);
  // k % 4 == 0 picks elements 0, 4 and 8, the diagonal of the 3x3 matrix.
  for (int k = 0; k < 9; ++k) b::s15(x, k % 4 == 0 ? 1.0 : 0.0);
  return x;
}

TEST(IccParse, Failures) {
  const b::Bytes curv3 = b::curv({0, 30000, 65535});
  b::Bytes long_curve;
  b::text4(long_curve, "curv");
  b::be32(long_curve, 0);
  // 2^20 + 1 entries are claimed and none follow. The expected message is about the length, so the
  // count has to be checked before the bytes are looked for.
  b::be32(long_curve, 1'048'577);
  b::Bytes sf32;
  b::text4(sf32, "sf32");
  b::be32(sf32, 0);
  // 255^15 grid points do not fit in 64 bits, so a plain product would wrap and could look small.
  // The input tables are really present, which leaves the colour table as the reason for refusal.
  b::Bytes lut8_15 = lut8_header(15, 3, 255);
  lut8_15.resize(lut8_15.size() + 15 * 256, 0);
  // All 4097 entries are written out, one more than a lut16 table may have, so the refusal comes
  // from the range check and not from missing bytes.
  b::Bytes bad_lut16 = b::lut16(3, 3, 2, 4097, 2);
  b::Bytes empty_icc;
  b::Profile many;
  // Just the count is raised; there are no entries behind it. The count has to be refused before
  // the directory is measured, or the message would speak of truncation.
  many.tag_count = 1025;
  b::Profile dir_short;
  // Two entries would end at byte 156, but the built profile stops at 132.
  dir_short.tag_count = 2;
  b::Bytes not_icc = b::build(b::Profile{});
  not_icc[36] = 'x';
  b::Profile beyond = b::rgb_matrix_trc();
  // The directory of eight entries alone ends at 228, past the 200 bytes declared, although the
  // input itself is longer.
  beyond.declared_size = 200;
  b::Bytes bad_wtpt = b::xyz(1, 1, 1);
  // Damages the type signature and keeps the 20 bytes, so the size cannot be what is refused.
  bad_wtpt[0] = 'x';

  struct Case {
    const char* what;
    b::Bytes bytes;
    std::string want;
  };
  // Several rows sit just under a limit: an XYZ body of 19 bytes instead of 20, a one-entry curve
  // of 13 bytes instead of 14, a type 3 curve with four of its five parameters. The rows for
  // tables without curves or CLUT leave out exactly one part that the layout needs, so each
  // reaches its own message.
  const Case cases[] = {
      {"empty.icc", empty_icc, "ICC profile is truncated"},
      {"131 bytes", b::Bytes(131, 0), "ICC profile is truncated"},
      {"no acsp", not_icc, "not an ICC profile (missing 'acsp' signature)"},
      {"1025 tags", b::build(many), "invalid ICC profile: 1025 tags"},
      {"directory past the end", b::build(dir_short), "ICC profile is truncated"},
      {"tag past the declared size", b::build(beyond), "ICC profile is truncated"},
      {"wtpt not XYZ", b::build(with({}, {{"wtpt", bad_wtpt}})),
       "invalid ICC profile: tag wtpt is not XYZType"},
      {"short rXYZ", b::build(with({}, {{"rXYZ", b::Bytes(19, 0)}})),
       "invalid ICC profile: tag rXYZ is not XYZType"},
      {"curve too long", b::build(with({}, {{"kTRC", long_curve}})),
       "invalid ICC profile: curve too long"},
      {"curv n = 1 in 13 bytes", b::build(with({}, {{"rTRC", b::Bytes{'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 1, 1}}})),
       "ICC profile is truncated"},
      {"para type 5", b::build(with({}, {{"gTRC", b::para(5, {1, 1, 1, 1, 1, 1, 1})}})),
       "unsupported ICC feature: parametric curve type 5"},
      {"para type 3 in 28 bytes", b::build(with({}, {{"bTRC", b::para(3, {1, 1, 1, 1})}})),
       "ICC profile is truncated"},
      {"curve type sf32", b::build(with({}, {{"kTRC", sf32}})),
       "unsupported ICC feature: curve type \"sf32\""},
      {"LUT type", b::build(rgb_lut("A2B0", b::xyz(0, 0, 0))),
       "unsupported ICC feature: LUT type \"XYZ \""},
      {"lut dimensions", b::build(rgb_lut("A2B0", lut8_header(0, 3, 2))),
       "invalid ICC profile: bad lut dimensions"},
      {"lut zero grid", b::build(rgb_lut("A2B0", lut8_header(3, 3, 0))),
       "invalid ICC profile: bad lut dimensions"},
      {"lut16 4097 entries", b::build(rgb_lut("A2B0", bad_lut16)),
       "invalid ICC profile: bad lut16 table size"},
      {"lut16 one entry", b::build(rgb_lut("A2B0", b::lut16(3, 3, 2, 2, 1))),
       "invalid ICC profile: bad lut16 table size"},
      {"lut8 255^15", b::build(rgb_lut("A2B0", lut8_15)), "invalid ICC profile: CLUT too large"},
      {"lut16 missing samples", b::build(rgb_lut("A2B0", [] { auto x = b::lut16(3, 3, 9); x.resize(x.size() - 10); return x; }())),
       "ICC profile is truncated"},
      {"lutAB dimensions", b::build(rgb_lut("A2B0", b::ab({.inputs = 16}))),
       "invalid ICC profile: bad lutAB dimensions"},
      {"mAB no clut 4->3", b::build(cmyk_with("A2B0", b::ab({.inputs = 4, .b = b::curve_set(b::curv({}), 3)}))),
       "invalid ICC profile: lutAtoB without CLUT changes channel count"},
      {"mAB clut no A", b::build(rgb_lut("A2B0", b::ab({.b = b::curve_set(b::curv({}), 3), .clut = b::clut_elem({2, 2, 2}, 3)}))),
       "invalid ICC profile: lutAtoB with CLUT but no A curves"},
      {"mAB no B", b::build(rgb_lut("A2B0", b::ab({}))), "invalid ICC profile: lutAtoB without B curves"},
      {"mBA no B", b::build(rgb_lut("B2A0", b::ab({.type = "mBA "}))),
       "invalid ICC profile: lutBtoA without B curves"},
      {"mBA no clut 3->4", b::build(cmyk_with("B2A0", b::ab({.type = "mBA ", .outputs = 4, .b = b::curve_set(b::curv({}), 3)}))),
       "invalid ICC profile: lutBtoA without CLUT changes channel count"},
      {"mBA clut no A", b::build(rgb_lut("B2A0", b::ab({.type = "mBA ", .b = b::curve_set(b::curv({}), 3), .clut = b::clut_elem({2, 2, 2}, 3)}))),
       "invalid ICC profile: lutBtoA with CLUT but no A curves"},
      {"clut element too large", b::build(rgb_lut("A2B0", b::ab({.b = b::curve_set(b::curv({}), 3), .clut = [] { b::Bytes c(20, 0); c[0] = c[1] = c[2] = 255; c[16] = 2; return c; }(), .a = b::curve_set(b::curv({}), 3)}))),
       "invalid ICC profile: CLUT too large"},
      {"zero grid points", b::build(rgb_lut("A2B0", b::ab({.b = b::curve_set(b::curv({}), 3), .clut = b::clut_elem({9, 9, 0}, 3), .a = b::curve_set(b::curv({}), 3)}))),
       "invalid ICC profile: zero grid points"},
      {"clut precision", b::build(rgb_lut("A2B0", b::ab({.b = b::curve_set(b::curv({}), 3), .clut = b::clut_elem({2, 2, 2}, 3, 3), .a = b::curve_set(b::curv({}), 3)}))),
       "invalid ICC profile: CLUT precision 3"},
      {"AToB channels", b::build(cmyk_with("A2B0", b::lut16(3, 3, 2))),
       "invalid ICC profile: AToB tag has 3\u21923 channels for a Cmyk profile"},
      {"BToA channels", b::build(cmyk_with("B2A1", b::lut16(3, 3, 2))),
       "invalid ICC profile: BToA tag has 3\u21923 channels for a Cmyk profile"},
      {"gray AToB with 3 inputs", b::build([] { b::Profile p; p.space = "GRAY"; p.tags = {{"A2B0", b::lut16(3, 3, 2)}}; return p; }()),
       "invalid ICC profile: AToB tag has 3\u21923 channels for a Gray profile"},
  };
  // EXPECT lets the loop go on, so one wrong message does not hide the rows after it.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.bytes), c.want) << c.what;
}

// One large table body shared by all six table tags: each tag alone is within the
// per-table limit, but together they would expand six times over.
TEST(IccParse, SharedTableBodiesCountAgainstOneBudget) {
  // 124^3 grid points with 3 outputs are 5,719,872 samples.
  const b::Bytes body = b::lut16(3, 3, 124);  // 5.7 M samples: fine alone
  b::Profile one = rgb_lut("A2B0", body);
  // The control: the same body passes alone, so the failure below comes from the sum and not from
  // the table.
  EXPECT_EQ(outcome(b::build(one)), "ok");
  b::Profile six = one;
  // Empty bodies reserve five directory entries without adding data. The loop below then copies
  // the eight bytes of offset and size from entry 0 into each and leaves the signatures alone.
  for (const char* sig : {"A2B1", "A2B2", "B2A0", "B2A1", "B2A2"}) six.tags.push_back({sig, b::Bytes{}});
  b::Bytes bytes = b::build(six);
  // Point the other five entries at the first one's body: 34.3 M samples in all.
  for (int k = 1; k < 6; ++k)
    for (int j = 0; j < 8; ++j) bytes[132 + 12 * k + 4 + j] = bytes[132 + 4 + j];
  // The file holds the samples once, yet each tag would expand them anew. The budget must
  // therefore count per tag, not per distinct body.
  EXPECT_EQ(outcome(bytes), "invalid ICC profile: tables too large");
}

// Hostile profiles: sizes and offsets at the 32-bit limits, shared and overlapping bodies,
// degenerate curves and tables, elements pointing into a table's own header, text records
// that lie about their counts. Each gives its error or a profile whose stage lists
// evaluate and whose encoding reads back.
void put32(b::Bytes& bytes, std::size_t at, std::uint32_t v) {
  // Overwrites in place, most significant byte first, and never grows the vector: at + 3 must
  // already be inside it.
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
}

// The directory entry k of built bytes given another offset and size.
b::Bytes redirect(b::Bytes bytes, std::size_t k, std::uint32_t offset, std::uint32_t size) {
  // An entry is signature, offset, size, 4 bytes each, so the offset is at +4 and the size at +8.
  // The bytes are taken by value, which leaves the caller's profile intact for the next case.
  put32(bytes, 132 + 12 * k + 4, offset);
  put32(bytes, 132 + 12 * k + 8, size);
  return bytes;
}

// Uses everything a parsed profile offers: both stage lists for every intent, evaluated
// at the corners and the middle of the device range, and the encoding read back.
void exercise(const Profile& p) {
  // An unknown colour space has 0 channels. The checks for 1 to 15 below skip evaluation for it,
  // since there is no device vector to build.
  const std::size_t ch = p.color_space.channels();
  for (const Intent intent : {Intent::Perceptual, Intent::RelativeColorimetric,
                              Intent::Saturation, Intent::AbsoluteColorimetric}) {
    for (const float v : {0.0f, 0.5f, 1.0f}) {
      // A stage list may be refused here, for instance when a profile has a table in one direction
      // only. That is a valid answer and is skipped; a list that is given has to evaluate.
      if (const auto s = p.device_to_pcs(intent); s && ch >= 1 && ch <= 15) {
        std::vector<float> in(ch, v), out(3);
        pipeline::Pipeline{s->stages, ch, 3}.eval(in, out);
      }
      if (const auto s = p.pcs_to_device(intent); s && ch >= 1 && ch <= 15) {
        std::vector<float> in(3, v), out(ch);
        pipeline::Pipeline{s->stages, 3, ch}.eval(in, out);
      }
    }
  }
  // The encoding must parse even for odd but accepted input, such as shared bodies or extreme
  // parameters.
  const auto again = Profile::parse(write::encode(p));
  ASSERT_TRUE(again) << again.error().message();
  Profile want = p;
  // The writer stamps version 4.3 whatever was read, so the expected copy takes that version
  // before the comparison.
  want.version = {4, 0x30};
  // Without a 'wtpt' tag the white is D50 exactly, which s15Fixed16 holds only to 2^-16.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(again->white_point[k], p.white_point[k], 0.5 / 65536);
  // The white was checked above to within half a fixed-point step. Copying it lets the comparison
  // below be exact for everything else.
  want.white_point = again->white_point;
  EXPECT_TRUE(*again == want);
}

TEST(IccParse, HostileInput) {
  // Three curves without entries, 12 bytes each, so 36 bytes that need no padding.
  const b::Bytes ident3 = b::curve_set(b::curv({}), 3);
  const b::Profile rgb = b::rgb_matrix_trc();  // tags: desc wtpt rXYZ gXYZ bXYZ rTRC gTRC bTRC
  const b::Bytes rgb_bytes = b::build(rgb);
  // Directory positions in the built profile. They follow the tag order of rgb_matrix_trc() and
  // must change with it.
  const std::size_t rtrc = 5, gtrc = 6, wtpt = 1, desc = 0;
  // Reads an offset back from the built directory, so that a case can point another entry at a
  // real body.
  const auto entry_offset = [&](std::size_t k) {
    return std::uint32_t{rgb_bytes[132 + 12 * k + 4]} << 24 | std::uint32_t{rgb_bytes[132 + 12 * k + 5]} << 16 |
           std::uint32_t{rgb_bytes[132 + 12 * k + 6]} << 8 | rgb_bytes[132 + 12 * k + 7];
  };
  b::Profile count_max;
  count_max.tag_count = 0xFFFFFFFFu;
  b::Profile huge_declared = rgb;
  huge_declared.declared_size = 0xFFFFFFFFu;

  // Curves: 0, 1, 65,537 entries; a count of 2^32 - 1; 65,537 entries with the bytes missing.
  std::vector<std::uint16_t> ramp(65'537);
  // Runs from 0 to 65535 over 65,537 entries: entry 1 gives 65535 / 65536, so 0, and entry 65,536
  // gives 65535. Without the scaling the last index would wrap to 0.
  for (std::size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<std::uint16_t>(k * 65535 / 65536);
  b::Bytes curv_max;
  b::text4(curv_max, "curv");
  b::be32(curv_max, 0);
  // The body ends right after this count, so the refusal must not depend on reading or reserving
  // entries.
  b::be32(curv_max, 0xFFFFFFFFu);
  b::Bytes curv_short = b::curv(ramp);
  // One byte short of the 131,086 that 65,537 entries need.
  curv_short.resize(curv_short.size() - 1);
  // Replaces the curves by position (5, 6, 7) and leaves the colorants, so the profile still
  // yields matrix/TRC stage lists when its curves are accepted.
  const auto trc3 = [](b::Bytes r, b::Bytes g, b::Bytes bl) {
    b::Profile p = b::rgb_matrix_trc();
    p.tags[5].second = std::move(r);
    p.tags[6].second = std::move(g);
    p.tags[7].second = std::move(bl);
    return b::build(p);
  };
  // Parametric curves with a zero exponent, with a = 0, and with the largest and
  // smallest s15Fixed16 values; function type 65535.
  const double big = 32767.5, small = -32768.0;
  b::Bytes para_bad_type = b::para(0, {1.0});
  // Bytes 8 and 9 hold the function type.
  para_bad_type[8] = para_bad_type[9] = 0xFF;

  // Tables with 1 and 255 grid points, 15 inputs, elements pointing into the table's own
  // header, offsets past the end.
  b::Profile fifteen;
  // "FCLR" stands for 15 channels, which matches the table's 15 inputs and so passes the channel
  // check.
  fifteen.space = "FCLR";
  fifteen.cls = "prtr";
  // Two grid points per input give 2^15 * 3 = 98,304 samples, all of them present.
  fifteen.tags = {{"A2B0", b::ab({.inputs = 15, .b = ident3, .clut = b::clut_elem(std::vector<int>(15, 2), 3),
                                  .a = b::curve_set(b::curv({}), 15)})}};
  b::Profile fifteen_big = fifteen;
  fifteen_big.tags[0].second = b::ab({.inputs = 15, .b = ident3, .clut = [] {
    b::Bytes c(20, 0);
    // 43,046,721 samples are claimed but the element is just its 20-byte header. The limit has to
    // be applied from the grid bytes, before the data is looked for.
    for (int k = 0; k < 15; ++k) c[k] = 3;  // 3^15 x 3 samples
    c[16] = 2;
    return c;
  }(), .a = b::curve_set(b::curv({}), 15)});
  b::Bytes lut8_grid1;
  b::text4(lut8_grid1, "mft1");
  b::be32(lut8_grid1, 0);
  for (const int v : {3, 3, 1, 0}) lut8_grid1.push_back(static_cast<std::uint8_t>(v));
  for (int k = 0; k < 9; ++k) b::s15(lut8_grid1, k % 4 == 0 ? 1.0 : 0.0);
  // Three input tables of 256, one grid node of 3 samples, three output tables of 256. The bytes
  // wrap at 256: the input tables are plain ramps, the node is 0, 1, 2 and each output table
  // starts at 3.
  for (int k = 0; k < 3 * 256 + 3 + 3 * 256; ++k) lut8_grid1.push_back(static_cast<std::uint8_t>(k));
  const b::Bytes grid255 = b::ab({.b = ident3, .clut = [] {
    b::Bytes c(20, 0);
    c[0] = c[1] = c[2] = 255;  // 255^3 x 3 samples: past the table limit
    c[16] = 1;
    return c;
  }(), .a = ident3});
  // A single node per axis leaves no neighbour to interpolate towards; evaluation in exercise()
  // has to cope with that.
  const b::Bytes grid1 = b::ab({.b = ident3, .clut = b::clut_elem({1, 1, 1}, 3), .a = ident3});
  b::Bytes clut_in_header = b::ab({.b = ident3, .clut = b::clut_elem({2, 2, 2}, 3), .a = ident3});
  // Field 24 is the CLUT offset. The third byte read there, a reserved 0, is what the expected
  // "zero grid points" refers to.
  put32(clut_in_header, 24, 8);  // grid bytes 3, 3, 0 from the channel counts
  b::Bytes matrix_in_header = b::ab({.b = ident3, .matrix = b::Bytes(48, 0), .m = ident3});
  // Field 16 is the matrix offset. The 48 bytes from 4 on all lie inside the body, so this is
  // accepted: odd coefficients are no error.
  put32(matrix_in_header, 16, 4);  // the table's header read as coefficients
  b::Bytes curves_in_header = b::ab({.b = ident3});
  put32(curves_in_header, 12, 1);  // "AB \0" read as a curve
  b::Bytes offsets_past_end = b::ab({.b = ident3, .clut = b::clut_elem({2, 2, 2}, 3), .a = ident3});
  // Field 28 is the A curve offset.
  put32(offsets_past_end, 28, 0xFFFFFFFFu);
  b::Bytes matrix_past_end = b::ab({.b = ident3, .matrix = b::Bytes(48, 0), .m = ident3});
  // The offset plus the matrix's 48 bytes is 2^32 + 32. In 32-bit arithmetic that would wrap to 32
  // and seem to fit.
  put32(matrix_past_end, 16, 0xFFFFFFF0u);
  b::Bytes bba_in_header = b::ab({.type = "mBA ", .b = ident3});
  // Offset 0 means that the part is absent, so the curves are still in the body but count as
  // missing.
  put32(bba_in_header, 12, 0);

  // Text records: odd string lengths, counts far beyond the records present, record
  // sizes of 0 and 2^32 - 1, strings past the tag.
  b::Bytes odd = b::mluc({{"en", u"abc"}});
  // In the first record the language is at 16, the country at 18, the string length at 20 and the
  // string offset at 24. Of the 5 bytes two whole units remain, so "ab" is expected.
  put32(odd, 20, 5);  // 2.5 code units
  b::Bytes many = b::mluc({{"de", u"only"}});
  // Byte 8 is the record count. One record exists, and its text must still be found without
  // walking 2^32 - 1 of them.
  put32(many, 8, 0xFFFFFFFFu);
  b::Bytes rec0 = b::mluc({{"de", u"zero"}, {"en", u"one"}});
  // Byte 12 is the record size, the step from one record to the next. Both bad sizes expect the
  // text of record 0, although a later record is English.
  put32(rec0, 12, 0);
  b::Bytes rec_huge = b::mluc({{"de", u"first"}, {"en", u"second"}});
  put32(rec_huge, 12, 0xFFFFFFFFu);
  b::Bytes str_past = b::mluc({{"en", u"text"}});
  // Offset plus the 8 bytes of text passes 2^32. The text is expected to be empty and the profile
  // still accepted.
  put32(str_past, 24, 0xFFFFFFFEu);
  const auto with_desc = [](b::Bytes d) { return b::build(with(b::rgb_matrix_trc(), {{"cprt", std::move(d)}})); };

  struct Case {
    const char* what;
    b::Bytes bytes;
    std::string want;  // "ok" or the message
    // Stays empty for most rows, since the base profile has no 'cprt' tag.
    std::string copyright = {};
  };
  // In the redirect rows, index 8 is the tag that with() appended. Size 32 is the whole type 3
  // curve body, and 60 spans three XYZ bodies of 20 bytes. The 'bkpt' and 'chad' rows differ on
  // purpose: an entry outside the file is ignored for the first and an error for the second. An
  // oversized declared size falls back to the whole input.
  const Case cases[] = {
      {"tag count 2^32 - 1", b::build(count_max), "invalid ICC profile: 4294967295 tags"},
      {"declared size 2^32 - 1", b::build(huge_declared), "ok"},
      {"tag offset and size 2^32 - 1", redirect(rgb_bytes, rtrc, 0xFFFFFFFFu, 0xFFFFFFFFu),
       "ICC profile is truncated"},
      {"offset + size past 2^32", redirect(rgb_bytes, gtrc, 0xFFFFFFF0u, 0x20), "ICC profile is truncated"},
      {"size 2^32 - 1", redirect(rgb_bytes, wtpt, 200, 0xFFFFFFFFu), "ICC profile is truncated"},
      {"desc past the end", redirect(rgb_bytes, desc, entry_offset(desc), 0x10000), "ICC profile is truncated"},
      {"chad past the end", redirect(b::build(with(rgb, {{"chad", b::Bytes(44, 0)}})), 8, 0x7FFFFFFF, 44),
       "ICC profile is truncated"},
      {"bkpt past the end is ignored", redirect(b::build(with(rgb, {{"bkpt", b::xyz(0, 0, 0)}})), 8, 0x7FFFFFFF, 20), "ok"},
      {"gTRC sharing the rTRC body", redirect(rgb_bytes, gtrc, entry_offset(rtrc), 32), "ok"},
      {"rXYZ overlapping gXYZ and bXYZ", redirect(rgb_bytes, 2, entry_offset(2), 60), "ok"},
      {"wtpt over the header", redirect(rgb_bytes, wtpt, 0, 128), "invalid ICC profile: tag wtpt is not XYZType"},
      {"desc over the directory", redirect(rgb_bytes, desc, 128, 40), "ok"},
      {"LUT tag of 3 bytes", b::build(rgb_lut("A2B0", b::Bytes{'m', 'f', 't'})), "ICC profile is truncated"},
      {"curves of 0, 1 and 65,537 entries", trc3(b::curv({}), b::curv({0x0100}), b::curv(ramp)), "ok"},
      {"curve of 2^32 - 1 entries", trc3(b::curv({}), curv_max, b::curv({})), "invalid ICC profile: curve too long"},
      {"curve entries missing", trc3(b::curv({}), b::curv({}), curv_short), "ICC profile is truncated"},
      {"zero exponents", trc3(b::para(0, {0}), b::para(3, {0, 1, 0, 0.5, 0.1}), b::curv({0})), "ok"},
      {"a = 0 in every type", trc3(b::para(1, {2, 0, 0.5}), b::para(2, {2, 0, 0, 0.5}),
                                   b::para(4, {2, 0, 0, 0, 0.5, 0.1, 0.2})), "ok"},
      {"extreme parameters", trc3(b::para(4, {big, big, big, big, small, big, small}),
                                  b::para(3, {small, small, small, big, big}), b::para(0, {small})), "ok"},
      {"parametric type 65535", trc3(b::curv({}), b::curv({}), para_bad_type),
       "unsupported ICC feature: parametric curve type 65535"},
      {"15-input table", b::build(fifteen), "ok"},
      {"15-input table of 3^15 points", b::build(fifteen_big), "invalid ICC profile: CLUT too large"},
      {"lut8 with one grid point", b::build(rgb_lut("A2B0", lut8_grid1)), "ok"},
      {"table of one grid point", b::build(rgb_lut("A2B0", grid1)), "ok"},
      {"table of 255 grid points", b::build(rgb_lut("A2B0", grid255)), "invalid ICC profile: CLUT too large"},
      {"CLUT inside the table header", b::build(rgb_lut("A2B0", clut_in_header)), "invalid ICC profile: zero grid points"},
      {"matrix inside the table header", b::build(rgb_lut("A2B0", matrix_in_header)), "ok"},
      {"curve inside the table header", b::build(rgb_lut("A2B0", curves_in_header)),
       "unsupported ICC feature: curve type \"AB \\0\""},
      {"A curves past the end", b::build(rgb_lut("A2B0", offsets_past_end)), "ICC profile is truncated"},
      {"matrix past the end", b::build(rgb_lut("A2B0", matrix_past_end)), "ICC profile is truncated"},
      {"mBA with B offset 0", b::build(rgb_lut("B2A0", bba_in_header)), "invalid ICC profile: lutBtoA without B curves"},
      {"mluc odd length", with_desc(odd), "ok", "ab"},
      {"mluc count 2^32 - 1", with_desc(many), "ok", "only"},
      {"mluc record size 0", with_desc(rec0), "ok", "zero"},
      {"mluc record size 2^32 - 1", with_desc(rec_huge), "ok", "first"},
      {"mluc string past the tag", with_desc(str_past), "ok", ""},
  };
  for (const Case& c : cases) {
    // Names the row in failures raised inside exercise() as well.
    SCOPED_TRACE(c.what);
    const auto p = Profile::parse(c.bytes);
    ASSERT_EQ(p ? std::string("ok") : p.error().message(), c.want);
    // Rows that expect an error are finished here; p holds no profile to use.
    if (!p) continue;
    EXPECT_EQ(p->copyright, c.copyright);
    exercise(*p);
  }

  // Named-colour profiles keep their colours in 'ncl2'; table tags that some writers
  // still add to them (a Lab profile with a 3 -> 1 'B2A0') are not read, so they neither
  // fail the channel check nor become stage lists.
  b::Profile named;
  named.cls = "nmcl";
  named.space = "Lab ";
  named.pcs = "Lab ";
  // The table has 1 output where a Lab device side has 3, so it would fail the channel check if it
  // were read.
  named.tags = {{"B2A0", b::ab({.type = "mBA ", .outputs = 1, .b = ident3, .clut = b::clut_elem({2, 2, 2}, 1),
                                .a = b::curve_set(b::curv({}), 1)})}};
  const auto np = Profile::parse(b::build(named));
  ASSERT_TRUE(np) << np.error().message();
  EXPECT_FALSE(np->b2a[0]);
  // The control: with another class the same tag is read and refused, so it is the named-colour
  // class that made the difference.
  named.cls = "prtr";
  EXPECT_EQ(outcome(b::build(named)), "invalid ICC profile: BToA tag has 3\u21921 channels for a Lab profile");
}

TEST(IccParse, AcceptedEdgeCases) {
  // 132 bytes, no tags.
  b::Profile bare;
  bare.intent = 0x00010002;  // only the low 16 bits count: Saturation
  auto p = Profile::parse(b::build(bare));
  ASSERT_TRUE(p);
  // Without a 'wtpt' tag the white point is D50.
  EXPECT_EQ(p->white_point, profile::kD50);
  EXPECT_EQ(p->intent, Intent::Saturation);
  EXPECT_EQ(p->version, (std::array<std::uint8_t, 2>{2, 0x40}));
  EXPECT_TRUE(p->description.empty());
  // 7 is outside the four intents 0 to 3 and falls back to perceptual instead of failing.
  bare.intent = 7;
  EXPECT_EQ(Profile::parse(b::build(bare))->intent, Intent::Perceptual);

  // Bytes past the declared size are not part of the profile.
  b::Profile trail = b::rgb_matrix_trc();
  trail.trailing = 100;
  const b::Bytes with_trail = b::build(trail);
  p = Profile::parse(with_trail);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->raw_bytes->size(), with_trail.size() - 100);
  const auto clean = Profile::parse(b::build(b::rgb_matrix_trc()));
  // The hash covers the bytes up to the declared size, so the profile hashes the same with and
  // without trailing data.
  EXPECT_EQ(p->content_hash(), clean->content_hash());
  // A declared size below 132 or past the input: the whole input.
  trail.declared_size = 100;
  EXPECT_EQ(Profile::parse(b::build(trail))->raw_bytes->size(), with_trail.size());

  // Duplicate tags: the first one counts. An incomplete TRC set is absent.
  b::Profile dup = b::rgb_matrix_trc();
  // A gamma of 3.0 (0x0300 / 256), appended last. If the last duplicate counted, the curve would
  // be this gamma and not the parametric one checked below.
  dup.tags.push_back({"rTRC", b::curv({0x0300})});
  p = Profile::parse(b::build(dup));
  ASSERT_TRUE(p && p->trc);
  EXPECT_TRUE(std::holds_alternative<curve::Parametric>((*p->trc)[0].v));
  // One entry is read as a gamma in 1/256 steps: 0x01CD is 461.
  EXPECT_EQ(std::get<curve::Gamma>((*p->trc)[2].v).g, 461.0 / 256.0);
  b::Profile two_trc = b::rgb_matrix_trc();
  // Drops 'bTRC', the last tag, and leaves two of the three curves.
  two_trc.tags.pop_back();
  p = Profile::parse(b::build(two_trc));
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->trc);
  // Parsing accepts the incomplete set; the error comes when a stage list is asked for, since the
  // colorants alone are not enough.
  EXPECT_EQ(p->device_to_pcs(Intent::Perceptual).error().message(),
            "unsupported ICC feature: RGB profile without matrix/TRC or AToB tags");

  // Damaged bkpt, short chad, unreadable desc: tolerated.
  b::Bytes bad_xyz = b::xyz(0, 0, 0);
  bad_xyz[0] = 'q';
  b::Bytes desc = b::ascii_desc("abc");
  // Byte 11 is the low byte of the stored length, which now says 200 where 4 bytes follow.
  desc[11] = 200;  // ASCII length past the tag
  // The 'chad' body has 40 bytes where the type needs 44: 8 of header and nine numbers. Its entry
  // lies inside the file, unlike in HostileInput, where a 'chad' past the end is an error.
  p = Profile::parse(b::build(with({}, {{"bkpt", bad_xyz}, {"chad", b::Bytes(40, 0)}, {"desc", desc}})));
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->black_point);
  EXPECT_FALSE(p->chad);
  EXPECT_TRUE(p->description.empty());

  // An unknown colour space disables the device-side channel check.
  b::Profile unknown;
  unknown.space = "ABCD";
  // Five inputs fit no channel count that could be derived from "ABCD"; the table must be accepted
  // all the same.
  unknown.tags = {{"A2B0", b::lut16(5, 3, 2)}};
  p = Profile::parse(b::build(unknown));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->color_space.name(), "Unknown(" + std::to_string(0x41424344) + ")");
}

TEST(IccParse, TableStages) {
  // Reduces a table to the variant indices of its stages, so each expectation reads as a shape: 0
  // is curves, 2 a matrix, 3 a colour table. The result is empty when parsing fails or slot 0
  // holds no table.
  const auto stages_of = [](const b::Profile& prof, bool atob) {
    const auto p = Profile::parse(b::build(prof));
    EXPECT_TRUE(p) << (p ? "" : p.error().message());
    std::vector<std::size_t> k;
    if (!p) return k;
    const auto& lut = atob ? p->a2b[0] : p->b2a[0];
    if (lut)
      for (const auto& s : lut->stages) k.push_back(s.v.index());
    return k;
  };
  const std::vector<double> skew{1, 0.1, 0, 0, 1, 0, 0, 0, 1};
  // 1 + 5e-7 is 65536.03 fixed-point steps and is stored as exactly 1, so this matrix reads back
  // as the identity and gives no stage.
  const std::vector<double> tiny{1 + 5e-7, 0, 0, 0, 1, 0, 0, 0, 1};
  // A lut16 matrix applies to XYZ input alone. Here the input is the RGB device side, so even the
  // skewed matrix is left out; in the B2A table below the input is the XYZ PCS and it becomes the
  // first stage.
  EXPECT_EQ(stages_of(rgb_lut("A2B0", b::lut16(3, 3, 2, 2, 2, skew)), true), (std::vector<std::size_t>{0, 3, 0}));
  EXPECT_EQ(stages_of(rgb_lut("B2A0", b::lut16(3, 3, 2, 2, 2, skew)), false), (std::vector<std::size_t>{2, 0, 3, 0}));
  EXPECT_EQ(stages_of(rgb_lut("B2A0", b::lut16(3, 3, 2, 2, 2, tiny)), false), (std::vector<std::size_t>{0, 3, 0}));
  const b::Bytes ident3 = b::curve_set(b::curv({}), 3);
  b::Bytes matrix;
  // Twelve numbers: nine coefficients with 1 on the diagonal and 0.5 elsewhere, then three offsets
  // of 0.5.
  for (int k = 0; k < 12; ++k) b::s15(matrix, k % 4 == 0 ? 1.0 : 0.5);
  EXPECT_EQ(stages_of(rgb_lut("A2B0", b::ab({.b = ident3, .matrix = matrix, .m = ident3})), true),
            (std::vector<std::size_t>{0, 2, 0}));
  // Without a matrix between them, the M and B curves give one curve stage, not two.
  EXPECT_EQ(stages_of(rgb_lut("A2B0", b::ab({.b = ident3, .m = ident3})), true), (std::vector<std::size_t>{0}));
  // In this direction the order is B curves, colour table, A curves, and the table takes 3
  // channels to 4.
  b::Profile cmyk = cmyk_with("B2A0", b::ab({.type = "mBA ", .outputs = 4, .b = ident3, .clut = b::clut_elem({2, 2, 2}, 4), .a = b::curve_set(b::curv({}), 4)}));
  EXPECT_EQ(stages_of(cmyk, false), (std::vector<std::size_t>{0, 3, 0}));
  // Grid bytes 9, 9, 0 with two inputs read only 9, 9.
  b::Profile two;
  two.space = "2CLR";
  // The element carries 243 samples, exactly what 9 * 9 points with 3 outputs need, so a third
  // grid byte taken into account would show as an error.
  two.tags = {{"A2B0", b::ab({.inputs = 2, .b = ident3, .clut = b::clut_elem({9, 9, 0}, 3), .a = b::curve_set(b::curv({}), 2)})}};
  EXPECT_EQ(stages_of(two, true), (std::vector<std::size_t>{0, 3, 0}));
  // Curve sets: a 3-entry 'curv' (18 bytes) is followed by the next element 20 bytes on.
  const auto p = Profile::parse(b::build(rgb_lut("A2B0", b::ab({.b = b::curve_set(b::curv({0, 40000, 65535}), 3)}))));
  ASSERT_TRUE(p);
  const auto& curves = std::get<pipeline::Curves>(p->a2b[0]->stages[0].v).curves;
  ASSERT_EQ(curves.size(), 3u);
  // All three curves were written alike. A reader that stepped by the bare 18 bytes would start
  // the second one inside the padding and not find a curve.
  EXPECT_EQ(curves[2], curves[0]);
}

TEST(IccParse, Texts) {
  struct Case {
    const char* what;
    b::Bytes tag;
    std::string want;
  };
  // None of the 300 records is English, so record 0 should win; its text differs from the others
  // to show which one was taken.
  std::vector<std::pair<std::string, std::u16string>> many(300, {"de", u"x"});
  many[0].second = u"first";
  b::Bytes text;
  b::text4(text, "text");
  b::be32(text, 0);
  for (const char c : std::string("  Plain \xff text \0tail")) text.push_back(static_cast<std::uint8_t>(c));
  // The "Display P3" row gives its length, 14, because the literal holds zeros that would
  // otherwise end the string early. In the surrogate row the valid pair becomes one character,
  // while the lone 0xD800 becomes U+FFFD.
  const Case cases[] = {
      {"en wins", b::mluc({{"de", u"Deutsch"}, {"en", u"English"}}), "English"},
      {"no en: record 0", b::mluc({{"de", u"Deutsch"}, {"fr", u"Fran\u00e7ais"}}), "Deutsch"},
      {"300 records", b::mluc(many), "first"},
      {"trailing zeros and spaces", b::mluc({{"en", std::u16string(u"Display P3\0\0  ", 14)}}), "Display P3"},
      {"surrogates", b::mluc({{"en", u"a\U0001F600b\xD800"}}), "a\U0001F600b\uFFFD"},
      {"ascii desc trimmed", b::ascii_desc("\t sRGB  "), "sRGB"},
      {"text before zero, bad utf-8", text, "Plain \uFFFD text"},
      {"unknown type", b::xyz(1, 1, 1), ""},
  };
  // Takes the tag body directly, without a profile around it. An unknown type gives an empty text,
  // not an error.
  for (const Case& c : cases) EXPECT_EQ(profile::parse_text(c.tag), c.want) << c.what;
}

TEST(IccParse, IntentNames) {
  // Case, outer spaces and the choice of space, hyphen or underscore do not matter, and the digits
  // 0 to 3 are accepted. A mere beginning such as "percept" is refused, while the short forms
  // "colorimetric" and "absolute" are names of their own.
  const std::pair<const char*, std::optional<Intent>> cases[] = {
      {"Perceptual", Intent::Perceptual}, {"  perceptual ", Intent::Perceptual},
      {"PERCEPTUAL", Intent::Perceptual}, {"0", Intent::Perceptual},
      {"Relative Colorimetric", Intent::RelativeColorimetric},
      {"relative-colorimetric", Intent::RelativeColorimetric},
      {"colorimetric", Intent::RelativeColorimetric}, {"2", Intent::Saturation},
      {"ABSOLUTE_COLORIMETRIC", Intent::AbsoluteColorimetric}, {"absolute", Intent::AbsoluteColorimetric},
      {"", std::nullopt}, {"   ", std::nullopt}, {"percept", std::nullopt}, {"4", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(parse_intent(name), want) << name;
}

// ---- writer ----------------------------------------------------------------------------

std::uint32_t be32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The reverse of be32 in the builder. Each byte is widened before the shift, so the top bit
  // never lands in a signed int. at + 3 must be inside the vector.
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

TEST(IccWrite, Layout) {
  Profile p;
  std::vector<std::uint8_t> bytes = write::encode(p);
  // Even an empty profile gets 'desc', 'cprt' and 'wtpt'. The directory of three entries ends at
  // 132 + 36 = 168.
  EXPECT_EQ(be32_at(bytes, 128), 3u);
  EXPECT_EQ(be32_at(bytes, 132 + 4), 168u);  // desc starts the data area
  EXPECT_EQ(be32_at(bytes, 0), bytes.size());
  EXPECT_EQ(bytes.size() % 4, 0u);
  // A 16-byte header and one 12-byte record with no text after it.
  EXPECT_EQ(write::mluc("").size(), 28u);
  // One UTF-16 unit for the letter and two for the surrogate pair, 2 bytes each.
  EXPECT_EQ(write::mluc("a\U0001F600").size(), 28u + 6u);
  const auto g = write::curve_elem({curve::Gamma{2.2}});
  EXPECT_EQ(std::string(g.begin(), g.begin() + 4), "para");
  // 2.2 * 65536 rounds to 144179, which is 0x00023333. It is stored after the 12-byte header as a
  // parametric curve, finer than the 1/256 steps of a one-entry 'curv'.
  EXPECT_EQ(be32_at(g, 12), 0x00023333u);

  // Three equal A2B tables share a block; a B2A table with one sample changed gets its own.
  const auto lut = [](float corner) {
    // Eight grid nodes with 3 outputs. Changing the first sample alone keeps every size equal, so
    // sharing must be decided by content.
    std::vector<float> d(8 * 3, 0.25f);
    d[0] = corner;
    profile::Lut l;
    l.stages = {{pipeline::Curves{{{curve::Identity{}}, {curve::Identity{}}, {curve::Identity{}}}}},
                {clut::Clut::create({2, 2, 2}, 3, d)},
                {pipeline::Curves{{{curve::Identity{}}, {curve::Identity{}}, {curve::Table{std::vector<float>(5000, 0.5f)}}}}}};
    l.inputs = l.outputs = 3;
    l.kind = profile::LutKind::Lut16;
    return l;
  };
  // Three separate objects with equal contents: the writer has to compare values, not identity.
  p.a2b = {lut(0), lut(0), lut(0)};
  p.b2a[0] = lut(1);
  p.trc = {curve::Curve{curve::Table{{0, 0.5f, 1}}}, curve::Curve{curve::Table{{0, 0.5f, 1}}},
           curve::Curve{curve::Table{{0, 0.5f, 1}}}};
  bytes = write::encode(p);
  const std::size_t n = be32_at(bytes, 128);
  ASSERT_EQ(n, 10u);  // desc cprt wtpt rTRC gTRC bTRC A2B0 A2B1 A2B2 B2A0
  // Offset and size of directory entry k. Two tags share a block when both numbers agree.
  const auto entry = [&](std::size_t k) {
    return std::pair{be32_at(bytes, 132 + 12 * k + 4), be32_at(bytes, 132 + 12 * k + 8)};
  };
  EXPECT_EQ(entry(3), entry(4));
  EXPECT_EQ(entry(3).second, 18u);                          // 3-entry curv, unpadded size
  // The three curves share one block, so the first table follows right after it.
  EXPECT_EQ(entry(6).first, entry(3).first + 20);           // padded to 20
  EXPECT_EQ(entry(6), entry(7));
  EXPECT_EQ(entry(6), entry(8));
  EXPECT_NE(entry(9).first, entry(6).first);
  // lut16 table sizes: identity curves give 2, a 5000-entry curve 4096.
  EXPECT_EQ(bytes[entry(6).first + 48] << 8 | bytes[entry(6).first + 49], 2);
  // The lut16 header keeps the input table size at byte 48 and the output table size at byte 50,
  // after the 36-byte matrix. 4096 is the most a lut16 allows, so the 5000 entries are resampled.
  EXPECT_EQ(bytes[entry(6).first + 50] << 8 | bytes[entry(6).first + 51], 4096);

  // Unwritable tables are left out: unequal grid sizes, an AToB of curves and table only.
  profile::Lut bad = lut(0);
  // A lut16 has one grid byte for all inputs, so 9, 9, 17 cannot be expressed.
  bad.stages[1] = {clut::Clut::create({9, 9, 17}, 3, std::vector<float>(9 * 9 * 17 * 3, 0.0f))};
  profile::Lut ab = lut(0);
  ab.kind = profile::LutKind::Ab;
  // Removes the closing curves. A lutAtoB without B curves would be refused by the reader.
  ab.stages.pop_back();
  Profile q;
  q.a2b = {bad, ab, std::nullopt};
  // The count stays at the three basic tags: the writer drops both tables without failing and
  // leaves no empty entries.
  EXPECT_EQ(be32_at(write::encode(q), 128), 3u);

  // Unknown signatures are written back.
  q.class_ = profile::ProfileClass::from_sig(0x41424344);
  q.color_space = profile::ColorSpace::from_sig(0x45464748);
  q.a2b = {};
  const auto back = Profile::parse(write::encode(q));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->class_, q.class_);
  EXPECT_EQ(back->color_space, q.color_space);
  // Writing what was read back gives the same bytes, so the encoding is stable after one round.
  EXPECT_EQ(write::encode(q), write::encode(*back));
}

TEST(IccWrite, CurvesReadBack) {
  const curve::Curve curves[] = {
      {curve::Identity{}},
      // values a 16-bit sample or s15Fixed16 holds exactly
      {curve::Gamma{2.25}},
      {curve::Parametric{1, {2.0, 1.5, -0.25, 0, 0, 0, 0}}},
      {curve::Parametric{2, {1.75, 1.25, -0.125, 0.0625, 0, 0, 0}}},
      {curve::Parametric{3, {2.375, 0.5, 0.25, 0.125, 0.0390625, 0, 0}}},
      {curve::Parametric{4, {2.5625, 0.75, 0.125, 0.25, 0.5, -0.0625, 0.03125}}},
      {curve::Table{{0, 16384 / 65535.0f, 1}}},
  };
  for (const curve::Curve& c : curves) {
    const auto back = profile::parse_curve(write::curve_elem(c));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->curve, c);
    // The length reported is the bare element, without the padding a curve set adds after it.
    EXPECT_EQ(back->length, write::curve_elem(c).size());
  }
  // Parameters past the s15Fixed16 range saturate, NaN becomes 0.
  const double inf = std::numeric_limits<double>::infinity();
  // The seven parameters cover NaN, both infinities, values too large either way, one far below a
  // fixed-point step and, as the control, 0.5, which is kept.
  const auto back = profile::parse_curve(
      write::curve_elem({curve::Parametric{4, {std::nan(""), inf, -inf, 1e9, -1e9, 5e-324, 0.5}}}));
  ASSERT_TRUE(back);
  // The upper bound is the largest 32-bit step, 2147483647 / 65536, just under 32768; the lower
  // bound is -32768 exactly.
  EXPECT_EQ(std::get<curve::Parametric>(back->curve.v).params,
            (curve::Params{0.0, 2147483647 / 65536.0, -32768.0, 2147483647 / 65536.0, -32768.0, 0.0, 0.5}));
  // Samples round to nearest 16-bit step, clamped, NaN as 0.
  const auto t = write::curve_elem({curve::Table{{-1, 0.5f, 2, std::nanf("")}}});
  // Skips the 12-byte header. 0.5 * 65535 is 32767.5 and rounds up to 0x8000; -1 and 2 clamp to 0
  // and 0xFFFF.
  EXPECT_EQ(std::vector<std::uint8_t>(t.begin() + 12, t.end()),
            (std::vector<std::uint8_t>{0, 0, 0x80, 0x00, 0xFF, 0xFF, 0, 0}));
}

// A lut16 table stores its curves sampled: gamma, parametric and shorter tables are
// evaluated at i / (n - 1) and read back within one 16-bit step of the formulas.
TEST(IccWrite, Lut16SamplesItsCurves) {
  // The sRGB curve: linear below d, a power function from there on. Sampling must pick the right
  // branch on either side of d.
  const double g = 2.2, a = 1 / 1.055, bb = 0.055 / 1.055, c = 1 / 12.92, d = 0.04045;
  profile::Lut lut;
  lut.stages = {{pipeline::Curves{{{curve::Gamma{g}},
                                   {curve::Parametric{3, {g, a, bb, c, d, 0, 0}}},
                                   {curve::Table{{0.0f, 0.8f, 1.0f}}}}}},
                {clut::Clut::create({2, 2, 2}, 3, std::vector<float>(24, 0.5f))},
                {pipeline::Curves{{{curve::Identity{}}, {curve::Identity{}}, {curve::Identity{}}}}}};
  lut.inputs = lut.outputs = 3;
  lut.kind = profile::LutKind::Lut16;
  Profile p;
  p.a2b[0] = lut;
  const auto back = Profile::parse(write::encode(p));
  ASSERT_TRUE(back && back->a2b[0]);
  const auto& in = std::get<pipeline::Curves>(back->a2b[0]->stages[0].v).curves;
  ASSERT_EQ(in.size(), 3u);
  // The exact formulas the samples are held against. The three-entry table is two straight lines,
  // slope 1.6 up to x = 0.5 and slope 0.4 after it, so x = 0.75 gives 0.9.
  const auto want = [&](int k, double x) {
    if (k == 0) return std::pow(x, g);
    if (k == 1) return x >= d ? std::pow(a * x + bb, g) : c * x;
    return x <= 0.5 ? 1.6 * x : 0.8 + 0.4 * (x - 0.5);
  };
  for (int k = 0; k < 3; ++k) {
    const auto& t = std::get<curve::Table>(in[k].v).samples;
    // A lut16 has one entry count for all its input curves, so the three-entry table is resampled
    // to 1024 as well.
    ASSERT_EQ(t.size(), 1024u);  // gamma and parametric curves ask for 1024 entries
    for (std::size_t i = 0; i < t.size(); ++i)
      ASSERT_NEAR(t[i], want(k, static_cast<double>(i) / 1023), 1.0 / 65535) << k << " at " << i;
  }
}

TEST(IccParse, ColourSpaceSignatures) {
  struct Case {
    const char* sig;
    std::string name;
    std::size_t channels;
  };
  // The digit in "nCLR" is hexadecimal in capitals: 'A' is 10 and 'F' is 15. 'G' and a small 'a'
  // are outside it and give an unknown space with 0 channels.
  const Case cases[] = {{"RGB ", "Rgb", 3},   {"GRAY", "Gray", 1},     {"CMYK", "Cmyk", 4},
                        {"YCbr", "YCbCr", 3}, {"2CLR", "Color(2)", 2}, {"9CLR", "Color(9)", 9},
                        {"ACLR", "Color(10)", 10}, {"FCLR", "Color(15)", 15},
                        {"GCLR", "Unknown(" + std::to_string(0x47434C52) + ")", 0},
                        {"aCLR", "Unknown(" + std::to_string(0x61434C52) + ")", 0}};
  for (const Case& c : cases) {
    // Each character goes through uint8_t first; a negative char would otherwise spread its sign
    // over the higher bytes.
    const std::uint32_t sig = std::uint32_t(std::uint8_t(c.sig[0])) << 24 | std::uint32_t(std::uint8_t(c.sig[1])) << 16 |
                              std::uint32_t(std::uint8_t(c.sig[2])) << 8 | std::uint8_t(c.sig[3]);
    const auto cs = profile::ColorSpace::from_sig(sig);
    EXPECT_EQ(cs.name(), c.name) << c.sig;
    EXPECT_EQ(cs.channels(), c.channels) << c.sig;
    // Holds for unknown spaces too, which is what lets the writer put their signatures back.
    EXPECT_EQ(cs.signature(), sig) << c.sig;
  }
  EXPECT_EQ(profile::ProfileClass::from_sig(0x6E6D636C).name(), "NamedColor");
}

// ---- stage lists, bytes, hash ------------------------------------------------------------

TEST(IccStages, Choices) {
  const auto parse = [](const b::Profile& bp) {
    auto p = Profile::parse(b::build(bp));
    EXPECT_TRUE(p);
    return *p;
  };
  // Identifies a list by its closing stage, which decodes the table's output into PCS values. 99
  // stands for an error and matches none of the expected indices.
  const auto last_kind = [](const std::expected<profile::StageList, CmsError>& l) {
    return l ? l->stages.back().v.index() : 99;
  };
  // Lab PCS: lut16 in slot 0 decodes as V2, a lutAtoB in slot 1 as V4; absolute takes slot 1.
  b::Profile lab;
  lab.pcs = "Lab ";
  // Two kinds of table in two slots, so the closing stage shows which slot an intent was served
  // from.
  lab.tags = {{"A2B0", b::lut16(3, 3, 2)}, {"A2B1", b::ab({.b = b::curve_set(b::curv({}), 3)})}};
  const Profile lp = parse(lab);
  EXPECT_EQ(last_kind(lp.device_to_pcs(Intent::Perceptual)), 8u);
  EXPECT_EQ(last_kind(lp.device_to_pcs(Intent::RelativeColorimetric)), 6u);
  EXPECT_EQ(last_kind(lp.device_to_pcs(Intent::AbsoluteColorimetric)), 6u);
  EXPECT_EQ(last_kind(lp.device_to_pcs(Intent::Saturation)), 8u);  // empty slot 2: slot 0
  EXPECT_EQ(lp.pcs_to_device(Intent::Perceptual).error().message(),
            "unsupported ICC feature: RGB profile without matrix/TRC or BToA tags");
  // CMYK with only B2A tables.
  b::Profile cmyk;
  cmyk.cls = "prtr";
  cmyk.space = "CMYK";
  cmyk.tags = {{"B2A0", b::lut16(3, 4, 2)}};
  const Profile cp = parse(cmyk);
  EXPECT_EQ(cp.device_to_pcs(Intent::Perceptual).error().message(),
            "unsupported ICC feature: Cmyk profile without AToB tags");
  // No B2A2 table exists, so the saturation intent is served from slot 0.
  EXPECT_TRUE(cp.pcs_to_device(Intent::Saturation));
  // Gray with Lab PCS: L* = 100 curve(v); no RGB equivalent. With XYZ: the RGB equivalent
  // maps (v, v, v) to the gray profile's XYZ.
  b::Profile gray;
  gray.space = "GRAY";
  gray.pcs = "Lab ";
  gray.tags = {{"desc", b::ascii_desc("G")}, {"kTRC", b::curv({0x0233})}};
  const Profile gl = parse(gray);
  EXPECT_FALSE(gl.gray_as_rgb());
  auto stages = gl.device_to_pcs(Intent::Perceptual);
  ASSERT_TRUE(stages);
  float out[3];
  const float half[1] = {0.5f};
  pipeline::Pipeline{stages->stages, 1, 3}.eval(half, out);
  // 0x0233 / 256 is about 2.199, so an input of 0.5 gives L* of about 21.78.
  EXPECT_NEAR(out[0], 100 * std::pow(0.5, 0x233 / 256.0), 1e-4);
  EXPECT_EQ(out[1], 0);
  gray.pcs = "XYZ ";
  const Profile gx = parse(gray);
  const auto rgb = gx.gray_as_rgb();
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->description, "G (as RGB)");
  // A third of the D50 X value 0.9642. With each colorant a third of the white, equal device
  // values add up to the white scaled by the curve. The literal is the exact double that the
  // division gives.
  EXPECT_EQ((*rgb->colorants)[0][0], 0.32139999999999996);
  auto gs = gx.device_to_pcs(Intent::Perceptual);
  auto rs = rgb->device_to_pcs(Intent::Perceptual);
  float g3[3], r3[3];
  // The gray pipeline has one input and takes the first value; the RGB one takes all three.
  const float v3[3] = {0.3f, 0.3f, 0.3f};
  pipeline::Pipeline{gs->stages, 1, 3}.eval(v3, g3);
  pipeline::Pipeline{rs->stages, 3, 3}.eval(v3, r3);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(g3[k], r3[k], 1e-6);
  // The inverse of the gray list returns v.
  auto back = gx.pcs_to_device(Intent::Perceptual);
  float v[1];
  pipeline::Pipeline{back->stages, 3, 1}.eval(g3, v);
  EXPECT_NEAR(v[0], 0.3f, 1e-6);
  // All-zero colorants: forwards fine, backwards singular.
  b::Profile zero = b::rgb_matrix_trc();
  // An 'X' as second letter picks 'rXYZ', 'gXYZ' and 'bXYZ' and passes over 'wtpt' and the curves.
  for (auto& [sig, body] : zero.tags)
    if (sig[1] == 'X') body = b::xyz(0, 0, 0);
  const Profile zp = parse(zero);
  // Going forwards needs a multiplication by the matrix; going back needs its inverse, which an
  // all-zero matrix does not have.
  EXPECT_TRUE(zp.device_to_pcs(Intent::Perceptual));
  EXPECT_EQ(zp.pcs_to_device(Intent::Perceptual).error().message(),
            "invalid ICC profile: singular colorant matrix");
}

// CPython's hash of bytes is SipHash-1-3 with zero keys when PYTHONHASHSEED=0.
std::optional<std::uint64_t> python_hash(const std::vector<std::uint8_t>& bytes) {
  // The bytes go through a file in a directory of this process, so test processes running side by
  // side do not overwrite each other's input.
  const std::string path = (brevanto::testing::process_temp_dir() / "brevanto_icc_hash.bin").string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::nullopt;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // The script hashes the length as 8 little-endian bytes followed by the data, the same input
  // content_hash() must use. The modulo turns Python's signed result into the unsigned 64-bit
  // value.
  const auto run = testing::run_tool(
      {"/usr/bin/python3", "-c",
       "import sys; d = open(sys.argv[1], 'rb').read(); "
       "print(hash(len(d).to_bytes(8, 'little') + d) % 2**64)",
       path},
      {.env = std::vector<std::string>{"PYTHONHASHSEED=0"}});
  // Removed before the status is looked at, so a failed run leaves no file behind.
  std::remove(path.c_str());
  if (run.status != 0) return std::nullopt;
  return std::stoull(run.out);
}

TEST(IccStages, BytesAndHash) {
  auto parsed = Profile::parse(b::build(b::rgb_matrix_trc()));
  ASSERT_TRUE(parsed);
  const auto want = python_hash(*parsed->raw_bytes);
  if (!want) BREVANTO_TOOL_MISSING() << "python3 is not available";
  // Compares with an independent implementation, so a change of key, rounds or length prefix shows
  // up here.
  EXPECT_EQ(parsed->content_hash(), *want);
  // The copy keeps the computed hash; a reparse of to_bytes gives the same hash.
  const Profile copy = *parsed;
  // get() reads the stored hash without computing one, so this proves that the copy brought it
  // along.
  EXPECT_EQ(copy.hash.get(), parsed->content_hash());
  EXPECT_EQ(Profile::parse(*parsed->to_bytes())->content_hash(), *want);
  // A built profile hashes its encoding; with_encoded_bytes stores the writer's bytes.
  Profile built = *parsed;
  // Both have to go. With the bytes still there the profile would not hash its encoding, and with
  // the old hash still there nothing would be computed.
  built.raw_bytes.reset();
  built.hash = profile::OnceHash{};
  EXPECT_EQ(built.content_hash(), python_hash(write::encode(built)));
  // Concurrent first askers all get the one value.
  Profile fresh = *Profile::parse(b::build(b::rgb_matrix_trc()));
  // One slot per thread. The vector is sized before the threads start and each writes its own
  // element, so no lock is needed here.
  std::vector<std::uint64_t> seen(8);
  {
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < seen.size(); ++k)
      threads.emplace_back([&, k] { seen[k] = fresh.content_hash(); });
    // All threads must be joined before the results are read and before the vector of threads is
    // destroyed.
    for (auto& t : threads) t.join();
  }
  for (const std::uint64_t h : seen) EXPECT_EQ(h, *want);
  // Works on a copy, since parsed is still needed for the comparison below.
  const Profile enc = Profile(*parsed).with_encoded_bytes();
  EXPECT_EQ(*enc.to_bytes(), write::encode(*parsed));
  // The stored bytes have changed, so a hash kept from the old ones would no longer describe them;
  // it must be empty until asked for again.
  EXPECT_FALSE(enc.hash.get());
}

}  // namespace icc_test
}  // namespace brevanto
