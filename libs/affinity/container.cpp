/*
 * Reads the archive layer of an Affinity file and hands back its entries by name. Opening checks
 * the fixed header, walks the linked allocation tables, keeps the newest record for each id and
 * builds the name index without decoding entry data. Reading then locates the entry's data block,
 * decompresses it, undoes the predictor and compares the checksum, in that order. The archive
 * keeps a view of the caller's bytes, so that buffer must outlive it, and reads share a running
 * total of decoded sizes. Format errors come back as values: damaged, unsupported or over a limit.
 */
#include "affinity/container.hpp"

#include <zlib.h>
// The frame header (window size) is read before a frame is decoded.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>

#include "affinity/bytes.hpp"

namespace brevanto::affinity {

std::string Error::message() const {
  switch (kind) {
    case Kind::Damaged: return std::string("damaged Affinity file: ") + text;
    case Kind::Unsupported: return std::string("unsupported Affinity file: ") + text;
    case Kind::Limit: return std::string("Affinity file exceeds a safety limit: ") + text;
  }
  return text;
}

// Compares the texts by content, since equal messages need not share one address.
bool Error::operator==(const Error& o) const { return kind == o.kind && std::strcmp(text, o.text) == 0; }

namespace container {

namespace {

constexpr std::uint8_t kSignature[4] = {0x00, 0xFF, 0x4B, 0x41};
constexpr std::uint64_t kMaxTables = 4096;
// Caps only the up-front reservation, so a huge declared size cannot allocate much before real
// data arrives.
constexpr std::uint64_t kReserveCap = 67108864;
// Equals 2^26, the same bound as the window log of 26 set on the decoder in unzstd.
constexpr std::uint64_t kMaxWindow = 67108864;

const Error kTruncated = Error::damaged("truncated data");
const Error kOverflow = Error::damaged("length overflow");

// Does no bounds check: callers first make sure that four bytes exist at the offset.
bool tag_at(std::span<const std::uint8_t> b, std::size_t at, const char* four) {
  return std::memcmp(b.data() + at, four, 4) == 0;
}

// Old storage codes of #FAT and #FT2 tables.
std::uint8_t translate_storage(std::uint8_t old) {
  // The result uses the newer layout: the low two bits are the compression method and the top two
  // the predictor. Old code 3 becomes 0x81, zlib with predictor 2; code 4 becomes 0xC1, whose
  // predictor 3 unpredict refuses. Unknown codes are read as stored bytes.
  switch (old) {
    case 0: return 0x00;
    case 1: return 0x01;
    case 2: return 0x41;
    case 3: return 0x81;
    case 4: return 0xC1;
    default: return 0x00;
  }
}

// The record currently in force for an id, with the stamp of the table it came from, so that a
// later table in the walk replaces it only when newer.
struct Winner {
  std::uint64_t stamp = 0;
  std::uint8_t kind = 0;
  Entry entry;
};

}  // namespace

// Sizes are tested in stages, so a short file gets the most specific error its bytes allow.
// Success guarantees at least 68 bytes, which open relies on when it reads the first table offset
// at byte 16.
Result<void> check_header(std::span<const std::uint8_t> b) {
  if (b.size() < 4 || std::memcmp(b.data(), kSignature, 4) != 0)
    return std::unexpected(Error::damaged("missing container signature"));
  if (b.size() < 8) return std::unexpected(kTruncated);
  const std::uint16_t version = le16(b, 4);
  if (version < 8 || version > 12) return std::unexpected(Error::unsupported("unknown container version"));
  if (le16(b, 6) & 3) return std::unexpected(Error::unsupported("container variant"));
  if (b.size() < 12) return std::unexpected(kTruncated);
  if (!tag_at(b, 8, "nsrP"))
    return std::unexpected(
        Error::unsupported("this Affinity file is a library (assets, brushes or styles), not a document"));
  if (b.size() < 16) return std::unexpected(kTruncated);
  if (!tag_at(b, 12, "#Inf")) return std::unexpected(Error::damaged("missing information header"));
  if (b.size() < 68) return std::unexpected(kTruncated);
  if (!tag_at(b, 64, "Prot")) return std::unexpected(Error::damaged("missing protocol header"));
  return {};
}

Result<Archive> Archive::open(std::span<const std::uint8_t> b, std::uint64_t file_limit,
                              std::uint64_t document_limit) {
  if (auto ok = check_header(b); !ok) return std::unexpected(ok.error());
  Archive archive;
  archive.bytes_ = b;
  archive.file_limit_ = file_limit;
  archive.document_limit_ = document_limit;

  std::unordered_map<std::uint32_t, std::string> names;
  std::unordered_map<std::uint32_t, Winner> winners;
  std::set<std::uint64_t> visited;
  const std::uint64_t size = b.size();
  std::uint64_t pos = le64(b, 16);
  while (pos != 0) {
    // Offsets come from the file, so a table that links back to an earlier one would otherwise
    // loop forever.
    if (!visited.insert(pos).second) return std::unexpected(Error::damaged("allocation tables form a cycle"));
    if (visited.size() > kMaxTables) return std::unexpected(Error::limit("too many saved revisions"));
    // Tested before the addition below, which could wrap and make a huge offset look in range.
    if (pos > UINT64_MAX - 4) return std::unexpected(kOverflow);
    if (pos + 4 > size) return std::unexpected(kTruncated);
    int generation = 0;
    if (tag_at(b, pos, "#FAT")) generation = 1;
    else if (tag_at(b, pos, "#FT2")) generation = 2;
    else if (tag_at(b, pos, "#FT3")) generation = 3;
    else if (tag_at(b, pos, "#FT4")) generation = 4;
    else return std::unexpected(Error::damaged("missing allocation table"));
    // The fixed part of a table is 59 bytes. From here on, the position never passes the end, so
    // the unsigned subtractions from size below cannot wrap.
    if (size - pos < 59) return std::unexpected(kTruncated);
    const std::uint64_t next = le64(b, pos + 4);
    const std::uint64_t stamp = le64(b, pos + 12);
    const std::uint32_t records = le32(b, pos + 44);
    const std::uint16_t trailers = le16(b, pos + 56);
    // Record length counted from the id: 34 bytes in the first generation, 38 in the second and
    // third, 42 in the fourth. The added bytes are stepped over unread.
    const std::uint64_t fixed = 34 + (generation >= 2 ? 4 : 0) + (generation == 4 ? 4 : 0);
    std::uint64_t at = pos + 59;
    for (std::uint32_t r = 0; r < records; ++r) {
      if (size - at < 5) return std::unexpected(kTruncated);
      const std::uint32_t id = le32(b, at);
      const std::uint8_t kind = b[at + 4];
      if (kind > 2) return std::unexpected(Error::damaged("unknown allocation record"));
      Entry entry;
      entry.id = id;
      // A kind 2 record is only an id and a kind. It marks the entry as deleted and competes by
      // stamp like the others.
      if (kind == 2) {
        at += 5;
      } else {
        if (size - at < fixed) return std::unexpected(kTruncated);
        entry.offset = le64(b, at + 5);
        entry.size = le64(b, at + 13);
        entry.stored_size = le64(b, at + 21);
        entry.crc = le32(b, at + 29);
        entry.storage = generation <= 2 ? translate_storage(b[at + 33]) : b[at + 33];
        at += fixed;
        // Only kind 0 carries a name; kind 1 relies on a kind 0 record for the same id, in
        // whichever table that stands. The first name met for an id is kept.
        if (kind == 0) {
          if (size - at < 2) return std::unexpected(kTruncated);
          const std::uint16_t len = le16(b, at);
          at += 2;
          if (size - at < len) return std::unexpected(kTruncated);
          names.try_emplace(id, utf8_text(b.subspan(at, len)));
          at += len;
        }
      }
      auto [it, fresh] = winners.try_emplace(id, Winner{stamp, kind, entry});
      // Order in the chain does not matter, only the stamp: with stamps 5, 9 and 7 the record from
      // 9 stays. On equal stamps the first one met stays.
      if (!fresh && stamp > it->second.stamp) it->second = Winner{stamp, kind, entry};
    }
    for (std::uint16_t t = 0; t < trailers; ++t) {
      if (size - at < 12) return std::unexpected(kTruncated);
      const std::uint16_t len = le16(b, at);
      if (size - at - 12 < len) return std::unexpected(kTruncated);
      at += 12 + len;
    }
    pos = next;
  }
  for (auto& [id, w] : winners) {
    // Deletions are dropped only now, after all tables are read, so that a newer deletion can hide
    // an older record. Ids that never got a name are dropped as well, since lookup is by name.
    if (w.kind == 2) continue;
    const auto name = names.find(id);
    if (name == names.end()) continue;
    w.entry.name = name->second;
    archive.files_.insert_or_assign(name->second, w.entry);
  }
  return archive;
}

Result<std::vector<std::uint8_t>> Archive::read(std::string_view name) {
  const auto it = files_.find(name);
  if (it == files_.end()) return std::unexpected(Error::damaged("missing archive entry"));
  const Entry& e = it->second;
  if (e.size > file_limit_) return std::unexpected(Error::limit("archive entry too large"));
  // Both limits are applied to the declared size before any decoding. The first half of the test
  // keeps the sum from wrapping.
  if (total_ > UINT64_MAX - e.size || total_ + e.size > document_limit_)
    return std::unexpected(Error::limit("document too large"));
  const std::uint64_t size = bytes_.size();
  if (e.offset > UINT64_MAX - 4) return std::unexpected(kOverflow);
  if (e.offset + 4 > size) return std::unexpected(kTruncated);
  if (!tag_at(bytes_, e.offset, "#Fil")) return std::unexpected(Error::damaged("archive entry has no data block"));
  const int method = e.storage & 3;
  // Stored entries take their length from the plain size and ignore the stored size; method 3 is
  // handled as stored too.
  const std::uint64_t body_len = (method == 1 || method == 2) ? e.stored_size : e.size;
  const std::uint64_t start = e.offset + 4;
  if (start > UINT64_MAX - body_len) return std::unexpected(kOverflow);
  if (start + body_len > size) return std::unexpected(kTruncated);
  const auto body = bytes_.subspan(start, body_len);
  Result<std::vector<std::uint8_t>> out;
  if (method == 1) out = inflate(body, e.size);
  else if (method == 2) out = unzstd(body, e.size);
  else out = std::vector<std::uint8_t>(body.begin(), body.end());
  if (!out) return out;
  if (out->size() != e.size) return std::unexpected(Error::damaged("archive entry size mismatch"));
  if (auto ok = unpredict(*out, e.storage); !ok) return std::unexpected(ok.error());
  // The checksum covers the final bytes, so it can be compared only after the predictor is undone.
  if (crc32_of(*out) != e.crc) return std::unexpected(Error::damaged("archive entry checksum mismatch"));
  // Counted only on success, and again each time the same entry is read.
  total_ += e.size;
  return out;
}

Result<std::vector<std::uint8_t>> inflate(std::span<const std::uint8_t> body, std::uint64_t expected) {
  const Error corrupt = Error::damaged("corrupt compressed entry");
  // At most one byte past the declared size is produced, so a lying entry is caught by the
  // size test without decoding further.
  const std::uint64_t allowed = expected == UINT64_MAX ? expected : expected + 1;
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(std::min(expected, kReserveCap)));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::unexpected(corrupt);
  const std::uint8_t* in = body.data();
  std::uint64_t in_left = body.size();
  int rc = Z_OK;
  std::uint8_t chunk[65536];
  while (true) {
    if (z.avail_in == 0 && in_left > 0) {
      // zlib's input count is 32 bits wide, so the body is handed over in pieces of at most 1 GiB.
      const auto n = static_cast<uInt>(std::min<std::uint64_t>(in_left, 1u << 30));
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = n;
      in += n;
      in_left -= n;
    }
    const std::uint64_t room = allowed - out.size();
    // Stops with one byte too many; the size test in read then reports the mismatch.
    if (room == 0) break;
    z.next_out = chunk;
    z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(room, sizeof chunk));
    rc = ::inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = static_cast<std::size_t>(z.next_out - chunk);
    out.insert(out.end(), chunk, chunk + produced);
    if (rc == Z_STREAM_END) break;
    // No progress with all input used means the stream was cut short. With input still to come the
    // same code is not an error and the loop goes on.
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && in_left == 0) {
      inflateEnd(&z);
      return std::unexpected(corrupt);
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      inflateEnd(&z);
      return std::unexpected(corrupt);
    }
  }
  inflateEnd(&z);
  return out;
}

