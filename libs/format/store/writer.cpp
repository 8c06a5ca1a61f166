#include "format/store/writer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <cerrno>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/parallel.hpp"
#include "format/hash/blake3.hpp"
#include "format/zip/zip.hpp"

namespace brevanto::store {

namespace fs = std::filesystem;

const RealFs QveltWriter::real_fs_{};

namespace {

// A descriptor closed through the writer's file layer when it goes out of scope.
class LayerFd {
 public:
  LayerFd(const AtomicFs& layer, int fd) : layer_(&layer), fd_(fd) {}
  LayerFd(LayerFd&& o) noexcept : layer_(o.layer_), fd_(std::exchange(o.fd_, -1)) {}
  LayerFd& operator=(LayerFd&&) = delete;
  LayerFd(const LayerFd&) = delete;
  LayerFd& operator=(const LayerFd&) = delete;
  ~LayerFd() {
    if (fd_ >= 0) layer_->close(fd_);
  }
  int get() const { return fd_; }

 private:
  const AtomicFs* layer_;
  int fd_;
};

FormatError folder_io(const fs::path& at, int code) {
  const IoError e = IoError::from_os(code);
  return FormatError::Io(IoError::with_message(e.kind(), at.string() + ": " + e.message()));
}

FormatError link_inside(const fs::path& link, const fs::path& folder) {
  return FormatError::Io(IoError::with_message(
      IoKind::InvalidInput, link.string() + " is a symbolic link inside the bundle folder " +
                                folder.string() + ", and links there are not followed"));
}

PathSignature signature_of(const struct stat& st) {
  PathSignature s;
  s.ino = static_cast<std::uint64_t>(st.st_ino);
  s.dev = static_cast<std::int64_t>(st.st_dev);
  s.ctime_sec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  s.ctime_nsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  s.mtime_nsec = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  return s;
}

// Up to `max` bytes of the open file, read in passes of at most kReadChunk.
std::expected<std::vector<std::uint8_t>, int> read_at_most(int fd, std::uint64_t max) {
  std::vector<std::uint8_t> out;
  try {
    out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(max, kReadChunk)));
  } catch (const std::exception&) {
    return std::unexpected(ENOMEM);
  }
  std::size_t total = 0;
  while (total < max) {
    if (total == out.size()) {
      try {
        out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(max, total + kReadChunk)));
      } catch (const std::exception&) {
        return std::unexpected(ENOMEM);
      }
    }
    const ssize_t n = ::read(fd, out.data() + total, out.size() - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  out.resize(total);
  return out;
}

// Entry names split into the subfolder ("tiles" or "blobs") and the file name.
std::pair<std::string_view, std::string_view> split_entry(std::string_view entry) {
  const std::size_t slash = entry.find('/');
  return {entry.substr(0, slash), entry.substr(slash + 1)};
}

bool has_object_suffix(std::string_view name) {
  return name.size() >= kObjectSuffix.size() &&
         name.substr(name.size() - kObjectSuffix.size()) == kObjectSuffix;
}

// Every object hash the manifest text names: each run of exactly 64 lower-case hex
// digits. A run that is not a reference can only keep a file, never lose one.
std::set<std::string, std::less<>> hashes_in(std::string_view text) {
  std::set<std::string, std::less<>> out;
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  std::size_t i = 0;
  while (i < text.size()) {
    if (!hex(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && hex(text[i])) ++i;
    if (i - start == 64) out.emplace(text.substr(start, 64));
  }
  return out;
}

// Removes the object files `created` names that the bundle's current manifest does not
// reference. With no manifest every one goes; when the manifest cannot be read, none does
// (what it names is then unknown). Failures to remove are ignored: the files stay stale
// objects, which the next complete save deletes.
template <class DirOf>
void remove_unnamed_objects(const AtomicFs& layer, const fs::path& folder,
                            const std::vector<std::string>& created, DirOf dir_of) {
  if (created.empty()) return;
  std::set<std::string, std::less<>> named;
  auto old = read_file_with(folder / kManifestEntry, kReadChunk, PathScope::bundle(folder));
  if (old) {
    named = hashes_in(std::string_view(reinterpret_cast<const char*>(old->data()), old->size()));
  } else if (old.error().kind() != IoKind::NotFound) {
    return;
  }
  for (const std::string& name : created) {
    const auto [sub, file] = split_entry(name);
    const std::string_view hash = file.substr(0, file.size() - kObjectSuffix.size());
    if (named.contains(hash)) continue;
    layer.unlinkat(dir_of(sub), std::string(file).c_str(), 0);
  }
}

// What a folder save finds where an object belongs.
enum class Found : std::uint8_t { Reuse, Rewrite, ReplaceLink };

}  // namespace

