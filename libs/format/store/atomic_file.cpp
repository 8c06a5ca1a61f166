#include "format/store/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "base/parallel.hpp"
#include "base/utf8.hpp"

namespace brevanto {

namespace fs = std::filesystem;

int RealFs::openat(int dirfd, const char* path, int flags, mode_t mode) const {
  return ::openat(dirfd, path, flags, mode);
}
ssize_t RealFs::write(int fd, const void* data, std::size_t size) const {
  return ::write(fd, data, size);
}
int RealFs::fsync(int fd) const {
#if defined(F_FULLFSYNC)
  // A full flush to the storage device where the system offers one; file systems that
  // do not support it get an ordinary fsync.
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
  if (errno != ENOTSUP && errno != ENOTTY) return -1;
#endif
  return ::fsync(fd);
}
int RealFs::start_writeback(int fd) const {
#if defined(SYNC_FILE_RANGE_WRITE)
  return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  return 0;
#endif
}
int RealFs::fchown(int fd, uid_t owner, gid_t group) const {
  return ::fchown(fd, owner, group);
}
int RealFs::fchmod(int fd, mode_t mode) const {
  return ::fchmod(fd, mode);
}
int RealFs::fstatat(int dirfd, const char* path, struct stat* out, int flags) const {
  return ::fstatat(dirfd, path, out, flags);
}
int RealFs::mkdirat(int dirfd, const char* path, mode_t mode) const {
  return ::mkdirat(dirfd, path, mode);
}
int RealFs::renameat(int from_dirfd, const char* from, int to_dirfd, const char* to) const {
  return ::renameat(from_dirfd, from, to_dirfd, to);
}
int RealFs::unlinkat(int dirfd, const char* path, int flags) const {
  return ::unlinkat(dirfd, path, flags);
}
int RealFs::close(int fd) const {
  return ::close(fd);
}

namespace {

constexpr std::string_view kOriginalKept = "the original file was not changed";

// How folders are opened as the base of further calls. Where the system can open a folder
// for that alone, reading it is not needed: a folder one may write to but not list still
// takes new files (its flush then fails, and says so).
#if defined(O_PATH)
constexpr int kFolderBase = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderBase = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
constexpr std::size_t kTempTries = 8;
constexpr std::size_t kWritebackStep = std::size_t{16} << 20;
constexpr std::size_t kTempNameChars = 64;

// The temporary-name counter: unique names within the process (the process id makes them
// unique across processes).
std::atomic<std::uint64_t> g_temp_counter{0};

// Closes a descriptor through the file layer when it goes out of scope. Only descriptors
// whose close result does not matter are left to it: folders, and files being abandoned.
class HeldFd {
 public:
  HeldFd(const AtomicFs& layer, int fd) : layer_(&layer), fd_(fd) {}
  HeldFd(HeldFd&& o) noexcept : layer_(o.layer_), fd_(std::exchange(o.fd_, -1)) {}
  HeldFd& operator=(HeldFd&& o) noexcept {
    if (this != &o) {
      reset();
      layer_ = o.layer_;
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  HeldFd(const HeldFd&) = delete;
  HeldFd& operator=(const HeldFd&) = delete;
  ~HeldFd() { reset(); }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) layer_->close(fd_);
    fd_ = -1;
  }

 private:
  const AtomicFs* layer_;
  int fd_;
};

// Appends the first `limit` characters of `bytes` as UTF-8; each ill-formed sequence (its
// maximal subpart, or the one byte) counts as one character and becomes U+FFFD.
void append_lossy_utf8_prefix(std::string& out, std::string_view bytes, std::size_t limit) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  for (std::size_t chars = 0; p < end && chars < limit; ++chars) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      out += *p++;
      continue;
    }
    const int n = utf8::lossy_step(p, end);
    if (n > 0)
      out.append(p, static_cast<std::size_t>(n));
    else
      out += kReplacement;
    p += n > 0 ? n : -n;
  }
}

// The components of `p` without empty ones (repeated and trailing separators) and without
// "." components; a leading "." stays when `keep_leading_dot`.
std::vector<fs::path> normal_parts(const fs::path& p, bool keep_leading_dot) {
  std::vector<fs::path> out;
  bool first = true;
  for (const fs::path& c : p) {
    const bool dot = c == ".";
    if (!c.empty() && (!dot || (first && keep_leading_dot))) out.push_back(c);
    first = false;
  }
  return out;
}

fs::path join_parts(const std::vector<fs::path>& parts, std::size_t count) {
  fs::path out;
  for (std::size_t i = 0; i < count; ++i) out /= parts[i];
  return out;
}

// A file to write: the folder that holds it and its name in that folder. For a bundle
// file, `folders` are the folders between the bundle's root and the file.
struct WriteSpot {
  fs::path folder;  // the folder as shown in messages
  std::string name;
  const fs::path* bundle_root = nullptr;
  std::vector<std::string> folders;
};

// The folder and name of an ordinary target; none when the last component is missing, a
// root, "." or "..".
std::optional<WriteSpot> ordinary_spot(const fs::path& target) {
  const std::vector<fs::path> parts = normal_parts(target, true);
  if (parts.empty()) return std::nullopt;
  const fs::path& last = parts.back();
  if (last == ".." || last == "." || last.has_root_directory() || last.has_root_name())
    return std::nullopt;
  WriteSpot spot;
  spot.folder = join_parts(parts, parts.size() - 1);
  if (spot.folder.empty()) spot.folder = ".";
  spot.name = last.string();
  return spot;
}

