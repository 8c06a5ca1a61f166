// The two package writers over packages made by hand: entry order and content of the ZIP
// form, the folder form's incremental update (what a repeated save writes, reads back and
// deletes), a failure at every file-system call of a save, the writer's lock, and
// symbolic links inside a bundle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <expected>
#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "format/store/objects.hpp"
#include "format/store/reader.hpp"
#include "format/store/writer.hpp"
#include "format/zip/zip.hpp"
#include "format/tests/store_package_util.hpp"

namespace brevanto {
namespace store_bundle_test {

namespace fs = std::filesystem;
using store_pkg::Contents;
using store_pkg::FaultFs;
using store_pkg::package_of;
using store_pkg::stamp;
using store_pkg::tile_bytes;
using store_test::TempDir;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Two tiles sharing content, a third, and two payloads (one empty). Each revision is made
// once and read by every case: the failure tests save and compare them for every failed
// call, and their tiles' patterns took a fifth of such a test at -O0.
const Contents& first_revision() {
  static const Contents c{1, {tile_bytes(1), tile_bytes(2), tile_bytes(1), tile_bytes(0)},
                          {bytes_of("icc profile"), {}}};
  return c;
}
// One tile replaced, one dropped, a payload added.
const Contents& second_revision() {
  static const Contents c{2, {tile_bytes(1), tile_bytes(7), tile_bytes(0)},
                          {bytes_of("icc profile"), {}, bytes_of("exif")}};
  return c;
}

std::set<std::string> files_under(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) out.insert(fs::relative(e.path(), dir).string());
  return out;
}

SaveOptions with_previews() {
  SaveOptions o;
  o.thumbnail = PreviewImage{1, 1, bytes_of("thumb-png")};
  o.composite = PreviewImage{1, 1, bytes_of("composite-png")};
  return o;
}

TEST(StoreBundle, ZipFormOrderStoredEntriesAndReuse) {
  const Contents c = first_revision();
  store::QveltWriter writer;
  const store::Prepared p = package_of(c, &writer.tile_hashes, with_previews());
  auto saved = writer.write_zip(p);
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  EXPECT_EQ(saved->stats.tiles, 3u);
  EXPECT_EQ(saved->stats.tiles_written, 3u);
  EXPECT_EQ(saved->stats.blobs_written, 2u);
  EXPECT_EQ(saved->stats.tiles_reused, 0u);

  auto reader = zip::ZipReader::create(saved->bytes);
  ASSERT_TRUE(reader.has_value());
  std::vector<std::string> names;
  for (const auto& e : reader->entries()) {
    names.push_back(e.name);
    EXPECT_EQ(e.method, 0) << e.name;
  }
  std::vector<std::string> want = {"manifest.json", "thumb.png", "composite/preview.png"};
  for (const auto& [name, object] : p.objects) want.push_back(name);
  EXPECT_EQ(names, want);
  EXPECT_TRUE(std::is_sorted(want.begin() + 3, want.end()));
  EXPECT_LT(want[3].substr(0, 6), want.back().substr(0, 6));  // blobs before tiles
  auto loaded = store_pkg::load_zip_contents(saved->bytes);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(*loaded, c);

  // Every object decodes with zstd to content whose b3sum is its name.
  if (store_pkg::have_oracles()) {
    TempDir dir;
    for (const auto& e : reader->entries()) {
      if (e.name.find('/') == std::string::npos || e.name.rfind("composite/", 0) == 0) continue;
      auto stored = reader->read(e, e.size);
      ASSERT_TRUE(stored.has_value());
      store_test::put_file(dir.path / "o.zst", *stored);
      const std::string hash = e.name.substr(6, 64);
      EXPECT_EQ(store_pkg::zstd_b3sum(dir.path / "o.zst", dir.path), hash) << e.name;
    }
  }

  // The same writer again: nothing compressed, tiles counted as reused, same bytes.
  auto again = writer.write_zip(package_of(c, &writer.tile_hashes, with_previews()));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->stats.tiles_written + again->stats.blobs_written, 0u);
  EXPECT_EQ(again->stats.tiles_reused, 3u);
  EXPECT_EQ(again->bytes, saved->bytes);
}

// Many objects, hashed, compressed and checksummed on the pool: the archive is, to the
// bit, the one made by adding the manifest, the previews and each object's frame one
// after another.
TEST(StoreBundle, ZipSaveIsItsEntriesAddedOneByOne) {
  Contents many{4, {}, {bytes_of("icc profile"), {}}};
  for (std::uint32_t i = 0; i < 40; ++i) many.tiles.push_back(tile_bytes(i % 37));
  const store::Prepared p = package_of(many, nullptr, with_previews());
  auto saved = store::QveltWriter().write_zip(p);
  ASSERT_TRUE(saved.has_value()) << saved.error().message();

  zip::ZipWriter one_by_one;
  ASSERT_TRUE(one_by_one.add("manifest.json", bytes_of(p.manifest)).has_value());
  for (const auto& [name, png] : p.previews) ASSERT_TRUE(one_by_one.add(name, png).has_value());
  for (const auto& [name, object] : p.objects)
    ASSERT_TRUE(one_by_one.add(name, store::compress(object.raw())).has_value());
  auto want = std::move(one_by_one).finish();
  ASSERT_TRUE(want.has_value());
  EXPECT_EQ(saved->bytes, *want);
  EXPECT_EQ(store_pkg::load_zip_contents(saved->bytes), many);
}

