#include "format/zip/zip.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "format/format_error.hpp"
#include "format/tests/zip_test_util.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto::zip {
namespace zip_test {

using testing::TempDir;

using namespace zip_test_util;
using Kind = FormatError::Kind;
namespace fs = std::filesystem;

constexpr std::uint64_t kNoMax = std::numeric_limits<std::uint64_t>::max();

Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

Bytes from_hex(std::string_view hex) {
  Bytes out;
  int hi = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else continue;  // spaces and separators
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  return out;
}

std::string to_hex(const Bytes& b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t v : b) {
    s += kDigits[v >> 4];
    s += kDigits[v & 15];
  }
  return s;
}

Bytes finish(ZipWriter&& w) {
  auto out = std::move(w).finish();
  EXPECT_TRUE(out.has_value());
  return out ? *out : Bytes{};
}

// ---- Tools run as oracles ---------------------------------------------------------------

constexpr const char* kUnzip = "/usr/bin/unzip";
constexpr const char* kZip = "/usr/bin/zip";
constexpr const char* kPython = "/usr/bin/python3";

bool have(const char* tool) { return access(tool, X_OK) == 0; }

void write_file(const fs::path& p, const Bytes& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

using testing::ToolRun;

// Runs `tool` with `args` in `cwd`, standard input from `input`, and collects standard
// output and error together.
ToolRun run_tool(const char* tool, const std::vector<std::string>& args, const fs::path& cwd,
                 const fs::path& input = "/dev/null") {
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::run_tool(
      argv, {.cwd = cwd, .input = input, .errors = testing::ToolErrors::WithOutput});
}

// Lists an archive through Python's zipfile: whether every CRC checks, the comment length,
// then one line per entry with the header fields and the data as Python reads them.
constexpr const char* kPyList = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print('bad', z.testzip())
    print('comment', len(z.comment))
    for i in z.infolist():
        d = z.read(i)
        print(i.filename.encode('utf-8').hex(), i.flag_bits, i.compress_type, i.create_system,
              i.create_version, i.extract_version, '-'.join(map(str, i.date_time)), i.file_size,
              i.compress_size, '%08x' % i.CRC, len(i.extra), len(i.comment), i.internal_attr,
              i.external_attr, d.hex())
)";

// Writes the files named on the command line into an archive with Python's zipfile: odd
// entries deflated, even ones stored; "stream" writes through an unseekable file, so that
// every entry gets a data descriptor; "comment" adds a 65,535-byte archive comment.
constexpr const char* kPyWrite = R"(import os, sys, zipfile
out, mode, files = sys.argv[1], sys.argv[2], sys.argv[3:]
class Unseekable:
    def __init__(self, f): self.f, self.n = f, 0
    def write(self, b): self.f.write(b); self.n += len(b); return len(b)
    def tell(self): return self.n
    def flush(self): self.f.flush()
with open(out, 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw) if mode == 'stream' else raw, 'w') as z:
        for k, path in enumerate(files):
            info = zipfile.ZipInfo(path)
            info.compress_type = zipfile.ZIP_DEFLATED if k % 2 else zipfile.ZIP_STORED
            with open(path, 'rb') as f, z.open(info, 'w') as w:
                w.write(f.read())
        if mode == 'comment':
            z.comment = b'#' * 65535
)";

// ---- CRC-32 -------------------------------------------------------------------------------

TEST(ZipCrcTest, KnownValues) {
  // The CRC-32 check value and other published vectors of the ZIP/PNG CRC.
  const std::pair<std::string_view, std::uint32_t> rows[] = {
      {"", 0x00000000},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const auto& [text, want] : rows) EXPECT_EQ(crc32(to_bytes(text)), want) << text;
  const Bytes zeros(32, 0);
  EXPECT_EQ(crc32(zeros), 0x190A55ADu);
}

// ---- Writer ---------------------------------------------------------------------------

// Every byte of a two-entry archive, laid out by hand from the ZIP format: version 20,
// the UTF-8 flag, stored, time 0, date 1980-01-01, CRC and sizes, no extra fields.
TEST(ZipWriterTest, WritesTheFixedHeaderBytes) {
  ZipWriter w;
  ASSERT_TRUE(w.add("a.txt", to_bytes("123456789")));
  ASSERT_TRUE(w.add("d/", {}));
  const Bytes want = from_hex(
      // local header of "a.txt" at 0
      "504b0304 1400 0008 0000 0000 2100 2639f4cb 09000000 09000000 0500 0000"
      "612e747874 313233343536373839"
      // local header of "d/" at 44
      "504b0304 1400 0008 0000 0000 2100 00000000 00000000 00000000 0200 0000 642f"
      // central record of "a.txt" at 76
      "504b0102 1400 1400 0008 0000 0000 2100 2639f4cb 09000000 09000000 0500 0000 0000"
      "0000 0000 00000000 00000000 612e747874"
      // central record of "d/" at 127, its local header at 44
      "504b0102 1400 1400 0008 0000 0000 2100 00000000 00000000 00000000 0200 0000 0000"
      "0000 0000 00000000 2c000000 642f"
      // end record: 2 entries, a 99-byte directory at 76
      "504b0506 0000 0000 0200 0200 63000000 4c000000 0000");
  EXPECT_EQ(to_hex(finish(std::move(w))), to_hex(want));
}

