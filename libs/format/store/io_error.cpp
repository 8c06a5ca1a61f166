/*
 * Sorts errno values into IoKind and builds the two forms of IoError, one carrying a system code
 * and one carrying its own text. A code of 0 marks the second form, and message() relies on that
 * to choose its text.
 */
#include "format/store/io_error.hpp"

#include <cerrno>
#include <system_error>

namespace brevanto {

IoKind io_kind_of(int code) {
  switch (code) {
    case ENOENT:
      return IoKind::NotFound;
    case EACCES:
    case EPERM:
      return IoKind::PermissionDenied;
    case EEXIST:
      return IoKind::AlreadyExists;
    case EROFS:
      return IoKind::ReadOnlyFilesystem;
    case ENOSPC:
      return IoKind::StorageFull;
    case EDQUOT:
      return IoKind::QuotaExceeded;
    case EXDEV:
      return IoKind::CrossesDevices;
    case EINTR:
      return IoKind::Interrupted;
    case ENOMEM:
      return IoKind::OutOfMemory;
    case EINVAL:
      return IoKind::InvalidInput;
    case ENOTDIR:
      return IoKind::NotADirectory;
    case EISDIR:
      return IoKind::IsADirectory;
    case ENOTEMPTY:
      return IoKind::DirectoryNotEmpty;
    case ELOOP:
      return IoKind::FilesystemLoop;
    case ENAMETOOLONG:
      return IoKind::InvalidFilename;
    case EFBIG:
      return IoKind::FileTooLarge;
    case EBUSY:
    case ETXTBSY:
      return IoKind::ResourceBusy;
    case EAGAIN:
      return IoKind::WouldBlock;
    // On Linux EOPNOTSUPP equals ENOTSUP, so it lands here too; a separate case for it would not
    // compile there.
    case ENOTSUP:
    case ENOSYS:
      return IoKind::Unsupported;
    default:
      return IoKind::Other;
  }
}

// Expects a nonzero code: 0 would give kind Other and an empty message.
IoError IoError::from_os(int code) {
  return IoError(io_kind_of(code), code, {});
}

IoError IoError::with_message(IoKind kind, std::string message) {
  return IoError(kind, 0, std::move(message));
}

std::string IoError::message() const {
  if (code_ == 0) return message_;
  // On Linux, ENOENT gives "No such file or directory (os error 2)".
  return std::generic_category().message(code_) + " (os error " + std::to_string(code_) + ")";
}

}  // namespace brevanto
