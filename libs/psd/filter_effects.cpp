/*
 * Turns a filter-effects block into items and back, and decodes an item's mask when asked. Parsing
 * narrows a reader step by step: `FilterEffects::parse` cuts out a segment, `read_item` takes
 * items from it, and `read_plane` copies each plane's compressed bytes. Writing goes the other way
 * through `write_item` and `write_plane`, with no decompression on either path. Decoding is
 * separate: `decoded_mask` checks the rectangle and the memory budget, then `EffectsPlane::decode`
 * checks the claimed size against the stored bytes before it calls the decoder.
 */
#include "psd/filter_effects.hpp"

#include <algorithm>
#include <cstring>

#include "base/memory_budget.hpp"
#include "base/utf8.hpp"
#include "psd/compression.hpp"

namespace brevanto::psd {

namespace {

// `read_item` checks the count against this before it reserves slots, so a count read from the
// file can neither ask for a huge allocation nor wrap when 2 is added.
constexpr std::uint32_t kMaxChannels = 64;
constexpr std::int64_t kMaxMaskSide = 300000;

// Saturates because a wrapped product would come out small and make `decode` refuse a plane that
// fits.
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

void write_plane(Bytes& out, const EffectsPlane& p) {
  // The length counts the two compression bytes: 10 data bytes are stored with length 12, and
  // `read_plane` takes the 2 off again.
  put_be(out, p.data.size() + 2, 8);
  put_u16(out, p.compression);
  put(out, p.data);
}

// One item and its mask in its own buffer (the segment's content).
Bytes write_item(const FilterEffectsItem& item) {
  const std::size_t id_len = std::min<std::size_t>(item.id.size(), 255);
  // The length byte and the identifier copied into a buffer of both: appended after the
  // length byte, the copy is reported by GCC 12 at -O2 as out of the one byte's bounds
  // (-Warray-bounds) when this source compiles on its own.
  Bytes out(1 + id_len);
  out[0] = static_cast<std::uint8_t>(id_len);
  std::copy(item.id.begin(), item.id.begin() + static_cast<std::ptrdiff_t>(id_len), out.begin() + 1);
  put_u32(out, item.version);
  const std::size_t len_at = out.size();
  // Eight bytes held for the body length, which is known only once the planes are written, and
  // filled in below.
  put_be(out, 0, 8);
  write_rect(out, item.rect);
  put_u32(out, item.depth);
  put_u32(out, item.channel_count);
  // Counted in 64 bits so that adding 2 cannot wrap. The channel count decides the number of
  // slots: those missing from `planes` are written as empty, those beyond it are left out.
  for (std::uint64_t i = 0; i < std::uint64_t{item.channel_count} + 2; ++i) {
    if (i < item.planes.size() && item.planes[i]) {
      put_u32(out, 1);
      write_plane(out, *item.planes[i]);
    } else {
      put_u32(out, 0);
    }
  }
  // The 8 taken off is the length field itself. The loop stores the value most significant byte
  // first, shifting by 56 down to 0.
  const std::uint64_t len = out.size() - len_at - 8;
  for (unsigned k = 0; k < 8; ++k) out[len_at + k] = static_cast<std::uint8_t>(len >> (8 * (7 - k)));
  out.push_back(item.mask ? 1 : 0);
  if (item.mask) {
    write_rect(out, item.mask->first);
    write_plane(out, item.mask->second);
  }
  return out;
}

// Takes one item from the front of `seg` and leaves the reader at the next one, so the caller can
// repeat it until the segment is used up.
Result<FilterEffectsItem> read_item(Reader& seg) {
  FilterEffectsItem item;
  BREVANTO_PSD_TRY(id, read_pascal(seg, 1));
  item.id = utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
  BREVANTO_PSD_TRY(version, seg.u32());
  item.version = version;
  BREVANTO_PSD_TRY(len, seg.u64());
  // The planes are read from a reader of exactly `len` bytes, so a wrong plane length cannot run
  // into the mask or the next item. Bytes left over in it are an error below.
  BREVANTO_PSD_TRY(body, seg.sub(len));
  BREVANTO_PSD_TRY(rect, Rect::read(body));
  item.rect = rect;
  BREVANTO_PSD_TRY(depth, body.u32());
  item.depth = depth;
  BREVANTO_PSD_TRY(n, body.u32());
  if (n > kMaxChannels) return std::unexpected(PsdError::limit("filter effects: too many channels"));
  item.channel_count = n;
  item.planes.reserve(n + 2);
  for (std::uint32_t i = 0; i < n + 2; ++i) {
    BREVANTO_PSD_TRY(flag, body.u32());
    if (flag == 0) {
      // An empty slot is kept in its place, so that the later planes keep their index and are
      // written back to the same slots.
      item.planes.emplace_back();
      continue;
    }
    BREVANTO_PSD_TRY(plane, read_plane(body));
    item.planes.emplace_back(std::move(plane));
  }
  if (body.remaining() != 0)
    return std::unexpected(PsdError::invalid("filter effects item " + item.id + ": " +
                                             std::to_string(body.remaining()) + " unexpected bytes"));
  // The last item of a segment may end here without a mask flag, which reads as no mask.
  if (seg.remaining() == 0) return item;
  BREVANTO_PSD_TRY(mask_flag, seg.u8());
  if (mask_flag != 0) {
    BREVANTO_PSD_TRY(mask_rect, Rect::read(seg));
    BREVANTO_PSD_TRY(mask_plane, read_plane(seg));
    item.mask = std::pair{mask_rect, std::move(mask_plane)};
  }
  return item;
}

}  // namespace

Result<EffectsPlane> read_plane(Reader& r) {
  BREVANTO_PSD_TRY(len, r.u64());
  // Without this check, `len - 2` below would wrap to a huge size.
  if (len < 2) return std::unexpected(PsdError::invalid("filter effects: plane shorter than its compression field"));
  // Checked before the compression field is read, so the error gives the shortfall of the whole
  // plane: length 100 with 40 bytes left reports 60 missing.
  if (r.remaining() < len) return std::unexpected(PsdError::eof(r.pos(), len - r.remaining()));
  BREVANTO_PSD_TRY(compression, r.u16());
  BREVANTO_PSD_TRY(data, r.bytes(len - 2));
  return EffectsPlane{compression, Bytes(data.begin(), data.end())};
}

Result<FilterEffects> FilterEffects::parse(std::span<const std::uint8_t> data) {
  Reader r(data);
  BREVANTO_PSD_TRY(version, r.u32());
  if (version < 1 || version > 3)
    return std::unexpected(PsdError::invalid("filter effects version " + std::to_string(version)));
  // The version and one segment length take 12 bytes, and a block has at least one segment, even
  // if it is empty.
  if (data.size() < 12) return std::unexpected(PsdError::eof(4, 12 - data.size()));
  FilterEffects out{version, {}};
  while (true) {
    BREVANTO_PSD_TRY(len, r.u64());
    BREVANTO_PSD_TRY(seg, r.sub(len));
    // Items of all segments go into one list, so which items shared a segment is not kept;
    // `to_bytes` gives each its own.
    while (seg.remaining() > 0) {
      BREVANTO_PSD_TRY(item, read_item(seg));
      out.items.push_back(std::move(item));
    }
    (void)r.skip(std::min<std::uint64_t>((4 - len % 4) % 4, r.remaining()));
    // What is left after the padding decides: up to three zero bytes end the block, eight or more
    // bytes start another segment, and anything between, or a non-zero tail of up to three, is
    // refused.
    const auto rest = r.rest();
    if (rest.size() < 4 && std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; })) break;
    if (rest.size() < 8)
      return std::unexpected(
          PsdError::invalid("filter effects: " + std::to_string(rest.size()) + " unexpected bytes after the data"));
  }
  return out;
}

