// The TIFF reader on files built byte by byte: the directory walk and its bounds, the
// patched view the TIFF library reads, the sample conversions, the page checks and their
// messages, cut-off strips, and the metadata, orientation and PSD tags.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "codecs/decode.hpp"
#include "codecs/tiff/tiff.hpp"
#include "codecs/tiff/tiff_ifd.hpp"
#include "codecs/tiff/tiff_internal.hpp"
#include "tiff_files.hpp"

namespace brevanto {
namespace tiff_read_test {

using codecs::ChannelLayout;
using codecs::SampleType;
using tiff_files::Builder;
using tiff_files::Bytes;
using tiff_files::simple;
using tiff_files::Tag;
namespace ifd = codecs::tiff_ifd;
namespace tiff = codecs::tiff;

// The bytes need a header that File::open accepts, since the opened file is dereferenced after a
// check that only records a failure. An error of the walk itself goes back to the caller, which is
// how the tests read its message.
std::expected<ifd::TiffInfo, codecs::CodecError> walk(const Bytes& b) {
  const auto f = ifd::File::open(b);
  EXPECT_TRUE(f.has_value());
  return ifd::info_of(*f);
}

// A directory with only a width and height (enough for a page summary).
std::vector<Tag> sized(std::uint32_t w, std::uint32_t h, std::vector<Tag> more = {}) {
  // The tags in `more` are added behind 256 and 257 even when their numbers are lower, as with the
  // 254 of the reduced pages below.
  std::vector<Tag> t = {{256, 4, {w}}, {257, 4, {h}}};
  t.insert(t.end(), more.begin(), more.end());
  return t;
}

TEST(TiffWalk, ChainsLoopsAndSubIfds) {
  {  // First directory inside the header.
    Builder f;
    f.ifd(sized(1, 1));
    // A classic header is 8 bytes long (byte order, 42, first offset), so offset 4 is the header's
    // own offset field. With no first directory there is no page to return and the walk fails as a
    // whole, while the loops below still give their pages and only clear `complete`.
    f.first(4);
    EXPECT_EQ(walk(f.b).error().message(), "Tiff: malformed data: the first image directory is missing or cut off");
  }
  {  // A directory pointing at itself; a chain A -> B -> A.
    Builder f;
    const auto [a, a_next] = f.ifd(sized(1, 1));
    f.first(a);
    // `a_next` is where A's link to the next directory is stored, so this makes A its own
    // successor. The walk lists A once and stops when it meets the same offset again.
    f.put_at(a_next, a, 4);
    auto info = walk(f.b);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pages.size(), 1u);
    EXPECT_FALSE(info->complete);
    const auto [b, b_next] = f.ifd(sized(2, 2));
    // The same buffer is used again: A's link now leads to B and B's link back to A. Both are
    // listed before A comes round a second time.
    f.put_at(a_next, b, 4);
    f.put_at(b_next, a, 4);
    info = walk(f.b);
    EXPECT_EQ(info->pages.size(), 2u);
    EXPECT_FALSE(info->complete);
  }
  {  // SubIFDs five levels deep: depths 0 to 4 are listed, complete stays true.
    Builder f;
    std::uint64_t child = 0;
    // Built from the innermost directory outwards, because a parent has to store the offset of a
    // child that is already written. The innermost one gets no SubIFDs tag, as `child` is still 0.
    // The widths are 10 + depth, so 15 belongs to the deepest directory and 10 to the outermost.
    for (int depth = 5; depth >= 0; --depth) {
      std::vector<Tag> t = sized(10 + depth, 10);
      if (child) t.push_back({330, 4, {child}});
      child = f.ifd(t).first;
    }
    f.first(child);
    const auto info = walk(f.b);
    // Six directories were built and five are listed: the one at depth 5 (width 15) is left out
    // without counting as an incomplete walk.
    ASSERT_EQ(info->pages.size(), 5u);
    EXPECT_TRUE(info->complete);
    // `parent` is an index into `pages`. With a single child at each level, every page names the
    // one listed just before it.
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(info->pages[i].parent, std::optional<std::size_t>(i - 1));
    EXPECT_EQ(info->pages[4].width, 14u);
  }
  {  // Zeros among the SubIFDs are skipped; the same child twice is listed once.
    Builder f;
    const auto c1 = f.ifd(sized(500, 1)).first, c2 = f.ifd(sized(900, 1)).first;
    // The widths 500 and 900 tell the children apart, so the checks below also show that they are
    // listed in the order of the tag's values.
    const auto top = f.ifd(sized(1, 1, {{330, 4, {0, c1, 0, c2}}})).first;
    f.first(top);
    auto info = walk(f.b);
    ASSERT_EQ(info->pages.size(), 3u);
    EXPECT_EQ(info->pages[1].width, 500u);
    EXPECT_EQ(info->pages[2].width, 900u);
    EXPECT_TRUE(info->complete);
    Builder g;
    const auto c = g.ifd(sized(7, 1)).first;
    const auto second = g.ifd(sized(2, 1, {{330, 4, {c}}})).first;
    // Two chained directories, `top2` and then `second`, name the same child `c`. `second` is
    // written first so that its offset can be passed as the link of `top2`.
    const auto top2 = g.ifd(sized(1, 1, {{330, 4, {c}}}), second).first;
    g.first(top2);
    info = walk(g.b);
    ASSERT_EQ(info->pages.size(), 3u);
    // The child sits at index 1, directly behind its parent and ahead of the next directory in the
    // chain, and belongs to the first page that named it. The second mention is dropped as a
    // directory already seen, which clears `complete` just as a loop does.
    EXPECT_EQ(info->pages[1].parent, std::optional<std::size_t>(0));
    EXPECT_FALSE(info->complete);
  }
  {  // A SubIFDs entry of 300 offsets follows only the first 256.
    Builder f;
    const auto c = f.ifd(sized(3, 1)).first;
    std::vector<std::uint64_t> many(300, 0);
    // Index 255 is the 256th value, the last one followed; index 256 in `late` is the first one
    // ignored. All other values are zero and skipped, so the page count alone tells whether the
    // child was reached.
    many[255] = c;
    // Copied after the child is written and before either parent, so the offset `c` is right in
    // both files.
    Builder g = f;
    std::vector<std::uint64_t> late(300, 0);
    late[256] = c;
    const auto top = f.ifd(sized(1, 1, {{330, 4, many}})).first;
    f.first(top);
    EXPECT_EQ(walk(f.b)->pages.size(), 2u);
    const auto top2 = g.ifd(sized(1, 1, {{330, 4, late}})).first;
    g.first(top2);
    EXPECT_EQ(walk(g.b)->pages.size(), 1u);
  }
}

TEST(TiffWalk, EntriesValuesAndDefaultPage) {
  Builder f;
  // Nine entries whose field types are treated differently: 8 is a signed short, 5 an unsigned
  // rational (here 300/0), 12 a double passed as its bits and 10 a signed rational. 14 and 19 are
  // not types that TIFF or BigTIFF define; such entries are dropped and the rest of the directory
  // is still read.
  const auto [at, next_at] = f.ifd({{255, 3, {2}},
                                    {256, 8, {5}},  // ImageWidth as SSHORT: unreadable
                                    {257, 4, {3}},
                                    {282, 5, {300, 0}},
                                    {283, 12, {std::bit_cast<std::uint64_t>(72.5)}},
                                    {300, 14, {1}},
                                    {301, 19, {1}},
                                    {302, 10, {1, 2}},
                                    {303, 3, {1, 2, 3}}});
  f.first(at);
  const auto file = ifd::File::open(f.b);
  const auto d = file->ifd(at);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->entries.size(), 7u);  // types 14 and 19 dropped
  // The link follows all nine stored entries, at `at` + 2 + 9 * 12 = `at` + 110. The two dropped
  // entries must still count towards that position, or the walk would read its next offset from
  // the middle of the directory.
  EXPECT_EQ(d->next_at, next_at);
  EXPECT_FALSE(file->tag_f64(d->entries, 282));  // zero denominator
  EXPECT_EQ(file->tag_f64(d->entries, 283), 72.5);
  EXPECT_FALSE(file->tag_f64(d->entries, 302));  // SRATIONAL
  // The last argument caps how many values are returned. A cap of 0 gives a list that is present
  // but empty, and a cap of 2 gives the first two of the three values; neither makes the tag
  // absent.
  EXPECT_EQ(file->tag_uints(d->entries, 303, 0), std::optional<std::vector<std::uint64_t>>(std::vector<std::uint64_t>{}));
  EXPECT_EQ(file->tag_uints(d->entries, 303, 2), (std::optional<std::vector<std::uint64_t>>({1, 2})));
  const auto info = walk(f.b);
  // An unreadable width does not drop the page from the summary, it only leaves the width at 0.
  // The page counts as reduced through the old SubfileType tag (255) with value 2; the next file
  // says the same with NewSubfileType (254) and value 1.
  EXPECT_EQ(info->pages[0].width, 0u);
  EXPECT_EQ(info->pages[0].kind, ifd::PageKind::Reduced);
  EXPECT_EQ(info->default_page(), 0u);  // nothing qualifies
  // A reduced first directory followed by the full image: the default page is the second.
  Builder g;
  // The full image is written first so that its offset can serve as the link of the reduced
  // directory, but the header enters at the reduced one. The full image is therefore page 1.
  const auto full = g.ifd(sized(8, 8)).first;
  const auto reduced = g.ifd(sized(2, 2, {{254, 4, {1}}}), full).first;
  g.first(reduced);
  EXPECT_EQ(walk(g.b)->default_page(), 1u);
  // A count beyond the bytes makes tag_uints absent (and reserves nothing for it).
  Builder h;
  const auto at2 = h.ifd({{303, 4, {1, 2, 3}}}).first;
  h.first(at2);
  const auto hf = ifd::File::open(h.b);
  auto hd = hf->ifd(at2);
  // The count is changed in the parsed entry, not in the file: 1 << 20 LONGs would take 4 MiB
  // where the file holds three values. The cap passed below is just as large, so it cannot be what
  // shortens the list.
  hd->entries[0].count = 1u << 20;
  EXPECT_FALSE(hf->tag_uints(hd->entries, 303, 1u << 20));
}

