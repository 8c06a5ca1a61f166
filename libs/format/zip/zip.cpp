#include "format/zip/zip.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "base/parallel.hpp"
#include "base/utf8.hpp"

namespace brevanto::zip {
namespace {

constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint64_t kLocalFixed = 30;    // local header without name and extra field
constexpr std::uint64_t kCentralFixed = 46;  // central record without name, extra, comment
constexpr std::uint64_t kEndSize = 22;
constexpr std::uint64_t kMaxComment = 65535;
// The first allocation for inflated data: deflate expands at most 1032-fold, and no
// stated size is trusted beyond 64 MiB before the data bears it out.
constexpr std::uint64_t kInflateExpansion = 1032;
constexpr std::uint64_t kInflateFirstCap = std::uint64_t{64} << 20;

// Written into every header: version 20, bit 11 (the name is UTF-8), date 1980-01-01.
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kDate1980 = 0x0021;

std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

std::string name_quoted(std::string_view name) { return "`" + std::string(name) + "`"; }

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// Closes a zlib inflate stream on every way out.
struct InflateStream {
  z_stream z{};
  bool open = false;
  ~InflateStream() {
    if (open) inflateEnd(&z);
  }
};

// Raw deflate data (RFC 1951, no zlib or gzip wrapper) inflated until the stream ends,
// the input runs out, or `limit` bytes have come out; the caller judges the length. The
// output buffer starts at `first_cap` bytes and doubles as needed, never past `limit`.
std::expected<std::vector<std::uint8_t>, std::string> inflate_raw(
    std::span<const std::uint8_t> in, std::uint64_t limit, std::uint64_t first_cap) {
  InflateStream s;
  if (inflateInit2(&s.z, -MAX_WBITS) != Z_OK)
    return std::unexpected(s.z.msg != nullptr ? std::string(s.z.msg) : "out of memory");
  s.open = true;

  std::vector<std::uint8_t> out(static_cast<std::size_t>(std::min(first_cap, limit)));
  std::uint64_t produced = 0;
  std::uint64_t fed = 0;  // input bytes handed to zlib so far
  for (;;) {
    if (produced == out.size()) {
      if (produced >= limit) break;
      const std::uint64_t grown =
          std::min(limit, std::max<std::uint64_t>(out.size() * std::uint64_t{2}, 65536));
      out.resize(static_cast<std::size_t>(grown));
    }
    // zlib counts in 32 bits: hand it the input and the room in pieces.
    if (s.z.avail_in == 0 && fed < in.size()) {
      const std::uint64_t piece = std::min<std::uint64_t>(in.size() - fed, UINT_MAX);
      s.z.next_in = const_cast<Bytef*>(in.data() + fed);
      s.z.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    const std::uint64_t room = std::min<std::uint64_t>(out.size() - produced, UINT_MAX);
    s.z.next_out = out.data() + produced;
    s.z.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    produced += room - s.z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR) {
      // No progress: either the output is full (grown or stopped above) or the input is
      // used up, and then the data simply ends here.
      if (s.z.avail_out == 0 || s.z.avail_in > 0 || fed < in.size()) continue;
      break;
    }
    if (s.z.msg != nullptr) return std::unexpected(std::string(s.z.msg));
    return std::unexpected(rc == Z_MEM_ERROR ? "out of memory"
                                             : "inflate failed (zlib code " + std::to_string(rc) + ")");
  }
  out.resize(static_cast<std::size_t>(produced));
  return out;
}

}  // namespace

std::expected<std::uint16_t, FormatError> u16_at(std::span<const std::uint8_t> bytes,
                                                 std::uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 2)
    return std::unexpected(FormatError::Corrupt("truncated zip"));
  return le16(bytes.data() + offset);
}

std::expected<std::uint32_t, FormatError> u32_at(std::span<const std::uint8_t> bytes,
                                                 std::uint64_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4)
    return std::unexpected(FormatError::Corrupt("truncated zip"));
  return le32(bytes.data() + offset);
}

// zlib's CRC-32 is the one ZIP defines. Its tables are built at compile time, so callers
// on several threads share nothing mutable.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return 0;
  return static_cast<std::uint32_t>(::crc32_z(0, bytes.data(), bytes.size()));
}

// ---- Reader --------------------------------------------------------------------------

namespace {

// The archive's bytes as the parser reads them: views of the archive in memory, or pieces
// read from a file into scratch buffers the caller keeps.
struct Access {
  std::span<const std::uint8_t> bytes;
  const ArchiveFile* file = nullptr;
  std::uint64_t length = 0;

