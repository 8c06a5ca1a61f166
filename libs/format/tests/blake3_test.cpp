#include "format/hash/blake3.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/scale.hpp"

namespace brevanto {
namespace blake3_test {

using testing::TempDir;

using Bytes = std::span<const std::uint8_t>;

constexpr const char* kB3sum = "/usr/bin/b3sum";

bool have_b3sum() {
  return access(kB3sum, X_OK) == 0;
}

// Runs b3sum with `args` (no shell) and returns what it printed, or nothing when it could
// not be started or did not exit with status 0.
std::optional<std::string> run_b3sum(const std::vector<std::string>& args) {
  std::vector<std::string> argv{kB3sum};
  argv.insert(argv.end(), args.begin(), args.end());
  testing::ToolRun run = testing::run_tool(argv);
  if (run.status != 0) return std::nullopt;
  return std::move(run.out);
}

struct Case {
  std::string name;
  Bytes bytes;
};

// b3sum's digests of the cases, in order, each written to a file of its own and all hashed
// by one run; fails the test (and returns nothing) when b3sum cannot say.
std::optional<std::vector<std::string>> b3sum_digests(const std::vector<Case>& cases) {
  TempDir dir;
  if (dir.path.empty()) {
    ADD_FAILURE() << "cannot make a temporary folder";
    return std::nullopt;
  }
  std::vector<std::string> args{"--no-names"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string file = (dir.path / (std::to_string(i) + ".bin")).string();
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(cases[i].bytes.data()),
              static_cast<std::streamsize>(cases[i].bytes.size()));
    if (!out.flush()) {
      ADD_FAILURE() << "cannot write " << file;
      return std::nullopt;
    }
    args.push_back(file);
  }
  const std::optional<std::string> text = run_b3sum(args);
  if (!text) {
    ADD_FAILURE() << kB3sum << " failed";
    return std::nullopt;
  }
  std::vector<std::string> digests;
  std::size_t start = 0;
  for (std::size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1)
    digests.push_back(text->substr(start, end - start));
  if (digests.size() != cases.size()) {
    ADD_FAILURE() << kB3sum << " printed " << digests.size() << " digests for " << cases.size()
                  << " files";
    return std::nullopt;
  }
  return digests;
}

std::string kernel_name(blake3::Kernel k) {
  switch (k) {
    case blake3::Kernel::Baseline:
      return "baseline";
    case blake3::Kernel::Avx2:
      return "AVX2";
    case blake3::Kernel::Avx512:
      return "AVX-512";
  }
  return "?";
}

// Every entry point, with every form of the wide compression this processor runs, on the
// calling thread and on the pool, gives b3sum's digest for every case.
void expect_b3sum_digests(const std::vector<Case>& cases) {
  const std::optional<std::vector<std::string>> want = b3sum_digests(cases);
  if (!want) return;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Bytes bytes = cases[i].bytes;
    EXPECT_EQ(store::hash_bytes(bytes), (*want)[i]) << cases[i].name;
    EXPECT_EQ(blake3::hex(blake3::hash(bytes)), (*want)[i]) << cases[i].name;
    for (blake3::Kernel k : blake3::runnable_kernels()) {
      EXPECT_EQ(blake3::hex(blake3::hash_serial(bytes, k)), (*want)[i])
          << cases[i].name << ", calling thread, " << kernel_name(k);
      EXPECT_EQ(blake3::hex(blake3::hash_parallel(bytes, k)), (*want)[i])
          << cases[i].name << ", pool, " << kernel_name(k);
    }
  }
}

// n bytes from the generator, eight at a time.
std::vector<std::uint8_t> random_bytes(std::mt19937_64& rng, std::size_t n) {
  std::vector<std::uint8_t> v(n + 8);
  for (std::size_t i = 0; i < n; i += 8) {
    const std::uint64_t r = rng();
    std::memcpy(v.data() + i, &r, 8);
  }
  v.resize(n);
  return v;
}

// The published test inputs: byte i is i mod 251.
std::vector<std::uint8_t> counting_251(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i % 251);
  return v;
}

