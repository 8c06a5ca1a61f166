// The structured blocks the library reads besides descriptors: metadata settings
// ("shmd"), filter effects ("FXid"/"FEid"), the slices resource (1050) and path records
// with the vector-mask block. Each is laid out by hand from the format's description; one
// table of edge cases per block, round trips through the writers, and a deterministic
// mutation loop through each reader's fuzz entry point.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/splitmix.hpp"
#include "base/testing/scale.hpp"
#include "psd/descriptor.hpp"
#include "psd/filter_effects.hpp"
#include "psd/metadata.hpp"
#include "psd/path.hpp"
#include "psd/slices.hpp"

namespace brevanto::psd {
namespace blocks_test {

// Lays out metadata, filter-effects, slices and path blocks by hand and checks the readers against
// them: fields, exact error texts, and the bytes the writers give back. The small append helpers
// build up the items, and the items are wrapped into a block whose lengths are taken from the
// finished bytes. Tables of edge cases reduce each result to one string, either "ok" with a count
// or the error message. For the first three kinds of block a mutation loop then requires that
// whatever a reader accepts can be written and read again.
void be(Bytes& o, std::uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * (n - 1 - i))));
}
void raw(Bytes& o, std::string_view s) { o.insert(o.end(), s.begin(), s.end()); }
// The count is in 16-bit units, with no terminator written or counted, so an empty string takes
// four zero bytes.
void ustr(Bytes& o, std::u16string_view s) {
  be(o, s.size(), 4);
  for (char16_t u : s) be(o, u, 2);
}

// Passes damaged copies of `base` to `read`. Every round starts from `base` again and makes one to
// three edits that add up: a random byte, a byte of 0xFF that can make a length huge, a cut, or an
// insertion. The fixed seed makes runs repeatable. The inner loop stops when a cut leaves nothing,
// because the position is a remainder by the size.
template <class F>
void mutate(const Bytes& base, std::uint64_t seed, F&& read) {
  SplitMix64 rng{seed};
  const std::size_t rounds = testing::scaled(8000, 400);
  for (std::size_t i = 0; i < rounds; ++i) {
    Bytes m = base;
    const unsigned edits = 1 + rng.next() % 3;
    for (unsigned e = 0; e < edits && !m.empty(); ++e) {
      const std::size_t at = rng.next() % m.size();
      switch (rng.next() % 4) {
        case 0: m[at] = static_cast<std::uint8_t>(rng.next()); break;
        case 1: m[at] = 0xFF; break;
        case 2: m.resize(at); break;
        default: m.insert(m.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng.next())); break;
      }
    }
    read(m);
  }
}

// ---- Metadata settings ----

Bytes shmd_item(std::string_view key, std::uint8_t flag, std::array<std::uint8_t, 3> pad, const Bytes& data) {
  // An item without data is 16 bytes: signature, key, flag, three padding bytes and the length.
  // The errors in the table below are worked out from this size.
  Bytes o;
  raw(o, "8BIM");
  raw(o, key);
  o.push_back(flag);
  o.insert(o.end(), pad.begin(), pad.end());
  be(o, data.size(), 4);
  o.insert(o.end(), data.begin(), data.end());
  return o;
}

TEST(MetadataBlock, EdgeCases) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string result;  // "ok N" or the error message
  };
  Bytes two_one;
  be(two_one, 2, 4);
  const Bytes item = shmd_item("cmls", 0, {0, 0, 0}, {});
  two_one.insert(two_one.end(), item.begin(), item.end());
  Bytes zero_more{0, 0, 0, 0, 9};
  Bytes huge;
  // The reader asks for 16 bytes per item before reading any. 4294967295 * 16 is 68719476720, and
  // 36 bytes lie after the count, so 68719476684 are missing. By the same rule a count of 2 with
  // one item lacks 16 bytes at offset 4.
  be(huge, 0xFFFFFFFF, 4);
  huge.resize(40);
  Bytes long_data;
  be(long_data, 1, 4);
  // The item's data starts at 4 + 16 = 20. Dropping the last 3 of its 10 bytes gives the expected
  // "needed 3 more bytes" at offset 20.
  const Bytes cut = shmd_item("mlst", 1, {0, 0, 0}, Bytes(10, 1));
  long_data.insert(long_data.end(), cut.begin(), cut.end() - 3);
  const std::vector<Case> cases = {
      {"4 zero bytes", {0, 0, 0, 0}, "ok 0"},
      {"too short for a count", {0, 0}, "unexpected end of data at offset 0 (needed 2 more bytes)"},
      {"count 2, one item", two_one, "unexpected end of data at offset 4 (needed 16 more bytes)"},
      {"count 0 and more bytes", zero_more, "invalid data: trailing bytes after metadata items"},
      {"hostile count", huge, "unexpected end of data at offset 4 (needed 68719476684 more bytes)"},
      {"data beyond the end", long_data, "unexpected end of data at offset 20 (needed 3 more bytes)"},
  };
  for (const Case& c : cases) {
    // Count and error share one string, so a case that fails where it should pass prints its
    // message.
    auto r = parse_shmd(c.bytes);
    EXPECT_EQ(r ? "ok " + std::to_string(r->size()) : r.error().message(), c.result) << c.what;
  }
}