TEST(TiffWalk, BigTiffCountAndPageLimit) {
  Builder f(false, true);
  const auto at = f.b.size();
  f.put(65536, 8);
  // A BigTIFF directory is an 8-byte count, 20 bytes per entry and an 8-byte link. The buffer is
  // made long enough for all 65,536 entries (1,310,720 bytes), so the refusal is not for missing
  // bytes. The count is one more than the 16-bit count of a classic directory can hold.
  f.b.resize(at + 8 + 20 * 65536 + 8, 0);
  f.first(at);
  EXPECT_FALSE(ifd::File::open(f.b)->ifd(at));
  // 10,001 chained directories give 10,000 pages and an incomplete walk; exactly 10,000
  // ending in a zero link give 10,000 and a complete one.
  for (const std::size_t n : {std::size_t{10001}, std::size_t{10000}}) {
    Builder g;
    std::uint64_t prev_next = 0;
    // The chain is built forwards: the header points at the first directory, and each later one is
    // written and then entered into the link of the one before it. The last link is never patched,
    // which is what ends the chain.
    for (std::size_t i = 0; i < n; ++i) {
      const auto [d, next_at] = g.ifd(sized(1, 1));
      if (i == 0) g.first(d);
      else g.put_at(prev_next, d, 4);
      prev_next = next_at;
    }
    const auto info = walk(g.b);
    EXPECT_EQ(info->pages.size(), 10000u);
    EXPECT_EQ(info->complete, n == 10000) << n;
  }
}