Result<std::vector<std::uint8_t>> unzstd(std::span<const std::uint8_t> body, std::uint64_t expected) {
  const Error corrupt = Error::damaged("corrupt compressed entry");
  const Error mismatch = Error::damaged("archive entry size mismatch");
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(std::min(expected, kReserveCap)));
  ZSTD_DStream* ds = ZSTD_createDStream();
  if (!ds) return std::unexpected(corrupt);
  // Frees the decoder on every return path below.
  struct Free {
    ZSTD_DStream* s;
    ~Free() { ZSTD_freeDStream(s); }
  } guard{ds};
  ZSTD_DCtx_setParameter(ds, ZSTD_d_windowLogMax, 26);
  std::size_t at = 0;
  // The body may hold several frames in a row; each pass decodes one and appends its output.
  while (at < body.size()) {
    if (out.size() > expected) return std::unexpected(mismatch);
    ZSTD_frameHeader header{};
    if (ZSTD_getFrameHeader(&header, body.data() + at, body.size() - at) != 0) return std::unexpected(corrupt);
    const std::uint64_t window = header.frameType == ZSTD_frame && header.windowSize == 0 &&
                                         header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN
                                     ? header.frameContentSize
                                     : header.windowSize;
    if (header.frameType == ZSTD_frame && window > kMaxWindow) return std::unexpected(corrupt);
    // One byte more than still fits, to expose an overrun. With 100 expected and 60 decoded this
    // is 41, so a frame declaring 40 takes the direct path and one declaring 41 is streamed.
    const std::uint64_t allowed = expected - out.size() + 1;
    // A frame that declares a size within what may still come is decoded in one call
    // straight into the result; others are streamed under the byte limit.
    if (header.frameType == ZSTD_frame && header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN &&
        header.frameContentSize < allowed) {
      const std::size_t frame = ZSTD_findFrameCompressedSize(body.data() + at, body.size() - at);
      if (ZSTD_isError(frame)) return std::unexpected(corrupt);
      const std::size_t used = out.size(), size = static_cast<std::size_t>(header.frameContentSize);
      out.resize(used + size);
      const std::size_t n = ZSTD_decompressDCtx(ds, out.data() + used, size, body.data() + at, frame);
      if (ZSTD_isError(n) || n != size) return std::unexpected(corrupt);
      at += frame;
      continue;
    }
    std::uint64_t produced = 0;
    // The decoder is shared by all frames: this clears the state of the previous one but keeps the
    // window limit.
    ZSTD_DCtx_reset(ds, ZSTD_reset_session_only);
    ZSTD_inBuffer in{body.data() + at, body.size() - at, 0};
    bool done = false;
    // Decoded straight into the result, which grows by doubling up to the bytes allowed.
    std::size_t used = out.size();
    while (!done) {
      if (produced >= allowed) break;
      if (used == out.size()) {
        // Starts at 128 KiB and then doubles: 131072, 262144, 524288, never past what is allowed.
        const std::uint64_t room = std::min<std::uint64_t>(allowed - produced, std::max<std::uint64_t>(used, 1u << 17));
        out.resize(used + static_cast<std::size_t>(room));
      }
      const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - used, allowed - produced));
      ZSTD_outBuffer o{out.data() + used, limit, 0};
      const std::size_t rc = ZSTD_decompressStream(ds, &o, &in);
      if (ZSTD_isError(rc)) return std::unexpected(corrupt);
      used += o.pos;
      produced += o.pos;
      // Zero means the frame is complete and flushed. Otherwise, used-up input with output space
      // left means a truncated frame.
      if (rc == 0) done = true;
      else if (in.pos == in.size && o.pos < o.size) return std::unexpected(corrupt);
    }
    // Cuts off the grown but unfilled tail, so that the size is the number of bytes decoded.
    out.resize(used);
    if (out.size() > expected) return std::unexpected(mismatch);
    if (!done) return std::unexpected(mismatch);
    // Moves to the first byte after this frame, where the next header is expected.
    at += in.pos;
  }
  return out;
}