TEST(ZipWriterTest, EmptyArchiveIsOneEndRecordAndOpens) {
  const Bytes out = finish(ZipWriter{});
  EXPECT_EQ(to_hex(out), "504b0506" + std::string(36, '0'));
  auto r = ZipReader::create(out);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->entries().empty());
}

TEST(ZipWriterTest, RoundTripKeepsEveryEntryInOrder) {
  const std::vector<std::pair<std::string, Bytes>> items = {
      {"manifest.json", to_bytes(R"({"version":1})")},
      {"empty", {}},
      {"tiles/ab/abcdef", random_bytes(100000, 7)},
      {"every byte", [] {
         Bytes b(256);
         for (int i = 0; i < 256; ++i) b[i] = static_cast<std::uint8_t>(i);
         return b;
       }()},
      {"\xC3\xBC/\xC3\xB1.txt", to_bytes("utf-8 name")},
      {"empty", to_bytes("second of the same name")},
  };
  ZipWriter w;
  for (const auto& [name, data] : items) ASSERT_TRUE(w.add(name, data));
  EXPECT_EQ(w.count(), items.size());
  const Bytes archive = finish(std::move(w));
  auto r = ZipReader::create(archive);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->entries().size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Entry& e = r->entries()[i];
    EXPECT_EQ(e.name, items[i].first);
    EXPECT_EQ(e.method, 0);
    EXPECT_EQ(e.size, items[i].second.size());
    EXPECT_EQ(e.compressed_size, items[i].second.size());
    EXPECT_EQ(e.crc, zlib_crc(items[i].second));
    auto data = r->read(e, e.size);
    ASSERT_TRUE(data) << data.error().message();
    EXPECT_EQ(*data, items[i].second) << e.name;
  }
  // The first of two equal names wins.
  auto first = r->read_by_name("empty", kNoMax);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->empty());
  EXPECT_EQ(r->find("empty"), &r->entries()[1]);
}

// The route a large save takes (room reserved up front, which makes the system provide
// its memory ahead of the copies, and checksums computed beforehand) gives the very bytes
// of entries added one by one into a writer that grows as it goes.
TEST(ZipWriterTest, ReservedRoomAndKnownChecksumsGiveTheSameArchive) {
  std::vector<std::pair<std::string, Bytes>> items = {{"manifest.json", to_bytes("{}")},
                                                      {"empty", {}}};
  // Past the size from which the reserved room is made ready in pieces (4 x 8 MiB).
  for (std::uint32_t i = 0; i < 9; ++i)
    items.emplace_back("tiles/" + std::to_string(i), random_bytes((4u << 20) + i * 977, i + 1));
  ZipWriter plain;
  for (const auto& [name, data] : items) ASSERT_TRUE(plain.add(name, data));
  const Bytes want = finish(std::move(plain));

  ZipWriter reserved;
  std::uint64_t names = 0, data = 0;
  for (const auto& [name, bytes] : items) {
    names += name.size();
    data += bytes.size();
  }
  reserved.reserve(items.size(), names, data);
  for (const auto& [name, bytes] : items)
    ASSERT_TRUE(reserved.add_with_crc(name, bytes, zlib_crc(bytes)));
  EXPECT_EQ(finish(std::move(reserved)), want);
}

// add_with_crc refuses what add refuses, in the same order, and changes nothing then.
TEST(ZipWriterTest, AddWithCrcRefusesAsAddDoes) {
  ZipWriter w;
  for (std::uint32_t i = 0; i < kMaxEntries; ++i) ASSERT_TRUE(w.add_with_crc("e", {}, 0));
  const auto refused = w.add_with_crc("one more", to_bytes("x"), zlib_crc(to_bytes("x")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            FormatError::Unsupported("more than 65535 zip entries (ZIP64 not supported)"));
  EXPECT_EQ(w.count(), kMaxEntries);
  ZipWriter long_name;
  const auto too_long = long_name.add_with_crc(std::string(65536, 'n'), {}, 0);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), FormatError::Unsupported("zip entry name over 65535 bytes"));
  EXPECT_EQ(long_name.count(), 0u);
  EXPECT_EQ(finish(std::move(long_name)), finish(ZipWriter()));
}

// The streamed archive is the built one byte for byte, whatever the entries' sizes
// (around the size below which an entry goes out with its header); a refused entry hands
// nothing over, and a piece the caller cannot take fails the entry.
TEST(ZipStreamTest, GivesTheWritersArchiveInPieces) {
  const std::vector<std::vector<std::pair<std::string, Bytes>>> archives = {
      {},
      {{"manifest.json", to_bytes(R"({"format":1})")}},
      {{"empty", {}}, {"a", random_bytes(4095, 1)}, {"b", random_bytes(4096, 2)}, {"c", random_bytes(4097, 3)},
       {"tiles/\xC3\xA9", random_bytes(200000, 4)}, {"tail", to_bytes("x")}},
  };
  for (const auto& items : archives) {
    SCOPED_TRACE(items.size());
    ZipWriter w;
    ZipStream stream;
    Bytes streamed;
    std::size_t pieces = 0;
    auto out = [&](std::span<const std::uint8_t> piece) {
      streamed.insert(streamed.end(), piece.begin(), piece.end());
      ++pieces;
      return true;
    };
    for (const auto& [name, data] : items) {
      ASSERT_TRUE(w.add(name, data));
      ASSERT_TRUE(stream.add_with_crc(name, data, zlib_crc(data), out));
      EXPECT_EQ(stream.offset(), streamed.size());
    }
    const std::size_t before_finish = pieces;
    ASSERT_TRUE(stream.finish(out));
    EXPECT_EQ(pieces, before_finish + 1);
    EXPECT_EQ(stream.count(), w.count());
    EXPECT_EQ(to_hex(streamed), to_hex(finish(std::move(w))));
  }

  ZipStream refusing;
  std::size_t handed = 0;
  auto counting = [&](std::span<const std::uint8_t>) {
    ++handed;
    return true;
  };
  const auto too_long = refusing.add_with_crc(std::string(65536, 'n'), {}, 0, counting);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), FormatError::Unsupported("zip entry name over 65535 bytes"));
  EXPECT_EQ(handed, 0u);
  EXPECT_EQ(refusing.count(), 0u);
  const Bytes big = random_bytes(10000, 5);
  const auto cannot = refusing.add_with_crc("big", big, zlib_crc(big), [&](std::span<const std::uint8_t>) {
    ++handed;
    return handed > 1;  // the header is refused
  });
  ASSERT_FALSE(cannot);
  EXPECT_EQ(cannot.error(), FormatError::Io("the archive could not be written"));
  EXPECT_EQ(handed, 1u);  // nothing after the refused piece
}