// Digests as b3sum 1.2.0 prints them, so that the hash is checked where b3sum is missing.
TEST(Blake3, KnownDigests) {
  const std::vector<std::uint8_t> abc{'a', 'b', 'c'};
  const std::vector<std::uint8_t> one_chunk = counting_251(1024);
  const std::vector<std::uint8_t> hundred_chunks = counting_251(102400);
  struct Row {
    const char* name;
    Bytes bytes;
    const char* digest;
  };
  const Row rows[] = {
      {"empty", {}, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
      {"abc", abc, "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85"},
      {"one chunk", one_chunk, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
      {"100 chunks", hundred_chunks,
       "bc3e3d41a1146b069abffad3c0d44860cf664390afce4d9661f7902e7943e085"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(store::hash_bytes(row.bytes), row.digest) << row.name;
    for (blake3::Kernel k : blake3::runnable_kernels()) {
      EXPECT_EQ(blake3::hex(blake3::hash_serial(row.bytes, k)), row.digest)
          << row.name << ", " << kernel_name(k);
      EXPECT_EQ(blake3::hex(blake3::hash_parallel(row.bytes, k)), row.digest)
          << row.name << ", pool, " << kernel_name(k);
    }
  }
}

TEST(Blake3, MatchesB3sumOnThePublishedTestLengths) {
  if (!have_b3sum()) BREVANTO_TOOL_MISSING() << kB3sum << " is not installed: no outside oracle";
  const std::size_t lengths[] = {0,    1,    1023, 1024,  1025,  2048,  2049, 3072,
                                 3073, 4096, 4097, 5120,  5121,  6144,  6145, 7168,
                                 7169, 8192, 8193, 16384, 31744, 102400};
  const std::vector<std::uint8_t> input = counting_251(102400);
  std::vector<Case> cases;
  for (std::size_t n : lengths)
    cases.push_back({"length " + std::to_string(n), Bytes(input).first(n)});
  expect_b3sum_digests(cases);
}

// Random bytes at odd addresses, sized at and next to the edges the code treats apart: 64-byte
// blocks, 1024-byte chunks, the 16 chunks hashed side by side, the batches reduced in one
// pass and the pieces handed to the pool, up to 64 MiB (a quarter in the sanitizer pass).
TEST(Blake3, MatchesB3sumOnRandomInputs) {
  if (!have_b3sum()) BREVANTO_TOOL_MISSING() << kB3sum << " is not installed: no outside oracle";
  const std::size_t largest = testing::scaled(std::size_t{64} << 20);
  std::mt19937_64 rng(0xB1A4E3);
  const std::vector<std::uint8_t> buffer = random_bytes(rng, largest + 64);

  std::vector<std::size_t> sizes = {63, 64, 65, 127, 128, 129, 959, 960, 961, 1088, 1089};
  for (std::size_t chunks : {2,  3,   15,  16,  17,   31,   32,   33,   48,   64,
                             65, 255, 256, 257, 1023, 1024, 1025, 2047, 2048, 2049})
    for (std::size_t n : {chunks * 1024 - 1, chunks * 1024, chunks * 1024 + 1}) sizes.push_back(n);
  // Larger sizes on and next to a multiple of 16 chunks, and wholly random ones.
  std::uniform_int_distribution<std::size_t> groups(64, largest / 16384 - 1);
  for (int k = 0; k < 2; ++k) {
    const std::size_t at = groups(rng) * 16384;
    for (std::size_t n : {at - 1, at, at + 1}) sizes.push_back(n);
  }
  std::uniform_int_distribution<std::size_t> any(2 << 20, largest);
  for (int k = 0; k < 2; ++k) sizes.push_back(any(rng));
  sizes.push_back(largest);

  std::uniform_int_distribution<std::size_t> offset(0, 63);
  std::vector<Case> cases;
  for (std::size_t n : sizes) {
    const std::size_t at = offset(rng);
    cases.push_back({std::to_string(n) + " bytes at offset " + std::to_string(at),
                     Bytes(buffer).subspan(at, n)});
  }
  expect_b3sum_digests(cases);
}

// Every way of cutting the tree into pieces for the pool, and every form of the wide
// compression, gives the baseline form's digest on the calling thread: all chunk counts up
// to 600, each with a whole and a partial last chunk (so every count of lanes in use), and
// counts around the larger pieces' edges.
TEST(Blake3, PoolAndCallingThreadAgreeOnEveryTreeShape) {
  std::mt19937_64 rng(7);
  const std::vector<std::uint8_t> buffer = random_bytes(rng, (std::size_t{9} << 20) + 1024);
  std::vector<std::size_t> chunk_counts;
  for (std::size_t n = 1; n <= 600; ++n) chunk_counts.push_back(n);
  for (std::size_t n : {8191, 8192, 8193, 8192 + 64, 8192 + 65, 9215}) chunk_counts.push_back(n);
  std::size_t case_index = 0;
  for (std::size_t n : chunk_counts)
    for (std::size_t len : {n * 1024, n * 1024 - 1 - rng() % 1023}) {
      if (!testing::keep_case(case_index++)) continue;
      const Bytes bytes = Bytes(buffer).first(len);
      const blake3::Digest want = blake3::hash_serial(bytes, blake3::Kernel::Baseline);
      for (blake3::Kernel k : blake3::runnable_kernels()) {
        ASSERT_EQ(blake3::hash_parallel(bytes, k), want) << len << " bytes, " << kernel_name(k);
        if (k != blake3::Kernel::Baseline) {
          ASSERT_EQ(blake3::hash_serial(bytes, k), want) << len << " bytes, " << kernel_name(k);
        }
      }
    }
}

}  // namespace blake3_test
}  // namespace brevanto
