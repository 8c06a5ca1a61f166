// The brush-preset store's tip files, file names, records and folder back end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "engine/preset_store/backend.hpp"
#include "engine/preset_store/files.hpp"
#include "engine/preset_store/tip.hpp"

namespace brevanto::preset_store {
namespace {

// Makes repeatable noise: the same arguments give the same tile. With `eight` set every sample is
// a multiple of 257, the form that fits 8-bit storage without loss.
tile::GrayTile make_tile(std::uint32_t w, std::uint32_t h, std::uint32_t seed, bool eight) {
  tile::GrayTile t{w, h, std::vector<std::uint16_t>(std::size_t{w} * h)};
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& v : t.data) {
    // The arithmetic relies on unsigned overflow wrapping around at 32 bits.
    x = x * 1664525u + 1013904223u;
    // The upper bits of the state are used. Multiplying a byte by 257 repeats it in both halves:
    // 0x12 becomes 0x1212.
    v = eight ? static_cast<std::uint16_t>((x >> 24) * 257) : static_cast<std::uint16_t>(x >> 16);
  }
  return t;
}

// Builds the 15 bytes in front of the compressed samples: six of magic, one of depth, then width
// and height. Nothing is checked, so bad depths and sizes can be made.
std::vector<std::uint8_t> header(std::uint8_t depth, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> b = {'Q', 'V', 'T', 'I', 'P', '1', depth};
  // Each side is written lowest byte first, so 97 becomes 61 00 00 00 in hex.
  for (std::uint32_t v : {w, h})
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

// `raw_bytes` is independent of the size given in the header, so a test can make streams that are
// too long or too short for it. `cut` keeps the first half of the compressed stream.
std::vector<std::uint8_t> with_stream(std::vector<std::uint8_t> head, std::size_t raw_bytes, bool cut = false) {
  std::vector<std::uint8_t> raw(raw_bytes, 7);
  // `n` is used both ways: it goes into `compress2` as the room available and comes back as the
  // length written, which the resize below depends on.
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> z(n);
  compress2(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 1);
  z.resize(cut ? n / 2 : n);
  head.insert(head.end(), z.begin(), z.end());
  return head;
}

TEST(PresetTip, DepthFollowsTheSamplesAndRoundTrips) {
  // Every sample is a multiple of 257 (65535 is 255 * 257, 514 is 2 * 257), so one byte per sample
  // is enough and depth 8 is expected.
  tile::GrayTile bw{3, 2, {0, 65535, 0, 65535, 257, 514}};
  auto eight = encode_tip(bw);
  ASSERT_GE(eight.size(), 15u);
  EXPECT_EQ(eight[6], 8);
  EXPECT_EQ(decode_tip_max(eight, 16384).value(), bw);
  tile::GrayTile one = bw;
  // A single sample that is not a multiple of 257 moves the whole tile to depth 16; rounding it
  // would break the round trip.
  one.data[2] = 1;
  auto sixteen = encode_tip(one);
  EXPECT_EQ(sixteen[6], 16);
  EXPECT_EQ(decode_tip_max(sixteen, 16384).value(), one);
  // A preview made by the brush engine holds only multiples of 257.
  EXPECT_EQ(encode_tip(make_tile(300, 200, 3, false).preview(96))[6], 8);
  // The hash does not depend on the depth; swapping the sides of a non-square tile does.
  tile::GrayTile swapped{2, 3, bw.data};
  // Both tiles have the same six samples in the same order, so only the sides that go into the
  // hash can make the difference.
  EXPECT_NE(tip_hash(bw), tip_hash(swapped));
  EXPECT_EQ(tip_hash(bw).size(), 32u);
}

// Encoding never has to fail for an empty tile; the refusal is left to decoding, which rejects a
// zero side.
TEST(PresetTip, EmptyTileEncodesAndIsRefused) {
  auto bytes = encode_tip(tile::GrayTile{});
  // Even no samples at all give a zlib stream of a few bytes, so the result is longer than its
  // header.
  ASSERT_GT(bytes.size(), 15u);
  EXPECT_EQ(bytes[6], 8);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 15), header(8, 0, 0));
  EXPECT_EQ(decode_tip_max(bytes, 16384).error(), "bad tip size 0\u00d70");
}

