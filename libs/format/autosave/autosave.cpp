#include "format/autosave/autosave.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <span>
#include <system_error>
#include <variant>

#include "base/fields.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "format/hash/blake3.hpp"
#include "format/store/atomic_file.hpp"
#include "format/store/objects.hpp"
#include "format/store/reader.hpp"

namespace brevanto::autosave {

namespace fs = std::filesystem;

template <class Self, class V>
void RecoveryInfo::fields(Self& self, V& v) {
  v("key", self.key);
  v("document_name", self.document_name);
  v.opt("original_path", self.original_path);
  v("saved_at", self.saved_at);
  v("revision", self.revision);
}

void RecoveryInfo::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<RecoveryInfo> RecoveryInfo::deserialize(const json::Value& v,
                                                       const record::ReadOptions& o) {
  return record::read_fields<RecoveryInfo>(v, "RecoveryInfo", o);
}

std::string sidecar_text(const RecoveryInfo& info) { return record::to_text(info, true); }

namespace {

// A record read from one JSON object with no member twice. The record reader also takes
// the array form; the autosave files are objects.
template <class T>
std::expected<T, std::string> read_object(std::string_view text) {
  json::ParseOptions po;
  po.duplicate_keys = json::DuplicateKeys::Refuse;
  auto v = json::parse(text, po);
  if (!v) return std::unexpected(v.error().message());
  if (!v->is_object()) return std::unexpected(std::string("a sidecar is a JSON object"));
  auto record = record::read_value<T>(*v);
  if (!record) return std::unexpected(record.error().message());
  return std::move(*record);
}

}  // namespace

std::expected<RecoveryInfo, std::string> parse_sidecar(std::string_view text) {
  return read_object<RecoveryInfo>(text);
}

std::string sanitize(std::string_view text) {
  if (text.empty()) return "untitled";
  std::string out;
  out.reserve(text.size());
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-';
      out += keep ? static_cast<char>(c) : '_';
      ++p;
      continue;
    }
    // One character, or one ill-formed sequence standing for one, becomes one '_'.
    const int n = utf8::lossy_step(p, end);
    p += n > 0 ? n : -n;
    out += '_';
  }
  return out;
}

namespace {

constexpr const char* kEntryLock = ".autosave.lock";
constexpr const char* kPendingInfo = ".autosave.pending";
// A pending note or a sidecar holds a few names and numbers; anything longer than this is
// not one and is not read further.
constexpr std::uint64_t kMaxInfoBytes = 1 << 20;

// What a save is about to put into its bundle: the request's RecoveryInfo and the content
// hash of the manifest that holds it. Written into the bundle before the manifest is
// replaced, it tells the listing which revision the bundle holds when the process died
// between the manifest's replacement and the sidecar's.
struct PendingInfo {
  RecoveryInfo info;
  std::string manifest;

  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("info", self.info);
    v("manifest", self.manifest);
  }
  void serialize(Sink& s) const { record::write_fields(s, *this); }
  static record::Result<PendingInfo> deserialize(const json::Value& v,
                                                 const record::ReadOptions& o = {}) {
    return record::read_fields<PendingInfo>(v, "PendingInfo", o);
  }
};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

FormatError os_failure(const fs::path& at, int code) {
  const IoError e = IoError::from_os(code);
  return FormatError::Io(IoError::with_message(e.kind(), at.string() + ": " + e.message()));
}

fs::path bundle_path(const fs::path& root, std::string_view key) {
  return root / (std::string(key) + ".qvelt");
}
fs::path sidecar_path(const fs::path& root, std::string_view key) {
  return root / (std::string(key) + ".json");
}

std::uint64_t wall_seconds() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// Whether the open file `fd` is still the file at `path` (nobody removed or replaced it
// since it was opened).
bool still_at(int fd, const fs::path& path) {
  struct stat open_st {}, path_st {};
  return ::fstat(fd, &open_st) == 0 && ::lstat(path.c_str(), &path_st) == 0 &&
         open_st.st_dev == path_st.st_dev && open_st.st_ino == path_st.st_ino;
}

struct flock whole_file(short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  return fl;
}

