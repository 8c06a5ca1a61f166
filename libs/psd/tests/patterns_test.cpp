// Pattern records, .pat files and pattern blocks: fixtures from an independent Python
// writer read with the same planes psd-tools decodes, our own output read back by psd-tools,
// a round trip, the table of limits and layouts, the decoded-bytes budget a tiny file can
// not get past, and a deterministic mutation loop through the fuzz entry points.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "psd/patterns.hpp"

namespace brevanto::psd {
namespace patterns_test {

using namespace patterns;

const std::string kData = BREVANTO_PSD_TEST_DATA;

// Appends the low n bytes of v, most significant first: be(o, 0x0102, 4) gives 0, 0, 1, 2. Higher
// bytes are dropped silently, so n must be wide enough for the value. Signed values are cast to 32
// bits by the callers first, which keeps their two's complement pattern.
void be(Bytes& o, std::uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * (n - 1 - i))));
}

// One channel slot of a record. The depth is held twice because the layout stores it twice, and
// tests set the two apart to see which one counts. The rectangle and data are independent too, so
// a slot can claim more pixels than it carries.
struct Array {
  bool written = true;
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
  std::uint32_t depth32 = 8;
  std::uint16_t depth16 = 8;
  std::uint8_t compression = 0;
  Bytes data;
};

// One record laid out field by field; `arrays` are written as given (raw data).
Bytes record(std::uint32_t mode, std::int32_t w, std::int32_t h, const std::vector<Array>& arrays,
             std::uint32_t channels = 24, bool indexed_extra = false) {
  Bytes o;
  be(o, 1, 4);
  be(o, mode, 4);
  be(o, static_cast<std::uint32_t>(h), 2);
  be(o, static_cast<std::uint32_t>(w), 2);
  // The name is counted in 16-bit units including its terminator, hence 2 for "p" plus a zero. The
  // id that follows has a one-byte length and no terminator.
  be(o, 2, 4);
  be(o, 'p', 2);
  be(o, 0, 2);
  o.push_back(2);
  o.push_back('i'), o.push_back('d');
  // Only mode 2 carries a palette: 256 entries of 3 bytes. Some layouts put four more bytes after
  // it, and the reader has to accept both forms.
  if (mode == 2) {
    for (int i = 0; i < 768; ++i) o.push_back(static_cast<std::uint8_t>(i));
    if (indexed_extra) be(o, 0, 4);
  }
  // The list is built apart from the record because its byte length has to be written in front of
  // it.
  Bytes list;
  be(list, 0, 4), be(list, 0, 4), be(list, static_cast<std::uint32_t>(h), 4), be(list, static_cast<std::uint32_t>(w), 4);
  // The declared channel count is not tied to arrays.size(), so with the default of 24 a record
  // usually ends before all its declared slots have appeared.
  be(list, channels, 4);
  for (const Array& a : arrays) {
    if (!a.written) {
      // An unwritten slot is a single zero word, with no length or body after it.
      be(list, 0, 4);
      continue;
    }
    be(list, 1, 4);
    // The length covers what follows it: 4 bytes of depth, 16 of rectangle, 2 of second depth and
    // 1 of compression make 23, plus the data. A 2 x 2 channel at 8 bits therefore says 27.
    be(list, 23 + a.data.size(), 4);
    be(list, a.depth32, 4);
    for (std::int32_t v : {a.top, a.left, a.bottom, a.right}) be(list, static_cast<std::uint32_t>(v), 4);
    be(list, a.depth16, 2);
    list.push_back(a.compression);
    list.insert(list.end(), a.data.begin(), a.data.end());
  }
  be(o, 3, 4);
  be(o, list.size(), 4);
  o.insert(o.end(), list.begin(), list.end());
  return o;
}