TEST(MetadataBlock, FlagsPaddingAndEmptyDataRoundTrip) {
  Bytes block;
  be(block, 2, 4);
  const Bytes a = shmd_item("cust", 7, {1, 2, 3}, {});
  const Bytes b = shmd_item("cmls", 0, {0, 0, 0}, {9, 8, 7});
  block.insert(block.end(), a.begin(), a.end());
  block.insert(block.end(), b.begin(), b.end());
  auto items = parse_shmd(block);
  ASSERT_TRUE(items) << items.error().message();
  ASSERT_EQ(items->size(), 2u);
  EXPECT_TRUE((*items)[0].copy_on_duplicate);
  EXPECT_EQ((*items)[0].padding, (std::array<std::uint8_t, 3>{1, 2, 3}));
  EXPECT_TRUE((*items)[0].data.empty());
  EXPECT_EQ((*items)[1].key, code("cmls"));
  Bytes want = block;
  // Index 12 is the first item's flag, after the count, the signature and the key. The reader
  // keeps the flag as a boolean, so the stored 7 cannot come back, while the padding bytes 1, 2, 3
  // do.
  want[4 + 8] = 1;  // the flag byte 7 written as 1
  EXPECT_EQ(write_shmd(*items), want);
  EXPECT_EQ(write_shmd({}), (Bytes{0, 0, 0, 0}));
  // Compares the items and not the bytes, because a changed flag byte may be written back as
  // another value.
  mutate(block, 1, [](const Bytes& m) {
    if (auto r = parse_shmd(m)) {
      EXPECT_EQ(parse_shmd(write_shmd(*r)), r);
    }
  });
}

// ---- Filter effects ----

void rect(Bytes& o, std::int32_t t, std::int32_t l, std::int32_t b, std::int32_t r) {
  // The order is top, left, bottom, right, so 0, 0, 2, 3 is two rows of three. The cast to 32 bits
  // comes first, since widening a negative value directly would go through sign extension.
  for (std::int32_t v : {t, l, b, r}) be(o, static_cast<std::uint32_t>(v), 4);
}
// The length counts the two bytes of the compression field as well: four bytes of data are stored
// as 6. A stored length below 2 is therefore malformed.
void plane(Bytes& o, std::uint16_t compression, const Bytes& data) {
  be(o, data.size() + 2, 8);
  be(o, compression, 2);
  o.insert(o.end(), data.begin(), data.end());
}

// An item: id, version 1, the length, rect 0 0 2 3, depth 8, `channels`, the slots (a plane
// in slot 0 when `with_plane`), `extra` bytes inside the length, then the mask part.
Bytes fx_item(std::string_view id, std::uint32_t channels, bool with_plane, std::size_t extra, const Bytes& mask_part) {
  Bytes body;
  rect(body, 0, 0, 2, 3);
  be(body, 8, 4);
  be(body, channels, 4);
  // There are two more slots than channels, so 3 channels give 5. A slot is a 4-byte flag,
  // followed by a plane when the flag is 1.
  for (std::uint32_t i = 0; i < channels + 2; ++i) {
    if (i == 0 && with_plane) {
      be(body, 1, 4);
      // Six raw bytes fill the 2 x 3 rectangle at 8 bits exactly.
      plane(body, 0, {1, 2, 3, 4, 5, 6});
    } else {
      be(body, 0, 4);
    }
  }
  // Has to come before the length is written, so that the added zeros count as part of the item
  // and must be reported as unexpected.
  body.resize(body.size() + extra);
  Bytes o;
  o.push_back(static_cast<std::uint8_t>(id.size()));
  raw(o, id);
  be(o, 1, 4);
  be(o, body.size(), 8);
  o.insert(o.end(), body.begin(), body.end());
  // The mask part follows the counted body: it lies outside the item's own length but inside the
  // segment that fx_block measures.
  o.insert(o.end(), mask_part.begin(), mask_part.end());
  return o;
}

