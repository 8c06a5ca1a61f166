// The objects of a native package: their framing checked against zstd's own tool and the
// RFC 8878 header layout, their names against b3sum, decoding failures, the nesting scan
// and version check of the manifest, the loader's fetch, and package recognition.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "format/store/objects.hpp"
#include "format/store/reader.hpp"
#include "doc/model/document.hpp"
#include "format/store/writer.hpp"
#include "format/tests/store_package_util.hpp"
#include "format/zip/zip.hpp"

namespace brevanto {
namespace store_objects_test {

namespace fs = std::filesystem;
using store_pkg::kTileBytes;
using store_pkg::tile_bytes;
using store_test::TempDir;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A source over named entries held in memory, counting reads.
class MapSource final : public store::ByteSource {
 public:
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> entries;
  std::map<std::string, int, std::less<>> reads;
  std::expected<std::vector<std::uint8_t>, FormatError> get(std::string_view name,
                                                            std::uint64_t max) override {
    ++reads[std::string(name)];
    auto it = entries.find(name);
    if (it == entries.end())
      return std::unexpected(FormatError::Corrupt("missing `" + std::string(name) + "`"));
    if (it->second.size() > max) return std::unexpected(FormatError::LimitExceeded("too long"));
    return it->second;
  }
};

// Objects of every shape: empty, one byte value, a whole tile of noise, a short payload.
TEST(StoreObjects, FramesDecodeWithZstdAndNameByB3sum) {
  if (!store_pkg::have_oracles()) BREVANTO_TOOL_MISSING() << "zstd or b3sum not installed";
  TempDir dir;
  const std::vector<std::vector<std::uint8_t>> contents = {
      {}, std::vector<std::uint8_t>(kTileBytes, 0x7f), tile_bytes(3), bytes_of("payload"),
      std::vector<std::uint8_t>(300000, 0)};
  for (std::size_t i = 0; i < contents.size(); ++i) {
    SCOPED_TRACE(i);
    const auto frame = store::compress(contents[i]);
    // RFC 8878: magic, then the frame header descriptor: no content-size field (bits 7-6),
    // no single segment (bit 5), a content checksum (bit 2), no dictionary (bits 1-0);
    // then the window descriptor: 0x38, a 2^17 window, once the content fills one (zstd
    // shrinks the window of smaller content).
    ASSERT_GE(frame.size(), 6u);
    EXPECT_EQ(frame[0], 0x28);
    EXPECT_EQ(frame[3], 0xfd);
    EXPECT_EQ(frame[4] & 0xe3, 0x00);
    EXPECT_EQ(frame[4] & 0x04, 0x04);
    if (contents[i].size() >= (1u << 17))
      EXPECT_EQ(frame[5], 0x38);
    else
      EXPECT_LE(10 + (frame[5] >> 3), 17);
    const fs::path p = dir.path / "object.zst";
    store_test::put_file(p, frame);
    EXPECT_EQ(store_pkg::zstd_b3sum(p, dir.path), store::hash_bytes(contents[i]));
    auto back = store::decompress(frame, contents[i].size(), "x");
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, contents[i]);
  }
}

TEST(StoreObjects, DecodingFailuresAreErrors) {
  const auto raw = tile_bytes(5);
  const auto good = store::compress(raw);
  auto truncated = good;
  truncated.resize(good.size() / 2);
  auto trailing = good;
  trailing.push_back(0);
  auto flipped = good;
  flipped[good.size() - 2] ^= 0x10;  // inside the checksum
  auto two_frames = good;
  two_frames.insert(two_frames.end(), good.begin(), good.end());
  // A frame without a content size whose window descriptor asks for 2 GiB (window log 31),
  // then one raw last block of one byte.
  const std::vector<std::uint8_t> huge_window = {0x28, 0xb5, 0x2f, 0xfd, 0x00, 0xa8,
                                                 0x09, 0x00, 0x00, 0x41};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> stored;
    std::uint64_t expected;
    std::string message;  // empty: any zstd message
  };
  const std::vector<Case> cases = {
      {"not a frame", bytes_of("not zstd at all"), raw.size(), ""},
      {"empty", {}, raw.size(), ""},
      {"cut short", truncated, raw.size(), ""},
      {"bytes after the frame", trailing, raw.size(), ""},
      {"a second frame after the first", two_frames, raw.size(), ""},
      {"a 2 GiB window", huge_window, 1, ""},
      {"bad checksum", flipped, raw.size(), ""},
      {"one byte too few expected", good, raw.size() - 1,
       "corrupt .qvelt bundle: e: expected 262143 bytes, got 262144"},
      {"one byte too many expected", good, raw.size() + 1,
       "corrupt .qvelt bundle: e: expected 262145 bytes, got 262144"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = store::decompress(c.stored, c.expected, "e");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), FormatError::Kind::Corrupt);
    if (c.message.empty())
      EXPECT_EQ(r.error().message().rfind("corrupt .qvelt bundle: e: zstd: ", 0), 0u)
          << r.error().message();
    else
      EXPECT_EQ(r.error().message(), c.message);
    // Decoding straight into a buffer of the expected length fails the same way.
    std::vector<std::uint8_t> into(c.expected);
    auto direct = store::decompress_into(c.stored, into, "e");
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error().message(), r.error().message());
    // An object of the expected length whose stored form is this: never a match.
    auto content = raw;
    content.resize(c.expected);
    EXPECT_FALSE(store::Object::blob(make_shared_bytes(content)).matches_content_hash(c.stored));
  }
  EXPECT_TRUE(store::Object::blob(make_shared_bytes(raw)).matches_content_hash(good));
  std::vector<std::uint8_t> into(raw.size());
  ASSERT_TRUE(store::decompress_into(good, into, "e").has_value());
  EXPECT_EQ(into, raw);
  auto other = raw;
  other[1000] ^= 1;
  EXPECT_FALSE(store::Object::blob(make_shared_bytes(other)).matches_content_hash(good));
}

