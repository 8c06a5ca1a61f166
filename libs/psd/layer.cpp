/*
 * Parses a layer info body in two passes, because the channel data of all layers lies after the
 * last record. The first pass takes each record's fixed part through RecordFrame, then its extra
 * data, and sets aside the stored channel lengths; the second uses those lengths to cut up the
 * data in the same record and channel order. Channels stay compressed until decode_channel picks
 * the rectangle for an id and decodes over it. decoded_bytes walks the same records with the same
 * mask parsing and rectangle choice, so its total follows what decoding would produce.
 */
#include "psd/layer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace brevanto::psd {

namespace {

constexpr std::int64_t kMaxSide = 300000;
// 16 bytes of rectangle, 2 of channel count, 4 of signature, 4 of blend key, 4 single bytes and 4
// of extra length, with no channels and no extra data.
constexpr std::uint64_t kMinRecord = 34;

// The bytes that follow a parameter flags byte, not counting that byte: 0 to 18. It must agree
// with what read_parameters consumes, as real_before_parameters works out its offsets from it. For
// example, bits 0x03 give 1 + 8 = 9.
unsigned parameter_size(std::uint8_t x) {
  return ((x & 1) ? 1 : 0) + ((x & 2) ? 8 : 0) + ((x & 4) ? 1 : 0) + ((x & 8) ? 8 : 0);
}

// Takes 18 bytes, the size parse_mask tests for. Flags and colour come before the rectangle here,
// whereas the main mask stores its rectangle first, then colour, then flags.
Result<RealMask> read_real(Reader& r) {
  RealMask m;
  BREVANTO_PSD_TRY(flags, r.u8());
  BREVANTO_PSD_TRY(color, r.u8());
  BREVANTO_PSD_TRY(rect, Rect::read(r));
  m.flags = flags;
  m.default_color = color;
  m.rect = rect;
  return m;
}

// The values are stored without gaps in bit order, so each one's offset depends on the bits before
// it. Higher bits are kept in `bits` but read nothing.
Result<MaskParameters> read_parameters(Reader& r) {
  MaskParameters p;
  BREVANTO_PSD_TRY(bits, r.u8());
  p.bits = bits;
  if (bits & 1) {
    BREVANTO_PSD_TRY(v, r.u8());
    p.user_density = v;
  }
  if (bits & 2) {
    BREVANTO_PSD_TRY(v, r.f64());
    p.user_feather = v;
  }
  if (bits & 4) {
    BREVANTO_PSD_TRY(v, r.u8());
    p.vector_density = v;
  }
  if (bits & 8) {
    BREVANTO_PSD_TRY(v, r.f64());
    p.vector_feather = v;
  }
  return p;
}

// The mask data as LayerMask; the bytes after what it interprets are kept in `trailing`
// unless `keep_trailing` is off (a reader of its rectangles alone allocates nothing).
Result<LayerMask> parse_mask(std::span<const std::uint8_t> m, bool keep_trailing = true) {
  Reader r(m);
  LayerMask mask;
  BREVANTO_PSD_TRY(rect, Rect::read(r));
  BREVANTO_PSD_TRY(color, r.u8());
  BREVANTO_PSD_TRY(flags, r.u8());
  mask.rect = rect;
  mask.default_color = color;
  mask.flags = flags;
  // Without parameters, the real mask can only follow directly, and it is read when its 18 bytes
  // are there. Fewer bytes are not an error but end up in `trailing`.
  if (!(flags & 0x10)) {
    if (r.remaining() >= 18) {
      BREVANTO_PSD_TRY(real, read_real(r));
      mask.real = real;
    }
  } else if (LayerMask::real_before_parameters(m)) {
    BREVANTO_PSD_TRY(real, read_real(r));
    mask.real = real;
    mask.real_first = true;
    BREVANTO_PSD_TRY(p, read_parameters(r));
    mask.parameters = p;
  } else {
    BREVANTO_PSD_TRY(p, read_parameters(r));
    mask.parameters = p;
    if (r.remaining() >= 18) {
      BREVANTO_PSD_TRY(real, read_real(r));
      mask.real = real;
    }
  }
  if (keep_trailing) {
    const auto rest = r.rest();
    mask.trailing.assign(rest.begin(), rest.end());
  }
  return mask;
}

// The rectangle a channel is stored over: the mask's for -2, the real mask's (else the
// mask's) for -3, the layer's for the others and when there is no parsed mask.
Rect channel_rect(const Rect& layer, const LayerMask* m, std::int16_t id) {
  if (id == -3 && m) return m->real ? m->real->rect : m->rect;
  if (id == -2 && m) return m->rect;
  return layer;
}

// The stored record count of a layer info body at the start of `r` (negative: the merged
// image has transparency), checked against the bytes left for that many records of the
// least size before any record is read.
Result<std::int16_t> read_count(Reader& r) {
  const std::uint64_t n = r.remaining();
  if (n < 2) return std::unexpected(PsdError::eof(0, 2 - n));
  const std::int16_t count = *r.i16();
  // Widened before the sign is changed, so that -32768 becomes 32768 records. A count of -3 asks
  // for 3 * 34 = 102 bytes after the count itself.
  const std::uint64_t records = count < 0 ? -std::int64_t{count} : count;
  if (records * kMinRecord > n - 2) return std::unexpected(PsdError::eof(2, records * kMinRecord - (n - 2)));
  return count;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

}  // namespace

Result<RecordFrame> RecordFrame::read(Reader& r, bool psb) {
  RecordFrame f;
  BREVANTO_PSD_TRY(rect, Rect::read(r));
  f.rect = rect;
  BREVANTO_PSD_TRY(channels, r.u16());
  if (channels > 64) return std::unexpected(PsdError::limit("too many channels in layer"));
  // The table is checked against the bytes left before anything is read from it.
  if (const std::uint64_t table = std::uint64_t{channels} * (psb ? 10 : 6); table > r.remaining())
    return std::unexpected(PsdError::eof(r.pos(), table - r.remaining()));
  f.channel_count = channels;
  // The check above covers these bytes, so the result is dereferenced without a test.
  f.channel_table = *r.bytes(std::uint64_t{channels} * (psb ? 10 : 6));
  BREVANTO_PSD_TRY(sig, r.array4());
  if (sig != code("8BIM")) return std::unexpected(PsdError::signature(sig, "8BIM (layer blend mode)"));
  BREVANTO_PSD_TRY(blend, r.array4());
  f.blend = blend;
  BREVANTO_PSD_TRY(opacity, r.u8());
  BREVANTO_PSD_TRY(clipping, r.u8());
  BREVANTO_PSD_TRY(flags, r.u8());
  BREVANTO_PSD_TRY(filler, r.u8());
  f.opacity = opacity;
  f.clipping = clipping;
  f.flags = flags;
  f.filler = filler;
  BREVANTO_PSD_TRY(extra_len, r.u32());
  BREVANTO_PSD_TRY(extra, r.bytes(extra_len));
  f.extra = extra;
  return f;
}

std::pair<std::int16_t, std::uint64_t> RecordFrame::channel(std::size_t i, bool psb) const {
  const std::size_t entry = psb ? 10 : 6;
  // A fresh reader over one entry, big-endian by default. An `i` outside the table would make
  // subspan undefined, hence the bound on `i`.
  Reader r(channel_table.subspan(i * entry, entry));
  const std::int16_t id = *r.i16();
  return {id, *r.len_field(psb)};
}

Result<Rect> Rect::read(Reader& r) {
  BREVANTO_PSD_TRY(top, r.i32());
  BREVANTO_PSD_TRY(left, r.i32());
  BREVANTO_PSD_TRY(bottom, r.i32());
  BREVANTO_PSD_TRY(right, r.i32());
  return Rect{top, left, bottom, right};
}

Result<std::pair<std::uint32_t, std::uint32_t>> Rect::size() const {
  // Taken in 64 bits because the difference of two 32-bit edges can exceed 32 bits. An empty
  // rectangle passes with a size of 0, and a side of exactly 300000 is still accepted.
  const std::int64_t w = std::int64_t{right} - left, h = std::int64_t{bottom} - top;
  if (w < 0 || h < 0) return std::unexpected(PsdError::invalid("rectangle has negative size"));
  if (w > kMaxSide || h > kMaxSide) return std::unexpected(PsdError::limit("layer dimensions exceed 300000"));
  return std::pair{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

// Nothing stored tells the order, so both layouts are tried against the length. Parameters first
// puts their flags at 18 and ends the real mask at 37 + va; real mask first puts it at 18 to 35,
// the parameter flags at 36 and the end at 37 + vb. Either may leave up to 3 bytes over.
bool LayerMask::real_before_parameters(std::span<const std::uint8_t> d) {
  const std::size_t n = d.size();
  if (n < 19) return false;
  const std::uint8_t a = d[18];
  const std::size_t va = parameter_size(a);
  // Parameters alone already account for the length, or there is no byte 36 to hold flags after a
  // real mask.
  if ((18 + va < n && n <= 22 + va) || n <= 36) return false;
  const std::uint8_t b = d[36];
  const std::size_t vb = parameter_size(b);
  // From here on the real-first layout fits the length, so a true result means parse_mask has
  // enough bytes for both parts. The tests below look for reasons to rule out the other order.
  if (!(36 + vb < n && n <= 40 + vb)) return false;
  if (a > 15) return true;
  if (n > 40 + va || n < 37 + va) return true;
  // Byte 20 + va would be the real mask's default colour if parameters came first, and only 0 or
  // 255 is accepted as one. The length test above keeps the index in range.
  if (const std::uint8_t c = d[20 + va]; c != 0 && c != 255) return true;
  // Both orders still fit, so the real-first reading must also look right itself: no unknown
  // parameter bits at 36, and 0 or 255 as the default colour at 19.
  return b < 16 && (d[19] == 0 || d[19] == 255);
}

bool ChannelData::operator==(const ChannelData& o) const {
  const auto a = stored(), b = o.stored();
  return id == o.id && compression == o.compression && std::equal(a.begin(), a.end(), b.begin(), b.end());
}

Result<Bytes> ChannelData::decode(std::uint32_t width, std::uint32_t height, std::uint16_t depth, bool psb) const {
  const PlaneLayout layout{1, width, height, depth, psb};
  if (compression) return decode_planes(*compression, stored(), layout);
  // A channel stored with length 0 has no method to decode by, which is accepted only when its
  // plane is empty too.
  BREVANTO_PSD_TRY(size, layout.decoded_len());
  if (size != 0) return std::unexpected(PsdError::invalid("channel has no data"));
  return Bytes{};
}

std::string LayerRecord::name() const {
  for (const TaggedBlock& b : blocks) {
    if (b.key != code("luni")) continue;
    if (auto p = b.parsed(); p && *p) return std::move((*p)->text);
  }
  return utf8_or_latin1(pascal_name);
}

std::optional<SectionDivider> LayerRecord::section_divider() const {
  for (const Code key : {code("lsct"), code("lsdk")}) {
    if (const TaggedBlock* b = block(key))
      if (auto s = parse_section(b->data)) return *s;
  }
  return std::nullopt;
}

const TaggedBlock* LayerRecord::block(Code key) const {
  // Keys compared as one word each: a layer is asked for a dozen keys while it is mapped.
  std::uint32_t want;
  // Copied rather than cast, as a byte array need not be aligned for a word. Both words come from
  // stored order, so equality does not depend on the machine's byte order.
  std::memcpy(&want, key.data(), 4);
  for (const TaggedBlock& b : blocks) {
    std::uint32_t k;
    std::memcpy(&k, b.key.data(), 4);
    if (k == want) return &b;
  }
  return nullptr;
}

Result<Bytes> LayerRecord::decode_channel(std::int16_t id, std::uint16_t depth, bool psb) const {
  const auto ch = std::find_if(channels.begin(), channels.end(), [&](const ChannelData& c) { return c.id == id; });
  if (ch == channels.end()) return std::unexpected(PsdError::invalid("layer has no channel " + std::to_string(id)));
  // get_if gives null for an absent or raw mask, so ids -2 and -3 then use the layer's own
  // rectangle.
  BREVANTO_PSD_TRY(size, channel_rect(rect, std::get_if<LayerMask>(&mask), id).size());
  return ch->decode(size.first, size.second, depth, psb);
}

Result<LayerInfo> LayerInfo::read_body(std::span<const std::uint8_t> body, bool psb, bool borrow) {
  Reader r(body);
  BREVANTO_PSD_TRY(count, read_count(r));
  LayerInfo info;
  info.merged_alpha = count < 0;
  const std::uint64_t records = count < 0 ? -std::int64_t{count} : count;
  info.records.resize(records);
  std::vector<std::vector<std::uint64_t>> lengths(records);
  for (std::uint64_t i = 0; i < records; ++i) {
    LayerRecord& rec = info.records[i];
    BREVANTO_PSD_TRY(frame, RecordFrame::read(r, psb));
    rec.rect = frame.rect;
    rec.channels.resize(frame.channel_count);
    lengths[i].resize(frame.channel_count);
    for (std::uint16_t c = 0; c < frame.channel_count; ++c) {
      const auto [id, len] = frame.channel(c, psb);
      rec.channels[c].id = id;
      lengths[i][c] = len;
    }
    rec.blend = BlendKey::from_code(frame.blend);
    rec.opacity = frame.opacity;
    rec.clipping = frame.clipping;
    rec.flags = frame.flags;
    rec.filler = frame.filler;
    // Reading the extra data through its own reader leaves `r` at the next record, however much of
    // it is used.
    Reader extra(frame.extra);
    BREVANTO_PSD_TRY(mask_len, extra.u32());
    BREVANTO_PSD_TRY(mask_bytes, extra.bytes(mask_len));
    if (mask_len != 0) {
      if (auto m = parse_mask(mask_bytes))
        rec.mask = std::move(*m);
      else
        rec.mask = RawMask{Bytes(mask_bytes.begin(), mask_bytes.end())};
    }
    BREVANTO_PSD_TRY(ranges_len, extra.u32());
    BREVANTO_PSD_TRY(ranges, extra.bytes(ranges_len));
    rec.blending_ranges.assign(ranges.begin(), ranges.end());
    BREVANTO_PSD_TRY(name, read_pascal(extra, 4));
    rec.pascal_name.assign(name.begin(), name.end());
    BREVANTO_PSD_TRY(list, read_blocks(extra, psb));
    rec.blocks = std::move(list.blocks);
    rec.trailing = std::move(list.trailing);
  }
  for (std::uint64_t i = 0; i < records; ++i) {
    for (std::size_t c = 0; c < lengths[i].size(); ++c) {
      const std::uint64_t l = lengths[i][c];
      if (l == 0) continue;
      // A stored length includes the 2-byte method number. Length 1 cannot hold it, and l - 2
      // would wrap to a huge unsigned value.
      if (l == 1) return std::unexpected(PsdError::invalid("channel data length 1"));
      ChannelData& ch = info.records[i].channels[c];
      BREVANTO_PSD_TRY(method, r.u16());
      BREVANTO_PSD_TRY(data, r.bytes(l - 2));
      ch.compression = static_cast<Compression>(method);
      if (borrow)
        ch.view = data;
      else
        ch.data.assign(data.begin(), data.end());
    }
  }
  const auto rest = r.rest();
  // After 101 bytes one zero byte is standard, after 100 none is. Anything else is kept so that it
  // is not lost, including extra zeros.
  const bool standard = rest.size() == r.pos() % 2 &&
                        std::all_of(rest.begin(), rest.end(), [](std::uint8_t x) { return x == 0; });
  if (!standard) info.padding = Bytes(rest.begin(), rest.end());
  return info;
}

Result<std::uint64_t> LayerInfo::decoded_bytes(std::span<const std::uint8_t> body, bool psb, std::uint16_t depth) {
  Reader r(body);
  BREVANTO_PSD_TRY(count, read_count(r));
  const std::uint64_t records = count < 0 ? -std::int64_t{count} : count;
  const std::uint64_t sample = depth <= 8 ? 1 : depth / 8;
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < records; ++i) {
    BREVANTO_PSD_TRY(frame, RecordFrame::read(r, psb));
    Reader extra(frame.extra);
    BREVANTO_PSD_TRY(mask_len, extra.u32());
    BREVANTO_PSD_TRY(mask_bytes, extra.bytes(mask_len));
    std::optional<LayerMask> mask;
    if (mask_len != 0)
      if (auto m = parse_mask(mask_bytes, false)) mask = std::move(*m);
    for (std::uint16_t c = 0; c < frame.channel_count; ++c) {
      // A failed size is skipped instead of ending the count. The product of two accepted sides is
      // at most 9 * 10^10, so saturation matters only for the steps after it.
      const auto size = channel_rect(frame.rect, mask ? &*mask : nullptr, frame.channel(c, psb).first).size();
      if (size) total = saturating_add(total, saturating_mul(std::uint64_t{size->first} * size->second, sample));
    }
  }
  return total;
}

}  // namespace brevanto::psd
