// The PSD and PSB writer: every section and record serialised into one growing buffer,
// each length reserved as a zero placeholder and patched in place once its content is
// written, so nothing is built twice.
#include <algorithm>
#include <bit>
#include <limits>

#include "base/huge_pages.hpp"
#include "base/utf8.hpp"
#include "psd/file.hpp"

namespace brevanto::psd {

// Edges go out as top, left, bottom, right, four bytes each. The cast keeps the two's complement
// bits, so a negative coordinate such as -1 is written as FF FF FF FF.
void write_rect(Bytes& o, const Rect& r) {
  for (const std::int32_t v : {r.top, r.left, r.bottom, r.right}) put_u32(o, static_cast<std::uint32_t>(v));
}

namespace {

constexpr const char* kTooLarge = "section too large for 32-bit length (use PSB)";


// The enum value indexes the table directly, so the order of the enumerators and of the table must
// stay in step. Unknown is tested first and writes the number held in the header unchanged.
std::uint16_t mode_number(const Header& h) {
  static constexpr std::uint16_t kNumbers[] = {0, 1, 2, 3, 4, 7, 8, 9};
  return h.color_mode == ColorMode::Unknown ? h.mode_number : kNumbers[static_cast<std::size_t>(h.color_mode)];
}

void write_real(Bytes& o, const RealMask& m) {
  o.push_back(m.flags);
  o.push_back(m.default_color);
  write_rect(o, m.rect);
}

// The bits byte alone decides which fields follow, in ascending bit order. A value whose bit is
// clear is not written, and a set bit without a value gets a default (255 or 0.0), so the fields
// present match the bits.
void write_parameters(Bytes& o, const MaskParameters& p) {
  o.push_back(p.bits);
  const auto f64 = [&](double v) { put_be(o, std::bit_cast<std::uint64_t>(v), 8); };
  if (p.bits & 1) o.push_back(p.user_density.value_or(255));
  if (p.bits & 2) f64(p.user_feather.value_or(0.0));
  if (p.bits & 4) o.push_back(p.vector_density.value_or(255));
  if (p.bits & 8) f64(p.vector_feather.value_or(0.0));
}

// Writes only the content; LayerRecord::write puts the length around it. Raw bytes go out
// verbatim, and a mask that is neither raw nor a LayerMask writes nothing, which leaves that
// length at zero.
void write_mask(Bytes& o, const MaskData& mask) {
  if (const auto* raw = std::get_if<RawMask>(&mask)) {
    put(o, raw->bytes);
    return;
  }
  const auto* m = std::get_if<LayerMask>(&mask);
  if (!m) return;
  write_rect(o, m->rect);
  o.push_back(m->default_color);
  o.push_back(m->flags);
  // The real mask may stand before or after the parameters, and real_first records which. This
  // condition and the one two lines down exclude each other, so it is written once; without
  // parameters the order is moot and it goes here.
  if (m->real && (m->real_first || !m->parameters)) write_real(o, *m->real);
  if (m->parameters) write_parameters(o, *m->parameters);
  if (m->real && m->parameters && !m->real_first) write_real(o, *m->real);
  put(o, m->trailing);
}

}  // namespace

void put(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Most significant byte first: 0x0102 with width 2 gives 01 02. Bits above the width are dropped
// silently, so callers check the range beforehand.
void put_be(Bytes& out, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * (width - 1 - i))));
}

// Returns an offset rather than a pointer, because the buffer may move as it grows. The matching
// end_len must get the same offset and the same long_.
std::size_t begin_len(Bytes& out, bool long_) {
  const std::size_t at = out.size();
  out.resize(at + (long_ ? 8 : 4), 0);
  return at;
}