TEST(TiffPatched, ReadsOverlayPatches) {
  const Bytes file = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The second patch lies inside the first, and the third starts past the end of the ten bytes. A
  // read of four bytes from position 2 takes 2 and 3 from the file, 0xA0 from the first patch and
  // 0xB5 from the second, so where patches overlap the later one wins.
  const std::vector<tiff::Patch> patches = {{4, {0xA0, 0xA1, 0xA2, 0xA3}}, {5, {0xB5}}, {100, {1}}};
  tiff::Patched p{file, patches};
  p.seek(2);
  std::uint8_t out[4] = {};
  EXPECT_EQ(p.read(out), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{2, 3, 0xA0, 0xB5}));
  // Position 10 is the end of the file; the patch at 100 does not make it longer. `read` reports
  // the end as 0 bytes, while `read_exact` treats a buffer it cannot fill as an error.
  p.seek(10);
  EXPECT_EQ(p.read(out), 0u);
  EXPECT_EQ(p.read_exact(out).error(), "failed to fill whole buffer");
  // The flag selects little-endian order. The value is padded to the asked size with zeros, in
  // front for big-endian and behind for little-endian.
  EXPECT_EQ(tiff::patch_bytes(0x1234, 4, false), (Bytes{0, 0, 0x12, 0x34}));
  EXPECT_EQ(tiff::patch_bytes(0x1234, 4, true), (Bytes{0x34, 0x12, 0, 0}));
}

TEST(TiffBands, TransferConvertsEveryKind) {
  // Converts one row and returns the output bytes. The output has room for four samples and starts
  // out as zeros, so a sample that is not written reads as 0.
  const auto one = [](tiff::Src kind, unsigned bits, Bytes src, SampleType out) {
    Bytes dst(4 * codecs::bytes_per_sample(out), 0);
    tiff::transfer(kind, bits, src, 1, 0, dst, out, 1, 0, 3);
    return dst;
  };
  EXPECT_EQ(one(tiff::Src::Packed, 1, {0b10100000}, SampleType::U8), (Bytes{255, 0, 255, 0}));
  // Packed samples are read from the high bits down and stretched to the full range by 255 /
  // (2^bits - 1): the 2-bit value 2 gives 2 * 85 = 170, and the 4-bit value 3 on the next line
  // gives 3 * 17 = 51.
  EXPECT_EQ(one(tiff::Src::Packed, 2, {0b10000000}, SampleType::U8)[0], 170);
  EXPECT_EQ(one(tiff::Src::Packed, 4, {0x30}, SampleType::U8)[0], 51);
  Bytes u32(12, 0);
  // 2^31 scaled by 65535 / (2^32 - 1) is just over 32767.5, so cutting off the fraction would give
  // 32767. The expected 32768 is the rounded result and also the upper half of the value.
  const std::uint32_t big = 2147483648u;
  std::memcpy(u32.data(), &big, 4);
  Bytes got = one(tiff::Src::U32, 32, u32, SampleType::U16);
  std::uint16_t v;
  std::memcpy(&v, got.data(), 2);
  EXPECT_EQ(v, 32768);
  Bytes u64(24, 0);
  // Scaling this value by 65535 / (2^64 - 1) would give about 43980.3. The expected 0xABCD is
  // 43981, so the upper 16 bits are taken as they are.
  const std::uint64_t wide = 0xABCD000000000001ull;
  std::memcpy(u64.data(), &wide, 8);
  got = one(tiff::Src::U64, 64, u64, SampleType::U16);
  std::memcpy(&v, got.data(), 2);
  EXPECT_EQ(v, 0xABCD);
  Bytes f64(24, 0);
  const double d = 0.1;
  std::memcpy(f64.data(), &d, 8);
  got = one(tiff::Src::F64, 64, f64, SampleType::F32);
  float f;
  std::memcpy(&f, got.data(), 4);
  EXPECT_EQ(f, 0.1f);
  // Samples past the source row are not written.
  Bytes dst(3, 7);
  // The output is filled with 7 instead of 0, so a zero written for the third, absent sample would
  // show.
  tiff::transfer(tiff::Src::U8, 8, Bytes{1, 2}, 1, 0, dst, SampleType::U8, 1, 0, 3);
  EXPECT_EQ(dst, (Bytes{1, 2, 7}));
}

// Decodes the default page under the default limits. On failure it records the message and returns
// an empty image, so the caller's later checks run and fail instead of touching a missing result.
// gtest builds the message only when the check fails, so `r.error()` is not called on success.
codecs::Image decoded(const Bytes& b) {
  auto r = tiff::decode_page(b, std::nullopt, {});
  EXPECT_TRUE(r) << r.error().message();
  return r ? std::move(*r) : codecs::Image{};
}

// Returns the text "decoded" when there is no error, so a file that should have been refused shows
// up as a plain string mismatch. Without a page number the default page is read.
std::string failure(const Bytes& b, std::optional<std::uint32_t> page = std::nullopt) {
  auto r = tiff::decode_page(b, page, {});
  return r ? std::string("decoded") : r.error().message();
}

