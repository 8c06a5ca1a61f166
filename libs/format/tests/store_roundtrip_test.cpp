// Documents saved and loaded through both package forms: every layer kind in every colour
// mode and depth comes back equal, with its ids; what a repeated folder save writes; a
// non-finite number refused before anything is written; damaged packages refused
// without a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <span>
#include <random>
#include <string>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/test_in_child.hpp"
#include "doc/model/ids.hpp"
#include "format/manifest/document.hpp"
#include "format/manifest/document_convert.hpp"
#include "format/store/reader.hpp"
#include "format/store/writer.hpp"
#include "format/zip/zip.hpp"
#include "format/tests/store_doc_util.hpp"
#include "format/tests/store_package_util.hpp"

namespace brevanto {
namespace store_roundtrip_test {

namespace fs = std::filesystem;
using store_doc::difference;
using store_doc::every_kind;
using store_test::TempDir;

constexpr ColorMode kModes[] = {ColorMode::Bitmap, ColorMode::Grayscale, ColorMode::Indexed,
                                ColorMode::Rgb,    ColorMode::Cmyk,      ColorMode::Lab,
                                ColorMode::Multichannel, ColorMode::Duotone};
constexpr SampleType kDepths[] = {SampleType::U8, SampleType::U16, SampleType::F32};

TEST(StoreRoundTrip, EveryKindModeAndDepthThroughBothForms) {
  for (const auto& [m, dp] : testing::covering_pairs(std::size(kModes), std::size(kDepths))) {
    const ColorMode mode = kModes[m];
    const SampleType depth = kDepths[dp];
    SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + "/" + std::to_string(static_cast<int>(depth)));
    const Document doc = every_kind(mode, depth);

    auto zip = save_to_bytes(doc, {});
    ASSERT_TRUE(zip.has_value()) << zip.error().message();
    EXPECT_TRUE(is_qvelt(*zip));
    auto from_zip = load_from_bytes_with(*zip, {});
    ASSERT_TRUE(from_zip.has_value()) << from_zip.error().message();
    EXPECT_EQ(store_doc::difference_apart_from_ids(doc, *from_zip), "");

    TempDir dir;
    store::QveltWriter writer;
    auto stats = writer.save_dir(doc, dir.path / "doc.qvelt", {});
    ASSERT_TRUE(stats.has_value()) << stats.error().message();
    auto from_dir = load_path_with(dir.path / "doc.qvelt", {});
    ASSERT_TRUE(from_dir.has_value()) << from_dir.error().message();
    EXPECT_EQ(store_doc::difference_apart_from_ids(doc, *from_dir), "");

    // The shared tile, the repeated tile and the shared payloads are one object each.
    auto reader = zip::ZipReader::create(*zip);
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ(reader->entries().size(), 1 + stats->tiles + stats->blobs);
    EXPECT_EQ(stats->tiles_written, stats->tiles);
    // Every object decodes with zstd to content whose b3sum is its name (the framing does
    // not depend on the mode, so one mode's documents are enough).
    if (store_pkg::have_oracles() && mode == ColorMode::Rgb) {
      for (const auto& e : fs::recursive_directory_iterator(dir.path / "doc.qvelt")) {
        if (e.path().extension() == ".zst") {
          EXPECT_EQ(store_pkg::zstd_b3sum(e.path(), dir.path), e.path().stem().string());
        }
      }
    }
  }
}

// Stored identifiers a little above the counter are kept and the counter moves past them;
// ones far above it are replaced by fresh ones.
TEST(StoreRoundTrip, StoredIdentifiersAboveTheCounter) {
  struct Case {
    std::uint64_t lead;
    bool kept;
  };
  for (const Case c : {Case{1000, true}, Case{20'000'000, false}}) {
    SCOPED_TRACE(c.lead);
    Document doc = every_kind(ColorMode::Rgb, SampleType::U16);
    const std::uint64_t first = NEXT_ID.load() + c.lead;
    const std::uint64_t end = store_doc::renumber(doc, first);
    auto zip = save_to_bytes(doc, {});
    ASSERT_TRUE(zip.has_value()) << zip.error().message();
    auto back = load_from_bytes_with(*zip, {});
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(store_doc::difference_apart_from_ids(doc, *back), "");
    if (c.kept) {
      EXPECT_EQ(difference(doc, *back), "");
      EXPECT_GE(NEXT_ID.load(), end);
    } else {
      EXPECT_LT(back->id.value, first);
      for (const Layer& l : back->layers) EXPECT_LT(l.id.value, first) << l.name;
      EXPECT_LT(NEXT_ID.load(), first);
    }
  }
}

// A document saved by another process keeps its identifiers when this process has not
// handed them out yet; opening the same file a second time gives fresh ones. The writer is
// this test binary run again, with SavedByAnotherProcessWriter as its only test.
TEST(StoreRoundTrip, SavedByAnotherProcessWriter) {
  const char* out = std::getenv("BREVANTO_ID_WRITER_DIR");
  if (out == nullptr) GTEST_SKIP() << "runs only as the writer of SavedByAnotherProcess";
  // A process that has run for a while: its counter is well ahead of the reader's, which
  // passes its own (it may have run many tests before, depending on the sharding).
  std::uint64_t reader = 0;
  if (const char* r = std::getenv("BREVANTO_ID_READER_NEXT")) reader = std::strtoull(r, nullptr, 10);
  raise_next_id_past(reader + 5000);
  const Document doc = every_kind(ColorMode::Rgb, SampleType::U8, true);
  store::QveltWriter writer;
  auto saved = writer.save_dir(doc, fs::path(out) / "doc.qvelt", {});
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  std::ofstream ids(fs::path(out) / "ids.txt");
  ids << doc.id.value;
  for (const Layer& l : doc.layers) ids << ' ' << l.id.value;
}

TEST(StoreRoundTrip, SavedByAnotherProcess) {
  TempDir dir;
  // The writer runs its one test whole, whatever sharding this run uses.
  const auto writer = testing::test_in_child("StoreRoundTrip.SavedByAnotherProcessWriter",
                                             {"BREVANTO_ID_READER_NEXT=" + std::to_string(NEXT_ID.load()),
                                              "BREVANTO_ID_WRITER_DIR=" + dir.path.string()});
  ASSERT_TRUE(writer.has_value());
  const testing::ToolRun wrote =
      testing::run_tool(writer->argv, {.errors = testing::ToolErrors::WithOutput, .env = writer->env});
  ASSERT_EQ(wrote.status, 0) << wrote.out;
  ASSERT_NE(wrote.out.find("[  PASSED  ] 1 test."), std::string::npos) << wrote.out;
  std::vector<std::uint64_t> written;
  std::ifstream in(dir.path / "ids.txt");
  for (std::uint64_t v; in >> v;) written.push_back(v);
  ASSERT_GE(written.size(), 2u);
  ASSERT_GT(written.front(), NEXT_ID.load());  // the writer's ids are unused here

  auto ids_of = [](const Document& d) {
    std::vector<std::uint64_t> v{d.id.value};
    for (const Layer& l : d.layers) v.push_back(l.id.value);
    return v;
  };
  auto first = load_path_with(dir.path / "doc.qvelt", {});
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(ids_of(*first), written);
  for (std::uint64_t id : written) EXPECT_GT(NEXT_ID.load(), id);

  auto second = load_path_with(dir.path / "doc.qvelt", {});
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(store_doc::difference_apart_from_ids(*first, *second), "");
  for (std::uint64_t id : ids_of(*second))
    EXPECT_EQ(std::count(written.begin(), written.end(), id), 0) << id;
}

TEST(StoreRoundTrip, RepeatedFolderSavesWriteOnlyChangedObjects) {
  TempDir dir;
  const fs::path folder = dir.path / "doc.qvelt";
  Document doc = every_kind(ColorMode::Rgb, SampleType::U8);
  store::QveltWriter writer;
  auto first = writer.save_dir(doc, folder, {});
  ASSERT_TRUE(first.has_value()) << first.error().message();
  std::map<std::string, store_pkg::FileStamp> stamps;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().extension() == ".zst") stamps[e.path().string()] = *store_pkg::stamp(e.path());

