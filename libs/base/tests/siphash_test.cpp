#include "base/siphash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace brevanto::siphash {
namespace siphash_test {
std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
  return v;
}

// CPython's hash() of a bytes object, given the SipHash-1-3 value of its bytes with both
// keys 0, for a non-empty object. CPython 3.11+ on 64-bit builds (sys.hash_info.algorithm
// "siphash13", cutoff 0) computes SipHash-1-3 of the bytes with its hash secret as the
// keys; PYTHONHASHSEED=0 makes that secret all zero. It then returns the 64 bits as a
// signed Py_hash_t (two's complement), except that -1, which CPython reserves for
// errors, becomes -2. (An empty bytes object hashes to 0 without SipHash being run,
// which is why the empty input has its own oracle below.)
std::int64_t as_python_hash(std::uint64_t sip) {
  const auto s = static_cast<std::int64_t>(sip);
  return s == -1 ? -2 : s;
}

// hash(bytes(range(n))) printed by `PYTHONHASHSEED=0 python3` (CPython 3.11.7) for n = 1..20.
constexpr std::int64_t kPythonCounting[21] = {
    0,  // n = 0: not run through SipHash by CPython; see EmptyInput
    7541581120933061747,  75343234424780393,    5569996484167262381,  8990380680374275517,
    6538700447601091189,  -2034959046543467301, 3389392686435873370,  -1525574692105212182,
    8471974163824919394,  -5791779039405073891, -115740592296166145,  -6432559758609227326,
    -6859208656633754099, 9189037121149337191,  -932606700130547222,  -8542738587087157833,
    5225236159122152477,  -5925962270939806083, 657325654227320089,   7178233520606413056,
};

TEST(SipHash13, AgreesWithCPythonOnShortInputs) {
  for (std::size_t n = 1; n <= 20; ++n) {
    EXPECT_EQ(as_python_hash(hash13(counting(n))), kPythonCounting[n]) << "length " << n;
  }
}

TEST(SipHash13, AgreesWithCPythonOnLongerInputs) {
  // hash(bytes(range(64)))
  EXPECT_EQ(as_python_hash(hash13(counting(64))), 8493894268803903686);
  // hash(b"The quick brown fox jumps over the lazy dog")
  EXPECT_EQ(as_python_hash(hash13(std::string_view("The quick brown fox jumps over the lazy dog"))),
            -8217249817990249186);
  // hash(b"\xff" * 31)
  EXPECT_EQ(as_python_hash(hash13(std::vector<std::uint8_t>(31, 0xFF))), 5621688491028875431);
  // hash(bytes((i * 7 + 3) & 0xFF for i in range(1000)))
  std::vector<std::uint8_t> mix(1000);
  for (std::size_t i = 0; i < mix.size(); ++i) mix[i] = static_cast<std::uint8_t>(i * 7 + 3);
  EXPECT_EQ(as_python_hash(hash13(mix)), -7878970634307627927);
}

TEST(SipHash13, EmptyInput) {
  // CPython never hashes empty bytes, so this value comes from two other sources that
  // agree: the finish() of a fresh std::collections::hash_map::DefaultHasher of Rust
  // (SipHash-1-3, keys 0), and a plain transcription of the algorithm in Python checked
  // against CPython's hash() on 1,495 random inputs of lengths 1 to 299.
  EXPECT_EQ(hash13(std::string_view()), 0xd1fba762150c532cull);
  EXPECT_EQ(Hasher13().finish(), 0xd1fba762150c532cull);
}

TEST(SipHash13, SplitWritesEqualOneWrite) {
  const std::vector<std::uint8_t> data = counting(20);
  const std::uint64_t whole = hash13(data);
  // Every split into three writes, so writes start and end at every offset of a block.
  for (std::size_t a = 0; a <= data.size(); ++a) {
    for (std::size_t b = a; b <= data.size(); ++b) {
      Hasher13 h;
      const std::span<const std::uint8_t> s(data);
      h.write(s.subspan(0, a));
      h.write(s.subspan(a, b - a));
      h.write(s.subspan(b));
      ASSERT_EQ(h.finish(), whole) << a << " " << b;
    }
  }
}

TEST(SipHash13, FinishLeavesTheHasherUsable) {
  Hasher13 h;
  h.write(counting(5));
  EXPECT_EQ(h.finish(), h.finish());
  h.write(std::vector<std::uint8_t>{5, 6, 7, 8, 9});
  EXPECT_EQ(h.finish(), hash13(counting(10)));
}

TEST(SipHash13, IntegersAreLittleEndianAndTextsEndWithFF) {
  Hasher13 h;
  h.write_u8(0x00);
  h.write_u32(0x04030201u);
  h.write_u64(0x0c0b0a0908070605ull);
  h.write_f32_bits(1.0f);  // 0x3f800000
  h.write_text("ab");
  const std::vector<std::uint8_t> bytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                           0x00, 0x00, 0x80, 0x3f, 'a', 'b', 0xFF};
  EXPECT_EQ(h.finish(), hash13(bytes));

  // The terminator keeps adjacent texts apart.
  Hasher13 ab_c;
  ab_c.write_text("ab");
  ab_c.write_text("c");
  Hasher13 a_bc;
  a_bc.write_text("a");
  a_bc.write_text("bc");
  EXPECT_NE(ab_c.finish(), a_bc.finish());
}

}  // namespace
}  // namespace brevanto::siphash