// The folders and name of a file below the bundle folder `root`; none unless the path is
// root followed by at least one plain component ("." and ".." are not plain).
std::optional<WriteSpot> bundle_spot(const fs::path& root, const fs::path& path) {
  const std::vector<fs::path> r = normal_parts(root, false);
  const std::vector<fs::path> p = normal_parts(path, false);
  if (p.size() <= r.size() || !std::equal(r.begin(), r.end(), p.begin())) return std::nullopt;
  WriteSpot spot;
  spot.bundle_root = &root;
  for (std::size_t i = r.size(); i < p.size(); ++i) {
    if (p[i] == ".." || p[i].has_root_directory()) return std::nullopt;
    if (i + 1 < p.size()) spot.folders.push_back(p[i].string());
  }
  spot.name = p.back().string();
  spot.folder = join_parts(p, p.size() - 1);
  if (spot.folder.empty()) spot.folder = ".";
  return spot;
}

// Why a bundle's folder could not be opened: a system error at `at` (while creating it
// when `creating`), or a symbolic link at `at`.
struct FolderFailure {
  std::optional<IoError> error;  // absent: `at` is a symbolic link
  fs::path at;
  bool creating = false;
};

// Opens (for use as a base of further calls) the folder of a bundle file, creating the
// missing folders when `create`. The root is opened following links; every folder below
// it is opened without following one.
std::expected<HeldFd, FolderFailure> open_bundle_folder(const AtomicFs& layer,
                                                        const WriteSpot& spot, bool create) {
  const fs::path root = spot.bundle_root->empty() ? fs::path(".") : *spot.bundle_root;
  if (create) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return std::unexpected(FolderFailure{IoError::from_os(ec.value()), root, true});
  }
  HeldFd cur(layer, layer.openat(AT_FDCWD, root.c_str(), kFolderBase, 0));
  if (cur.get() < 0) return std::unexpected(FolderFailure{IoError::from_os(errno), root});
  fs::path at = root;
  for (const std::string& name : spot.folders) {
    at /= name;
    if (create && layer.mkdirat(cur.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
      return std::unexpected(FolderFailure{IoError::from_os(errno), at, true});
    const int next = layer.openat(cur.get(), name.c_str(), kFolderBase | O_NOFOLLOW, 0);
    if (next < 0) {
      const int e = errno;
      struct stat st {};
      if ((e == ENOTDIR || e == ELOOP) &&
          layer.fstatat(cur.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode))
        return std::unexpected(FolderFailure{std::nullopt, at});
      return std::unexpected(FolderFailure{IoError::from_os(e), at});
    }
    cur = HeldFd(layer, next);
  }
  return cur;
}

std::string link_refusal(const fs::path& link, const fs::path& root) {
  return link.string() + " is a symbolic link inside the bundle folder " + root.string() +
         ", and links there are not followed";
}

// The failure of a write before the rename: the temporary file is gone, the target as it
// was.
IoError unchanged_failure(const std::string& shown, const fs::path& folder, const IoError& e) {
  std::string text = "cannot save " + shown + ": ";
  switch (e.kind()) {
    case IoKind::PermissionDenied:
    case IoKind::ReadOnlyFilesystem:
      text += "the folder " + folder.string() + " is not writable (" + e.message() + ")";
      break;
    case IoKind::StorageFull:
      text += "the disk is full (" + e.message() + ")";
      break;
    default:
      text += e.message();
      break;
  }
  text += "; ";
  text += kOriginalKept;
  return IoError::with_message(e.kind(), std::move(text));
}

IoError refusal(IoKind kind, const std::string& shown, const std::string& why) {
  return IoError::with_message(
      kind, "cannot save " + shown + ": " + why + "; " + std::string(kOriginalKept));
}

// The failure of the rename itself; the temporary file is gone.
IoError rename_failure(const std::string& shown, int code) {
  const IoError e = IoError::from_os(code);
  std::string text = "cannot save " + shown + ": ";
  if (e.kind() == IoKind::CrossesDevices || code == 18)
    text +=
        "the temporary file is on a different volume than the destination (" + e.message() + ")";
  else if (e.kind() == IoKind::PermissionDenied)
    text += "the file is locked or read-only (" + e.message() + ")";
  else
    text += e.message();
  text += "; ";
  text += kOriginalKept;
  return IoError::with_message(e.kind(), std::move(text));
}

// The failure to flush the folder after the rename: the new file is in place, but the
// rename may not be on the storage device yet.
IoError flush_failure(const std::string& shown, const fs::path& folder, int code) {
  const IoError e = IoError::from_os(code);
  return IoError::with_message(
      e.kind(), "saved " + shown + ", but the folder " + folder.string() +
                    " could not be flushed to the disk (" + e.message() +
                    "): the new file is in place, but a power loss may still bring back the "
                    "previous version");
}

// fsync through the file layer, repeated while a signal interrupts it: 0 or the error code.
int flush_fd(const AtomicFs& layer, int fd) {
  for (;;) {
    if (layer.fsync(fd) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// What a replaced file's successor takes over from it.
struct CarriedPermissions {
  mode_t mode;
  uid_t owner;
  gid_t group;
};

// Why filling the temporary file failed.
struct FillFailure {
  IoError error;
  bool permissions = false;  // while giving it the old file's owner or permission bits
};

// Writes all of `data` to `fd` through the layer, again after an interruption.
IoStatus write_all_through(const AtomicFs& layer, int fd, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = layer.write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_os(errno));
    }
    if (n == 0)
      return std::unexpected(IoError::with_message(IoKind::WriteZero, "failed to write whole buffer"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Writes the bytes `produce` hands over to the new temporary file `fd`, gives it `carried`,
// and flushes it when `flush` (else asks the system to start writing it out). The first
// failed write is the failure, whatever the producer answers after it; a producer that
// fails on its own fails with its own error.
std::optional<FillFailure> fill_temp_file(const AtomicFs& layer, int fd, ByteProducer produce,
                                          const std::optional<CarriedPermissions>& carried,
                                          bool flush) {
  std::optional<IoError> write_failure;
  std::size_t unstarted = 0;  // bytes written since the system was last asked to write out
  const IoStatus produced = produce([&](std::span<const std::uint8_t> piece) -> bool {
    if (write_failure) return false;
    // A file that comes in many pieces has the system start writing out what it has every
    // few megabytes, so that the flush at the end waits for the last stretch only (advice,
    // whose result does not matter).
    if (unstarted >= kWritebackStep) {
      layer.start_writeback(fd);
      unstarted = 0;
    }
    unstarted += piece.size();
    if (auto w = write_all_through(layer, fd, piece); !w) {
      write_failure = std::move(w.error());
      return false;
    }
    return true;
  });
  if (write_failure) return FillFailure{std::move(*write_failure)};
  if (!produced) return FillFailure{produced.error()};
  if (carried) {
    // Owner first: a change of owner clears the set-user-ID and set-group-ID bits, which
    // the mode then restores. Taking over another user's file is not permitted to
    // everyone; the file then keeps the writer as its owner.
    if (layer.fchown(fd, carried->owner, carried->group) != 0 && errno != EPERM)
      return FillFailure{IoError::from_os(errno), true};
    // Without the old permission bits the new file could be readable by more people than
    // the old one was: that fails the write.
    if (layer.fchmod(fd, carried->mode) != 0) return FillFailure{IoError::from_os(errno), true};
  }
  // The permissions are set before the flush, so they reach the disk with the data.
  if (!flush) {
    // The caller flushes it later (flush_staged): the system may start writing it now,
    // while the caller goes on (only advice, so its result does not matter).
    layer.start_writeback(fd);
    return std::nullopt;
  }
  if (const int e = flush_fd(layer, fd); e != 0) return FillFailure{IoError::from_os(e)};
  return std::nullopt;
}

// Step 4 of atomic_write_with in the folder open as `dirfd`: the temporary file made,
// filled, given the old file's owner and permissions, flushed when `flush`, and closed.
// Its name, or the failure (the temporary file then is gone).
std::expected<std::string, IoError> fill_new_temp(const AtomicFs& layer, int dirfd,
                                                  const WriteSpot& spot, const std::string& shown,
                                                  const fs::path* root, ByteProducer produce,
                                                  bool flush) {
  const char* name = spot.name.c_str();

  // What the new file takes over from the one it replaces. A file of a bundle is looked at
  // without following a link, and a link there is refused.
  std::optional<CarriedPermissions> carried;
  struct stat st {};
  if (layer.fstatat(dirfd, name, &st, root != nullptr ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
    if (root != nullptr && S_ISLNK(st.st_mode))
      return std::unexpected(
          refusal(IoKind::InvalidInput, shown, link_refusal(spot.folder / spot.name, *root)));
    carried = CarriedPermissions{static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
  } else if (errno != ENOENT && !(root == nullptr && errno == ELOOP)) {
    // A link loop is replaced like a dangling link; anything else leaves the permissions
    // to carry over unknown.
    return std::unexpected(unchanged_failure(shown, spot.folder, IoError::from_os(errno)));
  }

  // The temporary file: created exclusively (never through a link), so a name that is
  // taken is skipped, never written.
  std::string temp;
  HeldFd file(layer, -1);
  for (std::size_t attempt = 0; attempt < kTempTries && file.get() < 0; ++attempt) {
    temp = temp_name(spot.name);
    const int fd = layer.openat(dirfd, temp.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int e = errno;
    file = HeldFd(layer, fd);
    if (fd < 0 && e != EEXIST)
      return std::unexpected(unchanged_failure(shown, spot.folder, IoError::from_os(e)));
  }
  if (file.get() < 0)
    return std::unexpected(IoError::with_message(
        IoKind::AlreadyExists, spot.folder.string() + ": could not create a temporary file; " +
                                   std::string(kOriginalKept)));

  std::optional<FillFailure> failed = fill_temp_file(layer, file.get(), produce, carried, flush);
  if (!failed && layer.close(file.release()) != 0 && errno != EINTR)
    failed = FillFailure{IoError::from_os(errno)};  // the descriptor is released either way
  if (failed) {
    file.reset();  // the abandoned file is closed before it is removed
    layer.unlinkat(dirfd, temp.c_str(), 0);
    if (failed->permissions)
      return std::unexpected(
          refusal(failed->error.kind(), shown,
                  "the new file could not be given the permissions of the old one (" +
                      failed->error.message() + ")"));
    return std::unexpected(unchanged_failure(shown, spot.folder, failed->error));
  }
  return temp;
}

// Step 5 of atomic_write_with: the temporary file `temp` renamed over `name` in the folder
// open as `dirfd`; on failure the temporary file is removed.
IoStatus rename_over(const AtomicFs& layer, int dirfd, const std::string& temp,
                     const std::string& name, const std::string& shown, std::uint64_t delay_ms,
                     std::uint32_t retries) {
  // The rename replaces the target in one step. A refusal for lack of permission may be
  // a passing lock held by another program; callers that expect one ask for retries.
  std::uint32_t used = 0;
  while (layer.renameat(dirfd, temp.c_str(), dirfd, name.c_str()) != 0) {
    const int e = errno;
    if (io_kind_of(e) == IoKind::PermissionDenied && used < retries) {
      if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      delay_ms = delay_ms > std::numeric_limits<std::uint64_t>::max() / 2
                     ? std::numeric_limits<std::uint64_t>::max()
                     : delay_ms * 2;
      ++used;
      continue;
    }
    layer.unlinkat(dirfd, temp.c_str(), 0);
    return std::unexpected(rename_failure(shown, e));
  }
  return {};
}

// Steps 4 and 5 of atomic_write_with in the folder open as `dirfd`: the temporary file
// made, filled, flushed and renamed over spot.name. The folder is not flushed.
IoStatus replace_in_folder(const AtomicFs& layer, int dirfd, const WriteSpot& spot,
                           const std::string& shown, const fs::path* root,
                           ByteProducer produce, std::uint64_t delay_ms,
                           std::uint32_t retries) {
  auto temp = fill_new_temp(layer, dirfd, spot, shown, root, produce, true);
  if (!temp) return std::unexpected(std::move(temp.error()));
  return rename_over(layer, dirfd, *temp, spot.name, shown, delay_ms, retries);
}

}  // namespace

std::string temp_name(std::string_view file_name) {
  const std::uint64_t n = g_temp_counter.fetch_add(1, std::memory_order_seq_cst);
  std::string out = ".";
  append_lossy_utf8_prefix(out, file_name, kTempNameChars);
  out += '.';
  out += std::to_string(static_cast<long long>(::getpid()));
  out += '-';
  out += std::to_string(n);
  out += ".qvsave.tmp";
  return out;
}

std::optional<pid_t> temp_file_owner(std::string_view name,
                                     std::optional<std::string_view> file_name) {
  constexpr std::string_view kSuffix = ".qvsave.tmp";
  if (name.size() <= kSuffix.size() + 1 || name.front() != '.' || !name.ends_with(kSuffix))
    return std::nullopt;
  const std::string_view stem = name.substr(1, name.size() - 1 - kSuffix.size());
  // The prefix may hold dots; the process id and counter never do.
  const std::size_t dot = stem.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = stem.substr(0, dot), ids = stem.substr(dot + 1);
  if (file_name) {
    std::string expected;
    append_lossy_utf8_prefix(expected, *file_name, kTempNameChars);
    if (prefix != expected) return std::nullopt;
  }
  const std::size_t dash = ids.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid_text = ids.substr(0, dash), counter = ids.substr(dash + 1);
  const auto digits = [](std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(pid_text) || !digits(counter)) return std::nullopt;
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
  if (ec != std::errc() || end != pid_text.data() + pid_text.size() || pid <= 0)
    return std::nullopt;
  return pid;
}

bool process_running(pid_t pid) {
  // Signal 0 only asks: no such process is ESRCH; EPERM means it runs under another user.
  return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

std::size_t remove_dead_temp_files(const AtomicFs& layer, int dirfd,
                                   std::optional<std::string_view> file_name) {
  // The listing reads a descriptor of its own, opened through the layer like every other.
  const int listing_fd = layer.openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (listing_fd < 0) return 0;
  const int copy = ::dup(listing_fd);
  layer.close(listing_fd);
  DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (listing == nullptr) {
    if (copy >= 0) ::close(copy);
    return 0;
  }
  std::vector<std::string> dead;
  const pid_t self = ::getpid();
  while (const dirent* d = ::readdir(listing)) {
    const std::string_view name = d->d_name;
    const std::optional<pid_t> owner = temp_file_owner(name, file_name);
    if (!owner || *owner == self || process_running(*owner)) continue;
    dead.emplace_back(name);
  }
  ::closedir(listing);
  std::size_t removed = 0;
  for (const std::string& name : dead) {
    struct stat st {};
    if (layer.fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (layer.unlinkat(dirfd, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

std::size_t remove_dead_temp_files_of(const AtomicFs& layer, const fs::path& path) {
  fs::path target = path;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    fs::path resolved = fs::canonical(path, ec);
    if (!ec) target = std::move(resolved);
  }
  const std::optional<WriteSpot> spot = ordinary_spot(target);
  if (!spot) return 0;
  HeldFd dir(layer, layer.openat(AT_FDCWD, spot->folder.c_str(), kFolderBase, 0));
  if (dir.get() < 0) return 0;
  return remove_dead_temp_files(layer, dir.get(), spot->name);
}

IoStatus sync_file(int fd) {
  const RealFs real;
  if (const int e = flush_fd(real, fd); e != 0) return std::unexpected(IoError::from_os(e));
  return {};
}

IoStatus atomic_write_with(const AtomicFs& layer, std::uint64_t delay_ms, std::uint32_t retries,
                           const fs::path& path, std::span<const std::uint8_t> data,
                           const PathScope& scope) {
  return atomic_write_stream_with(
      layer, delay_ms, retries, path,
      [data](ByteWriter write) -> IoStatus {
        // A refused write is reported by the writer itself.
        (void)write(data);
        return {};
      },
      scope);
}

IoStatus atomic_write_stream_with(const AtomicFs& layer, std::uint64_t delay_ms,
                                  std::uint32_t retries, const fs::path& path,
                                  ByteProducer produce, const PathScope& scope) {
  const std::string shown = path.string();
  const fs::path* root = scope.bundle_root();

  // The target and its folder. An ordinary link is replaced through: the file it resolves
  // to is the target. Bundle files are taken as named.
  std::optional<WriteSpot> spot;
  if (root != nullptr) {
    spot = bundle_spot(*root, path);
    if (!spot)
      return std::unexpected(
          refusal(IoKind::InvalidInput, shown,
                  "the path is not a file inside the bundle folder " + root->string()));
  } else {
    fs::path target = path;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
      fs::path resolved = fs::canonical(path, ec);
      if (!ec) target = std::move(resolved);
    }
    spot = ordinary_spot(target);
    if (!spot)
      return std::unexpected(
          IoError::with_message(IoKind::InvalidInput, shown + ": not a file path"));
  }

  // The folder, created when missing, opened as the base of every further call.
  HeldFd dir(layer, -1);
  if (root != nullptr) {
    auto opened = open_bundle_folder(layer, *spot, true);
    if (!opened) {
      const FolderFailure& f = opened.error();
      if (!f.error)
        return std::unexpected(refusal(IoKind::InvalidInput, shown, link_refusal(f.at, *root)));
      if (f.creating)
        return std::unexpected(IoError::with_message(
            f.error->kind(),
            "cannot create the folder " + f.at.string() + ": " + f.error->message()));
      return std::unexpected(unchanged_failure(shown, spot->folder, *f.error));
    }
    dir = std::move(*opened);
  } else {
    std::error_code ec;
    fs::create_directories(spot->folder, ec);
    if (ec) {
      const IoError e = IoError::from_os(ec.value());
      return std::unexpected(IoError::with_message(
          e.kind(), "cannot create the folder " + spot->folder.string() + ": " + e.message()));
    }
    dir = HeldFd(layer, layer.openat(AT_FDCWD, spot->folder.c_str(), kFolderBase, 0));
    if (dir.get() < 0)
      return std::unexpected(unchanged_failure(shown, spot->folder, IoError::from_os(errno)));
  }
  if (auto r = replace_in_folder(layer, dir.get(), *spot, shown, root, produce, delay_ms, retries); !r)
    return r;

  // The rename is durable only once the folder is flushed; until then a power loss may
  // bring the old file back, which the caller must hear about. A file system that cannot
  // flush folders at all answers EINVAL and has nothing to flush.
  HeldFd listing(layer, layer.openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (listing.get() < 0) return std::unexpected(flush_failure(shown, spot->folder, errno));
  if (const int e = flush_fd(layer, listing.get()); e != 0 && e != EINVAL)
    return std::unexpected(flush_failure(shown, spot->folder, e));
  return {};
}

std::expected<StagedWrite, IoError> stage_write_in(const AtomicFs& layer, int dirfd,
                                                   const fs::path& folder, const std::string& name,
                                                   std::span<const std::uint8_t> data,
                                                   const PathScope& scope) {
  WriteSpot spot;
  spot.folder = folder;
  spot.name = name;
  spot.bundle_root = scope.bundle_root();
  const std::string shown = (folder / name).string();
  auto temp = fill_new_temp(
      layer, dirfd, spot, shown, scope.bundle_root(),
      [data](ByteWriter write) -> IoStatus {
        (void)write(data);
        return {};
      },
      false);
  if (!temp) return std::unexpected(std::move(temp.error()));
  return StagedWrite{std::move(*temp), name, folder};
}

IoStatus flush_staged(const AtomicFs& layer, int dirfd, const StagedWrite& staged) {
  // The staged file is opened again without following a link, and without waiting should
  // something other than a file have taken its name; a flush through a descriptor opened
  // for reading writes out the file's data and metadata all the same.
  HeldFd file(layer, layer.openat(dirfd, staged.temp.c_str(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
  int e = file.get() < 0 ? errno : flush_fd(layer, file.get());
  if (e == 0 && layer.close(file.release()) != 0 && errno != EINTR) e = errno;
  if (e == 0) return {};
  file.reset();  // the abandoned file is closed before it is removed
  layer.unlinkat(dirfd, staged.temp.c_str(), 0);
  return std::unexpected(unchanged_failure((staged.folder / staged.name).string(), staged.folder,
                                           IoError::from_os(e)));
}

IoStatus commit_staged(const AtomicFs& layer, int dirfd, const StagedWrite& staged) {
  return rename_over(layer, dirfd, staged.temp, staged.name,
                     (staged.folder / staged.name).string(), 0, 0);
}

void drop_staged(const AtomicFs& layer, int dirfd, const StagedWrite& staged) {
  layer.unlinkat(dirfd, staged.temp.c_str(), 0);
}

int flush_folder(const AtomicFs& layer, int dirfd) {
  const int e = flush_fd(layer, dirfd);
  return e == EINVAL ? 0 : e;
}

namespace {

IoError read_refusal(const fs::path& path, const std::string& why) {
  return IoError::with_message(IoKind::InvalidInput, "cannot read " + path.string() + ": " + why);
}

IoError not_regular(const fs::path& path, mode_t mode) {
  const char* what = S_ISDIR(mode)    ? "a folder"
                     : S_ISFIFO(mode) ? "a named pipe"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "a special file";
  return read_refusal(path, std::string("it is ") + what + ", not a regular file");
}

// read() repeated while a signal interrupts it: the byte count, or the error.
std::expected<std::size_t, IoError> read_some(int fd, std::uint8_t* out, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, out, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(IoError::from_os(errno));
  }
}

IoError out_of_memory(std::uint64_t size) {
  return IoError::with_message(IoKind::OutOfMemory, "not enough memory to read the whole file (" +
                                                        readable_size(size) + ")");
}

// Opens the file for reading without blocking (a named pipe would block in open), after
// making sure it is a regular file.
std::expected<HeldFd, IoError> open_for_reading(const RealFs& real, const fs::path& path,
                                                const PathScope& scope) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const fs::path* root = scope.bundle_root();
  struct stat st {};
  if (root == nullptr) {
    // Looked at before opening, so that a device is never opened; the open file is
    // checked again.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return std::unexpected(not_regular(path, st.st_mode));
    HeldFd fd(real, ::open(path.c_str(), kFlags));
    if (fd.get() < 0) return std::unexpected(IoError::from_os(errno));
    return fd;
  }
  const std::optional<WriteSpot> spot = bundle_spot(*root, path);
  if (!spot)
    return std::unexpected(
        read_refusal(path, "the path is not a file inside the bundle folder " + root->string()));
  auto dir = open_bundle_folder(real, *spot, false);
  if (!dir) {
    if (!dir.error().error)
      return std::unexpected(read_refusal(path, link_refusal(dir.error().at, *root)));
    return std::unexpected(*dir.error().error);
  }
  const char* name = spot->name.c_str();
  if (::fstatat(dir->get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode))
      return std::unexpected(read_refusal(path, link_refusal(spot->folder / spot->name, *root)));
    if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(path, st.st_mode));
  }
  HeldFd fd(real, ::openat(dir->get(), name, kFlags | O_NOFOLLOW));
  if (fd.get() < 0) {
    if (errno == ELOOP)
      return std::unexpected(read_refusal(path, link_refusal(spot->folder / spot->name, *root)));
    return std::unexpected(IoError::from_os(errno));
  }
  return fd;
}

// Resizes `buf` to `size`, or says how much could not be had.
template <class Buffer>
bool try_resize(Buffer& buf, std::size_t size) {
  return buf.try_resize(size);
}
bool try_resize(std::vector<std::uint8_t>& buf, std::size_t size) {
  try {
    buf.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace

std::string readable_size(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  while (value >= 1000.0 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %s", value, kUnits[unit]);
  return text;
}

IoBytes buffer_for(std::uint64_t size) {
  std::vector<std::uint8_t> buf;
  if (size == 0) return buf;
  if (size > buf.max_size()) return std::unexpected(out_of_memory(size));
  // The one place here where a refused allocation becomes a value: operator new reports
  // it by throwing.
  try {
    buf.reserve(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory(size));
  } catch (const std::length_error&) {
    return std::unexpected(out_of_memory(size));
  }
  return buf;
}

namespace {

// The open regular file at `path`, set to blocking reads, and its length.
struct OpenRegular {
  HeldFd fd;
  std::uint64_t length = 0;
};

std::expected<OpenRegular, IoError> open_regular(const RealFs& real, const fs::path& path,
                                                 const PathScope& scope) {
  auto opened = open_for_reading(real, path, scope);
  if (!opened) return std::unexpected(opened.error());
  const int fd = opened->get();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_os(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_regular(path, st.st_mode));
  // Non-blocking was for the open only.
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return OpenRegular{std::move(*opened),
                     st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0};
}

// Storage for a whole-file read that is not zero-filled: grown (by a copy) only when the
// file turns out longer than it said.
class UnfilledBuffer {
 public:
  std::uint8_t* data() { return data_.get(); }
  std::size_t size() const { return size_; }
  std::size_t max_size() const { return std::numeric_limits<std::ptrdiff_t>::max(); }
  // Room for `size` bytes, the first min(size, size()) kept; false when memory is lacking.
  bool try_resize(std::size_t size) {
    if (size > capacity_) {
      std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[size]);
      if (!grown) return false;
      if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
      data_ = std::move(grown);
      capacity_ = size;
    }
    size_ = size;
    return true;
  }
  void resize(std::size_t size) { size_ = std::min(size, capacity_); }
  FileBytes take() { return FileBytes(std::move(data_), size_); }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Reads the open file `fd` to its end into `buf`, which holds room for the length the file
// reported, in passes of at most `chunk` bytes, the first `start` bytes being read already
// (the file's offset is there).
template <class Buffer>
std::expected<void, IoError> read_to_end(int fd, Buffer& buf, std::uint64_t chunk,
                                         std::size_t start = 0) {
  const std::size_t step = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(chunk, 1, std::numeric_limits<std::size_t>::max()));
  std::size_t total = start;
  for (;;) {
    if (total == buf.size()) {
      // The buffer holds the length the file reported. Look for more through a small probe,
      // so a file of that length costs no second allocation; a file that grew (or reports
      // no length, as many system files do) makes room for the rest.
      std::array<std::uint8_t, 8192> probe;
      const auto n = read_some(fd, probe.data(), std::min(probe.size(), step));
      if (!n) return std::unexpected(n.error());
      if (*n == 0) break;
      const std::size_t room = std::max(*n, std::min(step, std::max<std::size_t>(total, 1 << 16)));
      if (room > buf.max_size() - total || !try_resize(buf, total + room))
        return std::unexpected(out_of_memory(static_cast<std::uint64_t>(total) + room));
      std::memcpy(buf.data() + total, probe.data(), *n);
      total += *n;
      continue;
    }
    const auto n = read_some(fd, buf.data() + total, std::min(step, buf.size() - total));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;  // the file shrank
    total += *n;
  }
  buf.resize(total);
  return {};
}

// Files of at least kParallelReadFrom bytes are read in pieces of kReadPiece on the
// parallel driver: the copy out of the page cache and the first touch of new storage, which
// bound a large read, then run on several cores.
constexpr std::uint64_t kParallelReadFrom = std::uint64_t{32} << 20;
constexpr std::size_t kReadPiece = std::size_t{4} << 20;

// Reads the first `length` bytes of the open file `fd` into `out`, the pieces in parallel,
// each with passes of at most `step` bytes: how many bytes lie before the first piece that
// ends early (the file shrank) or `length`, or the first failure in file order, as a read
// from the start would meet them.
std::expected<std::size_t, IoError> read_pieces(int fd, std::uint8_t* out, std::size_t length,
                                                std::size_t step) {
  const std::size_t count = (length + kReadPiece - 1) / kReadPiece;
  std::vector<std::size_t> got(count, 0);
  std::vector<std::optional<IoError>> errors(count);
  parallel::for_each_index(count, 1, [&](std::size_t i) {
    const std::size_t at = i * kReadPiece, want = std::min(kReadPiece, length - at);
    auto n = read_range(fd, out + at, want, at, step);
    if (n)
      got[i] = *n;
    else
      errors[i] = std::move(n.error());
  });
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = i * kReadPiece;
    if (got[i] < std::min(kReadPiece, length - at)) {
      if (errors[i]) return std::unexpected(std::move(*errors[i]));
      return at + got[i];
    }
  }
  return length;
}

}  // namespace

IoBytes read_file_with(const fs::path& path, std::uint64_t chunk, const PathScope& scope) {
  const RealFs real;
  auto file = open_regular(real, path, scope);
  if (!file) return std::unexpected(file.error());
  IoBytes buf = buffer_for(file->length);
  if (!buf) return buf;
  buf->resize(static_cast<std::size_t>(file->length));  // within the reserved room
  if (auto r = read_to_end(file->fd.get(), *buf, chunk); !r) return std::unexpected(r.error());
  return buf;
}

std::expected<OpenedForReading, IoError> open_for_pieces(const fs::path& path, const PathScope& scope) {
  const RealFs real;
  auto file = open_regular(real, path, scope);
  if (!file) return std::unexpected(file.error());
  return OpenedForReading{file->fd.release(), file->length};
}

std::expected<std::size_t, IoError> read_range(int fd, std::uint8_t* out, std::size_t size,
                                               std::uint64_t at, std::size_t step) {
  step = std::max<std::size_t>(step, 1);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd, out + done, std::min(step, size - done), static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(IoError::from_os(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

namespace {

// The mapped files the bus-error handler covers: one slot per mapping, read by the
// handler without a lock (it may run on any thread, in the middle of anything).
struct GuardedMapping {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> changed{false};
};
constexpr int kGuardSlots = 64;
std::array<GuardedMapping, kGuardSlots> g_guarded;
// Taken to claim or free a slot and to install or restore the handler.
std::mutex g_guard_mutex;
int g_guard_count = 0;
struct sigaction g_previous_bus {};
std::atomic<std::uintptr_t> g_page_size{4096};

// A read past the end of a shortened mapped file: the pages from the fault to the end of
// its mapping are replaced by zero pages (so the read, and every later one, goes on) and
// the mapping is marked changed. A fault anywhere else is passed to the handler that was
// there before, or, where that was the default, ends the process as it would have.
void on_bus_error(int sig, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t page = g_page_size.load(std::memory_order_relaxed);
  for (auto& g : g_guarded) {
    const std::uintptr_t begin = g.begin.load(std::memory_order_acquire);
    const std::uintptr_t end = g.end.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= end) continue;
    const std::uintptr_t first = at / page * page;
    const std::uintptr_t last = (end + page - 1) / page * page;
    // The system call itself, not the library's (or a sanitizer's) wrapper around it.
    const long mapped = ::syscall(SYS_mmap, first, last - first, PROT_READ,
                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (mapped == static_cast<long>(first)) {
      g.changed.store(true, std::memory_order_release);
      return;
    }
    break;
  }
  const struct sigaction& before = g_previous_bus;
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(sig, info, context);
    return;
  }
  if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler != nullptr) {
    before.sa_handler(sig);
    return;
  }
  // The default: the faulting read runs again without this handler and ends the process.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  (void)::sigaction(SIGBUS, &dfl, nullptr);
}

// A slot covering [data, data + size), the handler installed with the first; -1 when
// every slot is taken or the handler cannot be installed.
int guard_mapping(const std::uint8_t* data, std::size_t size) {
  const std::lock_guard lock(g_guard_mutex);
  int slot = -1;
  for (int i = 0; i < kGuardSlots; ++i)
    if (g_guarded[static_cast<std::size_t>(i)].begin.load(std::memory_order_relaxed) == 0) {
      slot = i;
      break;
    }
  if (slot < 0) return -1;
  if (g_guard_count == 0) {
    g_page_size.store(static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)), std::memory_order_relaxed);
    struct sigaction mine {};
    mine.sa_sigaction = on_bus_error;
    mine.sa_flags = SA_SIGINFO | SA_NODEFER;
    ::sigemptyset(&mine.sa_mask);
    if (::sigaction(SIGBUS, &mine, &g_previous_bus) != 0) return -1;
  }
  ++g_guard_count;
  auto& g = g_guarded[static_cast<std::size_t>(slot)];
  g.changed.store(false, std::memory_order_relaxed);
  g.end.store(reinterpret_cast<std::uintptr_t>(data) + size, std::memory_order_release);
  g.begin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
  return slot;
}

// The slot freed; the handler that was there before put back with the last.
void unguard_mapping(int slot) {
  const std::lock_guard lock(g_guard_mutex);
  auto& g = g_guarded[static_cast<std::size_t>(slot)];
  g.begin.store(0, std::memory_order_release);
  g.end.store(0, std::memory_order_release);
  if (--g_guard_count == 0) (void)::sigaction(SIGBUS, &g_previous_bus, nullptr);
}

}  // namespace

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      guard_(std::exchange(other.guard_, -1)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    guard_ = std::exchange(other.guard_, -1);
  }
  return *this;
}

MappedFile::~MappedFile() { unmap(); }

void MappedFile::unmap() {
  if (data_ == nullptr) return;
  // The guard ends first: no read of the mapping is under way once its owner ends it.
  if (guard_ >= 0) unguard_mapping(guard_);
  ::munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  guard_ = -1;
}

bool MappedFile::changed() const {
  return guard_ >= 0 && g_guarded[static_cast<std::size_t>(guard_)].changed.load(std::memory_order_acquire);
}

std::expected<MappedFile, IoError> MappedFile::open(const fs::path& path, const PathScope& scope) {
  const RealFs real;
  auto file = open_regular(real, path, scope);
  if (!file) return std::unexpected(file.error());
  MappedFile m;
  if (file->length == 0) return m;
  if (file->length > std::numeric_limits<std::size_t>::max()) return std::unexpected(out_of_memory(file->length));
  const auto size = static_cast<std::size_t>(file->length);
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file->fd.get(), 0);
  if (at == MAP_FAILED) return std::unexpected(IoError::from_os(errno));
  const int guard = guard_mapping(static_cast<const std::uint8_t*>(at), size);
  if (guard < 0) {
    ::munmap(at, size);
    return std::unexpected(IoError::other("too many files are being read at once"));
  }
  // Read front to back: the kernel reads ahead.
  (void)::madvise(at, size, MADV_SEQUENTIAL);
  m.data_ = static_cast<const std::uint8_t*>(at);
  m.size_ = size;
  m.guard_ = guard;
  return m;
}

void MappedFile::release(std::span<const std::uint8_t> part) const {
  if (data_ == nullptr || part.empty() || part.data() < data_ || part.data() + part.size() > data_ + size_) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(part.data());
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t end = (start + part.size()) / page * page;
  // A private mapping never written: the pages are dropped and read from the file again
  // if touched.
  if (first < end) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

std::expected<FileBytes, IoError> read_file_unfilled(const fs::path& path, std::uint64_t chunk,
                                                     const PathScope& scope) {
  const RealFs real;
  auto file = open_regular(real, path, scope);
  if (!file) return std::unexpected(file.error());
  UnfilledBuffer buf;
  if (file->length > buf.max_size() ||
      !buf.try_resize(static_cast<std::size_t>(file->length)))
    return std::unexpected(out_of_memory(file->length));
  const int fd = file->fd.get();
  std::size_t start = 0;
  if (file->length >= kParallelReadFrom) {
    const std::size_t step = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(chunk, 1, std::numeric_limits<std::size_t>::max()));
    const auto n = read_pieces(fd, buf.data(), buf.size(), step);
    if (!n) return std::unexpected(n.error());
    if (*n < buf.size()) {  // the file shrank while it was read
      buf.resize(*n);
      return buf.take();
    }
    // On from the reported length, for a file that grew.
    if (::lseek(fd, static_cast<off_t>(*n), SEEK_SET) < 0)
      return std::unexpected(IoError::from_os(errno));
    start = *n;
  }
  if (auto r = read_to_end(fd, buf, chunk, start); !r) return std::unexpected(r.error());
  return buf.take();
}

namespace {

// The first `want` bytes of the open file `fd` that reported `length` bytes, into `buf`
// (empty): the body of read_file_at_most and read_file_head.
template <class Buffer>
std::expected<void, IoError> read_first(int fd, std::uint64_t length, std::uint64_t want,
                                        std::uint64_t chunk, Buffer& buf) {
  const std::uint64_t first = std::min(want, length);
  if (first > buf.max_size() || !try_resize(buf, static_cast<std::size_t>(first)))
    return std::unexpected(out_of_memory(first));
  const std::size_t step = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(chunk, 1, std::numeric_limits<std::size_t>::max()));
  std::size_t total = 0;
  while (total < want) {
    if (total == buf.size()) {
      // The file grew past the length it reported: room for another pass, within `want`.
      const std::uint64_t room = std::min<std::uint64_t>(
          {want - total, step, std::max<std::uint64_t>(total, std::uint64_t{1} << 16)});
      if (room > buf.max_size() - total || !try_resize(buf, total + room))
        return std::unexpected(out_of_memory(static_cast<std::uint64_t>(total) + room));
    }
    const auto n = read_some(fd, buf.data() + total, std::min(step, buf.size() - total));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    total += *n;
  }
  buf.resize(total);
  return {};
}

// read_file_at_most's reads for the open file `fd` that reported `length` bytes: refused
// when that length is already above `max`, else its first `max` + 1 bytes.
template <class Buffer>
std::expected<void, IoError> read_at_most(int fd, std::uint64_t length, std::uint64_t max,
                                          std::uint64_t chunk, Buffer& buf) {
  if (length > max)
    return std::unexpected(
        IoError::with_message(IoKind::FileTooLarge, "the file is larger than " + readable_size(max)));
  const std::uint64_t want =
      max == std::numeric_limits<std::uint64_t>::max() ? max : max + 1;
  return read_first(fd, length, want, chunk, buf);
}

}  // namespace

bool too_long_refusal(const IoError& e) { return e.kind() == IoKind::FileTooLarge && e.os_code() == 0; }

IoBytes read_file_head(const fs::path& path, std::uint64_t size, std::uint64_t chunk,
                       const PathScope& scope) {
  const RealFs real;
  auto file = open_regular(real, path, scope);
  if (!file) return std::unexpected(file.error());
  std::vector<std::uint8_t> buf;
  if (auto r = read_first(file->fd.get(), file->length, size, chunk, buf); !r)
    return std::unexpected(r.error());
  return buf;
}

IoBytes read_file_at_most(const fs::path& path, std::uint64_t max, std::uint64_t chunk,
                          const PathScope& scope) {
  const RealFs real;
  auto file = open_regular(real, path, scope);
  if (!file) return std::unexpected(file.error());
  std::vector<std::uint8_t> buf;
  if (auto r = read_at_most(file->fd.get(), file->length, max, chunk, buf); !r)
    return std::unexpected(r.error());
  return buf;
}

std::expected<FileBytes, IoError> read_file_at_most_unfilled(const fs::path& path,
                                                             std::uint64_t max,
                                                             std::uint64_t chunk,
                                                             const PathScope& scope) {
  const RealFs real;
  auto file = open_regular(real, path, scope);
  if (!file) return std::unexpected(file.error());
  UnfilledBuffer buf;
  if (auto r = read_at_most(file->fd.get(), file->length, max, chunk, buf); !r)
    return std::unexpected(r.error());
  return buf.take();
}

}  // namespace brevanto