  auto second = writer.save_dir(doc, folder, {});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->tiles_written + second->blobs_written + second->removed, 0u);
  EXPECT_EQ(second->tiles_reused, second->tiles);
  for (const auto& [p, s] : stamps) EXPECT_EQ(store_pkg::stamp(p), s) << p;

  // One tile of the top pixel layer repainted: one tile object written, the old one gone
  // unless another surface still uses it.
  Surface* s = doc.layers[0].content.get_if<LayerContent::Raster>();
  store_doc::paint(*s, Rect{512, 256, 600, 300}, 99);
  auto third = writer.save_dir(doc, folder, {});
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->tiles_written, 1u);
  EXPECT_EQ(third->blobs_written, 0u);
  EXPECT_EQ(third->removed, 1u);
  auto back = load_path_with(folder, {});
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(store_doc::difference_apart_from_ids(doc, *back), "");
}

// prepare hashes the tiles of layers, masks and channels on the pool before the
// conversion walks the document: the package is the one a conversion hashing each tile
// as it comes makes (text, objects and all), and the writer's memo holds every such tile
// under the hash of its bytes.
TEST(StoreRoundTrip, TilesHashedAheadGiveTheSamePackage) {
  for (const SampleType depth : {SampleType::U8, SampleType::F32}) {
    SCOPED_TRACE(static_cast<int>(depth));
    const Document doc = every_kind(ColorMode::Rgb, depth);
    store::QveltWriter writer;
    auto prepared = writer.prepare(doc, {});
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message();

    store::Collect as_they_come;  // no memo: each tile hashed where it is handed in
    auto saved = convert::doc_m(doc, {}, as_they_come);
    ASSERT_TRUE(saved.has_value());
    auto text = manifest::write_manifest(saved->manifest);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(prepared->manifest, *text);
    std::vector<std::string> names;
    for (const auto& [hash, tile] : as_they_come.tiles) names.push_back(store::tile_entry(hash));
    for (const auto& [hash, bytes] : as_they_come.blobs) names.push_back(store::blob_entry(hash));
    std::sort(names.begin(), names.end());
    std::vector<std::string> got;
    for (const auto& [name, object] : prepared->objects) got.push_back(name);
    EXPECT_EQ(got, names);

    std::size_t counted = 0;
    doc.for_each_counted_tile([&](const TileRef& t) {
      ++counted;
      auto it = writer.tile_hashes.find(t.identity());
      ASSERT_NE(it, writer.tile_hashes.end());
      EXPECT_EQ(it->second.second, store::hash_bytes(t.data()));
    });
    EXPECT_GT(counted, 4u);
    EXPECT_EQ(save_to_bytes(doc, {}), writer.write_zip(*prepared)->bytes);
  }
}

