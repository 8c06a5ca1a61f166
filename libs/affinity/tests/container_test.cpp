// The .af* container: every failure of opening and reading from the smallest input that
// gives it, revisions, storage methods, predictors and the decompression bounds.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <gtest/gtest.h>

#include "affinity/container.hpp"
#include "bytes_builder.hpp"

namespace brevanto::affinity::container_test {
namespace {

using namespace testing;
using container::Archive;

// Limits handed to Archive::open: kFile (2^28) bounds the declared size of one entry and kDoc
// (2^30) bounds the sum of reads from one archive. Cases that need a limit to trip use kFile + 1
// or pass smaller numbers of their own.
constexpr std::uint64_t kFile = 268435456, kDoc = 1073741824;

// Gives "ok" or the message, so a case table can hold both outcomes as one string. No entry is
// read here, so "ok" speaks for the header and the table chain, not for the stored data.
std::string open_error(const Bytes& b) {
  auto a = Archive::open(b, kFile, kDoc);
  return a ? "ok" : a.error().message();
}

// Folds a failure of open() and one of read() into the same string; the message alone tells which
// step refused the input.
std::string read_error(const Bytes& b, std::string_view name = "doc.dat", std::uint64_t file = kFile,
                       std::uint64_t doc = kDoc) {
  auto a = Archive::open(b, file, doc);
  if (!a) return a.error().message();
  auto r = a->read(name);
  return r ? "ok" : r.error().message();
}

// Takes the builder by value, so the table lands in a copy and the caller's buffer keeps its
// length. Blocks must already be in `o`, because their records carry absolute positions. Offset 16
// is where the header keeps the position of the first table.
Bytes with_table(Out o, const std::vector<Record>& records) {
  const std::uint64_t t = table(o, records);
  patch64(o.b, 16, t);
  return o.b;
}

// Header fields by offset: signature 0, version 4, flags 6, marker 8, "#Inf" 12, first table 16,
// thumbnail 24, "Prot" 64, end 68. The cuts at 7, 11, 15 and 67 each stop one byte before a field
// ends. A cut at 3 is reported as a missing signature, not as truncation.
TEST(AfFileContainer, HeaderFailures) {
  Bytes sig = header().b;
  struct Case {
    Bytes bytes;
    const char* want;
  };
  // `n` must not exceed the 68 bytes of `sig`, since the end iterator is computed without a check.
  auto cut = [&](std::size_t n) { return Bytes(sig.begin(), sig.begin() + n); };
  Bytes lib = header(10, 0, "XXXX").b;
  lib[12] = 'z';  // the information marker is not looked at for a library
  Bytes info = sig;
  info[12] = 'z';
  Bytes prot = sig;
  prot[64] = 'z';
  // Versions are probed on both sides of the accepted range: 7 and 13 fail, 8 and 12 pass. Flag
  // values 1 and 2 are refused while 4 is let through, so a nonzero flags field is not an error in
  // itself.
  const Case cases[] = {
      {cut(3), "damaged Affinity file: missing container signature"},
      {Bytes{1, 2, 3, 4, 5, 6, 7, 8}, "damaged Affinity file: missing container signature"},
      {cut(7), "damaged Affinity file: truncated data"},
      {header(7).b, "unsupported Affinity file: unknown container version"},
      {header(13).b, "unsupported Affinity file: unknown container version"},
      {header(8).b, "ok"},
      {header(12).b, "ok"},
      {header(10, 1).b, "unsupported Affinity file: container variant"},
      {header(10, 2).b, "unsupported Affinity file: container variant"},
      {header(10, 4).b, "ok"},
      {cut(11), "damaged Affinity file: truncated data"},
      {lib, "unsupported Affinity file: this Affinity file is a library (assets, brushes or styles), not a document"},
      {cut(15), "damaged Affinity file: truncated data"},
      {info, "damaged Affinity file: missing information header"},
      {cut(67), "damaged Affinity file: truncated data"},
      {prot, "damaged Affinity file: missing protocol header"},
  };
  for (const Case& c : cases) EXPECT_EQ(open_error(c.bytes), c.want) << c.bytes.size();
  // No tables: an empty archive.
  EXPECT_EQ(read_error(sig), "damaged Affinity file: missing archive entry");
}

// Offsets within a table as table() writes it: tag 0, next 4, stamp 12, record count 44, trailer
// count 56, first record 59. The cases below patch or cut at these places, so a change to table()
// must be carried over to them.
TEST(AfFileContainer, TableFailures) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* want;
  };
  std::vector<Case> cases;
  {  // a table pointing at itself
    Out o = header();
    const std::uint64_t at = o.size();
    table(o, {}, 1, at);
    patch64(o.b, 16, at);
    cases.push_back({"self cycle", o.b, "damaged Affinity file: allocation tables form a cycle"});
  }
  {  // two tables pointing at each other
    Out o = header();
    const std::uint64_t a = o.size();
    table(o, {}, 1, 0);
    const std::uint64_t b = o.size();
    table(o, {}, 1, a);
    // The first table was written with next = 0 because the position of the second was not known
    // yet. Its next field starts right after the four-character tag, hence a + 4.
    patch64(o.b, a + 4, b);
    patch64(o.b, 16, a);
    cases.push_back({"two cycle", o.b, "damaged Affinity file: allocation tables form a cycle"});
  }
  {
    Out o = header();
    // The position is patched before the table bytes are appended: o.size() is still 68, exactly
    // where the tag is about to go.
    patch64(o.b, 16, o.size());
    o.raw("#XYZ");
    // With the tag this makes 64 bytes, more than the 59 of a table head, so the wrong tag is what
    // fails and not the length.
    o.b.resize(o.b.size() + 60, 0);
    cases.push_back({"bad tag", o.b, "damaged Affinity file: missing allocation table"});
  }
  {
    Out o = header();
    patch64(o.b, 16, o.size());
    o.raw("#FT3");
    // Tag plus 40 bytes is 44, so the data ends just where the record count would begin.
    o.b.resize(o.b.size() + 40, 0);
    cases.push_back({"short head", o.b, "damaged Affinity file: truncated data"});
  }
  {
    Out o = header();
    // Adding the four bytes of a tag to this position wraps past 2^64, which must be reported as
    // an overflow. The next case, position 1000 in a 68-byte file, does not wrap and is plain
    // truncation.
    patch64(o.b, 16, UINT64_MAX - 2);
    cases.push_back({"overflow", o.b, "damaged Affinity file: length overflow"});
  }
  {
    Out o = header();
    patch64(o.b, 16, 1000);
    cases.push_back({"outside", o.b, "damaged Affinity file: truncated data"});
  }
  {
    Out o = header();
    Record r;
    r.kind = 3;
    const std::uint64_t t = table(o, {});
    // Raises the record count from 0 to 1 through its low byte, so the bytes appended by hand next
    // are taken as the record.
    o.b[t + 44] = 1;
    o.u32(1).u8(3);
    // A kind-0 record without a name needs 35 bytes after its kind byte here; 40 rule out
    // truncation as the cause of the error.
    o.b.resize(o.b.size() + 40, 0);
    patch64(o.b, 16, t);
    cases.push_back({"record kind", o.b, "damaged Affinity file: unknown allocation record"});
  }
  {
    Out o = header();
    const std::uint64_t t = table(o, {});
    o.b[t + 44] = 1;
    // The record stops after its position field; both sizes, the checksum and the rest are absent.
    o.u32(1).u8(0).u64(0);
    patch64(o.b, 16, t);
    cases.push_back({"record cut", o.b, "damaged Affinity file: truncated data"});
  }
  {
    Out o = header();
    const std::uint64_t t = table(o, {}, 1, 0, "#FT3", 1);
    // One trailer takes 2 + 10 + 2 = 14 bytes. Dropping 3 removes "xy" and the last digit, so the
    // cut falls inside the trailer and not in a record.
    o.b.resize(o.b.size() - 3);
    patch64(o.b, 16, t);
    cases.push_back({"trailer cut", o.b, "damaged Affinity file: truncated data"});
  }
  {
    Out o = header();
    const std::uint64_t t = table(o, {}, 1, 0, "#FT3", 2);
    patch64(o.b, 16, t);
    cases.push_back({"trailers", o.b, "ok"});
  }
  for (const Case& c : cases) EXPECT_EQ(open_error(c.bytes), c.want) << c.name;
}