std::string Collect::blob(const SharedBytes& bytes) {
  static const std::vector<std::uint8_t> kEmpty;
  std::string hash = hash_bytes(bytes ? std::span<const std::uint8_t>(*bytes)
                                      : std::span<const std::uint8_t>(kEmpty));
  if (!blobs.contains(hash))
    blobs.emplace(hash, bytes ? bytes : make_shared_bytes({}));
  return hash;
}

std::string Collect::tile(PixelFormat, const TileRef& tile) {
  std::string hash;
  const std::uintptr_t id = tile.identity();
  if (tile_cache != nullptr) {
    auto it = tile_cache->find(id);
    // The observer keeps the identity from being reused while the entry exists, so a
    // live observed block at this address is this very tile.
    if (it != tile_cache->end() && !it->second.first.expired()) hash = it->second.second;
  }
  if (hash.empty()) {
    hash = hash_bytes(tile.data());
    ++tiles_hashed;
    if (tile_cache != nullptr && tile) (*tile_cache)[id] = {tile.observe(), hash};
  }
  if (!tiles.contains(hash)) tiles.emplace(hash, tile);
  return hash;
}

std::expected<std::optional<PathSignature>, FormatError> path_signature(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<PathSignature>{};
    return std::unexpected(folder_io(path, errno));
  }
  if (!S_ISREG(st.st_mode)) return std::optional<PathSignature>{};
  return std::optional<PathSignature>{signature_of(st)};
}

std::expected<ZipSaved, FormatError> QveltWriter::write_zip(const Prepared& package) {
  zip::ZipWriter archive;
  if (auto r = archive.add(kManifestEntry, std::span<const std::uint8_t>(
                                               reinterpret_cast<const std::uint8_t*>(
                                                   package.manifest.data()),
                                               package.manifest.size()));
      !r)
    return std::unexpected(r.error());
  for (const auto& [name, png] : package.previews)
    if (auto r = archive.add(name, png); !r) return std::unexpected(r.error());

  std::vector<std::pair<std::string, const Object*>> pending;
  for (const auto& [name, object] : package.objects)
    if (!compressed.contains(name)) pending.emplace_back(name, &object);
  auto fresh_list = par_compress(pending);
  if (!fresh_list) return std::unexpected(fresh_list.error());
  std::map<std::string, SharedBytes> fresh(std::make_move_iterator(fresh_list->begin()),
                                           std::make_move_iterator(fresh_list->end()));

  // Room for the objects up front: a large package is then copied into the archive once.
  std::uint64_t names = 0, data = 0;
  for (const auto& [name, object] : package.objects) {
    names += name.size();
    auto kept_bytes = compressed.find(name);
    auto made = fresh.find(name);
    data += kept_bytes != compressed.end() ? kept_bytes->second->size()
            : made != fresh.end()           ? made->second->size()
                                            : 0;
  }
  archive.reserve(package.objects.size(), names, data);

  SaveStats stats = package.stats;
  std::vector<std::pair<const std::string*, SharedBytes>> entries;
  entries.reserve(package.objects.size());
  for (const auto& [name, object] : package.objects) {
    SharedBytes bytes;
    if (auto it = compressed.find(name); it != compressed.end()) {
      bytes = it->second;
      if (object.is_tile()) ++stats.tiles_reused;
    } else {
      auto f = fresh.find(name);
      bytes = f != fresh.end() && f->second ? f->second : make_shared_bytes(compress(object.raw()));
      ++(object.is_tile() ? stats.tiles_written : stats.blobs_written);
    }
    entries.emplace_back(&name, std::move(bytes));
  }
  // The entries' checksums on the pool: one pass over the compressed package on a single
  // thread cost as much as compressing it on all of them.
  std::vector<std::uint32_t> crcs(entries.size());
  parallel::for_each_index(entries.size(), 1,
                           [&](std::size_t i) { crcs[i] = zip::crc32(*entries[i].second); });
  std::map<std::string, SharedBytes> kept;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto& [name, bytes] = entries[i];
    if (auto r = archive.add_with_crc(*name, *bytes, crcs[i]); !r) return std::unexpected(r.error());
    kept.emplace_hint(kept.end(), *name, std::move(bytes));
  }
  compressed = std::move(kept);
  auto bytes = std::move(archive).finish();
  if (!bytes) return std::unexpected(bytes.error());
  return ZipSaved{std::move(*bytes), stats};
}