// Takes the entry lock of the existing folder `bundle`: the descriptor of its lock file,
// now locked by this open file description. A lock file removed (with its folder) while
// it was being locked is not kept: the folder is made again and the lock taken anew.
std::expected<int, FormatError> lock_entry(const fs::path& bundle, const AtomicFs& layer) {
  const fs::path lock_path = bundle / kEntryLock;
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (attempt > 0 && layer.mkdirat(AT_FDCWD, bundle.c_str(), 0777) != 0 && errno != EEXIST)
      return std::unexpected(os_failure(bundle, errno));
    const int dir = layer.openat(AT_FDCWD, bundle.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dir < 0) return std::unexpected(os_failure(bundle, errno));
    const int fd = layer.openat(dir, kEntryLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int open_errno = errno;
    layer.close(dir);
    if (fd < 0) return std::unexpected(os_failure(lock_path, open_errno));
    struct flock fl = whole_file(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
      const int e = errno;
      layer.close(fd);
      if (e == EAGAIN || e == EACCES)
        return std::unexpected(FormatError::Io(IoError::with_message(
            IoKind::WouldBlock, bundle.string() + " is autosaved by another running instance (its lock " +
                                    lock_path.string() + " is held)")));
      return std::unexpected(os_failure(lock_path, e));
    }
    if (still_at(fd, lock_path)) return fd;
    layer.close(fd);
  }
  return std::unexpected(FormatError::Io(IoError::with_message(
      IoKind::Interrupted, bundle.string() + " kept being removed while it was being locked")));
}

