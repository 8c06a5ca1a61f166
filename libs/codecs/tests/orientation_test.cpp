/*
 * Checks how an orientation value from 1 to 8 is read from an EXIF block, reset to 1 in EXIF and
 * XMP, and applied to pixels. The EXIF tests build small TIFF blocks in memory, damage or wrap
 * their bytes, and expect unusable input to read as 1, the upright value. The pixel tests compare
 * a turned image with a separate per-pixel formula, over several pixel sizes and picture shapes.
 * The last test joins both halves: turning the pixels must also reset the tags, or a later reader
 * would turn the picture again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "base/testing/scale.hpp"
#include "codecs/image.hpp"
#include "codecs/orientation.hpp"
#include "tiff_builder.hpp"

namespace brevanto {
namespace orientation_test {

using codecs::ChannelLayout;
using codecs::Image;
using codecs::SampleType;
using tiff_builder::Entry;
using tiff_builder::Tiff;

// Sets the byte order and the classic or BigTIFF form along with the entries. Callers that take
// values from the block's own u16 or u32 fill them in afterwards, because those calls need the
// block to exist.
Tiff orientation_tiff(bool be, bool big, std::vector<Entry> entries) {
  Tiff t;
  t.big_endian = be;
  t.big_tiff = big;
  t.entries = std::move(entries);
  return t;
}

TEST(Orientation, ExifOrientationTable) {
  struct Case { const char* name; bool be, big, header; std::vector<std::pair<std::uint16_t, std::uint32_t>> spec; std::uint16_t want; };
  // spec: (type, value) of Orientation entries in order; type 0 = a count-2 SHORT entry.
  const Case cases[] = {
      {"short 6 le", false, false, false, {{3, 6}}, 6},
      {"short 8 be with header", true, false, true, {{3, 8}}, 8},
      {"long 6", false, false, true, {{4, 6}}, 6},
      {"bigtiff short 3", false, true, false, {{3, 3}}, 3},
      {"bigtiff be long 5", true, true, true, {{4, 5}}, 5},
      {"short count 2", false, false, false, {{0, 6}}, 1},
      {"rational", false, false, false, {{5, 6}}, 1},
      {"value 0", false, false, false, {{3, 0}}, 1},
      {"value 9", false, false, false, {{3, 9}}, 1},
      {"bad first entry hides the second", false, false, false, {{0, 6}, {3, 6}}, 1},
      {"no entry", false, false, false, {}, 1},
  };
  for (const Case& c : cases) {
    Tiff t = orientation_tiff(c.be, c.big, {{256, 3, 1, {}}});
    t.entries[0].value = t.u16(10);
    for (auto [type, v] : c.spec) {
      // Type 0 stores the same SHORT twice under a count of 2. The value 6 is then present but
      // must not be used, since an orientation is a single number. The last branch writes 6/1,
      // which equals 6 and must still read as 1 because of its type.
      if (type == 0) t.entries.push_back({274, 3, 2, [&] { auto a = t.u16(static_cast<std::uint16_t>(v)); auto b = t.u16(static_cast<std::uint16_t>(v)); a.insert(a.end(), b.begin(), b.end()); return a; }()});
      else if (type == 3) t.entries.push_back({274, 3, 1, t.u16(static_cast<std::uint16_t>(v))});
      else if (type == 4) t.entries.push_back({274, 4, 1, t.u32(v)});
      else t.entries.push_back({274, 5, 1, t.rational(v, 1)});
    }
    auto bytes = t.bytes();
    // Blocks with and without the leading EXIF header go through the same call, so the reader has
    // to accept both.
    if (c.header) bytes = tiff_builder::with_exif_header(bytes);
    EXPECT_EQ(codecs::exif_orientation(bytes), c.want) << c.name;
  }
}

TEST(Orientation, RefusedStructures) {
  // The value bytes are written by hand: 6, 0 is the SHORT 6 in little-endian order only, matching
  // the first argument.
  Tiff t = orientation_tiff(false, false, {{274, 3, 1, {6, 0}}});
  auto good = t.bytes();
  ASSERT_EQ(codecs::exif_orientation(good), 6);
  auto offset4 = good;
  // Bytes 4 to 7 of a classic TIFF hold the offset of the first directory. Changing the low byte
  // from 8 to 4 points it inside the 8-byte file header.
  offset4[4] = 4;
  EXPECT_FALSE(codecs::ifd0_entries(offset4));
  auto cut = good;
  cut.pop_back();  // the next-directory link runs past the end
  EXPECT_FALSE(codecs::ifd0_entries(cut));
  EXPECT_EQ(codecs::exif_orientation(cut), 1);
  Tiff big = orientation_tiff(false, true, {{274, 3, 1, {6, 0}}});
  auto b = big.bytes();
  ASSERT_TRUE(codecs::ifd0_entries(b));
  // A BigTIFF header states its offset size in bytes 4 and 5, and the format requires 8 there.
  b[4] = 4;  // offset size 4
  EXPECT_FALSE(codecs::ifd0_entries(b));
  // "Exif" followed by non-zero bytes is no header; the block is then no TIFF at all.
  auto fake = good;
  const char h[] = {'E', 'x', 'i', 'f', 1, 0};
  fake.insert(fake.begin(), h, h + 6);
  EXPECT_EQ(codecs::exif_orientation(fake), 1);
  EXPECT_EQ(codecs::exif_orientation(tiff_builder::with_exif_header(good)), 6);
  // Tries every proper prefix, from the empty span to one byte short. The full length is left out
  // because it reads as 6.
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_EQ(codecs::exif_orientation(std::span(good).first(n)), 1) << n;
}

TEST(Orientation, UprightExifRewritesOnlyTheValueFields) {
  Tiff t = orientation_tiff(true, false, {{256, 3, 1, {}}, {274, 3, 1, {}}, {274, 3, 2, {}}, {274, 4, 1, {}}});
  t.entries[0].value = t.u16(10);
  t.entries[1].value = t.u16(3);
  t.entries[2].value = {0, 3, 0, 3};
  t.entries[3].value = t.u32(6);
  const auto block = tiff_builder::with_exif_header(t.bytes());
  const auto out = codecs::upright_exif(block);
  ASSERT_TRUE(out);
  // An equal size means the values were overwritten in place, so offsets stored in the block still
  // point where they did.
  ASSERT_EQ(out->size(), block.size());
  // Exactly two bytes may differ. In big-endian order the SHORT 3 is 0, 3 at the front of its
  // 4-byte value field, so its low byte is at +9; the LONG 6 is 0, 0, 0, 6, with its low byte at
  // +11. That gives positions 37 and 63.
  std::vector<std::size_t> diffs;
  for (std::size_t i = 0; i < block.size(); ++i)
    if (block[i] != (*out)[i]) diffs.push_back(i);
  // header 6 + IFD at 8 + count 2 = 16; entry 1 value field at 16 + 12 + 8, entry 3 at 16 + 36 + 8.
  EXPECT_EQ(diffs, (std::vector<std::size_t>{6 + 8 + 2 + 12 + 9, 6 + 8 + 2 + 36 + 11}));
  EXPECT_EQ((*out)[6 + 8 + 2 + 12 + 8], 0);
  EXPECT_EQ((*out)[6 + 8 + 2 + 12 + 9], 1);
  EXPECT_EQ((*out)[6 + 8 + 2 + 24 + 9], 3);  // the count-2 entry is passed over
  EXPECT_EQ(codecs::exif_orientation(*out), 1);
  EXPECT_FALSE(codecs::upright_exif(*out));  // already upright: no change
  EXPECT_FALSE(codecs::upright_exif(std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(Orientation, UprightXmpTable) {
  struct Case { const char* in; const char* out; };  // out nullptr: no change
  // Quotes and spacing are kept and only the digits are replaced, so '06' becomes '1' and the text
  // gets shorter. A number outside 1 to 8, such as 10, is reset too. Unquoted values and element
  // text with a leading space are left alone. In the last row a value that is already 1 does not
  // stop the search for later ones.
  const Case cases[] = {
      {"<x tiff:Orientation='6'/>", "<x tiff:Orientation='1'/>"},
      {"<x tiff:Orientation=\"6\"/>", "<x tiff:Orientation=\"1\"/>"},
      {"<tiff:Orientation>8</tiff:Orientation>", "<tiff:Orientation>1</tiff:Orientation>"},
      {"<x tiff:Orientation = '3'/>", "<x tiff:Orientation = '1'/>"},
      {"<x tiff:Orientation='06' b='10'/>", "<x tiff:Orientation='1' b='10'/>"},
      {"<x tiff:Orientation='10'/>", "<x tiff:Orientation='1'/>"},
      {"<x tiff:Orientation='1'/>", nullptr},
      {"<tiff:Orientation> 6</tiff:Orientation>", nullptr},
      {"<x tiff:Orientation=6/>", nullptr},
      {"<x a='6'/>", nullptr},
      {"a tiff:Orientation='2' b tiff:Orientation='1' c <tiff:Orientation>7</tiff:Orientation>",
       "a tiff:Orientation='1' b tiff:Orientation='1' c <tiff:Orientation>1</tiff:Orientation>"},
  };
  for (const Case& c : cases) {
    const auto r = codecs::upright_xmp(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(r) << c.in;
    } else {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, c.out);
    }
  }
}

// The table's "source pixel shown at output (x, y)", computed per pixel.
std::pair<std::uint32_t, std::uint32_t> source_of(std::uint16_t o, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                                  std::uint32_t h) {
  // Here w and h are the stored picture's size. For 5 to 8 the output is h wide and w high, so x
  // stays below h and y below w, and the unsigned subtractions cannot wrap. With a 3 x 2 picture
  // and orientation 6, output (0, 0) shows source (0, 1), the start of the bottom row.
  switch (o) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, h - 1 - x};
    case 7: return {w - 1 - y, h - 1 - x};
    case 8: return {w - 1 - y, x};
    default: return {x, y};
  }
}

TEST(Orientation, OrientedMatchesThePerPixelFormula) {
  struct Fmt { ChannelLayout l; SampleType s; };
  // These formats give pixels of 1, 2, 3, 4, 5, 6, 8, 10, 12, 16 and 20 bytes, each size once.
  const Fmt fmts[] = {{ChannelLayout::Gray, SampleType::U8},  {ChannelLayout::GrayA, SampleType::U8},
                      {ChannelLayout::Rgb, SampleType::U8},   {ChannelLayout::Rgba, SampleType::U8},
                      {ChannelLayout::CmykA, SampleType::U8}, {ChannelLayout::Rgb, SampleType::U16},
                      {ChannelLayout::Rgba, SampleType::U16}, {ChannelLayout::CmykA, SampleType::U16},
                      {ChannelLayout::Rgb, SampleType::F32},  {ChannelLayout::Rgba, SampleType::F32},
                      {ChannelLayout::CmykA, SampleType::F32}};
  // Sides of unequal length are needed to notice a missing swap of width and height, which 1 x 1
  // and 64 x 64 cannot show. Other sides lie on or beside multiples of 64.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {3, 2}, {64, 64}, {65, 130}, {200, 7}, {129, 191}};
  // The fixed seed gives the same pixel bytes on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  const auto pairs = testing::covering_pairs(std::size(fmts), std::size(sizes));
  for (auto [fi, si] : pairs) {
    const auto [w, h] = sizes[si];
    const Fmt f = fmts[fi];
    const std::size_t n = codecs::channels(f.l) * codecs::bytes_per_sample(f.s);
    std::vector<std::uint8_t> data(std::size_t{w} * h * n);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    for (std::uint16_t o = 2; o <= 8; ++o) {
      // Turning consumes the image, so each orientation starts from a new one, while data stays as
      // the reference for the comparison.
      auto img = Image::from_raw(w, h, f.l, f.s, data);
      ASSERT_TRUE(img);
      auto out = std::move(*img).oriented(o);
      ASSERT_TRUE(out);
      // Orientations 5 to 8 exchange rows and columns; 2 to 4 keep the size.
      const bool swap = o >= 5;
      ASSERT_EQ(out->width, swap ? h : w);
      ASSERT_EQ(out->height, swap ? w : h);
      for (std::uint32_t y = 0; y < out->height; ++y)
        for (std::uint32_t x = 0; x < out->width; ++x) {
          const auto [sx, sy] = source_of(o, x, y, w, h);
          // Compares whole pixels of n bytes, with rows packed without padding on both sides.
          ASSERT_EQ(std::memcmp(out->data.data() + (std::size_t{y} * out->width + x) * n,
                                data.data() + (std::size_t{sy} * w + sx) * n, n),
                    0)
              << "o=" << o << " " << w << "x" << h << " n=" << n << " at " << x << "," << y;
        }
    }
  }
}

TEST(Orientation, OrientedMetadataAndFailures) {
  // 3 x 2 gray: pixel value = 10 * row + column.
  const std::vector<std::uint8_t> px = {0, 1, 2, 10, 11, 12};
  auto six = std::move(*Image::from_raw(3, 2, ChannelLayout::Gray, SampleType::U8, px)).oriented(6);
  ASSERT_TRUE(six);
  // The output is 2 wide and 3 high. Its first row is the source's left column read from the
  // bottom up: 10, 0.
  EXPECT_EQ(six->data, (std::vector<std::uint8_t>{10, 0, 11, 1, 12, 2}));
  auto eight = std::move(*Image::from_raw(3, 2, ChannelLayout::Gray, SampleType::U8, px)).oriented(8);
  // Orientation 8 turns the other way, so the first row is the right column from the top down: 2,
  // 12.
  EXPECT_EQ(eight->data, (std::vector<std::uint8_t>{2, 12, 1, 11, 0, 10}));

  Tiff t = orientation_tiff(false, false, {{274, 3, 1, {6, 0}}});
  // 1 needs no turn, and 0 and 9 are outside the range. The pixels stay as they were, and so must
  // the tag, which still reads 6.
  for (std::uint16_t o : {0, 1, 9}) {
    auto img = *Image::from_raw(3, 2, ChannelLayout::Gray, SampleType::U8, px);
    img.metadata.exif = t.bytes();
    auto same = std::move(img).oriented(o);
    EXPECT_EQ(same->data, px);
    EXPECT_EQ(codecs::exif_orientation(*same->metadata.exif), 6);
  }
  auto img = *Image::from_raw(3, 2, ChannelLayout::Gray, SampleType::U8, px);
  img.metadata.exif = t.bytes();
  img.metadata.xmp = "<x tiff:Orientation='6'/>";
  img.metadata.resolution = {300.0f, 150.0f};
  img.icc = std::vector<std::uint8_t>{9};
  img.warnings.push_back(codecs::DecodeWarning::frames(2));
  auto turned = std::move(img).oriented(6);
  EXPECT_EQ(codecs::exif_orientation(*turned->metadata.exif), 1);
  EXPECT_EQ(*turned->metadata.xmp, "<x tiff:Orientation='1'/>");
  // A quarter turn exchanges the axes, so the horizontal and vertical resolutions change places.
  EXPECT_EQ(turned->metadata.resolution, (std::pair{150.0f, 300.0f}));
  EXPECT_EQ(turned->icc, (std::vector<std::uint8_t>{9}));
  EXPECT_EQ(turned->warnings.size(), 1u);
  // Orientation 3 is a half turn: each axis keeps its direction, and the resolution pair stays in
  // order.
  auto half = *Image::from_raw(3, 2, ChannelLayout::Gray, SampleType::U8, px);
  half.metadata.resolution = {300.0f, 150.0f};
  EXPECT_EQ(std::move(half).oriented(3)->metadata.resolution, (std::pair{300.0f, 150.0f}));

  // An image with no columns can be built, but a real turn of it is an error whose text names its
  // layout, sample type and size. Orientation 1 has nothing to move and succeeds on the same
  // image.
  auto zero = Image::from_raw(0, 4, ChannelLayout::Rgb, SampleType::U8, {});
  auto zr = std::move(*zero).oriented(2);
  ASSERT_FALSE(zr);
  EXPECT_EQ(zr.error().message(), "invalid image: cannot orient Rgb U8 0x4");
  EXPECT_TRUE(std::move(*Image::from_raw(0, 4, ChannelLayout::Rgb, SampleType::U8, {})).oriented(1));
  auto odd = Image::from_raw(1, 1, ChannelLayout::GrayA, SampleType::F32, std::vector<std::uint8_t>(8));
  EXPECT_TRUE(std::move(*odd).oriented(5));  // 8-byte pixels are supported
  // Four samples of 4 bytes make a 16-byte pixel. As with the 8-byte case, only success is checked
  // here.
  auto cmyka16 = Image::from_raw(1, 1, ChannelLayout::Cmyk, SampleType::F32, std::vector<std::uint8_t>(16));
  EXPECT_TRUE(std::move(*cmyka16).oriented(5));
}

}  // namespace orientation_test
}  // namespace brevanto