TEST(ZipWriterTest, HoldsAtMost65535Entries) {
  ZipWriter w;
  for (std::uint32_t i = 0; i < 65535; ++i) {
    const std::string name = std::to_string(i);
    const Bytes data = i % 1000 == 0 ? to_bytes(name) : Bytes{};
    ASSERT_TRUE(w.add(name, data)) << i;
  }
  const auto refused = w.add("one more", to_bytes("x"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            FormatError::Unsupported("more than 65535 zip entries (ZIP64 not supported)"));
  EXPECT_EQ(w.count(), 65535);
  const Bytes archive = finish(std::move(w));
  const std::size_t end = archive.size() - 22;
  EXPECT_EQ(get32(archive, end), 0x06054b50u);
  EXPECT_EQ(get16(archive, end + 8), 65535u);
  EXPECT_EQ(get16(archive, end + 10), 65535u);
  auto r = ZipReader::create(archive);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->entries().size(), 65535u);
  EXPECT_EQ(r->entries().back().name, "65534");
  EXPECT_EQ(r->read_by_name("64000", 10), to_bytes("64000"));

  if (!have(kPython)) BREVANTO_TOOL_MISSING() << "needs " << kPython << " (Debian package python3)";
  TempDir dir;
  write_file(dir.path / "full.zip", archive);
  const ToolRun run = run_tool(kPython, {"-c", "import sys, zipfile\n"
                                               "z = zipfile.ZipFile(sys.argv[1])\n"
                                               "print(len(z.infolist()), z.testzip())",
                                         "full.zip"},
                               dir.path);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "65535 None\n");
}

// The refusals of add and finish, at their bounds and in their order.
TEST(ZipWriterTest, LimitsAndTheirOrder) {
  constexpr std::uint64_t k4G = std::uint64_t{1} << 32;
  const auto entries = FormatError::Unsupported("more than 65535 zip entries (ZIP64 not supported)");
  const auto long_name = FormatError::Unsupported("zip entry name over 65535 bytes");
  const auto big_entry = FormatError::Unsupported("zip entry over 4 GiB");
  const auto big_zip = FormatError::Unsupported("zip over 4 GiB");
  struct Row {
    std::uint16_t count;
    std::uint64_t name, data, offset;
    std::optional<FormatError> want;
  };
  const Row rows[] = {
      {65534, 65535, k4G - 1, k4G - 1, std::nullopt},
      {65535, 0, 0, 0, entries},
      {65535, 65536, k4G, k4G, entries},
      {0, 65536, 0, 0, long_name},
      {0, 65536, k4G, k4G, long_name},
      {0, 0, k4G, 0, big_entry},
      {0, 0, k4G, k4G, big_entry},
      {0, 0, 0, k4G, big_zip},
  };
  for (const Row& row : rows) {
    const auto got = check_add(row.count, row.name, row.data, row.offset);
    if (row.want) {
      ASSERT_FALSE(got) << row.count << " " << row.name << " " << row.data << " " << row.offset;
      EXPECT_EQ(got.error(), *row.want);
    } else {
      EXPECT_TRUE(got);
    }
  }
  EXPECT_TRUE(check_finish(k4G - 1, k4G - 1));
  EXPECT_EQ(check_finish(k4G, 0).error(), big_zip);
  EXPECT_EQ(check_finish(0, k4G).error(), big_zip);
}

// An entry of 4 GiB is refused before a byte of it is read, and the writer stays as it
// was. The data is an untouched mapping, so no memory is used for it.
TEST(ZipWriterTest, RefusesA4GiBEntryAndStaysUnchanged) {
  constexpr std::size_t k4G = std::size_t{1} << 32;
  void* map = mmap(nullptr, k4G, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  ZipWriter w;
  ASSERT_TRUE(w.add("a", to_bytes("kept")));
  const auto got = w.add("big", std::span(static_cast<const std::uint8_t*>(map), k4G));
  munmap(map, k4G);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), FormatError::Unsupported("zip entry over 4 GiB"));
  EXPECT_EQ(w.count(), 1);
  ZipWriter alone;
  ASSERT_TRUE(alone.add("a", to_bytes("kept")));
  EXPECT_EQ(finish(std::move(w)), finish(std::move(alone)));
}