TEST(StoreObjects, ManifestNestingScan) {
  auto nested = [](std::size_t depth, std::string_view inside = "") {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += '[';
    s += inside;
    for (std::size_t i = 0; i < depth; ++i) s += ']';
    return s;
  };
  struct Case {
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {nested(367), true},
      {nested(368), false},
      {"{\"a\":" + nested(366) + "}", true},
      {"{\"a\":" + nested(367) + "}", false},
      // Brackets inside strings, after escaped quotes and backslashes, do not count.
      {nested(367, "\"" + std::string(10, '[') + "\""), true},
      {nested(367, "\"\\\"[[[[\""), true},
      {nested(367, "\"\\\\\"[") + "]", false},
      // Closing brackets never take the depth below zero.
      {std::string(50, ']') + nested(367), true},
  };
  // Through the loader: a text within the limit gets past the scan (and fails later, as no
  // document), one beyond it is refused by the scan.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    MapSource source;
    source.entries["manifest.json"] = bytes_of(cases[i].text);
    auto r = store::load(source, {});
    ASSERT_FALSE(r.has_value());
    const bool refused_by_scan =
        r.error().message() == "limit exceeded: manifest JSON nested deeper than 367 levels";
    EXPECT_EQ(refused_by_scan, !cases[i].ok) << r.error().message();
  }
}

TEST(StoreObjects, ManifestVersionAndSyntax) {
  // An accepted version goes on to the records, whose first refusal is the missing
  // generator.
  const std::string accepted = "manifest JSON: missing field `generator`";
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"{\"format_version\": 1}", accepted},
      {"{\"format_version\": 1}\n\t \r ", accepted},
      {"{\"format_version\": 2}",
       "bundle written by a newer version (format 2, this build reads up to 1)"},
      {"{\"format_version\": 4294967295}",
       "bundle written by a newer version (format 4294967295, this build reads up to 1)"},
      {"{\"format_version\": 0}", "corrupt .qvelt bundle: format_version 0 is invalid"},
      {"{\"format_version\": 1.0}", "corrupt .qvelt bundle: manifest has no format_version"},
      {"{\"format_version\": -1}", "corrupt .qvelt bundle: manifest has no format_version"},
      {"{\"format_version\": 1e0}", "corrupt .qvelt bundle: manifest has no format_version"},
      {"{\"format_version\": \"1\"}", "corrupt .qvelt bundle: manifest has no format_version"},
      {"{}", "corrupt .qvelt bundle: manifest has no format_version"},
      {"[1]", "corrupt .qvelt bundle: manifest has no format_version"},
      {"{\"format_version\": 4294967296}", "corrupt .qvelt bundle: format_version out of range"},
      {"{\"format_version\": 1} x", "manifest JSON: "},
      {"{\"format_version\": 1", "manifest JSON: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MapSource source;
    source.entries["manifest.json"] = bytes_of(c.text);
    auto r = store::load(source, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message().substr(0, c.error.size()), c.error);
  }
  MapSource empty;
  auto r = store::load(empty, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "corrupt .qvelt bundle: missing `manifest.json`");
}

