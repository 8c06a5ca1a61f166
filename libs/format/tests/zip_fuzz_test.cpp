// Deterministic mutation test of the ZIP reader: bytes in, entries or an error out, never a
// crash, a hang or a read outside the archive (the sanitizer build watches the last).
// Mutations aim at the header fields most of the time, so that the cases reach past the
// signature checks into the size, offset and count logic and the inflater.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/scale.hpp"
#include "format/format_error.hpp"
#include "format/tests/zip_test_util.hpp"
#include "format/zip/zip.hpp"

namespace brevanto::zip {
namespace zip_fuzz_test {

using namespace zip_test_util;
using Kind = FormatError::Kind;

constexpr std::uint64_t kNoMax = std::numeric_limits<std::uint64_t>::max();

// A seed archive and the offsets of its records' first bytes.
struct Seed {
  Bytes bytes;
  std::vector<std::size_t> records;
};

Seed from_raw(const Raw& raw) {
  Seed s{raw.bytes, raw.local};
  s.records.insert(s.records.end(), raw.central.begin(), raw.central.end());
  s.records.push_back(raw.end);
  return s;
}

std::vector<Seed> seeds() {
  std::vector<Seed> out;
  {
    // What the writer makes: stored entries only.
    ZipWriter w;
    (void)w.add("manifest.json", to_bytes(R"({"format":1,"layers":[]})"));
    (void)w.add("tiles/aa/aabb", sample_text(64, 2));
    (void)w.add("empty", {});
    auto bytes = std::move(w).finish();
    Raw raw = build({stored("manifest.json", to_bytes(R"({"format":1,"layers":[]})")),
                     stored("tiles/aa/aabb", sample_text(64, 2)), stored("empty", {})});
    // Same layout as the hand-built twin, so its record offsets serve.
    Seed s = from_raw(raw);
    s.bytes = *bytes;
    out.push_back(std::move(s));
  }
  {
    // Deflate with dynamic and stored blocks, descriptors, extra fields and comments.
    RawEntry text = deflated("text.txt", sample_text(400, 4));
    text.local_extra = "UT\x05\x00\x03\x01\x02\x03\x04";
    text.comment = "entry comment";
    RawEntry noise = deflated("noise.bin", [] {
      Bytes b(120);
      std::uint32_t x = 99;
      for (auto& v : b) v = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
      return b;
    }());
    noise.descriptor = true;
    RawEntry fixed = deflated("fixed", to_bytes("abcabcabcabcabc"));
    out.push_back(from_raw(build({stored("a", to_bytes("stored")), text, noise, fixed},
                                 "archive comment")));
  }
  return out;
}

bool starts_ends(const std::string& s, std::string_view head, std::string_view tail) {
  return s.size() >= head.size() + tail.size() && s.starts_with(head) && s.ends_with(tail);
}

// Whether an error of ZipReader::create is one it may give.
bool known_open_error(const FormatError& e) {
  static constexpr std::string_view kFixed[] = {
      "not a zip archive (too short)",
      "zip end-of-central-directory not found",
      "zip central directory out of range",
      "truncated zip central directory entry",
      "bad zip central directory entry",
      "zip entry name out of range",
      "zip central directory entry out of range",
      "bad zip local header",
      "truncated zip",
  };
  if (e.kind() == Kind::Unsupported) return e.text() == "encrypted zip entries";
  if (e.kind() != Kind::Corrupt) return false;
  for (std::string_view m : kFixed)
    if (e.text() == m) return true;
  return starts_ends(e.text(), "zip entry `", "` out of range");
}

// Whether an error of ZipReader::read of `entry` under `max` is one it may give.
bool known_read_error(const FormatError& e, const Entry& entry, std::uint64_t max) {
  const std::string n = "zip entry `" + entry.name + "`";
  switch (e.kind()) {
    case Kind::LimitExceeded:
      return entry.size > max && e.text() == n + " is " + std::to_string(entry.size) +
                                                 " bytes (max " + std::to_string(max) + ")";
    case Kind::Unsupported:
      return entry.method != 0 && entry.method != 8 &&
             e.text() == "zip compression method " + std::to_string(entry.method) + " for `" +
                             entry.name + "`";
    case Kind::Corrupt:
      return e.text() == n + " has wrong size" || e.text() == n + " failed its CRC check" ||
             (entry.method == 8 && e.text().size() > n.size() + 2 && e.text().starts_with(n + ": "));
    default:
      return false;
  }
}

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }

  // A position: often a header field of one of the seed's records, else anywhere.
  std::size_t position(const Seed& seed, std::size_t size) {
    if (size == 0) return 0;
    if (below(3) != 0 && !seed.records.empty()) {
      static constexpr std::size_t kFields[] = {0,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22,
                                                24, 26, 28, 30, 32, 34, 42, 46};
      const std::size_t at = seed.records[below(seed.records.size())] + kFields[below(std::size(kFields))];
      return std::min(at, size - 1);
    }
    return below(size);
  }