// Info-ZIP's unzip and Python's zipfile accept what we write, CRCs and all, and see the
// header fields we mean to write.
TEST(ZipToolsTest, UnzipAndPythonAcceptOurArchives) {
  if (!have(kUnzip)) BREVANTO_TOOL_MISSING() << "needs " << kUnzip << " (Debian package unzip)";
  if (!have(kPython)) BREVANTO_TOOL_MISSING() << "needs " << kPython << " (Debian package python3)";
  const std::vector<std::pair<std::string, Bytes>> items = {
      {"manifest.json", to_bytes(R"({"format":1})")},
      {"tiles/00/0011aa", random_bytes(3000, 3)},
      {"empty.bin", {}},
      {"text/\xC3\xA9t\xC3\xA9.txt", sample_text(700)},
      {"composite/preview.png", random_bytes(1, 9)},
  };
  ZipWriter w;
  for (const auto& [name, data] : items) ASSERT_TRUE(w.add(name, data));
  TempDir dir;
  write_file(dir.path / "ours.zip", finish(std::move(w)));

  const ToolRun test = run_tool(kUnzip, {"-t", "ours.zip"}, dir.path);
  EXPECT_EQ(test.status, 0) << test.out;
  EXPECT_NE(test.out.find("No errors detected"), std::string::npos) << test.out;

  const ToolRun list = run_tool(kPython, {"-c", kPyList, "ours.zip"}, dir.path);
  ASSERT_EQ(list.status, 0) << list.out;
  std::string want = "bad None\ncomment 0\n";
  for (const auto& [name, data] : items) {
    std::ostringstream line;
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", zlib_crc(data));
    // flags 0x800, stored, made on MS-DOS (0) by version 20, needs 20, 1980-01-01 00:00:00,
    // no extra field, no comment, no attributes.
    line << to_hex(to_bytes(name)) << " 2048 0 0 20 20 1980-1-1-0-0-0 " << data.size() << " "
         << data.size() << " " << crc << " 0 0 0 0 " << to_hex(data) << "\n";
    want += line.str();
  }
  EXPECT_EQ(list.out, want);
}

// ---- Reading what other writers make ----------------------------------------------------

// The files the tools archive: compressible text, incompressible bytes, an empty file.
std::map<std::string, Bytes> tool_inputs() {
  return {{"a.txt", sample_text(20000)},
          {"dir/b.bin", random_bytes(5000, 11)},
          {"dir/empty", {}},
          {"dir/sub/c.txt", sample_text(300, 5)}};
}

struct ReadBack {
  std::map<std::string, Bytes> files;  // entries not ending in '/'
  int deflated = 0;                    // entries with method 8
  bool ok = false;
};

ReadBack read_all(const Bytes& archive) {
  ReadBack out;
  auto r = ZipReader::create(archive);
  EXPECT_TRUE(r) << r.error().message();
  if (!r) return out;
  for (const Entry& e : r->entries()) {
    if (e.method == 8) ++out.deflated;
    auto data = r->read(e, e.size);
    EXPECT_TRUE(data) << e.name << ": " << data.error().message();
    if (!data) return out;
    if (!e.name.ends_with('/')) out.files[e.name] = std::move(*data);
    else EXPECT_TRUE(data->empty()) << e.name;
  }
  out.ok = true;
  return out;
}

TEST(ZipToolsTest, ReadsWhatInfoZipWrites) {
  if (!have(kZip)) BREVANTO_TOOL_MISSING() << "needs " << kZip << " (Debian package zip)";
  const auto inputs = tool_inputs();
  struct Row {
    const char* label;
    std::vector<std::string> args;  // after "-q"; the archive is out.zip
    int min_deflated;
    bool descriptor;  // bit 3 set on the first entry
    std::string comment;
  };
  const Row rows[] = {
      {"stored", {"-0", "-r", "out.zip", "a.txt", "dir"}, 0, false, ""},
      {"deflate", {"-9", "-r", "out.zip", "a.txt", "dir"}, 2, false, ""},
      {"data descriptors", {"-fd", "-r", "out.zip", "a.txt", "dir"}, 2, true, ""},
      {"archive comment", {"-z", "-r", "out.zip", "a.txt", "dir"}, 2, false,
       "a comment of one line\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    for (const auto& [name, data] : inputs) write_file(dir.path / name, data);
    fs::path input = "/dev/null";
    if (!row.comment.empty()) {
      input = dir.path / "comment.txt";
      write_file(input, to_bytes(row.comment));
    }
    std::vector<std::string> args{"-q"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const ToolRun run = run_tool(kZip, args, dir.path, input);
    ASSERT_EQ(run.status, 0) << run.out;
    const Bytes archive = read_file(dir.path / "out.zip");
    ASSERT_GT(archive.size(), 30u);
    EXPECT_EQ((get16(archive, 6) & 8) != 0, row.descriptor);
    if (!row.comment.empty()) {
      // Info-ZIP keeps the line without its newline as the archive comment.
      const std::string text = row.comment.substr(0, row.comment.size() - 1);
      ASSERT_GT(archive.size(), text.size() + 22);
      EXPECT_EQ(std::string(archive.end() - static_cast<std::ptrdiff_t>(text.size()), archive.end()), text);
      EXPECT_EQ(get16(archive, archive.size() - text.size() - 2), text.size());
    }
    const ReadBack got = read_all(archive);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.files, inputs);
    EXPECT_GE(got.deflated, row.min_deflated);
  }
}

// Data from standard input: Info-ZIP streams it with ZIP64 sizes in the local header and
// plain ones in the central directory, which is all the reader looks at.
TEST(ZipToolsTest, ReadsInfoZipStreamFromStandardInput) {
  if (!have(kZip)) BREVANTO_TOOL_MISSING() << "needs " << kZip << " (Debian package zip)";
  TempDir dir;
  const Bytes data = sample_text(50000, 3);
  write_file(dir.path / "in.txt", data);
  const ToolRun run = run_tool(kZip, {"-q", "out.zip", "-"}, dir.path, dir.path / "in.txt");
  ASSERT_EQ(run.status, 0) << run.out;
  const ReadBack got = read_all(read_file(dir.path / "out.zip"));
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(got.files, (std::map<std::string, Bytes>{{"-", data}}));
  EXPECT_EQ(got.deflated, 1);
}

TEST(ZipToolsTest, ReadsWhatPythonWrites) {
  if (!have(kPython)) BREVANTO_TOOL_MISSING() << "needs " << kPython << " (Debian package python3)";
  const auto inputs = tool_inputs();
  struct Row {
    const char* mode;
    bool descriptor;
    std::size_t comment;
  };
  const Row rows[] = {{"plain", false, 0}, {"stream", true, 0}, {"comment", false, 65535}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    TempDir dir;
    std::vector<std::string> args{"-c", kPyWrite, "out.zip", row.mode};
    for (const auto& [name, data] : inputs) {
      write_file(dir.path / name, data);
      args.push_back(name);
    }
    const ToolRun run = run_tool(kPython, args, dir.path);
    ASSERT_EQ(run.status, 0) << run.out;
    const Bytes archive = read_file(dir.path / "out.zip");
    ASSERT_GT(archive.size(), 30u);
    EXPECT_EQ((get16(archive, 6) & 8) != 0, row.descriptor);
    EXPECT_EQ(get16(archive, archive.size() - row.comment - 2), row.comment);
    const ReadBack got = read_all(archive);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.files, inputs);
    EXPECT_EQ(got.deflated, 2);
  }
}

