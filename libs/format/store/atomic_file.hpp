// Atomic file writes and whole-file reads, for every file the program writes or reads
// whole.
//
// atomic_write_with replaces a file so that a reader sees either the old file or the
// complete new one, never a part: the new bytes go to a hidden temporary file in the same
// folder, which gets the old file's permissions and is flushed to stable storage, then
// replaces the target by a rename, and then the folder itself is flushed. The target is
// never opened for writing. Every failure before the rename removes the temporary file and
// says "the original file was not changed"; a failure to flush the folder after the rename
// is reported too, saying that the new file is in place but may not survive a power loss.
//
// read_file_with reads a whole regular file into one buffer sized from the file's length;
// buffer_for turns a failed allocation into an error that names the size.
//
// Files of a folder bundle (a native document in folder form: "manifest.json",
// "thumb.png", "composite/preview.png", "tiles/..." and "blobs/...") are written and read
// with PathScope::bundle, under which no symbolic link below the bundle's folder is
// followed: a link planted there cannot make a save replace, or a load read, a file
// elsewhere.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/parallel.hpp"
#include "format/store/io_error.hpp"

struct stat;

namespace brevanto {

using IoStatus = std::expected<void, IoError>;
using IoBytes = std::expected<std::vector<std::uint8_t>, IoError>;

// The largest number of bytes read in one pass, as every caller passes it.
inline constexpr std::uint64_t kReadChunk = 64ull << 20;

// The system calls through which atomic_write_with touches the file system, so that tests
// can run it against a file system that fails any call. Each behaves as the system call
// of the same name: a result of -1 with errno set reports a failure.
class AtomicFs {
 public:
  virtual ~AtomicFs() = default;
  virtual int openat(int dirfd, const char* path, int flags, mode_t mode) const = 0;
  virtual ssize_t write(int fd, const void* data, std::size_t size) const = 0;
  virtual int fsync(int fd) const = 0;
  virtual int fchown(int fd, uid_t owner, gid_t group) const = 0;
  virtual int fchmod(int fd, mode_t mode) const = 0;
  virtual int fstatat(int dirfd, const char* path, struct stat* out, int flags) const = 0;
  virtual int mkdirat(int dirfd, const char* path, mode_t mode) const = 0;
  virtual int renameat(int from_dirfd, const char* from, int to_dirfd, const char* to) const = 0;
  virtual int unlinkat(int dirfd, const char* path, int flags) const = 0;
  virtual int close(int fd) const = 0;
  // Asks the system to start writing the open file's data to the storage device without
  // waiting for it: only advice, which a layer may ignore (the default does nothing).
  virtual int start_writeback(int fd) const {
    (void)fd;
    return 0;
  }
  // Whether the calls may be made from several threads at once. The real file system's
  // may; a layer that counts or fails calls in order (a test's) keeps the default, and its
  // callers then make their calls one after another.
  virtual bool concurrent() const { return false; }
};

// The real file system; it has no state.
class RealFs final : public AtomicFs {
 public:
  int openat(int dirfd, const char* path, int flags, mode_t mode) const override;
  ssize_t write(int fd, const void* data, std::size_t size) const override;
  int fsync(int fd) const override;
  int fchown(int fd, uid_t owner, gid_t group) const override;
  int fchmod(int fd, mode_t mode) const override;
  int fstatat(int dirfd, const char* path, struct stat* out, int flags) const override;
  int mkdirat(int dirfd, const char* path, mode_t mode) const override;
  int renameat(int from_dirfd, const char* from, int to_dirfd, const char* to) const override;
  int unlinkat(int dirfd, const char* path, int flags) const override;
  int close(int fd) const override;
  int start_writeback(int fd) const override;
  bool concurrent() const override { return true; }
};

// Where a file lies, for the rule on symbolic links.
class PathScope {
 public:
  // An ordinary path: symbolic links are followed.
  static PathScope anywhere() { return PathScope(); }
  // A file of the folder bundle `root`: the path is root joined with a relative entry name
  // ("tiles/<hash>.zst"). No link below root is followed: a link at the file or at a folder
  // between root and the file is refused, for reading and for writing. Root itself (the
  // bundle's folder as the caller names it) may be reached through links.
  static PathScope bundle(std::filesystem::path root) { return PathScope(std::move(root)); }