TEST(TiffDecode, SampleKindsAndLayouts) {
  // 1-bit, width 3, ten rows: each row one byte.
  EXPECT_EQ(decoded(simple(3, 10, 1, 1, 1, Bytes(10, 0b10100000))).data[0], 255);
  // Only the top three bits, 1 0 1, are pixels; the other five pad the row to a whole byte and
  // must not appear in the output.
  EXPECT_EQ(decoded(simple(3, 1, 1, 1, 1, Bytes{0b10100000})).data, (Bytes{255, 0, 255}));
  // White is zero, 8-bit, 16-bit and float.
  EXPECT_EQ(decoded(simple(2, 1, 1, 8, 0, Bytes{0, 200})).data, (Bytes{255, 55}));
  // With white as zero a sample becomes its maximum minus itself: 255 - 200 = 55 for the 8-bit
  // pixel above, and 65535 - 0 = 0xFFFF here.
  auto w16 = decoded(simple(1, 1, 1, 16, 0, Bytes{0, 0}));
  EXPECT_EQ(w16.data, (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(w16.sample, SampleType::U16);
  // Value 3 in tag 339 marks IEEE float samples, whose maximum is 1, so the inversion gives 1 -
  // 0.25 = 0.75. Both numbers are exact in binary, which allows the exact comparison.
  Bytes quarter(4);
  const float q = 0.25f;
  std::memcpy(quarter.data(), &q, 4);
  auto wf = decoded(simple(1, 1, 1, 32, 0, quarter, {{339, 3, {3}}}));
  float got;
  std::memcpy(&got, wf.data.data(), 4);
  EXPECT_EQ(got, 0.75f);
  // Associated alpha divided out.
  const auto premultiplied = decoded(simple(2, 1, 4, 8, 2, Bytes{64, 32, 0, 128, 10, 20, 30, 0}, {{338, 3, {1}}}));
  EXPECT_EQ(premultiplied.layout, ChannelLayout::Rgba);
  // ExtraSamples 1 means that the colours are already multiplied by alpha. 64 * 255 / 128 = 127.5
  // rounds to 128, and 32 gives 63.75, so 64. The second pixel has alpha 0, nothing to divide by,
  // and its colours become 0.
  EXPECT_EQ(premultiplied.data, (Bytes{128, 64, 0, 128, 0, 0, 0, 0}));
  // Float RGBA with associated alpha 0 keeps its colour.
  std::vector<float> fl = {0.5f, 0.25f, 0.125f, 0.0f};
  Bytes fb(16);
  std::memcpy(fb.data(), fl.data(), 16);
  // The 8-bit pixel with alpha 0 above lost its colours; the float pixel comes through byte for
  // byte.
  EXPECT_EQ(decoded(simple(1, 1, 4, 32, 2, fb, {{338, 3, {1}}, {339, 3, {3, 3, 3, 3}}})).data, fb);
  // 8-bit palette: the upper byte of each component.
  std::vector<std::uint64_t> map(3 * 256, 0);
  // A ColorMap holds all the reds, then all the greens, then all the blues, so for 8-bit samples
  // the colour of index 5 is at 5, 256 + 5 and 512 + 5. The values have 16 bits: 0xFF80 gives 0xFF
  // and 0x1234 gives 0x12.
  map[5] = 0xFF80;
  map[256 + 5] = 0x0000;
  map[512 + 5] = 0x1234;
  const auto pal = decoded(simple(1, 1, 1, 8, 3, Bytes{5}, {{320, 3, map}}));
  EXPECT_EQ(pal.layout, ChannelLayout::Rgb);
  EXPECT_EQ(pal.data, (Bytes{0xFF, 0x00, 0x12}));
  // 4-bit palette to Rgb U8, 16-bit palette to Rgb U16; planar palette refused.
  EXPECT_EQ(decoded(simple(1, 1, 1, 4, 3, Bytes{0x10}, {{320, 3, std::vector<std::uint64_t>(48, 0x4000)}})).sample,
            SampleType::U8);
  // The map needs 3 * 2^bits values: 48 for the 4-bit palette above, 768 for 8 bits and 196,608
  // here.
  EXPECT_EQ(decoded(simple(1, 1, 1, 16, 3, Bytes{1, 0}, {{320, 3, std::vector<std::uint64_t>(3 * 65536, 7)}})).sample,
            SampleType::U16);
  EXPECT_EQ(failure(simple(1, 1, 1, 8, 3, Bytes{5}, {{320, 3, map}, {284, 3, {2}}})),
            "Tiff: malformed data: fewer samples than the colour type needs");
  // RGB with five samples and ExtraSamples 0, 2: alpha is the fifth sample.
  const auto five = decoded(simple(1, 1, 5, 8, 2, Bytes{1, 2, 3, 4, 5}, {{338, 3, {0, 2}}}));
  // ExtraSamples 0 is unspecified data, so the fourth sample is passed over. 2 is alpha that was
  // not multiplied in, so the colours 1, 2 and 3 stay as they are although alpha is only 5.
  EXPECT_EQ(five.layout, ChannelLayout::Rgba);
  EXPECT_EQ(five.data, (Bytes{1, 2, 3, 5}));
  // Gray with two samples: GrayA without ExtraSamples, Gray with ExtraSamples 0.
  EXPECT_EQ(decoded(simple(1, 1, 2, 8, 1, Bytes{9, 8})).layout, ChannelLayout::GrayA);
  const auto dropped = decoded(simple(1, 1, 2, 8, 1, Bytes{9, 8}, {{338, 3, {0}}}));
  EXPECT_EQ(dropped.layout, ChannelLayout::Gray);
  EXPECT_EQ(dropped.data, (Bytes{9}));
  // Planar RGB in three strips per plane; planar GrayA whose alpha is the third sample.
  Bytes planes;
  // Each value is plane * 10 + pixel, so the expected output can be read directly: 12 is pixel 2
  // of the second plane.
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 6; ++i) planes.push_back(static_cast<std::uint8_t>(p * 10 + i));
  {
    Builder f;
    std::vector<std::uint64_t> offsets, counts;
    // With one row per strip and three rows, strip s holds row s % 3 of plane s / 3. All strips of
    // one plane come before those of the next, and each is two bytes, the width of the image.
    for (int s = 0; s < 9; ++s) {
      offsets.push_back(f.blob(Bytes(planes.begin() + 2 * s, planes.begin() + 2 * s + 2)));
      counts.push_back(2);
    }
    auto tags = tiff_files::image_tags(2, 3, 3, 8, 2, offsets, counts, 1);
    tags.push_back({284, 3, {2}});
    // TIFF wants directory entries in ascending tag order, so the tag added to the finished list
    // is sorted into place.
    std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.tag < b.tag; });
    f.first(f.ifd(tags).first);
    const auto img = decoded(f.b);
    EXPECT_EQ(img.data, (Bytes{0, 10, 20, 1, 11, 21, 2, 12, 22, 3, 13, 23, 4, 14, 24, 5, 15, 25}));
  }
  {
    Builder f;
    const auto o = f.blob(Bytes{1, 2, 3});
    // One blob serves as three planes of one byte each, through the offsets o, o + 1 and o + 2.
    // The second plane is marked as unspecified and skipped, so the output is the gray value 1 and
    // the alpha 3.
    auto tags = tiff_files::image_tags(1, 1, 3, 8, 1, {o, o + 1, o + 2}, {1, 1, 1}, 1);
    tags.push_back({284, 3, {2}});
    tags.push_back({338, 3, {0, 2}});
    std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.tag < b.tag; });
    f.first(f.ifd(tags).first);
    const auto img = decoded(f.b);
    EXPECT_EQ(img.layout, ChannelLayout::GrayA);
    EXPECT_EQ(img.data, (Bytes{1, 3}));
  }
  // Big-endian 16-bit samples arrive in the machine's order.
  const auto be16 = decoded(simple(1, 1, 1, 16, 1, Bytes{0x12, 0x34}, {}, 0, true));
  // The expected bytes are 0x1234 with the low byte first, so this check is written for a
  // little-endian machine.
  EXPECT_EQ(be16.data, (Bytes{0x34, 0x12}));
  // A tiled page whose last tile column lies partly outside the image.
  {
    Builder f;
    Bytes t0(16), t1(16);
    for (int i = 0; i < 16; ++i) {
      t0[i] = static_cast<std::uint8_t>(i);
      t1[i] = static_cast<std::uint8_t>(100 + i);
    }
    const auto o0 = f.blob(t0), o1 = f.blob(t1);
    // The tiles are 4 x 4 and the image is 6 x 4, so two tiles lie side by side and the second
    // covers columns 4 to 7. Only its first two columns are kept: row 0 ends with 100 and 101, and
    // row 1 goes on with 4 from the first tile and 104 from the second.
    f.first(f.ifd({{256, 4, {6}}, {257, 4, {4}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}}, {277, 3, {1}},
                   {322, 3, {4}}, {323, 3, {4}}, {324, 4, {o0, o1}}, {325, 4, {16, 16}}})
                .first);
    const auto img = decoded(f.b);
    EXPECT_EQ(img.data, (Bytes{0, 1, 2, 3, 100, 101, 4, 5, 6, 7, 104, 105, 8, 9, 10, 11, 108, 109, 12, 13, 14, 15, 112, 113}));
  }
}