// Pins the exact bound on the table chain: 4096 tables open, 4097 are refused.
TEST(AfFileContainer, TooManyRevisions) {
  for (const std::size_t n : {4096u, 4097u}) {
    Out o = header();
    std::vector<std::uint64_t> at;
    for (std::size_t i = 0; i < n; ++i) at.push_back(table(o, {}, i, 0));
    // Links each table to the one written after it, which is possible only once the positions are
    // known. The last keeps next = 0, which ends the chain.
    for (std::size_t i = 0; i + 1 < n; ++i) patch64(o.b, at[i] + 4, at[i + 1]);
    patch64(o.b, 16, at[0]);
    EXPECT_EQ(open_error(o.b), n == 4096 ? "ok" : "Affinity file exceeds a safety limit: too many saved revisions");
  }
}

// Both blocks take the default id 1, so their records compete for one entry. The higher stamp
// supplies the data, and on a tie the table met first wins: stamps 3 and 3 give "one". The name is
// settled separately, so with stamps 1 and 2 the bytes "two" are read under "doc.dat".
TEST(AfFileContainer, RevisionsCompete) {
  const Bytes one{'o', 'n', 'e'}, two{'t', 'w', 'o'};
  struct Case {
    const char* name;
    std::uint64_t first_stamp, second_stamp;
    std::uint8_t second_kind;
    const char* want;
  };
  const Case cases[] = {{"newer wins", 1, 2, 0, "two"},
                        {"older loses", 2, 1, 0, "one"},
                        {"equal keeps first", 3, 3, 0, "one"},
                        {"newer deletion removes", 1, 2, 2, "missing"},
                        {"older deletion ignored", 2, 1, 2, "one"}};
  for (const Case& c : cases) {
    Out o = header();
    Record a = block(o, "doc.dat", one);
    Record b = block(o, "other name", two);
    // Kind 2 marks a deletion; table() then writes just the id and the kind.
    b.kind = c.second_kind;
    // Written before the table that heads the chain, because that one needs this position as its
    // next field. The reader still meets {a} first.
    const std::uint64_t t2 = table(o, {b}, c.second_stamp);
    const std::uint64_t t1 = table(o, {a}, c.first_stamp, t2);
    patch64(o.b, 16, t1);
    auto arc = Archive::open(o.b, kFile, kDoc);
    ASSERT_TRUE(arc) << c.name;
    // The first name met along the chain is the id's name.
    EXPECT_FALSE(arc->files().contains("other name")) << c.name;
    auto r = arc->read("doc.dat");
    const std::string got = r ? std::string(r->begin(), r->end()) : "missing";
    EXPECT_EQ(got, c.want) << c.name;
  }
  // An id listed only in kind-1 records has no name.
  Out o = header();
  Record a = block(o, "", one);
  // table() stores a name for kind 0 alone, so this record reaches the reader with an id and data
  // but no name to list.
  a.kind = 1;
  auto arc = Archive::open(with_table(o, {a}), kFile, kDoc);
  ASSERT_TRUE(arc);
  EXPECT_TRUE(arc->files().empty());
}

