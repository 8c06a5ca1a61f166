// Surfaces and alpha channels to their manifest records and back, through an in-memory
// tile sink and fetcher.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/record.hpp"
#include "base/testing/scale.hpp"
#include "color/color_records.hpp"
#include "format/finite.hpp"
#include "format/manifest/convert.hpp"
#include "format/manifest/stored_convert.hpp"
#include "format/manifest/channel.hpp"
#include "format/manifest/surface.hpp"
#include "manifest_test_util.hpp"

namespace brevanto {
namespace manifest_surface_test {

using convert::Loader;
using manifest::ChannelM;
using manifest::SurfaceM;
using manifest_testing::MemoryFetch;
using manifest_testing::MemorySink;

// With one byte for each of four channels, a pixel of this format is eight hex digits as a
// default, which is why the tables below spell defaults such as `00000000`.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
// A tile is 256 by 256 pixels, so this is 65536 * 4 = 262144 bytes, the figure that the length and
// limit messages below spell out.
constexpr std::size_t kRgba8TileBytes = 65536 * 4;

// A sample value exactly representable at every depth (k / 255 is exact in U16 too).
float sample_value(std::size_t i) { return static_cast<float>((37 * i + 11) % 256) / 255.0f; }

// A surface with a non-zero default pixel and stored tiles at (-1, 0), (0, 0) and (0, 1).
Surface sample_surface(PixelFormat f) {
  std::vector<float> def(f.channels());
  // The offset of 5 keeps the default apart from the pixels written below: its first channel is
  // (37 * 5 + 11) % 256 = 196, while the first point starts at 11.
  for (std::size_t i = 0; i < def.size(); ++i) def[i] = sample_value(i + 5);
  Surface s = Surface::with_default(f, def);
  std::vector<float> px(f.channels());
  // Four points fill three tiles: (0, 0) and (255, 255) are opposite corners of tile (0, 0), x =
  // -3 rounds down to column -1, and y = 300 falls in row 1.
  const std::int32_t points[][2] = {{-3, 7}, {0, 0}, {255, 255}, {10, 300}};
  for (std::size_t p = 0; p < std::size(points); ++p) {
    // Stepping by 3 * p gives the points different first channels (11, 122, 233 and 88 out of
    // 255), so tiles that swapped places would not compare equal.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = sample_value(i + 3 * p);
    s.write_pixel(points[p][0], points[p][1], px);
  }
  return s;
}

// Saves, writes the record as text, reads it back and loads it.
std::expected<Surface, FormatError> round_trip(const Surface& s, std::string* text = nullptr) {
  // The fetcher below is built from what this sink collected, so loading can use only the objects
  // that saving handed over.
  MemorySink sink;
  const std::string t = record::to_text(convert::surface_m(s, sink));
  // Filled in before the text is parsed, so a caller has it even when reading or loading fails.
  if (text) *text = t;
  auto m = record::read_text<SurfaceM>(t);
  // A parse error is wrapped so that callers handle one error type for both the reading and the
  // loading step.
  if (!m) return std::unexpected(FormatError::Json(m.error()));
  MemoryFetch fetch(sink.objects);
  Loader loader(fetch);
  return loader.surface(*m);
}

// A record with one tile reference per (tx, ty), each naming one stored RGBA8 tile.
struct Fixture {
  // The two belong together: the hashes in the record name objects held by this sink, so a fetcher
  // for the record has to be built from its objects.
  MemorySink sink;
  SurfaceM record;
};
Fixture tile_record(std::vector<std::pair<std::int32_t, std::int32_t>> coords) {
  Fixture f;
  Surface s(kRgba8);
  // A real save supplies the hash, so the reference resolves to an object of the right length.
  // Pixel (1, 2) lies in tile (0, 0), the single entry that at(0) then reads.
  s.write_pixel(1, 2, std::vector<float>{1, 0, 0, 1});
  f.record = convert::surface_m(s, f.sink);
  const std::string hash = f.record.tiles.at(0).hash;
  f.record.tiles.clear();
  // The coordinates go in unchecked, repeated or out of range as the caller asks, and the shared
  // hash leaves them as the only difference between entries.
  for (auto [tx, ty] : coords) f.record.tiles.push_back({tx, ty, hash});
  return f;
}

std::string load_error(const SurfaceM& m, MemoryFetch& fetch) {
  Loader loader(fetch);
  auto r = loader.surface(m);
  // Success is turned into text as well, so a table can list accepted and refused records in the
  // same column.
  return r ? "(loaded)" : r.error().message();
}

TEST(ManifestSurface, EveryModeDepthAndAlphaRoundTrips) {
  // Eight modes, three sample types and alpha on or off make 48 formats, including pairings such
  // as Bitmap with F32: the record form has to carry each of them.
  const ColorMode modes[] = {ColorMode::Bitmap, ColorMode::Grayscale, ColorMode::Indexed,
                             ColorMode::Rgb,    ColorMode::Cmyk,      ColorMode::Lab,
                             ColorMode::Multichannel, ColorMode::Duotone};
  const SampleType samples[] = {SampleType::U8, SampleType::U16, SampleType::F32};
  for (ColorMode mode : modes)
    for (SampleType sample : samples)
      for (bool alpha : {false, true}) {
        const PixelFormat f{mode, sample, alpha};
        SCOPED_TRACE(to_string(f));
        const Surface s = sample_surface(f);
        // Checked before the round trip, so that a surface that came out with fewer tiles cannot
        // make the comparison below pass too easily.
        ASSERT_EQ(s.tiles.size(), 3u);
        std::string text;
        auto back = round_trip(s, &text);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(*back, s);  // format, default bytes and every tile's bytes
        // The default pixel is written as twice as many digits as the pixel has bytes.
        auto m = record::read_text<SurfaceM>(text);
        ASSERT_TRUE(m);
        // For Rgb with alpha that is 8 digits at U8 and 32 at F32.
        EXPECT_EQ(m->default_.size(), 2 * f.bytes_per_pixel());
        // Saving the loaded surface again gives the same text.
        MemorySink sink;
        // The text contains the tile hashes and the entry order, so equal text means that both are
        // stable across a load and a save.
        EXPECT_EQ(record::to_text(convert::surface_m(*back, sink)), text);
      }
}

TEST(ManifestSurface, WrittenFormIsExact) {
  Surface s(kRgba8);
  // The tiles are created in the opposite order to the one expected in the text, so the writer
  // cannot pass by keeping the order of insertion.
  s.write_pixel(300, 0, std::vector<float>{1, 1, 1, 1});  // tile (1, 0)
  s.write_pixel(0, 300, std::vector<float>{0, 0, 0, 1});  // tile (0, 1)
  MemorySink sink;
  const SurfaceM m = convert::surface_m(s, sink);
  // Column first, then row: (0, 1) precedes (1, 0).
  const std::string h01 = store::hash_bytes(s.tiles.find({0, 1})->data());
  const std::string h10 = store::hash_bytes(s.tiles.find({1, 0})->data());
  // The expected hashes come straight from the tiles in memory, which ties the written hash to the
  // raw tile bytes. The whole string is compared, so key order and spacing count too.
  EXPECT_EQ(record::to_text(m),
            R"({"format":{"mode":"Rgb","sample":"U8","alpha":true},"default":"00000000",)"
            R"("tiles":[{"tx":0,"ty":1,"hash":")" + h01 + R"("},{"tx":1,"ty":0,"hash":")" +
                h10 + R"("}]})");
  EXPECT_EQ(sink.tile_calls, 2u);

  MemorySink empty_sink;
  // A surface without tiles still writes an empty list, because the reader treats an absent
  // `tiles` key as an error.
  EXPECT_EQ(record::to_text(convert::surface_m(Surface(kRgba8), empty_sink)),
            R"({"format":{"mode":"Rgb","sample":"U8","alpha":true},"default":"00000000",)"
            R"("tiles":[]})");
  EXPECT_EQ(empty_sink.tile_calls, 0u);
}