// ---- Reader errors ---------------------------------------------------------------------

// The archive every error case starts from: a stored entry, a deflated one, and one whose
// "deflate" data is not deflate at all (a final block of the reserved type).
Raw error_base() {
  RawEntry junk = stored("c.bin", Bytes{0xFF, 0xFF});
  junk.method = 8;
  junk.size = 10;
  return build({stored("a.txt", to_bytes("hello")), deflated("b.bin", sample_text(3000)), junk});
}

TEST(ZipReaderTest, EveryErrorHasItsMessage) {
  enum class Stage { Open, Read, ReadByName };
  struct Row {
    const char* label;
    std::function<void(Raw&)> mutate;
    Stage stage;
    std::string name;  // entry to read
    std::uint64_t max;
    Kind kind;
    std::string message;
  };
  const Row rows[] = {
      {"21 bytes", [](Raw& r) { r.bytes.resize(21); }, Stage::Open, "", 0, Kind::Corrupt,
       "not a zip archive (too short)"},
      {"no end record", [](Raw& r) { r.bytes[r.end + 3] = 0x07; }, Stage::Open, "", 0,
       Kind::Corrupt, "zip end-of-central-directory not found"},
      {"directory runs into the end record",
       [](Raw& r) { set32(r.bytes, r.end + 12, get32(r.bytes, r.end + 12) + 1); }, Stage::Open, "",
       0, Kind::Corrupt, "zip central directory out of range"},
      {"more entries than records",
       [](Raw& r) { set16(r.bytes, r.end + 10, 4); }, Stage::Open, "", 0, Kind::Corrupt,
       "truncated zip central directory entry"},
      {"bad record signature", [](Raw& r) { set32(r.bytes, r.central[1], 0x02014b51); },
       Stage::Open, "", 0, Kind::Corrupt, "bad zip central directory entry"},
      {"name past the directory", [](Raw& r) { set16(r.bytes, r.central[2] + 28, 60); },
       Stage::Open, "", 0, Kind::Corrupt, "zip entry name out of range"},
      {"encrypted", [](Raw& r) { set16(r.bytes, r.central[2] + 8, 0x0801); }, Stage::Open, "", 0,
       Kind::Unsupported, "encrypted zip entries"},
      {"extra field past the directory", [](Raw& r) { set16(r.bytes, r.central[2] + 30, 60); },
       Stage::Open, "", 0, Kind::Corrupt, "zip central directory entry out of range"},
      {"comment past the directory", [](Raw& r) { set16(r.bytes, r.central[0] + 32, 0xFFFF); },
       Stage::Open, "", 0, Kind::Corrupt, "zip central directory entry out of range"},
      {"bad local signature", [](Raw& r) { r.bytes[r.local[1]] = 'Q'; }, Stage::Open, "", 0,
       Kind::Corrupt, "bad zip local header"},
      {"local header offset past the end",
       [](Raw& r) { set32(r.bytes, r.central[1] + 42, 0xFFFFFFF0); }, Stage::Open, "", 0,
       Kind::Corrupt, "truncated zip"},
      {"local signature in the last bytes",
       [](Raw& r) {
         // An archive comment ending in a local signature, which the entry points at.
         const std::size_t at = r.bytes.size() + 4;
         const std::string_view tail("xxxxPK\x03\x04", 8);
         r.bytes.insert(r.bytes.end(), tail.begin(), tail.end());
         set16(r.bytes, r.end + 20, 8);
         set32(r.bytes, r.central[1] + 42, static_cast<std::uint32_t>(at));
       },
       Stage::Open, "", 0, Kind::Corrupt, "truncated zip"},
      {"data past the end",
       [](Raw& r) { set32(r.bytes, r.central[1] + 20, static_cast<std::uint32_t>(r.bytes.size())); },
       Stage::Open, "", 0, Kind::Corrupt, "zip entry `b.bin` out of range"},
      {"local extra field pushes data past the end",
       [](Raw& r) { set16(r.bytes, r.local[2] + 28, 0xFFFF); }, Stage::Open, "", 0, Kind::Corrupt,
       "zip entry `c.bin` out of range"},
      {"over the limit", [](Raw&) {}, Stage::Read, "b.bin", 2999, Kind::LimitExceeded,
       "zip entry `b.bin` is 3000 bytes (max 2999)"},
      {"other method", [](Raw& r) { set16(r.bytes, r.central[0] + 10, 12); }, Stage::Read, "a.txt",
       100, Kind::Unsupported, "zip compression method 12 for `a.txt`"},
      {"not deflate data", [](Raw&) {}, Stage::Read, "c.bin", 100, Kind::Corrupt,
       "zip entry `c.bin`: invalid block type"},
      {"stored size differs", [](Raw& r) { set32(r.bytes, r.central[0] + 24, 4); }, Stage::Read,
       "a.txt", 100, Kind::Corrupt, "zip entry `a.txt` has wrong size"},
      {"inflates past its size", [](Raw& r) { set32(r.bytes, r.central[1] + 24, 2999); },
       Stage::Read, "b.bin", kNoMax, Kind::Corrupt, "zip entry `b.bin` has wrong size"},
      {"inflates short of its size", [](Raw& r) { set32(r.bytes, r.central[1] + 24, 3001); },
       Stage::Read, "b.bin", kNoMax, Kind::Corrupt, "zip entry `b.bin` has wrong size"},
      {"deflate data cut short",
       [](Raw& r) { set32(r.bytes, r.central[1] + 20, get32(r.bytes, r.central[1] + 20) / 2); },
       Stage::Read, "b.bin", kNoMax, Kind::Corrupt, "zip entry `b.bin` has wrong size"},
      {"stored CRC wrong",
       [](Raw& r) { set32(r.bytes, r.central[0] + 16, get32(r.bytes, r.central[0] + 16) ^ 1); },
       Stage::Read, "a.txt", 5, Kind::Corrupt, "zip entry `a.txt` failed its CRC check"},
      {"deflated CRC wrong",
       [](Raw& r) { set32(r.bytes, r.central[1] + 16, get32(r.bytes, r.central[1] + 16) ^ 0x80000000); },
       Stage::Read, "b.bin", 3000, Kind::Corrupt, "zip entry `b.bin` failed its CRC check"},
      {"missing", [](Raw&) {}, Stage::ReadByName, "nope", kNoMax, Kind::Corrupt, "missing `nope`"},
      {"missing by a byte", [](Raw&) {}, Stage::ReadByName, "a.tx", kNoMax, Kind::Corrupt,
       "missing `a.tx`"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Raw raw = error_base();
    row.mutate(raw);
    auto r = ZipReader::create(raw.bytes);
    std::optional<FormatError> err;
    if (row.stage == Stage::Open) {
      ASSERT_FALSE(r);
      err = r.error();
    } else {
      ASSERT_TRUE(r) << r.error().message();
      std::expected<Bytes, FormatError> got =
          row.stage == Stage::ReadByName ? r->read_by_name(row.name, row.max) : [&] {
            const Entry* e = r->find(row.name);
            EXPECT_NE(e, nullptr);
            return e ? r->read(*e, row.max) : Bytes{};
          }();
      ASSERT_FALSE(got);
      err = got.error();
      // The view without a copy refuses with the same error.
      Bytes inflated;
      const Entry* e = r->find(row.name);
      auto viewed = row.stage == Stage::ReadByName ? r->view_by_name(row.name, row.max, inflated)
                    : e != nullptr ? r->view(*e, row.max, inflated)
                                   : std::expected<std::span<const std::uint8_t>, FormatError>{};
      ASSERT_FALSE(viewed);
      EXPECT_EQ(viewed.error().kind(), row.kind) << viewed.error().message();
      EXPECT_EQ(viewed.error().text(), row.message);
    }
    EXPECT_EQ(err->kind(), row.kind) << err->message();
    EXPECT_EQ(err->text(), row.message);
  }
}

// The unmodified base archive reads in full: the cases above fail for their own reason.
TEST(ZipReaderTest, ErrorBaseReads) {
  const Raw raw = error_base();
  auto r = ZipReader::create(raw.bytes);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->entries().size(), 3u);
  EXPECT_EQ(r->read_by_name("a.txt", 5), to_bytes("hello"));
  EXPECT_EQ(r->read_by_name("b.bin", 3000), sample_text(3000));
  const Entry& b = r->entries()[1];
  EXPECT_EQ(b.method, 8);
  EXPECT_EQ(b.size, 3000u);
  EXPECT_EQ(b.crc, zlib_crc(sample_text(3000)));
  EXPECT_EQ(b.data_offset, raw.local[1] + 30 + 5);
  EXPECT_LT(b.compressed_size, 3000u);
  // The view gives the same bytes: a stored entry where it lies in the archive, a deflated
  // one in the caller's buffer.
  Bytes inflated;
  auto a = r->view_by_name("a.txt", 5, inflated);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_TRUE(std::ranges::equal(*a, to_bytes("hello")));
  EXPECT_EQ(a->data(), raw.bytes.data() + r->entries()[0].data_offset);
  auto v = r->view(b, 3000, inflated);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_TRUE(std::ranges::equal(*v, sample_text(3000)));
  EXPECT_EQ(v->data(), inflated.data());
}

