// What automation may touch on disk: a read root and a write root granted at start-up,
// each held as an open directory handle. Every access an automation client asks for is a
// path checked by the path rules (paths.hpp) and then resolved beneath the root's handle by
// the kernel (openat2 with RESOLVE_BENEATH and RESOLVE_NO_MAGICLINKS), so that neither "..",
// an absolute path nor a symbolic link can lead out of the root. Where openat2 is missing
// (ENOSYS) or filtered (EPERM), the path is walked one component at a time with
// openat(O_NOFOLLOW), which follows no symbolic link at all.
//
// Reading opens without blocking and refuses anything but a regular file before reading a
// byte (a named pipe in the root would otherwise hang the caller). Writing is atomic: a
// temporary file created exclusively in the target's folder handle, flushed, renamed over
// the target, then the folder flushed; a failure removes the temporary file and leaves the
// old file as it was. Missing folders are not created.
//
// Messages (AutomationError display texts):
//   Rejected "automation {label} root is empty"
//   Io       "cannot open automation {label} root `{path}`: {system error}"
//   Io       "cannot resolve automation {label} root `{path}`: {error}"
//   Rejected "automation filesystem access is not granted: read authority is absent"
//   Rejected "automation filesystem access is not granted: write authority is absent"
//   Rejected "automation read path is not a regular file: `{path}`"
//   Rejected "automation path rejected: the path leads out of the automation root: `{path}`"
//            (a resolution beneath the root that would leave it; the walk counts every link)
//   Io       "automation {read|write} `{path}` failed ({kind}): {system error}"
//   Format   the native format's load errors
// Bundle entries (DirHandle): Corrupt "missing `{name}`", Corrupt "`{name}` is not a
// regular file", LimitExceeded "`{name}` exceeds {max} bytes".
//
// The workspace never changes after start-up; copies share the handles, which may be used
// from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "automation/error.hpp"
#include "doc/model/document.hpp"
#include "format/store/opened_file.hpp"
#include "format/store/reader.hpp"

namespace brevanto::automation::workspace {

// How paths are resolved beneath a handle: openat2 (falling back to the walk where the
// kernel refuses it), or always the component walk (tests use it to check the fallback).
enum class Resolver : std::uint8_t { Beneath, Walk };

// An open directory, closed when the last holder lets go.
class DirFd {
 public:
  explicit DirFd(int fd) : fd_(fd) {}
  ~DirFd();
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens `rel` (a relative path already checked) beneath `dirfd` with the open flags; the
// descriptor or the errno (EXDEV for a resolution that would leave the folder, the walk's
// refusal of any symbolic link included).
std::expected<int, int> open_beneath(int dirfd, std::string_view rel, int flags, unsigned mode, Resolver how);

struct RootCapability {
  std::filesystem::path path;  // made absolute at start-up, links not resolved
  std::shared_ptr<const DirFd> dir;
};

// A root folder: none without a path; refused when empty or when it cannot be opened as a
// folder.
std::expected<std::optional<RootCapability>, AutomationError> open_root(
    const std::optional<std::string>& path, std::string_view label);

// A bundle folder opened beneath the read root, as the native store's byte source.
class DirHandle final : public store::ByteSource {
 public:
  DirHandle(std::shared_ptr<const DirFd> dir, Resolver how) : dir_(std::move(dir)), how_(how) {}
  std::expected<std::vector<std::uint8_t>, FormatError> get(std::string_view name, std::uint64_t max) override;
  bool concurrent() const override { return true; }

 private:
  std::shared_ptr<const DirFd> dir_;
  Resolver how_;
};

// A file read for automation: its name (the path's last component) and its bytes.
struct ReadFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// A regular file opened for reading beneath the read root, for a reader that takes it in
// its own way (the open road maps a large one): its name (the path's last component), its
// descriptor and its length at the open.
struct OpenedRead {
  std::string name;
  std::shared_ptr<const OpenedFile> file;
  std::uint64_t length = 0;
};

// The answer of open_qvelt for a path that is a plain file, not a bundle folder.
struct NotBundle {};

class AuthorizedWorkspace {
 public:
  AuthorizedWorkspace() = default;
  // open_root for the read root ("read"), then the write root ("write"); the first error.
  static std::expected<AuthorizedWorkspace, AutomationError> create(const std::optional<std::string>& read_root,
                                                                    const std::optional<std::string>& write_root,
                                                                    Resolver how = Resolver::Beneath);

  const std::optional<RootCapability>& read_root() const { return read_; }
  const std::optional<RootCapability>& write_root() const { return write_; }

  std::expected<ReadFile, AutomationError> read(std::string_view client_path) const;
  // The file `read` reads, opened and not read; read_opened reads it whole.
  std::expected<OpenedRead, AutomationError> open_read(std::string_view client_path) const;
  static std::expected<ReadFile, AutomationError> read_opened(const OpenedRead& opened, std::string_view client_path);
  std::expected<void, AutomationError> write(std::string_view client_path, std::span<const std::uint8_t> bytes) const;
  std::expected<std::variant<NotBundle, Document>, AutomationError> open_qvelt(std::string_view client_path) const;

 private:
  std::optional<RootCapability> read_;
  std::optional<RootCapability> write_;
  Resolver how_ = Resolver::Beneath;
};

// Io "automation {operation} `{path}` failed ({kind}): {system error}".
AutomationError file_error(std::string_view operation, std::string_view client_path, int err);

}  // namespace brevanto::automation::workspace