// A block of `version` with one segment per item, padded to 4, then `tail`.
Bytes fx_block(std::uint32_t version, const std::vector<Bytes>& items, const Bytes& tail = {}) {
  Bytes o;
  be(o, version, 4);
  // A block without items still has one segment length of zero, which makes it 4 + 8 = 12 bytes.
  if (items.empty()) be(o, 0, 8);
  for (const Bytes& i : items) {
    // The length is that of the item alone; the zeros after it bring the whole block, not the
    // item, to a multiple of 4.
    be(o, i.size(), 8);
    o.insert(o.end(), i.begin(), i.end());
    while (o.size() % 4) o.push_back(0);
  }
  o.insert(o.end(), tail.begin(), tail.end());
  return o;
}

TEST(FilterEffectsBlock, EdgeCases) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string result;  // "ok N" items or the error
  };
  // The mask part is a one-byte flag, a rectangle and a plane. Unlike a channel slot it has no
  // 4-byte flag before the plane.
  Bytes mask;
  mask.push_back(1);
  rect(mask, 0, 0, 2, 2);
  plane(mask, 0, {1, 2, 3, 4});
  Bytes short_plane = fx_item("a", 1, false, 0, {});
  Bytes one_len;
  be(one_len, 1, 8);
  // Laid out like fx_item but by hand, because plane() cannot write a length of 1: it adds two for
  // the compression field.
  Bytes bad_plane_body;
  rect(bad_plane_body, 0, 0, 1, 1);
  be(bad_plane_body, 8, 4);
  be(bad_plane_body, 1, 4);
  be(bad_plane_body, 1, 4);
  bad_plane_body.insert(bad_plane_body.end(), one_len.begin(), one_len.end());
  Bytes bad_plane{1, 'p'};
  be(bad_plane, 1, 4);
  be(bad_plane, bad_plane_body.size(), 8);
  bad_plane.insert(bad_plane.end(), bad_plane_body.begin(), bad_plane_body.end());
  // Up to three zero bytes after the last segment pass as padding; four are too many, and eight
  // are read as another segment of length zero. The limit of channels is 64. Among the two items,
  // the first has a mask flag of 0 and the second leaves it out, and both are accepted.
  const std::vector<Case> cases = {
      {"version 4", fx_block(4, {}), "invalid data: filter effects version 4"},
      {"version 0", fx_block(0, {}), "invalid data: filter effects version 0"},
      {"12-byte empty block", fx_block(3, {}), "ok 0"},
      {"then 3 zero bytes", fx_block(1, {}, {0, 0, 0}), "ok 0"},
      {"then 4 zero bytes", fx_block(1, {}, {0, 0, 0, 0}), "invalid data: filter effects: 4 unexpected bytes after the data"},
      {"then 2 non-zero bytes", fx_block(1, {}, {0, 1}), "invalid data: filter effects: 2 unexpected bytes after the data"},
      {"then 8 zero bytes: an empty segment", fx_block(1, {}, Bytes(8, 0)), "ok 0"},
      {"too short", {0, 0, 0, 2, 0, 0}, "unexpected end of data at offset 4 (needed 6 more bytes)"},
      {"segment beyond the block", {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 9, 1}, "unexpected end of data at offset 12 (needed 8 more bytes)"},
      {"65 channels", fx_block(2, {fx_item("x", 65, false, 0, {})}), "limit exceeded: filter effects: too many channels"},
      {"64 channels", fx_block(2, {fx_item("x", 64, false, 0, {})}), "ok 1"},
      {"3 bytes left in the item", fx_block(2, {fx_item("smart", 1, true, 3, {})}),
       "invalid data: filter effects item smart: 3 unexpected bytes"},
      {"plane length 1", fx_block(2, {bad_plane}), "invalid data: filter effects: plane shorter than its compression field"},
      {"item with mask", fx_block(3, {fx_item("m", 3, true, 0, mask)}), "ok 1"},
      {"two items", fx_block(3, {fx_item("a", 0, false, 0, {0}), fx_item("b", 1, true, 0, {})}), "ok 2"},
  };
  for (const Case& c : cases) {
    auto r = FilterEffects::parse(c.bytes);
    EXPECT_EQ(r ? "ok " + std::to_string(r->items.size()) : r.error().message(), c.result) << c.what;
    // An item with its mask flag writes back the same bytes (the writer always writes
    // the flag, which a stored item ending its segment may leave out).
    if (r && std::string_view(c.what) == "item with mask") {
      EXPECT_EQ(r->to_bytes(), c.bytes) << c.what;
    }
  }
}

