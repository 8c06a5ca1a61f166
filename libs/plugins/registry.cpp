/*
 * Keeps loaded plug-ins in one map shared by all threads and fills it from disk. A folder load
 * filters and sorts the file names, then passes each file through a bounded read, the sandbox's
 * checks and installation. Readers share the lock and writers hold it alone. What they pass around
 * are shared pointers to const plug-ins, so a caller can go on using one after its entry has gone.
 */
#include "plugins/registry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "base/utf8.hpp"

namespace brevanto::plugins::registry {

namespace {

struct Registry {
  std::shared_mutex mutex;
  // The transparent comparator lets find() take a string_view without building a string.
  std::map<std::string, std::shared_ptr<const Plugin>, std::less<>> map;
};

Registry& the_registry() {
  static Registry r;
  return r;
}

std::string display(const std::filesystem::path& p) { return utf8::decode_lossy(p.native()); }

Error io(const std::filesystem::path& p, int err) {
  return Error{ErrorKind::Io, display(p) + ": " + std::strerror(err)};
}

}  // namespace

std::shared_ptr<const Plugin> get(std::string_view id) {
  Registry& r = the_registry();
  std::shared_lock lock(r.mutex);
  auto it = r.map.find(id);
  return it == r.map.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<const Plugin>> list() {
  Registry& r = the_registry();
  std::shared_lock lock(r.mutex);
  std::vector<std::shared_ptr<const Plugin>> out;
  out.reserve(r.map.size());
  for (const auto& [id, p] : r.map) out.push_back(p);
  return out;
}

std::shared_ptr<const Plugin> install(Plugin plugin) {
  auto handle = std::make_shared<const Plugin>(std::move(plugin));
  // The id is copied because the handle is const; moving it out would leave the installed manifest
  // without its id.
  std::string id = handle->manifest.id;
  Registry& r = the_registry();
  std::shared_ptr<const Plugin> old;
  {
    std::unique_lock lock(r.mutex);
    // A new id yields a null slot, so `old` stays null; a known id has its plug-in replaced.
    auto& slot = r.map[std::move(id)];
    old = std::move(slot);  // dropped after the lock is released
    slot = handle;
  }
  return handle;
}

bool remove(std::string_view id) {
  Registry& r = the_registry();
  // Declared before the lock so that it is destroyed after it: if this was the last reference, the
  // plug-in is freed with the mutex already released.
  std::shared_ptr<const Plugin> old;
  std::unique_lock lock(r.mutex);
  auto it = r.map.find(id);
  if (it == r.map.end()) return false;
  old = std::move(it->second);
  r.map.erase(it);
  return true;
}

bool is_plugin_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A name that is only an extension, such as ".wasm", has its dot at 0 and is refused; "a.b.WASM"
  // passes, as only the last dot counts.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "wasm"[i]) return false;
  }
  return true;
}

std::expected<Plugin, Error> load_file(const std::filesystem::path& path,
                                       const SandboxLimits& limits) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(io(path, errno));
  // stat() follows symbolic links, so a link to a regular file passes while a folder named like a
  // plug-in does not.
  if (!S_ISREG(st.st_mode)) return std::unexpected(Error{ErrorKind::Io, display(path) + " is not a file"});
  if (static_cast<std::uint64_t>(st.st_size) > limits.max_module_bytes)
    return std::unexpected(Error{ErrorKind::InvalidModule,
                                 display(path) + " is " + std::to_string(st.st_size) +
                                     " bytes (limit " + std::to_string(limits.max_module_bytes) + ")"});
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io(path, errno));
  // At most the limit plus one byte: a file that grew since stat() is caught by the load.
  std::vector<std::uint8_t> bytes;
  const std::uint64_t cap = limits.max_module_bytes + 1;
  // The spare byte lets an unchanged file end without growing the buffer: 10 bytes go into a
  // buffer of 11, and the next read returns 0.
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size) + 1, cap)));
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      // The buffer now holds one byte more than the limit, which is enough for Plugin::load to
      // refuse it, so reading on is pointless.
      if (bytes.size() >= cap) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() * 2 + 1, cap)));
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close() may overwrite errno.
      const int err = errno;
      ::close(fd);
      return std::unexpected(io(path, err));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(have);
  auto plugin = Plugin::load(bytes, limits);
  if (!plugin) return std::unexpected(plugin.error());
  plugin->source = display(path);
  return std::move(*plugin);
}

std::expected<FolderReport, Error> load_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(Error{ErrorKind::Io, display(folder) + ": " + ec.message()});
  std::vector<std::filesystem::path> paths;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (is_plugin_name(name)) paths.push_back(folder / name);
  }
  // Directory order is unspecified. Sorting by the names' bytes fixes which files survive the cut
  // below and, when two files carry the same id, which one is installed last and stays.
  std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) {
    return a.filename().native() < b.filename().native();
  });
  if (paths.size() > MAX_FOLDER_FILES) paths.resize(MAX_FOLDER_FILES);
  const SandboxLimits limits;
  FolderReport report;
  for (const std::filesystem::path& p : paths) {
    auto plugin = load_file(p, limits);
    // A file that fails is reported and skipped, so it does not keep the others from loading.
    if (!plugin) {
      report.failed.emplace_back(display(p), plugin.error().message());
      continue;
    }
    report.loaded.push_back(install(std::move(*plugin))->manifest.id);
  }
  return report;
}

}  // namespace brevanto::plugins::registry