// The ZIP form holds at most 65,535 entries: the manifest and 65,534 objects are written;
// one object more is refused, and the writer keeps the objects of its last good save.
TEST(StoreBundle, ZipEntryLimit) {
  Contents c;
  for (std::uint32_t i = 0; i < 65534; ++i)
    c.blobs.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
  store::QveltWriter w;
  auto fits = w.write_zip(package_of(c));
  ASSERT_TRUE(fits.has_value()) << fits.error().message();
  EXPECT_EQ(zip::ZipReader::create(fits->bytes)->entries().size(), 65535u);
  const auto kept = w.compressed;
  c.blobs.push_back({0xff, 0xff, 0xff});
  auto over = w.write_zip(package_of(c));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(),
            "unsupported .qvelt feature: more than 65535 zip entries (ZIP64 not supported)");
  EXPECT_EQ(w.compressed, kept);
}

TEST(StoreBundle, FolderSavesWriteOnlyWhatChanged) {
  TempDir dir;
  const fs::path folder = dir.path / "doc.qvelt";
  store::QveltWriter writer;
  auto first = writer.write_dir(package_of(first_revision(), &writer.tile_hashes, with_previews()),
                                folder);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(first->tiles_written, 3u);
  EXPECT_EQ(first->blobs_written, 2u);
  EXPECT_EQ(first->removed, 0u);
  for (const char* sub : {"tiles", "blobs", "composite"}) EXPECT_TRUE(fs::is_directory(folder / sub));
  EXPECT_EQ(store_pkg::load_dir_contents(folder), first_revision());
  if (store_pkg::have_oracles()) {
    for (const std::string& f : files_under(folder)) {
      if (f.ends_with(".zst")) {
        EXPECT_EQ(store_pkg::zstd_b3sum(folder / f, dir.path), f.substr(6, 64)) << f;
      }
    }
  }

  std::map<std::string, store_pkg::FileStamp> before;
  for (const std::string& f : files_under(folder)) before[f] = *stamp(folder / f);

  // Unchanged: no object written, renamed or removed; one object read back at most.
  FaultFs counting;
  store::QveltWriter& w = writer;
  store::QveltWriter observed(counting);
  observed.verification = w.verification;
  observed.tile_hashes = w.tile_hashes;
  auto second =
      observed.write_dir(package_of(first_revision(), &observed.tile_hashes, with_previews()), folder);
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(second->tiles_written + second->blobs_written + second->removed, 0u);
  EXPECT_EQ(second->tiles_reused, 3u);
  // The previews and the manifest are replaced, nothing else.
  EXPECT_EQ(counting.count("renameat"), 3);
  for (const auto& [f, s] : before) {
    if (f.ends_with(".zst")) {
      EXPECT_EQ(stamp(folder / f), s) << f;
    }
  }

  // The same folder named with a trailing separator keeps the writer's cache.
  const std::uint64_t generation = observed.verification->generation;
  ASSERT_TRUE(observed
                  .write_dir(package_of(first_revision(), &observed.tile_hashes, with_previews()),
                             folder.string() + "/")
                  .has_value());
  EXPECT_EQ(observed.verification->generation, generation + 1);

  // Changed: only the new objects are written; the ones only the old manifest named go;
  // a file that is no object stays; previews the save lacks are deleted.
  store_test::put_file(folder / "tiles" / "notes.txt", bytes_of("keep me"));
  const fs::path stray = folder / "tiles" / (std::string(64, 'e') + ".zst");
  store_test::put_file(stray, bytes_of("junk"));
  auto third = observed.write_dir(package_of(second_revision(), &observed.tile_hashes), folder);
  ASSERT_TRUE(third.has_value()) << third.error().message();
  EXPECT_EQ(third->tiles_written, 1u);
  EXPECT_EQ(third->blobs_written, 1u);
  EXPECT_EQ(third->tiles_reused, 2u);
  EXPECT_EQ(third->removed, 2u);  // the dropped tile and the stray object
  EXPECT_FALSE(fs::exists(stray));
  EXPECT_TRUE(fs::exists(folder / "tiles" / "notes.txt"));
  EXPECT_FALSE(fs::exists(folder / "thumb.png"));
  EXPECT_FALSE(fs::exists(folder / "composite" / "preview.png"));
  EXPECT_TRUE(fs::is_directory(folder / "composite"));
  EXPECT_EQ(store_pkg::load_dir_contents(folder), second_revision());
  const std::string kept = "tiles/" + store::hash_bytes(tile_bytes(1)) + ".zst";
  EXPECT_EQ(stamp(folder / kept), before.at(kept));
}