TEST(FilterEffectsBlock, ItemsFieldsAndWriting) {
  Bytes mask;
  mask.push_back(1);
  rect(mask, 1, 2, 3, 4);
  // Compression 9 is not one the library decodes. Parsing must still succeed and keep the number;
  // only decoding the plane fails.
  plane(mask, 9, {7, 7});
  auto r = FilterEffects::parse(fx_block(3, {fx_item("id", 3, true, 0, mask)}));
  ASSERT_TRUE(r) << r.error().message();
  const FilterEffectsItem& item = r->items[0];
  EXPECT_EQ(item.id, "id");
  EXPECT_EQ(item.rect, (Rect{0, 0, 2, 3}));
  EXPECT_EQ(item.channel_count, 3u);
  ASSERT_EQ(item.planes.size(), 5u);
  EXPECT_TRUE(item.planes[0]);
  EXPECT_FALSE(item.planes[1]);
  ASSERT_TRUE(item.mask);
  EXPECT_EQ(item.mask->second.compression, 9);  // kept as stored
  EXPECT_FALSE(item.mask->second.decode(1, 1, 8));
  // Slots beyond the held planes are written absent; a 300-byte id is cut to 255 bytes;
  // an item ending at 4k + 1 is followed by 3 zero bytes.
  FilterEffects w{3, {}};
  FilterEffectsItem a;
  a.id = std::string(300, 'i');
  a.channel_count = 3;
  // Two slots are given for three channels, so the writer has to add three absent ones to reach
  // the 3 + 2 the reader expects.
  a.planes = {EffectsPlane{0, {1}}, std::nullopt};
  w.items.push_back(a);
  FilterEffectsItem b;
  b.id = "abc";  // 1 + 3 + 4 + 8 + 16 + 4 + 4 + 2 * 4 + 1 = 49 after the 8-byte length
  w.items.push_back(b);
  const Bytes out = w.to_bytes();
  ASSERT_GT(out.size(), 12 + 256u);
  // Offset 12 is the item's first byte, after the version and the segment length. It must hold the
  // cut length: with 300 id bytes written behind it, the reader would take id text for the item
  // version.
  EXPECT_EQ(out[12], 255);
  EXPECT_EQ(out[12 + 256], 0);  // the item version after exactly 255 id bytes
  auto back = FilterEffects::parse(out);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->items[0].id, std::string(255, 'i'));
  ASSERT_EQ(back->items[0].planes.size(), 5u);
  EXPECT_EQ(back->items[0].planes[0], (EffectsPlane{0, {1}}));
  for (int i = 1; i < 5; ++i) EXPECT_FALSE(back->items[0].planes[i]);
  EXPECT_EQ(out.size() % 4, 0u);
  Bytes odd_block = FilterEffects{1, {b}}.to_bytes();
  EXPECT_EQ(odd_block.size(), 4 + 8 + 49 + 3u);  // 4k + 1 then 3 zero bytes
  EXPECT_EQ(Bytes(odd_block.end() - 3, odd_block.end()), (Bytes{0, 0, 0}));
}

Bytes zipped(const Bytes& plain) {
  // compressBound gives room for the worst case, and compress2 then sets `len` to the size used,
  // so the buffer is shortened only after it.
  uLongf len = compressBound(static_cast<uLong>(plain.size()));
  Bytes out(len);
  compress2(out.data(), &len, plain.data(), static_cast<uLong>(plain.size()), 9);
  out.resize(len);
  return out;
}

TEST(FilterEffectsBlock, MasksDecodeWithinTheirDataAndTheMemoryBudget) {
  FilterEffectsItem item;
  item.depth = 8;
  // The values rise by 3 and wrap at 256, so neighbouring rows differ and a misplaced row would
  // not go unnoticed.
  Bytes pixels(100);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 3);
  item.mask = std::pair{Rect{0, 0, 10, 10}, EffectsPlane{0, pixels}};
  auto m = item.decoded_mask();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->second, pixels);
  // 10 x 10 raw with 50 bytes: more than the data can hold.
  EffectsPlane half{0, Bytes(50, 1)};
  EXPECT_EQ(half.decode(10, 10, 8).error().message(), "invalid data: filter effects: plane larger than its data can hold");
  // The plane's decode reports an error, and decoded_mask turns the same failure into an absent
  // value.
  item.mask->second = half;
  EXPECT_FALSE(item.decoded_mask());
  // Rectangles with a negative side or one above 300000 are never decoded.
  for (const Rect& r : {Rect{0, 0, -1, 10}, Rect{0, 0, 10, 300001}}) {
    item.mask->first = r;
    EXPECT_FALSE(item.decoded_mask());
  }
  // A ZIP plane claiming 1032 times its data: 2000 x 2000 from a few kilobytes. Decoded
  // within the budget; refused before any allocation when the budget is smaller.
  const Bytes big(2000 * 2000, 0x80);
  item.mask = std::pair{Rect{0, 0, 2000, 2000}, EffectsPlane{2, zipped(big)}};
  // Checks the fixture itself: 1032 times the compressed size must stay below 8000000, twice the
  // 4000000 pixels. This keeps the plane close to the greatest ratio the reader accepts.
  ASSERT_LT(item.mask->second.data.size() * 1032, 2 * big.size());
  auto decoded = item.decoded_mask(big.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->second, big);
  // The budget is inclusive: 4000000 bytes pass, as shown above, and one byte less is refused.
  EXPECT_FALSE(item.decoded_mask(big.size() - 1));
  EXPECT_LE(decode_memory_budget(), MAX_DECODED_BYTES);
  // The 300000 x 300000 rectangle at 8 bits is beyond the decode cap whatever the memory.
  item.mask->first = Rect{0, 0, 300000, 300000};
  // Each side is within the limit of 300000, and the largest possible budget is passed in, yet the
  // product is 90000000000 bytes. A fixed cap has to hold whatever the caller allows.
  EXPECT_FALSE(item.decoded_mask(UINT64_MAX));
}