TEST(TiffDecode, CutOffStripsWarnOrFail) {
  // Four strips of one row; the third lies past the end, then the last runs past it.
  Bytes f = simple(4, 4, 1, 8, 1, Bytes(16, 9), {}, 1);
  const auto file = ifd::File::open(f);
  const auto d = file->ifd(file->first_ifd);
  const auto* offsets = ifd::find(d->entries, 273);
  Bytes cut = f;
  // Four LONG offsets do not fit in the entry's 4-byte field, so `value_offset` is where their
  // table starts and the third offset is at + 8. It is overwritten low byte first with a position
  // 100 bytes past the end. Only that row turns to zeros; the strip after it is still read.
  for (int i = 0; i < 4; ++i) cut[offsets->value_offset + 8 + i] = static_cast<std::uint8_t>((f.size() + 100) >> (8 * i));
  const auto img = decoded(cut);
  EXPECT_EQ(img.data, (Bytes{9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0, 0, 9, 9, 9, 9}));
  ASSERT_EQ(img.warnings.size(), 1u);
  EXPECT_EQ(img.warnings[0].message(), "TIFF data ends early (the file is truncated or damaged); part of the image is missing");
  Bytes short_last = f;
  // The last strip now starts two bytes before the end but needs four. Its row comes out as zeros
  // altogether; the two bytes that are there are not used.
  for (int i = 0; i < 4; ++i) short_last[offsets->value_offset + 12 + i] = static_cast<std::uint8_t>((f.size() - 2) >> (8 * i));
  const auto partly = decoded(short_last);
  EXPECT_EQ(partly.data, (Bytes{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0, 0}));
  EXPECT_EQ(partly.warnings.size(), 1u);
  Bytes gone = f;
  // With all four strips past the end nothing of the picture is left, so the page fails instead of
  // returning a blank image with a warning.
  for (int s = 0; s < 4; ++s)
    for (int i = 0; i < 4; ++i) gone[offsets->value_offset + 4 * s + i] = static_cast<std::uint8_t>((f.size() + 100) >> (8 * i));
  EXPECT_EQ(failure(gone), "Tiff: malformed data: the image data is missing (cut off or past the end of the file)");
  // A strip whose stored size exceeds the file's length.
  Bytes huge = f;
  const auto* counts = ifd::find(d->entries, 279);
  // Only the first strip's byte count changes, to one more than the whole file. That is refused as
  // a limit, not zero-filled with a warning like the strips above.
  for (int i = 0; i < 4; ++i) huge[counts->value_offset + i] = static_cast<std::uint8_t>((f.size() + 1) >> (8 * i));
  EXPECT_EQ(failure(huge), "limit exceeded: TIFF decoder limit");
}

