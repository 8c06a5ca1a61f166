/*
 * Collects the byte ranges of JPEGs stored in a raw file and returns them as views into the
 * caller's bytes, which must outlive the result. The signature selects one of three routes: RAF
 * header fields, the CR3 box walk or the TIFF directories. Each route passes position and length
 * pairs to the same add step, which checks bounds, reads the frame size through dct_jpeg_size and
 * drops repeats, so the routes need not validate what they find. Input that fits no route gives an
 * empty list.
 */
#include "raw/preview.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "raw/identify.hpp"
#include "raw/orf.hpp"
#include "raw/tiff.hpp"

namespace brevanto::raw::preview {

// Hops from marker to marker by segment length until a DCT frame header appears. Meeting scan
// data, the end marker or another kind of frame first yields nothing, and the 256 steps bound the
// work on malformed input.
std::optional<std::pair<std::uint32_t, std::uint32_t>> dct_jpeg_size(std::span<const std::uint8_t> b) {
  if (b.size() <= 2 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return std::nullopt;
  std::size_t p = 2;
  for (int step = 0; step < 256; ++step) {
    if (p >= b.size() || b[p] != 0xFF) return std::nullopt;
    // A marker may be preceded by extra 0xFF fill bytes, so step over one and look again.
    if (p + 1 < b.size() && b[p + 1] == 0xFF) {
      ++p;
      continue;
    }
    if (p + 3 >= b.size()) return std::nullopt;
    const std::uint8_t m = b[p + 1];
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      if (p + 8 >= b.size()) return std::nullopt;
      // The frame header stores height before width, while the returned pair is width first.
      const std::uint32_t h = std::uint32_t(b[p + 5]) << 8 | b[p + 6], w = std::uint32_t(b[p + 7]) << 8 | b[p + 8];
      if (w == 0 || h == 0) return std::nullopt;
      return std::pair{w, h};
    }
    if ((m >= 0xC3 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) || m == 0xD9 || m == 0xDA) return std::nullopt;
    const std::size_t L = std::size_t(b[p + 2]) << 8 | b[p + 3];
    if (L < 2) return std::nullopt;
    // L counts its own two bytes but not the two of the marker, so L = 16 moves p on by 18.
    p += 2 + L;
  }
  return std::nullopt;
}

namespace {

std::uint64_t be(std::span<const std::uint8_t> b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[at + std::size_t(i)];
  return v;
}

// Canon CR3 is an ISO BMFF file: its previews sit in "PRVW" and "THMB" boxes (inside the
// uuid boxes of the movie box), each a small header followed by one JPEG up to the end of
// the box. The walk visits at most 4096 boxes, 8 levels deep.
void cr3_boxes(std::span<const std::uint8_t> b, std::size_t from, std::size_t to, int depth, int& budget,
               std::vector<std::pair<std::uint64_t, std::uint64_t>>& found) {
  std::size_t p = from;
  // The budget is passed by reference through the recursion, so nesting cannot multiply the number
  // of boxes visited.
  while (p + 8 <= to && budget-- > 0) {
    std::uint64_t size = be(b, p, 4);
    std::size_t header = 8;
    // A size of 1 means that a 64-bit size follows the type; a size of 0 means that the box runs
    // to the end of its parent.
    if (size == 1) {
      if (p + 16 > to) return;
      size = be(b, p + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = to - p;
    }
    // A size below the header length would stall the walk or move it backwards, and one beyond the
    // parent would read outside it.
    if (size < header || size > to - p) return;
    const std::string_view type(reinterpret_cast<const char*>(b.data() + p + 4), 4);
    const std::size_t end = p + std::size_t(size);
    if (type == "PRVW" || type == "THMB") {
      for (std::size_t q = p + header; q + 3 <= end && q < p + header + 64; ++q)
        if (b[q] == 0xFF && b[q + 1] == 0xD8 && b[q + 2] == 0xFF) {
          found.emplace_back(q, end - q);
          break;
        }
    } else if (depth < 8 && (type == "moov" || type == "uuid" || type == "trak")) {
      // A uuid box carries a 16-byte identifier before its children.
      const std::size_t skip = type == "uuid" ? 16 : 0;
      if (p + header + skip <= end) cr3_boxes(b, p + header + skip, end, depth + 1, budget, found);
    }
    p = end;
  }
}

}  // namespace

std::vector<Preview> embedded_previews(std::span<const std::uint8_t> bytes) {
  std::vector<Preview> out;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  const auto add = [&](std::uint64_t at, std::uint64_t len) {
    std::uint64_t end = 0;
    if (__builtin_add_overflow(at, len, &end) || end > bytes.size()) return;
    const auto run = bytes.subspan(at, len);
    const auto size = dct_jpeg_size(run);
    if (!size) return;
    if (std::find(seen.begin(), seen.end(), std::pair{at, len}) != seen.end()) return;
    seen.emplace_back(at, len);
    out.push_back({run, size->first, size->second});
  };
  if (bytes.size() >= 15 && std::memcmp(bytes.data(), "FUJIFILMCCD-RAW", 15) == 0) {
    if (bytes.size() < 92) return out;
    const auto be = [&](std::size_t i) {
      return std::uint64_t(bytes[i]) << 24 | std::uint64_t(bytes[i + 1]) << 16 | std::uint64_t(bytes[i + 2]) << 8 | bytes[i + 3];
    };
    add(be(84), be(88));
    return out;
  }
  if (bytes.size() >= 12 && std::memcmp(bytes.data() + 4, "ftypcrx ", 8) == 0) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> found;
    int budget = 4096;
    cr3_boxes(bytes, 0, bytes.size(), 0, budget, found);
    for (const auto& [at, len] : found) add(at, len);
    return out;
  }
  if (bytes.size() < 8 || !tiff_signature(bytes)) return out;
  const auto t = tiff::Tiff::over(bytes);
  if (!t) return out;
  // ORF's camera-settings preview, found through the Olympus maker note, comes first.
  if (std::memcmp(bytes.data(), "IIRO", 4) == 0 || std::memcmp(bytes.data(), "IIRS", 4) == 0 ||
      std::memcmp(bytes.data(), "MMOR", 4) == 0)
    if (const auto range = orf::preview_range(*t)) add(range->first, range->second);
  for (const tiff::Ifd& ifd : t->all_ifds()) {
    const auto at = t->tag_uint(ifd.entries, 513), len = t->tag_uint(ifd.entries, 514);
    if (at && len) add(*at, *len);
    const auto comp = t->tag_uint(ifd.entries, 259);
    if (comp && (*comp == 6 || *comp == 7)) {
      const auto offs = t->tag_uints(ifd.entries, 273), counts = t->tag_uints(ifd.entries, 279);
      if (offs.size() == 1 && counts.size() == 1) add(offs[0], counts[0]);
    }
    // Elements of type 7 are one byte each, so the count is also the length in bytes.
    if (const tiff::Entry* e = tiff::find(ifd.entries, 46); e && e->field_type == 7) add(e->value_offset, e->count);
  }
  return out;
}

}  // namespace brevanto::raw::preview
