/*
 * Reads and writes pattern records and the two containers around them. Reading runs from a
 * container parser through read_pattern for the header and read_list for the arrays, which are
 * first measured and checked one by one; those that are kept are then decoded and placed into
 * planes of the full pattern size. A DecodeBudget passed by reference is the state shared between
 * records, so padded planes add up across a whole file. Writing goes the other way and builds each
 * length-prefixed part in its own buffer, because the length comes first. The first error ends the
 * whole call.
 */
#include "psd/patterns.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include "base/utf8.hpp"

namespace brevanto::psd::patterns {

namespace {

// Colour slots written per pattern, used or not. With the alpha slot and one empty slot after them
// that makes 26, the count + 2 that read_list walks.
constexpr std::uint32_t kWrittenChannels = 24;

struct Rect32 {
  std::int32_t top = 0, left = 0, bottom = 0, right = 0;
};

Result<Rect32> rect(Reader& r) {
  Rect32 out;
  BREVANTO_PSD_TRY(top, r.i32());
  BREVANTO_PSD_TRY(left, r.i32());
  BREVANTO_PSD_TRY(bottom, r.i32());
  BREVANTO_PSD_TRY(right, r.i32());
  out.top = top, out.left = left, out.bottom = bottom, out.right = right;
  return out;
}

// b - a in 32 bits, or nothing on overflow.
std::optional<std::int32_t> diff(std::int32_t b, std::int32_t a) {
  std::int32_t out = 0;
  if (__builtin_sub_overflow(b, a, &out)) return std::nullopt;
  return out;
}

// Row bytes × rows at `depth`, or nothing on overflow.
std::optional<std::uint64_t> plane_bytes(std::uint64_t width, std::uint64_t height, std::uint16_t depth) {
  std::uint64_t row = 0;
  // 1-bit rows round up to whole bytes, so a width of 10 takes 2 bytes; at depth 16 the same width
  // takes 20.
  if (depth == 1)
    row = (width + 7) / 8;
  else if (__builtin_mul_overflow(width, std::uint64_t{depth} / 8, &row))
    return std::nullopt;
  std::uint64_t out = 0;
  if (__builtin_mul_overflow(row, height, &out)) return std::nullopt;
  return out;
}

bool valid_depth(std::uint32_t d) { return d == 1 || d == 8 || d == 16 || d == 32; }

// An array that passed the checks of read_array but is not decoded yet. The payload is a view, so
// the input must outlive it; plane_bytes is the size of the full target plane, not of the
// channel's own rectangle.
struct PatternChannel {
  PlaneLayout source;
  PlaneLayout target;
  std::span<const std::uint8_t> payload;
  std::uint64_t x = 0, y = 0;
  std::uint8_t compression = 0;
  std::uint64_t plane_bytes = 0;
};

// Reads one slot of the list and checks its sizes without decoding. An empty optional means an
// unused slot, which is no error. sum carries over from slot to slot, so the size limit applies to
// the pattern as a whole.
Result<std::optional<PatternChannel>> read_array(Reader& list, const Rect32& pattern, std::uint32_t width,
                                                 std::uint32_t height, std::uint16_t& depth_out,
                                                 std::uint64_t& sum) {
  BREVANTO_PSD_TRY(written, list.u32());
  // An unused slot is this one u32 and nothing more, so the cursor already stands at the next
  // slot.
  if (written == 0) return std::optional<PatternChannel>{};
  BREVANTO_PSD_TRY(length, list.u32());
  if (length == 0) return std::optional<PatternChannel>{};
  // The length counts the 23 header bytes that follow it (depth 4, rectangle 16, depth 2,
  // compression 1). Anything shorter would make length - 23 wrap below.
  if (length < 23) return std::unexpected(PsdError::invalid("short virtual memory array"));
  BREVANTO_PSD_TRY(depth32, list.u32());
  BREVANTO_PSD_TRY(cr, rect(list));
  BREVANTO_PSD_TRY(depth16, list.u16());
  BREVANTO_PSD_TRY(compression, list.u8());
  BREVANTO_PSD_TRY(payload, list.bytes(length - 23));
  // The 16-bit depth wins when it is a known one, and the 32-bit field is the fallback: 0 here
  // with 8 there gives 8.
  const std::uint32_t depth = valid_depth(depth16) ? depth16 : depth32;
  if (!valid_depth(depth)) return std::unexpected(PsdError::invalid("pattern depth " + std::to_string(depth)));
  depth_out = static_cast<std::uint16_t>(depth);
  // Equal edges pass, so a channel may be empty; reversed edges and any part outside the pattern
  // fail.
  if (cr.left > cr.right || cr.top > cr.bottom || cr.left < pattern.left || cr.top < pattern.top ||
      cr.right > pattern.right || cr.bottom > pattern.bottom)
    return std::unexpected(PsdError::invalid("pattern channel rectangle falls outside pattern rectangle"));
  const auto cw = diff(cr.right, cr.left);
  if (!cw) return std::unexpected(PsdError::limit("pattern channel width overflow"));
  const auto ch = diff(cr.bottom, cr.top);
  if (!ch) return std::unexpected(PsdError::limit("pattern channel height overflow"));
  if (*cw < 0) return std::unexpected(PsdError::invalid("negative pattern channel width"));
  if (*ch < 0) return std::unexpected(PsdError::invalid("negative pattern channel height"));
  const auto d16 = static_cast<std::uint16_t>(depth);
  const auto channel_bytes = plane_bytes(static_cast<std::uint64_t>(*cw), static_cast<std::uint64_t>(*ch), d16);
  const auto target_bytes = plane_bytes(width, height, d16);
  if (!channel_bytes || !target_bytes) return std::unexpected(PsdError::limit("decoded size overflow"));
  // Each channel counts with its full target plane, as that is what it can grow to once placed.
  if (__builtin_add_overflow(sum, *target_bytes, &sum))
    return std::unexpected(PsdError::limit("pattern decoded size overflow"));
  if (sum > MAX_DECODED_BYTES) return std::unexpected(PsdError::limit("pattern data exceeds MAX_DECODED_BYTES"));
  if (*target_bytes > MAX_DECODED_BYTES || *channel_bytes > MAX_DECODED_BYTES)
    return std::unexpected(PsdError::limit("decoded channel data exceeds MAX_DECODED_BYTES"));
  const std::uint64_t n = payload.size();
  // Refuses rectangles the payload cannot fill, before any buffer is made for them. Raw data needs
  // a byte per decoded byte; a run in RLE turns 2 bytes into at most 128, a factor of 64, so 100
  // payload bytes can justify 6400 decoded bytes but not 10000. Other methods are left to
  // read_list, which rejects them if the channel is kept.
  if ((compression == 0 && n < *channel_bytes) || (compression == 1 && 64 * n < *channel_bytes))
    return std::unexpected(PsdError::limit("pattern channel exceeds its input-derived size limit"));
  // Offsets are relative to the pattern's corner, which need not be 0: a pattern starting at left
  // 10 with a channel at left 12 gives x = 2.
  const auto x = diff(cr.left, pattern.left);
  if (!x) return std::unexpected(PsdError::limit("pattern channel x offset overflow"));
  const auto y = diff(cr.top, pattern.top);
  if (!y) return std::unexpected(PsdError::limit("pattern channel y offset overflow"));
  if (*x < 0) return std::unexpected(PsdError::invalid("negative pattern channel x offset"));
  if (*y < 0) return std::unexpected(PsdError::invalid("negative pattern channel y offset"));
  PatternChannel c;
  c.source = PlaneLayout{1, static_cast<std::uint64_t>(*cw), static_cast<std::uint64_t>(*ch), d16, false};
  c.target = PlaneLayout{1, width, height, d16, false};
  c.payload = payload;
  c.x = static_cast<std::uint64_t>(*x);
  c.y = static_cast<std::uint64_t>(*y);
  c.compression = compression;
  c.plane_bytes = *target_bytes;
  return std::optional<PatternChannel>(c);
}

// True when place_channel_plane can hand back the decoded buffer itself, so no padded plane is
// allocated and read_list charges nothing. The two conditions must stay in step, or planes would
// escape the budget.
bool covers(const PatternChannel& c) {
  return c.x == 0 && c.y == 0 && c.source.width == c.target.width && c.source.height == c.target.height;
}

Result<PsdPattern> read_list(Reader& list, PsdPattern out, DecodeBudget& budget) {
  BREVANTO_PSD_TRY(pr, rect(list));
  const auto w = diff(pr.right, pr.left);
  if (!w) return std::unexpected(PsdError::limit("pattern width overflow"));
  const auto h = diff(pr.bottom, pr.top);
  if (!h) return std::unexpected(PsdError::limit("pattern height overflow"));
  // From here both sides are 1 to 30000, which makes the unsigned casts exact.
  if (*h < 1 || *h > static_cast<std::int32_t>(kMaxPatternSide) || *w < 1 ||
      *w > static_cast<std::int32_t>(kMaxPatternSide))
    return std::unexpected(PsdError::limit("pattern size"));
  out.width = static_cast<std::uint32_t>(*w);
  out.height = static_cast<std::uint32_t>(*h);
  BREVANTO_PSD_TRY(count, list.u32());
  if (count > kMaxChannels) return std::unexpected(PsdError::limit("pattern channel count"));
  std::vector<PatternChannel> kept;
  std::uint64_t sum = 0;
  // The two slots past the count are where an alpha can sit. The cap on count keeps count + 2 from
  // wrapping, and a list that ends early just ends the loop.
  for (std::uint32_t i = 0; i < count + 2 && list.remaining() > 0; ++i) {
    BREVANTO_PSD_TRY(entry, read_array(list, pr, out.width, out.height, out.depth, sum));
    // Unused slots leave no gap, so channels are told apart by their order and not by slot number.
    // In an RGB pattern written here, the alpha in the 25th slot becomes kept[3], right after the
    // three colours.
    if (entry) kept.push_back(*entry);
  }
  const std::uint32_t required = required_planes(out.mode);
  if (kept.size() < required)
    return std::unexpected(PsdError::invalid("pattern has fewer channels than its colour mode"));
  // The colour planes and one alpha; further entries are dropped before anything of theirs
  // is decoded or allocated.
  kept.resize(std::min<std::size_t>(kept.size(), required + 1));
  // A channel covering the pattern becomes its plane as decoded, which the input-derived
  // limit bounds; every other one is placed into a zeroed plane of the whole pattern, which
  // nothing in the input bounds, so those are charged to the file's budget up front.
  for (const PatternChannel& c : kept)
    if (!covers(c))
      if (auto charged = budget.charge(c.plane_bytes); !charged) return std::unexpected(std::move(charged.error()));
  std::vector<Bytes> planes;
  planes.reserve(kept.size());
  for (const PatternChannel& c : kept) {
    // Must come before the cast to Compression below. Since it looks at kept channels alone, an
    // unknown method in a dropped entry does not fail the pattern.
    if (c.compression > 1)
      return std::unexpected(PsdError::unsupported("compression method " + std::to_string(c.compression)));
    BREVANTO_PSD_TRY(decoded, decode_planes(static_cast<Compression>(c.compression), c.payload, c.source));
    BREVANTO_PSD_TRY(plane, place_channel_plane(std::move(decoded), c.source, c.x, c.y, c.target));
    planes.push_back(std::move(plane));
  }
  if (planes.size() > required) {
    // The alpha sits just past the colour planes and has to be moved out before the resize
    // destroys it.
    out.alpha = std::move(planes[required]);
    planes.resize(required);
  }
  out.planes = std::move(planes);
  return out;
}

// Writes top, left, bottom, right with the corner at 0, so an offset the pattern had when read is
// not kept. Height comes before width in the arguments as in the bytes.
void put_rect(Bytes& out, std::uint32_t height, std::uint32_t width) {
  put_u32(out, 0);
  put_u32(out, 0);
  put_u32(out, height);
  put_u32(out, width);
}

// Appends one used slot whose rectangle is the whole pattern, so reading it back needs no padding.
// 8-bit planes are RLE coded and other depths stored raw.
Result<void> write_array(Bytes& list, const Bytes& plane, const PsdPattern& p) {
  const PlaneLayout layout{1, p.width, p.height, p.depth, false};
  const Compression method = p.depth == 8 ? Compression::Rle : Compression::Raw;
  BREVANTO_PSD_TRY(encoded, encode_planes(method, plane, layout));
  // Compared by subtraction so that the size plus 23 still fits the u32 length field.
  if (encoded.size() > 0xFFFFFFFFull - 23) return std::unexpected(PsdError::limit("pattern channel too large"));
  put_u32(list, 1);
  put_u32(list, static_cast<std::uint32_t>(encoded.size() + 23));
  put_u32(list, p.depth);
  put_rect(list, p.height, p.width);
  put_u16(list, p.depth);
  list.push_back(method == Compression::Rle ? 1 : 0);
  put(list, encoded);
  return {};
}

}  // namespace

// Comparing first keeps the subtraction from wrapping, and a refused charge leaves the budget as
// it was. Nothing is given back: two padded planes of 256,000,000 bytes fit in the default
// 536,870,912, and a third fails.
Result<void> DecodeBudget::charge(std::uint64_t bytes) {
  if (bytes > left) return std::unexpected(PsdError::limit("pattern planes exceed the decoded-bytes budget"));
  left -= bytes;
  return {};
}

std::uint32_t required_planes(std::uint32_t mode) {
  switch (mode) {
    case 3: return 3;
    case 4: return 4;
    case 9: return 3;
    default: return 1;
  }
}

// assign throws length_error for a size past the vector's maximum and bad_alloc when memory runs
// out; both become the same limit error, so callers deal with a Result and no exception.
Result<Bytes> zeroed_pattern_plane(std::uint64_t length) {
  Bytes out;
  try {
    out.assign(static_cast<std::size_t>(length), 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(PsdError::limit("not enough memory for the padded pattern channel"));
  } catch (const std::length_error&) {
    return std::unexpected(PsdError::limit("not enough memory for the padded pattern channel"));
  }
  return out;
}

// Checks layouts, offsets and sizes again on its own, since it can be called without going through
// read_array.
Result<Bytes> place_channel_plane(Bytes decoded, const PlaneLayout& source, std::uint64_t x, std::uint64_t y,
                                  const PlaneLayout& target) {
  if (source.planes != 1 || target.planes != 1 || source.depth != target.depth)
    return std::unexpected(PsdError::invalid("incompatible pattern channel layouts"));
  std::uint64_t right = 0, bottom = 0;
  // Sums are checked before they are compared, as a wrapped one would look small and pass the
  // bounds test.
  if (__builtin_add_overflow(x, source.width, &right))
    return std::unexpected(PsdError::limit("pattern channel x offset overflow"));
  if (__builtin_add_overflow(y, source.height, &bottom))
    return std::unexpected(PsdError::limit("pattern channel y offset overflow"));
  if (right > target.width || bottom > target.height)
    return std::unexpected(PsdError::invalid("pattern channel rectangle falls outside pattern rectangle"));
  const auto source_size = plane_bytes(source.width, source.height, source.depth);
  if (!source_size) return std::unexpected(PsdError::limit("decoded size overflow"));
  if (*source_size > MAX_DECODED_BYTES)
    return std::unexpected(PsdError::limit("decoded channel data exceeds MAX_DECODED_BYTES"));
  if (*source_size != decoded.size())
    return std::unexpected(PsdError::invalid("pattern channel payload does not match its rectangle"));
  BREVANTO_PSD_TRY(target_size, target.decoded_len());
  const std::uint16_t depth = source.depth;
  const std::uint64_t src_row = depth == 1 ? (source.width + 7) / 8 : source.width * (depth / 8);
  const std::uint64_t dst_row = depth == 1 ? (target.width + 7) / 8 : target.width * (depth / 8);
  if (source.width == target.width && source.height == target.height && x == 0 && y == 0) {
    if (depth == 1 && source.width % 8 != 0 && src_row > 0) {
      // Clears the padding bits after the last pixel, which the copying path below leaves 0 as
      // well, so both give the same bytes for the same pixels. A width of 10 shifts by 6 and gives
      // 0xC0, keeping the top 2 bits of each row's last byte.
      const auto mask = static_cast<std::uint8_t>(0xFF << (8 - source.width % 8));
      for (std::uint64_t r = 0; r < source.height; ++r) decoded[r * src_row + src_row - 1] &= mask;
    }
    return decoded;
  }
  BREVANTO_PSD_TRY(plane, zeroed_pattern_plane(target_size));
  if (depth == 1) {
    for (std::uint64_t r = 0; r < source.height; ++r)
      for (std::uint64_t c = 0; c < source.width; ++c) {
        const std::uint64_t si = r * src_row + c / 8;
        if (si >= decoded.size())
          return std::unexpected(PsdError::invalid("pattern channel payload does not match its rectangle"));
        // The new plane is zeroed, so clear bits need no work and set ones can be ORed in.
        if ((decoded[si] & (0x80 >> (c % 8))) == 0) continue;
        // x need not be a multiple of 8, so bits move one at a time: source column 6 at x = 3
        // becomes column 9, which is bit 0x40 of byte 1 in the row.
        const std::uint64_t tc = c + x;
        const std::uint64_t ti = (r + y) * dst_row + tc / 8;
        if (ti >= plane.size())
          return std::unexpected(PsdError::invalid("pattern channel placement exceeds its output plane"));
        plane[ti] |= static_cast<std::uint8_t>(0x80 >> (tc % 8));
      }
    return plane;
  }
  const std::uint64_t bpp = depth / 8;
  const std::uint64_t run = source.width * bpp;
  for (std::uint64_t r = 0; r < source.height; ++r) {
    const std::uint64_t from = r * src_row;
    // Whole rows are copied at this offset. For 16-bit samples in a target 8 wide, a channel at
    // (3, 1) starts at 1 * 16 + 3 * 2 = 22.
    const std::uint64_t to = (r + y) * dst_row + x * bpp;
    if (from + run > decoded.size())
      return std::unexpected(PsdError::invalid("pattern channel payload does not match its rectangle"));
    if (to + run > plane.size())
      return std::unexpected(PsdError::invalid("pattern channel placement exceeds its output plane"));
    std::copy_n(decoded.begin() + static_cast<std::ptrdiff_t>(from), run,
                plane.begin() + static_cast<std::ptrdiff_t>(to));
  }
  return plane;
}

Result<PsdPattern> read_pattern(Reader& r, DecodeBudget& budget) {
  BREVANTO_PSD_TRY(version, r.u32());
  if (version != 1) return std::unexpected(PsdError::invalid("pattern version " + std::to_string(version)));
  PsdPattern out;
  BREVANTO_PSD_TRY(mode, r.u32());
  out.mode = mode;
  // Steps over the stored height and width; the size is taken from the rectangle in the list.
  if (auto skipped = r.skip(4); !skipped) return std::unexpected(std::move(skipped.error()));
  BREVANTO_PSD_TRY(name_units, r.u32());
  // Checked before the name is read, so the units vector stays at 65536 entries or fewer.
  if (name_units > kMaxNameUnits) return std::unexpected(PsdError::limit("pattern name length"));
  BREVANTO_PSD_TRY(name_bytes, r.bytes(std::uint64_t{name_units} * 2));
  std::vector<std::uint16_t> units(name_units);
  for (std::uint32_t i = 0; i < name_units; ++i)
    units[i] = static_cast<std::uint16_t>((name_bytes[2 * i] << 8) | name_bytes[2 * i + 1]);
  while (!units.empty() && units.back() == 0) units.pop_back();
  out.name = utf16_to_utf8(units);
  BREVANTO_PSD_TRY(id_len, r.u8());
  BREVANTO_PSD_TRY(id, r.bytes(id_len));
  out.id = utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
  if (mode == 2) {
    BREVANTO_PSD_TRY(table, r.bytes(768));
    out.color_table = Bytes(table.begin(), table.end());
    // The list version, 3, should come next, so four bytes with any other value are taken as the
    // optional extra field and skipped. With fewer than 4 bytes left nothing is skipped and the
    // version read fails.
    const auto next = r.rest();
    if (next.size() >= 4 && !(next[0] == 0 && next[1] == 0 && next[2] == 0 && next[3] == 3)) {
      (void)r.skip(4);
    }
  }
  BREVANTO_PSD_TRY(list_version, r.u32());
  if (list_version != 3)
    return std::unexpected(PsdError::invalid("virtual memory array list version " + std::to_string(list_version)));
  BREVANTO_PSD_TRY(list_len, r.u32());
  // The list gets a reader of its own, so an array cannot run into the next record, and r moves
  // past the full stated length even if read_list stops early. Back-to-back records in a .pat file
  // depend on that.
  BREVANTO_PSD_TRY(list, r.sub(list_len));
  return read_list(list, std::move(out), budget);
}

Result<std::vector<PsdPattern>> parse_pat_file(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::unexpected(PsdError::eof(0, 4 - bytes.size()));
  if (!std::equal(bytes.begin(), bytes.begin() + 4, "8BPT"))
    return std::unexpected(PsdError::signature({bytes[0], bytes[1], bytes[2], bytes[3]}, "8BPT"));
  // The header is checked field by field so that the error names where the data ran out: 5 bytes
  // fail at offset 4 with 1 missing, 8 bytes at offset 6 with 2 missing.
  if (bytes.size() < 6) return std::unexpected(PsdError::eof(4, 6 - bytes.size()));
  if (bytes.size() < 10) return std::unexpected(PsdError::eof(6, 10 - bytes.size()));
  Reader r(bytes);
  (void)r.skip(6);
  BREVANTO_PSD_TRY(count, r.u32());
  DecodeBudget budget;
  std::vector<PsdPattern> out;
  // A larger count is cut down without an error and the records past the cap stay unread. Nothing
  // is reserved from the count, so a false one costs no memory.
  const std::uint32_t n = std::min(count, kMaxFileRecords);
  for (std::uint32_t i = 0; i < n; ++i) {
    BREVANTO_PSD_TRY(p, read_pattern(r, budget));
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::vector<PsdPattern>> parse_pattern_block(std::span<const std::uint8_t> bytes, DecodeBudget& budget) {
  std::vector<PsdPattern> out;
  std::uint64_t p = 0;
  // p never passes the end, which keeps this unsigned subtraction from wrapping. One to three
  // leftover bytes are ignored.
  while (bytes.size() - p >= 4) {
    Reader at(bytes.subspan(p));
    BREVANTO_PSD_TRY(len, at.u32());
    // A zero length ends the block, whatever follows it.
    if (len == 0) break;
    const std::uint64_t end = p + 4 + len;
    if (end > bytes.size()) return std::unexpected(PsdError::eof(p + 4, end - bytes.size()));
    Reader record(bytes.subspan(p + 4, len));
    BREVANTO_PSD_TRY(pattern, read_pattern(record, budget));
    out.push_back(std::move(pattern));
    // The length leaves out the padding: a record of 10 bytes is followed by 2 more, so p advances
    // by 16. The min allows for a last record whose padding is absent.
    p = std::min<std::uint64_t>(end + (4 - len % 4) % 4, bytes.size());
  }
  return out;
}

// Each call starts a full budget, so blocks that should share one limit need the overload above.
Result<std::vector<PsdPattern>> parse_pattern_block(std::span<const std::uint8_t> bytes) {
  DecodeBudget budget;
  return parse_pattern_block(bytes, budget);
}

// Appends to out as it goes, so after an error out may hold part of a record and must be thrown
// away, as both callers here do.
Result<void> write_pattern(const PsdPattern& p, Bytes& out) {
  // The limit also makes the u16 casts of height and width below exact.
  if (p.width > kMaxPatternSide || p.height > kMaxPatternSide) return std::unexpected(PsdError::limit("pattern size"));
  put_u32(out, 1);
  put_u32(out, p.mode);
  put_u16(out, static_cast<std::uint16_t>(p.height));
  put_u16(out, static_cast<std::uint16_t>(p.width));
  std::vector<std::uint16_t> units = utf8::to_utf16(p.name);
  // The terminating zero is part of the stored count, so an empty name is written with a count of
  // 1.
  units.push_back(0);
  put_u32(out, static_cast<std::uint32_t>(units.size()));
  for (std::uint16_t u : units) put_u16(out, u);
  // The id's length is a single byte, so bytes past the 255th are dropped.
  const std::size_t id_len = std::min<std::size_t>(p.id.size(), 255);
  out.push_back(static_cast<std::uint8_t>(id_len));
  out.insert(out.end(), p.id.begin(), p.id.begin() + static_cast<std::ptrdiff_t>(id_len));
  if (p.mode == 2) {
    // The table takes 768 bytes in any case: a short one is filled up with zeros, a long one cut,
    // a missing one all zero. The list version follows directly, which the reader recognises by
    // its value 3.
    Bytes table(768, 0);
    if (p.color_table) std::copy_n(p.color_table->begin(), std::min<std::size_t>(768, p.color_table->size()), table.begin());
    put(out, table);
  }
  Bytes list;
  put_rect(list, p.height, p.width);
  put_u32(list, kWrittenChannels);
  const std::size_t used = std::min<std::size_t>(p.planes.size(), kWrittenChannels);
  for (std::size_t i = 0; i < used; ++i)
    if (auto w = write_array(list, p.planes[i], p); !w) return w;
  // Unused colour slots are still written, as the alpha has to come after all 24.
  for (std::size_t i = used; i < kWrittenChannels; ++i) put_u32(list, 0);
  if (p.alpha) {
    if (auto w = write_array(list, *p.alpha, p); !w) return w;
  } else {
    put_u32(list, 0);
  }
  put_u32(list, 0);
  if (list.size() > 0xFFFFFFFFull) return std::unexpected(PsdError::limit("pattern too large"));
  put_u32(out, 3);
  put_u32(out, static_cast<std::uint32_t>(list.size()));
  put(out, list);
  return {};
}

Result<Bytes> write_pattern_block(std::span<const PsdPattern> patterns) {
  Bytes out;
  for (const PsdPattern& p : patterns) {
    Bytes record;
    if (auto w = write_pattern(p, record); !w) return std::unexpected(std::move(w.error()));
    if (record.size() > 0xFFFFFFFFull) return std::unexpected(PsdError::limit("pattern too large"));
    put_u32(out, static_cast<std::uint32_t>(record.size()));
    put(out, record);
    // Pads to a multiple of 4 after the length was stored, so the length covers the record alone;
    // a size already divisible by 4 adds nothing.
    out.insert(out.end(), (4 - record.size() % 4) % 4, 0);
  }
  return out;
}

Result<Bytes> write_pat_file(std::span<const PsdPattern> patterns) {
  Bytes out{'8', 'B', 'P', 'T'};
  put_u16(out, 1);
  put_u32(out, static_cast<std::uint32_t>(patterns.size()));
  // Records follow one another with no length or padding between them, unlike in a block; a reader
  // finds the next one by parsing the one before.
  for (const PsdPattern& p : patterns)
    if (auto w = write_pattern(p, out); !w) return std::unexpected(std::move(w.error()));
  return out;
}

}  // namespace brevanto::psd::patterns