// Where several things are wrong, the expected text shows which check comes first: header length,
// magic, sides, and the stream last.
TEST(PresetTip, DecodeChecksInOrder) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint32_t max_side;
    std::string error;  // empty: decodes
  };
  std::vector<std::uint8_t> bad_magic = header(8, 1, 1);
  bad_magic[0] = 'X';
  // The stream is complete and matches the header, and the bytes added after its end are ignored,
  // so this one decodes.
  std::vector<std::uint8_t> garbage_after = with_stream(header(8, 2, 2), 4);
  garbage_after.insert(garbage_after.end(), {1, 2, 3, 4, 5});
  // Decoding stops one byte past the expected count, so 100 bytes for a 2 by 2 tile are reported
  // as 5, and at depth 16 as 9 instead of 8. The area limit is 16384 * 4096 = 67108864 samples:
  // that case gets as far as its empty stream, while one more row is too large.
  const Case cases[] = {
      {std::vector<std::uint8_t>(14, 'Q'), 96, "truncated tip header"},
      {bad_magic, 96, "not a Brevanto tip"},
      {with_stream(header(8, 96, 96), 96 * 96), 96, ""},
      {header(8, 97, 1), 96, "bad tip size 97\u00d71"},
      {header(3, 97, 0), 96, "bad tip size 97\u00d70"},  // size before depth
      {with_stream(header(8, 16384, 4096), 0), 16384, "tip data has 0 bytes, expected 67108864"},
      {header(8, 16384, 4097), 16384, "tip too large (16384\u00d74097)"},
      {header(7, 2, 2), 96, "unsupported tip depth 7"},
      {with_stream(header(8, 2, 2), 100), 96, "tip data has 5 bytes, expected 4"},
      {with_stream(header(16, 2, 2), 4000, true), 96, "tip data has 9 bytes, expected 8"},
      {with_stream(header(8, 40, 40), 1600, true), 96, ""},  // set below: the shorter count
      {garbage_after, 96, ""},
  };
  for (const Case& c : cases) {
    auto r = decode_tip_max(c.bytes, c.max_side);
    // The case is found by its position, so adding or removing a case before it means changing
    // this index. It must fail although its error text is empty: how many bytes half a stream
    // yields depends on zlib, so just the text around the number is checked.
    if (&c == &cases[10]) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with("tip data has ")) << r.error();
      EXPECT_TRUE(r.error().ends_with(" bytes, expected 1600")) << r.error();
      continue;
    }
    if (c.error.empty()) EXPECT_TRUE(r) << r.error();
    else EXPECT_EQ(r ? std::string("decoded") : r.error(), c.error);
  }
  // Data that zlib itself rejects is reported with the "tip data: " prefix, unlike a stream that
  // merely has the wrong length.
  std::vector<std::uint8_t> broken = header(8, 2, 2);
  broken.insert(broken.end(), {0x78, 0x01, 0xff, 0xff, 0xff});
  auto r = decode_tip_max(broken, 96);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("tip data: ")) << r.error();
}