Bytes FilterEffects::to_bytes() const {
  Bytes out;
  put_u32(out, version);
  if (items.empty()) {
    put_be(out, 0, 8);
    return out;
  }
  for (const FilterEffectsItem& item : items) {
    const Bytes body = write_item(item);
    // The length leaves out the padding. As the version and length fields are 12 bytes, padding
    // the whole output also pads the segment: a body of 10 gets two zero bytes.
    put_be(out, body.size(), 8);
    put(out, body);
    while (out.size() % 4 != 0) out.push_back(0);
  }
  return out;
}

Result<Bytes> EffectsPlane::decode(std::uint64_t width, std::uint64_t height, std::uint32_t depth) const {
  // The layout below holds the depth in 16 bits, so a larger one would be cut to a different
  // depth.
  if (depth > 0xFFFF) return std::unexpected(PsdError::unsupported("filter effects: depth " + std::to_string(depth)));
  std::uint64_t row = 0;
  // Rounds up without adding to `width` first, which could overflow: 10 pixels take 2 bytes.
  if (depth == 1) row = width / 8 + (width % 8 != 0);
  else if (depth >= 16) {
    if (__builtin_mul_overflow(width, std::uint64_t{depth}, &row))
      return std::unexpected(PsdError::limit("decoded size overflow"));
    row /= 8;
  } else {
    row = width;
  }
  std::uint64_t size = 0;
  if (__builtin_mul_overflow(height, row, &size)) return std::unexpected(PsdError::limit("decoded size overflow"));
  const std::uint64_t n = data.size();
  // The most the data can expand to: a two-byte PackBits run gives 128 bytes, hence 64 per byte,
  // and deflate gives about 1032 per byte. So 100 PackBits bytes yield at most 6400, and a 1000 x
  // 1000 plane of 8 bits is refused.
  const std::uint64_t yield = compression == 0 ? n : compression == 1 ? sat_mul(n, 64) : sat_add(sat_mul(n, 1032), 64);
  if (yield < size) return std::unexpected(PsdError::invalid("filter effects: plane larger than its data can hold"));
  const PlaneLayout layout{1, width, height, static_cast<std::uint16_t>(depth), true};
  return decode_planes(static_cast<Compression>(compression), data, layout);
}