  // The bundle's folder; nullptr for an ordinary path.
  const std::filesystem::path* bundle_root() const { return root_ ? &*root_ : nullptr; }

 private:
  PathScope() = default;
  explicit PathScope(std::filesystem::path root) : root_(std::move(root)) {}
  std::optional<std::filesystem::path> root_;
};

// Replaces or creates the file `path` with `data`, atomically, in this order:
//  1. An ordinary path that names a symbolic link stands for the file the link resolves to
//     (the link stays); a dangling link stands for itself. A bundle path stands for itself,
//     and a link there is refused.
//  2. The target's file name is its last component after dropping repeated separators and
//     inner "." components; none, a root or ".." is refused: "{path}: not a file path".
//  3. The folder (the target's parent, "." for a bare name) is created with its missing
//     ancestors: "cannot create the folder {folder}: {reason}" when that fails.
//  4. The data goes to a new temporary file named by temp_name, created exclusively (up to
//     8 names; "{folder}: could not create a temporary file" when all exist), with the
//     target's permission bits and, where permitted, its owner and group; then the file is
//     flushed to stable storage.
//  5. The temporary file is renamed over the target. A rename refused for lack of
//     permission is tried again up to `retries` times, waiting `delay_ms` milliseconds
//     before the first retry and twice as long before each further one.
//  6. The folder is flushed to stable storage.
// Failures from step 3 on end with "the original file was not changed"; the temporary file
// is removed on every failure. A failure of step 6 says instead that the new file is in
// place but the previous version may come back after a power loss.
IoStatus atomic_write_with(const AtomicFs& fs, std::uint64_t delay_ms, std::uint32_t retries,
                           const std::filesystem::path& path, std::span<const std::uint8_t> data,
                           const PathScope& scope = PathScope::anywhere());

// A file's bytes handed over in order, piece by piece: true when the piece was written,
// false once a write failed (every later piece is refused too; the failure is the
// writer's to report). It may be called from any thread, one call at a time.
using ByteWriter = parallel::FunctionRef<bool(std::span<const std::uint8_t>)>;
// Makes a file's bytes and hands them to the writer, in order; its own failure (a refused
// document, a cancelled save), or success once every byte was handed over.
using ByteProducer = parallel::FunctionRef<IoStatus(ByteWriter)>;

// atomic_write_with for a file whose bytes `produce` hands over while it makes them (a
// large file is written while its later parts are still being made): the same steps,
// calls and messages, with step 4's data written to the temporary file as it comes. A
// write that fails, or a producer that fails (its error then reported as a write's), ends
// the save in step 4: the temporary file is removed and the target was never touched. The
// temporary file is flushed and renamed only after `produce` returned success.
IoStatus atomic_write_stream_with(const AtomicFs& fs, std::uint64_t delay_ms, std::uint32_t retries,
                                  const std::filesystem::path& path, ByteProducer produce,
                                  const PathScope& scope = PathScope::anywhere());

// Steps 4 and 5 of atomic_write_with, without step 6, for the file `name` in the folder
// open as `dirfd` (named `folder` in messages, "{folder}/{name}" for the file), in three
// calls, for a caller that writes many files into one folder and would not have each
// file's flush wait for its data to be written: stage_write_in writes the data to a new
// temporary file there (with the target's permissions, links refused as there) without
// flushing it, asks the system to start writing it out (AtomicFs::start_writeback) and
// closes it; flush_staged opens the temporary file again and flushes it (fsync), so that
// each file is on stable storage, through its own flush, before it replaces its target;
// commit_staged renames it over the target. The target is untouched until the commit. A
// staged file that is not to be committed goes with drop_staged. A failure removes the
// temporary file and gives atomic_write_with's message for the step that failed. The
// renames are durable only once the caller flushes the folder (flush_folder), so that it
// flushes the folder once, after all of them. The descriptor may be one opened for use as
// a base only (O_PATH). Safe to call from several threads at once when `fs` is concurrent.
struct StagedWrite {
  std::string temp;              // the temporary file's name in the folder
  std::string name;              // the target's name in the folder
  std::filesystem::path folder;  // the folder as named in messages
};
std::expected<StagedWrite, IoError> stage_write_in(const AtomicFs& fs, int dirfd,
                                                   const std::filesystem::path& folder,
                                                   const std::string& name,
                                                   std::span<const std::uint8_t> data,
                                                   const PathScope& scope = PathScope::anywhere());
IoStatus flush_staged(const AtomicFs& fs, int dirfd, const StagedWrite& staged);
IoStatus commit_staged(const AtomicFs& fs, int dirfd, const StagedWrite& staged);
void drop_staged(const AtomicFs& fs, int dirfd, const StagedWrite& staged);

// Flushes the folder open (for reading) as `dirfd` to stable storage through `fs`,
// repeating the request while a signal interrupts it: 0, or the error code. A file system
// that cannot flush folders (EINVAL) has nothing to flush and counts as flushed.
int flush_folder(const AtomicFs& fs, int dirfd);

// The temporary file's name for a file name: "." + its first 64 characters (invalid UTF-8
// replaced by U+FFFD) + "." + the process id + "-" + a process-wide counter +
// ".qvsave.tmp". Every call takes the next counter value.
std::string temp_name(std::string_view file_name);

// The process id a temporary file's name carries when the name has the form temp_name
// gives (for `file_name` only, when one is given): "." + prefix + "." + digits + "-" +
// digits + ".qvsave.tmp". None for any other name and for an id of 0 or one that does not
// fit a process id.
std::optional<pid_t> temp_file_owner(std::string_view name,
                                     std::optional<std::string_view> file_name = std::nullopt);

// Whether a process with this id runs (one of another user included).
bool process_running(pid_t pid);

// Removes from the folder open as `dirfd` the temporary files that atomic writes of ended
// processes left there (a process killed between creating its temporary file and the
// rename): the regular files whose name temp_file_owner accepts (for `file_name` only,
// when given) and whose process is neither this one nor any running one. A link is never
// followed nor removed, nothing else is touched, and a file that cannot be looked at or
// removed stays. Every removal goes through `fs`; returns how many files went.
std::size_t remove_dead_temp_files(const AtomicFs& fs, int dirfd,
                                   std::optional<std::string_view> file_name = std::nullopt);

// remove_dead_temp_files for the one file `path` of an ordinary path: the temporary files
// that killed atomic writes of that file left in its folder (a link at `path` resolved as
// atomic_write_with resolves it). A save calls it before it writes, so that the files a
// killed save of the same path left go with the next one. Never fails; how many went.
std::size_t remove_dead_temp_files_of(const AtomicFs& fs, const std::filesystem::path& path);

// Flushes the open file's data and metadata to stable storage, repeating the request while
// a signal interrupts it.
IoStatus sync_file(int fd);

// The whole regular file at `path`, read with at most `chunk` bytes (at least 1) per
// system call into one buffer sized from the file's length; a file that grows while it is
// read is read to its end. Anything but a regular file (a folder, a named pipe, a device,
// a socket) is refused before a byte is read, so a read never blocks or runs forever.
IoBytes read_file_with(const std::filesystem::path& path, std::uint64_t chunk,
                       const PathScope& scope = PathScope::anywhere());

// A whole file's bytes in storage that was not zero-filled before the read.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(std::unique_ptr<std::uint8_t[]> data, std::size_t size)
      : data_(std::move(data)), size_(size) {}
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

// A regular file mapped read-only, for a reader that walks a large file once and need not
// hold it (a PSD's channel data decoded straight into a document): opened under
// read_file_with's rules, its pages read from the file as they are touched. `release`
// gives back the pages wholly inside a stretch already read; they stay readable (read
// from the file again if touched), so a wrong release costs time, never bytes. The
// file is read as it is on disk, so this is for opening a file, not for keeping one open.
// Another program shortening it while it is mapped makes the pages past its new end
// unreadable: a read there, on any thread, does not end the process (the system's bus
// error is caught while any file is mapped, and the old handler put back when the last
// mapping ends); the pages from there to the end read as zeros and `changed()` says so,
// so the reader's result is to be refused. A bus error outside every mapping goes to
// the handler that was there before.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // An empty file maps to no bytes.
  static std::expected<MappedFile, IoError> open(const std::filesystem::path& path,
                                                 const PathScope& scope = PathScope::anywhere());
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  // The resident pages of `part` (a stretch of bytes()) handed back; anything else is
  // ignored.
  void release(std::span<const std::uint8_t> part) const;
  // Whether a read met a page past the file's end since it was mapped (the file was
  // shortened): what was read from there on is zeros, not the file.
  bool changed() const;