TEST(StoreBundle, DamagedAndForeignObjectsAreRewritten) {
  TempDir dir;
  const fs::path folder = dir.path / "doc.qvelt";
  const Contents c = first_revision();
  {
    store::QveltWriter w;
    ASSERT_TRUE(w.write_dir(package_of(c), folder).has_value());
  }
  const std::string t1 = "tiles/" + store::hash_bytes(tile_bytes(1)) + ".zst";
  const std::string t2 = "tiles/" + store::hash_bytes(tile_bytes(2)) + ".zst";
  const std::string b1 = "blobs/" + store::hash_bytes(bytes_of("icc profile")) + ".zst";
  auto t1_bytes = *store_test::get_file(folder / t1);
  t1_bytes.resize(t1_bytes.size() / 2);
  store_test::put_file(folder / t1, t1_bytes);                                 // truncated
  store_test::put_file(folder / t2, store::compress(tile_bytes(3)));          // other content
  store_test::put_file(folder / b1, std::vector<std::uint8_t>(100000, 0x55));  // oversized

  // A new writer reads every existing object back and rewrites exactly the bad ones.
  store::QveltWriter fresh;
  auto r = fresh.write_dir(package_of(c), folder);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->tiles_written, 2u);
  EXPECT_EQ(r->blobs_written, 1u);
  EXPECT_EQ(r->tiles_reused, 1u);
  EXPECT_EQ(store_pkg::load_dir_contents(folder), c);

  // An object changed after the writer verified it has a new signature and is read back.
  fresh.recheck_budget = 1;
  const auto good_t2 = *store_test::get_file(folder / t2);
  store_test::put_file(folder / t2, std::vector<std::uint8_t>(good_t2.size(), 0));
  auto caught = fresh.write_dir(package_of(c), folder);
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(caught->tiles_written, 1u);
  EXPECT_EQ(store_test::get_file(folder / t2), good_t2);

  // Damage that keeps the signature is found by the rolling re-check: with a budget of one
  // file, each save re-reads the object verified longest ago, so five saves reach all five.
  std::set<std::string> rechecked;
  for (int save = 0; save < 5; ++save) {
    const auto chosen = fresh.rolling_recheck(package_of(c));
    ASSERT_EQ(chosen.size(), 1u);
    rechecked.insert(*chosen.begin());
    ASSERT_TRUE(fresh.write_dir(package_of(c), folder).has_value());
  }
  EXPECT_EQ(rechecked.size(), 5u);
}

TEST(StoreBundle, RecheckBudgetTakesAtLeastOneFile) {
  store::QveltWriter w;
  const store::Prepared p = package_of(first_revision());
  w.verification = store::DirectoryVerificationCache{};
  std::uint64_t gen = 10;
  for (const auto& [name, object] : p.objects) {
    store::Verified v;
    v.last_verified = gen--;
    v.signature.size = name.starts_with("tiles/") ? (20u << 20) : 10;
    w.verification->verified[name] = v;
  }
  w.verification->verified["tiles/not-in-this-save.zst"] = store::Verified{0, {}};
  // Oldest first: the 20 MiB tile with the lowest generation is taken although it alone
  // passes the budget; nothing is added after it.
  const auto chosen = w.rolling_recheck(p);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_TRUE(chosen.begin()->starts_with("tiles/"));
  EXPECT_EQ(w.verification->verified.at(*chosen.begin()).last_verified, 6u);
  // Small files are taken while the total stays within the budget.
  for (auto& [name, v] : w.verification->verified) v.signature.size = 1;
  EXPECT_EQ(w.rolling_recheck(p).size(), p.objects.size());
  w.recheck_budget = 0;
  EXPECT_TRUE(w.rolling_recheck(p).empty());
}

// A failure at each file-system call of a folder save in turn: the bundle afterwards holds
// the old or the new revision, whole, and the next save with the same writer completes it.
TEST(StoreBundle, FolderSaveFailingAtEveryCallKeepsALoadableRevision) {
  for (const bool fresh_writer : {false, true}) {
    SCOPED_TRACE(fresh_writer ? "new writer" : "kept writer");
    for (long k = 0;; ++k) {
      // At a smaller scale every few calls are failed, starting at a different one for
      // each writer, so that both runs together still reach many of them.
      if (!testing::keep_case(static_cast<std::size_t>(k), fresh_writer ? 1 : 0)) continue;
      SCOPED_TRACE(k);
      TempDir dir;
      const fs::path folder = dir.path / "doc.qvelt";
      store::QveltWriter first;
      ASSERT_TRUE(first.write_dir(package_of(first_revision(), nullptr, with_previews()), folder)
                      .has_value());
      FaultFs faults(k, k % 2 ? ENOSPC : EIO);
      store::QveltWriter w(faults);
      if (!fresh_writer) w.verification = first.verification;
      auto r = w.write_dir(package_of(second_revision()), folder);
      auto loaded = store_pkg::load_dir_contents(folder);
      ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
      if (!faults.failed()) {
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(*loaded, second_revision());
        break;
      }
      if (r) {
        // A failure the save may ignore (an old preview's deletion, a close).
        EXPECT_EQ(*loaded, second_revision());
      } else {
        EXPECT_EQ(r.error().kind(), FormatError::Kind::Io);
        EXPECT_TRUE(*loaded == first_revision() || *loaded == second_revision());
      }
      store::QveltWriter again;
      ASSERT_TRUE(again.write_dir(package_of(second_revision()), folder).has_value());
      EXPECT_EQ(store_pkg::load_dir_contents(folder), second_revision());
      ASSERT_LT(k, 2000) << "the save never completes";
    }
  }
}

