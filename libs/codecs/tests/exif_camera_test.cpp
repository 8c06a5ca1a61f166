// The camera fields of an EXIF block: a block built here in both byte orders with IFD0's
// make and model and the Exif sub-directory's values, read with and without the "Exif"
// header; every truncation and random mutations of it read without a fault (the reader takes
// outside input).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "codecs/exif_camera.hpp"
#include "codecs/tests/byte_mutator.hpp"

namespace brevanto {
namespace exif_camera_test {

// A small TIFF writer for the test: entries with their values placed after the directory.
struct Builder {
  bool be;
  std::vector<std::uint8_t> out;
  void u16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(be ? v >> 8 : v);
    b[at + 1] = static_cast<std::uint8_t>(be ? v : v >> 8);
  }
  void u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (be ? 24 - 8 * i : 8 * i));
  }
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::vector<std::uint8_t> value;  // already in the file's byte order
  };
  std::vector<std::uint8_t> num16(std::uint32_t v) {
    std::vector<std::uint8_t> b(2);
    u16(b, 0, v);
    return b;
  }
  std::vector<std::uint8_t> rational(std::uint32_t n, std::uint32_t d) {
    std::vector<std::uint8_t> b(8);
    u32(b, 0, n);
    u32(b, 4, d);
    return b;
  }
  static std::vector<std::uint8_t> ascii(const std::string& s) {
    std::vector<std::uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    return b;
  }
  // Appends a directory at the end of `out` and returns its offset; `sub` patches the
  // value of the entry with tag 34665 to the offset returned for it later.
  std::size_t directory(const std::vector<Entry>& entries) {
    const std::size_t at = out.size();
    const std::size_t dir_size = 2 + entries.size() * 12 + 4;
    out.resize(at + dir_size);
    u16(out, at, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      const std::size_t p = at + 2 + i * 12;
      u16(out, p, e.tag);
      u16(out, p + 2, e.type);
      u32(out, p + 4, e.count);
      if (e.value.size() <= 4) {
        for (std::size_t k = 0; k < e.value.size(); ++k) out[p + 8 + k] = e.value[k];
      } else {
        const std::size_t off = out.size();
        out.insert(out.end(), e.value.begin(), e.value.end());
        u32(out, p + 8, static_cast<std::uint32_t>(off));
      }
    }
    return at;
  }
  std::vector<std::uint8_t> build() {
    out = {static_cast<std::uint8_t>(be ? 'M' : 'I'), static_cast<std::uint8_t>(be ? 'M' : 'I'), 0, 0, 0, 0, 0, 0};
    u16(out, 2, 42);
    u32(out, 4, 8);
    directory({{0x010F, 2, 5, ascii("Acme")}, {0x0110, 2, 6, ascii("Box 1")}, {0x8769, 4, 1, {0, 0, 0, 0}}});
    const std::size_t sub = directory({{0x829A, 5, 1, rational(1, 250)},
                                       {0x829D, 5, 1, rational(28, 10)},
                                       {0x8827, 3, 1, num16(400)},
                                       {0x9003, 2, 20, ascii("2023:07:04 18:30:05")},
                                       {0x920A, 5, 1, rational(3504, 100)},
                                       {0xA405, 3, 1, num16(50)},
                                       {0xA434, 2, 8, ascii("Wide 35")}});
    u32(out, 8 + 2 + 2 * 12 + 8, static_cast<std::uint32_t>(sub));
    return out;
  }
};

TEST(ExifCamera, ReadsBothByteOrdersWithAndWithoutHeader) {
  for (bool be : {false, true}) {
    Builder b{be, {}};
    std::vector<std::uint8_t> block = b.build();
    for (bool header : {false, true}) {
      std::vector<std::uint8_t> bytes = block;
      if (header) bytes.insert(bytes.begin(), {'E', 'x', 'i', 'f', 0, 0});
      auto c = exif::read(bytes);
      ASSERT_TRUE(c) << be << header;
      EXPECT_EQ(c->make, "Acme");
      EXPECT_EQ(c->model, "Box 1");
      EXPECT_EQ(c->date_taken, "2023:07:04 18:30:05");
      EXPECT_EQ(c->lens, "Wide 35");
      EXPECT_DOUBLE_EQ(*c->exposure, 0.004);
      EXPECT_DOUBLE_EQ(*c->f_number, 2.8);
      EXPECT_DOUBLE_EQ(*c->iso, 400);
      EXPECT_DOUBLE_EQ(*c->focal_length, 35.04);
      EXPECT_DOUBLE_EQ(*c->focal_length_35mm, 50);
    }
  }
  EXPECT_FALSE(exif::read(std::vector<std::uint8_t>{'x', 'y'}));
}

TEST(ExifCamera, TruncatedAndMutatedBlocksNeverFault) {
  Builder b{false, {}};
  const std::vector<std::uint8_t> block = b.build();
  for (std::size_t n = 0; n < block.size(); ++n) {
    auto c = exif::read(std::span(block).first(n));
    if (c && c->lens) {
      EXPECT_EQ(*c->lens, "Wide 35");
    }
  }
  std::mt19937_64 rng(85);
  const std::size_t rounds = testing::scaled(4000, 200);
  for (std::size_t i = 0; i < rounds; ++i) {
    const auto bytes = byte_mutator::mutate(block, rng, 64);
    (void)exif::read(bytes);
  }
}

}  // namespace exif_camera_test
}  // namespace brevanto
