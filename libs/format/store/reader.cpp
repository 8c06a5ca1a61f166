/*
 * Turns a package, whether a folder, a file or bytes in memory, into a document. The entry points
 * wrap their input in a ByteSource and call load, which reads the manifest and then lets a
 * convert::Loader pull objects through one LoadFetch. A tile is first admitted, which charges its
 * size, and then decoded into place; a blob is read, charged, checked and cached in one call. The
 * running total and the blob cache live in that LoadFetch, so they cover a single load. A
 * ZipSource only refers to its ZipReader, which has to outlive it.
 */
#include "format/store/reader.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "doc/model/document.hpp"
#include "format/hash/blake3.hpp"
#include "format/manifest/document.hpp"
#include "format/store/atomic_file.hpp"
#include "format/store/objects.hpp"

namespace brevanto::store {

namespace fs = std::filesystem;

namespace {

FormatError missing_entry(std::string_view name) {
  return FormatError::Corrupt("missing `" + std::string(name) + "`");
}

// Compares b with the room left above a, so the test itself cannot wrap: with a two below the
// maximum, b = 2 gives the maximum exactly and b = 3 is clamped to it.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

std::expected<void, FormatError> ByteSource::with_entry(std::string_view name, std::uint64_t max,
                                                        EntryUse use) {
  auto bytes = get(name, max);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return use(*bytes);
}

std::expected<void, FormatError> ZipSource::with_entry(std::string_view name, std::uint64_t max,
                                                       EntryUse use) {
  // Declared out here because the view may point into it, so it has to live until `use` returns.
  std::vector<std::uint8_t> inflated;
  auto bytes = reader_.view_by_name(name, max, inflated);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return use(*bytes);
}

namespace {

// An entry of the package folder `root`, read by `read` (a whole-file read of at most
// `max` bytes into either kind of storage) under the folder's rules: every component below
// root is looked at without following links (a link planted in the bundle could otherwise
// make a load read any file the user can read), and the read opens every component again
// without following links, so a link swapped in after the look is refused as well.
template <class Bytes, class Read>
std::expected<Bytes, FormatError> read_bundle_entry(const fs::path& root, std::string_view name,
                                                    std::uint64_t max, Read read) {
  fs::path at = root;
  const fs::path relative{std::string(name)};
  struct stat st {};
  // For "tiles/x.zst" this looks at root/tiles and then root/tiles/x.zst, never at root itself.
  // After the loop `st` describes the last component, which the regular-file test below relies on.
  for (const fs::path& part : relative) {
    at /= part;
    // Any failure of lstat, not just an absent file, is reported as a missing entry.
    if (::lstat(at.c_str(), &st) != 0) return std::unexpected(missing_entry(name));
    if (S_ISLNK(st.st_mode))
      return std::unexpected(FormatError::Corrupt(
          "`" + std::string(name) + "` is a symbolic link, and links inside a bundle are not followed"));
  }
  if (!S_ISREG(st.st_mode))
    return std::unexpected(FormatError::Corrupt("`" + std::string(name) + "` is not a regular file"));
  auto bytes = read(at, max, kReadChunk, PathScope::bundle(root));
  // NotFound here means that the entry went away after the look above. A too-long refusal is the
  // one error that falls through, to be reported below as LimitExceeded rather than Io.
  if (!bytes) {
    if (bytes.error().kind() == IoKind::NotFound) return std::unexpected(missing_entry(name));
    if (!too_long_refusal(bytes.error())) return std::unexpected(FormatError::Io(bytes.error()));
  }
  if (!bytes || bytes->size() > max)
    return std::unexpected(FormatError::LimitExceeded("`" + std::string(name) + "` exceeds " +
                                                      std::to_string(max) + " bytes"));
  return std::move(*bytes);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, FormatError> DirSource::get(std::string_view name,
                                                                     std::uint64_t max) {
  return read_bundle_entry<std::vector<std::uint8_t>>(
      root_, name, max, [](const fs::path& p, std::uint64_t m, std::uint64_t c, const PathScope& s) {
        return read_file_at_most(p, m, c, s);
      });
}

std::expected<void, FormatError> DirSource::with_entry(std::string_view name, std::uint64_t max,
                                                       EntryUse use) {
  // The storage belongs to this local, so the span given to `use` is valid only until this
  // function returns.
  auto bytes = read_bundle_entry<FileBytes>(
      root_, name, max, [](const fs::path& p, std::uint64_t m, std::uint64_t c, const PathScope& s) {
        return read_file_at_most_unfilled(p, m, c, s);
      });
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return use(bytes->bytes());
}

std::expected<void, FormatError> LoadFetch::account(std::uint64_t decoded) {
  // A wrapped sum would look small and pass the bound. The total is not taken back on refusal, so
  // once it is past the bound later calls fail too.
  expanded_total = saturating_add(expanded_total, decoded);
  if (expanded_total > limits.max_expanded_bytes)
    return std::unexpected(FormatError::LimitExceeded(
        "bundle expands beyond " + std::to_string(limits.max_expanded_bytes) + " bytes"));
  return {};
}

std::expected<void, FormatError> LoadFetch::admit_tile(std::string_view hash,
                                                       std::size_t raw_size) {
  // The hash becomes part of an entry name, which a folder source uses as a relative path, so text
  // such as "../x" has to stop here.
  if (!is_object_hash(hash))
    return std::unexpected(FormatError::Corrupt("invalid tile hash `" + std::string(hash) + "`"));
  // Counted before anything is read: the size is what the manifest promises.
  return account(raw_size);
}

// Neither checks the hash's form nor charges the size: admit_tile has to come first. On failure
// `out` may hold partly decoded or mismatched bytes, which the caller must not use.
std::expected<void, FormatError> LoadFetch::tile_into(std::string_view hash,
                                                      std::span<std::uint8_t> out) {
  const std::string entry = tile_entry(hash);
  // The stored size is bounded from the decoded one: for 65536 bytes the entry may take 65536 +
  // 8192 + 4096 = 77824.
  if (auto r = source.with_entry(entry, stored_object_limit(out.size()),
                                 [&](std::span<const std::uint8_t> stored) {
                                   return decompress_into(stored, out, entry);
                                 });
      !r)
    return r;
  // An intact frame of the right length can still hold another tile's content, which only this
  // comparison notices.
  if (hash_bytes(out) != hash)
    return std::unexpected(FormatError::Corrupt(entry + ": content does not match its hash"));
  return {};
}

std::expected<std::vector<std::uint8_t>, FormatError> LoadFetch::tile(std::string_view hash,
                                                                      std::size_t raw_size) {
  // Admitted before the buffer is sized, so a size beyond the load's bound is refused without
  // allocating it.
  if (auto r = admit_tile(hash, raw_size); !r) return std::unexpected(r.error());
  std::vector<std::uint8_t> raw;
  try {
    raw.resize(raw_size);
  } catch (const std::exception&) {
    return std::unexpected(FormatError::Io(IoError::with_message(
        IoKind::OutOfMemory, tile_entry(hash) + ": not enough memory to decode it")));
  }
  if (auto r = tile_into(hash, raw); !r) return std::unexpected(r.error());
  return raw;
}

std::expected<SharedBytes, FormatError> LoadFetch::blob(std::string_view hash) {
  // A hit is neither read nor charged again. Looking before the form check is harmless, since a
  // hash enters the cache only after passing every check below.
  if (auto it = cache.find(hash); it != cache.end()) return it->second;
  if (!is_object_hash(hash))
    return std::unexpected(FormatError::Corrupt("invalid blob hash `" + std::string(hash) + "`"));
  const std::string entry = blob_entry(hash);
  auto stored = source.get(entry, limits.max_blob_bytes);
  if (!stored) return std::unexpected(stored.error());
  // Nothing is reserved because the blob's size is not known beforehand. The extra byte tells a
  // blob exactly at the limit from a longer one, and saturating keeps a limit at the maximum from
  // wrapping to a cap of 0.
  auto raw = decode_frame(*stored, entry, 0, saturating_add(limits.max_blob_bytes, 1));
  if (!raw) return std::unexpected(raw.error());
  if (raw->size() > limits.max_blob_bytes)
    return std::unexpected(FormatError::LimitExceeded(entry + " exceeds max_blob_bytes"));
  // Unlike a tile, a blob can be charged only once it is decoded, when its size is known.
  if (auto r = account(raw->size()); !r) return std::unexpected(r.error());
  if (hash_bytes(*raw) != hash)
    return std::unexpected(FormatError::Corrupt(entry + ": content does not match its hash"));
  SharedBytes shared = make_shared_bytes(std::move(*raw));
  cache.emplace(std::string(hash), shared);
  return shared;
}

std::expected<Document, FormatError> load(ByteSource& source, const LoadLimits& limits) {
  auto bytes = source.get(kManifestEntry, limits.max_manifest_bytes);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto m = manifest::read_manifest(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!m) return std::unexpected(std::move(m.error()));
  // The parsed manifest is used from here on, so its text, up to 256 MiB by default, is let go
  // before objects are loaded; clear alone would keep the capacity.
  bytes->clear();
  bytes->shrink_to_fit();
  LoadFetch fetch(source, limits);
  convert::Loader loader(fetch);
  loader.keep_ids = limits.keep_ids;
  return loader.document(m->document);
}

bool is_qvelt(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return false;
  if (bytes[0] != 0x50 || bytes[1] != 0x4b || bytes[2] != 0x03 || bytes[3] != 0x04) return false;
  constexpr std::string_view kName = "manifest.json";
  // Tests the first local file header: the name's length is at bytes 26 and 27, low byte first,
  // and the name starts at byte 30. With 13 characters in the name, 43 bytes are enough to answer.
  if (bytes.size() >= 30 + kName.size() && bytes[26] == kName.size() && bytes[27] == 0 &&
      std::equal(kName.begin(), kName.end(), bytes.begin() + 30))
    return true;
  // Reached when another entry comes first; bytes that do not open as an archive give false.
  auto reader = zip::ZipReader::create(bytes);
  return reader && reader->find(kName) != nullptr;
}

std::expected<Document, FormatError> load_from_bytes_with(std::span<const std::uint8_t> bytes,
                                                          const LoadLimits& limits) {
  auto reader = zip::ZipReader::create(bytes);
  if (!reader) return std::unexpected(reader.error());
  ZipSource source(*reader);
  return load(source, limits);
}

std::expected<FileArchive, FormatError> FileArchive::open(const fs::path& path) {
  auto opened = open_for_pieces(path);
  if (!opened) return std::unexpected(FormatError::Io(opened.error()));
  return FileArchive(path, opened->fd, opened->length);
}

// The moved-from archive is left with -1, so its destructor does not close the descriptor now held
// here.
FileArchive::FileArchive(FileArchive&& o) noexcept
    : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)), length_(o.length_) {}

FileArchive::~FileArchive() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, FormatError> FileArchive::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
  // At most 1 GiB a call, the most one pread is sure to take.
  const auto n = read_range(fd_, out.data(), out.size(), offset, std::size_t{1} << 30);
  if (!n) return std::unexpected(FormatError::Io(n.error()));
  // A short count is an error, since the caller would otherwise take the unfilled rest of `out`
  // for file content.
  if (*n < out.size())
    return std::unexpected(FormatError::Io(path_.string() + ": the file became shorter while it was read"));
  return {};
}

std::expected<Document, FormatError> load_archive_with(const zip::ArchiveFile& archive, const LoadLimits& limits) {
  auto reader = zip::ZipReader::open(archive);
  if (!reader) return std::unexpected(reader.error());
  ZipSource source(*reader);
  return load(source, limits);
}

std::expected<Document, FormatError> load_path_with(const fs::path& path,
                                                    const LoadLimits& limits) {
  std::error_code ec;
  // `ec` only keeps this from throwing: a path that cannot be looked at counts as no folder, and
  // opening it as a file below reports the error.
  if (fs::is_directory(path, ec)) {
    DirSource source(path);
    return load(source, limits);
  }
  // This local keeps the descriptor open until load_archive_with returns, as objects are read from
  // it throughout the load.
  auto archive = FileArchive::open(path);
  if (!archive) return std::unexpected(std::move(archive.error()));
  return load_archive_with(*archive, limits);
}

}  // namespace brevanto::store