// The object files (tiles and blobs) of a bundle folder.
std::set<std::string> object_files(const fs::path& folder) {
  std::set<std::string> out;
  for (const std::string& f : files_under(folder))
    if (f.starts_with("tiles/") || f.starts_with("blobs/")) out.insert(f);
  return out;
}

// A save failing at each call in turn, with the disk full or another error: while the old
// manifest stays, the object files are the old ones and nothing more, so a failed save
// gives back the room it took (its new objects, which the old manifest does not name, go).
// An object the old manifest names whose file was missing is repaired by the save and
// stays once written.
TEST(StoreBundle, AFailedFolderSaveRemovesTheObjectsItCreated) {
  const store::Prepared old_package = package_of(first_revision(), nullptr, with_previews());
  const store::Prepared new_package = package_of(second_revision());
  std::string shared;  // an object of both revisions
  for (const auto& [name, object] : old_package.objects)
    if (new_package.objects.contains(name)) shared = name;
  ASSERT_FALSE(shared.empty());
  for (long k = 0;; ++k) {
    if (!testing::keep_case(static_cast<std::size_t>(k), 0)) continue;
    SCOPED_TRACE(k);
    TempDir dir;
    const fs::path folder = dir.path / "doc.qvelt";
    store::QveltWriter first;
    ASSERT_TRUE(first.write_dir(old_package, folder).has_value());
    const std::set<std::string> old_objects = object_files(folder);
    ASSERT_TRUE(fs::remove(folder / shared));
    FaultFs faults(k, k % 2 ? ENOSPC : EIO);
    store::QveltWriter w(faults);
    auto r = w.write_dir(new_package, folder);
    if (!faults.failed()) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      break;
    }
    const std::set<std::string> after = object_files(folder);
    if (!r && store_test::get_file(folder / "manifest.json") ==
                  std::vector<std::uint8_t>(old_package.manifest.begin(),
                                            old_package.manifest.end())) {
      std::set<std::string> want = old_objects;
      if (!after.contains(shared)) want.erase(shared);
      EXPECT_EQ(after, want);
    } else {
      // The new manifest is in place (a failure after its rename, or one the save may
      // ignore): its objects stay and the new revision loads.
      EXPECT_EQ(store_pkg::load_dir_contents(folder), second_revision());
    }
    ASSERT_LT(k, 2000) << "the save never completes";
  }
}

// The real file system, one call at a time, with a log of the calls: the operation and the
// name it was given; for a call on a descriptor, the name it was opened by ("" if it was
// not opened through this layer).
class RecordingFs final : public AtomicFs {
 public:
  struct Call {
    std::string op;
    std::string name;
  };
  int openat(int d, const char* p, int f, mode_t m) const override {
    log((f & O_CREAT) != 0 ? "create" : "open", p);
    const int fd = real_.openat(d, p, f, m);
    if (fd >= 0) opened()[fd] = p;
    return fd;
  }
  ssize_t write(int fd, const void* data, std::size_t n) const override {
    log("write", name_of(fd));
    return real_.write(fd, data, n);
  }
  int fsync(int fd) const override {
    log("fsync", name_of(fd));
    return real_.fsync(fd);
  }
  int fchown(int fd, uid_t o, gid_t g) const override { return real_.fchown(fd, o, g); }
  int fchmod(int fd, mode_t m) const override { return real_.fchmod(fd, m); }
  int fstatat(int d, const char* p, struct stat* out, int f) const override {
    return real_.fstatat(d, p, out, f);
  }
  int mkdirat(int d, const char* p, mode_t m) const override { return real_.mkdirat(d, p, m); }
  int renameat(int fd, const char* f, int td, const char* t) const override {
    log("rename", t);
    return real_.renameat(fd, f, td, t);
  }
  int unlinkat(int d, const char* p, int f) const override {
    log("unlink", p);
    return real_.unlinkat(d, p, f);
  }
  int close(int fd) const override {
    opened().erase(fd);
    return real_.close(fd);
  }

  std::vector<Call> calls;

 private:
  std::map<int, std::string>& opened() const {
    return const_cast<std::map<int, std::string>&>(opened_);
  }
  std::string name_of(int fd) const {
    auto it = opened_.find(fd);
    return it == opened_.end() ? "" : it->second;
  }
  void log(const char* op, std::string name) const {
    const_cast<std::vector<Call>&>(calls).push_back({op, std::move(name)});
  }
  RealFs real_;
  std::map<int, std::string> opened_;
};

