// The web writers: GIF and WBMP bytes against fixed vectors, GIFs read back by giflib
// (our decode path) and by Pillow, JPEG settings read back from the markers and the
// pixels decoded by Pillow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/web_export/web.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace web_test {

namespace ft = fixture_tools;
using codecs::web::Bytes;
using codecs::web::GifFrame;

// A deterministic index pattern with many distinct pairs (fills the LZW dictionary).
Bytes noisy_indices(std::size_t n, std::uint32_t entries, std::uint32_t seed) {
  Bytes out(n);
  // Unsigned arithmetic wraps modulo 2^32, so the same seed gives the same sequence on every
  // platform. The odd multiplier spreads small seeds such as 3 and 7 far apart before the first
  // step.
  std::uint32_t s = seed * 2654435761u + 1;
  for (auto& v : out) {
    s = s * 1103515245u + 12345u;
    // The index comes from bit 16 upwards, because the low bits of a generator with a power-of-two
    // modulus repeat after very short periods. The entries argument must lie in 1..256: zero would
    // divide by zero, and more than 256 would be cut by the cast. One entry gives all zeros.
    v = static_cast<std::uint8_t>((s >> 16) % entries);
  }
  return out;
}

// Entry i is (7i, 255 - i, 31i + 3), each modulo 256: entry 0 is (0, 255, 3) and entry 1 is (7,
// 254, 34). Green alone differs for all of the first 256 entries, so a pixel that got the wrong
// index also shows the wrong colour. Entry 256, used for the oversized palette, repeats entry 0.
Bytes palette_of(std::size_t entries) {
  Bytes p;
  for (std::size_t i = 0; i < entries; ++i)
    p.insert(p.end(), {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                       static_cast<std::uint8_t>(i * 31 + 3)});
  return p;
}

// The RGBA pixels the indices stand for (transparent index: all zero).
Bytes expected_rgba(const Bytes& indices, const Bytes& palette, int transparent) {
  Bytes out;
  for (std::uint8_t i : indices) {
    // The index is widened to int for this comparison, so passing -1 matches no index and every
    // pixel comes out opaque. The palette must hold a whole triple for each other index, as
    // nothing here checks it.
    if (i == transparent)
      out.insert(out.end(), {0, 0, 0, 0});
    else
      out.insert(out.end(), {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], 255});
  }
  return out;
}

// Codes are packed from the lowest bit up. For four zeros they are 4, 0, 6, 0 at three bits and 5
// at four bits: 4 + (6 << 6) + (5 << 12) = 0x5184, stored low byte first as 84 51. Code 6 is the
// pair "0, 0", the first free code after clear and end. The empty input gives 4 + (5 << 3) = 0x2C.
TEST(WebLzw, FixedVectors) {
  struct Case {
    Bytes indices;
    std::uint8_t min_code;
    Bytes expected;
  };
  const Case cases[] = {
      {{}, 2, {0x2C}},                     // clear 4 and end 5 at 3 bits
      {{0, 0, 0, 0}, 2, {0x84, 0x51}},     // clear, 0, 6, 0 at 3 bits, end at 4
      {{0, 0, 0, 0}, 0, {0x84, 0x51}},     // sizes below 2 count as 2
      {{0, 0, 0, 0}, 1, {0x84, 0x51}},
      {{}, 8, {0x00, 0x03, 0x02}},         // clear 256, end 257 at 9 bits
      {{}, 12, {0x00, 0x03, 0x02}},        // sizes above 8 count as 8
  };
  for (const Case& c : cases) EXPECT_EQ(codecs::web::lzw_encode(c.indices, c.min_code), c.expected);
}

// A plain GIF LZW reader (the decoder's side of the format, written from the format's
// rules): the indices, and the decoder's next free code at every clear code after the
// first.
struct LzwRead {
  Bytes indices;
  std::vector<std::uint32_t> next_at_clear;
  // Stays false when the bits run out or an unknown code turns up, so callers check it before they
  // trust the indices as complete.
  bool ended = false;
  std::uint64_t bits_used = 0;  // up to and including the end code
};