TEST(ManifestSurface, TilesEqualToTheDefaultAreKept) {
  Surface s(kRgba8);
  (void)s.tile_mut(4, -2);  // stored, all default bytes
  auto back = round_trip(s);
  ASSERT_TRUE(back);
  // The tile holds nothing but default bytes, so its presence in the map is what shows that
  // neither saving nor loading dropped it.
  EXPECT_EQ(back->tiles.size(), 1u);
  EXPECT_TRUE(back->tiles.contains({4, -2}));
}

TEST(ManifestSurface, DefaultPixelText) {
  struct Case {
    PixelFormat format;
    std::vector<float> pixel;
    std::string hex;
  };
  const float tenth = 0.1f;
  // The expected text is built from the bit pattern here, not with the converter under test. For
  // 0.1f the bits are 0x3dcccccd, which gives `cdcccc3d` with the lowest byte first.
  const std::uint32_t tenth_bits = std::bit_cast<std::uint32_t>(tenth);
  std::string tenth_hex;
  for (int b = 0; b < 4; ++b) {
    static constexpr char d[] = "0123456789abcdef";
    const unsigned byte = (tenth_bits >> (8 * b)) & 0xff;  // little-endian
    tenth_hex += d[byte >> 4];
    tenth_hex += d[byte & 15];
  }
  // Integer samples scale 1 to the largest value of the type, while floats keep their bits: 1.0f
  // is 0x3f800000 and so appears as `0000803f`.
  const Case cases[] = {
      {kRgba8, {0, 0, 0, 0}, "00000000"},
      {kRgba8, {1, 1, 1, 1}, "ffffffff"},
      {{ColorMode::Grayscale, SampleType::U8, false}, {1}, "ff"},
      {{ColorMode::Grayscale, SampleType::U16, false}, {1}, "ffff"},
      {{ColorMode::Grayscale, SampleType::F32, false}, {tenth}, tenth_hex},
      {{ColorMode::Rgb, SampleType::F32, true}, {1, 0, 0, 1}, "0000803f00000000000000000000803f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const Surface s = Surface::with_default(c.format, c.pixel);
    MemorySink sink;
    const SurfaceM m = convert::surface_m(s, sink);
    EXPECT_EQ(m.default_, c.hex);
    // An empty fetcher is enough, since these surfaces have no tiles and the default travels
    // inside the record.
    MemoryFetch fetch({});
    Loader loader(fetch);
    auto back = loader.surface(m);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->default_, s.default_);  // exact bytes, a float's bit pattern included
  }
}