// Whether a running worker holds the lock of the entry folder `bundle`.
bool entry_held(const fs::path& bundle) {
  const int fd = ::open((bundle / kEntryLock).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl = whole_file(F_WRLCK);
  const int r = ::fcntl(fd, F_OFD_GETLK, &fl);
  ::close(fd);
  return r == 0 && fl.l_type != F_UNLCK;
}

// The bundle's pending note for the entry `key` when it names the manifest in place and
// says something other than `known` (the sidecar's info, when there is one): the revision
// the bundle holds while its sidecar lags behind (a save that replaced the manifest but
// died or failed before its sidecar). None in every other case; the manifest is hashed
// only when the note differs.
std::optional<RecoveryInfo> noted_info(const fs::path& bundle, std::string_view key,
                                       const std::optional<RecoveryInfo>& known) {
  const PathScope scope = PathScope::bundle(bundle);
  auto text = read_file_at_most(bundle / kPendingInfo, kMaxInfoBytes, kReadChunk, scope);
  if (!text || text->size() > kMaxInfoBytes) return std::nullopt;
  auto pending = read_object<PendingInfo>(
      std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  if (!pending || pending->info.key != key || (known && pending->info == *known))
    return std::nullopt;
  const LoadLimits limits;
  auto manifest = read_file_at_most(bundle / store::kManifestEntry, limits.max_manifest_bytes,
                                    kReadChunk, scope);
  if (!manifest || manifest->size() > limits.max_manifest_bytes ||
      store::hash_bytes(*manifest) != pending->manifest)
    return std::nullopt;
  return std::move(pending->info);
}

// Brings a lagging sidecar up to the revision its bundle holds, before a new note can
// replace the one that says which revision that is.
std::expected<void, FormatError> settle_sidecar(const fs::path& bundle, const fs::path& sidecar,
                                                std::string_view key, const AtomicFs& layer) {
  std::optional<RecoveryInfo> known;
  if (auto bytes = read_file_at_most(sidecar, kMaxInfoBytes, kReadChunk);
      bytes && bytes->size() <= kMaxInfoBytes) {
    if (auto info = parse_sidecar(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
      known = std::move(*info);
  }
  const auto noted = noted_info(bundle, key, known);
  if (!noted) return {};
  if (auto r = atomic_write_with(layer, 0, 0, sidecar, bytes_of(sidecar_text(*noted))); !r)
    return std::unexpected(FormatError::Io(r.error()));
  return {};
}

// One save of the worker: the folder, the entry lock (kept in *lock_fd across saves), the
// bundle, then the sidecar.
Outcome save_entry(store::QveltWriter& writer, const Job& job, const fs::path& bundle,
                   const fs::path& sidecar, int* lock_fd, const AtomicFs& layer) {
  {
    std::error_code ec;
    if (bundle.has_parent_path()) fs::create_directories(bundle.parent_path(), ec);
    if (layer.mkdirat(AT_FDCWD, bundle.c_str(), 0777) != 0 && errno != EEXIST)
      return std::unexpected(os_failure(bundle, errno));
  }
  if (*lock_fd >= 0 && !still_at(*lock_fd, bundle / kEntryLock)) {
    layer.close(*lock_fd);
    *lock_fd = -1;
  }
  if (*lock_fd < 0) {
    auto fd = lock_entry(bundle, layer);
    if (!fd) return std::unexpected(fd.error());
    *lock_fd = *fd;
  }
  if (auto settled = settle_sidecar(bundle, sidecar, job.info.key, layer); !settled)
    return std::unexpected(std::move(settled.error()));
  auto package = writer.prepare(*job.doc, job.options);
  if (!package) return std::unexpected(std::move(package.error()));
  // The bundle's own note of the revision it is about to hold, bound to the new manifest,
  // goes in first: whatever moment the process dies at, the listing can tell which of the
  // sidecar and this note describes the manifest in place.
  const PendingInfo pending{job.info, store::hash_bytes(bytes_of(package->manifest))};
  if (auto r = atomic_write_with(layer, 0, 0, bundle / kPendingInfo,
                                 bytes_of(record::to_text(pending, false)),
                                 PathScope::bundle(bundle));
      !r)
    return std::unexpected(FormatError::Io(r.error()));
  auto stats = writer.write_dir(*package, bundle);
  if (!stats) return stats;
  const std::string text = sidecar_text(job.info);
  if (auto r = atomic_write_with(layer, 0, 0, sidecar, bytes_of(text)); !r)
    return std::unexpected(FormatError::Io(r.error()));
  return stats;
}

// Runs `update` on the guarded value unless it is broken; an exception from it leaves the
// value broken.
template <class T, class F>
void update_guarded(Guarded<T>& g, F&& update) {
  std::lock_guard lock(g.mu);
  if (g.broken) return;
  g.broken = true;
  try {
    update(g.value);
    g.broken = false;
  } catch (...) {
  }
}

std::atomic<std::uint64_t> g_stores_made{0};

const AtomicFs& autosave_real_layer() {
  static const RealFs layer;
  return layer;
}

std::string hex(std::uint64_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  return std::string(buf, r.ptr);
}

}  // namespace

void note(LastSlot& slot, Outcome outcome) {
  update_guarded(slot, [&](std::optional<Outcome>& v) { v = std::move(outcome); });
}

void worker(Receiver<Job> rx, const fs::path& bundle, const fs::path& sidecar,
            const std::shared_ptr<LastSlot>& last,
            const std::shared_ptr<CompletedList>& completed, const AtomicFs& layer) {
  store::QveltWriter writer(layer);
  int lock_fd = -1;
  for (;;) {
    auto next = rx.recv();
    if (!std::holds_alternative<Job>(next)) break;
    Job job = std::get<Job>(std::move(next));
    // Only the newest queued request is saved.
    for (;;) {
      auto newer = rx.try_recv();
      if (!std::holds_alternative<Job>(newer)) break;
      job = std::get<Job>(std::move(newer));
    }
    Outcome outcome = save_entry(writer, job, bundle, sidecar, &lock_fd, layer);
    std::expected<void, std::string> done;
    if (!outcome) done = std::unexpected(outcome.error().message());
    update_guarded(*completed, [&](std::vector<Completion>& list) {
      list.emplace_back(job.info.revision, std::move(done));
    });
    note(*last, std::move(outcome));
  }
  if (lock_fd >= 0) layer.close(lock_fd);
}

Autosaver::Autosaver(fs::path root, std::string_view raw_key)
    : Autosaver(std::move(root), raw_key, autosave_real_layer()) {}

Autosaver::Autosaver(fs::path root, std::string_view raw_key, const AtomicFs& layer)
    : root_(std::move(root)),
      key_(sanitize(raw_key)),
      last_(std::make_shared<LastSlot>()),
      completed_(std::make_shared<CompletedList>()) {
  auto [tx, rx] = channel<Job>();
  // The thread body must be copyable; the receiver travels in a shared holder, which dies
  // with the body when the thread cannot start, so that later sends fail.
  auto holder = std::make_shared<Receiver<Job>>(std::move(rx));
  auto started = spawn(
      "autosave-" + key_, 0,
      [holder, bundle = bundle_path(root_, key_), sidecar = sidecar_path(root_, key_),
       last = last_, completed = completed_, &layer]() mutable {
        Receiver<Job> own = std::move(*holder);
        holder.reset();
        try {
          worker(std::move(own), bundle, sidecar, last, completed, layer);
        } catch (...) {
          // The worker ends; later requests find nobody receiving.
        }
      });
  holder.reset();
  sender_.emplace(std::move(tx));
  if (started) {
    thread_.emplace(std::move(*started));
  } else {
    note(*last_, std::unexpected(FormatError::Io(
                     "the autosave thread could not start: " + started.error())));
  }
}

std::expected<void, std::string> Autosaver::request_checked(
    std::shared_ptr<const Document> doc, std::uint64_t revision,
    std::optional<std::string> original_path, SaveOptions options) {
  if (!doc) return std::unexpected(std::string("no document to autosave"));
  RecoveryInfo info{key_, doc->name, std::move(original_path), wall_seconds(), revision};
  if (!sender_) return std::unexpected(std::string("autosave worker is stopped"));
  if (!sender_->send(Job{std::move(doc), std::move(info), std::move(options)})) {
    auto last = last_result();
    if (last && !*last) return std::unexpected(last->error());
    return std::unexpected(std::string("autosave worker is unavailable"));
  }
  return {};
}

std::optional<std::expected<store::SaveStats, std::string>> Autosaver::last_result() const {
  std::lock_guard lock(last_->mu);
  if (last_->broken || !last_->value) return std::nullopt;
  const Outcome& o = *last_->value;
  if (o) return std::expected<store::SaveStats, std::string>(*o);
  return std::expected<store::SaveStats, std::string>(std::unexpect, o.error().message());
}

std::vector<Completion> Autosaver::take_completed() {
  std::lock_guard lock(completed_->mu);
  if (completed_->broken) return {};
  return std::exchange(completed_->value, {});
}

void Autosaver::shutdown() {
  sender_.reset();
  if (thread_) {
    thread_->join();
    thread_.reset();
  }
}

std::vector<RecoveryEntry> list_recovery(const fs::path& folder) {
  std::vector<RecoveryEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    if (path.extension() != ".json") continue;
    auto bytes = read_file_with(path, kReadChunk);
    if (!bytes) continue;
    auto info = parse_sidecar(std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                               bytes->size()));
    if (!info) continue;
    if (sanitize(info->key) != info->key || path.stem().string() != info->key) continue;
    const fs::path bundle = bundle_path(folder, info->key);
    std::error_code mec;
    if (!fs::is_regular_file(bundle / "manifest.json", mec)) continue;
    if (entry_held(bundle)) continue;
    auto noted = noted_info(bundle, info->key, *info);
    out.push_back(RecoveryEntry{noted ? std::move(*noted) : std::move(*info), bundle});
  }
  std::stable_sort(out.begin(), out.end(), [](const RecoveryEntry& a, const RecoveryEntry& b) {
    if (a.info.saved_at != b.info.saved_at) return a.info.saved_at > b.info.saved_at;
    return a.info.key < b.info.key;
  });
  return out;
}

std::expected<void, FormatError> remove_entry(const fs::path& folder, std::string_view key) {
  const fs::path bundle = bundle_path(folder, key);
  std::error_code ec;
  if (fs::exists(bundle, ec)) {
    fs::remove_all(bundle, ec);
    if (ec) return std::unexpected(os_failure(bundle, ec.value()));
  } else if (ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(os_failure(bundle, ec.value()));
  }
  const fs::path sidecar = sidecar_path(folder, key);
  ec.clear();
  if (fs::exists(fs::symlink_status(sidecar, ec))) {
    fs::remove(sidecar, ec);
    if (ec) return std::unexpected(os_failure(sidecar, ec.value()));
  }
  return {};
}

std::size_t remove_unfinished(const fs::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::vector<fs::path> candidates;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    if (path.extension() != ".qvelt") continue;
    const std::string key = path.stem().string();
    // Only what a worker makes: a real folder under a sanitized key.
    if (key.empty() || sanitize(key) != key) continue;
    std::error_code sec;
    if (!fs::is_directory(fs::symlink_status(path, sec))) continue;
    if (fs::exists(fs::symlink_status(sidecar_path(folder, key), sec))) continue;
    candidates.push_back(path);
  }
  const RealFs real;
  for (const fs::path& bundle : candidates) {
    // Held while it goes, so that a worker starting its first save now either finds the
    // lock taken (and reports it) or finds its lock file gone and makes the folder again.
    auto fd = lock_entry(bundle, real);
    if (!fd) continue;
    // The sidecar may have come after the listing: then the entry is finished. A first
    // save that died after putting its manifest in place also finished the entry: its
    // pending note says what the bundle holds, and the sidecar is written from it. When
    // that write fails the bundle stays for the next start.
    std::error_code sec;
    const std::string key = bundle.stem().string();
    const fs::path sidecar = sidecar_path(folder, key);
    if (!settle_sidecar(bundle, sidecar, key, real)) {
      ::close(*fd);
      continue;
    }
    if (!fs::exists(fs::symlink_status(sidecar, sec))) {
      std::error_code rec;
      fs::remove_all(bundle, rec);
      if (!rec) ++removed;
    }
    ::close(*fd);
  }
  return removed;
}

