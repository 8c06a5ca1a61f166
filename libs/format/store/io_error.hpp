// An operating-system I/O error: what kind of failure it was and either the system's error
// code (with the system's text for it) or a message of the program's own.
#pragma once

#include <cstdint>
#include <string>

namespace brevanto {

// The kinds callers tell apart. Error codes without a kind of their own are Other.
enum class IoKind : std::uint8_t {
  NotFound,            // ENOENT
  PermissionDenied,    // EACCES, EPERM
  AlreadyExists,       // EEXIST
  ReadOnlyFilesystem,  // EROFS
  StorageFull,         // ENOSPC (a disk quota is QuotaExceeded, not this)
  QuotaExceeded,       // EDQUOT
  CrossesDevices,      // EXDEV
  Interrupted,         // EINTR
  OutOfMemory,         // ENOMEM
  InvalidInput,        // EINVAL
  NotADirectory,       // ENOTDIR
  IsADirectory,        // EISDIR
  DirectoryNotEmpty,   // ENOTEMPTY
  FilesystemLoop,      // ELOOP
  InvalidFilename,     // ENAMETOOLONG
  FileTooLarge,        // EFBIG
  ResourceBusy,        // EBUSY, ETXTBSY
  WouldBlock,          // EAGAIN
  Unsupported,         // ENOTSUP, ENOSYS
  WriteZero,           // a write that accepted no bytes
  Other,
};

class IoError {
 public:
  // The failure reported by the system as `code` (an errno value); the kind follows from it.
  static IoError from_os(int code);
  // A failure the program describes itself.
  static IoError with_message(IoKind kind, std::string message);
  // The same as with_message(IoKind::Other, message).
  static IoError other(std::string message) {
    return with_message(IoKind::Other, std::move(message));
  }

  IoKind kind() const { return kind_; }
  // The system's error code; 0 for an error with a message of the program's own.
  int os_code() const { return code_; }

  // The system's text for the code followed by " (os error N)", or the program's message.
  std::string message() const;

  bool operator==(const IoError&) const = default;

 private:
  IoError(IoKind kind, int code, std::string message)
      : kind_(kind), code_(code), message_(std::move(message)) {}

  IoKind kind_;
  int code_;
  std::string message_;  // empty for a system error: its text is looked up when shown
};

// The kind of the system's error code `code`.
IoKind io_kind_of(int code);

}  // namespace brevanto