  void mutate(Bytes& b, const Seed& seed) {
    const std::size_t at = position(seed, b.size());
    const auto len32 = static_cast<std::uint32_t>(b.size());
    switch (below(8)) {
      case 0:  // one bit flipped
        if (!b.empty()) b[at] ^= static_cast<std::uint8_t>(1u << below(8));
        break;
      case 1:  // one byte replaced
        if (!b.empty()) b[at] = static_cast<std::uint8_t>(rng_());
        break;
      case 2: {  // a 16-bit field set to a telling value
        const std::uint32_t values[] = {0, 1, 8, 0x0801, 0x7FFF, 0x8000, 0xFFFF, 22, 30, 46,
                                        len32 & 0xFFFF, static_cast<std::uint32_t>(rng_() & 0xFF)};
        if (at + 2 <= b.size()) set16(b, at, values[below(std::size(values))]);
        break;
      }
      case 3: {  // a 32-bit field set to a telling value
        const std::uint32_t values[] = {0,         1,          0xFFFFFFFF, 0x80000000, len32,
                                        len32 - 1, len32 - 22, len32 / 2,  0x7FFFFFFF,
                                        static_cast<std::uint32_t>(rng_() & 0xFFFF)};
        if (at + 4 <= b.size()) set32(b, at, values[below(std::size(values))]);
        break;
      }
      case 4:  // cut short
        b.resize(below(b.size() + 1));
        break;
      case 5: {  // bytes inserted
        const std::size_t n = 1 + below(8);
        for (std::size_t i = 0; i < n; ++i)
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(std::min(at, b.size())),
                   static_cast<std::uint8_t>(rng_()));
        break;
      }
      case 6: {  // bytes removed
        const std::size_t n = std::min(b.size() - std::min(at, b.size()), 1 + below(16));
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(std::min(at, b.size())),
                b.begin() + static_cast<std::ptrdiff_t>(std::min(at, b.size()) + n));
        break;
      }
      default: {  // a record signature written somewhere
        const std::uint32_t sigs[] = {0x04034b50, 0x02014b50, 0x06054b50, 0x08074b50};
        if (at + 4 <= b.size()) set32(b, at, sigs[below(std::size(sigs))]);
        break;
      }
    }
  }

 private:
  std::mt19937_64 rng_;
};

// Opens the bytes and reads every entry, each under a limit drawn from a few telling ones
// (the size, one less, 1 MiB, none), checking that each result is a value that keeps the
// reader's promises or an error it may give.
void check_one(const Bytes& bytes, Mutator& m, std::size_t case_no) {
  auto r = ZipReader::create(bytes);
  if (!r) {
    EXPECT_TRUE(known_open_error(r.error())) << "case " << case_no << ": " << r.error().message();
    return;
  }
  ASSERT_LE(r->entries().size() * 46, bytes.size()) << "case " << case_no;
  for (const Entry& e : r->entries()) {
    ASSERT_GE(e.data_offset, 30u) << "case " << case_no;
    ASSERT_LE(e.data_offset, bytes.size()) << "case " << case_no;
    ASSERT_LE(e.compressed_size, bytes.size() - e.data_offset) << "case " << case_no;
    ASSERT_EQ(r->find(e.name)->name, e.name);
    const std::uint64_t limits[] = {std::uint64_t{1} << 20, e.size, e.size == 0 ? 0 : e.size - 1, kNoMax};
    const std::uint64_t max = limits[m.below(std::size(limits))];
    auto data = r->read(e, max);
    if (data) {
      EXPECT_EQ(data->size(), e.size) << "case " << case_no;
      EXPECT_LE(data->size(), max) << "case " << case_no;
      EXPECT_EQ(zlib_crc(*data), e.crc) << "case " << case_no;
    } else {
      EXPECT_TRUE(known_read_error(data.error(), e, max))
          << "case " << case_no << ": " << data.error().message();
    }
  }
}

TEST(ZipFuzzTest, MutatedArchivesGiveEntriesOrErrors) {
  const std::vector<Seed> all = seeds();
  for (const Seed& s : all) {
    // Each seed reads cleanly, so the mutations are what the cases test.
    auto r = ZipReader::create(s.bytes);
    ASSERT_TRUE(r) << r.error().message();
    for (const Entry& e : r->entries()) ASSERT_TRUE(r->read(e, e.size)) << e.name;
  }
  const std::size_t cases = testing::scaled(40000, 1000);
  Mutator m(20240611);
  std::size_t opened = 0;
  for (std::size_t i = 0; i < cases; ++i) {
    const Seed& seed = all[i % all.size()];
    Bytes b = seed.bytes;
    const std::size_t rounds = 1 + m.below(3);
    for (std::size_t k = 0; k < rounds; ++k) m.mutate(b, seed);
    check_one(b, m, i);
    if (::testing::Test::HasFailure()) return;  // one case's report is enough
    if (ZipReader::create(b)) ++opened;
  }
  // The mutations must leave a fair share of archives that open, or the entry reads
  // would go untested.
  EXPECT_GT(opened, cases / 10);
}

// Every prefix of an archive is refused or read like any other input.
TEST(ZipFuzzTest, EveryTruncationIsHandled) {
  const std::vector<Seed> all = seeds();
  Mutator m(7);
  for (const Seed& seed : all) {
    for (std::size_t n = 0; n < seed.bytes.size(); ++n) {
      const Bytes b(seed.bytes.begin(), seed.bytes.begin() + static_cast<std::ptrdiff_t>(n));
      check_one(b, m, n);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace zip_fuzz_test
}  // namespace brevanto::zip