TEST(FilterEffectsBlock, MutationsNeverCrash) {
  Bytes mask{1};
  rect(mask, 0, 0, 2, 2);
  plane(mask, 0, {1, 2, 3, 4});
  const Bytes base = fx_block(3, {fx_item("a", 2, true, 0, mask), fx_item("b", 0, false, 0, {})});
  ASSERT_TRUE(FilterEffects::parse(base));
  mutate(base, 2, [](const Bytes& m) {
    auto r = FilterEffects::parse(m);
    if (!r) return;
    // A damaged rectangle can claim a huge area, so the mask is decoded under a budget of 1 MiB.
    // Its result does not matter here.
    for (const auto& item : r->items) (void)item.decoded_mask(1 << 20);
    // Whatever the reader accepted, the writer must turn into a block that the reader takes again.
    // The contents are not compared.
    auto again = FilterEffects::parse(r->to_bytes());
    ASSERT_TRUE(again) << again.error().message();
  });
}

// ---- Slices ----

struct V6Slice {
  // An origin of 1 marks the slices that carry a layer id; the value 42 that v6 writes for them is
  // checked later.
  std::int32_t id, origin;
  std::u16string name;
  std::array<std::int32_t, 4> bounds;  // left, top, right, bottom
};

Bytes v6(const std::vector<V6Slice>& slices, std::uint32_t count_override = 0) {
  Bytes o;
  be(o, 6, 4);
  rect(o, 0, 0, 100, 200);
  ustr(o, u"Group");
  be(o, count_override ? count_override : slices.size(), 4);
  for (const V6Slice& s : slices) {
    be(o, static_cast<std::uint32_t>(s.id), 4);
    be(o, 0, 4);
    be(o, static_cast<std::uint32_t>(s.origin), 4);
    // The field is present only for origin 1, so a reader that misjudged the origin would be four
    // bytes off for the rest of the slice.
    if (s.origin == 1) be(o, 42, 4);
    ustr(o, s.name);
    be(o, 1, 4);
    // These bounds go left, top, right, bottom, unlike the resource's own rectangle, which starts
    // with top.
    for (std::int32_t v : s.bounds) be(o, static_cast<std::uint32_t>(v), 4);
    // Four counted strings follow each other. Only the first, the URL, has text; the others are
    // four zero bytes each.
    for (int i = 0; i < 4; ++i) ustr(o, i == 0 ? u"http://x" : u"");
    o.push_back(0);
    ustr(o, u"");
    be(o, 0, 4);
    be(o, 0, 4);
    o.insert(o.end(), {255, 1, 2, 3});
  }
  return o;
}

// Describes a single slice, found by its id. A resource with more slices than this leaves the
// others with outsets of zero.
Descriptor outsets_descriptor(std::int32_t id, std::int32_t right) {
  return Descriptor::create("null").with(
      "slices", Value::list({Value::obj(Descriptor::create("slice")
                                            .with("sliceID", Value::integer(id))
                                            .with("topOutset", Value::integer(0))
                                            .with("leftOutset", Value::integer(0))
                                            .with("bottomOutset", Value::integer(0))
                                            .with("rightOutset", Value::integer(right)))}));
}