  // Bytes [offset, offset + n), or Corrupt "truncated zip" when they reach past the end.
  std::expected<std::span<const std::uint8_t>, FormatError> at(std::uint64_t offset, std::uint64_t n,
                                                               std::vector<std::uint8_t>& scratch) const {
    if (offset > length || length - offset < n) return std::unexpected(FormatError::Corrupt("truncated zip"));
    if (file == nullptr) return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(n));
    scratch.resize(static_cast<std::size_t>(n));
    if (auto r = file->read_at(offset, scratch); !r) return std::unexpected(std::move(r.error()));
    return std::span<const std::uint8_t>(scratch);
  }
};

std::expected<std::vector<Entry>, FormatError> parse(const Access& a) {
  const std::uint64_t len = a.length;
  if (len < kEndSize) return std::unexpected(FormatError::Corrupt("not a zip archive (too short)"));

  // The end record starts within the last 22 + 65,535 bytes (its comment at most that
  // long); the signature nearest the end wins.
  const std::uint64_t lowest = len > kEndSize + kMaxComment ? len - (kEndSize + kMaxComment) : 0;
  std::vector<std::uint8_t> tail_scratch, dir_scratch, local_scratch;
  const auto tail = a.at(lowest, len - lowest, tail_scratch);
  if (!tail) return std::unexpected(tail.error());
  std::uint64_t end_pos = len - kEndSize;
  for (;;) {
    if (le32(tail->data() + (end_pos - lowest)) == kEndSig) break;
    if (end_pos == lowest)
      return std::unexpected(FormatError::Corrupt("zip end-of-central-directory not found"));
    --end_pos;
  }
  const std::uint8_t* end_rec = tail->data() + (end_pos - lowest);
  const std::uint64_t count = le16(end_rec + 10);
  const std::uint64_t dir_size = le32(end_rec + 12);
  const std::uint64_t dir_offset = le32(end_rec + 16);
  const std::uint64_t dir_end = dir_offset + dir_size;  // both below 2^32: no overflow
  if (dir_end > end_pos)
    return std::unexpected(FormatError::Corrupt("zip central directory out of range"));
  const auto dir = a.at(dir_offset, dir_size, dir_scratch);
  if (!dir) return std::unexpected(dir.error());

  // The count is believed only as far as the records bear it out.
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(std::min(count, len / kCentralFixed)));
  std::uint64_t p = dir_offset;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (dir_end - p < kCentralFixed)  // p <= dir_end throughout
      return std::unexpected(FormatError::Corrupt("truncated zip central directory entry"));
    // Every field below lies inside [p, p + 46), proven inside the directory; the reads
    // still go through the checked readers.
    const std::uint64_t q = p - dir_offset;  // p's place in the directory's bytes
    const auto sig = u32_at(*dir, q);
    if (!sig) return std::unexpected(sig.error());
    if (*sig != kCentralSig)
      return std::unexpected(FormatError::Corrupt("bad zip central directory entry"));
    const auto flags = u16_at(*dir, q + 8);
    const auto method = u16_at(*dir, q + 10);
    const auto crc = u32_at(*dir, q + 16);
    const auto csize = u32_at(*dir, q + 20);
    const auto usize = u32_at(*dir, q + 24);
    const auto name_len = u16_at(*dir, q + 28);
    const auto extra_len = u16_at(*dir, q + 30);
    const auto comment_len = u16_at(*dir, q + 32);
    const auto local = u32_at(*dir, q + 42);
    for (const auto* f : {&flags, &method, &name_len, &extra_len, &comment_len})
      if (!*f) return std::unexpected(f->error());
    for (const auto* f : {&crc, &csize, &usize, &local})
      if (!*f) return std::unexpected(f->error());

    if (dir_end - p - kCentralFixed < *name_len)
      return std::unexpected(FormatError::Corrupt("zip entry name out of range"));
    Entry e;
    e.name = utf8::decode_lossy(std::string_view(
        reinterpret_cast<const char*>(dir->data() + q + kCentralFixed), *name_len));
    if ((*flags & 1) != 0) return std::unexpected(FormatError::Unsupported("encrypted zip entries"));
    const std::uint64_t record = kCentralFixed + *name_len + *extra_len + *comment_len;
    if (dir_end - p < record)
      return std::unexpected(FormatError::Corrupt("zip central directory entry out of range"));

    // The local header's fixed part, or as much of it as the archive holds.
    const std::uint64_t local_at = *local;
    const auto header = a.at(local_at, local_at < len ? std::min<std::uint64_t>(kLocalFixed, len - local_at) : 0,
                             local_scratch);
    if (!header) return std::unexpected(header.error());
    const auto local_sig = u32_at(*header, 0);
    if (!local_sig) return std::unexpected(local_sig.error());
    if (*local_sig != kLocalSig) return std::unexpected(FormatError::Corrupt("bad zip local header"));
    const auto local_name = u16_at(*header, 26);
    if (!local_name) return std::unexpected(local_name.error());
    const auto local_extra = u16_at(*header, 28);
    if (!local_extra) return std::unexpected(local_extra.error());
    // All terms are below 2^32: the sums cannot overflow.
    e.data_offset = local_at + kLocalFixed + *local_name + *local_extra;
    e.compressed_size = *csize;
    if (e.data_offset > len || len - e.data_offset < e.compressed_size)
      return std::unexpected(FormatError::Corrupt("zip entry " + name_quoted(e.name) + " out of range"));
    e.size = *usize;
    e.crc = *crc;
    e.method = *method;
    entries.push_back(std::move(e));
    p += record;
  }
  return entries;
}

}  // namespace

