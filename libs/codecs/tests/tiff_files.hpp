// Builds TIFF and BigTIFF files byte by byte for the TIFF codec's tests: any number of
// directories at chosen places, entries of any type and count (also wrong ones), values
// placed after the directory when they do not fit the entry, and raw strip data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto::tiff_files {

using Bytes = std::vector<std::uint8_t>;

struct Tag {
  std::uint16_t tag = 0;
  std::uint16_t type = 3;
  std::vector<std::uint64_t> values;  // RATIONAL: numerator, denominator pairs
  std::uint64_t count = UINT64_MAX;    // UINT64_MAX: the number of values
};

inline unsigned size_of(std::uint16_t type) {
  switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 1;
  }
}

struct Builder {
  bool be = false;
  bool big = false;
  Bytes b;

  explicit Builder(bool big_endian = false, bool bigtiff = false) : be(big_endian), big(bigtiff) {
    b.push_back(be ? 'M' : 'I');
    b.push_back(be ? 'M' : 'I');
    put(big ? 43 : 42, 2);
    if (big) {
      put(8, 2);
      put(0, 2);
      put(0, 8);
    } else {
      put(0, 4);
    }
  }
  void put(std::uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * (be ? n - 1 - i : i))));
  }
  void put_at(std::uint64_t at, std::uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (be ? n - 1 - i : i)));
  }
  void first(std::uint64_t offset) { put_at(big ? 8 : 4, offset, big ? 8 : 4); }
  std::uint64_t blob(const Bytes& data) {
    if (b.size() % 2) b.push_back(0);
    const std::uint64_t at = b.size();
    b.insert(b.end(), data.begin(), data.end());
    return at;
  }
  Bytes encoded(const Tag& t) const {
    Builder tmp(be, big);
    tmp.b.clear();
    const unsigned n = t.type == 5 || t.type == 10 ? 4 : size_of(t.type);
    for (const std::uint64_t v : t.values) tmp.put(v, n);
    return tmp.b;
  }
  // Appends a directory (its long values first); returns its offset and next-field position.
  std::pair<std::uint64_t, std::uint64_t> ifd(const std::vector<Tag>& tags, std::uint64_t next = 0) {
    const unsigned field = big ? 8 : 4;
    std::vector<std::uint64_t> placed(tags.size(), 0);
    for (std::size_t i = 0; i < tags.size(); ++i) {
      const Bytes v = encoded(tags[i]);
      if (v.size() > field) placed[i] = blob(v);
    }
    if (b.size() % 2) b.push_back(0);
    const std::uint64_t at = b.size();
    put(tags.size(), big ? 8 : 2);
    for (std::size_t i = 0; i < tags.size(); ++i) {
      const Tag& t = tags[i];
      const std::uint64_t per = t.type == 5 || t.type == 10 ? 2 : 1;
      put(t.tag, 2);
      put(t.type, 2);
      put(t.count != UINT64_MAX ? t.count : t.values.size() / per, big ? 8 : 4);
      const Bytes v = encoded(t);
      if (v.size() > field) {
        put(placed[i], field);
      } else {
        b.insert(b.end(), v.begin(), v.end());
        for (std::size_t k = v.size(); k < field; ++k) b.push_back(0);
      }
    }
    const std::uint64_t next_at = b.size();
    put(next, field);
    return {at, next_at};
  }
};

inline Tag ascii(std::uint16_t tag, std::string_view s, std::uint16_t type = 2) {
  Tag t{tag, type, {}};
  for (const char c : s) t.values.push_back(static_cast<std::uint8_t>(c));
  return t;
}

// The tags of an uncompressed striped image whose strips were placed at `offsets`.
inline std::vector<Tag> image_tags(std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t bits,
                                   std::uint16_t photometric, const std::vector<std::uint64_t>& offsets,
                                   const std::vector<std::uint64_t>& counts, std::uint32_t rows_per_strip) {
  return {{256, 4, {w}},
          {257, 4, {h}},
          {258, 3, std::vector<std::uint64_t>(spp, bits)},
          {259, 3, {1}},
          {262, 3, {photometric}},
          {273, 4, offsets},
          {277, 3, {spp}},
          {278, 4, {rows_per_strip}},
          {279, 4, counts}};
}

// A one-page uncompressed file: the pixel bytes cut into strips of `rows_per_strip` rows,
// the given tags added (sorted by tag number, as TIFF wants them).
inline Bytes simple(std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t bits, std::uint16_t photometric,
                    const Bytes& pixels, std::vector<Tag> more = {}, std::uint32_t rows_per_strip = 0,
                    bool be = false, bool big = false) {
  Builder f(be, big);
  if (rows_per_strip == 0) rows_per_strip = h;
  const std::uint64_t row = (std::uint64_t{w} * spp * bits + 7) / 8;
  std::vector<std::uint64_t> offsets, counts;
  for (std::uint32_t y = 0; y < h; y += rows_per_strip) {
    const std::uint64_t rows = std::min<std::uint64_t>(rows_per_strip, h - y);
    const std::uint64_t from = y * row, n = std::min<std::uint64_t>(rows * row, pixels.size() > from ? pixels.size() - from : 0);
    offsets.push_back(f.blob(Bytes(pixels.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(from, pixels.size())),
                                   pixels.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(from + n, pixels.size())))));
    counts.push_back(rows * row);
  }
  std::vector<Tag> tags = image_tags(w, h, spp, bits, photometric, offsets, counts, rows_per_strip);
  for (Tag& t : more) {
    bool replaced = false;
    for (Tag& have : tags)
      if (have.tag == t.tag) {
        have = t;
        replaced = true;
      }
    if (!replaced) tags.push_back(t);
  }
  std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.tag < b.tag; });
  const auto [at, next_at] = f.ifd(tags);
  (void)next_at;
  f.first(at);
  return f.b;
}

}  // namespace brevanto::tiff_files