TEST(SlicesResourceBlock, EdgeCases) {
  const std::vector<V6Slice> two = {{1, 2, u"user", {0, 0, 10, 10}}, {2, 1, u"layer", {5, 5, 20, 30}}};
  Bytes damaged = v6(two);
  // A descriptor that ends right after its version. The slices before it are complete, so the
  // resource must still be read, with all outsets zero.
  damaged.insert(damaged.end(), {0, 0, 0, 16, 0, 0});
  Bytes with_outsets = v6(two);
  const Bytes d = VersionedDescriptor{16, outsets_descriptor(2, 7)}.to_bytes();
  with_outsets.insert(with_outsets.end(), d.begin(), d.end());
  Bytes many = v6({});
  // Without slices the fixture ends in its 4-byte count. That is removed and replaced by 1000,
  // with 200 bytes behind it, so the reader must weigh the count against the bytes left.
  many.resize(many.size() - 4);
  be(many, 1000, 4);
  many.resize(many.size() + 200);
  Bytes v9;
  be(v9, 9, 4);
  Bytes v7_text;
  be(v7_text, 7, 4);
  // Version 7 is a descriptor after the version number. The 3.9 must be cut to 3, and text in
  // place of the list gives no slices and no error, with the name and bounds still read.
  const Bytes v7d = VersionedDescriptor{16, Descriptor::create("null")
                                                .with("bounds", Value::obj(Descriptor::create("Rct1")
                                                                               .with("Top ", Value::integer(1))
                                                                               .with("Left", Value::integer(2))
                                                                               .with("Btom", Value::dbl(3.9))
                                                                               .with("Rght", Value::integer(4))))
                                                .with("slices", Value::text_nul("x"))
                                                .with("baseName", Value::text_nul("Base"))}
                        .to_bytes();
  v7_text.insert(v7_text.end(), v7d.begin(), v7d.end());
  struct Case {
    const char* what;
    Bytes bytes;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"version 9", v9, "invalid data: unsupported slices resource version 9"},
      {"1000 slices in 200 bytes", many, "invalid data: slice count exceeds the resource size"},
      {"short", {0, 0}, "unexpected end of data at offset 0 (needed 2 more bytes)"},
      {"damaged descriptor after version 6", damaged, "ok 2"},
      {"outsets", with_outsets, "ok 2"},
      {"version 7 with text for slices", v7_text, "ok 0"},
  };
  for (const Case& c : cases) {
    auto r = SlicesResource::from_bytes(c.bytes);
    EXPECT_EQ(r ? "ok " + std::to_string(r->slices.size()) : r.error().message(), c.result) << c.what;
  }
  auto plain = SlicesResource::from_bytes(damaged);
  EXPECT_EQ(plain->slices[1].outsets, (std::array<std::int32_t, 4>{}));
  EXPECT_TRUE(plain->slices[1].has_layer_id);
  EXPECT_EQ(plain->slices[1].layer_id, 42);
  EXPECT_FALSE(plain->slices[0].has_layer_id);
  EXPECT_EQ(plain->name, "Group");
  EXPECT_EQ(plain->slices[0].url, "http://x");
  EXPECT_EQ(plain->slices[0].background, (std::array<std::uint8_t, 4>{255, 1, 2, 3}));
  auto out = SlicesResource::from_bytes(with_outsets);
  // The descriptor names id 2, which is the second slice; the first has no entry and stays at
  // zero.
  EXPECT_EQ(out->slices[1].outsets, (std::array<std::int32_t, 4>{0, 0, 0, 7}));
  EXPECT_EQ(out->slices[0].outsets, (std::array<std::int32_t, 4>{}));
  // Written back: without outsets no descriptor; with one, the descriptor of every slice.
  EXPECT_EQ(plain->to_bytes(), v6(two));
  auto written = SlicesResource::from_bytes(out->to_bytes());
  ASSERT_TRUE(written);
  EXPECT_EQ(written->slices, out->slices);
  const Bytes ob = out->to_bytes();
  // The descriptor starts where the plain version 6 bytes end, since outsets do not change the
  // size of the slices before it.
  auto tail = VersionedDescriptor::parse_prefix(std::span(ob).subspan(v6(two).size()));
  ASSERT_TRUE(tail);
  // parse_prefix also gives the number of bytes it used. Equality means that nothing is written
  // after the descriptor.
  EXPECT_EQ(tail->second, ob.size() - v6(two).size());
  EXPECT_EQ(tail->first.descriptor.get("slices")->as<Value::List>()->values.size(), 2u);
  EXPECT_TRUE(tail->first.descriptor.get("slices")->as<Value::List>()->values[0].object()->class_id.is("slice"));
  EXPECT_EQ(tail->first.descriptor.get("slices")->as<Value::List>()->values[0].object()->class_id.form, Id::Form::String);
  auto v7 = SlicesResource::from_bytes(v7_text);
  EXPECT_EQ(v7->bounds, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(v7->name, "Base");
  // A user slice with origin 1 and no layer id writes 0 there; origin 2 has no field.
  SlicesResource s;
  SliceRecord layer_slice;
  layer_slice.origin = 1;
  s.slices = {layer_slice};
  const Bytes lb = s.to_bytes();
  // The terms follow the layout in v6. The first 28 bytes are version, bounds, an empty name and
  // the count. The slice then takes 12 for its first three numbers, 4 for the layer id, and the
  // rest in the same order, 101 bytes in all.
  EXPECT_EQ(lb.size(), 4 + 16 + 4 + 4 + 12 + 4 + 4 + 4 + 16 + 16 + 1 + 4 + 8 + 4u);
  s.slices[0].origin = 2;
  EXPECT_EQ(s.to_bytes().size(), lb.size() - 4);
}