// Python's zlib reads our streams; the hash is b3sum of the byte layout built in Python.
TEST(PresetTip, PythonAndB3sumOracles) {
  if (::access("/usr/bin/b3sum", X_OK) != 0) BREVANTO_TOOL_MISSING() << "b3sum is needed";
  const auto dir = brevanto::testing::process_temp_dir() / "tip_oracle";
  std::filesystem::create_directories(dir);
  for (const bool eight : {true, false}) {
    // The sides differ, so swapping width and height anywhere would show. 37 * 11 gives the 407
    // samples expected in the script's output.
    const tile::GrayTile t = make_tile(37, 11, eight ? 5 : 6, eight);
    const auto bytes = encode_tip(t);
    const auto file = dir / (eight ? "t8.qvtip" : "t16.qvtip");
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before Python opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto layout = dir / "layout.bin";
    // The script decodes the tip on its own and writes the layout to be hashed: both sides as
    // 32-bit numbers, then every sample as 16 bits. Depth 8 is widened first, which is why the
    // hash does not depend on the stored depth.
    auto py = brevanto::testing::python_code_oracle(R"PY(
import sys, zlib, struct
data = open(sys.argv[1], 'rb').read()
depth = data[6]
w, h = struct.unpack('<II', data[7:15])
raw = zlib.decompress(data[15:])
if depth == 8:
    samples = [b * 257 for b in raw]
else:
    samples = list(struct.unpack('<%dH' % (w * h), raw))
open(sys.argv[2], 'wb').write(struct.pack('<II', w, h) + struct.pack('<%dH' % len(samples), *samples))
print(depth, w, h, len(samples), sum(samples))
)PY", {file.string(), layout.string()});
    ASSERT_EQ(py.status, 0);
    std::uint64_t sum = 0;
    for (auto v : t.data) sum += v;
    // The sum of the samples stands in for comparing each one: it shows that the values were
    // restored, widening included.
    EXPECT_EQ(py.out, std::to_string(eight ? 8 : 16) + " 37 11 407 " + std::to_string(sum) + "\n");
    auto b3 = brevanto::testing::run_tool({"/usr/bin/b3sum", "--no-names", layout.string()});
    ASSERT_EQ(b3.status, 0);
    // b3sum prints 64 hex digits; the store's hash is the first 32 of them.
    EXPECT_EQ(b3.out.substr(0, 32), tip_hash(t));
  }
}

TEST(PresetStoreNames, ValidName) {
  // "tips/" is the one folder allowed, and just once. A leading dot is refused in either place, as
  // are spaces, parentheses and letters outside ASCII. The limit of 128 characters applies to the
  // part after "tips/", so such a name may be 133 long in total.
  const std::pair<std::string, bool> cases[] = {
      {"tips/0123456789abcdef0123456789abcdef.qvtip", true},
      {"tips/", false},
      {".hidden", false},
      {"tips/.x", false},
      {"a/b", false},
      {"tips/tips/x", false},
      {"caf\u00e9.qvbrushes", false},
      {"notes (1).txt", false},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"tips/" + std::string(128, 'b'), true},
      {"../x", false},
      {"", false},
      {"index.json", true},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(valid_name(name), ok) << name;
}

TEST(PresetStoreNames, GroupFileName) {
  // Outer spaces are trimmed and inner ones kept. Other characters that are not allowed become one
  // underscore each, also when they take two bytes in UTF-8. A blank name gets a fixed word
  // instead.
  const std::pair<std::string, std::string> prefixes[] = {
      {"", "Ungrouped-"},
      {"   ", "Ungrouped-"},
      {"  Inks.dry  ", "Inks_dry-"},
      {"Pinceaux \u00e0 sec", "Pinceaux _ sec-"},
      {"a/b", "a_b-"},
  };
  for (const auto& [name, prefix] : prefixes) {
    const std::string f = group_file_name(name);
    EXPECT_TRUE(f.starts_with(prefix)) << name << " -> " << f;
    EXPECT_TRUE(f.ends_with(".qvbrushes"));
    // After the prefix come 8 characters of hash and the 10 of ".qvbrushes".
    EXPECT_EQ(f.size(), prefix.size() + 8 + 10) << f;
    EXPECT_TRUE(valid_name(f));
  }
  // Both have the same prefix, so the difference comes from the hash, which is taken before
  // trimming.
  EXPECT_NE(group_file_name(""), group_file_name("   "));
  // The 48-character cut, then the hash of the whole name.
  const std::string long_a = std::string(48, 'x') + "A", long_b = std::string(48, 'x') + "B";
  EXPECT_TRUE(group_file_name(long_a).starts_with(std::string(48, 'x') + "-"));
  EXPECT_NE(group_file_name(long_a), group_file_name(long_b));
  // These bytes are not valid UTF-8, and the name must still stay within the longest form: 48 + 1
  // + 8 + 10 = 67.
  EXPECT_EQ(group_file_name(std::string(200, '\xc3') ).size() <= 67, true);
  std::string wide;
  for (int i = 0; i < 60; ++i) wide += "\u00e9";
  // The cut counts characters and not bytes: 60 two-byte letters give 48 underscores, where a cut
  // at 48 bytes would give 24.
  EXPECT_EQ(group_file_name(wide), std::string(48, '_') + group_file_name(wide).substr(48));
  EXPECT_EQ(group_file_name(wide).size(), 67u);
}