// A raw channel covering the whole w x h pattern, each byte set to fill. Rows of 1-bit pixels
// round up to whole bytes, so 10 pixels take 2 bytes; at depth 16 a row takes 2 * w bytes.
Array full(std::int32_t w, std::int32_t h, std::uint8_t fill, std::uint16_t depth = 8) {
  Array a;
  a.bottom = h, a.right = w, a.depth32 = depth, a.depth16 = depth;
  const std::size_t row = depth == 1 ? (static_cast<std::size_t>(w) + 7) / 8 : static_cast<std::size_t>(w) * depth / 8;
  a.data.assign(row * static_cast<std::size_t>(h), fill);
  return a;
}

// The count is passed separately from the records so that a test can make the header disagree with
// the content.
Bytes pat(const std::vector<Bytes>& records, std::uint32_t count) {
  Bytes o{'8', 'B', 'P', 'T'};
  be(o, 1, 2);
  be(o, count, 4);
  for (const Bytes& r : records) o.insert(o.end(), r.begin(), r.end());
  return o;
}

Result<PsdPattern> one(const Bytes& rec) {
  auto r = parse_pat_file(pat({rec}, 1));
  if (!r) return std::unexpected(r.error());
  return r->at(0);
}

std::string outcome(const Bytes& rec) {
  auto r = one(rec);
  return r ? "ok" : r.error().message();
}

std::string hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (std::uint8_t v : b) s += d[v >> 4], s += d[v & 15];
  return s;
}

// The line psd_tools_patterns.py prints for a pattern.
std::string line_of(const PsdPattern& p) {
  // Fields and their order must match the script's output exactly, since whole lines are compared.
  // The alpha goes last, after the colour planes, and the palette is not part of the line.
  std::string s = std::to_string(p.mode) + " " + std::to_string(p.width) + " " + std::to_string(p.height) + " " +
                  std::to_string(p.depth) + " " + p.name + " " + p.id;
  for (const Bytes& plane : p.planes) s += " " + hex(plane);
  if (p.alpha) s += " " + hex(*p.alpha);
  return s;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // A final newline in the output adds no empty entry, so the result compares directly with one
  // line per pattern.
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

bool have_tools() { return testing::python_has("psd_tools"); }

Bytes write_fixture(const std::string& kind, const std::filesystem::path& out) {
  auto run = testing::python_oracle(kData + "/preset_fixtures.py", {kind, out.string()});
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. The caller carries on with whatever was read.
  EXPECT_EQ(run.status, 0);
  return testing::read_file_bytes<Bytes>(out);
}

TEST(PatFiles, FixturesReadAsPsdToolsDecodesThem) {
  if (!have_tools()) BREVANTO_TOOL_MISSING() << "python3-psd-tools is not installed";
  testing::TempDir dir;
  for (const std::string kind : {"pat", "block"}) {
    const auto path = dir.path / ("fixture." + kind);
    const Bytes bytes = write_fixture(kind, path);
    auto ours = kind == "pat" ? parse_pat_file(bytes) : parse_pattern_block(bytes);
    ASSERT_TRUE(ours) << ours.error().message();
    auto theirs = testing::python_oracle(kData + "/psd_tools_patterns.py", {kind, path.string()});
    ASSERT_EQ(theirs.status, 0);
    std::vector<std::string> mine;
    for (const PsdPattern& p : *ours) mine.push_back(line_of(p));
    EXPECT_EQ(mine, lines(theirs.out)) << kind;
    ASSERT_EQ(ours->size(), 3u);
    EXPECT_TRUE((*ours)[0].alpha.has_value());
    EXPECT_EQ((*ours)[2].depth, 16);
  }
}

TEST(PatFiles, WrittenFilesReadBackHereAndInPsdTools) {
  testing::TempDir dir;
  const Bytes bytes = write_fixture("pat", dir.path / "in.pat");
  auto first = parse_pat_file(bytes);
  ASSERT_TRUE(first);
  auto written = write_pat_file(*first);
  ASSERT_TRUE(written);
  auto again = parse_pat_file(*written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  auto block = write_pattern_block(*first);
  ASSERT_TRUE(block);
  // The block writer pads to a multiple of four, unlike the .pat layout, where records follow each
  // other directly.
  EXPECT_EQ(block->size() % 4, 0u);
  auto from_block = parse_pattern_block(*block);
  ASSERT_TRUE(from_block);
  EXPECT_EQ(*from_block, *first);
  // This check comes after the comparisons with our own reader, so those are made even where
  // psd_tools is absent.
  if (!have_tools()) BREVANTO_TOOL_MISSING() << "python3-psd-tools is not installed";
  for (const auto& [kind, data] : {std::pair{std::string("pat"), *written}, std::pair{std::string("block"), *block}}) {
    const auto path = dir.path / ("ours." + kind);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
    auto theirs = testing::python_oracle(kData + "/psd_tools_patterns.py", {kind, path.string()});
    ASSERT_EQ(theirs.status, 0) << kind;
    std::vector<std::string> mine;
    for (const PsdPattern& p : *first) mine.push_back(line_of(p));
    EXPECT_EQ(lines(theirs.out), mine) << kind;
  }
}

TEST(PatFiles, RecordWriting) {
  PsdPattern p;
  p.name = "abc";
  p.id = std::string(300, 'x');
  p.mode = 1, p.width = 2, p.height = 1, p.depth = 8;
  p.planes = {Bytes{1, 2}};
  Bytes out;
  ASSERT_TRUE(write_pattern(p, out));
  const Bytes name{0, 0, 0, 4, 0, 'a', 0, 'b', 0, 'c', 0, 0};
  // The name starts after 4 bytes of version, 4 of mode and 2 each of height and width, which is
  // 12. Its own 4 length bytes and 8 text bytes put the id's length byte at 24, where the
  // 300-character id shows up cut to 255.
  EXPECT_TRUE(std::equal(name.begin(), name.end(), out.begin() + 12));
  EXPECT_EQ(out[24], 255);
  p.width = 30001;
  Bytes big;
  EXPECT_EQ(write_pattern(p, big).error().message(), "limit exceeded: pattern size");
  // More than 24 planes: only 24 are written, and they read back as the mode's one plane.
  p.width = 2;
  p.planes.assign(30, Bytes{7, 7});
  auto file = write_pat_file(std::span<const PsdPattern>(&p, 1));
  ASSERT_TRUE(file);
  auto back = parse_pat_file(*file);
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)[0].planes, std::vector<Bytes>{Bytes({7, 7})});
  EXPECT_EQ((*back)[0].id, std::string(255, 'x'));
}

