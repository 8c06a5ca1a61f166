/*
 * Splits a block of length-prefixed records, rewrites it without decoding what it keeps, builds
 * new records and reads embedded files back out. Splitting and rebuilding rely only on each
 * record's length and id, so records of other kinds survive byte for byte, while extraction walks
 * the block separately and passes over records it cannot fully decode. Both walks step by the
 * padded record size, which the encoder also produces. Split records are views into the caller's
 * block, which must outlive them.
 */
#include "io/psd/linked.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "psd/descriptor.hpp"

namespace brevanto::io::linked {

namespace {

// Reads big-endian and checks no bounds: callers must first prove that `at + width` lies within
// `b`, with `width` at most 8.
std::uint64_t be(std::span<const std::uint8_t> b, std::size_t at, unsigned width) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < width; ++i) v = (v << 8) | b[at + i];
  return v;
}

bool key_is(std::span<const std::uint8_t> key, const char (&want)[5]) {
  return key.size() == 4 && std::memcmp(key.data(), want, 4) == 0;
}

std::string lossy(std::span<const std::uint8_t> b) {
  return utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// Rounds up to a multiple of 4: 199 becomes 200, and 200 stays 200.
std::uint64_t round4(std::uint64_t v) { return (v + 3) / 4 * 4; }

}  // namespace

bool is_linked_key(std::span<const std::uint8_t> key) {
  return key_is(key, "lnk2") || key_is(key, "lnk3") || key_is(key, "lnkD") || key_is(key, "lnkE");
}

// Narrower than is_linked_key: "lnkE" is left out, so find_linked_file passes over those blocks.
bool is_searched_key(std::span<const std::uint8_t> key) {
  return key_is(key, "lnk2") || key_is(key, "lnk3") || key_is(key, "lnkD");
}

// The returned pieces cover the block completely and in order, so joining them gives back the same
// bytes.
std::vector<RawRecord> split_items(std::span<const std::uint8_t> block) {
  std::vector<RawRecord> out;
  std::size_t at = 0;
  while (block.size() - at >= 8) {
    const std::uint64_t left = block.size() - at;
    const std::uint64_t len = be(block, at, 8);
    // The first test keeps `8 + len` from wrapping around, which would let a huge length pass the
    // second.
    if (len >= std::numeric_limits<std::uint64_t>::max() - 7 || 8 + len > left) break;
    // The last record may lack its padding, so the rounded size is capped at what is left.
    const std::uint64_t raw = std::min<std::uint64_t>(round4(8 + len), left);
    RawRecord r{std::nullopt, block.subspan(at, raw)};
    if (len > 8) {
      // The id's length byte follows the 8-byte length, 4-byte type and 4-byte version; the id
      // must fit inside the record, or it stays unset.
      const std::size_t n = block[at + 16];
      if (len >= n + 9) r.id = lossy(block.subspan(at + 17, n));
    }
    out.push_back(r);
    at += raw;
  }
  // A tail that does not parse as a record is kept whole, without an id.
  if (at < block.size()) out.push_back(RawRecord{std::nullopt, block.subspan(at)});
  return out;
}

std::vector<std::string> block_uuids(std::span<const std::uint8_t> block) {
  std::vector<std::string> out;
  for (const RawRecord& r : split_items(block))
    if (r.id) out.push_back(*r.id);
  return out;
}

// Returns nothing when the block needs no change, which differs from an empty result, where every
// record was dropped. Records without an id are kept without asking `keep`.
std::optional<Bytes> rebuild_block(std::span<const std::uint8_t> block,
                                   const std::function<bool(std::string_view)>& keep,
                                   std::span<const LinkedFile> added) {
  const std::vector<RawRecord> records = split_items(block);
  std::vector<const RawRecord*> kept;
  for (const RawRecord& r : records)
    if (!r.id || keep(*r.id)) kept.push_back(&r);
  if (kept.size() == records.size() && added.empty()) return std::nullopt;
  Bytes out;
  for (const RawRecord* r : kept) out.insert(out.end(), r->bytes.begin(), r->bytes.end());
  for (const LinkedFile& f : added) {
    const Bytes record = encode_linked_file(f);
    out.insert(out.end(), record.begin(), record.end());
  }
  return out;
}

std::string_view file_type_of(std::span<const std::uint8_t> d) {
  const auto starts = [&](std::string_view s) {
    return d.size() >= s.size() && std::memcmp(d.data(), s.data(), s.size()) == 0;
  };
  if (starts("8BPS")) return d.size() >= 6 && d[4] == 0 && d[5] == 2 ? "8BPB" : "8BPS";
  // The explicit length is needed because these signatures contain a zero byte.
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return "TIFF";
  if (starts("\x89PNG")) return "PNGf";
  if (starts("\xFF\xD8")) return "JPEG";
  if (starts("GIF")) return "GIFf";
  // Unknown data still gets four characters, as the encoder's length sum counts on a four-byte
  // type.
  return "    ";
}