// A first folder save of many objects: every object's temporary file is written, then
// flushed through an fsync of its own, and only when all of them are flushed is any
// renamed into place; the tiles and blobs folders, the manifest and the bundle's folder
// get their flushes after that, and nothing else is flushed. The files hold the very
// frames that compress makes, and the folder loads back.
TEST(StoreBundle, FolderSaveFlushesEachObjectOnItsOwnBeforeAnyIsRenamed) {
  Contents many{5, {}, {bytes_of("icc profile"), bytes_of("exif")}};
  for (std::uint32_t i = 0; i < 12; ++i) many.tiles.push_back(tile_bytes(i + 1));
  const store::Prepared p = package_of(many);
  TempDir dir;
  const fs::path folder = dir.path / "doc.qvelt";
  RecordingFs recording;
  auto r = store::QveltWriter(recording).write_dir(p, folder);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->tiles_written + r->blobs_written, p.objects.size());

  const auto& calls = recording.calls;
  auto count = [&](const std::string& op, const std::string& name) {
    return std::count_if(calls.begin(), calls.end(),
                         [&](const auto& c) { return c.op == op && c.name == name; });
  };
  std::size_t last_object_flush = 0, first_object_rename = calls.size(), last_object_rename = 0;
  for (const auto& [name, object] : p.objects) {
    SCOPED_TRACE(name);
    const std::string file = name.substr(name.find('/') + 1);
    // A temporary file's name holds the first 64 characters of its target's: the hash.
    const std::string prefix = "." + file.substr(0, 64) + ".";
    std::string temp;
    std::size_t created = calls.size(), last_write = calls.size(), flushed = calls.size(),
                renamed = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const auto& c = calls[i];
      if (c.op == "create" && c.name.starts_with(prefix)) {
        created = i;
        temp = c.name;
      }
      if (!temp.empty() && c.name == temp && c.op == "write") last_write = i;
      if (!temp.empty() && c.name == temp && c.op == "fsync") flushed = i;
      if (c.op == "rename" && c.name == file) renamed = i;
    }
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(count("fsync", temp), 1);
    EXPECT_EQ(count("rename", file), 1);
    EXPECT_EQ(count("fsync", file), 0);
    EXPECT_LT(created, last_write);
    EXPECT_LT(last_write, flushed);
    EXPECT_LT(flushed, renamed);
    ASSERT_LT(renamed, calls.size());
    last_object_flush = std::max(last_object_flush, flushed);
    first_object_rename = std::min(first_object_rename, renamed);
    last_object_rename = std::max(last_object_rename, renamed);
    EXPECT_EQ(store_test::get_file(folder / name), store::compress(object.raw()));
  }
  EXPECT_LT(last_object_flush, first_object_rename);
  // After the objects: the tiles and blobs folders, then the manifest file and its folder.
  std::vector<std::size_t> later;
  for (std::size_t i = last_object_rename; i < calls.size(); ++i)
    if (calls[i].op == "fsync") later.push_back(i);
  ASSERT_EQ(later.size(), 4u);
  EXPECT_EQ(calls[later[0]].name, "tiles");
  EXPECT_EQ(calls[later[1]].name, "blobs");
  EXPECT_TRUE(calls[later[2]].name.starts_with(".manifest.json.")) << calls[later[2]].name;
  EXPECT_EQ(count("rename", "manifest.json"), 1);
  const auto manifest_rename = std::find_if(calls.begin(), calls.end(), [](const auto& c) {
    return c.op == "rename" && c.name == "manifest.json";
  }) - calls.begin();
  EXPECT_GT(manifest_rename, static_cast<std::ptrdiff_t>(later[2]));
  EXPECT_LT(manifest_rename, static_cast<std::ptrdiff_t>(later[3]));
  EXPECT_EQ(later[3], calls.size() - 1);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.op == "fsync"; }),
            static_cast<std::ptrdiff_t>(p.objects.size() + 4));
  EXPECT_EQ(store_pkg::load_dir_contents(folder), many);
}

// The real file system, safe for several threads, refusing to create the temporary file
// of any object whose name holds one of `refused`, as a full disk would.
class RefuseObjectsFs final : public AtomicFs {
 public:
  explicit RefuseObjectsFs(std::vector<std::string> refused) : refused_(std::move(refused)) {}
  int openat(int d, const char* p, int f, mode_t m) const override {
    if ((f & O_CREAT) != 0)
      for (const std::string& r : refused_)
        if (std::string_view(p).find(r) != std::string_view::npos) {
          errno = ENOSPC;
          return -1;
        }
    return real_.openat(d, p, f, m);
  }
  ssize_t write(int fd, const void* data, std::size_t n) const override { return real_.write(fd, data, n); }
  int fsync(int fd) const override { return real_.fsync(fd); }
  int fchown(int fd, uid_t o, gid_t g) const override { return real_.fchown(fd, o, g); }
  int fchmod(int fd, mode_t m) const override { return real_.fchmod(fd, m); }
  int fstatat(int d, const char* p, struct stat* out, int f) const override {
    return real_.fstatat(d, p, out, f);
  }
  int mkdirat(int d, const char* p, mode_t m) const override { return real_.mkdirat(d, p, m); }
  int renameat(int fd, const char* f, int td, const char* t) const override {
    return real_.renameat(fd, f, td, t);
  }
  int unlinkat(int d, const char* p, int f) const override { return real_.unlinkat(d, p, f); }
  int close(int fd) const override { return real_.close(fd); }
  bool concurrent() const override { return true; }

 private:
  std::vector<std::string> refused_;
  RealFs real_;
};