TEST(StoreObjects, FetchChecksNamesContentAndLimits) {
  const auto raw = tile_bytes(9);
  const std::string hash = store::hash_bytes(raw);
  std::string upper = hash;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const auto other = tile_bytes(10);
  const std::string other_hash = store::hash_bytes(other);

  MapSource source;
  source.entries[store::tile_entry(hash)] = store::compress(raw);
  source.entries[store::tile_entry(upper)] = store::compress(raw);
  // Stored under another content's name.
  source.entries[store::tile_entry(other_hash)] = store::compress(raw);
  store::LoadFetch fetch(source, {});

  auto ok = fetch.tile(hash, raw.size());
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(*ok, raw);
  struct Case {
    std::string hash;
    std::size_t size;
    std::string message;
  };
  const std::vector<Case> cases = {
      {upper, raw.size(), "corrupt .qvelt bundle: invalid tile hash `" + upper + "`"},
      {hash.substr(1), raw.size(), "corrupt .qvelt bundle: invalid tile hash `" + hash.substr(1) + "`"},
      {other_hash, raw.size(),
       "corrupt .qvelt bundle: tiles/" + other_hash + ".zst: content does not match its hash"},
      {hash, raw.size() * 2,
       "corrupt .qvelt bundle: tiles/" + hash + ".zst: expected 524288 bytes, got 262144"},
      {std::string(64, 'a'), raw.size(),
       "corrupt .qvelt bundle: missing `tiles/" + std::string(64, 'a') + ".zst`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = fetch.tile(c.hash, c.size);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }

  // The expansion bound counts a tile's promised size before reading it.
  LoadLimits small;
  small.max_expanded_bytes = raw.size() * 2;
  store::LoadFetch bounded(source, small);
  EXPECT_TRUE(bounded.tile(hash, raw.size()).has_value());
  EXPECT_TRUE(bounded.tile(hash, raw.size()).has_value());
  source.reads.clear();
  auto over = bounded.tile(hash, raw.size());
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(),
            "limit exceeded: bundle expands beyond " + std::to_string(raw.size() * 2) + " bytes");
  EXPECT_TRUE(source.reads.empty());
}

// Tiles read from a ZIP package in memory, viewed where they lie in it: the same content,
// the fetch's own refusals, and the ZIP reader's for a damaged or missing entry.
TEST(StoreObjects, ZipTilesReadInPlaceWithEveryRefusal) {
  const auto raw = tile_bytes(31), other = tile_bytes(32), third = tile_bytes(33);
  const std::string hash = store::hash_bytes(raw), other_hash = store::hash_bytes(other),
                    third_hash = store::hash_bytes(third);
  zip::ZipWriter writer;
  ASSERT_TRUE(writer.add(store::tile_entry(hash), store::compress(raw)));
  ASSERT_TRUE(writer.add(store::tile_entry(other_hash), store::compress(raw)));  // misnamed
  ASSERT_TRUE(writer.add(store::tile_entry(third_hash), store::compress(third)));
  auto bytes = std::move(writer).finish();
  ASSERT_TRUE(bytes) << bytes.error().message();
  {
    // One stored byte of the third entry changed: its CRC no longer holds.
    auto probe = zip::ZipReader::create(*bytes);
    ASSERT_TRUE(probe);
    (*bytes)[static_cast<std::size_t>(probe->entries()[2].data_offset) + 7] ^= 0x40;
  }
  auto reader = zip::ZipReader::create(*bytes);
  ASSERT_TRUE(reader) << reader.error().message();
  store::ZipSource source(*reader);
  store::LoadFetch fetch(source, {});

  auto ok = fetch.tile(hash, raw.size());
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(*ok, raw);
  const std::string prefix = "corrupt .qvelt bundle: ";
  const std::pair<std::string, std::string> cases[] = {
      {other_hash, prefix + "tiles/" + other_hash + ".zst: content does not match its hash"},
      {third_hash, prefix + "zip entry `tiles/" + third_hash + ".zst` failed its CRC check"},
      {std::string(64, 'b'), prefix + "missing `tiles/" + std::string(64, 'b') + ".zst`"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(message);
    auto r = fetch.tile(name, raw.size());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), message);
  }
}