TEST(ManifestSurface, UpperCaseHexLoadsAndIsWrittenLower) {
  // Digits of both cases are mixed in one string, so the decoder has to accept either at any
  // position; the second half of the test shows that the original spelling is not kept.
  SurfaceM m{kRgba8, "FFA0B1c2", {}};
  MemoryFetch fetch({});
  Loader loader(fetch);
  auto s = loader.surface(m);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->default_, (std::vector<std::uint8_t>{0xff, 0xa0, 0xb1, 0xc2}));
  MemorySink sink;
  EXPECT_EQ(convert::surface_m(*s, sink).default_, "ffa0b1c2");
}

TEST(ManifestSurface, CorruptRecordsAreRefused) {
  struct Case {
    std::string default_;
    std::vector<std::pair<std::int32_t, std::int32_t>> coords;
    std::string error;
  };
  const std::string bad = "corrupt .qvelt bundle: ";
  // Text that is not hex is reported as such, with the text quoted. Valid hex of the wrong length,
  // the empty string included, is a size error instead. Tile coordinates run from -8388608 to
  // 8388606 on both axes. Tile 8388606 ends at pixel 8388607 * 256 = 2147483392, which fits 32
  // bits; tile 8388607 would end at 2147483648, one more than the largest signed value.
  const Case cases[] = {
      {"0000000", {}, bad + "bad hex `0000000`"},
      {"0000000g", {}, bad + "bad hex `0000000g`"},
      {"000000 0", {}, bad + "bad hex `000000 0`"},
      {"000000\xc3\xa9", {}, bad + "bad hex `000000\xc3\xa9`"},  // not ASCII
      {"000000", {}, bad + "default pixel has wrong size for its format"},
      {"0000000000", {}, bad + "default pixel has wrong size for its format"},
      {"", {}, bad + "default pixel has wrong size for its format"},
      {"00000000", {{8388606, 0}, {-8388608, 0}, {0, 8388606}, {0, -8388608}}, "(loaded)"},
      {"00000000", {{8388607, 5}}, bad + "tile (8388607, 5) is outside the coordinate range"},
      {"00000000", {{-8388609, 5}}, bad + "tile (-8388609, 5) is outside the coordinate range"},
      {"00000000", {{5, 8388607}}, bad + "tile (5, 8388607) is outside the coordinate range"},
      {"00000000", {{5, -8388609}}, bad + "tile (5, -8388609) is outside the coordinate range"},
      {"00000000", {{2, 3}, {0, 0}, {2, 3}}, bad + "duplicate tile (2, 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Fixture f = tile_record(c.coords);
    // The rows with a faulty default have no tiles and the rows with faulty tiles have a good
    // default, so each row has one thing to report and does not depend on the order of the checks.
    f.record.default_ = c.default_;
    MemoryFetch fetch(f.sink.objects);
    EXPECT_EQ(load_error(f.record, fetch), c.error);
  }
}

TEST(ManifestSurface, DuplicateIsFoundBeforeTheSecondFetch) {
  // Two distinct objects, so that the cache does not hide a second fetch.
  Surface s(kRgba8);
  s.write_pixel(0, 0, std::vector<float>{1, 0, 0, 1});
  // x = 256 is the first column of tile (1, 0), so the surface has two tiles, and the different
  // colours give them different hashes.
  s.write_pixel(256, 0, std::vector<float>{0, 1, 0, 1});
  MemorySink sink;
  SurfaceM m = convert::surface_m(s, sink);
  // Column-first order puts tile (1, 0) at index 1, so this entry repeats the place (0, 0) while
  // naming the other tile's object. Duplicates are told by coordinate, even when the hashes
  // differ.
  m.tiles.push_back({0, 0, m.tiles[1].hash});
  MemoryFetch fetch(sink.objects);
  EXPECT_EQ(load_error(m, fetch), "corrupt .qvelt bundle: duplicate tile (0, 0)");
  EXPECT_EQ(fetch.tile_calls, 2u);
}

TEST(ManifestSurface, FetchFailuresPassThroughUnchanged) {
  Fixture f = tile_record({{0, 0}});
  const std::string hash = f.record.tiles[0].hash;
  {
    MemoryFetch fetch({});  // object missing
    EXPECT_EQ(load_error(f.record, fetch), "corrupt .qvelt bundle: missing object " + hash);
  }
  {
    // The object holds a 16-bit tile's bytes; the record says 8-bit RGBA.
    auto objects = f.sink.objects;
    // The object stays under its old hash and only its length changes, so the length is what the
    // fetcher complains about: 262144 bytes become 524288.
    objects[hash].resize(kRgba8TileBytes * 2);
    MemoryFetch fetch(objects);
    EXPECT_EQ(load_error(f.record, fetch), "corrupt .qvelt bundle: " + hash +
                                               ": expected 262144 bytes, got 524288");
  }
}

// A fetch that breaks its contract and returns a short buffer.
class ShortFetch final : public convert::Fetch {
 public:
  std::expected<std::vector<std::uint8_t>, FormatError> tile(std::string_view,
                                                             std::size_t bytes) override {
    // Reports success with half the bytes asked for, so the error has to come from the loader's
    // own length check.
    return std::vector<std::uint8_t>(bytes / 2);
  }
  std::expected<SharedBytes, FormatError> blob(std::string_view) override {
    return make_shared_bytes({});
  }
};

TEST(ManifestSurface, NoTileOfAnotherLengthIsStored) {
  Fixture f = tile_record({{0, 0}});
  ShortFetch fetch;
  Loader loader(fetch);
  auto r = loader.surface(f.record);
  ASSERT_FALSE(r);
  // Only the kind is compared: a wrong length counts as corrupt data even though the fetcher
  // itself reported no failure.
  EXPECT_EQ(r.error().kind(), FormatError::Kind::Corrupt);
}

TEST(ManifestSurface, EntryOrderDoesNotMatter) {
  Surface s = sample_surface(kRgba8);
  MemorySink sink;
  SurfaceM m = convert::surface_m(s, sink);
  // The writer sorts its entries, but a record from elsewhere need not be sorted. Reversed, the
  // list reads (0, 1), (0, 0), (-1, 0).
  std::reverse(m.tiles.begin(), m.tiles.end());
  MemoryFetch fetch(sink.objects);
  Loader loader(fetch);
  auto back = loader.surface(m);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
}

TEST(ManifestSurface, SharedTilesLoadSharedAndCountOnce) {
  // One block at three places of one surface and one place of another.
  Surface a(kRgba8);
  a.write_pixel(5, 5, std::vector<float>{0.2f, 0.4f, 0.6f, 1});
  // Held by value, so the calls that add tiles below do not depend on the pointer that find
  // returned.
  const ::brevanto::TileRef block = *a.tiles.find({0, 0});
  a.put_tile({1, 0}, block);
  a.put_tile({-7, 3}, block);
  Surface b(kRgba8);
  b.put_tile({9, 9}, block);

  MemorySink sink;
  const SurfaceM ma = convert::surface_m(a, sink);
  const SurfaceM mb = convert::surface_m(b, sink);
  // Four tile places in two surfaces lead to one stored object, since equal bytes have an equal
  // hash.
  EXPECT_EQ(sink.objects.size(), 1u);
  for (const auto& r : ma.tiles) EXPECT_EQ(r.hash, mb.tiles[0].hash);

  // A limit of one tile's bytes: four references to one object stay within it.
  MemoryFetch fetch(sink.objects, kRgba8TileBytes);
  // One loader serves both surfaces on purpose: what it remembers by hash from the first lets the
  // second load without another fetch.
  Loader loader(fetch);
  auto la = loader.surface(ma);
  auto lb = loader.surface(mb);
  ASSERT_TRUE(la) << la.error().message();
  ASSERT_TRUE(lb) << lb.error().message();
  EXPECT_EQ(fetch.tile_calls, 1u);
  EXPECT_EQ(fetch.expanded, kRgba8TileBytes);
  EXPECT_EQ(loader.tiles_fetched(), 1u);
  // The address serves as the block's identity. Equal addresses show that the places share one
  // block, which comparing bytes could not tell from separate copies.
  const auto* first = la->tiles.find({0, 0})->get();
  EXPECT_EQ(la->tiles.find({1, 0})->get(), first);
  EXPECT_EQ(la->tiles.find({-7, 3})->get(), first);
  EXPECT_EQ(lb->tiles.find({9, 9})->get(), first);
  EXPECT_EQ(la->read_region({5, 5, 6, 6}), a.read_region({5, 5, 6, 6}));

  // Writing one place leaves the others as loaded.
  la->write_pixel(0, 0, std::vector<float>{1, 1, 1, 1});
  EXPECT_EQ(lb->read_region({0, 0, 1, 1}), a.read_region({0, 0, 1, 1}));
  EXPECT_EQ(la->tiles.find({1, 0})->get(), first);

  // A second distinct tile goes beyond the limit, and that failure passes through.
  Surface c(kRgba8);
  c.write_pixel(0, 0, std::vector<float>{0, 0, 1, 1});
  // A sink of its own keeps this object out of the first map; the two maps are then merged so that
  // the fetcher can find both tiles and only the limit can stop it.
  MemorySink sink_c;
  const SurfaceM mc = convert::surface_m(c, sink_c);
  auto objects = sink.objects;
  objects.insert(sink_c.objects.begin(), sink_c.objects.end());
  MemoryFetch limited(objects, kRgba8TileBytes);
  Loader second(limited);
  // This load uses up the whole limit, 262144 of 262144 bytes, so the next distinct object has no
  // room left.
  ASSERT_TRUE(second.surface(ma));
  auto over = second.surface(mc);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "limit exceeded: bundle expands beyond 262144 bytes");
}