// Objects written in parallel: a failure is the one of the first failing object in name
// order, as one after another, and the objects the save made go again.
TEST(StoreBundle, AParallelFolderSaveFailingReportsTheFirstObjectAndGivesBackItsRoom) {
  TempDir dir;
  const fs::path folder = dir.path / "doc.qvelt";
  const store::Prepared old_package = package_of(first_revision());
  ASSERT_TRUE(store::QveltWriter().write_dir(old_package, folder).has_value());
  const std::set<std::string> old_objects = object_files(folder);
  Contents many{3, {}, {bytes_of("icc profile")}};
  for (std::uint32_t i = 0; i < 40; ++i) many.tiles.push_back(tile_bytes(100 + i));
  const store::Prepared package = package_of(many);
  std::vector<std::string> names;
  for (const auto& [name, object] : package.objects)
    if (!old_package.objects.contains(name)) names.push_back(name);
  ASSERT_GE(names.size(), 30u);
  const std::string first = names[4], later = names[29];
  auto hash_of = [](const std::string& name) { return name.substr(6, 64); };

  RefuseObjectsFs refusing({hash_of(later), hash_of(first)});
  store::QveltWriter w(refusing);
  auto r = w.write_dir(package, folder);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find(first), std::string::npos) << r.error().message();
  EXPECT_EQ(r.error().message().find(later), std::string::npos) << r.error().message();
  EXPECT_EQ(object_files(folder), old_objects);
  EXPECT_EQ(store_pkg::load_dir_contents(folder), first_revision());

  ASSERT_TRUE(store::QveltWriter().write_dir(package, folder).has_value());
  EXPECT_EQ(store_pkg::load_dir_contents(folder), many);
}

// Temporary files that killed saves left in a bundle (beside the manifest, among the
// objects and the previews) go with the next save, but only those of ended processes:
// this process's own, a running process's, a link (and what it names), a folder and names
// of other forms stay.
TEST(StoreBundle, AFolderSaveRemovesTemporaryFilesOfEndedProcesses) {
  const pid_t ended = store_test::ended_pid();
  ASSERT_GT(ended, 0);
  ASSERT_FALSE(process_running(ended));
  const std::string dead = std::to_string(ended), live = std::to_string(::getppid()),
                    self = std::to_string(::getpid());

  TempDir dir;
  const fs::path folder = dir.path / "doc.qvelt";
  store::QveltWriter writer;
  ASSERT_TRUE(writer.write_dir(package_of(first_revision()), folder).has_value());
  const std::set<std::string> saved = files_under(folder);
  const std::vector<std::uint8_t> outside_bytes = bytes_of("not the store's");
  store_test::put_file(dir.path / "outside", outside_bytes);

  const std::string hash(64, 'a');
  const std::vector<std::string> gone = {
      ".manifest.json." + dead + "-0.qvsave.tmp",
      "tiles/." + hash + ".zst." + dead + "-17.qvsave.tmp",
      "blobs/." + hash + ".zst." + dead + "-3.qvsave.tmp",
      "composite/.preview.png." + dead + "-9.qvsave.tmp",
      ".thumb.png." + dead + "-2.qvsave.tmp",
  };
  const std::vector<std::string> kept = {
      ".manifest.json." + live + "-0.qvsave.tmp",
      "tiles/." + hash + ".zst." + self + "-4.qvsave.tmp",
      "tiles/." + hash + ".zst." + dead + ".qvsave.tmp",
      "tiles/." + hash + ".zst." + dead + "-x.qvsave.tmp",
      "tiles/" + hash + ".zst." + dead + "-1.qvsave.tmp",
      "blobs/.x." + dead + "-1.qvsave.tmp.keep",
      ".manifest.json.0-1.qvsave.tmp",
  };
  for (const auto& f : gone) store_test::put_file(folder / f, bytes_of("partial"));
  for (const auto& f : kept) store_test::put_file(folder / f, bytes_of("partial"));
  const std::string link = "tiles/.link.zst." + dead + "-5.qvsave.tmp";
  fs::create_symlink(dir.path / "outside", folder / link);
  const std::string sub = "blobs/.sub." + dead + "-6.qvsave.tmp";
  fs::create_directories(folder / sub);

  ASSERT_TRUE(writer.write_dir(package_of(first_revision()), folder).has_value());
  std::set<std::string> want = saved;
  want.insert(kept.begin(), kept.end());
  // The files there, links as themselves (not as what they name).
  std::set<std::string> there;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (!e.is_directory() || e.is_symlink())
      there.insert(e.path().lexically_relative(folder).string());
  EXPECT_TRUE(there.erase(link)) << link;
  EXPECT_TRUE(fs::is_symlink(folder / link));
  EXPECT_EQ(there, want);
  EXPECT_TRUE(fs::is_directory(folder / sub));
  EXPECT_EQ(store_test::get_file(dir.path / "outside"), outside_bytes);
  EXPECT_EQ(store_pkg::load_dir_contents(folder), first_revision());
}