TEST(AfFileContainer, ReadFailures) {
  const Bytes data{1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* name;
    Bytes bytes;
    const char* want;
  };
  std::vector<Case> cases;
  // `change` runs after the block is written and before the table is, so a case can damage the
  // stored bytes through `o` or the description of them through `r`.
  auto with = [&](auto change) {
    Out o = header();
    Record r = block(o, "doc.dat", data);
    change(o, r);
    return with_table(o, {r});
  };
  cases.push_back({"plain", with([](Out&, Record&) {}), "ok"});
  cases.push_back({"absent", with([](Out&, Record& r) { r.name = "x"; }), "damaged Affinity file: missing archive entry"});
  // One byte over the entry limit.
  cases.push_back({"too large", with([](Out&, Record& r) { r.size = kFile + 1; }),
                   "Affinity file exceeds a safety limit: archive entry too large"});
  cases.push_back({"no block tag", with([](Out& o, Record& r) { o.b[r.pos] = 'x'; }),
                   "damaged Affinity file: archive entry has no data block"});
  cases.push_back({"block outside", with([](Out&, Record& r) { r.pos = 1u << 20; }), "damaged Affinity file: truncated data"});
  cases.push_back({"position overflow", with([](Out&, Record& r) { r.pos = UINT64_MAX - 1; }),
                   "damaged Affinity file: length overflow"});
  // The size is far above kFile, so the limit answers before the size can be added to a position.
  cases.push_back({"body overflow", with([](Out&, Record& r) { r.size = UINT64_MAX - 2; }),
                   "Affinity file exceeds a safety limit: archive entry too large"});
  // 4000 is below kFile but beyond the end of this small file, so the limit passes and the bounds
  // test has to catch it. `stored` stays 8: for an uncompressed entry the declared size counts.
  cases.push_back({"body past end", with([](Out&, Record& r) { r.size = 4000; }), "damaged Affinity file: truncated data"});
  cases.push_back({"checksum", with([](Out&, Record& r) { r.crc ^= 1; }),
                   "damaged Affinity file: archive entry checksum mismatch"});
  // The body is still the eight raw bytes, which form neither a zlib stream nor, in the next case,
  // a zstd frame.
  cases.push_back({"corrupt zlib", with([](Out&, Record& r) { r.storage = 1; }),
                   "damaged Affinity file: corrupt compressed entry"});
  cases.push_back({"corrupt zstd", with([](Out&, Record& r) { r.storage = 2; }),
                   "damaged Affinity file: corrupt compressed entry"});
  cases.push_back({"refused predictor", with([](Out&, Record& r) { r.storage = 0xC0; }),
                   "unsupported Affinity file: archive entry predictor"});
  {
    Out o = header();
    const Bytes z = zlib_of(data);
    Record r = block(o, "doc.dat", data, 1, &z);
    // The stream still inflates to 8 bytes. Declaring 4 here and 9 in the next block covers both
    // directions, and the size is reported although the checksum belongs to the full data.
    r.size = 4;
    cases.push_back({"zlib longer than declared", with_table(o, {r}), "damaged Affinity file: archive entry size mismatch"});
  }
  {
    Out o = header();
    const Bytes z = zlib_of(data);
    Record r = block(o, "doc.dat", data, 1, &z);
    r.size = 9;
    cases.push_back({"zlib shorter than declared", with_table(o, {r}), "damaged Affinity file: archive entry size mismatch"});
  }
  for (const Case& c : cases) EXPECT_EQ(read_error(c.bytes), c.want) << c.name;
}