 private:
  void unmap();

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  int guard_ = -1;  // the slot of the bus-error guard that covers the mapping
};

// read_file_with into storage that is not zero-filled first: the same rules, result and
// messages, for a caller that only looks at the bytes (a large document costs no pass over
// its memory before the read). A file of 32 MiB or more is read in pieces of 4 MiB on the
// parallel driver (each with passes of at most `chunk` bytes), then on from its reported
// length like read_file_with; a piece that ends early (the file shrank) ends the bytes
// there, and the first failure in file order is the one reported.
std::expected<FileBytes, IoError> read_file_unfilled(const std::filesystem::path& path,
                                                     std::uint64_t chunk,
                                                     const PathScope& scope = PathScope::anywhere());

// The regular file at `path` opened for reading under read_file_with's rules, for a caller
// that reads it in pieces: its descriptor (the caller's to close) and its length at the open.
struct OpenedForReading {
  int fd = -1;
  std::uint64_t length = 0;
};
std::expected<OpenedForReading, IoError> open_for_pieces(const std::filesystem::path& path,
                                                         const PathScope& scope = PathScope::anywhere());

// Up to `size` bytes of the open file `fd` from byte `at` on, read into `out` with pread in
// passes of at most `step` bytes (at least 1), each again when a signal interrupts it: how
// many bytes came before the end of the file or `size`, or the first failure.
std::expected<std::size_t, IoError> read_range(int fd, std::uint8_t* out, std::size_t size,
                                               std::uint64_t at, std::size_t step);