// The ZIP form goes to disk in one atomic write: a failure at any call leaves the old file.
TEST(StoreBundle, ZipFileWriteFailingAtEveryCallKeepsALoadableRevision) {
  TempDir dir;
  const fs::path file = dir.path / "doc.qvelt";
  store::QveltWriter w;
  auto old_zip = w.write_zip(package_of(first_revision()));
  auto new_zip = w.write_zip(package_of(second_revision()));
  ASSERT_TRUE(old_zip && new_zip);
  ASSERT_TRUE(atomic_write_with(RealFs{}, 0, 0, file, old_zip->bytes).has_value());
  for (long k = 0;; ++k) {
    SCOPED_TRACE(k);
    FaultFs faults(k);
    auto r = atomic_write_with(faults, 0, 0, file, new_zip->bytes);
    auto bytes = read_file_with(file, kReadChunk);
    ASSERT_TRUE(bytes.has_value());
    auto loaded = store_pkg::load_zip_contents(*bytes);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    if (!faults.failed()) {
      EXPECT_EQ(*loaded, second_revision());
      break;
    }
    EXPECT_TRUE(*loaded == first_revision() || *loaded == second_revision());
    if (!r && *loaded == second_revision()) {  // only a failed flush after the rename
      EXPECT_NE(r.error().message().find("could not be flushed"), std::string::npos);
    }
    ASSERT_TRUE(atomic_write_with(RealFs{}, 0, 0, file, old_zip->bytes).has_value());
    ASSERT_LT(k, 100);
  }
}

TEST(StoreBundle, ASecondWriterIsRefusedWhileTheFolderIsLocked) {
  TempDir dir;
  const fs::path folder = dir.path / "doc.qvelt";
  store::QveltWriter owner;
  ASSERT_TRUE(owner.write_dir(package_of(first_revision()), folder).has_value());
  const auto files = files_under(folder);

  // Another writer holds the lock (its own open file description, as another process or
  // another writer of this one would).
  const fs::path lock = folder / std::string(store::kLockFile);
  const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  store::QveltWriter second;
  auto r = second.write_dir(package_of(second_revision()), folder);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), FormatError::Kind::Io);
  EXPECT_EQ(r.error().io()->kind(), IoKind::WouldBlock);
  EXPECT_EQ(r.error().message(), "I/O: " + folder.string() +
                                     " is being saved by another writer (the lock file " +
                                     lock.string() + " is held)");
  EXPECT_EQ(files_under(folder), files);  // nothing written, nothing deleted
  EXPECT_EQ(store_pkg::load_dir_contents(folder), first_revision());

  ::close(fd);
  ASSERT_TRUE(second.write_dir(package_of(second_revision()), folder).has_value());
  EXPECT_EQ(store_pkg::load_dir_contents(folder), second_revision());
}

TEST(StoreBundle, SymbolicLinksInsideABundle) {
  TempDir dir;
  const fs::path folder = dir.path / "doc.qvelt";
  const fs::path outside = dir.path / "outside";
  fs::create_directories(outside);
  const Contents c = first_revision();
  ASSERT_TRUE(store::QveltWriter().write_dir(package_of(c), folder).has_value());
  const std::string t1 = "tiles/" + store::hash_bytes(tile_bytes(1)) + ".zst";

  // Reading: an object that is a link, even to its own correct content, is refused.
  fs::rename(folder / t1, outside / "t1.zst");
  fs::create_symlink(outside / "t1.zst", folder / t1);
  auto refused = store_pkg::load_dir_contents(folder);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "corrupt .qvelt bundle: `" + t1 +
                "` is a symbolic link, and links inside a bundle are not followed");

  // Writing: the link is replaced by the object itself; what it named is not touched.
  store_test::put_file(outside / "t1.zst", bytes_of("precious"));
  const fs::path stale_link = folder / "blobs" / (std::string(64, 'b') + ".zst");
  store_test::put_file(outside / "other", bytes_of("also precious"));
  fs::create_symlink(outside / "other", stale_link);
  auto saved = store::QveltWriter().write_dir(package_of(c), folder);
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  EXPECT_FALSE(fs::is_symlink(folder / t1));
  EXPECT_FALSE(fs::exists(fs::symlink_status(stale_link)));
  EXPECT_EQ(store_test::get_file(outside / "t1.zst"), bytes_of("precious"));
  EXPECT_EQ(store_test::get_file(outside / "other"), bytes_of("also precious"));
  EXPECT_EQ(store_pkg::load_dir_contents(folder), c);

  // A subfolder that is a link is refused by both sides, and the folder it names keeps
  // its files (a save would otherwise delete them as stale objects).
  fs::rename(folder / "blobs", outside / "blobs");
  fs::create_symlink(outside / "blobs", folder / "blobs");
  const auto outside_files = files_under(outside / "blobs");
  auto load = store_pkg::load_dir_contents(folder);
  ASSERT_FALSE(load.has_value());
  EXPECT_NE(load.error().message().find("is a symbolic link"), std::string::npos);
  auto save = store::QveltWriter().write_dir(package_of(second_revision()), folder);
  ASSERT_FALSE(save.has_value());
  EXPECT_EQ(save.error().message(), "I/O: " + (folder / "blobs").string() +
                                        " is a symbolic link inside the bundle folder " +
                                        folder.string() + ", and links there are not followed");
  EXPECT_EQ(files_under(outside / "blobs"), outside_files);
}