std::expected<ZipReader, FormatError> ZipReader::create(std::span<const std::uint8_t> bytes) {
  auto entries = parse(Access{bytes, nullptr, bytes.size()});
  if (!entries) return std::unexpected(std::move(entries.error()));
  return ZipReader(bytes, nullptr, bytes.size(), std::move(*entries));
}

std::expected<ZipReader, FormatError> ZipReader::open(const ArchiveFile& file) {
  auto entries = parse(Access{{}, &file, file.size()});
  if (!entries) return std::unexpected(std::move(entries.error()));
  return ZipReader({}, &file, file.size(), std::move(*entries));
}

const Entry* ZipReader::find(std::string_view name) const {
  for (const Entry& e : entries_)
    if (e.name == name) return &e;
  return nullptr;
}

std::expected<std::span<const std::uint8_t>, FormatError> ZipReader::view(
    const Entry& entry, std::uint64_t max, std::vector<std::uint8_t>& inflated) const {
  if (entry.size > max)
    return std::unexpected(FormatError::LimitExceeded("zip entry " + name_quoted(entry.name) + " is " +
                                              std::to_string(entry.size) + " bytes (max " +
                                              std::to_string(max) + ")"));
  // Entries from create are proven to lie inside the archive; one made by hand is
  // checked the same way before its bytes are touched.
  if (entry.data_offset > length_ || length_ - entry.data_offset < entry.compressed_size)
    return std::unexpected(FormatError::Corrupt("zip entry " + name_quoted(entry.name) + " out of range"));
  if (entry.method != 0 && entry.method != 8)
    return std::unexpected(FormatError::Unsupported("zip compression method " +
                                                    std::to_string(entry.method) + " for " +
                                                    name_quoted(entry.name)));
  // A stored entry whose two sizes differ is refused before its bytes are read.
  if (entry.method == 0 && entry.compressed_size != entry.size)
    return std::unexpected(FormatError::Corrupt("zip entry " + name_quoted(entry.name) + " has wrong size"));
  // From a file the entry's bytes are read now (no more than the file holds); a stored
  // entry is then viewed where it was read.
  std::vector<std::uint8_t> packed;
  std::span<const std::uint8_t> data;
  if (file_ != nullptr) {
    packed.resize(static_cast<std::size_t>(entry.compressed_size));
    if (auto r = file_->read_at(entry.data_offset, packed); !r) return std::unexpected(std::move(r.error()));
    data = packed;
  } else {
    data = bytes_.subspan(static_cast<std::size_t>(entry.data_offset),
                          static_cast<std::size_t>(entry.compressed_size));
  }

  std::span<const std::uint8_t> out;
  if (entry.method == 0) {
    if (file_ != nullptr) {
      inflated = std::move(packed);
      out = inflated;
    } else {
      out = data;
    }
  } else if (entry.method == 8) {
    // Output stops one byte past the stated size (which is at most `max`): that is
    // enough to tell a wrong size, and a decompression bomb ends there.
    const std::uint64_t first_cap = std::min(
        {saturating_mul(entry.compressed_size, kInflateExpansion), entry.size, kInflateFirstCap});
    auto made = inflate_raw(data, entry.size + 1, first_cap);
    if (!made)
      return std::unexpected(
          FormatError::Corrupt("zip entry " + name_quoted(entry.name) + ": " + made.error()));
    inflated = std::move(*made);
    out = inflated;
  } else {
    return std::unexpected(FormatError::Unsupported("zip compression method " +
                                                    std::to_string(entry.method) + " for " +
                                                    name_quoted(entry.name)));
  }
  if (out.size() > max || out.size() != entry.size)
    return std::unexpected(FormatError::Corrupt("zip entry " + name_quoted(entry.name) + " has wrong size"));
  if (crc32(out) != entry.crc)
    return std::unexpected(
        FormatError::Corrupt("zip entry " + name_quoted(entry.name) + " failed its CRC check"));
  return out;
}