std::size_t remove_dead_temporaries(const fs::path& folder) {
  const RealFs real;
  constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  const int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return 0;
  std::size_t removed = remove_dead_temp_files(real, root);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    if (path.extension() != ".qvelt") continue;
    const std::string key = path.stem().string();
    if (key.empty() || sanitize(key) != key || entry_held(path)) continue;
    // Opened without following a link, so only the entry's own folders are cleaned.
    const int bundle = ::openat(root, path.filename().c_str(), kFolder);
    if (bundle < 0) continue;
    removed += remove_dead_temp_files(real, bundle);
    for (const char* sub : {"tiles", "blobs", "composite"}) {
      const int dir = ::openat(bundle, sub, kFolder);
      if (dir < 0) continue;
      removed += remove_dead_temp_files(real, dir);
      ::close(dir);
    }
    ::close(bundle);
  }
  ::close(root);
  return removed;
}

RecoveryStore::RecoveryStore(fs::path root) : root_(std::move(root)) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  const std::uint64_t made = g_stores_made.fetch_add(1);
  tag_ = hex(ns < 0 ? 0 : static_cast<std::uint64_t>(ns)) + "_" +
         hex(static_cast<std::uint64_t>(::getpid())) + "_" + hex(made);
  remove_unfinished(root_);
  remove_dead_temporaries(root_);
}