// The reader takes m as it is and does not clamp it as the encoder does. Callers therefore pass at
// least 2 even for one or two colours; with m = 1 the reader would take 2 as the clear code while
// the encoder writes 4.
LzwRead lzw_read(const Bytes& stream, int m) {
  LzwRead r;
  const std::uint32_t clear = 1u << m, end = clear + 1;
  std::vector<Bytes> dict;
  auto reset = [&] {
    // The clear and end codes get empty placeholder entries, which keeps dict.size() equal to the
    // next free code. The width rule, the check for a code not yet defined and next_at_clear all
    // rest on that.
    dict.assign(clear + 2, {});
    for (std::uint32_t i = 0; i < clear; ++i) dict[i] = {static_cast<std::uint8_t>(i)};
  };
  reset();
  int width = m + 1;
  std::uint32_t prev = 0;  // the previous code, when has_prev
  bool has_prev = false;
  bool first_clear = true;
  std::uint64_t bit = 0;
  // Reading stops when fewer bits are left than one whole code needs, so a stream without an end
  // code leaves the loop with ended still false.
  while (bit + width <= stream.size() * 8) {
    std::uint32_t code = 0;
    // Both bytes and codes fill from the lowest bit, so a code may straddle two or three bytes.
    // The loop also moves the read position, which is why bits_used can later be taken straight
    // from it.
    for (int k = 0; k < width; ++k, ++bit) code |= ((stream[bit / 8] >> (bit % 8)) & 1u) << k;
    if (code == clear) {
      // Must be read before reset() shrinks the dictionary. A value of 4096 means code 4095 had
      // been assigned. The clear that opens the stream is left out, since it says nothing about a
      // full dictionary.
      if (!first_clear) r.next_at_clear.push_back(static_cast<std::uint32_t>(dict.size()));
      first_clear = false;
      reset();
      width = m + 1;
      // The first code after a clear has no predecessor and so adds no entry; keeping the old one
      // would join strings across the clear.
      has_prev = false;
      continue;
    }
    if (code == end) {
      r.ended = true;
      r.bits_used = bit;
      break;
    }
    Bytes out;
    if (code < dict.size()) {
      out = dict[code];
    } else if (has_prev && code == dict.size()) {
      // The encoder may use an entry one step before the reader can build it. Such an entry is the
      // previous string plus its own first index: after code 0, the still undefined code 6 must
      // mean "0, 0".
      out = dict[prev];
      out.push_back(dict[prev][0]);
    } else {
      break;  // a code the reader cannot know: the stream is wrong
    }
    // Each code after the first adds the previous string extended by the first index of the
    // current one. At 4096 entries the table is full, and nothing more is added until a clear.
    if (has_prev && dict.size() < 4096) {
      Bytes entry = dict[prev];
      entry.push_back(out[0]);
      dict.push_back(std::move(entry));
      // The width grows as soon as the next free code no longer fits. With m = 2 the table starts
      // at 6 entries and 3 bits; two additions make 8, so the next code is read at 4 bits. At 12
      // bits, the format's limit, it stays put.
      if (dict.size() == (std::size_t{1} << width) && width < 12) ++width;
    }
    r.indices.insert(r.indices.end(), out.begin(), out.end());
    prev = code;
    has_prev = true;
  }
  return r;
}

// Distinct pairs fill the dictionary: code 4095 is assigned before each clear code.
TEST(WebLzw, FullDictionaryClearsAfterCode4095) {
  struct Case {
    std::uint32_t entries;
    int m;
    std::size_t n;
  };
  // With 256 entries there are 3838 codes to fill, 258 to 4095. Nearly every pair of neighbours is
  // new, so even the smaller length of 12000 overruns the dictionary more than once. The two short
  // cases check that tiny palettes still go through a minimum code size of 2.
  const Case cases[] = {{256, 8, testing::scaled(40000, 12000)}, {4, 2, testing::scaled(60000, 30000)},
                        {2, 2, 5}, {1, 2, 1000}};
  for (const Case& c : cases) {
    const Bytes idx = noisy_indices(c.n, c.entries, 7);
    const LzwRead r = lzw_read(codecs::web::lzw_encode(idx, static_cast<std::uint8_t>(c.m)), c.m);
    EXPECT_TRUE(r.ended) << c.entries;
    EXPECT_EQ(r.indices, idx) << c.entries;
    // Passes without checking anything when there was no clear after the first; the size check
    // below makes sure the 256-entry case does have some.
    for (std::uint32_t next : r.next_at_clear) EXPECT_EQ(next, 4096u) << c.entries;
    if (c.entries == 256) {
      EXPECT_GE(r.next_at_clear.size(), 2u);
    }
  }
}

// Every input length from 1 up: the end code must come at the width the decoder has
// reached, which grows one bit wider exactly when the last code filled the current width.
// The stream is then as long as the codes need and its spare bits are zero.
TEST(WebLzw, EndCodeWidthAtEveryLength) {
  // With 256 entries the width grows after roughly 254, 766 and 1790 additions and the dictionary
  // is full after 3838. The length of 1100 thus crosses two width changes, while 4400 also passes
  // a clear in mid-stream.
  const std::size_t longest = static_cast<std::size_t>(testing::scaled(4400, 1100));
  for (const auto& [entries, m] : {std::pair{4u, 2}, std::pair{256u, 8}}) {
    const Bytes all = noisy_indices(longest, entries, 11);
    for (std::size_t n = 1; n <= longest; ++n) {
      // Each input is a prefix of the same sequence, so successive lengths move the end code
      // forward step by step across every width change.
      const Bytes idx(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
      const Bytes stream = codecs::web::lzw_encode(idx, static_cast<std::uint8_t>(m));
      const LzwRead r = lzw_read(stream, m);
      ASSERT_TRUE(r.ended) << "m " << m << " n " << n;
      ASSERT_EQ(r.indices, idx) << "m " << m << " n " << n;
      // Bits round up to whole bytes. One index with m = 2 takes clear, index and end at 3 bits
      // each, so 9 bits must give exactly 2 bytes. A surplus byte would fail here although the
      // reader had stopped happily at the end code.
      ASSERT_EQ(stream.size(), (r.bits_used + 7) / 8) << "m " << m << " n " << n;
      if (r.bits_used % 8 != 0) {
        // Codes fill a byte from the bottom, so the unused bits are the top ones and the shift
        // leaves just those. When the last byte is full there are none to look at.
        ASSERT_EQ(stream.back() >> (r.bits_used % 8), 0) << "m " << m << " n " << n;
      }
    }
  }
}

// The widest and tallest GIFs: one row of 65,535 pixels, and 65,535 rows of one pixel
// (interlaced, so the four passes span the whole height); giflib reads every pixel back.
TEST(WebGif, LargestSidesDecodeInGiflib) {
  struct Case {
    std::uint32_t w, h, entries;
    bool interlace;
  };
  const Case cases[] = {{65535, 1, 2, false}, {65535, 1, 256, true}, {1, 65535, 256, true}, {1, 65535, 3, false}};
  for (const Case& c : cases) {
    const Bytes pal = palette_of(c.entries);
    const Bytes idx = noisy_indices(std::size_t{c.w} * c.h, c.entries, c.w ^ c.h);
    const auto gif = codecs::web::encode_gif_indexed(c.w, c.h, idx, pal, false, 0, c.interlace);
    ASSERT_TRUE(gif) << gif.error().message();
    const auto img = codecs::decode(*gif);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->width, c.w);
    EXPECT_EQ(img->height, c.h);
    // The comparison is wrapped in a plain truth check so that a failure prints the size and not
    // two buffers of 262,140 bytes.
    EXPECT_TRUE(img->data == expected_rgba(idx, pal, -1)) << c.w << "x" << c.h;
  }
}