std::expected<SaveStats, FormatError> QveltWriter::write_zip_to(const Prepared& package,
                                                                ByteWriter out) {
  zip::ZipStream archive;
  const std::span<const std::uint8_t> manifest(
      reinterpret_cast<const std::uint8_t*>(package.manifest.data()), package.manifest.size());
  if (auto r = archive.add_with_crc(kManifestEntry, manifest, zip::crc32(manifest), out); !r)
    return std::unexpected(r.error());
  for (const auto& [name, png] : package.previews)
    if (auto r = archive.add_with_crc(name, png, zip::crc32(png), out); !r)
      return std::unexpected(r.error());

  // The objects in name order, each compressed (unless kept from the last save) and
  // checksummed on the pool, and written as soon as it and every object before it are
  // ready, so the file is written while later objects are still being compressed. The
  // pool's tasks take objects in name order from one counter, so the next object to
  // write is always among the first in hand. Whichever thread finishes an object writes
  // every ready one in order, holding `writing`; a thread that finds it held leaves the
  // writing to its holder, which looks again after letting go, so no ready object is left
  // behind and no thread ever waits for another.
  struct Item {
    const std::string* name;
    const Object* object;
    SharedBytes bytes;  // kept from the last save, else made here
    std::uint32_t crc = 0;
  };
  std::vector<Item> items;
  items.reserve(package.objects.size());
  SaveStats stats = package.stats;
  for (const auto& [name, object] : package.objects) {
    auto kept = compressed.find(name);
    const bool reused = kept != compressed.end();
    items.push_back(Item{&name, &object, reused ? kept->second : SharedBytes{}});
    if (reused && object.is_tile()) ++stats.tiles_reused;
    if (!reused) ++(object.is_tile() ? stats.tiles_written : stats.blobs_written);
  }
  const std::size_t n = items.size();
  std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[n]);
  for (std::size_t i = 0; i < n; ++i) ready[i].store(false, std::memory_order_relaxed);
  std::atomic<std::size_t> claim{0};
  std::atomic<bool> stop{false};
  std::mutex writing;
  std::size_t next = 0;                 // the next object to write; under `writing`
  std::optional<FormatError> failure;   // the first failure; under `writing`
  auto fail = [&](FormatError e) {
    const std::lock_guard hold(writing);
    if (!failure) failure = std::move(e);
    stop.store(true, std::memory_order_relaxed);
  };
  auto write_ready = [&] {
    for (;;) {
      std::unique_lock hold(writing, std::try_to_lock);
      if (!hold.owns_lock()) return;
      while (next < n && !failure && ready[next].load(std::memory_order_acquire)) {
        const Item& item = items[next];
        if (auto r = archive.add_with_crc(*item.name, *item.bytes, item.crc, out); !r) {
          failure = std::move(r.error());
          stop.store(true, std::memory_order_relaxed);
        }
        ++next;
      }
      const std::size_t looked = next;
      const bool done = failure.has_value() || looked == n;
      hold.unlock();
      if (done || !ready[looked].load(std::memory_order_acquire)) return;
    }
  };
  const std::size_t tasks = std::max<std::size_t>(1, std::min(n, parallel::concurrency()));
  parallel::for_each_index(tasks, 1, [&](std::size_t) {
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return;
      const std::size_t i = claim.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      try {
        Item& item = items[i];
        if (!item.bytes) item.bytes = make_shared_bytes(compress(item.object->raw()));
        item.crc = zip::crc32(*item.bytes);
        ready[i].store(true, std::memory_order_release);
        write_ready();
      } catch (const std::bad_alloc&) {
        fail(FormatError::Io(IoError::with_message(
            IoKind::OutOfMemory, "not enough memory to compress " + *items[i].name)));
      } catch (...) {
        fail(FormatError::Io("compression worker panicked"));
      }
    }
  });
  // Every task has ended: whatever is still ready is written here.
  if (!failure && next < n) write_ready();
  if (failure) return std::unexpected(std::move(*failure));
  if (next != n) return std::unexpected(FormatError::Io("compression worker panicked"));
  if (auto r = archive.finish(out); !r) return std::unexpected(r.error());

  std::map<std::string, SharedBytes> kept;
  for (Item& item : items) kept.emplace_hint(kept.end(), *item.name, std::move(item.bytes));
  compressed = std::move(kept);
  return stats;
}