TEST(PresetStoreRecords, ReadRules) {
  // Makes a view and no copy. A temporary string passed in lives until the end of the full
  // expression, long enough for the reading call around it.
  auto bytes = [](std::string_view s) { return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
  // Every member of the index may be left out and then has its default value.
  auto idx = read_index(bytes("{}"));
  ASSERT_TRUE(idx);
  EXPECT_EQ(*idx, IndexFile{});
  const std::string group = R"({"format":"brevanto-brush-group","version":1,"group":"G","presets":[{"name":"a","brush":{}}]})";
  // The tips are missing both in the group and in its preset; both are read as empty.
  auto g = read_group_file(bytes(group));
  ASSERT_TRUE(g) << g.error().message();
  EXPECT_TRUE(g->tips.empty());
  EXPECT_EQ(g->presets.at(0).tips, TipRefs{});
  // The member "presets" appears twice. Such a record is refused instead of letting one of them
  // win.
  EXPECT_FALSE(read_group_file(bytes(R"({"format":"brevanto-brush-group","version":1,"group":"","presets":[],"presets":[]})")));
  // The first record is complete, but anything after it makes the whole file invalid.
  EXPECT_FALSE(read_group_file(bytes(group + " {}")));
  auto wrong = read_group_file(bytes("[1]"));
  ASSERT_FALSE(wrong);
  auto not_record = read_index(bytes("5"));
  ASSERT_FALSE(not_record);
  // The message names the record type that was expected, which tells a reader of the warning what
  // the file should have held.
  EXPECT_NE(not_record.error().message().find("struct IndexFile"), std::string::npos) << not_record.error().message();
  // Written forms: the group compact with its members in order, the index indented.
  GroupFile out{std::string(kGroupFormat), 1, "G", {StoredPreset{"a", {}, {}, {}}}, {}};
  const std::string text = write_group_file(out);
  // Neither name contains a space, so any space found would come from the formatting.
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_TRUE(text.starts_with(R"({"format":"brevanto-brush-group","version":1,"group":"G","presets":[{"name":"a","brush":)"));
  // The "tips" seen here belongs to the preset, as the closing brackets show. The group's own
  // empty tips are left out, while a preset's are written even when empty.
  EXPECT_TRUE(text.ends_with(R"(,"tips":{}}]})")) << text;
  // Empty lists are written out here, and the text has no line break at its end.
  EXPECT_EQ(write_index(IndexFile{1, {"g"}, {}, {}}),
            "{\n  \"version\": 1,\n  \"groups\": [\n    \"g\"\n  ],\n  \"hiddenBuiltins\": [],\n  \"order\": []\n}");
}

// ---- The folder back end ------------------------------------------------------------------

TEST(PresetDirBackend, ListsRegularFilesWithValidNames) {
  brevanto::testing::TempDir dir;
  DirBackend missing(dir.path / "none");
  // A folder that does not exist is an empty store, not an error, so a first start needs no
  // preparation.
  EXPECT_EQ(missing.list().value(), Listing{});
  const auto root = dir.path / "Presets";
  std::filesystem::create_directories(root / "sub");
  std::ofstream(root / "a.qvbrushes") << "abc";
  std::ofstream(root / ".index.json") << "x";
  std::ofstream(root / "notes (1).txt") << "x";
  std::ofstream(root / std::string(129, 'n')) << "x";
  std::filesystem::create_symlink(root / "a.qvbrushes", root / "b.qvbrushes");
  DirBackend be(root);
  // Of all the entries just one is left: the subfolder, the leading dot, the space, the
  // 129-character name and the link are each skipped.
  EXPECT_EQ(be.list().value(), (Listing{{"a.qvbrushes", 3}}));  // no tips folder yet
  std::filesystem::create_directories(root / "tips");
  std::ofstream(root / "tips" / "0123.qvtip") << "12345";
  auto l = be.list().value();
  // A directory is read in no particular order, so the entries are sorted before comparing.
  std::sort(l.begin(), l.end(), [](auto& a, auto& b) { return a.name < b.name; });
  EXPECT_EQ(l, (Listing{{"a.qvbrushes", 3}, {"tips/0123.qvtip", 5}}));
  // A link is not listed, but reading it reads the file it points to.
  auto linked = be.read("b.qvbrushes", 100);
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->size(), 3u);
  // A named pipe is refused without waiting for a writer.
  ASSERT_EQ(::mkfifo((root / "pipe.json").c_str(), 0600), 0);
  auto pipe = be.read("pipe.json", 100);
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), "pipe.json: not a regular file");
}