// Reading the 35 bytes in order: 6 of signature, 7 of screen descriptor, 6 of colour table, 10 of
// image descriptor, the minimum code size 2, a block length of 2, the codes 84 51, the empty block
// that ends the data and the trailer 3B. Without transparency no graphic control extension stands
// before the 2C.
TEST(WebGif, TwoByTwoBlackWhiteIsTheFixedFile) {
  const Bytes gif = *codecs::web::encode_gif_indexed(2, 2, Bytes{0, 0, 0, 0}, Bytes{0, 0, 0, 255, 255, 255}, false,
                                                     0, false);
  const Bytes expected = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0xFF, 0xFF, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02,
                          0x02, 0x84, 0x51, 0x00, 0x3B};
  EXPECT_EQ(gif, expected);
}

// Tables are written in powers of two, with at least two entries. The packed byte holds the table
// flag 0x80 and log2(size) - 1 twice, in bits 4 to 6 and 0 to 2. Five colours need a table of 8,
// so the exponent field is 2 and the byte is 0xA2. The minimum code size is log2(size), but not
// below 2.
TEST(WebGif, ColourTableSizes) {
  struct Case {
    std::size_t entries;
    std::uint8_t packed;  // logical screen descriptor
    std::size_t table;    // entries written
    std::uint8_t min_code;
  };
  const Case cases[] = {{1, 0x80, 2, 2},   {2, 0x80, 2, 2},     {3, 0x91, 4, 2},     {5, 0xA2, 8, 3},
                        {16, 0xB3, 16, 4}, {17, 0xC4, 32, 5},   {129, 0xF7, 256, 8}, {256, 0xF7, 256, 8}};
  for (const Case& c : cases) {
    const Bytes pal = palette_of(c.entries);
    const Bytes idx = noisy_indices(6, static_cast<std::uint32_t>(c.entries), 3);
    const auto gif = codecs::web::encode_gif_indexed(3, 2, idx, pal, false, 0, false);
    ASSERT_TRUE(gif) << c.entries;
    EXPECT_EQ((*gif)[10], c.packed) << c.entries;
    // The table starts after 6 bytes of signature and 7 of screen descriptor.
    const std::size_t table_end = 13 + 3 * c.table;
    EXPECT_TRUE(std::equal(pal.begin(), pal.end(), gif->begin() + 13)) << c.entries;
    // Entries beyond the palette are black.
    EXPECT_TRUE(std::all_of(gif->begin() + 13 + static_cast<std::ptrdiff_t>(pal.size()),
                            gif->begin() + static_cast<std::ptrdiff_t>(table_end), [](std::uint8_t v) { return v == 0; }))
        << c.entries;
    // The image descriptor must follow the table directly, so this catches a table whose real
    // length differs from the one announced in the packed byte.
    EXPECT_EQ((*gif)[table_end], 0x2C) << c.entries;
    // The image descriptor takes 10 bytes including its 2C, and the minimum code size comes right
    // after it.
    EXPECT_EQ((*gif)[table_end + 10], c.min_code) << c.entries;
  }
}

// The four passes take rows from 0 in steps of 8, from 4 in steps of 8, from 2 in steps of 4 and
// from 1 in steps of 2. Ten rows thus come as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. Short
// images leave passes empty: with two rows, the second and third have none.
TEST(WebGif, InterlacedRowOrder) {
  // Each row holds its own number, so the stream's row order shows in the LZW data.
  struct Case {
    std::uint32_t height;
    Bytes order;
  };
  const Case cases[] = {{1, {0}},
                        {5, {0, 4, 2, 1, 3}},
                        {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
                        {2, {0, 1}},
                        {3, {0, 2, 1}},
                        {4, {0, 2, 1, 3}},
                        {6, {0, 4, 2, 1, 3, 5}},
                        {7, {0, 4, 2, 6, 1, 3, 5}},
                        {8, {0, 4, 2, 6, 1, 3, 5, 7}},
                        {9, {0, 8, 4, 2, 6, 1, 3, 5, 7}}};
  for (const Case& c : cases) {
    const std::uint32_t w = 3;
    Bytes idx, reordered;
    for (std::uint32_t y = 0; y < c.height; ++y) idx.insert(idx.end(), w, static_cast<std::uint8_t>(y));
    for (std::uint8_t y : c.order) reordered.insert(reordered.end(), w, y);
    const Bytes pal = palette_of(16);
    const Bytes gif = *codecs::web::encode_gif_indexed(w, c.height, idx, pal, false, 0, true);
    const std::size_t desc = 13 + 3 * 16;
    // The descriptor's packed byte has the interlace bit alone set, hence no local colour table
    // either.
    EXPECT_EQ(gif[desc + 9], 0x40);
    // The expected data is the same encoder run on rows already put in stream order. The minimum
    // code size is 4 because the palette has 16 entries, however few of them the rows use.
    const Bytes lzw = codecs::web::lzw_encode(reordered, 4);
    // GIF splits its data into blocks of at most 255 bytes. Staying below that means a single
    // length byte at desc + 11 and unbroken data from desc + 12, which the next two checks rely
    // on.
    ASSERT_LT(lzw.size(), 255u);
    EXPECT_EQ(gif[desc + 11], lzw.size());
    EXPECT_TRUE(std::equal(lzw.begin(), lzw.end(), gif.begin() + static_cast<std::ptrdiff_t>(desc + 12)))
        << c.height;
    // giflib puts the rows back in place.
    const auto img = codecs::decode(gif);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->data, expected_rgba(idx, pal, -1)) << c.height;
  }
}