TEST(StoreBundle, DirSourceBoundsAndKinds) {
  TempDir dir;
  store_test::put_file(dir.path / "manifest.json", bytes_of("0123456789"));
  fs::create_directories(dir.path / "tiles" / "x.zst");
  store::DirSource source(dir.path);
  EXPECT_EQ(source.get("manifest.json", 10), bytes_of("0123456789"));
  auto over = source.get("manifest.json", 9);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "limit exceeded: `manifest.json` exceeds 9 bytes");
  auto folder = source.get("tiles/x.zst", 100);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message(), "corrupt .qvelt bundle: `tiles/x.zst` is not a regular file");
  auto missing = source.get("blobs/y.zst", 100);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "corrupt .qvelt bundle: missing `blobs/y.zst`");

  // The read into unfilled storage hands over the same bytes and refuses the same way,
  // a link included.
  fs::create_symlink(dir.path / "manifest.json", dir.path / "tiles" / "link.zst");
  const std::pair<std::string, std::uint64_t> reads[] = {
      {"manifest.json", 10}, {"manifest.json", 9}, {"tiles/x.zst", 100},
      {"blobs/y.zst", 100},  {"tiles/link.zst", 100}};
  for (const auto& [name, max] : reads) {
    SCOPED_TRACE(name + " at most " + std::to_string(max));
    const auto want = source.get(name, max);
    std::vector<std::uint8_t> seen;
    const auto got = source.with_entry(name, max, [&](std::span<const std::uint8_t> b) {
      seen.assign(b.begin(), b.end());
      return std::expected<void, FormatError>{};
    });
    ASSERT_EQ(got.has_value(), want.has_value());
    if (want)
      EXPECT_EQ(seen, *want);
    else
      EXPECT_EQ(got.error().message(), want.error().message());
  }
}

// Damaged packages: truncated, bit-flipped and overwritten bytes of a valid ZIP package,
// and edited format versions, give errors or a correct load, never a crash.
TEST(StoreBundle, OverlappingZipEntriesAreRefused) {
  // A directory entry that points at another entry's local header reads that entry's
  // bytes under its own name; since each object is named by its content, no such pair
  // may load, whichever two entries share the bytes.
  const Contents c{2, {tile_bytes(7), tile_bytes(8)}, {bytes_of("icc profile"), {}}};
  store::QveltWriter w;
  auto saved = w.write_zip(package_of(c));
  ASSERT_TRUE(saved.has_value()) << saved.error().message();
  const std::vector<std::uint8_t>& good = saved->bytes;
  auto u16 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::size_t>(b[at] | (b[at + 1] << 8));
  };
  auto u32 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                      (static_cast<std::uint32_t>(b[at + 3]) << 24));
  };
  ASSERT_GE(good.size(), 22u);
  const std::size_t end = good.size() - 22;  // no archive comment
  ASSERT_EQ(u32(good, end), 0x06054b50u);
  const std::size_t count = u16(good, end + 10);
  std::vector<std::size_t> offset_at;  // where each entry's local-header offset is stored
  for (std::size_t p = u32(good, end + 16), k = 0; k < count; ++k) {
    ASSERT_EQ(u32(good, p), 0x02014b50u);
    offset_at.push_back(p + 42);
    p += 46 + u16(good, p + 28) + u16(good, p + 30) + u16(good, p + 32);
  }
  ASSERT_GE(offset_at.size(), 4u);  // manifest, two tiles, profile
  for (std::size_t from = 0; from < count; ++from)
    for (std::size_t to = 0; to < count; ++to) {
      if (from == to) continue;
      std::vector<std::uint8_t> m = good;
      std::copy_n(good.begin() + static_cast<std::ptrdiff_t>(offset_at[to]), 4,
                  m.begin() + static_cast<std::ptrdiff_t>(offset_at[from]));
      auto r = store_pkg::load_zip_contents(m);
      EXPECT_FALSE(r.has_value()) << "entry " << from << " reads entry " << to;
    }
}

TEST(StoreBundle, MutatedPackagesNeverCrash) {
  // One tile and two payloads keep each round short; the damage lands in the same kinds
  // of places (headers, directory, manifest, frames).
  const Contents c{1, {tile_bytes(6)}, {bytes_of("icc profile"), {}}};
  store::QveltWriter w;
  auto saved = w.write_zip(package_of(c));
  ASSERT_TRUE(saved.has_value());
  const std::vector<std::uint8_t>& good = saved->bytes;
  std::mt19937_64 rng(20261217);
  const std::size_t rounds = testing::scaled(10000, 200);
  std::size_t loaded = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    std::vector<std::uint8_t> m = good;
    switch (i % 4) {
      case 0:
        m.resize(rng() % m.size());
        break;
      case 1:
        for (int f = 0; f < 1 + static_cast<int>(rng() % 4); ++f)
          m[rng() % m.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 2: {
        // Inside the manifest and the headers, where most checks are.
        const std::size_t at = rng() % std::min<std::size_t>(m.size(), 600);
        m[at] = static_cast<std::uint8_t>(rng());
        break;
      }
      case 3: {
        const std::size_t at = rng() % m.size();
        const std::size_t n = std::min<std::size_t>(m.size() - at, 1 + rng() % 64);
        m.erase(m.begin() + static_cast<std::ptrdiff_t>(at),
                m.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
    }
    auto r = store_pkg::load_zip_contents(m);
    if (r) {
      ++loaded;
      EXPECT_EQ(*r, c) << i;  // whatever loads is the saved content
    }
  }
  EXPECT_LT(loaded, rounds);
}

}  // namespace store_bundle_test
}  // namespace brevanto