// ---- Reader edge cases -------------------------------------------------------------------

TEST(ZipReaderTest, EndRecordSearchWindow) {
  const Bytes empty_end = from_hex("504b0506 0000 0000 0000 0000 00000000 00000000 0000");
  struct Row {
    const char* label;
    std::size_t trailing;   // bytes after the end record
    bool found;
  };
  const Row rows[] = {
      {"no comment", 0, true},
      {"65,535-byte comment", 65535, true},
      {"end record 65,558 bytes before the end", 65536, false},
  };
  for (const Row& row : rows) {
    Bytes b = empty_end;
    set16(b, 20, static_cast<std::uint32_t>(std::min<std::size_t>(row.trailing, 65535)));
    b.resize(b.size() + row.trailing, '#');
    auto r = ZipReader::create(b);
    EXPECT_EQ(r.has_value(), row.found) << row.label;
    if (!row.found)
      EXPECT_EQ(r.error(), FormatError::Corrupt("zip end-of-central-directory not found")) << row.label;
    else
      EXPECT_TRUE(r->entries().empty()) << row.label;
  }
  // Leading bytes before a 22-byte record are fine too: the record is found by search.
  Bytes lead(1000, 0);
  lead.insert(lead.end(), empty_end.begin(), empty_end.end());
  set32(lead, 1000 + 16, 1000);  // the (empty) directory sits right before the record
  EXPECT_TRUE(ZipReader::create(lead));
}

