/*
 * Decodes the primary picture of a HEIF file through libheif into interleaved RGB or RGBA and
 * collects its ICC, EXIF and XMP data. `info` and `read` both begin with heif_checked_probe, which
 * tests the declared and the coded size against the limits before any pixel is decoded. `read`
 * then calls `decode`, which opens the same bytes again, compares a grid's own size, decodes and
 * copies the rows. The box and bit readers parse the raw bytes beside the library and return
 * nothing where they cannot follow them. Failures travel as HeifError until `err` turns them into
 * a CodecError.
 */
#include "codecs/heif/heif.hpp"

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <mutex>
#include <string_view>

#include "base/utf8.hpp"
#include "codecs/orientation.hpp"

namespace brevanto::codecs::heif {

namespace {

// The four deleters let unique_ptr own the library's objects, so that an early return or an
// exception releases them. unique_ptr does not call a deleter for a null pointer.
struct HeifContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleFree {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageFree {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct HeifOptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// The library's built-in decoders are registered once per process.
void heif_start() {
  // A second thread that arrives during the first call waits here until the registration is done.
  static std::once_flag once;
  std::call_once(once, [] { (void)heif_init(nullptr); });
}

HeifError heif_fail(HeifError::Kind k, std::string text) { return HeifError{k, std::move(text)}; }

// The three kinds of the library's errors.
HeifError heif_platform_err(const heif_error& e) {
  // The text is copied into a string of our own, so the error does not depend on how long the
  // library keeps its message.
  const std::string text = e.message != nullptr && *e.message != '\0' ? e.message : "unknown HEIF error";
  if (e.code == heif_error_Unsupported_feature || e.code == heif_error_Unsupported_filetype)
    return heif_fail(HeifError::Kind::Unsupported, text);
  // The order of the tests decides the kind: the unsupported codes come first, then a missing hvcC
  // box, which gets its own text. An invalid box size counts as Limit, and what is left is
  // Malformed.
  if (e.subcode == heif_suberror_No_hvcC_box) return heif_fail(HeifError::Kind::Unsupported, kNotHevcText);
  if (e.subcode == heif_suberror_Security_limit_exceeded || e.subcode == heif_suberror_Invalid_box_size ||
      e.code == heif_error_Memory_allocation_error)
    return heif_fail(HeifError::Kind::Limit, text);
  return heif_fail(HeifError::Kind::Malformed, text);
}

// An opened file and its primary image.
struct Primary {
  // The context is declared before the handle, so it is destroyed after it. It reads the caller's
  // bytes without a copy, so those bytes have to outlive this object.
  std::unique_ptr<heif_context, HeifContextFree> ctx;
  std::unique_ptr<heif_image_handle, HeifHandleFree> handle;
  HeifInfo info;
};

// A negative size becomes 0, which callers treat as a missing size.
std::uint32_t heif_side(int v) { return v > 0 ? static_cast<std::uint32_t>(v) : 0u; }

// `max_side` bounds every image item's declared size inside libheif (tiles of a grid too).
std::expected<Primary, HeifError> heif_open(std::span<const std::uint8_t> bytes, int max_side) {
  heif_start();
  Primary p;
  p.ctx.reset(heif_context_alloc());
  if (!p.ctx) return std::unexpected(heif_fail(HeifError::Kind::Limit, "out of memory"));
  // Set before the file is read, so that the limit already holds while its items are parsed.
  heif_context_set_maximum_image_size_limit(p.ctx.get(), max_side);
  // Tiles are decoded on the calling thread: no threads started per call.
  heif_context_set_max_decoding_threads(p.ctx.get(), 0);
  // An error for a file without a 'meta' box is singled out, because it gets the text
  // kSequenceText and the kind Unsupported.
  heif_error e = heif_context_read_from_memory_without_copy(p.ctx.get(), bytes.data(), bytes.size(), nullptr);
  if (e.code != heif_error_Ok) {
    if (e.subcode == heif_suberror_No_meta_box) return std::unexpected(heif_fail(HeifError::Kind::Unsupported, kSequenceText));
    return std::unexpected(heif_platform_err(e));
  }
  heif_image_handle* h = nullptr;
  e = heif_context_get_primary_image_handle(p.ctx.get(), &h);
  // The handle is owned before the error is looked at, so both ways out release it.
  p.handle.reset(h);
  if (e.code != heif_error_Ok) return std::unexpected(heif_platform_err(e));
  // Width and height are the size after the file's rotation, mirroring and cropping; the ispe size
  // is the one before them. Which pair applies later depends on whether the transforms are
  // applied.
  p.info.width = heif_side(heif_image_handle_get_width(h));
  p.info.height = heif_side(heif_image_handle_get_height(h));
  p.info.stored_width = heif_side(heif_image_handle_get_ispe_width(h));
  p.info.stored_height = heif_side(heif_image_handle_get_ispe_height(h));
  // Without a usable ispe size the displayed one stands in, so that later comparisons have a size
  // to work with.
  if (p.info.stored_width == 0 || p.info.stored_height == 0) {
    p.info.stored_width = p.info.width;
    p.info.stored_height = p.info.height;
  }
  p.info.has_alpha = heif_image_handle_has_alpha_channel(h) != 0;
  p.info.high_depth = heif_image_handle_get_luma_bits_per_pixel(h) > 8;
  return p;
}

// ---- The grid descriptor, read from the bytes -------------------------------------------
// libheif sizes the canvas of a grid image from the grid's own descriptor, not from the
// declared size that the probe reports, so a damaged descriptor could make it allocate
// gigabytes. The descriptor is located here (pitm, iinf, iloc, idat in 'meta') and its size
// checked before decoding.

struct HeifBox {
  // Both count from the start of the whole file and not of the parent box, so a box can be handed
  // to a cursor or searched for children as it is.
  std::uint64_t payload = 0, end = 0;  // offsets into the bytes
  char type[4] = {};
};

// Big-endian number of n bytes, at most 8. It tests no bounds: heif_boxes and HeifCursor::take do
// that before they call it.
std::uint64_t heif_be(std::span<const std::uint8_t> b, std::uint64_t at, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = (v << 8) | b[at + i];
  return v;
}

// The boxes between `at` and `end`, each inside it; stops at the first damaged header.
std::vector<HeifBox> heif_boxes(std::span<const std::uint8_t> b, std::uint64_t at, std::uint64_t end) {
  std::vector<HeifBox> out;
  // The cap on the count bounds the memory that a file full of tiny boxes can take.
  while (at + 8 <= end && out.size() < 4096) {
    // Size 1 means that a 64-bit size follows the type, and size 0 that the box runs to the end of
    // its parent. A plain size of 24 at offset 0 gives payload 8, end 24 and the next box at 24.
    std::uint64_t size = heif_be(b, at, 4), header = 8;
    if (size == 1) {
      if (at + 16 > end) break;
      size = heif_be(b, at + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = end - at;
    }
    // A size below its own header would stop the walk from moving forward. The upper bound is
    // compared with what is left, since at + size could wrap.
    if (size < header || size > end - at) break;
    HeifBox box;
    box.payload = at + header;
    box.end = at + size;
    std::memcpy(box.type, b.data() + at + 4, 4);
    out.push_back(box);
    at += size;
  }
  return out;
}

bool heif_is(const HeifBox& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

// A bounds-checked reader over one box's payload.
struct HeifCursor {
  std::span<const std::uint8_t> b;
  std::uint64_t at, end;
  bool ok = true;
  // A failed read is remembered and all later ones return 0, so callers can read several fields
  // and test ok once. A width of 0 gives 0 without moving, which the zero-width fields of iloc
  // need. The object needs at <= end, or the subtraction would wrap.
  std::uint64_t take(unsigned n) {
    if (!ok || n > 8 || end - at < n) {
      ok = false;
      return 0;
    }
    const std::uint64_t v = heif_be(b, at, n);
    at += n;
    return v;
  }
};

// The output size of the primary item when it is a grid; nothing when it is not one or the
// boxes cannot be followed (libheif then reports the damage itself).
std::optional<std::pair<std::uint64_t, std::uint64_t>> heif_grid_size(std::span<const std::uint8_t> b) {
  const auto top = heif_boxes(b, 0, b.size());
  const auto meta = std::find_if(top.begin(), top.end(), [](const HeifBox& x) { return heif_is(x, "meta"); });
  // 'meta' starts with 4 bytes of version and flags; its child boxes begin behind them.
  if (meta == top.end() || meta->end - meta->payload < 4) return std::nullopt;
  std::optional<std::uint64_t> primary;
  bool grid = false;
  std::optional<HeifBox> iloc, idat;
  const auto inner = heif_boxes(b, meta->payload + 4, meta->end);
  for (const HeifBox& box : inner) {
    HeifCursor c{b, box.payload, box.end};
    if (heif_is(box, "pitm")) {
      const std::uint64_t version = c.take(1);
      c.take(3);
      // Version 0 of the box holds a 16-bit item id, later ones 32 bits.
      primary = c.take(version == 0 ? 2 : 4);
      if (!c.ok) return std::nullopt;
    } else if (heif_is(box, "iloc")) {
      iloc = box;
    } else if (heif_is(box, "idat")) {
      idat = box;
    }
  }
  if (!primary || !iloc) return std::nullopt;
  // A second pass over the same boxes, because the primary id has to be known before the item
  // entries are compared and the boxes may come in another order.
  for (const HeifBox& box : inner) {
    if (!heif_is(box, "iinf")) continue;
    HeifCursor c{b, box.payload, box.end};
    const std::uint64_t version = c.take(1);
    c.take(3);
    // The entry count is only stepped over: the walk below goes by the boxes that are there.
    c.take(version == 0 ? 2 : 4);
    if (!c.ok) return std::nullopt;
    for (const HeifBox& infe : heif_boxes(b, c.at, box.end)) {
      if (!heif_is(infe, "infe")) continue;
      HeifCursor e{b, infe.payload, infe.end};
      const std::uint64_t v = e.take(1);
      e.take(3);
      // Entries before version 2 carry no four-character item type.
      if (v < 2) continue;
      const std::uint64_t id = e.take(v == 2 ? 2 : 4);
      // Steps over the protection index that stands between the id and the type.
      e.take(2);
      const std::uint64_t type = e.take(4);
      if (e.ok && id == *primary) grid = type == 0x67726964;  // "grid"
    }
  }
  if (!grid) return std::nullopt;
  HeifCursor c{b, iloc->payload, iloc->end};
  const std::uint64_t version = c.take(1);
  c.take(3);
  // Each half byte gives the width of a field in bytes: 0x44 means 4-byte offsets and 4-byte
  // lengths. A width that take cannot read, above 8, ends the walk through c.ok.
  const std::uint64_t sizes = c.take(1), more = c.take(1);
  const unsigned offset_size = static_cast<unsigned>(sizes >> 4), length_size = static_cast<unsigned>(sizes & 15);
  const unsigned base_size = static_cast<unsigned>(more >> 4);
  // In version 0 these four bits are reserved and the extents have no index field.
  const unsigned index_size = version >= 1 ? static_cast<unsigned>(more & 15) : 0;
  const std::uint64_t items = c.take(version < 2 ? 2 : 4);
  for (std::uint64_t i = 0; i < items && c.ok; ++i) {
    const std::uint64_t id = c.take(version < 2 ? 2 : 4);
    // The construction method says what offsets count from: 0 for the start of the file, 1 for the
    // payload of 'idat'.
    const std::uint64_t method = version >= 1 ? c.take(2) & 15 : 0;
    c.take(2);
    const std::uint64_t base = c.take(base_size);
    const std::uint64_t extents = c.take(2);
    std::uint64_t first_offset = 0;
    // Entries have no length of their own, so each extent is read to reach the next item, even for
    // items that are not wanted. Just the first offset is kept, as the descriptor's start lies
    // there.
    for (std::uint64_t k = 0; k < extents && c.ok; ++k) {
      c.take(index_size);
      const std::uint64_t off = c.take(offset_size);
      c.take(length_size);
      if (k == 0) first_offset = off;
    }
    if (!c.ok || id != *primary) continue;
    std::uint64_t at = 0, end = 0;
    if (method == 0) {
      // A sum that wrapped round would look like a small valid offset and pass the range test
      // below.
      if (__builtin_add_overflow(base, first_offset, &at)) return std::nullopt;
      end = b.size();
    } else if (method == 1 && idat) {
      if (__builtin_add_overflow(idat->payload + base, first_offset, &at)) return std::nullopt;
      end = idat->end;
    } else {
      // Other methods, or method 1 without an 'idat' box, are not followed.
      return std::nullopt;
    }
    // HeifCursor needs its start at or before its end.
    if (at > end) return std::nullopt;
    HeifCursor g{b, at, end};
    g.take(1);
    // The descriptor is a version byte, a flags byte, the row and column counts less one, then
    // width and height. Bit 0 of the flags makes the two sizes 32 bits wide instead of 16.
    const unsigned field = (g.take(1) & 1) ? 4 : 2;
    g.take(2);
    const std::uint64_t w = g.take(field), h = g.take(field);
    if (!g.ok) return std::nullopt;
    return std::pair{w, h};
  }
  return std::nullopt;
}

// ICC profile, EXIF and XMP of the primary image; anything damaged is left out.
void heif_metadata(const heif_image_handle* h, HeifImage& out) {
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(h);
  // Only these two types carry raw ICC bytes; a profile given as coded colour numbers is left out.
  if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
    std::vector<std::uint8_t> icc(heif_image_handle_get_raw_color_profile_size(h));
    if (!icc.empty() && heif_image_handle_get_raw_color_profile(h, icc.data()).code == heif_error_Ok)
      out.icc = std::move(icc);
  }
  const int n = heif_image_handle_get_number_of_metadata_blocks(h, nullptr);
  if (n <= 0) return;
  // At most 64 metadata blocks are looked at, whatever count the file gives.
  std::vector<heif_item_id> ids(static_cast<std::size_t>(std::min(n, 64)));
  const int got = heif_image_handle_get_list_of_metadata_block_IDs(h, nullptr, ids.data(), static_cast<int>(ids.size()));
  for (int i = 0; i < got; ++i) {
    const heif_item_id id = ids[static_cast<std::size_t>(i)];
    const char* kind = heif_image_handle_get_metadata_type(h, id);
    const char* content = heif_image_handle_get_metadata_content_type(h, id);
    const bool exif = kind != nullptr && std::string_view(kind) == "Exif";
    const bool xmp = kind != nullptr && std::string_view(kind) == "mime" && content != nullptr &&
                     std::string_view(content) == "application/rdf+xml";
    // Goes on only with a block of a kind that is still wanted: the first readable EXIF and the
    // first readable XMP are kept, and later ones are skipped.
    if ((!exif || out.exif) && (!xmp || out.xmp)) continue;
    std::vector<std::uint8_t> data(heif_image_handle_get_metadata_size(h, id));
    if (data.empty() || heif_image_handle_get_metadata(h, id, data.data()).code != heif_error_Ok) continue;
    if (exif) {
      // The item starts with the 32-bit big-endian offset of the TIFF header behind it.
      if (data.size() < 4) continue;
      // The sum is made in 64 bits, so a huge offset cannot wrap. An offset of 6, as when "Exif"
      // and two zero bytes come first, puts the TIFF header at byte 10.
      const std::uint64_t at = 4 + ((std::uint64_t{data[0]} << 24) | (data[1] << 16) | (data[2] << 8) | data[3]);
      if (at >= data.size()) continue;
      out.exif = std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
    } else {
      std::string text(data.begin(), data.end());
      // XMP that is not well-formed UTF-8 is left out. Zero bytes at its end are dropped, since
      // some text is stored with its terminator.
      if (!utf8::is_well_formed(text)) continue;
      while (!text.empty() && text.back() == '\0') text.pop_back();
      out.xmp = std::move(text);
    }
  }
}

// ---- The coded size, read from the bytes ---------------------------------------------------
// libde265 allocates the picture at the size its sequence parameter set codes, whatever the
// image's declared size ('ispe') says. The primary item's 'hvcC' property (through 'pitm',
// 'iprp'/'ipco' and 'ipma') holds that parameter set; its luma size is read here so that
// the limits see the larger of the two sizes.

// Bits of a NAL unit's payload, emulation-prevention bytes (0x03 after two zeros) removed.
struct HeifBits {
  std::vector<std::uint8_t> rbsp;
  std::size_t pos = 0;
  bool ok = true;
  // Reads the highest bit first. Past the end it sets ok to false and returns 0. For n above 32
  // the older bits are shifted out, so such a call serves only to skip.
  std::uint32_t bits(unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
      if (pos >= rbsp.size() * 8) {
        ok = false;
        return 0;
      }
      v = (v << 1) | ((rbsp[pos / 8] >> (7 - pos % 8)) & 1u);
      ++pos;
    }
    return v;
  }
  // The number of zeros before the first 1 tells how many bits follow it. 00101 has two zeros,
  // then the 1, then 01, which gives 4 - 1 + 1 = 4. A read that ran out inside the last bits shows
  // in ok, which the caller tests.
  std::uint32_t ue() {  // Exp-Golomb, at most 31 leading zeros
    unsigned zeros = 0;
    while (ok && bits(1) == 0)
      if (++zeros > 31) ok = false;
    return ok ? static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + bits(zeros)) : 0;
  }
};

// pic_width_in_luma_samples and pic_height_in_luma_samples of an HEVC SPS NAL unit, or
// with `cropped` the size inside its conformance window (the decoder's output size).
std::optional<std::pair<std::uint32_t, std::uint32_t>> heif_sps_size(std::span<const std::uint8_t> nal,
                                                                     bool cropped = false) {
  HeifBits r;
  for (std::size_t i = 2, zeros = 0; i < nal.size(); ++i) {  // after the 2-byte NAL header
    // A 3 after two zeros is stuffing and not data: 00 00 03 01 becomes 00 00 01. The count starts
    // again after it.
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = nal[i] == 0 ? zeros + 1 : 0;
    r.rbsp.push_back(nal[i]);
  }
  // From here the fields are read in the fixed order of the parameter set. No field can be left
  // out, because each one's position depends on those before it.
  r.bits(4);
  const unsigned sub_layers = r.bits(3);
  r.bits(1);
  r.bits(96);  // general profile, tier and level
  std::vector<std::pair<bool, bool>> present(sub_layers);
  // A braced list is evaluated from left to right, so the profile flag is read before the level
  // flag, as stored.
  for (auto& p : present) p = {r.bits(1) != 0, r.bits(1) != 0};
  // Two alignment bits stand for each unused place up to 8: with 2 sub-layers, 12 bits are
  // skipped.
  if (sub_layers > 0) r.bits(2 * (8 - sub_layers));
  // A sub-layer has 88 bits of profile data and 8 bits of level, each present only if its flag was
  // set.
  for (const auto& [profile, level] : present) r.bits((profile ? 88 : 0) + (level ? 8 : 0));
  r.ue();
  const std::uint32_t chroma = r.ue();
  // The flag for separate colour planes exists only for 4:4:4.
  if (chroma == 3) r.bits(1);
  std::uint32_t w = r.ue(), h = r.ue();
  if (cropped && r.bits(1) != 0) {
    // Offsets in chroma units: 2 across for 4:2:0 and 4:2:2, 2 down for 4:2:0.
    const std::uint64_t sx = chroma == 1 || chroma == 2 ? 2 : 1, sy = chroma == 1 ? 2 : 1;
    // For 4:2:0 a bottom offset of 4 takes 4 * 2 = 8 rows off, so a coded height of 1088 becomes
    // 1080.
    const std::uint64_t left = r.ue(), right = r.ue(), top = r.ue(), bottom = r.ue();
    const std::uint64_t cut_w = sx * (left + right), cut_h = sy * (top + bottom);
    // A window that leaves no pixel is refused; the subtraction below would otherwise wrap.
    if (!r.ok || cut_w >= w || cut_h >= h) return std::nullopt;
    w -= static_cast<std::uint32_t>(cut_w);
    h -= static_cast<std::uint32_t>(cut_h);
  }
  if (!r.ok) return std::nullopt;
  return std::pair{w, h};
}

// The primary item's coded size from its HEVC parameter set (absent for grids and other
// derived items); `cropped` as for heif_sps_size.
std::optional<std::pair<std::uint32_t, std::uint32_t>> heif_coded_size(std::span<const std::uint8_t> b,
                                                                       bool cropped = false) {
  const auto top = heif_boxes(b, 0, b.size());
  const auto meta = std::find_if(top.begin(), top.end(), [](const HeifBox& x) { return heif_is(x, "meta"); });
  if (meta == top.end() || meta->end - meta->payload < 4) return std::nullopt;
  std::optional<std::uint64_t> primary;
  // Collected first and matched afterwards, so the order of 'pitm' and 'iprp' in the file does not
  // matter.
  std::vector<HeifBox> properties, associations;
  for (const HeifBox& box : heif_boxes(b, meta->payload + 4, meta->end)) {
    if (heif_is(box, "pitm")) {
      HeifCursor c{b, box.payload, box.end};
      const std::uint64_t version = c.take(1);
      c.take(3);
      primary = c.take(version == 0 ? 2 : 4);
      if (!c.ok) return std::nullopt;
    } else if (heif_is(box, "iprp")) {
      for (const HeifBox& inner : heif_boxes(b, box.payload, box.end)) {
        // The children of 'ipco' keep their order, because the associations refer to properties by
        // position.
        if (heif_is(inner, "ipco")) properties = heif_boxes(b, inner.payload, inner.end);
        if (heif_is(inner, "ipma")) associations.push_back(inner);
      }
    }
  }
  if (!primary) return std::nullopt;
  for (const HeifBox& ipma : associations) {
    HeifCursor c{b, ipma.payload, ipma.end};
    const std::uint64_t version = c.take(1), flags = c.take(3), entries = c.take(4);
    for (std::uint64_t e = 0; e < entries && c.ok; ++e) {
      const std::uint64_t id = c.take(version < 1 ? 2 : 4), count = c.take(1);
      for (std::uint64_t k = 0; k < count && c.ok; ++k) {
        // The top bit only marks a property as essential and is masked off. Bit 0 of the flags
        // selects 15-bit positions instead of 7-bit ones.
        const std::uint64_t index = (flags & 1) ? c.take(2) & 0x7FFF : c.take(1) & 0x7F;
        // Positions count from 1, and 0 stands for no property, hence the index - 1.
        if (id != *primary || index == 0 || index > properties.size() || !heif_is(properties[index - 1], "hvcC")) continue;
        // hvcC: 22 bytes of configuration, then arrays of NAL units by type.
        const HeifBox& hvcc = properties[index - 1];
        HeifCursor h{b, hvcc.payload, hvcc.end};
        // The 22 bytes are taken in three steps, since take reads at most 8 at once.
        h.take(8);
        h.take(8);
        h.take(6);
        const std::uint64_t arrays = h.take(1);
        for (std::uint64_t a = 0; a < arrays && h.ok; ++a) {
          const std::uint64_t type = h.take(1) & 0x3F, nalus = h.take(2);
          for (std::uint64_t n = 0; n < nalus && h.ok; ++n) {
            const std::uint64_t len = h.take(2);
            // The length is tested before subspan, which needs a range inside the bytes.
            if (!h.ok || h.end - h.at < len) return std::nullopt;
            // NAL type 33 is the sequence parameter set; the first one found gives the size.
            if (type == 33) return heif_sps_size(b.subspan(h.at, len), cropped);
            h.at += len;
          }
        }
        // The item's hvcC box held no parameter set, so the search ends without a size.
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// The order matters: the declared size and a grid's own size are compared before
// heif_decode_image, because that call allocates the picture.
std::expected<HeifImage, HeifError> heif_decode_unguarded(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  // A picture within the pixel limit cannot have a side longer than that limit, so the same number
  // serves as the bound on one side, fitted to the int that libheif takes.
  const int max_side = static_cast<int>(std::clamp<std::uint64_t>(options.max_pixels, 1, INT_MAX));
  auto p = heif_open(bytes, max_side);
  if (!p) return std::unexpected(p.error());
  const HeifInfo& info = p->info;
  const std::uint32_t w = options.apply_transforms ? info.width : info.stored_width;
  const std::uint32_t h = options.apply_transforms ? info.height : info.stored_height;
  // Multiplied in 64 bits, where the product of two 32-bit sides cannot overflow.
  if (std::uint64_t{w} * h > options.max_pixels)
    return std::unexpected(heif_fail(HeifError::Kind::Limit, "image of " + std::to_string(w) + "x" + std::to_string(h) +
                                                                 " pixels exceeds the limit of " +
                                                                 std::to_string(options.max_pixels) + " pixels"));
  if (const auto grid = heif_grid_size(bytes)) {
    // The descriptor gives the size before rotation, so it is compared with the stored size even
    // when the transforms are applied.
    if (grid->first != info.stored_width || grid->second != info.stored_height)
      return std::unexpected(heif_fail(HeifError::Kind::Malformed,
                                       "the grid's size " + std::to_string(grid->first) + "x" + std::to_string(grid->second) +
                                           " differs from the image's declared size " + std::to_string(info.stored_width) +
                                           "x" + std::to_string(info.stored_height)));
  }
  std::unique_ptr<heif_decoding_options, HeifOptionsFree> opts(heif_decoding_options_alloc());
  if (!opts) return std::unexpected(heif_fail(HeifError::Kind::Limit, "out of memory"));
  opts->ignore_transformations = options.apply_transforms ? 0 : 1;
  // Asks for one interleaved plane: one byte a sample for 8-bit pictures, and little-endian 16-bit
  // samples for deeper ones.
  const heif_chroma chroma = info.high_depth ? (info.has_alpha ? heif_chroma_interleaved_RRGGBBAA_LE
                                                               : heif_chroma_interleaved_RRGGBB_LE)
                                             : (info.has_alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* raw = nullptr;
  const heif_error e = heif_decode_image(p->handle.get(), &raw, heif_colorspace_RGB, chroma, opts.get());
  std::unique_ptr<heif_image, HeifImageFree> img(raw);
  if (e.code != heif_error_Ok) return std::unexpected(heif_platform_err(e));
  if (!img) return std::unexpected(heif_fail(HeifError::Kind::Malformed, kDecoderFailedText));
  HeifImage out;
  // Measured on the decoded picture and not taken from the header, because the copy below has to
  // fit the plane that exists.
  const std::uint32_t coded_w = heif_side(heif_image_get_width(img.get(), heif_channel_interleaved));
  const std::uint32_t coded_h = heif_side(heif_image_get_height(img.get(), heif_channel_interleaved));
  out.has_alpha = info.has_alpha;
  out.high_depth = info.high_depth;
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
  // 3 or 4 bytes a pixel at 8 bits, 6 or 8 at high depth.
  const std::size_t pixel = std::size_t{info.has_alpha ? 4u : 3u} * (info.high_depth ? 2 : 1);
  const std::size_t coded_row = std::size_t{coded_w} * pixel;
  // A stride shorter than a row would make the rows overlap and the last one run past the plane.
  // The decoded size is held against the pixel limit once more, as it may differ from the declared
  // one.
  if (plane == nullptr || w == 0 || h == 0 || coded_w == 0 || coded_h == 0 || stride < 0 || static_cast<std::size_t>(stride) < coded_row ||
      std::uint64_t{coded_w} * coded_h > options.max_pixels)
    return std::unexpected(heif_fail(HeifError::Kind::Malformed, kDecoderFailedText));
  // The pixels take the coded picture's size: a declared size that differs from it would
  // cut the picture or pad it with rows that hold nothing, so it is reported instead.
  if (coded_w != w || coded_h != h) out.declared_size = std::pair{w, h};
  out.width = coded_w;
  out.height = coded_h;
  out.pixels.resize(coded_row * coded_h);
  // Rows are copied singly because the library may pad them: at 100 RGB pixels and a stride of
  // 320, 300 bytes are kept and 20 skipped.
  for (std::uint32_t y = 0; y < coded_h; ++y)
    std::memcpy(out.pixels.data() + y * coded_row, plane + std::size_t{y} * static_cast<std::size_t>(stride), coded_row);
  if (info.high_depth) {
    // The library delivers samples in the coded range (0..1023 at 10 bits); the image holds
    // fractions of the 16-bit range.
    const int bits = heif_image_get_bits_per_pixel_range(img.get(), heif_channel_interleaved);
    // At 16 bits the samples already fill the range and stay as they are.
    if (bits > 8 && bits < 16) {
      const std::uint32_t max = (1u << bits) - 1;
      for (std::size_t i = 0; i < out.pixels.size(); i += 2) {
        std::uint16_t v;
        std::memcpy(&v, out.pixels.data() + i, 2);
        // Half of max is added so that the division rounds to nearest. At 10 bits 1023 becomes
        // 65535 and 512 becomes 32800. The min keeps a stray larger sample from going past 65535;
        // at 15 bits the product still fits 32 bits.
        const auto s = static_cast<std::uint16_t>((std::min<std::uint32_t>(v, max) * 65535u + max / 2) / max);
        std::memcpy(out.pixels.data() + i, &s, 2);
      }
    }
  }
  // Releases the decoded plane before the metadata is read, as the pixels have been copied out.
  img.reset();
  heif_metadata(p->handle.get(), out);
  return out;
}

}  // namespace

std::expected<HeifInfo, HeifError> probe_unguarded(std::span<const std::uint8_t> bytes) {
  // INT_MAX leaves the side practically unbounded, so that the size can be reported and the caller
  // can judge it.
  auto p = heif_open(bytes, INT_MAX);
  if (!p) return std::unexpected(p.error());
  return p->info;
}

std::expected<HeifInfo, HeifError> probe(std::span<const std::uint8_t> bytes) {
  // An exception thrown below, such as a failed allocation, becomes a Malformed error here and in
  // decode, so callers have one kind of failure to handle.
  try {
    return probe_unguarded(bytes);
  } catch (...) {
    return std::unexpected(heif_fail(HeifError::Kind::Malformed, kDecoderFailedText));
  }
}

std::expected<HeifImage, HeifError> decode(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  try {
    return heif_decode_unguarded(bytes, options);
  } catch (...) {
    return std::unexpected(heif_fail(HeifError::Kind::Malformed, kDecoderFailedText));
  }
}

CodecError err(const HeifError& e) {
  switch (e.kind) {
    case HeifError::Kind::Unsupported: return CodecError::unsupported(Format::Heif, e.text);
    case HeifError::Kind::Limit: return CodecError::limit(e.text);
    default: return CodecError::malformed(Format::Heif, e.text);
  }
}

namespace {

// Tests the declared size in the orientation that will be returned, then the coded size if its
// area is larger. Comparing areas works whichever way the picture is turned. For 1920x1080 coded
// as 1920x1088 both sizes have to pass.
std::expected<HeifInfo, CodecError> heif_checked_probe(std::span<const std::uint8_t> bytes, const Limits& limits) {
  auto p = probe(bytes);
  if (!p) return std::unexpected(err(p.error()));
  const std::uint64_t bpp = (p->has_alpha ? 4u : 3u) * (p->high_depth ? 2u : 1u);
  const std::uint32_t w = limits.keep_orientation ? p->stored_width : p->width;
  const std::uint32_t h = limits.keep_orientation ? p->stored_height : p->height;
  if (auto ok = limits.check_bytes(w, h, bpp); !ok) return std::unexpected(ok.error());
  // The picture is decoded at its coded size before it takes the declared one.
  if (const auto coded = heif_coded_size(bytes); coded && std::uint64_t{coded->first} * coded->second > std::uint64_t{w} * h)
    if (auto ok = limits.check_bytes(coded->first, coded->second, bpp); !ok) return std::unexpected(ok.error());
  return *p;
}

}  // namespace

std::expected<ImageInfo, CodecError> info(std::span<const std::uint8_t> bytes, const Limits& limits) {
  auto p = heif_checked_probe(bytes, limits);
  if (!p) return std::unexpected(p.error());
  std::uint32_t w = limits.keep_orientation ? p->stored_width : p->width;
  std::uint32_t h = limits.keep_orientation ? p->stored_height : p->height;
  // The read takes the coded picture's size (turned as the image is), so the probe does too.
  if (auto coded = heif_coded_size(bytes, true)) {
    // The parameter set gives the size before rotation. A displayed width that differs from the
    // stored one swaps the sides: coded 4000x3000, shown as 3000x4000, is reported as 3000x4000.
    if (!limits.keep_orientation && p->width != p->stored_width) std::swap(coded->first, coded->second);
    w = coded->first;
    h = coded->second;
  }
  return ImageInfo{w, h, p->has_alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb, p->high_depth ? SampleType::U16 : SampleType::U8};
}

std::expected<Image, CodecError> read(std::span<const std::uint8_t> bytes, const Limits& limits) {
  // Runs first, so that a picture over the limits is refused before decoding starts.
  if (auto p = heif_checked_probe(bytes, limits); !p) return std::unexpected(p.error());
  // The second field asks for the file's transforms, the opposite of keeping the stored
  // orientation.
  auto d = decode(bytes, DecodeOptions{limits.max_pixels, !limits.keep_orientation});
  if (!d) return std::unexpected(err(d.error()));
  auto img = Image::from_raw(d->width, d->height, d->has_alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb,
                             d->high_depth ? SampleType::U16 : SampleType::U8, std::move(d->pixels));
  if (!img) return std::unexpected(img.error());
  img->icc = std::move(d->icc);
  img->metadata.exif = std::move(d->exif);
  img->metadata.xmp = std::move(d->xmp);
  // The pixels have the decoded size; the warning tells the caller that the file declared another
  // one.
  if (d->declared_size) img->warnings.push_back(DecodeWarning::declared_size(Format::Heif));
  // The pixels have been turned already, so an orientation tag left in EXIF or XMP would make a
  // viewer turn them again. Where the helper returns nothing, the block stays as it was.
  if (!limits.keep_orientation) {
    if (img->metadata.exif)
      if (auto up = upright_exif(*img->metadata.exif)) img->metadata.exif = std::move(*up);
    if (img->metadata.xmp)
      if (auto up = upright_xmp(*img->metadata.xmp)) img->metadata.xmp = std::move(*up);
  }
  return std::move(*img);
}

}  // namespace brevanto::codecs::heif
