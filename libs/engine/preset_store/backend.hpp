// The storage back end of the brush-preset store: every listing, read, write, rename and
// removal of the store goes through one PresetBackend that the store owns, so tests can
// give it a back end that counts, fails or reports sizes of its own.
//
// Names are store names (valid_name); a name that fails it is refused with "invalid store
// file name `{name}`" before anything is touched. Failures are single texts:
//     "{name}: not found"                      read of a missing file
//     "{name}: larger than {limit} bytes"      read of a file above the limit, after reading
//                                              limit + 1 bytes at most
//     "{name}: no parent directory"            write without a parent folder
//     "{folder path}: {error}"                 listing or creating a folder failed
//     "{name}: {error}"                        any other failure of the system
// No operation changes anything when it fails, except that a write may have created
// missing folders. A removal of a missing file succeeds.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::preset_store {

struct ListEntry {
  std::string name;  // "index.json", "tips/<hash>.qvtip", ...
  std::uint64_t size = 0;
  bool operator==(const ListEntry&) const = default;
};

using Listing = std::vector<ListEntry>;

// The one failure text of a read of a missing file ("{name}: not found"), which a back end
// gives only when the file does not exist (ENOENT for a folder on disk); readers tell a
// missing file from every other failure by comparing with it, never by searching a message.
std::string not_found(std::string_view name);
bool is_not_found(std::string_view name, std::string_view error);

class PresetBackend {
 public:
  virtual ~PresetBackend() = default;
  virtual std::expected<Listing, std::string> list() = 0;
  virtual std::expected<std::vector<std::uint8_t>, std::string> read(std::string_view name,
                                                                     std::uint64_t limit) = 0;
  // Replaces the whole file atomically: the old contents or the new ones, never a part.
  virtual std::expected<void, std::string> write(std::string_view name,
                                                 std::span<const std::uint8_t> bytes) = 0;
  virtual std::expected<void, std::string> remove(std::string_view name) = 0;
  // Moves a file to a name that does not exist yet (never over another file), so that a
  // file the store must not overwrite can be set aside first.
  virtual std::expected<void, std::string> rename(std::string_view from, std::string_view to) = 0;
};

// The back end of one folder on disk. It holds only the root's path: no open files, no
// cache, so every call is independent and may run on any thread.
//
// list: the root, then its "tips" folder (a missing folder lists nothing), regular files
// only (no symbolic links, folders or other kinds), names in valid UTF-8 that pass
// valid_name, with their sizes, in the order the system enumerates them.
// read: follows links, reads regular files only (a named pipe or a device is refused
// without blocking), never more than limit + 1 bytes.
// write: creates missing folders (0777 reduced by the creation mask), then replaces the
// file with atomic_write_with (a temporary file beside it, synced, renamed over it, the
// folder synced); a symbolic link at or below the root is refused rather than followed,
// so a write never lands outside the store.
class DirBackend final : public PresetBackend {
 public:
  explicit DirBackend(std::filesystem::path root) : root_(std::move(root)) {}

  std::expected<Listing, std::string> list() override;
  std::expected<std::vector<std::uint8_t>, std::string> read(std::string_view name,
                                                             std::uint64_t limit) override;
  std::expected<void, std::string> write(std::string_view name,
                                         std::span<const std::uint8_t> bytes) override;
  std::expected<void, std::string> remove(std::string_view name) override;
  std::expected<void, std::string> rename(std::string_view from, std::string_view to) override;

  // Appends the accepted entries of the root (`sub` empty) or of its folder `sub`.
  static std::expected<void, std::string> list_dir(const std::filesystem::path& root,
                                                   std::string_view sub, Listing& out);

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace brevanto::preset_store
