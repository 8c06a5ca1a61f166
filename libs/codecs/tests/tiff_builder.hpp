// Builds small TIFF structures (classic or BigTIFF, either byte order) with one IFD0 of
// chosen entries, for the EXIF readers' tests. Values that do not fit the entry's value
// field are placed after the directory.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace brevanto::tiff_builder {

// Turns a description of one directory into TIFF bytes: header, directory, values too long for
// their entries, then zero padding. Tiff::bytes() copies entry values verbatim, so big_endian has
// to be set before u16, u32 or rational are used to make them.
struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint64_t count;
  std::vector<std::uint8_t> value;  // already in the file's byte order
};

struct Tiff {
  bool big_endian = false;
  bool big_tiff = false;
  std::uint64_t next_ifd = 0;
  std::vector<Entry> entries;
  std::size_t trailing = 0;  // zero bytes after everything

  // Writes the low n bytes of v. For 0x1234 and n = 2, big-endian order gives 12 34 and
  // little-endian 34 12.
  void put(std::vector<std::uint8_t>& out, std::uint64_t v, int n) const {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * (big_endian ? n - 1 - i : i))));
  }
  std::vector<std::uint8_t> u16(std::uint16_t v) const { std::vector<std::uint8_t> o; put(o, v, 2); return o; }
  std::vector<std::uint8_t> u32(std::uint32_t v) const { std::vector<std::uint8_t> o; put(o, v, 4); return o; }
  std::vector<std::uint8_t> rational(std::uint32_t n, std::uint32_t d) const {
    std::vector<std::uint8_t> o;
    put(o, n, 4);
    put(o, d, 4);
    return o;
  }

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out;
    out.push_back(big_endian ? 'M' : 'I');
    out.push_back(big_endian ? 'M' : 'I');
    put(out, big_tiff ? 43 : 42, 2);
    const std::uint64_t first = big_tiff ? 16 : 8;
    if (big_tiff) {
      // BigTIFF states its offset size, 8, followed by a reserved zero, before the first
      // directory's offset.
      put(out, 8, 2);
      put(out, 0, 2);
      put(out, first, 8);
    } else {
      put(out, first, 4);
    }
    const int count_size = big_tiff ? 8 : 2, esize = big_tiff ? 20 : 12, field = big_tiff ? 8 : 4;
    const std::uint64_t link = big_tiff ? 8 : 4;
    // File position just past the directory, where long values begin. A classic file with two
    // entries gives 8 + 2 + 24 + 4 = 38.
    std::uint64_t extra = first + count_size + entries.size() * esize + link;
    put(out, entries.size(), count_size);
    std::vector<std::uint8_t> tail;
    for (const Entry& e : entries) {
      put(out, e.tag, 2);
      put(out, e.type, 2);
      // Written as given and not checked against the value's length, so tests can state a count
      // that disagrees.
      put(out, e.count, big_tiff ? 8 : 4);
      if (e.value.size() <= static_cast<std::size_t>(field)) {
        std::vector<std::uint8_t> v = e.value;
        v.resize(field, 0);
        out.insert(out.end(), v.begin(), v.end());
      } else {
        // The tail's size is read before the value is appended, so the offset points at the
        // value's own start.
        put(out, extra + tail.size(), field);
        tail.insert(tail.end(), e.value.begin(), e.value.end());
      }
    }
    put(out, next_ifd, static_cast<int>(link));
    out.insert(out.end(), tail.begin(), tail.end());
    out.resize(out.size() + trailing, 0);
    return out;
  }
};

inline std::vector<std::uint8_t> with_exif_header(std::vector<std::uint8_t> t) {
  // The explicit length keeps both zero bytes; without it the view would end at the first one.
  static constexpr std::string_view h("Exif\0\0", 6);
  t.insert(t.begin(), h.begin(), h.end());
  return t;
}

}  // namespace brevanto::tiff_builder
