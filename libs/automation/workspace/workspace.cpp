/*
 * Turns a client's path into a descriptor beneath a granted root, then reads or writes through
 * that descriptor. Client requests pass request_path first, and open_beneath resolves the
 * remaining relative path against the root's handle, by openat2 or by the component walk. The
 * lower helpers pass errno values up as plain ints, which access_error and file_error turn into
 * client messages. EXDEV is the agreed value for leaving the folder, so both resolvers have to
 * answer with it. A bundle folder opened by open_qvelt becomes the base for its entries, which
 * DirHandle::get resolves in the same way.
 */
#include "automation/workspace/workspace.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "automation/workspace/paths.hpp"
#include "base/thread.hpp"
#include "format/store/atomic_file.hpp"
#include "format/store/io_error.hpp"

namespace brevanto::automation::workspace {

namespace {

// 64 MiB, the most that one read or write call is asked to move; a 150 MiB file is written as 64,
// 64 and 22 when no call falls short.
constexpr std::uint64_t kSlice = 64ull << 20;

// Callers run this before they look at whether the root was granted, so a malformed path is
// reported as such even without a grant.
std::expected<std::string, AutomationError> request_path_for(std::string_view client,
                                                             const std::optional<RootCapability>& root) {
  return request_path(client, root ? std::optional<std::filesystem::path>(root->path) : std::nullopt);
}

// Short names of the error kinds, as automation clients see them.
const char* kind_name(IoKind k) {
  // There is no default label, so a compiler that checks enum switches can point out a kind added
  // later.
  switch (k) {
    case IoKind::NotFound: return "NotFound";
    case IoKind::PermissionDenied: return "PermissionDenied";
    case IoKind::AlreadyExists: return "AlreadyExists";
    case IoKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
    case IoKind::StorageFull: return "StorageFull";
    case IoKind::QuotaExceeded: return "QuotaExceeded";
    case IoKind::CrossesDevices: return "CrossesDevices";
    case IoKind::Interrupted: return "Interrupted";
    case IoKind::OutOfMemory: return "OutOfMemory";
    case IoKind::InvalidInput: return "InvalidInput";
    case IoKind::NotADirectory: return "NotADirectory";
    case IoKind::IsADirectory: return "IsADirectory";
    case IoKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
    case IoKind::FilesystemLoop: return "FilesystemLoop";
    case IoKind::InvalidFilename: return "InvalidFilename";
    case IoKind::FileTooLarge: return "FileTooLarge";
    case IoKind::ResourceBusy: return "ResourceBusy";
    case IoKind::WouldBlock: return "WouldBlock";
    case IoKind::Unsupported: return "Unsupported";
    case IoKind::WriteZero: return "WriteZero";
    case IoKind::Other: break;
  }
  return "Other";
}

// A descriptor closed at the end of its scope unless released.
struct Held {
  // -1 means nothing to close; write sets it after closing by hand so that the destructor does not
  // close the number a second time.
  int fd = -1;
  explicit Held(int f) : fd(f) {}
  ~Held() {
    if (fd >= 0) ::close(fd);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

// The walk cannot tell where a symbolic link leads, so it follows none: an open that
// failed on a link (ELOOP for the last component, ENOTDIR for a folder on the way) counts
// as a resolution out of the folder (EXDEV, as openat2 answers for a link leading out).
int refused_link(int dirfd, const std::string& comp, int err) {
  // The kind of refusal matters to open_qvelt: a plain file keeps ENOTDIR and becomes NotBundle,
  // while a link becomes EXDEV and an error.
  if (err != ELOOP && err != ENOTDIR) return err;
  struct stat st {};
  // Without AT_SYMLINK_NOFOLLOW the stat would describe the link's target and S_ISLNK could not
  // hold. The open has already failed, so this second look at the name changes only which error is
  // reported.
  if (::fstatat(dirfd, comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return EXDEV;
  return err;
}

// An open beneath a root that failed: a resolution out of the root names the confinement
// rule; any other failure is the system's.
AutomationError access_error(std::string_view operation, std::string_view client_path, int err) {
  if (err == EXDEV) return path_error(client_path, kLeavesRoot);
  return file_error(operation, client_path, err);
}

// Opens one folder after another, each from the handle of the one before. For "a/b/c.txt" it opens
// a from dirfd, b from a, and then c.txt from b; the caller's flags and mode apply to that last
// step alone.
std::expected<int, int> walk(int dirfd, std::string_view rel, int flags, unsigned mode) {
  int cur = dirfd;
  // False while cur is still the caller's dirfd, which must stay open because other requests share
  // it; true once cur is a folder opened here.
  bool own = false;
  auto close_cur = [&] {
    if (own) ::close(cur);
  };
  std::size_t i = 0;
  for (;;) {
    // For "a/b" the first round finds the slash at 1 and takes "a", then i becomes 2 and the rest,
    // "b", is the last component. An empty path or a trailing slash produces an empty component
    // and is refused.
    const std::size_t slash = rel.find('/', i);
    const std::string comp(rel.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i));
    // The walk itself refuses what would climb out, whoever checked the path before.
    if (comp.empty() || comp == "." || comp == "..") {
      close_cur();
      return std::unexpected(EXDEV);
    }
    if (slash == std::string_view::npos) {
      const int fd = ::openat(cur, comp.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
      // The errno is taken before close_cur, which could change it, and refused_link still needs
      // cur open for its fstatat.
      const int e = fd < 0 ? refused_link(cur, comp, errno) : 0;
      close_cur();
      if (fd < 0) return std::unexpected(e);
      return fd;
    }
    const int next = ::openat(cur, comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int e = next < 0 ? refused_link(cur, comp, errno) : 0;
    close_cur();
    if (next < 0) return std::unexpected(e);
    cur = next;
    own = true;
    i = slash + 1;
  }
}

// Reads to the end of the file or to one byte past max, whichever comes first; size only decides
// how much is reserved. The extra byte lets the caller tell a file that is too long from one that
// fits exactly: with max 100 and a 5000-byte file, 101 bytes come back.
std::expected<std::vector<std::uint8_t>, int> read_regular(int fd, std::uint64_t size, std::uint64_t max) {
  const std::uint64_t want = std::min(size, max == UINT64_MAX ? size : max + 1);
  IoBytes reserved = buffer_for(want);
  if (!reserved) return std::unexpected(ENOMEM);
  std::vector<std::uint8_t> out = std::move(*reserved);
  // UINT64_MAX stands for no limit and is kept as it is, since adding one would wrap to 0 and stop
  // the loop at once.
  const std::uint64_t cap = max == UINT64_MAX ? UINT64_MAX : max + 1;
  std::uint8_t probe[65536];
  for (;;) {
    if (out.size() >= cap) break;
    std::size_t room = out.capacity() - out.size();
    std::uint8_t* dst = nullptr;
    const std::size_t old = out.size();
    if (room > 0) {
      // Room never exceeds the spare capacity, so this resize does not reallocate. The vector is
      // cut back to the bytes really read after the call.
      room = static_cast<std::size_t>(std::min<std::uint64_t>({room, kSlice, cap - old}));
      out.resize(old + room);
      dst = out.data() + old;
    } else {
      // The file grew past its length at the open: read on in small pieces.
      room = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof probe, cap - old));
      // This also serves the last read of a file that filled the buffer exactly: the end is found
      // without enlarging the vector.
      dst = probe;
    }
    const ssize_t n = ::read(fd, dst, room);
    if (n < 0 && errno == EINTR) {
      // Undo the resize, or its zero bytes would stay in the result as if they had been read.
      if (dst != probe) out.resize(old);
      continue;
    }
    if (n < 0) return std::unexpected(errno);
    if (dst != probe)
      out.resize(old + static_cast<std::size_t>(n));
    else
      out.insert(out.end(), probe, probe + n);
    // Must come after the cut above, which on a read of 0 bytes removes the whole room added for
    // it.
    if (n == 0) break;
  }
  return out;
}

}  // namespace

DirFd::~DirFd() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<int, int> open_beneath(int dirfd, std::string_view rel, int flags, unsigned mode, Resolver how) {
  if (how == Resolver::Beneath) {
    // Zeroed first because openat2 refuses a request with unknown bits set.
    open_how req{};
    req.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // Unlike openat, openat2 fails with EINVAL when a mode is given without a creating flag.
    req.mode = (flags & O_CREAT) != 0 ? mode : 0;
    // Links that stay inside the folder are followed here but refused by the walk, so a path
    // through such a link can open under one resolver and fail under the other.
    req.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const std::string path(rel);
    for (;;) {
      const long fd = ::syscall(SYS_openat2, dirfd, path.c_str(), &req, sizeof req);
      if (fd >= 0) return static_cast<int>(fd);
      // EAGAIN is the kernel's answer when a rename or mount during the lookup kept it from
      // proving that ".." stayed inside; trying again is the expected response.
      if (errno == EINTR || errno == EAGAIN) continue;
      // Every other errno is final. EXDEV in particular is returned as it stands and not retried
      // by the walk.
      if (errno != ENOSYS && errno != EPERM) return std::unexpected(errno);
      break;  // no openat2 here, or a filter refuses it: the walk
    }
  }
  return walk(dirfd, rel, flags, mode);
}

// Takes the error as a number instead of reading errno, which the string building here could
// change. When io_kind_of answers NotFound, a read of a.txt gives "automation read `a.txt` failed
// (NotFound): " and the system's text.
AutomationError file_error(std::string_view operation, std::string_view client_path, int err) {
  return AutomationError::Io("automation " + std::string(operation) + " `" + std::string(client_path) + "` failed (" +
                             kind_name(io_kind_of(err)) + "): " + system_error_text(err));
}

std::expected<std::optional<RootCapability>, AutomationError> open_root(const std::optional<std::string>& path,
                                                                        std::string_view label) {
  // No path means no grant and is a success; an empty string is a mistake in the settings and is
  // refused.
  if (!path) return std::optional<RootCapability>{};
  const std::string l(label);
  if (path->empty()) return std::unexpected(AutomationError::Rejected("automation " + l + " root is empty"));
  const int fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(AutomationError::Io("cannot open automation " + l + " root `" + *path +
                                               "`: " + system_error_text(errno)));
  // Owned from here on, so the descriptor is closed if making the path absolute fails.
  auto dir = std::make_shared<const DirFd>(fd);
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(*path, ec);
  if (ec)
    return std::unexpected(
        AutomationError::Io("cannot resolve automation " + l + " root `" + *path + "`: " + ec.message()));
  // The path is only text for making absolute client paths relative. Opens go through the handle,
  // which keeps naming the same folder even if that folder is renamed later.
  return std::optional<RootCapability>(RootCapability{abs.lexically_normal(), std::move(dir)});
}

std::expected<AuthorizedWorkspace, AutomationError> AuthorizedWorkspace::create(
    const std::optional<std::string>& read_root, const std::optional<std::string>& write_root, Resolver how) {
  AuthorizedWorkspace w;
  w.how_ = how;
  auto r = open_root(read_root, "read");
  if (!r) return std::unexpected(r.error());
  auto wr = open_root(write_root, "write");
  if (!wr) return std::unexpected(wr.error());
  // Stored only once both roots have opened; when the write root fails, the read root's handle is
  // released with r.
  w.read_ = std::move(*r);
  w.write_ = std::move(*wr);
  return w;
}

std::expected<OpenedRead, AutomationError> AuthorizedWorkspace::open_read(std::string_view client) const {
  auto rel = request_path_for(client, read_);
  if (!rel) return std::unexpected(rel.error());
  if (!read_)
    return std::unexpected(
        AutomationError::Rejected("automation filesystem access is not granted: read authority is absent"));
  // O_NOCTTY keeps a terminal device from becoming the process's controlling terminal before the
  // file type is checked.
  auto fd = open_beneath(read_->dir->get(), *rel, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0, how_);
  if (!fd) return std::unexpected(access_error("read", client, fd.error()));
  auto file = std::make_shared<const OpenedFile>(*fd);
  struct stat st {};
  // Asks about the opened file, not the name, so replacing the name in the meantime cannot change
  // the answer.
  if (::fstat(file->fd(), &st) != 0) return std::unexpected(file_error("read", client, errno));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(
        AutomationError::Rejected("automation read path is not a regular file: `" + std::string(client) + "`"));
  // Non-blocking was for the open only.
  if (const int flags = ::fcntl(file->fd(), F_GETFL); flags >= 0) ::fcntl(file->fd(), F_SETFL, flags & ~O_NONBLOCK);
  // For "sub/a.png" the slash is at 3 and the name is "a.png"; without a slash the whole path is
  // the name.
  const std::size_t slash = rel->rfind('/');
  return OpenedRead{slash == std::string::npos ? *rel : rel->substr(slash + 1), std::move(file),
                    st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0};
}

std::expected<ReadFile, AutomationError> AuthorizedWorkspace::read_opened(const OpenedRead& opened,
                                                                          std::string_view client) {
  // Reads from the descriptor's current offset and moves it, so one OpenedRead is good for one
  // call.
  auto bytes = read_regular(opened.file->fd(), opened.length, UINT64_MAX);
  if (!bytes) return std::unexpected(file_error("read", client, bytes.error()));
  return ReadFile{opened.name, std::move(*bytes)};
}

std::expected<ReadFile, AutomationError> AuthorizedWorkspace::read(std::string_view client) const {
  auto opened = open_read(client);
  if (!opened) return std::unexpected(opened.error());
  return read_opened(*opened, client);
}

std::expected<void, AutomationError> AuthorizedWorkspace::write(std::string_view client,
                                                                std::span<const std::uint8_t> bytes) const {
  auto rel = request_path_for(client, write_);
  if (!rel) return std::unexpected(rel.error());
  if (!write_)
    return std::unexpected(
        AutomationError::Rejected("automation filesystem access is not granted: write authority is absent"));
  // "out/a.png" splits into parent "out" and name "a.png"; only the parent is resolved, and the
  // name is used inside its handle.
  const std::size_t slash = rel->rfind('/');
  const std::string parent = slash == std::string::npos ? std::string() : rel->substr(0, slash);
  const std::string name = slash == std::string::npos ? *rel : rel->substr(slash + 1);
  const int root = write_->dir->get();
  // A file directly in the root gets a duplicate of the root's handle, because Held closes what it
  // is given and the original is shared.
  auto dirfd = parent.empty() ? std::expected<int, int>(::fcntl(root, F_DUPFD_CLOEXEC, 0))
                              : open_beneath(root, parent, O_RDONLY | O_DIRECTORY, 0, how_);
  // A failed fcntl arrives as the value -1, not as an error, and is converted here.
  if (dirfd && *dirfd < 0) dirfd = std::unexpected(errno);
  if (!dirfd) return std::unexpected(access_error("write", client, dirfd.error()));
  Held dir(*dirfd);
  const std::string temp = temp_name(name);
  // The temporary name is one component created in the parent's own handle.
  const int fd = ::openat(dir.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(file_error("write", client, errno));
  // Holds the first failure; each later step runs only while it is 0.
  int err = 0;
  {
    Held file(fd);
    std::size_t done = 0;
    while (done < bytes.size() && err == 0) {
      const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() - done, kSlice));
      const ssize_t n = ::write(file.fd, bytes.data() + done, chunk);
      if (n < 0 && errno == EINTR) continue;
      // A write that moves nothing counts as EIO, as the loop would otherwise never end.
      if (n < 0) err = errno;
      else if (n == 0) err = EIO;
      else done += static_cast<std::size_t>(n);
    }
    // The data has to reach the disk before the rename, or a crash could leave the target's name
    // on an incomplete file.
    if (err == 0)
      while (::fsync(file.fd) != 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
    // Closed by hand because close can report a delayed write error. After EINTR Linux has already
    // released the descriptor, so that is neither retried nor counted as a failure.
    const int closed = ::close(file.fd);
    file.fd = -1;
    if (err == 0 && closed != 0 && errno != EINTR) err = errno;
  }
  // Replaces the name in one step; if the target is a symbolic link, the link itself is replaced
  // and not followed.
  if (err == 0 && ::renameat(dir.fd, temp.c_str(), dir.fd, name.c_str()) != 0) err = errno;
  if (err != 0) {
    (void)::unlinkat(dir.fd, temp.c_str(), 0);
    return std::unexpected(file_error("write", client, err));
  }
  // Only EINTR is retried. Any other failure here ends the loop without an error, as the new file
  // is already in place.
  while (::fsync(dir.fd) != 0 && errno == EINTR) {
  }
  return {};
}

std::expected<std::variant<NotBundle, Document>, AutomationError> AuthorizedWorkspace::open_qvelt(
    std::string_view client) const {
  auto rel = request_path_for(client, read_);
  if (!rel) return std::unexpected(rel.error());
  if (!read_)
    return std::unexpected(
        AutomationError::Rejected("automation filesystem access is not granted: read authority is absent"));
  auto fd = open_beneath(read_->dir->get(), *rel, O_RDONLY | O_DIRECTORY, 0, how_);
  if (!fd) {
    // Something on the path exists but is not a folder, which is an ordinary answer for the caller
    // and not an error.
    if (fd.error() == ENOTDIR) return NotBundle{};
    return std::unexpected(access_error("read", client, fd.error()));
  }
  DirHandle source(std::make_shared<const DirFd>(*fd), how_);
  auto doc = store::load(source, LoadLimits{});
  if (!doc) return std::unexpected(AutomationError::Format(std::move(doc.error())));
  return std::move(*doc);
}

// Each call opens its own descriptor with its own offset and shares only the folder handle, which
// is what lets calls run side by side.
std::expected<std::vector<std::uint8_t>, FormatError> DirHandle::get(std::string_view name, std::uint64_t max) {
  const std::string quoted = "`" + std::string(name) + "`";
  auto fd = open_beneath(dir_->get(), name, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0, how_);
  // Every failed open is reported as missing, whether the entry is absent, unreadable or leads out
  // of the bundle.
  if (!fd) return std::unexpected(FormatError::Corrupt("missing " + quoted));
  Held held(*fd);
  struct stat st {};
  if (::fstat(held.fd, &st) != 0) return std::unexpected(FormatError::Corrupt("missing " + quoted));
  if (!S_ISREG(st.st_mode)) return std::unexpected(FormatError::Corrupt(quoted + " is not a regular file"));
  auto bytes = read_regular(held.fd, static_cast<std::uint64_t>(st.st_size), max);
  if (!bytes) return std::unexpected(FormatError::Io(IoError::from_os(bytes.error())));
  // read_regular stops at max + 1 bytes, so a larger size here means the limit was passed without
  // the whole file being loaded.
  if (max != UINT64_MAX && bytes->size() > max)
    return std::unexpected(FormatError::LimitExceeded(quoted + " exceeds " + std::to_string(max) + " bytes"));
  return std::move(*bytes);
}

}  // namespace brevanto::automation::workspace