TEST(StoreRoundTrip, NonFiniteNumbersAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    void (*spoil)(Document&);
    std::string path;
  };
  const Case cases[] = {
      {"layer opacity", [](Document& d) { d.layers[2].opacity = std::nanf(""); },
       "document.layers[2].opacity"},
      {"resolution", [](Document& d) { d.resolution = std::numeric_limits<float>::infinity(); },
       "document.resolution_dpi"},
      {"channel opacity", [](Document& d) { d.channels[0].opacity = -std::numeric_limits<float>::infinity(); },
       "document.channels[0].opacity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc = every_kind(ColorMode::Rgb, SampleType::U8);
    c.spoil(doc);
    auto zip = save_to_bytes(doc, {});
    ASSERT_FALSE(zip.has_value());
    EXPECT_EQ(zip.error().kind(), FormatError::Kind::NonFinite);
    EXPECT_NE(zip.error().message().find(c.path), std::string::npos) << zip.error().message();
    TempDir dir;
    store_pkg::FaultFs counting;
    store::QveltWriter writer(counting);
    auto r = writer.save_dir(doc, dir.path / "doc.qvelt", {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), zip.error());
    EXPECT_EQ(counting.calls(), 0);
    EXPECT_FALSE(fs::exists(dir.path / "doc.qvelt"));
  }
}