TEST(PatFiles, LimitsAndLayouts) {
  Array zip = full(2, 2, 1);
  zip.compression = 2;
  // The next three arrays settle which depth field matters: a second depth of 0 or 24 is accepted
  // while the first says 8, and 24 is refused once both say it.
  Array depth0 = full(2, 2, 1);
  depth0.depth16 = 0;
  Array depth24 = full(2, 2, 1);
  depth24.depth16 = 24;
  Array both24 = depth24;
  both24.depth32 = 24;
  Array outside = full(2, 2, 1);
  // The data stays at 4 bytes although a 3 x 2 rectangle needs 6, so the expected message also
  // shows that the rectangle is checked before the data size.
  outside.right = 3;
  Array small = full(1, 1, 9);
  small.top = 1, small.left = 1, small.bottom = 2, small.right = 2;
  Array short_raw = full(2, 2, 1);
  // Three bytes are left for a 2 x 2 channel that needs four.
  short_raw.data.pop_back();
  Array unwritten;
  unwritten.written = false;
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {record(1, 30000, 1, {full(30000, 1, 3)}), "ok"},
      {record(1, 30001, 1, {full(30001, 1, 3)}), "limit exceeded: pattern size"},
      {record(1, 0, 1, {}), "limit exceeded: pattern size"},
      {record(1, 2, 2, {full(2, 2, 1)}, 65), "limit exceeded: pattern channel count"},
      {record(3, 2, 2, {full(2, 2, 1), full(2, 2, 2)}), "invalid data: pattern has fewer channels than its colour mode"},
      {record(1, 2, 2, {zip}), "unsupported: compression method 2"},
      {record(1, 2, 2, {depth0}), "ok"},
      {record(1, 2, 2, {depth24}), "ok"},
      {record(1, 2, 2, {both24}), "invalid data: pattern depth 24"},
      {record(1, 2, 2, {outside}), "invalid data: pattern channel rectangle falls outside pattern rectangle"},
      {record(1, 2, 2, {short_raw}), "limit exceeded: pattern channel exceeds its input-derived size limit"},
      {record(1, 2, 2, {unwritten, small}), "ok"},
      {record(2, 2, 2, {full(2, 2, 5)}, 24, false), "ok"},
      {record(2, 2, 2, {full(2, 2, 5)}, 24, true), "ok"},
  };
  // The wanted text is streamed as well, so a failure names the case it came from.
  for (const auto& [rec, want] : cases) EXPECT_EQ(outcome(rec), want) << want;

  // Four arrays of an RGB pattern: three planes and an alpha; a fifth is dropped.
  auto four = one(record(3, 2, 1, {full(2, 1, 1), full(2, 1, 2), full(2, 1, 3), full(2, 1, 4), full(2, 1, 5)}));
  ASSERT_TRUE(four);
  EXPECT_EQ(four->planes.size(), 3u);
  EXPECT_EQ(four->alpha, Bytes({4, 4}));
  // An unwritten slot takes no channel's place; a small channel lands at its offset.
  auto placed = one(record(1, 2, 2, {unwritten, small}));
  ASSERT_TRUE(placed);
  // The pixel at row 1, column 1 of a plane 2 wide lands at index 1 * 2 + 1 = 3; the uncovered
  // pixels stay zero.
  EXPECT_EQ(placed->planes[0], Bytes({0, 0, 0, 9}));
  EXPECT_FALSE(placed->alpha);
  // 1-bit, 10 wide: only the top two bits of each row's second byte are kept.
  auto bits = one(record(0, 10, 2, {full(10, 2, 0xFF, 1)}));
  ASSERT_TRUE(bits);
  EXPECT_EQ(bits->planes[0], Bytes({0xFF, 0xC0, 0xFF, 0xC0}));
  auto indexed = one(record(2, 2, 2, {full(2, 2, 5)}, 24, true));
  ASSERT_TRUE(indexed);
  // The four extra bytes after the palette are skipped, not counted as colours.
  EXPECT_EQ(indexed->color_table->size(), 768u);
}