TEST(TiffDecode, RefusalsAndTheirMessages) {
  const Bytes rgb = simple(2, 2, 3, 8, 2, Bytes(12, 1));
  // These seven bytes are one short of a classic header, so the first offset is incomplete.
  EXPECT_EQ(failure(Bytes{'I', 'I', 42, 0, 8, 0, 0}), "Tiff: malformed data: not a TIFF or BigTIFF header");
  {
    Builder f;
    const auto two = f.ifd(sized(1, 1)).first;
    f.first(f.ifd(sized(1, 1), two).first);
    EXPECT_EQ(failure(f.b, 5), "invalid image: TIFF page 5 does not exist (the file has 2 directories)");
  }
  // A tag passed to `simple` takes the place of the one it would write itself, and a fourth value
  // in a tag sets the stored count apart from the values. A count of 0 makes a tag read as
  // missing, and a count of 1000 sends its values past the end. Type 8 for the width is a signed
  // short and counts as unreadable; type 16 holds 2^32, one more than 32 bits can.
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {simple(2, 2, 1, 8, 1, Bytes(4), {{278, 4, {0}}}), "Tiff: malformed data: zero tile or strip size"},
      {simple(1, 1, 65, 8, 1, Bytes(65)), "Tiff: 65 samples per pixel"},
      {simple(1, 1, 3, 8, 2, Bytes(4), {{258, 3, {8, 8, 16}}}), "Tiff: mixed bits per sample [8, 8, 16]"},
      {simple(1, 1, 1, 12, 1, Bytes(2)), "Tiff: 12-bit samples (sample format 1)"},
      {simple(1, 1, 1, 8, 1, Bytes(1), {{339, 3, {2}}}), "Tiff: signed integer samples"},
      {simple(1, 5, 1, 8, 1, Bytes(5), {{273, 4, {8, 8, 8, 8}}, {279, 4, {1, 1, 1, 1, 1}, 0}}, 1),
       "Tiff: malformed data: 5 strips or tiles expected, the tables list 4 offsets and 0 byte counts"},
      {simple(1, 1, 1, 8, 1, Bytes(1), {{262, 3, {1}, 0}}), "Tiff: missing PhotometricInterpretation"},
      {simple(2, 2, 3, 8, 6, Bytes(12), {{530, 3, {1, 1}}}),
       "Tiff: colour type YCbCr(8) is not supported (only JPEG-compressed YCbCr is)"},
      {simple(1, 1, 3, 8, 10, Bytes(3)), "Tiff: colour type Lab(8) is not supported"},
      {simple(1, 1, 3, 8, 32844, Bytes(3)), "Tiff: photometric interpretation 32844 is not supported"},
      {simple(1, 1, 1, 8, 3, Bytes(1)), "Tiff: malformed data: palette image without a valid ColorMap"},
      {simple(1, 1, 2, 8, 3, Bytes(2)), "Tiff: palette image with 2 samples of 8 bits"},
      {simple(1, 1, 1, 8, 1, Bytes(1), {{256, 4, {0}}}), "invalid image: zero-sized image 0x1"},
      {simple(1, 1, 1, 8, 1, Bytes(1), {{256, 8, {1}}}), "Tiff: malformed data: missing or unreadable ImageWidth"},
      {simple(1, 1, 1, 8, 1, Bytes(1), {{256, 16, {1ull << 32}}}), "Tiff: malformed data: ImageWidth out of range"},
      {simple(1, 1, 1, 4, 1, Bytes(2), {{277, 3, {2}}, {258, 3, {4, 4}}}), "Tiff: 4-bit samples with 2 samples per pixel"},
      {simple(1, 1, 1, 8, 1, Bytes(1), {{273, 4, {1}, 1000}}), "Tiff: malformed data: tag 273 points past the end of the file"},
      {simple(1, 1, 1, 8, 0, Bytes(1), {{262, 3, {0, 0}}}), "Tiff: malformed data: malformed PhotometricInterpretation"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(failure(bytes), want);
  // An uncompressed 1000 x 1000 RGB page in a 10,000-byte file.
  Bytes small = simple(1000, 1000, 3, 8, 2, Bytes(100), {}, 0);
  // The page needs 1000 * 1000 * 3 = 3,000,000 bytes uncompressed, 300 times what the file has, so
  // it is refused outright and not decoded as a mostly missing image.
  small.resize(10000, 0);
  EXPECT_EQ(failure(small), "Tiff: malformed data: a 10000 byte file cannot hold a 1000x1000 image");
  EXPECT_TRUE(tiff::decode_page(rgb, std::nullopt, {}));
  // The decode limits: the image size first, then a tile larger than the scratch budget.
  EXPECT_EQ(failure(simple(1, 1, 1, 8, 1, Bytes(1), {{256, 4, {300000}}})),
            "limit exceeded: dimensions 300000x1 exceed max 262144x262144");
  Builder f;
  const auto tile = f.blob(Bytes(65536, 3));
  f.first(f.ifd({{256, 4, {10}}, {257, 4, {10}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}}, {277, 3, {1}},
                 {322, 3, {256}}, {323, 3, {256}}, {324, 4, {tile}}, {325, 4, {65536}}})
              .first);
  codecs::Limits small_alloc;
  // The 10 x 10 image takes only 100 bytes, well under this limit, but its single 256 x 256 tile
  // takes 65,536. The check therefore has to look at the tile and not just at the image; under the
  // default limits the same file decodes.
  small_alloc.max_alloc = 10000;
  EXPECT_EQ(tiff::decode_page(f.b, std::nullopt, small_alloc).error().message(), "limit exceeded: a 65536 byte strip or tile");
  EXPECT_EQ(decoded(f.b).data, Bytes(100, 3));
}