Result<void> end_len(Bytes& out, std::size_t at, bool long_) {
  const unsigned width = long_ ? 8 : 4;
  // Counts everything appended since the placeholder, without the placeholder itself: at 10, width
  // 4 and size 20 give 6. Padding that the length must not include therefore has to be added after
  // this call.
  const std::uint64_t n = out.size() - at - width;
  if (!long_ && n > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(PsdError::limit(kTooLarge));
  for (unsigned i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(n >> (8 * (width - 1 - i)));
  return {};
}

void write_pascal(Bytes& out, std::span<const std::uint8_t> text, unsigned multiple) {
  // The length is a single byte, so longer text is cut to 255 bytes.
  const std::size_t n = std::min<std::size_t>(text.size(), 255);
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  const unsigned m = std::max(multiple, 1u);
  // The length byte counts towards the multiple: 4 bytes of text with multiple 4 make 5, so three
  // zeros follow. The clamp above keeps a multiple of 0 from dividing by zero.
  for (std::size_t len = n + 1; len % m != 0; ++len) out.push_back(0);
}

// The count in front is in UTF-16 units, not characters or bytes, and includes the terminator when
// there is one.
void put_unicode(Bytes& out, std::string_view text, bool terminate) {
  std::vector<std::uint16_t> units = utf8::to_utf16(text);
  if (terminate) units.push_back(0);
  put_u32(out, static_cast<std::uint32_t>(units.size()));
  for (const std::uint16_t u : units) put_u16(out, u);
}

TaggedBlock TaggedBlock::unicode_name(std::string_view name) {
  TaggedBlock b{code("8BIM"), code("luni"), {}, std::nullopt};
  // A name that ends in NUL gets a terminator, which the reader takes off, so that the
  // name's own NUL is read back.
  put_unicode(b.data, name, !name.empty() && name.back() == '\0');
  return b;
}

TaggedBlock TaggedBlock::section_divider(std::uint32_t type, std::optional<Code> blend, std::optional<std::uint32_t> sub) {
  TaggedBlock b{code("8BIM"), code("lsct"), {}, std::nullopt};
  put_u32(b.data, type);
  if (blend) {
    put(b.data, code("8BIM"));
    put(b.data, *blend);
  }
  if (sub) put_u32(b.data, *sub);
  return b;
}

TaggedBlock TaggedBlock::sheet_color(std::uint16_t label) {
  TaggedBlock b{code("8BIM"), code("lclr"), {}, std::nullopt};
  put_u16(b.data, label);
  // Two bytes of label, then zeros up to a fixed eight bytes.
  b.data.resize(8, 0);
  return b;
}

TaggedBlock TaggedBlock::u32(Code key, std::uint32_t value) {
  TaggedBlock b{code("8BIM"), key, {}, std::nullopt};
  put_u32(b.data, value);
  return b;
}

Result<void> write_blocks(Bytes& out, std::span<const TaggedBlock> blocks, bool psb, unsigned align) {
  for (const TaggedBlock& b : blocks) {
    put(out, b.signature);
    put(out, b.key);
    // The width of the length depends on the key as well as on the format, so it is asked for
    // block by block.
    const bool long_ = uses_long_length(psb, b.key);
    const std::size_t at = begin_len(out, long_);
    put(out, b.data);
    if (auto e = end_len(out, at, long_); !e) return e;
    // Padding comes after end_len and so is not counted in the length. Stored padding, even if
    // empty, takes precedence over alignment; otherwise the data size is rounded up, so 5 bytes
    // with align 4 get three zeros. An align of 0 adds none.
    if (b.padding)
      put(out, *b.padding);
    else if (align > 0)
      out.resize(out.size() + (align - b.data.size() % align) % align, 0);
  }
  return {};
}

Result<void> ImageResource::write(Bytes& out) const {
  put(out, signature);
  put_u16(out, id);
  write_pascal(out, name, 2);
  const std::size_t at = begin_len(out, false);
  put(out, data);
  if (auto e = end_len(out, at, false); !e) return e;
  // The pad byte is left out of the length: 5 bytes of data are recorded as 5 but take up 6.
  if (data.size() % 2) out.push_back(0);
  return {};
}

Bytes VersionInfo::to_bytes() const {
  Bytes o;
  put_u32(o, version);
  o.push_back(has_real_merged_data ? 1 : 0);
  for (const auto* units : {&writer, &reader}) {
    put_u32(o, static_cast<std::uint32_t>(units->size()));
    for (const std::uint16_t u : *units) put_u16(o, u);
  }
  put_u32(o, file_version);
  return o;
}

ImageResource version_info_resource(bool has_merged_data) {
  // The closing 0 is part of the vector, so to_bytes counts it: 9 units.
  const std::vector<std::uint16_t> name{'B', 'r', 'e', 'v', 'a', 'n', 't', 'o', 0};
  const VersionInfo info{1, has_merged_data, name, name, 1};
  return ImageResource{code("8BIM"), 1057, {}, info.to_bytes()};
}

// Writes the record and its channel lengths only. The channel data itself follows later, from
// LayerInfo::write_body.
Result<void> LayerRecord::write(Bytes& out, bool psb) const {
  if (channels.size() > 65535) return std::unexpected(PsdError::limit("too many channels"));
  write_rect(out, rect);
  put_u16(out, static_cast<std::uint16_t>(channels.size()));
  for (const ChannelData& c : channels) {
    put_u16(out, static_cast<std::uint16_t>(c.id));
    // The length includes the two-byte compression tag, so 100 stored bytes are recorded as 102. A
    // channel without compression has length 0, and write_body skips it by the same test; the two
    // must agree.
    const std::uint64_t len = c.compression ? c.stored().size() + 2 : 0;
    if (!psb && len > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(PsdError::limit(kTooLarge));
    put_be(out, len, psb ? 8 : 4);
  }
  put(out, code("8BIM"));
  put(out, blend.code);
  for (const std::uint8_t b : {opacity, clipping, flags, filler}) out.push_back(b);
  // This length spans the mask, ranges, name, blocks and trailing bytes, so it is patched last. It
  // stays four bytes wide in a PSB too.
  const std::size_t extra = begin_len(out, false);
  const std::size_t mask_at = begin_len(out, false);
  write_mask(out, mask);
  if (auto e = end_len(out, mask_at, false); !e) return e;
  const std::size_t ranges_at = begin_len(out, false);
  put(out, blending_ranges);
  if (auto e = end_len(out, ranges_at, false); !e) return e;
  write_pascal(out, pascal_name, 4);
  if (auto e = write_blocks(out, blocks, psb, 2); !e) return e;
  put(out, trailing);
  return end_len(out, extra, false);
}

Result<void> LayerInfo::write_body(Bytes& out, bool psb) const {
  // The count is a signed 16-bit number whose sign carries merged_alpha, so 32767 is the largest
  // that fits: three layers with merged alpha are written as -3.
  if (records.size() > 32767) return std::unexpected(PsdError::limit("more than 32767 layers"));
  const std::size_t start = out.size();
  const auto count = static_cast<std::int16_t>(records.size());
  put_u16(out, static_cast<std::uint16_t>(merged_alpha ? -count : count));
  for (const LayerRecord& r : records)
    if (auto e = r.write(out, psb); !e) return e;
  // Channel data starts only after the last record, in the same layer and channel order as the
  // lengths in the records.
  for (const LayerRecord& r : records)
    for (const ChannelData& c : r.channels) {
      if (!c.compression) continue;
      put_u16(out, static_cast<std::uint16_t>(*c.compression));
      put(out, c.stored());
    }
  // Parity is taken from the start of this body, not from the file offset. Padding set by pad_to
  // or already held replaces the even rule altogether.
  if (padding)
    put(out, *padding);
  else if ((out.size() - start) % 2)
    out.push_back(0);
  return {};
}

// Must mirror write_body: 2 for the layer count, each record serialised to learn its size, and
// channel data merely added up. The sum saturates instead of wrapping.
Result<std::uint64_t> LayerInfo::unpadded_len(bool psb) const {
  Bytes scratch;
  std::uint64_t n = 2;
  const auto add = [&](std::uint64_t v) { n = v > std::numeric_limits<std::uint64_t>::max() - n ? std::numeric_limits<std::uint64_t>::max() : n + v; };
  for (const LayerRecord& r : records) {
    scratch.clear();
    if (auto e = r.write(scratch, psb); !e) return std::unexpected(e.error());
    add(scratch.size());
    for (const ChannelData& c : r.channels)
      if (c.compression) add(2 + c.stored().size());
  }
  return n;
}

Result<void> LayerInfo::pad_to(bool psb, std::uint64_t multiple) {
  BREVANTO_PSD_TRY(len, unpadded_len(psb));
  const std::uint64_t m = multiple >= 2 ? multiple : 1;
  // A length of 10 with multiple 4 gives two zeros. The result is fixed here, so it has to be
  // computed again if the records change.
  padding = Bytes((m - len % m) % m, 0);
  return {};
}

Result<Bytes> PsdFile::to_bytes() const {
  const bool psb = header.psb;
  Bytes o;
  // Room for the channel data and the merged image (nearly all of a large file) and a
  // little more for the rest, taken once: the file is not moved while it grows.
  std::uint64_t estimate = color_mode_data.size() + image_data.stored().size() + (std::uint64_t{1} << 16);
  if (layer_info)
    for (const LayerRecord& r : layer_info->records) {
      estimate += 512;
      for (const ChannelData& c : r.channels) estimate += c.stored().size() + 8;
    }
  o.reserve(static_cast<std::size_t>(estimate));
  // Both calls take the buffer's address, so they must follow the reserve.
  advise_huge_pages(o.data(), o.capacity());
  populate_pages(o.data(), o.capacity());
  put(o, code("8BPS"));
  put_u16(o, psb ? 2 : 1);
  put(o, header.reserved);
  put_u16(o, header.channels);
  put_u32(o, header.height);
  put_u32(o, header.width);
  put_u16(o, header.depth);
  put_u16(o, mode_number(header));

  std::size_t at = begin_len(o, false);
  put(o, color_mode_data);
  if (auto e = end_len(o, at, false); !e) return std::unexpected(e.error());

  at = begin_len(o, false);
  for (const ImageResource& r : resources)
    if (auto e = r.write(o); !e) return std::unexpected(e.error());
  if (auto e = end_len(o, at, false); !e) return std::unexpected(e.error());

  // In block form the layers are written inside a tagged block further down, and the usual layer
  // info field is left with length zero.
  const bool block_form = layer_info && layer_info_source;
  if (!layer_info && !global_mask && global_blocks.empty() && global_trailing.empty()) {
    o.resize(o.size() + (psb ? 8 : 4), 0);
  } else {
    const std::size_t section = begin_len(o, psb);
    const std::size_t info = begin_len(o, psb);
    if (layer_info && !block_form)
      if (auto e = layer_info->write_body(o, psb); !e) return std::unexpected(e.error());
    if (auto e = end_len(o, info, psb); !e) return std::unexpected(e.error());
    // Without a global mask, a zero length is still needed before any tagged blocks, or their
    // first bytes would stand where the mask length belongs.
    if (global_mask) {
      const std::size_t m = begin_len(o, false);
      put(o, *global_mask);
      if (auto e = end_len(o, m, false); !e) return std::unexpected(e.error());
    } else if (!global_blocks.empty() || block_form) {
      put_u32(o, 0);
    }
    const std::span<const TaggedBlock> all(global_blocks);
    // The layer block returns to its place among the others: k blocks before it, the rest after.
    // An index past the end is clamped, putting it last.
    const std::size_t k = block_form ? std::min<std::uint64_t>(layer_info_source->index, all.size()) : all.size();
    if (auto e = write_blocks(o, all.first(k), psb, 4); !e) return std::unexpected(e.error());
    if (block_form) {
      const LayerInfoSource& s = *layer_info_source;
      put(o, s.signature);
      put(o, s.key);
      const bool long_ = uses_long_length(psb, s.key);
      const std::size_t b = begin_len(o, long_);
      if (auto e = layer_info->write_body(o, psb); !e) return std::unexpected(e.error());
      // Measured before the padding is added: a body of 6 bytes gets two zeros.
      const std::uint64_t body = o.size() - b - (long_ ? 8 : 4);
      if (auto e = end_len(o, b, long_); !e) return std::unexpected(e.error());
      if (s.padding)
        put(o, *s.padding);
      else
        o.resize(o.size() + (4 - body % 4) % 4, 0);
      if (auto e = write_blocks(o, all.subspan(k), psb, 4); !e) return std::unexpected(e.error());
    }
    put(o, global_trailing);
    if (auto e = end_len(o, section, psb); !e) return std::unexpected(e.error());
  }

  // The merged image has no length field; it runs to the end of the file, so nothing may be
  // written after it.
  put_u16(o, static_cast<std::uint16_t>(image_data.compression));
  put(o, image_data.stored());
  return o;
}

}  // namespace brevanto::psd
