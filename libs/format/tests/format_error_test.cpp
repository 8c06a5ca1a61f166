/*
 * Pins what a `FormatError` says and carries for each of its kinds, and how system error numbers
 * map to `IoKind`. Most checks are tables of an input and its expected result, so a changed text
 * or mapping shows up as one failing row. The expected system texts and numbers, such as 2 for
 * `ENOENT`, are those of Linux.
 */
#include "format/format_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "format/store/io_error.hpp"

namespace brevanto {
namespace format_error_test {

TEST(FormatErrorVariantsTest, DisplayTextsOfEveryVariant) {
  // An error built from a system code ends with its number, as in `(os error 28)`, while one built
  // from a message shows the message alone. JSON errors follow the same pattern: the position is
  // added only when one was given. The non-finite location is printed as passed, including its
  // leading dot.
  const std::pair<FormatError, std::string> rows[] = {
      {FormatError::Corrupt("missing `manifest.json`"),
       "corrupt .qvelt bundle: missing `manifest.json`"},
      {FormatError::Unsupported("colour mode"), "unsupported .qvelt feature: colour mode"},
      {FormatError::NewerVersion(2, 1),
       "bundle written by a newer version (format 2, this build reads up to 1)"},
      {FormatError::LimitExceeded("`tiles/ab.zst` exceeds 10 bytes"),
       "limit exceeded: `tiles/ab.zst` exceeds 10 bytes"},
      {FormatError::NonFinite(".document.layers[2].opacity"),
       "`.document.layers[2].opacity` is NaN or infinite, which a .qvelt manifest cannot hold; "
       "reset that value "
       "and save again"},
      {FormatError::Io(IoError::from_os(ENOENT)), "I/O: No such file or directory (os error 2)"},
      {FormatError::Io(IoError::from_os(ENOSPC)), "I/O: No space left on device (os error 28)"},
      {FormatError::Io("compression worker panicked"), "I/O: compression worker panicked"},
      {FormatError::Io(
           IoError::with_message(IoKind::StorageFull, "cannot save x: the disk is full")),
       "I/O: cannot save x: the disk is full"},
      {FormatError::Json(json::Error{"expected value", 3, 14}),
       "manifest JSON: expected value at line 3 column 14"},
      {FormatError::Json(json::Error{"missing field `layers`"}),
       "manifest JSON: missing field `layers`"},
  };
  for (const auto& [e, want] : rows) EXPECT_EQ(e.message(), want);
}

TEST(FormatErrorVariantsTest, KindsInOrderAndWhatEachCarries) {
  const FormatError::Kind order[] = {
      FormatError::Kind::Corrupt,      FormatError::Kind::Unsupported,
      FormatError::Kind::NewerVersion, FormatError::Kind::LimitExceeded,
      FormatError::Kind::NonFinite,    FormatError::Kind::Io,
      FormatError::Kind::Json};
  // The bound 7 matches the length of `order`, so a new kind must be added to both.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(static_cast<int>(order[i]), i);

  const FormatError v = FormatError::NewerVersion(7, 3);
  EXPECT_EQ(v.kind(), FormatError::Kind::NewerVersion);
  // The version found in the bundle is the first argument and the supported one is the second;
  // swapping them would reverse the message.
  EXPECT_EQ(v.found(), 7u);
  EXPECT_EQ(v.supported(), 3u);
  // `io()` gives null for an error of another kind, so callers must test the pointer before using
  // it.
  EXPECT_EQ(v.io(), nullptr);
  // Equality looks at the versions too, not only at the kind.
  EXPECT_NE(v, FormatError::NewerVersion(7, 4));

  // Built from a failed system call: the code and its kind are kept.
  const FormatError os = FormatError::Io(IoError::from_os(EXDEV));
  // The assertion ends the test on null, before the lines below follow the pointer.
  ASSERT_NE(os.io(), nullptr);
  EXPECT_EQ(os.io()->kind(), IoKind::CrossesDevices);
  EXPECT_EQ(os.io()->os_code(), EXDEV);
  // Built from the store's own message: kind Other, no code.
  const FormatError own = FormatError::Io("the autosave thread could not start: no memory");
  ASSERT_NE(own.io(), nullptr);
  EXPECT_EQ(own.io()->kind(), IoKind::Other);
  EXPECT_EQ(own.io()->os_code(), 0);
  // Passing a plain string is the same as wrapping it with `IoError::other`.
  EXPECT_EQ(own, FormatError::Io(IoError::other("the autosave thread could not start: no memory")));

  const FormatError j = FormatError::Json(json::Error{"trailing characters", 1, 9});
  ASSERT_NE(j.json(), nullptr);
  EXPECT_EQ(j.json()->line, 1u);
  EXPECT_EQ(j.json()->column, 9u);
  // The words of a JSON error are held in the object behind `json()`, so `text()` stays empty.
  EXPECT_EQ(j.text(), "");
  // The same words under two kinds are different errors.
  EXPECT_NE(FormatError::Corrupt("x"), FormatError::Unsupported("x"));
  EXPECT_NE(FormatError::Io("x"), FormatError::Json("x"));
}

TEST(IoErrorTest, KindsOfSystemErrors) {
  // The mapping is not one to one: `EACCES` and `EPERM` are both a denied permission. `EIO` gives
  // `Other`, the kind that errors made from a plain message also have.
  const std::pair<int, IoKind> rows[] = {
      {ENOENT, IoKind::NotFound},          {EACCES, IoKind::PermissionDenied},
      {EPERM, IoKind::PermissionDenied},   {EEXIST, IoKind::AlreadyExists},
      {EROFS, IoKind::ReadOnlyFilesystem}, {ENOSPC, IoKind::StorageFull},
      {EDQUOT, IoKind::QuotaExceeded},     {EXDEV, IoKind::CrossesDevices},
      {EINTR, IoKind::Interrupted},        {ENOMEM, IoKind::OutOfMemory},
      {EINVAL, IoKind::InvalidInput},      {EISDIR, IoKind::IsADirectory},
      {ELOOP, IoKind::FilesystemLoop},     {EIO, IoKind::Other},
  };
  for (const auto& [code, kind] : rows) {
    // The mapping is checked both directly and through `from_os`, so the two cannot drift apart;
    // the code is printed to identify the failing row.
    EXPECT_EQ(io_kind_of(code), kind) << code;
    EXPECT_EQ(IoError::from_os(code).kind(), kind) << code;
  }
}

}  // namespace format_error_test
}  // namespace brevanto