// A source that the loader may read from several threads at once (its entries are only
// read).
class SharedMapSource final : public store::ByteSource {
 public:
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> entries;
  std::expected<std::vector<std::uint8_t>, FormatError> get(std::string_view name,
                                                            std::uint64_t) override {
    auto it = entries.find(name);
    if (it == entries.end())
      return std::unexpected(FormatError::Corrupt("missing `" + std::string(name) + "`"));
    return it->second;
  }
  bool concurrent() const override { return true; }
};

// A surface's tiles are read together, straight into their storage: what loads is what was
// stored, a tile named twice is one block, and a failure is the first a load reading them
// in reference order meets (a damaged tile before a duplicate coordinate or another damaged
// tile).
TEST(StoreObjects, ASurfaceReadInParallelFailsAsInReferenceOrder) {
  SharedMapSource source;
  manifest::SurfaceM m;
  m.format = PixelFormat{ColorMode::Rgb, SampleType::U8, true};
  m.default_ = "00000000";
  std::vector<std::vector<std::uint8_t>> raws;
  for (std::int32_t i = 0; i < 24; ++i) {
    raws.push_back(tile_bytes(200 + static_cast<std::uint32_t>(i)));
    const std::string hash = store::hash_bytes(raws.back());
    source.entries[store::tile_entry(hash)] = store::compress(raws.back());
    m.tiles.push_back({i % 6, i / 6, hash});
  }
  m.tiles.push_back({0, 9, m.tiles[3].hash});  // the same content at a second place
  {
    store::LoadFetch fetch(source, {});
    convert::Loader loader(fetch);
    auto s = loader.surface(m);
    ASSERT_TRUE(s.has_value()) << s.error().message();
    for (std::size_t i = 0; i < raws.size(); ++i) {
      const TileRef* t = s->tiles.find({m.tiles[i].tx, m.tiles[i].ty});
      ASSERT_NE(t, nullptr);
      EXPECT_TRUE(std::ranges::equal(t->data(), raws[i])) << i;
    }
    EXPECT_EQ(s->tiles.find({0, 9})->identity(), s->tiles.find({3, 0})->identity());
    EXPECT_EQ(loader.tiles_fetched(), raws.size());
  }
  auto damage = [&](std::size_t i) {
    auto& stored = source.entries[store::tile_entry(m.tiles[i].hash)];
    stored = store::compress(tile_bytes(999));
  };
  damage(7);
  damage(15);
  manifest::SurfaceM duplicated = m;
  duplicated.tiles.insert(duplicated.tiles.begin() + 12, manifest::TileRef{1, 0, m.tiles[1].hash});
  for (const manifest::SurfaceM* surface : {&m, &duplicated}) {
    store::LoadFetch fetch(source, {});
    convert::Loader loader(fetch);
    auto s = loader.surface(*surface);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message(), "corrupt .qvelt bundle: tiles/" + m.tiles[7].hash +
                                       ".zst: content does not match its hash");
    // The tiles before the damaged one stay made, as they would one after another.
    EXPECT_EQ(loader.tiles_fetched(), 7u);
  }
}

TEST(StoreObjects, BlobsAreReadOnceAndBounded) {
  const auto payload = std::vector<std::uint8_t>(5000, 0x41);
  const std::string hash = store::hash_bytes(payload);
  MapSource source;
  source.entries[store::blob_entry(hash)] = store::compress(payload);
  LoadLimits limits;
  limits.max_expanded_bytes = 6000;  // one decoding fits, two would not
  store::LoadFetch fetch(source, limits);
  for (int i = 0; i < 5; ++i) {
    auto b = fetch.blob(hash);
    ASSERT_TRUE(b.has_value()) << b.error().message();
    EXPECT_EQ(**b, payload);
  }
  EXPECT_EQ(source.reads[store::blob_entry(hash)], 1);
  EXPECT_EQ(fetch.expanded_total, payload.size());

  LoadLimits tight;
  tight.max_blob_bytes = 4999;
  store::LoadFetch refuse(source, tight);
  auto r = refuse.blob(hash);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "limit exceeded: blobs/" + hash + ".zst exceeds max_blob_bytes");
  auto bad = refuse.blob("XYZ");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "corrupt .qvelt bundle: invalid blob hash `XYZ`");
}