std::expected<std::vector<std::uint8_t>, FormatError> ZipReader::read(const Entry& entry,
                                                                      std::uint64_t max) const {
  std::vector<std::uint8_t> inflated;
  auto bytes = view(entry, max, inflated);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (entry.method != 0 || file_ != nullptr) return inflated;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::expected<std::span<const std::uint8_t>, FormatError> ZipReader::view_by_name(
    std::string_view name, std::uint64_t max, std::vector<std::uint8_t>& inflated) const {
  const Entry* e = find(name);
  if (e == nullptr) return std::unexpected(FormatError::Corrupt("missing " + name_quoted(name)));
  return view(*e, max, inflated);
}

std::expected<std::vector<std::uint8_t>, FormatError> ZipReader::read_by_name(
    std::string_view name, std::uint64_t max) const {
  const Entry* e = find(name);
  if (e == nullptr) return std::unexpected(FormatError::Corrupt("missing " + name_quoted(name)));
  return read(*e, max);
}

// ---- Writer --------------------------------------------------------------------------

std::expected<void, FormatError> check_add(std::uint16_t count, std::uint64_t name_length,
                                           std::uint64_t data_length, std::uint64_t offset) {
  if (count >= kMaxEntries)
    return std::unexpected(
        FormatError::Unsupported("more than 65535 zip entries (ZIP64 not supported)"));
  if (name_length > 0xFFFF)
    return std::unexpected(FormatError::Unsupported("zip entry name over 65535 bytes"));
  if (data_length >= kMaxOffset)
    return std::unexpected(FormatError::Unsupported("zip entry over 4 GiB"));
  if (offset >= kMaxOffset) return std::unexpected(FormatError::Unsupported("zip over 4 GiB"));
  return {};
}

std::expected<void, FormatError> check_finish(std::uint64_t offset, std::uint64_t central_length) {
  if (offset >= kMaxOffset || central_length >= kMaxOffset)
    return std::unexpected(FormatError::Unsupported("zip over 4 GiB"));
  return {};
}

std::expected<void, FormatError> ZipWriter::add(std::string_view name,
                                                std::span<const std::uint8_t> data) {
  if (auto ok = check_add(count_, name.size(), data.size(), out_.size()); !ok) return ok;
  return add_with_crc(name, data, crc32(data));
}

namespace {

// An entry's local header (its name included), as every writer here writes it.
void put_local_header(std::vector<std::uint8_t>& out, std::string_view name, std::uint32_t size,
                      std::uint32_t crc) {
  put32(out, kLocalSig);
  put16(out, kVersion);     // version needed to extract
  put16(out, kUtf8Flag);    // flags
  put16(out, 0);            // method: stored
  put16(out, 0);            // time
  put16(out, kDate1980);    // date
  put32(out, crc);
  put32(out, size);         // compressed size
  put32(out, size);         // uncompressed size
  put16(out, static_cast<std::uint16_t>(name.size()));
  put16(out, 0);            // extra-field length
  out.insert(out.end(), name.begin(), name.end());
}

// An entry's central-directory record, for its local header at `offset`.
void put_central_record(std::vector<std::uint8_t>& central, std::string_view name,
                        std::uint32_t size, std::uint32_t crc, std::uint64_t offset) {
  put32(central, kCentralSig);
  put16(central, kVersion);   // version made by
  put16(central, kVersion);   // version needed to extract
  put16(central, kUtf8Flag);
  put16(central, 0);          // method
  put16(central, 0);          // time
  put16(central, kDate1980);
  put32(central, crc);
  put32(central, size);
  put32(central, size);
  put16(central, static_cast<std::uint16_t>(name.size()));
  put16(central, 0);          // extra-field length
  put16(central, 0);          // comment length
  put16(central, 0);          // disk number
  put16(central, 0);          // internal attributes
  put32(central, 0);          // external attributes
  put32(central, static_cast<std::uint32_t>(offset));
  central.insert(central.end(), name.begin(), name.end());
}

// The end record of an archive of `count` entries whose directory of `central_length`
// bytes starts at `offset`.
void put_end_record(std::vector<std::uint8_t>& out, std::uint16_t count, std::uint64_t central_length,
                    std::uint64_t offset) {
  put32(out, kEndSig);
  put16(out, 0);  // this disk
  put16(out, 0);  // disk where the directory starts
  put16(out, count);
  put16(out, count);
  put32(out, static_cast<std::uint32_t>(central_length));
  put32(out, static_cast<std::uint32_t>(offset));
  put16(out, 0);  // comment length
}

}  // namespace

std::expected<void, FormatError> ZipWriter::add_with_crc(std::string_view name,
                                                         std::span<const std::uint8_t> data,
                                                         std::uint32_t crc) {
  const std::uint64_t offset = out_.size();
  if (auto ok = check_add(count_, name.size(), data.size(), offset); !ok) return ok;
  const auto size = static_cast<std::uint32_t>(data.size());
  put_local_header(out_, name, size, crc);
  out_.insert(out_.end(), data.begin(), data.end());
  put_central_record(central_, name, size, crc, offset);
  ++count_;
  return {};
}

std::expected<void, FormatError> ZipStream::add_with_crc(std::string_view name,
                                                         std::span<const std::uint8_t> data,
                                                         std::uint32_t crc, Out out) {
  if (auto ok = check_add(count_, name.size(), data.size(), offset_); !ok) return ok;
  const auto size = static_cast<std::uint32_t>(data.size());
  // A small entry goes out with its header in one piece; a large one's data straight from
  // the caller's buffer, never copied.
  header_.clear();
  put_local_header(header_, name, size, crc);
  const bool together = data.size() <= kJoinBelow;
  if (together) header_.insert(header_.end(), data.begin(), data.end());
  if (!out(header_) || (!together && !out(data)))
    return std::unexpected(FormatError::Io("the archive could not be written"));
  put_central_record(central_, name, size, crc, offset_);
  offset_ += header_.size() + (together ? 0 : data.size());
  ++count_;
  return {};
}

std::expected<void, FormatError> ZipStream::finish(Out out) {
  if (auto ok = check_finish(offset_, central_.size()); !ok) return ok;
  put_end_record(central_, count_, central_.size(), offset_);
  if (!out(central_)) return std::unexpected(FormatError::Io("the archive could not be written"));
  return {};
}

namespace {

// Has the system give a large archive buffer's untouched room its memory now, in pieces on
// the pool, rather than page by page as the entries are copied in on one thread: for an
// archive of hundreds of megabytes the page faults cost more than the copying. Only a
// hint (the room holds no bytes of the archive yet); a system without it changes nothing.
void populate_room(const std::vector<std::uint8_t>& buffer) {
#if defined(MADV_POPULATE_WRITE)
  // Linux 5.14 on; an older kernel refuses the request, which changes nothing.
  constexpr std::size_t kPiece = std::size_t{8} << 20;
  if (buffer.capacity() - buffer.size() < 4 * kPiece) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data() + buffer.size());
  const auto end = reinterpret_cast<std::uintptr_t>(buffer.data() + buffer.capacity());
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = end & ~(page - 1);
  if (last <= first) return;
  const std::size_t pieces = (last - first + kPiece - 1) / kPiece;
  parallel::for_each_index(pieces, 1, [&](std::size_t i) {
    const std::uintptr_t from = first + i * kPiece;
    const std::uintptr_t to = std::min<std::uintptr_t>(last, from + kPiece);
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  });
#else
  (void)buffer;
#endif
}

}  // namespace

void ZipWriter::reserve(std::uint64_t entries, std::uint64_t name_bytes,
                        std::uint64_t data_bytes) {
  // Local headers of 30 bytes and central records of 46, each followed by the name; the
  // central directory and the end record are appended to the same buffer by finish.
  const std::uint64_t central = entries * 46 + name_bytes;
  const std::uint64_t local = entries * 30 + name_bytes + data_bytes;
  if (local > kMaxOffset || central > kMaxOffset) return;  // add refuses such an archive
  try {
    out_.reserve(out_.size() + local + central_.size() + central + kEndSize);
    central_.reserve(central_.size() + central);
    populate_room(out_);
  } catch (const std::exception&) {
    // The entries are appended without the room made in advance.
  }
}

std::expected<std::vector<std::uint8_t>, FormatError> ZipWriter::finish() && {
  const std::uint64_t offset = out_.size();
  if (auto ok = check_finish(offset, central_.size()); !ok) return std::unexpected(ok.error());
  std::vector<std::uint8_t> out = std::move(out_);
  out.reserve(out.size() + central_.size() + kEndSize);
  out.insert(out.end(), central_.begin(), central_.end());
  put_end_record(out, count_, central_.size(), offset);
  return out;
}

}  // namespace brevanto::zip