TEST(PatFiles, CountsAndBlockEnds) {
  EXPECT_EQ(parse_pat_file(pat({}, 0))->size(), 0u);
  const Bytes tiny = record(1, 1, 1, {full(1, 1, 7)});
  const std::size_t n = testing::scaled(200000, 200000);  // the cap is the point: always full size
  std::vector<Bytes> many(n, tiny);
  auto read = parse_pat_file(pat(many, static_cast<std::uint32_t>(n)));
  ASSERT_TRUE(read);
  // Records past the cap of 100000 are dropped and the file still reads successfully, rather than
  // being refused.
  EXPECT_EQ(read->size(), 100000u);
  // A zero length ends the block and the bytes after it are ignored. Three bytes, as in the next
  // check, are too few for a length and give an empty result, not an error.
  EXPECT_EQ(parse_pattern_block(Bytes{0, 0, 0, 0, 1, 2})->size(), 0u);
  EXPECT_EQ(parse_pattern_block(Bytes{1, 2, 3})->size(), 0u);
  Bytes block;
  be(block, tiny.size(), 4);
  block.insert(block.end(), tiny.begin(), tiny.end());
  // The length field holds the unpadded size and the padding follows the record. The tiny record
  // is 83 bytes, so one zero is added; the outer % 4 avoids adding four when the size is already
  // aligned.
  block.insert(block.end(), (4 - tiny.size() % 4) % 4, 0);
  // Three stray bytes at the end must not cost us the pattern already read.
  block.insert(block.end(), {1, 2, 3});
  EXPECT_EQ(parse_pattern_block(block)->size(), 1u);
  EXPECT_EQ(parse_pat_file(Bytes{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0}).error().message(),
            "invalid signature [56, 66, 80, 83], expected 8BPT");
}