TEST(PresetDirBackend, ReadLimitsAndNames) {
  brevanto::testing::TempDir dir;
  DirBackend be(dir.path);
  std::ofstream(dir.path / "f.json") << std::string(10, 'x');
  // The limit is inclusive: 10 bytes pass with a limit of 10 and are refused with 9.
  EXPECT_EQ(be.read("f.json", 10).value().size(), 10u);
  EXPECT_EQ(be.read("f.json", 9).error(), "f.json: larger than 9 bytes");
  EXPECT_EQ(be.read("actions.json", 10).error(), "actions.json: not found");
  // All three calls refuse these names with the same text. "../x" would otherwise lead out of the
  // store's folder.
  for (const char* bad : {"../x", "a/b", ".x"}) {
    EXPECT_EQ(be.read(bad, 1).error(), "invalid store file name `" + std::string(bad) + "`");
    EXPECT_EQ(be.write(bad, {}).error(), "invalid store file name `" + std::string(bad) + "`");
    EXPECT_EQ(be.remove(bad).error(), "invalid store file name `" + std::string(bad) + "`");
  }
}

// The read stops after limit + 1 bytes, however long the file is: strace sums what the
// reads of the file's descriptor returned.
TEST(PresetDirBackend, ReadStopsAfterLimitPlusOne) {
  if (::access("/usr/bin/strace", X_OK) != 0) BREVANTO_TOOL_MISSING() << "strace is needed";
  const auto tool = brevanto::testing::tool_beside_tests("brevanto_preset_store_tool");
  if (!tool) BREVANTO_TOOL_MISSING() << "the store tool is not built";
  brevanto::testing::TempDir dir;
  // The file has 1048576 bytes, far more than the limit of 1000, so reading it whole would be
  // plain in the sum.
  std::ofstream(dir.path / "big.json") << std::string(1 << 20, 'x');
  const auto trace = dir.path / "trace.txt";
  // The leak checker of a sanitizer build cannot run under ptrace.
  brevanto::testing::ToolSetup setup;
  setup.env = std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0"};
  auto run = brevanto::testing::run_tool({"/usr/bin/strace", "-o", trace.string(), "-e", "trace=openat,read",
                                          tool->string(), "read", dir.path.string(), "big.json", "1000"},
                                         setup);
  // The tool ends with status 0 even when the store refuses the read; the refusal is in its
  // output.
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "big.json: larger than 1000 bytes\n");
  std::ifstream in(trace);
  std::string line, fd;
  std::uint64_t total = 0;
  while (std::getline(in, line)) {
    // The last " = " is the one before the result. The text of a read's data comes earlier in the
    // line and could contain the same characters.
    const auto eq = line.rfind(" = ");
    if (eq == std::string::npos) continue;
    // Reads are counted only once the file's own descriptor is known, so what the program loader
    // read at the start is left out.
    if (line.starts_with("openat(") && line.find("/big.json\"") != std::string::npos) fd = line.substr(eq + 3);
    else if (!fd.empty() && line.starts_with("read(" + fd + ",")) total += std::stoull(line.substr(eq + 3));
  }
  ASSERT_FALSE(fd.empty());
  // The one extra byte is what tells a file that is too large from one of exactly 1000 bytes.
  EXPECT_EQ(total, 1001u);
}