// Two reads of 100 bytes bring the total to 200. A third would make 300, above the limit of 250,
// so it is refused, and total() stays at 200 because a refused read is not charged.
TEST(AfFileContainer, DocumentLimitCountsEveryRead) {
  Out o = header();
  const Bytes data(100, 7);
  // The ids must differ, or the two records would compete as revisions of one entry.
  Record a = block(o, "a", data, 0, nullptr, 1), b = block(o, "b", data, 0, nullptr, 2);
  const Bytes file = with_table(o, {a, b});
  auto arc = Archive::open(file, 1000, 250);
  ASSERT_TRUE(arc);
  EXPECT_TRUE(arc->read("a"));
  EXPECT_TRUE(arc->read("a"));  // the same file read twice is charged twice
  auto third = arc->read("b");
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().message(), "Affinity file exceeds a safety limit: document too large");
  EXPECT_EQ(arc->total(), 200u);
  // The declared size alone trips the limit, before the block is looked at.
  Out o2 = header();
  Record big = block(o2, "doc.dat", data);
  big.size = kFile + 1;
  // Position 5 lies inside the header and holds no block tag. Were the block examined first, the
  // error would be the one for a missing data block.
  big.pos = 5;
  EXPECT_EQ(read_error(with_table(o2, {big})), "Affinity file exceeds a safety limit: archive entry too large");
}