TEST(TiffDecode, CameraRawFilesAreRefused) {
  const std::string raw = "Tiff: riveza voz files (such as CR2, NEF, ARW or DNG) are not flat images; decode them with brevanto-raw";
  Bytes cr2 = simple(1, 1, 1, 8, 1, Bytes(1));
  // The marker goes in right behind the 8-byte header and moves everything after it by four bytes,
  // so the stored offsets no longer fit. The refusal rests on the marker and not on what the
  // directory says.
  cr2.insert(cr2.begin() + 8, {'C', 'R', 2, 0});
  EXPECT_EQ(failure(cr2), raw);
  // Tag 50706 is DNGVersion, whose presence is enough. The photometric values used below, 32803
  // and 34892, are those of colour filter array and linear raw data.
  EXPECT_EQ(failure(simple(1, 1, 1, 8, 1, Bytes(1), {{50706, 1, {1, 4, 0, 0}}})), raw);
  EXPECT_EQ(failure(simple(1, 1, 1, 8, 32803, Bytes(1))), raw);
  // In a SubIFD, found; the same in BigTIFF is not refused here (and fails as a colour type).
  Builder f;
  const auto child = f.ifd(sized(1, 1, {{262, 3, {34892}}})).first;
  f.first(f.ifd(sized(1, 1, {{330, 4, {child}}})).first);
  EXPECT_EQ(failure(f.b), raw);
  EXPECT_NE(failure(simple(1, 1, 1, 8, 32803, Bytes(1), {}, 0, false, true)), raw);
  // A marker in a 17th directory is not seen.
  Builder g;
  std::uint64_t next = g.ifd(sized(1, 1, {{262, 3, {32803}}})).first;
  // Each new directory goes in front of the chain, so after 16 rounds the marked one is the 17th.
  // The search for camera raw markers ends before it.
  for (int i = 0; i < 16; ++i) next = g.ifd(sized(1, 1), next).first;
  g.first(next);
  EXPECT_NE(failure(g.b), raw);
}

TEST(TiffDecode, PagesAndTheirWarning) {
  Builder f;
  std::uint64_t next = 0;
  std::vector<std::uint64_t> offsets;
  for (int i = 0; i < 3; ++i) {
    const auto strip = f.blob(Bytes{static_cast<std::uint8_t>(10 * i + 10)});
    auto tags = tiff_files::image_tags(1, 1, 1, 8, 1, {strip}, {1}, 1);
    // Each page links to the one built before it, so the file's order is the reverse of the
    // loop's: page 0 holds 30, page 1 holds 20 and page 2 holds 10. Page numbers count from 0.
    next = f.ifd(tags, next).first;
  }
  f.first(next);
  const auto img = decoded(f.b);
  EXPECT_EQ(img.data, (Bytes{30}));
  ASSERT_EQ(img.warnings.size(), 1u);
  EXPECT_EQ(img.warnings[0].message(), "only the first of 3 pages was imported");
  auto third = tiff::decode_page(f.b, 2, {});
  EXPECT_EQ(third->data, (Bytes{10}));
}

TEST(TiffMeta, ResolutionTextXmpIccAndOrientation) {
  const auto meta = [](std::vector<Tag> more) { return decoded(simple(1, 1, 1, 8, 1, Bytes{1}, std::move(more))).metadata; };
  using Res = std::optional<std::pair<float, float>>;
  // Unit 3 is the centimetre, so 300 becomes 300 * 2.54 = 762 per inch. Without the unit tag
  // inches are assumed, and unit 1 (no absolute unit) gives no resolution at all. A zero or
  // negative value on one axis discards both.
  EXPECT_EQ(meta({{282, 5, {300, 1}}, {283, 5, {300, 1}}, {296, 3, {3}}}).resolution, Res({762.0f, 762.0f}));
  EXPECT_EQ(meta({{282, 5, {300, 1}}, {283, 5, {300, 1}}}).resolution, Res({300.0f, 300.0f}));
  EXPECT_EQ(meta({{282, 5, {300, 1}}, {283, 5, {300, 1}}, {296, 3, {1}}}).resolution, Res());
  EXPECT_EQ(meta({{282, 5, {0, 1}}, {283, 5, {300, 1}}}).resolution, Res());
  EXPECT_EQ(meta({{282, 12, {std::bit_cast<std::uint64_t>(-5.0)}}, {283, 5, {300, 1}}}).resolution, Res());
  // Five text tags go in and three come out: the one made only of NULs and the one with the byte
  // 0xFF are dropped, and the NULs that end the first are trimmed. The explicit lengths keep those
  // NULs, which a plain literal would lose.
  const auto text = meta({tiff_files::ascii(270, std::string_view("sixsix\0\0\0", 9)), tiff_files::ascii(271, "Cam"),
                          tiff_files::ascii(305, std::string_view("\0\0", 2)), tiff_files::ascii(315, "bad\xff"),
                          tiff_files::ascii(33432, "(c)")});
  ASSERT_EQ(text.text.size(), 3u);
  EXPECT_EQ(text.text[0], (std::pair<std::string, std::string>("Description", "sixsix")));
  EXPECT_EQ(text.text[1].first, "Make");
  EXPECT_EQ(text.text[2], (std::pair<std::string, std::string>("Copyright", "(c)")));
  // XMP is accepted with the UNDEFINED type (7), but not as LONGs on the next line.
  EXPECT_EQ(meta({tiff_files::ascii(700, "<x:xmpmeta/>", 7)}).xmp, std::optional<std::string>("<x:xmpmeta/>"));
  EXPECT_FALSE(meta({{700, 4, {1, 2, 3}}}).xmp);
  const auto with_icc = decoded(simple(1, 1, 1, 8, 1, Bytes{1}, {tiff_files::ascii(34675, "ICCDATA", 7)}));
  EXPECT_EQ(with_icc.icc, std::optional<Bytes>(Bytes{'I', 'C', 'C', 'D', 'A', 'T', 'A'}));
  EXPECT_FALSE(decoded(simple(1, 1, 1, 8, 1, Bytes{1}, {{34675, 7, {}}})).icc);
  // Only a single SHORT from 1 to 8 counts as an orientation. Two values, a BYTE, 9 and 0 are all
  // read as 1, which means upright.
  const auto orient = [](std::vector<Tag> t) { return tiff::orientation(simple(1, 1, 1, 8, 1, Bytes{1}, std::move(t)), std::nullopt); };
  EXPECT_EQ(orient({{274, 3, {6}}}), 6);
  EXPECT_EQ(orient({{274, 3, {6, 6}}}), 1);
  EXPECT_EQ(orient({{274, 1, {6}}}), 1);
  EXPECT_EQ(orient({{274, 3, {9}}}), 1);
  EXPECT_EQ(orient({{274, 3, {0}}}), 1);
  // Orientation of the default page, not of a reduced first directory.
  Builder f;
  const auto full = f.ifd(sized(4, 4, {{274, 3, {8}}})).first;
  f.first(f.ifd(sized(1, 1, {{254, 4, {1}}, {274, 3, {3}}}), full).first);
  // Without a page number the orientation comes from the full image, page 1, although the header
  // leads to the reduced one. A page that does not exist gives 1, not an error.
  EXPECT_EQ(tiff::orientation(f.b, std::nullopt), 8);
  EXPECT_EQ(tiff::orientation(f.b, 0), 3);
  EXPECT_EQ(tiff::orientation(f.b, 7), 1);
  // Through the registry the image is turned upright.
  const auto turned = codecs::decode(simple(2, 1, 1, 8, 1, Bytes{1, 2}, {{274, 3, {6}}}));
  ASSERT_TRUE(turned);
  // Orientation 6 stands for a quarter turn, so the 2 x 1 image becomes 1 x 2.
  EXPECT_EQ(turned->width, 1u);
  EXPECT_EQ(turned->height, 2u);
}