TEST(PresetDirBackend, WriteCreatesFoldersAndReplacesAtomically) {
  brevanto::testing::TempDir dir;
  const auto root = dir.path / "Presets";
  DirBackend be(root);
  const std::string name = "tips/0123456789abcdef0123456789abcdef.qvtip";
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  // Neither "Presets" nor "tips" exists yet; the write has to create both.
  ASSERT_TRUE(be.write(name, bytes));
  EXPECT_EQ(be.read(name, 10).value(), bytes);
  ASSERT_TRUE(be.write(name, std::vector<std::uint8_t>{4}));
  EXPECT_EQ(be.read(name, 10).value(), std::vector<std::uint8_t>{4});
  EXPECT_TRUE(be.remove(name));
  EXPECT_TRUE(be.remove(name));  // already gone
  // Nothing but the written files is left behind.
  std::size_t entries = 0;
  // Just regular files count, so empty folders may stay, but a leftover temporary file would be
  // found.
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 0u);
  // A link planted at a store name is not written through.
  std::ofstream(dir.path / "outside") << "keep";
  std::filesystem::create_symlink(dir.path / "outside", root / "index.json");
  EXPECT_FALSE(be.write("index.json", bytes));
  std::ifstream in(dir.path / "outside");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
  // A rename never replaces an existing file.
  ASSERT_TRUE(be.write("a.json", bytes));
  ASSERT_TRUE(be.write("b.json", std::vector<std::uint8_t>{9}));
  EXPECT_FALSE(be.rename("a.json", "b.json"));
  EXPECT_EQ(be.read("b.json", 10).value(), std::vector<std::uint8_t>{9});
  // The target name is free now, so the same source can be renamed after the refusal above left it
  // in place.
  ASSERT_TRUE(be.rename("a.json", "c.json"));
  EXPECT_EQ(be.read("c.json", 10).value(), bytes);
}

// Every write is a temporary file, a sync and a rename over the target (strace).
TEST(PresetDirBackend, StraceShowsTemporarySyncRename) {
  if (::access("/usr/bin/strace", X_OK) != 0) BREVANTO_TOOL_MISSING() << "strace is needed";
  const auto tool = brevanto::testing::tool_beside_tests("brevanto_preset_store_tool");
  if (!tool) BREVANTO_TOOL_MISSING() << "the store tool is not built";
  brevanto::testing::TempDir dir;
  const auto trace = dir.path / "trace.txt";
  brevanto::testing::ToolSetup setup;
  setup.env = std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0"};
  // With -f the trace follows threads and child processes and puts a process number before each
  // line, so the lines below are searched and not matched from their start.
  auto run = brevanto::testing::run_tool({"/usr/bin/strace", "-f", "-o", trace.string(), "-e",
                                          "trace=openat,fsync,fdatasync,rename,renameat,renameat2,unlinkat,write",
                                          tool->string(), "write", (dir.path / "Presets").string(), "index.json", "hello"},
                                         setup);
  ASSERT_EQ(run.status, 0) << run.out;
  std::ifstream in(trace);
  std::string line, lines;
  // The positions are line numbers in the trace, counted from 1, and -1 means not seen. Comparing
  // them gives the order of the calls.
  int temp_open = -1, sync = -1, rename = -1, n = 0, direct = 0;
  while (std::getline(in, line)) {
    ++n;
    // The first opening of the temporary file and the first fsync after it are kept, while for the
    // rename below the last match counts.
    if (line.find("openat(") != std::string::npos && line.find(".qvsave.tmp") != std::string::npos && temp_open < 0) temp_open = n;
    if (line.find("fsync(") != std::string::npos && temp_open > 0 && sync < 0) sync = n;
    if (line.find("rename") != std::string::npos && line.find("index.json\"") != std::string::npos) rename = n;
    // Counts openings of the target itself for writing. One would mean that a crash halfway could
    // leave a damaged index.
    if (line.find("openat(") != std::string::npos && line.find("/index.json\"") != std::string::npos &&
        line.find("O_WRONLY") != std::string::npos)
      ++direct;
  }
  EXPECT_GT(temp_open, 0);
  EXPECT_GT(sync, temp_open);
  EXPECT_GT(rename, sync);
  EXPECT_EQ(direct, 0);
}

}  // namespace
}  // namespace brevanto::preset_store