// Slices that share an id keep their own outsets through a write and a read: the
// descriptor's entries are matched to the slices in order, not all to the first of the id.
TEST(SlicesResourceBlock, SlicesOfOneIdKeepTheirOwnOutsets) {
  SlicesResource s;
  for (const std::int32_t right : {4, 9, 0}) {
    SliceRecord r;
    r.id = right == 0 ? 5 : 3;
    r.outsets = {1, 2, 3, right};
    s.slices.push_back(r);
  }
  // The ids are now 3, 3, 5, 3, and the last slice has outsets of zero. Matching by id alone would
  // hand it the values of an earlier slice 3.
  s.slices.push_back(s.slices[1]);
  s.slices.back().outsets = {0, 0, 0, 0};
  const auto back = SlicesResource::from_bytes(s.to_bytes());
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_EQ(back->slices.size(), s.slices.size());
  for (std::size_t i = 0; i < s.slices.size(); ++i) EXPECT_EQ(back->slices[i].outsets, s.slices[i].outsets) << i;
}

TEST(SlicesResourceBlock, SliceDescriptors) {
  const Descriptor empty = Descriptor::create("slice");
  const SliceRecord e = slice_from_descriptor(empty);
  // With no keys at all the origin must come out as 2; the comparison with `want` shows that the
  // other fields stay at their defaults.
  EXPECT_EQ(e.origin, 2);
  EXPECT_EQ(e.kind, 1);
  SliceRecord want;
  want.origin = 2;
  EXPECT_EQ(e, want);
  // Values out of range or of the wrong type are brought into line, not refused. The large id
  // keeps its low 32 bits, 5; -3.7 is cut towards zero to -3. In the colour 300 becomes 255, -5
  // becomes 0, 12.9 becomes 12, and text counts as 0.
  const Descriptor full =
      Descriptor::create("slice")
          .with("sliceID", Value{Value::LargeInteger{0x100000005}})
          .with("origin", Value::enumerated("ESliceOrigin", "layerGenerated"))
          .with("layerID", Value::dbl(-3.7))
          .with("Type", Value::enumerated("ESliceType", "Tbl "))
          .with("Nm  ", Value::text_nul("Named"))
          .with("cellTextIsHTML", Value::boolean(true))
          .with("bgColorType", Value::enumerated("ESliceBGColorType", "Clr "))
          .with("bgColor", Value::obj(Descriptor::create("RGBC")
                                          .with("alpha", Value::integer(300))
                                          .with("Rd  ", Value::integer(-5))
                                          .with("Grn ", Value::dbl(12.9))
                                          .with("Bl  ", Value::text_nul("no"))));
  const SliceRecord f = slice_from_descriptor(full);
  EXPECT_EQ(f.id, 5);
  EXPECT_EQ(f.origin, 1);
  EXPECT_TRUE(f.has_layer_id);
  EXPECT_EQ(f.layer_id, -3);
  EXPECT_EQ(f.kind, 2);
  EXPECT_EQ(f.name, "Named");
  EXPECT_TRUE(f.cell_text_is_html);
  EXPECT_EQ(f.background, (std::array<std::uint8_t, 4>{255, 0, 12, 0}));
  Descriptor other = full;
  // Index 6 is the background type, the seventh key added above, so the order of those calls
  // matters here. With "None" the colour is ignored although it is still in the descriptor.
  other.items[6].value = Value::enumerated("ESliceBGColorType", "None");
  EXPECT_EQ(slice_from_descriptor(other).background, (std::array<std::uint8_t, 4>{}));
}

TEST(SlicesResourceBlock, MutationsNeverCrash) {
  Bytes base = v6({{1, 2, u"a", {0, 0, 1, 1}}, {3, 1, u"b", {1, 1, 2, 2}}});
  const Bytes d = VersionedDescriptor{16, outsets_descriptor(3, 1)}.to_bytes();
  base.insert(base.end(), d.begin(), d.end());
  mutate(base, 3, [](const Bytes& m) {
    auto r = SlicesResource::from_bytes(m);
    if (!r) return;
    // Every slice accepted from damaged bytes must survive a write and a read unchanged. Name and
    // bounds of the resource are not compared.
    auto again = SlicesResource::from_bytes(r->to_bytes());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->slices, r->slices);
  });
}

