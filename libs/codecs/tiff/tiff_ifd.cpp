/*
 * Turns the bytes of a TIFF or BigTIFF into a flat list of pages. File::open checks the header and
 * sets the byte order, offset width and first directory; ifd then decodes one directory, resolving
 * where each kept entry's values begin, and uint, tag_f64 and tag_uints fetch them from there.
 * info_of runs a Walk, which follows next links and recurses into SubIFDs. Numbers are fetched
 * through read, whose bounds check makes damaged offsets come back as absent results.
 */
#include "codecs/tiff/tiff_ifd.hpp"

#include <bit>
#include <cstring>
#include <unordered_set>

namespace brevanto::codecs::tiff_ifd {

// A result of 0 makes ifd drop the entry, since without a size it cannot tell an inline value from
// an offset.
std::uint64_t type_size(std::uint16_t t) {
  switch (t) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 0;
  }
}

std::optional<std::uint64_t> File::read(std::uint64_t at, unsigned n) const {
  // Testing at first keeps the subtraction from wrapping. With 10 bytes, at 8 and n 4, only 2 are
  // left, so the result is absent.
  if (at > bytes.size() || n > bytes.size() - at) return std::nullopt;
  std::uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    const std::uint64_t b = bytes[at + i];
    // Bytes 01 02 give 0x0201 in little-endian order and 0x0102 in big-endian; n must not exceed
    // 8, or the shift leaves the 64-bit range.
    v |= little_endian ? b << (8 * i) : b << (8 * (n - 1 - i));
  }
  return v;
}

std::optional<File> File::open(std::span<const std::uint8_t> b) {
  if (b.size() < 2 || b[0] != b[1] || (b[0] != 'I' && b[0] != 'M')) return std::nullopt;
  File f;
  f.bytes = b;
  f.little_endian = b[0] == 'I';
  // The reads in this function are dereferenced unchecked, so each needs a size test before it.
  if (b.size() < 4) return std::nullopt;
  const std::uint64_t magic = *f.read(2, 2);
  if (magic == 43) {
    if (b.size() < 8 || *f.read(4, 2) != 8) return std::nullopt;
    if (b.size() < 16 || *f.read(6, 2) != 0) return std::nullopt;
    f.bigtiff = true;
    f.first_ifd = *f.read(8, 8);
    return f;
  }
  if (magic != 42 || b.size() < 8) return std::nullopt;
  f.first_ifd = *f.read(4, 4);
  return f;
}

std::optional<ImageDirectory> File::ifd(std::uint64_t offset) const {
  // A directory may not start inside the header; this also refuses offset 0, which chain treats as
  // the end of a chain.
  if (offset < (bigtiff ? 16u : 8u)) return std::nullopt;
  const unsigned count_size = bigtiff ? 8 : 2, entry_size = bigtiff ? 20 : 12, field = bigtiff ? 8 : 4;
  const auto count = read(offset, count_size);
  if (!count || (bigtiff && *count >= 65536)) return std::nullopt;
  // count < 65536, so the sizes below cannot overflow; the offset addition is checked.
  const std::uint64_t body = count_size + entry_size * *count + field;
  // Once the whole directory is known to fit, the fixed-position reads below can be dereferenced.
  // A classic directory of 3 entries needs 2 + 12 × 3 + 4 = 42 bytes.
  if (offset > bytes.size() || body > bytes.size() - offset) return std::nullopt;
  ImageDirectory d;
  d.offset = offset;
  d.next_at = offset + count_size + entry_size * *count;
  d.next = *read(d.next_at, field);
  d.entries.reserve(static_cast<std::size_t>(*count));
  for (std::uint64_t i = 0; i < *count; ++i) {
    const std::uint64_t at = offset + count_size + entry_size * i;
    Entry e;
    e.tag = static_cast<std::uint16_t>(*read(at, 2));
    e.field_type = static_cast<std::uint16_t>(*read(at + 2, 2));
    const std::uint64_t size = type_size(e.field_type);
    if (size == 0) continue;
    e.count = *read(at + 4, bigtiff ? 8 : 4);
    const std::uint64_t field_at = at + (bigtiff ? 12 : 8);
    // Two SHORTs fit a classic field (4 / 2 = 2) and stay inline; with three, the field holds an
    // offset instead. That offset is not range-checked here: read refuses it when a value is
    // fetched.
    const bool inline_value = e.count <= field / size;  // count × size ≤ field, without overflow
    if (inline_value) {
      e.value_offset = field_at;
    } else {
      const auto v = read(field_at, field);
      if (!v) return std::nullopt;
      e.value_offset = *v;
    }
    d.entries.push_back(e);
  }
  return d;
}

std::optional<std::uint64_t> File::uint(const Entry& e, std::uint64_t index) const {
  if (index >= e.count) return std::nullopt;
  unsigned n = 0;
  switch (e.field_type) {
    case 1: n = 1; break;
    case 3: n = 2; break;
    case 4: case 13: n = 4; break;
    case 16: case 18: n = 8; break;
    default: return std::nullopt;
  }
  // Refuses an index whose byte position would wrap past 64 bits and land back inside the file.
  if (index > (UINT64_MAX - e.value_offset) / n) return std::nullopt;
  return read(e.value_offset + index * n, n);
}