TEST(ZipReaderTest, TheEndRecordNearestTheEndWins) {
  // One entry, and an archive comment that is itself an end record of an empty archive.
  Raw one = build({stored("a.txt", to_bytes("x"))});
  const Bytes inner = from_hex("504b0506 0000 0000 0000 0000 00000000 00000000 0000");
  set16(one.bytes, one.end + 20, static_cast<std::uint32_t>(inner.size()));
  one.bytes.insert(one.bytes.end(), inner.begin(), inner.end());
  auto r = ZipReader::create(one.bytes);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->entries().empty());

  // The other way round, the one entry is seen.
  Raw outer = build({stored("a.txt", to_bytes("x"))});
  Bytes b = inner;
  b.insert(b.end(), outer.bytes.begin(), outer.bytes.end());
  set32(b, inner.size() + outer.end + 16, get32(b, inner.size() + outer.end + 16) + 22);
  set32(b, inner.size() + outer.central[0] + 42, 22);
  auto r2 = ZipReader::create(b);
  ASSERT_TRUE(r2) << r2.error().message();
  ASSERT_EQ(r2->entries().size(), 1u);
  EXPECT_EQ(r2->read_by_name("a.txt", 1), to_bytes("x"));
}

TEST(ZipReaderTest, DirectoryBoundsAndCount) {
  const Raw base = build({stored("a", to_bytes("1")), stored("b", to_bytes("22")),
                          stored("c", to_bytes("333"))});
  // The directory ends exactly where the end record starts: the normal case.
  EXPECT_EQ(get32(base.bytes, base.end + 12) + get32(base.bytes, base.end + 16), base.end);
  ASSERT_TRUE(ZipReader::create(base.bytes));

  // An end record claiming fewer entries than the directory holds reads only those.
  Raw fewer = base;
  set16(fewer.bytes, fewer.end + 10, 2);
  auto r = ZipReader::create(fewer.bytes);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->entries().size(), 2u);
  EXPECT_EQ(r->entries()[1].name, "b");
  // The per-disk count is not the one used.
  Raw disk = base;
  set16(disk.bytes, disk.end + 8, 1);
  ASSERT_EQ(ZipReader::create(disk.bytes)->entries().size(), 3u);
  // Nor is the local header's own idea of sizes, CRC and method.
  Raw local = base;
  for (std::size_t at : local.local) {
    set16(local.bytes, at + 8, 99);
    set32(local.bytes, at + 14, 0xDEADBEEF);
    set32(local.bytes, at + 18, 0);
    set32(local.bytes, at + 22, 0xFFFFFFFF);
  }
  auto l = ZipReader::create(local.bytes);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->read_by_name("c", 3), to_bytes("333"));
}

// An encrypted entry anywhere fails the whole archive before any entry can be read.
TEST(ZipReaderTest, EncryptedEntryFailsTheArchive) {
  for (std::size_t which = 0; which < 3; ++which) {
    Raw r = build({stored("a", to_bytes("1")), stored("b", to_bytes("2")), stored("c", to_bytes("3"))});
    set16(r.bytes, r.central[which] + 8, 0x0809);
    auto got = ZipReader::create(r.bytes);
    ASSERT_FALSE(got) << which;
    EXPECT_EQ(got.error(), FormatError::Unsupported("encrypted zip entries")) << which;
  }
}