TEST(WebGif, TransparencyExtension) {
  const Bytes pal = palette_of(4);
  const Bytes idx = {0, 1, 2, 3, 2, 1};
  const Bytes gif = *codecs::web::encode_gif_indexed(3, 2, idx, pal, true, 2, false);
  EXPECT_EQ(gif[11], 2);  // background index
  // Flag 0x01 marks transparency, with no disposal method and no delay; the index 2 and the
  // terminator follow. The closing 2C belongs to the image descriptor and shows that the extension
  // stands directly before it, after the 13 header bytes and the 12 of the table.
  const Bytes gce = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x02, 0x00, 0x2C};
  EXPECT_TRUE(std::equal(gce.begin(), gce.end(), gif.begin() + 13 + 12));
  const auto img = codecs::decode(gif);
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(img->data, expected_rgba(idx, pal, 2));
}

// Large noisy images fill the dictionary many times over (clear codes mid-stream); giflib
// and Pillow both read back every pixel.
TEST(WebGif, DecodesInGiflibAndPillow) {
  struct Case {
    std::uint32_t w, h, entries;
    bool interlace;
    int transparent;
  };
  // The larger setting gives 300 by 151 pixels, 45,300 indices, which is enough for many clears;
  // the smaller gives 40 by 21.
  const std::uint32_t big = static_cast<std::uint32_t>(testing::scaled(300, 40));
  const Case cases[] = {{big, big / 2 + 1, 256, false, -1}, {big, 7, 256, true, 9}, {17, 13, 2, false, -1},
                        {64, 64, 5, true, 0},                {1, 1, 1, false, 0}};
  testing::TempDir dir;
  // Looked up once and kept, so that the giflib half still runs for every case when Pillow is
  // absent; the missing tool is reported only after the loop.
  const bool pillow = ft::have(ft::kPython);
  for (const Case& c : cases) {
    const Bytes pal = palette_of(c.entries);
    const Bytes idx = noisy_indices(std::size_t{c.w} * c.h, c.entries, c.w + c.h);
    // The value -1 stands for no transparency. It is raised to 0 before the cast, as it would
    // otherwise turn into index 255.
    const auto gif = codecs::web::encode_gif_indexed(c.w, c.h, idx, pal, c.transparent >= 0,
                                                     static_cast<std::uint8_t>(std::max(c.transparent, 0)),
                                                     c.interlace);
    ASSERT_TRUE(gif);
    const Bytes want = expected_rgba(idx, pal, c.transparent);
    const auto img = codecs::decode(*gif);
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->data, want) << c.w << "x" << c.h;
    if (!pillow) continue;
    const auto path = dir.path / "a.gif";
    ft::write_file(path, *gif);
    const auto raw = ft::pillow_dump(path, "RGBA");
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->width, c.w);
    ASSERT_EQ(raw->height, c.h);
    // Pillow gives transparent pixels the colour of their palette entry; compare alpha only there.
    ASSERT_EQ(raw->bytes.size(), want.size());
    // Goes by index and not by colour, since only the index tells which pixels were meant to be
    // transparent. The byte count was checked above, so all offsets are in range.
    for (std::size_t i = 0; i < idx.size(); ++i) {
      if (idx[i] == c.transparent) {
        EXPECT_EQ(raw->bytes[i * 4 + 3], 0) << i;
      } else {
        ASSERT_TRUE(std::equal(want.begin() + static_cast<std::ptrdiff_t>(i * 4),
                               want.begin() + static_cast<std::ptrdiff_t>(i * 4 + 4),
                               raw->bytes.begin() + static_cast<std::ptrdiff_t>(i * 4)))
            << c.w << "x" << c.h << " pixel " << i;
      }
    }
  }
  if (!pillow) BREVANTO_TOOL_MISSING() << "python3 with Pillow is needed for the second decoder";
}

TEST(WebGif, Animated) {
  std::vector<GifFrame> frames = {{Bytes{0, 1, 1, 0}, palette_of(2), std::nullopt, 7},
                                  {Bytes{2, 0, 1, 2}, palette_of(3), std::uint8_t{2}, 300}};
  for (bool loop : {true, false}) {
    const Bytes gif = *codecs::web::encode_gif_animated(2, 2, frames, loop);
    // The packed byte 0x70 has its table flag clear: there is no global colour table, and each
    // frame brings its own.
    const Bytes head = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x70, 0, 0};
    ASSERT_TRUE(std::equal(head.begin(), head.end(), gif.begin()));
    // Marks the next unread byte. Every block moves it on by its own length, so a wrong length in
    // one block makes the checks of the following ones fail too.
    std::size_t at = head.size();
    if (loop) {
      // The loop extension: an 11-byte application name, then a 3-byte block whose 16-bit count of
      // 0 means repeat for ever. Without looping the first frame must start right after the
      // header.
      const Bytes app = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
      ASSERT_TRUE(std::equal(app.begin(), app.end(), gif.begin() + static_cast<std::ptrdiff_t>(at)));
      at += app.size();
    }
    // Frame 1: leave in place, delay 7, table of 2; frame 2: restore, transparent 2, table of 4.
    const Bytes f1 = {0x21, 0xF9, 0x04, 0x04, 7, 0, 0, 0, 0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x80};
    ASSERT_TRUE(std::equal(f1.begin(), f1.end(), gif.begin() + static_cast<std::ptrdiff_t>(at)));
    at += f1.size() + 6;
    EXPECT_EQ(gif[at], 2);  // minimum code size
    const Bytes lzw1 = codecs::web::lzw_encode(frames[0].indices, 2);
    // Steps over the minimum code size, one length byte, the data and the empty end block. Four
    // indices give far less than 255 bytes, so there is just one length byte.
    at += 1 + 1 + lzw1.size() + 1;
    // The flags 0x09 join disposal method 2, shifted left by two, with the transparency bit. The
    // delay of 300 is 0x012C, stored low byte first as 2C 01. Three colours are padded to a table
    // of four, hence 0x81.
    const Bytes f2 = {0x21, 0xF9, 0x04, 0x09, 0x2C, 0x01, 2, 0, 0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x81};
    ASSERT_TRUE(std::equal(f2.begin(), f2.end(), gif.begin() + static_cast<std::ptrdiff_t>(at)));
    EXPECT_EQ(gif.back(), 0x3B);
    const auto img = codecs::decode(gif);  // giflib: the first frame
    ASSERT_TRUE(img) << img.error().message();
    EXPECT_EQ(img->data, expected_rgba(frames[0].indices, frames[0].palette, -1));
  }
}