// A file of a few hundred bytes naming 1 x 1 channels inside 30000 x 30000 patterns would
// have every one zero-padded to 900 MB planes; the budget refuses before allocating.
TEST(PatFiles, TinyChannelsInHugePatternsStayWithinTheBudget) {
  // A 1 x 1 rectangle lies inside any pattern, so these records pass the rectangle check and only
  // the budget stands in the way of the full-size planes.
  Array dot = full(1, 1, 1);
  const Bytes rec = record(1, 30000, 30000, {dot, dot, dot});
  const std::vector<Bytes> records(6, rec);
  const Bytes file = pat(records, 6);
  EXPECT_LT(file.size(), 1024u);
  auto r = parse_pat_file(file);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "limit exceeded: pattern planes exceed the decoded-bytes budget");
  // Entries past the colour plane and alpha are neither charged nor placed: two records of
  // a grey plane, an alpha and one more array charge 2 x 2 planes of 100 x 100.
  const Bytes small = record(1, 100, 100, {dot, dot, dot});
  Bytes block;
  for (int i = 0; i < 2; ++i) {
    be(block, small.size(), 4);
    block.insert(block.end(), small.begin(), small.end());
    block.insert(block.end(), (4 - small.size() % 4) % 4, 0);
  }
  // Two records times two planes times 10000 bytes is exactly 40000. The budget is spent in place,
  // so it ends at 0, and one byte less must make the second record fail.
  DecodeBudget enough{40000};
  ASSERT_TRUE(parse_pattern_block(block, enough));
  EXPECT_EQ(enough.left, 0u);
  DecodeBudget short_by_one{39999};
  EXPECT_EQ(parse_pattern_block(block, short_by_one).error().message(),
            "limit exceeded: pattern planes exceed the decoded-bytes budget");
}

TEST(PatFiles, MutatedFilesFailCleanly) {
  testing::TempDir dir;
  std::vector<Bytes> seeds = {pat({record(3, 3, 2, {full(3, 2, 1), full(3, 2, 2), full(3, 2, 3), full(3, 2, 4)})}, 1),
                              pat({record(0, 10, 2, {full(10, 2, 0xAA, 1)}), record(2, 2, 2, {full(2, 2, 1)})}, 2)};
  if (auto w = write_pat_file(*parse_pat_file(seeds[0]))) seeds.push_back(*w);
  // The seed is fixed, so each run makes the same edits and a failing round can be repeated.
  std::mt19937_64 rng(0x9a77e5);
  const std::size_t rounds = testing::scaled(20000, 300);
  for (std::size_t i = 0; i < rounds; ++i) {
    Bytes b = seeds[i % seeds.size()];
    // One to four edits per round. The emptiness test matters because a truncation at offset 0
    // leaves nothing, and the next rng() % b.size() would divide by zero.
    for (int e = 0, edits = 1 + static_cast<int>(rng() % 4); e < edits && !b.empty(); ++e) {
      const std::size_t at = rng() % b.size();
      switch (rng() % 4) {
        case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: b[at] = (rng() & 1) ? 0xFF : 0x00; break;
        case 2: b.resize(at); break;
        default: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
      }
    }
    // Either outcome is accepted here; a refusal only has to carry a message. Beyond that, the
    // loop checks that the readers get through damaged input without crashing.
    if (auto got = parse_pat_file(b); !got) {
      EXPECT_FALSE(got.error().message().empty());
    }
    // Skipping the 4 signature bytes and 2 version bytes makes the block reader take the record
    // count as its first length. The offset is clamped because subspan past the end is undefined,
    // and truncation can leave fewer than 6 bytes.
    const std::span<const std::uint8_t> tail = std::span<const std::uint8_t>(b).subspan(std::min<std::size_t>(6, b.size()));
    if (auto got = parse_pattern_block(tail); !got) {
      EXPECT_FALSE(got.error().message().empty());
    }
  }
}

}  // namespace patterns_test
}  // namespace brevanto::psd
