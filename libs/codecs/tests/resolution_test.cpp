/*
 * Checks how a resolution per inch is read from and written into EXIF blocks, XMP packets and
 * Photoshop resource blocks, and also how an EXIF block is prepared for export and its colour
 * space looked up. Inputs are built in memory or loaded from damaged samples, then handed to the
 * codecs functions as plain bytes or text. The reader tables end in expect_res, which compares
 * both axes within 0.001. The writer tests pass the writer's result back to the reader, and one of
 * them also asks xmllint. An empty writer result means nothing was written, either because the
 * input already states the wanted numbers or because it or the target cannot be used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"

#include "codecs/orientation.hpp"
#include "codecs/resolution.hpp"
#include "tiff_builder.hpp"

namespace brevanto {
namespace resolution_test {

using codecs::Resolution;
using tiff_builder::Entry;
using tiff_builder::Tiff;

// A classic TIFF with XResolution, YResolution and an optional ResolutionUnit.
Tiff res_tiff(bool be, std::uint32_t xn, std::uint32_t xd, std::uint32_t yn, std::uint32_t yd, int unit) {
  Tiff t;
  t.big_endian = be;
  t.entries.push_back({282, 5, 1, t.rational(xn, xd)});
  t.entries.push_back({283, 5, 1, t.rational(yn, yd)});
  // A negative unit leaves the ResolutionUnit entry out, which is different from writing unit 1:
  // without the entry 300/1 reads as 300 per inch, with unit 1 it reads as nothing.
  if (unit >= 0) t.entries.push_back({296, 3, 1, t.u16(static_cast<std::uint16_t>(unit))});
  return t;
}

// An empty want demands that nothing was read. The tolerance covers floats, which cannot hold a
// value such as 299.72 exactly. A failed ASSERT_TRUE leaves only this helper, so the caller's
// table goes on with its next case.
void expect_res(const std::optional<Resolution>& got, std::optional<std::pair<double, double>> want, const char* name) {
  if (!want) {
    EXPECT_FALSE(got) << name;
    return;
  }
  ASSERT_TRUE(got) << name;
  EXPECT_NEAR(got->first, want->first, 1e-3) << name;
  EXPECT_NEAR(got->second, want->second, 1e-3) << name;
}

TEST(Resolution, ExifTable) {
  struct Case { const char* name; Tiff t; std::optional<std::pair<double, double>> want; };
  Tiff big = res_tiff(false, 300, 1, 300, 1, 2);
  big.big_tiff = true;
  // XResolution is given as a SHORT (type 3) instead of a RATIONAL (type 5). The number 300 would
  // make sense, but the reader must refuse the type.
  Tiff short_x;
  short_x.entries = {{282, 3, 1, short_x.u16(300)}, {283, 5, 1, short_x.rational(300, 1)}};
  // Unit 3 counts per centimetre, so 118 becomes 118 * 2.54 = 299.72 per inch. In the zero and too
  // large rows only X is bad while Y is a good 300: one unusable axis must refuse the pair.
  const Case cases[] = {
      {"300/1 no unit", res_tiff(false, 300, 1, 300, 1, -1), std::pair{300.0, 300.0}},
      {"big endian inch", res_tiff(true, 72, 1, 96, 1, 2), std::pair{72.0, 96.0}},
      {"centimetre", res_tiff(false, 118, 1, 118, 1, 3), std::pair{299.72, 299.72}},
      {"unit 1", res_tiff(false, 300, 1, 300, 1, 1), std::nullopt},
      {"zero numerator", res_tiff(false, 0, 1, 300, 1, 2), std::nullopt},
      {"zero denominator", res_tiff(false, 72, 0, 300, 1, 2), std::nullopt},
      {"too large", res_tiff(false, 2000000, 1, 300, 1, 2), std::nullopt},
      {"bigtiff", big, std::pair{300.0, 300.0}},
      {"short x", short_x, std::nullopt},
  };
  for (const Case& c : cases) {
    expect_res(codecs::exif_resolution(c.t.bytes()), c.want, c.name);
    // The same block behind an Exif header must give the same answer, so the reader has to take
    // value offsets from the TIFF header and not from the start of the buffer.
    expect_res(codecs::exif_resolution(tiff_builder::with_exif_header(c.t.bytes())), c.want, c.name);
  }
}

TEST(Resolution, XmpTable) {
  struct Case { const char* in; std::optional<std::pair<double, double>> want; };
  // Both axes are needed, so one unusable name or number empties the result. A space before the
  // closing bracket of an element's tag, or a further prefix as in exif:tiff:XResolution, stops
  // the name from counting. Unit 3 turns 100 into 254, ' 300 / 2 ' is 150 and '1e2' is 100.
  const Case cases[] = {
      {"<x tiff:XResolution='300/1' tiff:YResolution='300'/>", std::pair{300.0, 300.0}},
      {"<r><tiff:XResolution>72/1</tiff:XResolution><tiff:YResolution>72</tiff:YResolution></r>", std::pair{72.0, 72.0}},
      {"<r><tiff:XResolution >72</tiff:XResolution><tiff:YResolution>72</tiff:YResolution></r>", std::nullopt},
      {"<x tiff:XResolution=\"300.0\" tiff:YResolution = \"150\" tiff:ResolutionUnit='2.0'/>", std::pair{300.0, 150.0}},
      {"<x tiff:XResolution='100' tiff:YResolution='100' tiff:ResolutionUnit='3'/>", std::pair{254.0, 254.0}},
      {"<x tiff:XResolution='100' tiff:YResolution='100' tiff:ResolutionUnit='abc'/>", std::nullopt},
      {"<x tiff:XResolution='100' tiff:YResolution='100' tiff:ResolutionUnit='1'/>", std::nullopt},
      {"<x exif:tiff:XResolution='300' tiff:YResolution='300'/>", std::nullopt},
      {"tiff:XResolution='300' tiff:YResolution='300'", std::nullopt},  // a name at the very start is no value
      {"<x tiff:XResolution='300/0' tiff:YResolution='300'/>", std::nullopt},
      {"<x tiff:XResolution='inf' tiff:YResolution='300'/>", std::nullopt},
      {"<x tiff:XResolution='-5' tiff:YResolution='300'/>", std::nullopt},
      {"<x tiff:XResolution=' 300 / 2 ' tiff:YResolution='1e2'/>", std::pair{150.0, 100.0}},
  };
  for (const Case& c : cases) expect_res(codecs::xmp_resolution(c.in), c.want, c.in);
  // A closing tag on its own carries the name but no value.
  const std::string closing = "<a></tiff:XResolution>";
  EXPECT_TRUE(codecs::xmp_values(closing, "tiff:XResolution").empty());
  // The pairs are half-open ranges of positions in the text, without quotes or tags. The
  // attribute's name fills 1 to 16, the equals sign is at 17 and the quote at 18, so its value is
  // [19, 20). The element's name starts at 23 and its bracket is at 39, so its value is [40, 41).
  const std::string both = " tiff:XResolution='1' <tiff:XResolution>2</tiff:XResolution>";
  EXPECT_EQ(codecs::xmp_values(both, "tiff:XResolution"),
            (std::vector<std::pair<std::size_t, std::size_t>>{{19, 20}, {40, 41}}));
}

// Packets the text scan finds more than one value in: values that agree read as that
// number; values that disagree (an attribute and an element form, a second unit) are
// refused instead of taking the first. A name quoted inside another value is no value.
TEST(Resolution, XmpDisagreeingValuesAreRefused) {
  struct Case { const char* in; std::optional<std::pair<double, double>> want; };
  // A second value that is no number counts as disagreeing, so 300 beside abc is refused, while
  // 300 beside 300/1 is the same number in another spelling.
  const Case cases[] = {
      {"<x dc:title=\"see tiff:XResolution='7'\" tiff:XResolution='300' tiff:YResolution='300'/>", std::pair{300.0, 300.0}},
      {"<x tiff:XResolution='300' tiff:YResolution='300'><tiff:YResolution>72</tiff:YResolution></x>", std::nullopt},
      {"<x tiff:XResolution='300' tiff:YResolution='300' tiff:ResolutionUnit='2'><tiff:ResolutionUnit>3</tiff:ResolutionUnit></x>",
       std::nullopt},
      {"<x tiff:XResolution='300' tiff:YResolution='300'><tiff:YResolution>abc</tiff:YResolution></x>", std::nullopt},
      {"<x tiff:XResolution='300' tiff:YResolution='300'><tiff:YResolution>300/1</tiff:YResolution></x>", std::pair{300.0, 300.0}},
      {"<x dc:title=\"see tiff:XResolution='150'\" tiff:XResolution='150/1' tiff:YResolution='3e2'/>", std::pair{150.0, 300.0}},
  };
  for (const Case& c : cases) expect_res(codecs::xmp_resolution(c.in), c.want, c.in);
}

// Whatever packet the writer is given, every property value in what it writes reads back
// as the one written (within 0.001; the unit as 2), and a resolution read from it is the
// one written; when it writes nothing, the packet it leaves states that resolution or none
// at all, never another one. Packets are made of property fragments in both forms,
// names quoted inside other values, comments, damaged numbers and units, and cut short.
TEST(Resolution, XmpWriterAndReaderAgreeOnAnyPacket) {
  // Besides plain numbers there are values the reader must refuse (abc, the empty text, 0 and
  // 7/0), and 2 and 3, which are also meaningful as units.
  const std::vector<std::string> numbers = {"300", "72/1", "96.5", "0", "abc", "1e2", " 150 / 2 ", "2", "3", "", "7/0"};
  // The # marks where a number goes. Shapes without their closing quote or tag, and the lone
  // quotes, let a value run on into whatever fragment comes next.
  const std::vector<std::string> shapes = {
      " tiff:XResolution='#'", " tiff:YResolution=\"#\"", " tiff:ResolutionUnit='#'",
      " tiff:XResolution = '#'", "<tiff:XResolution>#</tiff:XResolution>", "<tiff:YResolution>#</tiff:YResolution>",
      "<tiff:ResolutionUnit>#</tiff:ResolutionUnit>", " dc:title=\"see tiff:XResolution='#'\"",
      " dc:title='a <tiff:YResolution>#</tiff:YResolution> b'", " tiff:XResolution='#", "<tiff:YResolution>#",
      ":tiff:XResolution='#'", "<!-- tiff:YResolution='#' -->", "<x", "/>", "<r>", "</r>", " foo='#'", "'", "\""};
  // 299.9996 is within the 0.001 tolerance of 300, so it may be written as the rounder number.
  // 12.3456 has more decimals than a fraction over 1000 can hold and tests that the rounding stays
  // inside the tolerance.
  const std::vector<Resolution> targets = {{72.0f, 72.0f}, {300.0f, 96.5f}, {299.9996f, 1.0f},
                                           {1000000.0f, 12.3456f}, {150.0f, 100.0f}};
  // The seed is fixed so that a failure repeats. The raw generator output is reduced with %
  // because the standard fixes the numbers of mt19937 but not those of its distributions, so the
  // packets are the same with any standard library.
  std::mt19937 rng(20261218);
  const std::size_t runs = testing::scaled(20000, 2000);
  std::size_t written = 0, refused = 0;
  for (std::size_t run = 0; run < runs; ++run) {
    std::string packet = "<x:xmpmeta><rdf:Description";
    const std::size_t parts = 1 + rng() % 8;
    for (std::size_t i = 0; i < parts; ++i) {
      std::string shape = shapes[rng() % shapes.size()];
      if (const std::size_t at = shape.find('#'); at != std::string::npos)
        shape.replace(at, 1, numbers[rng() % numbers.size()]);
      packet += shape;
    }
    // Adding 1 to the size lets the cut fall anywhere from an empty packet to the whole one, and
    // keeps the divisor from being zero.
    if (rng() % 4 == 0) packet.resize(rng() % (packet.size() + 1));  // a partial packet
    const Resolution target = targets[rng() % targets.size()];
    SCOPED_TRACE(packet);
    const auto out = codecs::xmp_with_resolution(packet, target);
    // An empty resolution is not near, so the callers below allow for it separately.
    const auto near = [&](const std::optional<Resolution>& r) {
      return r && std::fabs(r->first - target.first) < 0.001 && std::fabs(r->second - target.second) < 0.001;
    };
    if (out) {
      ++written;
      const auto read = codecs::xmp_resolution(*out);
      // Reading nothing is allowed here, since a packet naming only one axis can be written yet
      // still states no full resolution.
      ASSERT_TRUE(!read || near(read)) << *out;
      const std::pair<const char*, double> props[] = {
          {"tiff:XResolution", target.first}, {"tiff:YResolution", target.second}, {"tiff:ResolutionUnit", 2.0}};
      // Each value found is checked by itself. The reader gives nothing for a lone or disagreeing
      // value, so the check above would not notice a wrong one left behind.
      for (const auto& [name, value] : props)
        for (const auto& [start, end] : codecs::xmp_values(*out, name)) {
          const auto n = codecs::xmp_number(std::string_view(*out).substr(start, end - start));
          ASSERT_TRUE(n && std::fabs(*n - value) < 0.001) << name << " in " << *out;
        }
    } else {
      const auto before = codecs::xmp_resolution(packet);
      // Only packets that state no resolution are counted. One that already states the target is a
      // valid reason to write nothing, but it shows nothing about refusing.
      refused += !before;
      ASSERT_TRUE(!before || near(before));
    }
  }
  // Without these floors the loop could pass while taking only one branch. With 20000 runs, more
  // than 1000 packets must have been written and more than 1000 refused.
  EXPECT_GT(written, runs / 20);
  EXPECT_GT(refused, runs / 20);
}

// Packets whose resolution names also stand inside other values (attribute values,
// comments, CDATA) or whose values are unquoted: what the writer writes reads back as the
// resolution written, the other values are left as they were, and (for packets that are
// XML, as well as every unquoted one once written) xmllint reads the same numbers and the
// same other values from the result.
TEST(Resolution, XmpWrittenPacketsReadBack) {
  // The rdf:Description tag is left open on purpose: each case's body starts with further
  // attributes and closes the tag itself.
  const std::string head =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/' xmlns:dc='http://purl.org/dc/elements/1.1/'";
  const std::string tail = "</rdf:RDF></x:xmpmeta>";
  struct Case {
    std::string body;     // after the head
    const char* title;    // the dc:title attribute's value the packet must keep, or ""
  };
  // The title is the value after XML unescaping, so &lt; in the body is expected as a plain
  // bracket. The bodies with unquoted numbers are not XML until the writer has quoted them. In
  // 72/1 the slash belongs to the number, in 72/> it ends the tag.
  const Case cases[] = {
      {" dc:title=\"see tiff:XResolution='7'\" tiff:XResolution='72' tiff:YResolution='72'/>", "see tiff:XResolution='7'"},
      {" dc:title='a tiff:YResolution=\"9\" b' tiff:XResolution=\"72\" tiff:YResolution=\"72\"/>", "a tiff:YResolution=\"9\" b"},
      {" dc:title='&lt;tiff:XResolution>5&lt;/tiff:XResolution>' tiff:XResolution='72' tiff:YResolution='72'/>",
       "<tiff:XResolution>5</tiff:XResolution>"},
      {" dc:title='x'><!-- tiff:XResolution='1' --><tiff:XResolution>72</tiff:XResolution>"
       "<tiff:YResolution>72</tiff:YResolution></rdf:Description>", "x"},
      {" dc:title='y'><dc:source><![CDATA[ tiff:YResolution='3' ]]></dc:source><tiff:XResolution>72</tiff:XResolution>"
       "<tiff:YResolution>72</tiff:YResolution></rdf:Description>", "y"},
      {" tiff:XResolution=72 tiff:YResolution=72/>", ""},
      {" tiff:XResolution=72/1 tiff:YResolution='72' tiff:ResolutionUnit=3/>", ""},
      {" dc:title='z' tiff:XResolution=72 tiff:YResolution=72 tiff:ResolutionUnit=2></rdf:Description>", "z"},
  };
  // Without xmllint the packets are still written and read back by our own reader; the test
  // reports itself as skipped only at its end, after those checks have run.
  const bool tool = std::filesystem::exists("/usr/bin/xmllint");
  testing::TempDir dir;
  const auto xpath = [&](const std::string& packet, const std::string& path) -> std::optional<std::string> {
    const auto file = dir.path / "p.xmp";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // xmllint opens the file.
    std::ofstream(file, std::ios::binary) << packet;
    const auto r = testing::run_tool({"/usr/bin/xmllint", "--xpath", path, file.string()},
                                     {.errors = testing::ToolErrors::Discarded});
    // A packet that does not parse as XML makes xmllint fail, which is passed on as no answer and
    // not as an empty one.
    if (r.status != 0) return std::nullopt;
    std::string v = r.out;
    if (!v.empty() && v.back() == '\n') v.pop_back();  // xmllint ends its answer with a line break
    return v;
  };
  // Matching on the local name finds a property as an attribute or as an element, whatever its
  // prefix, and [1] takes the first in document order. string() of no match is an empty text and
  // not an error, so a missing unit ends up as no number.
  const auto prop = [](const char* local) {
    return std::string("string((//@*[local-name()='") + local + "'] | //*[local-name()='" + local + "'])[1])";
  };
  for (const Case& c : cases) {
    const std::string packet = head + c.body + tail;
    SCOPED_TRACE(packet);
    // Both targets differ from the 72 in the packets, so the writer has something to change and
    // must return a packet. 72.5 also makes it write a fraction.
    for (const Resolution& target : {Resolution{300.0f, 150.0f}, Resolution{72.5f, 72.5f}}) {
      const auto out = codecs::xmp_with_resolution(packet, target);
      ASSERT_TRUE(out);
      const auto read = codecs::xmp_resolution(*out);
      ASSERT_TRUE(read) << *out;
      EXPECT_NEAR(read->first, target.first, 0.001);
      EXPECT_NEAR(read->second, target.second, 0.001);
      // The text before the first real or quoted name is kept byte for byte.
      EXPECT_EQ(out->substr(0, head.size() + c.body.find(" tiff:")), packet.substr(0, head.size() + c.body.find(" tiff:")));
      if (!tool || dir.path.empty()) continue;
      const auto number = [&](const char* local) {
        const auto v = xpath(*out, prop(local));
        return v ? codecs::xmp_number(*v) : std::nullopt;
      };
      const auto x = number("XResolution"), y = number("YResolution");
      ASSERT_TRUE(x && y) << "xmllint reads no resolution from " << *out;
      EXPECT_NEAR(*x, target.first, 0.001);
      EXPECT_NEAR(*y, target.second, 0.001);
      // The unit is optional, but one that stands in the packet must now say 2 (inch), because the
      // numbers were written per inch. A 3 left over would scale them by 2.54.
      if (const auto unit = number("ResolutionUnit")) {
        EXPECT_EQ(*unit, 2.0);
      }
      // The title check catches a writer that also changes the names and numbers quoted inside the
      // title.
      if (*c.title != '\0') {
        EXPECT_EQ(xpath(*out, prop("title")), std::optional<std::string>(c.title));
      }
    }
  }
  if (!tool) GTEST_SKIP() << "xmllint is missing; the packets were read back without it";
}

// Builds one Photoshop image resource block: signature, 16-bit id, name with a leading length
// byte, 32-bit data size and the data, with numbers in big endian. The name must be shorter than
// 256 bytes, as its length is stored in one byte, and sig must have at least four characters.
std::vector<std::uint8_t> ps_block(std::uint16_t id, std::string_view name, std::vector<std::uint8_t> data,
                                   const char* sig = "8BIM") {
  std::vector<std::uint8_t> b(sig, sig + 4);
  b.push_back(static_cast<std::uint8_t>(id >> 8));
  b.push_back(static_cast<std::uint8_t>(id));
  b.push_back(static_cast<std::uint8_t>(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  // The length byte and the name together take an even number of bytes: "thumb" fills 6 and needs
  // no padding, an empty name fills 1 and gets one zero.
  if ((name.size() + 1) % 2) b.push_back(0);
  const std::uint32_t n = static_cast<std::uint32_t>(data.size());
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  b.insert(b.end(), data.begin(), data.end());
  // The padding after odd data is not counted in the size field: three bytes of data state a size
  // of 3 but take up 4, and a reader that forgets this misses the next block.
  if (n % 2) b.push_back(0);
  return b;
}

TEST(Resolution, PsdResourceTable) {
  // The two resolutions are 16.16 fixed point numbers at offsets 0 and 8, so 0x8000 in the lower
  // half adds 32768 / 65536 = 0.5. The unit words of 2 between them must not scale the result.
  const std::vector<std::uint8_t> info72 = {0, 72, 0, 0, 0, 2, 0, 2, 0, 72, 0x80, 0, 0, 2, 0, 2};  // 72 x 72.5
  auto other = ps_block(1036, "thumb", {1, 2, 3});
  auto info = ps_block(1005, "", info72);
  auto both = other;
  both.insert(both.end(), info.begin(), info.end());
  expect_res(codecs::psd_resolution(both), std::pair{72.0, 72.5}, "after another block");
  // Twelve bytes are enough to hold both numbers, but a resolution block of that size is still
  // refused.
  expect_res(codecs::psd_resolution(ps_block(1005, "", {0, 72, 0, 0, 0, 0, 0, 0, 0, 72, 0, 0})),
             std::nullopt, "data size 12");
  expect_res(codecs::psd_resolution(ps_block(1005, "", info72, "MeSa")), std::nullopt, "other signature");
  expect_res(codecs::psd_resolution(ps_block(1005, "", std::vector<std::uint8_t>(16, 0))), std::nullopt, "zero");
  // The resolution block comes last and its data runs to the final byte, so any shorter prefix
  // cuts into it or loses it. The reader must refuse these without reading past the end.
  for (std::size_t n = 0; n < both.size(); ++n)
    EXPECT_FALSE(codecs::psd_resolution(std::span(both).first(n))) << n;
}

// Reads a numerator and the denominator 4 bytes after it. There is no bounds check, so at + 8 must
// lie within t, and t must begin at the TIFF header because value offsets count from there.
std::pair<std::uint32_t, std::uint32_t> rational_at(const std::vector<std::uint8_t>& t, std::uint64_t at, bool be) {
  return {codecs::tiff_bytes::rd32(t.data() + at, be), codecs::tiff_bytes::rd32(t.data() + at + 4, be)};
}

// The offsets come from the directory of the input block but are used on the output, so the test
// also demands that existing entries are rewritten in place.
TEST(Resolution, ExifWithResolutionWritesRationals) {
  const Tiff t = res_tiff(true, 72, 1, 72, 1, 3);
  const auto block = t.bytes();
  const auto d = *codecs::Ifd0::parse(block);
  struct Case { double v; std::uint32_t n, den; };
  // 299.9996 is near enough to 300 to be written as 300/1, while 96.5 needs a fraction and becomes
  // 96500/1000, which is not reduced.
  const Case cases[] = {{299.9996, 300, 1}, {96.5, 96500, 1000}, {300.0, 300, 1}};
  for (const Case& c : cases) {
    const auto out = codecs::exif_with_resolution(block, {static_cast<float>(c.v), static_cast<float>(c.v)});
    ASSERT_TRUE(out) << c.v;
    EXPECT_EQ(rational_at(*out, d.fields[0].value_offset, true), (std::pair{c.n, c.den})) << c.v;
    EXPECT_EQ(rational_at(*out, d.fields[1].value_offset, true), (std::pair{c.n, c.den})) << c.v;
    // The block started with unit 3. It has to become 2 along with the numbers, or 300 would read
    // back as 762.
    EXPECT_EQ(codecs::tiff_bytes::rd16(out->data() + d.fields[2].value_offset, true), 2);
  }
  // Nothing is written when the block already states the target within the tolerance, when an axis
  // is zero, or when the directory has no resolution entry to replace.
  const auto same = res_tiff(false, 300, 1, 300, 1, 2).bytes();
  EXPECT_FALSE(codecs::exif_with_resolution(same, {300.0004f, 299.9996f}));
  EXPECT_FALSE(codecs::exif_with_resolution(same, {0.0f, 300.0f}));
  Tiff none;
  none.entries = {{256, 3, 1, none.u16(5)}};
  EXPECT_FALSE(codecs::exif_with_resolution(none.bytes(), {300.0f, 300.0f}));
}

TEST(Resolution, ExifWithResolutionDropsBrokenEntries) {
  Tiff t;
  // The zero denominator makes YResolution the broken entry, sitting between two good ones, so
  // that removing it has to move the entry and the link behind it.
  t.entries = {{256, 3, 1, t.u16(5)}, {282, 5, 1, t.rational(72, 1)}, {283, 5, 1, t.rational(72, 0)}, {296, 3, 1, t.u16(2)}};
  t.next_ifd = 0x1234;
  const auto block = tiff_builder::with_exif_header(t.bytes());
  const auto out = codecs::exif_with_resolution(block, {150.0f, 150.0f});
  ASSERT_TRUE(out);
  // The old directory is compacted in place; as it can no longer hold the resolution, a
  // fresh directory after it does (the block grows).
  ASSERT_GT(out->size(), block.size());
  // h skips the 6-byte Exif header; first skips the 8-byte TIFF header and the 2-byte entry count,
  // giving the first entry's offset. Entries take 12 bytes, so the third is at first + 24 and the
  // link after three entries at first + 36.
  const std::size_t h = 6, first = 8 + 2;
  EXPECT_EQ(codecs::tiff_bytes::rd16(out->data() + h + 8, false), 3);  // one entry fewer
  EXPECT_EQ(codecs::tiff_bytes::rd16(out->data() + h + first + 24, false), 296);
  EXPECT_EQ(codecs::tiff_bytes::rd32(out->data() + h + first + 36, false), 0x1234u);  // link moved up 12 bytes
  // The old directory ended at first + 4 * 12 + 4 = first + 52 and the compacted one ends at first
  // + 40. The 12 bytes set free must be zeroed, not left with stale data.
  for (std::size_t i = h + first + 40; i < h + first + 52; ++i) EXPECT_EQ((*out)[i], 0) << i;
  const auto d = codecs::Ifd0::parse(codecs::exif_tiff(*out));
  ASSERT_TRUE(d);
  ASSERT_EQ(d->fields.size(), 3u);
  // Parsed offsets count from the TIFF header, so the Exif header is cut off before one is used.
  EXPECT_EQ(rational_at(std::vector<std::uint8_t>(out->begin() + h, out->end()), d->fields[0].value_offset, false),
            (std::pair<std::uint32_t, std::uint32_t>{150, 1}));
  EXPECT_EQ(codecs::exif_resolution(*out), (codecs::Resolution{150.0f, 150.0f}));
}

TEST(Resolution, XmpWithResolution) {
  // X stands here in both forms. The writer must update the two together, since a packet whose
  // values disagree is refused by the reader. The quote style and the unrelated foo attribute must
  // survive.
  const std::string in = "<x tiff:XResolution='72/1' tiff:ResolutionUnit=\"3\" foo='9'><tiff:XResolution>72</tiff:XResolution>"
                         "<tiff:YResolution>72</tiff:YResolution></x>";
  const auto out = codecs::xmp_with_resolution(in, {300.0f, 96.5f});
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "<x tiff:XResolution='300/1' tiff:ResolutionUnit=\"2\" foo='9'><tiff:XResolution>300/1</tiff:XResolution>"
                  "<tiff:YResolution>96500/1000</tiff:YResolution></x>");
  EXPECT_FALSE(codecs::xmp_with_resolution("<x a='1'/>", {300.0f, 300.0f}));
  // Writing the same target a second time returns nothing, so a caller must take an empty result
  // as "keep the packet you have".
  EXPECT_FALSE(codecs::xmp_with_resolution(*out, {300.0f, 96.5f}));
  EXPECT_FALSE(codecs::xmp_with_resolution(in, {300.0f, NAN}));
}

// Export sets the orientation to 1 and clears the link to the next directory, where EXIF keeps its
// thumbnail. Without a resolution to write, this happens in place and the block keeps its size.
TEST(Resolution, ExportExifDetachesThumbnailAndTurnsUpright) {
  Tiff t;
  t.entries = {{274, 3, 1, t.u16(6)}, {282, 5, 1, t.rational(72, 1)}, {283, 5, 1, t.rational(72, 1)}};
  t.next_ifd = 60;
  t.trailing = 40;
  const auto block = t.bytes();
  const auto out = codecs::export_exif(block, std::nullopt);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), block.size());
  const auto lay = *codecs::ifd0_entries(*out);
  // The link follows three entries of 12 bytes, hence first_entry + 36; zero means there is no
  // further directory.
  EXPECT_EQ(codecs::tiff_bytes::rd32(out->data() + lay.first_entry + 36, false), 0u);
  EXPECT_EQ(codecs::exif_orientation(*out), 1);
  const auto with_res = codecs::export_exif(block, Resolution{300.0f, 300.0f});
  expect_res(codecs::exif_resolution(*with_res), std::pair{300.0, 300.0}, "export with resolution");
  // This block is already upright, and no resolution is asked for, so export has nothing to change
  // and returns nothing.
  Tiff plain;
  plain.entries = {{274, 3, 1, plain.u16(1)}};
  EXPECT_FALSE(codecs::export_exif(plain.bytes(), std::nullopt));
}

TEST(Resolution, ExifColorSpaceTable) {
  // Appends an Exif directory by hand behind the built block so that the type of the pointer and
  // of the colour space entry can be chosen freely, including wrong ones.
  auto make = [](std::uint16_t ptr_type, std::uint16_t cs_type, std::uint32_t cs, bool big) {
    Tiff t;
    t.big_tiff = big;
    // IFD0 at 8 with one entry ends at 8 + 2 + 12 + 4 = 26; the Exif directory follows.
    t.entries = {{34665, ptr_type, 1, t.u32(26)}};
    auto b = t.bytes();
    // Writes the lowest n bytes of v, lowest first. In this byte order a SHORT put as 4 bytes has
    // its value in the first two, where a reader of the entry looks for it.
    auto put = [&](std::uint64_t v, int n) { for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i))); };
    put(2, 2);
    put(36864, 2); put(7, 2); put(4, 4); put(0x30323230, 4);
    put(40961, 2); put(cs_type, 2); put(1, 4); put(cs, 4);
    put(0, 4);
    return b;
  };
  // The pointer may be a LONG (4) or an IFD (13) but not a SHORT (3). The colour space may be a
  // LONG if it fits 16 bits: 65535 is returned, 70000 is refused. A BigTIFF block gives nothing.
  EXPECT_EQ(codecs::exif_color::exif_color_space(make(4, 3, 1, false)), 1);
  EXPECT_EQ(codecs::exif_color::exif_color_space(tiff_builder::with_exif_header(make(13, 4, 65535, false))), 65535);
  EXPECT_FALSE(codecs::exif_color::exif_color_space(make(4, 4, 70000, false)));
  EXPECT_FALSE(codecs::exif_color::exif_color_space(make(3, 3, 1, false)));
  EXPECT_FALSE(codecs::exif_color::exif_color_space(make(4, 3, 1, true)));
  auto cut = make(4, 3, 1, false);
  // Ten bytes take away the 4-byte link and the last 6 bytes of the colour space entry, its value
  // among them.
  cut.resize(cut.size() - 10);
  EXPECT_FALSE(codecs::exif_color::exif_color_space(cut));
}

// Damaged EXIF blocks (found by fuzzing; each a byte saying what follows, then the
// block): a resolution entry of count 2, values that overlap the directory. The resolution
// written into them reads back, through the writer's own step and through export_exif.
TEST(Resolution, WrittenIntoADamagedBlockReadsBack) {
  for (const char* name : {"exif_resolution_y_count2.meta", "exif_resolution_overlapping_values_small.meta",
                           "exif_resolution_value_over_directory.meta"}) {
    std::ifstream in(std::string(BREVANTO_CODECS_TEST_DATA) + "/" + name, std::ios::binary);
    const std::vector<std::uint8_t> meta(std::istreambuf_iterator<char>(in), {});
    ASSERT_GE(meta.size(), 2u) << name;
    // The leading byte is even for an EXIF block. It is not part of the block and has to be
    // dropped, or the TIFF offsets would be off by one.
    ASSERT_EQ(meta[0] % 2, 0) << name;
    const std::vector<std::uint8_t> block(meta.begin() + 1, meta.end());
    const codecs::Resolution want{300.0f, 150.0f};
    const auto out = codecs::exif_with_resolution(block, want);
    ASSERT_TRUE(out) << name;
    // Exact comparison is possible because 300 and 150 are whole numbers, which a float and a
    // fraction over 1 hold without rounding.
    EXPECT_EQ(codecs::exif_resolution(*out), want) << name;
    const auto exported = codecs::export_exif(block, want);
    ASSERT_TRUE(exported) << name;
    EXPECT_EQ(codecs::exif_resolution(*exported), want) << name;
  }
}

}  // namespace resolution_test
}  // namespace brevanto