std::optional<std::pair<Rect, Bytes>> FilterEffectsItem::decoded_mask() const {
  return decoded_mask(decode_memory_budget());
}

std::optional<std::pair<Rect, Bytes>> FilterEffectsItem::decoded_mask(std::uint64_t budget) const {
  if (!mask) return std::nullopt;
  const Rect& r = mask->first;
  // Widened before subtracting, so that coordinates far apart do not overflow. The signs are
  // checked before the casts to unsigned, where a negative side would become huge.
  const std::int64_t w = std::int64_t{r.right} - r.left, h = std::int64_t{r.bottom} - r.top;
  if (w < 0 || h < 0 || w > kMaxMaskSide || h > kMaxMaskSide || depth > 0xFFFF) return std::nullopt;
  // The decoded size against the decode cap and the memory there is, before the decoder
  // allocates: a small block may claim a plane of gigabytes.
  const PlaneLayout layout{1, static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                           static_cast<std::uint16_t>(depth), true};
  const auto size = layout.decoded_len();
  if (!size || *size > budget) return std::nullopt;
  // The mask has no depth of its own and is decoded at the item's. The decoder's error is dropped,
  // so a caller sees a damaged mask as an absent one.
  auto bytes = mask->second.decode(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), depth);
  if (!bytes) return std::nullopt;
  return std::pair{r, std::move(*bytes)};
}

std::uint64_t decode_memory_budget() { return std::min(memory_budget(), MAX_DECODED_BYTES); }

}  // namespace brevanto::psd
