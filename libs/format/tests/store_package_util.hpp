// Helpers of the package tests: packages made by hand from tile and payload contents, with
// a small manifest that names them, read back through the loader's sources and fetch; a
// file layer that fails one chosen call; and the zstd and b3sum oracles.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "format/hash/blake3.hpp"
#include "format/store/reader.hpp"
#include "format/store/writer.hpp"
#include "format/tests/store_test_util.hpp"
#include "raster/tile.hpp"

namespace brevanto::store_pkg {

namespace fs = std::filesystem;

// Bytes of an 8-bit RGBA tile.
inline constexpr std::size_t kTileBytes = kTilePixels * 4;

inline TileRef tile_of(const std::vector<std::uint8_t>& bytes) {
  TileRef t = TileRef::zeroed(bytes.size());
  auto out = t.make_mut();
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return t;
}

// A tile whose bytes depend on `seed` (0: all zero).
inline std::vector<std::uint8_t> tile_bytes(std::uint32_t seed) {
  if (seed == 0) return std::vector<std::uint8_t>(kTileBytes, 0);
  return store_test::pattern(kTileBytes, seed);
}

// What a hand-made package holds: a revision number and its contents, in order (repeats
// allowed: they share one object).
struct Contents {
  std::uint64_t rev = 1;
  std::vector<std::vector<std::uint8_t>> tiles;
  std::vector<std::vector<std::uint8_t>> blobs;
  bool operator==(const Contents&) const = default;
};

// The package of `c`, made the way prepare makes one: the objects through a Collect, the
// manifest naming every tile and blob hash in order.
inline store::Prepared package_of(const Contents& c, store::TileHashMemo* memo = nullptr,
                                  const SaveOptions& previews = {}) {
  store::Collect collect(memo);
  json::Array tiles, blobs;
  for (const auto& t : c.tiles) tiles.emplace_back(collect.tile({}, tile_of(t)));
  for (const auto& b : c.blobs) blobs.emplace_back(collect.blob(make_shared_bytes(b)));
  store::Prepared p;
  json::Object m;
  m["format_version"] = json::Value(1);
  m["rev"] = json::Value(c.rev);
  m["tiles"] = json::Value(std::move(tiles));
  m["blobs"] = json::Value(std::move(blobs));
  p.manifest = json::write_pretty(json::Value(std::move(m)));
  if (previews.thumbnail) p.previews.emplace_back("thumb.png", previews.thumbnail->rgba);
  if (previews.composite)
    p.previews.emplace_back("composite/preview.png", previews.composite->rgba);
  for (auto& [hash, tile] : collect.tiles)
    p.objects.emplace(store::tile_entry(hash), store::Object::tile(tile));
  for (auto& [hash, bytes] : collect.blobs)
    p.objects.emplace(store::blob_entry(hash), store::Object::blob(bytes));
  p.stats.tiles = collect.tiles.size();
  p.stats.blobs = collect.blobs.size();
  p.stats.manifest_bytes = p.manifest.size();
  return p;
}

// The contents of the package `source`: its manifest read under the loader's size bound,
// each object through LoadFetch.
inline std::expected<Contents, FormatError> load_contents(store::ByteSource& source,
                                                          const LoadLimits& limits = {}) {
  auto text = source.get("manifest.json", limits.max_manifest_bytes);
  if (!text) return std::unexpected(text.error());
  auto m = json::parse(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  if (!m) return std::unexpected(FormatError::Json(m.error()));
  store::LoadFetch fetch(source, limits);
  Contents c;
  const json::Value* rev = m->find("rev");
  const json::Value* tiles = m->find("tiles");
  const json::Value* blobs = m->find("blobs");
  if (!rev || !rev->if_number() || !tiles || !tiles->if_array() || !blobs || !blobs->if_array())
    return std::unexpected(FormatError::Json("not a test manifest"));
  c.rev = rev->if_number()->as_u64().value_or(0);
  for (const json::Value& h : *tiles->if_array()) {
    if (!h.if_string()) return std::unexpected(FormatError::Json("tile hash not a string"));
    auto t = fetch.tile(*h.if_string(), kTileBytes);
    if (!t) return std::unexpected(t.error());
    c.tiles.push_back(std::move(*t));
  }
  for (const json::Value& h : *blobs->if_array()) {
    if (!h.if_string()) return std::unexpected(FormatError::Json("blob hash not a string"));
    auto b = fetch.blob(*h.if_string());
    if (!b) return std::unexpected(b.error());
    c.blobs.push_back(**b);
  }
  return c;
}

inline std::expected<Contents, FormatError> load_zip_contents(std::span<const std::uint8_t> bytes,
                                                              const LoadLimits& limits = {}) {
  auto reader = zip::ZipReader::create(bytes);
  if (!reader) return std::unexpected(reader.error());
  store::ZipSource source(*reader);
  return load_contents(source, limits);
}

inline std::expected<Contents, FormatError> load_dir_contents(const fs::path& folder) {
  store::DirSource source(folder);
  return load_contents(source);
}

// A file layer over the real one that counts its calls and fails call number `fail_at`
// (0-based; none when negative) with `code`, doing nothing for it. With `stop`, that call
// and every later one fail, as if the process had been killed there (a failed close still
// releases the descriptor, as it would be on exit).
class FaultFs final : public AtomicFs {
 public:
  explicit FaultFs(long fail_at = -1, int code = EIO, bool stop = false)
      : fail_at_(fail_at), code_(code), stop_(stop) {}

  long calls() const { return calls_; }
  bool failed() const { return failed_; }
  // Calls of each kind (openat, renameat, ...) made so far.
  long count(std::string_view kind) const {
    long n = 0;
    for (const auto& k : log_) n += k == kind;
    return n;
  }

  int openat(int d, const char* p, int f, mode_t m) const override {
    return hit("openat") ? -1 : real_.openat(d, p, f, m);
  }
  ssize_t write(int fd, const void* data, std::size_t n) const override {
    return hit("write") ? -1 : real_.write(fd, data, n);
  }
  int fsync(int fd) const override { return hit("fsync") ? -1 : real_.fsync(fd); }
  int fchown(int fd, uid_t o, gid_t g) const override {
    return hit("fchown") ? -1 : real_.fchown(fd, o, g);
  }
  int fchmod(int fd, mode_t m) const override { return hit("fchmod") ? -1 : real_.fchmod(fd, m); }
  int fstatat(int d, const char* p, struct stat* out, int f) const override {
    return hit("fstatat") ? -1 : real_.fstatat(d, p, out, f);
  }
  int mkdirat(int d, const char* p, mode_t m) const override {
    return hit("mkdirat") ? -1 : real_.mkdirat(d, p, m);
  }
  int renameat(int fd, const char* f, int td, const char* t) const override {
    return hit("renameat") ? -1 : real_.renameat(fd, f, td, t);
  }
  int unlinkat(int d, const char* p, int f) const override {
    return hit("unlinkat") ? -1 : real_.unlinkat(d, p, f);
  }
  // A failed close still releases the descriptor, as the system's does.
  int close(int fd) const override {
    if (hit("close")) {
      real_.close(fd);
      return -1;
    }
    return real_.close(fd);
  }

 private:
  bool hit(const char* kind) const {
    log_.emplace_back(kind);
    const long index = calls_++;
    if (fail_at_ < 0 || (stop_ ? index < fail_at_ : index != fail_at_)) return false;
    failed_ = true;
    errno = code_;
    return true;
  }
  long fail_at_;
  int code_;
  bool stop_;
  mutable long calls_ = 0;
  mutable bool failed_ = false;
  mutable std::vector<std::string> log_;
  RealFs real_;
};

// The output of `zstd -dc file` hashed by `b3sum --no-names`, both run without a shell
// through a temporary file; none when a tool is missing or fails.
inline std::optional<std::string> zstd_b3sum(const fs::path& compressed, const fs::path& scratch) {
  static const auto zstd = store_test::find_tool("zstd");
  static const auto b3sum = store_test::find_tool("b3sum");
  if (!zstd || !b3sum) return std::nullopt;
  const auto plain = testing::run_tool({*zstd, "-dc", compressed.string()}, store_test::kQuietTool);
  if (plain.status != 0) return std::nullopt;
  const fs::path raw = scratch / "decoded.raw";
  store_test::put_file(raw, std::vector<std::uint8_t>(plain.out.begin(), plain.out.end()));
  const auto sum = testing::run_tool({*b3sum, "--no-names", raw.string()}, store_test::kQuietTool);
  if (sum.status != 0) return std::nullopt;
  std::string text = sum.out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

inline bool have_oracles() {
  return store_test::find_tool("zstd") && store_test::find_tool("b3sum");
}

// Inode and modification time of a file, to tell a rewritten file from an untouched one.
struct FileStamp {
  ino_t ino = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
inline std::optional<FileStamp> stamp(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

}  // namespace brevanto::store_pkg