// ---- Path records ----

TEST(PathRecords, EdgeCases) {
  // A coordinate is stored times 2 to the 24th: 0.5 becomes 8388608. The 32-bit result ends just
  // below 128, so 200 and -200 are held at the two limits, and a value that is not a number
  // becomes 0.
  EXPECT_EQ(to_fixed_8_24(0.5), 8388608);
  EXPECT_EQ(to_fixed_8_24(200.0), 2147483647);
  EXPECT_EQ(to_fixed_8_24(-200.0), -2147483647 - 1);
  EXPECT_EQ(to_fixed_8_24(std::nan("")), 0);
  EXPECT_EQ(to_fixed_8_24(-0.5 / 16777216.0), -1);  // halves away from zero
  // No subpaths: the two fill-rule records, 52 bytes.
  const PathData none = PathData::from_subpaths({}, true);
  const Bytes nb = none.to_bytes();
  ASSERT_EQ(nb.size(), 52u);
  // A record is 26 bytes, 2 of selector and 24 of data. Index 1 is the low byte of the first
  // selector and 27 that of the second, whose first data value, ending at 29, carries the `true`
  // passed in.
  EXPECT_EQ(nb[1], 6);
  EXPECT_EQ(nb[27], 8);
  EXPECT_EQ(nb[29], 1);
  EXPECT_TRUE(none.subpaths().empty());
  // 70000 knots: count 65535 and exactly 65535 knot records.
  PsdSubpath big;
  big.closed = true;
  big.operation = 2;
  big.knots.resize(70000, PsdKnot{{0.25, 0.5}, {0.5, 0.75}, {1, 0}, true});
  const PathData bp = PathData::from_subpaths(std::span(&big, 1), false);
  // The count has 16 bits, so both it and the knots written stop at 65535. If only the count
  // stopped there, the surplus records would be read as knots without a length record.
  ASSERT_EQ(bp.records.size(), 2 + 1 + 65535u);
  EXPECT_EQ(bp.records[2].selector, 0);
  EXPECT_EQ(bp.records[2].data[0], 0xFF);
  EXPECT_EQ(bp.records[2].data[1], 0xFF);
  const auto back = bp.subpaths();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].knots.size(), 65535u);
  EXPECT_EQ(back[0].operation, 2);
  EXPECT_EQ(back[0].knots[0], big.knots[0]);
  // Knots with no length record: operation 0xFFFF, closedness from the selector; an open
  // knot after a used-up closed subpath starts a new open one.
  auto knot = [](std::uint16_t selector) {
    PathRecord r{selector, {}};
    // A point stores its vertical in four bytes and then its horizontal. Byte 4 is the whole part
    // of the horizontal and byte 5 the first of the fraction, so 0x80 is 128 / 256 = 0.5.
    r.data[5] = 0x80;  // before.x = 0.5 (its vertical comes first)
    return r;
  };
  PathRecord len{0, {}};
  len.data[1] = 1;
  // The first two knots come before any length record and form a closed subpath. The length record
  // allows one knot, which the next selector 1 uses up. Selectors 4 and 5 are open knots, so they
  // start a third subpath and share it. The record with selector 7 adds nothing.
  const PathData loose{{knot(2), knot(1), len, knot(1), knot(4), knot(5), PathRecord{7, {}}}};
  const auto sp = loose.subpaths();
  ASSERT_EQ(sp.size(), 3u);
  EXPECT_TRUE(sp[0].closed);
  EXPECT_EQ(sp[0].operation, 0xFFFF);
  EXPECT_EQ(sp[0].knots.size(), 2u);
  EXPECT_FALSE(sp[0].knots[0].linked);
  EXPECT_EQ(sp[0].knots[0].before, (PsdPoint{0.5, 0}));
  EXPECT_EQ(sp[1].operation, 0);
  EXPECT_EQ(sp[1].knots.size(), 1u);
  EXPECT_FALSE(sp[2].closed);
  EXPECT_EQ(sp[2].knots.size(), 2u);
  // The vector-mask block: version, flags, records; parsed back from its bytes.
  const VectorMaskBlock vm{3, 16, bp};
  const Bytes vb = vm.to_bytes();
  // Version and flags take four bytes each, so the records begin at offset 8, where the parse
  // below starts.
  EXPECT_EQ(vb.size(), 8 + bp.records.size() * 26);
  EXPECT_EQ(PathData::parse(std::span(vb).subspan(8)), bp);
}

}  // namespace blocks_test
}  // namespace brevanto::psd