TEST(TiffMeta, PsdBlocks) {
  const auto psd = [](std::vector<Tag> t) { return decoded(simple(1, 1, 1, 8, 1, Bytes{1}, std::move(t))).metadata; };
  auto m = psd({tiff_files::ascii(34377, "firstone", 7), tiff_files::ascii(37724, "layers!!", 7)});
  EXPECT_EQ(m.image_resources, std::optional<Bytes>(Bytes{'f', 'i', 'r', 's', 't', 'o', 'n', 'e'}));
  EXPECT_EQ(m.image_source_data, std::optional<Bytes>(Bytes{'l', 'a', 'y', 'e', 'r', 's', '!', '!'}));
  // Named twice in the first directory: the second wins.
  Bytes twice = simple(1, 1, 1, 8, 1, Bytes{1}, {tiff_files::ascii(34377, "firstone", 1), tiff_files::ascii(37724, "ab", 7)});
  // Rename the 37724 entry to a second 34377 entry.
  const auto file = ifd::File::open(twice);
  const auto d = file->ifd(file->first_ifd);
  // The entries start behind the directory's 2-byte count and take 12 bytes each, so `entry`
  // follows the file position of `e`. This holds only while no entry is dropped from the parsed
  // list.
  std::uint64_t entry = file->first_ifd + 2;
  for (const auto& e : d->entries) {
    if (e.tag == 37724) {
      twice[entry] = 34377 & 0xFF;
      twice[entry + 1] = 34377 >> 8;
    }
    entry += 12;
  }
  const auto tags = tiff::psd_tags(twice);
  ASSERT_TRUE(tags.first);
  // The size 2 is that of "ab", not of the eight bytes of "firstone". With the 37724 entry
  // renamed, no layer data is found.
  EXPECT_EQ(tags.first->size, 2u);
  EXPECT_FALSE(tags.second);
  // Image resources that run past the end are given as far as they are there, marked cut,
  // and the layer data beside them stays whole.
  Bytes past = simple(1, 1, 1, 8, 1, Bytes{1}, {tiff_files::ascii(34377, "resource", 7), tiff_files::ascii(37724, "ab", 7)});
  const auto pf = ifd::File::open(past);
  const auto pd = pf->ifd(pf->first_ifd);
  std::uint64_t at = pf->first_ifd + 2;
  for (const auto& e : pd->entries) {
    // An entry is the tag (2 bytes), the type (2), the count (4) and then the value field at + 8.
    // Eight bytes of resources do not fit in that field, so it holds an offset, moved here to two
    // bytes before the end. The two bytes of "ab" fit inside their own entry and are not affected.
    if (e.tag == 34377)
      for (int i = 0; i < 4; ++i) past[at + 8 + i] = static_cast<std::uint8_t>((past.size() - 2) >> (8 * i));
    at += 12;
  }
  const auto cut = tiff::psd_tags(past);
  ASSERT_TRUE(cut.first);
  EXPECT_TRUE(cut.first->cut);
  EXPECT_EQ(cut.first->offset + cut.first->size, past.size());
  ASSERT_TRUE(cut.second);
  EXPECT_FALSE(cut.second->cut);
  EXPECT_EQ(cut.second->size, 2u);
  // The page decodes with the warning that its resources were not read, and keeps its
  // layer data.
  const auto page = decoded(past);
  EXPECT_FALSE(page.metadata.image_resources);
  EXPECT_EQ(page.metadata.image_source_data, std::optional<Bytes>(Bytes{'a', 'b'}));
  EXPECT_EQ(page.warnings,
            std::vector<codecs::DecodeWarning>{codecs::DecodeWarning::resources_cut(codecs::Format::Tiff)});
}

TEST(TiffFuzz, EntryPointTakesAnything) {
  EXPECT_TRUE(tiff::fuzz_pages(simple(2, 2, 3, 8, 2, Bytes(12, 1))));
  // Four bytes end before the first directory's offset, so there is no complete header to start
  // from.
  EXPECT_FALSE(tiff::fuzz_pages(Bytes{'I', 'I', 42, 0}));
  EXPECT_FALSE(tiff::fuzz_pages(Bytes{}));
}

}  // namespace tiff_read_test
}  // namespace brevanto