TEST(ManifestSurface, OptionalSurface) {
  Fixture f = tile_record({{0, 0}});
  MemoryFetch fetch(f.sink.objects);
  Loader loader(fetch);
  // The result has two layers: the outer one tells success from failure, the inner one a surface
  // from none. An absent record is a success holding nothing, and it costs no fetch.
  auto none = loader.opt_surface(std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(fetch.tile_calls, 0u);
  auto some = loader.opt_surface(f.record);
  ASSERT_TRUE(some);
  ASSERT_TRUE(some->has_value());
  EXPECT_EQ((*some)->tiles.size(), 1u);
  // One digit cannot make a byte. A record that is present but faulty must give an error and not
  // be taken for an absent surface.
  f.record.default_ = "0";
  auto bad = loader.opt_surface(f.record);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "corrupt .qvelt bundle: bad hex `0`");
}

TEST(ManifestSurface, RecordReadingErrors) {
  const std::string fmt = R"("format":{"mode":"Rgb","sample":"U8","alpha":true})";
  struct Case {
    std::string text;
    std::string error;  // prefix of the reader's message
  };
  // Variant names are matched by exact case, so `RGB` is not `Rgb`. The number 2147483648 is one
  // more than a signed 32-bit coordinate can hold. The rows with an empty default still reach
  // their tile errors, because the reader takes the default as plain text.
  const Case cases[] = {
      {"{" + fmt + R"(,"default":"00000000"})", "missing field `tiles`"},
      {R"({"default":"00000000","tiles":[]})", "missing field `format`"},
      {"{" + fmt + R"(,"tiles":[]})", "missing field `default`"},
      {R"({"format":{"mode":"RGB","sample":"U8","alpha":true},"default":"","tiles":[]})",
       "unknown variant `RGB`"},
      {R"({"format":{"mode":"Rgb","sample":"U8"},"default":"","tiles":[]})",
       "missing field `alpha`"},
      {"{" + fmt + R"(,"default":0,"tiles":[]})", "invalid type: integer `0`"},
      {"{" + fmt + R"(,"default":"","tiles":[{"tx":0,"ty":0}]})", "missing field `hash`"},
      {"{" + fmt + R"(,"default":"","tiles":[{"tx":2147483648,"ty":0,"hash":""}]})",
       "invalid value: integer `2147483648`"},
      {"{" + fmt + R"(,"default":"","tiles":[{"tx":1.5,"ty":0,"hash":""}]})",
       "invalid type: floating point `1.5`"},
      {"{" + fmt + R"(,"default":"","tiles":{}})", "invalid type: map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = record::read_text<SurfaceM>(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().msg.substr(0, c.error.size()), c.error) << r.error().msg;
  }
  // Unknown keys are skipped.
  auto ok = record::read_text<SurfaceM>("{" + fmt + R"(,"default":"00","tiles":[],"x":1})");
  ASSERT_TRUE(ok);
  // Two digits are too few for a four-byte pixel, yet the record reads: the default is measured
  // against the format only when a Loader turns the record into a surface.
  EXPECT_EQ(ok->default_, "00");
}

TEST(ManifestHex, HexUnhexAndKey4) {
  const std::vector<std::uint8_t> all = [] {
    std::vector<std::uint8_t> v(256);
    // The counter is an int because a byte would wrap from 255 to 0 and the loop would not end.
    for (int i = 0; i < 256; ++i) v[i] = static_cast<std::uint8_t>(i);
    return v;
  }();
  const std::string text = convert::hex(all);
  ASSERT_EQ(text.size(), 512u);
  EXPECT_EQ(text.substr(0, 8), "00010203");
  // Two digits a byte put byte 252 at offset 504, so this is the last four bytes.
  EXPECT_EQ(text.substr(504), "fcfdfeff");
  EXPECT_EQ(convert::unhex(text), all);
  EXPECT_EQ(convert::unhex(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(convert::hex({}), "");

  struct Case {
    std::string text;
    std::string result;  // the key's bytes in hex, or the error message
  };
  // Hex is decoded first and the length checked after: seven digits or a stray `x` give the hex
  // error, while three, five or no whole bytes give the key error.
  const Case cases[] = {
      {"38424d53", "38424d53"},
      {"4C4D7341", "4c4d7341"},
      {"38424d", "corrupt .qvelt bundle: bad 4-byte key `38424d`"},
      {"38424d5300", "corrupt .qvelt bundle: bad 4-byte key `38424d5300`"},
      {"38424d5", "corrupt .qvelt bundle: bad hex `38424d5`"},
      {"38424dx3", "corrupt .qvelt bundle: bad hex `38424dx3`"},
      {"", "corrupt .qvelt bundle: bad 4-byte key ``"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto k = convert::key4(c.text);
    // A key that parsed is turned back into hex, which lets one column hold both results;
    // upper-case input therefore shows up in lower case.
    EXPECT_EQ(k ? convert::hex(*k) : k.error().message(), c.result);
  }
}

AlphaChannel sample_channel() {
  AlphaChannel a;
  // The quotes inside the name have to be escaped in the text and restored on reading.
  a.name = "Spot \"Blue\"";
  a.surface = sample_surface({ColorMode::Grayscale, SampleType::U8, false});
  // The pair is written as a two-element array, so the tests below address the colour as `spot[0]`
  // and the number as `spot[1]`.
  a.spot = std::pair{Color{ColorMode::Cmyk, {1.0f, 0.5f, 0.0f, 0.25f}, 1.0f}, 0.75f};
  a.color = Color{ColorMode::Rgb, {0.0f, 0.0f, 1.0f, 0.0f}, 1.0f};
  // Neither this value nor the colour and the area setting around it equals the reader's default,
  // so a field lost on the way would come back different and fail the comparison. 0.3f also has no
  // exact decimal of a few digits, which tests the number text.
  a.opacity = 0.3f;
  a.indicates = ColorIndicates::SelectedAreas;
  return a;
}

TEST(ManifestChannel, RoundTrips) {
  // The counterpart to the full sample: no spot, the remaining fields as constructed, and a 16-bit
  // surface.
  AlphaChannel plain;
  plain.name = "Alpha 1";
  plain.surface = sample_surface({ColorMode::Grayscale, SampleType::U16, false});
  for (const AlphaChannel& a : {sample_channel(), plain}) {
    SCOPED_TRACE(a.name);
    MemorySink sink;
    const std::string text = record::to_text(convert::stored_m(a, sink));
    auto m = record::read_text<ChannelM>(text);
    ASSERT_TRUE(m) << m.error().msg;
    MemoryFetch fetch(sink.objects);
    Loader loader(fetch);
    auto back = loader.stored(*m);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, a);
  }
}

TEST(ManifestChannel, WritesAllKeysAndReadsDefaults) {
  AlphaChannel a;
  a.name = "A";
  MemorySink sink;
  const std::string text = record::to_text(convert::stored_m(a, sink));
  // An absent spot is written out as null instead of leaving the key away.
  EXPECT_NE(text.find(R"("spot":null,"color":)"), std::string::npos) << text;
  EXPECT_EQ(text.substr(0, 18), R"({"name":"A","surfa)");
  for (const char* key : {"name", "surface", "spot", "color", "opacity", "indicates"})
    EXPECT_NE(text.find(std::string("\"") + key + "\":"), std::string::npos) << key;

  const std::string surface =
      R"({"format":{"mode":"Grayscale","sample":"U8","alpha":false},"default":"80","tiles":[]})";
  // A missing `spot` key and an explicit null have to read the same, so the defaults are checked
  // for both.
  for (const std::string& extra : {std::string(), std::string(R"(,"spot":null)")}) {
    auto m = record::read_text<ChannelM>(R"({"name":"B","surface":)" + surface + extra + "}");
    ASSERT_TRUE(m) << m.error().msg;
    EXPECT_FALSE(m->record.spot.has_value());
    EXPECT_EQ(m->record.color, (Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}));
    EXPECT_EQ(m->record.opacity, 0.5f);
    EXPECT_EQ(m->record.indicates, ColorIndicates::MaskedAreas);
    MemoryFetch fetch({});
    Loader loader(fetch);
    auto ch = loader.stored(*m);
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->name, "B");
    EXPECT_EQ(ch->surface.default_, std::vector<std::uint8_t>{0x80});
    // The values filled in by the reader must reach the finished channel, not just the record.
    EXPECT_EQ(ch->color, m->record.color);
  }
  auto missing = record::read_text<ChannelM>(R"({"name":"B"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().msg, "missing field `surface`");
  // Defaults stand in for absent keys only; a key with an unknown value is an error. The surface
  // has no default at all, as the case above shows.
  auto bad_ind = record::read_text<ChannelM>(R"({"name":"B","surface":)" + surface +
                                             R"(,"indicates":"masked"})");
  ASSERT_FALSE(bad_ind);
  EXPECT_EQ(bad_ind.error().msg.rfind("unknown variant `masked`", 0), 0u) << bad_ind.error().msg;
}

TEST(ManifestChannel, OutOfRangeFloatsAreRefusedWithTheirPath) {
  // The closing brace is left off so that each case can append its fields before it is added.
  const std::string head =
      R"({"name":"B","surface":{"format":{"mode":"Grayscale","sample":"U8","alpha":false},)"
      R"("default":"00","tiles":[]})";
  const std::string color = R"({"mode":"Rgb","c":[0,0,0,0],"alpha":1})";
  struct Case {
    std::string fields;
    std::string path;  // "" when the record reads
  };
  // 1e39 is a valid number in the text but too large for a float. In the last row opacity comes
  // first in the text, yet the path names the colour: the check follows the order of the record's
  // fields and reports the first offender.
  const Case cases[] = {
      {R"(,"opacity":1e39)", "opacity"},
      {R"(,"opacity":-1e39)", "opacity"},
      {R"(,"opacity":3.4028234e38)", ""},  // the largest float
      {R"(,"spot":[)" + color + R"(,1e39])", "spot[1]"},
      {R"(,"spot":[{"mode":"Rgb","c":[0,1e39,0,0],"alpha":1},0.5])", "spot[0].c[1]"},
      {R"(,"color":{"mode":"Rgb","c":[0,0,0,0],"alpha":1e300})", "color.alpha"},
      {R"(,"opacity":1e39,"color":{"mode":"Rgb","c":[1e39,0,0,0],"alpha":1})", "color.c[0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    auto m = record::read_text<ChannelM>(head + c.fields + "}");
    if (c.path.empty()) {
      EXPECT_TRUE(m);
    } else {
      ASSERT_FALSE(m);
      EXPECT_EQ(m.error().msg, "number out of range at `" + c.path + "`");
    }
  }
}

TEST(ManifestChannel, FiniteCheckAddressesChannelNumbers) {
  // The text form has no way to write NaN or infinity, so these values are placed in the record in
  // memory and the check is called directly.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  MemorySink sink;
  ChannelM m = convert::stored_m(sample_channel(), sink);
  EXPECT_TRUE(finite::check(m));
  // A fresh copy for each case keeps it to one bad number, so the path cannot come from an earlier
  // case. The paths leave out the `record` member and match the keys of the text.
  ChannelM a = m;
  a.record.spot->second = nan;
  EXPECT_EQ(finite::check(a).error().text(), "spot[1]");
  ChannelM b = m;
  b.record.spot->first.c[2] = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(finite::check(b).error().text(), "spot[0].c[2]");
  ChannelM c = m;
  c.record.opacity = nan;
  EXPECT_EQ(finite::check(c).error().text(), "opacity");
}

// Mutated records give a record, a surface or an error, never a crash, and a loaded
// surface only ever holds tiles of its own length.
TEST(ManifestFuzz, MutatedChannelRecordsGiveErrors) {
  MemorySink sink;
  AlphaChannel ch = sample_channel();
  // A second entry for an object that is already in use adds a shared tile to the text that gets
  // mutated.
  ch.surface.put_tile({1, 1}, *ch.surface.tiles.find({0, 0}));
  const std::string valid = record::to_text(convert::stored_m(ch, sink));
  // Mostly characters that the record text itself uses, so that many edits still parse and get
  // further than the reader.
  const std::string alphabet = "0123456789abcdefABCDEF-.e{}[]\",: xnul";
  // The fixed seed makes a failing round happen again on the next run.
  std::mt19937_64 rng(0x5eed);
  const std::size_t rounds = testing::scaled(20000, 500);
  std::size_t read = 0, loaded = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    std::string t = valid;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % t.size();
      switch (rng() % 4) {
        case 0: t[at] = alphabet[rng() % alphabet.size()]; break;
        // Removes one to four characters; near the end, erase stops at the end of the string.
        case 1: t.erase(at, 1 + rng() % 4); break;
        case 2: t.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        default: t[at] = static_cast<char>(rng()); break;
      }
      // The next edit takes a remainder by t.size(), which would divide by zero on an empty
      // string.
      if (t.empty()) t = "{";
    }
    auto m = record::read_text<ChannelM>(t);
    if (!m) continue;
    ++read;
    // Room for 16 RGBA8 tiles, 4194304 bytes in all, bounds what a mutated record can make the
    // fetcher expand.
    MemoryFetch fetch(sink.objects, 16 * kRgba8TileBytes);
    Loader loader(fetch);
    auto a = loader.stored(*m);
    if (!a) continue;
    ++loaded;
    for (const auto& [coord, tile] : a->surface.tiles)
      ASSERT_EQ(tile.size(), 65536 * a->surface.format.bytes_per_pixel());
  }
  // The loop reaches the loader, not only the parser.
  EXPECT_GT(read, rounds / 50);
  EXPECT_GT(loaded, 0u);
}

}  // namespace manifest_surface_test
}  // namespace brevanto