// The meaning of a storage code depends on the table tag. Code 3 is stored data under #FT3 but
// zlib with a 16-bit delta under #FT2, and code 2 is zstd under #FT3 but zlib with a byte delta
// under #FT2.
TEST(AfFileContainer, StorageMethodsAndOldCodes) {
  Bytes data(300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 3));
  // Byte delta, 16-bit delta and zlib under the old codes of #FAT tables.
  Bytes bytedelta = data, worddelta = data;
  // Runs from the end so that bytedelta[i - 1] is still the original byte when it is subtracted.
  // Forwards, it would subtract a difference.
  for (std::size_t i = bytedelta.size() - 1; i > 0; --i) bytedelta[i] = static_cast<std::uint8_t>(bytedelta[i] - bytedelta[i - 1]);
  // Little-endian words, the first kept as it is. Bytes 0, 7, 14, 21 form 0x0700 and 0x150E, so
  // the second word becomes 0x0E0E. The previous word comes from the untouched `data`.
  for (std::size_t i = worddelta.size() / 2 - 1; i > 0; --i) {
    const std::uint16_t cur = worddelta[2 * i] | (worddelta[2 * i + 1] << 8);
    const std::uint16_t prev = data[2 * i - 2] | (data[2 * i - 1] << 8);
    const std::uint16_t d = static_cast<std::uint16_t>(cur - prev);
    worddelta[2 * i] = d & 0xFF;
    worddelta[2 * i + 1] = d >> 8;
  }
  struct Case {
    const char* name;
    const char* table_tag;
    std::uint8_t storage;
    Bytes body;
    const char* want;
  };
  const Case cases[] = {
      {"stored 3", "#FT3", 3, data, "ok"},
      {"zlib", "#FT3", 1, zlib_of(data), "ok"},
      {"old zlib", "#FAT", 1, zlib_of(data), "ok"},
      {"old zlib byte delta", "#FT2", 2, zlib_of(bytedelta), "ok"},
      {"old zlib 16-bit delta", "#FT2", 3, zlib_of(worddelta), "ok"},
      {"old refused predictor", "#FAT", 4, zlib_of(data), "unsupported Affinity file: archive entry predictor"},
      {"old unknown code is stored", "#FAT", 9, data, "ok"},
      {"byte delta", "#FT4", 0x40, bytedelta, "ok"},
  };
  for (const Case& c : cases) {
    Out o = header();
    // Size and checksum are taken from `data`, while the file holds c.body; they describe the
    // entry after decompression and after the delta is undone.
    Record r = block(o, "doc.dat", data, c.storage, &c.body);
    const std::uint64_t t = table(o, {r}, 1, 0, c.table_tag);
    patch64(o.b, 16, t);
    auto arc = Archive::open(o.b, kFile, kDoc);
    ASSERT_TRUE(arc) << c.name;
    auto got = arc->read("doc.dat");
    EXPECT_EQ(got ? "ok" : got.error().message(), c.want) << c.name;
    if (got) EXPECT_EQ(*got, data) << c.name;
  }
}

// A buffer of exactly 65536 bytes is summed and its two halves are then interleaved: sum i of the
// first half goes to byte 2i + 1, sum i of the second half to byte 2i. One byte fewer and the sums
// stay in order.
TEST(AfFileContainer, PlanarDeltaInterleavesOnlyFullTiles) {
  for (const std::size_t n : {65536u, 65535u}) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = i == 0 ? 9 : 1;
    ASSERT_TRUE(container::unpredict(b, 0xA0));
    // The running sum gives byte i = 9 + i (mod 256).
    if (n == 65536) {
      // 32768 is a multiple of 256, so this is 9 as well; b[1] and b[3] are what tell the
      // interleaved order from the plain one.
      EXPECT_EQ(b[0], static_cast<std::uint8_t>(9 + 32768));
      EXPECT_EQ(b[1], 9);
      EXPECT_EQ(b[3], 10);
    } else {
      EXPECT_EQ(b[0], 9);
      EXPECT_EQ(b[1], 10);
    }
  }
  // Words 1 and 1 sum to 1 and 2. The fifth byte has no partner and must stay 5.
  Bytes odd{1, 0, 1, 0, 5};
  ASSERT_TRUE(container::unpredict(odd, 0x80));
  EXPECT_EQ(odd, (Bytes{1, 0, 2, 0, 5}));
}