// The regular file at `path` when it holds at most `max` bytes, read with at most `chunk`
// bytes per system call into a buffer of min(max + 1, the file's length) bytes (growing
// only if the file grows while it is read), under the same rules as read_file_with. A file
// whose length at the open is above `max` is refused before a byte is read, with an error
// of kind FileTooLarge and no system code (too_long_refusal); a file that grows past `max`
// while it is read gives its first `max` + 1 bytes, so a result longer than `max` tells
// the caller the same without reading the rest. A file whose length the system does not
// report (0, as for the kernel's own files) is read as far as `max` + 1 bytes.
IoBytes read_file_at_most(const std::filesystem::path& path, std::uint64_t max,
                          std::uint64_t chunk, const PathScope& scope = PathScope::anywhere());

// Whether `e` is read_file_at_most's refusal of a file longer than its limit (kind
// FileTooLarge without a system code): "the file is larger than {readable_size(max)}".
bool too_long_refusal(const IoError& e);

// The first `size` bytes of the regular file at `path` (all of it when it is shorter),
// read like read_file_at_most, for a caller that looks only at a file's head.
IoBytes read_file_head(const std::filesystem::path& path, std::uint64_t size, std::uint64_t chunk,
                       const PathScope& scope = PathScope::anywhere());

// read_file_at_most into storage that is not zero-filled first: the same rules, reads,
// refusal and messages.
std::expected<FileBytes, IoError> read_file_at_most_unfilled(
    const std::filesystem::path& path, std::uint64_t max, std::uint64_t chunk,
    const PathScope& scope = PathScope::anywhere());

// An empty buffer with room for exactly `size` bytes (no allocation for 0), or an error of
// kind OutOfMemory: "not enough memory to read the whole file ({readable_size(size)})".
IoBytes buffer_for(std::uint64_t size);

// A byte count for people: "{n} bytes" below 1,000, otherwise the count in KB, MB, GB or
// TB (steps of 1,000; TB for anything larger) with two decimals: "1.50 GB".
std::string readable_size(std::uint64_t bytes);

}  // namespace brevanto