Result<void> unpredict(std::vector<std::uint8_t>& b, std::uint8_t storage) {
  const int predictor = storage >> 6;
  const std::size_t n = b.size();
  if (predictor == 0) return {};
  if (predictor == 3) return std::unexpected(Error::unsupported("archive entry predictor"));
  // Little-endian 16-bit differences: the values 1, 2, 3 become 1, 3, 6, wrapping at 65536. An odd
  // last byte is left as it is.
  if (predictor == 2 && !(storage & 0x20)) {
    std::uint16_t prev = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
      std::uint16_t v = static_cast<std::uint16_t>(b[i] | (b[i + 1] << 8));
      if (i > 0) v = static_cast<std::uint16_t>(v + prev);
      prev = v;
      b[i] = static_cast<std::uint8_t>(v & 0xFF);
      b[i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return {};
  }
  // Byte differences, for predictor 1 and for predictor 2 with bit 0x20 set: 5, 1, 255 becomes 5,
  // 6, 5, since sums wrap at 256.
  for (std::size_t i = 1; i < n; ++i) b[i] = static_cast<std::uint8_t>(b[i] + b[i - 1]);
  // Only a block of exactly 65536 bytes is split into planes: the first half holds the high bytes,
  // the second the low ones. They are woven into little-endian pairs, so b[0] comes from 32768 and
  // b[1] from 0. The copy is needed because the writes overlap the source.
  if (predictor == 2 && n == 65536) {
    std::vector<std::uint8_t> planar(b);
    for (std::size_t k = 0; k < 32768; ++k) {
      b[2 * k] = planar[32768 + k];
      b[2 * k + 1] = planar[k];
    }
  }
  return {};
}

}  // namespace container
}  // namespace brevanto::affinity