TEST(StoreObjects, PackageRecognition) {
  zip::ZipWriter first;
  ASSERT_TRUE(first.add("manifest.json", bytes_of("{}")).has_value());
  auto manifest_first = std::move(first).finish();
  zip::ZipWriter later;
  ASSERT_TRUE(later.add("thumb.png", bytes_of("x")).has_value());
  ASSERT_TRUE(later.add("manifest.json", bytes_of("{}")).has_value());
  auto manifest_later = std::move(later).finish();
  zip::ZipWriter none;
  ASSERT_TRUE(none.add("manifest.jsonx", bytes_of("{}")).has_value());
  auto without = std::move(none).finish();
  ASSERT_TRUE(manifest_first && manifest_later && without);
  // Only the first local header: recognised without a central directory.
  std::vector<std::uint8_t> head(manifest_first->begin(), manifest_first->begin() + 43);

  EXPECT_TRUE(is_qvelt(*manifest_first));
  EXPECT_TRUE(is_qvelt(head));
  EXPECT_TRUE(is_qvelt(*manifest_later));
  EXPECT_FALSE(is_qvelt(*without));
  EXPECT_FALSE(is_qvelt(bytes_of("PK\x03")));
  EXPECT_FALSE(is_qvelt(bytes_of("GIF89a and more bytes than thirty of them, surely")));
  EXPECT_FALSE(is_qvelt({}));
}

TEST(StoreObjects, CollectStoresEachContentOnceAndRemembersHashes) {
  store::TileHashMemo memo;
  store::Collect first(&memo);
  const TileRef a = store_pkg::tile_of(tile_bytes(1));
  const TileRef same_bytes = store_pkg::tile_of(tile_bytes(1));
  const TileRef b = store_pkg::tile_of(tile_bytes(2));
  const std::string ha = first.tile({}, a);
  EXPECT_EQ(ha, store::hash_bytes(tile_bytes(1)));
  EXPECT_EQ(first.tile({}, same_bytes), ha);
  EXPECT_EQ(first.tile({}, a), ha);
  first.tile({}, b);
  EXPECT_EQ(first.tiles.size(), 2u);
  EXPECT_EQ(first.tiles_hashed, 3u);  // a, same_bytes and b; a's second hand-in is memoised
  EXPECT_EQ(first.blob(make_shared_bytes(bytes_of("p"))), first.blob(make_shared_bytes(bytes_of("p"))));
  EXPECT_EQ(first.blobs.size(), 1u);

  // A later save with the same memo hashes only the tiles it has not seen.
  store::Collect second(&memo);
  TileRef edited = b;
  edited.make_mut()[0] ^= 0xff;  // b is shared with `edited`, so this makes a new block
  second.tile({}, a);
  second.tile({}, b);
  EXPECT_EQ(second.tile({}, edited), store::hash_bytes(edited.data()));
  EXPECT_EQ(second.tiles_hashed, 1u);

  // A dropped tile's entry no longer answers for whatever comes next.
  const std::uintptr_t gone = [&] {
    TileRef temp = store_pkg::tile_of(tile_bytes(4));
    store::Collect c(&memo);
    c.tile({}, temp);
    return temp.identity();
  }();
  ASSERT_TRUE(memo.contains(gone));
  EXPECT_TRUE(memo.at(gone).first.expired());
}

TEST(StoreObjects, ParallelCompressionMatchesSerial) {
  std::vector<store::Object> objects;
  for (std::uint32_t i = 0; i < 40; ++i)
    objects.push_back(i % 3 ? store::Object::tile(store_pkg::tile_of(tile_bytes(i)))
                            : store::Object::blob(make_shared_bytes(store_test::pattern(i * 37, i))));
  std::vector<std::pair<std::string, const store::Object*>> items;
  for (std::size_t i = 0; i < objects.size(); ++i)
    items.emplace_back("o" + std::to_string(i), &objects[i]);
  auto out = store::par_compress(items);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), items.size());
  std::map<std::string, SharedBytes> by_name(out->begin(), out->end());
  for (std::size_t i = 0; i < objects.size(); ++i)
    EXPECT_EQ(*by_name.at("o" + std::to_string(i)), store::compress(objects[i].raw())) << i;
}

}  // namespace store_objects_test
}  // namespace brevanto