Bytes encode_linked_file(const LinkedFile& file) {
  // The id's length is stored in one byte, so longer ids are cut to 255 bytes.
  const std::size_t n = std::min<std::size_t>(file.id.size(), 255);
  std::vector<std::uint16_t> units = psd::UnicodeString::of(file.name).units;
  units.push_back(0);
  const std::uint64_t m = units.size(), size = file.data.size();
  Bytes out;
  out.reserve(56 + n + 2 * m + size);
  // The length excludes itself and the final padding; 43 is the sum of the fixed fields. With a
  // 36-byte id, 6 name units and 100 data bytes it is 191, so the record takes 199 bytes, padded
  // to 200.
  psd::put_be(out, 43 + n + 2 * m + size, 8);
  psd::put(out, psd::code("liFD"));
  psd::put_u32(out, 7);
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), file.id.begin(), file.id.begin() + static_cast<std::ptrdiff_t>(n));
  psd::put_u32(out, static_cast<std::uint32_t>(m));
  for (const std::uint16_t u : units) psd::put_u16(out, u);
  const std::string_view type = file_type_of(file.data);
  out.insert(out.end(), type.begin(), type.end());
  psd::put(out, psd::code("8BIM"));
  psd::put_be(out, size, 8);
  out.push_back(0);  // no file-open descriptor
  out.insert(out.end(), file.data.begin(), file.data.end());
  psd::put_u32(out, 0);  // child document id: the empty Unicode string
  psd::put_be(out, 0, 8);  // asset modification time
  out.push_back(0);        // asset not locked
  while (out.size() % 4) out.push_back(0);
  return out;
}

namespace {

// Calls `visit` (id, name, data) for each embedded record of the block, in order, until it
// returns true.
template <class F>
void walk_embedded(std::span<const std::uint8_t> block, F&& visit) {
  // `start` points just past a record's length field, so the loop condition also guarantees that
  // those 8 bytes can be read.
  std::uint64_t start = 8;
  while (start <= block.size()) {
    const std::uint64_t len = be(block, start - 8, 8);
    if (len > block.size() - start) break;
    const std::span<const std::uint8_t> body = block.subspan(start, len);
    const std::uint64_t next = round4(start + len) + 8;
    // Advancing before the checks lets each `continue` below move on to the next record.
    start = next;
    if (len <= 8) continue;
    const std::uint64_t n = body[8];
    if (len < n + 9) continue;
    const std::string id = lossy(body.subspan(9, n));
    if (len < 13 + n) continue;
    const std::uint64_t m = be(body, 9 + n, 4);
    if (len < 13 + n + 2 * m) continue;
    std::vector<std::uint16_t> units;
    units.reserve(m);
    for (std::uint64_t i = 0; i < m; ++i) units.push_back(static_cast<std::uint16_t>(be(body, 13 + n + 2 * i, 2)));
    std::string name = psd::utf16_to_utf8(units);
    while (!name.empty() && name.back() == '\0') name.pop_back();
    const std::uint64_t p = 13 + n + 2 * m;
    // Type, creator and data size take 16 bytes from `p`; the descriptor flag after them must
    // exist too.
    if (len <= p + 16) continue;
    const std::uint64_t size = be(body, p + 8, 8);
    std::uint64_t data_at = p + 17;
    // An optional descriptor precedes the data and stores no length here, so it has to be parsed
    // to learn where the data starts.
    if (body[p + 16] != 0) {
      psd::Reader r(body.subspan(data_at));
      if (!psd::VersionedDescriptor::read(r)) continue;
      data_at += r.pos();
    }
    if (std::memcmp(body.data(), "liFD", 4) != 0) continue;
    // Testing `data_at` first keeps the subtraction from underflowing.
    if (data_at > len || size > len - data_at) continue;
    if (visit(id, name, body.subspan(data_at, size))) return;
  }
}

}  // namespace

std::vector<LinkedFile> parse_linked_files(std::span<const std::uint8_t> block) {
  std::vector<LinkedFile> out;
  walk_embedded(block, [&](const std::string& id, std::string& name, std::span<const std::uint8_t> data) {
    out.push_back(LinkedFile{id, std::move(name), Bytes(data.begin(), data.end())});
    return false;
  });
  return out;
}

// The first match in block order wins, and only that file's data is copied. An empty id never
// matches, even if a record has one.
std::optional<LinkedFile> find_linked_file(const Metadata& metadata, std::string_view id) {
  if (id.empty()) return std::nullopt;
  for (const PsdGlobalBlock& b : metadata.psd_global_blocks) {
    if (!is_searched_key(b.key) || !b.data) continue;
    std::optional<LinkedFile> found;
    walk_embedded(*b.data, [&](const std::string& at, std::string& name, std::span<const std::uint8_t> data) {
      if (at != id) return false;
      found = LinkedFile{at, std::move(name), Bytes(data.begin(), data.end())};
      return true;
    });
    if (found) return found;
  }
  return std::nullopt;
}

}  // namespace brevanto::io::linked