TEST(ZipReaderTest, MaxBoundsTheSizeBeforeAnyDataIsTouched) {
  // The entry's stored CRC is wrong, so any read that touched its data would fail the
  // CRC check instead of the limit.
  RawEntry e = stored("x", to_bytes("0123456789"));
  e.crc ^= 1;
  const Raw raw = build({e, stored("y", to_bytes("0123456789"))});
  auto r = ZipReader::create(raw.bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->read_by_name("x", 9).error().kind(), Kind::LimitExceeded);
  EXPECT_EQ(r->read_by_name("x", 10).error().text(), "zip entry `x` failed its CRC check");
  EXPECT_EQ(r->read_by_name("y", 10), to_bytes("0123456789"));
  EXPECT_EQ(r->read_by_name("y", 9).error(),
            FormatError::LimitExceeded("zip entry `y` is 10 bytes (max 9)"));
}

// Deflate data that expands far beyond its stated size stops one byte past it.
TEST(ZipReaderTest, DecompressionBombStopsAtTheStatedSize) {
  const Bytes zeros(std::size_t{8} << 20, 0);
  RawEntry bomb = deflated("bomb", zeros);
  bomb.size = 1000;
  RawEntry huge = deflated("huge", to_bytes("tiny"));
  huge.size = 0xFFFFFFFF;  // a lying size: no 4 GiB buffer is made for it
  const Raw raw = build({bomb, huge});
  auto r = ZipReader::create(raw.bytes);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->read_by_name("bomb", kNoMax).error(),
            FormatError::Corrupt("zip entry `bomb` has wrong size"));
  EXPECT_EQ(r->read_by_name("huge", kNoMax).error(),
            FormatError::Corrupt("zip entry `huge` has wrong size"));
}

TEST(ZipReaderTest, SmallEntries) {
  RawEntry empty_deflate = deflated("empty.z", {});
  RawEntry with_extra = stored("extra", to_bytes("data"));
  with_extra.local_extra = "UT\x05\x00\x03\x01\x02\x03\x04";
  with_extra.central_extra = "UT\x05\x00\x03\x01\x02\x03\x04xx";
  with_extra.comment = "an entry comment";
  RawEntry descriptor = deflated("desc", sample_text(500));
  descriptor.descriptor = true;
  RawEntry stored_descriptor = stored("desc0", to_bytes("stored with a descriptor"));
  stored_descriptor.descriptor = true;
  const Raw raw = build({stored("empty", {}), empty_deflate, with_extra, descriptor, stored_descriptor},
                        "archive comment");
  auto r = ZipReader::create(raw.bytes);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->entries()[0].crc, 0u);
  EXPECT_EQ(r->read_by_name("empty", 0), Bytes{});
  EXPECT_EQ(r->read_by_name("empty.z", 0), Bytes{});
  EXPECT_EQ(r->read_by_name("extra", 4), to_bytes("data"));
  EXPECT_EQ(r->find("extra")->data_offset, raw.local[2] + 30 + 5 + with_extra.local_extra.size());
  EXPECT_EQ(r->read_by_name("desc", 500), sample_text(500));
  EXPECT_EQ(r->read_by_name("desc0", 100), to_bytes("stored with a descriptor"));
}

TEST(ZipReaderTest, InvalidUtf8NamesAreDecodedWithReplacements) {
  const Raw raw = build({stored("a\xFF" "b", to_bytes("1")), stored("c\xE2\x82", to_bytes("2")),
                         stored("\xC3\xA9", to_bytes("3"))});
  auto r = ZipReader::create(raw.bytes);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->entries()[0].name, "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(r->entries()[1].name, "c\xEF\xBF\xBD");
  EXPECT_EQ(r->entries()[2].name, "\xC3\xA9");
  EXPECT_EQ(r->read_by_name("a\xEF\xBF\xBD" "b", 1), to_bytes("1"));
  EXPECT_EQ(r->find("a\xFF" "b"), nullptr);
  EXPECT_EQ(r->read_by_name("c\xEF\xBF\xBD", 1), to_bytes("2"));
}

// An entry made by hand that points outside the archive is refused, not read.
TEST(ZipReaderTest, HandMadeEntryOutsideTheArchive) {
  const Raw raw = build({stored("a", to_bytes("abc"))});
  auto r = ZipReader::create(raw.bytes);
  ASSERT_TRUE(r);
  Entry e = r->entries()[0];
  e.data_offset = raw.bytes.size() - 1;
  EXPECT_EQ(r->read(e, kNoMax).error(), FormatError::Corrupt("zip entry `a` out of range"));
  e.data_offset = kNoMax;
  EXPECT_EQ(r->read(e, kNoMax).error(), FormatError::Corrupt("zip entry `a` out of range"));
}

TEST(ZipReaderTest, CheckedFieldReaders) {
  const Bytes b = from_hex("01 02 03 04 05");
  EXPECT_EQ(u16_at(b, 0), 0x0201);
  EXPECT_EQ(u16_at(b, 3), 0x0504);
  EXPECT_EQ(u32_at(b, 1), 0x05040302u);
  for (std::uint64_t at : {std::uint64_t{4}, std::uint64_t{5}, kNoMax})
    EXPECT_EQ(u16_at(b, at).error(), FormatError::Corrupt("truncated zip")) << at;
  for (std::uint64_t at : {std::uint64_t{2}, std::uint64_t{5}, kNoMax - 1})
    EXPECT_EQ(u32_at(b, at).error(), FormatError::Corrupt("truncated zip")) << at;
}

}  // namespace zip_test
}  // namespace brevanto::zip