std::set<std::string> QveltWriter::rolling_recheck(const Prepared& package) const {
  std::set<std::string> chosen;
  if (recheck_budget == 0 || !verification) return chosen;
  std::vector<std::pair<const std::string*, const Verified*>> candidates;
  for (const auto& [name, v] : verification->verified)
    if (package.objects.contains(name)) candidates.emplace_back(&name, &v);
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    if (a.second->last_verified != b.second->last_verified)
      return a.second->last_verified < b.second->last_verified;
    return *a.first < *b.first;
  });
  std::uint64_t total = 0;
  for (const auto& [name, v] : candidates) {
    const std::uint64_t size = v->signature.size;
    total = size > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + size;
    if (!chosen.empty() && total > recheck_budget) break;
    chosen.insert(*name);
  }
  return chosen;
}

std::expected<SaveStats, FormatError> QveltWriter::write_dir(const Prepared& package,
                                                             const fs::path& folder) {
  const AtomicFs& layer = *fs_;
  const PathScope scope = PathScope::bundle(folder);
  constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

  // The folder itself, with its missing parents; a link to a folder is followed here only.
  {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      if (folder.has_parent_path() && !folder.parent_path().empty())
        fs::create_directories(folder.parent_path(), ec);
      if (layer.mkdirat(AT_FDCWD, folder.c_str(), 0777) != 0 && errno != EEXIST)
        return std::unexpected(folder_io(folder, errno));
    }
  }
  LayerFd root(layer, layer.openat(AT_FDCWD, folder.c_str(), kDirFlags, 0));
  if (root.get() < 0) return std::unexpected(folder_io(folder, errno));

  // One writer at a time: a second one would take the first one's new objects for stale
  // ones and delete them. The lock is released when `lock` closes.
  const std::string lock_name(kLockFile);
  LayerFd lock(layer, layer.openat(root.get(), lock_name.c_str(),
                                   O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (lock.get() < 0) {
    if (errno == ELOOP) return std::unexpected(link_inside(folder / lock_name, folder));
    return std::unexpected(folder_io(folder / lock_name, errno));
  }
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      return std::unexpected(FormatError::Io(IoError::with_message(
          IoKind::WouldBlock, folder.string() + " is being saved by another writer (the lock file " +
                                  (folder / lock_name).string() + " is held)")));
    return std::unexpected(folder_io(folder / lock_name, errno));
  }

  // The three subfolders, real folders only.
  auto subfolder = [&](const char* name) -> std::expected<int, FormatError> {
    if (layer.mkdirat(root.get(), name, 0777) != 0 && errno != EEXIST)
      return std::unexpected(folder_io(folder / name, errno));
    struct stat st {};
    if (layer.fstatat(root.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return std::unexpected(folder_io(folder / name, errno));
    if (S_ISLNK(st.st_mode)) return std::unexpected(link_inside(folder / name, folder));
    const int fd = layer.openat(root.get(), name, kDirFlags | O_NOFOLLOW, 0);
    if (fd < 0) return std::unexpected(folder_io(folder / name, errno));
    return fd;
  };
  auto tiles_fd = subfolder("tiles");
  if (!tiles_fd) return std::unexpected(tiles_fd.error());
  const LayerFd tiles_dir(layer, *tiles_fd);
  auto blobs_fd = subfolder("blobs");
  if (!blobs_fd) return std::unexpected(blobs_fd.error());
  const LayerFd blobs_dir(layer, *blobs_fd);
  auto composite_fd = subfolder("composite");
  if (!composite_fd) return std::unexpected(composite_fd.error());
  const LayerFd composite_dir(layer, *composite_fd);
  auto dir_of = [&](std::string_view sub) {
    return sub == "tiles" ? tiles_dir.get() : blobs_dir.get();
  };
  // Temporary files of saves killed before their rename (in this folder no other writer
  // runs while the lock is held, and a live process's files are kept anyway).
  for (const int dir : {root.get(), tiles_dir.get(), blobs_dir.get(), composite_dir.get()})
    remove_dead_temp_files(layer, dir);

  std::error_code ec;
  const fs::path canonical = fs::canonical(folder, ec);
  if (ec) return std::unexpected(folder_io(folder, ec.value()));
  if (!verification || verification->root != canonical)
    verification = DirectoryVerificationCache{canonical, {}, 0};

  // The object files there now.
  std::set<std::string> present;
  for (const char* sub : {"tiles", "blobs"}) {
    const int copy = ::dup(dir_of(sub));
    DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (listing == nullptr) {
      const int e = errno;
      if (copy >= 0) ::close(copy);
      return std::unexpected(folder_io(folder / sub, e));
    }
    ::rewinddir(listing);
    for (;;) {
      errno = 0;
      const dirent* d = ::readdir(listing);
      if (d == nullptr) {
        const int e = errno;
        ::closedir(listing);
        if (e != 0) return std::unexpected(folder_io(folder / sub, e));
        break;
      }
      const std::string_view name = d->d_name;
      if (has_object_suffix(name)) present.insert(std::string(sub) + "/" + std::string(name));
    }
  }

  DirectoryVerificationCache& cache = *verification;
  if (cache.generation < std::numeric_limits<std::uint64_t>::max()) ++cache.generation;
  const std::uint64_t generation = cache.generation;
  const std::set<std::string> recheck = rolling_recheck(package);

  // What to do with each object: decided first, so the ones to write can be compressed
  // together on the pool.
  SaveStats stats = package.stats;
  std::vector<std::pair<std::string, const Object*>> rewrite;
  std::vector<std::string> links;  // links found where objects belong, removed before writing
  for (const auto& [name, object] : package.objects) {
    const auto [sub, file] = split_entry(name);
    const int dir = dir_of(sub);
    const std::string file_name(file);
    struct stat st {};
    std::optional<PathSignature> sig;
    bool exists = true;
    if (layer.fstatat(dir, file_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return std::unexpected(folder_io(folder / name, errno));
      exists = false;
    } else if (S_ISREG(st.st_mode)) {
      sig = signature_of(st);
    }
    Found found = Found::Rewrite;
    if (exists && S_ISLNK(st.st_mode)) {
      found = Found::ReplaceLink;
    } else if (exists && present.contains(name)) {
      auto v = cache.verified.find(name);
      const bool trusted = !recheck.contains(name) && sig && v != cache.verified.end() &&
                           v->second.signature == *sig;
      if (trusted) {
        found = Found::Reuse;
      } else {
        // Read it back and compare with the content.
        LayerFd file(layer, layer.openat(dir, file_name.c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
        if (file.get() < 0) {
          if (errno == ELOOP)
            found = Found::ReplaceLink;
          else if (errno != ENOENT)
            return std::unexpected(folder_io(folder / name, errno));
        } else {
          struct stat open_st {};
          if (::fstat(file.get(), &open_st) != 0)
            return std::unexpected(folder_io(folder / name, errno));
          const std::uint64_t limit = stored_object_limit(object.raw().size());
          if (S_ISREG(open_st.st_mode) && static_cast<std::uint64_t>(open_st.st_size) <= limit) {
            auto bytes = read_at_most(file.get(), limit + 1);
            if (!bytes) return std::unexpected(folder_io(folder / name, bytes.error()));
            if (bytes->size() <= limit && object.matches_content_hash(*bytes)) {
              cache.verified[name] = Verified{generation, signature_of(open_st)};
              found = Found::Reuse;
            }
          }
        }
      }
    }
    if (found == Found::Reuse) {
      if (object.is_tile()) ++stats.tiles_reused;
      continue;
    }
    if (found == Found::ReplaceLink) links.push_back(name);
    rewrite.emplace_back(name, &object);
  }

  // The object files this save creates. Until the new manifest is in place a failure
  // removes those the old manifest does not name, so a save that fails for lack of room
  // gives the room back (the old revision never needed them). A write that fails may still
  // have put its file in place, so every new object counts as created before any write.
  std::vector<std::string> created;
  for (const auto& [name, object] : rewrite)
    if (!present.contains(name)) created.push_back(name);
  auto failed = [&](FormatError error) -> std::unexpected<FormatError> {
    remove_unnamed_objects(layer, folder, created, dir_of);
    return std::unexpected(std::move(error));
  };
  for (const std::string& name : links) {
    const auto [sub, file] = split_entry(name);
    // unlinkat removes the link itself; what it names is never touched.
    if (layer.unlinkat(dir_of(sub), std::string(file).c_str(), 0) != 0 && errno != ENOENT)
      return std::unexpected(folder_io(folder / name, errno));
  }

  // Objects are written in three passes. First each is compressed on the data-parallel
  // pool and its frame written, straight from the compressor's buffer, to a new temporary
  // file (stage_write_in), which the system starts writing out while the pool goes on.
  // Then each temporary file is flushed on its own (flush_staged), all of them in
  // parallel: their data is on its way by then, so the flushes wait mostly for the file
  // system's journal, whose commits they share. A flush in the first pass instead kept the
  // core that compressed the object waiting for the disk. Only then is each renamed into
  // place (commit_staged), so every object file is on stable storage before it replaces
  // anything; the renames are made durable below by one flush per folder, before the
  // manifest names any of them. A layer that is not safe for several threads gets its
  // calls one after another, in name order, pass by pass.
  std::vector<std::optional<FormatError>> errors(rewrite.size());
  std::vector<std::optional<PathSignature>> signatures(rewrite.size());
  std::vector<std::optional<StagedWrite>> staged(rewrite.size());
  // The lowest failing index met so far: objects after it need not be written, but every
  // object before it must be tried, since one of them may fail too and then its failure is
  // the one to report.
  std::atomic<std::size_t> first_failure{rewrite.size()};
  auto fail_at = [&](std::size_t i, FormatError e) {
    errors[i] = std::move(e);
    std::size_t seen = first_failure.load(std::memory_order_relaxed);
    while (i < seen && !first_failure.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
  };
  auto skip = [&](std::size_t i) { return i > first_failure.load(std::memory_order_relaxed); };
  auto stage_one = [&](std::size_t i) {
    if (skip(i)) return;
    const auto [sub, file] = split_entry(rewrite[i].first);
    try {
      compress_into(rewrite[i].second->raw(), [&](std::span<const std::uint8_t> frame) {
        auto r = stage_write_in(layer, dir_of(sub), folder / sub, std::string(file), frame, scope);
        if (!r) return fail_at(i, FormatError::Io(r.error()));
        staged[i] = std::move(*r);
      });
    } catch (const std::bad_alloc&) {
      fail_at(i, FormatError::Io(IoError::with_message(
                     IoKind::OutOfMemory,
                     (folder / rewrite[i].first).string() + ": not enough memory to write it")));
    } catch (...) {
      fail_at(i, FormatError::Io("compression worker panicked"));
    }
  };
  auto flush_one = [&](std::size_t i) {
    if (!staged[i] || skip(i)) return;
    auto r = flush_staged(layer, dir_of(split_entry(rewrite[i].first).first), *staged[i]);
    if (r) return;
    staged[i].reset();  // removed by the failed flush
    fail_at(i, FormatError::Io(r.error()));
  };
  auto commit_one = [&](std::size_t i) {
    if (!staged[i] || skip(i)) return;
    const auto [sub, file] = split_entry(rewrite[i].first);
    auto r = commit_staged(layer, dir_of(sub), *staged[i]);
    staged[i].reset();  // renamed, or removed by the failed rename
    if (!r) return fail_at(i, FormatError::Io(r.error()));
    auto sig = path_signature(folder / rewrite[i].first);
    if (!sig) return fail_at(i, std::move(sig.error()));
    signatures[i] = *sig;
  };
  const bool concurrent = layer.concurrent();
  auto each = [&](const auto& step) {
    if (concurrent)
      parallel::for_each_index(rewrite.size(), 1, step);
    else
      for (std::size_t i = 0; i < rewrite.size(); ++i) step(i);
  };
  each(stage_one);
  each(flush_one);
  each(commit_one);
  // Files staged for objects past a failure are not committed: they go.
  for (std::size_t i = 0; i < rewrite.size(); ++i)
    if (staged[i]) drop_staged(layer, dir_of(split_entry(rewrite[i].first).first), *staged[i]);
  // The first failure in name order, as a save one object after another would report.
  for (std::optional<FormatError>& e : errors)
    if (e) return failed(std::move(*e));
  for (const char* sub : {"tiles", "blobs"}) {
    const bool wrote_here = std::any_of(rewrite.begin(), rewrite.end(), [&](const auto& item) {
      return split_entry(item.first).first == sub;
    });
    if (!wrote_here) continue;
    if (const int e = flush_folder(layer, dir_of(sub)); e != 0)
      return failed(folder_io(folder / sub, e));
  }
  for (std::size_t i = 0; i < rewrite.size(); ++i) {
    const auto& [name, object] = rewrite[i];
    if (signatures[i])
      cache.verified[name] = Verified{generation, *signatures[i]};
    else
      cache.verified.erase(name);
    ++(object->is_tile() ? stats.tiles_written : stats.blobs_written);
  }

  bool wrote_thumb = false, wrote_composite = false;
  for (const auto& [name, png] : package.previews) {
    if (auto r = atomic_write_with(layer, 0, 0, folder / name, png, scope); !r)
      return failed(FormatError::Io(r.error()));
    wrote_thumb |= name == convert::kThumbnailName;
    wrote_composite |= name == convert::kCompositeName;
  }
  // An old preview the new save lacks goes; a failure here (a missing file above all)
  // changes nothing the loader reads.
  if (!wrote_thumb) layer.unlinkat(root.get(), std::string(convert::kThumbnailName).c_str(), 0);
  if (!wrote_composite) layer.unlinkat(composite_dir.get(), "preview.png", 0);

  const std::span<const std::uint8_t> manifest(
      reinterpret_cast<const std::uint8_t*>(package.manifest.data()), package.manifest.size());
  // A failure after the rename (the folder's flush) leaves the new manifest in place: its
  // objects must then stay. The rename puts a new file there, so the file's identity tells.
  const auto manifest_before = path_signature(folder / kManifestEntry);
  if (auto r = atomic_write_with(layer, 0, 0, folder / kManifestEntry, manifest, scope); !r) {
    const auto manifest_after = path_signature(folder / kManifestEntry);
    const bool replaced =
        !manifest_before || !manifest_after || *manifest_before != *manifest_after;
    if (replaced) return std::unexpected(FormatError::Io(r.error()));
    return failed(FormatError::Io(r.error()));
  }

  // The new manifest is in place: what only the old one referenced can go.
  for (const std::string& name : present) {
    if (package.objects.contains(name)) continue;
    const auto [sub, file] = split_entry(name);
    if (layer.unlinkat(dir_of(sub), std::string(file).c_str(), 0) != 0) {
      if (errno == ENOENT) continue;
      return std::unexpected(folder_io(folder / name, errno));
    }
    ++stats.removed;
    cache.verified.erase(name);
  }
  return stats;
}

}  // namespace brevanto::store