std::expected<void, std::string> RecoveryStore::autosave_checked(
    std::shared_ptr<const Document> doc, std::uint64_t revision,
    std::optional<std::string> original_path) {
  if (!doc) return std::unexpected(std::string("no document to autosave"));
  const std::uint64_t id = doc->id.value;
  auto it = savers_.find(id);
  if (it == savers_.end()) {
    auto adopted = keys_.find(id);
    const std::string raw = adopted != keys_.end()
                                ? adopted->second
                                : "doc-" + tag_ + "-" + std::to_string(id);
    it = savers_.emplace(id, std::make_unique<Autosaver>(root_, raw)).first;
  }
  return it->second->request_checked(std::move(doc), revision, std::move(original_path),
                                     SaveOptions{});
}

std::vector<StoreCompletion> RecoveryStore::take_completed() {
  std::vector<StoreCompletion> out;
  for (auto& [id, saver] : savers_)
    for (auto& [revision, result] : saver->take_completed())
      out.emplace_back(id, revision, std::move(result));
  return out;
}

void RecoveryStore::adopt(std::uint64_t doc_id, std::string_view key) {
  keys_[doc_id] = sanitize(key);
}

void RecoveryStore::remember_unremoved(const fs::path& folder, const std::string& key) {
  const std::pair<fs::path, std::string> entry{folder, key};
  if (std::find(unremoved_.begin(), unremoved_.end(), entry) == unremoved_.end())
    unremoved_.push_back(entry);
}

std::expected<void, FormatError> RecoveryStore::discard(std::uint64_t doc_id) {
  std::expected<void, FormatError> first;
  if (auto node = savers_.extract(doc_id)) {
    Autosaver& saver = *node.mapped();
    // No save of this document can write into the entry after it is gone.
    saver.shutdown();
    first = remove_entry(saver.root(), saver.key());
    if (!first) remember_unremoved(saver.root(), saver.key());
  }
  std::expected<void, FormatError> second;
  if (auto node = keys_.extract(doc_id)) {
    second = remove_entry(root_, node.mapped());
    if (!second) remember_unremoved(root_, node.mapped());
  }
  if (!first) return first;
  return second;
}

std::vector<std::string> RecoveryStore::retry_discards() {
  std::vector<std::string> failures;
  std::erase_if(unremoved_, [&](const std::pair<fs::path, std::string>& entry) {
    for (const auto& [id, saver] : savers_)
      if (saver->root() == entry.first && saver->key() == entry.second) return true;
    auto removed = remove_entry(entry.first, entry.second);
    if (removed) return true;
    failures.push_back(removed.error().message());
    return false;
  });
  return failures;
}

Autosaver* RecoveryStore::saver(std::uint64_t doc_id) {
  auto it = savers_.find(doc_id);
  return it == savers_.end() ? nullptr : it->second.get();
}

}  // namespace brevanto::autosave