TEST(AfFileContainer, InflateStopsOneBytePastTheDeclaredSize) {
  // A stream declaring 1 KiB that inflates to 1 GiB.
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 1), Z_OK);
  const Bytes zeros(1 << 20, 0);
  Bytes out(1 << 16);
  Bytes body;
  for (int i = 0; i < 1024; ++i) {
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    // The last of the 1024 rounds of 1 MiB ends the stream; earlier rounds leave it open for more
    // input.
    const int flush = i == 1023 ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer means deflate may hold more, so it is called again until space is left
    // over. Only then is the input used up and next_in free to be reset.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      body.insert(body.end(), out.data(), z.next_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  auto got = container::inflate(body, 1024);
  ASSERT_TRUE(got);
  // 1024 declared bytes plus one: the extra byte is enough to show that the stream is too long,
  // without producing the rest of the 1 GiB.
  EXPECT_EQ(got->size(), 1025u);
  // Through the archive it fails as a size mismatch.
  Out o = header();
  Bytes declared(1024, 0);
  Record r = block(o, "doc.dat", declared, 1, &body);
  EXPECT_EQ(read_error(with_table(o, {r})), "damaged Affinity file: archive entry size mismatch");
}

// Makes one frame with a window of 2^window_log bytes. With content_size the whole input is
// compressed in one call, so its length is known and can be recorded in the frame.
Bytes zstd_frame(const Bytes& data, int window_log, bool content_size) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, window_log);
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, content_size ? 1 : 0);
  Bytes out(ZSTD_compressBound(data.size()) + 64);
  std::size_t n = 0;
  if (content_size) {
    n = ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size());
  } else {
    // Streamed without a pledged size, so the frame keeps the window it was given.
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    // The first call must not be ZSTD_e_end: zstd would then take the input given as the whole
    // content and could fit the window to it.
    ZSTD_compressStream2(c, &o, &in, ZSTD_e_continue);
    // A nonzero result means output is still waiting to be flushed; 0 means the frame is complete.
    while (ZSTD_compressStream2(c, &o, &in, ZSTD_e_end) != 0) {
    }
    n = o.pos;
  }
  ZSTD_freeCCtx(c);
  out.resize(n);
  return out;
}

TEST(AfFileContainer, ZstandardFrames) {
  const Bytes a(5000, 'a'), b(3000, 'b');
  Bytes both = zstd_frame(a, 20, true);
  const Bytes second = zstd_frame(b, 20, false);
  // Two frames back to back, the first with its content size and the second without, must decode
  // as one run of 5000 + 3000 bytes.
  both.insert(both.end(), second.begin(), second.end());
  Bytes joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  auto got = container::unzstd(both, joined.size());
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, joined);
  EXPECT_TRUE(container::unzstd({}, 0));
  // A declared 128 MiB window is refused before decoding.
  auto wide = container::unzstd(zstd_frame(a, 27, false), a.size());
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().message(), "damaged Affinity file: corrupt compressed entry");
  // Output beyond the declared size.
  auto longer = container::unzstd(both, 6000);
  // 6000 lies inside the second frame's output, so the excess shows up only after the first frame
  // has decoded in full.
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().message(), "damaged Affinity file: archive entry size mismatch");
  // Cut short.
  Bytes cut = zstd_frame(a, 20, true);
  // Drops the end of the frame; the test asks for a failure of whatever kind and does not fix the
  // message.
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(container::unzstd(cut, a.size()));
}

}  // namespace
}  // namespace brevanto::affinity::container_test