TEST(WebGif, RefusesBadInput) {
  const Bytes pal2 = palette_of(2), pal256 = palette_of(256), pal257 = palette_of(257);
  const Bytes pal_partial = {1, 2, 3, 4};
  const std::string size = "invalid image: GIF size must be 1..=65535 and match the index data";
  const std::string palette = "invalid image: palette must have 1..=256 entries covering every index";
  struct Case {
    std::uint32_t w, h;
    Bytes idx;
    const Bytes* pal;
    std::string message;
  };
  // Each row breaks one rule and keeps the others, so the message names the rule under test. The
  // row of 65,536 pixels, for instance, comes with exactly that many indices, leaving only the
  // side limit to refuse it. A null pointer stands for the empty palette.
  const Case cases[] = {
      {0, 1, {}, &pal2, size},
      {65536, 1, Bytes(65536, 0), &pal2, size},
      {2, 2, {0, 0, 0}, &pal2, size},
      {2, 1, {0, 2}, &pal2, palette},
      {1, 1, {0}, &pal257, palette},
      {1, 1, {0}, nullptr, palette},
      {1, 1, {0}, &pal_partial, palette},  // not whole RGB triples
  };
  const Bytes none;
  for (const Case& c : cases) {
    auto r = codecs::web::encode_gif_indexed(c.w, c.h, c.idx, c.pal ? *c.pal : none, false, 0, false);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
  }
  // The accepted edge beside the refusals: index 255 is valid with a full palette of 256 entries.
  EXPECT_TRUE(codecs::web::encode_gif_indexed(1, 1, Bytes{255}, pal256, false, 0, false));

  const std::string frames_msg = "invalid image: every frame's palette must have 1..=256 entries covering its indices";
  const GifFrame good{Bytes{0, 1}, pal2, std::nullopt, 0};
  struct AnimCase {
    std::uint32_t w, h;
    std::vector<GifFrame> frames;
    std::string message;
  };
  // In the last three rows a good frame comes first, so they pass only if later frames are checked
  // as well. The first two rows also have frames that do not fit the size, which fixes the order:
  // the size is judged before the frames. A wrong number of indices gets the same message as a bad
  // palette.
  const AnimCase anim[] = {
      {0, 1, {good}, "invalid image: GIF size must be 1..=65535"},
      {2, 70000, {good}, "invalid image: GIF size must be 1..=65535"},
      {2, 1, {}, "invalid image: an animated GIF needs at least one frame"},
      {2, 1, {good, {Bytes{0, 1}, pal257, std::nullopt, 0}}, frames_msg},
      {2, 1, {good, {Bytes{0, 1, 1}, pal2, std::nullopt, 0}}, frames_msg},
      {2, 1, {good, {Bytes{0, 2}, pal2, std::nullopt, 0}}, frames_msg},
  };
  for (const AnimCase& c : anim) {
    auto r = codecs::web::encode_gif_animated(c.w, c.h, c.frames, true);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(WebWbmp, FixedBytesAndMultibyteIntegers) {
  // After two zero header bytes come width and height, then the rows, highest bit first and each
  // starting on a new byte: 1, 0, 1 becomes A0 and 0, 1, 0 becomes 40.
  EXPECT_EQ(*codecs::web::encode_wbmp(3, 2, Bytes{1, 0, 1, 0, 1, 0}), (Bytes{0, 0, 3, 2, 0xA0, 0x40}));
  // Any nonzero pixel counts as a set bit, here the value 9. The width of 200 is 1 * 128 + 72 and
  // so takes two bytes, 81 48; the 200 pixels fill 25 bytes.
  const auto wide = *codecs::web::encode_wbmp(200, 1, Bytes(200, 9));
  EXPECT_EQ(Bytes(wide.begin(), wide.begin() + 5), (Bytes{0, 0, 0x81, 0x48, 1}));
  ASSERT_EQ(wide.size(), 5u + 25u);
  EXPECT_TRUE(std::all_of(wide.begin() + 5, wide.end(), [](std::uint8_t v) { return v == 0xFF; }));
  // 9 pixels: the second byte holds one bit, the rest of the row's bits stay 0.
  EXPECT_EQ(*codecs::web::encode_wbmp(9, 1, Bytes(9, 1)), (Bytes{0, 0, 9, 1, 0xFF, 0x80}));

  struct Case {
    std::uint32_t value;
    Bytes bytes;
  };
  // Seven bits go into each byte, highest group first, with the top bit set on all but the last.
  // The largest value needs five bytes: 4 bits in the first, 0x8F, and 7 in each of the others.
  const Case cases[] = {{0, {0x00}},         {127, {0x7F}},          {128, {0x81, 0x00}},
                        {200, {0x81, 0x48}}, {16384, {0x81, 0x80, 0x00}},
                        {0xFFFFFFFFu, {0x8F, 0xFF, 0xFF, 0xFF, 0x7F}}};
  for (const Case& c : cases) {
    Bytes out;
    codecs::web::put_multibyte(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
  }
  // An empty side is refused even though zero pixels match zero bytes; the other two rows have one
  // pixel too few and one too many.
  for (auto [w, h, n] : {std::tuple{0u, 1u, 0u}, {1u, 0u, 0u}, {2u, 2u, 3u}, {2u, 2u, 5u}}) {
    auto r = codecs::web::encode_wbmp(w, h, Bytes(n, 1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid image: WBMP size must match the pixel data");
  }
}

// ---- JPEG -------------------------------------------------------------------------------

struct Markers {
  std::uint8_t sof = 0;                // 0xC0 baseline, 0xC2 progressive
  std::vector<std::uint8_t> sampling;  // per component, h << 4 | v
  int scans = 0;
  std::vector<Bytes> dc_luma_bits;     // the 16 code-length counts of each DC table 0
  // Stay at -1 when no JFIF segment was found, which differs from the unit 0 and density 1 of a
  // file that states no resolution.
  int jfif_unit = -1, jfif_x = -1, jfif_y = -1;
  std::vector<std::uint8_t> order;     // APPn and SOF markers in file order
  std::optional<std::string> xmp;
};

// Walks the segments of a JPEG. It begins after the two-byte start marker and ends at the end
// marker, where fewer than the four bytes of a segment header remain. Meant for our own encoder's
// output: the lengths found in the file are used as they stand.
Markers read_markers(const Bytes& j) {
  Markers m;
  std::size_t at = 2;
  while (at + 4 <= j.size() && j[at] == 0xFF) {
    const std::uint8_t marker = j[at + 1];
    // The length counts its own two bytes but not the marker, so the payload is len - 2 bytes long
    // and the next segment begins 2 + len further on.
    const std::size_t len = (j[at + 2] << 8) | j[at + 3];
    const std::uint8_t* p = j.data() + at + 4;
    if (marker >= 0xE0 && marker <= 0xEF) m.order.push_back(marker);
    // Comparing five characters takes in the zero byte that ends the identifier. Two version bytes
    // follow, which puts the unit at 7 and the densities at 8 and 10.
    if (marker == 0xE0 && len >= 14 && std::equal(p, p + 5, "JFIF")) {
      m.jfif_unit = p[7];
      m.jfif_x = (p[8] << 8) | p[9];
      m.jfif_y = (p[10] << 8) | p[11];
    }
    // The identifier is 28 characters and a zero byte; the packet is whatever remains of the
    // payload after those 29.
    if (marker == 0xE1 && len > 31 && std::equal(p, p + 29, "http://ns.adobe.com/xap/1.0/"))
      m.xmp = std::string(reinterpret_cast<const char*>(p) + 29, len - 2 - 29);
    if (marker == 0xC0 || marker == 0xC2) {
      m.sof = marker;
      m.order.push_back(marker);
      // The frame header holds precision, height and width in 5 bytes, then the component count.
      // Each component has three bytes, of which the second is the sampling.
      for (int c = 0; c < p[5]; ++c) m.sampling.push_back(p[6 + c * 3 + 1]);
    }
    if (marker == 0xC4)
      for (std::size_t q = 0; q + 17 <= len - 2;) {
        const std::uint8_t tc_th = p[q];
        std::size_t count = 0;
        for (int k = 0; k < 16; ++k) count += p[q + 1 + k];
        if (tc_th == 0x00) m.dc_luma_bits.emplace_back(p + q + 1, p + q + 17);
        // One segment may carry several tables. Each is a class and id byte, 16 counts and as many
        // symbols as the counts add up to.
        q += 17 + count;
      }
    if (marker == 0xDA) {
      ++m.scans;
      // Skip the entropy-coded data to the next marker that is not a stuffed byte or restart.
      std::size_t q = at + 2 + len;
      while (q + 1 < j.size() && !(j[q] == 0xFF && j[q + 1] != 0 && (j[q + 1] < 0xD0 || j[q + 1] > 0xD7))) ++q;
      // The search has already reached the next marker, so the usual step by the segment length
      // must be skipped. If no marker is left, the position ends at the last byte and the outer
      // loop stops.
      at = q;
      continue;
    }
    at += 2 + len;
  }
  return m;
}

// Red rises from left to right and green from top to bottom, so swapped axes or channels would
// show. Blue climbs along the diagonal and falls back only after 64 steps, which the 37 by 23
// image does not reach: its blue runs from 128 to 186.
Bytes gradient_rgb(std::uint32_t w, std::uint32_t h) {
  Bytes rgb;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
                             static_cast<std::uint8_t>(128 + (x + y) % 64)});
  return rgb;
}

// A packet with a resolution of 300 per inch and a turned orientation.
const std::string kTurnedXmp =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:XResolution=\"300/1\" "
    "tiff:Orientation=\"6\"/></rdf:RDF></x:xmpmeta>";

TEST(WebJpeg, QualitySubsamplingScansAndTables) {
  // The code-length counts of the JPEG standard's example table for luminance DC: 12 codes, one
  // for each size category. A table built from the image's own statistics has other counts, which
  // is how the test tells the two apart.
  const Bytes standard_dc = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  const Bytes rgb = gradient_rgb(40, 24);
  // A failed encode is recorded here and gives empty bytes; read_markers then finds no components,
  // and the size check in the loop ends the test.
  auto enc = [&](std::uint8_t q, bool progressive, bool optimize) {
    auto r = codecs::web::encode_jpeg_rgb8(40, 24, rgb, q, progressive, optimize, std::nullopt, 72, false, std::nullopt);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : Bytes{};
  };
  struct Case {
    std::uint8_t q;
    bool progressive, optimize;
    std::uint8_t sof, luma_sampling;
    int scans;
    bool standard_tables;
  };
  // Luma sampling 0x22 beside chroma 0x11 means chroma at half size both ways, and 0x11 for both
  // means full size. The rows at 89 and 95 with the flag set show it has an effect only at the
  // higher quality.
  const Case cases[] = {
      {0, false, false, 0xC0, 0x22, 1, true},   {89, false, true, 0xC0, 0x22, 1, true},
      {95, false, false, 0xC0, 0x11, 1, true},  {95, false, true, 0xC0, 0x11, 1, false},
      {100, false, true, 0xC0, 0x11, 1, false}, {250, false, false, 0xC0, 0x11, 1, true},
      // Progressive: each component in four scans (DC shared, three AC bands each).
      {60, true, false, 0xC2, 0x22, 10, false}, {95, true, false, 0xC2, 0x11, 10, false},
  };
  for (const Case& c : cases) {
    const Markers m = read_markers(enc(c.q, c.progressive, c.optimize));
    EXPECT_EQ(m.sof, c.sof) << int(c.q);
    ASSERT_EQ(m.sampling.size(), 3u);
    EXPECT_EQ(m.sampling[0], c.luma_sampling) << int(c.q);
    EXPECT_EQ(m.sampling[1], 0x11);
    EXPECT_EQ(m.scans, c.scans) << int(c.q);
    ASSERT_FALSE(m.dc_luma_bits.empty());
    EXPECT_EQ(m.dc_luma_bits[0] == standard_dc, c.standard_tables) << int(c.q) << c.optimize;
  }
  // Quality 0 is quality 1, and above 100 is 100; below 90 the optimise flag changes nothing.
  EXPECT_EQ(enc(0, false, false), enc(1, false, false));
  EXPECT_EQ(enc(250, false, false), enc(100, false, false));
  EXPECT_EQ(enc(89, false, true), enc(89, false, false));
  // With the check above this fixes the threshold: the flag does nothing at 89 and changes the
  // file at 90.
  EXPECT_NE(enc(90, false, true), enc(90, false, false));
}

TEST(WebJpeg, DensityXmpAndIcc) {
  const Bytes rgb = gradient_rgb(8, 8);
  const std::string& xmp = kTurnedXmp;
  struct Case {
    float dpi;
    bool flag;
    int unit, density;
    bool resolution_rewritten;
  };
  // A density of 0.5 is not written, while 1.0 is. 72.5 rounds up to 73, and a million stops at
  // the 16-bit limit. With the flag off, 150 is not written and the packet keeps its own
  // resolution.
  const Case cases[] = {{0.5f, true, 0, 1, false}, {72.5f, true, 1, 73, true},  {150.f, false, 0, 1, false},
                        {1.0f, true, 1, 1, true},   {1e6f, true, 1, 65535, true}};
  for (const Case& c : cases) {
    auto r = codecs::web::encode_jpeg_rgb8(8, 8, rgb, 80, false, false, std::nullopt, c.dpi, c.flag, xmp);
    ASSERT_TRUE(r) << r.error().message();
    const Markers m = read_markers(*r);
    EXPECT_EQ(m.jfif_unit, c.unit) << c.dpi;
    EXPECT_EQ(m.jfif_x, c.density) << c.dpi;
    EXPECT_EQ(m.jfif_y, c.density) << c.dpi;
    ASSERT_TRUE(m.xmp) << c.dpi;
    // The packet is made upright in every case; its resolution follows the density only.
    EXPECT_EQ(m.xmp->find("tiff:Orientation=\"6\""), std::string::npos) << *m.xmp;
    EXPECT_EQ(m.xmp->find("300/1") == std::string::npos, c.resolution_rewritten) << c.dpi << " " << *m.xmp;
  }
  // Larger than one segment can hold, so the profile must be split in two, hence the two E2
  // markers expected below. Joining the chunks again has to give the same bytes.
  Bytes icc(70000);
  for (std::size_t i = 0; i < icc.size(); ++i) icc[i] = static_cast<std::uint8_t>(i * 13);
  auto r = codecs::web::encode_jpeg_rgb8(8, 8, rgb, 90, true, true, icc, 96, true, xmp);
  ASSERT_TRUE(r);
  const Markers m = read_markers(*r);
  EXPECT_EQ(m.order, (std::vector<std::uint8_t>{0xE0, 0xE1, 0xE2, 0xE2, 0xC2}));
  const auto scanned = codecs::jpeg::scan_metadata(*r);
  EXPECT_EQ(codecs::jpeg::assemble_icc(scanned.icc_chunks), icc);
  // No XMP given: no APP1.
  auto plain = codecs::web::encode_jpeg_rgb8(8, 8, rgb, 90, false, false, std::nullopt, 96, true, std::nullopt);
  EXPECT_EQ(read_markers(*plain).order, (std::vector<std::uint8_t>{0xE0, 0xC0}));
}

TEST(WebJpeg, Refusals) {
  const Bytes rgb = gradient_rgb(4, 4);
  auto call = [&](std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> px,
                  std::optional<std::string_view> xmp = std::nullopt) {
    return codecs::web::encode_jpeg_rgb8(w, h, px, 80, false, false, std::nullopt, 72, true, xmp);
  };
  // The pixels fit 4 by 4 and not these sides either, so the message also shows that the side
  // limit is checked before the data length.
  EXPECT_EQ(call(65536, 1, rgb).error().message(), "Jpeg: encode failed: JPEG dimensions are limited to 65535");
  EXPECT_EQ(call(1, 70000, rgb).error().message(), "Jpeg: encode failed: JPEG dimensions are limited to 65535");
  EXPECT_EQ(call(4, 3, rgb).error().message(), "invalid image: RGB data does not match the size");
  EXPECT_EQ(call(4, 5, rgb).error().message(), "invalid image: RGB data does not match the size");
  // An XMP payload of 65533 bytes fits; one byte more is the encoder's oversized segment.
  const std::string fits(65533 - 29, 'x'), over(65534 - 29, 'x');
  // A segment's 16-bit length counts its own two bytes, which leaves 65535 - 2 = 65533 for the
  // payload; the identifier takes 29 of them.
  EXPECT_TRUE(call(4, 4, rgb, fits));
  const auto big = call(4, 4, rgb, over);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, codecs::CodecError::Kind::Encode);
  EXPECT_EQ(big.error().format, codecs::Format::Jpeg);
}

// Empty sides and the sides between the encoder's own limit and 65,535 are refused by the
// encoder: an encode-failed error of format JPEG, never a crash.
TEST(WebJpeg, SidesTheEncoderRefuses) {
  struct Case {
    std::uint32_t w, h;
  };
  const Case cases[] = {{0, 0}, {0, 5}, {5, 0}, {65535, 1}, {1, 65501}};
  for (const Case& c : cases) {
    // The data matches each size, empty ones included, so a wrong data length cannot be the reason
    // for the refusal.
    const Bytes rgb(std::size_t{c.w} * c.h * 3, 100);
    auto r = codecs::web::encode_jpeg_rgb8(c.w, c.h, rgb, 80, false, false, std::nullopt, 72, true, std::nullopt);
    ASSERT_FALSE(r) << c.w << "x" << c.h;
    EXPECT_EQ(r.error().kind, codecs::CodecError::Kind::Encode) << c.w << "x" << c.h;
    EXPECT_EQ(r.error().format, codecs::Format::Jpeg) << c.w << "x" << c.h;
  }
}

// Resolutions beyond the fields: the JFIF density stops at 65,535; the XMP resolution is
// rewritten only for plausible values (at most a million per inch) and kept otherwise; a
// resolution that is no number writes no density.
TEST(WebJpeg, ResolutionsBeyondTheFields) {
  const Bytes rgb = gradient_rgb(8, 8);
  const std::string& xmp = kTurnedXmp;
  struct Case {
    float dpi;
    int unit, density;
    std::string xmp_resolution;
  };
  // The rewritten fraction is in thousandths: 65535.3984375 * 1000 is cut to 65535398. The rows on
  // either side of a million, 999999.5 and 5000000.5, show the packet being rewritten and kept,
  // while the JFIF density is 65,535 in both.
  const Case cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 0, 1, "300/1"},
      {std::numeric_limits<float>::infinity(), 1, 65535, "300/1"},
      {5e9f, 1, 65535, "300/1"},
      {5000000.5f, 1, 65535, "300/1"},
      {65535.4f, 1, 65535, "65535398/1000"},  // the float is 65535.3984375
      {999999.5f, 1, 65535, "999999500/1000"},
  };
  for (const Case& c : cases) {
    auto r = codecs::web::encode_jpeg_rgb8(8, 8, rgb, 80, false, false, std::nullopt, c.dpi, true, xmp);
    ASSERT_TRUE(r) << c.dpi << ": " << r.error().message();
    const Markers m = read_markers(*r);
    EXPECT_EQ(m.jfif_unit, c.unit) << c.dpi;
    EXPECT_EQ(m.jfif_x, c.density) << c.dpi;
    ASSERT_TRUE(m.xmp) << c.dpi;
    EXPECT_NE(m.xmp->find("tiff:XResolution=\"" + c.xmp_resolution + "\""), std::string::npos)
        << c.dpi << " " << *m.xmp;
  }
}