const Entry* find(std::span<const Entry> entries, std::uint16_t tag) {
  for (const Entry& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

std::optional<double> File::tag_f64(std::span<const Entry> entries, std::uint16_t tag) const {
  const Entry* e = find(entries, tag);
  if (e == nullptr || e->count == 0) return std::nullopt;
  switch (e->field_type) {
    // A RATIONAL is two 4-byte numbers, numerator first: 300 and 2 give 150.0. A zero denominator
    // counts as absent.
    case 5: {
      const auto num = read(e->value_offset, 4);
      const auto den = e->value_offset <= UINT64_MAX - 4 ? read(e->value_offset + 4, 4) : std::nullopt;
      if (!num || !den || *den == 0) return std::nullopt;
      return static_cast<double>(*num) / static_cast<double>(*den);
    }
    case 11: {
      const auto v = read(e->value_offset, 4);
      if (!v) return std::nullopt;
      return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(*v)));
    }
    case 12: {
      const auto v = read(e->value_offset, 8);
      if (!v) return std::nullopt;
      return std::bit_cast<double>(*v);
    }
    default: {
      const auto v = uint(*e, 0);
      if (!v) return std::nullopt;
      return static_cast<double>(*v);
    }
  }
}

std::optional<std::vector<std::uint64_t>> File::tag_uints(std::span<const Entry> entries, std::uint16_t tag,
                                                          std::uint64_t max) const {
  const Entry* e = find(entries, tag);
  if (e == nullptr) return std::nullopt;
  const std::uint64_t n = std::min(max, e->count);
  std::vector<std::uint64_t> out;
  // Each value is checked against the bytes before the next is read, so a forged count
  // never reserves more than the file can hold.
  if (n > bytes.size()) {
    // A value takes at least one byte, so item n - 1 of a count above the file size cannot fit;
    // probing it first avoids a long loop that must fail.
    if (!uint(*e, n - 1)) return std::nullopt;
  }
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes.size())));
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto v = uint(*e, i);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

std::size_t TiffInfo::default_page() const {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const TiffPage& p = pages[i];
    if (!p.parent && p.kind == PageKind::Full && p.width != 0 && p.height != 0) return i;
  }
  return 0;
}

namespace {

// One Walk serves the whole recursion: pages, seen and complete are shared by all chains, so the
// page limit and the loop check hold across the entire tree.
struct Walk {
  std::vector<TiffPage> pages;
  const File& file;
  std::unordered_set<std::uint64_t> seen;
  bool complete = true;

  std::uint64_t first(const ImageDirectory& d, std::uint16_t tag, std::uint64_t fallback) const {
    const Entry* e = find(d.entries, tag);
    if (e == nullptr) return fallback;
    return file.uint(*e, 0).value_or(fallback);
  }

  void chain(std::uint64_t offset, std::optional<std::size_t> parent, unsigned depth) {
    while (offset != 0) {
      // An offset already seen ends this chain, so A → B → A yields two pages and an incomplete
      // result. The caller's chain still goes on after a child chain stops.
      if (pages.size() >= kMaxPages || !seen.insert(offset).second) {
        complete = false;
        return;
      }
      const auto d = file.ifd(offset);
      if (!d) {
        complete = false;
        return;
      }
      TiffPage p;
      p.parent = parent;
      p.offset = offset;
      if (const Entry* e = find(d->entries, 262))
        if (const auto v = file.uint(*e, 0); v && *v < 65536) p.photometric = static_cast<std::uint16_t>(*v);
      // A dimension that needs more than 32 bits becomes 0, as a missing one does, and
      // default_page passes over such a page.
      const auto dim = [&](std::uint16_t tag) {
        const std::uint64_t v = first(*d, tag, 0);
        return v >> 32 ? 0u : static_cast<std::uint32_t>(v);
      };
      const auto small = [&](std::uint16_t tag) {
        const std::uint64_t v = first(*d, tag, 1);
        return v >= 65536 ? std::uint16_t{1} : static_cast<std::uint16_t>(v);
      };
      p.width = dim(256);
      p.height = dim(257);
      p.samples_per_pixel = small(277);
      p.bits_per_sample = small(258);
      p.sample_format = small(339);
      p.compression = small(259);
      p.tiled = find(d->entries, 322) != nullptr || find(d->entries, 324) != nullptr;
      p.planar = first(*d, 284, 1) == 2;
      const std::uint64_t f = first(*d, 254, 0);
      // The mask bit is tested first, so a value of 5 (mask and reduced) gives Mask.
      if (f & 4) p.kind = PageKind::Mask;
      else if ((f & 1) || first(*d, 255, 0) == 2) p.kind = PageKind::Reduced;
      // The parent is kept as an index because the recursion below appends to pages and may move
      // its elements.
      const std::size_t index = pages.size();
      pages.push_back(p);
      if (depth < kMaxSubIfdDepth) {
        const Entry* sub = find(d->entries, 330);
        if (sub != nullptr && (sub->field_type == 4 || sub->field_type == 13 || sub->field_type == 16 ||
                               sub->field_type == 18)) {
          std::vector<std::uint64_t> children;
          for (std::uint64_t i = 0; i < std::min<std::uint64_t>(sub->count, 256); ++i) {
            const auto v = file.uint(*sub, i);
            if (!v) break;
            if (*v != 0) children.push_back(*v);
          }
          // Children are walked before offset advances, which puts a page's subtree between it and
          // its next sibling. Pages linked after a child by its next field get the same parent
          // index.
          for (const std::uint64_t c : children) chain(c, index, depth + 1);
        }
      }
      offset = d->next;
    }
  }
};

}  // namespace

std::expected<TiffInfo, CodecError> info_of(const File& file) {
  Walk w{{}, file, {}, true};
  w.chain(file.first_ifd, std::nullopt, 0);
  // Damage after the first page keeps the pages found so far and only clears complete.
  if (w.pages.empty())
    return std::unexpected(CodecError::malformed(Format::Tiff, "the first image directory is missing or cut off"));
  TiffInfo info;
  info.pages = std::move(w.pages);
  info.bigtiff = file.bigtiff;
  info.little_endian = file.little_endian;
  info.complete = w.complete;
  return info;
}

}  // namespace brevanto::codecs::tiff_ifd
