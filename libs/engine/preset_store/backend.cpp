// DirBackend: the brush-preset store's folder on disk.
#include "engine/preset_store/backend.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/thread.hpp"
#include "engine/preset_store/files.hpp"
#include "format/store/atomic_file.hpp"

namespace brevanto::preset_store {
namespace {

std::string invalid(std::string_view name) {
  return "invalid store file name `" + std::string(name) + "`";
}
std::string sys(std::string_view what, int err) {
  return std::string(what) + ": " + system_error_text(err);
}

// Closes a descriptor when the scope ends.
struct Fd {
  // -1 means no descriptor. A failed open also yields -1, so the destructor then has nothing to
  // close.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string not_found(std::string_view name) { return std::string(name) + ": not found"; }
// 11 is the length of ": not found". With the size fixed, the prefix and suffix cannot overlap or
// leave a gap, so this is an exact comparison with not_found(name) that builds no string: for
// "index.json" the error must be 10 + 11 = 21 bytes long.
bool is_not_found(std::string_view name, std::string_view error) {
  return error.size() == name.size() + 11 && error.starts_with(name) && error.ends_with(": not found");
}

// Entries are appended to `out`, so one listing can be filled from several folders. An entry that
// fails a check is passed over without an error; only failing to open the folder fails the call.
std::expected<void, std::string> DirBackend::list_dir(const std::filesystem::path& root,
                                                      std::string_view sub, Listing& out) {
  const std::filesystem::path folder = sub.empty() ? root : root / sub;
  Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) {
    // A store that has not been written yet has no folder, which counts as an empty listing.
    if (errno == ENOENT) return {};
    return std::unexpected(sys(folder.string(), errno));
  }
  // closedir closes the descriptor given to fdopendir. The walk therefore gets a duplicate, and
  // dir.fd stays open for the fstatat calls and is closed by its own destructor.
  const int walk = ::dup(dir.fd);
  if (walk < 0) return std::unexpected(sys(folder.string(), errno));
  DIR* d = ::fdopendir(walk);
  if (d == nullptr) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(walk);
    return std::unexpected(sys(folder.string(), err));
  }
  while (dirent* e = ::readdir(d)) {
    const std::string_view file = e->d_name;
    // The name is built with its folder prefix, so that it can be passed to read or remove as it
    // is. "." and ".." fall out at valid_name, which refuses a leading dot.
    const std::string name = sub.empty() ? std::string(file) : std::string(sub) + "/" + std::string(file);
    // The name rule admits ASCII alone, so it also passes over names that are not UTF-8.
    if (!valid_name(name)) continue;
    struct stat st{};
    // The entry may have vanished since readdir returned it; it is then skipped. Without
    // AT_SYMLINK_NOFOLLOW a link to a regular file would pass the check below.
    if (::fstatat(dir.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    out.push_back({name, static_cast<std::uint64_t>(st.st_size)});
  }
  ::closedir(d);
  return {};
}

std::expected<Listing, std::string> DirBackend::list() {
  Listing out;
  // The "tips" folder itself passes the name rule but is no regular file, so this pass leaves it
  // out and the next one lists its contents.
  if (auto r = list_dir(root_, "", out); !r) return std::unexpected(std::move(r.error()));
  if (auto r = list_dir(root_, "tips", out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> DirBackend::read(std::string_view name,
                                                                       std::uint64_t limit) {
  if (!valid_name(name)) return std::unexpected(invalid(name));
  const std::string label(name);
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; such a file is
  // then refused below.
  Fd f{::open((root_ / name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) {
    if (errno == ENOENT) return std::unexpected(not_found(name));
    return std::unexpected(sys(label, errno));
  }
  struct stat st{};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(sys(label, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(label + ": not a regular file");
  // One byte above the limit is enough to tell a file that is too large from one that fits
  // exactly.
  const std::uint64_t cap = limit + 1;
  std::vector<std::uint8_t> bytes;
  // The extra byte leaves room for the read that reports the end of the file. With limit 100, a
  // 40-byte file gets a 41-byte buffer, and the second read returns 0. A 200-byte file gets 101
  // bytes, fills them and is refused below.
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, static_cast<std::uint64_t>(st.st_size) + 1)));
  std::uint64_t have = 0;
  while (have < cap) {
    // Reached when the file holds more than fstat reported, for example because it is growing. As
    // have < cap, the buffer always gains at least one byte, so a read of 0 means end of file and
    // not an empty request.
    if (have == bytes.size()) bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, have * 2 + 4096)));
    const ssize_t n = ::read(f.fd, bytes.data() + have, static_cast<std::size_t>(bytes.size() - have));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys(label, errno));
    }
    if (n == 0) break;
    have += static_cast<std::uint64_t>(n);
  }
  if (have > limit) return std::unexpected(label + ": larger than " + std::to_string(limit) + " bytes");
  bytes.resize(static_cast<std::size_t>(have));
  return bytes;
}

std::expected<void, std::string> DirBackend::write(std::string_view name,
                                                   std::span<const std::uint8_t> bytes) {
  if (!valid_name(name)) return std::unexpected(invalid(name));
  const std::filesystem::path target = root_ / name;
  const std::filesystem::path parent = target.parent_path();
  // Happens when the root is an empty path and the name has no folder part.
  if (parent.empty()) return std::unexpected(std::string(name) + ": no parent directory");
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return std::unexpected(parent.string() + ": " + ec.message());
  if (auto st = atomic_write_with(RealFs(), 0, 0, target, bytes, PathScope::bundle(root_)); !st)
    return std::unexpected(std::string(name) + ": " + st.error().message());
  return {};
}

std::expected<void, std::string> DirBackend::remove(std::string_view name) {
  if (!valid_name(name)) return std::unexpected(invalid(name));
  // unlink removes a symbolic link itself, not the file it points to.
  if (::unlink((root_ / name).c_str()) != 0 && errno != ENOENT) return std::unexpected(sys(name, errno));
  return {};
}

std::expected<void, std::string> DirBackend::rename(std::string_view from, std::string_view to) {
  if (!valid_name(from)) return std::unexpected(invalid(from));
  if (!valid_name(to)) return std::unexpected(invalid(to));
  const std::filesystem::path a = root_ / from, b = root_ / to;
  // RENAME_NOREPLACE makes the kernel refuse an existing target in the same step as the move; a
  // separate existence check would leave a gap in which another process could create it. The
  // target's folder must already exist, as this method, unlike write, creates none.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) != 0)
    return std::unexpected(sys(from, errno));
  // The new name survives a power loss only once its folder is flushed.
  Fd dir{::open(b.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  // The result is dropped because the file has already moved: reporting an error here would break
  // the rule that a failed operation changes nothing.
  if (dir.fd >= 0) (void)flush_folder(RealFs(), dir.fd);
  return {};
}

}  // namespace brevanto::preset_store