TEST(WebJpeg, DecodesInPillow) {
  if (!ft::have(ft::kPython)) BREVANTO_TOOL_MISSING() << "python3 with Pillow is needed";
  testing::TempDir dir;
  const Bytes rgb = gradient_rgb(37, 23);
  for (bool progressive : {false, true}) {
    // Quality 95 keeps chroma at full size, so the loss measured below comes from quantisation and
    // colour conversion, not from averaged chroma.
    auto r = codecs::web::encode_jpeg_rgb8(37, 23, rgb, 95, progressive, true, std::nullopt, 72, true, std::nullopt);
    ASSERT_TRUE(r);
    ft::write_file(dir.path / "a.jpg", *r);
    const auto raw = ft::pillow_dump(dir.path / "a.jpg", "RGB");
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->width, 37u);
    ASSERT_EQ(raw->height, 23u);
    ASSERT_EQ(raw->bytes.size(), rgb.size());
    int worst = 0;
    // The largest error of any single sample counts, not an average, so one badly decoded block is
    // enough to fail. The equal sizes checked above keep both indices in range.
    for (std::size_t i = 0; i < rgb.size(); ++i) worst = std::max(worst, std::abs(int(raw->bytes[i]) - int(rgb[i])));
    EXPECT_LE(worst, 12) << progressive;
  }
}

}  // namespace web_test
}  // namespace brevanto