// The entries of a ZIP package, in order.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> unpack(
    const std::vector<std::uint8_t>& bytes) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  auto reader = zip::ZipReader::create(bytes);
  for (const auto& e : reader->entries()) out.emplace_back(e.name, *reader->read(e, e.size));
  return out;
}

std::vector<std::uint8_t> pack(
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries) {
  zip::ZipWriter w;
  for (const auto& [name, data] : entries) EXPECT_TRUE(w.add(name, data).has_value());
  return *std::move(w).finish();
}

TEST(StoreRoundTrip, EditedFormatVersions) {
  const auto good = save_to_bytes(every_kind(ColorMode::Rgb, SampleType::U8), {});
  ASSERT_TRUE(good.has_value());
  const auto entries = unpack(*good);
  ASSERT_EQ(entries[0].first, "manifest.json");
  const std::string text(entries[0].second.begin(), entries[0].second.end());
  const std::string key = "\"format_version\": 1,";
  ASSERT_EQ(text.find(key), 4u);
  struct Case {
    std::string value;
    std::string message;
  };
  const Case cases[] = {
      {"2", "bundle written by a newer version (format 2, this build reads up to 1)"},
      {"0", "corrupt .qvelt bundle: format_version 0 is invalid"},
      {"1.0", "corrupt .qvelt bundle: manifest has no format_version"},
      {"-1", "corrupt .qvelt bundle: manifest has no format_version"},
      {"4294967296", "corrupt .qvelt bundle: format_version out of range"},
      {"null", "corrupt .qvelt bundle: manifest has no format_version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto edited = entries;
    std::string t = text;
    t.replace(4, key.size(), "\"format_version\": " + c.value + ",");
    edited[0].second.assign(t.begin(), t.end());
    auto r = load_from_bytes_with(pack(edited), {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// Damaged packages: truncated or bit-flipped archives, and manifests with flipped bits
// packed into a sound archive (so the manifest reader, not the ZIP checksum, meets them).
TEST(StoreRoundTrip, DamagedPackagesGiveErrorsNotCrashes) {
  const Document doc = every_kind(ColorMode::Grayscale, SampleType::U8, true);
  auto saved = save_to_bytes(doc, {});
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  const std::vector<std::uint8_t>& good = *saved;
  const auto entries = unpack(good);
  std::mt19937_64 rng(7);
  const std::size_t rounds = testing::scaled(10000, 200);
  std::size_t refused = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    std::vector<std::uint8_t> m;
    switch (i % 3) {
      case 0:
        m = good;
        m.resize(rng() % m.size());
        break;
      case 1:
        m = good;
        m[rng() % m.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 2: {
        auto edited = entries;
        auto& text = edited[0].second;
        for (int f = 0; f < 1 + static_cast<int>(rng() % 3); ++f)
          text[rng() % text.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        m = pack(edited);
        break;
      }
    }
    refused += !load_from_bytes_with(m, {}).has_value();
  }
  EXPECT_GT(refused, rounds / 2);
}

// A package in memory read in pieces, counting what the reader asks of it; the read that
// `fail_at` counts (from 1) fails.
class CountingArchive final : public zip::ArchiveFile {
 public:
  explicit CountingArchive(std::span<const std::uint8_t> bytes, std::uint64_t fail_at = 0)
      : bytes_(bytes), fail_at_(fail_at) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::expected<void, FormatError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    std::lock_guard lock(mu_);
    if (++reads == fail_at_) return std::unexpected(FormatError::Io("test read failure"));
    EXPECT_LE(offset + out.size(), bytes_.size());
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    total += out.size();
    largest = std::max<std::uint64_t>(largest, out.size());
    return {};
  }
  mutable std::uint64_t reads = 0, total = 0, largest = 0;

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t fail_at_;
  mutable std::mutex mu_;
};

// A document of four 600 x 400 painted layers: 24 tiles, none larger than a tenth of
// the package.
Document four_layers() {
  Document d = Document::create("pieces", 600, 400, ColorMode::Rgb, SampleType::U8);
  for (std::uint32_t i = 0; i < 4; ++i)
    d.layers.push_back(Layer::create("L" + std::to_string(i),
                                     LayerContent(store_doc::painted(PixelFormat{ColorMode::Rgb, SampleType::U8, true},
                                                                     Rect{0, 0, 600, 400}, 11 + i))));
  return d;
}

// A package file is read in pieces: the end record, the central directory, each local
// header, then each object once when the loader asks for it; no read is larger than the
// largest of those, so the package is never held whole, and the document is the one the
// whole-bytes load makes of it. A failing read at any point is an error, not a crash.
TEST(StoreRoundTrip, APackageIsReadInPiecesNeverWhole) {
  const Document doc = four_layers();
  auto zip = save_to_bytes(doc, {});
  ASSERT_TRUE(zip.has_value()) << zip.error().message();
  auto whole = load_from_bytes_with(*zip, {});
  ASSERT_TRUE(whole.has_value()) << whole.error().message();
  // What one read may be at most: an entry's data, the end record's search window, the
  // central directory.
  auto listing = zip::ZipReader::create(*zip);
  ASSERT_TRUE(listing.has_value());
  std::uint64_t largest_entry = 0, data = 0;
  for (const zip::Entry& e : listing->entries()) {
    largest_entry = std::max(largest_entry, e.compressed_size);
    data += e.compressed_size;
  }
  ASSERT_LT(largest_entry * 10, zip->size()) << "the fixture's objects are small beside the package";
  const std::uint64_t entries = listing->entries().size();
  const std::uint64_t tail = std::min<std::uint64_t>(zip->size(), 22 + 65535);
  const std::uint64_t directory = zip->size() - listing->entries().back().data_offset -
                                  listing->entries().back().compressed_size;

  CountingArchive pieces(*zip);
  auto loaded = store::load_archive_with(pieces, {});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(store_doc::difference_apart_from_ids(*whole, *loaded), "");
  EXPECT_LE(pieces.largest, std::max({largest_entry, tail, directory}));
  EXPECT_LT(pieces.largest * 10, zip->size());
  // Each object once, each local header once, the end and the directory once.
  EXPECT_LE(pieces.total, data + 30 * entries + tail + directory);
  EXPECT_GE(pieces.total, data);

  // The same through a file on disk.
  TempDir dir;
  const fs::path file = dir.path / "pieces.qvelt";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(zip->data()),
                                               static_cast<std::streamsize>(zip->size()));
  auto from_file = load_path_with(file, {});
  ASSERT_TRUE(from_file.has_value()) << from_file.error().message();
  EXPECT_EQ(store_doc::difference_apart_from_ids(*whole, *from_file), "");

  for (std::uint64_t fail_at = 1; fail_at <= pieces.reads; fail_at += std::max<std::uint64_t>(1, pieces.reads / 7)) {
    CountingArchive failing(*zip, fail_at);
    auto r = store::load_archive_with(failing, {});
    ASSERT_FALSE(r.has_value()) << "read " << fail_at;
    EXPECT_NE(r.error().message().find("test read failure"), std::string::npos) << r.error().message();
  }
}

// A package file that becomes shorter after it was opened gives an error naming it.
TEST(StoreRoundTrip, APackageFileCutWhileOpenIsAnError) {
  auto zip = save_to_bytes(four_layers(), {});
  ASSERT_TRUE(zip.has_value()) << zip.error().message();
  TempDir dir;
  const fs::path file = dir.path / "cut.qvelt";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(zip->data()),
                                               static_cast<std::streamsize>(zip->size()));
  auto archive = store::FileArchive::open(file);
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  fs::resize_file(file, zip->size() / 2);
  auto r = store::load_archive_with(*archive, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("cut.qvelt"), std::string::npos) << r.error().message();
}

}  // namespace store_roundtrip_test
}  // namespace brevanto
